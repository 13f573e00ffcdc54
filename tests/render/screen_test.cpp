// The screen manager: the mode list and its default, switching with fallbacks, presentation
// of changed rectangles at every zoom, the frame-rate measurement; and the wave surface.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "render/dibx.h"
#include "render/screenmanager.h"
#include "render/wavesurface.h"
#include "support/errors.h"

namespace qubo {
namespace {

using platform::DisplayMode;
using platform::FrameView;

// A display that keeps the picture it shows the way a window's texture does (partial presents
// change only their rectangles) and records every call the screen manager makes.
class RecordingDisplay : public platform::Display {
 public:
  // The display's own list; SetFullScreen receives indexes into it. The 640x480 entry is smaller
  // than the 800x600 games used below, so the manager never lists it.
  std::vector<DisplayMode> modes{{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {800, 600, 32, 60},
                                 {800, 600, 16, 60},   {640, 480, 32, 60}};
  // DesktopMode returns this, and both bound queries derive their rectangle from its width and
  // height.
  DisplayMode desktop{1920, 1080, 32, 60};
  // Set to false, every full-screen request fails and leaves the display windowed. Only the
  // windowed request (-1) still succeeds.
  bool fullScreenWorks = true;

  // Every index passed to SetFullScreen, in call order. This includes the -1 sent when the manager
  // is constructed.
  std::vector<int> fullScreenCalls;
  // -1 while windowed; otherwise the index of the last full-screen request that succeeded.
  int state = -1;
  platform::ScaleMode scale = platform::ScaleMode::Auto;
  struct Shown {
    int32_t width, height;
    // The rectangles actually copied, each clipped to the frame. Empty ones are left out, and the
    // whole frame appears when the kept picture was rebuilt.
    std::vector<TRect> taken;
    std::vector<uint32_t> pixels;  // the whole picture after this present
  };
  // One snapshot per present, so a check can read what the display showed after any call.
  std::vector<Shown> presents;

  std::vector<DisplayMode> Modes() override { return modes; }
  DisplayMode DesktopMode() override { return desktop; }
  TRect DesktopBounds() override { return {0, 0, desktop.width, desktop.height}; }
  TRect UsableBounds() override { return DesktopBounds(); }
  bool OpenWindow(const platform::WindowOptions&) override { return true; }
  bool IsOpen() override { return true; }
  void SetTitle(const std::string&) override {}
  void SetClientSize(int32_t, int32_t) override {}
  void CenterWindow() override {}
  // Every call, even a failing one, marks the kept picture stale, so the next present is copied
  // whole as after a real mode change. kDesktopFullScreen and in-range indexes succeed only while
  // fullScreenWorks is true; a failure also drops the state back to windowed.
  bool SetFullScreen(int modeIndex) override {
    fullScreenCalls.push_back(modeIndex);
    stale_ = true;
    if (modeIndex == -1) {
      state = -1;
      return true;
    }
    const bool ok = fullScreenWorks && (modeIndex == kDesktopFullScreen ||
                                        (modeIndex >= 0 && static_cast<size_t>(modeIndex) < modes.size()));
    state = ok ? modeIndex : -1;
    return ok;
  }
  bool IsFullScreen() override { return state != -1; }
  // A whole present is one rectangle covering the frame, so both paths share the copying and
  // recording below.
  void Present(const FrameView& frame) override {
    const TRect all{0, 0, frame.width, frame.height};
    PresentRects(frame, std::span<const TRect>(&all, 1));
  }
  // The picture persists between calls, so a partial present changes only its rectangles and stale
  // pixels stay visible. A new frame size or a stale flag zeroes the picture and swaps the changed
  // list for the whole bounds. For example, going from zoom 100 to 200 on a 4x3 screen turns the
  // frame into 8x6 and forces a full copy.
  void PresentRects(const FrameView& frame, std::span<const TRect> changed) override {
    Shown s{frame.width, frame.height, {}, {}};
    const TRect bounds{0, 0, frame.width, frame.height};
    if (stale_ || frame.width != w_ || frame.height != h_) {
      picture_.assign(static_cast<size_t>(frame.width) * frame.height, 0);
      w_ = frame.width, h_ = frame.height, stale_ = false;
      changed = std::span<const TRect>(&bounds, 1);
    }
    for (const TRect& r : changed) {
      const TRect c = IntersectRect(r, bounds);
      if (c.IsEmpty()) continue;
      for (int32_t y = c.top; y < c.bottom; ++y)
        for (int32_t x = c.left; x < c.right; ++x) picture_[static_cast<size_t>(y) * w_ + x] = frame.At(x, y) & 0xFFFFFF;
      s.taken.push_back(c);
    }
    s.pixels = picture_;
    presents.push_back(std::move(s));
  }
  void SetScaleMode(platform::ScaleMode mode) override { scale = mode; }
  void WarpMouse(int32_t, int32_t) override {}
  void ShowCursor(bool) override {}
  bool SetCursorImage(const platform::CursorImage*) override { return true; }

 private:
  // Kept picture, its size, and whether it must be rebuilt. Stale starts true, so the first
  // present is always taken whole.
  std::vector<uint32_t> picture_;
  int32_t w_ = 0, h_ = 0;
  bool stale_ = true;
};

// Builds a TScreenMode from size, depth and rate, with its last member left at -1.
TScreenMode M(int32_t w, int32_t h, int32_t bits, int32_t refresh) { return {w, h, bits, refresh, -1}; }

// Writes each mode as WxHxBITS@RATE followed by a space. A list's text therefore ends in a space,
// and an empty list gives an empty string.
std::string Describe(const std::vector<TScreenMode>& modes) {
  std::string s;
  for (const auto& m : modes) {
    s += std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bits) + "@" +
         std::to_string(m.refresh) + " ";
  }
  return s;
}

// ---------------------------------------------------------------------------------------
// Modes

TEST(ScreenModes, ListAndDefaultFromTheDisplaysModes) {
  // Each row gives the display's modes, the game size, a preferred size (0x0 for none), the
  // desktop depth, and the expected list and default index.
  struct Case {
    const char* what;
    std::vector<DisplayMode> listed;
    int32_t gameW, gameH, prefW, prefH, desktopBits;
    std::string modes;  // as Describe writes them
    int32_t defaultMode;
  };
  // In the second row the game is 640x480. 800x600 is the closest size and comes first; 1024x768
  // follows with 32 bits before 16; 1920x1080 is last, and the closest mode, index 0, is the
  // default.
  const std::vector<Case> cases = {
      {"a mode smaller than the game is never listed; 8- and 15-bit modes neither",
       {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 8, 60}, {1024, 768, 15, 60}, {1024, 768, 32, 60}},
       800, 600, 0, 0, 32, "800x600x32@60 1024x768x32@60 ", 0},
      {"closest size first, deeper first; without a preferred size the closest is the default",
       {{1920, 1080, 32, 60}, {1024, 768, 16, 60}, {1024, 768, 32, 60}, {800, 600, 24, 60}},
       640, 480, 0, 0, 32, "800x600x24@60 1024x768x32@60 1024x768x16@60 1920x1080x32@60 ", 0},
      {"one entry per size and depth, the rate nearest 60 Hz",
       {{1920, 1080, 32, 144}, {1920, 1080, 32, 24}, {1920, 1080, 32, 60}, {1920, 1080, 32, 30}},
       640, 480, 1920, 1080, 32, "1920x1080x32@60 ", 0},
      {"of rates equally near 60 Hz the first listed stays; an unknown rate comes last",
       {{1280, 720, 32, 0}, {1280, 720, 32, 50}, {1280, 720, 32, 70}},
       640, 480, 0, 0, 32, "1280x720x32@50 ", 0},
      {"the preferred size wins over a closer size",
       {{800, 600, 32, 60}, {1280, 720, 32, 60}},
       640, 480, 1280, 720, 32, "800x600x32@60 1280x720x32@60 ", 1},
      {"at the preferred size the desktop's depth wins",
       {{1280, 720, 32, 60}, {1280, 720, 16, 60}},
       640, 480, 1280, 720, 16, "1280x720x32@60 1280x720x16@60 ", 1},
      {"a preferred size that does not exist leaves the closest mode",
       {{1920, 1080, 32, 60}, {1024, 768, 32, 60}},
       640, 480, 1600, 900, 32, "1024x768x32@60 1920x1080x32@60 ", 0},
      {"nothing fits: no modes, no default", {{640, 480, 32, 60}}, 800, 600, 0, 0, 32, "", -1},
  };
  // Besides the text and default, every listed mode must carry an index back into the display's
  // list, and the entry there must match its size, depth and rate.
  for (const Case& c : cases) {
    const TModeList l = BuildModeList(c.listed, c.gameW, c.gameH, c.prefW, c.prefH, c.desktopBits);
    EXPECT_EQ(Describe(l.modes), c.modes) << c.what;
    EXPECT_EQ(l.defaultMode, c.defaultMode) << c.what;
    for (const TScreenMode& m : l.modes) {
      ASSERT_GE(m.displayIndex, 0) << c.what;
      const DisplayMode& d = c.listed[static_cast<size_t>(m.displayIndex)];
      EXPECT_EQ((DisplayMode{m.width, m.height, m.bits, m.refresh}), d) << c.what << ": index into the display's list";
    }
  }
}

// The preferred size is 1280x720 and the desktop depth 32. Precedence runs from size, to depth, to
// rate distance from 60 Hz. An unknown rate of 0 loses to any real rate, and an equal candidate
// does not replace the current mode.
TEST(ScreenModes, AtEqualSizeAndDepthTheRateNearest60HzReplacesTheDefault) {
  // One step of the default rule, where a lower rate must not win merely for being lower.
  struct Case {
    TScreenMode candidate, current;
    bool replaces;
  };
  const std::vector<Case> cases = {
      {M(1280, 720, 32, 24), M(1280, 720, 32, 60), false},
      {M(1280, 720, 32, 60), M(1280, 720, 32, 24), true},
      {M(1280, 720, 32, 60), M(1280, 720, 32, 144), true},
      {M(1280, 720, 32, 60), M(1280, 720, 32, 60), false},
      {M(1280, 720, 32, 60), M(1280, 720, 32, 0), true},
      {M(1280, 720, 32, 0), M(1280, 720, 32, 75), false},
      {M(1280, 720, 16, 60), M(1280, 720, 32, 24), false},  // not at the desktop's depth
      {M(1280, 720, 32, 24), M(1280, 720, 16, 60), true},   // at the desktop's depth
      {M(1280, 720, 16, 60), M(800, 600, 32, 60), true},    // the preferred size
      {M(800, 600, 32, 60), M(1024, 768, 32, 60), false},   // not the preferred size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplacesDefault(c.candidate, c.current, 1280, 720, 32), c.replaces)
        << Describe({c.candidate}) << "over " << Describe({c.current});
  }
}

// A side of zero, a negative side, or one above 16384 must throw a QuboError. Its message names
// both the refused size and the 16384 limit, while exactly 16384 is still accepted.
TEST(ScreenManager, RefusesScreenSizesItCannotShow) {
  RecordingDisplay d;
  for (auto [w, h] : std::vector<std::pair<int32_t, int32_t>>{{0, 600}, {800, 0}, {-1, 600}, {16385, 10}, {10, 40000}}) {
    try {
      TScreenManager s(d, w, h, 0, 0);
      ADD_FAILURE() << w << "x" << h << " was accepted";
    } catch (const QuboError& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(w) + "x" + std::to_string(h)), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("16384"), std::string::npos);
    }
  }
  TScreenManager wide(d, 16384, 1, 0, 0);
  EXPECT_EQ(wide.ScreenSurface()->Width(), 16384);
}

