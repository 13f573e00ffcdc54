/*
 * Keeps message histories, one per history format, together with the manager that owns the
 * formats. A box first registers the message it shows into a pending record, and Commit for the
 * same box name then stores it. In plain mode it becomes an entry with the box's size and page
 * index; in layout mode the history parses the message into its own document, lays it out and
 * packs the laid-out pages as blocks into history pages that fit the layout height. Show hands a
 * window of entries or of height to a box's message data, which rebuilds the text from those
 * references. The manager passes every registration and commit to each format, keeps the text
 * services and page source applied to each history, and makes sure the unnamed default format
 * exists after Reset and after a load.
 */
#include "data/meshistory.h"

#include <algorithm>
#include <limits>

#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/sjis.h"
#include "text/glyphlist.h"
#include "text/layout.h"

namespace qubo {

namespace {

// Keeps the low 32 bits of a 64-bit sum, giving 32-bit wrapping without signed overflow.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t ClampLayout(int32_t v) { return std::clamp(v, 0, kMaxLayoutSize); }

// The name of entry i resolved to the nearest non-empty one at or before it.
const std::string& ResolvedEntryName(const std::vector<TQuboNewHistory::Entry>& entries, size_t i) {
  static const std::string empty;
  // Starts at min(i, size - 1) and walks back, so i == size yields the last stored name; the k-- >
  // 0 form stops at 0 without unsigned underflow, and an empty list gives the empty name.
  for (size_t k = std::min(i + 1, entries.size()); k-- > 0;) {
    if (!entries[k].pageName.empty()) return entries[k].pageName;
  }
  return empty;
}

// The page's first and last counted character positions; false for a page without any.
bool PageRange(TWdPage& page, int32_t& start, int32_t& end) {
  TWdGlyph* first = page.FirstCounted();
  TWdGlyph* last = page.LastCounted();
  if (first == nullptr || last == nullptr) return false;
  const TKoWord* doc = page.Document();
  // Start and end are character positions, which Build later passes to CopyGlyphs to copy the same
  // range again.
  start = doc->CharPosOfGlyph(first);
  end = doc->CharPosOfGlyph(last);
  return true;
}

}  // namespace

// ---- History

TQuboNewHistory::TQuboNewHistory(TQuboHistoryFormat* format) : format_(format) {}

TQuboNewHistory::~TQuboNewHistory() = default;

int32_t TQuboNewHistory::Size() const {
  // In layout mode the size is the sum of the history pages' heights, added as unsigned values so
  // that an overflow wraps instead of being undefined.
  if (!LayoutMode()) return static_cast<int32_t>(entries_.size());
  uint32_t sum = 0;
  for (const TQuboHistData& p : pages_) sum += static_cast<uint32_t>(p.TotalHeight());
  return static_cast<int32_t>(sum);
}

int32_t TQuboNewHistory::Count() const {
  return static_cast<int32_t>(LayoutMode() ? pages_.size() : entries_.size());
}

// A count of 0 or less means no limit, because Trim then returns at once.
void TQuboNewHistory::SetMaxCount(int32_t n) { maxCount_ = n; }

void TQuboNewHistory::ApplyFormat() {
  const TQuboHistoryFormat* f = format_;
  // Without a format, every setting becomes 0.
  document_.fontSize = f != nullptr ? f->fontHeight : 0;
  document_.borderWidth = f != nullptr ? f->fontBorder : 0;
  document_.shadowPos = f != nullptr ? f->fontShadow : 0;
  document_.layoutWidth = f != nullptr ? ClampLayout(f->width) : 0;
  document_.layoutHeight = f != nullptr ? ClampLayout(f->height) : 0;
  document_.lineSpace = f != nullptr ? f->lineSpace : 0;
}

void TQuboNewHistory::Register(THistoryBox& box, const std::string& pageName, const std::string& extraText,
                               int32_t pageIndex, int32_t start, int32_t end, int32_t commandIndex) {
  pending_.pageName = pageName;
  pending_.commandIndex = commandIndex;
  pending_.start = start;
  pending_.end = end;
  pending_.boxName = box.BoxName();
  pending_.extraText = extraText;
  // When the format has a font height, the width, height and page index keep whatever values the
  // pending record already held.
  if (format_ == nullptr || format_->fontHeight == 0) {
    pending_.width = box.BoxWidth();
    pending_.height = box.BoxHeight();
    pending_.pageIndex = pageIndex;
  }
  // The document takes the format's settings only while there are no history pages, so changes to
  // the format wait until the pages are cleared.
  if (pages_.empty()) ApplyFormat();
}

void TQuboNewHistory::Commit(const std::string& boxName) {
  // A commit for another box leaves the pending message in place. After a commit the name is
  // cleared even when CommitLayout stored nothing, so a second commit does nothing.
  if (pending_.pageName.empty() || pending_.boxName != boxName) return;
  if (LayoutMode()) {
    CommitLayout();
  } else {
    CommitPlain();
  }
  pending_.pageName.clear();
}

void TQuboNewHistory::CommitPlain() {
  Entry e;
  // The name is compressed against the last stored name, in the same way as TQuboHistData::Add.
  if (!sjis::EqualsNoCase(ResolvedEntryName(entries_, entries_.size()), pending_.pageName)) e.pageName = pending_.pageName;
  e.commandIndex = pending_.commandIndex;
  e.pageIndex = pending_.pageIndex;
  e.width = pending_.width;
  e.height = pending_.height;
  entries_.push_back(std::move(e));
  Trim();
}

void TQuboNewHistory::CommitLayout() {
  TMesPageSource* source = pageSource_;
  if (source == nullptr) return;
  TPageRef page;
  try {
    // A source that throws, a missing page or a failed load stores nothing.
    if (!source->PageExists(pending_.pageName)) return;
    bool fresh = false;
    page = source->EnginePage(pending_.pageName, fresh);
    // A page that was loaded anew invalidates the parsed document.
    if (fresh) cached_ = false;
  } catch (const std::exception&) {
    return;
  }
  if (!page || !IsTextInsCommand(*page, pending_.commandIndex)) return;
  // The parse is skipped only for the same page object, checked through the weak pointer, with the
  // same name and index; a reloaded page has a new identity and is parsed again.
  const bool same = cached_ && cachedIndex_ == pending_.commandIndex &&
                    sjis::EqualsNoCase(cachedPage_, pending_.pageName) && cachedFrom_.lock() == page;
  if (!same) {
    cached_ = false;
    try {
      SetTextOrGlyphs(document_, TextInsText(*page, pending_.commandIndex));
    } catch (const QuboError&) {
      // A damaged text leaves the document empty and the cache invalid, and adds no blocks.
      document_.Clear();
      return;
    }
    cached_ = true;
    cachedPage_ = pending_.pageName;
    cachedIndex_ = pending_.commandIndex;
    cachedFrom_ = page;
  }
  SetExtraText(document_, pending_.extraText);
  const int32_t start = pending_.start, end = pending_.end;
  // Variables are expanded for this range before layout; CollapseVars is called on the same range
  // once the blocks are recorded.
  document_.ExpandVars(start, end, true);
  {
    TWdPageList temp;
    Layout(document_, temp, start, end);
    // Kept as 64 bits so that adding a height to a page total cannot overflow in the comparison.
    const int64_t room = document_.layoutHeight;
    for (auto& p : temp) {
      int32_t first = 0, last = 0;
      if (!PageRange(*p, first, last)) continue;
      const int32_t h = Wrap(int64_t{p->Height()} + document_.lineSpace);
      // A laid-out page joins the last history page when it still fits: with layout height 300 and
      // a total of 200, h 90 joins (290) but h 110 opens a new page. A page taller than the room
      // always gets a page of its own.
      if (!pages_.empty() && room >= int64_t{h} + pages_.back().TotalHeight()) {
        pages_.back().Add(pending_.pageName, pending_.commandIndex, first, last, h, pending_.extraText);
      } else {
        pages_.emplace_back();
        pages_.back().Add(pending_.pageName, pending_.commandIndex, first, last, h, pending_.extraText);
      }
    }
  }
  document_.CollapseVars(start, end);
  Trim();
}

void TQuboNewHistory::Trim() {
  if (maxCount_ <= 0) return;
  const size_t max = static_cast<size_t>(maxCount_);
  if (LayoutMode()) {
    // The oldest history pages are dropped whole. Each history page names its first block, because
    // Add on an empty list stores the name, so nothing needs fixing afterwards.
    if (pages_.size() > max) pages_.erase(pages_.begin(), pages_.end() - static_cast<ptrdiff_t>(max));
    return;
  }
  if (entries_.size() <= max) return;
  const size_t drop = entries_.size() - max;
  // The first kept entry takes the name it resolved to.
  std::string name = ResolvedEntryName(entries_, drop);
  if (entries_[drop].pageName.empty()) entries_[drop].pageName = std::move(name);
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<ptrdiff_t>(drop));
}

