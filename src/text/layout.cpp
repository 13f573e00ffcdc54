#include "text/layout.h"

#include <algorithm>

#include "text/fontpixels.h"
#include "text/koword.h"

namespace qubo {
namespace {

int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool IsReturn(const TWdGlyph* g) { return g != nullptr && g->Kind() == WK_RETURN; }

// A floating image: one aligned left or right (only stored lists make them).
bool IsFloat(const TWdGlyph& g) { return g.Kind() == WK_IMG && (g.GetAlign() == 1 || g.GetAlign() == 2); }

}  // namespace

// "。、｣」』)）､｡!?！？】"
bool IsNotAtLineStart(uint16_t code) {
  switch (code) {
    case 0x8142: case 0x8141: case 0xA3: case 0x8176: case 0x8178: case 0x29: case 0x816A:
    case 0xA4: case 0xA1: case 0x21: case 0x3F: case 0x8149: case 0x8148: case 0x817A:
      return true;
    default: return false;
  }
}

// "｢「『（([<【"
bool IsNotAtLineEnd(uint16_t code) {
  switch (code) {
    case 0xA2: case 0x8175: case 0x8177: case 0x8169: case 0x28: case 0x5B: case 0x3C: case 0x8179:
      return true;
    default: return false;
  }
}

TCharSize MeasureChar(const TKoWord& doc, const TDecorate* d, uint16_t code, bool underline) {
  const TDecorateList& decorations = doc.Decorations();
  const int32_t size = decorations.FontSizeOf(d);
  const uint8_t style = static_cast<uint8_t>((d ? d->values.style : 0) | (underline ? FS_UNDERLINE : 0));
  int64_t width = size;
  if (!doc.fontChangeable && doc.glyphManager != nullptr) {
    try {
      const TGlyphMeasure m = doc.glyphManager->MeasureGlyph(code, decorations.FontNameOf(d), style, size);
      width = int64_t{m.left} + m.width + std::max(0, m.right);
    } catch (...) {
      width = size;  // no standard font: a square cell
    }
  }
  int64_t height = size;
  if (style & FS_ITALIC) width += size / 5;
  if (d != nullptr && !d->values.ruby.empty()) height += std::max(1, size / 2);
  const int32_t border = d != nullptr && d->values.borderWidth >= 0 ? ClampGlyphBorder(d->values.borderWidth)
                                                                     : doc.EffectiveBorderWidth();
  const int32_t shadow = d != nullptr && d->values.shadow >= 0 ? ClampGlyphShadow(d->values.shadow) : doc.EffectiveShadow();
  const int64_t grow = 2 * int64_t{border} + shadow;
  return {Sat32(width + grow), Sat32(height + grow)};
}

void MeasureGlyph(TWdGlyph& g) {
  const uint8_t kind = g.Kind();
  if (kind == WK_CHAR) {
    auto& c = static_cast<TWdChar&>(g);
    TKoWord& doc = *g.Document();
    const TDecorate* d = c.Decorated().Decoration();
    const bool underline = !c.GetLink().empty();
    // Square cells depend on the decoration alone: the last answer is kept.
    thread_local const TKoWord* lastDoc = nullptr;
    thread_local const TDecorate* lastDeco = nullptr;
    thread_local TDecorateValues lastValues;
    thread_local int32_t lastKey[4] = {};
    thread_local bool lastUnderline = false;
    thread_local TCharSize last;
    const int32_t key[4] = {doc.fontSize, doc.borderWidth, doc.shadowPos, doc.fontChangeable ? 1 : 0};
    if (doc.fontChangeable && lastDoc == &doc && lastDeco == d && lastUnderline == underline &&
        std::equal(key, key + 4, lastKey) && d != nullptr && d->values == lastValues) {
      g.width = last.width;
      g.height = last.height;
      return;
    }
    last = MeasureChar(doc, d, c.GetCharCode(), underline);
    lastDoc = &doc, lastDeco = d, lastUnderline = underline;
    if (d != nullptr) lastValues = d->values;
    std::copy(key, key + 4, lastKey);
    g.width = last.width;
    g.height = last.height;
  } else if (kind == WK_IMG) {
    auto& img = static_cast<TWdImg&>(g);
    TKoWord& doc = *g.Document();
    img.frames.reset();
    if (doc.images != nullptr) {
      try {
        img.frames = doc.images->Open(img.GetValue());
      } catch (...) {
        img.frames.reset();
      }
    }
    g.width = img.frames ? std::max(0, img.frames->Width()) : 0;
    g.height = img.frames ? std::max(0, img.frames->Height()) : 0;
  }
}

namespace {
// The ruby text of a glyph without copying it (characters hold theirs in the decoration).
const std::string& RubyOf(const TWdGlyph& g, std::string& scratch) {
  if (g.Kind() == WK_CHAR) return static_cast<const TWdChar&>(g).Decorated().Values().ruby;
  scratch = g.GetRuby();
  return scratch;
}
}  // namespace

bool CanBreakBefore(const TWdGlyph& next, const TWdGlyph* prev) {
  // Two characters: their style from the decorations directly.
  if (prev != nullptr && next.Kind() == WK_CHAR && prev->Kind() == WK_CHAR) {
    const auto& n = static_cast<const TWdChar&>(next);
    const auto& p = static_cast<const TWdChar&>(*prev);
    const TDecorateValues& nv = n.Decorated().Values();
    const TDecorateValues& pv = p.Decorated().Values();
    if (nv.noBreak && pv.noBreak) return false;
    if (!nv.ruby.empty() && nv.ruby == pv.ruby) return false;
    const uint16_t nc = n.GetCharCode(), pc = p.GetCharCode();
    if (nc >= 33 && nc <= 255 && pc >= 33 && pc <= 255) return false;
    return (pc == 32 || nc != 32) && !IsNotAtLineStart(nc);
  }
  const uint16_t nc = next.GetCharCode();
  if (prev != nullptr) {
    if (next.GetNoBreak() && prev->GetNoBreak()) return false;
    std::string a, b;
    const std::string& ruby = RubyOf(next, a);
    if (!ruby.empty() && ruby == RubyOf(*prev, b)) return false;
    const uint16_t pc = prev->GetCharCode();
    if (nc >= 33 && nc <= 255 && pc >= 33 && pc <= 255) return false;
  }
  const bool place = prev == nullptr || prev->GetCharCode() == 32 || nc != 32;
  return place && !IsNotAtLineStart(nc);
}

TRunSize MeasureRun(const TKoWord& doc, int32_t i, int32_t last) {
  const TWdGlyph* g = doc.Glyph(i);
  TRunSize r;
  if (g == nullptr) return r;
  r.width = g->Width();
  r.count = 1;
  if (IsReturn(g)) return r;
  int32_t j = i + 1;
  // Joins glyphs while no break is allowed before them, up to a line break.
  auto walk = [&]() {
    while (j <= last) {
      const TWdGlyph* next = doc.Glyph(j);
      if (next == nullptr || CanBreakBefore(*next, doc.Glyph(j - 1))) return;
      r.width += next->Width();
      ++r.count;
      ++j;
      if (IsReturn(next)) return;
    }
  };
  walk();
  if (r.count == 1 && IsNotAtLineEnd(g->GetCharCode()) && j <= last) {
    const TWdGlyph* next = doc.Glyph(j);
    if (next != nullptr && !IsReturn(next)) {
      r.width += next->Width();
      ++r.count;
      ++j;
      walk();
    }
  }
  return r;
}

std::pair<int32_t, int32_t> TWdClipList::FreeSpan(int32_t y) const {
  int32_t left = 0, right = width_;
  for (const Item& it : items_) {
    if (it.rect.top <= y && y < it.rect.bottom) {
      if (it.side == 0) {
        left = std::max(left, it.rect.right);
      } else {
        right = std::min(right, it.rect.left);
      }
    }
  }
  return {left, right};
}

namespace {

// The layout walk over one call; see Layout.
class Layouter {
 public:
  Layouter(TKoWord& doc, TWdPageList& pages) : doc_(doc), pages_(pages), clips_(doc.layoutWidth) {}