// Construction sends exactly one windowed request and passes the scale mode through. The screen
// surface is 32-bit even though the desktop reports 24 bits, which stays readable separately as
// DesktopBits.
TEST(ScreenManager, StartsWindowedWithAScreenSurfaceOfTheGame) {
  RecordingDisplay d;
  d.desktop.bits = 24;
  // The options give the scale mode and whether full screen is exclusive.
  TScreenManager s(d, 800, 600, 0, 0, {platform::ScaleMode::Integer, false});
  EXPECT_EQ(d.fullScreenCalls, std::vector<int>{-1});
  EXPECT_EQ(d.scale, platform::ScaleMode::Integer);
  EXPECT_EQ(s.ModeIndex(), -1);
  EXPECT_FALSE(s.FullScreen());
  ASSERT_NE(s.ScreenSurface(), nullptr);
  EXPECT_EQ(s.ScreenSurface()->Width(), 800);
  EXPECT_EQ(s.ScreenSurface()->Height(), 600);
  EXPECT_EQ(s.ScreenSurface()->BitCount(), 32);
  EXPECT_EQ(s.ScreenBits(), 32);
  EXPECT_EQ(s.DesktopBits(), 24);
  // 1920x1080x32, 1280x720x32, 800x600x32 and 800x600x16 fit; the closest comes first.
  EXPECT_EQ(s.ModeCount(), 4);
  // The manager's own index: 800x600x32 is 0 and 800x600x16 is 1. 640x480 was never listed, so it
  // is not found.
  EXPECT_EQ(s.FindMode(800, 600, 16), 1);
  EXPECT_EQ(s.FindMode(640, 480, 32), -1);
  // DisplayModes gives the list in display form, in the manager's order rather than the display's.
  EXPECT_EQ(s.DisplayModes()[0], (DisplayMode{800, 600, 32, 60}));
}

