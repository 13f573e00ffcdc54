// Text fields drawn over the composed screen, and the platform's text input kept in step
// with the focused field.

#include <algorithm>

#include "components/edit.h"
#include "platform/platform.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "scene/registry.h"
#include "text/fontpixels.h"

namespace qubo {
namespace {

constexpr int32_t kHighlight = 0xD77800;      // selection background (0x00BBGGRR)
constexpr int32_t kHighlightText = 0xFFFFFF;  // selected text
constexpr int32_t kGrayText = 0x6D6D6D;       // text of a paused field
constexpr int32_t kBarTrack = 0xF0F0F0;
constexpr int32_t kBarThumb = 0xC2C2C2;
constexpr int32_t kBarArrow = 0x606060;

// Bundles the screen, the glyph manager and the field's metrics, so a row can be drawn one
// character at a time with the same widths the editor measured.
struct TPen {
  TCustomDIBX& screen;
  TFontPixelManager* glyphs;
  const TGlyphEditorMetrics& m;
  uint32_t Pixel(int32_t colour) const { return static_cast<uint32_t>(screen.ColorToPixel(colour)); }
  // The edges are saturated into 32 bits, and an empty or inverted rectangle is skipped.
  void Fill(int64_t l, int64_t t, int64_t r, int64_t b, int32_t colour) const {
    auto sat = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const TRect rect{sat(l), sat(t), sat(r), sat(b)};
    if (rect.right > rect.left && rect.bottom > rect.top) screen.FillRect(rect, Pixel(colour));
  }
  // One character at (x, y), the top of its row; answers its advance.
  int32_t Char(std::string_view s, size_t i, int64_t x, int64_t y, int32_t colour, int32_t clipRight) const {
    const uint16_t code = editchars::CodeAt(s, i);
    const int32_t w = m.CharWidth(code);
    // Even when nothing is drawn, the advance is returned so the caller's x stays in step. That
    // covers a missing glyph manager, control codes, and a character that lies wholly outside the
    // clip.
    if (glyphs == nullptr || code < 0x20 || x >= clipRight || x + w <= screen.ClipRect().left) return w;
    try {
      const TFontPixelRef g = glyphs->GetGlyph(code, m.font, m.style, m.size);
      if (g && !g->surface.IsEmpty()) {
        const int64_t gx = x + g->leftOffset, gy = y + g->topOffset;
        // A glyph whose position falls outside 32 bits is skipped.
        if (gx > INT32_MIN && gx < INT32_MAX && gy > INT32_MIN && gy < INT32_MAX)
          screen.FillMasked(static_cast<int32_t>(gx), static_cast<int32_t>(gy), 255, Pixel(colour), false, false,
                            g->surface.BoundsRect(), const_cast<TDIBX&>(g->surface));
      }
    } catch (const std::exception&) {
      // No font to draw with: the character stays blank.
    }
    return w;
  }
};

}  // namespace

void TQuboTextField::PaintField(TCustomDIBX& screen) {
  if (!shown_ || screen.IsEmpty()) return;
  const TRect bounds = GetBounds();
  // Drawing is clipped to the field's bounds within the screen. The old clip is put back at the
  // end.
  const TRect clip = IntersectRect(bounds, screen.BoundsRect());
  if (clip.right <= clip.left || clip.bottom <= clip.top) return;
  const TRect oldClip = screen.ClipRect();
  screen.SetClipRect(clip);
  TPen pen{screen, metrics_.glyphs, metrics_};
  const bool paused = paused_;
  const int32_t ink = paused ? kGrayText : fontColor_;
  // A negative background colour leaves the screen behind the field showing.
  if (Color() >= 0) pen.Fill(bounds.left, bounds.top, bounds.right, bounds.bottom, Color());

  const TRect area = TextArea();
  // The text is clipped to the text area, so it never covers the margin or the scroll bar.
  screen.SetClipRect(IntersectRect(clip, area));
  const std::string& text = editor_.Text();
  const std::string& comp = editor_.Composition();
  const size_t compAt = editor_.SelStart();
  // While a composition is running, no selection is drawn. The composition is placed at the
  // selection start.
  const size_t selStart = comp.empty() ? editor_.SelStart() : 0, selEnd = comp.empty() ? editor_.SelEnd() : 0;
  const bool focused = Scene() != nullptr && Scene()->Focused() == this && !paused;
  const int32_t rowHeight = metrics_.RowHeight();
  const auto& rows = editor_.Rows();
  const int64_t areaWidth = int64_t{area.right} - area.left;
  for (int64_t r = editor_.TopRow(), k = 0; r < static_cast<int64_t>(rows.size()); ++r, ++k) {
    // Rows are drawn from `TopRow` down, one row height apart. With a row height of 12 and the
    // area's top at 5, the third row drawn starts at 29. Drawing stops at the first row whose top
    // reaches the area's bottom.
    const int64_t y = area.top + k * rowHeight;
    if (y >= area.bottom) break;
    const TTextEditor::TRow& row = rows[static_cast<size_t>(r)];
    int64_t x = int64_t{area.left} - editor_.ScrollX();
    if (const auto* memo = dynamic_cast<const TQuboMemo*>(this)) {
      // The native order: 1 aligns right, 2 centres.
      const int64_t spare = areaWidth - editor_.XInRow(static_cast<size_t>(r), row.end);
      if (memo->HAlign() == 1) x += std::max<int64_t>(spare, 0);
      else if (memo->HAlign() == 2) x += std::max<int64_t>(spare / 2, 0);
    }
    // A selection reaching past a row's end shows one space's width of highlight there.
    for (size_t i = row.start;;) {
      // The composition is drawn inline, just before the character at its position and only in
      // that position's row. This check comes before the end-of-row test, so a composition at a
      // row's end is still drawn.
      if (!comp.empty() && i == compAt && editor_.RowOf(compAt) == static_cast<size_t>(r)) {
        // The composition in progress, inline and underlined, with its own cursor.
        const int64_t start = x;
        int64_t cursorX = x;
        for (size_t j = 0; j < comp.size(); j += editchars::CharLen(comp, j)) {
          if (j == editor_.CompositionCursor()) cursorX = x;
          x += pen.Char(comp, j, x, y, ink, area.right);
        }
        // A composition cursor at or past the end sits after the last composed character.
        if (editor_.CompositionCursor() >= comp.size()) cursorX = x;
        // The underline is the bottom pixel row of the text row.
        pen.Fill(start, y + rowHeight - 1, x, y + rowHeight, ink);
        if (focused) pen.Fill(cursorX, y, cursorX + 1, y + rowHeight, ink);
      }
      if (i >= row.end) break;
      const bool selected = i >= selStart && i < selEnd;
      const int32_t w = metrics_.CharWidth(editchars::CodeAt(text, i));
      if (selected) pen.Fill(x, y, x + w, y + rowHeight, kHighlight);
      pen.Char(text, i, x, y, selected ? kHighlightText : ink, area.right);
      x += w;
      i += editchars::CharLen(text, i);
      // The memo stops a row once it passes the right edge, unless a composition is in that row.
      // The edit keeps going, and the clip hides what lies beyond.
      if (x >= area.right && multiLine_) {
        // The rest of a row pushed out by a composition is not drawn.
        if (comp.empty() || editor_.RowOf(compAt) != static_cast<size_t>(r)) break;
      }
    }
    // In the memo, a selection that continues onto the next row shows a space-wide highlight after
    // this row. The row ending the text gets none.
    if (selEnd > row.end && selStart <= row.end && row.end < text.size() && multiLine_)
      pen.Fill(x, y, x + metrics_.CharWidth(' '), y + rowHeight, kHighlight);
    if (focused && comp.empty() && editor_.RowOf(editor_.Caret()) == static_cast<size_t>(r)) {
      int64_t cx = int64_t{area.left} + editor_.CaretX();
      // The caret is shifted by the same alignment offset as the row's text.
      if (const auto* memo = dynamic_cast<const TQuboMemo*>(this); memo != nullptr && memo->HAlign() != 0) {
        const int64_t spare = areaWidth - editor_.XInRow(static_cast<size_t>(r), row.end);
        cx += memo->HAlign() == 1 ? std::max<int64_t>(spare, 0) : std::max<int64_t>(spare / 2, 0);
      }
      pen.Fill(cx, y, cx + 1, y + rowHeight, ink);
    }
  }

  if (multiLine_ && ScrollBarWidth() > 0) {
    // The scroll bar lies outside the text area, so the clip widens back to the field's bounds.
    screen.SetClipRect(clip);
    const int64_t bl = int64_t{bounds.right} - ScrollBarWidth(), br = bounds.right;
    const int64_t bt = bounds.top, bb = bounds.bottom;
    pen.Fill(bl, bt, br, bb, kBarTrack);
    // Each arrow box is the bar's width, but never more than half the height. Each arrow is drawn
    // as a 2-pixel line centred in its box.
    const int64_t arrow = std::min<int64_t>(ScrollBarWidth(), (bb - bt) / 2);
    pen.Fill(bl + 4, bt + arrow / 2 - 1, br - 4, bt + arrow / 2 + 1, paused ? kGrayText : kBarArrow);
    pen.Fill(bl + 4, bb - arrow / 2 - 1, br - 4, bb - arrow / 2 + 1, paused ? kGrayText : kBarArrow);
    const int64_t total = static_cast<int64_t>(rows.size()), shown = editor_.VisibleRows();
    const int64_t track = bb - bt - 2 * arrow;
    // A thumb is drawn only when there are more rows than fit and the track is taller than 4
    // pixels.
    if (total > shown && track > 4) {
      // The thumb's length is proportional to the share of rows in view, at least 8 pixels. With a
      // track of 100, 5 rows in view and 20 rows in all, the thumb is 25. At top row 15, the last
      // possible, it sits 75 pixels down, at the track's end.
      const int64_t thumb = std::max<int64_t>(8, track * shown / total);
      const int64_t top = bt + arrow + (track - thumb) * editor_.TopRow() / std::max<int64_t>(1, total - shown);
      pen.Fill(bl + 1, top, br - 1, top + thumb, kBarThumb);
    }
  }
  screen.SetClipRect(oldClip);
}

void PaintTextFields(TQuboBaseList& scene, TCustomDIBX& screen) {
  TQuboBase* front = scene.FrontBase();
  if (front == nullptr) return;
  const std::vector<TRect>& dirty = front->Dirty().Rects();
  if (dirty.empty()) return;
  // Fields are drawn in registry order, so a later field is drawn over an earlier one where they
  // overlap.
  for (TQuboObject* o : scene.Registry().Order()) {
    const uint8_t kind = o->GetKind();
    // The kind check is what the `static_cast` below relies on.
    if (kind != LT_EDIT && kind != LT_MEMO) continue;
    auto* field = static_cast<TQuboTextField*>(o);
    if (!field->Shown()) continue;
    const TRect b = field->GetBounds();
    // A field is redrawn only if its bounds overlap a dirty rectangle by a non-empty area.
    const bool touched = std::any_of(dirty.begin(), dirty.end(), [&](const TRect& d) {
      const TRect x = IntersectRect(d, b);
      return x.right > x.left && x.bottom > x.top;
    });
    if (touched) field->PaintField(screen);
  }
}

void SyncTextInput(TQuboBaseList& scene) {
  platform::Input* input = scene.Services().input;
  if (input == nullptr) return;
  // Only the scene's focused control can own the text input, and only if it is a text field.
  auto* owner = dynamic_cast<TQuboTextField*>(scene.Focused());
  if (owner != nullptr && owner->WantsTextInput()) {
    const TRect caret = owner->CaretRect();
    // Text input is started again whenever the caret rectangle moves, so the input method's window
    // follows the caret. The last rectangle is remembered per field.
    if (!input->IsTextInputActive() || caret != owner->lastInputRect_) {
      input->StartTextInput(caret);
      owner->lastInputRect_ = caret;
    }
  } else if (input->IsTextInputActive()) {
    // When no field wants text, an active text input is stopped. Nothing happens when it is
    // already off.
    input->StopTextInput();
  }
}

}  // namespace qubo
