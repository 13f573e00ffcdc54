// The movie component: an image whose surface receives the frames of a video item, or, as an
// overlay, a rectangle over the game where the media library shows the movie itself.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/mediacomp.h"
#include "media/mediaman.h"
#include "scene/baselist.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {


namespace {

// This display scale in per cent is shared by every movie. UpdateOverlay uses it only to map the
// destination rectangle to the screen.
int32_t g_displayScale = 100;

// x rounded to the nearest integer and held to the 32-bit range (NaN: 0).
int32_t SatRound(Real x) {
  if (std::isnan(x)) return 0;
  // The range checks come before the cast, because converting an out-of-range Real to int32_t
  // would be undefined.
  if (x >= static_cast<Real>(INT32_MAX)) return INT32_MAX;
  if (x <= static_cast<Real>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(std::llround(x));
}

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The multiplication is done in 64 bits and the division truncates toward zero: 1000 at 150 gives
// 1500, and -3 at 150 gives -4.
int32_t ScaleCoord(int32_t v, int32_t percent) { return Sat(int64_t{v} * percent / 100); }

}  // namespace

void TQuboVideo::SetDisplayScale(int32_t percent) { g_displayScale = percent; }

TQuboVideo::TQuboVideo(TQuboBaseList* scene) : TQuboCustomImage(scene) {}

TQuboVideo::~TQuboVideo() {
  // The fade is stopped before its item is removed, so the fade does not step an item that has
  // gone.
  playback_.StopFade();
  DropFading();
  if (item_ != nullptr) MediaBackendOf(*this).Remove(item_);
  item_ = nullptr;
  SetCurrentSurface(nullptr);
}

TDMediaItem* TQuboVideo::PlaybackItem() const { return item_; }

TDMediaItem* TQuboVideo::FadingItem() const {
  // The pointer is handed out only while the backend still holds that item.
  return fading_ != nullptr && MediaBackendOf(*this).Holds(fading_) ? fading_ : nullptr;
}

void TQuboVideo::DropFading() {
  if (fading_ != nullptr) MediaBackendOf(*this).Remove(fading_);
  fading_ = nullptr;
}

void TQuboVideo::MakeFrameSurface() {
  if (item_ == nullptr) return;
  // The size is at least 1×1, so a source that reports no size still gets a surface.
  const int32_t w = std::max(1, item_->GetSourceWidth());
  const int32_t h = std::max(1, item_->GetSourceHeight());
  if (frame_ == nullptr) frame_ = std::make_unique<TDIBX>();
  frame_->SetSize(w, h, 32);
  SetCurrentSurface(frame_.get());
}

void TQuboVideo::FreeFrameSurface() {
  SetCurrentSurface(nullptr);
  frame_.reset();
}

void TQuboVideo::EnterPlayState(TPlayState s) {
  TQuboPlayback& p = playback_;
  p.Enter(s);
  // A fade-out cut short leaves no item behind in the video manager.
  DropFading();
  TMediaBackend& backend = MediaBackendOf(*this);
  // This branch tests the requested state s itself.
  if (IsSounding(s)) {
    if (item_ == nullptr) {
      if (!backend.SourceExists(p.source)) return;
      item_ = backend.AddVideo(p.source, !overlay_);
      if (item_ == nullptr) return;
      item_->SetAutoRepeat(p.repeat);
      if (overlay_ && GetVisible()) UpdateOverlay();
      MakeFrameSurface();
      // The image takes the source size times the zoom: a 320×240 source at zoom 1.5 becomes
      // 480×360.
      SetWidth(SatRound(item_->GetSourceWidth() * ZoomXReal()));
      SetHeight(SatRound(item_->GetSourceHeight() * ZoomYReal()));
      Invalidate();
      item_->SetPan(p.balance);
      startClock_ = MediaGameClock(*this);
    }
  } else if (s == TPlayState::Stopped) {
    if (item_ != nullptr) {
      Invalidate();
      backend.Remove(item_);
      item_ = nullptr;
      FreeFrameSurface();
      p.startPos = 0;
    }
  }
  switch (s) {
    case TPlayState::Playing:
      if (item_ == nullptr) break;
      item_->SetVol(p.Mapped());
      item_->Play();
      // The item is started and then held, so a paused movie keeps its item ready at the start
      // position.
      if (p.paused || AniPaused()) item_->Pause();
      if (p.startPos >= 1) item_->SetPosition(p.startPos);
      break;
    case TPlayState::FadingIn:
      if (!p.paused && !AniPaused()) p.FadeIn();
      break;
    case TPlayState::FadingOut:
      if (item_ == nullptr) {
        Scrap();
        break;
      }
      // The fade takes the item over; it is removed when the fade or the movie ends.
      p.FadeOutItem(item_);
      // fading_ takes the item over and item_ is cleared, so playing again while the fade runs
      // creates a new item.
      fading_ = item_;
      item_ = nullptr;
      break;
    default: break;
  }
}

void TQuboVideo::SetSource(const std::string& v) {
  if (v == playback_.source) return;
  playback_.source = v;
  // Changing the source drops the surface, the fade, the fading item, the current item and the
  // frame buffer before the state is set to stopped.
  SetCurrentSurface(nullptr);
  playback_.StopFade();
  DropFading();
  if (item_ != nullptr) MediaBackendOf(*this).Remove(item_);
  item_ = nullptr;
  FreeFrameSurface();
  playback_.SetState(TPlayState::Stopped);
}

TDMediaItem* TQuboVideo::TemporaryItem() {
  TMediaBackend& backend = MediaBackendOf(*this);
  const std::string& source = playback_.source;
  if (source.empty() || !backend.SourceExists(source)) return nullptr;
  return backend.AddVideo(source, true);
}

bool TQuboVideo::Playing() {
  if (playback_.paused || AniPaused()) return false;
  if (playback_.repeat) return true;
  if (item_ == nullptr) return false;
  // A repeating movie always counts as playing. Otherwise the position must be before the last
  // millisecond: with length 5000, position 4999 counts as not playing.
  return int64_t{item_->GetPosition()} < int64_t{item_->GetLength()} - 1;
}

// ---- Overlay

bool TQuboVideo::OverlayRect(TRect& dest, TRect& src) const {
  if (item_ == nullptr) return false;
  const Real zx = ZoomXReal(), zy = ZoomYReal();
  // A zoom of 0 or less (or NaN) shows nothing: the source would be divided by it.
  if (!(zx > 0) || !(zy > 0)) return false;
  const int32_t sw = item_->GetSourceWidth(), sh = item_->GetSourceHeight();
  const int32_t left = GetAbsLeft(), top = GetAbsTop();
  // The full rectangle is the unclipped placement: left 100, width 320 and zoom 1.5 give a right
  // edge of 580.
  const TRect full{left, top, Sat(int64_t{left} + SatRound(sw * zx)), Sat(int64_t{top} + SatRound(sh * zy))};
  TRect shown = full;
  // The rectangle is clipped by the parent's bounds and by the clip rectangle when one is set.
  if (const TQuboControl* parent = GetParent()) shown = IntersectRect(shown, parent->GetBounds());
  const TRect clip = GetClipRect();
  if (!clip.IsEmpty()) shown = IntersectRect(shown, clip);
  if (shown.IsEmpty()) return false;
  // Each edge's distance from the full rectangle, in source pixels.
  auto inSource = [](int32_t a, int32_t b, Real zoom) { return SatRound((static_cast<Real>(a) - b) / zoom); };
  // The source rectangle loses what the clipping cut off, scaled back into source pixels. With
  // full 100..580, shown 130..550 and zoom 1.5, src.left is 20 and src.right is 320 - 20 = 300.
  src.left = inSource(shown.left, full.left, zx);
  src.top = inSource(shown.top, full.top, zy);
  src.right = Sat(int64_t{sw} - inSource(full.right, shown.right, zx));
  src.bottom = Sat(int64_t{sh} - inSource(full.bottom, shown.bottom, zy));
  if (src.IsEmpty() || !IsShowing()) return false;
  dest = shown;
  return true;
}

void TQuboVideo::UpdateOverlay() {
  if (item_ == nullptr || !overlay_) return;
  TRect dest, src;
  if (!OverlayRect(dest, src)) {
    item_->SetVisible(false);
    return;
  }
  const int32_t s = g_displayScale;
  // Only the destination is scaled by the display scale; the source rectangle stays in the movie's
  // own pixels.
  item_->SetRect(TRect{ScaleCoord(dest.left, s), ScaleCoord(dest.top, s), ScaleCoord(dest.right, s),
                       ScaleCoord(dest.bottom, s)},
                 src);
  item_->SetVisible(true);
}

void TQuboVideo::PositionChanged() {
  TQuboCustomImage::PositionChanged();
  UpdateOverlay();
}

void TQuboVideo::SetVisible(bool v) {
  TQuboCustomImage::SetVisible(v);
  UpdateOverlay();
}

void TQuboVideo::EnterCabinet() {
  if (item_ != nullptr && item_->IsPlaying()) {
    item_->Pause();
    cabinetPaused_ = true;
  }
}

void TQuboVideo::LeaveCabinet() {
  if (item_ != nullptr && cabinetPaused_) item_->Play();
  cabinetPaused_ = false;
}

// ---- Tick and painting

bool TQuboVideo::Tick() {
  if (TQuboCustomImage::Tick()) return true;
  // An item its manager dropped (the managers cleared or replaced) is forgotten, not used.
  if (item_ != nullptr && !MediaBackendOf(*this).Holds(item_)) {
    playback_.StopFadeOf(item_);
    item_ = nullptr;
  }
  if (item_ != nullptr) {
    // The overlay is refreshed when the item's visibility no longer matches whether the image is
    // showing.
    if (overlay_ && item_->GetVisible() != IsShowing()) UpdateOverlay();
    const uint32_t now = MediaGameClock(*this);
    // The frame check runs at most every 33 ms of game clock, and the unsigned difference survives
    // the clock wrapping.
    if (now - lastFrameCheck_ >= 33) {
      lastFrameCheck_ = now;
      if (item_->NeedPaint()) Invalidate();
    }
    if (item_->IsEnd() && !playback_.repeat) {
      if (playback_.autoScrap) {
        Scrap();
      } else if (Scene() != nullptr) {
        // Not queued again while one of this movie's end events still waits.
        Scene()->RaiseEvent(*this, PR_ONPLAYEND);
      }
    }
  }
  switch (playback_.StepFade()) {
    // When the fading item has gone from its manager, the pointer is forgotten without calling
    // Remove.
    case TFadeStep::Lost: fading_ = nullptr; break;
    case TFadeStep::FadedOut:
      DropFading();
      Invalidate();
      return true;
    default: break;
  }
  return false;
}

void TQuboVideo::Paint(TCustomDIBX& surface) {
  if (item_ != nullptr && frame_ != nullptr) {
    if (const TMovieFrame* f = item_->GetDC()) {
      // Only the overlap of the movie frame and the surface is copied, at 4 bytes per pixel.
      const int32_t w = std::min(f->width, frame_->Width());
      const int32_t h = std::min(f->height, frame_->Height());
      const int64_t rowBytes = int64_t{w} * 4;
      if (w > 0 && h > 0 && f->stride >= rowBytes &&
          static_cast<int64_t>(f->pixels.size()) >= int64_t{f->stride} * (h - 1) + rowBytes) {
        for (int32_t y = 0; y < h; ++y) {
          uint8_t* row = frame_->Lock(0, y);
          // A row that cannot be locked stops the copy, and the rows copied so far stay.
          if (row == nullptr) break;
          std::memcpy(row, f->pixels.data() + int64_t{f->stride} * y, static_cast<size_t>(rowBytes));
        }
        frame_->Unlock();
      }
    }
  }
  TQuboCustomImage::Paint(surface);
}

void TQuboVideo::ReleaseDevice() {
  FreeFrameSurface();
  TQuboCustomImage::ReleaseDevice();
}

void TQuboVideo::RestoreDevice() {
  TQuboCustomImage::RestoreDevice();
  // The frame buffer is rebuilt from the item's source size only after the base image has restored
  // its device.
  MakeFrameSurface();
}

// ---- Properties

bool TQuboVideo::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_ONIDLE: out = StrValue(onIdle_); return true;
    case PR_OVERLAY: out = BoolValue(overlay_); return true;
    case PR_PLAYING: out = BoolValue(Playing()); return true;
    default: return playback_.GetProp(id, out) || TQuboCustomImage::GetPropValue(id, out);
  }
}