// Without exclusive mode, full screen takes over the desktop's mode by asking for
// kDesktopFullScreen. Repeating the current index makes no display call, and -1 returns to a
// window with one more request.
TEST(ScreenManager, FullScreenIsTheDesktopsModeUnlessExclusive) {
  for (bool exclusive : {false, true}) {
    RecordingDisplay d;
    TScreenManager s(d, 800, 600, 1280, 720, {platform::ScaleMode::Auto, exclusive});
    ASSERT_EQ(s.DefaultMode(), s.FindMode(1280, 720, 32));
    s.SetMode(s.DefaultMode());
    EXPECT_TRUE(s.FullScreen());
    EXPECT_EQ(s.ModeIndex(), s.DefaultMode());
    // The exclusive switch asks for the display's own index of 1280x720x32, which is 1.
    EXPECT_EQ(d.fullScreenCalls.back(), exclusive ? 1 : platform::Display::kDesktopFullScreen);
    const size_t calls = d.fullScreenCalls.size();
    s.SetMode(s.DefaultMode());
    EXPECT_EQ(d.fullScreenCalls.size(), calls) << "the current index changes nothing";
    s.SetMode(-1);
    EXPECT_FALSE(s.FullScreen());
    EXPECT_EQ(d.fullScreenCalls.back(), -1);
  }
}

// The failing switch records three calls: the constructor's -1, the refused kDesktopFullScreen
// request, then the manager's own -1 fallback. The screen surface outlives the failure.
TEST(ScreenManager, AModeThatCannotBeTakenFallsBackToWindowedDisplay) {
  RecordingDisplay d;
  d.fullScreenWorks = false;
  TScreenManager s(d, 800, 600, 0, 0);
  s.SetMode(0);
  EXPECT_EQ(s.ModeIndex(), -1);
  EXPECT_FALSE(s.FullScreen());
  EXPECT_EQ(d.fullScreenCalls, (std::vector<int>{-1, platform::Display::kDesktopFullScreen, -1}));
  ASSERT_NE(s.ScreenSurface(), nullptr);

  d.fullScreenWorks = true;
  // ModeCount is one past the last valid index. Both it and 1000 make the manager fall back to
  // windowed display without asking the display for the mode.
  for (int32_t bad : {s.ModeCount(), 1000}) {
    d.fullScreenCalls.clear();
    s.SetMode(bad);
    EXPECT_EQ(s.ModeIndex(), -1) << bad;
    EXPECT_EQ(d.fullScreenCalls, std::vector<int>{-1}) << "a mode that does not exist is never asked for";
  }
  s.SetMode(-7);
  EXPECT_EQ(s.ModeIndex(), -1) << "any negative index is windowed display";

  // The default accepts -1 (windowed) up to ModeCount - 1, and rejects anything else with false.
  EXPECT_FALSE(s.SetDefaultMode(s.ModeCount()));
  EXPECT_FALSE(s.SetDefaultMode(-2));
  EXPECT_TRUE(s.SetDefaultMode(-1));
  EXPECT_EQ(s.DefaultMode(), -1);
}

