// Message markup: SetText of a 2,000-character message with a tag about every 15
// characters (styles, colours, ruby, waits, line breaks), beside libxml2's HTML parser
// reading the same message in UTF-8 into a tree. Both build a document and free it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "support/encoding.h"
#include "text/koword.h"

#ifdef QUBO_HAVE_LIBXML2
#include <libxml/HTMLparser.h>
#endif

using namespace qubo;

namespace {

// Kanji, kana and ASCII words, about 15 characters between tags.
std::string Message() {
  const std::string pieces[] = {
      "Hello there, ",
      "\x8A\xBF\x8E\x9A\x82\xC6\x82\xA9\x82\xC8\x82\xCC\x95\xB6\x8F\xCD",  // 漢字とかなの文章
      "and some more ",
      "\x82\xB1\x82\xEA\x82\xCD\x83\x65\x83\x58\x83\x67\x82\xC5\x82\xB7",  // これはテストです
  };
  const std::string tags[] = {
      "<B>", "</B>", "<FONT COLOR=#FF8000 SIZE=20>", "</FONT>", "<RUBY VALUE=\x82\xA9\x82\xF1>", "</RUBY>",
      "<WAIT VALUE=30>", "</WAIT>", "<BR>", "<I>", "</I>", "<FONT NAME='x y'>", "</FONT>",
  };
  std::string text;
  int chars = 0;
  for (size_t k = 0; chars < 2000; ++k) {
    text += tags[k % std::size(tags)];
    const std::string& p = pieces[k % std::size(pieces)];
    text += p;
    chars += p[0] & 0x80 ? static_cast<int>(p.size() / 2) : static_cast<int>(p.size());
  }
  return text;
}

void BM_SetText(benchmark::State& state) {
  const std::string text = Message();
  TKoWord doc;
  for (auto _ : state) {
    doc.SetText(text);
    benchmark::DoNotOptimize(doc.Count());
  }
  state.counters["glyphs"] = doc.Count();
  state.counters["decorations"] = doc.Decorations().Count();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SetText);

#ifdef QUBO_HAVE_LIBXML2
void ReadWithLibXml2(const std::string& utf8) {
  htmlDocPtr doc = htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  benchmark::DoNotOptimize(doc);
  xmlFreeDoc(doc);
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The median of the time ratios of alternating batches of both parsers, steadier than two
// separate runs on a loaded machine.
void BM_SetTextVsLibXml2Paired(benchmark::State& state) {
  const std::string text = Message();
  const std::string utf8 = Cp932ToUtf8(text);
  TKoWord doc;
  std::vector<double> ratios;
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    for (int round = 0; round < 2; ++round) {
      double t0 = ThreadSeconds();
      for (int k = 0; k < 10; ++k) doc.SetText(text);
      ours += ThreadSeconds() - t0;
      t0 = ThreadSeconds();
      for (int k = 0; k < 10; ++k) ReadWithLibXml2(utf8);
      theirs += ThreadSeconds() - t0;
    }
    if (theirs > 0) ratios.push_back(ours / theirs);
  }
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["vs_libxml2_paired"] = ratios[ratios.size() / 2];
  }
}
BENCHMARK(BM_SetTextVsLibXml2Paired);

void BM_LibXml2HtmlRead(benchmark::State& state) {
  const std::string text = Cp932ToUtf8(Message());
  for (auto _ : state) ReadWithLibXml2(text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibXml2HtmlRead);
#endif

}  // namespace
