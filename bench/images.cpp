// Painting image components on 32-bit surfaces, at 800 x 600 and 1920 x 1080:
// - 200 unzoomed 256 x 256 keyed images plus 50 rotated and zoomed ones, the whole screen
//   repainted (the front base's Paint of every control);
// - beside the floors of the same run: memcpy of as many pixels as the images cover (each
//   image's visible area, overlaps counted every time), and one fill of the screen.
// Counters: drawn pixels per second (images), bytes per second (floors).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "authoring/brxauthor.h"
#include "render/dibx.h"
#include "render/pixelstore.h"
#include "scene/baselist.h"
#include "components/image.h"

using namespace qubo;

namespace {

std::vector<uint8_t> PictureBrix() {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = 256, f.height = 256, f.bpp = 24, f.transColor = 0xFF00FF;
  auto img = std::make_shared<TDIBSurface>(256, 256, 24);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const bool hole = (x - 128) * (x - 128) + (y - 128) * (y - 128) < 24 * 24;  // a keyed hole
      img->SetPixel(x, y, hole ? 0xFF00FFu : static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y) << 8 | 0x40);
    }
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

struct TImageScene {
  TImageScene(int32_t w, int32_t h) : scene(nullptr, w, h) {
    scene.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      if (name != "pic.brx") return false;
      out = bytes;
      return true;
    });
    std::mt19937 rng(11);
    for (int i = 0; i < 250; ++i) {
      auto* img = scene.New<TQuboImages>();
      img->SetParent(scene.FrontBase());
      img->SetBounds(static_cast<int32_t>(rng() % static_cast<uint32_t>(w - 128)) - 64,
                     static_cast<int32_t>(rng() % static_cast<uint32_t>(h - 128)) - 64, 1, 1);
      img->SetSource("pic.brx");
      if (i >= 200) {
        img->SetOffsetX(128);
        img->SetOffsetY(128);
        img->SetZoomXReal(0.75L + (rng() % 76) / 100.0L);
        img->SetZoomYReal(0.75L + (rng() % 76) / 100.0L);
        img->SetAngle((rng() % 628) / 100.0L);
      }
      const TRect r = IntersectRect(img->DrawBounds(), TRect{0, 0, w, h});
      area += int64_t{r.Width()} * r.Height();
    }
    screen.SetSize(w, h, 32);
    screen.Clear(0x202020);
  }

  std::vector<uint8_t> bytes = PictureBrix();
  TQuboBaseList scene;
  TDIBX screen;
  int64_t area = 0;  // pixels the images cover on screen
};

int32_t Width(const benchmark::State& s) { return static_cast<int32_t>(s.range(0)); }
int32_t Height(const benchmark::State& s) { return static_cast<int32_t>(s.range(1)); }

void BM_ImagesPaint(benchmark::State& state) {
  TImageScene s(Width(state), Height(state));
  for (auto _ : state) {
    s.scene.FrontBase()->Paint(s.screen);
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(s.area), benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: copying as many 32-bit pixels as the images cover.
void BM_ImagesFloorMemcpy(benchmark::State& state) {
  TImageScene s(Width(state), Height(state));
  std::vector<uint32_t> from(static_cast<size_t>(s.area)), to(static_cast<size_t>(s.area));
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint32_t>(i);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(s.area), benchmark::Counter::kIsIterationInvariantRate);
}

// The floor of one screen: a fill of every pixel.
void BM_ImagesFloorFill(benchmark::State& state) {
  TDIBX screen;
  screen.SetSize(Width(state), Height(state), 32);
  for (auto _ : state) {
    screen.FillRect(screen.BoundsRect(), 0x123456);
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(int64_t{Width(state)} * Height(state)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_ImagesPaint)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImagesFloorMemcpy)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImagesFloorFill)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
