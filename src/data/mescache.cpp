/*
 * Serves parsed message documents to message boxes and builds a box's pages from references to
 * TextIns commands. TEngineMesPageSource forwards page tests and reads to the engine.
 * TMesDataCacheList keeps a few loaded pages, and each TMesDataCache keeps a few parsed documents;
 * both lists keep the most recently used first by moving a hit to the front and cutting the tail.
 * TQuboNewMesData builds from either its segments or its blocks: it copies a range of glyphs from
 * a cached document, lays out only those glyphs on a scratch page list and moves the rows onto one
 * target page at a running y. Save and load share one Sync, which swaps loaded data in only after
 * the whole record has been read.
 */
#include "data/mescache.h"

#include <algorithm>

#include "script/callman.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/sjis.h"
#include "text/glyphlist.h"
#include "text/layout.h"

namespace qubo {

namespace {

// Functions that return a const reference return this lasting empty string when there is no text
// or name.
const std::string kEmpty;

// Moves the element at i to the front, keeping the order of the others.
template <class T>
void MoveToFront(std::vector<T>& list, size_t i) {
  // Rotating [begin, i+1) brings element i to the front and shifts elements 0..i-1 one place back;
  // for example, A B C D with i 2 becomes C A B D.
  if (i > 0) std::rotate(list.begin(), list.begin() + static_cast<ptrdiff_t>(i), list.begin() + static_cast<ptrdiff_t>(i) + 1);
}

// Keeps the low 32 bits of a 64-bit sum, so additions wrap as 32-bit arithmetic would, without
// signed overflow; for example, 2147483647 + 1 gives -2147483648.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// A source exception counts as a missing page, so the build loops stop quietly instead of raising.
bool PageExists(TMesPageSource* source, const std::string& name) {
  if (source == nullptr || name.empty()) return false;
  try {
    return source->PageExists(name);
  } catch (const std::exception&) {
    return false;
  }
}

// Moves the rows of from into to, each row's y increased by dy. Answers the last moved row
// (null when from had none). The glyphs keep their places in the document; the indent glyphs
// a row owns are made anew in the receiving row.
TWdRow* MoveRows(TWdPage& from, TWdPage& to, int32_t dy) {
  // The new rows and spaces are created for the receiving page's document.
  TKoWord* doc = to.Document();
  TWdRow* last = nullptr;
  for (int32_t r = 0; r < from.ChildCount(); ++r) {
    TWdRow* src = from.Row(r);
    if (src == nullptr) continue;
    // Each moved row is a new row that copies the source row's limits, alignment and content
    // width; the source rows stay with from.
    auto row = std::make_unique<TWdRow>(doc);
    row->leftLimit = src->leftLimit;
    row->rightLimit = src->rightLimit;
    row->align = src->align;
    row->contentWidth = src->contentWidth;
    TWdRow* dst = to.AddRow(std::move(row));
    for (int32_t c = 0; c < src->ChildCount(); ++c) {
      TWdGlyph* g = src->Child(c);
      if (g == nullptr) continue;
      if (dynamic_cast<TWdSpace*>(g) != nullptr) {
        auto space = std::make_unique<TWdSpace>(doc);
        space->SetBounds(g->x, g->y, g->width, g->height);
        dst->AddChild(dst->Own(std::move(space)));
      } else if (src->IsFloat(g)) {
        dst->AddFloat(g);
      } else {
        dst->AddChild(g);
      }
    }
    dst->SetBounds(src->x, Wrap(int64_t{src->y} + dy), src->width, src->height);
    last = dst;
  }
  return last;
}

// The y below a row: its y + its height + the line spacing (wrapping as 32 bits do).
int32_t Below(const TWdRow& row, int32_t lineSpace) {
  return Wrap(int64_t{row.y} + row.Height() + lineSpace);
}

}  // namespace

bool TEngineMesPageSource::PageExists(const std::string& name) { return engine_.HasPage(name); }

TPageRef TEngineMesPageSource::ReadPage(const std::string& name) {
  auto page = std::make_shared<TPage>(engine_.Commands());
  // Anything other than a clean load yields null, which the cache treats as a page that cannot be
  // loaded.
  if (page->LoadFromBytes(name, engine_.Host().ReadPage(name)) != TPage::LoadResult::Loaded) return nullptr;
  return page;
}

TPageRef TEngineMesPageSource::EnginePage(const std::string& name, bool& fresh) {
  fresh = false;
  return engine_.LoadPage(name, false);
}

bool IsTextInsCommand(const TPage& page, int32_t index) {
  // Contains is checked first, so Command is never asked for an index outside the page.
  if (!page.Contains(index)) return false;
  const TCommand* c = page.Command(index);
  return c != nullptr && c->Record().Code() == cmdTextIns;
}

const std::string& TextInsText(const TPage& page, int32_t index) {
  if (!IsTextInsCommand(page, index)) return kEmpty;
  const TCommandRecord& r = page.Command(index)->Record();
  // A TextIns record without fields gives the empty text.
  return r.fields.empty() ? kEmpty : r.fields[0].text;
}

void SetExtraText(TKoWord& document, const std::string& extraText) {
  // Clearing first drops the lines of an earlier block even when this extra text is empty.
  document.remembered.clear();
  if (extraText.empty()) return;
  size_t at = 0;
  // Because the loop runs while at <= size, a trailing CR LF adds a final empty line: "a\r\nb"
  // gives "a" and "b", while "a\r\n" gives "a" and "".
  while (at <= extraText.size()) {
    size_t end = extraText.find("\r\n", at);
    if (end == std::string::npos) end = extraText.size();
    document.remembered.push_back(extraText.substr(at, end - at));
    at = end + 2;
  }
}

// ---- Cache

TKoWord* TMesDataCache::GetDocument(int32_t commandIndex) {
  // A hit only rotates the list, so it allocates nothing.
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i]->CommandIndex() == commandIndex) {
      MoveToFront(words_, i);
      return &words_.front()->Document();
    }
  }
  // On a miss the page must be loaded and the command must be a TextIns command.
  if (!page_ || !IsTextInsCommand(*page_, commandIndex)) return nullptr;
  auto word = std::make_unique<TMesDataCacheWord>(commandIndex);
  const std::string& text = TextInsText(*page_, commandIndex);
  try {
    SetTextOrGlyphs(word->Document(), text);
  } catch (const QuboError&) {
    // A damaged glyph list gives no document; an error of the markup itself (an <A> without
    // HREF) fails the command that shows the text.
    if (!IsStoredGlyphList(text)) throw;
    // A damaged glyph list is not cached, so each later request tries to parse it again.
    return nullptr;
  }
  words_.insert(words_.begin(), std::move(word));
  // The new document is inserted in front, so cutting the list to kMaxDocuments drops the least
  // recently used one. A pointer returned earlier stays valid only until its entry or its page is
  // dropped.
  if (words_.size() > kMaxDocuments) words_.resize(kMaxDocuments);
  return &words_.front()->Document();
}


