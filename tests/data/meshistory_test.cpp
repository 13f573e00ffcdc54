// Message histories: registration and commit in plain and layout mode, trimming, the pixel
// window over packed history pages, showing a history in a box, and the stored records of
// every version.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "authoring/pagebuilder.h"
#include "data/meshistory.h"
#include "script/enginekit.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace qubo {
namespace {

using authoring::Str;
using authoring::TPageBuilder;

std::string Kana(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\x82\xA0";
  return s;
}

// Page files, and an engine cache of pages loaded from them.
class FakeGame : public TMesPageSource {
 public:
  void Put(const std::string& name, const std::vector<std::string>& texts) {
    TPageBuilder b;
    for (const std::string& t : texts) {
      if (t.empty()) {
        b.Add(cmdComment, 0, {Str("note")});
      } else {
        b.Add(cmdTextIns, 0, {Str(t)});
      }
    }
    files[name] = b.Bytes();
  }
  bool PageExists(const std::string& name) override { return files.count(name) != 0; }
  TPageRef ReadPage(const std::string& name) override {
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    auto page = std::make_shared<TPage>();
    page->LoadFromBytes(name, it->second);
    return page;
  }
  TPageRef EnginePage(const std::string& name, bool& fresh) override {
    auto it = engine.find(name);
    fresh = it == engine.end();
    if (!fresh) return it->second;
    TPageRef page = ReadPage(name);
    if (page) engine[name] = page;
    return page;
  }
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, TPageRef> engine;
};

// Records each call it gets, in order, as text. ShowMessageData rebuilds the pages from the box's
// message data at the last build offset, so tests can check both the call order and the rows
// built.
class FakeBox : public THistoryBox {
 public:
  explicit FakeBox(std::string name = "mes") : name_(std::move(name)) {}
  ~FakeBox() override { pages.clear(); }
  std::string BoxName() const override { return name_; }
  int32_t BoxWidth() const override { return width; }
  int32_t BoxHeight() const override { return height; }
  TQuboNewMesData& MessageData() override { return data; }
  void SetRecordMode(int32_t mode) override { calls.push_back("mode " + std::to_string(mode)); }
  void SetOffsetY(int32_t y) override { calls.push_back("offsetY " + std::to_string(y)); }
  void SetBuildOffset(int32_t offset) override {
    buildOffset = offset;
    calls.push_back("buildOffset " + std::to_string(offset));
  }
  void ShowMessageData(bool raiseStart, int32_t option) override {
    calls.push_back("show " + std::to_string(raiseStart) + " " + std::to_string(option));
    pages.clear();
    data.Build(doc, pages, false, false, buildOffset);
  }
  void SetIndex(int32_t page) override { calls.push_back("index " + std::to_string(page)); }

  int32_t width = 64, height = 48;
  int32_t buildOffset = 0;
  TQuboNewMesData data;
  TKoWord doc;
  TWdPageList pages;
  std::vector<std::string> calls;

