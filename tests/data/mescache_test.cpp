// The message cache, block lists and the message data: documents fetched by page name and
// command index, their records, and the box pages built from blocks and segments.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "authoring/glyphlistwriter.h"
#include "authoring/pagebuilder.h"
#include "data/mescache.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"
#include "text/layout.h"

namespace qubo {
namespace {

using authoring::Str;
using authoring::TPageBuilder;

// n full-width "a" kana (square cells break between any two).
std::string Kana(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\x82\xA0";
  return s;
}

// An in-memory page source. ReadPage builds a new TPage from the stored bytes on every call and
// counts the calls, so tests can tell whether the cache read a page again.
class FakePages : public TMesPageSource {
 public:
  // A page whose commands are the given texts: a TextIns command for each non-empty text,
  // a Calc command for each empty one.
  void Put(const std::string& name, const std::vector<std::string>& texts) {
    TPageBuilder b;
    // Command indexes follow the order of the texts. An empty text adds a comment command, which
    // the cache must not treat as a text command.
    for (const std::string& t : texts) {
      if (t.empty()) {
        b.Add(cmdComment, 0, {Str("note")});
      } else {
        b.Add(cmdTextIns, 0, {Str(t)});
      }
    }
    // Putting a name again replaces the bytes stored under it.
    files[name] = b.Bytes();
  }
  bool PageExists(const std::string& name) override { return files.count(name) != 0; }
  TPageRef ReadPage(const std::string& name) override {
    ++reads;
    auto it = files.find(name);
    // An unknown name gives nullptr and still counts as a read.
    if (it == files.end()) return nullptr;
    auto page = std::make_shared<TPage>();
    page->LoadFromBytes(name, it->second);
    return page;
  }
  std::map<std::string, std::vector<uint8_t>> files;
  int reads = 0;
};

// Serializes any object with a SaveToStream member and returns the bytes, so saved forms can be
// compared byte for byte.
std::vector<uint8_t> Saved(const auto& object) {
  TKoMemoryStream s;
  object.SaveToStream(s);
  return s.Bytes();
}

TEST(MessageCache, FindsTextInsCommandsOnlyAndReadsAPageOnce) {
  FakePages pages;
  pages.Put("a.qsb", {"<B>" + Kana(3) + "</B>", "", Kana(2)});
  TMesDataCacheList cache;
  cache.SetPageSource(&pages);

  TKoWord* d = cache.GetDocument("a.qsb", 0);
  ASSERT_NE(d, nullptr);
  // The <B> markup adds no characters: three kana count as 3.
  EXPECT_EQ(d->Count(), 3);
  // The second lookup differs only in case and returns the same document pointer.
  EXPECT_EQ(cache.GetDocument("A.QSB", 0), d) << "page names compare without case, the document is kept";
  ASSERT_NE(cache.GetDocument("a.qsb", 2), nullptr);
  EXPECT_EQ(cache.GetDocument("a.qsb", 2)->Count(), 2);
  struct Miss {
    const char* page;
    int32_t index;
  } misses[] = {{"a.qsb", 1}, {"a.qsb", 3}, {"a.qsb", -1}, {"gone.qsb", 0}, {"", 0}};
  for (const Miss& m : misses) EXPECT_EQ(cache.GetDocument(m.page, m.index), nullptr) << m.page << " " << m.index;
  // The count of 2 shows that the repeated lookups of a.qsb, under either case, did not read it
  // again.
  EXPECT_EQ(pages.reads, 2) << "a.qsb once, the missing page once";
}

TEST(MessageCache, StoredGlyphListsAreReadAsWellAsMarkup) {
  TKoWord source;
  source.SetText(Kana(5));
  TKoMemoryStream s;
  // The stored glyph list becomes the TextIns text of command 0. Command 1 is the same list with
  // its last 3 bytes cut.
  SaveGlyphs(source, s);
  FakePages pages;
  const std::string stored(s.Bytes().begin(), s.Bytes().end());
  pages.Put("g.qsb", {stored, stored.substr(0, stored.size() - 3)});
  TMesDataCacheList cache;
  cache.SetPageSource(&pages);
  ASSERT_NE(cache.GetDocument("g.qsb", 0), nullptr);
  EXPECT_EQ(cache.GetDocument("g.qsb", 0)->Count(), 5);
  EXPECT_EQ(cache.GetDocument("g.qsb", 1), nullptr) << "a damaged stored list gives no document";
}

TEST(MessageCache, KeepsFourPagesAndSixteenDocumentsMostRecentFirst) {
  FakePages pages;
  std::vector<std::string> texts(20, Kana(1));
  for (const char* n : {"p1", "p2", "p3", "p4", "p5"}) pages.Put(n, texts);
  TMesDataCacheList cache;
  cache.SetPageSource(&pages);
  // After these four lookups the order is p4, p3, p2, p1. Fetching p1 again gives p1, p4, p3, p2,
  // and p5 then pushes out p2, leaving p5, p1, p4, p3.
  for (const char* n : {"p1", "p2", "p3", "p4"}) cache.GetDocument(n, 0);
  cache.GetDocument("p1", 0);  // p1 to the front: p2 is now the oldest
  cache.GetDocument("p5", 0);
  ASSERT_EQ(cache.PageCount(), 4u);
  EXPECT_EQ(cache.Entry(0).Name(), "p5");
  EXPECT_EQ(cache.Entry(1).Name(), "p1");
  EXPECT_EQ(cache.Entry(3).Name(), "p3");
  const int reads = pages.reads;
  cache.GetDocument("p2", 0);
  EXPECT_EQ(pages.reads, reads + 1) << "the evicted page is read again";

  // These 17 lookups make p1 the front page again. Only 16 documents stay on it, and index 16, the
  // latest one, is among them.
  for (int32_t i = 0; i < 17; ++i) cache.GetDocument("p1", i);
  EXPECT_EQ(cache.Entry(0).DocumentCount(), 16u);
  TKoWord* kept = cache.GetDocument("p1", 16);
  EXPECT_EQ(cache.GetDocument("p1", 16), kept);
}

TEST(BlockList, NamesAreCompressedAndResolved) {
  TQuboHistData list;
  // The arguments are page, command index, start, end, height and extra text, matching the Block
  // fields checked further down.
  list.Add("a.qsb", 1, 0, 5, 10, "");
  list.Add("A.qsb", 2, 0, 5, 20, "x=1");
  list.Add("b.qsb", 3, 0, -1, -4, "");
  list.Add("b.qsb", 4, 0, -1, 7, "");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.At(0).pageName, "a.qsb");
  // A block on the same page as the block before, compared without case, stores an empty name.
  // ResolvedName walks back to the last name given.
  EXPECT_EQ(list.At(1).pageName, "");
  EXPECT_EQ(list.At(2).pageName, "b.qsb");
  EXPECT_EQ(list.At(3).pageName, "");
  EXPECT_EQ(list.ResolvedName(1), "a.qsb");
  EXPECT_EQ(list.ResolvedName(3), "b.qsb");
  // Heights are summed as stored, the negative one included: 10 + 20 - 4 + 7 = 33.
  EXPECT_EQ(list.TotalHeight(), 33);
}

TEST(BlockList, RecordRoundTripsAndOlderVersionsLackTheExtraText) {
  TQuboHistData list;
  list.Add("a.qsb", 1, 2, 3, 4, "v=1\r\nw=2");
  list.Add("b.qsb", 5, 6, -1, 8, "");
  const std::vector<uint8_t> bytes = Saved(list);
  TQuboHistData back;
  TKoMemoryStream in(bytes);
  // The version argument chooses the stored layout; 124 includes the extra texts.
  back.LoadFromStream(in, 124);
  EXPECT_EQ(Saved(back), bytes);
  EXPECT_EQ(in.Remaining(), 0);

  // Version 123: no extra text strings.
  TKoMemoryStream old;
  RecordWriter w(old);
  // The 123 form is the block count, then per block the name, the command index, start, end and
  // height (7, 0, -1, 12), then a final 12 for the list's total height, with no extra text
  // strings.
  w.I32(1);
  w.String("c.qsb");
  for (int32_t v : {7, 0, -1, 12}) w.I32(v);
  w.I32(12);
  old.SetPosition(0);
  back.LoadFromStream(old, 123);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.At(0).pageName, "c.qsb");
  EXPECT_EQ(back.At(0).height, 12);
  EXPECT_EQ(back.At(0).extraText, "");
  EXPECT_EQ(old.Remaining(), 0);
}

