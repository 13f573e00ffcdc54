// The menu: opening and closing, life-cycle events, cancelling, and its record.

#include "components/menu.h"

#include <algorithm>

#include "components/image.h"
#include "components/imagecommon.h"
#include "components/kinds.h"
#include "scene/baselist.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {

using namespace imagecommon;

namespace {
constexpr int32_t kVkEnter = 13, kVkEscape = 27, kVkSpace = 32;
}  // namespace

TQuboObject* MakeMenu(TQuboBaseList& scene) { return scene.New<TQuboMenu>(); }

TQuboMenu::TQuboMenu(TQuboBaseList* scene) : TQuboCustomListBox(scene) {}

TQuboMenu::~TQuboMenu() = default;

void TQuboMenu::Created() {
  TQuboCustomListBox::Created();
  // The menu is registered with the scene's right-click handling.
  if (Scene() != nullptr) Scene()->AddRightClick(this);
}

void TQuboMenu::Queue(TPropId id) {
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, id, {}, 0);
}

void TQuboMenu::TakeFocus() {
  // The menu takes focus only when it is visible, not paused, and HandleKey allows it.
  if (Scene() != nullptr && GetVisible() && !IsPaused() && HandleKey()) Scene()->SetFocus(this);
}

void TQuboMenu::DropFocus() {
  // A menu that holds focus asks the scene for a focus check rather than clearing focus itself.
  if (Scene() != nullptr && Scene()->Focused() == this) Scene()->RequestFocusCheck();
}

int32_t TQuboMenu::HeightAt(int64_t t, bool opening) const {
  // The height grows or shrinks in proportion to the elapsed time. With fullHeight_ 200, delay_
  // 400 and t 100, part is 50: 50 while opening, 150 while closing. A delay of 0 or less divides
  // by 1.
  const int64_t part = t * fullHeight_ / std::max(delay_, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(opening ? part : int64_t{fullHeight_} - part, INT32_MIN, INT32_MAX));
}

void TQuboMenu::SetMenuState(int32_t s) {
  // The opening and closing states compare as open and closed. For example, MS_OPENING is ignored
  // while state_ holds MS_OPEN.
  const int32_t mapped = s == MS_OPENING ? MS_OPEN : s == MS_CLOSING ? MS_CLOSED : s;
  if (mapped == state_) return;
  // A close that has started is not started again (its events would be queued twice).
  if (s == MS_CLOSING && phase_ >= 200) return;
  state_ = s;
  switch (s) {
    case MS_OPEN:
      // Opening at once lays the items out and queues both open events together; MS_OPENING leaves
      // the animation to Tick.
      LayoutItems();
      phase_ = 0;
      TakeFocus();
      Queue(PR_ONOPENING);
      Queue(PR_ONOPENED);
      break;
    case MS_OPENING:
      phase_ = 100;
      TakeFocus();
      break;
    case MS_CLOSED:
      SetHeight(0);
      phase_ = 0;
      DropFocus();
      Queue(PR_ONCLOSING);
      Queue(PR_ONCLOSED);
      break;
    case MS_CLOSING:
      phase_ = 200;
      DropFocus();
      break;
    default: break;
  }
}

void TQuboMenu::SelectHovered() {
  if (HoverIndex() < 0 || HoverIndex() >= ItemCount()) return;
  TQuboCustomListBox::SelectHovered();
  // An auto-scrap menu closes without animation after a selection, through phase 300.
  if (autoScrap_) {
    closing_ = true;
    phase_ = 300;
  }
}

bool TQuboMenu::Tick() {
  if (!AniPaused()) AnimateFrames();
  // A negative frame time counts as 0.
  const int64_t elapsed = std::max(FrameElapsedOf(*this), 0);
  // The phases work as follows. Phase 0 is idle, and phase 10 starts a requested close. Phases 100
  // to 102 open the menu and phases 200 and 201 close it. Phases 300 and 301 close at once. Phase
  // 302 waits until the close events have left the queue.
  switch (phase_) {
    case 0:
      if (LayoutDirty()) LayoutItems();
      break;
    case 10:
      if (LayoutDirty()) LayoutItems();
      SetMenuState(MS_CLOSING);
      break;
    case 100:
      LayoutItems();
      Queue(PR_ONOPENING);
      // The full height is taken after layout; the height is then set to 0 and grows back to it.
      fullHeight_ = Height();
      SetHeight(0);
      phase_ = 101;
      break;
    case 101:
      clock_ = 0;
      phase_ = 102;
      break;
    case 102:
      // The clock is held at INT32_MAX so that adding elapsed time cannot overflow it.
      clock_ = std::min<int64_t>(clock_ + elapsed, INT32_MAX);
      if (clock_ < delay_) {
        SetHeight(HeightAt(clock_, true));
      } else {
        SetHeight(fullHeight_);
        phase_ = 0;
        Queue(PR_ONOPENED);
      }
      break;
    case 200:
      closing_ = true;
      clock_ = 0;
      phase_ = 201;
      Queue(PR_ONCLOSING);
      break;
    case 201:
      closing_ = true;
      clock_ = std::min<int64_t>(clock_ + elapsed, INT32_MAX);
      if (clock_ < delay_) {
        SetHeight(HeightAt(clock_, false));
      } else {
        Queue(PR_ONCLOSED);
        phase_ = 302;
      }
      break;
    case 300:
      closing_ = true;
      Queue(PR_ONCLOSING);
      Queue(PR_ONCLOSED);
      phase_ = 301;
      break;
    case 301: phase_ = 302; break;
    case 302: {
      TQuboBaseList* scene = Scene();
      if (scene == nullptr) return true;
      const TTimerList& q = scene->Events();
      // The menu reports done only once neither of its close events is still waiting.
      return q.FindWaiting(Handle(), PR_ONCLOSING) < 0 && q.FindWaiting(Handle(), PR_ONCLOSED) < 0;
    }
    default: break;
  }
  return false;
}

