// Text fields (TQuboEdit, TQuboMemo): properties, the visibility rule and the focus, keys,
// typed text and the input method, the mouse, and the record. Drawing is in editdraw.cpp.

#include "components/edit.h"

#include <algorithm>
#include <cstdlib>

#include "components/imagecommon.h"
#include "components/kinds.h"
#include "platform/platform.h"
#include "scene/baselist.h"
#include "script/scripthost.h"
#include "support/recordsync.h"
#include "text/fontpixels.h"

namespace qubo {

using namespace imagecommon;

// Each maker only asks the scene to create the field. The scene's `New` decides who owns the
// result.
TQuboObject* MakeEdit(TQuboBaseList& scene) { return scene.New<TQuboEdit>(); }
TQuboObject* MakeMemo(TQuboBaseList& scene) { return scene.New<TQuboMemo>(); }

namespace {

// The clipboard of the platform's input, or one of the field's own without it.
class TFieldClipboard final : public TEditorClipboard {
 public:
  // The field is held by reference, so this clipboard must not outlive the field that owns it. The
  // field keeps it in `clipboard_`, which meets that rule.
  explicit TFieldClipboard(const TQuboTextField& field) : field_(field) {}
  std::string GetText() override {
    platform::Input* in = Input();
    // The scene's input service is looked up on every call. With no platform input, `own_` acts as
    // a clipboard private to this one field, and other fields never see it.
    return in != nullptr ? in->ClipboardText() : own_;
  }
  void SetText(const std::string& text) override {
    if (platform::Input* in = Input()) in->SetClipboardText(text);
    else own_ = text;
  }

