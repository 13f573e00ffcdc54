// Tiles: the three ways of drawing agree pixel for pixel with the stepped pattern (flips,
// scrolls of a whole period), spaced tiles leave their gaps, a huge tile of a one-pixel
// frame paints only its clip, placement ignores pivot, zoom and plus offsets, and the record
// round trip.

#include <gtest/gtest.h>

#include <map>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "components/tile.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace qubo {
namespace {

// One frame of w x h pixels, every pixel its own colour.
std::vector<uint8_t> PatternBrix(int32_t w, int32_t h) {
  // Builds a one-frame, 24-bit record document in which every pixel has its own colour, 0x102030 +
  // x * 0x20 + y * 0x2000. For example, pixel (1, 2) is 0x102030 + 0x20 + 0x4000 = 0x106050. In a
  // 4 x 3 frame the additions never carry into the top byte, so that byte stays 0x10.
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = w, f.height = h, f.bpp = 24, f.delay = 10;
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, 0x102030u + static_cast<uint32_t>(x * 0x20 + y * 0x2000));
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}


// Its top byte is 0xFF and every pattern pixel's is 0x10, so a pixel left unpainted can never
// match a painted one.
constexpr uint32_t kBackground = 0x00FF00FF;

class TileTest : public ::testing::Test {
 protected:
  // The file source answers only the names stored in files and returns false for any other name.
  // The screen is sized to match the 40 x 30 scene.
  void SetUp() override {
    files["p.brx"] = PatternBrix(4, 3);
    files["dot.brx"] = PatternBrix(1, 1);
    scene.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
    screen.SetSize(40, 30, 32);
  }
  TQuboTile* AddTile(const std::string& source, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* t = scene.New<TQuboTile>();
    t->SetParent(scene.FrontBase());
    t->SetPropValue(PR_SOURCE, StrValue(source));
    t->SetBounds(x, y, w, h);
    return t;
  }
  // Resets the clip and clears the screen first, so any pixel the tile does not paint reads back
  // as kBackground.
  void Draw(TQuboTile& t) {
    screen.ResetClip();
    screen.Clear(kBackground);
    t.Paint(screen);
  }

  std::map<std::string, std::vector<uint8_t>> files;
  TComponentScene scene{nullptr, 40, 30};
  TDIBX screen;
};

// Every case draws the pattern whose tile origins lie at left - (scroll mod step) + k * step;
// pixels of a step beyond the frame are gaps.
TEST_F(TileTest, TheThreeWaysOfDrawingShowTheSteppedPatternWithFlips) {
  struct Case {
    const char* what;
    int32_t distX, distY;
    bool rects;  // the frame has a drawn-region list (case 3 where a distance is set)
  } ways[] = {
      {"texture fill", 0, 0, false},
      {"texture fill, distances below half the frame", 1, 1, true},
      {"scaled tiles", 4, 3, false},
      {"drawn regions", 4, 3, true},
      {"scaled tiles with gaps", 6, 5, false},
      {"drawn regions with gaps", 6, 5, true},
  };
  struct Look {
    int32_t scrollX, scrollY;
    bool flipH, flipV;
  } looks[] = {{0, 0, false, false}, {1, 2, false, false}, {4, 3, false, false}, {-5, 7, true, false},
               {2, -1, false, true},  {3, 1, true, true}};
  for (const Case& w : ways) {
    for (const Look& l : looks) {
      // The tile covers x 3..31 and y 2..24, which are the bounds the expected-pixel test below
      // uses.
      TQuboTile* t = AddTile("p.brx", 3, 2, 29, 23);
      t->SetDistance(w.distX, w.distY);
      t->SetScroll(l.scrollX, l.scrollY);
      t->SetPropValue(PR_FLIPH, BoolValue(l.flipH));
      t->SetPropValue(PR_FLIPV, BoolValue(l.flipV));
      TCustomDIBX& frame = *t->ShownSurface();
      // The drawn-region list lives on the frame surface, so it is emptied before each case and
      // again after each drawing; a list set for one case never carries into the next.
      frame.DrawRects.clear();
      if (w.rects) frame.DrawRects.push_back(frame.BoundsRect());
      Draw(*t);
      // The model takes the frame size (4 x 3) as the step when a distance is below 2. For distX
      // 6, u is 4 or 5 on two of every six columns, and those pixels are gaps.
      const int32_t stepX = w.distX < 2 ? 4 : w.distX, stepY = w.distY < 2 ? 3 : w.distY;
      int bad = 0;
      for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
          uint32_t want = kBackground;
          if (x >= 3 && x < 32 && y >= 2 && y < 25) {
            // The double modulo keeps u in 0..step-1 for negative scrolls. For example, x = 3 with
            // scroll -5 and step 4 gives (-5 % 4 + 4) % 4 = 3.
            const int32_t u = ((x - 3 + l.scrollX) % stepX + stepX) % stepX;
            const int32_t v = ((y - 2 + l.scrollY) % stepY + stepY) % stepY;
            // A flip mirrors the position within the frame, not within the step, so u = 0 reads
            // column 3 when flipH is set.
            if (u < 4 && v < 3) want = frame.GetPixel(l.flipH ? 3 - u : u, l.flipV ? 2 - v : v);
          }
          // Every mismatch is counted, but only the first three of each case and look are
          // reported, so one broken way does not flood the log.
          if ((screen.GetPixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF) && ++bad <= 3)
            ADD_FAILURE() << w.what << " scroll " << l.scrollX << "," << l.scrollY << " flips " << l.flipH << l.flipV
                          << " at " << x << "," << y;
        }
      frame.DrawRects.clear();
      scene.Destroy(t);
    }
  }
}

