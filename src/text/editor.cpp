// The text field model: characters, keys, typing and the clipboard, undo, the mouse, and the
// layout into one scrolled row or wrapped rows.

#include "text/editor.h"

#include <algorithm>
#include <cstring>

namespace qubo {

using editchars::CharLen;
using editchars::CodeAt;

TTextEditor::TTextEditor(bool multiLine, const TEditorMetrics* metrics)
    : multiLine_(multiLine), metrics_(metrics), maxBytes_(multiLine ? kMemoMaxBytes : kEditMaxBytes) {
  // This gives rows_ at least one row from the start, which KeyDown indexes without checking.
  RewrapAll();
}

void TTextEditor::SetMetrics(const TEditorMetrics* metrics) {
  // Widths change with the metrics, so every row is rewrapped and the caret may land in another
  // row.
  metrics_ = metrics;
  RewrapAll();
  ScrollToCaret();
}

void TTextEditor::SetViewSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == viewWidth_ && height == viewHeight_) return;
  // Only a width change can move wrap points. A height change only alters how many rows are
  // visible, so SetTopRow clamps the top row again either way.
  const bool rewrap = width != viewWidth_;
  viewWidth_ = width;
  viewHeight_ = height;
  if (rewrap) RewrapAll();
  SetTopRow(topRow_);
  ScrollToCaret();
}

void TTextEditor::SetWordWrap(bool on) {
  if (on == wordWrap_) return;
  wordWrap_ = on;
  RewrapAll();
}

int32_t TTextEditor::Width(uint16_t code) const {
  const int32_t w = metrics_ != nullptr ? metrics_->CharWidth(code) : fallback_.CharWidth(code);
  // The clamp keeps a negative or huge width from the metrics from shrinking row widths or
  // overflowing sums.
  return std::clamp<int32_t>(w, 0, 1 << 16);
}

int32_t TTextEditor::TextWidthOf(std::string_view s) const {
  int64_t w = 0;
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) w += Width(CodeAt(s, i));
  return static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
}

// ---- Characters

size_t TTextEditor::LineStart(size_t pos) const {
  pos = std::min(pos, text_.size());
  if (pos == 0) return 0;
  // The line starts after the last '\n' among the pos bytes before pos: in "ab\r\ncd", pos 5 gives
  // 4.
  const void* nl = memrchr(text_.data(), '\n', pos);
  return nl == nullptr ? 0 : static_cast<const char*>(nl) - text_.data() + 1;
}

size_t TTextEditor::LineEnd(size_t pos) const {
  pos = std::min(pos, text_.size());
  const void* nl = std::memchr(text_.data() + pos, '\n', text_.size() - pos);
  if (nl == nullptr) return text_.size();
  const size_t at = static_cast<const char*>(nl) - text_.data();
  // Of a CR LF pair the line ends before the CR, so in "ab\r\ncd" LineEnd(0) is 2.
  return at > 0 && text_[at - 1] == '\r' && at - 1 >= LineStart(pos) ? at - 1 : at;
}

size_t TTextEditor::RowOf(size_t pos) const {
  // The last row starting at or before pos.
  auto it = std::upper_bound(rows_.begin(), rows_.end(), pos, [](size_t p, const TRow& r) { return p < r.start; });
  return it == rows_.begin() ? 0 : static_cast<size_t>(it - rows_.begin()) - 1;
}

size_t TTextEditor::Snap(size_t pos) const {
  // Returns the start of the character holding pos, a CR LF pair counting as one character: in
  // "a\r\nb", pos 2 (between CR and LF) gives 1.
  if (pos >= text_.size()) return text_.size();
  // Rows start on boundaries (they are stepped from their paragraph's start); a row start
  // is thus a nearer place to step from than the line's start.
  size_t i = multiLine_ && !rows_.empty() ? rows_[RowOf(pos)].start : LineStart(pos);
  if (i > pos) i = LineStart(pos);
  for (;;) {
    size_t n = i + CharLen(text_, i);
    if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') n = i + 2;
    if (n > pos) return i;
    i = n;
  }
}

size_t TTextEditor::PrevChar(size_t pos) const {
  pos = Snap(pos);
  if (pos == 0) return 0;
  // A CR LF pair is stepped over whole; otherwise the previous character is the one holding pos -
  // 1.
  if (pos >= 2 && text_[pos - 1] == '\n' && text_[pos - 2] == '\r') return pos - 2;
  return Snap(pos - 1);
}

