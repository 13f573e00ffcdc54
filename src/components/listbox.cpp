// The list box: items, frame, scroll bar, check marks, hover and choice, and its record.

#include "components/listbox.h"

#include <algorithm>
#include <limits>

#include "components/imagecommon.h"
#include "platform/headless.h"
#include "render/alphafill.h"
#include "scene/baselist.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "text/fontpixels.h"

namespace qubo {

using namespace imagecommon;

namespace {

// Saturates a 64-bit value to the int32 range instead of wrapping: 3000000000 becomes 2147483647.
// The geometry below is computed in 64 bits and narrowed only through here.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Each edge is clamped on its own, so a rectangle that runs past the int32 range is cut at the
// limit and is never mirrored.
TRect MakeRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return TRect{Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom)};
}

// Where tiling starts inside a rectangle of size for an image of size img (0 or less: 0).
int64_t AlignOffset(uint8_t align, int64_t size, int64_t img) {
  // The img guard also keeps size % img from dividing by zero. Centre with size 100 and img 30
  // gives -(10 / 2) = -5, so the 10 leftover pixels are split between the two ends; an image
  // larger than the area, size 20 and img 50, gives (20 - 50) / 2 = -15. Right alignment with 100
  // and 30 gives -10.
  if (img <= 0) return 0;
  switch (align) {
    case HA_CENTER: return img < size ? -((size % img) / 2) : (size - img) / 2;
    case HA_RIGHT: return img < size ? -(size % img) : size - img;
    default: return 0;
  }
}

// The antialias level of the PR_ANTIALIAS flag.
int32_t AntialiasLevel(bool on) { return on ? 3 : 0; }

// KeyMove asks about repeats of these four keys only.
constexpr int32_t kVkPageUp = 33, kVkPageDown = 34, kVkUp = 38, kVkDown = 40;

}  // namespace

// Both label lists take the scene's glyph manager, or none without a scene; SetGlyphManager can
// hand one in later.
TQuboCustomListBox::TQuboCustomListBox(TQuboBaseList* scene)
    : TQuboControl(scene),
      normal_(scene != nullptr ? scene->Services().glyphs : nullptr),
      hovered_(scene != nullptr ? scene->Services().glyphs : nullptr) {}

TQuboCustomListBox::~TQuboCustomListBox() = default;

// Both lists share one manager. Marking them dirty makes them render again, and Changed makes the
// next Tick lay the box out anew.
void TQuboCustomListBox::SetGlyphManager(TFontPixelManager* glyphs) {
  normal_.glyphs = hovered_.glyphs = glyphs;
  normal_.MarkDirty();
  hovered_.MarkDirty();
  Changed();
}

// ---- Items

void TQuboCustomListBox::SetText(const std::string& text) {
  // An equal text is ignored, so hover, checks and top index survive setting the same text again;
  // AssignText itself always rebuilds and is what Sync calls.
  if (text != text_) AssignText(text);
}

void TQuboCustomListBox::AssignText(const std::string& text) {
  Invalidate();
  items_.clear();
  text_ = text;
  // Control characters are below 0x20 and trail bytes never are, so a byte test is exact
  // here; CR and LF cannot be trail bytes either.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<uint8_t>(text[b]) < 0x20) ++b;
  while (e > b && static_cast<uint8_t>(text[e - 1]) < 0x20) --e;
  // Lines end at CR, LF or CRLF. The trimmed text "A\r\n\r\nB" gives "A", "" and "B", and "A\n\rB"
  // also gives an empty item between A and B. A text made only of control characters gives no
  // items.
  for (size_t i = b; i < e;) {
    size_t j = i;
    while (j < e && text[j] != '\r' && text[j] != '\n') ++j;
    items_.emplace_back(text, i, j - i);
    // A CR followed by LF counts as one break; the extra step moves j onto the LF before i jumps
    // past it.
    if (j < e && text[j] == '\r' && j + 1 < e && text[j + 1] == '\n') ++j;
    i = j + 1;
  }
  // Labels are kept and given their new texts (an unchanged text keeps its rendering); only
  // a shorter list starts again.
  const int32_t n = ItemCount();
  // Growing reuses the existing labels and appends new ones. A list shorter than either label list
  // clears both before refilling, so neither list keeps labels past the last item.
  if (n < normal_.Count() || n < hovered_.Count()) {
    normal_.Clear();
    hovered_.Clear();
  }
  for (int32_t i = 0; i < n; ++i) {
    const std::string& item = items_[static_cast<size_t>(i)];
    (i < normal_.Count() ? normal_.LabelAt(i) : normal_.AddLabel())->SetText(item);
    (i < hovered_.Count() ? hovered_.LabelAt(i) : hovered_.AddLabel())->SetText(item);
  }
  // One check byte per item, all cleared. hover_ is set directly rather than through SetHover, so
  // no map-out event is raised for the item that was hovered.
  checks_.assign(items_.size(), 0);
  topIndex_ = 0;
  hover_ = -1;
  pressed_ = LP_NONE;
  arrowInside_ = trackInside_ = false;
  // The new size is computed by LayoutItems on the next Tick.
  layoutDirty_ = true;
  Invalidate();
}

// An index outside the items, including the -1 of no hover, gives an empty string.
std::string TQuboCustomListBox::GetItem(int32_t i) const {
  return i >= 0 && i < ItemCount() ? items_[static_cast<size_t>(i)] : std::string();
}

// Items are always joined with CRLF, so this can differ from text_: "A\nB" comes back as "A\r\nB",
// and trimmed control characters do not return.
std::string TQuboCustomListBox::ItemsText() const {
  std::string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += items_[i];
  }
  return out;
}

bool TQuboCustomListBox::GetCheck(int32_t i) const {
  return i >= 0 && i < ItemCount() && checks_[static_cast<size_t>(i)] != 0;
}

// Out-of-range indexes and unchanged values are ignored. Flags are kept as 0 or 1 bytes because
// Sync writes each one as a U8.
void TQuboCustomListBox::SetCheck(int32_t i, bool on) {
  if (i < 0 || i >= ItemCount() || (checks_[static_cast<size_t>(i)] != 0) == on) return;
  checks_[static_cast<size_t>(i)] = on ? 1 : 0;
  Invalidate();
}

// ---- Fields

void TQuboCustomListBox::Changed() {
  // Used by the setters that affect size: the box repaints now and is resized on the next Tick.
  Invalidate();
  layoutDirty_ = true;
}

void TQuboCustomListBox::FontChanged() {
  normal_.MarkDirty();
  hovered_.MarkDirty();
  Changed();
}

void TQuboCustomListBox::SetLineSpace(int32_t v) {
  if (v == lineSpace_) return;
  lineSpace_ = v;
  Changed();
}

