// A film of 500 sprite tracks at 800 x 600: applying a frame (SetFrame: every track
// interpolated, its sprite moved) and painting the screen, beside pixman compositing the same
// 500 sprites OVER a cleared 800 x 600 screen. The budget for the film is a quarter of a 60 Hz
// frame (4 ms).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "authoring/brxauthor.h"
#include "authoring/qmtwriter.h"
#include "components/filmlink.h"
#include "components/kinds.h"
#include "film/filmmanager.h"
#include "render/dibx.h"
#include "render/pixelstore.h"

#ifdef QUBO_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace qubo;

namespace {

// Each sprite is 48 pixels square, so a placement coordinate kept below 800 - 48 = 752 (or 600 -
// 48 = 552) leaves the whole sprite on screen.
constexpr int kW = 800, kH = 600, kSprites = 500, kSide = 48;

std::vector<uint8_t> SpriteBrix() {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  // Magenta is the frame's transparent colour, which the corner pixels below take.
  f.width = kSide, f.height = kSide, f.bpp = 24, f.transColor = 0xFF00FF;
  auto img = std::make_shared<TDIBSurface>(kSide, kSide, 24);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      // A 6 x 6 block in the top-left corner is keyed out, so painting has to honour the
      // transparent colour.
      const bool corner = (x < 6 && y < 6);
      // Red grows with x and green with y: at most 47 * 5 = 235, so each stays within its byte;
      // blue is fixed at 0x40.
      img->SetPixel(x, y, corner ? 0xFF00FFu : static_cast<uint32_t>(x * 5) << 16 | static_cast<uint32_t>(y * 5) << 8 | 0x40);
    }
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

struct Placement {
  int32_t x0, y0, x1, y1;
};

// The fixed seed makes every run, and both benchmarks, use the same start and end points.
std::vector<Placement> Places() {
  std::mt19937 rng(5);
  std::vector<Placement> p;
  for (int i = 0; i < kSprites; ++i) {
    auto r = [&](int n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    // A braced list evaluates its items left to right, so the four draws always land in x0, y0,
    // x1, y1 in that order.
    p.push_back({r(kW - kSide), r(kH - kSide), r(kW - kSide), r(kH - kSide)});
  }
  return p;
}

void BM_FilmFrame(benchmark::State& state) {
  TComponentScene scene(nullptr, kW, kH);
  const std::vector<uint8_t> brix = SpriteBrix();
  // Only "s.brx" resolves, to a copy of the sprite file; any other name reports failure.
  scene.SetBrixFileSource([&](const std::string& name, std::vector<uint8_t>& out) {
    if (name != "s.brx") return false;
    out = brix;
    return true;
  });
  std::vector<film::TQmtTrack> tracks;
  for (const Placement& p : Places()) {
    film::TQmtTrack t = authoring::MakeQmtTrack(film::kTrackImage, 0, 600);
    t.source.bytes = "s.brx";
    t.x0 = p.x0, t.y0 = p.y0, t.x1 = p.x1, t.y1 = p.y1;
    tracks.push_back(t);
  }
  film::TFilmManager film(&scene, MakeFilmObject);
  film.LoadFilmBytes(authoring::QmtBytes(authoring::MakeQmt(tracks)), "f.qmt");
  TDIBX screen;
  screen.SetSize(kW, kH, 32);
  int32_t t = 0;
  // Frame 0 is applied and painted once before timing, so the timed loop starts from a scene
  // already built.
  film.SetFrame(t);
  scene.Paint(screen);
  for (auto _ : state) {
    // t runs 1, 2, ..., 599 and then wraps to 0, so the film loops without end.
    t = (t + 1) % 600;
    film.SetFrame(t);
    scene.Tick();
    scene.Paint(screen);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_FilmFrame)->Unit(benchmark::kMillisecond);

#ifdef QUBO_HAVE_PIXMAN
// The same sprites (keyed corner as zero alpha) composited OVER a cleared screen by pixman.
void BM_PixmanSprites(benchmark::State& state) {
  std::vector<uint32_t> sprite(kSide * kSide), dst(kW * kH);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      sprite[static_cast<size_t>(y * kSide + x)] =
          (x < 6 && y < 6) ? 0 : 0xFF000000u | static_cast<uint32_t>(x * 5) << 16 | static_cast<uint32_t>(y * 5) << 8 | 0x40;
  // The stride is in bytes: 48 pixels of 4 bytes each is 192.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, sprite.data(), kSide * 4);
  pixman_image_t* out = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
  const std::vector<Placement> places = Places();
  int32_t t = 0;
  for (auto _ : state) {
    t = (t + 1) % 600;
    // Every byte is set to 0x40, alpha included, before each frame's sprites are drawn.
    std::memset(dst.data(), 0x40, dst.size() * 4);
    for (const Placement& p : places) {
      // The position is interpolated over 599 steps: x0 = 100, x1 = 700 at t = 300 gives 100 +
      // 180000 / 599 = 100 + 300 = 400.
      const int32_t x = p.x0 + t * (p.x1 - p.x0) / 599, y = p.y0 + t * (p.y1 - p.y0) / 599;
      pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, out, 0, 0, 0, 0, x, y, kSide, kSide);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
  pixman_image_unref(src);
  pixman_image_unref(out);
}
BENCHMARK(BM_PixmanSprites)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