// After ReleaseAll, ModeIndex reads -2, apart from the windowed -1. Presents are dropped without
// counting until a mode is set again, and that rebuilds a surface of the game's size.
TEST(ScreenManager, ReleaseAllDropsTheSurfaceUntilTheNextMode) {
  RecordingDisplay d;
  TScreenManager s(d, 64, 32, 0, 0);
  s.ReleaseAll();
  EXPECT_EQ(s.ScreenSurface(), nullptr);
  EXPECT_EQ(s.ModeIndex(), -2);
  const TRect all{0, 0, 64, 32};
  s.Present(std::span<const TRect>(&all, 1));  // nothing to show
  EXPECT_TRUE(d.presents.empty());
  EXPECT_EQ(s.PresentCount(), 0);
  s.SetMode(-1);
  ASSERT_NE(s.ScreenSurface(), nullptr);
  EXPECT_EQ(s.ScreenSurface()->Width(), 64);
}

// ---------------------------------------------------------------------------------------
// Presentation

// A screen whose pixel (x, y) is x | y << 8 | tag << 16.
void Paint(TScreenManager& s, uint32_t tag) {
  // The screens painted here are at most 8 pixels wide and 6 tall, so x and y each stay inside
  // their own byte and no two pixels get the same value.
  TDIBX& screen = *s.ScreenSurface();
  for (int32_t y = 0; y < screen.Height(); ++y)
    for (int32_t x = 0; x < screen.Width(); ++x) screen.SetPixel(x, y, static_cast<uint32_t>(x) | y << 8 | tag << 16);
}

// Same formula as Paint, for expected values. With tags below 256 the value fits the 24 bits the
// display keeps.
uint32_t Px(int32_t x, int32_t y, uint32_t tag) { return static_cast<uint32_t>(x) | y << 8 | tag << 16; }

// The first whole present establishes the tag-1 picture and counts once. Every later check reads
// against it.
TEST(ScreenPresent, OnlyTheDirtyRectanglesReachTheDisplay) {
  RecordingDisplay d;
  TScreenManager s(d, 8, 6, 0, 0);
  Paint(s, 1);
  s.PresentWhole();
  ASSERT_EQ(d.presents.size(), 1u);
  EXPECT_EQ(s.PresentCount(), 1);

  Paint(s, 2);  // everything changes, but only two rectangles are said to
  // Of these rectangles, the first lies inside the 8x6 screen. The second has zero width and the
  // fourth lies wholly outside, so both are dropped. The third is clipped from {6,4,20,20} to
  // {6,4,8,6}.
  const std::vector<TRect> dirty{{1, 1, 3, 2}, {5, 4, 5, 9}, {6, 4, 20, 20}, {-5, -5, -1, -1}};
  s.Present(dirty);
  ASSERT_EQ(d.presents.size(), 2u);
  const auto& shown = d.presents.back();
  EXPECT_EQ(shown.taken, (std::vector<TRect>{{1, 1, 3, 2}, {6, 4, 8, 6}})) << "empty ones dropped, the rest clipped";
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool changed = (y == 1 && x >= 1 && x < 3) || (y >= 4 && x >= 6);
      EXPECT_EQ(shown.pixels[static_cast<size_t>(y) * 8 + x], Px(x, y, changed ? 2 : 1)) << x << "," << y;
    }
  }
  EXPECT_EQ(s.PresentCount(), 2);

  // An empty list and a zero-height rectangle both leave nothing to show, so neither reaches the
  // display nor raises the count.
  s.Present({});
  s.Present(std::vector<TRect>{{3, 3, 3, 5}});
  EXPECT_EQ(d.presents.size(), 2u) << "nothing changed: nothing shown";
  EXPECT_EQ(s.PresentCount(), 2) << "and not counted";
}

// The transition rectangle replaces the dirty list: {0,0,1,1} is not copied, and {2,2,4,9} is
// clipped to the screen as {2,2,4,6}.
TEST(ScreenPresent, ARunningTransitionShowsItsRectangleInsteadOfTheDirtyList) {
  RecordingDisplay d;
  TScreenManager s(d, 8, 6, 0, 0);
  Paint(s, 1);
  s.PresentWhole();
  s.Present(std::vector<TRect>{{0, 0, 1, 1}}, TRect{2, 2, 4, 9});
  ASSERT_EQ(d.presents.size(), 2u);
  EXPECT_EQ(d.presents.back().taken, (std::vector<TRect>{{2, 2, 4, 6}}));
  s.Present({}, TRect{2, 2, 4, 4});
  EXPECT_EQ(d.presents.size(), 3u) << "the transition shows even with an empty dirty list";
}

// At 200 the 4x3 screen becomes an 8x6 frame in which each screen pixel fills a 2x2 block.
TEST(ScreenPresent, WholeZoomFactorsScaleEachDirtyRectangle) {
  RecordingDisplay d;
  TScreenManager s(d, 4, 3, 0, 0);
  Paint(s, 1);
  s.PresentWhole(200);
  ASSERT_EQ(d.presents.size(), 1u);
  EXPECT_EQ(d.presents[0].width, 8);
  EXPECT_EQ(d.presents[0].height, 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(d.presents[0].pixels[static_cast<size_t>(y) * 8 + x], Px(x / 2, y / 2, 1));

  Paint(s, 2);
  // An empty TRect means no transition. The dirty rectangle {1,1,2,3} doubles to {2,2,4,6}.
  s.Present(std::vector<TRect>{{1, 1, 2, 3}}, TRect{}, 200);
  ASSERT_EQ(d.presents.size(), 2u);
  EXPECT_EQ(d.presents[1].taken, (std::vector<TRect>{{2, 2, 4, 6}}));
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool changed = x >= 2 && x < 4 && y >= 2;
      EXPECT_EQ(d.presents[1].pixels[static_cast<size_t>(y) * 8 + x], Px(x / 2, y / 2, changed ? 2 : 1)) << x << "," << y;
    }
  }

  // Back to 100 % and to 200 % again: the zoomed picture is made afresh, not left stale.
  Paint(s, 3);
  // Presenting at 100 makes the frame 4x3 again. Returning to 200 changes the frame size, so the
  // display copies it whole; every pixel must then come from the tag-4 screen, not just the one
  // dirty pixel.
  s.PresentWhole(100);
  Paint(s, 4);
  s.Present(std::vector<TRect>{{0, 0, 1, 1}}, TRect{}, 200);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(d.presents.back().pixels[static_cast<size_t>(y) * 8 + x], Px(x / 2, y / 2, 4));
}