size_t TTextEditor::NextChar(size_t pos) const {
  pos = Snap(pos);
  if (pos >= text_.size()) return text_.size();
  if (text_[pos] == '\r' && pos + 1 < text_.size() && text_[pos + 1] == '\n') return pos + 2;
  return pos + CharLen(text_, pos);
}

int TTextEditor::CharClass(size_t pos) const {
  // Words are runs of one class: 0 blanks, 1 line breaks, 2 ASCII word characters and lone high
  // bytes, 3 other ASCII, then kana and full-width groups by lead byte; -1 past the end.
  if (pos >= text_.size()) return -1;
  const uint16_t c = CodeAt(text_, pos);
  if (c == ' ' || c == '\t' || c == 0x8140) return 0;
  if (c == '\r' || c == '\n') return 1;
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ? 2 : 3;
  if (c <= 0xFF) return c >= 0xA1 && c <= 0xDF ? 4 : 2;  // half-width kana; lone bytes join words
  const uint8_t lead = static_cast<uint8_t>(c >> 8);
  const uint8_t trail = static_cast<uint8_t>(c);
  if (lead == 0x81) return 5;
  if (lead == 0x82) return trail < 0x9F ? 6 : 7;  // full-width letters and digits; hiragana
  if (lead == 0x83) return 8;                     // katakana
  if (lead >= 0x88) return 9;                     // kanji
  return 10;
}

size_t TTextEditor::WordStart(size_t pos) const {
  const int cls = CharClass(pos);
  const size_t ls = LineStart(pos);
  // The walk never goes back past the start of the line.
  while (pos > ls) {
    const size_t p = PrevChar(pos);
    if (CharClass(p) != cls) break;
    pos = p;
  }
  return pos;
}

size_t TTextEditor::WordEnd(size_t pos) const {
  const int cls = CharClass(pos);
  while (pos < text_.size() && CharClass(pos) == cls && cls != 1) pos = NextChar(pos);
  return pos;
}

// ---- Text and selection

void TTextEditor::SetText(std::string_view text, bool selectAll) {
  text_.assign(text.data(), text.size());
  // New text drops the undo snapshot and the scroll state. Rows are rebuilt before the caret is
  // set because ScrollToCaret reads them; with selectAll the anchor stays at 0 and the caret goes
  // to the end.
  hasUndo_ = false;
  undoText_.clear();
  typing_ = false;
  goalX_ = -1;
  topRow_ = 0;
  scrollX_ = 0;
  RewrapAll();
  anchor_ = 0;
  caret_ = selectAll ? text_.size() : 0;
  ScrollToCaret();
}

void TTextEditor::Select(size_t anchor, size_t caret) {
  // Both ends are snapped so a selection never splits a two-byte character or a CR LF pair.
  anchor_ = Snap(anchor);
  caret_ = Snap(caret);
  typing_ = false;
  goalX_ = -1;
  ScrollToCaret();
}

void TTextEditor::Move(size_t pos, bool extend) {
  // goalX_ is left alone so vertical moves can keep their column. Clearing typing_ makes the next
  // typed text save a new undo snapshot.
  caret_ = Snap(pos);
  if (!extend) anchor_ = caret_;
  typing_ = false;
  ScrollToCaret();
}

void TTextEditor::SaveUndo() {
  // There is only one level of undo: each call replaces the previous snapshot.
  undoText_ = text_;
  undoCaret_ = caret_;
  undoAnchor_ = anchor_;
  hasUndo_ = true;
}

std::string TTextEditor::Admit(std::string_view ins) const {
  std::string out;
  out.reserve(std::min(ins.size(), maxBytes_));
  if (!multiLine_) {
    // Single-line text keeps only what comes before the first CR or LF; in multi-line text CR, LF
    // and CR LF each become CR LF.
    const size_t cut = ins.find_first_of("\r\n");
    out.assign(ins.substr(0, cut == std::string_view::npos ? ins.size() : cut));
  } else {
    for (size_t i = 0; i < ins.size(); ++i) {
      if (ins[i] == '\r' || ins[i] == '\n') {
        out += "\r\n";
        if (ins[i] == '\r' && i + 1 < ins.size() && ins[i + 1] == '\n') ++i;
      } else {
        out += ins[i];
      }
    }
  }
  const size_t kept = text_.size() - (SelEnd() - SelStart());
  // Room counts the bytes the selection frees. With maxBytes_ 10, 8 bytes of text and 2 selected,
  // 6 stay and 4 may be inserted, so "ab\r\nc" is cut to "ab\r\n".
  const size_t room = kept >= maxBytes_ ? 0 : maxBytes_ - kept;
  // Whole characters only (a CR LF pair together) up to the room left.
  size_t end = 0;
  while (end < out.size()) {
    size_t n = end + CharLen(out, end);
    if (out[end] == '\r' && end + 1 < out.size() && out[end + 1] == '\n') n = end + 2;
    if (n > room) break;
    end = n;
  }
  out.resize(end);
  // A lone lead byte at the end would join the first byte of the text after it.
  if (!out.empty() && SelEnd() < text_.size()) {
    size_t last = 0;
    // last ends on the start of the final character, and a lone lead byte there is a one-byte
    // character.
    for (size_t i = 0; i < out.size(); i += CharLen(out, i)) last = i;
    if (last + 1 == out.size() && editchars::IsLead(static_cast<uint8_t>(out[last]))) out.pop_back();
  }
  return out;
}

