// The gauge: properties, the animation of value changes, painting and the record.

#include <algorithm>
#include <cmath>

#include "components/imagecommon.h"
#include "components/kinds.h"
#include "components/slider.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "support/recordsync.h"

namespace qubo {


namespace {

// trunc(v) held to the 32-bit range (NaN: 0).
int32_t Trunc32(double v) {
  // The NaN test must come first because every comparison with NaN is false. Values at or past
  // either end are caught before the cast, which is only defined for values that fit in 32 bits.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

TQuboObject* MakeGauge(TQuboBaseList& scene) { return scene.New<TQuboGauge>(); }

// With no image loaded yet, the layout gives a 0 by 0 control.
TQuboGauge::TQuboGauge(TQuboBaseList* scene) : TQuboControl(scene) { UpdateLayout(); }

TQuboGauge::~TQuboGauge() = default;

bool TQuboGauge::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_SOURCE: out = StrValue(bar_.Source()); return true;
    case PR_MIN: out = IntValue(min_); return true;
    case PR_MAX: out = IntValue(max_); return true;
    case PR_VALUE: out = IntValue(Value()); return true;
    case PR_ALPHA: out = IntValue(alpha_); return true;
    case PR_PAUSED: out = BoolValue(paused_); return true;
    case PR_ORIENTATION: out = IntValue(orientation_); return true;
    case PR_REVERSE: out = BoolValue(reverse_); return true;
    case PR_DELAY: out = IntValue(animTime_); return true;
    case PR_DURATION: out = IntValue(trailWait_); return true;
    case PR_BARSIZE: out = IntValue(barSize_); return true;
    case PR_ONIDLE: out = StrValue(onIdle_); return true;
    // True only while a decrease or an increase is still being animated.
    case PR_PLAYING: out = BoolValue(mode_ != GM_STILL); return true;
    default: return TQuboControl::GetPropValue(id, out);
  }
}

bool TQuboGauge::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_SOURCE: SetSource(v.s); return true;
    case PR_MIN: SetMin(v.i); return true;
    case PR_MAX: SetMax(v.i); return true;
    case PR_VALUE: SetValue(v.i); return true;
    case PR_ALPHA: SetAlpha(v.i); return true;
    case PR_PAUSED: paused_ = v.b; return true;
    case PR_ORIENTATION: SetOrientation(static_cast<uint8_t>(v.i)); return true;
    case PR_REVERSE: SetReverse(v.b); return true;
    case PR_DELAY: animTime_ = v.i; return true;
    case PR_DURATION: trailWait_ = v.i; return true;
    case PR_BARSIZE: SetBarSize(v.i); return true;
    case PR_ONIDLE: onIdle_ = v.s; return true;
    // A write is accepted but changes nothing.
    case PR_PLAYING: return true;  // read-only
    default: return TQuboControl::SetPropValue(id, v);
  }
}

void TQuboGauge::SetSource(const std::string& name) {
  // Loading the same name again is skipped. Invalidating before and after the load covers both the
  // old and the new size.
  if (name == bar_.Source()) return;
  Invalidate();
  bar_.Load(Scene(), &bar_, name);
  UpdateLayout();
  Invalidate();
}

// The minimum is tested first, so an inverted range gives the minimum. For example, min 10, max 5
// and value 7 read back as 10.
int32_t TQuboGauge::Value() const {
  if (value_ < min_) return min_;
  if (value_ > max_) return max_;
  return value_;
}

void TQuboGauge::Finish() {
  shown_ = Value();
  trail_ = 0;
  mode_ = GM_STILL;
  Invalidate();
}

void TQuboGauge::SetMin(int32_t v) {
  if (v == min_) return;
  min_ = v;
  // The animation ran over the old range: the held value is shown at once.
  Finish();
}

void TQuboGauge::SetMax(int32_t v) {
  if (v == max_) return;
  max_ = v;
  Finish();
}

void TQuboGauge::SetValue(int32_t v) {
  // The test is on the stored value, but old and now are both held to the range. A change that
  // stays outside the range gives old == now and takes the increasing branch, which the next Tick
  // finishes at once.
  if (v == value_) return;
  const int32_t old = Value();
  value_ = v;
  const int32_t now = Value();
  // Example with range 0..100: a change from 80 to 30 shows 30 at once, with a 50-unit trailing
  // stretch that waits trailWait_ before it shrinks.
  if (now < old) {
    shown_ = now;
    trail_ = Clamp32(int64_t{old} - now);
    animated_ = trail_;
    wait_ = trailWait_;
    mode_ = GM_DECREASING;
  } else {
    trail_ = 0;
    // An increase starts from whatever is shown now, so it also cuts short a running decrease and
    // drops its trail.
    animated_ = shown_;
    mode_ = GM_INCREASING;
  }
  Invalidate();
}

void TQuboGauge::SetAlpha(int32_t v) {
  if (v == alpha_) return;
  alpha_ = v;
  Invalidate();
}

void TQuboGauge::SetOrientation(uint8_t v) {
  if (v == orientation_) return;
  Invalidate();
  orientation_ = v;
  UpdateLayout();
  Invalidate();
}

void TQuboGauge::SetReverse(bool v) {
  if (v == reverse_) return;
  reverse_ = v;
  Invalidate();
}

void TQuboGauge::SetBarSize(int32_t v) {
  if (v == barSize_) return;
  Invalidate();
  barSize_ = v;
  UpdateLayout();
  Invalidate();
}

