#pragma once
// TScreenManager: the full-screen display modes that can show the game, the switch between
// windowed and full-screen display, the screen surface the front base draws into, and the
// presentation of the composed frame through the platform's Display.
//
// The screen surface is always a 32-bit memory surface of the game's size; the display
// converts and scales it. Full screen is the desktop's own mode with the picture fitted to it
// (aspect kept) unless the options ask for an exclusive mode switch. Everything here runs on
// the thread of the frame loop.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/platform.h"
#include "render/dibx.h"

namespace qubo {

// A usable full-screen mode: the four integers scripts read, then where the display lists it.
struct TScreenMode {
  int32_t width = 0, height = 0, bits = 0, refresh = 0;
  int32_t displayIndex = -1;  // index into Display::Modes() at creation
  friend bool operator==(const TScreenMode&, const TScreenMode&) = default;
};

// The usable modes of a display and the preferred one among them.
struct TModeList {
  std::vector<TScreenMode> modes;
  int32_t defaultMode = -1;
};

// Builds the mode list from the display's modes: only modes of 16, 24 or 32 bits at least as
// large as the game are usable; they are ordered by closeness to the game's size (width,
// then height), deeper first, refresh rate nearest 60 Hz first, and of several modes with
// the same size and depth only the first is kept. The default mode is then chosen in that
// order: the first mode, replaced by a mode of the preferred size, and among those of the
// preferred size one at the desktop's depth, and at equal depth one whose refresh rate is
// nearer 60 Hz (0 = unknown counts as farthest).
TModeList BuildModeList(const std::vector<platform::DisplayMode>& listed, int32_t gameWidth, int32_t gameHeight,
                        int32_t preferredWidth, int32_t preferredHeight, int32_t desktopBits);

// Whether candidate replaces current as the default mode (the rule above, one step).
bool ReplacesDefault(const TScreenMode& candidate, const TScreenMode& current, int32_t preferredWidth,
                     int32_t preferredHeight, int32_t desktopBits);

// The frame rate measured from tick times. Each Count(now) adds the time since the previous
// call to the current window and counts the tick; once the window spans at least kWindowMs
// the rate becomes ticks × 1000 / milliseconds of the window and a new window begins. The
// first call only marks the start.
class TFrameRateMeter {
 public:
  static constexpr uint64_t kWindowMs = 2000;
  // True when this call closed a window and stored a new rate.
  bool Count(uint64_t nowMs);
  double Rate() const { return rate_; }
  void Restart() { started_ = false, ticks_ = 0, windowMs_ = 0; }

 private:
  bool started_ = false;
  uint64_t previous_ = 0;
  uint64_t windowMs_ = 0;
  uint32_t ticks_ = 0;
  double rate_ = 0;
};

struct TScreenOptions {
  platform::ScaleMode scale = platform::ScaleMode::Auto;
  // Full screen switches the display to the chosen mode; otherwise it takes the desktop's
  // mode and fits the picture to it.
  bool exclusive = false;
};

class TScreenManager {
 public:
  // Neither side of the game screen (nor of its zoomed picture) may exceed this.
  static constexpr int32_t kMaxSide = 16384;
  // Nor may the zoomed picture hold more pixels than this (256 MiB).
  static constexpr int64_t kMaxZoomPixels = int64_t{1} << 26;

  // Lists the modes and opens windowed display. Raises QuboError when the game's size is not
  // 1 ... kMaxSide on each side. The display must outlive the manager.
  TScreenManager(platform::Display& display, int32_t gameWidth, int32_t gameHeight, int32_t preferredWidth,
                 int32_t preferredHeight, const TScreenOptions& options = {});
  ~TScreenManager();
  TScreenManager(const TScreenManager&) = delete;
  TScreenManager& operator=(const TScreenManager&) = delete;

  // Modes.
  int32_t ModeCount() const { return static_cast<int32_t>(modes_.size()); }
  // index must be in [0, ModeCount()).
  const TScreenMode& GetMode(int32_t index) const { return modes_[static_cast<size_t>(index)]; }
  int32_t FindMode(int32_t width, int32_t height, int32_t bits) const;
  std::vector<platform::DisplayMode> DisplayModes() const;
  // The mode full screen uses; -1 = none. Set accepts -1 ... ModeCount() - 1 and answers
  // whether it did.
  int32_t DefaultMode() const { return defaultMode_; }
  bool SetDefaultMode(int32_t index);

