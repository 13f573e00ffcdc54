// SDL2 window and display. Frames are 0x00RRGGBB words; SDL_PIXELFORMAT_RGB888 is exactly
// that layout (32-bit words, red in bits 16-23, the top byte unused), so a frame is uploaded
// to a streaming texture of that format without conversion, one changed rectangle at a time,
// and the renderer draws the texture over the logical surface, fitted to the window's pixels
// with its aspect kept (HiDPI windows included). Presenting does not wait for the vertical
// blank: the game's tick paces the frames.

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/frames.h"
#include "platform/sdlvideo.h"
#include "support/encoding.h"

namespace qubo::platform {

// The window coordinates start as the logical ones, so before a renderer exists the point passes
// through unchanged. With a renderer, SDL applies the logical size's scale and letterbox offset;
// for example, a 640x480 surface filling a 1280x960 window maps (10, 20) to (20, 40).
void SdlWindow::LogicalToWindow(int32_t x, int32_t y, int& wx, int& wy) const {
  wx = x;
  wy = y;
  if (!renderer) return;
  SDL_RenderLogicalToWindow(renderer, static_cast<float>(x), static_cast<float>(y), &wx, &wy);
}

// The texture is destroyed before its renderer, and the renderer before its window, because each
// belongs to the next. Nulling every field lets a second call, or a later OpenWindow, start from a
// clean state.
void SdlWindow::Destroy() {
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  if (cursor) SDL_FreeCursor(cursor);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  cursor = nullptr;
}

// SDL counts 24 bits per pixel for padded 4-byte formats such as SDL_PIXELFORMAT_RGB888, so those
// are reported as 32. Any other format keeps SDL's own count; a 16-bit 565 format stays 16.
int32_t DisplayModeBits(uint32_t sdlPixelFormat) {
  if (SDL_BYTESPERPIXEL(sdlPixelFormat) == 4) return 32;
  return static_cast<int32_t>(SDL_BITSPERPIXEL(sdlPixelFormat));
}

namespace {

DisplayMode FromSdl(const SDL_DisplayMode& m) { return {m.w, m.h, DisplayModeBits(m.format), m.refresh_rate}; }

// Texture contents die with a reset render device: the next present uploads the whole frame.
int MarkTextureStale(void* userdata, SDL_Event* e) {
  // Only the two reset events mark the texture stale. A watch only observes events, so the value
  // returned here does not drop anything from the queue.
  if (e->type == SDL_RENDER_TARGETS_RESET || e->type == SDL_RENDER_DEVICE_RESET) {
    static_cast<SdlWindow*>(userdata)->textureStale = true;
  }
  return 0;
}

class SdlDisplay : public Display {
 public:
  // The watch is registered with the shared window as its data, so the window must outlive this
  // display. The destructor removes exactly that pair so the watch cannot run after destruction,
  // and copying is deleted so one registration is never removed twice.
  explicit SdlDisplay(SdlWindow& w) : w_(w) { SDL_AddEventWatch(MarkTextureStale, &w_); }
  ~SdlDisplay() override { SDL_DelEventWatch(MarkTextureStale, &w_); }
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  // The mode list is re-read on every call for the display the window is on now. SetFullScreen
  // indexes the same list after its own Refresh, so an index taken from here stays valid only
  // while that list is unchanged.
  std::vector<DisplayMode> Modes() override {
    Refresh();
    std::vector<DisplayMode> out;
    out.reserve(modes_.size());
    for (const auto& m : modes_) out.push_back(FromSdl(m));
    return out;
  }
  DisplayMode DesktopMode() override {
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(DisplayIndex(), &m) != 0) return {};
    return FromSdl(m);
  }
  TRect DesktopBounds() override {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(DisplayIndex(), &r) != 0) return {};
    // SDL rectangles are an origin plus a size, while TRect holds edges: a 1920-wide display at x
    // = 1920 becomes left 1920, right 3840.
    return {r.x, r.y, r.x + r.w, r.y + r.h};
  }
  TRect UsableBounds() override {
    SDL_Rect r{};
    // When usable bounds cannot be had, the whole display is used instead.
    if (SDL_GetDisplayUsableBounds(DisplayIndex(), &r) != 0) return DesktopBounds();
    return {r.x, r.y, r.x + r.w, r.y + r.h};
  }

