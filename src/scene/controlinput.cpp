// A control's side of input: hit testing with input masks, the mouse and key handler
// operations that decide whether an event is raised, and the focus candidate of a subtree.

#include "scene/baselist.h"
#include "scene/object.h"

namespace qubo {

namespace {

// A mask value picks one bit of set, so mask 3 is allowed when bit 3 (value 8) is set; masks of 32
// and above are never allowed, which also keeps the shift inside 32 bits.
bool MaskAllowed(uint8_t mask, uint32_t set) { return mask < 32 && ((set >> mask) & 1u) != 0; }

}  // namespace

// ---- Hit testing and input

TQuboControl* TQuboControl::HitTest(int32_t x, int32_t y, uint32_t maskSet) {
  // A hidden control, or one whose bounds miss the point, answers null without asking its
  // children, so no child is found outside its parent's bounds.
  if (!GetVisible() || !GetBounds().Contains(x, y)) return nullptr;
  // This control is only the fallback answer, and only when its mouse mask is in maskSet; a
  // control whose mask is filtered out still lets its children answer.
  TQuboControl* result = MaskAllowed(mouseMask_, maskSet) ? this : nullptr;
  if (children_.empty()) return result;
  // A child whose hit extent misses the point answers nothing: skipped without asking it.
  const TChildOrigin origin = ChildOrigin();
  // Children are asked from the last to the first, so where two overlap, the later child in the
  // list wins.
  for (size_t i = children_.size(); i-- > 0;) {
    TQuboControl* child = children_[i];
    if (!child->HitExtent(child->BoundsIn(origin)).Contains(x, y)) continue;
    if (TQuboControl* hit = child->HitTest(x, y, maskSet)) return hit;
  }
  return result;
}

// The base's mouse position converted to this control's local coordinates, as two decimal strings;
// "0", "0" when there is no base.
std::vector<std::string> TQuboControl::MouseArgs() const {
  const TQuboBase* base = GetBase();
  if (base == nullptr) return {"0", "0"};
  return {std::to_string(BaseToLocalX(base->Mouse().x)), std::to_string(BaseToLocalY(base->Mouse().y))};
}

void TQuboControl::LeftOrRightDown(bool left) {
  TQuboBaseList* scene = Scene();
  TQuboBase* base = GetBase();
  if (scene == nullptr || base == nullptr) return;
  TBaseMouse& m = base->Mouse();
  const uint8_t passMask = left ? IM_RCLICK : IM_LCLICK;
  // passMask is the other button's mask: a control whose mask is none or only that other button
  // clears this button's click flag on the base's mouse, except when the control is the base
  // itself.
  if ((mouseMask_ == IM_NONE || mouseMask_ == passMask) && !IsBase()) (left ? m.lClick : m.rClick) = false;
  const TPropId id = left ? PR_ONLBTNDOWN : PR_ONRBTNDOWN;
  // The down event is raised only when not paused, not closing and none for this control is
  // already pending; the capture bit is set only when the event is raised.
  if (!IsPaused() && !scene->HasPendingEvent(*this, id) && !IsClosing()) {
    scene->RaiseEvent(*this, id, MouseArgs(), RC_CABINET);
    m.capture |= left ? kCaptureLeft : kCaptureRight;
  }
}

void TQuboControl::LeftOrRightUp(bool left) {
  TQuboBaseList* scene = Scene();
  TQuboBase* base = GetBase();
  if (scene == nullptr || base == nullptr) return;
  // Unlike the down event, the up event is raised even while paused, and the capture bit is
  // cleared whether or not an event was raised.
  if (!IsClosing()) scene->RaiseEvent(*this, left ? PR_ONLBTNUP : PR_ONRBTNUP, MouseArgs(), RC_CABINET);
  base->Mouse().capture &= static_cast<uint8_t>(~(left ? kCaptureLeft : kCaptureRight));
}

void TQuboControl::LeftDown() { LeftOrRightDown(true); }
void TQuboControl::RightDown() { LeftOrRightDown(false); }
void TQuboControl::LeftUp() { LeftOrRightUp(true); }
void TQuboControl::RightUp() { LeftOrRightUp(false); }

void TQuboControl::MouseMove() {
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONMOUSEMOVE, MouseArgs());
}

void TQuboControl::MouseIn() {
  // Entering and leaving raise no arguments and pass RC_CLOSING with RC_CABINET, where the button
  // events pass RC_CABINET alone.
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONMOUSEIN, {}, RC_CLOSING | RC_CABINET);
}

void TQuboControl::MouseOut() {
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONMOUSEOUT, {}, RC_CLOSING | RC_CABINET);
}

void TQuboControl::KeyEvent(TControlHandler h, const std::vector<std::string>& codes) {
  // Key events are never raised on the base or while this control is paused.
  if (Scene() == nullptr || IsPaused() || IsBase()) return;
  Scene()->RaiseEvent(*this, HandlerProp(h), codes);
}

void TQuboControl::KeyDown(const std::vector<std::string>& codes) { KeyEvent(HS_KEYDOWN, codes); }
void TQuboControl::KeyUp(const std::vector<std::string>& codes) { KeyEvent(HS_KEYUP, codes); }
void TQuboControl::KeyRepeat(const std::vector<std::string>& codes) { KeyEvent(HS_KEYREPEAT, codes); }

TQuboControl* TQuboControl::FindFocusCandidate() {
  // A hidden control hides its subtree: nothing inside it can take the keyboard.
  if (!GetVisible()) return nullptr;
  // Depth first from the last child, so a focusable descendant of a later child wins over earlier
  // children and over this control; this control answers only when no child offers one.
  for (size_t i = children_.size(); i-- > 0;) {
    if (TQuboControl* c = children_[i]->FindFocusCandidate()) return c;
  }
  return handleKey_ && !IsPaused() ? this : nullptr;
}

}  // namespace qubo
