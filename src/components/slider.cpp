// The slider and the scroll bar: properties, layout, hit tests, mouse and keys, painting and
// the record.

#include "components/slider.h"

#include <algorithm>

#include "components/imagecommon.h"
#include "components/kinds.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "support/recordsync.h"

namespace qubo {


namespace {

constexpr int32_t kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40;

// Takes a 64-bit value so callers can add or subtract before clamping without 32-bit overflow; lo
// is tested first, so lo above hi answers lo.
int32_t ClampTo(int64_t v, int32_t lo, int32_t hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return static_cast<int32_t>(v);
}

}  // namespace

TQuboObject* MakeSlider(TQuboBaseList& scene) { return scene.New<TQuboSlider>(); }
TQuboObject* MakeScrollbar(TQuboBaseList& scene) { return scene.New<TQuboScrollbar>(); }

TQuboSlider::TQuboSlider(TQuboBaseList* scene) : TQuboSlider(scene, false) {}

// UpdateLayout gives a new control its size and thumb position from still-empty strips, 0 by 0
// until a bar source loads.
TQuboSlider::TQuboSlider(TQuboBaseList* scene, bool scrollBar) : TQuboControl(scene), scrollBar_(scrollBar) {
  UpdateLayout();
}

TQuboSlider::~TQuboSlider() = default;

// ---- Properties

bool TQuboSlider::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_SOURCE: out = StrValue(bar_.Source()); return true;
    case PR_THUMBSOURCE: out = StrValue(thumb_.Source()); return true;
    case PR_BUTTONSOURCE: out = StrValue(buttons_.Source()); return true;
    case PR_MIN: out = IntValue(min_); return true;
    case PR_MAX: out = IntValue(max_); return true;
    // Reports the clamped value, not the stored one.
    case PR_VALUE: out = IntValue(Value()); return true;
    case PR_SMALLCHANGE: out = IntValue(smallChange_); return true;
    case PR_ALPHA: out = IntValue(alpha_); return true;
    case PR_PAUSED: out = BoolValue(paused_); return true;
    case PR_ORIENTATION: out = IntValue(orientation_); return true;
    case PR_BARSIZE: out = IntValue(barSize_); return true;
    case PR_CAPTUREMASK: out = BoolValue(captureMask_); return true;
    case PR_CAPMASKLEVEL: out = IntValue(capMaskLevel_); return true;
    case PR_ONNOTIFY: out = StrValue(onNotify_); return true;
    case PR_ONHOLD: out = StrValue(onHold_); return true;
    case PR_ONRELEASE: out = StrValue(onRelease_); return true;
    case PR_ONIDLE: out = StrValue(onIdle_); return true;
    // Large change belongs only to scroll bars; a slider passes it on to the base class as it
    // would any property of its own it does not handle.
    case PR_LARGECHANGE:
      if (!scrollBar_) break;
      out = IntValue(largeChange_);
      return true;
    default: break;
  }
  return TQuboControl::GetPropValue(id, out);
}

bool TQuboSlider::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_SOURCE: SetBarSource(v.s); return true;
    case PR_THUMBSOURCE: SetThumbSource(v.s); return true;
    case PR_BUTTONSOURCE: SetButtonSource(v.s); return true;
    case PR_MIN: SetMin(v.i); return true;
    case PR_MAX: SetMax(v.i); return true;
    // Stored unclamped, and Value() clamps on read: with min 0 and max 10 a value of 15 reads as
    // 10, and reads as 15 again once max becomes 20.
    case PR_VALUE: SetValue(v.i); return true;
    case PR_SMALLCHANGE: smallChange_ = v.i; return true;
    case PR_ALPHA: SetAlpha(v.i); return true;
    case PR_PAUSED: paused_ = v.b; return true;
    case PR_ORIENTATION: SetOrientation(static_cast<uint8_t>(v.i)); return true;
    case PR_BARSIZE: SetBarSize(v.i); return true;
    case PR_CAPTUREMASK: captureMask_ = v.b; return true;
    case PR_CAPMASKLEVEL: capMaskLevel_ = v.i; return true;
    case PR_ONNOTIFY: onNotify_ = v.s; return true;
    case PR_ONHOLD: onHold_ = v.s; return true;
    case PR_ONRELEASE: onRelease_ = v.s; return true;
    case PR_ONIDLE: onIdle_ = v.s; return true;
    case PR_LARGECHANGE:
      if (!scrollBar_) break;
      largeChange_ = v.i;
      return true;
    default: break;
  }
  return TQuboControl::SetPropValue(id, v);
}

