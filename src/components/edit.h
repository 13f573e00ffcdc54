#pragma once
// Text fields: the one-line edit TQuboEdit (kind LT_EDIT) and the multi-line memo TQuboMemo
// (kind LT_MEMO). Each owns a text field model (text/editor.h) that stands for a window of
// its own over the component's rectangle: it is "shown" only while the component is really
// visible there (visible, parent visible, on the front base, itself found by the base's hit
// test at its centre), and it is drawn over the composed screen after the scene's paint
// (PaintTextFields), never into a base's surfaces.
//
// The focused, shown, enabled field takes the keyboard before the scene's key state does
// (TakeInput): every key going down (and every platform repeat) queues PR_ONNOTIFY with the
// key's code and the text before the key acts; the edit swallows Enter, Escape and Tab. Text
// input of the platform (the input method, its composition shown at the caret) runs exactly
// while a shown, enabled, writable field with its input method allowed holds the focus.
//
// Record (after the control record): paused, text, font name, font height, font style, font
// colour, background colour, read-only, (memo) alignment byte, notify handler, and from
// version 141 on the input-method mode.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "scene/object.h"
#include "support/geometry.h"
#include "text/editor.h"

namespace qubo {

class TCustomDIBX;
class TFontPixelManager;

namespace platform {
class Input;
}

// The input-method modes of PR_IMEMODE, in table order.
enum TImeMode : int32_t { IM_DISABLE = 0, IM_CLOSE, IM_OPEN, IM_DONTCARE };

// The glyph widths of a field's font through the scene's glyph manager (fixed widths
// without one).
class TGlyphEditorMetrics final : public TEditorMetrics {
 public:
  TFontPixelManager* glyphs = nullptr;
  std::string font;
  uint8_t style = 0;
  int32_t size = 12;
  int32_t CharWidth(uint16_t code) const override;
  int32_t RowHeight() const override { return size > 0 ? size : 1; }
  // Forgets the measured widths (the font changed).
  void Forget() { widths_.clear(); }

 private:
  mutable std::unordered_map<uint16_t, int32_t> widths_;
};

class TQuboTextField : public TQuboControl {
 public:
  TQuboTextField(TQuboBaseList* scene, bool multiLine);
  ~TQuboTextField() override;

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  TTextEditor& Editor() { return editor_; }
  const TTextEditor& Editor() const { return editor_; }
  const std::string& Text() const { return editor_.Text(); }
  void SetText(const std::string& text);
  void SetFontName(const std::string& v);
  // Held to the glyph sizes' bounds; read back as its absolute value.
  void SetFontHeight(int32_t v);
  int32_t FontHeight() const { return fontHeight_; }
  void SetFontStyle(int32_t v);
  void SetFontColor(int32_t v);
  void SetColor(int32_t v) override;
  void SetReadOnly(bool v);
  void SetPaused(bool v);
  bool IsPaused() const override { return paused_; }
  void SetImeMode(int32_t v);
  int32_t ImeMode() const { return imeMode_; }
  // The input method's open state (functions 166 and 167): a flag of ours, read back as set.
  bool ImeOpened() const { return imeOpened_; }
  void SetImeOpened(bool v);
  const std::string& NotifyHandler() const { return onNotify_; }
  uint8_t Charset() const { return charset_; }

  void SetVisible(bool v) override;
  void SetWidth(int32_t v) override;
  void SetHeight(int32_t v) override;
  void SetParent(TQuboControl* parent) override;
  void PositionChanged() override;
  // Places the field over the control and shows or hides it by the visibility rule; a field
  // that becomes shown may take the focus (the memo always, the edit when no shown field
  // holds it).
  void Layout();
  // Whether the visibility rule holds now.
  bool ShouldShow() const;
  bool Shown() const { return shown_; }
  // The focus came to the control: a shown, enabled field takes the keyboard (the scene's
  // focus moves to it and its key state is cleared).
  void FocusEntered() override;
  bool Tick() override;

  // Keys, platform repeats, typed text and compositions while it holds the focus.
  bool TakeInput(const platform::InputEvent& e) override;
  void LeftDown() override;
  void LeftUp() override;
  void MouseMove() override;
  void Drag() override;
  void MouseIn() override {}
  void MouseOut() override {}

  // Whether the platform's text input should run for this field now.
  bool WantsTextInput() const;
  // The caret's rectangle in base coordinates (where the input method shows its window).
  TRect CaretRect() const;
  // Draws the field onto the screen, clipped to its rectangle and the surface.
  void PaintField(TCustomDIBX& screen);
  // Nothing is drawn into the base: the field is drawn over the screen.
  void Paint(TCustomDIBX& surface) override;

  void Sync(TRecordSync& s) override;

 protected:
  void Created() override;
  // The memo's alignment byte, between read-only and the notify handler in the record.
  virtual void SyncAlignment(TRecordSync&) {}
  virtual void AlignmentChanged() {}

 private:
  friend void SyncTextInput(TQuboBaseList& scene);
  // The text area of the field inside its rectangle (a 1-pixel margin, the memo's scroll
  // bar at the right).
  TRect TextArea() const;
  int32_t ScrollBarWidth() const;
  void ApplyFont();
  void Changed();
  platform::Input* Input() const;
  // Types a key's character directly (text input off).
  void TypeKeyDirectly(int32_t vk, uint32_t mods);

  bool multiLine_;
  TGlyphEditorMetrics metrics_;
  TTextEditor editor_;
  bool paused_ = false;
  std::string fontName_;
  int32_t fontHeight_ = -12;
  int32_t fontStyle_ = 0;
  int32_t fontColor_ = 0;
  uint8_t charset_ = 0;
  std::string onNotify_;
  int32_t imeMode_ = IM_DONTCARE;
  bool imeOpened_ = true;
  bool shown_ = false;
  bool dragging_ = false;
  uint64_t lastClickMs_ = 0;
  int32_t lastClickX_ = INT32_MIN, lastClickY_ = INT32_MIN;
  std::unique_ptr<TEditorClipboard> clipboard_;
  TRect lastInputRect_{};
};

class TQuboEdit final : public TQuboTextField {
 public:
  explicit TQuboEdit(TQuboBaseList* scene);
  uint8_t GetKind() const override { return LT_EDIT; }
};

class TQuboMemo final : public TQuboTextField {
 public:
  explicit TQuboMemo(TQuboBaseList* scene);
  uint8_t GetKind() const override { return LT_MEMO; }
  // PR_HALIGN in the native order: 0 left, 1 right, 2 centred.
  int32_t HAlign() const { return hAlign_; }
  void SetHAlign(int32_t v);
  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  void SyncAlignment(TRecordSync& s) override;

 private:
  int32_t hAlign_ = 0;
};

// Draws every shown field of the scene's front base whose rectangle meets a dirty rectangle
// of that base over screen (after the scene's Paint, before the dirty list is cleared).
void PaintTextFields(TQuboBaseList& scene, TCustomDIBX& screen);
// Starts, moves or stops the platform's text input to match the scene's focused field, and
// drops the compositions of fields that no longer take text.
void SyncTextInput(TQuboBaseList& scene);

}  // namespace qubo