void TTextEditor::Replace(size_t from, size_t to, std::string_view ins) {
  text_.replace(from, to - from, ins.data(), ins.size());
  // Rewrap gets the old and new lengths so it can shift the rows after the change; the caret then
  // collapses to the end of the insertion.
  Rewrap(from, to - from, ins.size());
  caret_ = anchor_ = Snap(from + ins.size());
  goalX_ = -1;
  ScrollToCaret();
}

bool TTextEditor::Type(std::string_view text) {
  if (readOnly_ || text.empty()) return false;
  const std::string ins = Admit(text);
  if (ins.empty()) return false;
  // Consecutive Type calls and single-character Backspaces share one snapshot: only the first of a
  // run saves, until another action clears typing_.
  if (!typing_) SaveUndo();
  Replace(SelStart(), SelEnd(), ins);
  typing_ = true;
  return true;
}

bool TTextEditor::Paste() {
  if (readOnly_ || clipboard_ == nullptr) return false;
  const std::string ins = Admit(clipboard_->GetText());
  if (ins.empty()) return false;
  SaveUndo();
  Replace(SelStart(), SelEnd(), ins);
  typing_ = false;
  return true;
}

bool TTextEditor::Copy() {
  if (!HasSelection() || clipboard_ == nullptr) return false;
  clipboard_->SetText(SelectedText());
  return true;
}

bool TTextEditor::Cut() {
  if (readOnly_ || !HasSelection()) return false;
  Copy();
  SaveUndo();
  Replace(SelStart(), SelEnd(), {});
  typing_ = false;
  return true;
}

bool TTextEditor::Undo() {
  if (readOnly_ || !hasUndo_) return false;
  // Swapping rather than copying makes a second Undo redo the change.
  std::swap(text_, undoText_);
  std::swap(caret_, undoCaret_);
  std::swap(anchor_, undoAnchor_);
  typing_ = false;
  goalX_ = -1;
  // The whole text changed, so all rows are rebuilt and both ends are snapped against the new
  // text.
  RewrapAll();
  caret_ = Snap(caret_);
  anchor_ = Snap(anchor_);
  ScrollToCaret();
  return true;
}

// ---- Keys