// At 150 the 4x2 screen becomes 6x3. Each present is sent and counted even with an empty dirty
// list.
TEST(ScreenPresent, OtherZoomsStretchTheWholeFrameEveryTime) {
  RecordingDisplay d;
  TScreenManager s(d, 4, 2, 0, 0);
  Paint(s, 1);
  s.Present(std::vector<TRect>{{0, 0, 1, 1}}, TRect{}, 150);
  s.Present({}, TRect{}, 150);
  ASSERT_EQ(d.presents.size(), 2u) << "stretched even when nothing is dirty";
  EXPECT_EQ(s.PresentCount(), 2);
  const auto& shown = d.presents.back();
  ASSERT_EQ(shown.width, 6);
  ASSERT_EQ(shown.height, 3);
  // Each zoomed pixel shows the screen pixel under its centre.
  const int cols[] = {0, 1, 1, 2, 3, 3}, rows[] = {0, 1, 1};
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(shown.pixels[static_cast<size_t>(y) * 6 + x], Px(cols[x], rows[y], 1)) << x << "," << y;
}

TEST(ScreenPresent, ZoomIsClampedToSizesThatCanBeShown) {
  struct Case {
    int32_t zoom, w, h, expected;
  };
  for (const Case& c : std::vector<Case>{{0, 800, 600, 1},
                                         {-300, 800, 600, 1},
                                         {100, 800, 600, 100},
                                         {1000000, 800, 600, 1182},  // 9456 x 7092 pixels at most
                                         {1000000, 16000, 1, 102},   // 16320 pixels wide
                                         {200, 16384, 16, 100},
                                         {INT32_MAX, 1, 1, 819201}}) {  // 8192 x 8192
    // A zoom of zero or below becomes 1. Large zooms are cut back so that the frame stays within
    // the sizes listed beside each case.
    EXPECT_EQ(TScreenManager::ClampZoom(c.zoom, c.w, c.h), c.expected) << c.zoom << " of " << c.w << "x" << c.h;
  }
  RecordingDisplay d;
  TScreenManager s(d, 400, 200, 0, 0);
  // Zoom 0 is clamped to 1, so the 400x200 screen is shown as a 4x2 frame.
  s.PresentWhole(0);
  ASSERT_EQ(d.presents.size(), 1u);
  EXPECT_EQ(d.presents[0].width, 4);
  EXPECT_EQ(d.presents[0].height, 2);
}

// SetMode(0) reaches SetFullScreen, after which this display copies the next present whole despite
// the single dirty pixel. Pixel 7, at (3,1), lies outside that rectangle and must still show the
// tag-2 screen.
TEST(ScreenPresent, AModeSwitchMakesTheNextPresentWhole) {
  RecordingDisplay d;
  TScreenManager s(d, 4, 2, 0, 0);
  Paint(s, 1);
  s.PresentWhole();
  s.SetMode(0);
  Paint(s, 2);
  s.Present(std::vector<TRect>{{0, 0, 1, 1}});
  EXPECT_EQ(d.presents.back().taken, (std::vector<TRect>{{0, 0, 4, 2}}));
  EXPECT_EQ(d.presents.back().pixels[7], Px(3, 1, 2));
}

// ---------------------------------------------------------------------------------------
// Frame rate

TEST(FrameRate, TicksOverWindowsOfAtLeastTwoSeconds) {
  // Count returns true only when a measuring window closes, and Rate keeps the last closed
  // window's value.
  TFrameRateMeter meter;
  uint64_t now = 5000;  // a fake clock
  EXPECT_FALSE(meter.Count(now)) << "the first tick only marks the start";
  int closed = 0;
  // Starting at 5000, the 100th step of 20 ms reaches 7000, so the window closes there. That gives
  // 100 ticks over 2000 ms, or 50 per second.
  for (int i = 1; i <= 100; ++i) {
    now += 20;
    if (meter.Count(now)) {
      ++closed;
      EXPECT_EQ(i, 100) << "a window closes when it reaches 2000 ms";
    }
  }
  EXPECT_EQ(closed, 1);
  EXPECT_DOUBLE_EQ(meter.Rate(), 50.0) << "the tick that closes the window is counted with its time";

  // A stall: 3 ticks over 2600 ms.
  now += 100;
  EXPECT_FALSE(meter.Count(now));
  now += 500;
  EXPECT_FALSE(meter.Count(now));
  now += 2000;
  EXPECT_TRUE(meter.Count(now));
  EXPECT_DOUBLE_EQ(meter.Rate(), 3 * 1000.0 / 2600);

  // A clock that stands still or steps back never closes a window (and never divides by 0).
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(meter.Count(now - (i % 2)));
  EXPECT_DOUBLE_EQ(meter.Rate(), 3 * 1000.0 / 2600);
}