TEST(BlockList, DamagedRecordsRaiseAndChangeNothing) {
  TQuboHistData list;
  list.Add("a.qsb", 1, 2, 3, 4, "x");
  const std::vector<uint8_t> good = Saved(list);
  TQuboHistData target;
  target.Add("keep.qsb", 9, 0, -1, 1, "");
  const std::vector<uint8_t> before = Saved(target);
  // Every truncated prefix must raise, and the target must still save exactly as before. Loading
  // is all or nothing.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    TKoMemoryStream in(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)));
    EXPECT_THROW(target.LoadFromStream(in, 124), FormatError) << cut;
    EXPECT_EQ(Saved(target), before);
  }
  // The first 4 bytes hold the block count. A negative count, a huge one and 2 (one more block
  // than is stored) must each raise.
  for (int32_t count : {-1, 0x7FFFFFFF, 2}) {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data(), &count, 4);
    TKoMemoryStream in(bad);
    EXPECT_THROW(target.LoadFromStream(in, 124), FormatError) << count;
  }
}

TEST(MessageData, SourceResetAndEmptiness) {
  TQuboNewMesData data;
  EXPECT_TRUE(data.IsEmpty());
  // SetSource replaces the blocks with a single block for that page and command: start 0, end -1,
  // height 0.
  data.SetSource("a.qsb", 3);
  ASSERT_EQ(data.Blocks().Count(), 1);
  const TQuboHistData::Block& b = data.Blocks().At(0);
  EXPECT_EQ(b.pageName, "a.qsb");
  EXPECT_EQ(b.commandIndex, 3);
  EXPECT_EQ(b.start, 0);
  EXPECT_EQ(b.end, -1);
  EXPECT_EQ(b.height, 0);
  // The arguments are page, command index, width, height and page index; the column test below
  // checks this order.
  data.AddSegment("s.qsb", 1, 100, 50, 0);
  // Reset clears the blocks but keeps the segments, and IsEmpty stays false while any segment
  // remains.
  data.Reset();
  EXPECT_FALSE(data.IsEmpty()) << "Reset keeps the segments";
  data.ClearSegments();
  EXPECT_TRUE(data.IsEmpty());
}

