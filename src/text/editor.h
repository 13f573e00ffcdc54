#pragma once
// TTextEditor: the text field behind the edit and memo components, without any drawing or
// platform code. It holds code-page-932 text, a caret and a selection anchor (byte offsets,
// always on character boundaries), a one-level undo, a horizontal scroll (one line) or
// wrapped rows and a top row (multi-line), and an input-method composition shown at the
// caret. Keys arrive as virtual-key codes with their modifiers, committed text as bytes, the
// mouse as points relative to the text area.
//
// Characters: a lead byte followed by a trail byte (0x40..0xFC but 0x7F) is one character;
// any other byte is one character, so a lone lead byte (the end of a text, or before a line
// break) stands alone and CR, LF never hide inside a character. Lines are found by their LF
// bytes, and every boundary is found by stepping from a line's start. CR LF is one step.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qubo {

// Widths of characters in pixels, and the height of a row.
class TEditorMetrics {
 public:
  virtual ~TEditorMetrics() = default;
  // code: the byte, or lead << 8 | trail.
  virtual int32_t CharWidth(uint16_t code) const = 0;
  virtual int32_t RowHeight() const = 0;
};

// Fixed widths: single-byte characters half of the height, double-byte the height.
class TFixedEditorMetrics final : public TEditorMetrics {
 public:
  explicit TFixedEditorMetrics(int32_t height = 16) : height_(height < 2 ? 2 : height) {}
  int32_t CharWidth(uint16_t code) const override { return code > 0xFF ? height_ : height_ / 2; }
  int32_t RowHeight() const override { return height_; }

 private:
  int32_t height_;
};

// The clipboard, in code page 932.
class TEditorClipboard {
 public:
  virtual ~TEditorClipboard() = default;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string& text) = 0;
};

// Virtual-key codes the editor acts on.
enum : uint8_t {
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkReturn = 0x0D,
  kVkEscape = 0x1B,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkDelete = 0x2E,
};

inline constexpr size_t kEditMaxBytes = 32767;
inline constexpr size_t kMemoMaxBytes = size_t{1} << 20;

namespace editchars {
constexpr bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool IsTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
// Bytes of the character at i (0 at or past the end).
inline size_t CharLen(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  return IsLead(static_cast<uint8_t>(s[i])) && i + 1 < s.size() && IsTrail(static_cast<uint8_t>(s[i + 1])) ? 2 : 1;
}
inline uint16_t CodeAt(std::string_view s, size_t i) {
  return CharLen(s, i) == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]))
                            : static_cast<uint8_t>(s[i]);
}
}  // namespace editchars

class TTextEditor {
 public:
  // A visual row of the text: [start, end) without its line break.
  struct TRow {
    size_t start = 0, end = 0;
  };

  TTextEditor(bool multiLine, const TEditorMetrics* metrics);

  bool MultiLine() const { return multiLine_; }
  size_t MaxBytes() const { return maxBytes_; }
  void SetMaxBytes(size_t n) { maxBytes_ = n; }
  void SetMetrics(const TEditorMetrics* metrics);
  // The text area's size in pixels (rows wrap at the width).
  void SetViewSize(int32_t width, int32_t height);
  int32_t ViewWidth() const { return viewWidth_; }
  int32_t ViewHeight() const { return viewHeight_; }
  void SetWordWrap(bool on);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  void SetClipboard(TEditorClipboard* c) { clipboard_ = c; }

  const std::string& Text() const { return text_; }
  // Replaces the text (no cap: the cap is on typing and pasting), caret at the start, no
  // selection, undo emptied; the one-line edit selects the whole text (selectAll).
  void SetText(std::string_view text, bool selectAll);

  size_t Caret() const { return caret_; }
  size_t Anchor() const { return anchor_; }
  size_t SelStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
  size_t SelEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
  bool HasSelection() const { return caret_ != anchor_; }
  std::string SelectedText() const { return text_.substr(SelStart(), SelEnd() - SelStart()); }
  // Caret and anchor, each snapped back to a character boundary and held to the text.
  void Select(size_t anchor, size_t caret);
  void SelectAll() { Select(0, text_.size()); }

