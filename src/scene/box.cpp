// Rectangle surfaces and their afterimages.

#include "scene/box.h"

#include <algorithm>
#include <cmath>

#include "scene/baselist.h"
#include "support/record.h"

namespace qubo {
namespace {

// Wraps an integer as a property value tagged PT_INT; BoolOut and StrOut below do the same for
// flags and strings.
TPropValue IntOut(int32_t v) {
  TPropValue p;
  p.type = PT_INT, p.i = v;
  return p;
}
TPropValue BoolOut(bool v) {
  TPropValue p;
  p.type = PT_BOOL, p.b = v;
  return p;
}
TPropValue StrOut(const std::string& v) {
  TPropValue p;
  p.type = PT_STR, p.s = v;
  return p;
}

// Each 8-bit channel multiplied by s and divided by 256.
int32_t ScaleColor(int32_t c, uint32_t s) {
  const uint32_t u = static_cast<uint32_t>(c);
  uint32_t out = 0;
  // Only the low three bytes are kept, so any top byte is dropped. Example: c = 0x804020, s = 128
  // gives 0x402010. The callers pass s from 0 to 255, so no channel goes past 0xFF.
  for (int i = 0; i < 3; ++i) out |= ((((u >> (8 * i)) & 0xFF) * s) >> 8) << (8 * i);
  return static_cast<int32_t>(out);
}

}  // namespace

TQuboBox::TQuboBox(TQuboBaseList* scene) : TQuboControl(scene) {}
TQuboBox::~TQuboBox() = default;

void TQuboBox::SetBorderWidth(int32_t v) {
  if (v == borderWidth_) return;
  // The box is invalidated before and after the change, so the area drawn with the old value and
  // the area drawn with the new one are both repainted. An equal value returns early and repaints
  // nothing.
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
  // OrderChanged runs only when AfterimageSource resolves. For a TQuboBlurBox that means its
  // source box still exists.
  if (AfterimageSource() != nullptr) OrderChanged();
}

void TQuboBox::SetSource(const std::string& name) {
  // There is no early return, so setting the same name again drops the film and makes a new one.
  // Only names with the .qmt extension get a film; any other name leaves none.
  source_ = name;
  film_.reset();
  if (HasExtension(name, ".qmt")) film_ = MakeImageFilm(*this, name);
  Invalidate();
}

void TQuboBox::SetRepeat(bool v) {
  if (v == repeat_) return;
  repeat_ = v;
  // Turning repeat on restarts a film that has already ended. Turning it off leaves a playing film
  // alone.
  if (v && film_ && film_->Ended()) film_->Restart();
}

// This snapshot of position, size and border width is what Tick compares against to decide whether
// the box changed since the last afterimage.
void TQuboBox::RecordAfterimageState() { blurState_ = TBlurState{Left(), Top(), Width(), Height(), borderWidth_}; }

void TQuboBox::SetBlurSpan(int32_t v) {
  if (v == blurSpan_) return;
  blurSpan_ = v;
  // The clock and the snapshot are reset, so the next afterimage is timed and compared from this
  // moment.
  blurClock_ = 0;
  RecordAfterimageState();
}

void TQuboBox::Paint(TCustomDIBX& surface) {
  const TRect r = GetBounds();
  // Alpha 255 draws opaque, 1 to 254 blends, and 256 to 511 adds the colour scaled by alpha minus
  // 256. For example, 384 adds the colour at half strength. At 0 or 512 and above the box itself
  // is skipped, but its children are still painted.
  if (GetVisible() && !r.IsEmpty() && alpha_ > 0 && alpha_ < 512) {
    const uint32_t a = static_cast<uint32_t>(alpha_);
    auto frame = [&](const TRect& rc, int32_t width, int32_t colour) {
      if (alpha_ == 255)
        surface.FrameRect(rc, width, static_cast<uint32_t>(surface.ColorToPixel(colour)));
      else if (alpha_ < 255)
        surface.FrameRectBlend(rc, width, a, static_cast<uint32_t>(surface.ColorToPixel(colour)));
      else
        surface.FrameRectAdd(rc, width, static_cast<uint32_t>(surface.ColorToPixel(ScaleColor(colour, a - 256))));
    };
    auto fill = [&](const TRect& rc, int32_t colour) {
      if (rc.IsEmpty()) return;
      if (alpha_ == 255)
        surface.FillRect(rc, static_cast<uint32_t>(surface.ColorToPixel(colour)));
      else if (alpha_ < 255)
        surface.FillRectBlend(rc, static_cast<uint32_t>(surface.ColorToPixel(colour)), a);
      else
        surface.FillRectAdd(rc, static_cast<uint32_t>(surface.ColorToPixel(ScaleColor(colour, a - 256))));
    };
    if (borderWidth_ > 0) {
      // A negative colour means that part is not drawn.
      if (borderColor_ >= 0) frame(r, borderWidth_, borderColor_);
      if (Color() >= 0) {
        const int64_t b = borderWidth_;
        // The interior is filled only when the box is wider and taller than twice the border.
        // Example: a 10 by 10 box with border 5 gets only its frame. The 64-bit arithmetic keeps
        // large borders from overflowing.
        if (int64_t{r.right} - r.left > 2 * b && int64_t{r.bottom} - r.top > 2 * b)
          fill(TRect{static_cast<int32_t>(r.left + b), static_cast<int32_t>(r.top + b),
                     static_cast<int32_t>(r.right - b), static_cast<int32_t>(r.bottom - b)},
               Color());
      }
    } else if (Color() >= 0) {
      fill(r, Color());
    }
  }
  PaintChildren(surface);
}

bool TQuboBox::Tick() {
  if (blurSpan_ > 0 && blurDelay_ > 0) {
    // Afterimages are made only while both span and delay are positive. The clock saturates at
    // INT32_MAX rather than wrapping.
    blurClock_ = static_cast<int32_t>(std::min<int64_t>(int64_t{blurClock_} + FrameElapsedOf(*this), INT32_MAX));
    if (blurClock_ >= blurSpan_) {
      // Any time past the span is discarded. With a span of 50 and 20 ms ticks, the clock reads
      // 20, 40, 60, then restarts from 0.
      blurClock_ = 0;
      const TBlurState was = blurState_;
      RecordAfterimageState();
      // An afterimage is made only when the snapshot changed and the box is not reserved. A box
      // that stays still makes none.
      if (!(was == blurState_) && Scene() != nullptr && !IsReserved()) Scene()->New<TQuboBlurBox>(*this)->Place(*this);
    }
  }
  return TQuboControl::Tick();
}

bool TQuboBox::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_SOURCE:
      out = StrOut(source_);
      return true;
    case PR_BORDERWIDTH:
      out = IntOut(borderWidth_);
      return true;
    case PR_BORDERCOLOR:
      out = IntOut(borderColor_);
      return true;
    case PR_ALPHA:
      out = IntOut(alpha_);
      return true;
    case PR_PAUSED:
      out = BoolOut(paused_);
      return true;
    case PR_REPEAT:
      out = BoolOut(repeat_);
      return true;
    case PR_ONPLAYEND:
      out = StrOut(onPlayEnd_);
      return true;
    case PR_AUTOSCRAP:
      out = BoolOut(autoScrap_);
      return true;
    case PR_ONIDLE:
      out = StrOut(onIdle_);
      return true;
    case PR_BLURSPAN:
      out = IntOut(blurSpan_);
      return true;
    case PR_BLURDELAY:
      out = IntOut(blurDelay_);
      return true;
    default:
      return TQuboControl::GetPropValue(id, out);
  }
}

