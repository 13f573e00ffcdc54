// Sixteen sounds playing through the media managers on the headless device, 100 ms of output
// per iteration: through the wave output (the mixer fills on the device's pulls) and through
// the media library (one stream per sound), beside the floor of copying the same 16 blocks
// of source bytes with memcpy, in the same run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "media/mediaman.h"
#include "media/mediaman_render.h"
#include "platform/headlessaudio.h"

using namespace qubo;

namespace {

constexpr int kSounds = 16;
constexpr uint32_t kFramesPer100Ms = 4410;

// Ten seconds of noise-like 16-bit stereo 44100 Hz PCM as a wave file in folder.
void WriteNoiseWave(const std::filesystem::path& path) {
  const uint32_t data = 44100 * 4 * 10;
  std::vector<uint8_t> f;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  f.insert(f.end(), {'R', 'I', 'F', 'F'});
  u32(36 + data);
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(176400);
  u16(4);
  u16(16);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  u32(data);
  uint32_t x = 12345;
  for (uint32_t i = 0; i < data; ++i) {
    x = x * 1103515245u + 12345u;
    f.push_back(static_cast<uint8_t>(x >> 16));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

void SixteenSounds(benchmark::State& state, bool useLibrary) {
  const auto dir = std::filesystem::temp_directory_path() / "qubo-bench-mediaman";
  std::filesystem::create_directories(dir);
  WriteNoiseWave(dir / "noise.wav");
  {
    TVirtualClock clock(1000);
    platform::HeadlessAudioDevice device;
    TVrFileManager vfs(std::vector<std::string>{}, dir.string());
    vfs.SetBaseFolder(dir.string());
    TMediaManagers::Options o;
    o.device = &device;
    o.vfs = &vfs;
    o.useLibrary = useLibrary;
    o.soundDelayMs = 100;
    o.deterministic = true;
    TMediaManagers mm(clock, o);
    for (int i = 0; i < kSounds; ++i) {
      TDMediaItem* item = mm.AddSound("noise.wav");
      item->SetAutoRepeat(true);
      item->SetVol(-600);
      item->SetPosition(i * 300);
      item->Play();
    }
    for (auto _ : state) {
      mm.Tick();
      device.MixFrames(kFramesPer100Ms);
      clock.Advance(100);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFramesPer100Ms} * 4 * kSounds);
    state.counters["x realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate);
  }
  std::filesystem::remove_all(dir);
}

void BM_Managers16WaveOut(benchmark::State& state) { SixteenSounds(state, false); }
void BM_Managers16Library(benchmark::State& state) { SixteenSounds(state, true); }

// The floor: the same source bytes (16 × 100 ms of 16-bit stereo) copied with memcpy.
void BM_MemcpyFloor(benchmark::State& state) {
  const size_t blockBytes = kFramesPer100Ms * 4;
  std::vector<uint8_t> src(blockBytes * kSounds * 4, 1), dst(blockBytes);
  size_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSounds; ++i) {
      std::memcpy(dst.data(), src.data() + at, blockBytes);
      at = (at + blockBytes) % (src.size() - blockBytes);
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blockBytes) * kSounds);
}

}  // namespace

BENCHMARK(BM_MemcpyFloor);
BENCHMARK(BM_Managers16WaveOut);
BENCHMARK(BM_Managers16Library);
