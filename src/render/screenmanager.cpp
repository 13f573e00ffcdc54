/*
 * Keeps the list of full-screen modes and a default among them, and switches the platform Display
 * between windowed and full-screen display. It owns the 32-bit screen surface of the game's size
 * and presents it 1:1 or zoomed. The constructor checks the size, builds the mode list and then
 * applies windowed display, which also creates the surface. Present clips the transition or dirty
 * rectangles to the screen. At other whole-multiple zooms it keeps a zoom buffer with column and
 * row tables from PrepareZoom and refreshes only the mapped rectangles; at other zooms it rebuilds
 * the buffer on every call. zoomStale_ is set by ApplyMode and by 1:1 presents, so the next zoomed
 * present fills and shows the buffer whole.
 */
#include "render/screenmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/pixelstore.h"
#include "support/errors.h"

namespace qubo {
namespace {

// "画面サイズ %dx%d は使用できません(幅と高さは 1～16384)"
constexpr const char* kBadScreenSize =
    "\x89\xE6\x96\xCA\x83\x54\x83\x43\x83\x59\x20"
    "%dx%d"
    "\x20\x82\xCD\x8E\x67\x97\x70\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x28\x95\x9D\x82\xC6\x8D\x82\x82\xB3\x82\xCD"
    "\x20\x31\x81\x60\x31\x36\x33\x38\x34\x29";

// Absolute difference taken in 64 bits, so widths or rates far apart cannot overflow.
int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// Distance of a refresh rate from 60 Hz; an unknown rate (0 or less) is farthest.
int64_t RateDistance(int32_t refresh) { return refresh <= 0 ? INT64_MAX : Distance(refresh, 60); }

}  // namespace

// Checks run in priority order: preferred size first, then the desktop's depth, then the rate
// nearer 60 Hz. Example with preferred 1024x768 at 32 bits: a current 75 Hz mode (distance 15) is
// replaced by a 60 Hz candidate (distance 0). Ties answer false, so the earlier mode stays.
bool ReplacesDefault(const TScreenMode& candidate, const TScreenMode& current, int32_t preferredWidth,
                     int32_t preferredHeight, int32_t desktopBits) {
  auto preferred = [&](const TScreenMode& m) { return m.width == preferredWidth && m.height == preferredHeight; };
  if (!preferred(candidate)) return false;
  if (!preferred(current)) return true;
  if (candidate.bits != desktopBits) return false;
  if (current.bits != desktopBits) return true;
  return RateDistance(candidate.refresh) < RateDistance(current.refresh);
}

TModeList BuildModeList(const std::vector<platform::DisplayMode>& listed, int32_t gameWidth, int32_t gameHeight,
                        int32_t preferredWidth, int32_t preferredHeight, int32_t desktopBits) {
  std::vector<TScreenMode> candidates;
  for (size_t i = 0; i < listed.size(); ++i) {
    const platform::DisplayMode& m = listed[i];
    // Any depth other than 16, 24 or 32 is dropped, including 0 or unknown.
    if (m.bits != 16 && m.bits != 24 && m.bits != 32) continue;
    if (m.width < gameWidth || m.height < gameHeight) continue;
    // displayIndex keeps the position in the platform's list; ApplyMode passes it to SetFullScreen
    // for an exclusive switch.
    candidates.push_back({m.width, m.height, m.bits, m.refresh, static_cast<int32_t>(i)});
  }
  // stable_sort keeps the platform's order among modes with equal keys. Example for a 640x480
  // game: 640x480 (width distance 0) sorts before 800x600 (distance 160).
  std::stable_sort(candidates.begin(), candidates.end(), [&](const TScreenMode& a, const TScreenMode& b) {
    const int64_t wa = Distance(a.width, gameWidth), wb = Distance(b.width, gameWidth);
    if (wa != wb) return wa < wb;
    const int64_t ha = Distance(a.height, gameHeight), hb = Distance(b.height, gameHeight);
    if (ha != hb) return ha < hb;
    if (a.bits != b.bits) return a.bits > b.bits;
    return RateDistance(a.refresh) < RateDistance(b.refresh);
  });
  TModeList out;
  for (const TScreenMode& c : candidates) {
    // Because of the sort, the kept mode of each size and depth is the one whose rate is nearest
    // 60 Hz; later duplicates are skipped.
    const bool seen = std::any_of(out.modes.begin(), out.modes.end(), [&](const TScreenMode& m) {
      return m.width == c.width && m.height == c.height && m.bits == c.bits;
    });
    if (seen) continue;
    out.modes.push_back(c);
    const int32_t index = static_cast<int32_t>(out.modes.size()) - 1;
    // The first kept mode becomes the default, and each later mode may take its place one step at
    // a time.
    if (out.defaultMode < 0 ||
        ReplacesDefault(c, out.modes[static_cast<size_t>(out.defaultMode)], preferredWidth, preferredHeight,
                        desktopBits)) {
      out.defaultMode = index;
    }
  }
  return out;
}

bool TFrameRateMeter::Count(uint64_t nowMs) {
  if (!started_) {
    started_ = true;
    previous_ = nowMs;
    return false;
  }
  // A clock that stands still or goes back adds 0 instead of wrapping the unsigned difference.
  windowMs_ += nowMs > previous_ ? nowMs - previous_ : 0;
  previous_ = nowMs;
  ++ticks_;
  if (windowMs_ < kWindowMs) return false;
  // windowMs_ is at least kWindowMs here, so the division never divides by zero. Example: 120
  // ticks over 2000 ms gives 60.0.
  rate_ = static_cast<double>(ticks_) * 1000.0 / static_cast<double>(windowMs_);
  ticks_ = 0;
  windowMs_ = 0;
  return true;
}

// ---------------------------------------------------------------------------------------

TScreenManager::TScreenManager(platform::Display& display, int32_t gameWidth, int32_t gameHeight,
                               int32_t preferredWidth, int32_t preferredHeight, const TScreenOptions& options)
    : display_(display),
      options_(options),
      gameWidth_(gameWidth),
      gameHeight_(gameHeight),
      preferredWidth_(preferredWidth),
      preferredHeight_(preferredHeight) {
  if (gameWidth < 1 || gameHeight < 1 || gameWidth > kMaxSide || gameHeight > kMaxSide) {
    char text[160];
    std::snprintf(text, sizeof text, kBadScreenSize, gameWidth, gameHeight);
    throw QuboError(text);
  }
  const platform::DisplayMode desktop = display_.DesktopMode();
  // Only a desktop mode with positive depth and width is trusted; otherwise desktopBits_ keeps its
  // initial 24.
  if (desktop.bits > 0 && desktop.width > 0) desktopBits_ = desktop.bits;
  TModeList list = BuildModeList(display_.Modes(), gameWidth_, gameHeight_, preferredWidth_, preferredHeight_,
                                 desktopBits_);
  modes_ = std::move(list.modes);
  defaultMode_ = list.defaultMode;
  display_.SetScaleMode(options_.scale);
  // -2 differs from -1, so the SetMode(-1) below is not skipped and its ApplyMode creates the
  // surface.
  modeIndex_ = -2;
  SetMode(-1);
}

TScreenManager::~TScreenManager() {
  // Restores windowed display only when full screen was actually taken.
  if (fullScreen_) display_.SetFullScreen(-1);
}

// Modes are unique by width, height and depth, so at most one index matches.
int32_t TScreenManager::FindMode(int32_t width, int32_t height, int32_t bits) const {
  for (size_t i = 0; i < modes_.size(); ++i) {
    const TScreenMode& m = modes_[i];
    if (m.width == width && m.height == height && m.bits == bits) return static_cast<int32_t>(i);
  }
  return -1;
}

std::vector<platform::DisplayMode> TScreenManager::DisplayModes() const {
  std::vector<platform::DisplayMode> out;
  out.reserve(modes_.size());
  for (const TScreenMode& m : modes_) out.push_back({m.width, m.height, m.bits, m.refresh});
  return out;
}

bool TScreenManager::SetDefaultMode(int32_t index) {
  // -1 is accepted and means no default mode.
  if (index < -1 || index >= ModeCount()) return false;
  defaultMode_ = index;
  return true;
}

void TScreenManager::SetScaleMode(platform::ScaleMode mode) {
  options_.scale = mode;
  display_.SetScaleMode(mode);
}

void TScreenManager::SetMode(int32_t index) {
  // Every negative request becomes -1, so -2 is reached only through ReleaseAll or construction.
  if (index < 0) index = -1;
  if (index == modeIndex_) return;
  modeIndex_ = index;
  ApplyMode();
  // ApplyMode leaves fullScreen_ false when the index is past the list or the platform refused.
  // The manager then falls back to windowed display, so ModeIndex() answers -1.
  if (modeIndex_ >= 0 && !fullScreen_) {
    modeIndex_ = -1;
    ApplyMode();
  }
}

void TScreenManager::ApplyMode() {
  // Cleared first so that each early return below leaves the manager not in full screen; the
  // display changed, so the zoom buffer is stale.
  fullScreen_ = false;
  zoomStale_ = true;
  if (modeIndex_ >= 0) {
    if (modeIndex_ >= ModeCount()) return;
    const TScreenMode& m = modes_[static_cast<size_t>(modeIndex_)];
    // Without exclusive mode, only the desktop full-screen request is made, and the chosen mode's
    // size and depth are not applied.
    const int request = options_.exclusive ? m.displayIndex : platform::Display::kDesktopFullScreen;
    if (!display_.SetFullScreen(request)) return;
    fullScreen_ = true;
    displayBits_ = options_.exclusive ? m.bits : desktopBits_;
  } else {
    display_.SetFullScreen(-1);
    displayBits_ = desktopBits_;
  }
  // The surface outlives mode switches and is made again only after ReleaseAll.
  if (!screen_) {
    screen_ = std::make_unique<TDIBX>();
    screen_->SetSize(gameWidth_, gameHeight_, 32);
  }
}

void TScreenManager::ReleaseAll() {
  screen_.reset();
  zoomed_.clear();
  zoomed_.shrink_to_fit();
  zoomW_ = zoomH_ = 0;
  // -2 matches no request, so the next SetMode always applies its mode.
  modeIndex_ = -2;
}

void TScreenManager::MeasureTick(uint64_t nowMs) {
  if (meter_.Count(nowMs)) frameRate_ = meter_.Rate();
}

int32_t TScreenManager::ClampZoom(int32_t zoomPercent, int32_t gameWidth, int32_t gameHeight) {
  // Sides are raised to at least 1 so the divisions below never divide by zero.
  const int64_t w = std::max<int64_t>(1, gameWidth), h = std::max<int64_t>(1, gameHeight);
  int64_t most = std::max<int64_t>(1, int64_t{kMaxSide} * 100 / std::max(w, h));
  // The zoomed picture also stays within kMaxZoomPixels.
  auto pixels = [&](int64_t z) { return (w * z / 100) * (h * z / 100); };
  // The square-root estimate plus one can overshoot after integer rounding; the loop walks down to
  // the exact limit. Example for 640x480: side limit 2560, estimate 1479; pixels(1479) = 9465x7099
  // > 2^26, and pixels(1478) = 9459x7094 fits, so the result is 1478.
  most = std::min<int64_t>(most, static_cast<int64_t>(std::sqrt(static_cast<double>(kMaxZoomPixels) / (w * h)) * 100) + 1);
  while (most > 1 && pixels(most) > kMaxZoomPixels) --most;
  return static_cast<int32_t>(std::clamp<int64_t>(zoomPercent, 1, most));
}

platform::FrameView TScreenManager::ScreenView() const {
  if (!screen_ || screen_->IsEmpty()) return {};
  const TDIBSurface& s = screen_->Storage();
  return {reinterpret_cast<const uint32_t*>(s.TopRow()), s.Width(), s.Height(), s.Pitch()};
}

bool TScreenManager::PrepareZoom(int32_t zoom) {
  const int32_t w = std::max<int32_t>(1, static_cast<int32_t>(int64_t{gameWidth_} * zoom / 100));
  const int32_t h = std::max<int32_t>(1, static_cast<int32_t>(int64_t{gameHeight_} * zoom / 100));
  // Nothing changed and the display still shows this buffer, so the caller may update only part of
  // it.
  if (zoom == zoom_ && w == zoomW_ && h == zoomH_ && !zoomed_.empty() && !zoomStale_) return false;
  zoomStale_ = false;
  // Same size but stale: the tables stay valid, yet the caller must repaint and show the whole
  // buffer.
  if (zoom == zoom_ && w == zoomW_ && h == zoomH_ && !zoomed_.empty()) return true;
  zoom_ = zoom;
  zoomW_ = w;
  zoomH_ = h;
  zoomed_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  // Each zoomed pixel shows the screen pixel under its centre.
  zoomCols_.resize(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x) {
    // Centre sampling. Example for 640 wide at zoom 150 (w = 960): columns x = 0, 1, 2 read source
    // columns 0, 1 and 1.
    zoomCols_[static_cast<size_t>(x)] = static_cast<int32_t>((int64_t{2} * x + 1) * gameWidth_ / (int64_t{2} * w));
  }
  zoomRows_.resize(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    zoomRows_[static_cast<size_t>(y)] = static_cast<int32_t>((int64_t{2} * y + 1) * gameHeight_ / (int64_t{2} * h));
  }
  return true;
}

TRect TScreenManager::ZoomedRect(const TRect& r) const {
  // The zoomed pixels whose source lies in r (exact for whole zoom factors).
  const int64_t k = zoom_ / 100;
  return IntersectRect({static_cast<int32_t>(r.left * k), static_cast<int32_t>(r.top * k),
                        static_cast<int32_t>(r.right * k), static_cast<int32_t>(r.bottom * k)},
                       {0, 0, zoomW_, zoomH_});
}

// z is in zoomed-picture coordinates. Each row's source address is stepped in bytes by the surface
// pitch, not in pixels.
void TScreenManager::ZoomRect(const TRect& z) {
  const platform::FrameView src = ScreenView();
  for (int32_t y = z.top; y < z.bottom; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src.pixels) +
                                                        static_cast<ptrdiff_t>(zoomRows_[static_cast<size_t>(y)]) *
                                                            src.pitchBytes);
    uint32_t* out = zoomed_.data() + static_cast<size_t>(y) * static_cast<size_t>(zoomW_);
    for (int32_t x = z.left; x < z.right; ++x) out[x] = row[zoomCols_[static_cast<size_t>(x)]];
  }
}