bool TQuboBox::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_SOURCE:
      SetSource(v.s);
      return true;
    case PR_BORDERWIDTH:
      SetBorderWidth(v.i);
      return true;
    case PR_BORDERCOLOR:
      SetBorderColor(v.i);
      return true;
    case PR_ALPHA:
      SetAlpha(v.i);
      return true;
    case PR_PAUSED:
      paused_ = v.b;
      return true;
    case PR_REPEAT:
      SetRepeat(v.b);
      return true;
    case PR_ONPLAYEND:
      onPlayEnd_ = v.s;
      return true;
    case PR_AUTOSCRAP:
      autoScrap_ = v.b;
      return true;
    case PR_ONIDLE:
      onIdle_ = v.s;
      return true;
    case PR_BLURSPAN:
      SetBlurSpan(v.i);
      return true;
    case PR_BLURDELAY:
      blurDelay_ = v.i;
      return true;
    default:
      return TQuboControl::SetPropValue(id, v);
  }
}

void TQuboBox::SaveToStream(RecordWriter& w) const {
  TQuboControl::SaveToStream(w);
  // The write order must match LoadFromStream field for field.
  w.I32(borderWidth_), w.I32(borderColor_), w.I32(alpha_);
  w.String(onIdle_);
  w.String(source_);
  w.Bool(repeat_), w.Bool(autoScrap_);
  w.String(onPlayEnd_);
  w.Bool(paused_);
  w.Bool(AniPaused());
  w.I32(blurSpan_), w.I32(blurDelay_);
}