// Both label lists take the same alpha as the box. Paint draws the box only while alpha is 1 to
// 511.
void TQuboCustomListBox::SetAlpha(int32_t v) {
  if (v == alpha_) return;
  Invalidate();
  alpha_ = normal_.alpha = hovered_.alpha = v;
  Invalidate();
}

void TQuboCustomListBox::SetMarginX(int32_t v) {
  if (v == marginX_) return;
  marginX_ = v;
  Changed();
}

void TQuboCustomListBox::SetMarginY(int32_t v) {
  if (v == marginY_) return;
  marginY_ = v;
  Changed();
}

void TQuboCustomListBox::SetBorderWidth(int32_t v) {
  if (v == borderWidth_) return;
  Invalidate();
  borderWidth_ = v;
  Changed();
}

void TQuboCustomListBox::SetBorderColor(int32_t v) {
  if (v == borderColor_) return;
  borderColor_ = v;
  Invalidate();
}

// The row count is stored unclamped and may be negative; the top index is not held to it here.
void TQuboCustomListBox::SetRowCount(int32_t v) {
  if (v == rowCount_) return;
  rowCount_ = v;
  Changed();
}

// Sizes are zeroed first, so every early return leaves the slot undrawn and without size. The
// source name is kept even when nothing loads, so the property still reads back. cells is how many
// cells lie side by side in the image: 31 pixels split into 3 cells gives cellW 10, and the last
// pixel is unused.
void TQuboCustomListBox::LoadSlot(TImageSlot& slot, const std::string& name, int32_t cells) {
  slot.source = name;
  slot.w = slot.h = slot.cellW = slot.cellH = 0;
  if (slot.list) slot.list->Clear();
  if (name.empty() || Scene() == nullptr) return;
  // Each slot holds its image as a user of its own: cells showing the same file share the
  // cache item, and one of them letting go keeps it for the others.
  if (!slot.list) slot.list = std::make_unique<TQuboImageList>(Scene(), &slot);
  slot.list->index = 0;
  slot.list->remaining = 0;
  slot.list->Load(name, false, false);  // a damaged file raises
  TBrixItem* item = slot.list->Item();
  if (item == nullptr || !item->Loaded() || item->Count() == 0) {
    // A file the game does not have leaves the cell undrawn and without size.
    slot.list->Clear();
    return;
  }
  slot.w = item->Width(), slot.h = item->Height();
  slot.cellW = slot.w / cells, slot.cellH = slot.h;
  if (slot.cellW <= 0 || slot.cellH <= 0) {
    // Narrower than its cells: drawn as absent.
    slot.w = slot.h = slot.cellW = slot.cellH = 0;
    slot.list->Clear();
    return;
  }
  // The animation starts on frame 0 with that frame's full duration.
  slot.list->remaining = item->Frame(0).duration;
}

// Gives no frame for an absent or zero-width slot. A stored frame index outside the image falls
// back to frame 0.
TBrixItemFrame* TQuboCustomListBox::SlotFrame(const TImageSlot& slot) const {
  if (!slot.list || slot.cellW <= 0) return nullptr;
  TBrixItem* item = slot.list->Item();
  if (item == nullptr || item->Count() == 0) return nullptr;
  const int32_t i = slot.list->index >= 0 && slot.list->index < item->Count() ? slot.list->index : 0;
  return &item->Frame(i);
}

// Frame cells are single images, so they load with one cell.
void TQuboCustomListBox::SetFrameSource(int cell, const std::string& name) {
  TImageSlot& slot = cells_[Cell(cell)];
  if (name == slot.source) return;
  Invalidate();
  LoadSlot(slot, name, 1);
  Changed();
}

void TQuboCustomListBox::SetFrameHAlign(int cell, uint8_t v) {
  TImageSlot& slot = cells_[Cell(cell)];
  if (v == slot.hAlign) return;
  slot.hAlign = v;
  Invalidate();
}

void TQuboCustomListBox::SetFrameVAlign(int cell, uint8_t v) {
  TImageSlot& slot = cells_[Cell(cell)];
  if (v == slot.vAlign) return;
  slot.vAlign = v;
  Invalidate();
}

void TQuboCustomListBox::SetScrollSource(const std::string& name) {
  if (name == scroll_.source) return;
  Invalidate();
  LoadSlot(scroll_, name, kScrollCells);
  Changed();
}

void TQuboCustomListBox::SetCheckSource(const std::string& name) {
  if (name == check_.source) return;
  Invalidate();
  LoadSlot(check_, name, kCheckCells);
  Changed();
}

// Holds the top index to [0, items - rows]. With 10 items and 4 rows the span is 6: 9 becomes 6
// and -3 becomes 0. When the rows hold every item, the span is 0 or less and the top index is 0.
// The span is computed in 64 bits so a negative row count cannot overflow it.
void TQuboCustomListBox::SetTopIndex(int32_t v) {
  const int64_t span = int64_t{ItemCount()} - rowCount_;
  const int32_t top = v < 0 ? 0 : span > 0 ? static_cast<int32_t>(std::min<int64_t>(v, span)) : 0;
  if (top == topIndex_) return;
  topIndex_ = top;
  Invalidate();
}

void TQuboCustomListBox::SetHAlign(uint8_t v) {
  if (v == hAlign_) return;
  hAlign_ = v;
  Invalidate();
}

// The scene is asked for a focus check when pausing while this box or a descendant has focus, or
// when unpausing while nothing has focus.
void TQuboCustomListBox::SetPaused(bool v) {
  if (v == paused_) return;
  paused_ = v;
  TQuboBaseList* scene = Scene();
  if (scene == nullptr) return;
  const TQuboControl* f = scene->Focused();
  if ((v && f != nullptr && (f == this || IsAncestorOf(f))) || (!v && f == nullptr)) scene->RequestFocusCheck();
}

// Each event carries the item's text and its index written as a decimal string.
void TQuboCustomListBox::QueueEvent(TPropId id, int32_t item) {
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, id, {GetItem(item), std::to_string(item)});
}

// Map-out is raised only when the hover goes to no item. Moving straight from one item to another
// raises only map-in for the new one. Any hover change resets index_ to -1, so PR_INDEX reads -1
// until the next selection.
void TQuboCustomListBox::SetHover(int32_t i) {
  if (i == hover_) return;
  const int32_t old = hover_;
  if (i < 0 && old >= 0) QueueEvent(PR_ONMAPOUT, old);
  hover_ = i;
  index_ = -1;
  Invalidate();
  if (i >= 0) QueueEvent(PR_ONMAPIN, i);
}