bool TTextEditor::KeyDown(uint8_t vk, bool shift, bool ctrl) {
  // The caret's row is taken once, before any move this key makes.
  const size_t row = RowOf(caret_);
  auto vertical = [&](int64_t rows) {
    if (!multiLine_) {
      Move(rows < 0 ? PrevChar(caret_) : NextChar(caret_), shift);
      return true;
    }
    // goalX_ keeps the column of the first vertical move, so a run of Up or Down presses returns
    // to it after passing shorter rows.
    if (goalX_ < 0) goalX_ = XInRow(row, caret_);
    const int32_t goal = goalX_;
    const int64_t to = std::clamp<int64_t>(static_cast<int64_t>(row) + rows, 0, static_cast<int64_t>(rows_.size()) - 1);
    if (to == static_cast<int64_t>(row)) return true;
    // Page moves scroll the view by as many rows as the caret moves.
    if (rows != 1 && rows != -1) {
      const int64_t top = int64_t{topRow_} + (to - static_cast<int64_t>(row));
      SetTopRow(static_cast<int32_t>(std::clamp<int64_t>(top, 0, INT32_MAX)));
    }
    Move(RowPositionAt(static_cast<size_t>(to), goal), shift);
    goalX_ = goal;
    return true;
  };
  if (ctrl) {
    // Other Ctrl keys fall through to the switch below, where ctrl means word moves and whole-text
    // Home and End.
    switch (vk) {
      case 'A': SelectAll(); return true;
      case 'C': return Copy();
      case 'X': return Cut();
      case 'V': return Paste();
      case 'Z': return Undo();
      case 0x2D: return Copy();  // Ctrl+Insert
      default: break;
    }
  }
  switch (vk) {
    case kVkLeft:
      if (HasSelection() && !shift) {
        Move(SelStart(), false);
      } else if (ctrl) {
        size_t p = caret_;
        while (p > 0 && CharClass(PrevChar(p)) == 0) p = PrevChar(p);
        // Blanks before the caret are skipped, then the word before them is taken: in "foo  bar"
        // with the caret at 5, p stops at 3 and the caret goes to 0.
        Move(p > 0 ? WordStart(PrevChar(p)) : 0, shift);
      } else {
        Move(PrevChar(caret_), shift);
      }
      goalX_ = -1;
      return true;
    case kVkRight:
      if (HasSelection() && !shift) {
        Move(SelEnd(), false);
      } else if (ctrl) {
        size_t p = caret_ < text_.size() ? WordEnd(caret_) : caret_;
        // On a line break WordEnd does not move, so one character is stepped first.
        if (p == caret_) p = NextChar(p);
        while (p < text_.size() && CharClass(p) == 0) p = NextChar(p);
        Move(p, shift);
      } else {
        Move(NextChar(caret_), shift);
      }
      goalX_ = -1;
      return true;
    case kVkHome:
      // Without ctrl in a multi-line field, Home and End go to the ends of the caret's row, End
      // stopping before a CR LF or at the wrap point.
      Move(ctrl || !multiLine_ ? 0 : rows_[row].start, shift);
      goalX_ = -1;
      return true;
    case kVkEnd:
      Move(ctrl || !multiLine_ ? text_.size() : rows_[row].end, shift);
      goalX_ = -1;
      return true;
    case kVkUp: return vertical(-1);
    case kVkDown: return vertical(1);
    case kVkPrior: return vertical(-static_cast<int64_t>(VisibleRows()));
    case kVkNext: return vertical(VisibleRows());
    case kVkBack:
      if (readOnly_) return false;
      if (HasSelection()) {
        SaveUndo();
        Replace(SelStart(), SelEnd(), {});
      } else if (caret_ > 0) {
        // A single-character Backspace joins the current typing run's snapshot. Deleting a
        // selection saves its own snapshot and ends the run; each forward Delete also saves its
        // own.
        if (!typing_) SaveUndo();
        Replace(PrevChar(caret_), caret_, {});
        typing_ = true;
        return true;
      } else {
        return false;
      }
      typing_ = false;
      return true;
    case kVkDelete:
      if (shift) return Cut();
      if (readOnly_) return false;
      if (HasSelection()) {
        SaveUndo();
        Replace(SelStart(), SelEnd(), {});
      } else if (caret_ < text_.size()) {
        SaveUndo();
        Replace(caret_, NextChar(caret_), {});
      } else {
        return false;
      }
      typing_ = false;
      return true;
    case 0x2D:  // Insert
      return shift ? Paste() : false;
    // Enter and Tab go through Type, so they obey the length limit and join the typing run.
    case kVkReturn: return multiLine_ && Type("\r\n");
    case kVkTab: return multiLine_ && Type("\t");
    default: return false;
  }
}

// ---- Mouse

void TTextEditor::MouseDown(int32_t x, int32_t y, bool shift) {
  Move(PositionAt(x, y), shift);
  goalX_ = -1;
}

void TTextEditor::MouseDrag(int32_t x, int32_t y) {
  Move(PositionAt(x, y), true);
  goalX_ = -1;
}

void TTextEditor::DoubleClick(int32_t x, int32_t y) {
  size_t p = PositionAt(x, y);
  // A click at the end of a non-empty line picks the character before it, so the word on its left
  // is selected.
  if (p == LineEnd(p) && p > LineStart(p)) p = PrevChar(p);
  // Past the end or on a line break, only the caret is placed.
  if (p >= text_.size() || CharClass(p) == 1) {
    Move(p, false);
    return;
  }
  anchor_ = WordStart(p);
  caret_ = WordEnd(p);
  typing_ = false;
  goalX_ = -1;
  ScrollToCaret();
}

