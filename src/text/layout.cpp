#include "text/layout.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "text/fontpixels.h"
#include "text/koword.h"

namespace qubo {
namespace {

int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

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

// What line breaking and row building read of a glyph, taken once.
struct TBreakInfo {
  int32_t width = 0, height = 0;
  uint16_t code = 0;
  uint8_t kind = WK_NONE;
  uint8_t imageAlign = 0;  // images: their alignment; other glyphs 0
  bool noBreak = false;
  std::string_view ruby;   // into the decoration, or into the taker's scratch string
};

// Fills info from g. Characters give their style from the decoration directly; other glyphs
// through their accessors, the ruby copied into scratch (which must outlive info's use).
void TakeInfo(const TWdGlyph& g, TBreakInfo& info, std::string& scratch) {
  info.width = g.Width();
  info.height = g.Height();
  info.kind = g.Kind();
  if (info.kind == WK_CHAR) {
    const auto& c = static_cast<const TWdChar&>(g);
    const TDecorateValues& v = c.Decorated().Values();
    info.code = c.GetCharCode();
    info.noBreak = v.noBreak != 0;
    info.ruby = v.ruby;
    info.imageAlign = 0;
    return;
  }
  info.code = g.GetCharCode();
  info.noBreak = g.GetNoBreak();
  scratch = g.GetRuby();
  info.ruby = scratch;
  info.imageAlign = info.kind == WK_IMG ? g.GetAlign() : 0;
}

bool BreakBefore(const TBreakInfo& next, const TBreakInfo* prev) {
  const uint16_t nc = next.code;
  if (prev != nullptr) {
    if (next.noBreak && prev->noBreak) return false;
    if (!next.ruby.empty() && next.ruby == prev->ruby) return false;
    const uint16_t pc = prev->code;
    if (nc >= 33 && nc <= 255 && pc >= 33 && pc <= 255) return false;
  }
  return (prev == nullptr || prev->code == 32 || nc != 32) && !IsNotAtLineStart(nc);
}

// The unbreakable run from i to at most last; at(j) gives glyph j's information (none past
// the glyphs) and is asked for j and j - 1 in turn.
template <class At>
TRunSize RunFrom(At&& at, int32_t i, int32_t last) {
  TRunSize r;
  const TBreakInfo* g = at(i);
  if (g == nullptr) return r;
  r.width = g->width;
  r.count = 1;
  if (g->kind == WK_RETURN) return r;
  const bool opening = IsNotAtLineEnd(g->code);
  int32_t j = i + 1;
  // Joins glyphs while no break is allowed before them, up to a line break.
  auto walk = [&]() {
    while (j <= last) {
      const TBreakInfo* next = at(j);
      if (next == nullptr || BreakBefore(*next, at(j - 1))) return;
      r.width += next->width;
      ++r.count;
      ++j;
      if (next->kind == WK_RETURN) return;
    }
  };
  walk();
  if (r.count == 1 && opening && j <= last) {
    const TBreakInfo* next = at(j);
    if (next != nullptr && next->kind != WK_RETURN) {
      r.width += next->width;
      ++r.count;
      ++j;
      walk();
    }
  }
  return r;
}

}  // namespace

bool CanBreakBefore(const TWdGlyph& next, const TWdGlyph* prev) {
  TBreakInfo n, p;
  std::string a, b;
  TakeInfo(next, n, a);
  if (prev != nullptr) TakeInfo(*prev, p, b);
  return BreakBefore(n, prev != nullptr ? &p : nullptr);
}

TRunSize MeasureRun(const TKoWord& doc, int32_t i, int32_t last) {
  // Two slots, by the parity of the index: the walk asks for j and j - 1.
  TBreakInfo slot[2];
  std::string scratch[2];
  int32_t held[2] = {-1, -1};
  auto at = [&](int32_t j) -> const TBreakInfo* {
    const TWdGlyph* g = doc.Glyph(j);
    if (g == nullptr) return nullptr;
    const size_t k = static_cast<size_t>(j & 1);
    if (held[k] != j) {
      TakeInfo(*g, slot[k], scratch[k]);
      held[k] = j;
    }
    return &slot[k];
  };
  return RunFrom(at, i, last);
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
    // Measures each glyph and takes what the walk reads of it.
    base_ = first;
    infos_.clear();
    infos_.reserve(static_cast<size_t>(last - first + 1));
    std::string scratch;
    for (int32_t i = first; i <= last; ++i) {
      TWdGlyph* g = doc_.Glyph(i);
      TBreakInfo& info = infos_.emplace_back();
      if (g->Kind() != WK_CHAR) {
        MeasureGlyph(*g);
        TakeInfo(*g, info, scratch);
        if (!scratch.empty()) {
          rubies_.push_back(std::move(scratch));
          info.ruby = rubies_.back();
        }
        continue;
      }
      const auto& c = static_cast<const TWdChar&>(*g);
      if (doc_.fontChangeable) {
        // Square cells: one measurement per decoration and link state in this call (the
        // decorations do not change while laying out).
        const TDecorate* d = c.Decorated().Decoration();
        const bool underline = !c.GetLink().empty();
        if (d != lastDeco_ || underline != lastUnderline_ || !haveLast_) {
          lastSize_ = MeasureChar(doc_, d, c.GetCharCode(), underline);
          lastDeco_ = d, lastUnderline_ = underline, haveLast_ = true;
        }
        g->width = lastSize_.width;
        g->height = lastSize_.height;
      } else {
        MeasureGlyph(*g);
      }
      const TDecorateValues& v = c.Decorated().Values();
      info.width = g->width;
      info.height = g->height;
      info.kind = WK_CHAR;
      info.code = c.GetCharCode();
      info.noBreak = v.noBreak != 0;
      info.ruby = v.ruby;
    }
    auto at = [this, last](int32_t j) -> const TBreakInfo* {
      return j >= base_ && j <= last ? &infos_[static_cast<size_t>(j - base_)] : nullptr;
    };
    while (first <= last) {
      TWdGlyph* g = doc_.Glyph(first);
      const TBreakInfo& info = infos_[static_cast<size_t>(first - base_)];
      switch (info.kind) {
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
      // A floating image: one aligned left or right (only stored lists make them).
      if (info.kind == WK_IMG && (info.imageAlign == 1 || info.imageAlign == 2)) {
        PlaceFloat(*g);
        ++first;
        continue;
      }
      const TRunSize run = RunFrom(at, first, last);
      if (row_->contentWidth != 0 && row_->ChildCount() > (indent_space_ ? 1 : 0) && doc_.layoutWidth != 0 &&
          int64_t{row_->rightLimit} - row_->leftLimit < int64_t{row_->contentWidth} + run.width) {
        NextRowDown();
        continue;
      }
      bool moved = false;
      for (int32_t k = 0; k < run.count; ++k) {
        const TBreakInfo& added = infos_[static_cast<size_t>(first + k - base_)];
        row_->AddSized(doc_.Glyph(first + k), added.height, added.imageAlign);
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
      if (info.kind == WK_RETURN) {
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
    // Room for a row of square cells of the document's size.
    const int64_t cells = int64_t{doc_.layoutWidth} / std::max(1, doc_.fontSize) + 2;
    row_->ReserveChildren(static_cast<size_t>(std::clamp<int64_t>(cells, 4, 256)));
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
  int32_t base_ = 0;                // the glyph index of infos_[0]
  std::vector<TBreakInfo> infos_;
  std::deque<std::string> rubies_;  // ruby texts of glyphs other than characters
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