void TQuboNewHistory::Clear() {
  entries_.clear();
  pages_.clear();
  pending_ = Pending{};
  cached_ = false;
  cachedPage_.clear();
  cachedIndex_ = 0;
  cachedFrom_.reset();
  document_.Clear();
}

TQuboHistData TQuboNewHistory::BlocksInWindow(int32_t first, int32_t count, int32_t& offset) const {
  TQuboHistData result;
  offset = 0;
  // The window bounds are computed in 64 bits, so first + count cannot overflow.
  const int64_t a = first;
  const int64_t e = a + std::max<int64_t>(count, 0);
  // The first history page whose running sum exceeds a.
  size_t p1 = pages_.size();
  int64_t before = 0;
  for (size_t p = 0; p < pages_.size(); ++p) {
    if (before + pages_[p].TotalHeight() > a) {
      p1 = p;
      break;
    }
    before += pages_[p].TotalHeight();
  }
  if (p1 == pages_.size()) return result;
  // In it, the first block whose running sum exceeds a. Stored totals that disagree with the
  // blocks fall back on the page's last block, or on the next page that has blocks.
  int32_t b1 = -1;
  int64_t blockStart = before;
  {
    int64_t s = before;
    const TQuboHistData& page = pages_[p1];
    for (int32_t j = 0; j < page.Count(); ++j) {
      // Continuing that example with block heights 40 and 60: 140 does not pass 150, but 200 does,
      // so b1 is 1 with blockStart 140.
      if (s + page.At(j).height > a) {
        b1 = j;
        blockStart = s;
        break;
      }
      s += page.At(j).height;
    }
    if (b1 < 0 && page.Count() > 0) {
      b1 = page.Count() - 1;
      blockStart = s - page.At(b1).height;
    }
  }
  int64_t pageStart = before;
  // Pages without blocks are passed over; running off the end gives an empty window.
  while (b1 < 0) {
    pageStart += pages_[p1].TotalHeight();
    if (++p1 == pages_.size()) return result;
    if (pages_[p1].Count() > 0) {
      b1 = 0;
      blockStart = pageStart;
    }
  }
  // The offset is at most 0: in the example, 140 - 150 gives -10, so the first block starts 10
  // above the window top.
  offset = static_cast<int32_t>(std::clamp<int64_t>(blockStart - a, std::numeric_limits<int32_t>::min(), 0));
  // The first history page (from p1 on) whose running sum reaches e, and in it the first
  // block whose running sum reaches e; past the end: the last block there is.
  size_t p2 = p1;
  int32_t b2 = -1;
  int64_t s = pageStart;
  for (size_t p = p1; p < pages_.size(); ++p) {
    // p2 tracks the last page with blocks, so a page without blocks that reaches e ends the window
    // at that earlier page.
    if (pages_[p].Count() > 0) p2 = p;
    if (s + pages_[p].TotalHeight() >= e) {
      if (pages_[p].Count() == 0) break;  // the last page with blocks before it ends the window
      int64_t bs = s;
      for (int32_t j = 0; j < pages_[p].Count(); ++j) {
        bs += pages_[p].At(j).height;
        if (bs >= e) {
          b2 = j;
          break;
        }
      }
      if (b2 < 0) b2 = pages_[p].Count() - 1;
      break;
    }
    s += pages_[p].TotalHeight();
  }
  // When no page reaches e, the window runs to the last block of the last page with blocks; p1
  // always has blocks, so p2 does too.
  if (b2 < 0) b2 = pages_[p2].Count() - 1;
  // The window always holds at least the first block.
  if (p2 == p1 && b2 < b1) b2 = b1;
  for (size_t p = p1; p <= p2; ++p) {
    const TQuboHistData& page = pages_[p];
    const int32_t from = p == p1 ? b1 : 0;
    const int32_t to = p == p2 ? b2 : page.Count() - 1;
    for (int32_t j = from; j <= to && j < page.Count(); ++j) {
      TQuboHistData::Block b = page.At(j);
      // The result mixes blocks from several pages, so each copied block carries its resolved
      // name.
      if (b.pageName.empty()) b.pageName = page.ResolvedName(j);
      result.AddRaw(std::move(b));
    }
  }
  return result;
}

