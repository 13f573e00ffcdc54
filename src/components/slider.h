#pragma once
// The slider (kind LT_SLIDER) and the scroll bar (kind LT_SCROLLBAR): a value between a
// minimum and a maximum that the user drags with a thumb, steps with two buttons and the
// arrow keys, or (scroll bar) pages by clicking the bar. Drawn from three strips of the image
// cache: the bar (2 cells), the thumb (3 cells: normal, hover, pressed) and the buttons
// (6 cells: the first button's three states, then the second's).
//
// The value is stored as set and read back held to the range. Every product of a length and
// a value, every sum of the layout and every step of the value is computed in 64 bits and
// held to the range before it is stored. A track (the thumb's travel) of 0 pixels or less
// keeps the thumb at 0 and makes drags leave the value alone.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "components/valuebar.h"
#include "scene/object.h"

namespace qubo {

enum TOrientation : uint8_t { OT_HORIZONTAL = 0, OT_VERTICAL = 1 };

// What a held press is doing.
enum TSliderDrag : int32_t {
  SD_NONE = 0,
  SD_THUMB = 1,
  SD_FIRSTBUTTON = 2,
  SD_SECONDBUTTON = 3,
  SD_PAGEDOWN = 4,  // paging toward the minimum
  SD_PAGEUP = 5,    // paging toward the maximum
};

class TQuboSlider : public TQuboControl {
 public:
  static constexpr int32_t kRepeatDelay = 300;
  static constexpr int32_t kRepeatInterval = 50;

  explicit TQuboSlider(TQuboBaseList* scene);
  ~TQuboSlider() override;
  uint8_t GetKind() const override { return LT_SLIDER; }
  bool IsScrollBar() const { return scrollBar_; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return paused_; }

  // ---- Fields
  const TValueStrip& Bar() const { return bar_; }
  const TValueStrip& Thumb() const { return thumb_; }
  const TValueStrip& Buttons() const { return buttons_; }
  // Sources: the old image let go, the new one held, sizes and layout recomputed.
  void SetBarSource(const std::string& name);
  void SetThumbSource(const std::string& name);
  void SetButtonSource(const std::string& name);
  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }
  void SetMin(int32_t v);
  void SetMax(int32_t v);
  // The stored value; Value() is held to the range (the minimum first).
  int32_t StoredValue() const { return value_; }
  int32_t Value() const;
  // Stores v as given and moves the thumb; no event.
  void SetValue(int32_t v);
  // Sets the value when v differs from Value() and queues PR_ONNOTIFY with the new value.
  void SetValueNotify(int32_t v);
  int32_t SmallChange() const { return smallChange_; }
  void SetSmallChange(int32_t v) { smallChange_ = v; }
  int32_t LargeChange() const { return largeChange_; }
  void SetLargeChange(int32_t v) { largeChange_ = v; }
  int32_t Alpha() const { return alpha_; }
  void SetAlpha(int32_t v);
  void SetPaused(bool v) { paused_ = v; }
  uint8_t Orientation() const { return orientation_; }
  bool Vertical() const { return orientation_ == OT_VERTICAL; }
  void SetOrientation(uint8_t v);
  int32_t BarSize() const { return barSize_; }
  void SetBarSize(int32_t v);
  bool CaptureMask() const { return captureMask_; }
  int32_t CapMaskLevel() const { return capMaskLevel_; }

  // ---- Geometry
  // Bar length along the axis (PR_BARSIZE when above 0) and its thickness; 0 without a bar.
  int64_t BarLength() const { return barLength_; }
  int64_t BarThickness() const { return barThickness_; }
  // The thumb's extent along the bar and across it.
  int64_t ThumbLength() const;
  int64_t ThumbThickness() const;
  // Pixels the thumb travels: the bar length (slider) or the bar length less the thumb's
  // (scroll bar).
  int64_t Track() const;
  int32_t ThumbPos() const { return thumbPos_; }
  // Size from the strips, then the thumb.
  void UpdateLayout();
  // Thumb position from the value; invalidates when it moved.
  void UpdateThumb();
  // Absolute rectangles.
  TBarPlace BarPlace() const { return BarPlaceAt(GetAbsLeft(), GetAbsTop()); }
  TRect64 ThumbRect() const { return ThumbRectAt(GetAbsLeft(), GetAbsTop()); }
  TRect64 ButtonRect(int32_t i) const { return ButtonRectAt(i, GetAbsLeft(), GetAbsTop()); }
  // The same with the control's absolute left and top given.
  TBarPlace BarPlaceAt(int64_t L, int64_t T) const;
  TRect64 ThumbRectAt(int64_t L, int64_t T) const;
  TRect64 ButtonRectAt(int32_t i, int64_t L, int64_t T) const;
  // Hit tests at a base point.
  bool BarHit(int64_t x, int64_t y) const;
  bool ThumbHit(int64_t x, int64_t y) const;
  bool ButtonHit(int32_t i, int64_t x, int64_t y) const;

  // ---- State
  int32_t ThumbState() const { return thumbState_; }
  int32_t ButtonState(int32_t i) const { return buttonStates_[i == 0 ? 0 : 1]; }
  int32_t DragState() const { return drag_; }
  bool PageFlag() const { return pageFlag_; }
  int32_t RepeatCountdown() const { return repeat_; }

  // ---- Control operations
  void Paint(TCustomDIBX& surface) override;
  void LeftDown() override;
  void LeftUp() override;
  void MouseMove() override;
  void MouseOut() override;
  void Drag() override;
  void KeyRepeat(const std::vector<std::string>& codes) override;
  void Sync(TRecordSync& s) override;