  // -1 (or any negative index) windowed; >= 0 full screen in that mode. Nothing happens for
  // the current index. A full-screen mode that cannot be taken (or does not exist) falls back
  // to windowed display; ModeIndex() then answers -1.
  void SetMode(int32_t index);
  int32_t ModeIndex() const { return modeIndex_; }
  // Frees the screen surface; ModeIndex() becomes -2 until the next SetMode, which makes a
  // new one (holders of the old surface must fetch it again).
  void ReleaseAll();

  // The surface the front base draws into; null after ReleaseAll.
  TDIBX* ScreenSurface() { return screen_.get(); }
  int ScreenBits() const { return 32; }
  bool FullScreen() const { return fullScreen_; }
  bool GdiMode() const { return true; }
  int32_t DisplayBits() const { return displayBits_; }
  int32_t DesktopBits() const { return desktopBits_; }
  int32_t GameWidth() const { return gameWidth_; }
  int32_t GameHeight() const { return gameHeight_; }
  const TScreenOptions& Options() const { return options_; }
  void SetScaleMode(platform::ScaleMode mode);

  // Shows the screen surface. zoomPercent is clamped to 1 ... the largest zoom that keeps
  // both sides within kMaxSide and the picture within kMaxZoomPixels. At a zoom that is not a multiple of 100 the whole frame is
  // stretched (nearest pixel) to the game size × zoom / 100. Otherwise only the changed
  // rectangles reach the display, 1:1 or each scaled by zoom / 100: the transition rectangle
  // while it is not empty, else every non-empty dirty rectangle (clipped to the screen).
  // PresentCount grows by one when anything was shown; an empty dirty list without a
  // transition shows nothing. The caller clears its dirty lists afterwards.
  void Present(std::span<const TRect> dirty, const TRect& transition = {}, int32_t zoomPercent = 100);
  // Shows the whole screen surface (after the window's content was lost).
  void PresentWhole(int32_t zoomPercent = 100);
  int32_t PresentCount() const { return presentCount_; }
  void ResetPresentCount() { presentCount_ = 0; }

  // Frames per second, as the loop measures them.
  double FrameRate() const { return frameRate_; }
  void SetFrameRate(double rate) { frameRate_ = rate; }
  // Counts one tick of the loop at nowMs and stores a new FrameRate when a window closes.
  void MeasureTick(uint64_t nowMs);

  // The zoom Present uses for a requested one.
  static int32_t ClampZoom(int32_t zoomPercent, int32_t gameWidth, int32_t gameHeight);

 private:
  void ApplyMode();
  platform::FrameView ScreenView() const;
  // Brings the zoom buffer to the zoomed size; true when it was made anew.
  bool PrepareZoom(int32_t zoom);
  // Nearest-pixel copy of screen rectangle r into the zoom buffer.
  void ZoomRect(const TRect& r);
  TRect ZoomedRect(const TRect& r) const;

  platform::Display& display_;
  TScreenOptions options_;
  int32_t gameWidth_, gameHeight_;
  int32_t preferredWidth_, preferredHeight_;
  std::vector<TScreenMode> modes_;
  int32_t modeIndex_ = -2;
  int32_t defaultMode_ = -1;
  int32_t desktopBits_ = 24;
  int32_t displayBits_ = 32;
  bool fullScreen_ = false;
  std::unique_ptr<TDIBX> screen_;

  int32_t presentCount_ = 0;
  double frameRate_ = 0;
  TFrameRateMeter meter_;

  // The zoomed picture: zoomW_ x zoomH_ words, and for each of its columns and rows the
  // screen column and row it shows.
  int32_t zoom_ = 100;
  int32_t zoomW_ = 0, zoomH_ = 0;
  bool zoomStale_ = true;  // the zoomed picture is not what the display shows
  std::vector<uint32_t> zoomed_;
  std::vector<int32_t> zoomCols_, zoomRows_;
  std::vector<TRect> rects_;  // reused per present
};

}  // namespace qubo