  void Run(int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i) {
      TWdGlyph* g = doc_.Glyph(i);
      if (g == nullptr) continue;
      // Square cells: one measurement per decoration and link state in this call (the
      // decorations do not change while laying out).
      if (doc_.fontChangeable && g->Kind() == WK_CHAR) {
        const auto& c = static_cast<const TWdChar&>(*g);
        const TDecorate* d = c.Decorated().Decoration();
        const bool underline = !c.GetLink().empty();
        if (d != lastDeco_ || underline != lastUnderline_ || !haveLast_) {
          lastSize_ = MeasureChar(doc_, d, c.GetCharCode(), underline);
          lastDeco_ = d, lastUnderline_ = underline, haveLast_ = true;
        }
        g->width = lastSize_.width;
        g->height = lastSize_.height;
        continue;
      }
      MeasureGlyph(*g);
    }
    while (first <= last) {
      TWdGlyph* g = doc_.Glyph(first);
      switch (g->Kind()) {
        case WK_ALIGN:
          align_ = g->GetAlign();
          if (row_ != nullptr && !row_->HoldsReal()) row_->align = align_;
          ++first;
          continue;
        case WK_INDENT:
          if (row_ != nullptr) indent_ = row_->contentWidth;
          ++first;
          continue;
        case WK_UNDENT:
          indent_ = 0;
          ++first;
          continue;
        default: break;
      }
      EnsureRow();
      if (IsFloat(*g)) {
        PlaceFloat(*g);
        ++first;
        continue;
      }
      const TRunSize run = MeasureRun(doc_, first, last);
      if (row_->contentWidth != 0 && row_->ChildCount() > (indent_space_ ? 1 : 0) && doc_.layoutWidth != 0 &&
          int64_t{row_->rightLimit} - row_->leftLimit < int64_t{row_->contentWidth} + run.width) {
        NextRowDown();
        continue;
      }
      bool moved = false;
      for (int32_t k = 0; k < run.count; ++k) {
        row_->AddChild(doc_.Glyph(first + k));
        if (page_->ChildCount() > 1 && doc_.paging &&
            int64_t{doc_.layoutHeight} < int64_t{y_} + row_->Height()) {
          first = FirstGlyphOf(*row_);
          page_->DropLastRow();
          row_ = nullptr;
          page_ = nullptr;
          moved = true;
          break;
        }
      }
      if (moved) continue;
      row_->contentWidth = Sat32(int64_t{row_->contentWidth} + run.width);
      if (IsReturn(g)) {
        int32_t h = row_->Height();
        if (h < 1) h = MeasureChar(doc_, nullptr, 32, false).height;
        y_ = Sat32(int64_t{y_} + h + doc_.lineSpace);
        row_ = nullptr;
        if (g->GetClear()) page_ = nullptr;
      }
      first += run.count;
    }
  }