void TQuboNewHistory::Show(int32_t first, int32_t count, THistoryBox& box) {
  box.SetRecordMode(2);
  TQuboNewMesData& data = box.MessageData();
  if (LayoutMode()) {
    int32_t offset = 0;
    // In layout mode, first and count are heights; in plain mode, they are entry indexes.
    data.Blocks() = BlocksInWindow(first, count, offset);
    box.SetBuildOffset(offset);
  } else {
    // The segments take the place of any text the box showed.
    data.Reset();
    data.ClearSegments();
    const int64_t end = int64_t{first} + count;
    // A negative first is clamped to 0, and the end is computed in 64 bits.
    for (int64_t i = std::max<int64_t>(first, 0); i < end && i < static_cast<int64_t>(entries_.size()); ++i) {
      const Entry& e = entries_[static_cast<size_t>(i)];
      // The window may start in the middle of a run of compressed names, so each segment gets its
      // resolved name.
      data.AddSegment(ResolvedEntryName(entries_, static_cast<size_t>(i)), e.commandIndex, e.width, e.height,
                      e.pageIndex);
    }
    box.SetOffsetY(0);
  }
  box.ShowMessageData(true, 1);
  box.SetIndex(0);
}

void TQuboNewHistory::SaveToStream(TStream& stream) const {
  RecordWriter w(stream);
  TRecordSync s(w);
  const_cast<TQuboNewHistory*>(this)->Sync(s);
}