void TTextEditor::Wheel(int32_t notches) {
  if (!multiLine_) return;
  // Three rows per notch, with SetTopRow clamping the result to the rows that exist.
  SetTopRow(static_cast<int32_t>(std::clamp<int64_t>(int64_t{topRow_} + int64_t{notches} * 3, 0, INT32_MAX)));
}

// ---- Composition

void TTextEditor::SetComposition(std::string_view text, int32_t cursorChars) {
  composition_.assign(text.data(), text.size());
  size_t at = 0;
  // cursorChars counts characters; the loop turns it into a byte offset capped at the
  // composition's length.
  for (int32_t k = 0; k < cursorChars && at < composition_.size(); ++k) at += CharLen(composition_, at);
  compCursor_ = at;
  ScrollToCaret();
}

// ---- Layout

int32_t TTextEditor::VisibleRows() const {
  const int32_t h = metrics_ != nullptr ? metrics_->RowHeight() : fallback_.RowHeight();
  // At least one row is visible, even for a zero view height or row height.
  return std::max<int32_t>(1, h > 0 ? viewHeight_ / h : 1);
}

void TTextEditor::SetTopRow(int32_t row) {
  // The top row may go no lower than the one that shows the last row at the bottom; a single-line
  // field always has top row 0.
  const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(rows_.size()) - VisibleRows());
  topRow_ = multiLine_ ? static_cast<int32_t>(std::clamp<int64_t>(row, 0, last)) : 0;
}

int32_t TTextEditor::XInRow(size_t row, size_t pos) const {
  if (row >= rows_.size()) return 0;
  const TRow& r = rows_[row];
  pos = std::clamp(pos, r.start, r.end);
  return TextWidthOf(std::string_view(text_).substr(r.start, pos - r.start));
}

int32_t TTextEditor::CaretX() const {
  // While composing, the caret is drawn at the selection start plus the width of the composition
  // up to its cursor.
  const size_t at = composition_.empty() ? caret_ : SelStart();
  int64_t x = XInRow(RowOf(at), at);
  if (!composition_.empty()) x += TextWidthOf(std::string_view(composition_).substr(0, compCursor_));
  return static_cast<int32_t>(std::clamp<int64_t>(x - scrollX_, INT32_MIN, INT32_MAX));
}

int32_t TTextEditor::CaretY() const {
  const size_t at = composition_.empty() ? caret_ : SelStart();
  const int32_t h = metrics_ != nullptr ? metrics_->RowHeight() : fallback_.RowHeight();
  // The value is relative to the top row, so it is negative when the caret's row is scrolled above
  // the view.
  const int64_t y = (static_cast<int64_t>(RowOf(at)) - topRow_) * h;
  return static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
}

size_t TTextEditor::RowPositionAt(size_t row, int32_t x) const {
  if (row >= rows_.size()) return text_.size();
  const TRow& r = rows_[row];
  int64_t acc = 0;
  for (size_t i = r.start; i < r.end;) {
    const int32_t w = Width(CodeAt(text_, i));
    // Picks the boundary nearest x: x must reach a character's midpoint, rounded up, to pass it.
    // With w 7 and acc 0, x 3 returns i and x 4 moves on.
    if (x < acc + w / 2 + (w & 1)) return i;
    acc += w;
    i += CharLen(text_, i);
  }
  return r.end;
}

size_t TTextEditor::PositionAt(int32_t x, int32_t y) const {
  if (!multiLine_) return RowPositionAt(0, static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + scrollX_, INT32_MIN, INT32_MAX)));
  const int32_t h = std::max<int32_t>(1, metrics_ != nullptr ? metrics_->RowHeight() : fallback_.RowHeight());
  // A y above the view counts as the row above the top one, and the row is then clamped to those
  // that exist.
  const int64_t dy = y < 0 ? -1 : y / h;
  const int64_t row = std::clamp<int64_t>(topRow_ + dy, 0, static_cast<int64_t>(rows_.size()) - 1);
  return RowPositionAt(static_cast<size_t>(row), x);
}