void TQuboBox::LoadFromStream(RecordReader& r, int32_t version) {
  TQuboControl::LoadFromStream(r, version);
  borderWidth_ = r.I32(), borderColor_ = r.I32(), alpha_ = r.I32();
  // Version 103 and older records stop after alpha. Versions up to 139 lack the blur fields, which
  // keep their current values.
  if (version > 103) {
    onIdle_ = r.String();
    SetSource(r.String());
    repeat_ = r.Bool(), autoScrap_ = r.Bool();
    onPlayEnd_ = r.String();
    paused_ = r.Bool();
    SetAniPaused(r.Bool());
  }
  if (version > 139) blurSpan_ = r.I32(), blurDelay_ = r.I32();
  // Taking the snapshot after reading means the first Tick compares against the loaded bounds.
  RecordAfterimageState();
}

// ---- TQuboBlurBox

TQuboBlurBox::TQuboBlurBox(TQuboBaseList* scene, TQuboBox& src) : TQuboBox(scene), source_(src.Handle()) {
  // The source's blur delay becomes this afterimage's fade time.
  fadeTime_ = src.BlurDelay();
  startAlpha_ = BoxAfterimageAlpha(src.Alpha());
  alpha_ = startAlpha_;
  borderWidth_ = src.BorderWidth();
  borderColor_ = src.BorderColor();
}

void TQuboBlurBox::Place(TQuboBox& src) {
  if (Scene() != nullptr) SetName(FirstFreeName(*Scene(), src.Name()));
  SetParent(src.GetParent());
  // The subtraction is done unsigned, so INT32_MIN wraps to INT32_MAX instead of overflowing.
  SetPriority(static_cast<int32_t>(static_cast<uint32_t>(src.Priority()) - 1u));
  SetColor(src.Color());
  SetMouseMask(IM_ALL);
  SetBounds(src.Left(), src.Top(), src.Width(), src.Height());
  Invalidate();
}

const TQuboControl* TQuboBlurBox::AfterimageSource() const {
  // The source is kept as a handle, so this is null once the source box is destroyed.
  return Scene() != nullptr ? Scene()->ResolveControl(source_) : nullptr;
}

bool TQuboBlurBox::GetPropValue(TPropId id, TPropValue& out) {
  if (id == PR_DELAY) {
    out = IntOut(fadeTime_);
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
  fadeClock_ = static_cast<int32_t>(std::min<int64_t>(int64_t{fadeClock_} + FrameElapsedOf(*this), INT32_MAX));
  // A zero or negative fade time returns true on the first tick, before the division. This Tick
  // never calls TQuboBox::Tick, so an afterimage neither spawns afterimages nor ticks its
  // children.
  if (fadeClock_ >= fadeTime_) return true;
  const double part = static_cast<double>(fadeClock_) / fadeTime_;
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(startAlpha_) & 0xFF);
  // Only the low byte of the start alpha fades out. Example: start 300 has low byte 44, so halfway
  // through alpha is 278. Start 200 reaches 100 halfway.
  SetAlpha(startAlpha_ - static_cast<int32_t>(std::lround(part * low)));
  return false;
}

}  // namespace qubo
