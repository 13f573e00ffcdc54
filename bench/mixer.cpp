// The wave-out mixer making blocks of 100 ms with 16 buffers playing (16-bit stereo 44100 Hz,
// mixed at volume 200 so every sample is scaled and saturated), and the same with the
// formats that need conversion, beside the floor of copying the same source bytes with
// memcpy in the same run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "media/wavefile.h"
#include "media/waveout.h"

using namespace qubo;

namespace {

class StillClock : public platform::Clock {
 public:
  uint64_t Milliseconds() override { return 0; }
  uint32_t SystemMilliseconds() override { return 1000; }
  void Sleep(uint32_t) override {}
  platform::LocalDateTime Now() override { return {}; }
};

constexpr int kBuffers = 16;

WaveFormat Format(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat f;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

// Ten seconds of noise-like PCM in format f, repeating.
std::unique_ptr<WaveDecoder> Sound(const WaveFormat& f, uint32_t seed) {
  std::vector<uint8_t> pcm(static_cast<size_t>(f.avgBytesPerSec) * 10);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : pcm) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return std::make_unique<TWaveMemoryDecoder>(f, std::move(pcm));
}

void MixSixteen(benchmark::State& state, const WaveFormat& f) {
  StillClock clock;
  TWavOut out(clock, 100);
  int64_t sourceBytesPerBlock = 0;
  for (int i = 0; i < kBuffers; ++i) {
    TWavBuffer* b = out.AddBuffer(Sound(f, static_cast<uint32_t>(i)));
    b->SetRepeat(true);
    b->SetVolume(200);
    b->Play();
    sourceBytesPerBlock += static_cast<int64_t>(out.BlockFrames()) / (f.samplesPerSec == 22050 ? 2 : 1) * f.blockAlign;
  }
  std::vector<int16_t> block(out.BlockBytes() / 2);
  int64_t silent = 0;
  for (auto _ : state) {
    if (!out.MixBlock(block.data())) ++silent;
    benchmark::DoNotOptimize(block.data());
  }
  if (silent > 0) state.SkipWithError("a block came out silent");
  state.SetBytesProcessed(state.iterations() * sourceBytesPerBlock);
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Mix16Stereo44k16(benchmark::State& state) { MixSixteen(state, Format(2, 44100, 16)); }
void BM_Mix16Mono22k8(benchmark::State& state) { MixSixteen(state, Format(1, 22050, 8)); }
void BM_Mix16Mono44k16(benchmark::State& state) { MixSixteen(state, Format(1, 44100, 16)); }

// The floor: the same source bytes (16 buffers × one block of 16-bit stereo) copied with memcpy.
void BM_MemcpyFloor(benchmark::State& state) {
  const size_t blockBytes = 17640;
  std::vector<uint8_t> src(blockBytes * kBuffers * 4, 1), dst(blockBytes);
  size_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBuffers; ++i) {
      std::memcpy(dst.data(), src.data() + at, blockBytes);
      at = (at + blockBytes) % (src.size() - blockBytes);
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blockBytes) * kBuffers);
}

}  // namespace

BENCHMARK(BM_MemcpyFloor);
BENCHMARK(BM_Mix16Stereo44k16);
BENCHMARK(BM_Mix16Mono44k16);
BENCHMARK(BM_Mix16Mono22k8);