void TQuboSlider::LoadStrip(TValueStrip& strip, const std::string& name) {
  // Invalidated before and after, so both the old and the new bounds are repainted; UpdateLayout
  // in between resizes the control from the new strip.
  Invalidate();
  strip.Load(Scene(), &strip, name);
  UpdateLayout();
  Invalidate();
}

void TQuboSlider::SetBarSource(const std::string& name) {
  // Reloads only when the name changes.
  if (name != bar_.Source()) LoadStrip(bar_, name);
}
void TQuboSlider::SetThumbSource(const std::string& name) {
  if (name != thumb_.Source()) LoadStrip(thumb_, name);
}
void TQuboSlider::SetButtonSource(const std::string& name) {
  if (name != buttons_.Source()) LoadStrip(buttons_, name);
}

void TQuboSlider::SetMin(int32_t v) {
  if (v == min_) return;
  min_ = v;
  UpdateThumb();
}

void TQuboSlider::SetMax(int32_t v) {
  if (v == max_) return;
  max_ = v;
  UpdateThumb();
}

int32_t TQuboSlider::Value() const {
  if (value_ < min_) return min_;
  if (value_ > max_) return max_;
  return value_;
}

void TQuboSlider::SetValue(int32_t v) {
  if (v == value_) return;
  value_ = v;
  UpdateThumb();
}

void TQuboSlider::SetValueNotify(int32_t v) {
  // Compared with the clamped value, and every caller here passes a value already clamped to the
  // range. The event carries the new value as text and is queued only when an OnNotify handler is
  // set.
  if (v == Value()) return;
  SetValue(v);
  if (!onNotify_.empty()) QueueEvent(PR_ONNOTIFY, {std::to_string(Value())});
}

void TQuboSlider::SetAlpha(int32_t v) {
  if (v == alpha_) return;
  alpha_ = v;
  Invalidate();
}

void TQuboSlider::SetOrientation(uint8_t v) {
  if (v == orientation_) return;
  // Invalidated on the old bounds before the change and on the new bounds after it.
  Invalidate();
  orientation_ = v;
  UpdateLayout();
  Invalidate();
}

void TQuboSlider::SetBarSize(int32_t v) {
  if (v == barSize_) return;
  Invalidate();
  barSize_ = v;
  UpdateLayout();
  Invalidate();
}

void TQuboSlider::QueueEvent(TPropId id, std::vector<std::string> args) {
  // Without a scene, the event is dropped.
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, id, std::move(args));
}

// ---- Geometry

int64_t TQuboSlider::ThumbLength() const { return Vertical() ? thumb_.CellHeight() : thumb_.CellWidth(); }
int64_t TQuboSlider::ThumbThickness() const { return Vertical() ? thumb_.CellWidth() : thumb_.CellHeight(); }

// A scroll bar's thumb moves inside the bar, so its track is the bar less the thumb; a slider's
// thumb is centred on the bar's ends and travels its full length. A bar of 200 and a thumb of 20
// give 180 and 200.
int64_t TQuboSlider::Track() const { return scrollBar_ ? barLength_ - ThumbLength() : barLength_; }

// Along the bar the control spans the bar, two buttons and, for a slider, one thumb length. A
// horizontal slider with a 200 bar, a 20-wide thumb and 16-wide buttons is 252 wide, and its
// height is the thickest of bar, thumb and buttons. A barSize_ above 0 overrides the strip's cell
// length, and without a bar image the control is 0 by 0.
void TQuboSlider::UpdateLayout() {
  int64_t w = 0, h = 0;
  if (bar_.HasImage()) {
    const int64_t cellLength = Vertical() ? bar_.CellHeight() : bar_.CellWidth();
    barLength_ = barSize_ > 0 ? barSize_ : cellLength;
    barThickness_ = Vertical() ? bar_.CellWidth() : bar_.CellHeight();
    const int64_t thumbAlong = scrollBar_ ? 0 : ThumbLength();
    const int64_t buttonAlong = Vertical() ? buttons_.CellHeight() : buttons_.CellWidth();
    const int64_t buttonAcross = Vertical() ? buttons_.CellWidth() : buttons_.CellHeight();
    const int64_t along = barLength_ + thumbAlong + 2 * buttonAlong;
    const int64_t across = std::max({barThickness_, ThumbThickness(), buttonAcross});
    (Vertical() ? h : w) = along;
    (Vertical() ? w : h) = across;
  } else {
    barLength_ = barThickness_ = 0;
  }
  SetWidth(Clamp32(w));
  SetHeight(Clamp32(h));
  UpdateThumb();
}

