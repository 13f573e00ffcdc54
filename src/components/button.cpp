// The button: states with their frames and films, mouse and keyboard activation, groups,
// the clicked animation, the centred caption and the record.

#include "components/button.h"

#include <algorithm>

#include "components/imagecommon.h"
#include "components/kinds.h"
#include "components/label.h"
#include "scene/baselist.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "text/fontpixels.h"

namespace qubo {

using namespace imagecommon;

TQuboObject* MakeButton(TQuboBaseList& scene) { return scene.New<TQuboButton>(); }

namespace {

// Caption antialias levels of the PR_ANTIALIAS flag.
constexpr int32_t kCaptionAntialias[2] = {0, 3};

constexpr int32_t kEnterKey = 13, kSpaceKey = 32;

}  // namespace

TQuboButton::TQuboButton(TQuboBaseList* scene) : TQuboImages(scene), caption_(CaptionGlyphs(*this)) {
  // Appends the lists of states 1 to 3, so lists_[s] holds state s's frames.
  for (int s = 1; s < 4; ++s) lists_.push_back(std::make_unique<TQuboImageList>(scene, this));
  // The caption is a single label, always read back as LabelAt(0).
  caption_.AddLabel();
}

TQuboButton::~TQuboButton() = default;

TQuboImageList* TQuboButton::Frames() { return lists_[static_cast<size_t>(ShownState())].get(); }

std::unique_ptr<TImageFilm>& TQuboButton::FilmOf(int32_t s) {
  // The shown state's film is kept in film_ and the others in films_; filmSlot_ says which state
  // film_ belongs to.
  return s == filmSlot_ ? film_ : films_[static_cast<size_t>(s)];
}

const TImageFilm* TQuboButton::FilmOf(int32_t s) const {
  return s == filmSlot_ ? film_.get() : films_[static_cast<size_t>(s)].get();
}

void TQuboButton::SwapFilmTo(int32_t s) {
  if (s == filmSlot_) return;
  // The shown film goes back to its slot before the new one moves in; otherwise the move into
  // film_ would destroy it.
  films_[static_cast<size_t>(filmSlot_)] = std::move(film_);
  film_ = std::move(films_[static_cast<size_t>(s)]);
  filmSlot_ = s;
}

bool TQuboButton::StateHasImage(int32_t s) const {
  if (s < 0 || s > 3) return false;
  return FilmOf(s) != nullptr || lists_[static_cast<size_t>(s)]->Count() > 0;
}

const std::string& TQuboButton::StateSource(int32_t s) const {
  switch (s) {
    case 1:
      return hoverSource_;
    case 2:
      return pressedSource_;
    case 3:
      return clickedSource_;
    default:
      return source_;
  }
}

// ---- States

void TQuboButton::SetState(int32_t i) {
  if (state_ == 3) {
    returnState_ = i;
    return;
  }
  // Negative states are always accepted and shown as normal. Positive states need frames or a
  // film, so hover without a source is ignored.
  if (i == state_ || !(i <= 0 || StateHasImage(i))) return;
  Invalidate();
  // -1 shows state 0, and anything above 3 shows state 3.
  const int32_t shown = i < 0 ? 0 : std::min(i, 3);
  SwapFilmTo(shown);
  state_ = i;
  // Entering the clicked state clears any earlier return request, so a finished click returns to
  // normal by default.
  if (i == 3) returnState_ = 0;
  // The frame index starts again from nothing, then frame 0 of the new state.
  if (film_) {
    film_->Rewind();
  } else {
    index_ = -1;
    remaining_ = 0;
    current_ = nullptr;
    currentMask_ = nullptr;
    SetIndex(0);
  }
  Invalidate();
}

void TQuboButton::SetStateSource(int32_t s, const std::string& name) {
  if (s < 0 || s > 3) return;
  std::string& field = s == 0 ? source_ : s == 1 ? hoverSource_ : s == 2 ? pressedSource_ : clickedSource_;
  // An unchanged name keeps the loaded frames and film.
  if (name == field) return;
  field = name;
  const bool shown = s == ShownState();
  TQuboImageList& list = *lists_[static_cast<size_t>(s)];
  // The shown surfaces come from this state's list or film, which are cleared just below.
  if (shown) {
    Invalidate();
    index_ = -1;
    current_ = nullptr;
    currentMask_ = nullptr;
  }
  // The old frames and film are dropped first, so a name that is neither ".brx" nor ".qmt" leaves
  // the state without an image.
  list.Clear();
  std::unique_ptr<TImageFilm>& film = FilmOf(s);
  film.reset();
  if (HasExtension(name, ".brx")) {
    list.Load(name, false, false);
  } else if (HasExtension(name, ".qmt")) {
    // A film steps into the control's surface: a state not shown keeps what is shown.
    TCustomDIBX* const surface = current_;
    TCustomDIBX* const mask = currentMask_;
    const int32_t fx = FilmX(), fy = FilmY();
    film = MakeImageFilm(*this, name);
    if (film) {
      film->Step();
      film->Rewind();
    }
    if (!shown) {
      current_ = surface, currentMask_ = mask;
      SetFilmPos(fx, fy);
    }
  }
  // Only the shown state updates the display; a hidden state just holds its new frames or film.
  if (!shown) return;
  remaining_ = 0;
  // New frames start at frame 0. With neither frames nor a film, only the size is recomputed.
  if (list.Count() > 0)
    SetIndex(0);
  else if (!film_)
    UpdateSize();
  Invalidate();
}

void TQuboButton::SetPaused(bool v) {
  paused_ = v;
  // Unpausing returns the button to normal; pausing keeps the current state.
  if (!v) SetState(0);
}

// ---- Groups

std::vector<TQuboButton*> TQuboButton::GroupMembers() const {
  std::vector<TQuboButton*> out;
  const TQuboControl* parent = GetParent();
  // Group 0 means no group, so such a button has no members, not even itself.
  if (parent == nullptr || groupIndex_ == 0) return out;
  for (TQuboControl* c : parent->Children()) {
    auto* b = dynamic_cast<TQuboButton*>(c);
    // Scrapped buttons are left out; this button is included when it is in the group.
    if (b != nullptr && !b->IsScrapped() && b->groupIndex_ == groupIndex_) out.push_back(b);
  }
  return out;
}

void TQuboButton::NormalizeGroup() {
  const std::vector<TQuboButton*> members = GroupMembers();
  if (members.empty()) return;
  ptrdiff_t chosen = -1;
  // This button's own selection wins; otherwise the first selected sibling in order is kept.
  if (selected_) {
    chosen = std::find(members.begin(), members.end(), this) - members.begin();
  } else {
    for (size_t k = 0; k < members.size() && chosen < 0; ++k)
      if (members[k]->selected_) chosen = static_cast<ptrdiff_t>(k);
  }
  // Example: a group of three with none selected and all-up not allowed selects the first member.
  if (chosen < 0 && !allowAllUp_) chosen = 0;
  for (size_t k = 0; k < members.size(); ++k) {
    const bool want = static_cast<ptrdiff_t>(k) == chosen;
    // SetDown is used instead of SetSelected, so the loop does not re-enter NormalizeGroup.
    if (members[k]->selected_ != want) members[k]->SetDown(want);
  }
}

void TQuboButton::SetDown(bool flag) {
  selected_ = flag;
  SetState(flag ? 2 : 0);
}

void TQuboButton::SetSelected(bool v) {
  // Selecting needs a group; deselecting is always accepted.
  if (v == selected_ || (v && groupIndex_ == 0)) return;
  selected_ = v;
  SetState(v ? 2 : 0);
  NormalizeGroup();
}

void TQuboButton::SetGroupIndex(int32_t v) {
  groupIndex_ = v;
  NormalizeGroup();
}

void TQuboButton::SetAllowAllUp(bool v) {
  const std::vector<TQuboButton*> members = GroupMembers();
  // With no members (no group or no parent), only this button's flag is stored.
  if (members.empty()) GroupChanged(v);
  for (TQuboButton* b : members) b->GroupChanged(v);
  NormalizeGroup();
}

// ---- Clicks and input

void TQuboButton::Click() {
  // The notify event is raised before any state change.
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONNOTIFY, {}, RC_CLOSING);
  if (groupIndex_ == 0) {
    // SetState(3) is ignored when the clicked state has no image, which leaves state_ below 3.
    SetState(3);
    // Nothing to play: the button goes at once.
    if (state_ != 3 && autoScrap_) pressState_ = -1;
  } else if (allowAllUp_ || !selected_) {
    SetSelected(!selected_);
  }
}

