// The movie component: an image whose surface receives the frames of a video item, or, as an
// overlay, a rectangle over the game where the media library shows the movie itself.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/mediaman.h"
#include "scene/baselist.h"
#include "scene/imagecommon.h"
#include "scene/mediacomp.h"
#include "support/record.h"

namespace qubo {

using imagecommon::BoolOut;
using imagecommon::IntOut;
using imagecommon::StrOut;

namespace {

// The percentage that UpdateOverlay applies to every movie's overlay destination rectangle; it is
// shared by all movies, SetDisplayScale writes it, and 100 leaves coordinates unchanged.
int32_t g_displayScale = 100;

// x rounded to the nearest integer and held to the 32-bit range (NaN: 0).
int32_t SatRound(Real x) {
  // NaN fails every comparison, so it has to be caught before the range checks; those checks keep
  // llround from being given a value outside int32.
  if (std::isnan(x)) return 0;
  if (x >= static_cast<Real>(INT32_MAX)) return INT32_MAX;
  if (x <= static_cast<Real>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(std::llround(x));
}

// Clamps a 64-bit intermediate into int32 rather than letting it wrap.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The product is taken in 64 bits before the division, so no coordinate times the percentage can
// overflow. For example, 1000 at 150 gives 1500, and because the division truncates toward zero,
// -3 at 50 gives -1.
int32_t ScaleCoord(int32_t v, int32_t percent) { return Sat(int64_t{v} * percent / 100); }

}  // namespace

void TQuboVideo::SetDisplayScale(int32_t percent) { g_displayScale = percent; }

TQuboVideo::TQuboVideo(TQuboBaseList* scene) : TQuboCustomImage(scene) {}

// The mixer is released first because it may hold item_ or fading_; those items are then removed
// from the backend.
TQuboVideo::~TQuboVideo() {
  mixer_.reset();
  DropFading();
  if (item_ != nullptr) MediaBackendOf(*this).Remove(item_);
  item_ = nullptr;
  SetCurrentSurface(nullptr);
}

// Returns fading_ only while the backend still holds it, so an item the backend already dropped is
// never handed out.
TDMediaItem* TQuboVideo::FadingItem() const {
  return fading_ != nullptr && MediaBackendOf(*this).Holds(fading_) ? fading_ : nullptr;
}

void TQuboVideo::DropFading() {
  if (fading_ != nullptr) MediaBackendOf(*this).Remove(fading_);
  fading_ = nullptr;
}

// Sizes the 32-bit frame surface from the item's source size, at least 1×1, so a zero or negative
// reported size still gives a usable surface. An existing surface is resized rather than replaced.
void TQuboVideo::MakeFrameSurface() {
  if (item_ == nullptr) return;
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

// Values below 2 create the item if it is missing, 2 removes it, and the switch then plays (0),
// starts a fade-in (1) or hands the item to a fade-out (3). The old mixer is dropped first so no
// earlier fade keeps acting on the item.
void TQuboVideo::SetPlayState(int32_t s) {
  mixer_.reset();
  // A fade-out cut short leaves no item behind in the video manager.
  DropFading();
  state_ = static_cast<uint8_t>(s);
  TMediaBackend& backend = MediaBackendOf(*this);
  if (state_ < 2) {
    if (item_ == nullptr) {
      // A missing source leaves state_ stored but no item; every later step checks item_ for null.
      if (!backend.SourceExists(source_)) return;
      item_ = backend.AddVideo(source_, !overlay_);
      if (item_ == nullptr) return;
      item_->SetAutoRepeat(repeat_);
      // An overlay gets its rectangle here only if the control is visible; otherwise SetVisible or
      // Tick places it later.
      if (overlay_ && GetVisible()) UpdateOverlay();
      MakeFrameSurface();
      // The control takes the source size times the zoom, so a 640-wide source at zoom 1.5 gives
      // width 960.
      SetWidth(SatRound(item_->GetSourceWidth() * zoomX_));
      SetHeight(SatRound(item_->GetSourceHeight() * zoomY_));
      Invalidate();
      item_->SetPan(balance_);
      startClock_ = MediaGameClock();
    }
  } else if (state_ == 2) {
    if (item_ != nullptr) {
      Invalidate();
      backend.Remove(item_);
      item_ = nullptr;
      FreeFrameSurface();
      // Removing the item also rewinds, so the next item starts at the beginning unless startPos_
      // is set again.
      startPos_ = 0;
    }
  }
  switch (state_) {
    case 0:
      if (item_ == nullptr) break;
      item_->SetVol(Mapped());
      item_->Play();
      // A paused control still gets Play followed by Pause, and the saved position is applied in
      // either case.
      if (paused_ || AniPaused()) item_->Pause();
      // A startPos_ of 0 or less leaves the item where Play put it.
      if (startPos_ >= 1) item_->SetPosition(startPos_);
      break;
    case 1:
      if (item_ != nullptr && !paused_ && !AniPaused()) {
        // No fade-in is created while paused; ApplyPause creates one when the control is unpaused
        // in state 1.
        mixer_ = std::make_unique<TQuboMixerFadein>(item_, false, Mapped(), fadeTime_);
      }
      break;
    case 3:
      if (item_ == nullptr) {
        // Fading out with no item scraps the control at once.
        Scrap();
        break;
      }
      // The fade takes the item over; it is removed when the fade or the movie ends.
      mixer_ = std::make_unique<TQuboMixerFadeout>(item_, false, fadeTime_);
      // fading_ keeps the handed-over item for DropFading and the destructor. item_ is cleared so
      // that a later play state creates a fresh item.
      fading_ = item_;
      item_ = nullptr;
      startPos_ = 0;
      break;
    default: break;
  }
}

// fadeTime_ stays set after the fade-out, so later fade-ins also use this duration.
void TQuboVideo::FadeOut(int32_t ms) {
  fadeTime_ = ms;
  SetPlayState(3);
}

// Clears the start position and the pause, then replaces any fade-in that SetPlayState(1) created
// with the mixer RestartMediaItem returns.
void TQuboVideo::StartPlayback() {
  startPos_ = 0;
  paused_ = false;
  SetPlayState(1);
  if (item_ == nullptr) return;
  // The old mixer is destroyed before RestartMediaItem runs, so the two never act on the item at
  // the same time.
  mixer_.reset();
  mixer_ = RestartMediaItem(*item_, false, Mapped(), fadeTime_);
}

// Assigning the same source returns early and keeps playback. A new source tears down the item,
// the fade and the surface, and sets state 2 directly, so nothing plays until a play state is set
// again.
void TQuboVideo::SetSource(const std::string& v) {
  if (v == source_) return;
  source_ = v;
  SetCurrentSurface(nullptr);
  mixer_.reset();
  DropFading();
  if (item_ != nullptr) MediaBackendOf(*this).Remove(item_);
  item_ = nullptr;
  FreeFrameSurface();
  state_ = 2;
}

void TQuboVideo::ApplyPause() {
  // Pausing pauses the item and sets its volume to -10000. Unpausing in state 1 fades in again
  // from there; in any other state it restores the mapped volume and plays.
  if (paused_ || AniPaused()) {
    if (item_ != nullptr) {
      item_->Pause();
      item_->SetVol(-10000);
    }
  } else if (state_ == 1) {
    if (item_ != nullptr) mixer_ = std::make_unique<TQuboMixerFadein>(item_, false, Mapped(), fadeTime_);
  } else if (item_ != nullptr) {
    item_->SetVol(Mapped());
    item_->Play();
  }
}

// A repeating movie counts as playing whenever it is not paused. Otherwise it plays until its
// position reaches length - 1, so a length of 100 stops counting at position 99. Both values are
// widened to 64 bits before the subtraction.
bool TQuboVideo::Playing() {
  if (paused_ || AniPaused()) return false;
  if (repeat_) return true;
  if (item_ == nullptr) return false;
  return int64_t{item_->GetPosition()} < int64_t{item_->GetLength()} - 1;
}

// ---- Overlay

bool TQuboVideo::OverlayRect(TRect& dest, TRect& src) const {
  // Computes the screen rectangle the overlay occupies, clipped by the parent's bounds and by this
  // control's clip rectangle, together with the matching part of the source in source pixels.
  if (item_ == nullptr) return false;
  const Real zx = zoomX_, zy = zoomY_;
  // A zoom of 0 or less (or NaN) shows nothing: the source would be divided by it.
  if (!(zx > 0) || !(zy > 0)) return false;
  const int32_t sw = item_->GetSourceWidth(), sh = item_->GetSourceHeight();
  const int32_t left = GetAbsLeft(), top = GetAbsTop();
  // The unclipped movie at its zoom: left 100, source width 320 and zoom 2 give right 740.
  const TRect full{left, top, Sat(int64_t{left} + SatRound(sw * zx)), Sat(int64_t{top} + SatRound(sh * zy))};
  TRect shown = full;
  if (const TQuboControl* parent = GetParent()) shown = IntersectRect(shown, parent->GetBounds());
  const TRect clip = GetClipRect();
  if (!clip.IsEmpty()) shown = IntersectRect(shown, clip);
  if (shown.IsEmpty()) return false;
  // Each edge's distance from the full rectangle, in source pixels.
  auto inSource = [](int32_t a, int32_t b, Real zoom) { return SatRound((static_cast<Real>(a) - b) / zoom); };
  // Each trimmed edge is converted back to source pixels. With shown.left 150, full.left 100 and
  // zoom 2, src.left is 25.
  src.left = inSource(shown.left, full.left, zx);
  src.top = inSource(shown.top, full.top, zy);
  // The right-hand trim is subtracted from the source width. With full.right 740, shown.right 700
  // and zoom 2, 20 source pixels are trimmed and src.right is 300.
  src.right = Sat(int64_t{sw} - inSource(full.right, shown.right, zx));
  src.bottom = Sat(int64_t{sh} - inSource(full.bottom, shown.bottom, zy));
  // A false result makes UpdateOverlay hide the item, which also covers a control that is not
  // showing.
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
  // Only the destination is scaled by the display percentage; src stays in source pixels.
  const int32_t s = g_displayScale;
  item_->SetRect(TRect{ScaleCoord(dest.left, s), ScaleCoord(dest.top, s), ScaleCoord(dest.right, s),
                       ScaleCoord(dest.bottom, s)},
                 src);
  item_->SetVisible(true);
}

void TQuboVideo::PositionChanged() {
  // The base call passes the change to children first; this control's overlay is then moved to
  // match.
  TQuboCustomImage::PositionChanged();
  UpdateOverlay();
}

void TQuboVideo::SetVisible(bool v) {
  TQuboCustomImage::SetVisible(v);
  UpdateOverlay();
}

// Only an item that is playing is paused and marked, so LeaveCabinet resumes only what this call
// paused.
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
  // When the base Tick returns true, this returns true at once without touching the item.
  if (TQuboCustomImage::Tick()) return true;
  // An item its manager dropped (the managers cleared or replaced) is forgotten, not used.
  if (item_ != nullptr && !MediaBackendOf(*this).Holds(item_)) {
    if (mixer_ != nullptr && mixer_->Item() == item_) mixer_.reset();
    item_ = nullptr;
  }
  if (item_ != nullptr) {
    if (overlay_ && item_->GetVisible() != IsShowing()) UpdateOverlay();
    const uint32_t now = MediaGameClock();
    // Unsigned subtraction keeps the 33 ms check working across a wrap of the game clock.
    if (now - lastFrameCheck_ >= 33) {
      lastFrameCheck_ = now;
      if (item_->NeedPaint()) Invalidate();
    }
    // While the item stays at its end, this runs on every tick: either the control is scrapped, or
    // an end event is raised each time.
    if (item_->IsEnd() && !repeat_) {
      if (autoScrap_) {
        Scrap();
      } else if (Scene() != nullptr) {
        // Not queued again while one of this movie's end events still waits.
        Scene()->RaiseEvent(*this, PR_ONPLAYEND);
      }
    }
  }
  if (mixer_ != nullptr) {
    TMediaBackend& backend = MediaBackendOf(*this);
    // If the backend dropped the mixer's item, the mixer and fading_ are forgotten without a
    // Remove call.
    if (!backend.Holds(mixer_->Item())) {
      mixer_.reset();
      fading_ = nullptr;
    } else if (mixer_->Step(MediaGameClock())) {
      const bool fadedOut = mixer_->FadesOut();
      mixer_.reset();
      if (fadedOut) {
        DropFading();
        Invalidate();
        return true;
      }
    }
  }
  return false;
}

void TQuboVideo::Paint(TCustomDIBX& surface) {
  // Copies the latest frame row by row into frame_, limited to the smaller of the frame and
  // surface sizes. The pixel buffer must cover stride × (h - 1) + rowBytes; 320×240 with stride
  // 1280 needs 307200 bytes.
  if (item_ != nullptr && frame_ != nullptr) {
    if (const TMovieFrame* f = item_->GetDC()) {
      const int32_t w = std::min(f->width, frame_->Width());
      const int32_t h = std::min(f->height, frame_->Height());
      const int64_t rowBytes = int64_t{w} * 4;
      if (w > 0 && h > 0 && f->stride >= rowBytes &&
          static_cast<int64_t>(f->pixels.size()) >= int64_t{f->stride} * (h - 1) + rowBytes) {
        for (int32_t y = 0; y < h; ++y) {
          uint8_t* row = frame_->Lock(0, y);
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
  // Device loss frees the frame surface. RestoreDevice rebuilds it from the item's source size,
  // after the base has restored.
  FreeFrameSurface();
  TQuboCustomImage::ReleaseDevice();
}

void TQuboVideo::RestoreDevice() {
  TQuboCustomImage::RestoreDevice();
  MakeFrameSurface();
}

// ---- Properties

bool TQuboVideo::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_SOURCE: out = StrOut(source_); return true;
    case PR_DELAY: out = IntOut(fadeTime_); return true;
    case PR_PAUSED: out = BoolOut(paused_); return true;
    case PR_VOLUME: out = IntOut(volume_); return true;
    case PR_REPEAT: out = BoolOut(repeat_); return true;
    case PR_BALANCE: out = IntOut(balance_); return true;
    case PR_ONPLAYEND: out = StrOut(onPlayEnd_); return true;
    case PR_ONIDLE: out = StrOut(onIdle_); return true;
    case PR_AUTOSCRAP: out = BoolOut(autoScrap_); return true;
    case PR_REWINDONLOAD: out = BoolOut(rewindOnLoad_); return true;
    case PR_MUTEONLOAD: out = BoolOut(muteOnLoad_); return true;
    case PR_OVERLAY: out = BoolOut(overlay_); return true;
    case PR_PLAYING: out = BoolOut(Playing()); return true;
    case PR_INDEX: out = IntOut(item_ != nullptr ? item_->GetPosition() : 0); return true;
    // With no item, the length is read from a temporary item that is added and then removed. An
    // empty or missing source gives 0.
    case PR_COUNT: {
      int32_t length = 0;
      if (item_ != nullptr) {
        length = item_->GetLength();
      } else {
        TMediaBackend& backend = MediaBackendOf(*this);
        if (!source_.empty() && backend.SourceExists(source_)) {
          if (TVideoItem* temp = backend.AddVideo(source_, true)) {
            length = temp->GetLength();
            backend.Remove(temp);
          }
        }
      }
      out = IntOut(length);
      return true;
    }
    default: return TQuboCustomImage::GetPropValue(id, out);
  }
}

bool TQuboVideo::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_SOURCE: SetSource(v.s); return true;
    // Only stored; it takes effect at the next fade.
    case PR_DELAY: fadeTime_ = v.i; return true;
    case PR_PAUSED:
      if (paused_ == v.b) return true;
      paused_ = v.b;
      ApplyPause();
      return true;
    case PR_ANIPAUSED: {
      // ApplyPause runs only if the effective pause changed; for a reserved control AniPaused
      // follows the parent, so setting the flag may change nothing.
      const bool before = AniPaused();
      SetAniPaused(v.b);
      if (AniPaused() != before) ApplyPause();
      return true;
    }
    case PR_VOLUME:
      volume_ = v.i;
      if (item_ != nullptr) item_->SetVol(Mapped());
      // A fade-out mixer keeps its own target and is not retargeted.
      if (mixer_ != nullptr && !mixer_->FadesOut()) mixer_->SetTarget(Mapped());
      return true;
    case PR_REPEAT:
      repeat_ = v.b;
      if (item_ != nullptr) {
        item_->SetAutoRepeat(repeat_);
        // Turning repeat on while the movie sits at its end rewinds it to 0 so it plays on.
        if (repeat_ && !paused_ && int64_t{item_->GetPosition()} >= int64_t{item_->GetLength()} - 1) {
          item_->SetPosition(0);
        }
      }
      return true;
    case PR_BALANCE:
      balance_ = ClampBalance(v.i);
      if (item_ != nullptr) item_->SetPan(balance_);
      return true;
    case PR_ONPLAYEND: onPlayEnd_ = v.s; return true;
    case PR_ONIDLE: onIdle_ = v.s; return true;
    case PR_AUTOSCRAP: autoScrap_ = v.b; return true;
    case PR_REWINDONLOAD: rewindOnLoad_ = v.b; return true;
    case PR_MUTEONLOAD: muteOnLoad_ = v.b; return true;
    case PR_OVERLAY:
      // Switching overlay mode rebuilds the item through states 2 and 0. The position is reapplied
      // after state 2 has reset startPos_.
      if (overlay_ == v.b) return true;
      overlay_ = v.b;
      if (item_ != nullptr) {
        const int32_t position = item_->GetPosition();
        SetPlayState(2);
        startPos_ = position;
        SetPlayState(0);
      }
      return true;
    case PR_INDEX:
      // Kept in startPos_ so that an item created later also starts there.
      startPos_ = v.i;
      if (item_ != nullptr) {
        item_->SetPosition(v.i);
        if (!paused_ && !item_->IsPlaying()) item_->Play();
      }
      return true;
    // Read-only: the value is accepted and ignored.
    case PR_COUNT:
    case PR_PLAYING: return true;
    case PR_FLOATZOOMX:
    case PR_FLOATZOOMY:
    case PR_ZOOMX:
    case PR_ZOOMY: {
      // The base stores the zoom first; the overlay is then placed with the new values.
      const bool known = TQuboCustomImage::SetPropValue(id, v);
      UpdateOverlay();
      return known;
    }
    default: return TQuboCustomImage::SetPropValue(id, v);
  }
}

// ---- Record

void TQuboVideo::SaveToStream(RecordWriter& w) const {
  // The field order must match LoadFromStream exactly.
  TQuboCustomImage::SaveToStream(w);
  w.String(source_);
  w.Bool(repeat_);
  w.Bool(autoScrap_);
  w.Bool(paused_);
  w.I32(volume_);
  w.I32(balance_);
  w.I32(fadeTime_);
  // Once a fade-out has begun, item_ is null, so position 0 is written.
  w.I32(item_ != nullptr ? item_->GetPosition() : 0);
  w.U8(state_);
  w.String(onPlayEnd_);
  w.String(onIdle_);
  w.Bool(rewindOnLoad_);
  w.Bool(overlay_);
  w.Bool(muteOnLoad_);
}

void TQuboVideo::LoadFromStream(RecordReader& r, int32_t version) {
  TQuboCustomImage::LoadFromStream(r, version);
  const std::string source = r.String();
  repeat_ = r.Bool();
  autoScrap_ = r.Bool();
  const bool paused = r.Bool();
  volume_ = r.I32();
  balance_ = ClampBalance(r.I32());
  const int32_t fadeTime = r.I32();
  const int32_t position = r.I32();
  const uint8_t state = r.U8();
  onPlayEnd_ = r.String();
  onIdle_ = r.String();
  // Records from older versions lack these fields, and the defaults shown are used instead.
  rewindOnLoad_ = version > 107 ? r.Bool() : false;
  overlay_ = version >= 112 ? r.Bool() : true;
  muteOnLoad_ = version > 128 ? r.Bool() : false;

  // A muted load zeroes the volume before any item exists, so the first Mapped() already uses it.
  if (muteOnLoad_) volume_ = 0;
  // SetSource leaves state 2 with no item, so the play states below start from nothing.
  SetSource(source);
  startPos_ = rewindOnLoad_ ? 0 : position;
  paused_ = paused;
  fadeTime_ = 0;
  // A saved fade-out first gets an item playing through state 0, so state 3 below has an item to
  // fade instead of scrapping the control.
  if (state == 3) SetPlayState(0);
  fadeTime_ = fadeTime;
  SetPlayState(state);
  // Pauses are reapplied so that a paused restored movie is also silenced.
  if (paused_ || AniPaused()) ApplyPause();
}

}  // namespace qubo