 private:
  std::string name_;
};

// Lists the stored name of each entry, including the empty names of entries on the same page as
// the entry before.
std::vector<std::string> StoredNames(const TQuboNewHistory& h) {
  std::vector<std::string> names;
  for (const auto& e : h.Entries()) names.push_back(e.pageName);
  return names;
}

// Register takes the command index last, after the extra text, page index, start and end. Commit
// with the box's own name then adds the pending record.
void Record(TQuboHistoryFormatManager& m, FakeBox& box, const std::string& page, int32_t index, int32_t pageIndex = 0,
            int32_t start = 0, int32_t end = -1) {
  m.Register(box, page, "", pageIndex, start, end, index);
  m.Commit(box.BoxName());
}

std::vector<uint8_t> Saved(const auto& object) {
  TKoMemoryStream s;
  object.SaveToStream(s);
  return s.Bytes();
}

TEST(PlainHistory, TrimsToTheMaximumHandingTheNameOver) {
  struct Case {
    std::vector<std::string> pages;
    int32_t max;
    std::vector<std::string> names;
  } cases[] = {
      {{"a", "a", "b", "b"}, 3, {"a", "b", ""}},
      {{"a", "a", "a", "a"}, 3, {"a", "", ""}},
      {{"a", "b", "c", "d"}, 3, {"b", "c", "d"}},
      {{"a", "A", "a"}, 0, {"a", "", ""}},  // unlimited; names compare without case
      {{"a", "a", "b", "b", "b"}, 1, {"b"}},
  };
  for (const Case& c : cases) {
    TQuboHistoryFormatManager m;
    m.DefaultHistory().SetMaxCount(c.max);
    FakeBox box;
    for (size_t i = 0; i < c.pages.size(); ++i) Record(m, box, c.pages[i], static_cast<int32_t>(i));
    EXPECT_EQ(StoredNames(m.DefaultHistory()), c.names) << c.pages.size() << " max " << c.max;
    EXPECT_EQ(m.HistorySize(""), static_cast<int32_t>(c.names.size()));
    // Trimming drops the oldest entries, so the newest entry's command index always equals the
    // index of the last page recorded.
    EXPECT_EQ(m.DefaultHistory().Entries().back().commandIndex, static_cast<int32_t>(c.pages.size()) - 1);
  }
}

TEST(PlainHistory, PendingRecordBelongsToTheLastRegistrationAndItsBox) {
  TQuboHistoryFormatManager m;
  FakeBox box("one"), other("two");
  box.width = 300;
  box.height = 100;
  m.Register(box, "a.qsb", "", 1, 0, 5, 10);
  // The second registration replaces the first as the pending record.
  m.Register(box, "b.qsb", "x=1", 2, 6, 9, 20);
  m.Commit("two");
  // Neither a different box name nor a different case commits the pending record.
  m.Commit("ONE");  // box names compare exactly
  EXPECT_TRUE(m.DefaultHistory().Entries().empty());
  m.Commit("one");
  ASSERT_EQ(m.DefaultHistory().Entries().size(), 1u);
  const auto& e = m.DefaultHistory().Entries()[0];
  EXPECT_EQ(e.pageName, "b.qsb");
  EXPECT_EQ(e.commandIndex, 20);
  EXPECT_EQ(e.pageIndex, 2);
  // Width and height come from the box as it was at registration.
  EXPECT_EQ(e.width, 300);
  EXPECT_EQ(e.height, 100);
  m.Commit("one");
  EXPECT_EQ(m.DefaultHistory().Entries().size(), 1u) << "the pending record is committed once";

  // Every format gets the registration; ClrHist empties them all.
  m.FindOrAdd("second");
  // Record registers with every format, so the default history reaches 2 entries and second gets
  // its first.
  Record(m, other, "c.qsb", 1);
  EXPECT_EQ(m.HistorySize(""), 2);
  EXPECT_EQ(m.HistorySize("second"), 1);
  // A format name that is not found gives -1.
  EXPECT_EQ(m.HistorySize("missing"), -1);
  m.ClearAll();
  EXPECT_EQ(m.HistorySize(""), 0);
  // ClearAll also clears the pending record in each format.
  EXPECT_TRUE(m.Find("second")->History().PendingRecord().pageName.empty());
}

TEST(PlainHistory, ShowsEntriesAsSegmentsOfTheBox) {
  FakeGame game;
  game.Put("a.qsb", {Kana(14), Kana(3)});
  TQuboHistoryFormatManager m;
  m.SetPageSource(&game);
  FakeBox box;
  box.data.Cache().SetPageSource(&game);
  Record(m, box, "a.qsb", 0, 1);
  Record(m, box, "a.qsb", 1, 0);
  Record(m, box, "a.qsb", 0, 0);
  box.data.SetSource("a.qsb", 1);  // the text the box showed before
  // Entries 1 and 2 are shown, as segments at the box's 64 x 48. The earlier source block is gone.
  // Command 1 at page 0 is one row of 3 kana; command 0 at page 0 is the first 12 of 14 kana in
  // three rows.
  m.DefaultHistory().Show(1, 5, box);
  ASSERT_EQ(box.data.Segments().size(), 2u);
  EXPECT_EQ(box.data.Segments()[0].pageName, "a.qsb") << "the name resolved from the entry before";
  EXPECT_EQ(box.data.Segments()[0].commandIndex, 1);
  EXPECT_EQ(box.data.Segments()[1].pageIndex, 0);
  EXPECT_TRUE(box.data.Blocks().Empty());
  // In plain mode Show sets record mode 2 and an offset of 0, shows the data, and then selects
  // index 0.
  const std::vector<std::string> calls = {"mode 2", "offsetY 0", "show 1 1", "index 0"};
  EXPECT_EQ(box.calls, calls);
  ASSERT_EQ(box.pages.size(), 1u);
  EXPECT_EQ(box.pages[0]->ChildCount(), 1 + 3) << "3 kana in one row, then page 0 of the long message";
}

// A layout-mode default format: square 16-pixel cells, four a row, line spacing 2.
TQuboHistoryFormatManager& LayoutFormat(TQuboHistoryFormatManager& m, int32_t height) {
  // Once these sizes are set, the default history reports layout mode, which the next test checks.
  TQuboHistoryFormat& f = m.FindOrAdd("");
  f.fontHeight = 16;
  f.width = 64;
  f.height = height;
  f.lineSpace = 2;
  return m;
}

TEST(LayoutHistory, PacksBlocksIntoHistoryPagesOfTheFormatHeight) {
  FakeGame game;
  game.Put("a.qsb", {Kana(8), Kana(20), Kana(4)});
  TQuboHistoryFormatManager m;
  m.SetPageSource(&game);
  LayoutFormat(m, 100);
  FakeBox box;
  box.data.Cache().SetPageSource(&game);
  // Each block is its rows times 18 (16 plus line spacing 2): 8 kana make 2 rows, 36 pixels. Page
  // height 100 holds 36 + 36 + 18 = 90, so the next 36 starts page 2.
  Record(m, box, "a.qsb", 0);  // two rows: 16 + 2 + 16, + 2 = 36
  Record(m, box, "a.qsb", 0);  // 72 fits in 100
  Record(m, box, "a.qsb", 2);  // one row: 18, 90 still fits
  Record(m, box, "a.qsb", 0);  // 126 does not: a new page
  const TQuboNewHistory& h = m.DefaultHistory();
  ASSERT_TRUE(h.LayoutMode());
  // In layout mode Count() counts history pages, not blocks.
  ASSERT_EQ(h.Count(), 2);
  EXPECT_EQ(h.Pages()[0].Count(), 3);
  EXPECT_EQ(h.Pages()[0].TotalHeight(), 90);
  EXPECT_EQ(h.Pages()[1].TotalHeight(), 36);
  EXPECT_EQ(h.Size(), 126) << "a layout-mode size is pixels";
  EXPECT_EQ(m.HistorySize(""), 126);
  EXPECT_EQ(h.Pages()[0].At(1).pageName, "") << "same page as the block before";
  EXPECT_EQ(h.Pages()[1].At(0).pageName, "a.qsb") << "a history page names its first block";

  // A message longer than a history page: one block per laid-out page, with its range.
  TQuboHistoryFormatManager m2;
  m2.SetPageSource(&game);
  LayoutFormat(m2, 48);
  // At height 48, two rows (36) fit and three (54) do not. So 20 characters split into pages of 8,
  // 8 and 4, each with an inclusive start and end.
  Record(m2, box, "a.qsb", 1);  // 20 characters: pages of 8, 8 and 4
  const TQuboNewHistory& h2 = m2.DefaultHistory();
  ASSERT_EQ(h2.Count(), 3);
  const int32_t ranges[3][3] = {{0, 7, 36}, {8, 15, 36}, {16, 19, 18}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(h2.Pages()[static_cast<size_t>(i)].Count(), 1);
    const auto& b = h2.Pages()[static_cast<size_t>(i)].At(0);
    EXPECT_EQ(b.start, ranges[i][0]);
    EXPECT_EQ(b.end, ranges[i][1]);
    EXPECT_EQ(b.height, ranges[i][2]);
  }
  // From here the maximum keeps at most two history pages, and the oldest goes first.
  m2.DefaultHistory().SetMaxCount(2);
  Record(m2, box, "a.qsb", 2);
  EXPECT_EQ(h2.Count(), 2) << "the maximum counts history pages";
}

TEST(LayoutHistory, RecordsNothingForMissingPagesOrOtherCommands) {
  FakeGame game;
  game.Put("a.qsb", {Kana(4), ""});
  TQuboHistoryFormatManager m;
  m.SetPageSource(&game);
  LayoutFormat(m, 100);
  FakeBox box;
  box.data.Cache().SetPageSource(&game);
  // A missing page, a comment command and an index past the end each record nothing and leave no
  // pending record.
  Record(m, box, "gone.qsb", 0);
  Record(m, box, "a.qsb", 1);
  Record(m, box, "a.qsb", 7);
  EXPECT_EQ(m.DefaultHistory().Size(), 0);
  EXPECT_TRUE(m.DefaultHistory().PendingRecord().pageName.empty());
}

TEST(LayoutHistory, BlocksAreMeasuredWithTheRememberedValuesTheyWillBeShownWith) {
  FakeGame game;
  game.Put("v.qsb", {"<VAR NAME=nosuch>" + Kana(2)});
  TQuboHistoryFormatManager m;
  m.SetPageSource(&game);
  LayoutFormat(m, 1000);
  FakeBox box;
  box.data.Cache().SetPageSource(&game);
  m.Register(box, "v.qsb", "", 0, 0, -1, 0);
  m.Commit("mes");
  // The same 2-kana text measured with the extra text's six kana has 8 characters: two rows, 36,
  // against 18 without.
  m.Register(box, "v.qsb", "nosuch=" + Kana(6), 0, 0, -1, 0);
  m.Commit("mes");
  const TQuboHistData& p = m.DefaultHistory().Pages()[0];
  ASSERT_EQ(p.Count(), 2);
  EXPECT_EQ(p.At(0).height, 18);
  EXPECT_EQ(p.At(1).height, 36);
  EXPECT_EQ(p.At(1).extraText, "nosuch=" + Kana(6));
}

TEST(LayoutHistory, CachedCommandIsKeptByNameAndIndexAndForgottenForAFreshPage) {
  FakeGame game;
  game.Put("a.qsb", {Kana(4)});
  TQuboHistoryFormatManager m;
  m.SetPageSource(&game);
  LayoutFormat(m, 1000);
  FakeBox box;
  box.data.Cache().SetPageSource(&game);
  Record(m, box, "a.qsb", 0);
  // The file changes while the engine keeps its page: the cached document stays in use.
  game.Put("a.qsb", {Kana(8)});
  Record(m, box, "a.qsb", 0);
  // The engine lets the page go and loads it again: the command is read anew.
  game.engine.clear();
  Record(m, box, "a.qsb", 0);
  // Another page object under the same name, even one the source does not call fresh.
  game.Put("a.qsb", {Kana(12)});
  game.engine["a.qsb"] = game.ReadPage("a.qsb");
  Record(m, box, "a.qsb", 0);
  const TQuboHistData& p = m.DefaultHistory().Pages()[0];
  ASSERT_EQ(p.Count(), 4);
  EXPECT_EQ(p.At(0).height, 18);
  EXPECT_EQ(p.At(1).height, 18);
  EXPECT_EQ(p.At(2).height, 36);
  EXPECT_EQ(p.At(3).height, 54);
}

TEST(LayoutHistory, EnginePagesEvictedAndLoadedAgainAreReadAgain) {
  testkit::EngineRig rig;
  auto put = [&](const std::string& name, const std::string& text) {
    TPageBuilder b;
    b.Add(cmdTextIns, 0, {Str(text)});
    rig.AddPage(name, b);
  };
  put("a.qsb", Kana(4));
  TEngineMesPageSource source(rig.engine);
  TQuboHistoryFormatManager m;
  m.SetPageSource(&source);
  LayoutFormat(m, 1000);
  FakeBox box;
  box.data.Cache().SetPageSource(&source);
  Record(m, box, "a.qsb", 0);
  put("a.qsb", Kana(8));
  Record(m, box, "a.qsb", 0);  // the engine still holds the page it loaded
  // Loading kCachedPages + 1 other pages through the engine pushes a.qsb out of its cache.
  for (int i = 0; i < TCallMan::kCachedPages + 1; ++i) {
    put("f" + std::to_string(i) + ".qsb", Kana(1));
    rig.engine.LoadPage("f" + std::to_string(i) + ".qsb", true);
  }
  Record(m, box, "a.qsb", 0);  // evicted: loaded again, and its command read again
  // A missing page adds no block, so the count stays 3.
  Record(m, box, "gone.qsb", 0);
  const TQuboHistData& p = m.DefaultHistory().Pages()[0];
  ASSERT_EQ(p.Count(), 3);
  EXPECT_EQ(p.At(1).height, 18);
  EXPECT_EQ(p.At(2).height, 36);

  TMesDataCacheList cache;
  cache.SetPageSource(&source);
  ASSERT_NE(cache.GetDocument("a.qsb", 0), nullptr);
  // A cache over the engine source also sees the new 8-kana text.
  EXPECT_EQ(cache.GetDocument("a.qsb", 0)->Count(), 8);
  EXPECT_EQ(cache.GetDocument("gone.qsb", 0), nullptr);
}

// A layout-mode history whose pages hold blocks of the given heights, made from its record.
void LoadPages(TQuboNewHistory& h, const std::vector<std::vector<int32_t>>& pages,
               const std::vector<int32_t>& totals = {}) {
  // Writes a version 135 record: no plain entries, zeroed fields, a zero maximum, the format
  // settings (font 16, width 64, height 100, line spacing 2), then the given pages.
  TKoMemoryStream s;
  RecordWriter w(s);
  w.I32(0);  // no plain entries
  w.String("");
  for (int i = 0; i < 4; ++i) w.I32(0);
  w.String("");
  w.I32(0);  // max count
  for (int32_t v : {16, 0, 0, 64, 100, 2}) w.I32(v);
  w.I32(0);
  w.I32(0);
  w.I32(static_cast<int32_t>(pages.size()));
  for (size_t p = 0; p < pages.size(); ++p) {
    w.I32(static_cast<int32_t>(pages[p].size()));
    int32_t total = 0;
    for (size_t b = 0; b < pages[p].size(); ++b) {
      // Only the first block of each page is named. Command index p * 10 + b identifies each block
      // by page and place.
      w.String(b == 0 ? "p" + std::to_string(p) + ".qsb" : "");
      w.I32(static_cast<int32_t>(p * 10 + b));
      w.I32(0);
      w.I32(-1);
      w.I32(pages[p][b]);
      w.String("");
      // The sum is done in unsigned arithmetic, so the damaged heights near INT32_MIN wrap instead
      // of overflowing a signed int.
      total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(pages[p][b]));
    }
    // A given total replaces the computed one, so damaged cases can claim a height the blocks do
    // not add up to.
    w.I32(p < totals.size() ? totals[p] : total);
  }
  w.String("");
  s.SetPosition(0);
  h.LoadFromStream(s, 135);
}