bool TQuboButton::MouseOnButton() const {
  TQuboBase* base = GetBase();
  if (base == nullptr) return false;
  return base->HitTest(base->Mouse().x, base->Mouse().y, kHitLeftClick) == this;
}

void TQuboButton::MouseMove() {
  if (pressState_ == 0) {
    // When nothing is held, the button shows pressed if selected, normal if paused, and hover
    // otherwise.
    SetState(selected_ ? 2 : paused_ ? 0 : 1);
    TQuboImages::MouseMove();
    return;
  }
  // While the left button is held, moving off an unselected button shows normal and moving back
  // shows pressed.
  if (pressState_ != 1) return;
  if (!selected_ && !MouseOnButton()) {
    SetState(0);
    return;
  }
  SetState(2);
}

void TQuboButton::MouseOut() {
  // The clicked animation is not cut short by the mouse leaving.
  if (state_ != 3) SetState(selected_ ? 2 : 0);
  TQuboImages::MouseOut();
}

void TQuboButton::LeftDown() {
  // A mouse mask other than none or right click falls back to the image behaviour.
  if (MouseMask() != IM_NONE && MouseMask() != IM_RCLICK) {
    TQuboImages::LeftDown();
    return;
  }
  TQuboBase* base = GetBase();
  if (base == nullptr) return;
  // Capturing the left button lets LeftUp reach this button after the mouse is dragged off it.
  // When paused or clicked, no press starts, but the click is still consumed.
  if (!paused_ && state_ != 3) {
    base->Mouse().capture |= kCaptureLeft;
    SetState(2);
    pressState_ = 1;
  }
  base->Mouse().lClick = false;
}

