#include "text/layout.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "text/fontpixels.h"
#include "text/koword.h"

namespace qubo {
namespace {

int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// "。、｣」』)）､｡!?！？】"
constexpr bool NotAtLineStart(uint16_t code) {
  switch (code) {
    case 0x8142: case 0x8141: case 0xA3: case 0x8176: case 0x8178: case 0x29: case 0x816A:
    case 0xA4: case 0xA1: case 0x21: case 0x3F: case 0x8149: case 0x8148: case 0x817A:
      return true;
    default: return false;
  }
}

// "｢「『（([<【"
constexpr bool NotAtLineEnd(uint16_t code) {
  switch (code) {
    case 0xA2: case 0x8175: case 0x8177: case 0x8169: case 0x28: case 0x5B: case 0x3C: case 0x8179:
      return true;
    default: return false;
  }
}

// What line breaking asks of a character code, as bits.
enum : uint8_t {
  BC_VISIBLE_BYTE = 1,  // a single-byte code from 33 to 255
  BC_SPACE = 2,         // 32
  BC_NOT_START = 4,     // never starts a row
  BC_NOT_END = 8,       // never ends a row
};

// The classes of the single-byte codes, then of 0x8141 to 0x817A (the only double-byte codes
// in either set), then one entry for every other code.
constexpr uint16_t kClassRangeFirst = 0x8141, kClassRangeCount = 0x817A - 0x8141 + 1;
struct TBreakClassTable {
  uint8_t bits[256 + kClassRangeCount + 1] = {};
  constexpr TBreakClassTable() {
    for (uint32_t k = 0; k < 256 + kClassRangeCount; ++k) {
      const uint16_t code = static_cast<uint16_t>(k < 256 ? k : kClassRangeFirst + (k - 256));
      bits[k] = static_cast<uint8_t>((code >= 33 && code <= 255 ? BC_VISIBLE_BYTE : 0) | (code == 32 ? BC_SPACE : 0) |
                                     (NotAtLineStart(code) ? BC_NOT_START : 0) | (NotAtLineEnd(code) ? BC_NOT_END : 0));
    }
  }
};
constexpr TBreakClassTable kBreakClasses;

inline uint8_t BreakClass(uint16_t code) {
  const uint32_t inRange = static_cast<uint32_t>(code) - kClassRangeFirst;
  const uint32_t k = code <= 0xFF ? code : inRange < kClassRangeCount ? 256 + inRange : 256 + kClassRangeCount;
  return kBreakClasses.bits[k];
}

}  // namespace

bool IsNotAtLineStart(uint16_t code) { return NotAtLineStart(code); }
bool IsNotAtLineEnd(uint16_t code) { return NotAtLineEnd(code); }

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
    const TDecorate* d = c.Decoration();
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
  uint8_t codeClass = 0;   // BreakClass(code)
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
    info.codeClass = BreakClass(info.code);
    info.noBreak = v.noBreak != 0;
    info.ruby = v.ruby;
    info.imageAlign = 0;
    return;
  }
  info.code = g.GetCharCode();
  info.codeClass = BreakClass(info.code);
  info.noBreak = g.GetNoBreak();
  scratch = g.GetRuby();
  info.ruby = scratch;
  info.imageAlign = info.kind == WK_IMG ? g.GetAlign() : 0;
}

// Whether the character codes of classes pc and nc allow a break between them (when their
// styles do): not between two visible single-byte codes, nor before a space unless after
// one, nor before a code that never starts a row. Without branches on the codes.
constexpr bool CodesMayBreak(uint8_t nc, uint8_t pc) {
  const unsigned both = nc & pc;
  const unsigned spaceAfterOther = (nc & BC_SPACE) & ~pc;
  return ((both & BC_VISIBLE_BYTE) | spaceAfterOther | (nc & BC_NOT_START)) == 0;
}