// Writes the chosen text and index into the expression globals when the scene has an expression
// context with variables; otherwise nothing is stored.
void TQuboCustomListBox::SetSelection(const std::string& text, int32_t index) {
  const TExprContext* context = Scene() != nullptr ? Scene()->Services().exprContext : nullptr;
  if (TParamCollection* vars = context != nullptr ? context->vars : nullptr) {
    vars->Globals().selStr = text;
    vars->Globals().selIndex = index;
  }
}

// The order is index, globals, transcript and then the event, so the globals already hold the
// choice when the select event is raised.
void TQuboCustomListBox::SelectHovered() {
  if (hover_ < 0 || hover_ >= ItemCount()) return;
  index_ = hover_;
  SetSelection(GetItem(hover_), hover_);
  if (Scene() != nullptr) platform::TranscriptSelect(Scene()->Services().transcript, Name(), hover_, GetItem(hover_));
  QueueEvent(PR_ONSELECT, hover_);
}

// ---- Geometry

int32_t TQuboCustomListBox::LeftColumn() const {
  // The frame cells form a 3 by 3 grid numbered row * 3 + column, so cells 0, 3 and 6 are the left
  // column. Each column is as wide as its widest cell and each row as tall as its tallest.
  return std::max({cells_[0].w, cells_[3].w, cells_[6].w});
}
int32_t TQuboCustomListBox::RightColumn() const {
  return std::max({cells_[2].w, cells_[5].w, cells_[8].w});
}
int32_t TQuboCustomListBox::TopRow() const { return std::max({cells_[0].h, cells_[1].h, cells_[2].h}); }
int32_t TQuboCustomListBox::BottomRow() const { return std::max({cells_[6].h, cells_[7].h, cells_[8].h}); }

// Only the first label of each list is read, and the taller of the two stands for every row. With
// no items the height is 0.
int32_t TQuboCustomListBox::ItemHeight() const {
  if (items_.empty()) return 0;
  const TKoLabelDIB* n = normal_.LabelAt(0);
  const TKoLabelDIB* h = hovered_.LabelAt(0);
  return std::max(n != nullptr ? n->lineHeight : 0, h != nullptr ? h->lineHeight : 0);
}

// The hovered list copies the normal list's measurements only when the glyph manager, font,
// border, shadow and label count all match. Colours are not compared, so lists that differ only in
// colour still share one measuring pass.
void TQuboCustomListBox::MeasureLabels() {
  normal_.Measure();
  const bool sameFont = normal_.glyphs == hovered_.glyphs && normal_.fontName == hovered_.fontName &&
                        normal_.fontStyle == hovered_.fontStyle && normal_.fontSize == hovered_.fontSize &&
                        normal_.EffectiveBorder() == hovered_.EffectiveBorder() &&
                        normal_.EffectiveShadow() == hovered_.EffectiveShadow() && normal_.Count() == hovered_.Count();
  if (!sameFont) {
    hovered_.Measure();
    return;
  }
  // The same texts in the same font measure the same: copied instead of measured twice.
  for (int32_t i = 0; i < normal_.Count(); ++i) {
    const TKoLabelDIB& from = *normal_.LabelAt(i);
    TKoLabelDIB& to = *hovered_.LabelAt(i);
    to.lineHeight = from.lineHeight;
    to.lineWidth = from.lineWidth;
    to.advances = from.advances;
  }
}

// Width is the widest label plus both borders, both side columns, both margins, the check column
// and, when scrolling, the scroll column. Height covers n = rowCount held to [0, items] rows: 3
// items, 5 rows, a pitch of 20, line space 4, border 1, top and bottom rows of 8 and marginY 2
// give 60 + 8 + 2 + 16 + 4 = 90.
void TQuboCustomListBox::LayoutItems() {
  MeasureLabels();
  const int64_t bw = std::max(borderWidth_, 0);
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(rowCount_, ItemCount()));
  const int64_t widest = std::max(normal_.MaxWidth(), hovered_.MaxWidth());
  const int64_t width = widest + 2 * bw + LeftColumn() + RightColumn() + 2 * int64_t{marginX_} +
                        (Scrolling() ? scroll_.cellW : 0) + check_.cellW;
  // The row pitch is the larger of the two lists' font size plus twice the text border plus the
  // shadow.
  const int64_t pitch =
      std::max<int64_t>(2 * int64_t{normal_.EffectiveBorder()} + normal_.EffectiveSize() + normal_.EffectiveShadow(),
                        2 * int64_t{hovered_.EffectiveBorder()} + hovered_.EffectiveSize() + hovered_.EffectiveShadow());
  const int64_t height = n * pitch + std::max<int64_t>(n - 1, 0) * lineSpace_ + 2 * bw + TopRow() + BottomRow() +
                         2 * int64_t{marginY_};
  SetWidth(Clamp32(width));
  SetHeight(Clamp32(height));
  layoutDirty_ = false;
}

// The bounds shrink by the border on every side; a negative border counts as 0.
TRect TQuboCustomListBox::Inner() const {
  const TRect r = GetBounds();
  const int64_t bw = std::max(borderWidth_, 0);
  return MakeRect(r.left + bw, r.top + bw, r.right - bw, r.bottom - bw);
}

// Side cells keep their own image size and sit against the middle: with inner.left 10, a left
// column 12 wide and a left cell 8 wide, the cell spans 14 to 22. Middle cells stretch between the
// columns and rows.
TRect TQuboCustomListBox::CellRect(const TRect& inner, int cell) const {
  const TImageSlot& s = cells_[Cell(cell)];
  const int col = static_cast<int>(Cell(cell)) % 3, row = static_cast<int>(Cell(cell)) / 3;
  const int64_t L = LeftColumn(), R = RightColumn(), T = TopRow(), B = BottomRow();
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  if (col == 0) right = inner.left + L, left = right - s.w;
  else if (col == 1) left = inner.left + L, right = int64_t{inner.right} - R;
  else left = inner.right - R, right = left + s.w;
  if (row == 0) {
    bottom = inner.top + T, top = bottom - s.h;
  } else if (row == 1) {
    top = inner.top + T, bottom = int64_t{inner.bottom} - B;
  } else {
    top = inner.bottom - B, bottom = top + s.h;
    // When the inner height is below the top row's height, the bottom-row cells collapse to no
    // height.
    if (int64_t{inner.bottom} - inner.top < T) bottom = top;
  }
  // Rows are cut to the inner rectangle vertically; columns are not cut.
  top = std::max<int64_t>(top, inner.top);
  bottom = std::min<int64_t>(bottom, inner.bottom);
  if (bottom < top) bottom = top;
  return MakeRect(left, top, right, bottom);
}

// The track is the travel left after the borders, the frame rows and three scroll cells: up arrow,
// down arrow and thumb. With height 200, no border or frame rows, cells 20 high, 10 items and 4
// rows, the track is 140 and the span 6. Top index 3 puts the thumb 70 below the up arrow; the
// division truncates.
int32_t TQuboCustomListBox::ThumbTop() const {
  const int64_t bw = std::max(borderWidth_, 0);
  const int64_t ch = scroll_.cellH;
  const int64_t track = int64_t{Height()} - 2 * bw - TopRow() - BottomRow() - 3 * ch;
  const int64_t span = int64_t{ItemCount()} - rowCount_;
  const int64_t step = span >= 1 ? track * topIndex_ / span : 0;
  return Clamp32(int64_t{GetAbsTop()} + bw + TopRow() + ch + step);
}

int32_t TQuboCustomListBox::TopIndexAt(int32_t y) const {
  const int64_t bw = std::max(borderWidth_, 0);
  const int64_t ch = scroll_.cellH;
  const int64_t track = int64_t{Height()} - 2 * bw - TopRow() - BottomRow() - 3 * ch;
  // A negative row count (a stored property like any other) makes the span larger than any
  // top index: the answer stays a top index.
  const int64_t span = std::min<int64_t>(int64_t{ItemCount()} - rowCount_, std::numeric_limits<int32_t>::max());
  if (track <= 0 || span < 1) return topIndex_;  // no room to drag in
  // MouseMove passes the pointer less its press offset, so d is the thumb's current travel plus
  // the pointer's movement since the press, and a drag that has not moved maps back to about the
  // same index.
  const int64_t d = int64_t{y} - GetAbsTop() - bw - TopRow() - ch - ch / 2;
  if (d <= 0) return 0;
  if (d >= track) return static_cast<int32_t>(span);
  // Nearest, halves to even; span and d are both below 2^32.
  const int64_t num = span * d;
  int64_t q = num / track;
  const int64_t r2 = 2 * (num % track);
  // With span 6 and track 140, d 75 gives 450 / 140 = 3 remainder 30, so 3. With span 3, track 2
  // and d 1, the quotient 1 is odd at an exact half and becomes 2.
  if (r2 > track || (r2 == track && (q & 1) != 0)) ++q;
  return static_cast<int32_t>(std::clamp<int64_t>(q, 0, span));
}

// The scroll column lies just inside the right frame column, between the top and bottom rows. It
// is empty when not scrolling.
TRect TQuboCustomListBox::ScrollColumn() const {
  if (!Scrolling() || scroll_.cellW <= 0) return TRect{};
  const TRect inner = Inner();
  const int64_t x = int64_t{inner.right} - RightColumn() - scroll_.cellW;
  return MakeRect(x, int64_t{inner.top} + TopRow(), x + scroll_.cellW, int64_t{inner.bottom} - BottomRow());
}

// Only x is tested against the column; a y outside every part gives LP_NONE.
int32_t TQuboCustomListBox::ScrollPartAt(int32_t x, int32_t y) const {
  const TRect col = ScrollColumn();
  if (x < col.left || x >= col.right) return LP_NONE;
  const int64_t ch = scroll_.cellH;
  const int64_t upTop = col.top, downTop = int64_t{col.bottom} - ch, thumb = ThumbTop();
  const int64_t yy = y;
  // The thumb is tested first, so it wins wherever it overlaps an arrow, as it does when the track
  // has no room.
  if (yy >= thumb && yy < thumb + ch) return LP_THUMB;
  if (yy >= upTop && yy < upTop + ch) return LP_UPARROW;
  if (yy >= downTop && yy < downTop + ch) return LP_DOWNARROW;
  if (yy >= upTop + ch && yy < thumb) return LP_TRACKUP;
  if (yy >= thumb + ch && yy < downTop) return LP_TRACKDOWN;
  return LP_NONE;
}

// The hit area reaches h = min(lineSpace / 2, marginY) beyond the first and last text rows. Its
// left edge takes in the margin and the check column.
int32_t TQuboCustomListBox::ItemAt(int32_t x, int32_t y) const {
  const TRect r = GetBounds();
  const int64_t bw = std::max(borderWidth_, 0);
  const int64_t ls = lineSpace_;
  const int64_t h = std::min<int64_t>(ls / 2, marginY_);
  const int64_t left = int64_t{r.left} + LeftColumn() + bw;
  const int64_t top = int64_t{r.top} + marginY_ + TopRow() + bw - h;
  const int64_t right = int64_t{r.right} - RightColumn() - bw - (Scrolling() ? scroll_.cellW : 0);
  const int64_t bottom = int64_t{r.bottom} - marginY_ - BottomRow() - bw + h;
  if (x < left || x >= right || y < top || y >= bottom) return -1;
  // Rows begin half a line space above the first text, so each gap is split between its two
  // neighbours. With text 16 high, line space 4 and first text at 100, rows start at 98: y 117 is
  // row 0 and y 118 is row 1.
  const int64_t start = top + h - ls / 2;
  if (y < start) return -1;
  const int64_t pitch = int64_t{ItemHeight()} + ls;
  // Rows overlap without a positive pitch: the first one answers.
  const int64_t row = pitch > 0 ? (int64_t{y} - start) / pitch : 0;
  if (row >= rowCount_) return -1;
  const int64_t item = int64_t{topIndex_} + row;
  return item < ItemCount() ? static_cast<int32_t>(item) : -1;
}

// ---- Painting

void TQuboCustomListBox::DrawStripCell(TCustomDIBX& surface, const TImageSlot& slot, int32_t cell, const TRect& dst,
                                       int32_t offsetY) {
  // Tiles one cell of a strip image down dst from dst.top + offsetY. The surface clip is narrowed
  // to the visible part of dst and restored afterwards, so tiles never spill outside dst.
  TBrixItemFrame* frame = SlotFrame(slot);
  if (frame == nullptr || dst.IsEmpty()) return;
  const int64_t cw = slot.cellW, ch = slot.cellH;
  const TRect src = MakeRect(cell * cw, 0, (cell + 1) * cw, ch);
  const TRect area = IntersectRect(dst, surface.ClipRect());
  if (area.IsEmpty()) return;
  const TCustomDIBX::ClipState saved = surface.SaveClip();
  surface.SetClipRect(area);
  // With origin 100, visible top 145 and cells 20 high, tiling starts at 140 rather than stepping
  // through the rows above.
  const int64_t origin = int64_t{dst.top} + offsetY;
  // The first tile at or above the visible area.
  int64_t y = area.top - origin >= 0 ? origin + ((area.top - origin) / ch) * ch : origin;
  for (; y < area.bottom; y += ch)
    DrawImageAlpha(surface, dst.left, static_cast<int32_t>(y), alpha_, false, false, src, *frame->surface,
                   frame->mask.get());
  surface.RestoreClip(saved);
}

// Drawing order: border, background, frame cells, scroll bar and items. Children are painted even
// when the box itself is skipped. A colour of -1 means none, and the border is drawn only when the
// box is at least as tall as the border is wide.
void TQuboCustomListBox::Paint(TCustomDIBX& surface) {
  const TRect r = GetBounds();
  if (GetVisible() && alpha_ > 0 && alpha_ < 512 && !r.IsEmpty() && !IntersectRect(r, surface.ClipRect()).IsEmpty()) {
    // 1. Border.
    if (borderWidth_ > 0 && borderColor_ != -1 && r.Height() >= borderWidth_)
      FrameRectAlpha(surface, r, borderWidth_, borderColor_, alpha_);
    const TRect inner = Inner();
    // 2. Background.
    if (Color() != -1) FillRectAlpha(surface, inner, Color(), alpha_);
    const bool scrolling = Scrolling();
    // 3. Frame cells, tiled from their alignment.
    for (int cell = 0; cell < kCells; ++cell) {
      const TImageSlot& slot = cells_[static_cast<size_t>(cell)];
      TBrixItemFrame* frame = SlotFrame(slot);
      if (frame == nullptr) continue;
      TRect rc = CellRect(inner, cell);
      // While scrolling and phase_ is 0, the centre cell stops short of the scroll column.
      if (cell == 4 && scrolling && phase_ == 0) rc.right = Clamp32(int64_t{rc.right} - scroll_.cellW);
      if (rc.IsEmpty()) continue;
      const int64_t iw = frame->surface->Width(), ih = frame->surface->Height();
      int64_t ox = 0, oy = 0;
      // Only middle-column cells take horizontal alignment and only middle-row cells vertical
      // alignment; the others tile from offset 0.
      if (cell % 3 == 1) ox = AlignOffset(slot.hAlign, rc.Width(), iw);
      if (cell / 3 == 1) oy = AlignOffset(slot.vAlign, rc.Height(), ih);
      TBrixCollection::DrawFrameTiled(*frame, surface, rc, Clamp32(-ox), Clamp32(-oy), alpha_, false, false);
    }
    const int64_t L = LeftColumn(), R = RightColumn(), T = TopRow();
    // 4. Scroll bar.
    if (scrolling && phase_ == 0 && SlotFrame(scroll_) != nullptr) {
      const TRect col = ScrollColumn();
      const int64_t ch = scroll_.cellH;
      const int64_t upTop = col.top, downTop = int64_t{col.bottom} - ch, thumb = ThumbTop();
      auto strip = [&](int32_t cell, int64_t top, int64_t bottom, int32_t offset) {
        DrawStripCell(surface, scroll_, cell, MakeRect(col.left, top, col.right, bottom), offset);
      };
      // The upper track's tiles end flush against the thumb's top: with the thumb 70 below the
      // track top and cells 20 high, the offset is -10, so tiles start at -10 and the last one
      // ends at 70. The lower track uses the same offset.
      const int32_t phase = static_cast<int32_t>(-((thumb - (upTop + ch)) % ch));
      // Cell 5 shows a pressed track and cells 1 and 3 pressed arrows, but only while the pointer
      // is still on the pressed part. The thumb, cell 6, is drawn last, over the tracks.
      strip(pressed_ == LP_TRACKUP && trackInside_ ? 5 : 4, upTop + ch, thumb, phase);
      strip(pressed_ == LP_TRACKDOWN && trackInside_ ? 5 : 4, thumb + ch, downTop, phase);
      strip(pressed_ == LP_UPARROW && arrowInside_ ? 1 : 0, upTop, upTop + ch, 0);
      strip(pressed_ == LP_DOWNARROW && arrowInside_ ? 3 : 2, downTop, downTop + ch, 0);
      strip(6, thumb, thumb + ch, 0);
    }
    // 5. Items.
    normal_.base = hovered_.base = &surface;
    const int64_t cw = check_.cellW;
    // Text starts after the left column, the margin and the check column; the check mark is drawn
    // in the space just left of the text.
    const int64_t textLeft = inner.left + L + marginX_ + cw;
    int64_t itemTop = inner.top + T + marginY_;
    const int64_t textWidth =
        int64_t{inner.right} - R - marginX_ - textLeft - (scrolling ? scroll_.cellW : 0);
    const int64_t ih = ItemHeight();
    const int64_t h = std::min<int64_t>(lineSpace_ / 2, marginY_);
    const TRect clip = surface.ClipRect();
    const int64_t clipBottom = clip.bottom;
    const int32_t hoverColour = HoverColor();
    TBrixItemFrame* checkFrame = SlotFrame(check_);
    // At most rowCount rows are drawn, starting at the top index. The early stop applies only with
    // a positive pitch, since otherwise later rows do not move down.
    for (int64_t i = std::max(topIndex_, 0), drawn = 0; drawn < rowCount_ && i < ItemCount(); ++i, ++drawn) {
      if (itemTop - h >= clipBottom && ih + lineSpace_ > 0) break;  // the rest lies below
      const bool hovered = i == hover_;
      // The highlight spans from one pixel inside the left column across the check column, the
      // margins and the text area. It is as tall as the row plus h above and below, matching the
      // hit rows in ItemAt.
      if (hovered && hoverColour != -1) {
        const int64_t hl = inner.left + L + 1, ht = itemTop - h;
        FillRectAlpha(surface, MakeRect(hl, ht, hl + 2 * int64_t{marginX_} + textWidth + cw - 2, ht + ih + 2 * h),
                      hoverColour, alpha_);
      }
      TKoLabelDIB* label = (hovered ? hovered_ : normal_).LabelAt(static_cast<int32_t>(i));
      if (label != nullptr) {
        int64_t x = textLeft;
        // Alignment is within textWidth; a label wider than the area gets a negative centre or
        // right offset and starts left of textLeft.
        if (hAlign_ == HA_CENTER) x = textLeft + (textWidth - label->lineWidth) / 2;
        else if (hAlign_ == HA_RIGHT) x = textLeft + textWidth - label->lineWidth;
        // Labels outside the area being painted are not rendered.
        if (x < clip.right && x + label->lineWidth > clip.left && itemTop < clip.bottom &&
            itemTop + label->lineHeight > clip.top)
          label->Draw(Clamp32(x), Clamp32(itemTop));
      }
      // Only checked items draw a mark, centred on the row: cell 1 of the check image when
      // hovered, cell 0 otherwise. checks_ has one entry per item, so i indexes it directly.
      if (checks_[static_cast<size_t>(i)] != 0 && checkFrame != nullptr) {
        const int64_t cx = textLeft - cw, cy = itemTop + (ih - check_.cellH) / 2;
        const int64_t cell = hovered ? 1 : 0;
        DrawImageAlpha(surface, Clamp32(cx), Clamp32(cy), alpha_, false, false,
                       MakeRect(cell * cw, 0, (cell + 1) * cw, check_.cellH), *checkFrame->surface,
                       checkFrame->mask.get());
      }
      itemTop += ih + lineSpace_;
    }
  }
  PaintChildren(surface);
}

// ---- Tick

void TQuboCustomListBox::AnimateFrames() {
  // Only the nine frame cells animate; the scroll and check images stay on frame 0. Negative
  // elapsed time counts as 0. With frames of 100 each (total 300), remaining 30 and elapsed 450,
  // remaining -420 wraps to -120 and two frames are added to reach 80.
  const int64_t elapsed = std::max(FrameElapsedOf(*this), 0);
  bool changed = false;
  for (TImageSlot& slot : cells_) {
    if (!slot.list || slot.list->Item() == nullptr) continue;
    TBrixItem& item = *slot.list->Item();
    if (item.Count() < 2) continue;
    int64_t remaining = int64_t{slot.list->remaining} - elapsed;
    const int64_t total = std::max<int64_t>(item.TotalDuration(), 1);
    if (remaining < -total) remaining = -(-remaining % total);  // a long stall wraps once
    int32_t index = slot.list->index;
    while (remaining < 1) {
      index = index + 1 < item.Count() && index >= 0 ? index + 1 : 0;
      remaining += item.Frame(index).duration;
    }
    changed = changed || index != slot.list->index;
    slot.list->index = index;
    slot.list->remaining = Clamp32(remaining);
  }
  if (changed) Invalidate();
}

// Layout runs first, so painting and hit tests after the tick see the new size.
bool TQuboCustomListBox::Tick() {
  if (layoutDirty_) LayoutItems();
  if (!AniPaused()) AnimateFrames();
  return false;
}

// ---- Mouse

void TQuboCustomListBox::LeftDown() {
  // A paused box, or one with no base, keeps the control's default press. The left button is
  // captured so drags keep coming here; a press outside the scroll parts selects nothing until
  // LeftUp.
  TQuboBase* base = GetBase();
  if (paused_ || base == nullptr) {
    TQuboControl::LeftDown();
    return;
  }
  TBaseMouse& m = base->Mouse();
  m.lClick = false;
  m.capture |= kCaptureLeft;
  const int32_t part = ScrollPartAt(m.x, m.y);
  if (part == LP_NONE) {
    pressed_ = LP_ITEMS;
    return;
  }
  pressed_ = part;
  // The thumb remembers how far the press was from its middle, so dragging keeps the same grip.
  if (part == LP_THUMB) dragOffset_ = Clamp32(int64_t{m.y} - ThumbTop() - scroll_.cellH / 2);
  repeatCountdown_ = 0;
  // With the countdown at 0, this step fires at once, adding the interval; the countdown is then
  // overwritten with the longer first delay.
  RepeatStep(0);
  repeatCountdown_ = kRepeatDelay;
  Invalidate();
}

// Each call steps at most once and adds one interval. The countdown keeps running while the
// pointer is off the pressed part, but nothing scrolls. The floor at -kRepeatDelay bounds how many
// following calls step in a row after a long frame.
void TQuboCustomListBox::RepeatStep(int32_t elapsed) {
  if (pressed_ < LP_UPARROW || pressed_ > LP_TRACKDOWN) return;
  const TQuboBase* base = GetBase();
  if (base == nullptr) return;
  const bool inside = ScrollPartAt(base->Mouse().x, base->Mouse().y) == pressed_;
  const bool arrow = pressed_ == LP_UPARROW || pressed_ == LP_DOWNARROW;
  bool& flag = arrow ? arrowInside_ : trackInside_;
  if (inside != flag) {
    flag = inside;
    Invalidate();
  }
  repeatCountdown_ = Clamp32(std::max<int64_t>(int64_t{repeatCountdown_} - std::max(elapsed, 0), -kRepeatDelay));
  if (repeatCountdown_ > 0) return;
  repeatCountdown_ += kRepeatInterval;
  if (!inside) return;
  const int64_t items = ItemCount();
  const int64_t rows = rowCount_;
  switch (pressed_) {
    case LP_UPARROW:
      if (topIndex_ > 0) SetTopIndex(topIndex_ - 1);
      break;
    case LP_DOWNARROW:
      if (topIndex_ + rows < items) SetTopIndex(topIndex_ + 1);
      break;
    // Track presses page by the row count; SetTopIndex holds the result to the items.
    case LP_TRACKUP: SetTopIndex(Clamp32(std::max<int64_t>(int64_t{topIndex_} - rows, 0))); break;
    case LP_TRACKDOWN: SetTopIndex(Clamp32(std::min<int64_t>(int64_t{topIndex_} + rows, items - rows))); break;
    default: break;
  }
}

// Lets arrow and track presses repeat while the button is held, using the scene's elapsed frame
// time.
void TQuboCustomListBox::Drag() {
  if (Scene() != nullptr) RepeatStep(Scene()->FrameElapsed());
}

// During a thumb drag the pointer's y picks the top index. Hover follows the pointer only with no
// press or an item press, and not when paused, so it stays put while an arrow or track is held.
void TQuboCustomListBox::MouseMove() {
  if (const TQuboBase* base = GetBase()) {
    const TBaseMouse& m = base->Mouse();
    if (pressed_ == LP_THUMB) {
      SetTopIndex(TopIndexAt(Clamp32(int64_t{m.y} - dragOffset_)));
    } else if ((pressed_ == LP_ITEMS || pressed_ == LP_NONE) && !paused_) {
      SetHover(ItemAt(m.x, m.y));
    }
  }
  TQuboControl::MouseMove();
}

void TQuboCustomListBox::MouseOut() {
  // The hover is kept when paused or when the mouse mask is IM_ALL.
  if (!paused_ && MouseMask() != IM_ALL) SetHover(-1);
  TQuboControl::MouseOut();
}

void TQuboCustomListBox::ReleaseMouse() {
  if (TQuboBase* base = GetBase()) base->Mouse().capture &= static_cast<uint8_t>(~kCaptureLeft);
}

// Selection needs the press to have started on the items, and takes the item hovered at release,
// which may differ from the one pressed. Press state and capture are cleared in every case.
void TQuboCustomListBox::LeftUp() {
  if (!IsClosing() && pressed_ == LP_ITEMS && hover_ >= 0) SelectHovered();
  pressed_ = LP_NONE;
  arrowInside_ = trackInside_ = false;
  Invalidate();
  ReleaseMouse();
}

// ---- Keys

bool TQuboCustomListBox::KeyMove() {
  // Up with no hover goes to the last item, and Down to the first. The page keys move by the row
  // count, with a negative count treated as 0 for Page Down. Several keys in one call apply in the
  // order Up, Down, Page Up, Page Down. The list then scrolls to show the new hover: 20 items, 5
  // rows, top 0 and hover 4, then Down, gives hover 5 and top 5 - 5 + 1 = 1.
  const TQuboBaseList* scene = Scene();
  const int64_t n = ItemCount();
  if (scene == nullptr || n == 0) return false;  // nothing to hover
  const int64_t rows = rowCount_;
  int64_t h = hover_;
  if (scene->Keys().IsRepeated(kVkUp)) {
    if (h > 0) h = h - 1;
    else if (h < 0) h = n - 1;
  }
  if (scene->Keys().IsRepeated(kVkDown)) {
    if (h < 0) h = 0;
    else if (h < n - 1) h = h + 1;
  }
  if (scene->Keys().IsRepeated(kVkPageUp)) {
    if (h > 0) h = std::max<int64_t>(0, h - rows);
    else if (h < 0) h = n - 1;
  }
  if (scene->Keys().IsRepeated(kVkPageDown)) {
    if (h < 0) h = 0;
    else if (h < n - 1) h = std::min(n - 1, h + std::max<int64_t>(rows, 0));
  }
  h = std::clamp<int64_t>(h, -1, n - 1);
  if (h == hover_) return false;
  SetHover(static_cast<int32_t>(h));
  if (h >= 0) {
    if (h < topIndex_) SetTopIndex(static_cast<int32_t>(h));
    else if (h >= int64_t{topIndex_} + rows) SetTopIndex(Clamp32(h - rows + 1));
  }
  return true;
}

void TQuboCustomListBox::KeyRepeat(const std::vector<std::string>& codes) {
  // KeyMove's result is not used; the control's own handling always runs.
  KeyMove();
  TQuboControl::KeyRepeat(codes);
}

// ---- Device

void TQuboCustomListBox::ReleaseDevice() {
  normal_.ReleaseDevice();
  hovered_.ReleaseDevice();
}

// Labels are marked dirty so they render again on the restored device.
void TQuboCustomListBox::RestoreDevice() {
  normal_.MarkDirty();
  hovered_.MarkDirty();
  Invalidate();
}

// ---- Properties

bool TQuboCustomListBox::GetPropValue(TPropId id, TPropValue& out) {
  // Border source and alignment ids map to a frame cell; alignment ids up to PR_BORDERHALIGNB are
  // horizontal and the later ones vertical. Settings shared by both lists read from the normal
  // list, and the hover-only ones from the hovered list.
  if (const int cell = BorderSourceCell(id); cell >= 0) {
    out = StrValue(cells_[static_cast<size_t>(cell)].source);
    return true;
  }
  if (const int cell = BorderAlignCell(id); cell >= 0) {
    const TImageSlot& s = cells_[static_cast<size_t>(cell)];
    out = IntValue(id <= PR_BORDERHALIGNB ? s.hAlign : s.vAlign);
    return true;
  }
  switch (id) {
    case PR_BORDERWIDTH: out = IntValue(borderWidth_); return true;
    case PR_BORDERCOLOR: out = IntValue(borderColor_); return true;
    case PR_ALPHA: out = IntValue(alpha_); return true;
    case PR_FONTNAME: out = StrValue(normal_.fontName); return true;
    case PR_FONTHEIGHT: out = IntValue(normal_.fontSize); return true;
    case PR_FONTSTYLE: out = IntValue(normal_.fontStyle); return true;
    case PR_LINESPACE: out = IntValue(lineSpace_); return true;
    case PR_FONTCOLOR: out = IntValue(normal_.fontColor); return true;
    case PR_FONTBORDERCOLOR: out = IntValue(normal_.borderColor); return true;
    case PR_ANTIALIAS: out = BoolValue(normal_.antialias != 0); return true;
    case PR_PAUSED: out = BoolValue(paused_); return true;
    case PR_INDEX: out = IntValue(index_); return true;
    case PR_COUNT: out = IntValue(ItemCount()); return true;
    case PR_ROWCOUNT: out = IntValue(rowCount_); return true;
    case PR_TEXT: out = StrValue(text_); return true;
    case PR_MARGINX: out = IntValue(marginX_); return true;
    case PR_MARGINY: out = IntValue(marginY_); return true;
    case PR_HALIGN: out = IntValue(hAlign_); return true;
    case PR_SCROLLSOURCE: out = StrValue(scroll_.source); return true;
    case PR_CHECKSOURCE: out = StrValue(check_.source); return true;
    case PR_ONSELECT: out = StrValue(onSelect_); return true;
    case PR_TOPINDEX: out = IntValue(topIndex_); return true;
    case PR_ONMAPIN: out = StrValue(onMapIn_); return true;
    case PR_ONMAPOUT: out = StrValue(onMapOut_); return true;
    case PR_ONIDLE: out = StrValue(onIdle_); return true;
    case PR_FONTSHADOWCOLOR: out = IntValue(normal_.shadowColor); return true;
    case PR_FONTBORDER: out = IntValue(normal_.borderWidth); return true;
    case PR_FONTSHADOW: out = IntValue(normal_.shadowPos); return true;
    case PR_FONTHOVERBORDER: out = IntValue(hovered_.borderWidth); return true;
    case PR_FONTHOVERBORDERCOLOR: out = IntValue(hovered_.borderColor); return true;
    case PR_FONTHOVERSHADOW: out = IntValue(hovered_.shadowPos); return true;
    case PR_FONTHOVERSHADOWCOLOR: out = IntValue(hovered_.shadowColor); return true;
    case PR_CAPMASKLEVEL: out = IntValue(capMaskLevel_); return true;
    default: return TQuboControl::GetPropValue(id, out);
  }
}