void TQuboButton::LeftUp() {
  // A click needs the release over this button. A pressState_ of -1 means the button goes on its
  // next tick, so it is kept.
  if (pressState_ == 1 && MouseOnButton()) {
    Click();
    if (pressState_ == -1) return;
  }
  pressState_ = 0;
  if (TQuboBase* base = GetBase()) base->Mouse().capture &= static_cast<uint8_t>(~kCaptureLeft);
  // Grouped buttons keep their selection look; an ungrouped one returns to normal unless its
  // clicked state plays.
  if (groupIndex_ == 0 && state_ != 3) SetState(0);
}

void TQuboButton::KeyRepeat(const std::vector<std::string>& codes) {
  const TQuboBaseList* scene = Scene();
  // A repeat of either Enter or Space counts as a click.
  if (scene != nullptr && (scene->Keys().IsRepeated(kEnterKey) || scene->Keys().IsRepeated(kSpaceKey))) {
    const TObjectHandle self = Handle();
    Click();
    // The notify handler cannot run inside the dispatch, but stay safe should it go.
    if (scene->Resolve(self) != this) return;
  }
  TQuboImages::KeyRepeat(codes);
}

// ---- Tick

bool TQuboButton::ClickedEnded() {
  // With auto-scrap, Tick returns true for the button's destruction instead of returning to a
  // state.
  if (autoScrap_) return true;
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONPLAYEND, {}, RC_CLOSING);
  state_ = -1;  // so that the change is always made
  SetState(returnState_);
  // A return state without picture leaves the normal one.
  if (state_ == -1) SetState(0);
  return false;
}

bool TQuboButton::Tick() {
  if (pressState_ == -1) return true;
  AfterimageTick();
  bool ended = false;
  if (film_) {
    // A film end only counts in the clicked state; ends in other states are taken and dropped.
    if (film_->TakeEnd() && state_ == 3) ended = true;
  } else if (index_ >= 0 && index_ < FrameCount() && GetVisible() && !paused_ && !AniPaused()) {
    // The shown state's frames loop, except the clicked state's (Repeat), which end.
    ended = AdvanceFrames();
  }
  if (ended && ClickedEnded()) return true;
  // Size updates requested elsewhere are applied once here, at most once per tick.
  if (sizeStale_) {
    UpdateSize();
    sizeStale_ = false;
  }
  return false;
}