bool BreakBefore(const TBreakInfo& next, const TBreakInfo* prev) {
  if (prev == nullptr) return (next.codeClass & BC_NOT_START) == 0;
  if (next.noBreak && prev->noBreak) return false;
  if (!next.ruby.empty() && next.ruby == prev->ruby) return false;
  return CodesMayBreak(next.codeClass, prev->codeClass);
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
  const bool opening = (g->codeClass & BC_NOT_END) != 0;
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

// What the layout walk reads of a glyph, taken when it is measured (the glyph itself is kept
// beside it, in Layouter::glyphs_). MeasureTo sets every field.
struct TFlowInfo {
  int32_t width, height;
  uint8_t kind;
  uint8_t imageAlign;  // images: their alignment; other glyphs 0
  uint8_t flags;       // FL_ bits
};

// Bits of TFlowInfo::flags.
enum : uint8_t {
  FL_BREAK = 1,    // a row may break between the glyph before (in this call) and this one
  FL_OPENING = 2,  // never ends a row
  FL_CHAR = 4,     // a character
};

constexpr uint8_t CharFlags(bool breakBefore, uint8_t codeClass) {
  return static_cast<uint8_t>(FL_CHAR | (breakBefore ? FL_BREAK : 0) | (codeClass & BC_NOT_END ? FL_OPENING : 0));
}

// The flags of a character of class c after one of class p, when their styles let the codes
// decide, at [p << 4 | c].
struct TCharFlagTable {
  uint8_t flags[256] = {};
  constexpr TCharFlagTable() {
    for (uint32_t p = 0; p < 16; ++p) {
      for (uint32_t c = 0; c < 16; ++c) {
        flags[p << 4 | c] = CharFlags(CodesMayBreak(static_cast<uint8_t>(c), static_cast<uint8_t>(p)), static_cast<uint8_t>(c));
      }
    }
  }
};
constexpr TCharFlagTable kCharFlags;

// A run as the layout walk measures it.
struct TFlowRun {
  int64_t width = 0;
  int32_t count = 0;
  bool chars = false;  // every glyph of the run is a character
  int32_t height = 0;  // of the highest glyph
};

// The layout walk over one call; see Layout. Glyphs are measured a block at a time just
// ahead of the walk, and each row is arranged as it is finished, so a glyph is still in the
// cache when it is placed.
class Layouter {
 public:
  Layouter(TKoWord& doc, TWdPageList& pages) : doc_(doc), pages_(pages), clips_(doc.layoutWidth) {}

  void Run(int32_t first, int32_t last) {
    base_ = first;
    last_ = last;
    measured_ = first - 1;
    // Never reallocated: references into it stay good while the walk goes on.
    const size_t n = static_cast<size_t>(last - first + 1);
    infos_ = std::make_unique_for_overwrite<TFlowInfo[]>(n);
    glyphs_ = std::make_unique_for_overwrite<TWdGlyph*[]>(n);
    while (first <= last) {
      const TFlowInfo& info = At(first);
      TWdGlyph* g = glyphs_[static_cast<size_t>(first - base_)];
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
      EnsureRow(first);
      // A floating image: one aligned left or right (only stored lists make them).
      if (info.kind == WK_IMG && (info.imageAlign == 1 || info.imageAlign == 2)) {
        PlaceFloat(*g);
        ++first;
        continue;
      }
      if (info.kind == WK_CHAR && rowPlain_) {
        bool full = false;
        const int32_t next = AddCharRuns(first, full);
        if (full) {
          // The run at next goes to the next row, as the check below would find.
          first = next;
          NextRowDown();
          continue;
        }
        if (next != first) {
          first = next;
          continue;
        }
      }
      const TFlowRun run = RunAt(first);
      if (row_->contentWidth != 0 && row_->ChildCount() > (indent_space_ ? 1 : 0) && doc_.layoutWidth != 0 &&
          int64_t{row_->rightLimit} - row_->leftLimit < int64_t{row_->contentWidth} + run.width) {
        NextRowDown();
        continue;
      }
      // The row moves to a fresh page when a glyph makes it reach below this one.
      const bool mayMove = page_->ChildCount() > 1 && doc_.paging;
      const int64_t room = int64_t{doc_.layoutHeight} - y_;
      bool moved = false;
      if (rowFirst_ < 0) rowFirst_ = first;
      else if (rowFirst_ + rowCount_ != first) rowPlain_ = false;
      rowCount_ += run.count;
      for (int32_t k = 0; k < run.count; ++k) {
        const TFlowInfo& added = infos_[static_cast<size_t>(first + k - base_)];
        row_->AddSized(glyphs_[static_cast<size_t>(first + k - base_)], added.height, added.imageAlign);
        rowPlain_ = rowPlain_ && added.imageAlign == 0;
        if (mayMove && room < row_->Height()) {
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
        FinishRow();
        y_ = Sat32(int64_t{y_} + h + doc_.lineSpace);
        if (g->GetClear()) page_ = nullptr;
      }
      first += run.count;
    }
    if (row_ != nullptr) FinishRow();
  }

 private:
  const TFlowInfo& At(int32_t j) {
    if (j > measured_) MeasureTo(j);
    return infos_[static_cast<size_t>(j - base_)];
  }

  // Measures the glyphs after the last measured one up to j, and a block beyond it.
  void MeasureTo(int32_t j) {
    const int32_t end = std::min(last_, std::max(j, measured_ + 64));
    for (int32_t i = measured_ + 1; i <= end;) {
      TWdGlyph* g = doc_.Glyph(i);
      if (g->Kind() == WK_CHAR && doc_.fontChangeable) {
        i = MeasureSquareChars(i, end);
        continue;
      }
      TFlowInfo& info = infos_[static_cast<size_t>(i - base_)];
      glyphs_[static_cast<size_t>(i - base_)] = g;
      TBreakInfo cur;
      if (g->Kind() == WK_CHAR) {
        MeasureGlyph(*g);
        // Break records of characters carry no size: the walk reads it from info.
        const TDecorate* d = g->Decoration();
        const TDecorateValues& v = d->values;
        cur.kind = WK_CHAR;
        cur.code = g->GetCharCode();
        cur.codeClass = BreakClass(cur.code);
        cur.noBreak = v.noBreak != 0;
        cur.ruby = v.ruby;
        info.width = g->width;
        info.height = g->height;
        info.imageAlign = 0;
        prevDeco_ = d;
      } else {
        MeasureGlyph(*g);
        TakeInfo(*g, cur, rubies_[i & 1]);
        info.width = cur.width;
        info.height = cur.height;
        info.imageAlign = cur.imageAlign;
        prevDeco_ = nullptr;
      }
      info.kind = cur.kind;
      negative_ = negative_ || info.width < 0 || info.height < 0;
      const bool breakBefore = i > base_ && BreakBefore(cur, &prev_);
      info.flags = static_cast<uint8_t>((breakBefore ? FL_BREAK : 0) | (cur.codeClass & BC_NOT_END ? FL_OPENING : 0) |
                                        (cur.kind == WK_CHAR ? FL_CHAR : 0));
      prev_ = cur;
      ++i;
    }
    measured_ = end;
  }

  // MeasureTo's work for consecutive characters in square cells from i, up to end; returns
  // the index after the last one. Square cells are measured once per decoration in this call
  // (the decorations do not change while laying out; the underline of links does not change
  // a square).
  int32_t MeasureSquareChars(int32_t i, int32_t end) {
    // Kept in locals while the loop stores into glyphs. Characters always have a decoration:
    // none in lastDeco is no size measured yet, in prevDeco a glyph before that is no
    // character (or none).
    const TDecorate* lastDeco = lastDeco_;
    TCharSize size = lastSize_;
    const TDecorate* prevDeco = prevDeco_;
    uint8_t prevClass = prev_.codeClass;
    // The flags a character keeps after one of prevDeco: no break between two of them when
    // the style has the no-break flag or ruby.
    auto keptBy = [](const TDecorate* d) {
      return static_cast<uint8_t>(d != nullptr && d->values.noBreak == 0 && d->values.ruby.empty() ? 0xFF : ~FL_BREAK);
    };
    uint8_t keep = keptBy(prevDeco);
    const int32_t base = base_;
    const std::span<const std::unique_ptr<TWdGlyph>> glyphs = doc_.Glyphs();
    TFlowInfo* info = infos_.get() + (i - base);
    TWdGlyph** slot = glyphs_.get() + (i - base);
    for (; i <= end; ++i, ++info, ++slot) {
      TWdGlyph* g = glyphs[static_cast<size_t>(i)].get();
      if (g->Kind() != WK_CHAR) break;
      const TDecorate* d = g->Decoration();
      const uint16_t code = g->GetCharCode();
      if (d != lastDeco) [[unlikely]] {
        size = MeasureChar(doc_, d, code, false);
        lastDeco = d;
        negative_ = negative_ || size.width < 0 || size.height < 0;
      }
      g->width = size.width;
      g->height = size.height;
      *slot = g;
      const uint8_t cls = BreakClass(code);
      if (d == prevDeco) [[likely]] {
        // The same style as the character before: the codes decide, unless the style
        // joins them.
        *info = {size.width, size.height, WK_CHAR, 0, static_cast<uint8_t>(kCharFlags.flags[prevClass << 4 | cls] & keep)};
        prevClass = cls;
        continue;
      }
      prev_.codeClass = prevClass;
      TBreakInfo cur;
      const TDecorateValues& v = d->values;
      cur.kind = WK_CHAR;
      cur.code = code;
      cur.codeClass = cls;
      cur.noBreak = v.noBreak != 0;
      cur.ruby = v.ruby;
      *info = {size.width, size.height, WK_CHAR, 0, CharFlags(i > base && BreakBefore(cur, &prev_), cls)};
      prev_ = cur;
      prevClass = cls;
      prevDeco = d;
      keep = keptBy(d);
    }
    prev_.codeClass = prevClass;
    lastDeco_ = lastDeco, lastSize_ = size;
    prevDeco_ = prevDeco;
    return i;
  }

  // MeasureRun over the measured glyphs, telling also whether the run is characters only and
  // the height of its highest glyph.
  // Inlined into its two callers, the main walk's per-run step.
  [[gnu::always_inline]] TFlowRun RunAt(int32_t i) {
    TFlowRun r;
    const TFlowInfo& g = At(i);
    r.width = g.width;
    r.count = 1;
    r.chars = g.kind == WK_CHAR;
    r.height = g.height;
    if (g.kind == WK_RETURN) return r;
    // Kept in locals: infos_ is never reallocated.
    const TFlowInfo* const infos = infos_.get();
    const int32_t base = base_, last = last_;
    int32_t j = i + 1;
    auto walk = [&]() {
      while (j <= last) {
        if (j > measured_) MeasureTo(j);
        const TFlowInfo& next = infos[j - base];
        if (next.flags & FL_BREAK) return;
        r.width += next.width;
        r.chars = r.chars && next.kind == WK_CHAR;
        r.height = std::max(r.height, next.height);
        ++r.count;
        ++j;
        if (next.kind == WK_RETURN) return;
      }
    };
    walk();
    if (r.count == 1 && (g.flags & FL_OPENING) && j <= last) {
      const TFlowInfo& next = At(j);
      if (next.kind != WK_RETURN) {
        r.width += next.width;
        r.chars = r.chars && next.kind == WK_CHAR;
        r.height = std::max(r.height, next.height);
        ++r.count;
        ++j;
        walk();
      }
    }
    return r;
  }

  // The main walk's work for runs of characters only, while the current row is plain, they
  // follow on from its glyphs, fit in it and keep it on the page; returns the glyph index
  // where the main walk goes on (first when it added nothing). full tells that the run there
  // is one of characters that takes the row past its width, so the row is finished. Kept out
  // of the main walk, whose other paths would take its registers.
  [[gnu::noinline]] int32_t AddCharRuns(int32_t first, bool& full) {
    if (rowFirst_ >= 0 && rowFirst_ + rowCount_ != first) return first;
    if (first > measured_) MeasureTo(first);
    // Kept in a local: infos_ is never reallocated.
    const TFlowInfo* const infos = infos_.get() - base_;
    if (!(infos[first].flags & FL_CHAR)) return first;
    TWdRow& row = *row_;
    // A run that takes the row's content past widthLimit goes to the next row (unless it is
    // the row's first); one that makes the row higher than heightLimit, to the next page. A
    // plain row's height is its characters' highest, which adding characters only raises.
    const int64_t widthLimit = doc_.layoutWidth != 0 ? int64_t{row.rightLimit} - row.leftLimit : INT64_MAX;
    const int64_t heightLimit = page_->ChildCount() > 1 && doc_.paging ? int64_t{doc_.layoutHeight} - y_ : INT64_MAX;
    const int32_t last = last_;
    const int32_t from = first;
    // The row as far as the runs taken: its content width, height, and whether it holds a
    // glyph (besides any indent space).
    int32_t content = row.contentWidth;
    int32_t height = row.Height();
    bool holds = row.ChildCount() > (indent_space_ ? 1 : 0);
    // The run being walked goes from first to before j. width and high are the content width
    // and height of the row with it; joinNext tells whether the glyph after it joins it
    // whatever the break (it is a lone opening character).
    int64_t width = int64_t{content} + infos[first].width;
    int32_t high = std::max(height, infos[first].height);
    bool joinNext = (infos[first].flags & FL_OPENING) != 0;
    // Adds the run to the row when it fits.
    auto fits = [&](int32_t j) {
      if (width > widthLimit && content != 0 && holds) {
        full = true;
        return false;
      }
      if (high > heightLimit) return false;
      if (width != Sat32(width)) [[unlikely]] width = Sat32(width);
      content = static_cast<int32_t>(width);
      height = high;
      holds = true;
      first = j;
      return true;
    };
    int32_t measured = std::min(measured_, last);
    for (int32_t j = first + 1;; ++j) {
      if (j > measured) {
        if (j > last) {
          fits(j);
          break;
        }
        MeasureTo(j);
        measured = std::min(measured_, last);
      }
      const TFlowInfo& g = infos[j];
      if ((g.flags & FL_BREAK) && !(joinNext && g.kind != WK_RETURN)) {
        // The run ends before g.
        if (!fits(j) || !(g.flags & FL_CHAR)) break;
        joinNext = (g.flags & FL_OPENING) != 0;
      } else {
        // g joins the run; a run with other glyphs than characters is the main walk's.
        if (!(g.flags & FL_CHAR)) break;
        joinNext = false;
      }
      width += g.width;
      high = std::max(high, g.height);
    }
    if (first != from) {
      row.AddCharacters(glyphs_.get() + (from - base_), static_cast<size_t>(first - from));
      row.RaiseCharacters(height);
      row.contentWidth = content;
      if (rowFirst_ < 0) rowFirst_ = from;
      rowCount_ += first - from;
    }
    return first;
  }

  // Makes a row (and a page) when there is none; at is the glyph index the walk is at.
  void EnsureRow(int32_t at) {
    if (row_ != nullptr) return;
    // Room for a row of square cells of the document's size.
    const int64_t cells = int64_t{doc_.layoutWidth} / std::max(1, doc_.fontSize) + 2;
    if (page_ == nullptr) {
      pages_.push_back(std::make_unique<TWdPage>(&doc_));
      page_ = pages_.back().get();
      y_ = 0;
      clips_.Clear();
      // Room for the rows of the glyphs left (at most a page of them when paging).
      int64_t rows = int64_t{last_} - at + 1;
      rows = rows / std::max<int64_t>(1, cells - 2) + 2;
      if (doc_.paging) rows = std::min(rows, int64_t{doc_.layoutHeight} / std::max(1, doc_.fontSize) + 2);
      page_->ReserveRows(static_cast<size_t>(std::clamp<int64_t>(rows, 4, 256)));
    }
    auto row = std::make_unique<TWdRow>(&doc_);
    row->y = y_;
    row->align = align_;
    const auto [l, r] = clips_.FreeSpan(y_);
    row->leftLimit = l;
    row->rightLimit = r;
    row_ = page_->AddRow(std::move(row));
    rowPlain_ = true;
    rowFirst_ = -1;
    rowCount_ = 0;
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

  // Arranges the current row, which takes no more glyphs, and lets go of it.
  void FinishRow() {
    if (rowPlain_) ArrangePlainRow();
    else row_->Arrange();
    row_ = nullptr;
  }

  // TWdRow::Arrange for a row of flowing glyphs without image alignments, laid out one after
  // another from infos_ (after any indent space): the row is as high as its highest glyph,
  // on whose foot every glyph stands.
  void ArrangePlainRow() {
    TWdRow& row = *row_;
    int64_t start = row.leftLimit;
    if (row.align == 2) start = int64_t{row.rightLimit} - row.contentWidth;
    if (row.align == 3) start = row.leftLimit + (int64_t{row.rightLimit} - row.leftLimit - row.contentWidth) / 2;
    row.width = Sat32(start + row.contentWidth);
    int64_t at = start;
    if (indent_space_) {
      TWdGlyph& space = *row.Child(0);
      space.x = Sat32(at);
      space.y = 0;
      at += space.Width();
    }
    // The running height of a plain row is already its highest glyph's (or 0).
    const int32_t c = row.Height();
    row.height = c;
    row.reach = int64_t{row.y} + c;
    const TFlowInfo* info = infos_.get() + (rowFirst_ - base_);
    TWdGlyph* const* glyphs = glyphs_.get() + (rowFirst_ - base_);
    if (!negative_ && row.contentWidth < INT32_MAX && start >= INT32_MIN && start + row.contentWidth <= INT32_MAX) {
      // No size is negative and the content width is their sum: every position lies between
      // start and its end, and every glyph is at most as high as the row.
      int32_t x = static_cast<int32_t>(at);
      for (int32_t k = 0, n = rowCount_; k < n; ++k) {
        TWdGlyph& g = *glyphs[k];
        const int32_t h = info[k].height;
        g.x = x;
        g.y = h == 0 ? 0 : c - h;
        x += info[k].width;
      }
      return;
    }
    for (int32_t k = 0, n = rowCount_; k < n; ++k) {
      TWdGlyph& g = *glyphs[k];
      const int32_t h = info[k].height;
      g.x = Sat32(at);
      g.y = h == 0 ? 0 : Sat32(int64_t{c} - h);
      at += info[k].width;
    }
  }

  void NextRowDown() {
    y_ = Sat32(int64_t{y_} + row_->Height() + doc_.lineSpace);
    FinishRow();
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
    EnsureRow(g.Index());
    const auto [l, r] = clips_.FreeSpan(y_);
    const int side = g.GetAlign() == 1 ? 0 : 1;
    const int32_t left = side == 0 ? l : Sat32(int64_t{r} - g.Width());
    clips_.Reserve(rects::Make(left, y_, Sat32(int64_t{left} + g.Width()), Sat32(int64_t{y_} + g.Height())), side);
    g.x = left;
    g.y = 0;
    row_->AddFloat(&g);
    rowPlain_ = false;
    const auto [nl, nr] = clips_.FreeSpan(y_);
    row_->leftLimit = nl;
    row_->rightLimit = nr;
  }

  TKoWord& doc_;
  TWdPageList& pages_;
  TWdClipList clips_;
  TWdPage* page_ = nullptr;
  TWdRow* row_ = nullptr;
  // Whether the current row is plain (see ArrangePlainRow): its glyphs are rowCount_ infos
  // from the glyph index rowFirst_ (-1 before the first).
  bool rowPlain_ = true;
  int32_t rowFirst_ = -1, rowCount_ = 0;
  int32_t y_ = 0;
  uint8_t align_ = 1;
  int32_t indent_ = 0;
  bool indent_space_ = false;
  const TDecorate* lastDeco_ = nullptr;
  const TDecorate* prevDeco_ = nullptr;  // of the glyph measured last when a character
  TCharSize lastSize_;
  bool negative_ = false;  // whether a glyph measured in this call has a negative width or height
  int32_t base_ = 0, last_ = 0;  // the glyph index of infos_[0], and of the last glyph laid out
  int32_t measured_ = 0;         // the last glyph index measured
  // Filled by MeasureTo as far as measured_.
  std::unique_ptr<TFlowInfo[]> infos_;
  std::unique_ptr<TWdGlyph*[]> glyphs_;  // the glyph of each entry of infos_
  // The break record of the glyph measured last (after characters in square cells of the
  // style before them, only its class is brought up to date: the code is not read again);
  // the ruby texts of the last two glyphs that are not characters (by the parity of their
  // index), into which their records point.
  TBreakInfo prev_;
  std::string rubies_[2];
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
  // Pages this call makes have their rows arranged as they are finished. Pages before them
  // are arranged again, and then the new ones too, since both may hold the same glyphs.
  const bool fresh = pages.empty();
  if (count > 0 && first <= L) Layouter(doc, pages).Run(first, L);
  for (auto& page : pages) {
    if (fresh) page->FitRows();
    else page->Arrange();
  }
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