  bool OpenWindow(const WindowOptions& options) override {
    // A second call leaves the open window as it is and ignores the new options. The window is
    // created hidden so it can be centred and cleared before it is first shown.
    if (w_.window) return true;
    w_.logicalW = std::max<int32_t>(1, options.clientWidth);
    w_.logicalH = std::max<int32_t>(1, options.clientHeight);
    const std::string title = Cp932ToUtf8(options.title);
    w_.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w_.logicalW,
                                 w_.logicalH, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w_.window) return false;
    // The hint is read when the renderer is created, so it must be set before the renderer is
    // made; "0" keeps present from waiting for the vertical blank.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    w_.renderer = SDL_CreateRenderer(w_.window, -1, SDL_RENDERER_ACCELERATED);
    if (!w_.renderer) w_.renderer = SDL_CreateRenderer(w_.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w_.renderer) {
      // Dropping the window as well keeps IsOpen false, so a later call can try again from
      // nothing.
      w_.Destroy();
      return false;
    }
    // The -1 values never match a real choice, so the first ApplyScale sends both settings to SDL.
    // The stale flag makes the first present upload the whole frame.
    w_.appliedIntegerScale = w_.appliedLinear = -1;
    w_.textureStale = true;
    SDL_RenderSetLogicalSize(w_.renderer, w_.logicalW, w_.logicalH);
    // The window is centred while still hidden and cleared to black before its first frame, so it
    // never appears with undefined contents.
    CenterWindow();
    SDL_ShowWindow(w_.window);
    SDL_SetRenderDrawColor(w_.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w_.renderer);
    SDL_RenderPresent(w_.renderer);
    return true;
  }
  bool IsOpen() override { return w_.window != nullptr; }

  void SetTitle(const std::string& cp932) override {
    if (w_.window) SDL_SetWindowTitle(w_.window, Cp932ToUtf8(cp932).c_str());
  }

  void SetClientSize(int32_t width, int32_t height) override {
    w_.logicalW = std::max<int32_t>(1, width);
    w_.logicalH = std::max<int32_t>(1, height);
    if (!w_.window) return;
    // In full screen only the logical size changes; the windowed branch of SetFullScreen later
    // restores the window to logicalW x logicalH.
    if (w_.fullScreen == -1) SDL_SetWindowSize(w_.window, w_.logicalW, w_.logicalH);
    SDL_RenderSetLogicalSize(w_.renderer, w_.logicalW, w_.logicalH);
  }

  void CenterWindow() override {
    if (!w_.window || w_.fullScreen != -1) return;
    const TRect area = UsableBounds();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w_.window, &ww, &wh);
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(w_.window, &top, &left, &bottom, &right);
    // The outer frame (client plus borders) is centred in the usable area, then the left or top
    // border is added to get the client position. For example, with a 1920-wide area, a 640-wide
    // client and 1-pixel side borders: (1920 - 642) / 2 + 1 = 640. The max keeps the frame's
    // top-left on the area when the window is larger than the area.
    const int x = area.left + (area.Width() - ww - left - right) / 2 + left;
    const int y = area.top + (area.Height() - wh - top - bottom) / 2 + top;
    SDL_SetWindowPosition(w_.window, std::max(area.left + left, x), std::max(area.top + top, y));
  }

  bool SetFullScreen(int modeIndex) override {
    if (!w_.window) return false;
    // Any negative index other than kDesktopFullScreen means windowed.
    if (modeIndex < 0 && modeIndex != kDesktopFullScreen) {
      w_.textureStale = true;
      SDL_SetWindowFullscreen(w_.window, 0);
      w_.fullScreen = -1;
      SDL_SetWindowSize(w_.window, w_.logicalW, w_.logicalH);
      CenterWindow();
      return true;
    }
    bool ok = false;
    if (modeIndex == kDesktopFullScreen) {
      ok = SDL_SetWindowFullscreen(w_.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    } else {
      Refresh();
      // An index past the list leaves ok false, so the window falls back to windowed.
      if (static_cast<size_t>(modeIndex) < modes_.size()) {
        SDL_DisplayMode m = modes_[static_cast<size_t>(modeIndex)];
        ok = SDL_SetWindowDisplayMode(w_.window, &m) == 0 &&
             SDL_SetWindowFullscreen(w_.window, SDL_WINDOW_FULLSCREEN) == 0;
      }
    }
    // Changing mode can lose the texture's contents, so the next present uploads the frame whole.
    w_.textureStale = true;
    if (!ok) {
      SDL_SetWindowFullscreen(w_.window, 0);
      w_.fullScreen = -1;
      return false;
    }
    w_.fullScreen = modeIndex;
    return true;
  }
  bool IsFullScreen() override { return w_.fullScreen != -1; }

  void Present(const FrameView& frame) override {
    const TRect all{0, 0, frame.width, frame.height};
    PresentRects(frame, std::span<const TRect>(&all, 1));
  }

  void PresentRects(const FrameView& frame, std::span<const TRect> changed) override {
    if (!w_.renderer || !IsValidFrame(frame)) return;
    // A new texture is made whenever the frame size changes. A new texture starts with SDL's
    // default filter, so appliedLinear is reset. When creation fails the stored size is 0, so the
    // next present tries again.
    if (!w_.texture || w_.textureW != frame.width || w_.textureH != frame.height) {
      if (w_.texture) SDL_DestroyTexture(w_.texture);
      w_.texture = SDL_CreateTexture(w_.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                     frame.height);
      w_.textureW = w_.texture ? frame.width : 0;
      w_.textureH = w_.texture ? frame.height : 0;
      w_.appliedLinear = -1;
      if (!w_.texture) return;
      w_.textureStale = true;
    }
    if (w_.textureStale) {
      // The stale flag is cleared only after a successful upload, so a failed upload is retried
      // whole on the next present.
      if (SDL_UpdateTexture(w_.texture, nullptr, frame.pixels, frame.pitchBytes) == 0) w_.textureStale = false;
    } else {
      const TRect bounds{0, 0, frame.width, frame.height};
      for (const TRect& r : changed) {
        // Changed rectangles are clipped to the frame. The source address skips c.top rows of
        // pitchBytes and c.left 4-byte pixels; for example, (10, 3) with a pitch of 2560 starts
        // 7720 bytes in.
        const TRect c = IntersectRect(r, bounds);
        if (c.IsEmpty()) continue;
        const SDL_Rect sr{c.left, c.top, c.Width(), c.Height()};
        const auto* first = reinterpret_cast<const uint8_t*>(frame.pixels) +
                            static_cast<ptrdiff_t>(c.top) * frame.pitchBytes + 4 * static_cast<ptrdiff_t>(c.left);
        SDL_UpdateTexture(w_.texture, &sr, first, frame.pitchBytes);
      }
    }
    // The bars beside a fitted picture are cleared; a picture that covers the whole output
    // (an opaque texture) leaves nothing to clear.
    if (!ApplyScale()) {
      SDL_SetRenderDrawColor(w_.renderer, 0, 0, 0, 255);
      SDL_RenderClear(w_.renderer);
    }
    // Null rectangles draw the whole texture into the logical area, where SDL fits it to the
    // output.
    SDL_RenderCopy(w_.renderer, w_.texture, nullptr, nullptr);
    SDL_RenderPresent(w_.renderer);
  }

  void SetScaleMode(ScaleMode mode) override { w_.scaleMode = mode; }

  void WarpMouse(int32_t x, int32_t y) override {
    if (!w_.window) return;
    int wx = 0, wy = 0;
    w_.LogicalToWindow(x, y, wx, wy);
    SDL_WarpMouseInWindow(w_.window, wx, wy);
  }
  void ShowCursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

  bool SetCursorImage(const CursorImage* image) override {
    // The default cursor is made current before the old one is freed, so SDL is never left
    // pointing at a freed cursor.
    if (!image) {
      SDL_SetCursor(SDL_GetDefaultCursor());
      if (w_.cursor) SDL_FreeCursor(w_.cursor);
      w_.cursor = nullptr;
      return true;
    }
    // Sizes must lie in 1..1024, and the pixel count must equal width x height exactly.
    if (image->width <= 0 || image->height <= 0 || image->width > 1024 || image->height > 1024 ||
        image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height)) {
      return false;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(image->pixels.data()), image->width,
                                                        image->height, 32, image->width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return false;
    // The hot spot is clamped inside the image; for example, hotX 40 on a 32-wide image becomes
    // 31. The surface only borrows the image's pixels and is freed once the cursor is made.
    SDL_Cursor* c = SDL_CreateColorCursor(s, std::clamp(image->hotX, 0, image->width - 1),
                                          std::clamp(image->hotY, 0, image->height - 1));
    SDL_FreeSurface(s);
    if (!c) return false;
    SDL_SetCursor(c);
    // The new cursor is made current before the previous one is freed.
    if (w_.cursor) SDL_FreeCursor(w_.cursor);
    w_.cursor = c;
    return true;
  }

 private:
  // Uses the window's display, or display 0 when there is no window or SDL fails.
  int DisplayIndex() const {
    if (w_.window) {
      const int i = SDL_GetWindowDisplayIndex(w_.window);
      if (i >= 0) return i;
    }
    return 0;
  }
  // Whole-factor scaling and the texture's filter, from the window's size in pixels now.
  // True when the picture will cover the whole output.
  bool ApplyScale() {
    int outW = 0, outH = 0;
    // Output size is measured in real pixels, which matters on HiDPI windows. When it cannot be
    // read, the answer is false, so the bars get cleared.
    if (SDL_GetRendererOutputSize(w_.renderer, &outW, &outH) != 0) return false;
    const ScaleChoice c = ChooseScale(w_.scaleMode, outW, outH, w_.logicalW, w_.logicalH, w_.textureW, w_.textureH);
    // SDL is called only when a choice differs from what was last given to it.
    if (w_.appliedIntegerScale != static_cast<int>(c.integerScale)) {
      SDL_RenderSetIntegerScale(w_.renderer, c.integerScale ? SDL_TRUE : SDL_FALSE);
      w_.appliedIntegerScale = c.integerScale;
    }
    if (w_.appliedLinear != static_cast<int>(c.linear)) {
      SDL_SetTextureScaleMode(w_.texture, c.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
      w_.appliedLinear = c.linear;
    }
    // For example, a 640x480 texture at factor 2 covers a 1280x960 output and gives true, but
    // gives false on a 1280x1024 output, where the bars are cleared.
    return std::lround(c.factorX * w_.textureW) == outW && std::lround(c.factorY * w_.textureH) == outH;
  }

  void Refresh() {
    modes_.clear();
    const int display = DisplayIndex();
    const int n = SDL_GetNumDisplayModes(display);
    // Modes that SDL fails to return are skipped, so indexes are positions in this list and not
    // SDL's own. A negative count, meaning an error, leaves the list empty.
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m{};
      if (SDL_GetDisplayMode(display, i, &m) == 0) modes_.push_back(m);
    }
  }

  SdlWindow& w_;
  std::vector<SDL_DisplayMode> modes_;
};

}  // namespace

// The display only holds a reference to the shared window, which must outlive it.
std::unique_ptr<Display> MakeSdlDisplay(SdlWindow& shared) { return std::make_unique<SdlDisplay>(shared); }

}  // namespace qubo::platform