void TQuboNewHistory::LoadFromStream(TStream& stream, int32_t version) {
  RecordReader r(stream);
  TRecordSync s(r, version);
  Sync(s);
}

void TQuboNewHistory::Sync(TRecordSync& s) {
  // Read into entries, a pending record and pages of their own, which replace these once the
  // whole record is in; a record before version 113 has none of the later fields, which
  // then read as zero (and as empty lists and texts).
  std::vector<Entry> loadedEntries;
  Pending loadedPending;
  std::vector<TQuboHistData> loadedPages;
  std::vector<Entry>& entries = s.Writing() ? entries_ : loadedEntries;
  Pending& pending = s.Writing() ? pending_ : loadedPending;
  std::vector<TQuboHistData>& pages = s.Writing() ? pages_ : loadedPages;
  // Locals keep a failed read from touching the limit or the document settings.
  int32_t maxCount = s.Writing() ? maxCount_ : 0;
  std::array<int32_t, 6> settings{};
  if (s.Writing()) {
    // The settings are taken from the history's document rather than from the format, and on
    // reading they are put back into the document.
    settings = {document_.fontSize,    document_.borderWidth,  document_.shadowPos,
                document_.layoutWidth, document_.layoutHeight, document_.lineSpace};
  }
  // An entry takes at least its name count, a command index, a page index and a size.
  if (s.Has(Since(113))) {
    // From version 113 on, entries are stored row by row; older records store a leading string and
    // then the entries column by column.
    const int32_t n = s.Count(static_cast<int32_t>(entries_.size()), 20);
    if (s.FromRecord()) entries.resize(static_cast<size_t>(n));
    for (Entry& e : entries) {
      s.String(e.pageName);
      s.I32s({}, e.commandIndex, e.pageIndex, e.width, e.height);
    }
  } else {
    std::string unused;
    s.String(unused);  // a leading string of the old form
    // Entries column by column: names, command indexes, page indexes, sizes.
    entries.resize(static_cast<size_t>(s.Count(0, 20)));
    for (Entry& e : entries) s.String(e.pageName);
    for (Entry& e : entries) s.I32(e.commandIndex);
    for (Entry& e : entries) s.I32(e.pageIndex);
    for (Entry& e : entries) s.I32s({}, e.width, e.height);
  }
  s.String(pending.pageName);
  s.I32s({}, pending.commandIndex, pending.pageIndex, pending.width, pending.height);
  s.String(pending.boxName);
  // Records older than version 113 read the limit as 0, which Trim treats as no limit.
  s.I32(maxCount, Since(113));
  for (int32_t& v : settings) s.I32(v, Since(113));
  s.I32s(Since(113), pending.start, pending.end);
  // A block list takes at least its count and its total height.
  const int32_t n = s.Count(static_cast<int32_t>(pages_.size()), 8, Since(113));
  if (s.FromRecord()) pages.resize(static_cast<size_t>(n));
  for (TQuboHistData& p : pages) p.Sync(s);
  s.String(pending.extraText, Since(124));
  if (!s.Reading()) return;
  entries_ = std::move(loadedEntries);
  pending_ = std::move(loadedPending);
  maxCount_ = maxCount;
  pages_ = std::move(loadedPages);
  // Loading clears the document, restores its settings with the layout sizes clamped, and drops
  // the parse cache, so the next layout commit parses again.
  document_.Clear();
  document_.fontSize = settings[0];
  document_.borderWidth = settings[1];
  document_.shadowPos = settings[2];
  document_.layoutWidth = ClampLayout(settings[3]);
  document_.layoutHeight = ClampLayout(settings[4]);
  document_.lineSpace = settings[5];
  cached_ = false;
  cachedPage_.clear();
  cachedIndex_ = 0;
  cachedFrom_.reset();
}