 protected:
  // The scroll bar's constructor.
  TQuboSlider(TQuboBaseList* scene, bool scrollBar);

 private:
  int64_t Range() const { return int64_t{max_} - min_; }
  // The mouse along the bar's axis, in base coordinates.
  int64_t MouseAlong() const;
  // Where the bar starts along its axis (absolute).
  int64_t BarStart() const;
  // Where the thumb starts along the axis (absolute).
  int64_t ThumbStart() const;
  // The value held to the range after adding delta (64 bits).
  int32_t Stepped(int64_t delta) const;
  // The value the mouse at m gives while the thumb is dragged; false without a track.
  bool ValueAt(int64_t m, int32_t& out) const;
  // The sign of the held button's step: +1 increases the value.
  int32_t ButtonStep(int32_t i) const;
  // Hover states from the mouse; each change invalidates.
  void UpdateHover();
  void SetStates(int32_t thumb, int32_t first, int32_t second);
  bool TakeCapture();
  bool HasCapture() const;
  // Ends a drag whose capture went elsewhere.
  void DropDrag();
  void QueueEvent(TPropId id, std::vector<std::string> args = {});
  void LoadStrip(TValueStrip& strip, const std::string& name);
  // The paging step of a held bar press: the page flag set when the value moved.
  void PageStep();

  bool scrollBar_ = false;
  TValueStrip bar_{2}, thumb_{3}, buttons_{6};
  int32_t min_ = 0, max_ = 0, value_ = 0;
  int32_t smallChange_ = 1, largeChange_ = 1;
  int32_t alpha_ = 255;
  bool paused_ = false;
  uint8_t orientation_ = OT_HORIZONTAL;
  int32_t barSize_ = 0;
  bool captureMask_ = false;
  int32_t capMaskLevel_ = 128;
  int64_t barLength_ = 0, barThickness_ = 0;
  int32_t thumbPos_ = 0;
  int32_t thumbState_ = 0;
  std::array<int32_t, 2> buttonStates_{0, 0};
  int32_t dragOffset_ = 0;
  int32_t repeat_ = 0;
  bool pageFlag_ = false;
  int32_t drag_ = SD_NONE;
  std::string onNotify_, onHold_, onRelease_, onIdle_;
};

class TQuboScrollbar : public TQuboSlider {
 public:
  explicit TQuboScrollbar(TQuboBaseList* scene) : TQuboSlider(scene, true) {}
  uint8_t GetKind() const override { return LT_SCROLLBAR; }
};

// The gauge (kind LT_GAUGE): a bar filled to its value from a 2-cell strip (the value, the
// trailing bar). A decrease shows the new value at once with a trailing stretch that shrinks
// after a wait; an increase fills toward the value. Both run through the whole range in the
// animation time (PR_DELAY).
class TQuboGauge : public TQuboControl {
 public:
  enum TMode : int32_t { GM_STILL = 0, GM_DECREASING = 100, GM_INCREASING = 200 };

  explicit TQuboGauge(TQuboBaseList* scene);
  ~TQuboGauge() override;
  uint8_t GetKind() const override { return LT_GAUGE; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return paused_; }

  const TValueStrip& Bar() const { return bar_; }
  void SetSource(const std::string& name);
  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }
  // Also show the held value at once and end any animation.
  void SetMin(int32_t v);
  void SetMax(int32_t v);
  int32_t StoredValue() const { return value_; }
  int32_t Value() const;
  // Starts the animation toward the new value (see the class comment).
  void SetValue(int32_t v);
  void SetAlpha(int32_t v);
  void SetPaused(bool v) { paused_ = v; }
  bool Vertical() const { return orientation_ == OT_VERTICAL; }
  void SetOrientation(uint8_t v);
  bool Reverse() const { return reverse_; }
  void SetReverse(bool v);
  void SetBarSize(int32_t v);
  int32_t AnimationTime() const { return animTime_; }
  void SetAnimationTime(int32_t v) { animTime_ = v; }
  int32_t TrailingWait() const { return trailWait_; }
  void SetTrailingWait(int32_t v) { trailWait_ = v; }

  int64_t BarLength() const { return barLength_; }
  int64_t BarThickness() const { return barThickness_; }
  int32_t ShownValue() const { return shown_; }
  int32_t TrailingAmount() const { return trail_; }
  int32_t Mode() const { return mode_; }
  // Pixels of the filled and the trailing stretch, held to the bar.
  int64_t FilledLength() const;
  int64_t TrailingLength() const;
  void UpdateLayout();

  bool Tick() override;
  void Paint(TCustomDIBX& surface) override;
  void Sync(TRecordSync& s) override;

 private:
  int64_t Range() const { return int64_t{max_} - min_; }
  // Shown value := the held value, no trailing stretch, still.
  void Finish();
  TBarPlace PlaceAt(int64_t L, int64_t T) const;
  int64_t TrailingAfter(int64_t filled) const;

  TValueStrip bar_{2};
  int32_t min_ = 0, max_ = 0, value_ = 0;
  int32_t alpha_ = 255;
  bool paused_ = false;
  uint8_t orientation_ = OT_HORIZONTAL;
  bool reverse_ = false;
  int32_t animTime_ = 0, trailWait_ = 0;
  int32_t barSize_ = 0;
  std::string onIdle_;
  int64_t barLength_ = 0, barThickness_ = 0;
  int32_t shown_ = 0, trail_ = 0;
  int32_t mode_ = GM_STILL;
  double animated_ = 0;
  int32_t wait_ = 0;
};

}  // namespace qubo