 private:
  platform::Input* Input() const { return field_.Scene() != nullptr ? field_.Scene()->Services().input : nullptr; }
  const TQuboTextField& field_;
  std::string own_;
};

// Characters of the first `bytes` bytes of a CP932 text.
int32_t CharsIn(const std::string& s, int32_t bytes) {
  int32_t n = 0;
  // The loop steps by whole characters and counts a character whenever its first byte lies before
  // `bytes`. A byte count that ends inside a two-byte character therefore counts that character.
  // For a single-byte character followed by a two-byte one, `bytes` 2 or 3 both give 2.
  for (size_t i = 0; i < s.size() && static_cast<int64_t>(i) < bytes; i += editchars::CharLen(s, i)) ++n;
  return n;
}

}  // namespace

int32_t TGlyphEditorMetrics::CharWidth(uint16_t code) const {
  // A tab is as wide as eight spaces, so with a space 5 pixels wide a tab is 40.
  if (code == '\t') return CharWidth(' ') * 8;
  // Control characters other than the tab take no width.
  if (code < 0x20) return 0;
  // With no glyph manager, widths are fixed by the row height. At size 12, a code above 0xFF is 12
  // pixels wide and any other code is 6.
  if (glyphs == nullptr) return code > 0xFF ? RowHeight() : RowHeight() / 2;
  if (const auto it = widths_.find(code); it != widths_.end()) return it->second;
  int32_t w = 0;
  try {
    // A glyph that cannot be measured counts as width 0. That 0 is stored in the cache like any
    // other width, so the glyph is not measured again until `Forget`.
    w = glyphs->MeasureGlyph(code, font, style, size).Advance();
  } catch (const std::exception&) {
    w = 0;
  }
  widths_.emplace(code, w);
  return w;
}

// ==== TQuboTextField

TQuboTextField::TQuboTextField(TQuboBaseList* scene, bool multiLine)
    : TQuboControl(scene),
      multiLine_(multiLine),
      editor_(multiLine, &metrics_),
      fontName_(kFontPGothic),
      clipboard_(std::make_unique<TFieldClipboard>(*this)) {
  // A text field always handles keys. `SetPropValue` ignores `PR_HANDLEKEY`, so this can never be
  // turned off.
  SetHandleKey(true);
  // The background starts white. `PaintField` fills the background only while `Color()` is not
  // negative.
  TQuboControl::SetColor(0xFFFFFF);
  editor_.SetClipboard(clipboard_.get());
  // The metrics are filled here and filled again in `Created`. That second pass picks up the
  // scene's glyph manager and the text area as they stand once the control exists.
  ApplyFont();
}

TQuboTextField::~TQuboTextField() {
  // The focus has already left (the scene forgets a destroyed control's references first):
  // the platform's text input follows what holds it now.
  if (Scene() != nullptr) SyncTextInput(*Scene());
}

void TQuboTextField::Created() {
  TQuboControl::Created();
  ApplyFont();
}

platform::Input* TQuboTextField::Input() const { return Scene() != nullptr ? Scene()->Services().input : nullptr; }

void TQuboTextField::ApplyFont() {
  // With no scene or no glyph manager, `CharWidth` falls back to its fixed widths.
  metrics_.glyphs = Scene() != nullptr ? Scene()->Services().glyphs : nullptr;
  metrics_.font = fontName_.empty() ? std::string(kFontPGothic) : fontName_;
  metrics_.style = static_cast<uint8_t>(fontStyle_);
  // The font height may be stored negative, as the default -12 is. The glyph size is its absolute
  // value and never less than 1, so -12 gives 12 and 0 gives 1.
  metrics_.size = std::max<int32_t>(1, std::abs(fontHeight_));
  // The cached widths belong to the old font, so they are cleared before the editor measures
  // again.
  metrics_.Forget();
  editor_.SetMetrics(&metrics_);
  const TRect area = TextArea();
  // The editor's view is the text area, which is inside the margin and to the left of the memo's
  // scroll bar.
  editor_.SetViewSize(area.right - area.left, area.bottom - area.top);
}

// A change only marks the control for repainting. The field itself is redrawn by `PaintTextFields`
// when its rectangle meets a dirty rectangle.
void TQuboTextField::Changed() { Invalidate(); }

// ---- Properties

void TQuboTextField::SetText(const std::string& text) {
  // Only the memo skips text that is unchanged. The edit always passes the text back to the
  // editor, with the single-line flag set.
  if (text == editor_.Text() && multiLine_) return;
  editor_.SetText(text, !multiLine_);
  Changed();
  // The caret may have moved, so the platform's text input window is placed again.
  if (Scene() != nullptr) SyncTextInput(*Scene());
}

void TQuboTextField::SetFontName(const std::string& v) {
  if (v == fontName_) return;
  fontName_ = v;
  TFontPixelManager* glyphs = Scene() != nullptr ? Scene()->Services().glyphs : nullptr;
  // The charset is whatever the glyph manager reports for the name. It is 0 when there is no glyph
  // manager.
  charset_ = glyphs != nullptr ? glyphs->CharsetOf(v) : 0;
  ApplyFont();
  Changed();
}

void TQuboTextField::SetFontHeight(int32_t v) {
  v = ClampGlyphSize(v);
  if (v == fontHeight_) return;
  fontHeight_ = v;
  ApplyFont();
  Changed();
}

void TQuboTextField::SetFontStyle(int32_t v) {
  if (v == fontStyle_) return;
  fontStyle_ = v;
  ApplyFont();
  Changed();
}

void TQuboTextField::SetFontColor(int32_t v) {
  if (v == fontColor_) return;
  fontColor_ = v;
  Changed();
}

void TQuboTextField::SetColor(int32_t v) { TQuboControl::SetColor(v); }

void TQuboTextField::SetReadOnly(bool v) {
  if (v == editor_.ReadOnly()) return;
  editor_.SetReadOnly(v);
  // A field that becomes read-only drops any composition in progress, since `WantsTextInput` now
  // fails for it.
  if (v) editor_.EndComposition();
  Changed();
  if (Scene() != nullptr) SyncTextInput(*Scene());
}

void TQuboTextField::SetPaused(bool v) {
  if (v == paused_) return;
  paused_ = v;
  if (v) editor_.EndComposition();
  Changed();
  if (Scene() != nullptr) SyncTextInput(*Scene());
}

void TQuboTextField::SetImeMode(int32_t v) {
  if (v == imeMode_) return;
  imeMode_ = v;
  // Only `IM_CLOSE` and `IM_OPEN` force the open state. `IM_DISABLE` and `IM_DONTCARE` leave
  // `imeOpened_` as it was.
  if (v == IM_CLOSE) imeOpened_ = false;
  if (v == IM_OPEN) imeOpened_ = true;
  // A mode that stops text input also drops a composition that is half typed.
  if (!WantsTextInput()) editor_.EndComposition();
  Changed();
  if (Scene() != nullptr) SyncTextInput(*Scene());
}

void TQuboTextField::SetImeOpened(bool v) {
  if (v == imeOpened_) return;
  imeOpened_ = v;
  if (!v) editor_.EndComposition();
  Changed();
  if (Scene() != nullptr) SyncTextInput(*Scene());
}

bool TQuboTextField::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_TEXT: out = StrValue(editor_.Text()); return true;
    case PR_FONTNAME: out = StrValue(fontName_); return true;
    // The font height is read back as its absolute value, so the default -12 reads as 12.
    case PR_FONTHEIGHT: out = IntValue(std::abs(fontHeight_)); return true;
    case PR_FONTSTYLE: out = IntValue(fontStyle_); return true;
    case PR_FONTCOLOR: out = IntValue(fontColor_); return true;
    case PR_READONLY: out = BoolValue(editor_.ReadOnly()); return true;
    case PR_PAUSED: out = BoolValue(paused_); return true;
    case PR_IMEMODE: out = IntValue(imeMode_); return true;
    case PR_ONNOTIFY: out = StrValue(onNotify_); return true;
    // The field always reports that it handles keys, whatever was set.
    case PR_HANDLEKEY: out = BoolValue(true); return true;
    default: return TQuboControl::GetPropValue(id, out);
  }
}

