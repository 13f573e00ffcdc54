// The message history in layout mode: 10,000 commits of stored messages (each one read again
// from its page's glyph list, expanded and laid out into blocks packed into history pages)
// followed by a CallHist over the last 2,000 pixels built into a box, beside the same 10,000
// messages read with LoadGlyphs and laid out directly (the work a history cannot avoid).
// Message-cache hits, counting heap allocations per hit (operator new is replaced here).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "authoring/glyphlistwriter.h"
#include "authoring/pagebuilder.h"
#include "data/meshistory.h"
#include "support/stream.h"
#include "text/glyphlist.h"
#include "text/layout.h"

namespace {

// Counts calls to the replaced plain and array forms of global operator new. BM_GetDocumentHit
// reads it before and after each lookup, so the difference is the allocations made inside that
// lookup.
uint64_t gAllocs = 0;

// A zero-byte request is passed to malloc as one byte, so a successful call returns a usable
// non-null pointer. When malloc fails, the function throws std::bad_alloc, as operator new is
// required to do.
[[gnu::noinline]] void* Allocate(std::size_t n) {
  ++gAllocs;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

// Every replaced new and delete goes through Allocate or Release, so library allocations are
// counted along with this file's own. The sized deletes ignore the size.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

using namespace qubo;

namespace {

// There are 5 pages of 10 messages, which gives 50 distinct stored messages.
constexpr int kCommits = 10000;
constexpr int kPages = 5;
constexpr int kMessagesPerPage = 10;

// Messages of 40 to 85 characters: kana, kanji, punctuation, a bold run.
std::string Message(int i) {
  // Each message joins 12 to 21 of these parts, taken in rotation starting at kParts[i % 5]. For
  // example, i = 3 joins 15 parts, starting with kParts[3].
  static const char* const kParts[] = {"\x82\xA0\x82\xA2\x82\xA4", "\x8C\x8E\x93\xFA", "\x81\x42",
                                       "<B>\x8E\x84\x82\xCD</B>", "\x82\xA9\x82\xAB\x82\xAD\x82\xAF"};
  std::string s;
  const int n = 12 + i % 10;
  for (int k = 0; k < n; ++k) s += kParts[(i + k) % 5];
  return s;
}

// Parses the markup into a TKoWord, serialises it with SaveGlyphs into a memory stream and returns
// the bytes. These bytes are what each page's text command carries, and what the direct benchmark
// loads back.
std::string Stored(const std::string& markup) {
  TKoWord doc;
  doc.SetText(markup);
  TKoMemoryStream s;
  SaveGlyphs(doc, s);
  return std::string(s.Bytes().begin(), s.Bytes().end());
}

std::string PageName(int p) { return "msg" + std::to_string(p) + ".qsb"; }

// Built once, this source holds 5 pages. Each page holds 10 text-insert commands. stored keeps all
// 50 glyph byte strings in order, at index p * kMessagesPerPage + m.
class Game : public TMesPageSource {
 public:
  Game() {
    for (int p = 0; p < kPages; ++p) {
      authoring::TPageBuilder b;
      for (int m = 0; m < kMessagesPerPage; ++m) {
        stored.push_back(Stored(Message(p * kMessagesPerPage + m)));
        b.Add(cmdTextIns, 0, {authoring::Str(stored.back())});
      }
      auto page = std::make_shared<TPage>();
      page->LoadFromBytes(PageName(p), b.Bytes());
      pages[PageName(p)] = page;
    }
  }
  bool PageExists(const std::string& name) override { return pages.count(name) != 0; }
  TPageRef ReadPage(const std::string& name) override {
    auto it = pages.find(name);
    return it != pages.end() ? it->second : nullptr;
  }
  // This method always reports fresh as false and hands back the same shared page that ReadPage
  // returns.
  TPageRef EnginePage(const std::string& name, bool& fresh) override {
    fresh = false;
    return ReadPage(name);
  }
  std::map<std::string, TPageRef> pages;
  std::vector<std::string> stored;
};

// Layout in this history box happens only in ShowMessageData, which builds into pages with a 640 x
// 480 document. The remaining overrides store an offset or do nothing.
class Box : public THistoryBox {
 public:
  Box() {
    doc.fontSize = 16;
    doc.layoutWidth = 640;
    doc.layoutHeight = 480;
    doc.lineSpace = 2;
  }
  ~Box() override { pages.clear(); }
  std::string BoxName() const override { return "mes"; }
  int32_t BoxWidth() const override { return 640; }
  int32_t BoxHeight() const override { return 480; }
  TQuboNewMesData& MessageData() override { return data; }
  void SetRecordMode(int32_t) override {}
  void SetOffsetY(int32_t) override {}
  void SetBuildOffset(int32_t y) override { offset = y; }
  // Each call clears pages and builds from scratch, starting at the offset last given to
  // SetBuildOffset.
  void ShowMessageData(bool, int32_t) override {
    pages.clear();
    data.Build(doc, pages, false, false, offset);
  }
  void SetIndex(int32_t) override {}
  TQuboNewMesData data;
  TKoWord doc;
  TWdPageList pages;
  int32_t offset = 0;
};

// The pages are built on first use and then shared by all three benchmarks, so their cost stays
// out of the timed loops.
Game& TheGame() {
  static Game game;
  return game;
}

void BM_HistoryCommitsAndCallHist(benchmark::State& state) {
  Game& game = TheGame();
  int64_t rows = 0;
  for (auto _ : state) {
    TQuboHistoryFormatManager m;
    m.SetPageSource(&game);
    // The format with the empty name gets the same font size, box size and line spacing as the
    // Box's document.
    TQuboHistoryFormat& f = m.FindOrAdd("");
    f.fontHeight = 16;
    f.width = 640;
    f.height = 480;
    f.lineSpace = 2;
    Box box;
    // The box's message cache needs the same page source, so that it can read stored glyph lists
    // back by page name.
    box.data.Cache().SetPageSource(&game);
    for (int i = 0; i < kCommits; ++i) {
      // Since 7 and 50 share no factor, every run of 50 commits visits each message exactly once.
      // For example, i = 9 gives 63 % 50 = 13, which is page 1, message 3.
      const int message = (i * 7) % (kPages * kMessagesPerPage);
      m.Register(box, PageName(message / kMessagesPerPage), "", 0, 0, -1, message % kMessagesPerPage);
      // The box name given here matches Box::BoxName().
      m.Commit("mes");
    }
    TQuboNewHistory& h = m.DefaultHistory();
    h.Show(h.Size() - 2000, 2000, box);
    // Only the first built page's children are counted. If no page was built, the count is 0.
    rows += box.pages.empty() ? 0 : box.pages[0]->ChildCount();
  }
  state.counters["rows_shown"] = benchmark::Counter(static_cast<double>(rows) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kCommits);
}
BENCHMARK(BM_HistoryCommitsAndCallHist)->Unit(benchmark::kMillisecond);

// Peer: the same 10,000 messages read from their stored glyph lists and laid out directly.
void BM_DirectLoadGlyphsAndLayout(benchmark::State& state) {
  Game& game = TheGame();
  for (auto _ : state) {
    TKoWord doc;
    doc.fontSize = 16;
    doc.layoutWidth = 640;
    doc.layoutHeight = 480;
    doc.lineSpace = 2;
    int64_t height = 0;
    for (int i = 0; i < kCommits; ++i) {
      // This is the same message sequence as BM_HistoryCommitsAndCallHist, so both benchmarks
      // process identical content.
      const int message = (i * 7) % (kPages * kMessagesPerPage);
      const std::string& bytes = game.stored[static_cast<size_t>(message)];
      TKoMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      // One document is reused across messages, so it is cleared before each load.
      doc.Clear();
      LoadGlyphs(doc, s);
      doc.ExpandVars(0, -1, true);
      TWdPageList pages;
      Layout(doc, pages, 0, -1);
      // The summed heights are passed to DoNotOptimize, which keeps the layout work from being
      // dropped.
      for (auto& p : pages) height += p->Height();
    }
    benchmark::DoNotOptimize(height);
  }
  state.SetItemsProcessed(state.iterations() * kCommits);
}
BENCHMARK(BM_DirectLoadGlyphsAndLayout)->Unit(benchmark::kMillisecond);

// Cache hits over 4 pages x 16 documents, most recent first and least recent first.
void BM_GetDocumentHit(benchmark::State& state) {
  Game& game = TheGame();
  TMesDataCacheList cache;
  cache.SetPageSource(&game);
  // Warms the cache with 4 pages x 10 messages, that is 40 GetDocument calls, before any timing
  // starts.
  for (int p = 0; p < 4; ++p) {
    for (int m = 0; m < kMessagesPerPage; ++m) cache.GetDocument(PageName(p), m);
  }
  // The second name differs from PageName(1) only in letter case. hit_rate counts non-null
  // results, so it shows whether this spelling is found.
  const std::string names[4] = {PageName(0), "MSG1.QSB", PageName(2), PageName(3)};
  uint64_t allocs = 0;
  int64_t hits = 0;
  int k = 0;
  for (auto _ : state) {
    const uint64_t before = gAllocs;
    // k & 3 cycles through the four names, and (k * 3) % 10 gives messages 0, 3, 6, 9, 2, ... The
    // pair of name and message repeats every 20 lookups.
    TKoWord* d = cache.GetDocument(names[k & 3], (k * 3) % kMessagesPerPage);
    allocs += gAllocs - before;
    hits += d != nullptr;
    benchmark::DoNotOptimize(d);
    ++k;
  }
  state.counters["allocs_per_hit"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
  state.counters["hit_rate"] = benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GetDocumentHit);

}  // namespace
