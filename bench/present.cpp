// Presentation of a 1920 x 1080 screen through the screen manager: the whole frame, and ten
// dirty rectangles of 192 x 108 (a tenth of the frame's bytes together), on the headless
// display (which keeps the picture and hashes all of it on every present) and on SDL's
// software renderer with the dummy video driver (texture upload, draw to the window surface,
// present). Beside them memcpy of the same bytes, the floor.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/headless.h"
#include "platform/sdlvideo.h"
#include "render/screenmanager.h"

using namespace qubo;

namespace {

constexpr int32_t kW = 1920, kH = 1080;

std::vector<TRect> TenRects() {
  std::vector<TRect> r;
  for (int32_t i = 0; i < 10; ++i) {
    const int32_t x = (i * 173) % (kW - 192), y = (i * 97) % (kH - 108);
    r.push_back({x, y, x + 192, y + 108});
  }
  return r;
}

void Fill(TScreenManager& s) {
  std::mt19937 rng(1);
  TDIBX& screen = *s.ScreenSurface();
  for (int32_t y = 0; y < kH; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(screen.Lock(0, y));
    for (int32_t x = 0; x < kW; ++x) row[x] = rng() & 0xFFFFFF;
  }
}

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kW) * kH, 1), b(size_t(kW) * kH);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_MemcpyFrame);

void BM_MemcpyTenRects(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kW) * kH, 1), b(size_t(kW) * kH);
  const auto rects = TenRects();
  for (auto _ : state) {
    for (const TRect& r : rects) {
      for (int32_t y = r.top; y < r.bottom; ++y) {
        const size_t at = size_t(y) * kW + size_t(r.left);
        std::memcpy(b.data() + at, a.data() + at, size_t(r.Width()) * 4);
      }
    }
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 10 * 192 * 108 * 4);
}
BENCHMARK(BM_MemcpyTenRects);

void BM_HeadlessPresentFrame(benchmark::State& state) {
  auto p = platform::MakeHeadlessPlatform();
  TScreenManager s(p->GetDisplay(), kW, kH, 0, 0);
  Fill(s);
  for (auto _ : state) s.PresentWhole();
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_HeadlessPresentFrame)->Unit(benchmark::kMillisecond);

void BM_HeadlessPresentTenRects(benchmark::State& state) {
  auto p = platform::MakeHeadlessPlatform();
  TScreenManager s(p->GetDisplay(), kW, kH, 0, 0);
  Fill(s);
  s.PresentWhole();
  const auto rects = TenRects();
  for (auto _ : state) s.Present(rects);
  state.SetBytesProcessed(int64_t(state.iterations()) * 10 * 192 * 108 * 4);
}
BENCHMARK(BM_HeadlessPresentTenRects)->Unit(benchmark::kMillisecond);

// SDL with the dummy driver and the software renderer, a window of the frame's size.
struct SdlRig {
  platform::SdlWindow window;
  std::unique_ptr<platform::Display> display;
  bool ok = false;
  SdlRig() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    display = platform::MakeSdlDisplay(window);
    ok = display->OpenWindow({"", kW, kH});
  }
  ~SdlRig() {
    display.reset();
    window.Destroy();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

void BM_SdlPresentFrame(benchmark::State& state) {
  SdlRig rig;
  if (!rig.ok) {
    state.SkipWithError("no SDL window");
    return;
  }
  TScreenManager s(*rig.display, kW, kH, 0, 0);
  Fill(s);
  for (auto _ : state) s.PresentWhole();
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_SdlPresentFrame)->Unit(benchmark::kMillisecond);

void BM_SdlPresentTenRects(benchmark::State& state) {
  SdlRig rig;
  if (!rig.ok) {
    state.SkipWithError("no SDL window");
    return;
  }
  TScreenManager s(*rig.display, kW, kH, 0, 0);
  Fill(s);
  s.PresentWhole();
  const auto rects = TenRects();
  for (auto _ : state) s.Present(rects);
  state.SetBytesProcessed(int64_t(state.iterations()) * 10 * 192 * 108 * 4);
}
BENCHMARK(BM_SdlPresentTenRects)->Unit(benchmark::kMillisecond);

}  // namespace