// ---- Caption

const std::string& TQuboButton::CaptionText() const { return caption_.LabelAt(0)->Text(); }

void TQuboButton::SetCaptionText(const std::string& text) {
  // An unchanged text causes no repaint or remeasure.
  if (text == CaptionText()) return;
  Invalidate();
  caption_.LabelAt(0)->SetText(text);
  captionDirty_ = true;
  Invalidate();
}

void TQuboButton::DrawCaption(TCustomDIBX& surface) {
  TKoLabelDIB* label = caption_.LabelAt(0);
  if (label == nullptr || label->Text().empty()) return;
  // A change of glyph source forces a remeasure.
  if (caption_.glyphs != CaptionGlyphs(*this)) {
    caption_.glyphs = CaptionGlyphs(*this);
    captionDirty_ = true;
  }
  // The label draws onto this surface only during the call; the base is cleared afterwards.
  caption_.base = &surface;
  if (captionDirty_) {
    caption_.Measure();
    caption_.MarkDirty();
    captionDirty_ = false;
  }
  // The pressed and clicked states shift the caption one pixel right and down.
  const int64_t shift = state_ == 2 || state_ == 3 ? 1 : 0;
  // Example: width 100 and line width 40 centre the text 30 pixels in; the 64-bit sum avoids
  // overflow.
  const int64_t x = int64_t{GetAbsLeft()} + (int64_t{Width()} - label->lineWidth) / 2 + shift;
  const int64_t y = int64_t{GetAbsTop()} + (int64_t{Height()} - label->lineHeight) / 2 + shift;
  label->Draw(Wrap(x), Wrap(y));
  caption_.base = nullptr;
}

void TQuboButton::Paint(TCustomDIBX& surface) {
  TCustomDIBX* s = ShownSurface();
  if (s != nullptr && Width() > 0 && Height() > 0 && !s->IsEmpty()) DrawImage(surface, *s);
  DrawCaption(surface);
  PaintChildren(surface);
}

// ---- Device

void TQuboButton::ReleaseDevice() {
  TQuboImages::ReleaseDevice();
  // Every list except the shown state's is released here, leaving that one to the base call; the
  // caption is marked dirty to redraw later.
  for (int32_t s = 0; s < 4; ++s)
    if (s != ShownState()) lists_[static_cast<size_t>(s)]->ReleaseDevice();
  caption_.ReleaseDevice();
  caption_.MarkDirty();
}

void TQuboButton::RestoreDevice() {
  // The hidden states' lists are restored before the base restores the shown one.
  for (int32_t s = 0; s < 4; ++s)
    if (s != ShownState()) lists_[static_cast<size_t>(s)]->RestoreDevice();
  TQuboImages::RestoreDevice();
  caption_.MarkDirty();
}

// ---- Properties

bool TQuboButton::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_SOURCE:
      out = StrValue(source_);
      return true;
    case PR_HOVERSOURCE:
      out = StrValue(hoverSource_);
      return true;
    case PR_PRESSEDSOURCE:
      out = StrValue(pressedSource_);
      return true;
    case PR_CLICKEDSOURCE:
      out = StrValue(clickedSource_);
      return true;
    case PR_REPEAT:
      // Repeat is off only while the clicked state plays.
      out = BoolValue(state_ != 3);
      return true;
    case PR_GROUPINDEX:
      out = IntValue(groupIndex_);
      return true;
    case PR_SELECTED:
      out = BoolValue(selected_);
      return true;
    case PR_ALLOWALLUP:
      out = BoolValue(allowAllUp_);
      return true;
    case PR_ONNOTIFY:
      out = StrValue(onNotify_);
      return true;
    case PR_TEXT:
      out = StrValue(CaptionText());
      return true;
    case PR_FONTNAME:
      out = StrValue(caption_.fontName);
      return true;
    case PR_FONTHEIGHT:
      out = IntValue(caption_.fontSize);
      return true;
    case PR_FONTSTYLE:
      out = IntValue(caption_.fontStyle);
      return true;
    case PR_FONTCOLOR:
      out = IntValue(caption_.fontColor);
      return true;
    default:
      return TQuboImages::GetPropValue(id, out);
  }
}

