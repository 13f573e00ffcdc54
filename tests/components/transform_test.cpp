// The transform value of images and captions: its properties through an owner's setters, the
// rounding of its zooms and turns, and its stored forms in image and caption records.

#include "components/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/extended.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace qubo {
namespace {

// Long double, so expected angles are computed with Real precision.
constexpr long double kPi = std::numbers::pi_v<long double>;

// An owner that records which setter the dispatch chose.
struct TOwner {
  // TTransform::SetProp calls the owner's setters; calls records each one, so a test can check
  // that exactly one setter ran.
  TTransform xf;
  std::vector<std::string> calls;
  void SetZoomXReal(Real v) { calls.push_back("zoomX"), xf.zoomX = v; }
  void SetZoomYReal(Real v) { calls.push_back("zoomY"), xf.zoomY = v; }
  void SetAngle(Real v) { calls.push_back("angle"), xf.angle = v; }
  void SetFlipH(bool v) { calls.push_back("flipH"), xf.flipH = v; }
  void SetFlipV(bool v) { calls.push_back("flipV"), xf.flipV = v; }
  void SetAntialias(bool v) { calls.push_back("antialias"), xf.antialias = v; }
};


TEST(Transform, PropertiesGoThroughTheOwnersSettersAndReadBackInTheirUnits) {
  struct Case {
    TPropId id;
    TPropValue in;
    const char* setter;
    TPropId readId;  // read back through this id
    TPropValue out;
  };
  // Integer zooms are in 1/256 (512 is 2, and 1.25 is 320), and the integer angle is in 1/255 of a
  // turn (255 is 2π). π/2 gives 63.75, which rounds to 64.
  const Case cases[] = {
      {PR_ZOOMX, IntValue(512), "zoomX", PR_FLOATZOOMX, RealValue(2)},
      {PR_ZOOMY, IntValue(128), "zoomY", PR_FLOATZOOMY, RealValue(0.5L)},
      {PR_FLOATZOOMX, RealValue(1.25L), "zoomX", PR_ZOOMX, IntValue(320)},
      {PR_FLOATZOOMY, RealValue(-0.5L), "zoomY", PR_ZOOMY, IntValue(-128)},
      {PR_ANGLE, IntValue(255), "angle", PR_FLOATANGLE, RealValue(2 * kPi)},
      {PR_FLOATANGLE, RealValue(kPi / 2), "angle", PR_ANGLE, IntValue(64)},  // 63.75 turns to 64
      {PR_FLIPH, BoolValue(true), "flipH", PR_FLIPH, BoolValue(true)},
      {PR_FLIPV, BoolValue(true), "flipV", PR_FLIPV, BoolValue(true)},
      {PR_ANTIALIAS, BoolValue(true), "antialias", PR_ANTIALIAS, BoolValue(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setter);
    TOwner o;
    // SetProp returns true only when the id belongs to the transform.
    ASSERT_TRUE(TTransform::SetProp(o, c.id, c.in));
    EXPECT_EQ(o.calls, std::vector<std::string>{c.setter});
    TPropValue got;
    ASSERT_TRUE(o.xf.GetProp(c.readId, got));
    EXPECT_EQ(got.type, c.out.type);
    // Real results are compared within a tolerance; integer and flag results must match exactly in
    // both i and b.
    if (c.out.type == PT_FLOAT) {
      EXPECT_NEAR(static_cast<double>(got.f), static_cast<double>(c.out.f), 1e-15);
    } else {
      EXPECT_EQ(got.i, c.out.i);
      EXPECT_EQ(got.b, c.out.b);
    }
  }
  // Other ids are left to the owner's other cases.
  TOwner o;
  TPropValue got;
  // Ids that are not the transform's are refused by both SetProp and GetProp, and no setter runs.
  for (TPropId id : {PR_ALPHA, PR_CAPTUREMASK, PR_INDEX, PR_LEFT}) {
    EXPECT_FALSE(TTransform::SetProp(o, id, IntValue(1)));
    EXPECT_FALSE(o.xf.GetProp(id, got));
  }
  EXPECT_TRUE(o.calls.empty());
}

TEST(Transform, WholeZoomsAndTurnsStayInRange) {
  struct Case {
    Real zoom;
    int32_t zoom256;
  };
  // Zooms are scaled by 256 and saturate at the int32 limits; NaN gives 0.
  const Case zooms[] = {{1, 256},
                        {1.5L, 384},
                        {0, 0},
                        {NAN, 0},
                        {1e30L, INT32_MAX},
                        {-1e30L, INT32_MIN},
                        {INFINITY, INT32_MAX},
                        {-INFINITY, INT32_MIN}};
  for (const Case& c : zooms) {
    TTransform t;
    t.zoomX = c.zoom, t.zoomY = c.zoom;
    EXPECT_EQ(t.ZoomX(), c.zoom256) << static_cast<double>(c.zoom);
    EXPECT_EQ(t.ZoomY(), c.zoom256) << static_cast<double>(c.zoom);
  }
  struct Turn {
    Real angle;
    bool rotated;
  };
  // Only a finite angle that is not a whole number of turns counts as rotated. Even 1e-9 counts,
  // while 2π, -4π, NaN and infinity do not.
  const Turn turns[] = {{0, false},    {2 * kPi, false}, {-4 * kPi, false}, {kPi, true},
                        {1e-9L, true}, {NAN, false},     {INFINITY, false}};
  for (const Turn& c : turns) {
    TTransform t;
    t.angle = c.angle;
    EXPECT_EQ(t.Rotated(), c.rotated) << static_cast<double>(c.angle);
  }
}

// A record written field by field: reals as extended, whole numbers as i32, flags as bytes.
struct TField {
  // N stores its integer in the Real field, and Record casts it back when writing.
  enum { kReal, kInt, kFlag } kind;
  Real value;
};
TField X(Real v) { return {TField::kReal, v}; }
TField N(int32_t v) { return {TField::kInt, static_cast<Real>(v)}; }
TField F(bool v) { return {TField::kFlag, v ? 1.0L : 0.0L}; }

// Writes each field in order: reals in extended form, integers as I32 and flags as Bool. The
// result is the expected bytes of a hand-built record.
std::vector<uint8_t> Record(std::initializer_list<TField> fields) {
  TKoMemoryStream s;
  RecordWriter w(s);
  for (const TField& f : fields) {
    if (f.kind == TField::kReal) w.ExtendedRaw(LongDoubleToExtended(f.value));
    if (f.kind == TField::kInt) w.I32(static_cast<int32_t>(f.value));
    if (f.kind == TField::kFlag) w.Bool(f.value != 0);
  }
  return s.Bytes();
}

TEST(Transform, ImageRecordPlacesTheCaptureMaskAmongItsFields) {
  TTransform t;
  t.zoomX = 1.5L, t.zoomY = 0.25L, t.angle = kPi / 3, t.flipH = true, t.flipV = false, t.antialias = true;
  TKoMemoryStream s;
  RecordWriter w(s);
  TRecordSync ws(w);
  bool shownCapture = true;
  t.SyncImageRecord(ws, shownCapture);
  // From these bytes, the order is zoomX, angle, the antialias byte, flipH, flipV, the capture
  // mask and then zoomY. For example, flipV false is the only false flag, in the fifth field.
  EXPECT_EQ(s.Bytes(), Record({X(1.5L), X(kPi / 3), F(true), F(true), F(false), F(true), X(0.25L)}));

  TKoMemoryStream in(s.Bytes());
  RecordReader r(in);
  TTransform back;
  bool capture = false;
  // Read as version 144, the current extended-real form.
  TRecordSync rs(r, 144);
  back.SyncImageRecord(rs, capture);
  EXPECT_TRUE(capture);
  EXPECT_TRUE(back == t);
  // Remaining() being 0 shows the read consumed exactly the written fields.
  EXPECT_EQ(r.Remaining(), 0);
}

TEST(Transform, OlderImageRecordsReadTheirIntegerFormsByVersion) {
  struct Case {
    int32_t version;
    std::vector<uint8_t> bytes;
    Real zoomX, zoomY, angle;
    bool antialias;
  };
  // Flip h, flip v and the capture mask are 0, 1, 1 throughout.
  const Case cases[] = {
      // 143 on: extended reals and the antialias byte.
      {143, Record({X(2), X(kPi), F(true), F(false), F(true), F(true), X(0.5L)}), 2, 0.5L, kPi, true},
      // 104 to 142: zooms in 1/256, the angle in 1/255 turn, no antialias byte.
      {142, Record({N(512), N(51), F(false), F(true), F(true), N(64)}), 2, 0.25L, 51.0L / 255 * 2 * kPi, false},
      {104, Record({N(128), N(0), F(false), F(true), F(true), N(768)}), 0.5L, 3, 0, false},
      // Before 104: one zoom for both axes.
      {103, Record({N(384), N(255), F(false), F(true), F(true)}), 1.5L, 1.5L, 2 * kPi, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TKoMemoryStream in(c.bytes);
    RecordReader r(in);
    TTransform t;
    bool capture = false;
    TRecordSync rs(r, c.version);
    t.SyncImageRecord(rs, capture);
    EXPECT_EQ(t.zoomX, c.zoomX);
    EXPECT_EQ(t.zoomY, c.zoomY);
    EXPECT_NEAR(static_cast<double>(t.angle), static_cast<double>(c.angle), 1e-15);
    EXPECT_EQ(t.antialias, c.antialias);
    EXPECT_FALSE(t.flipH);
    EXPECT_TRUE(t.flipV);
    EXPECT_TRUE(capture);
    EXPECT_EQ(r.Remaining(), 0);
  }
}

TEST(Transform, CaptionRecordRoundTripsAndRefusesATruncatedOne) {
  TTransform t;
  t.zoomX = 3, t.zoomY = 0.75L, t.angle = -kPi, t.flipH = false, t.flipV = true, t.antialias = true;
  TKoMemoryStream s;
  RecordWriter w(s);
  TRecordSync ws(w);
  t.SyncCaptionRecord(ws);
  // The caption form has the three reals first (zoomX, zoomY, angle), then flipH, flipV and
  // antialias, with no capture mask.
  EXPECT_EQ(s.Bytes(), Record({X(3), X(0.75L), X(-kPi), F(false), F(true), F(true)}));

  TKoMemoryStream in(s.Bytes());
  RecordReader r(in);
  TTransform back;
  // Caption records have no version, so kUnversioned is used for both the round trip and the cut
  // records.
  TRecordSync rs(r, TRecordSync::kUnversioned);
  back.SyncCaptionRecord(rs);
  EXPECT_TRUE(back == t);

  // Cuts at the start, inside the reals and one byte short of the end must all throw rather than
  // leave a partial transform.
  for (size_t cut : {size_t{0}, size_t{9}, size_t{25}, s.Bytes().size() - 1}) {
    std::vector<uint8_t> bytes = s.Bytes();
    bytes.resize(cut);
    TKoMemoryStream part(bytes);
    RecordReader pr(part);
    TTransform x;
    TRecordSync ps(pr, TRecordSync::kUnversioned);
    EXPECT_THROW(x.SyncCaptionRecord(ps), std::exception) << cut;
  }
}

}  // namespace
}  // namespace qubo