void TQuboMenu::KeyRepeat(const std::vector<std::string>& codes) {
  const TQuboBaseList* scene = Scene();
  if (scene == nullptr || state_ == MS_CLOSED || state_ == MS_CLOSING || CloseUnderway()) return;
  if ((scene->Keys().IsClicked(kVkEnter) || scene->Keys().IsClicked(kVkSpace)) && HoverIndex() >= 0) {
    SelectHovered();
  } else if (rclickScrap_ && scene->Keys().IsClicked(kVkEscape)) {
    Cancel();
    // Phase 10 makes the next Tick start the animated close.
    phase_ = 10;
  }
  // The list box's keys and the key events follow whichever of the above happened.
  TQuboCustomListBox::KeyRepeat(codes);
}

void TQuboMenu::RightDown() {
  TQuboBase* base = GetBase();
  if (!rclickScrap_ || IsPaused() || CloseUnderway() || base == nullptr) {
    TQuboCustomListBox::RightDown();
    return;
  }
  Cancel();
  SetMenuState(MS_CLOSING);
  // The right click is consumed, so it does not act again after closing the menu.
  base->Mouse().rClick = false;
}

bool TQuboMenu::RightClickScrap() {
  if (CloseUnderway()) return false;
  // Scrapping by right click happens only when the mouse mask is none or left click only.
  if (MouseMask() != IM_NONE && MouseMask() != IM_LCLICK) return false;
  Cancel();
  closing_ = true;
  phase_ = 10;
  return true;
}

// ---- Properties

bool TQuboMenu::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_FONTHOVERCOLOR: out = IntValue(HoverLabels().fontColor); return true;
    case PR_FONTHOVERSTYLE: out = IntValue(HoverLabels().fontStyle); return true;
    case PR_HOVERCOLOR: out = IntValue(hoverColor_); return true;
    case PR_DELAY: out = IntValue(delay_); return true;
    case PR_AUTOSCRAP: out = BoolValue(autoScrap_); return true;
    case PR_RCLICKSCRAP: out = BoolValue(rclickScrap_); return true;
    case PR_ONOPENING: out = StrValue(onOpening_); return true;
    case PR_ONOPENED: out = StrValue(onOpened_); return true;
    case PR_ONCLOSING: out = StrValue(onClosing_); return true;
    case PR_ONCLOSED: out = StrValue(onClosed_); return true;
    case PR_ORIGHEIGHT:
      // While the menu opens or closes, Height() holds the animated value, so the stored full
      // height is reported instead.
      out = IntValue((phase_ >= 100 && phase_ <= 102) || phase_ >= 200 ? fullHeight_ : Height());
      return true;
    default: return TQuboCustomListBox::GetPropValue(id, out);
  }
}

bool TQuboMenu::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_FONTHOVERCOLOR:
      if (v.i != HoverLabels().fontColor) {
        HoverLabels().fontColor = v.i;
        FontChanged();
      }
      return true;
    case PR_FONTHOVERSTYLE: {
      // Only the low four bits of the style are kept.
      const uint8_t style = static_cast<uint8_t>(v.i & 0x0F);
      if (style != HoverLabels().fontStyle) {
        HoverLabels().fontStyle = style;
        FontChanged();
      }
      return true;
    }
    case PR_HOVERCOLOR:
      if (v.i != hoverColor_) {
        hoverColor_ = v.i;
        Invalidate();
      }
      return true;
    case PR_DELAY: delay_ = v.i; return true;
    case PR_AUTOSCRAP: autoScrap_ = v.b; return true;
    case PR_RCLICKSCRAP: rclickScrap_ = v.b; return true;
    case PR_ONOPENING: onOpening_ = v.s; return true;
    case PR_ONOPENED: onOpened_ = v.s; return true;
    case PR_ONCLOSING: onClosing_ = v.s; return true;
    case PR_ONCLOSED: onClosed_ = v.s; return true;
    case PR_ORIGHEIGHT: return true;  // read-only
    default: return TQuboCustomListBox::SetPropValue(id, v);
  }
}

// ---- Record

void TQuboMenu::Sync(TRecordSync& s) {
  TQuboCustomListBox::Sync(s);
  s.I32(delay_);
  s.I32(hoverColor_);
  s.Bool(autoScrap_);
  s.Bool(rclickScrap_);
  // The state is stored in one byte.
  uint8_t state = static_cast<uint8_t>(state_);
  s.U8(state);
  if (s.Reading()) state_ = state;
  s.String(onOpening_);
  s.String(onOpened_);
  s.String(onClosing_);
  s.String(onClosed_);
  if (s.Reading()) {
    // phase_ is not stored, so a loaded menu recomputes its layout and full height and restarts
    // its clock.
    LayoutItems();
    fullHeight_ = Height();
    clock_ = 0;
  }
}

}  // namespace qubo