void TQuboSlider::UpdateThumb() {
  const int64_t range = Range(), track = Track();
  int32_t pos = 0;
  // No range or no track (a thumb longer than a scroll bar's bar): the thumb stays at 0.
  if (range > 0 && track > 0) {
    // Rounds half to even the value's share of the range times the track: with min 0, value 5 of a
    // Range() of 10 on a 180 track gives 90.
    const long double f = static_cast<long double>(int64_t{Value()} - min_) / static_cast<long double>(range);
    pos = Clamp32(RoundEven64(f * static_cast<long double>(track)));
  }
  // Only a moved thumb repaints, first at its old place and then at its new one.
  if (pos == thumbPos_) return;
  Invalidate();
  thumbPos_ = pos;
  Invalidate();
}

TBarPlace TQuboSlider::BarPlaceAt(int64_t L, int64_t T) const {
  const int64_t W = Width(), H = Height();
  const int64_t bw = buttons_.CellWidth(), bh = buttons_.CellHeight();
  TBarPlace p;
  p.vertical = Vertical();
  if (!p.vertical) {
    // Starts after the first button and, for a slider, half a thumb further in, so at the minimum
    // the thumb's centre sits on the bar's start.
    const int64_t x = L + bw + (scrollBar_ ? 0 : thumb_.CellWidth() / 2);
    const int64_t y = T + (H - barThickness_) / 2;
    p.rect = TRect64{x, y, x + barLength_, y + barThickness_};
  } else {
    const int64_t x = L + (W - barThickness_) / 2;
    const int64_t y = T + bh + (scrollBar_ ? 0 : thumb_.CellHeight() / 2);
    p.rect = TRect64{x, y, x + barThickness_, y + barLength_};
    // A vertical slider's value grows upward: its minimum end is the bottom.
    p.anchorAtEnd = !scrollBar_;
  }
  return p;
}

TRect64 TQuboSlider::ThumbRectAt(int64_t L, int64_t T) const {
  const int64_t W = Width(), H = Height();
  const int64_t tw = thumb_.CellWidth(), th = thumb_.CellHeight();
  const int64_t bw = buttons_.CellWidth(), bh = buttons_.CellHeight();
  int64_t x, y;
  if (!Vertical()) {
    x = L + bw + thumbPos_;
    y = T + (H - th) / 2;
  } else {
    x = L + (W - tw) / 2;
    // A vertical slider measures from the bottom: at a thumbPos_ of 0 the thumb's top is at bh +
    // barLength_, which puts its centre on the bar's lower end.
    y = scrollBar_ ? T + bh + thumbPos_ : T + bh + barLength_ - thumbPos_;
  }
  return TRect64{x, y, x + tw, y + th};
}

TRect64 TQuboSlider::ButtonRectAt(int32_t i, int64_t L, int64_t T) const {
  const int64_t W = Width(), H = Height();
  const int64_t bw = buttons_.CellWidth(), bh = buttons_.CellHeight();
  int64_t x, y;
  if (!Vertical()) {
    // Button 0 sits at the left or top edge, and button 1 at the right or bottom edge.
    x = i == 0 ? L : L + W - bw;
    y = T + (H - bh) / 2;
  } else {
    x = L + (W - bw) / 2;
    y = i == 0 ? T : T + H - bh;
  }
  return TRect64{x, y, x + bw, y + bh};
}