TKoWord* TMesDataCacheList::GetDocument(const std::string& pageName, int32_t commandIndex) {
  size_t found = pages_.size();
  for (size_t i = 0; i < pages_.size(); ++i) {
    // Page names match without regard to case, using the Shift-JIS aware comparison.
    if (sjis::EqualsNoCase(pages_[i]->Name(), pageName)) {
      found = i;
      break;
    }
  }
  if (found < pages_.size()) {
    MoveToFront(pages_, found);
  } else {
    TMesPageSource* source = PageSource();
    if (source == nullptr || pageName.empty()) return nullptr;
    TPageRef page;
    try {
      page = source->ReadPage(pageName);
    } catch (const std::exception&) {
      // A read that throws counts as an unreadable page.
      page = nullptr;
    }
    if (!page) return nullptr;
    pages_.insert(pages_.begin(), std::make_unique<TMesDataCache>(pageName, std::move(page)));
    // Dropping a page also frees all of that page's parsed documents.
    if (pages_.size() > kMaxPages) pages_.resize(kMaxPages);
  }
  return pages_.front()->GetDocument(commandIndex);
}

// ---- Block list

const std::string& TQuboHistData::ResolvedName(int32_t i) const {
  // An index past the end is clamped to the last block. A negative index, or a list with no named
  // block, yields the empty name.
  if (i >= Count()) i = Count() - 1;
  for (; i >= 0; --i) {
    const std::string& name = blocks_[static_cast<size_t>(i)].pageName;
    if (!name.empty()) return name;
  }
  return kEmpty;
}

void TQuboHistData::Add(const std::string& pageName, int32_t commandIndex, int32_t start, int32_t end, int32_t height,
                        const std::string& extraText) {
  Block b;
  // Names are compressed against the nearest stored name: adding "Main", "main" and then "Sub"
  // stores "Main", "" and "Sub".
  if (!sjis::EqualsNoCase(ResolvedName(Count() - 1), pageName) || Empty()) b.pageName = pageName;
  b.commandIndex = commandIndex;
  b.start = start;
  b.end = end;
  b.height = height;
  b.extraText = extraText;
  AddRaw(std::move(b));
}

void TQuboHistData::AddRaw(Block block) {
  totalHeight_ = Wrap(int64_t{totalHeight_} + block.height);
  blocks_.push_back(std::move(block));
}

void TQuboHistData::Clear() {
  blocks_.clear();
  totalHeight_ = 0;
}