std::vector<int32_t> Ids(const TQuboHistData& d) {
  std::vector<int32_t> ids;
  for (const auto& b : d.Blocks()) ids.push_back(b.commandIndex);
  return ids;
}

TEST(LayoutHistory, WindowsOverPackedPages) {
  TQuboNewHistory h;
  LoadPages(h, {{10, 20}, {30}, {5, 5}});  // pages of 30, 30 and 10 pixels
  // Blocks span 0–10 and 10–30 (page 1), 30–60 (page 2), and 60–65 and 65–70 (page 3).
  ASSERT_TRUE(h.LayoutMode());
  ASSERT_EQ(h.Size(), 70);
  struct Case {
    int32_t first, count;
    std::vector<int32_t> ids;
    int32_t offset;
  } cases[] = {
      {0, 100, {0, 1, 10, 20, 21}, 0},
      {0, 1, {0}, 0},                  // one pixel
      {0, 10, {0}, 0},                 // exactly the first block
      {15, 10, {1}, -5},               // starts inside a block: above the box
      {5, 100, {0, 1, 10, 20, 21}, -5},
      {30, 1, {10}, 0},                // a page boundary
      {69, 1, {21}, -4},               // the last block
      {25, 10, {1, 10}, -15},          // across pages
      {70, 5, {}, 0},                  // no page reaches the window
      {0x7FFFFFF0, 0x7FFFFFF0, {}, 0},
  };
  for (const Case& c : cases) {
    int32_t offset = 99;
    // The offset starts at 99, so each case also proves it is always written, as 0 when nothing is
    // found.
    const TQuboHistData got = h.BlocksInWindow(c.first, c.count, offset);
    EXPECT_EQ(Ids(got), c.ids) << c.first << " +" << c.count;
    EXPECT_EQ(offset, c.offset) << c.first << " +" << c.count;
    for (int32_t i = 0; i < got.Count(); ++i) EXPECT_FALSE(got.At(i).pageName.empty()) << "names are resolved";
  }
}