void TQuboGauge::UpdateLayout() {
  if (bar_.HasImage()) {
    const int64_t cellLength = Vertical() ? bar_.CellHeight() : bar_.CellWidth();
    // A PR_BARSIZE above 0 replaces the cell's length along the axis; the thickness always comes
    // from the cell.
    barLength_ = barSize_ > 0 ? barSize_ : cellLength;
    barThickness_ = Vertical() ? bar_.CellWidth() : bar_.CellHeight();
  } else {
    barLength_ = barThickness_ = 0;
  }
  SetWidth(Clamp32(Vertical() ? barThickness_ : barLength_));
  SetHeight(Clamp32(Vertical() ? barLength_ : barThickness_));
}

int64_t TQuboGauge::FilledLength() const {
  const int64_t range = Range();
  if (range <= 0) return 0;
  // Example: min 0, max 200, shown 50 and a 120-pixel bar give f = 0.25, so 30 pixels are filled.
  const long double f = static_cast<long double>(int64_t{shown_} - min_) / static_cast<long double>(range);
  // A shown value outside the range (a record's, or one set before the range changed) fills
  // no more than the bar.
  return std::clamp<int64_t>(RoundEven64(static_cast<long double>(barLength_) * f), 0, barLength_);
}

int64_t TQuboGauge::TrailingLength() const { return TrailingAfter(FilledLength()); }

int64_t TQuboGauge::TrailingAfter(int64_t filled) const {
  const int64_t range = Range();
  if (range <= 0 || trail_ == 0) return 0;
  const long double f = static_cast<long double>(trail_) / static_cast<long double>(range);
  // The cap of barLength_ - filled keeps the fill and the trail together within the bar. Example:
  // a 120-pixel bar, 30 filled, and trail 100 of a range of 200 give 60 pixels.
  return std::clamp<int64_t>(RoundEven64(static_cast<long double>(barLength_) * f), 0, barLength_ - filled);
}

bool TQuboGauge::Tick() {
  if (TQuboControl::Tick()) return true;
  if (mode_ == GM_STILL || Scene() == nullptr) return false;
  const int64_t range = Range();
  const double e = Scene()->FrameElapsed();
  const bool runs = animTime_ > 0 && range > 0;
  // Speed is range units per unit of elapsed time, so a full sweep lasts animTime_. Example: range
  // 100, animTime_ 500 and e 20 give a step of 4.
  const double speed = runs ? static_cast<double>(range) / animTime_ : 0;
  if (mode_ == GM_DECREASING) {
    // The trailing wait counts down first; the stretch only begins to shrink once it has run out.
    if (wait_ > 0) {
      wait_ = Clamp32(int64_t{wait_} - static_cast<int64_t>(e));
      return false;
    }
    // With no animation time or an empty range, the change completes at once.
    if (!runs) {
      Finish();
      return false;
    }
    animated_ -= speed * e;
    // animated_ keeps the fractional progress that trail_ and shown_ drop when truncated.
    trail_ = Trunc32(animated_);
    if (trail_ < 1) Finish();
    Invalidate();
  } else if (mode_ == GM_INCREASING) {
    if (!runs) {
      Finish();
      return false;
    }
    animated_ += speed * e;
    shown_ = Trunc32(animated_);
    // Reaching or passing the target snaps to the exact held value.
    if (shown_ >= Value()) Finish();
    Invalidate();
  }
  return false;
}

TBarPlace TQuboGauge::PlaceAt(int64_t L, int64_t T) const {
  TBarPlace p;
  p.vertical = Vertical();
  p.rect = p.vertical ? TRect64{L, T, L + barThickness_, T + barLength_} : TRect64{L, T, L + barLength_, T + barThickness_};
  // The fill starts at the left (vertical: the bottom); reversed, at the other end, mirrored.
  p.anchorAtEnd = p.vertical != reverse_;
  p.flip = reverse_;
  return p;
}

void TQuboGauge::Paint(TCustomDIBX& surface) {
  const TRect r = GetBounds();
  // With no area, no visible part or no image, nothing is drawn, children included.
  if (Width() <= 0 || Height() <= 0 || IntersectRect(r, surface.ClipRect()).IsEmpty() || !bar_.HasImage()) return;
  const TBarPlace bar = PlaceAt(r.left, r.top);
  const int64_t filled = FilledLength(), trailing = TrailingAfter(filled);
  // Cell 0 covers 0 up to filled, and cell 1 covers the trailing stretch right after it.
  DrawBarStretch(surface, bar_, 0, bar, 0, filled, alpha_);
  DrawBarStretch(surface, bar_, 1, bar, filled, filled + trailing, alpha_);
  PaintChildren(surface);
}

void TQuboGauge::Sync(TRecordSync& s) {
  TQuboControl::Sync(s);
  // Fields are read back in the order they are written. The source is sent only when writing, and
  // is loaded after reading.
  std::string source = s.Writing() ? bar_.Source() : std::string();
  s.String(source);
  if (s.Reading()) bar_.Load(Scene(), &bar_, source);
  s.I32s({}, min_, max_, value_, alpha_);
  s.Bool(paused_);
  s.U8(orientation_);
  s.I32s({}, animTime_, trailWait_);
  s.Bool(reverse_);
  s.String(onIdle_, After(124));
  s.I32(barSize_, After(127));
  if (s.Reading()) {
    // After reading, the layout is rebuilt from the loaded source, orientation and bar size. Any
    // animation is dropped, so the gauge is still.
    UpdateLayout();
    // The shown value is the value as read back: a stored value outside the range shows the
    // nearest end.
    animated_ = 0;
    wait_ = 0;
    Finish();
  }
}

}  // namespace qubo