bool TQuboSlider::BarHit(int64_t x, int64_t y) const {
  if (!bar_.HasImage()) return false;
  const TBarPlace p = BarPlace();
  if (!p.rect.Contains(x, y)) return false;
  // A bar longer than its strip repeats the strip: the mask is read where the pattern puts
  // the point, in the left cell.
  return !bar_.HasMask() || BarMaskAt(bar_, 0, p, x, y) > 127;
}

bool TQuboSlider::ThumbHit(int64_t x, int64_t y) const {
  if (!thumb_.HasImage()) return false;
  const TRect64 r = ThumbRect();
  if (!r.Contains(x, y)) return false;
  if (!thumb_.HasMask() || !captureMask_) return true;
  // The thumb's mask counts only with captureMask_; cell 0 is read, whatever state the thumb
  // shows, and compared with capMaskLevel_.
  return thumb_.MaskAt(0, x - r.left, y - r.top) >= capMaskLevel_;
}

bool TQuboSlider::ButtonHit(int32_t i, int64_t x, int64_t y) const {
  if (!buttons_.HasImage()) return false;
  const TRect64 r = ButtonRect(i);
  if (!r.Contains(x, y)) return false;
  // The second button's cells start at 3, matching the cells Paint draws; a mask lets a point
  // through above 127.
  return !buttons_.HasMask() || buttons_.MaskAt(i == 0 ? 0 : 3, x - r.left, y - r.top) > 127;
}

// ---- Input

int64_t TQuboSlider::MouseAlong() const {
  const TQuboBase* base = GetBase();
  if (base == nullptr) return 0;
  return Vertical() ? base->Mouse().y : base->Mouse().x;
}

int64_t TQuboSlider::BarStart() const {
  const TBarPlace p = BarPlace();
  return Vertical() ? p.rect.top : p.rect.left;
}

int64_t TQuboSlider::ThumbStart() const {
  const TRect64 r = ThumbRect();
  return Vertical() ? r.top : r.left;
}

int32_t TQuboSlider::Stepped(int64_t delta) const {
  const int64_t v = int64_t{Value()} + delta;
  // Clamped from min_ up to the larger of min_ and max_, so a reversed range such as min 10 and
  // max 5 always gives 10.
  return ClampTo(v, min_, std::max(min_, max_));
}

bool TQuboSlider::ValueAt(int64_t m, int32_t& out) const {
  const int64_t track = Track(), range = Range();
  if (track <= 0 || range <= 0) return false;
  const int64_t s = BarStart(), o = dragOffset_;
  // The distance from the bar start, less the grab offset; a vertical slider counts up from the
  // bottom end. Horizontally, with bar start 16, offset 0, mouse 116 and a range of 100 over a
  // track of 200, d is 100 and the value is min_ + 50. Answers false with no track or range, so
  // callers leave the value alone.
  const int64_t d = !scrollBar_ && Vertical() ? barLength_ + s + o - m - 1 : m - s - o;
  const long double step = static_cast<long double>(range) / static_cast<long double>(track);
  const int64_t v = int64_t{min_} + RoundEven64(step * static_cast<long double>(d));
  out = ClampTo(v, min_, max_);
  return true;
}

int32_t TQuboSlider::ButtonStep(int32_t i) const {
  const int32_t sign = i == 0 ? -1 : 1;
  // A vertical slider grows upward: its top button increases.
  return !scrollBar_ && Vertical() ? -sign : sign;
}

void TQuboSlider::SetStates(int32_t thumb, int32_t first, int32_t second) {
  // States are 0 for idle, 1 for hovered and 2 for pressed, and they pick the cells Paint draws;
  // the control repaints only on a change.
  if (thumb == thumbState_ && first == buttonStates_[0] && second == buttonStates_[1]) return;
  thumbState_ = thumb, buttonStates_[0] = first, buttonStates_[1] = second;
  Invalidate();
}

void TQuboSlider::UpdateHover() {
  const TQuboBase* base = GetBase();
  if (base == nullptr || Range() <= 0) {
    SetStates(0, 0, 0);
    return;
  }
  const int64_t x = base->Mouse().x, y = base->Mouse().y;
  // Hover shows only when the mouse mask is not IM_ALL and the control is not paused.
  const bool live = MouseMask() != IM_ALL && !paused_;
  SetStates(live && ThumbHit(x, y) ? 1 : 0, live && ButtonHit(0, x, y) ? 1 : 0, live && ButtonHit(1, x, y) ? 1 : 0);
}