void TScreenManager::Present(std::span<const TRect> dirty, const TRect& transition, int32_t zoomPercent) {
  const platform::FrameView screen = ScreenView();
  if (!screen.pixels) return;
  const int32_t zoom = ClampZoom(zoomPercent, gameWidth_, gameHeight_);
  const TRect bounds{0, 0, gameWidth_, gameHeight_};

  // Non-whole zooms ignore the dirty list and transition, and rebuild and show the entire picture
  // every call.
  if (zoom % 100 != 0) {
    PrepareZoom(zoom);
    ZoomRect({0, 0, zoomW_, zoomH_});
    // The zoom buffer is tightly packed, so its pitch is zoomW_ times 4 bytes.
    display_.Present({zoomed_.data(), zoomW_, zoomH_, zoomW_ * 4});
    ++presentCount_;
    return;
  }

  rects_.clear();
  // A non-empty transition replaces the dirty list entirely.
  if (!transition.IsEmpty()) {
    const TRect c = IntersectRect(transition, bounds);
    if (!c.IsEmpty()) rects_.push_back(c);
  } else {
    for (const TRect& r : dirty) {
      const TRect c = IntersectRect(r, bounds);
      if (!c.IsEmpty()) rects_.push_back(c);
    }
  }
  // Nothing visible changed, so presentCount_ stays as it was.
  if (rects_.empty()) return;

  if (zoom == 100) {
    // The display now shows the 1:1 frame, so a later zoomed present must redraw its buffer whole.
    zoomStale_ = true;
    display_.PresentRects(screen, rects_);
  } else if (PrepareZoom(zoom)) {
    // A new zoomed picture has nothing yet: fill and show it whole.
    ZoomRect({0, 0, zoomW_, zoomH_});
    display_.Present({zoomed_.data(), zoomW_, zoomH_, zoomW_ * 4});
  } else {
    for (TRect& r : rects_) {
      // rects_ is rewritten in place into zoomed coordinates for PresentRects. Example at zoom
      // 200: {10,10,20,20} becomes {20,20,40,40}.
      r = ZoomedRect(r);
      if (!r.IsEmpty()) ZoomRect(r);
    }
    display_.PresentRects({zoomed_.data(), zoomW_, zoomH_, zoomW_ * 4}, rects_);
  }
  ++presentCount_;
}

void TScreenManager::PresentWhole(int32_t zoomPercent) {
  const TRect all{0, 0, gameWidth_, gameHeight_};
  // The whole screen is passed as the one dirty rectangle with an empty transition, so it reaches
  // the display even at 1:1.
  Present(std::span<const TRect>(&all, 1), TRect{}, zoomPercent);
}

}  // namespace qubo