TEST(LayoutHistory, WindowsOverDamagedPagesShowWhatExists) {
  struct Case {
    std::vector<std::vector<int32_t>> pages;
    std::vector<int32_t> totals;
    int32_t first, count;
  } cases[] = {
      {{{0, -5}}, {100}, 0, 10},          // heights that never reach the window
      {{{}, {10}}, {50, 10}, 0, 10},      // a page without blocks that claims a height
      {{{10}, {}}, {10, 40}, 5, 30},      // the window ends on an empty page
      {{{10, 10}}, {5}, 0, 100},          // a total below the blocks' sum
      {{{-2147483647, -2147483647}}, {0}, 0, 1},
  };
  for (const Case& c : cases) {
    TQuboNewHistory h;
    LoadPages(h, c.pages, c.totals);
    int32_t offset = 0;
    const TQuboHistData got = h.BlocksInWindow(c.first, c.count, offset);
    // For damaged pages only the bounds are checked: no positive offset and no more blocks than
    // the pages hold.
    EXPECT_LE(offset, 0);
    size_t all = 0;
    for (const auto& p : c.pages) all += p.size();
    EXPECT_LE(static_cast<size_t>(got.Count()), all);
  }
}

TEST(LayoutHistory, ShowGivesTheBoxTheWindowAndItsOffset) {
  FakeGame game;
  game.Put("a.qsb", {Kana(8), Kana(4)});
  TQuboHistoryFormatManager m;
  m.SetPageSource(&game);
  LayoutFormat(m, 1000);
  FakeBox box;
  box.data.Cache().SetPageSource(&game);
  box.doc.fontSize = 16;
  box.doc.layoutWidth = 64;
  box.doc.layoutHeight = 200;
  box.doc.lineSpace = 2;
  Record(m, box, "a.qsb", 0);  // 0..36
  Record(m, box, "a.qsb", 1);  // 36..54
  // The window starting at 20 takes both blocks (0–36 and 36–54). In layout mode the box gets
  // build offset -20 instead of a y offset. Rows land at -20 and -2, then the second block at -2 +
  // 18 = 16.
  m.DefaultHistory().Show(20, 100, box);
  const std::vector<std::string> calls = {"mode 2", "buildOffset -20", "show 1 1", "index 0"};
  EXPECT_EQ(box.calls, calls);
  ASSERT_EQ(box.data.Blocks().Count(), 2);
  ASSERT_EQ(box.pages.size(), 1u);
  ASSERT_EQ(box.pages[0]->ChildCount(), 3);
  EXPECT_EQ(box.pages[0]->Row(0)->y, -20);
  EXPECT_EQ(box.pages[0]->Row(2)->y, 16);
}

