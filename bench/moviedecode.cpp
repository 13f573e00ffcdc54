// Movie decoding as the media library does it for every new picture: decode the next frame
// of an MPEG-4 part 2 movie (a key frame every 12) and convert it to 32-bit BGRA, at 640 x 480
// and 800 x 600. Beside it the decode alone, and memcpy of the same BGRA bytes, the floor.
// The movie is made in the benchmark by FFmpeg's encoder: 48 frames of the test movies'
// number strips, so the decode side is light and the conversion weighs more than in a film.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../tests/platform/mediadecode_fixtures.h"

using namespace qubo;

namespace {

constexpr int kFrames = 48;
constexpr int kFps = 25;

const std::shared_ptr<const testmedia::Bytes>& Movie(int w, int h) {
  static std::shared_ptr<const testmedia::Bytes> small, large;
  auto& slot = w == 640 ? small : large;
  if (!slot) slot = std::make_shared<const testmedia::Bytes>(testmedia::EncodeMovie({"mpeg4", w, h, kFps, kFrames, 12, false}));
  return slot;
}

// Decodes the movie picture by picture; with convert, each picture also goes to BGRA.
void Decode(benchmark::State& state, bool convert) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto bytes = Movie(w, h);
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  auto v = platform::VideoDecoder::Open(testmedia::MemoryInput(bytes));
  int frame = 0;
  for (auto _ : state) {
    const int64_t ms = int64_t{frame} * 1000 / kFps;
    if (v->Advance(ms) != 1) state.SkipWithError("no new picture");
    if (convert) v->CopyCurrent(bgra.data(), w * 4);
    benchmark::DoNotOptimize(bgra.data());
    if (++frame == kFrames) {
      // Back to the start outside the timing: a whole new decoder, as a replay would seek.
      state.PauseTiming();
      v = platform::VideoDecoder::Open(testmedia::MemoryInput(bytes));
      frame = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
}

void BM_MovieDecodeAndConvert(benchmark::State& state) { Decode(state, true); }
void BM_MovieDecodeOnly(benchmark::State& state) { Decode(state, false); }

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) * state.range(1) * 4;
  std::vector<uint8_t> a(n, 1), b(n);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

}  // namespace

BENCHMARK(BM_MovieDecodeAndConvert)->Args({640, 480})->Args({800, 600});
BENCHMARK(BM_MovieDecodeOnly)->Args({640, 480})->Args({800, 600});
BENCHMARK(BM_MemcpyFrame)->Args({640, 480})->Args({800, 600});
