// Rectangle surfaces and their afterimages.

#include "components/box.h"

#include <algorithm>
#include <cmath>

#include "components/imagecommon.h"
#include "render/alphafill.h"
#include "scene/baselist.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {

using namespace imagecommon;

TQuboBox::TQuboBox(TQuboBaseList* scene) : TQuboControl(scene) {}
TQuboBox::~TQuboBox() = default;

void TQuboBox::SetBorderWidth(int32_t v) {
  // An unchanged value returns early, so no repaint is asked for; the other setters follow the
  // same pattern.
  if (v == borderWidth_) return;
  Invalidate();
  borderWidth_ = v;
  Invalidate();
}

void TQuboBox::SetBorderColor(int32_t v) {
  if (v == borderColor_) return;
  Invalidate();
  borderColor_ = v;
  Invalidate();
}

void TQuboBox::SetAlpha(int32_t v) {
  if (v == alpha_) return;
  Invalidate();
  alpha_ = v;
  Invalidate();
  // An afterimage's order is the low byte of its alpha (AfterimageOrder), so an alpha change on an
  // afterimage reorders it.
  if (AfterimageSource() != nullptr) OrderChanged();
}

void TQuboBox::SetSource(const std::string& name) {
  source_ = name;
  film_.reset();
  // Only ".qmt" names make a film; any other name leaves film_ empty after the reset.
  if (HasExtension(name, ".qmt")) film_ = MakeImageFilm(*this, name);
  Invalidate();
}

void TQuboBox::SetRepeat(bool v) {
  if (v == repeat_) return;
  repeat_ = v;
  // Turning repeat on restarts a film that has already ended; turning it off leaves the film as it
  // is.
  if (v && film_ && film_->Ended()) film_->Restart();
}

// This snapshot is what Tick compares against to decide whether the box has moved, resized or
// changed its border.
void TQuboBox::RecordAfterimageState() { blurState_ = TBlurState{Left(), Top(), Width(), Height(), borderWidth_}; }

void TQuboBox::SetBlurSpan(int32_t v) {
  if (v == blurSpan_) return;
  blurSpan_ = v;
  // Resetting the clock and the snapshot restarts the afterimage interval from the current look.
  blurClock_ = 0;
  RecordAfterimageState();
}

void TQuboBox::Paint(TCustomDIBX& surface) {
  const TRect r = GetBounds();
  // Drawn only for alpha 1 to 511: 0, negatives and 512 or more draw nothing, though children are
  // still painted below.
  if (GetVisible() && !r.IsEmpty() && alpha_ > 0 && alpha_ < 512) {
    if (borderWidth_ > 0) {
      if (borderColor_ >= 0) FrameRectAlpha(surface, r, borderWidth_, borderColor_, alpha_);
      if (Color() >= 0) {
        const int64_t b = borderWidth_;
        // The inner fill needs at least one pixel inside the border: width 10 with border 5 gives
        // 10 > 10, false, so nothing is filled. The 64-bit sums keep large coordinates from
        // overflowing.
        if (int64_t{r.right} - r.left > 2 * b && int64_t{r.bottom} - r.top > 2 * b)
          FillRectAlpha(surface,
                        TRect{static_cast<int32_t>(r.left + b), static_cast<int32_t>(r.top + b),
                              static_cast<int32_t>(r.right - b), static_cast<int32_t>(r.bottom - b)},
                        Color(), alpha_);
      }
    } else if (Color() >= 0) {
      FillRectAlpha(surface, r, Color(), alpha_);
    }
  }
  PaintChildren(surface);
}

bool TQuboBox::Tick() {
  // Afterimages are made only when both the span and the delay are positive.
  if (blurSpan_ > 0 && blurDelay_ > 0) {
    blurClock_ = AdvanceClock(blurClock_, *this);
    if (blurClock_ >= blurSpan_) {
      blurClock_ = 0;
      const TBlurState was = blurState_;
      RecordAfterimageState();
      // A new afterimage appears only when the position, size or border differ from the last
      // snapshot, and only for a box in a scene that is not reserved.
      if (!(was == blurState_) && Scene() != nullptr && !IsReserved()) Scene()->New<TQuboBlurBox>(*this)->Place(*this);
    }
  }
  return TQuboControl::Tick();
}

