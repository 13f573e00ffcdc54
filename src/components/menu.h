#pragma once
// The menu (TQuboMenu, kind LT_MENU): a list box that opens and closes with an animation of
// its height, raises its four life-cycle events, closes on a right click or Escape when
// allowed, and asks to be destroyed once its closing events have run. The Menu command opens
// it after applying its properties (TCreationSteps); MenuClose closes it (TMenuLink).
//
// Every cancel (right click, the scene's right-click closing, Escape) empties @SelStr and sets
// @SelIndex to -1, once; a menu that is already closing ignores further closes.

#include <cstdint>
#include <string>
#include <vector>

#include "components/listbox.h"
#include "components/scenecommandlinks.h"
#include "components/scenecommands.h"

namespace qubo {

// Menu states (SetMenuState; also the stored value).
enum TMenuState : int32_t { MS_OPEN = 0, MS_OPENING = 1, MS_CLOSED = 2, MS_CLOSING = 3 };

class TQuboMenu : public TQuboCustomListBox, public TMenuLink, public TCreationSteps {
 public:
  explicit TQuboMenu(TQuboBaseList* scene);
  ~TQuboMenu() override;
  uint8_t GetKind() const override { return LT_MENU; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  int32_t State() const { return state_; }
  void SetMenuState(int32_t s);
  bool IsClosing() const override { return closing_; }
  // Closing, or about to start closing at the next tick.
  bool CloseUnderway() const { return closing_ || phase_ == 10 || phase_ >= 200; }
  int32_t FullHeight() const { return fullHeight_; }
  int32_t Delay() const { return delay_; }
  bool AutoScrap() const { return autoScrap_; }
  bool RClickScrap() const { return rclickScrap_; }

  void SelectHovered() override;
  bool Tick() override;
  void KeyRepeat(const std::vector<std::string>& codes) override;
  void RightDown() override;
  bool RightClickScrap() override;
  bool RClickScrapEnabled() const override { return rclickScrap_; }

  // MenuClose.
  void CloseMenu() override { SetMenuState(MS_CLOSING); }
  // The Menu command opens the menu once its properties are applied.
  void PropertiesApplied() override { SetMenuState(MS_OPENING); }

  void Sync(TRecordSync& s) override;

 protected:
  void Created() override;
  int32_t HoverColor() const override { return hoverColor_; }

 private:
  void Queue(TPropId id);
  // A cancel: @SelStr "" and @SelIndex -1.
  void Cancel() { SetSelection(std::string(), -1); }
  void TakeFocus();
  void DropFocus();
  // The animated height after t ms of the animation (64-bit intermediate).
  int32_t HeightAt(int64_t t, bool opening) const;

  int32_t delay_ = 0;
  int32_t hoverColor_ = -1;
  bool autoScrap_ = false, rclickScrap_ = false;
  int32_t state_ = MS_CLOSED;
  int32_t fullHeight_ = 0;
  int64_t clock_ = 0;  // ms since the animation started
  bool closing_ = false;
  std::string onOpening_, onOpened_, onClosing_, onClosed_;
};

}  // namespace qubo