bool TQuboTextField::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_TEXT: SetText(v.s); return true;
    case PR_FONTNAME: SetFontName(v.s); return true;
    case PR_FONTHEIGHT: SetFontHeight(v.i); return true;
    case PR_FONTSTYLE: SetFontStyle(v.i); return true;
    case PR_FONTCOLOR: SetFontColor(v.i); return true;
    case PR_READONLY: SetReadOnly(v.b); return true;
    case PR_PAUSED: SetPaused(v.b); return true;
    case PR_IMEMODE: SetImeMode(v.i); return true;
    case PR_ONNOTIFY: onNotify_ = v.s; return true;
    case PR_HANDLEKEY: return true;  // a text field always takes the keyboard
    // Every position property is compared before and after the base class applies it. `Layout`
    // runs only when the stored integer really changed, so setting `PR_LEFT` to its current value
    // does nothing further.
    case PR_LEFT:
    case PR_TOP:
    case PR_OFFSETX:
    case PR_OFFSETY:
    case PR_PLUSX:
    case PR_PLUSY: {
      TPropValue before;
      TQuboControl::GetPropValue(id, before);
      const bool handled = TQuboControl::SetPropValue(id, v);
      TPropValue after;
      TQuboControl::GetPropValue(id, after);
      if (before.i != after.i) Layout();
      return handled;
    }
    case PR_PARENT: {
      // A new parent always triggers `Layout`, since the visibility rule looks at the parent's
      // visibility.
      const bool handled = TQuboControl::SetPropValue(id, v);
      Layout();
      return handled;
    }
    default: return TQuboControl::SetPropValue(id, v);
  }
}

// ---- Placement, visibility and the focus

void TQuboTextField::SetVisible(bool v) {
  // Unchanged values return early in these setters, which avoids a `Layout` and the focus and
  // text-input work it does.
  if (v == GetVisible()) return;
  TQuboControl::SetVisible(v);
  Layout();
}

void TQuboTextField::SetWidth(int32_t v) {
  if (v == Width()) return;
  TQuboControl::SetWidth(v);
  Layout();
}

void TQuboTextField::SetHeight(int32_t v) {
  if (v == Height()) return;
  TQuboControl::SetHeight(v);
  Layout();
}

void TQuboTextField::SetParent(TQuboControl* parent) {
  TQuboControl::SetParent(parent);
  Layout();
}

void TQuboTextField::PositionChanged() {
  TQuboControl::PositionChanged();
  Layout();
}

bool TQuboTextField::ShouldShow() const {
  const TQuboBaseList* scene = Scene();
  const TQuboControl* parent = GetParent();
  // The field can only be shown if all of these hold: there is a scene, the field is visible, it
  // has a parent and that parent is visible.
  if (scene == nullptr || !GetVisible() || parent == nullptr || !parent->GetVisible()) return false;
  TQuboBase* base = GetBase();
  // Only a field on the scene's front base can be shown.
  if (base == nullptr || base != scene->FrontBase()) return false;
  // The centre in 64 bits: a rectangle near the ends of the 32-bit range has no centre
  // that a hit test could find.
  const int64_t cx = int64_t{GetAbsLeft()} + Width() / 2;
  const int64_t cy = int64_t{GetAbsTop()} + Height() / 2;
  // A centre outside the 32-bit range means the field is not shown.
  if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) return false;
  // The base's hit test at the centre must find this field itself. Any control it reports there
  // instead, such as one covering the field, hides the field.
  return base->HitTest(static_cast<int32_t>(cx), static_cast<int32_t>(cy), 0x1F) == this;
}

