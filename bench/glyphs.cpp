// Glyphs of 400 distinct kanji at 24 pixels with a border of 2 and a shadow of 2: made cold
// (every glyph rendered by FreeType through the glyph service, then painted) and repainted
// warm (glyphs the text layout holds, painted again without the service). Peers: the glyph
// service's own outline rendering of the same characters (the floor under a cold glyph) and
// memcpy of the painted area (the floor under a repaint).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/ftglyphs.h"
#include "platform/headless.h"
#include "render/dibx.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

namespace {

using namespace qubo;

constexpr int32_t kSize = 24, kBorder = 2, kShadow = 2, kCount = 400;

std::vector<uint16_t> Kanji() {
  std::vector<uint16_t> codes;
  for (uint32_t code = 0x889F; codes.size() < kCount; ++code) {
    const uint32_t trail = code & 0xFF;
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) continue;
    codes.push_back(static_cast<uint16_t>(code));
  }
  return codes;
}

platform::GlyphService* Service() {
  static std::unique_ptr<platform::GlyphService> service = [] {
    platform::FreeTypeGlyphOptions o;
    o.configText = platform::FontconfigTextForFolders(platform::HeadlessGlyphFolders());
    auto s = platform::MakeFreeTypeGlyphService(o);
    return s ? std::move(s) : platform::MakeEmptyGlyphService();
  }();
  return service.get();
}

struct Page {
  TDIBX colour, mask;
  Page() {
    colour.SetSize(1024, 768, 32);
    mask.SetSize(1024, 768, 8);
  }
  TRect Cell(int i) const {
    const int32_t step = kSize + 2 * kBorder + kShadow;
    const int32_t perRow = 1024 / step;
    const int32_t x = (i % perRow) * step, y = (i / perRow) * step;
    return rects::Make(x, y, x + step, y + kSize);
  }
};

void Paint(TFontPixelManager& m, Page& page, const TFontPixel& g, int i, bool decorated = true) {
  TRect r;
  m.PaintGlyph(g, page.colour, page.mask, r, 0x202020, 0x000000, 0xFFFFFF, false, false, decorated ? kShadow : 0,
               decorated ? kBorder : 0, page.Cell(i));
  benchmark::DoNotOptimize(r);
}

// Arg 1: with border and shadow; 0: plain (what the border and shadow cost is the difference).
void BM_GlyphsCold(benchmark::State& state) {
  const bool decorated = state.range(0) != 0;
  const std::vector<uint16_t> codes = Kanji();
  const std::string face = kFontGothic;
  Page page;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<TFontPixelManager>(Service(), nullptr);
    state.ResumeTiming();
    for (int i = 0; i < kCount; ++i) Paint(*m, page, *m->GetGlyph(codes[i], face, 0, kSize), i, decorated);
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GlyphsCold)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_GlyphsWarmRepaint(benchmark::State& state) {
  const std::vector<uint16_t> codes = Kanji();
  TFontPixelManager m(Service(), nullptr);
  std::vector<TFontPixelRef> held;
  for (uint16_t c : codes) held.push_back(m.GetGlyph(c, kFontGothic, 0, kSize));
  Page page;
  const uint64_t before = m.OutlineRequests();
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) Paint(m, page, *held[static_cast<size_t>(i)], i);
  if (m.OutlineRequests() != before) state.SkipWithError("the repaint asked the glyph service");
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GlyphsWarmRepaint)->Unit(benchmark::kMicrosecond);

// Lookups through the cache: 256 glyphs fit, 400 push each other out in turn.
void BM_GlyphsWarmLookup(benchmark::State& state) {
  const std::vector<uint16_t> codes = Kanji();
  const int n = static_cast<int>(state.range(0));
  TFontPixelManager m(Service(), nullptr);
  for (int i = 0; i < n; ++i) m.GetGlyph(codes[i], kFontGothic, 0, kSize);
  const uint64_t before = m.OutlineRequests();
  for (auto _ : state)
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(m.GetGlyph(codes[i], kFontGothic, 0, kSize));
  state.counters["service_calls_per_glyph"] =
      static_cast<double>(m.OutlineRequests() - before) / static_cast<double>(state.iterations() * n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GlyphsWarmLookup)->Arg(256)->Arg(400)->Unit(benchmark::kMicrosecond);

// Peer: the service renders the same characters in the gray format (one request each, as the
// glyph manager makes them), nothing else.
void BM_PeerServiceOutlines(benchmark::State& state) {
  const std::vector<uint16_t> codes = Kanji();
  platform::LogFont lf;
  lf.faceName = kFontGothic;
  lf.charSet = 128;
  lf.height = kSize;
  auto face = Service()->CreateFont(lf);
  if (!face) {
    state.SkipWithError("no standard font");
    return;
  }
  std::vector<uint8_t> buffer;
  platform::GlyphMetrics gm;
  for (auto _ : state)
    for (uint16_t c : codes) benchmark::DoNotOptimize(face->GlyphOutline(c, platform::GlyphFormat::Gray8, gm, &buffer));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PeerServiceOutlines)->Unit(benchmark::kMicrosecond);

// Peer: copying a decorated glyph's box (30 × 30 pixels of colour and mask) per glyph.
void BM_PeerMemcpyBoxes(benchmark::State& state) {
  const int32_t side = kSize + 2 * kBorder + kShadow;
  std::vector<uint8_t> from(static_cast<size_t>(side) * side * 5, 1), to(from.size() * kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) std::memcpy(to.data() + from.size() * static_cast<size_t>(i), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PeerMemcpyBoxes)->Unit(benchmark::kMicrosecond);

}  // namespace