void TQuboHistData::SaveToStream(TStream& stream) const {
  RecordWriter w(stream);
  TRecordSync s(w);
  // One Sync serves both directions; when writing, it only takes blocks_ and totalHeight_ as the
  // values to store.
  const_cast<TQuboHistData*>(this)->Sync(s);
}

void TQuboHistData::LoadFromStream(TStream& stream, int32_t version) {
  RecordReader r(stream);
  TRecordSync s(r, version);
  Sync(s);
}

void TQuboHistData::Sync(TRecordSync& s) {
  // Read into a list of its own, which replaces this one once the whole record is in.
  std::vector<Block> loaded;
  // Writing takes the members directly, while reading fills a local list so that a failed read
  // leaves this list untouched.
  std::vector<Block>& blocks = s.Writing() ? blocks_ : loaded;
  // When writing, Count stores Count(); when reading, it reads the count and checks it against a
  // per-block minimum size, which is larger when the record carries extra texts.
  const int32_t n = s.Count(Count(), s.Has(Since(124)) ? 24 : 20);
  if (s.FromRecord()) blocks.resize(static_cast<size_t>(n));
  for (Block& b : blocks) {
    s.String(b.pageName);
    s.I32s({}, b.commandIndex, b.start, b.end, b.height);
    // Records older than version 124 carry no extra text.
    s.String(b.extraText, Since(124));
  }
  // The total height is stored as it is, not recomputed from the blocks, so it may disagree with
  // them; BlocksInWindow allows for that.
  int32_t total = totalHeight_;
  s.I32(total);
  if (s.Reading()) {
    blocks_ = std::move(loaded);
    totalHeight_ = total;
  }
}

// ---- Message data

void TQuboNewMesData::AddSegment(const std::string& page, int32_t commandIndex, int32_t width, int32_t height,
                                 int32_t pageIndex) {
  // The aggregate order is name, command, page index, width, height, while pageIndex comes last in
  // the parameter list.
  segments_.push_back({page, commandIndex, pageIndex, width, height});
}

void TQuboNewMesData::SetSource(const std::string& page, int32_t commandIndex) {
  blocks_.Clear();
  // This gives start 0, end -1 (the whole text) and height 0: one block with total height 0 is the
  // case Build lays out as a full TextIns text.
  blocks_.AddRaw({page, commandIndex, 0, -1, 0, {}});
}

void TQuboNewMesData::Build(TKoWord& document, TWdPageList& pages, bool expandForce, bool stackFlag, int32_t offsetY) {
  // The segments are used only while there are no blocks.
  if (blocks_.Empty()) {
    BuildFromSegments(document, pages, stackFlag);
    return;
  }
  document.Clear();
  // The block made by SetSource is laid out across as many pages as its text needs, whereas
  // history blocks all go onto one page.
  if (blocks_.Count() == 1 && blocks_.TotalHeight() == 0) {
    const TQuboHistData::Block& b = blocks_.At(0);
    // A missing page or an unusable command leaves the cleared document with no pages.
    if (!PageExists(cache_.PageSource(), b.pageName)) return;
    TKoWord* source = cache_.GetDocument(b.pageName, b.commandIndex);
    if (source == nullptr) return;
    document.CopyGlyphs(*source, b.start, b.end);
    SetExtraText(document, b.extraText);
    document.ExpandVars(0, -1, expandForce);
    Layout(document, pages, 0, -1);
    return;
  }
  BuildBlocks(document, pages, expandForce, offsetY);
}

void TQuboNewMesData::BuildBlocks(TKoWord& document, TWdPageList& pages, bool expandForce, int32_t offsetY) {
  // All blocks are stacked onto this single page.
  pages.push_back(std::make_unique<TWdPage>(&document));
  TWdPage& target = *pages.back();
  int32_t y = offsetY;
  for (int32_t i = 0; i < blocks_.Count(); ++i) {
    const TQuboHistData::Block& b = blocks_.At(i);
    // The name is resolved because a block may store an empty name that stands for the name of an
    // earlier block.
    const std::string& name = blocks_.ResolvedName(i);
    // A missing page file ends the whole build, while a missing command only skips its block.
    if (!PageExists(cache_.PageSource(), name)) break;
    TKoWord* source = cache_.GetDocument(name, b.commandIndex);
    if (source == nullptr) continue;
    // Glyphs are appended to the document, so expanding and laying out from this count touches
    // only the current block.
    const int32_t from = document.Count();
    document.CopyGlyphs(*source, b.start, b.end);
    if (document.Count() == from) continue;
    SetExtraText(document, b.extraText);
    document.ExpandVars(from, -1, expandForce);
    TWdPageList temp;
    // Only the first page of this block's layout is moved onto the target page.
    Layout(document, temp, from, -1);
    if (temp.empty()) continue;
    // The next block starts below the last moved row: a row at y 40, height 20, with line spacing
    // 4, puts the next block at 64.
    if (TWdRow* last = MoveRows(*temp.front(), target, y)) y = Below(*last, document.lineSpace);
  }
  target.Arrange();
}