void TQuboTextField::Layout() {
  const TRect area = TextArea();
  // The view size is refreshed on every call, whether or not the shown state changes.
  editor_.SetViewSize(area.right - area.left, area.bottom - area.top);
  const bool show = ShouldShow();
  if (show != shown_) {
    shown_ = show;
    // A field that becomes hidden drops its composition.
    if (!show) editor_.EndComposition();
    Invalidate();
  }
  TQuboBaseList* scene = Scene();
  if (scene == nullptr) return;
  if (shown_ && !paused_) {
    // A shown, unpaused memo always takes the focus. An edit takes it only when the focus is not
    // already on a shown text field, so a second edit does not steal focus from a visible one.
    bool take = multiLine_;
    if (!take) {
      const auto* active = dynamic_cast<const TQuboTextField*>(scene->Focused());
      take = active == nullptr || !active->Shown();
    }
    if (take) FocusEntered();
  }
  // The platform's text input is always brought in line with the current focus, even when this
  // field took nothing.
  SyncTextInput(*scene);
}

void TQuboTextField::FocusEntered() {
  TQuboBaseList* scene = Scene();
  // A hidden or paused field refuses the focus.
  if (scene == nullptr || !shown_ || paused_) return;
  scene->SetFocus(this);
  // The scene's key state is cleared when the field takes the focus.
  scene->Keys().Reset();
  Changed();
  SyncTextInput(*scene);
}

bool TQuboTextField::Tick() {
  const bool destroy = TQuboControl::Tick();
  // Visibility is polled every tick, because the hit test at the centre depends on other controls
  // as well. Those can change without calling this field's `Layout`.
  if (ShouldShow() != shown_) Layout();
  // A composition left over after text input stops being wanted is dropped here.
  if (!editor_.Composition().empty() && !WantsTextInput()) {
    editor_.EndComposition();
    Changed();
  }
  // The sync runs every tick, so the input method's window follows caret moves that happened
  // outside the input handlers.
  if (Scene() != nullptr) SyncTextInput(*Scene());
  return destroy;
}

bool TQuboTextField::WantsTextInput() const {
  return Scene() != nullptr && Scene()->Focused() == this && shown_ && !paused_ && !editor_.ReadOnly() &&
         imeMode_ != IM_DISABLE && imeOpened_;
}

// ---- Keys and text

void TQuboTextField::TypeKeyDirectly(int32_t vk, uint32_t mods) {
  // A key with Ctrl or Alt held types nothing.
  if ((mods & (platform::kModCtrl | platform::kModAlt)) != 0) return;
  const bool shift = (mods & platform::kModShift) != 0;
  char c = 0;
  // Letter keys give lowercase letters, or uppercase with Shift. Digit keys type only without
  // Shift. Codes 0x60 to 0x69 map by offset to '0' to '9' whether Shift is held or not, so 0x63
  // gives '3'. Codes 0xBD, 0xBE and 0xBC give '-', '.' and ',', again only without Shift.
  if (vk >= 'A' && vk <= 'Z') c = static_cast<char>(shift ? vk : vk - 'A' + 'a');
  else if (vk >= '0' && vk <= '9' && !shift) c = static_cast<char>(vk);
  else if (vk >= 0x60 && vk <= 0x69) c = static_cast<char>('0' + vk - 0x60);
  else if (vk == ' ') c = ' ';
  else if (vk == 0xBD && !shift) c = '-';
  else if (vk == 0xBE && !shift) c = '.';
  else if (vk == 0xBC && !shift) c = ',';
  if (c != 0) editor_.Type(std::string(1, c));
}

