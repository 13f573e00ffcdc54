// Sliders and scroll bars: layout and geometry, thumb placement, hit tests with and without
// masks, hover, presses, drags, held buttons and paging on a fake clock, keys, painting with
// solid-colour strips, and the faults of short tracks, narrow strips, long bars and 32-bit
// overflow.

#include <limits>

#include "scene/classsupport.h"
#include "slider_testkit.h"

namespace qubo {
namespace {

using namespace slidertest;

class SliderTest : public ValueBarTest {};

TEST_F(SliderTest, LayoutFollowsStripsOrientationAndBarSize) {
  struct Case {
    bool scroll;
    const char* bar;
    const char* thumb;
    const char* buttons;
    uint8_t orientation;
    int32_t barSize;
    int32_t w, h;
  } cases[] = {
      {false, "bar.brx", "thumb.brx", "buttons.brx", OT_HORIZONTAL, 0, 100 + 10 + 16, 10},
      {false, "vbar.brx", "thumb.brx", "buttons.brx", OT_VERTICAL, 0, 10, 100 + 10 + 16},
      {true, "bar.brx", "thumb.brx", "buttons.brx", OT_HORIZONTAL, 0, 100 + 16, 10},
      {true, "vbar.brx", "thumb.brx", "buttons.brx", OT_VERTICAL, 0, 10, 100 + 16},
      {false, "bar.brx", "thumb.brx", "", OT_HORIZONTAL, 250, 250 + 10, 10},
      {false, "bar.brx", "", "", OT_HORIZONTAL, -5, 100, 6},  // a bar size of 0 or less: the cell
      {false, "", "thumb.brx", "buttons.brx", OT_HORIZONTAL, 0, 0, 0},          // no bar: 0 x 0
      {false, "missing.brx", "thumb.brx", "buttons.brx", OT_HORIZONTAL, 0, 0, 0},
      {false, "narrow.brx", "thumb.brx", "buttons.brx", OT_HORIZONTAL, 50, 0, 0},  // cells of 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bar) + (c.scroll ? " scroll" : " slider") + " " + std::to_string(c.barSize));
    TQuboSlider* s = c.scroll ? MakeScroll(c.bar, c.thumb, c.buttons) : Make(c.bar, c.thumb, c.buttons);
    s->SetOrientation(c.orientation);
    s->SetBarSize(c.barSize);
    EXPECT_EQ(s->Width(), c.w);
    EXPECT_EQ(s->Height(), c.h);
    s->Scrap();
    scene.Tick();
  }
}

TEST_F(SliderTest, StripsAreHeldFromTheCacheAndLetGo) {
  auto* s = Make("bar.brx", "thumb.brx", "buttons.brx");
  auto* other = Make("bar.brx", "", "");
  TBrixCollection& cache = ImageCache(scene);
  ASSERT_NE(cache.Find("bar.brx"), nullptr);
  EXPECT_EQ(cache.Find("bar.brx")->UserCount(), 2);
  s->SetBarSource("vbar.brx");
  EXPECT_EQ(cache.Find("bar.brx")->UserCount(), 1);
  other->SetBarSource("");
  EXPECT_EQ(cache.Find("bar.brx"), nullptr);
  s->Scrap();
  scene.Tick();
  EXPECT_EQ(cache.Find("vbar.brx"), nullptr);
  EXPECT_EQ(cache.Find("thumb.brx"), nullptr);
  EXPECT_EQ(cache.Find("buttons.brx"), nullptr);
}

TEST_F(SliderTest, ThumbPositionFromTheValue) {
  // Slider: range 0..10 over a bar of 100 pixels; scroll bar: range 0..8, bar 100, thumb 20.
  auto* slider = Make("bar.brx", "thumb.brx", "");
  slider->SetMax(10);
  auto* scroll = MakeScroll("bar.brx", "thumb20.brx", "");
  scroll->SetMax(8);
  struct Case {
    TQuboSlider* s;
    int32_t value, reads, pos;
  } cases[] = {
      {slider, 5, 5, 50},   {slider, 15, 10, 100}, {slider, -3, 0, 0}, {slider, 10, 10, 100},
      {scroll, 1, 1, 10},   {scroll, 4, 4, 40},    {scroll, 8, 8, 80}, {scroll, 9, 8, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    c.s->SetValue(c.value);
    EXPECT_EQ(c.s->StoredValue(), c.value);  // stored as set
    EXPECT_EQ(Get(c.s, PR_VALUE), c.reads);
    EXPECT_EQ(c.s->ThumbPos(), c.pos);
  }
  // No range: the thumb stays at 0.
  slider->SetValue(5);
  slider->SetMax(0);
  EXPECT_EQ(slider->ThumbPos(), 0);
}

TEST_F(SliderTest, GeometryOfBothOrientations) {
  auto* h = Make("bar.brx", "thumb.brx", "buttons.brx", 20, 30);  // 126 x 10
  h->SetMax(10);
  h->SetValue(5);
  auto* v = Make("vbar.brx", "thumb.brx", "buttons.brx", 200, 40);  // 10 x 126
  v->SetOrientation(OT_VERTICAL);
  v->SetMax(10);
  v->SetValue(3);
  auto* sv = MakeScroll("vbar.brx", "vthumb20.brx", "buttons.brx");
  sv->SetOrientation(OT_VERTICAL);
  sv->SetLeft(300), sv->SetTop(10);
  sv->SetMax(8);
  sv->SetValue(2);
  struct Case {
    const char* what;
    TRect64 got, want;
  } cases[] = {
      {"h bar", h->BarPlace().rect, {20 + 8 + 5, 32, 133, 38}},
      {"h thumb", h->ThumbRect(), {28 + 50, 30, 88, 40}},
      {"h first", h->ButtonRect(0), {20, 31, 28, 39}},
      {"h second", h->ButtonRect(1), {138, 31, 146, 39}},
      {"v bar", v->BarPlace().rect, {202, 40 + 8 + 5, 208, 153}},
      {"v thumb", v->ThumbRect(), {200, 48 + 100 - 30, 210, 128}},
      {"v first", v->ButtonRect(0), {201, 40, 209, 48}},
      {"v second", v->ButtonRect(1), {201, 158, 209, 166}},
      {"sv bar", sv->BarPlace().rect, {302, 18, 308, 118}},
      {"sv thumb", sv->ThumbRect(), {300, 18 + 20, 310, 58}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.left, c.want.left);
    EXPECT_EQ(c.got.top, c.want.top);
    EXPECT_EQ(c.got.right, c.want.right);
    EXPECT_EQ(c.got.bottom, c.want.bottom);
  }
  EXPECT_TRUE(v->BarPlace().anchorAtEnd);    // the vertical slider's minimum is at the bottom
  EXPECT_FALSE(sv->BarPlace().anchorAtEnd);  // the vertical scroll bar's at the top
  // Centring rounds toward zero when a script makes the control thinner than a part.
  h->SetHeight(5);
  EXPECT_EQ(h->ThumbRect().top, 30 + (5 - 10) / 2);
  EXPECT_EQ(h->ThumbRect().top, 28);
}

TEST_F(SliderTest, HitTestsWithAndWithoutMasks) {
  // Thumb mask: left half opaque. Buttons: cell 0 opaque on its left half, the hover cell 1
  // opaque everywhere (never read), cell 3 opaque on its right half. Bar: opaque where
  // x mod 10 < 5 in the left cell, never in the right one.
  files["mthumb.brx"] = CellStrip(10, 10, {kThumb[0], kThumb[1], kThumb[2]},
                                  [](int32_t x, int32_t) { return static_cast<uint8_t>(x % 10 < 5 ? 200 : 60); });
  files["mbuttons.brx"] =
      CellStrip(8, 8, {kButton[0], kButton[1], kButton[2], kButton[3], kButton[4], kButton[5]},
                [](int32_t x, int32_t) -> uint8_t {
                  const int32_t cell = x / 8, in = x % 8;
                  if (cell == 0) return in < 4 ? 255 : 0;
                  if (cell == 3) return in >= 4 ? 255 : 0;
                  return 255;
                });
  files["mbar.brx"] = CellStrip(20, 6, {kBarLeft, kBarRight},
                                [](int32_t x, int32_t) { return static_cast<uint8_t>(x < 20 && x % 10 < 5 ? 255 : 0); });
  auto* s = Make("mbar.brx", "mthumb.brx", "mbuttons.brx", 0, 0);  // buttons 0..8, bar 13..33
  s->SetMax(10);
  const int32_t ty = s->ThumbRect().top + 2;
  EXPECT_TRUE(s->ThumbHit(8 + 7, ty));  // no capture mask: the whole rectangle
  Set(s, PR_CAPTUREMASK, 1);
  EXPECT_TRUE(s->ThumbHit(8 + 2, ty));
  EXPECT_FALSE(s->ThumbHit(8 + 7, ty));  // mask 60 < 128
  Set(s, PR_CAPMASKLEVEL, 60);
  EXPECT_TRUE(s->ThumbHit(8 + 7, ty));  // at least the level
  const int32_t by = s->ButtonRect(0).top + 1;
  EXPECT_TRUE(s->ButtonHit(0, 1, by));
  EXPECT_FALSE(s->ButtonHit(0, 6, by));
  const int32_t b1 = s->ButtonRect(1).left;
  EXPECT_FALSE(s->ButtonHit(1, b1 + 1, by));
  EXPECT_TRUE(s->ButtonHit(1, b1 + 6, by));
  const int32_t bar = static_cast<int32_t>(s->BarPlace().rect.left), barY = static_cast<int32_t>(s->BarPlace().rect.top);
  EXPECT_TRUE(s->BarHit(bar + 2, barY));
  EXPECT_FALSE(s->BarHit(bar + 7, barY));
  // A bar longer than its strip: the mask is read where the repeated pattern puts the point.
  s->SetBarSize(250);
  const int32_t far = static_cast<int32_t>(s->BarPlace().rect.left);
  EXPECT_TRUE(s->BarHit(far + 203, barY));
  EXPECT_FALSE(s->BarHit(far + 207, barY));
  EXPECT_FALSE(s->BarHit(far + 249, barY));
  EXPECT_FALSE(s->BarHit(far + 250, barY));  // past the bar
  // A vertical slider tiles from the bottom: the pattern is read from there.
  files["mvbar.brx"] = CellStrip(6, 20, {kBarLeft, kBarRight},
                                 [](int32_t x, int32_t y) { return static_cast<uint8_t>(x < 6 && y >= 15 ? 255 : 0); });
  auto* v = Make("mvbar.brx", "", "", 100, 0);
  v->SetOrientation(OT_VERTICAL);
  v->SetBarSize(45);
  const TRect64 r = v->BarPlace().rect;
  EXPECT_TRUE(v->BarHit(r.left, r.bottom - 1));  // row 19 of the bottom tile
  EXPECT_FALSE(v->BarHit(r.left, r.bottom - 6));
  EXPECT_TRUE(v->BarHit(r.left, r.bottom - 21));  // row 19 of the next tile up
}

TEST_F(SliderTest, HoverFollowsTheMouseUnlessInert) {
  auto* s = Make("bar.brx", "thumb.brx", "buttons.brx", 20, 30);
  s->SetMax(10);
  const TRect64 t = s->ThumbRect();
  MoveTo(static_cast<int32_t>(t.left) + 2, 35);
  EXPECT_EQ(s->ThumbState(), 1);
  MoveTo(22, 35);
  EXPECT_EQ(s->ThumbState(), 0);
  EXPECT_EQ(s->ButtonState(0), 1);
  MoveTo(143, 35);
  EXPECT_EQ(s->ButtonState(0), 0);
  EXPECT_EQ(s->ButtonState(1), 1);
  MoveTo(300, 200);  // off the control
  EXPECT_EQ(s->ButtonState(1), 0);
  // Paused, ignoring the mouse or without a range: nothing hovers.
  struct Case {
    const char* what;
    std::function<void()> set, undo;
  } cases[] = {
      {"paused", [&] { s->SetPaused(true); }, [&] { s->SetPaused(false); }},
      {"IM_ALL", [&] { s->SetMouseMask(IM_ALL); }, [&] { s->SetMouseMask(IM_NONE); }},
      {"range 0", [&] { s->SetMax(0); }, [&] { s->SetMax(10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    s->MouseMove();
    scene.MouseMoveTo(22, 35);
    s->MouseMove();
    EXPECT_EQ(s->ButtonState(0), 0);
    c.undo();
    s->MouseMove();
    EXPECT_EQ(s->ButtonState(0), 1);
  }
}

TEST_F(SliderTest, RangeZeroIsInertAndThumbless) {
  auto* s = Make("bar.brx", "thumb.brx", "buttons.brx", 20, 30);
  s->SetMin(5), s->SetMax(5), s->SetValue(5);
  SetStr(s, PR_ONNOTIFY, "n");
  Click(22, 35);
  Click(80, 35);
  Release(80, 35);
  EXPECT_EQ(s->DragState(), SD_NONE);
  EXPECT_EQ(s->StoredValue(), 5);
  Draw(s);
  EXPECT_EQ(At(50, 33), kBarLeft);
  for (int32_t x = 28; x < 38; ++x) EXPECT_EQ(At(x, 30), 0u);  // no thumb drawn
  EXPECT_EQ(At(22, 34), kButton[0]);
}

TEST_F(SliderTest, ButtonsAndKeysByOrientation) {
  struct Case {
    bool scroll, vertical;
    int32_t firstStep;  // value after pressing the first button from 5
    int32_t incKey, decKey;
  } cases[] = {
      {false, false, 4, 39, 37},
      {false, true, 6, 38, 40},  // the top button and Up increase a vertical slider
      {true, false, 4, 39, 37},
      {true, true, 4, 40, 38},  // a vertical scroll bar grows downward
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scroll) + std::to_string(c.vertical));
    TQuboSlider* s = c.scroll ? MakeScroll(c.vertical ? "vbar.brx" : "bar.brx", "thumb.brx", "buttons.brx")
                              : Make(c.vertical ? "vbar.brx" : "bar.brx", "thumb.brx", "buttons.brx");
    s->SetOrientation(c.vertical ? OT_VERTICAL : OT_HORIZONTAL);
    s->SetMax(10);
    s->SetValue(5);
    SetStr(s, PR_ONNOTIFY, "n");
    const TRect64 b0 = s->ButtonRect(0), b1 = s->ButtonRect(1);
    Click(static_cast<int32_t>(b0.left) + 1, static_cast<int32_t>(b0.top) + 1);
    EXPECT_EQ(s->Value(), c.firstStep);
    EXPECT_EQ(s->ButtonState(0), 2);
    ASSERT_FALSE(scene.Events().Entries().empty());
    EXPECT_EQ(scene.Events().Entries().back().eventId, PR_ONNOTIFY);
    EXPECT_EQ(scene.Events().Entries().back().args, std::vector<std::string>{std::to_string(c.firstStep)});
    Release(static_cast<int32_t>(b0.left) + 1, static_cast<int32_t>(b0.top) + 1);
    EXPECT_EQ(s->DragState(), SD_NONE);
    EXPECT_EQ(s->ButtonState(0), 1);
    Click(static_cast<int32_t>(b1.left) + 1, static_cast<int32_t>(b1.top) + 1);
    Release(static_cast<int32_t>(b1.left) + 1, static_cast<int32_t>(b1.top) + 1);
    EXPECT_EQ(s->Value(), 5);
    s->SetHandleKey(true);
    scene.SetFocus(s);
    Key(c.incKey);
    EXPECT_EQ(s->Value(), 6);
    Key(c.decKey);
    Key(c.decKey);
    EXPECT_EQ(s->Value(), 4);
    scene.Events().Clear();
    s->Scrap();
    scene.Tick();
  }
}

TEST_F(SliderTest, ScriptSetsRaiseNoEvent) {
  auto* s = Make("bar.brx", "thumb.brx", "", 20, 30);
  SetStr(s, PR_ONNOTIFY, "n");
  s->SetMax(10);
  Set(s, PR_VALUE, 7);
  EXPECT_TRUE(scene.Events().Entries().empty());
  s->SetValueNotify(7);  // unchanged: nothing
  EXPECT_TRUE(scene.Events().Entries().empty());
  s->SetValueNotify(3);
  EXPECT_EQ(EventIds(), std::vector<int32_t>{PR_ONNOTIFY});
}

TEST_F(SliderTest, KeysStopAtTheEndsWithoutWrapping) {
  // Steps are computed in 64 bits: a huge small change reaches the end, never wraps.
  struct Case {
    int32_t min, max, value, small, key, want;
  } cases[] = {
      {0, 100, 50, INT32_MAX, 39, 100},
      {0, 100, 50, INT32_MAX, 37, 0},
      {INT32_MIN, INT32_MAX, INT32_MAX - 1, INT32_MAX, 39, INT32_MAX},
      {INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX, 37, INT32_MIN},
      {0, 100, 100, 5, 39, 100},  // at the end already
      {0, 100, 50, -30, 39, 20},  // a negative step moves the other way, held to the range
      {0, 100, 10, -30, 39, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.small));
    auto* s = Make("bar.brx", "thumb.brx", "");
    s->SetMin(c.min), s->SetMax(c.max), s->SetValue(c.value), s->SetSmallChange(c.small);
    s->SetHandleKey(true);
    scene.SetFocus(s);
    Key(c.key);
    EXPECT_EQ(s->Value(), c.want);
    s->Scrap();
    scene.Tick();
  }
}

TEST_F(SliderTest, ThumbDragFollowsTheMouseAndReleases) {
  auto* s = Make("bar.brx", "thumb.brx", "buttons.brx", 20, 30);  // bar from x = 33
  s->SetMax(100);
  s->SetValue(20);
  SetStr(s, PR_ONHOLD, "hold");
  SetStr(s, PR_ONRELEASE, "release");
  SetStr(s, PR_ONNOTIFY, "n");
  const int32_t thumbCentre = 28 + 20 + 5;  // the thumb's start plus half its length
  Click(thumbCentre, 35);
  EXPECT_EQ(s->DragState(), SD_THUMB);
  EXPECT_EQ(s->ThumbState(), 2);
  MoveTo(thumbCentre + 30, 80);  // off the control: a captured drag still follows
  EXPECT_EQ(s->Value(), 50);
  MoveTo(thumbCentre + 500, 80);
  EXPECT_EQ(s->Value(), 100);
  Release(0, 200);  // released outside
  EXPECT_EQ(s->DragState(), SD_NONE);
  EXPECT_EQ(s->ThumbState(), 0);
  const std::vector<int32_t> ids = EventIds();
  EXPECT_EQ(ids.front(), PR_ONHOLD);
  EXPECT_EQ(ids.back(), PR_ONRELEASE);
  // The vertical slider's axis runs upward.
  auto* v = Make("vbar.brx", "thumb.brx", "", 200, 40);
  v->SetOrientation(OT_VERTICAL);
  v->SetMax(100);
  const TRect64 bar = v->BarPlace().rect;
  Click(203, static_cast<int32_t>(bar.bottom) - 1 - 25);  // a bar press: the value follows
  EXPECT_EQ(v->DragState(), SD_THUMB);
  EXPECT_EQ(v->Value(), 25);
  MoveTo(203, static_cast<int32_t>(bar.bottom) - 1 - 75);
  EXPECT_EQ(v->Value(), 75);
  Release(203, 0);
}

TEST_F(SliderTest, EveryDragTakesTheCaptureAndADragWithoutItEnds) {
  auto* s = Make("bar.brx", "thumb.brx", "", 20, 30);
  s->SetMax(100);
  SetStr(s, PR_ONLBTNDOWN, "down");
  SetStr(s, PR_ONRELEASE, "release");
  // A left-down event of the slider still waits: the control's own handling takes no capture.
  scene.RaiseEvent(*s, PR_ONLBTNDOWN);
  Click(25 + 60, 35);  // on the bar, away from the thumb
  EXPECT_EQ(s->DragState(), SD_THUMB);
  EXPECT_NE(scene.FrontBase()->Mouse().capture & kCaptureLeft, 0);
  Release(300, 200);
  EXPECT_EQ(s->DragState(), SD_NONE);
  const int32_t after = s->Value();
  MoveTo(25 + 90, 35);  // no button held: the thumb stays
  EXPECT_EQ(s->Value(), after);
  // A drag whose capture was taken away ends at the next move.
  Click(25 + 60, 35);
  ASSERT_EQ(s->DragState(), SD_THUMB);
  scene.FrontBase()->Mouse().capture = 0;
  scene.Events().Clear();
  MoveTo(25 + 90, 36);
  EXPECT_EQ(s->DragState(), SD_NONE);
  EXPECT_EQ(EventIds(), std::vector<int32_t>{PR_ONRELEASE});
  scene.MouseButton(true, false);
  scene.DispatchInput(16);
}

TEST_F(SliderTest, AShortTrackKeepsTheThumbAtZeroAndDragsLeaveTheValue) {
  // Thumb 20 over bars of 20, 10 and 1 pixel: tracks of 0, -10 and -19.
  for (int32_t barSize : {20, 10, 1}) {
    SCOPED_TRACE(barSize);
    auto* s = MakeScroll("bar.brx", "thumb20.brx", "buttons.brx");
    s->SetBarSize(barSize);
    s->SetMax(8);
    s->SetValue(4);
    EXPECT_EQ(s->ThumbPos(), 0);
    EXPECT_GE(s->ThumbRect().left, s->BarPlace().rect.left);  // not before the bar
    const TRect64 t = s->ThumbRect();
    Click(static_cast<int32_t>(t.left) + 2, static_cast<int32_t>(t.top) + 2);
    EXPECT_EQ(s->DragState(), SD_THUMB);
    MoveTo(static_cast<int32_t>(t.left) + 40, static_cast<int32_t>(t.top) + 2);
    EXPECT_EQ(s->Value(), 4);
    Release(0, 0);
    s->Scrap();
    scene.Tick();
  }
}

TEST_F(SliderTest, HeldButtonRepeatsOnTheFakeClock) {
  auto* s = Make("bar.brx", "thumb.brx", "buttons.brx", 20, 30);
  s->SetMax(100);
  s->SetValue(50);
  const int32_t bx = 143, by = 34;  // the second button
  MoveTo(bx, by);
  // Pressed at t = 0 (one step); each later dispatch is 10 ms.
  Press(bx, by);
  std::vector<int32_t> stepsAt;
  int32_t last = s->Value();
  EXPECT_EQ(last, 51);
  for (int32_t t = 10; t <= 400; t += 10) {
    MoveTo(bx, by, 10);
    if (s->Value() != last) stepsAt.push_back(t), last = s->Value();
  }
  EXPECT_EQ(stepsAt, (std::vector<int32_t>{300, 350, 400}));
  // Off the button: shown unpressed, no stepping, the hold goes on.
  for (int32_t i = 0; i < 10; ++i) MoveTo(bx, by + 40, 10);
  EXPECT_EQ(s->Value(), last);
  EXPECT_EQ(s->ButtonState(1), 0);
  EXPECT_EQ(s->DragState(), SD_SECONDBUTTON);
  for (int32_t i = 0; i < 5; ++i) MoveTo(bx, by, 10);  // back on: stepping again
  EXPECT_GT(s->Value(), last);
  EXPECT_EQ(s->ButtonState(1), 2);
  Release(bx, by);
  EXPECT_EQ(s->DragState(), SD_NONE);
  EXPECT_EQ(s->ButtonState(1), 1);
}

TEST_F(SliderTest, PagingStopsAtTheMouseAndShowsThePagedStretchWhileStepping) {
  // Vertical scroll bar at (20, 30): bar 6 x 100 from y = 38, thumb 10 x 20, range 0..8 with a
  // large change of 1: 10 pixels a unit.
  auto* s = MakeScroll("vbar.brx", "vthumb20.brx", "buttons.brx");
  s->SetOrientation(OT_VERTICAL);
  s->SetMax(8);
  s->SetValue(8);  // thumb at y = 38 + 80
  s->SetLargeChange(1);
  const int32_t x = static_cast<int32_t>(s->BarPlace().rect.left) + 2;
  const int32_t mouseY = 38 + 35;  // above the thumb
  Click(x, mouseY);
  EXPECT_EQ(s->DragState(), SD_PAGEDOWN);
  EXPECT_EQ(s->Value(), 7);
  EXPECT_TRUE(s->PageFlag());
  Draw(s);
  EXPECT_EQ(At(x, 38 + 2), kBarRight);    // the paged side (toward the minimum)
  EXPECT_EQ(At(x, 38 + 99), kBarLeft);   // beyond the split at thumb + 10
  std::vector<int32_t> values;
  for (int32_t t = 10; t <= 600; t += 10) {
    MoveTo(x, mouseY, 10);
    if (values.empty() || values.back() != s->Value()) values.push_back(s->Value());
  }
  // 7 from the press, then 6, 5, 4, 3: the thumb's start (38 + 30) has passed the mouse (73).
  EXPECT_EQ(values, (std::vector<int32_t>{7, 6, 5, 4, 3}));
  EXPECT_FALSE(s->PageFlag());  // no longer stepping
  Draw(s);
  EXPECT_EQ(At(x, 38 + 2), kBarLeft);
  Release(x, mouseY);
  EXPECT_EQ(s->DragState(), SD_NONE);
  // Below the thumb pages toward the maximum.
  Click(x, 38 + 95);
  EXPECT_EQ(s->DragState(), SD_PAGEUP);
  EXPECT_EQ(s->Value(), 4);
  Release(x, 38 + 95);
}

TEST_F(SliderTest, PaintTilesAcrossTheThumbAndDrawsStateCells) {
  // A patterned bar cell: 4-pixel columns alternating two shades, so the tiling phase shows.
  files["pbar.brx"] = PatternBrix(8, 3, [](int32_t x, int32_t) -> uint32_t {
    const bool dark = (x % 4) < 2;
    return x < 4 ? (dark ? 0x000080u : 0x0000F0u) : (dark ? 0x800000u : 0xF00000u);
  });
  auto* s = Make("pbar.brx", "thumb.brx", "buttons.brx", 0, 0);
  s->SetBarSize(30);
  s->SetMax(30);
  s->SetValue(13);  // thumb at 13
  // Bar from x = 8 + 5 = 13, y = (10 - 3) / 2 = 3; cell 1 over u < 13, cell 0 beyond.
  Draw(s);
  for (int32_t u = 0; u < 30; ++u) {
    const bool right = u < 13;
    const bool dark = (u % 4) < 2;
    const uint32_t want = right ? (dark ? 0x800000u : 0xF00000u) : (dark ? 0x000080u : 0x0000F0u);
    const int32_t x = 13 + u;
    if (x >= 8 + 13 && x < 8 + 13 + 10) continue;  // under the thumb
    EXPECT_EQ(At(x, 4), want) << "u = " << u;
  }
  EXPECT_EQ(At(8 + 13 + 5, 0), kThumb[0]);
  s->MouseMove();
  scene.MouseMoveTo(8 + 13 + 5, 5);
  s->MouseMove();
  Draw(s);
  EXPECT_EQ(At(8 + 13 + 5, 0), kThumb[1]);
  EXPECT_EQ(At(1, 2), kButton[0]);
  EXPECT_EQ(At(s->Width() - 2, 2), kButton[3]);
  EXPECT_EQ(At(13 + 29, 2), 0u);  // above the bar
  // Alpha 0 draws nothing; the strips are kept.
  s->SetAlpha(0);
  Draw(s);
  EXPECT_EQ(At(14, 4), 0u);
}

TEST_F(SliderTest, NarrowStripsAndHugeBarsAreSafe) {
  // A strip narrower than its cells with a bar size: neither drawn nor hit (no modulus by 0).
  auto* narrow = Make("narrow.brx", "thumb.brx", "buttons.brx", 0, 0);
  narrow->SetBarSize(50);
  narrow->SetMax(10);
  EXPECT_FALSE(narrow->Bar().HasImage());
  EXPECT_FALSE(narrow->BarHit(10, 3));
  Draw(narrow);
  EXPECT_EQ(At(10, 3), 0u);
  // A bar of 10^9 pixels costs what the screen does and still draws its visible part.
  auto* huge = Make("bar.brx", "thumb.brx", "", 0, 100);
  huge->SetBarSize(1000000000);
  huge->SetMax(INT32_MAX);
  huge->SetMin(INT32_MIN);
  huge->SetValue(INT32_MIN);
  EXPECT_EQ(huge->Width(), 1000000000 + 10);
  Draw(huge);
  EXPECT_EQ(At(100, 103), kBarLeft);
  EXPECT_EQ(At(399, 103), kBarLeft);
  huge->SetValue(INT32_MAX);
  Draw(huge);
  EXPECT_EQ(At(100, 103), kBarRight);
  // A drag over the whole 32-bit range stays inside it.
  huge->SetValue(0);
  Click(200, 104);
  EXPECT_GE(huge->Value(), INT32_MIN);
  MoveTo(-5000, 104);
  EXPECT_EQ(huge->Value(), INT32_MIN);
  Release(0, 0);
}

TEST(ValueBarRounding, HalvesGoToTheEvenNeighbour) {
  const struct {
    long double v;
    int64_t want;
  } cases[] = {{0.5L, 0},  {1.5L, 2},   {2.5L, 2},   {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2},
               {2.4L, 2},  {-2.6L, -3}, {49.999L, 50}, {1e30L, 9200000000000000000LL}};
  for (const auto& c : cases) EXPECT_EQ(RoundEven64(c.v), c.want) << static_cast<double>(c.v);
}

TEST_F(SliderTest, PropertiesMatchTheClassTable) {
  auto* s = Make("bar.brx", "thumb.brx", "buttons.brx");
  EXPECT_EQ(CheckClassSupport(*s, "TQuboSlider"), std::vector<std::string>{});
  auto* sb = MakeScroll("bar.brx", "thumb.brx", "buttons.brx");
  EXPECT_EQ(CheckClassSupport(*sb, "TQuboScrollbar"), std::vector<std::string>{});
  EXPECT_EQ(Get(s, PR_CAPMASKLEVEL), 128);
  EXPECT_EQ(CreateComponentKind(scene, LT_SLIDER)->GetKind(), LT_SLIDER);
  EXPECT_EQ(CreateComponentKind(scene, LT_SCROLLBAR)->GetKind(), LT_SCROLLBAR);
  EXPECT_EQ(CreateComponentKind(scene, LT_GAUGE)->GetKind(), LT_GAUGE);
}

}  // namespace
}  // namespace qubo