bool TQuboBox::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_BORDERWIDTH:
      out = IntValue(borderWidth_);
      return true;
    case PR_BORDERCOLOR:
      out = IntValue(borderColor_);
      return true;
    case PR_PAUSED:
      out = BoolValue(paused_);
      return true;
    default:
      // The first helper that recognises the id handles it, and the base control comes last.
      return GetAfterimageProp(id, out, alpha_, blurSpan_, blurDelay_) ||
             GetPlaybackProp(id, out, {source_, repeat_, onPlayEnd_, autoScrap_, onIdle_}) ||
             TQuboControl::GetPropValue(id, out);
  }
}

bool TQuboBox::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_BORDERWIDTH:
      SetBorderWidth(v.i);
      return true;
    case PR_BORDERCOLOR:
      SetBorderColor(v.i);
      return true;
    case PR_PAUSED:
      paused_ = v.b;
      return true;
    default:
      return SetAfterimageProp(*this, id, v, blurDelay_) ||
             SetPlaybackProp(*this, id, v, {source_, repeat_, onPlayEnd_, autoScrap_, onIdle_}) ||
             TQuboControl::SetPropValue(id, v);
  }
}

void TQuboBox::Sync(TRecordSync& s) {
  TQuboControl::Sync(s);
  s.I32s({}, borderWidth_, borderColor_, alpha_);
  s.String(onIdle_, After(103));
  // The source makes its film as soon as it is read, before the fields that follow it.
  std::string source = s.Writing() ? source_ : std::string();
  s.String(source, After(103));
  if (s.Reading() && s.Has(After(103))) SetSource(source);
  s.Bool(repeat_, After(103)), s.Bool(autoScrap_, After(103));
  s.String(onPlayEnd_, After(103));
  s.Bool(paused_, After(103));
  bool aniPaused = s.Writing() && AniPaused();
  s.Bool(aniPaused, After(103));
  if (s.Reading() && s.Has(After(103))) SetAniPaused(aniPaused);
  s.I32s(After(139), blurSpan_, blurDelay_);
  // Snapshotting after a read keeps the first tick from taking the loaded position as a change.
  if (s.Reading()) RecordAfterimageState();
}

// ---- TQuboBlurBox

TQuboBlurBox::TQuboBlurBox(TQuboBaseList* scene, TQuboBox& src) : TQuboBox(scene), source_(src.Handle()) {
  // The afterimage fades for the source's blur delay, starting from an alpha derived from the
  // source's.
  fadeTime_ = src.BlurDelay();
  startAlpha_ = BoxAfterimageAlpha(src.Alpha());
  alpha_ = startAlpha_;
  borderWidth_ = src.BorderWidth();
  borderColor_ = src.BorderColor();
}

void TQuboBlurBox::Place(TQuboBox& src) {
  PlaceBehind(*this, src);
  SetColor(src.Color());
  PlaceOver(*this, src);
}

const TQuboControl* TQuboBlurBox::AfterimageSource() const { return ResolveSource(*this, source_); }

bool TQuboBlurBox::GetPropValue(TPropId id, TPropValue& out) {
  if (id == PR_DELAY) {
    out = IntValue(fadeTime_);
    return true;
  }
  return TQuboBox::GetPropValue(id, out);
}

bool TQuboBlurBox::SetPropValue(TPropId id, const TPropValue& v) {
  if (id == PR_DELAY) {
    fadeTime_ = v.i;
    return true;
  }
  return TQuboBox::SetPropValue(id, v);
}

bool TQuboBlurBox::Tick() {
  fadeClock_ = AdvanceClock(fadeClock_, *this);
  // Returning true ends the afterimage once the fade time is reached; a fade time of 0 or less
  // returns here on the first tick, before the division below.
  if (fadeClock_ >= fadeTime_) return true;
  const double part = static_cast<double>(fadeClock_) / fadeTime_;
  // Only the low byte of the start alpha fades out. For example, start 456 (low byte 200) at half
  // the fade time gives 456 - 100 = 356.
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(startAlpha_) & 0xFF);
  SetAlpha(startAlpha_ - static_cast<int32_t>(std::lround(part * low)));
  return false;
}

}  // namespace qubo