bool TQuboSlider::TakeCapture() {
  TQuboBase* base = GetBase();
  if (base == nullptr) return false;
  // Capture is a bit in the base's mouse state; HasCapture reads the same bit, and once the bit is
  // gone the next mouse event ends the drag.
  base->Mouse().capture |= kCaptureLeft;
  return true;
}

bool TQuboSlider::HasCapture() const {
  const TQuboBase* base = GetBase();
  return base != nullptr && (base->Mouse().capture & kCaptureLeft) != 0;
}

void TQuboSlider::DropDrag() {
  if (drag_ == SD_NONE) return;
  // OnRelease pairs with the OnHold of a thumb press or a slider-bar press; button drags and page
  // drags end without an event.
  if (drag_ == SD_THUMB) QueueEvent(PR_ONRELEASE);
  drag_ = SD_NONE;
  UpdateHover();
  if (pageFlag_) {
    pageFlag_ = false;
    Invalidate();
  }
}

void TQuboSlider::LeftDown() {
  // A drag whose release went elsewhere is over before a new press is looked at.
  if (drag_ != SD_NONE && !HasCapture()) DropDrag();
  TQuboControl::LeftDown();
  // A press is ignored while paused, while a drag is on, under a mouse mask other than IM_NONE or
  // IM_RCLICK, or when Range() is below 1.
  if (paused_ || drag_ != SD_NONE || (MouseMask() != IM_NONE && MouseMask() != IM_RCLICK) || Range() < 1) return;
  const TQuboBase* base = GetBase();
  if (base == nullptr) return;
  const int64_t x = base->Mouse().x, y = base->Mouse().y, m = MouseAlong();
  // The thumb comes first, then the buttons, then the bar, as read from the hover states
  // UpdateHover last set.
  if (thumbState_ == 1) {
    QueueEvent(PR_ONHOLD);
    TakeCapture();
    const int64_t half = scrollBar_ ? 0 : ThumbLength() / 2;
    // Where along the thumb it was grabbed, less half a thumb for a slider, so that ValueAt keeps
    // that point under the cursor: a thumb start of 100, a length of 20 and the mouse at 112 give
    // an offset of 2.
    dragOffset_ = Clamp32(m - ThumbStart() - half);
    SetStates(2, buttonStates_[0], buttonStates_[1]);
    drag_ = SD_THUMB;
    return;
  }
  for (int32_t i = 0; i < 2; ++i) {
    if (buttonStates_[static_cast<size_t>(i)] != 1) continue;
    // One small change is applied at once; repeat_ then waits kRepeatDelay before Drag repeats it.
    SetValueNotify(Stepped(int64_t{ButtonStep(i)} * smallChange_));
    TakeCapture();
    SetStates(thumbState_, i == 0 ? 2 : buttonStates_[0], i == 1 ? 2 : buttonStates_[1]);
    repeat_ = kRepeatDelay;
    drag_ = i == 0 ? SD_FIRSTBUTTON : SD_SECONDBUTTON;
    return;
  }
  if (!BarHit(x, y)) return;
  if (!scrollBar_) {
    QueueEvent(PR_ONHOLD);
    // The control's own handling leaves the capture while a press event is pending; a drag
    // needs it, or its release goes to another control.
    TakeCapture();
    SetStates(2, buttonStates_[0], buttonStates_[1]);
    drag_ = SD_THUMB;
    dragOffset_ = 0;
    int32_t v;
    // An offset of 0 puts the thumb's centre at the click, and the press carries on as a thumb
    // drag.
    if (ValueAt(m, v)) SetValueNotify(v);
    return;
  }
  pageFlag_ = true;
  repeat_ = kRepeatDelay;
  // A press at or before the thumb's start pages down, otherwise up, and the first large change is
  // applied at once.
  drag_ = m <= ThumbStart() ? SD_PAGEDOWN : SD_PAGEUP;
  Invalidate();
  SetValueNotify(Stepped(int64_t{drag_ == SD_PAGEDOWN ? -1 : 1} * largeChange_));
  TakeCapture();
}

void TQuboSlider::LeftUp() {
  TQuboControl::LeftUp();
  // The base class handles the release first, and then the drag ends.
  DropDrag();
}

