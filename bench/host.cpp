// Idle cost of the player: a game waiting for a click, run by the player's own host on the
// headless platform but paced by the real clock (so the loop sleeps as it does in a window,
// without the window system's own cost), for 10 s of ticks. The measure is the process's CPU
// time over the run (start-up included) as a share of one core (target: under 2 %). Beside it, its floor: a loop
// that only sleeps the same 15 ms periods.

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "authoring/pagebuilder.h"
#include "authoring/projectwriter.h"
#include "host/gamehost.h"
#include "platform/frames.h"
#include "platform/system.h"

namespace {

using namespace qubo;

// The loop waits 15 ms less the previous gap, so its waits alternate short and long: two
// ticks take about 15 ms, and 1334 ticks about 10 s.
constexpr int64_t kGameTicks = 1334;
constexpr int64_t kSleeps = 667;  // 15 ms each

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A 640x480 game whose start page waits for a click.
std::filesystem::path MakeGame() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qubo-bench-host-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  TProjectFile project;
  project.title = "idle";
  project.startPage = "start.qsb";
  project.screenWidth = 640;
  project.screenHeight = 480;
  WriteBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
  authoring::TPageBuilder start;
  start.Add(cmdWait, 0, {authoring::Expr("@LClick == 0"), authoring::Expr("")});
  WriteBytes(dir / "start.qsb", start.Bytes());
  return dir;
}

void Report(benchmark::State& state, double cpu, double wall) {
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
  state.counters["wall_s"] = wall;
}

void BM_IdleGameWaitingForAClick(benchmark::State& state) {
  const std::filesystem::path dir = MakeGame();
  host::THostOptions o;
  o.games = {dir.string()};
  o.headless = true;
  o.realClock = true;
  o.maxTicks = kGameTicks;
  o.statusLine = false;
  for (auto _ : state) {
    const double c0 = CpuSeconds(), w0 = WallSeconds();
    host::RunGame(o);
    Report(state, CpuSeconds() - c0, WallSeconds() - w0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_IdleGameWaitingForAClick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SleepOnlyLoopFloor(benchmark::State& state) {
  auto clock = platform::MakeSystemClock();
  for (auto _ : state) {
    const double c0 = CpuSeconds(), w0 = WallSeconds();
    for (int64_t i = 0; i < kSleeps; ++i) clock->Sleep(15);
    Report(state, CpuSeconds() - c0, WallSeconds() - w0);
  }
}
BENCHMARK(BM_SleepOnlyLoopFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The headless display's fingerprint of a presented 1920x1080 frame, beside copying the
// same bytes.
std::vector<uint32_t>& Frame1080() {
  static std::vector<uint32_t> pixels = [] {
    std::vector<uint32_t> p(1920 * 1080);
    uint32_t x = 12345;
    for (uint32_t& v : p) v = (x = x * 1103515245u + 12345u);
    return p;
  }();
  return pixels;
}

void BM_HashFrame1080p(benchmark::State& state) {
  const platform::FrameView f{Frame1080().data(), 1920, 1080, 1920 * 4};
  for (auto _ : state) benchmark::DoNotOptimize(platform::HashFrame(f));
  state.SetBytesProcessed(state.iterations() * int64_t{1920 * 1080 * 4});
}
BENCHMARK(BM_HashFrame1080p)->Unit(benchmark::kMicrosecond);

void BM_Memcpy1080pPeer(benchmark::State& state) {
  std::vector<uint32_t> out(1920 * 1080);
  for (auto _ : state) {
    std::memcpy(out.data(), Frame1080().data(), out.size() * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{1920 * 1080 * 4});
}
BENCHMARK(BM_Memcpy1080pPeer)->Unit(benchmark::kMicrosecond);

}  // namespace