void TQuboNewMesData::BuildFromSegments(TKoWord& document, TWdPageList& pages, bool stackFlag) {
  // Each segment overrides the layout size, and the size is restored on every path at the end.
  const int32_t keepWidth = document.layoutWidth, keepHeight = document.layoutHeight;
  TMesPageSource* source = cache_.PageSource();
  document.Clear();
  // A single segment with a negative page index is laid out in full as ordinary pages rather than
  // stacked.
  if (segments_.size() == 1 && segments_[0].pageIndex < 0) {
    const Segment& s = segments_[0];
    TKoWord* from = PageExists(source, s.pageName) ? cache_.GetDocument(s.pageName, s.commandIndex) : nullptr;
    if (from != nullptr) {
      document.CopyGlyphs(*from, 0, -1);
      document.layoutWidth = std::clamp(s.width, 0, kMaxLayoutSize);
      document.layoutHeight = std::clamp(s.height, 0, kMaxLayoutSize);
      Layout(document, pages, 0, -1);
    }
  } else if (!segments_.empty()) {
    pages.push_back(std::make_unique<TWdPage>(&document));
    TWdPage& target = *pages.back();
    int32_t y = 0;
    for (const Segment& s : segments_) {
      if (!PageExists(source, s.pageName)) break;
      TKoWord* from = cache_.GetDocument(s.pageName, s.commandIndex);
      if (from == nullptr) continue;
      const int32_t first = document.Count();
      document.CopyGlyphs(*from, 0, -1);
      document.layoutWidth = std::clamp(s.width, 0, kMaxLayoutSize);
      document.layoutHeight = std::clamp(s.height, 0, kMaxLayoutSize);
      TWdPageList temp;
      // With no glyphs added, temp stays empty and the page index check below skips the segment.
      if (document.Count() > first) Layout(document, temp, first, -1);
      // A page index the new layout does not have skips the segment.
      if (s.pageIndex < 0 || static_cast<size_t>(s.pageIndex) >= temp.size()) continue;
      TWdRow* last = MoveRows(*temp[static_cast<size_t>(s.pageIndex)], target, y);
      // Without stackFlag, y advances by each segment's stored height: heights of 100 and 120
      // place segments at 0, 100 and 220, whatever rows they produced.
      if (stackFlag) {
        if (last != nullptr) y = Below(*last, document.lineSpace);
      } else {
        y = Wrap(int64_t{y} + s.height);
      }
    }
    target.Arrange();
  }
  document.layoutWidth = keepWidth;
  document.layoutHeight = keepHeight;
}

void TQuboNewMesData::SaveToStream(TStream& stream) const {
  RecordWriter w(stream);
  TRecordSync s(w);
  const_cast<TQuboNewMesData*>(this)->Sync(s);
}

void TQuboNewMesData::LoadFromStream(TStream& stream, int32_t version) {
  RecordReader r(stream);
  TRecordSync s(r, version);
  Sync(s);
}

void TQuboNewMesData::Sync(TRecordSync& s) {
  // Read into segments and blocks of their own, which replace these once the whole record
  // is in.
  std::vector<Segment> loadedSegments;
  TQuboHistData loadedBlocks;
  // As in TQuboHistData::Sync, writing uses the members, and reading fills locals that replace
  // them only at the end.
  std::vector<Segment>& segments = s.Writing() ? segments_ : loadedSegments;
  TQuboHistData& blocks = s.Writing() ? blocks_ : loadedBlocks;
  // A segment takes at least a name count, a command index, a page index and a size; the
  // segments are stored column by column.
  const int32_t n = s.Count(static_cast<int32_t>(segments_.size()), 20);
  if (s.FromRecord()) segments.resize(static_cast<size_t>(n));
  // The write and read orders must match: all names, then all command indexes, then all page
  // indexes, then all sizes.
  for (Segment& x : segments) s.String(x.pageName);
  for (Segment& x : segments) s.I32(x.commandIndex);
  for (Segment& x : segments) s.I32(x.pageIndex);
  for (Segment& x : segments) s.I32s({}, x.width, x.height);
  // A record older than version 113 has no blocks, so reading it leaves the block list empty.
  if (s.Has(Since(113))) blocks.Sync(s);
  if (s.Reading()) {
    segments_ = std::move(loadedSegments);
    blocks_ = std::move(loadedBlocks);
    cache_.Clear();
  }
}

}  // namespace qubo