 private:
  void EnsureRow() {
    if (row_ != nullptr) return;
    if (page_ == nullptr) {
      pages_.push_back(std::make_unique<TWdPage>(&doc_));
      page_ = pages_.back().get();
      y_ = 0;
      clips_.Clear();
    }
    auto row = std::make_unique<TWdRow>(&doc_);
    row->y = y_;
    row->align = align_;
    const auto [l, r] = clips_.FreeSpan(y_);
    row->leftLimit = l;
    row->rightLimit = r;
    row_ = page_->AddRow(std::move(row));
    indent_space_ = false;
    if (indent_ > 0) {
      auto space = std::make_unique<TWdSpace>(&doc_);
      space->width = indent_;
      row_->AddChild(row_->Own(std::move(space)));
      row_->contentWidth = indent_;
      indent_space_ = true;
    }
  }

  void NextRowDown() {
    y_ = Sat32(int64_t{y_} + row_->Height() + doc_.lineSpace);
    row_ = nullptr;
  }

  // The first document glyph of a row (after its indent space).
  int32_t FirstGlyphOf(const TWdRow& row) const {
    for (int32_t k = 0; k < row.ChildCount(); ++k) {
      const TWdGlyph* c = row.Child(k);
      if (c->Index() >= 0 && c->Document() == &doc_ && doc_.Glyph(c->Index()) == c) return c->Index();
    }
    return 0;
  }

  void PlaceFloat(TWdGlyph& g) {
    if (row_->HoldsReal()) {
      NextRowDown();
    }
    if (doc_.paging && page_->ChildCount() > (row_ != nullptr ? 1 : 0) &&
        int64_t{doc_.layoutHeight} < int64_t{y_} + g.Height()) {
      // Not on this page: a fresh page, where it is placed whatever its height.
      if (row_ != nullptr) page_->DropLastRow();
      row_ = nullptr;
      page_ = nullptr;
    }
    EnsureRow();
    const auto [l, r] = clips_.FreeSpan(y_);
    const int side = g.GetAlign() == 1 ? 0 : 1;
    const int32_t left = side == 0 ? l : Sat32(int64_t{r} - g.Width());
    clips_.Reserve(rects::Make(left, y_, Sat32(int64_t{left} + g.Width()), Sat32(int64_t{y_} + g.Height())), side);
    g.x = left;
    g.y = 0;
    row_->AddFloat(&g);
    const auto [nl, nr] = clips_.FreeSpan(y_);
    row_->leftLimit = nl;
    row_->rightLimit = nr;
  }

  TKoWord& doc_;
  TWdPageList& pages_;
  TWdClipList clips_;
  TWdPage* page_ = nullptr;
  TWdRow* row_ = nullptr;
  int32_t y_ = 0;
  uint8_t align_ = 1;
  int32_t indent_ = 0;
  bool indent_space_ = false;
  const TDecorate* lastDeco_ = nullptr;
  bool lastUnderline_ = false, haveLast_ = false;
  TCharSize lastSize_;
};

}  // namespace

void Layout(TKoWord& doc, TWdPageList& pages, int32_t first, int32_t last) {
  const int32_t count = doc.Count();
  if (first < 0) first = 0;
  int32_t L = count - 1;
  if (last >= 0 && last < count) {
    const int32_t i = doc.GlyphIndexOfCharPos(last);
    if (i >= 0) L = i;
  }
  const bool noWidth = doc.layoutWidth == 0;
  if (count > 0 && first <= L) Layouter(doc, pages).Run(first, L);
  for (auto& page : pages) page->Arrange();
  if (!noWidth) return;
  int32_t widest = 0;
  for (auto& page : pages) {
    for (int32_t r = 0; r < page->ChildCount(); ++r) widest = std::max({widest, page->Row(r)->Width(), page->Row(r)->contentWidth});
  }
  doc.layoutWidth = widest;
  // Right and centred rows align within the widest row.
  for (auto& page : pages) {
    for (int32_t r = 0; r < page->ChildCount(); ++r) {
      TWdRow& row = *page->Row(r);
      if (row.leftLimit == 0 && row.rightLimit == 0) row.rightLimit = widest;
    }
    page->Arrange();
  }
}

}  // namespace qubo
