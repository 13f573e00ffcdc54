// Gauges (value changes on a fake clock, painting of the filled and trailing stretches,
// mirroring, one golden picture) and the records of sliders, scroll bars and gauges: byte
// round trips, fixtures below each version gate, damaged records.

#include "scene/classsupport.h"
#include "slider_testkit.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"
#include "testkit/golden.h"

namespace qubo {
namespace {

using namespace slidertest;

class GaugeTest : public ValueBarTest {
 protected:
  // The strip is looked up by name when the source is set; a name the scene cannot find leaves the
  // gauge 0 wide, as the missing-strip case shows.
  TQuboGauge* MakeGauge(const std::string& source, int32_t x = 10, int32_t y = 20) {
    auto* g = scene.New<TQuboGauge>();
    g->SetName("g");
    g->SetParent(scene.FrontBase());
    g->SetLeft(x), g->SetTop(y);
    g->SetSource(source);
    return g;
  }
  // One scene tick of ms.
  void TickFor(int32_t ms) {
    // The elapsed time is set before the tick, so each call advances the gauge by exactly ms.
    scene.SetFrameElapsed(ms);
    scene.Tick();
  }
};

TEST_F(GaugeTest, DropShowsTheValueAtOnceAndTheTrailShrinksAfterTheWait) {
  auto* g = MakeGauge("bar.brx");
  g->SetMax(100);
  g->SetAnimationTime(1000);
  g->SetTrailingWait(500);
  g->SetValue(80);
  // The rise to 80 over range 100 at 1000 ms takes 800 ms, 16 ticks of 50, which is within the 20
  // allowed.
  for (int i = 0; i < 20 && g->Mode() != TQuboGauge::GM_STILL; ++i) TickFor(50);
  ASSERT_EQ(g->ShownValue(), 80);
  g->SetValue(30);
  EXPECT_EQ(g->ShownValue(), 30);
  // A drop shows the new value at once and leaves the difference, 80 - 30 = 50, as the trail;
  // PR_PLAYING reads 1 while it remains.
  EXPECT_EQ(g->TrailingAmount(), 50);
  EXPECT_EQ(Get(g, PR_PLAYING), 1);
  std::vector<int32_t> trail;
  for (int i = 0; i < 22; ++i) {
    TickFor(50);
    trail.push_back(g->TrailingAmount());
  }
  // The wait takes ten ticks; then 5 units a tick (0.1 a ms) until none is left.
  const std::vector<int32_t> want = {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 45, 40,
                                     35, 30, 25, 20, 15, 10, 5,  0,  0,  0};
  // The rate comes from the range over the animation time: 100 units in 1000 ms is 0.1 a ms, so 5
  // a tick. The 500 ms wait is ten ticks of 50, and the 50 units of trail take ten more.
  EXPECT_EQ(trail, want);
  // Once the trail is gone the gauge is still and PR_PLAYING reads 0.
  EXPECT_EQ(g->Mode(), TQuboGauge::GM_STILL);
  EXPECT_EQ(Get(g, PR_PLAYING), 0);
}

TEST_F(GaugeTest, RiseFillsOverTheRangesShareOfTheAnimationTime) {
  auto* g = MakeGauge("bar.brx");
  g->SetMax(100);
  g->SetAnimationTime(1000);
  g->SetValue(30);
  // Ten ticks, 500 ms, cover the 300 ms rise to 30.
  for (int i = 0; i < 10; ++i) TickFor(50);
  ASSERT_EQ(g->ShownValue(), 30);
  g->SetValue(80);
  // A rise animates the shown value itself and leaves no trail.
  EXPECT_EQ(g->Mode(), TQuboGauge::GM_INCREASING);
  EXPECT_EQ(g->TrailingAmount(), 0);
  int32_t ms = 0;
  while (g->Mode() != TQuboGauge::GM_STILL && ms < 2000) {
    TickFor(50);
    ms += 50;
    if (ms == 250) {
      // After 250 ms at 0.1 a ms: 30 + 25 = 55.
      EXPECT_EQ(g->ShownValue(), 55);
    }
  }
  // The 50 units from 30 to 80 at 0.1 a ms take exactly 500 ms.
  EXPECT_EQ(ms, 500);
  EXPECT_EQ(g->ShownValue(), 80);
}

TEST_F(GaugeTest, AnimationEdges) {
  // mode holds the raw integer that Mode() is compared with.
  struct Case {
    const char* what;
    std::function<void(TQuboGauge*)> change;
    int32_t shown, trail, mode;
  } cases[] = {
      // No animation time or no range: the first tick finishes.
      {"time 0 drop", [](TQuboGauge* g) { g->SetTrailingWait(0), g->SetAnimationTime(0), g->SetValue(10), g->Tick(); },
       10, 0, 0},
      {"time 0 rise", [](TQuboGauge* g) { g->SetAnimationTime(0), g->SetValue(95), g->Tick(); }, 95, 0, 0},
      // The wait runs before anything else, even without an animation time.
      {"time 0 waits", [](TQuboGauge* g) { g->SetAnimationTime(0), g->SetValue(10), g->Tick(); }, 10, 70, 100},
      {"range 0", [](TQuboGauge* g) { g->SetMax(0), g->SetValue(-5), g->Tick(); }, 0, 0, 0},
      // A range change mid-drop ends the animation and shows the value held to the new range.
      {"max mid-drop", [](TQuboGauge* g) { g->SetValue(10), g->SetMax(5); }, 5, 0, 0},
      {"min mid-drop", [](TQuboGauge* g) { g->SetValue(10), g->SetMin(20); }, 20, 0, 0},
      // The trail of a drop across the whole 32-bit range is held to 32 bits.
      {"huge drop",
       [](TQuboGauge* g) { g->SetMin(INT32_MIN), g->SetMax(INT32_MAX), g->SetValue(INT32_MAX), g->Tick(),
                           g->SetValue(INT32_MIN); },
       INT32_MIN, INT32_MAX, 100},
  };
  // Each case starts from a gauge showing 80 at once: ticked once with no animation time, then
  // given 1000 ms back before the change. In "time 0 waits" the drop to 10 keeps a trail of 80 -
  // 10 = 70 because the 500 ms wait still runs. In "huge drop" the trail would be 2^32 - 1 and is
  // held to INT32_MAX.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* g = MakeGauge("bar.brx");
    g->SetMax(100);
    g->SetAnimationTime(1000);
    g->SetTrailingWait(500);
    g->SetValue(80);
    g->SetAnimationTime(0);
    scene.SetFrameElapsed(16);
    g->Tick();
    g->SetAnimationTime(1000);
    ASSERT_EQ(g->ShownValue(), 80);
    c.change(g);
    EXPECT_EQ(g->ShownValue(), c.shown);
    EXPECT_EQ(g->TrailingAmount(), c.trail);
    EXPECT_EQ(g->Mode(), c.mode);
    // Whatever the case, the filled and trailing stretches together never exceed the bar.
    EXPECT_LE(g->FilledLength() + g->TrailingLength(), g->BarLength());
    // The gauge is scrapped and the scene ticked before the next case makes its own gauge.
    g->Scrap();
    scene.Tick();
  }
}

TEST_F(GaugeTest, APausedGaugeHoldsItsAnimation) {
  auto* g = MakeGauge("bar.brx");
  g->SetMax(100);
  g->SetAnimationTime(1000);
  g->SetValue(50);
  g->SetPaused(true);
  for (int i = 0; i < 20; ++i) TickFor(50);
  // Twenty ticks while paused leave the shown value at 0.
  EXPECT_EQ(g->ShownValue(), 0);
  g->SetPaused(false);
  TickFor(50);
  // One 50 ms tick after resuming moves it 0.1 a ms: 5.
  EXPECT_EQ(g->ShownValue(), 5);
}

TEST_F(GaugeTest, PaintsFilledAndTrailingStretchesFromEachEnd) {
  // A patterned strip: cells of 4 x 3, columns a b c d (left cell) and e f g h (right cell).
  const uint32_t col[8] = {0x100000, 0x200000, 0x300000, 0x400000, 0x000010, 0x000020, 0x000030, 0x000040};
  // Horizontal strip: 8 x 3, each column x painted col[x], so the 4-wide left cell holds a..d and
  // the right cell e..h.
  files["pg.brx"] = PatternBrix(8, 3, [&](int32_t x, int32_t) { return col[x]; });
  // Vertical strip: 6 x 4, the left 3 columns paint row y as col[y] and the right 3 as col[4 + y],
  // so the colours vary down each cell.
  files["pgv.brx"] = PatternBrix(6, 4, [&](int32_t x, int32_t y) { return x < 3 ? col[y] : col[4 + y]; });
  struct Case {
    const char* what;
    bool vertical, reverse;
    // Expected colour index per pixel along the axis from the left (top); -1 nothing.
    std::vector<int> along;
  } cases[] = {
      // Bar 10, range 0..10: value 3 shown with a trail of 4.
      {"horizontal", false, false, {0, 1, 2, 4 + 3, 4 + 0, 4 + 1, 4 + 2, -1, -1, -1}},
      // Reversed: anchored at the right end, each tile mirrored.
      {"reversed", false, true, {-1, -1, -1, 4 + 2, 4 + 1, 4 + 0, 4 + 3, 2, 1, 0}},
      // Vertical: from the bottom, tiles unmirrored (rows a b c d from the top of a tile).
      {"vertical", true, false, {-1, -1, -1, 4 + 1, 4 + 2, 4 + 3, 4 + 0, 1, 2, 3}},
      // Vertical reversed: from the top, the mirror image of the vertical gauge.
      {"vertical reversed", true, true, {3, 2, 1, 4 + 0, 4 + 3, 4 + 2, 4 + 1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* g = MakeGauge(c.vertical ? "pgv.brx" : "pg.brx", 10, 20);
    g->SetOrientation(c.vertical ? OT_VERTICAL : OT_HORIZONTAL);
    g->SetReverse(c.reverse);
    g->SetBarSize(10);
    g->SetMax(10);
    g->SetAnimationTime(1000);
    g->SetTrailingWait(500);
    g->SetValue(7);
    // Range 10 over 1000 ms is 0.01 a ms, so the rise to 7 needs 700 ms; ten ticks of 100 finish
    // it before the drop to 3 leaves a trail of 4.
    for (int i = 0; i < 10; ++i) TickFor(100);
    g->SetValue(3);
    EXPECT_EQ(g->FilledLength(), 3);
    EXPECT_EQ(g->TrailingLength(), 4);
    Draw(g);
    // Horizontally the pattern follows the position along the bar modulo the cell size, not each
    // stretch's own start: pixel 3, the first of the trail, takes h (4 + 3), then e, f, g.
    for (int i = 0; i < 10; ++i) {
      // Samples a single line through the bar: row 21 for x 10..19, or column 11 for y 20..29.
      const uint32_t got = c.vertical ? At(11, 20 + i) : At(10 + i, 21);
      // An index of -1 expects 0, where nothing of the gauge is drawn.
      const uint32_t want = c.along[static_cast<size_t>(i)] < 0 ? 0u : col[c.along[static_cast<size_t>(i)]];
      EXPECT_EQ(got, want) << "pixel " << i;
    }
    g->Scrap();
    scene.Tick();
  }
}

TEST_F(GaugeTest, HugeBarsAndMissingStrips) {
  auto* g = MakeGauge("bar.brx", 0, 0);
  g->SetBarSize(1000000000);
  g->SetMax(2);
  g->SetAnimationTime(0);
  g->SetValue(1);
  g->Tick();
  // Value 1 of range 0..2 fills half of the 1000000000 bar: 500000000, computed without overflow.
  EXPECT_EQ(g->FilledLength(), 500000000);
  Draw(g);
  EXPECT_EQ(At(0, 0), kBarLeft);
  EXPECT_EQ(At(399, 5), kBarLeft);
  auto* missing = MakeGauge("missing.brx", 0, 50);
  // A strip that cannot be found leaves the gauge 0 wide, and drawing it paints nothing.
  EXPECT_EQ(missing->Width(), 0);
  Draw(missing);
  EXPECT_EQ(At(0, 50), 0u);
  EXPECT_EQ(CheckClassSupport(*g, "TQuboGauge"), std::vector<std::string>{});
}

TEST(GaugeGolden, ReversedVerticalGaugesWithTrailBlendedAndAdded) {
  // A 24 x 32 strip: the value cell a vertical gradient of greens with a dark rim, the trail
  // cell red stripes; over a diagonal gradient background.
  std::map<std::string, std::vector<uint8_t>> files;
  files["g.brx"] = PatternBrix(24, 32, [](int32_t x, int32_t y) -> uint32_t {
    const int32_t cx = x % 12;
    // Columns 0 and 11 of each 12-wide cell form the dark rim.
    if (cx == 0 || cx == 11) return 0x202020;
    // Green runs from 0x60 at y 0 to 0x60 + 31 * 4 = 0xDC at y 31, inside one byte.
    if (x < 12) return static_cast<uint32_t>(0x00 | (0x60 + y * 4) << 8 | 0x30);
    return (y % 4) < 2 ? 0xE03020u : 0x902010u;
  });
  TComponentScene scene(nullptr, 80, 100);
  scene.SetBrixFileSource([&files](const std::string& name, std::vector<uint8_t>& out) {
    const auto it = files.find(name);
    if (it == files.end()) return false;
    out = it->second;
    return true;
  });
  // Two gauges side by side at x 14 and 50, differing only in alpha.
  for (int32_t i = 0; i < 2; ++i) {
    auto* g = scene.New<TQuboGauge>();
    g->SetParent(scene.FrontBase());
    g->SetName(i == 0 ? "a" : "b");
    g->SetLeft(14 + 36 * i), g->SetTop(6);
    g->SetSource("g.brx");
    g->SetOrientation(OT_VERTICAL);
    g->SetReverse(true);
    g->SetBarSize(88);
    g->SetMax(100);
    g->SetAlpha(i == 0 ? 128 : 300);
    g->SetAnimationTime(0);
    g->SetValue(90);
    // With no animation time, one tick shows 90. The 1000 ms wait set next keeps the trail from 90
    // down to 45 in place for the picture.
    g->Tick();
    g->SetTrailingWait(1000);
    g->SetAnimationTime(1000);
    g->SetValue(45);  // 45 shown, a trail of 45
  }
  TDIBX target;
  target.SetSize(80, 100, 32);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 80; ++x)
      target.SetPixel(x, y, static_cast<uint32_t>(x * 3) << 16 | static_cast<uint32_t>(y * 2) << 8 | 0x40);
  // Only the front base is painted onto the prepared background.
  scene.FrontBase()->Paint(target);
  EXPECT_TRUE(testkit::MatchesGoldenIn(testkit::TestSourceFolder("components"), target, "gauge_reversed_vertical"));
}

// ---- Records

std::vector<uint8_t> Save(const TQuboObject& o) {
  TKoMemoryStream m;
  RecordWriter w(m);
  o.SaveToStream(w);
  return m.Bytes();
}

TEST_F(GaugeTest, RecordsRoundTripByteForByteAndLayOutAfterLoading) {
  auto* s = MakeScroll("bar.brx", "thumb20.brx", "buttons.brx");
  // The value 12 lies above the maximum 8, and the alpha is 300.
  s->SetMin(-3), s->SetMax(8), s->SetValue(12), s->SetSmallChange(2), s->SetLargeChange(4), s->SetAlpha(300);
  s->SetOrientation(OT_HORIZONTAL);
  s->SetBarSize(140);
  Set(s, PR_CAPTUREMASK, 1);
  Set(s, PR_CAPMASKLEVEL, 77);
  SetStr(s, PR_ONNOTIFY, "n"), SetStr(s, PR_ONHOLD, "h"), SetStr(s, PR_ONRELEASE, "r"), SetStr(s, PR_ONIDLE, "i");
  auto* g = MakeGauge("bar.brx");
  g->SetMax(100), g->SetValue(70), g->SetReverse(true), g->SetAnimationTime(900), g->SetTrailingWait(300);
  g->SetBarSize(50);
  Set(g, PR_ALPHA, 200);
  SetStr(g, PR_ONIDLE, "gi");
  for (TQuboControl* o : std::initializer_list<TQuboControl*>{s, g}) {
    SCOPED_TRACE(o->GetKind());
    const std::vector<uint8_t> bytes = Save(*o);
    TQuboObject* back = scene.CreateKind(o->GetKind());
    TKoMemoryStream in(bytes);
    RecordReader r(in);
    back->LoadFromStream(r, 144);
    EXPECT_EQ(in.Remaining(), 0);
    // Saving the loaded copy must reproduce the bytes, and its width and height must match, which
    // shows it was laid out after loading.
    EXPECT_EQ(Save(*back), bytes);
    EXPECT_EQ(back->AsControl()->Width(), o->Width());
    EXPECT_EQ(back->AsControl()->Height(), o->Height());
  }
  auto* s2 = dynamic_cast<TQuboScrollbar*>(scene.CreateKind(LT_SCROLLBAR));
  TKoMemoryStream in(Save(*s));
  RecordReader r(in);
  s2->LoadFromStream(r, 144);
  EXPECT_EQ(s2->StoredValue(), 12);
  // The record keeps 12 as stored, while Value() is held to the maximum 8; at the maximum the
  // thumb sits at 140 - 20 = 120.
  EXPECT_EQ(s2->Value(), 8);
  EXPECT_EQ(s2->ThumbPos(), 120);  // laid out: bar 140 less the thumb's 20
  EXPECT_EQ(s2->LargeChange(), 4);
}

TEST_F(GaugeTest, AGaugeLoadedWithAValueOutsideItsRangeShowsTheNearestEnd) {
  auto* g = MakeGauge("bar.brx");
  g->SetMax(100);
  g->SetValue(500);
  const std::vector<uint8_t> bytes = Save(*g);
  auto* back = dynamic_cast<TQuboGauge*>(scene.CreateKind(LT_GAUGE));
  TKoMemoryStream in(bytes);
  RecordReader r(in);
  back->LoadFromStream(r, 144);
  // The stored 500 survives the load, but the gauge shows the top of its range, still, with the
  // whole bar filled.
  EXPECT_EQ(back->StoredValue(), 500);
  EXPECT_EQ(back->ShownValue(), 100);
  EXPECT_EQ(back->Mode(), TQuboGauge::GM_STILL);
  EXPECT_EQ(back->FilledLength(), 100);
}

// The control part of a record of the version, as the control's own walk writes it.
std::vector<uint8_t> ControlPart(TQuboBaseList& scene, int32_t version) {
  // Only the TQuboControl part of Sync runs, at the given version, so the bytes hold just the
  // fields a control writes for that version.
  auto* c = scene.New<TQuboControl>();
  c->SetName("old");
  TKoMemoryStream m;
  RecordWriter w(m);
  TRecordSync s(w, version);
  c->TQuboControl::Sync(s);
  scene.Destroy(c);
  return m.Bytes();
}

// Appends b to a copy of a, giving a control part followed by the kind's own fields.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(GaugeTest, OldRecordsReadTheirVersionsFields) {
  // The versions sit on either side of each gate below: 118/119, 124/125, 127/128 and 143/144.
  for (int32_t version : {118, 119, 124, 125, 127, 128, 143, 144}) {
    SCOPED_TRACE(version);
    // Scroll bar.
    {
      TKoMemoryStream m;
      RecordWriter w(m);
      w.String("bar.brx"), w.String("thumb.brx"), w.String("");
      w.I32(0), w.I32(10), w.I32(5), w.I32(2), w.I32(255);
      w.Bool(false), w.U8(OT_HORIZONTAL);
      w.String("n"), w.String("h"), w.String("r"), w.String("i");
      // Each field is written only at the versions that store it: the bool above 118 (read back as
      // the capture mask), the bar size above 127, the capture-mask level from 144.
      if (version > 118) w.Bool(true);
      if (version > 127) w.I32(40);
      if (version >= 144) w.I32(90);
      w.I32(3);  // large change
      auto* s = dynamic_cast<TQuboScrollbar*>(scene.CreateKind(LT_SCROLLBAR));
      TKoMemoryStream in(Join(ControlPart(scene, version), m.Bytes()));
      RecordReader r(in);
      s->LoadFromStream(r, version);
      EXPECT_EQ(in.Remaining(), 0);
      EXPECT_EQ(s->Name(), "old");
      EXPECT_EQ(Get(s, PR_CAPTUREMASK), version > 118 ? 1 : 0);
      EXPECT_EQ(s->BarSize(), version > 127 ? 40 : 0);
      // Without a stored bar size (0), the bar length comes from the strip: 100 instead of 40.
      EXPECT_EQ(s->BarLength(), version > 127 ? 40 : 100);
      // Below 144 the level keeps its default of 128.
      EXPECT_EQ(s->CapMaskLevel(), version >= 144 ? 90 : 128);
      EXPECT_EQ(s->LargeChange(), 3);
      EXPECT_EQ(s->ThumbPos(), version > 127 ? 15 : 45);
      scene.Destroy(s);
    }
    // Gauge.
    {
      TKoMemoryStream m;
      RecordWriter w(m);
      w.String("bar.brx");
      w.I32(0), w.I32(10), w.I32(4), w.I32(255);
      w.Bool(false), w.U8(OT_VERTICAL);
      w.I32(700), w.I32(200);
      w.Bool(true);
      // The idle script is stored above 124 and the bar size above 127; below that the vertical
      // bar falls back to the cell's height.
      if (version > 124) w.String("idle");
      if (version > 127) w.I32(30);
      auto* g = dynamic_cast<TQuboGauge*>(scene.CreateKind(LT_GAUGE));
      TKoMemoryStream in(Join(ControlPart(scene, version), m.Bytes()));
      RecordReader r(in);
      g->LoadFromStream(r, version);
      EXPECT_EQ(in.Remaining(), 0);
      TPropValue idle;
      g->GetPropValue(PR_ONIDLE, idle);
      EXPECT_EQ(idle.s, version > 124 ? "idle" : "");
      EXPECT_EQ(g->BarLength(), version > 127 ? 30 : 6);  // vertical: the cell's height
      EXPECT_EQ(g->ShownValue(), 4);
      EXPECT_TRUE(g->Reverse());
      EXPECT_EQ(g->AnimationTime(), 700);
      scene.Destroy(g);
    }
  }
}

TEST_F(GaugeTest, DamagedRecordsRaiseTheFormatError) {
  auto* s = Make("bar.brx", "thumb.brx", "buttons.brx");
  auto* g = MakeGauge("bar.brx");
  for (TQuboControl* o : std::initializer_list<TQuboControl*>{s, g}) {
    const std::vector<uint8_t> bytes = Save(*o);
    // Each cut removes that many bytes from the end, and every shortened record must throw at
    // version 144.
    for (size_t cut : {size_t{1}, size_t{4}, size_t{9}, size_t{13}, size_t{30}}) {
      SCOPED_TRACE(cut);
      std::vector<uint8_t> part(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
      TQuboObject* back = scene.CreateKind(o->GetKind());
      TKoMemoryStream in(part);
      RecordReader r(in);
      EXPECT_THROW(back->LoadFromStream(r, 144), std::exception);
      scene.Destroy(back);
    }
    // A source string claiming more bytes than exist.
    std::vector<uint8_t> bad = bytes;
    TKoMemoryStream cm;
    RecordWriter cw(cm);
    // Syncing only the control fields measures where the kind's own fields begin; the first of
    // those is the source string's length.
    TRecordSync cs(cw);
    o->TQuboControl::Sync(cs);
    const size_t at = cm.Bytes().size();
    // The record must extend past the four length bytes, so the overwrite falls inside it.
    ASSERT_LT(at + 4, bad.size());
    // The new length is far larger than the bytes that remain, so reading the source string must
    // throw instead of running past the end.
    bad[at] = 0xFF, bad[at + 1] = 0xFF, bad[at + 2] = 0xFF, bad[at + 3] = 0x7F;
    TQuboObject* back = scene.CreateKind(o->GetKind());
    TKoMemoryStream in(bad);
    RecordReader r(in);
    EXPECT_THROW(back->LoadFromStream(r, 144), std::exception);
    scene.Destroy(back);
  }
}

}  // namespace
}  // namespace qubo