  // A key going down. Answers whether the editor acted on it (moved, changed or copied).
  bool KeyDown(uint8_t vk, bool shift, bool ctrl);
  // Committed text (typed or from the input method), replacing the selection; capped and,
  // in the one-line edit, cut at its first line break. False when nothing changed.
  bool Type(std::string_view text);
  bool Paste();
  bool Copy();
  bool Cut();
  bool Undo();
  bool CanUndo() const { return hasUndo_; }

  // The mouse, in pixels relative to the text area.
  void MouseDown(int32_t x, int32_t y, bool shift);
  void MouseDrag(int32_t x, int32_t y);
  void DoubleClick(int32_t x, int32_t y);
  // Wheel notches (positive: down) scroll the memo three rows a notch.
  void Wheel(int32_t notches);

  // The input method's text in progress, shown at the selection's start, and its cursor in
  // characters; empty when none.
  void SetComposition(std::string_view text, int32_t cursorChars);
  void EndComposition() { SetComposition({}, 0); }
  const std::string& Composition() const { return composition_; }
  // Byte offset of the composition's cursor within the composition.
  size_t CompositionCursor() const { return compCursor_; }

  // ---- Layout
  const std::vector<TRow>& Rows() const { return rows_; }
  size_t RowOf(size_t pos) const;
  int32_t TopRow() const { return topRow_; }
  void SetTopRow(int32_t row);
  int32_t VisibleRows() const;
  int32_t ScrollX() const { return scrollX_; }
  // Pixels from the row's start to pos (pos within the row).
  int32_t XInRow(size_t row, size_t pos) const;
  int32_t TextWidthOf(std::string_view s) const;
  // The caret's position relative to the text area (after the scroll), composition included.
  int32_t CaretX() const;
  int32_t CaretY() const;
  // The boundary nearest to the point.
  size_t PositionAt(int32_t x, int32_t y) const;

  // ---- Characters
  // The boundary at or before pos, found from the start of pos's line.
  size_t Snap(size_t pos) const;
  size_t PrevChar(size_t pos) const;
  size_t NextChar(size_t pos) const;
  size_t LineStart(size_t pos) const;
  size_t LineEnd(size_t pos) const;

 private:
  int32_t Width(uint16_t code) const;
  // Replaces [from, to) by ins, keeping rows and the undo; caret after the insertion.
  void Replace(size_t from, size_t to, std::string_view ins);
  void SaveUndo();
  // What of ins may go in at the selection: cut at a line break (one line), line breaks made
  // CR LF (memo), capped, a lone lead byte dropped where text follows.
  std::string Admit(std::string_view ins) const;
  void Move(size_t pos, bool extend);
  // Rows of the paragraphs in [from, to) (to at a paragraph's end).
  void WrapParagraphs(size_t from, size_t to, std::vector<TRow>& out) const;
  void RewrapAll();
  // After text in [from, from + removed) became inserted bytes.
  void Rewrap(size_t from, size_t removed, size_t inserted);
  void ScrollToCaret();
  size_t RowPositionAt(size_t row, int32_t x) const;
  size_t WordStart(size_t pos) const;
  size_t WordEnd(size_t pos) const;
  int CharClass(size_t pos) const;

  bool multiLine_;
  const TEditorMetrics* metrics_;
  TFixedEditorMetrics fallback_;
  size_t maxBytes_;
  bool readOnly_ = false;
  bool wordWrap_ = true;
  TEditorClipboard* clipboard_ = nullptr;
  std::string text_;
  size_t caret_ = 0, anchor_ = 0;
  int32_t viewWidth_ = 0, viewHeight_ = 0;
  std::vector<TRow> rows_;
  int32_t topRow_ = 0;
  int32_t scrollX_ = 0;
  int32_t goalX_ = -1;  // Up/Down keep this x
  std::string undoText_;
  size_t undoCaret_ = 0, undoAnchor_ = 0;
  bool hasUndo_ = false;
  bool typing_ = false;  // consecutive typing shares one undo step
  std::string composition_;
  size_t compCursor_ = 0;
};

}  // namespace qubo
