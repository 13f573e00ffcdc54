// Value bars at 800 x 600: the paint of 40 sliders (tiled bars of 300 pixels over 48-pixel
// cells, thumbs, buttons) and 40 gauges (tiled value and trailing stretches) beside pixman
// compositing the same rectangles from the same cells (Arg 1: after a fill of the screen, as
// beside the scene's whole paint); and thumb drags through the scene's
// dispatch, counting the allocations made per move.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "components/slider.h"
#include "render/dibx.h"
#include "scene/baselist.h"

#if defined(QUBO_HAVE_PIXMAN)
#include <pixman.h>
#endif

// Allocation counter for the drag benchmark (operator new is replaced here).
namespace {
std::atomic<int64_t> gAllocations{0};
// Kept out of line so the compiler does not pair the inlined free with operator new.
[[gnu::noinline]] void* Allocate(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

using namespace qubo;

namespace {

constexpr int32_t kW = 800, kH = 600;
constexpr int kEach = 40;

std::vector<uint8_t> Strip(int32_t cw, int32_t h, int32_t cells, uint32_t ink) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = cw * cells, f.height = h, f.bpp = 24;
  auto img = std::make_shared<TDIBSurface>(f.width, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < f.width; ++x) img->SetPixel(x, y, ink + static_cast<uint32_t>((x % cw) * 3 + y));
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

const std::map<std::string, std::vector<uint8_t>>& Files() {
  static const std::map<std::string, std::vector<uint8_t>> files = {
      {"bar.brx", Strip(48, 8, 2, 0x204060)},
      {"thumb.brx", Strip(16, 16, 3, 0x608020)},
      {"buttons.brx", Strip(12, 12, 6, 0x802040)},
      {"gauge.brx", Strip(40, 10, 2, 0x40A020)},
  };
  return files;
}


// 40 sliders and 40 gauges in two columns of 20 rows of 30 pixels.
struct Scene {
  TComponentScene scene{nullptr, kW, kH};
  std::vector<TQuboSlider*> sliders;
  std::vector<TQuboGauge*> gauges;
  Scene() {
    scene.SetBrixFileSource([](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = Files().find(name);
      if (it == Files().end()) return false;
      out = it->second;
      return true;
    });
    for (int i = 0; i < kEach; ++i) {
      const int32_t x = 10 + 400 * (i / 20), y = 30 * (i % 20);
      auto* s = scene.New<TQuboSlider>();
      s->SetParent(scene.FrontBase());
      s->SetName("s" + std::to_string(i));
      s->SetLeft(x), s->SetTop(y);
      s->SetPropValue(PR_SOURCE, StrValue("bar.brx"));
      s->SetPropValue(PR_THUMBSOURCE, StrValue("thumb.brx"));
      s->SetPropValue(PR_BUTTONSOURCE, StrValue("buttons.brx"));
      s->SetPropValue(PR_BARSIZE, IntValue(300));
      s->SetPropValue(PR_MAX, IntValue(100));
      s->SetPropValue(PR_VALUE, IntValue(7 + i * 2));
      sliders.push_back(s);
      auto* g = scene.New<TQuboGauge>();
      g->SetParent(scene.FrontBase());
      g->SetName("g" + std::to_string(i));
      g->SetLeft(x + 10), g->SetTop(y + 18);
      g->SetPropValue(PR_SOURCE, StrValue("gauge.brx"));
      g->SetPropValue(PR_BARSIZE, IntValue(320));
      g->SetPropValue(PR_MAX, IntValue(100));
      g->SetPropValue(PR_DELAY, IntValue(1000));
      g->SetPropValue(PR_DURATION, IntValue(100000));
      g->SetValue(90);
      g->SetAnimationTime(0);
      g->Tick();
      g->SetAnimationTime(1000);
      g->SetValue(40 + i % 20);  // a trail of 30 to 50 units
      gauges.push_back(g);
    }
  }
};

// The components' own drawing: each one's Paint over the whole screen.
void BM_PaintValueBars(benchmark::State& state) {
  Scene s;
  TDIBX screen;
  screen.SetSize(kW, kH, 32);
  for (auto _ : state) {
    for (TQuboSlider* c : s.sliders) c->Paint(screen);
    for (TQuboGauge* c : s.gauges) c->Paint(screen);
    benchmark::DoNotOptimize(screen.GetPixel(100, 100));
  }
}
BENCHMARK(BM_PaintValueBars)->Unit(benchmark::kMicrosecond);

// The scene's whole paint of the same screen: the base colour filled, then the components.
void BM_ScenePaintValueBars(benchmark::State& state) {
  Scene s;
  TDIBX screen;
  screen.SetSize(kW, kH, 32);
  for (auto _ : state) {
    s.scene.FrontBase()->InvalidateAll();
    s.scene.Paint(screen);
    s.scene.ClearDirty();
    benchmark::DoNotOptimize(screen.GetPixel(100, 100));
  }
}
BENCHMARK(BM_ScenePaintValueBars)->Unit(benchmark::kMicrosecond);

#if defined(QUBO_HAVE_PIXMAN)
// A pixman image of one cell of a strip.
struct Cell {
  std::vector<uint32_t> bits;
  pixman_image_t* image = nullptr;
  Cell(const TValueStrip& strip, int32_t cell) {
    const int32_t w = strip.CellWidth(), h = strip.CellHeight();
    bits.resize(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        bits[static_cast<size_t>(y) * w + x] = 0xFF000000u | strip.Frame()->surface->GetPixel(cell * w + x, y);
    image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, bits.data(), w * 4);
    pixman_image_set_repeat(image, PIXMAN_REPEAT_NORMAL);
  }
  Cell(const Cell&) = delete;
  ~Cell() { pixman_image_unref(image); }
};

void BM_PaintValueBarsPixman(benchmark::State& state) {
  Scene s;
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH);
  pixman_image_t* dstImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
  const TQuboSlider& s0 = *s.sliders[0];
  const TQuboGauge& g0 = *s.gauges[0];
  Cell bar0(s0.Bar(), 0), bar1(s0.Bar(), 1), gauge0(g0.Bar(), 0), gauge1(g0.Bar(), 1);
  std::vector<std::unique_ptr<Cell>> thumbs, buttons;
  for (int c = 0; c < 3; ++c) thumbs.push_back(std::make_unique<Cell>(s0.Thumb(), c));
  for (int c = 0; c < 6; ++c) buttons.push_back(std::make_unique<Cell>(s0.Buttons(), c));
  struct Op {
    pixman_image_t* src;
    int32_t sx, dx, dy, w, h;
  };
  // The same rectangles the components draw, tiles anchored as theirs.
  std::vector<Op> ops;
  for (const TQuboSlider* sl : s.sliders) {
    const TRect64 bar = sl->BarPlace().rect;
    const int32_t pos = sl->ThumbPos(), len = static_cast<int32_t>(sl->BarLength());
    const int32_t by = static_cast<int32_t>(bar.top), bx = static_cast<int32_t>(bar.left);
    const int32_t th = static_cast<int32_t>(sl->BarThickness());
    ops.push_back({bar1.image, 0, bx, by, pos, th});
    ops.push_back({bar0.image, pos, bx + pos, by, len - pos, th});
    const TRect64 t = sl->ThumbRect();
    ops.push_back({thumbs[0]->image, 0, static_cast<int32_t>(t.left), static_cast<int32_t>(t.top), 16, 16});
    for (int i = 0; i < 2; ++i) {
      const TRect64 b = sl->ButtonRect(i);
      ops.push_back({buttons[static_cast<size_t>(3 * i)]->image, 0, static_cast<int32_t>(b.left),
                     static_cast<int32_t>(b.top), 12, 12});
    }
  }
  for (const TQuboGauge* g : s.gauges) {
    const int32_t f = static_cast<int32_t>(g->FilledLength()), t = static_cast<int32_t>(g->TrailingLength());
    const int32_t x = g->GetAbsLeft(), y = g->GetAbsTop(), h = static_cast<int32_t>(g->BarThickness());
    ops.push_back({gauge0.image, 0, x, y, f, h});
    ops.push_back({gauge1.image, f, x + f, y, t, h});
  }
  const pixman_color_t black{0, 0, 0, 0xFFFF};
  const pixman_box32_t all{0, 0, kW, kH};
  // state.range(0): with the screen filled first, as the scene's paint does.
  for (auto _ : state) {
    if (state.range(0) != 0) pixman_image_fill_boxes(PIXMAN_OP_SRC, dstImage, &black, 1, &all);
    for (const Op& o : ops)
      pixman_image_composite32(PIXMAN_OP_SRC, o.src, nullptr, dstImage, o.sx, 0, 0, 0, o.dx, o.dy, o.w, o.h);
    benchmark::DoNotOptimize(dst[100]);
  }
  pixman_image_unref(dstImage);
}
BENCHMARK(BM_PaintValueBarsPixman)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif

// Thumb drags through the scene's dispatch: each move is one tick's dispatch with the mouse
// on a new place along the bar.
void BM_DragMoves(benchmark::State& state) {
  Scene s;
  TQuboSlider* sl = s.sliders[0];
  const TRect64 t = sl->ThumbRect();
  const int32_t y = static_cast<int32_t>(t.top) + 4;
  s.scene.MouseMoveTo(static_cast<int32_t>(t.left) + 4, y);
  s.scene.DispatchInput(16);
  s.scene.MouseButton(true, true);
  s.scene.DispatchInput(16);
  if (sl->DragState() != SD_THUMB) state.SkipWithError("no drag");
  int64_t moves = 0;
  const int64_t before = gAllocations.load();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      s.scene.MouseMoveTo(20 + static_cast<int32_t>(moves % 331), y);
      s.scene.DispatchInput(16);
      ++moves;
    }
  }
  state.counters["allocs_per_move"] =
      benchmark::Counter(static_cast<double>(gAllocations.load() - before) / static_cast<double>(moves));
  state.SetItemsProcessed(moves);
}
BENCHMARK(BM_DragMoves)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace
