#pragma once
// Measuring glyphs, where a row may break (with the Japanese line-breaking sets) and the
// layout of a document's glyphs into pages of rows.

#include <cstdint>
#include <vector>

#include "text/wdpage.h"

namespace qubo {

class TKoWord;

struct TCharSize {
  int32_t width = 0, height = 0;
};

// The cell of one character in decoration d (none: the document's style). While the
// document's font is changeable every cell is square; otherwise the glyph manager's A + B
// (+ C when positive) widths. Never throws.
TCharSize MeasureChar(const TKoWord& doc, const TDecorate* d, uint16_t code, bool underline);
// Sets a glyph's size: characters by MeasureChar, images from their frames (opened on
// demand); other glyphs keep theirs.
void MeasureGlyph(TWdGlyph& g);

// Characters that never start a row, and never end one.
bool IsNotAtLineStart(uint16_t code);
bool IsNotAtLineEnd(uint16_t code);
bool CanBreakBefore(const TWdGlyph& next, const TWdGlyph* prev);

struct TRunSize {
  int64_t width = 0;
  int32_t count = 0;
};
// The unbreakable run starting at glyph index i, not reaching past glyph index last.
TRunSize MeasureRun(const TKoWord& doc, int32_t i, int32_t last);

// Rectangles reserved by floating images on a page; side 0 left, 1 right.
class TWdClipList {
 public:
  explicit TWdClipList(int32_t width) : width_(width) {}
  void Reserve(const TRect& r, int side) { items_.push_back({r, side}); }
  void Clear() { items_.clear(); }
  // The free (left, right) span at y.
  std::pair<int32_t, int32_t> FreeSpan(int32_t y) const;

 private:
  struct Item {
    TRect rect;
    int side;
  };
  int32_t width_;
  std::vector<Item> items_;
};

// Lays the glyphs from index first to the glyph of character position last (negative, past
// the end or not placeable: the last glyph) out into pages appended to pages, then arranges
// every page of the list. With layout width 0 nothing wraps and the width becomes the
// widest row's, in which right and centred rows then align.
void Layout(TKoWord& doc, TWdPageList& pages, int32_t first, int32_t last);

}  // namespace qubo
