#pragma once
// The button (kind LT_BUTTON): an image component with four visual states (0 normal,
// 1 hover, 2 pressed, 3 clicked), each with its own frames or film, a centred caption, a
// click notification, radio groups among siblings and keyboard activation by Enter and
// Space.
//
// The frames of state s are lists_[s]; the film of the shown state is film_ (so the image
// machinery of the base classes plays whichever state is shown) and the films of the other
// states wait in films_. A state without frames and without film is never shown.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/image.h"
#include "text/labellist.h"

namespace qubo {

class TQuboButton : public TQuboImages {
 public:
  explicit TQuboButton(TQuboBaseList* scene);
  ~TQuboButton() override;
  uint8_t GetKind() const override { return LT_BUTTON; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  // ---- States
  int32_t State() const { return state_; }
  int32_t ReturnState() const { return returnState_; }
  // Shows state i (see the file comment); while the clicked state plays only the state to
  // return to is set.
  void SetState(int32_t i);
  // The source of state s (0: PR_SOURCE); ".brx" frames, ".qmt" a film, other names nothing.
  void SetStateSource(int32_t s, const std::string& name);
  const std::string& StateSource(int32_t s) const;
  // Whether state s has frames or a film.
  bool StateHasImage(int32_t s) const;
  // 0 idle, 1 the left button is held on the button, -1 destroyed at the next tick.
  int32_t PressState() const { return pressState_; }

  // ---- Groups
  int32_t GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int32_t v);
  bool Selected() const { return selected_; }
  // PR_SELECTED: ignored unchanged, or true without a group; else stored, shown and the
  // group normalised.
  void SetSelected(bool v);
  bool AllowAllUp() const { return allowAllUp_; }
  // PR_ALLOWALLUP for every button of the group under the same parent.
  void SetAllowAllUp(bool v);
  // Selected and shown as pressed or normal, the group untouched.
  void SetDown(bool flag);
  // Allow-all-up stored, the group untouched.
  void GroupChanged(bool flag) { allowAllUp_ = flag; }
  // At most one selected button of the group (exactly one unless all up is allowed).
  void NormalizeGroup();

  // The click: the notify event, then the clicked state or the group toggle.
  void Click();

  // ---- Caption
  const std::string& CaptionText() const;
  void SetCaptionText(const std::string& text);
  TKoLabelList& Caption() { return caption_; }

  // ---- Overrides
  bool Repeat() const override { return state_ != 3; }
  TQuboImageList* Frames() override;
  void SetPaused(bool v);
  void Paint(TCustomDIBX& surface) override;
  bool Tick() override;
  void LeftDown() override;
  void LeftUp() override;
  void MouseMove() override;
  void MouseOut() override;
  void KeyRepeat(const std::vector<std::string>& codes) override;
  void ReleaseDevice() override;
  void RestoreDevice() override;
  // A button is not taken as a cover of the base colour.
  bool CoversOpaquely(const TRect&, const TCustomDIBX&, const TRect&) const override { return false; }
  void Sync(TRecordSync& s) override;

 private:
  // The list index of the shown state (the transient -1 shows the normal frames).
  int32_t ShownState() const { return state_ < 0 ? 0 : state_; }
  // Puts the film of state s into film_ and the one shown before back into its slot.
  void SwapFilmTo(int32_t s);
  std::unique_ptr<TImageFilm>& FilmOf(int32_t s);
  const TImageFilm* FilmOf(int32_t s) const;
  // The end of the clicked animation; true asks for destruction.
  bool ClickedEnded();
  // The button whose hit test at the mouse answers this button.
  bool MouseOnButton() const;
  void DrawCaption(TCustomDIBX& surface);
  // The buttons of group g under the parent, in sibling order.
  std::vector<TQuboButton*> GroupMembers() const;

  int32_t state_ = 0;
  int32_t returnState_ = 0;
  std::string hoverSource_, pressedSource_, clickedSource_;
  int32_t groupIndex_ = 0;
  bool selected_ = false;
  bool allowAllUp_ = false;
  std::string onNotify_;
  // Films of states that are not shown (slot 0 is the normal state's).
  std::array<std::unique_ptr<TImageFilm>, 4> films_;
  int32_t filmSlot_ = 0;  // the state whose film film_ holds
  int32_t pressState_ = 0;
  TKoLabelList caption_;
  bool captionDirty_ = true;
};

}  // namespace qubo