// The font helper compares and notifies one field at a time, so a setting applied to both lists
// can call FontChanged twice. Name and style are written to both lists when either differs, and
// style keeps only its low four bits. PR_COUNT is accepted and ignored; event scripts are stored
// only.
bool TQuboCustomListBox::SetPropValue(TPropId id, const TPropValue& v) {
  if (const int cell = BorderSourceCell(id); cell >= 0) {
    SetFrameSource(cell, v.s);
    return true;
  }
  if (const int cell = BorderAlignCell(id); cell >= 0) {
    const uint8_t a = static_cast<uint8_t>(v.i);
    if (id <= PR_BORDERHALIGNB) SetFrameHAlign(cell, a);
    else SetFrameVAlign(cell, a);
    return true;
  }
  // A font setting of both lists or of one, when it changes.
  auto font = [&](int32_t& field, int32_t value) {
    if (field == value) return;
    field = value;
    FontChanged();
  };
  switch (id) {
    case PR_BORDERWIDTH: SetBorderWidth(v.i); return true;
    case PR_BORDERCOLOR: SetBorderColor(v.i); return true;
    case PR_ALPHA: SetAlpha(v.i); return true;
    case PR_FONTNAME:
      if (v.s != normal_.fontName || v.s != hovered_.fontName) {
        normal_.fontName = hovered_.fontName = v.s;
        FontChanged();
      }
      return true;
    case PR_FONTHEIGHT:
      font(normal_.fontSize, v.i);
      font(hovered_.fontSize, v.i);
      return true;
    case PR_FONTSTYLE: {
      const uint8_t style = static_cast<uint8_t>(v.i & 0x0F);
      if (style != normal_.fontStyle || style != hovered_.fontStyle) {
        normal_.fontStyle = hovered_.fontStyle = style;
        FontChanged();
      }
      return true;
    }
    case PR_LINESPACE: SetLineSpace(v.i); return true;
    case PR_FONTCOLOR: font(normal_.fontColor, v.i); return true;
    case PR_FONTBORDERCOLOR: font(normal_.borderColor, v.i); return true;
    case PR_ANTIALIAS:
      font(normal_.antialias, AntialiasLevel(v.b));
      font(hovered_.antialias, AntialiasLevel(v.b));
      return true;
    case PR_PAUSED: SetPaused(v.b); return true;
    case PR_INDEX: SetIndex(v.i); return true;
    case PR_COUNT: return true;  // read-only
    case PR_ROWCOUNT: SetRowCount(v.i); return true;
    case PR_TEXT: SetText(v.s); return true;
    case PR_MARGINX: SetMarginX(v.i); return true;
    case PR_MARGINY: SetMarginY(v.i); return true;
    case PR_HALIGN: SetHAlign(static_cast<uint8_t>(v.i)); return true;
    case PR_SCROLLSOURCE: SetScrollSource(v.s); return true;
    case PR_CHECKSOURCE: SetCheckSource(v.s); return true;
    case PR_ONSELECT: onSelect_ = v.s; return true;
    case PR_TOPINDEX: SetTopIndex(v.i); return true;
    case PR_ONMAPIN: onMapIn_ = v.s; return true;
    case PR_ONMAPOUT: onMapOut_ = v.s; return true;
    case PR_ONIDLE: onIdle_ = v.s; return true;
    case PR_FONTSHADOWCOLOR: font(normal_.shadowColor, v.i); return true;
    case PR_FONTBORDER: font(normal_.borderWidth, v.i); return true;
    case PR_FONTSHADOW: font(normal_.shadowPos, v.i); return true;
    case PR_FONTHOVERBORDER: font(hovered_.borderWidth, v.i); return true;
    case PR_FONTHOVERBORDERCOLOR: font(hovered_.borderColor, v.i); return true;
    case PR_FONTHOVERSHADOW: font(hovered_.shadowPos, v.i); return true;
    case PR_FONTHOVERSHADOWCOLOR: font(hovered_.shadowColor, v.i); return true;
    case PR_CAPMASKLEVEL: capMaskLevel_ = v.i; return true;
    default: return TQuboControl::SetPropValue(id, v);
  }
}

// ---- Record

void TQuboCustomListBox::Sync(TRecordSync& s) {
  // Reading and writing visit the same fields in the same order, so any change must keep both
  // sides aligned.
  TQuboControl::Sync(s);
  // The label lists keep their own records.
  if (s.Writing()) {
    normal_.SaveToStream(s.Writer().Stream());
    hovered_.SaveToStream(s.Writer().Stream());
  } else {
    normal_.LoadFromStream(s.Reader().Stream(), s.Version());
    hovered_.LoadFromStream(s.Reader().Stream(), s.Version());
  }
  // Reading, each value takes effect where it is read: the items come before the top index
  // that is held to them and the check flags that follow them.
  std::string text = s.Writing() ? text_ : std::string();
  s.String(text);
  // AssignText also resets hover, press state, top index and checks before the fields below are
  // read.
  if (s.Reading()) AssignText(text);
  s.I32s({}, lineSpace_, alpha_, marginX_, marginY_);
  if (s.Reading()) normal_.alpha = hovered_.alpha = alpha_;
  s.I32s({}, borderWidth_, borderColor_, rowCount_);
  // Clearing the source first keeps SetFrameSource from skipping a name that equals the one
  // already held, so the image always reloads.
  for (int cell = 0; cell < kCells; ++cell) {
    TImageSlot& slot = cells_[static_cast<size_t>(cell)];
    std::string name = s.Writing() ? slot.source : std::string();
    s.String(name);
    s.U8(slot.hAlign), s.U8(slot.vAlign);
    if (s.Reading()) {
      slot.source.clear();
      if (slot.list) slot.list->Clear();
      slot.w = slot.h = slot.cellW = slot.cellH = 0;
      SetFrameSource(cell, name);
    }
  }
  std::string scrollName = s.Writing() ? scroll_.source : std::string();
  std::string checkName = s.Writing() ? check_.source : std::string();
  s.String(scrollName);
  s.String(checkName);
  if (s.Reading()) {
    scroll_.source.clear(), check_.source.clear();
    SetScrollSource(scrollName);
    SetCheckSource(checkName);
  }
  // A top index outside the items is held to them, as the setter holds it.
  int32_t top = topIndex_;
  s.I32(top);
  if (s.Reading()) {
    // Starting from -1 makes SetTopIndex store and repaint even when the value read equals the
    // current one. Row count and items are read before this point, so the top index is held to the
    // loaded values.
    topIndex_ = -1;
    SetTopIndex(top);
  }
  // Old records hold one more byte here.
  if (s.FromRecord() && !s.Has(Since(104))) s.Reader().Skip(1);
  s.U8(hAlign_);
  // The text read earlier has sized checks_, so both sides loop over the same number of bytes.
  for (uint8_t& c : checks_) s.U8(c);
  s.String(onSelect_);
  s.Bool(paused_);
  s.I32(index_);
  s.I32(phase_);
  s.String(onIdle_, After(130));
  s.String(onMapIn_, After(133));
  s.String(onMapOut_, After(133));
  // The loaded box is resized on the next Tick.
  if (s.Reading()) {
    layoutDirty_ = true;
    Invalidate();
  }
}

}  // namespace qubo