bool TQuboTextField::TakeInput(const platform::InputEvent& e) {
  using platform::EventType;
  TQuboBaseList* scene = Scene();
  // A hidden or paused field answers false, leaving the event unconsumed.
  if (scene == nullptr || !shown_ || paused_) return false;
  switch (e.type) {
    case EventType::KeyDown: {
      // The handler is queued before the editor acts. It receives the key code as decimal text and
      // the text as it was before this key.
      if (!onNotify_.empty())
        scene->RaiseEvent(*this, PR_ONNOTIFY, {std::to_string(e.vk), editor_.Text()}, RC_CABINET);
      // The edit consumes Enter, Escape and Tab without changing anything, after the notify has
      // already been queued.
      if (!multiLine_ && (e.vk == kVkReturn || e.vk == kVkEscape || e.vk == kVkTab)) return true;
      // While the input method composes, it has the keys.
      if (!editor_.Composition().empty()) return true;
      const bool shift = (e.mods & platform::kModShift) != 0;
      const bool ctrl = (e.mods & platform::kModCtrl) != 0;
      // Only the low byte of the key code reaches the editor. A key the editor does not handle is
      // typed by hand, but only while the platform's text input is off and the field is writable.
      if (!editor_.KeyDown(static_cast<uint8_t>(e.vk & 0xFF), shift, ctrl) && !WantsTextInput() && !editor_.ReadOnly())
        TypeKeyDirectly(e.vk, e.mods);
      Changed();
      SyncTextInput(*scene);
      return true;
    }
    // Key releases are consumed so they never reach the scene.
    case EventType::KeyUp: return true;
    case EventType::TextInput:
      // Committed text replaces the composition, so the composition is cleared before the text is
      // typed at the caret.
      editor_.EndComposition();
      editor_.Type(e.text);
      Changed();
      SyncTextInput(*scene);
      return true;
    case EventType::TextEditing:
      // A composition that arrives while text input is not wanted is consumed and ignored.
      if (!WantsTextInput()) return true;
      if (e.text.empty()) editor_.EndComposition();
      else editor_.SetComposition(e.text, CharsIn(e.text, e.cursor));
      Changed();
      SyncTextInput(*scene);
      return true;
    default: return false;
  }
}

// ---- The mouse

void TQuboTextField::LeftDown() {
  TQuboBase* base = GetBase();
  if (base == nullptr) return;
  TBaseMouse& m = base->Mouse();
  // The field's window takes the click: the game does not see it.
  m.lClick = false;
  // The click is removed from the game's view even when the field is hidden or paused.
  if (!shown_ || paused_) return;
  const TRect area = TextArea();
  const int32_t x = m.x - area.left, y = m.y - area.top;
  const TSceneServices& services = Scene()->Services();
  // Without a clock the time stays 0 and no click ever counts as a double click.
  const uint64_t now = services.clock != nullptr ? services.clock->TickCount() : 0;
  // A double click is a second press within 500 ms and within 2 pixels of the last press, in both
  // x and y.
  const bool doubleClick = services.clock != nullptr && now - lastClickMs_ <= 500 &&
                           std::abs(int64_t{m.x} - lastClickX_) <= 2 && std::abs(int64_t{m.y} - lastClickY_) <= 2;
  if (doubleClick) {
    editor_.DoubleClick(x, y);
    // The last position is pushed out of reach, so a third quick click starts a new press instead
    // of another double click.
    lastClickX_ = INT32_MIN;
  } else {
    // Keys typed into a field skip the scene's key state: Shift is asked of the platform.
    platform::Input* in = Input();
    editor_.MouseDown(x, y, in != nullptr ? in->IsKeyDown(0x10) : Scene()->Keys().IsDown(0x10));
    lastClickMs_ = now;
    lastClickX_ = m.x;
    lastClickY_ = m.y;
    // Capturing the left button keeps later moves and the release coming to this field while the
    // drag lasts.
    dragging_ = true;
    m.capture |= kCaptureLeft;
  }
  Changed();
}

void TQuboTextField::LeftUp() {
  dragging_ = false;
  // Releasing the button clears only the left-button capture bit and keeps any others.
  if (TQuboBase* base = GetBase()) base->Mouse().capture &= static_cast<uint8_t>(~kCaptureLeft);
}

void TQuboTextField::MouseMove() { Drag(); }

void TQuboTextField::Drag() {
  TQuboBase* base = GetBase();
  // A drag that outlives the field being shown is ignored.
  if (!dragging_ || base == nullptr || !shown_) return;
  const TRect area = TextArea();
  editor_.MouseDrag(base->Mouse().x - area.left, base->Mouse().y - area.top);
  Changed();
}

// ---- Geometry

int32_t TQuboTextField::ScrollBarWidth() const { return multiLine_ ? std::clamp<int32_t>(Width() / 4, 0, 16) : 0; }