TEST(FrameRate, TheScreenManagerKeepsTheMeasuredRate) {
  RecordingDisplay d;
  TScreenManager s(d, 8, 8, 0, 0);
  // Ticks at 0, 16, … 1984 are 125 calls. The first only marks the start, and the 124 gaps make
  // 1984 ms.
  for (uint64_t t = 0; t < 2000; t += 16) s.MeasureTick(t);
  EXPECT_DOUBLE_EQ(s.FrameRate(), 0.0) << "124 gaps of 16 ms stay below 2000 ms";
  // At 2000 the window closes with 125 ticks over 2000 ms, which is 62.5 per second.
  s.MeasureTick(2000);
  EXPECT_DOUBLE_EQ(s.FrameRate(), 62.5);
}

// ---------------------------------------------------------------------------------------
// The wave surface

// A memory surface that records the fills it receives.
class FillRecorder : public TDIBX {
 public:
  // Each rectangle is recorded before the base class fills it, so the pixels change as well.
  std::vector<TRect> fills;
  void FillRect(const TRect& r, uint32_t value) override {
    fills.push_back(r);
    TDIBX::FillRect(r, value);
  }
};

// A 32-bit memory surface of the given size, cleared to one value.
std::unique_ptr<TDIBX> Surface(int32_t w, int32_t h, uint32_t value = 0) {
  auto s = std::make_unique<TDIBX>();
  s->SetSize(w, h, 32);
  s->Clear(value);
  return s;
}

// The wave covers target rows 4 to 8 from column 2, and each row's offset moves what is drawn
// there sideways. Rows 4 and 5 share offset 0 and rows 6 to 8 share offset 3, so the fill splits
// into two bands: {2,4,6,6} and {5,6,9,9}. Pixel (8,5) is outside the unshifted band, while (8,8)
// is inside the shifted one.
TEST(WaveSurface, AFillBecomesOneFillPerBandOfEqualOffsets) {
  FillRecorder target;
  target.SetSize(20, 12, 32);
  TDIBXWave wave;
  wave.SetSize(8, 5, 32);
  wave.SetPosition(2, 4);
  wave.Offsets() = {0, 0, 3, 3, 3};
  wave.SetTarget(&target);
  wave.FillRect({2, 4, 6, 9}, 0x123456);
  EXPECT_EQ(target.fills, (std::vector<TRect>{{2, 4, 6, 6}, {5, 6, 9, 9}}));
  EXPECT_EQ(target.GetPixel(8, 5), 0u);
  EXPECT_EQ(target.GetPixel(8, 8), 0x123456u);

  // Rows outside the wave area are not drawn; Clear fills the whole area.
  target.fills.clear();
  // Only row 4 of this fill lies inside the wave's rows, and its offset is 0. Clear covers the
  // whole 8x5 area, split into the same two bands.
  wave.FillRect({0, 0, 20, 5}, 1);
  EXPECT_EQ(target.fills, (std::vector<TRect>{{0, 4, 20, 5}}));
  target.fills.clear();
  wave.Clear(2);
  EXPECT_EQ(target.fills, (std::vector<TRect>{{2, 4, 10, 6}, {5, 6, 13, 9}}));
  // Frames are fills too.
  target.fills.clear();
  // Each piece of the frame starts at column 2 or 9, moved by its band's offset of 0 or 3.
  wave.FrameRect({2, 4, 10, 9}, 1, 3);
  for (const TRect& r : target.fills) EXPECT_TRUE(r.left == 2 || r.left == 5 || r.left == 9 || r.left == 12);
  EXPECT_FALSE(target.fills.empty());
}

TEST(WaveSurface, DrawsShiftEachRowOfTheSourceByItsOffset) {
  // Against a row-by-row reference: every flip, sources partly outside their surface, a clip
  // on the target and offsets that push rows out of it.
  std::mt19937 rng(7);
  // Every source pixel gets its own value from its position. The low byte 0x55 keeps each one
  // apart from the target's background.
  auto source = Surface(9, 7);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) source->SetPixel(x, y, 0x010000u * (x + 1) + 0x000100u * (y + 1) + 0x55);
  for (int round = 0; round < 40; ++round) {
    // Bits 0 and 1 of the round cycle through all four flip combinations, each ten times.
    const bool flipV = round & 1, flipH = round & 2;
    auto target = Surface(24, 20, 0x777777);
    auto expected = Surface(24, 20, 0x777777);
    const TRect clip{1, 2, 22, 18};
    target->SetClipRect(clip);
    TDIBXWave wave;
    // The wave covers target rows 5 to 14, starting at column 3.
    wave.SetSize(16, 10, 32);
    wave.SetPosition(3, 5);
    // Random offsets from -4 to 4 can push a row partly or wholly past the target's clip.
    for (int32_t& o : wave.Offsets()) o = static_cast<int32_t>(rng() % 9) - 4;
    wave.Offsets()[rng() % 10] = wave.Offsets()[rng() % 10];
    wave.SetTarget(target.get());
    const int32_t x = static_cast<int32_t>(rng() % 10), y = static_cast<int32_t>(rng() % 12);
    // The source rectangle may start up to two pixels before the source's edge, and may end past
    // it.
    const int32_t sl = static_cast<int32_t>(rng() % 5) - 2, st = static_cast<int32_t>(rng() % 5) - 2;
    const TRect src{sl, st, sl + 6 + static_cast<int32_t>(rng() % 5), st + 5 + static_cast<int32_t>(rng() % 5)};
    wave.Draw(x, y, flipV, flipH, false, src, *source);

    // Reference drawing: source row k lands on target row y + k and is shifted by that row's
    // offset. Rows outside the wave's rows 5 to 14, source pixels outside the 9x7 surface, and
    // pixels outside the clip are skipped. A flip reverses the order in which source rows or
    // columns are read.
    for (int32_t k = 0; k < src.bottom - src.top; ++k) {
      const int32_t row = y + k;
      if (row < 5 || row >= 15) continue;
      const int32_t sy = flipV ? src.bottom - 1 - k : src.top + k;
      if (sy < 0 || sy >= 7) continue;
      for (int32_t c = 0; c < src.right - src.left; ++c) {
        const int32_t sx = flipH ? src.right - 1 - c : src.left + c;
        const int32_t dx = x + c + wave.Offsets()[static_cast<size_t>(row - 5)];
        if (sx < 0 || sx >= 9 || !clip.Contains(dx, row)) continue;
        expected->SetPixel(dx, row, source->GetPixel(sx, sy));
      }
    }
    for (int32_t py = 0; py < 20; ++py)
      for (int32_t px = 0; px < 24; ++px)
        ASSERT_EQ(target->GetPixel(px, py), expected->GetPixel(px, py))
            << "round " << round << " at " << px << "," << py << " flipV " << flipV << " flipH " << flipH;
  }
}