// ---- Format

TQuboHistoryFormat::TQuboHistoryFormat(std::string name)
    : name_(std::move(name)), history_(std::make_unique<TQuboNewHistory>(this)) {}

// A font height of 0 puts the history into the plain branch of Register.
void TQuboHistoryFormat::ResetSettings() { fontHeight = fontBorder = fontShadow = width = height = lineSpace = 0; }

// ---- Manager

TQuboHistoryFormatManager::TQuboHistoryFormatManager() { Reset(); }
TQuboHistoryFormatManager::~TQuboHistoryFormatManager() = default;

TQuboHistoryFormat* TQuboHistoryFormatManager::Find(const std::string& name) const {
  for (const auto& f : formats_) {
    // Format names are compared exactly, with case, unlike page names.
    if (f->Name() == name) return f.get();
  }
  return nullptr;
}

TQuboHistoryFormat& TQuboHistoryFormatManager::FindOrAdd(const std::string& name) {
  if (TQuboHistoryFormat* f = Find(name)) return *f;
  formats_.push_back(std::make_unique<TQuboHistoryFormat>(name));
  // A new format takes the services currently set.
  ApplyServices(*formats_.back());
  return *formats_.back();
}

void TQuboHistoryFormatManager::Reset() {
  formats_.clear();
  // After a reset, the only format is the unnamed default.
  FindOrAdd(std::string());
}

void TQuboHistoryFormatManager::Register(THistoryBox& box, const std::string& pageName, const std::string& extraText,
                                         int32_t pageIndex, int32_t start, int32_t end, int32_t commandIndex) {
  // Every format's history receives each registration, and each applies its own settings.
  for (auto& f : formats_) f->History().Register(box, pageName, extraText, pageIndex, start, end, commandIndex);
}

void TQuboHistoryFormatManager::Commit(const std::string& boxName) {
  for (auto& f : formats_) f->History().Commit(boxName);
}

void TQuboHistoryFormatManager::ClearAll() {
  for (auto& f : formats_) f->History().Clear();
}

TQuboNewHistory& TQuboHistoryFormatManager::DefaultHistory() { return FindOrAdd(std::string()).History(); }

void TQuboHistoryFormatManager::SetTextServices(TFontPixelManager* glyphs, TWdImageSource* images) {
  glyphs_ = glyphs;
  images_ = images;
  for (auto& f : formats_) ApplyServices(*f);
}

void TQuboHistoryFormatManager::SetExprContext(TExprContext* context) {
  context_ = context;
  for (auto& f : formats_) ApplyServices(*f);
}