void TQuboSlider::MouseMove() {
  if (drag_ != SD_NONE && !HasCapture()) DropDrag();
  // A thumb drag follows the mouse, while an idle control only updates its hover states; button
  // and page drags are left to Drag.
  if (drag_ == SD_THUMB) {
    int32_t v;
    if (ValueAt(MouseAlong(), v)) SetValueNotify(v);
  } else if (drag_ == SD_NONE) {
    UpdateHover();
  }
  TQuboControl::MouseMove();
}

void TQuboSlider::MouseOut() {
  if (drag_ != SD_NONE && !HasCapture()) DropDrag();
  // Hover states are cleared only when no drag holds them.
  if (drag_ == SD_NONE) SetStates(0, 0, 0);
  TQuboControl::MouseOut();
}

void TQuboSlider::PageStep() {
  const bool was = pageFlag_;
  pageFlag_ = false;
  const TQuboBase* base = GetBase();
  if (base != nullptr && BarHit(base->Mouse().x, base->Mouse().y)) {
    const int64_t m = MouseAlong(), start = ThumbStart();
    // Paging repeats only while the mouse stays on the bar beyond the thumb on its side, so it
    // stops once the thumb reaches the cursor; pageFlag_ keeps the paged side highlighted
    // meanwhile.
    if (drag_ == SD_PAGEDOWN && m < start) {
      SetValueNotify(Stepped(-int64_t{largeChange_}));
      pageFlag_ = true;
    } else if (drag_ == SD_PAGEUP && m >= start + ThumbLength()) {
      SetValueNotify(Stepped(int64_t{largeChange_}));
      pageFlag_ = true;
    }
  }
  if (pageFlag_ != was) Invalidate();
}

void TQuboSlider::Drag() {
  // Runs only for button drags and page drags, and a lost capture ends them.
  if (drag_ == SD_NONE || drag_ == SD_THUMB || Scene() == nullptr) return;
  if (!HasCapture()) {
    DropDrag();
    return;
  }
  const int64_t elapsed = std::max(Scene()->FrameElapsed(), 0);
  // A long stall steps once, not once per missed interval.
  repeat_ = Clamp32(std::max<int64_t>(int64_t{repeat_} - elapsed, -kRepeatDelay));
  if (repeat_ > 0) return;
  // After the floor, one interval is added, so repeat_ stays at or below kRepeatInterval and the
  // next step waits a full interval.
  repeat_ += kRepeatInterval;
  if (drag_ == SD_FIRSTBUTTON || drag_ == SD_SECONDBUTTON) {
    const int32_t i = drag_ == SD_FIRSTBUTTON ? 0 : 1;
    const TQuboBase* base = GetBase();
    // The held button steps only while the mouse is still over it, and shows pressed (2) or idle
    // (0) to match.
    const bool hit = base != nullptr && ButtonHit(i, base->Mouse().x, base->Mouse().y);
    const int32_t state = hit ? 2 : 0;
    SetStates(thumbState_, i == 0 ? state : buttonStates_[0], i == 1 ? state : buttonStates_[1]);
    if (hit) SetValueNotify(Stepped(int64_t{ButtonStep(i)} * smallChange_));
    return;
  }
  PageStep();
}

void TQuboSlider::KeyRepeat(const std::vector<std::string>& codes) {
  if (const TQuboBaseList* scene = Scene()) {
    // Horizontally, right increases; vertically, down increases a scroll bar and up increases a
    // slider, following the direction each one grows in.
    int32_t inc = kVkRight, dec = kVkLeft;
    if (Vertical()) {
      inc = scrollBar_ ? kVkDown : kVkUp;
      dec = scrollBar_ ? kVkUp : kVkDown;
    }
    const int32_t v = Value();
    const int32_t top = std::max(min_, max_);
    if (scene->Keys().IsRepeated(inc) && v < max_) {
      // One small change, capped at max_ and then clamped the way Stepped clamps; nothing changes
      // at the end of the range.
      SetValueNotify(ClampTo(std::min<int64_t>(max_, int64_t{v} + smallChange_), min_, top));
    } else if (scene->Keys().IsRepeated(dec) && v > min_) {
      SetValueNotify(ClampTo(std::max<int64_t>(min_, int64_t{v} - smallChange_), min_, top));
    }
  }
  TQuboControl::KeyRepeat(codes);
}

