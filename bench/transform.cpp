// Transformed draws on a 1920 x 1080 frame beside pixman's transformed composites in the same
// run: stretching by 2 and by 0.5 (nearest), rotation by 30 degrees at zoom 1.5 (nearest) and
// the sub-sampled rotation (against pixman's bilinear filter). Counter x_pixman is our time
// over pixman's (below 1 is faster), measured as in bench_render: interleaved batches, the
// best batch of each.
//
// The peers do nearby, not identical, work: pixman maps pixel centres through a projective
// matrix and, for rotation, composites OVER from an x8r8g8b8 source with repeat none (pixels
// outside the source leave the destination, like ours); its bilinear filter takes 4 weighted
// taps per pixel where the smooth rotation averages 4 nearest sub-samples and fades edges.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>

#include "render/dibx.h"

#ifdef QUBO_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace qubo;

namespace {

constexpr int32_t kW = 1920, kH = 1080;

void Fill(TDIBX& s, int32_t w, int32_t h, uint32_t seed) {
  s.SetSize(w, h, 32);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(s.Lock(0, y));
    for (int32_t x = 0; x < w; ++x) row[x] = rng() & 0x00FFFFFF;
  }
}

struct Frames {
  TDIBX dest, half, twice, rot;
  Frames() {
    Fill(dest, kW, kH, 1);
    Fill(half, kW / 2, kH / 2, 2);
    Fill(twice, kW * 2, kH * 2, 3);
    Fill(rot, 1280, 720, 4);
  }
};

Frames& GetFrames() {
  static Frames f;
  return f;
}

template <typename Fn>
double Batch(Fn&& fn) {
  constexpr int kRuns = 4;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRuns;
}

#ifdef QUBO_HAVE_PIXMAN
pixman_image_t* Wrap(TDIBX& s) {
  return pixman_image_create_bits(PIXMAN_x8r8g8b8, s.Width(), s.Height(), reinterpret_cast<uint32_t*>(s.Lock(0, 0)),
                                  s.Pitch());
}

// A pixman job: source image with its transform and filter, composited over the frame.
struct PixJob {
  pixman_image_t* src = nullptr;
  pixman_image_t* dst = nullptr;
  pixman_op_t op = PIXMAN_OP_SRC;
  PixJob(TDIBX& source, TDIBX& dest, const pixman_f_transform& m, pixman_filter_t filter, pixman_op_t o) : op(o) {
    src = Wrap(source);
    dst = Wrap(dest);
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &m);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, filter, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
  }
  ~PixJob() {
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
  void operator()() const { pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH); }
};

// Destination to source: src = A * (dst - centre) + pivot.
pixman_f_transform RotationMatrix(double angle, double scale, double cx, double cy, double px, double py) {
  const double c = std::cos(-angle), s = std::sin(-angle);
  pixman_f_transform m;
  m.m[0][0] = c / scale, m.m[0][1] = -s / scale;
  m.m[1][0] = s / scale, m.m[1][1] = c / scale;
  m.m[0][2] = px - (m.m[0][0] * cx + m.m[0][1] * cy);
  m.m[1][2] = py - (m.m[1][0] * cx + m.m[1][1] * cy);
  m.m[2][0] = 0, m.m[2][1] = 0, m.m[2][2] = 1;
  return m;
}

pixman_f_transform ScaleMatrix(double inv) {
  pixman_f_transform m;
  pixman_f_transform_init_scale(&m, inv, inv);
  return m;
}
#endif

// Times ours in the benchmark loop, then ours and the peer in interleaved batches.
template <typename Fn, typename Peer>
void Compare(benchmark::State& state, Fn&& ours, Peer&& peer) {
  for (auto _ : state) ours();
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
  double a = 1e9, b = 1e9;
  ours();
  peer();
  for (int i = 0; i < 5; ++i) {
    a = std::min(a, Batch(ours));
    b = std::min(b, Batch(peer));
  }
  state.counters["x_pixman"] = a / b;
}

const double kAngle = std::numbers::pi / 6;

TRotateArgs Rotation() {
  TRotateArgs r;
  r.angle = kAngle;
  r.pivotX = 640, r.pivotY = 360;
  r.scaleX = r.scaleY = 1.5;
  return r;
}

void BM_StretchTwice(benchmark::State& state) {
  Frames& f = GetFrames();
  auto ours = [&] { f.dest.StretchDraw(f.dest.BoundsRect(), f.half, 255, false, false, false, f.half.BoundsRect()); };
#ifdef QUBO_HAVE_PIXMAN
  PixJob job(f.half, f.dest, ScaleMatrix(0.5), PIXMAN_FILTER_NEAREST, PIXMAN_OP_SRC);
  Compare(state, ours, job);
#else
  for (auto _ : state) ours();
#endif
}

void BM_StretchHalf(benchmark::State& state) {
  Frames& f = GetFrames();
  auto ours = [&] { f.dest.StretchDraw(f.dest.BoundsRect(), f.twice, 255, false, false, false, f.twice.BoundsRect()); };
#ifdef QUBO_HAVE_PIXMAN
  PixJob job(f.twice, f.dest, ScaleMatrix(2), PIXMAN_FILTER_NEAREST, PIXMAN_OP_SRC);
  Compare(state, ours, job);
#else
  for (auto _ : state) ours();
#endif
}

void BM_Rotate30Zoom15(benchmark::State& state) {
  Frames& f = GetFrames();
  const TRotateArgs r = Rotation();
  auto ours = [&] { f.dest.DrawRotate(kW / 2, kH / 2, 255, false, false, false, r, f.rot); };
#ifdef QUBO_HAVE_PIXMAN
  PixJob job(f.rot, f.dest, RotationMatrix(kAngle, 1.5, kW / 2, kH / 2, 640, 360), PIXMAN_FILTER_NEAREST, PIXMAN_OP_OVER);
  Compare(state, ours, job);
#else
  for (auto _ : state) ours();
#endif
}

void BM_RotateSmooth(benchmark::State& state) {
  Frames& f = GetFrames();
  const TRotateArgs r = Rotation();
  auto ours = [&] { f.dest.DrawRotateSmooth(kW / 2, kH / 2, 255, nullptr, false, false, r, f.rot.BoundsRect(), f.rot); };
#ifdef QUBO_HAVE_PIXMAN
  PixJob job(f.rot, f.dest, RotationMatrix(kAngle, 1.5, kW / 2, kH / 2, 640, 360), PIXMAN_FILTER_BILINEAR,
             PIXMAN_OP_OVER);
  Compare(state, ours, job);
#else
  for (auto _ : state) ours();
#endif
}

BENCHMARK(BM_StretchTwice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30Zoom15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateSmooth)->Unit(benchmark::kMillisecond);

}  // namespace