// ---- Records

TQuboHistoryFormatManager& Filled(TQuboHistoryFormatManager& m, FakeGame& game) {
  game.Put("a.qsb", {Kana(8), Kana(4)});
  FakeBox box;
  box.data.Cache().SetPageSource(&game);
  // The wide format is in layout mode and the default is plain. Each Record goes to both, and wide
  // packs 36 + 18 into a single page of 100.
  TQuboHistoryFormat& f = m.FindOrAdd("wide");
  f.fontHeight = 16;
  f.width = 64;
  f.height = 100;
  f.lineSpace = 2;
  f.History().SetMaxCount(5);
  Record(m, box, "a.qsb", 0, 1);
  Record(m, box, "a.qsb", 1, 0);
  // This registration is never committed, so the saved record must carry a pending record with its
  // extra text.
  m.Register(box, "a.qsb", "v=1", 3, 2, 5, 1);  // left pending
  return m;
}

TEST(HistoryRecords, ManagerRoundTripsByteForByte) {
  FakeGame game;
  TQuboHistoryFormatManager m;
  m.SetPageSource(&game);
  Filled(m, game);
  ASSERT_EQ(m.Find("wide")->History().Count(), 1);
  const std::vector<uint8_t> bytes = Saved(m);
  TQuboHistoryFormatManager back;
  back.SetPageSource(&game);
  TKoMemoryStream in(bytes);
  // Version 140 must consume every byte and save the same bytes again.
  back.LoadFromStream(in, 140);
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_EQ(Saved(back), bytes);
  EXPECT_EQ(back.HistorySize(""), 2);
  EXPECT_EQ(back.HistoryMaxCount("wide"), 5);
  EXPECT_EQ(back.DefaultHistory().PendingRecord().extraText, "v=1");
}