bool TQuboVideo::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_ANIPAUSED: {
      const bool before = AniPaused();
      SetAniPaused(v.b);
      // The playback applies the pause only when the effective animation pause actually changed.
      if (AniPaused() != before) playback_.ApplyPause();
      return true;
    }
    case PR_VOLUME:
      playback_.SetProp(id, v);
      // A new volume also becomes the target of a fade-in that is under way.
      playback_.RetargetFadeIn();
      return true;
    case PR_ONIDLE: onIdle_ = v.s; return true;
    case PR_OVERLAY:
      if (overlay_ == v.b) return true;
      overlay_ = v.b;
      if (item_ != nullptr) {
        // Switching between overlay and frame mode recreates the item. The position is restored
        // after the stop, because stopping clears startPos.
        const int32_t position = item_->GetPosition();
        EnterPlayState(TPlayState::Stopped);
        playback_.startPos = position;
        EnterPlayState(TPlayState::Playing);
      }
      return true;
    case PR_FLOATZOOMX:
    case PR_FLOATZOOMY:
    case PR_ZOOMX:
    case PR_ZOOMY: {
      // The overlay follows the new zoom, and the result tells whether the base image knew the
      // property.
      const bool known = TQuboCustomImage::SetPropValue(id, v);
      UpdateOverlay();
      return known;
    }
    default: return playback_.SetProp(id, v) || TQuboCustomImage::SetPropValue(id, v);
  }
}

// ---- Record

void TQuboVideo::Sync(TRecordSync& s) {
  TQuboCustomImage::Sync(s);
  TPlaybackRecord saved;
  if (s.Writing()) saved = playback_.Stored(playback_.State());
  playback_.SyncHead(s, saved);
  playback_.SyncLevels(s, saved);
  s.String(onIdle_);
  s.Bool(playback_.rewindOnLoad, After(107), false);
  // Records from before 112 load as overlay movies.
  s.Bool(overlay_, Since(112), true);
  s.Bool(playback_.muteOnLoad, After(128), false);
  if (s.Reading()) playback_.Restore(saved);
}

}  // namespace qubo