void TQuboHistoryFormatManager::SetPageSource(TMesPageSource* source) {
  pageSource_ = source;
  for (auto& f : formats_) ApplyServices(*f);
}

void TQuboHistoryFormatManager::ApplyServices(TQuboHistoryFormat& format) const {
  format.History().Document().glyphManager = glyphs_;
  format.History().Document().images = images_;
  format.History().Document().context = context_;
  format.History().SetPageSource(pageSource_);
}

void TQuboHistoryFormatManager::SaveToStream(TStream& stream) const {
  RecordWriter w(stream);
  TRecordSync s(w);
  const_cast<TQuboHistoryFormatManager*>(this)->Sync(s);
}

void TQuboHistoryFormatManager::LoadFromStream(TStream& stream, int32_t version) {
  RecordReader r(stream);
  TRecordSync s(r, version);
  Sync(s);
}

void TQuboHistoryFormatManager::Sync(TRecordSync& s) {
  // Read into a list of its own, which replaces the formats once the whole record is in.
  std::vector<std::unique_ptr<TQuboHistoryFormat>> loaded;
  std::vector<std::unique_ptr<TQuboHistoryFormat>>& formats = s.Writing() ? formats_ : loaded;
  // A format takes at least its name count, six settings and an old-form history record.
  const int32_t n = s.Count(Count(), 4 + 24 + 32);
  if (s.FromRecord()) loaded.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    // When reading, a new format is created for each name and then filled in place through
    // formats, which refers to the loaded list.
    std::string name = s.Writing() ? formats[static_cast<size_t>(i)]->Name() : std::string();
    s.String(name);
    if (s.FromRecord()) loaded.push_back(std::make_unique<TQuboHistoryFormat>(std::move(name)));
    TQuboHistoryFormat& f = *formats[static_cast<size_t>(i)];
    s.I32s({}, f.fontHeight, f.fontBorder, f.fontShadow, f.width, f.height, f.lineSpace);
    f.History().Sync(s);
  }
  if (!s.Reading()) return;
  formats_ = std::move(loaded);
  // The loaded formats are new objects, so the current services must be applied to them.
  for (auto& f : formats_) ApplyServices(*f);
  // The default format is always there (the history variables assume it).
  if (Find(std::string()) == nullptr) FindOrAdd(std::string());
}

void TQuboHistoryFormatManager::LoadGameRecord(TStream& stream, int32_t version) {
  RecordReader r(stream);
  TRecordSync s(r, version);
  SyncGameRecord(s);
}

void TQuboHistoryFormatManager::SyncGameRecord(TRecordSync& s) {
  // From version 135 on, the game record is the full manager record; before that it holds a single
  // history, which becomes the only, default format.
  if (s.Has(Since(135))) return Sync(s);
  auto f = std::make_unique<TQuboHistoryFormat>(std::string());
  f->History().Sync(s);
  if (!s.Reading()) return;
  formats_.clear();
  formats_.push_back(std::move(f));
  ApplyServices(*formats_.back());
}

void TQuboHistoryFormatManager::SetDefaultFormatSettings(const std::array<int32_t, 6>& settings) {
  // Creates the default format first when it is missing.
  TQuboHistoryFormat& f = FindOrAdd(std::string());
  f.fontHeight = settings[0];
  f.fontBorder = settings[1];
  f.fontShadow = settings[2];
  f.width = settings[3];
  f.height = settings[4];
  f.lineSpace = settings[5];
}

int32_t TQuboHistoryFormatManager::HistorySize(const std::string& format) const {
  const TQuboHistoryFormat* f = Find(format);
  // An unknown format name gives -1.
  return f != nullptr ? f->History().Size() : -1;
}

int32_t TQuboHistoryFormatManager::HistoryMaxCount(const std::string& format) const {
  const TQuboHistoryFormat* f = Find(format);
  return f != nullptr ? f->History().MaxCount() : -1;
}

bool TQuboHistoryFormatManager::SetHistoryMaxCount(const std::string& format, int32_t n) {
  TQuboHistoryFormat* f = Find(format);
  // An unknown format name gives false and changes nothing.
  if (f == nullptr) return false;
  f->History().SetMaxCount(n);
  return true;
}

}  // namespace qubo