TEST(HistoryRecords, LoadingAListWithoutTheDefaultFormatAddsIt) {
  TKoMemoryStream s;
  RecordWriter w(s);
  // A format count of 0: loading replaces every format, and the default format is then added back
  // empty.
  w.I32(0);
  s.SetPosition(0);
  TQuboHistoryFormatManager m;
  m.FindOrAdd("gone");
  m.LoadFromStream(s, 140);
  EXPECT_EQ(m.Count(), 1);
  EXPECT_NE(m.Find(""), nullptr);
  EXPECT_EQ(m.Find("gone"), nullptr);
  EXPECT_EQ(m.HistorySize(""), 0);
}

// The history record as versions before 113 wrote it.
std::vector<uint8_t> OldHistory() {
  TKoMemoryStream s;
  RecordWriter w(s);
  // The old form is a leading string, the entry count, the names, then the columns: command
  // indexes {4, 5}, page indexes {0, 1}, widths {640, 100} and heights {640, 120}. After that come
  // the pending record b.qsb and the box name.
  w.String("old");
  w.I32(2);
  w.String("a.qsb");
  w.String("");
  for (int32_t v : {4, 5, 0, 1, 640, 100, 640, 120}) w.I32(v);
  w.String("b.qsb");
  for (int32_t v : {6, 2, 320, 80}) w.I32(v);
  w.String("mes");
  return s.Bytes();
}