TEST(MessageData, RecordRoundTripsWithOldVersionsAndRefusesDamage) {
  TQuboNewMesData data;
  data.AddSegment("s.qsb", 1, 100, 50, 2);
  data.AddSegment("", 4, 90, 40, -1);
  data.SetSource("t.qsb", 7);
  const std::vector<uint8_t> bytes = Saved(data);
  TQuboNewMesData back;
  TKoMemoryStream in(bytes);
  back.LoadFromStream(in, 124);
  EXPECT_EQ(Saved(back), bytes);

  // Below 113 the record ends after the segments (column by column).
  TKoMemoryStream old;
  RecordWriter w(old);
  // Below 113 the form is the segment count, then the names, then the columns: command indexes {1,
  // 2}, page indexes {3, 4}, widths {10, 11} and heights {12, 13}. There are no blocks.
  w.I32(2);
  w.String("x.qsb");
  w.String("y.qsb");
  for (int32_t v : {1, 2, 3, 4, 10, 11, 12, 13}) w.I32(v);
  old.SetPosition(0);
  back.LoadFromStream(old, 112);
  EXPECT_EQ(old.Remaining(), 0);
  ASSERT_EQ(back.Segments().size(), 2u);
  EXPECT_EQ(back.Segments()[1].pageName, "y.qsb");
  EXPECT_EQ(back.Segments()[1].commandIndex, 2);
  EXPECT_EQ(back.Segments()[1].pageIndex, 4);
  EXPECT_EQ(back.Segments()[1].width, 12);
  EXPECT_EQ(back.Segments()[1].height, 13);
  EXPECT_TRUE(back.Blocks().Empty());

  // The 112 load above is the state that the refused loads below must leave untouched.
  const std::vector<uint8_t> kept = Saved(back);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TKoMemoryStream t(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    EXPECT_THROW(back.LoadFromStream(t, 124), FormatError) << cut;
  }
  // Segment counts that the bytes cannot hold, in the new and the old form.
  for (int32_t count : {-1, 0x7FFFFFFF, 0x10000000}) {
    for (int32_t version : {124, 112}) {
      std::vector<uint8_t> bad = bytes;
      std::memcpy(bad.data(), &count, 4);
      TKoMemoryStream t(bad);
      EXPECT_THROW(back.LoadFromStream(t, version), FormatError) << count << " at " << version;
    }
  }
  EXPECT_EQ(Saved(back), kept);
}

TEST(MessageData, CheckingARecordReadsAsLoadingDoesAndChangesNothing) {
  TQuboNewMesData data;
  data.AddSegment("s.qsb", 1, 100, 50, 2);
  data.Blocks().Add("t.qsb", 7, 0, -1, 12, "v=1");
  const std::vector<uint8_t> bytes = Saved(data);
  TQuboNewMesData target;
  target.SetSource("keep.qsb", 3);
  const std::vector<uint8_t> before = Saved(target);
  // Loading the full record at each version leaves in.Remaining() bytes unread. For example, 112
  // stops after the segments, so the block bytes stay unread.
  for (int32_t version : {124, 123, 112}) {
    TQuboNewMesData loaded;
    TKoMemoryStream in(bytes);
    loaded.LoadFromStream(in, version);
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      TKoMemoryStream t(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
      RecordReader r(t);
      // The Check direction reads and validates like loading does, but applies nothing to the
      // target; the final comparison below proves this.
      TRecordSync s(r, version, TRecordSync::Direction::Check);
      // Reading fails on exactly the prefixes that end before what the version reads.
      if (cut < bytes.size() - static_cast<size_t>(in.Remaining())) {
        EXPECT_THROW(target.Sync(s), FormatError) << version << " cut at " << cut;
      } else {
        target.Sync(s);
        // A prefix long enough to pass leaves exactly the bytes beyond what the version consumes:
        // cut minus the consumed length.
        EXPECT_EQ(t.Remaining(), static_cast<int64_t>(cut) - static_cast<int64_t>(bytes.size()) + in.Remaining())
            << version << " cut at " << cut;
      }
    }
  }
  EXPECT_EQ(Saved(target), before);
}

// A box document of square 16-pixel cells, 64 x 48: four characters a row, three rows a page.
struct Box {
  // At 16-pixel cells, 64 / 16 gives 4 characters a row and 48 / 16 gives 3 rows a page, so a page
  // holds 12 characters.
  Box() {
    doc.fontSize = 16;
    doc.layoutWidth = 64;
    doc.layoutHeight = 48;
  }
  ~Box() { pages.clear(); }
  TKoWord doc;
  TWdPageList pages;
};

// Collects each row's y on the page, in row order.
std::vector<int32_t> RowYs(const TWdPage& page) {
  std::vector<int32_t> ys;
  for (int32_t r = 0; r < page.ChildCount(); ++r) ys.push_back(page.Row(r)->y);
  return ys;
}

TEST(MessageData, BuildsATextInsTextAndNothingForMissingOnes) {
  FakePages files;
  files.Put("a.qsb", {Kana(14), ""});
  TQuboNewMesData data;
  data.Cache().SetPageSource(&files);
  Box box;
  data.SetSource("a.qsb", 0);
  data.Build(box.doc, box.pages, false, false, 0);
  // 14 characters at 12 a page fill page 0 with three rows and leave 2 characters for page 1.
  ASSERT_EQ(box.pages.size(), 2u) << "14 characters: three full rows, then one more page";
  EXPECT_EQ(box.pages[0]->ChildCount(), 3);
  EXPECT_EQ(box.doc.Count(), 14);

  struct Case {
    const char* page;
    int32_t index;
  } empty[] = {{"gone.qsb", 0}, {"a.qsb", 1}, {"a.qsb", 99}};
  for (const Case& c : empty) {
    Box b;
    data.SetSource(c.page, c.index);
    data.Build(b.doc, b.pages, false, false, 0);
    EXPECT_TRUE(b.pages.empty()) << c.page << " " << c.index;
    EXPECT_EQ(b.doc.Count(), 0);
  }
}

TEST(MessageData, HistoryBlocksStackFromTheOffsetAndStopAtAMissingPage) {
  FakePages files;
  files.Put("a.qsb", {Kana(8), "", Kana(4)});
  files.Put("b.qsb", {Kana(4)});
  TQuboNewMesData data;
  data.Cache().SetPageSource(&files);
  TQuboHistData& blocks = data.Blocks();
  // Characters 0 to 7 of command 0 are 8 kana, which make two rows of 4.
  blocks.Add("a.qsb", 0, 0, 7, 32, "");    // two rows
  blocks.Add("a.qsb", 1, 0, -1, 16, "");   // not a TextIns: skipped
  blocks.Add("a.qsb", 2, 0, -1, 16, "");   // one row
  blocks.Add("b.qsb", 0, 0, -1, 16, "");
  blocks.Add("gone.qsb", 0, 0, -1, 16, "");  // ends the build
  blocks.Add("b.qsb", 0, 0, -1, 16, "");
  Box box;
  box.doc.lineSpace = 2;
  // The build starts at offset -10, so the first row sits at y = -10.
  data.Build(box.doc, box.pages, false, false, -10);
  ASSERT_EQ(box.pages.size(), 1u);
  // Rows within a block keep their own spacing; each block starts below the last row moved.
  const std::vector<int32_t> expect = {-10, -10 + 18, -10 + 18 + 18, -10 + 18 + 18 + 18};
  EXPECT_EQ(RowYs(*box.pages[0]), expect);
  for (int32_t r = 0; r < box.pages[0]->ChildCount(); ++r) {
    const TWdRow* row = box.pages[0]->Row(r);
    // Every character must point back to the one box page that holds it.
    for (int32_t c = 0; c < row->ChildCount(); ++c) EXPECT_EQ(row->Child(c)->Page(), box.pages[0].get());
  }
}