TRect TQuboTextField::TextArea() const {
  const TRect b = GetBounds();
  // The text area is the bounds inset by 1 pixel, minus the scroll bar on the right. For a memo 10
  // pixels wide starting at 0, the bar is 2 wide and the text runs from 1 to 7, a width of 6.
  TRect a{b.left + 1, b.top + 1, b.right - 1 - ScrollBarWidth(), b.bottom - 1};
  // A field too small for its margins gets an empty text area, never an inverted one.
  if (a.right < a.left) a.right = a.left;
  if (a.bottom < a.top) a.bottom = a.top;
  return a;
}

TRect TQuboTextField::CaretRect() const {
  const TRect a = TextArea();
  const int64_t x = int64_t{a.left} + editor_.CaretX();
  const int64_t y = int64_t{a.top} + editor_.CaretY();
  // The sum is computed in 64 bits and saturated back into 32 bits, so a field near the ends of
  // the range still gets a usable rectangle.
  auto sat = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  // The caret is 1 pixel wide and one row tall.
  return TRect{sat(x), sat(y), sat(x + 1), sat(y + metrics_.RowHeight())};
}

// Only child controls are drawn into the base. The text itself is drawn over the screen by
// `PaintField`.
void TQuboTextField::Paint(TCustomDIBX& surface) { PaintChildren(surface); }

// ---- Record

void TQuboTextField::Sync(TRecordSync& s) {
  TQuboControl::Sync(s);
  // The values are copied into locals first, so the same calls both write the record and read it
  // back. Their order is the record's layout and must not change.
  bool paused = paused_;
  std::string text = editor_.Text();
  std::string fontName = fontName_;
  int32_t fontHeight = fontHeight_;
  uint8_t fontStyle = static_cast<uint8_t>(fontStyle_);
  int32_t fontColor = fontColor_;
  int32_t color = Color();
  bool readOnly = editor_.ReadOnly();
  std::string onNotify = onNotify_;
  int32_t imeMode = imeMode_;
  s.Bool(paused);
  s.String(text);
  s.String(fontName);
  s.I32(fontHeight);
  s.U8(fontStyle);
  s.I32(fontColor);
  s.I32(color);
  s.Bool(readOnly);
  SyncAlignment(s);
  s.String(onNotify);
  // The input-method mode is only read or written under `After(141)`. Otherwise the local keeps
  // the current mode, and `SetImeMode` below changes nothing.
  s.I32(imeMode, After(141));
  // When writing, the work ends here. When reading, the values are applied through the setters so
  // the font, the editor, the focus and the text input all follow them.
  if (!s.Reading()) return;
  SetPaused(paused);
  SetText(text);
  SetFontName(fontName);
  SetFontHeight(fontHeight);
  SetFontStyle(fontStyle);
  SetFontColor(fontColor);
  SetColor(color);
  SetReadOnly(readOnly);
  onNotify_ = onNotify;
  SetImeMode(imeMode);
  // A last `Layout` settles the visibility and focus for the restored state.
  Layout();
}

// ==== The two kinds

TQuboEdit::TQuboEdit(TQuboBaseList* scene) : TQuboTextField(scene, false) {
  // A new edit starts hidden; the creating command shows it.
  TQuboControl::SetVisible(false);
}

// The memo is the multi-line kind. Unlike the edit, it starts with the control's default
// visibility.
TQuboMemo::TQuboMemo(TQuboBaseList* scene) : TQuboTextField(scene, true) {}

void TQuboMemo::SetHAlign(int32_t v) {
  if (v == hAlign_) return;
  hAlign_ = v;
  // Alignment only affects drawing, so a change only marks the control for repainting.
  Invalidate();
}

bool TQuboMemo::GetPropValue(TPropId id, TPropValue& out) {
  if (id == PR_HALIGN) {
    out = IntValue(hAlign_);
    return true;
  }
  return TQuboTextField::GetPropValue(id, out);
}

bool TQuboMemo::SetPropValue(TPropId id, const TPropValue& value) {
  if (id == PR_HALIGN) {
    SetHAlign(value.i);
    return true;
  }
  return TQuboTextField::SetPropValue(id, value);
}

void TQuboMemo::SyncAlignment(TRecordSync& s) {
  uint8_t align = static_cast<uint8_t>(hAlign_);
  // The memo writes one byte of alignment in the slot between read-only and the notify handler.
  // The edit uses the empty base version, so for an edit the slot holds nothing.
  s.U8(align);
  if (s.Reading()) SetHAlign(align);
}

}  // namespace qubo