void TTextEditor::ScrollToCaret() {
  if (!multiLine_) {
    const size_t at = composition_.empty() ? caret_ : SelStart();
    int64_t cx = XInRow(0, at);
    if (!composition_.empty()) cx += TextWidthOf(std::string_view(composition_).substr(0, compCursor_));
    // Keeps the caret x inside [scrollX_, scrollX_ + viewWidth_): with viewWidth_ 100 and cx 150
    // from scrollX_ 0, scrollX_ becomes 51.
    if (cx < scrollX_) scrollX_ = static_cast<int32_t>(cx);
    else if (viewWidth_ > 0 && cx >= int64_t{scrollX_} + viewWidth_)
      scrollX_ = static_cast<int32_t>(std::min<int64_t>(cx - viewWidth_ + 1, INT32_MAX));
    if (scrollX_ < 0) scrollX_ = 0;
    return;
  }
  const int64_t row = static_cast<int64_t>(RowOf(caret_));
  if (row < topRow_) topRow_ = static_cast<int32_t>(row);
  else if (row >= int64_t{topRow_} + VisibleRows()) topRow_ = static_cast<int32_t>(row - VisibleRows() + 1);
}

void TTextEditor::WrapParagraphs(size_t from, size_t to, std::vector<TRow>& out) const {
  const std::string_view t(text_);
  // from must be a paragraph start; paragraphs are wrapped one by one until the one holding `to`
  // is done.
  size_t p = from;
  for (;;) {
    const void* nlp = std::memchr(t.data() + p, '\n', t.size() - p);
    const size_t nl = nlp == nullptr ? t.size() : static_cast<const char*>(nlp) - t.data();
    // A row's end excludes the paragraph's CR LF or LF, and an empty paragraph still gets an empty
    // row.
    const size_t end = nl < t.size() && nl > p && t[nl - 1] == '\r' ? nl - 1 : nl;
    if (!wordWrap_ || viewWidth_ <= 0) {
      out.push_back({p, end});
    } else {
      size_t rowStart = p, lastBreak = std::string_view::npos;
      int64_t x = 0;
      for (size_t i = p; i < end;) {
        const size_t n = i + CharLen(t, i);
        const int32_t w = Width(CodeAt(t, i));
        // A row always takes at least one character, so a character wider than the view sits on a
        // row of its own instead of looping.
        if (x + w > viewWidth_ && i > rowStart) {
          // The row breaks after the last blank in it when there is one, otherwise before the
          // character that overflowed; x restarts at the width of the carried-over characters.
          const size_t cut = lastBreak != std::string_view::npos && lastBreak > rowStart ? lastBreak : i;
          out.push_back({rowStart, cut});
          rowStart = cut;
          lastBreak = std::string_view::npos;
          x = TextWidthOf(t.substr(cut, i - cut));
        }
        x += w;
        if (t[i] == ' ' || t[i] == '\t') lastBreak = n;
        i = n;
      }
      out.push_back({rowStart, end});
    }
    if (nl >= t.size() || nl + 1 > to) break;
    p = nl + 1;
  }
}

void TTextEditor::RewrapAll() {
  rows_.clear();
  if (!multiLine_) {
    rows_.push_back({0, text_.size()});
    return;
  }
  WrapParagraphs(0, text_.size(), rows_);
  // The row count changed, so the top row is clamped again.
  SetTopRow(topRow_);
}

void TTextEditor::Rewrap(size_t from, size_t removed, size_t inserted) {
  if (!multiLine_ || rows_.empty()) {
    RewrapAll();
    return;
  }
  // Old rows of the paragraphs the change touched: from the row holding `from` back to its
  // paragraph's first row, to the row holding from + removed on to its paragraph's last.
  size_t a = RowOf(from);
  while (a > 0 && rows_[a - 1].end == rows_[a].start) --a;
  size_t b = RowOf(from + removed);
  while (b + 1 < rows_.size() && rows_[b + 1].start == rows_[b].end) ++b;
  // Wrapped rows of one paragraph abut (end equals next start) while a line break separates
  // paragraphs, which is how the loops above find the paragraph edges.
  const size_t paraStart = rows_[a].start;
  std::vector<TRow> fresh;
  // Rewraps from the first touched paragraph through the one holding the end of the inserted text.
  WrapParagraphs(paraStart, from + inserted, fresh);
  const int64_t delta = static_cast<int64_t>(inserted) - static_cast<int64_t>(removed);
  // Rows after the touched paragraphs keep their layout and only shift: inserting 3 bytes adds 3
  // to their start and end.
  for (size_t k = b + 1; k < rows_.size(); ++k) {
    rows_[k].start = static_cast<size_t>(static_cast<int64_t>(rows_[k].start) + delta);
    rows_[k].end = static_cast<size_t>(static_cast<int64_t>(rows_[k].end) + delta);
  }
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(a), rows_.begin() + static_cast<std::ptrdiff_t>(b) + 1);
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(a), fresh.begin(), fresh.end());
  SetTopRow(topRow_);
}

}  // namespace qubo
