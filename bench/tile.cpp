// Tiles: an 800 x 600 tile of a 64 x 64 frame painted by the component (the texture fill of
// an unscaled, opaque frame, scrolled), beside pixman compositing the same frame with
// PIXMAN_REPEAT_NORMAL over the same rectangle (SRC, the same work: every destination pixel
// copied from the repeated frame). Counter x_pixman is our time over pixman's.
// Also: the stepped drawn-region case over the same area, and a hit sweep of a map image's
// polygon region.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "authoring/brxauthor.h"
#include "components/kinds.h"
#include "components/tile.h"
#include "render/dibx.h"
#include "render/regionshapes.h"
#include "scene/baselist.h"

#ifdef QUBO_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {
using namespace qubo;

// The tile's area and the screen are both 800 x 600, so a 64-pixel frame fits 12.5 times across
// and 9.375 times down, and the right and bottom tiles are cut.
constexpr int32_t kW = 800, kH = 600, kFrame = 64;

// Builds a one-frame, one-layer record image in memory; the pixel value is (x*4)<<16 | (y*4)<<8 |
// 0x40, so x = 63 gives 252 in the top channel, and no channel runs into the next.
std::vector<uint8_t> Frame() {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = kFrame, f.height = kFrame, f.bpp = 24, f.delay = 10;
  auto img = std::make_shared<TDIBSurface>(kFrame, kFrame, 24);
  for (int32_t y = 0; y < kFrame; ++y)
    for (int32_t x = 0; x < kFrame; ++x) img->SetPixel(x, y, static_cast<uint32_t>(x * 4 << 16 | y * 4 << 8 | 0x40));
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

struct Setup {
  Setup() {
    bytes = Frame();
    // Every file request, whatever its name, gets the same bytes; the lambda captures this, so a
    // Setup must stay where it was built.
    scene.SetBrixFileSource([this](const std::string&, std::vector<uint8_t>& out) {
      out = bytes;
      return true;
    });
    tile = scene.New<TQuboTile>();
    tile->SetParent(scene.FrontBase());
    tile->SetSource("t.brx");
    tile->SetBounds(0, 0, kW, kH);
    // The offset 13, 29 is the same source origin pixman is given, so both paints start at the
    // same frame pixel.
    tile->SetScroll(13, 29);
    screen.SetSize(kW, kH, 32);
  }
  std::vector<uint8_t> bytes;
  TComponentScene scene{nullptr, kW, kH};
  TQuboTile* tile = nullptr;
  TDIBX screen;
};

// Wraps the frame's and the screen's pixel memory through their Lock pointers and pitches, then
// times reps SRC composites; without pixman it returns 0, which makes the caller skip the counter.
double PixmanSeconds(TCustomDIBX& frame, TDIBX& screen, int reps) {
#ifdef QUBO_HAVE_PIXMAN
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, frame.Width(), frame.Height(),
                                                 reinterpret_cast<uint32_t*>(frame.Lock(0, 0)), frame.Pitch());
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, screen.Width(), screen.Height(),
                                                 reinterpret_cast<uint32_t*>(screen.Lock(0, 0)), screen.Pitch());
  pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < reps; ++k)
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 13, 29, 0, 0, 0, 0, kW, kH);
  const auto t1 = std::chrono::steady_clock::now();
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return std::chrono::duration<double>(t1 - t0).count();
#else
  (void)frame, (void)screen, (void)reps;
  return 0;
#endif
}

// Only the DrawTiles call is summed into ours; reps records how many runs the pixman timing must
// match.
void BM_TileTexture(benchmark::State& state) {
  Setup s;
  double ours = 0;
  int reps = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    s.tile->DrawTiles(s.screen, s.tile->GetBounds());
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++reps;
    benchmark::ClobberMemory();
  }
  // Pixman runs the same number of times after the loop, so x_pixman above 1 means our paint was
  // slower.
  const double peer = PixmanSeconds(*s.tile->ShownSurface(), s.screen, reps);
  if (peer > 0) state.counters["x_pixman"] = ours / peer;
  state.SetItemsProcessed(int64_t{reps} * kW * kH);
}
BENCHMARK(BM_TileTexture)->Unit(benchmark::kMicrosecond);

void BM_TileDrawnRegions(benchmark::State& state) {
  Setup s;
  // Sets the distance to one frame each way for the stepped case.
  s.tile->SetDistance(kFrame, kFrame);
  TCustomDIBX& frame = *s.tile->ShownSurface();
  // The frame's drawn region becomes two rectangles: its top half, and its bottom half set in by 8
  // pixels.
  frame.DrawRects = {rects::Make(0, 0, kFrame, kFrame / 2), rects::Make(8, kFrame / 2, kFrame - 8, kFrame)};
  for (auto _ : state) {
    s.tile->DrawTiles(s.screen, s.tile->GetBounds());
    benchmark::ClobberMemory();
  }
  frame.DrawRects.clear();
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_TileDrawnRegions)->Unit(benchmark::kMicrosecond);

void BM_RegionHitSweep(benchmark::State& state) {
  const TWindingShape star = TWindingShape::Polygon({{200, 0}, {320, 380}, {0, 140}, {400, 140}, {80, 380}});
  int64_t hits = 0;
  for (auto _ : state) {
    // A step of 4 over 400 x 400 gives 100 x 100 = 10,000 tests per iteration, the count reported
    // as items.
    for (int32_t y = 0; y < 400; y += 4)
      for (int32_t x = 0; x < 400; x += 4) hits += star.Contains(x, y);
    // Keeps the hit total in use, so the Contains calls stay in the timed loop.
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * 100 * 100);
}
BENCHMARK(BM_RegionHitSweep)->Unit(benchmark::kMicrosecond);

}  // namespace
