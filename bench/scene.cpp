// The scene's per-tick work at 800 x 600 on 32-bit surfaces:
// - Paint of 500 filled controls with 1, 10 and 100 dirty rectangles of 50 x 30 (placed so
//   that none merge), beside the floor: filling the same dirty area once, row by row;
// - DispatchInput with 1000 controls and the mouse moving every tick (hit test, hover change,
//   mouse-move calls), beside the floor: one containment test per control.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "render/dibx.h"
#include "scene/baselist.h"

using namespace qubo;

namespace {

constexpr int32_t kW = 800, kH = 600;

class TFillControl : public TQuboControl {
 public:
  TFillControl(TQuboBaseList* scene, int32_t colour) : TQuboControl(scene), colour_(colour) {}
  void Paint(TCustomDIBX& s) override {
    s.FillRect(GetBounds(), static_cast<uint32_t>(colour_));
    PaintChildren(s);
  }

 private:
  int32_t colour_;
};

std::vector<TRect> DirtyRects(int n) {
  std::vector<TRect> out;
  for (int i = 0; i < n; ++i) {
    const int32_t x = (i % 10) * 80, y = (i / 10) * 60;
    out.push_back({x, y, x + 50, y + 30});
  }
  return out;
}

void PopulatePaint(TQuboBaseList& scene) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    auto* c = scene.New<TFillControl>(static_cast<int32_t>(rng() & 0xFFFFFF));
    c->SetParent(scene.FrontBase());
    c->SetBounds(static_cast<int32_t>(rng() % (kW - 40)), static_cast<int32_t>(rng() % (kH - 40)), 40, 40);
  }
}

void BM_ScenePaint(benchmark::State& state) {
  TQuboBaseList scene(nullptr, kW, kH);
  scene.SetColor(0x404040);
  PopulatePaint(scene);
  TDIBX screen;
  screen.SetSize(kW, kH, 32);
  const std::vector<TRect> rects = DirtyRects(static_cast<int>(state.range(0)));
  scene.ClearDirty();
  int64_t pixels = 0;
  for (const TRect& r : rects) pixels += int64_t{r.Width()} * r.Height();
  for (auto _ : state) {
    for (const TRect& r : rects) scene.FrontBase()->InvalidateRect(r);
    scene.Paint(screen);
    scene.ClearDirty();
    benchmark::ClobberMemory();
  }
  state.counters["dirty_px"] = static_cast<double>(pixels);
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_ScenePaint)->Arg(1)->Arg(10)->Arg(100);

// The floor: each dirty pixel written once.
void BM_ScenePaintFloorFill(benchmark::State& state) {
  TDIBX screen;
  screen.SetSize(kW, kH, 32);
  const std::vector<TRect> rects = DirtyRects(static_cast<int>(state.range(0)));
  int64_t pixels = 0;
  for (const TRect& r : rects) pixels += int64_t{r.Width()} * r.Height();
  uint32_t value = 0x404040;
  for (auto _ : state) {
    for (const TRect& r : rects) {
      for (int32_t y = r.top; y < r.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(screen.Lock(r.left, y));
        if (row != nullptr) std::fill_n(row, r.Width(), value);
      }
    }
    screen.Unlock();
    ++value;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_ScenePaintFloorFill)->Arg(1)->Arg(10)->Arg(100);

void BM_SceneDispatchInput(benchmark::State& state) {
  TQuboBaseList scene(nullptr, kW, kH);
  std::mt19937 rng(11);
  for (int i = 0; i < 1000; ++i) {
    auto* c = scene.New<TQuboControl>();
    c->SetParent(scene.FrontBase());
    c->SetBounds(static_cast<int32_t>(rng() % (kW - 40)), static_cast<int32_t>(rng() % (kH - 40)), 40, 40);
  }
  int32_t x = 0, y = 0;
  for (auto _ : state) {
    x = (x + 37) % kW, y = (y + 23) % kH;
    scene.MouseMoveTo(x, y);
    scene.DispatchInput(16);
    scene.Events().Clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneDispatchInput);

// The floor: the topmost of 1000 rectangles containing the point, by a plain scan.
void BM_SceneDispatchFloorScan(benchmark::State& state) {
  std::mt19937 rng(11);
  std::vector<TRect> rects;
  for (int i = 0; i < 1000; ++i) {
    const int32_t l = static_cast<int32_t>(rng() % (kW - 40)), t = static_cast<int32_t>(rng() % (kH - 40));
    rects.push_back({l, t, l + 40, t + 40});
  }
  int32_t x = 0, y = 0;
  for (auto _ : state) {
    x = (x + 37) % kW, y = (y + 23) % kH;
    int hit = -1;
    for (int i = static_cast<int>(rects.size()); i-- > 0;) {
      if (rects[static_cast<size_t>(i)].Contains(x, y)) {
        hit = i;
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneDispatchFloorScan);

}  // namespace