TEST(HistoryRecords, OldVersionsReadTheirOwnForms) {
  // Below 113: a leading string, entries column by column, ending after the box name.
  TQuboNewHistory h;
  TKoMemoryStream old(OldHistory());
  h.LoadFromStream(old, 112);
  EXPECT_EQ(old.Remaining(), 0);
  ASSERT_EQ(h.Entries().size(), 2u);
  EXPECT_EQ(h.Entries()[1].commandIndex, 5);
  EXPECT_EQ(h.Entries()[1].pageIndex, 1);
  EXPECT_EQ(h.Entries()[1].height, 120);
  EXPECT_EQ(h.PendingRecord().pageName, "b.qsb");
  EXPECT_EQ(h.PendingRecord().boxName, "mes");
  EXPECT_FALSE(h.LayoutMode());

  // A saved game below 135 holds the default history alone, in the old form.
  TQuboHistoryFormatManager m;
  m.FindOrAdd("other");
  TKoMemoryStream game(OldHistory());
  // A game record below 135 replaces all formats with the default history alone, so other is
  // dropped.
  m.LoadGameRecord(game, 110);
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(m.HistorySize(""), 2);
  // The fourth setting becomes the default format's width.
  m.SetDefaultFormatSettings({16, 1, 2, 64, 100, 2});
  EXPECT_EQ(m.Find("")->width, 64);

  // 113 to 123: the newer layout without the extra texts.
  TQuboNewHistory wide;
  LoadPages(wide, {{10, 20}});
  TKoMemoryStream s123;
  {
    RecordWriter w(s123);
    w.I32(1);
    w.String("a.qsb");
    for (int32_t v : {1, 2, 3, 4}) w.I32(v);
    w.String("p.qsb");
    for (int32_t v : {5, 6, 7, 8}) w.I32(v);
    w.String("mes");
    // The 123 form carries the maximum of 3 here. The page's final 30 is its stored total and
    // becomes the history's size.
    w.I32(3);
    for (int32_t v : {16, 0, 0, 64, 100, 2}) w.I32(v);
    w.I32(9);
    w.I32(10);
    w.I32(1);
    w.I32(1);
    w.String("b.qsb");
    for (int32_t v : {1, 0, -1, 30}) w.I32(v);
    w.I32(30);
  }
  s123.SetPosition(0);
  wide.LoadFromStream(s123, 123);
  EXPECT_EQ(s123.Remaining(), 0);
  EXPECT_EQ(wide.Size(), 30);
  EXPECT_EQ(wide.MaxCount(), 3);
  EXPECT_EQ(wide.PendingRecord().end, 10);
}