TEST(WaveSurface, TransformedDrawsMoveEachRowOfTheirPictureByItsOffset) {
  // Each operation drawn through the wave equals the same operation drawn plainly with every
  // row of its picture then moved by that row's offset.
  constexpr uint32_t kBack = 0x123456;
  auto source = Surface(8, 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) source->SetPixel(x, y, 0x200000u * (x + 1) + 0x002000u * (y + 1) + 0x11);
  const TRect all = source->BoundsRect();
  using Op = std::function<void(TCustomDIBX&)>;
  // Four drawing operations, each a function of the surface it draws on. Each one is run once
  // through the wave and once on a plain surface.
  const std::vector<std::pair<const char*, Op>> ops = {
      {"StretchDraw", [&](TCustomDIBX& d) { d.StretchDraw({7, 5, 30, 22}, *source, 255, false, true, false, all); }},
      {"DrawRotateRect",
       [&](TCustomDIBX& d) {
         TRotateArgs rot;
         rot.angle = 0.6L, rot.pivotX = 4, rot.pivotY = 3, rot.scaleX = 2, rot.scaleY = 1.5;
         d.DrawRotateRect(20, 15, 255, false, false, false, rot, all, *source);
       }},
      {"FillTexture", [&](TCustomDIBX& d) { d.FillTexture({6, 4, 33, 25}, *source, true, false, {3, 2, 1, 1}); }},
      {"TileDraw", [&](TCustomDIBX& d) { d.TileDraw({6, 4, 33, 25}, {1, 2, 5, 1}, false, {1, 1, 7, 5}, *source); }},
  };
  std::mt19937 rng(3);
  for (const auto& [name, op] : ops) {
    auto target = Surface(40, 30, kBack), plain = Surface(40, 30, kBack), expected = Surface(40, 30, kBack);
    TDIBXWave wave;
    wave.SetSize(36, 20, 32);
    wave.SetPosition(2, 5);
    // The offset is carried from row to row and changes on about a third of rows, to a value from
    // -3 to 3, so runs of equal offsets form bands.
    int32_t o = 0;
    for (int32_t& v : wave.Offsets()) {
      if (rng() % 3 == 0) o = static_cast<int32_t>(rng() % 7) - 3;
      v = o;
    }
    wave.SetTarget(target.get());
    op(wave);
    op(*plain);
    // The expected picture moves every non-background pixel that the plain run drew in the wave's
    // rows 5 to 24. Pixels the plain run drew outside those rows stay background, so the wave must
    // not draw them.
    for (int32_t r = 5; r < 25; ++r)
      for (int32_t x = 0; x < 40; ++x)
        if (plain->GetPixel(x, r) != kBack) expected->SetPixel(x + wave.Offsets()[static_cast<size_t>(r - 5)], r, plain->GetPixel(x, r));
    int drawn = 0;
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 40; ++x) {
        ASSERT_EQ(target->GetPixel(x, y), expected->GetPixel(x, y)) << name << " at " << x << "," << y;
        drawn += target->GetPixel(x, y) != kBack;
      }
    }
    // Requires at least 51 drawn pixels, so the comparison cannot pass on a picture the operation
    // never touched.
    EXPECT_GT(drawn, 50) << name;
    // The wave narrows the target's clip band by band while drawing, and must put it back
    // afterwards.
    EXPECT_EQ(target->ClipRect(), target->BoundsRect()) << name << ": the target's clip is restored";
  }
}

TEST(WaveSurface, MaskedAndBlendedDrawsBandTheMaskWithTheSource) {
  // White 4x4 source, drawn through an 8-bit mask whose row 2 is zero.
  auto source = Surface(4, 4, 0xFFFFFF);
  auto mask = std::make_unique<TDIBX>();
  mask->SetSize(4, 4, 8);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) mask->SetPixel(x, y, y == 2 ? 0 : 255);  // row 2 transparent
  auto target = Surface(10, 4, 0);
  TDIBXWave wave;
  wave.SetSize(10, 4, 32);
  // Row y is shifted right by y, so the drawn square turns into a staircase with row 2 missing.
  wave.Offsets() = {0, 1, 2, 3};
  wave.SetTarget(target.get());
  wave.DrawAlpha(0, 0, *mask, false, false, source->BoundsRect(), *source);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const bool drawn = y != 2 && x >= y && x < y + 4;
      EXPECT_EQ(target->GetPixel(x, y), drawn ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
  // Row 1 now reads mask row 2 and draws nothing, so (1,1) keeps the white from DrawAlpha.
  wave.FillMasked(0, 0, 255, 0x00FF00, true, false, mask->BoundsRect(), *mask);  // flipped: row 1 is transparent
  EXPECT_EQ(target->GetPixel(1, 1), 0xFFFFFFu);
  // Pixel (2,2) was left black by the masked row. A 1x1 black surface filled through an opaque
  // mask pixel shows what it must become.
  auto one = Surface(1, 1, 0);
  one->FillMasked(0, 0, 255, 0x00FF00, false, false, {0, 0, 1, 1}, *mask);
  EXPECT_EQ(target->GetPixel(2, 2), one->GetPixel(0, 0)) << "row 2 takes mask row 1";
}