// ---- Painting

void TQuboSlider::Paint(TCustomDIBX& surface) {
  const TRect r = GetBounds();
  // There is nothing to draw when the control is empty or misses the clip.
  if (Width() <= 0 || Height() <= 0 || IntersectRect(r, surface.ClipRect()).IsEmpty()) return;
  if (bar_.HasImage()) {
    const TBarPlace bar = BarPlaceAt(r.left, r.top);
    const int64_t length = barLength_;
    if (!scrollBar_) {
      // Cell 1 from the minimum end to the thumb, cell 0 beyond, one pattern across both.
      const int64_t pos = std::clamp<int64_t>(thumbPos_, 0, length);
      DrawBarStretch(surface, bar_, 1, bar, 0, pos, alpha_);
      DrawBarStretch(surface, bar_, 0, bar, pos, length, alpha_);
    } else if ((drag_ == SD_PAGEDOWN || drag_ == SD_PAGEUP) && pageFlag_) {
      // During a page drag the bar splits at the thumb's centre, and the side being paged gets
      // cell 1.
      const int64_t split = std::clamp<int64_t>(ThumbLength() / 2 + thumbPos_, 0, length);
      const bool down = drag_ == SD_PAGEDOWN;
      DrawBarStretch(surface, bar_, down ? 1 : 0, bar, 0, split, alpha_);
      DrawBarStretch(surface, bar_, down ? 0 : 1, bar, split, length, alpha_);
    } else {
      DrawBarStretch(surface, bar_, 0, bar, 0, length, alpha_);
    }
    // No thumb is drawn without a range.
    if (thumb_.HasImage() && Range() > 0) {
      const TRect64 t = ThumbRectAt(r.left, r.top);
      thumb_.DrawCell(surface, std::clamp(thumbState_, 0, 2), t.left, t.top, alpha_);
    }
    if (buttons_.HasImage()) {
      for (int32_t i = 0; i < 2; ++i) {
        const TRect64 b = ButtonRectAt(i, r.left, r.top);
        // Button i's cell is its state, 0 to 2, plus 3 for the second button.
        buttons_.DrawCell(surface, std::clamp(buttonStates_[static_cast<size_t>(i)], 0, 2) + 3 * i, b.left, b.top,
                          alpha_);
      }
    }
  }
  // Children paint over the slider.
  PaintChildren(surface);
}

// ---- Record

void TQuboSlider::Sync(TRecordSync& s) {
  // The order of these fields is the record format and must be the same for reading and writing.
  TQuboControl::Sync(s);
  std::string bar, thumb, buttons;
  // Strips are stored by their source names and loaded again from them on read.
  if (s.Writing()) bar = bar_.Source(), thumb = thumb_.Source(), buttons = buttons_.Source();
  s.String(bar);
  s.String(thumb);
  s.String(buttons);
  if (s.Reading()) {
    bar_.Load(Scene(), &bar_, bar);
    thumb_.Load(Scene(), &thumb_, thumb);
    buttons_.Load(Scene(), &buttons_, buttons);
  }
  s.I32s({}, min_, max_, value_, smallChange_, alpha_);
  s.Bool(paused_);
  s.U8(orientation_);
  s.String(onNotify_);
  s.String(onHold_);
  s.String(onRelease_);
  s.String(onIdle_);
  // Fields added later are read or written only for the record versions that After and Since
  // admit.
  s.Bool(captureMask_, After(118));
  s.I32(barSize_, After(127));
  s.I32(capMaskLevel_, Since(144), 128);
  // Only scroll bars store large change, so slider records and scroll-bar records differ in
  // length.
  if (scrollBar_) s.I32(largeChange_);
  if (s.Reading()) {
    // Drag and hover state is not stored: a loaded control starts idle, and UpdateLayout rebuilds
    // the size and thumb position from the loaded strips and values.
    drag_ = SD_NONE;
    pageFlag_ = false;
    thumbState_ = 0, buttonStates_ = {0, 0};
    UpdateLayout();
    Invalidate();
  }
}

}  // namespace qubo