TEST_F(TileTest, AHugeTileOfAOnePixelFramePaintsOnlyItsClip) {
  // Both distances set to the frame's size and a drawn-region list: the stepped regions.
  TQuboTile* t = AddTile("dot.brx", -(1 << 30), -(1 << 30), 1 << 30 | 1 << 29, 1 << 30 | 1 << 29);
  t->SetDistance(1, 1);
  TCustomDIBX& frame = *t->ShownSurface();
  frame.DrawRects = {frame.BoundsRect()};
  Draw(*t);
  // Samples a 9 x 7 grid of the screen; every sample must hold the single frame pixel.
  for (int32_t y = 0; y < 30; y += 7)
    for (int32_t x = 0; x < 40; x += 9) EXPECT_EQ(screen.GetPixel(x, y) & 0xFFFFFF, frame.GetPixel(0, 0) & 0xFFFFFF);
  frame.DrawRects.clear();
}

// Each case changes one property on a tile that fills the screen, and the centre pixel must keep
// the background colour.
TEST_F(TileTest, NothingIsDrawnWithoutPictureAlphaOrZoom) {
  struct Case {
    const char* what;
    TPropId id;
    TPropValue value;
  } cases[] = {{"alpha 0", PR_ALPHA, IntValue(0)}, {"zoom 0", PR_ZOOMX, IntValue(0)}, {"no source", PR_SOURCE, StrValue("")}};
  for (const Case& c : cases) {
    TQuboTile* t = AddTile("p.brx", 0, 0, 40, 30);
    t->SetPropValue(c.id, c.value);
    Draw(*t);
    EXPECT_EQ(screen.GetPixel(20, 15), kBackground) << c.what;
    scene.Destroy(t);
  }
}

TEST_F(TileTest, PlacedByLeftAndTopFromTheParentsScrollAlone) {
  TQuboTile* parent = AddTile("p.brx", 10, 20, 30, 30);
  parent->SetScroll(3, 4);
  TQuboTile* t = AddTile("p.brx", 5, 6, 8, 8);
  t->SetParent(parent);
  t->SetOffsetX(2), t->SetOffsetY(2);
  t->SetPlusX(7), t->SetPlusY(7);
  t->SetPropValue(PR_ZOOMX, IntValue(512));
  t->SetPropValue(PR_FLIPH, BoolValue(true));
  // Absolute place is the parent's left plus the child's left minus the parent's scroll: 10 + 5 -
  // 3 = 12, and 20 + 6 - 4 = 16 for the top. Offsets, plus values, zoom and flip do not move it.
  EXPECT_EQ(t->GetAbsLeft(), 10 + 5 - 3);
  EXPECT_EQ(t->GetAbsTop(), 20 + 6 - 4);
  EXPECT_EQ(t->GetBounds().right, 12 + 8);  // no self-sizing from the zoom
  TPropValue left;
  t->GetPropValue(PR_LEFT, left);
  // PR_LEFT reads the local left as set, not the absolute 12.
  EXPECT_EQ(left.i, 5);
}

TEST_F(TileTest, RecordRoundTripAndCutRecordsRaise) {
  TQuboTile* t = AddTile("p.brx", 1, 2, 30, 20);
  t->SetScroll(-7, 9);
  t->SetDistance(6, 5);
  t->SetPropValue(PR_ONIDLE, StrValue("idle.qsb"));
  TKoMemoryStream m;
  {
    RecordWriter w(m);
    t->SaveToStream(w);
  }
  const std::vector<uint8_t> bytes = m.Bytes();
  auto* back = scene.New<TQuboTile>();
  {
    TKoMemoryStream in(bytes);
    RecordReader r(in);
    // Loads with format version 144.
    back->LoadFromStream(r, 144);
  }
  EXPECT_EQ(back->Source(), "p.brx");
  EXPECT_EQ(back->ScrollX(), -7);
  EXPECT_EQ(back->ScrollY(), 9);
  EXPECT_EQ(back->DistanceX(), 6);
  EXPECT_EQ(back->DistanceY(), 5);
  // After loading, the source has been resolved through the scene's file source, so a frame is
  // shown again.
  EXPECT_EQ(back->FrameIndex(), 0);
  ASSERT_NE(back->ShownSurface(), nullptr);
  TPropValue idle;
  back->GetPropValue(PR_ONIDLE, idle);
  EXPECT_EQ(idle.s, "idle.qsb");
  TKoMemoryStream again;
  {
    RecordWriter w(again);
    back->SaveToStream(w);
  }
  // Saving the loaded tile must give the same bytes, so no field is lost or reordered.
  EXPECT_EQ(again.Bytes(), bytes);
  // Ten truncations, cutting off 30, 27, ... 3 bytes; each must make the load throw.
  for (size_t cut = bytes.size() - 30; cut < bytes.size(); cut += 3) {
    auto* part = scene.New<TQuboTile>();
    TKoMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    RecordReader r(in);
    EXPECT_ANY_THROW(part->LoadFromStream(r, 144)) << cut;
    scene.Destroy(part);
  }
}

}  // namespace
}  // namespace qubo

namespace qubo {
namespace {

// Records and the creating commands make both kinds through the scene's kind factory.
TEST(TileAndMapKinds, TheKindFactoryMakesBoth) {
  TComponentScene scene(nullptr, 16, 16);
  // The factory must return a TQuboTile for LT_TILE and an object reporting LT_MAPIMG for
  // LT_MAPIMG.
  EXPECT_NE(dynamic_cast<TQuboTile*>(scene.CreateKind(LT_TILE)), nullptr);
  TQuboObject* map = scene.CreateKind(LT_MAPIMG);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetKind(), LT_MAPIMG);
}

}  // namespace
}  // namespace qubo