TEST(MessageData, SegmentsTakeTheirPageOfTheNewLayoutAndSkipPagesThatAreGone) {
  FakePages files;
  files.Put("a.qsb", {Kana(14)});  // at 64 x 60: pages of 12 and 2 characters
  struct Case {
    std::vector<int32_t> pageIndexes;
    bool stack;
    std::vector<int32_t> ys;
    int32_t characters;  // laid out on the box page
  } cases[] = {
      {{0, 1}, false, {0, 16, 32, 60}, 14},  // the next segment starts a layout height lower
      {{0, 1}, true, {0, 16, 32, 48}, 14},   // ... or right below the last row
      {{1, 5, 1}, true, {0, 16}, 4},         // page 5 does not exist: skipped
      {{-1, 1}, true, {0}, 2},               // a negative index with several segments: skipped
  };
  for (const Case& c : cases) {
    TQuboNewMesData data;
    data.Cache().SetPageSource(&files);
    for (int32_t p : c.pageIndexes) data.AddSegment("a.qsb", 0, 64, 60, p);
    Box box;
    box.doc.layoutWidth = 200;
    box.doc.layoutHeight = 300;
    // Each segment is laid out at its own 64 x 60 size, and the document's 200 x 300 must be put
    // back afterwards.
    ASSERT_NO_THROW(data.Build(box.doc, box.pages, false, c.stack, 0));
    ASSERT_EQ(box.pages.size(), 1u);
    EXPECT_EQ(RowYs(*box.pages[0]), c.ys);
    int32_t placed = 0;
    for (int32_t r = 0; r < box.pages[0]->ChildCount(); ++r) placed += box.pages[0]->Row(r)->ChildCount();
    EXPECT_EQ(placed, c.characters);
    EXPECT_EQ(box.doc.layoutWidth, 200) << "the document's size comes back";
    EXPECT_EQ(box.doc.layoutHeight, 300);
  }
}

TEST(MessageData, BlocksHandTheirExtraTextToTheDocumentsVariables) {
  FakePages files;
  files.Put("v.qsb", {"<VAR NAME=nosuch>" + Kana(2)});
  struct Case {
    bool history;  // a history block (else the TextIns text)
    std::string extra;
    int32_t rows;
  } cases[] = {
      {false, "", 1},
      {false, "nosuch=" + Kana(6), 2},  // the remembered value stands for the variable
      {true, "", 1},
      {true, "other=1\r\nnosuch=" + Kana(6), 2},
  };
  for (const Case& c : cases) {
    TQuboNewMesData data;
    data.Cache().SetPageSource(&files);
    // The flag only picks height 16 or 0. In either form the extra text supplies the variable's
    // value: 2 kana alone make one row, while six more make 8 characters and two rows.
    data.Blocks().Add("v.qsb", 0, 0, -1, c.history ? 16 : 0, c.extra);
    Box box;
    data.Build(box.doc, box.pages, false, false, 0);
    ASSERT_EQ(box.pages.size(), 1u) << c.extra;
    EXPECT_EQ(box.pages[0]->ChildCount(), c.rows) << c.history << " " << c.extra;
  }
}

TEST(MessageData, OneSegmentWithoutAPageIndexLaysOutTheWholeMessage) {
  FakePages files;
  files.Put("a.qsb", {Kana(14)});
  TQuboNewMesData data;
  data.Cache().SetPageSource(&files);
  // With a single segment, page index -1 lays out every page: 14 characters at 64 x 48 give 2
  // pages.
  data.AddSegment("a.qsb", 0, 64, 48, -1);
  Box box;
  data.Build(box.doc, box.pages, false, false, 0);
  EXPECT_EQ(box.pages.size(), 2u);
}

}  // namespace
}  // namespace qubo