// With no target the wave reports 0 bits and ignores fills. Once a target is set, format questions
// are answered by it.
TEST(WaveSurface, ClipAndFormatComeFromTheTarget) {
  auto target = Surface(30, 30);
  TDIBXWave wave;
  wave.SetSize(10, 10, 32);
  wave.SetPosition(5, 5);
  EXPECT_EQ(wave.BitCount(), 0) << "no target";
  wave.FillRect({0, 0, 30, 30}, 1);  // no target: nothing, no crash
  wave.SetTarget(target.get());
  EXPECT_EQ(wave.BitCount(), 32);
  EXPECT_EQ(wave.ColorToPixel(0x0000FF), target->ColorToPixel(0x0000FF));
  EXPECT_EQ(wave.TargetSurface(), target.get());

  // The wave's area is {5,5,15,15}. Each added clip is clamped to that area and merged into a
  // bounding box, which is also set as the target's clip. IntersectTargetClip here yields
  // {5,5,10,10}.
  wave.SaveTargetClip();
  wave.AddClipRect({0, 0, 8, 8});
  EXPECT_EQ(wave.WaveClip(), (TRect{5, 5, 8, 8})) << "clamped to the wave's area";
  EXPECT_EQ(target->ClipRect(), (TRect{5, 5, 8, 8}));
  wave.AddClipRect({12, 12, 40, 40});
  EXPECT_EQ(wave.WaveClip(), (TRect{5, 5, 15, 15})) << "grown to the bounding box";
  EXPECT_EQ(wave.IntersectTargetClip({0, 0, 10, 10}), (TRect{5, 5, 10, 10}));
  // Restoring puts back the clip saved earlier, which was the whole target. ResetClip clears the
  // target clip and returns the wave's own clip to its full area.
  wave.RestoreTargetClip();
  EXPECT_EQ(target->ClipRect(), target->BoundsRect());
  wave.AddClipRect({6, 6, 7, 7});
  wave.ResetClip();
  EXPECT_EQ(target->ClipRect(), target->BoundsRect());
  EXPECT_EQ(wave.WaveClip(), wave.Area());
}

// Setting a surface as its own target leaves no target. In the a→b→a cycle every call below must
// return without drawing, and format answers fall back to the no-target ones: 0 bits, with
// ColorToPixel returning its input.
TEST(WaveSurface, ATargetCycleDrawsNothingInsteadOfRecursing) {
  TDIBXWave a, b;
  a.SetSize(4, 4, 32);
  b.SetSize(4, 4, 32);
  a.SetTarget(&a);
  EXPECT_EQ(a.Target(), nullptr) << "a surface is never its own target";
  a.SetTarget(&b);
  b.SetTarget(&a);
  a.FillRect({0, 0, 4, 4}, 1);
  a.Clear(1);
  a.AddClipRect({0, 0, 2, 2});
  a.ResetClip();
  EXPECT_EQ(a.BitCount(), 0);
  EXPECT_EQ(a.ColorToPixel(5), 5);
  auto src = Surface(2, 2);
  a.Draw(0, 0, false, false, false, src->BoundsRect(), *src);
}

// A negative width becomes 0, and the height is capped at kMaxSide. The offsets list is resized to
// the height each time.
TEST(WaveSurface, SizesAreBoundedAndOffsetsFollowTheHeight) {
  TDIBXWave wave;
  wave.SetSize(-5, 7, 32);
  EXPECT_EQ(wave.Width(), 0);
  EXPECT_EQ(wave.Offsets().size(), 7u);
  wave.SetSize(10, INT32_MAX, 32);
  EXPECT_EQ(wave.Height(), TDIBXWave::kMaxSide);
  EXPECT_EQ(wave.Offsets().size(), static_cast<size_t>(TDIBXWave::kMaxSide));
  // Offsets at the ends of the 32-bit range draw nothing and do not wrap.
  auto target = Surface(8, 4);
  wave.SetSize(8, 4, 32);
  // Rows 0, 1 and 3 have offsets at the ends of the 32-bit range, so they land far off the 8-wide
  // target. Only row 2, at offset 0, draws columns 5 to 7 of the 8-wide source. The fill starting
  // at INT32_MAX - 1 also lies off the target.
  wave.Offsets() = {INT32_MAX, INT32_MIN, 0, INT32_MAX};
  wave.SetPosition(0, 0);
  wave.SetTarget(target.get());
  auto src = Surface(8, 4, 0xABCDEF);
  wave.Draw(5, 0, false, false, false, src->BoundsRect(), *src);
  wave.FillRect({INT32_MAX - 1, 0, INT32_MAX, 4}, 1);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(target->GetPixel(x, y), y == 2 && x >= 5 ? 0xABCDEFu : 0u) << x << "," << y;
}

}  // namespace
}  // namespace qubo