bool TQuboButton::SetPropValue(TPropId id, const TPropValue& v) {
  // An unchanged value does nothing; otherwise the caption is repainted and remeasured on its next
  // draw.
  auto captionSetting = [this](auto& field, auto value) {
    if (field == value) return;
    Invalidate();
    field = value;
    captionDirty_ = true;
    Invalidate();
  };
  switch (id) {
    case PR_SOURCE:
      SetStateSource(0, v.s);
      return true;
    case PR_HOVERSOURCE:
      SetStateSource(1, v.s);
      return true;
    case PR_PRESSEDSOURCE:
      SetStateSource(2, v.s);
      return true;
    case PR_CLICKEDSOURCE:
      SetStateSource(3, v.s);
      return true;
    case PR_GROUPINDEX:
      SetGroupIndex(v.i);
      return true;
    case PR_SELECTED:
      SetSelected(v.b);
      return true;
    case PR_ALLOWALLUP:
      SetAllowAllUp(v.b);
      return true;
    case PR_ONNOTIFY:
      onNotify_ = v.s;
      return true;
    case PR_PAUSED:
      SetPaused(v.b);
      return true;
    case PR_TEXT:
      SetCaptionText(v.s);
      return true;
    case PR_FONTNAME:
      captionSetting(caption_.fontName, v.s);
      return true;
    case PR_FONTHEIGHT:
      captionSetting(caption_.fontSize, ClampGlyphSize(v.i));
      return true;
    case PR_FONTSTYLE:
      // The style is kept as a single byte.
      captionSetting(caption_.fontStyle, static_cast<uint8_t>(v.i));
      return true;
    case PR_FONTCOLOR:
      captionSetting(caption_.fontColor, v.i);
      return true;
    case PR_ANTIALIAS:
      // The image's smoothing and the caption's level both follow the flag.
      captionSetting(caption_.antialias, kCaptionAntialias[v.b ? 1 : 0]);
      return TQuboImages::SetPropValue(id, v);
    default:
      return TQuboImages::SetPropValue(id, v);
  }
}

// ---- Record

void TQuboButton::Sync(TRecordSync& s) {
  if (s.Reading()) {
    // The normal state is shown while the image record loads its source and frame.
    Invalidate();
    // The film swap happens before state_ is set, so that film_ holds the normal state's film.
    SwapFilmTo(0);
    state_ = 0;
    returnState_ = 0;
    pressState_ = 0;
  }
  TQuboImages::Sync(s);
  // The frame position is saved before the state sources and selection below reset it.
  const int32_t index = index_, remaining = remaining_;
  std::string hover, pressed, clicked;
  // Selection is read into a local and applied after the group fields, since selecting needs
  // groupIndex_.
  bool selected = selected_;
  if (s.Writing()) hover = hoverSource_, pressed = pressedSource_, clicked = clickedSource_;
  s.String(hover);
  s.String(pressed);
  s.I32(groupIndex_);
  s.Bool(selected);
  s.Bool(allowAllUp_);
  s.String(onNotify_);
  s.String(onIdle_, After(103));
  s.String(clicked, After(103));
  // The caption is a label list record of its own.
  if (s.Writing()) {
    caption_.SaveToStream(s.Writer().Stream());
  } else if (s.Has(After(136))) {
    caption_.LoadFromStream(s.Reader().Stream(), s.Version());
    captionDirty_ = true;
  }
  if (!s.Reading()) return;
  SetStateSource(1, hover);
  SetStateSource(2, pressed);
  // The clicked source exists only in records after 103.
  if (s.Has(After(103))) SetStateSource(3, clicked);
  SetSelected(selected);
  pressState_ = 0;
  // A film keeps the position it loaded with; frame states get the saved index and its remaining
  // time back.
  if (film_) return;
  SetIndex(index);
  remaining_ = remaining;
}

}  // namespace qubo