TEST(HistoryRecords, DamagedRecordsRaiseAndKeepTheFormats) {
  FakeGame game;
  TQuboHistoryFormatManager m;
  m.SetPageSource(&game);
  Filled(m, game);
  const std::vector<uint8_t> bytes = Saved(m);
  TQuboHistoryFormatManager target;
  target.SetPageSource(&game);
  target.FindOrAdd("kept");
  const std::vector<uint8_t> before = Saved(target);
  // Cutting every third byte keeps the run short while still covering prefixes throughout the
  // record.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    TKoMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    EXPECT_THROW(target.LoadFromStream(in, 140), FormatError) << cut;
  }
  // Counts far beyond the bytes: the format count, the first history's entry count.
  for (size_t at : {size_t{0}, size_t{4 + 4 + 24}}) {
    std::vector<uint8_t> bad = bytes;
    const int32_t huge = 0x40000000;
    std::memcpy(bad.data() + at, &huge, 4);
    TKoMemoryStream in(bad);
    EXPECT_THROW(target.LoadFromStream(in, 140), FormatError) << at;
  }
  // None of the refused loads may change the target's formats.
  EXPECT_EQ(Saved(target), before);
  TKoMemoryStream old(OldHistory());
  // The old record cut to 20 bytes must be refused at version 100 as well.
  old.SetSize(20);
  TQuboNewHistory h;
  h.SetPageSource(&game);
  EXPECT_THROW(h.LoadFromStream(old, 100), FormatError);
}

// Checking a game record of each form reads exactly the bytes loading reads and fails where
// loading fails, and changes neither the manager nor its histories.
TEST(HistoryRecords, CheckingAGameRecordReadsAsLoadingDoesAndChangesNothing) {
  FakeGame game;
  TQuboHistoryFormatManager m;
  m.SetPageSource(&game);
  Filled(m, game);
  const std::vector<uint8_t> current = Saved(m);
  TQuboHistoryFormatManager target;
  target.SetPageSource(&game);
  target.FindOrAdd("kept").History().SetMaxCount(7);
  const std::vector<uint8_t> before = Saved(target);
  // Syncing in the Check direction reads the game record as loading does without applying it. The
  // lambda returns the unread bytes, which must match what a real load leaves.
  const auto check = [&](const std::vector<uint8_t>& bytes, int32_t version) {
    TKoMemoryStream in(bytes);
    RecordReader r(in);
    TRecordSync s(r, version, TRecordSync::Direction::Check);
    target.SyncGameRecord(s);
    return in.Remaining();
  };
  for (const auto& [bytes, version] : {std::pair{current, 140}, std::pair{OldHistory(), 110}}) {
    TQuboHistoryFormatManager loaded;
    loaded.SetPageSource(&game);
    TKoMemoryStream in(bytes);
    loaded.LoadGameRecord(in, version);
    EXPECT_EQ(check(bytes, version), in.Remaining()) << version;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_THROW(check(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)), version),
                   FormatError)
          << version << " cut at " << cut;
    }
  }
  EXPECT_EQ(Saved(target), before);
  EXPECT_EQ(target.HistoryMaxCount("kept"), 7);
}

}  // namespace
}  // namespace qubo
