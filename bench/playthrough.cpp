// Whole games played headless by the player's own host: the virtual clock (16 ms a tick, no
// frame limit) and scripted input, one benchmark per input file. Each reports the ticks of the
// run (read from the end line of its transcript), ticks per second of the whole run and of the
// run after start-up (start-up measured by a one-tick run of the same game just before), and
// the peak resident memory of the run. Every run is played in a child process of its own, so
// that its peak is its own and no run inherits what an earlier one cached: the figure is the
// child's maximum resident size (pages shared with the benchmark count once the child touches
// them; the benchmark's own resident size at the fork is reported beside it).
// Each run also reports its worst ticks: tick_p99_ms and tick_max_ms, the 99th percentile and
// the longest wall time of one tick (input dispatch, engine, scene tick, paint and present),
// as the host measured them. BM_Playthrough1080/<branch> plays the same run with every present
// also scaling the picture to a 1920x1080 window, as a full-screen window's present does.
// Beside them the peer of the same run: a one-page game that waits for a click, played for
// 10000 ticks the same way (the host loop's floor: input, scene tick, present).
//
//   bench_playthrough [benchmark flags] [GAME [INPUT...]]
// GAME defaults to $QUBO_BENCH_GAME, else the demo built beside this program (../demo);
// INPUT to $QUBO_BENCH_INPUTS (separated by ':'), else the demo's scripted runs
// (demo/play/*.input of the source tree).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "authoring/pagebuilder.h"
#include "authoring/projectwriter.h"
#include "host/gamehost.h"

namespace {

using namespace qubo;
namespace fs = std::filesystem;

constexpr int64_t kFloorTicks = 10000;

double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A "VmXXX:" figure of /proc/self/status in kB (-1 when absent).
long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::char_traits<char>::length(key);
  while (std::getline(f, line)) {
    if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return -1;
}

struct TRunResult {
  int exitCode = 0;
  int64_t ticks = -1;  // the tick of the transcript's end line
  std::string end;     // its reason
  double wall = 0;     // seconds
  long peakKb = -1;    // the child's peak resident size
  long beforeKb = -1;  // the benchmark's resident size at the fork
  std::vector<int64_t> tickMicros;  // the wall time of each tick
};

// The window a scaled run presents to (0 x 0: none).
struct TPresentSize {
  int32_t width = 0, height = 0;
};

fs::path Scratch(const std::string& what) {
  static int serial = 0;
  const fs::path p = fs::temp_directory_path() /
                     ("qubo-bench-play-" + std::to_string(::getpid()) + "-" + what + "-" + std::to_string(++serial));
  fs::create_directories(p);
  return p;
}

// One headless run with a fresh save folder; maxTicks < 0: the host's limit.
TRunResult Play(const std::string& game, const std::string& input, int64_t maxTicks, TPresentSize present = {}) {
  const fs::path dir = Scratch("run");
  host::THostOptions o;
  o.games = {game};
  o.headless = true;
  o.inputFile = input;
  o.transcriptFile = (dir / "transcript").string();
  o.saveDir = (dir / "save").string();
  o.maxTicks = maxTicks;
  o.statusLine = false;
  o.tickTimesFile = (dir / "ticks").string();
  o.presentWidth = present.width;
  o.presentHeight = present.height;
  TRunResult r;
  r.beforeKb = StatusKb("VmRSS:");
  std::fflush(nullptr);
  const double w0 = WallSeconds();
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = host::RunGame(o);
    } catch (...) {
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
    r.exitCode = -1;
  } else {
    r.wall = WallSeconds() - w0;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakKb = usage.ru_maxrss;
  }
  std::ifstream t(o.transcriptFile);
  std::string line, last;
  while (std::getline(t, line))
    if (!line.empty()) last = line;
  std::istringstream in(last);
  std::string kind;
  if (in >> r.ticks >> kind && kind == "end") in >> r.end;
  else r.ticks = -1;
  std::ifstream times(o.tickTimesFile);
  for (long long us = 0; times >> us;) r.tickMicros.push_back(us);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return r;
}

void Report(benchmark::State& state, const TRunResult& run, int64_t ticks, double wall, double startup) {
  state.counters["ticks"] = static_cast<double>(ticks);
  state.counters["ticks_per_s"] = static_cast<double>(ticks) / wall;
  if (startup > 0 && wall > startup && ticks > 1)
    state.counters["ticks_per_s_after_startup"] = static_cast<double>(ticks - 1) / (wall - startup);
  if (startup > 0) state.counters["startup_ms"] = startup * 1e3;
  if (run.peakKb >= 0) state.counters["peak_MB"] = static_cast<double>(run.peakKb) / 1024.0;
  if (run.beforeKb >= 0) state.counters["rss_at_fork_MB"] = static_cast<double>(run.beforeKb) / 1024.0;
  if (!run.tickMicros.empty()) {
    std::vector<int64_t> sorted = run.tickMicros;
    std::sort(sorted.begin(), sorted.end());
    // The nearest-rank 99th percentile.
    const size_t rank = (sorted.size() * 99 + 99) / 100;
    state.counters["tick_p99_ms"] = static_cast<double>(sorted[std::max<size_t>(rank, 1) - 1]) / 1e3;
    state.counters["tick_max_ms"] = static_cast<double>(sorted.back()) / 1e3;
  }
  state.SetLabel(run.end);
}

void BM_Playthrough(benchmark::State& state, const std::string& game, const std::string& input,
                    TPresentSize present) {
  TRunResult run;
  double wall = 0, startup = 0;
  int64_t ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const TRunResult first = Play(game, {}, 1, present);
    state.ResumeTiming();
    run = Play(game, input, -1, present);
    if (run.exitCode != 0 || run.ticks < 0 || first.exitCode != 0) {
      state.SkipWithError(("the run failed (exit code " + std::to_string(run.exitCode) + ", start-up run " +
                           std::to_string(first.exitCode) + ") or left no end line in its transcript")
                              .c_str());
      return;
    }
    startup += first.wall, wall += run.wall, ticks += run.ticks;
  }
  const double n = static_cast<double>(state.iterations());
  Report(state, run, static_cast<int64_t>(static_cast<double>(ticks) / n), wall / n, startup / n);
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The peer: a 640x480 game whose only page waits for a click that never comes.
void BM_PlaythroughFloorIdleGame(benchmark::State& state) {
  const fs::path dir = Scratch("floor");
  TProjectFile project;
  project.title = "idle";
  project.startPage = "start.qsb";
  project.screenWidth = 640;
  project.screenHeight = 480;
  WriteBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
  authoring::TPageBuilder start;
  start.Add(cmdWait, 0, {authoring::Expr("@LClick == 0"), authoring::Expr("")});
  WriteBytes(dir / "start.qsb", start.Bytes());
  TRunResult run;
  double wall = 0;
  int64_t ticks = 0;
  for (auto _ : state) {
    run = Play(dir.string(), {}, kFloorTicks);
    if (run.exitCode != 0 || run.ticks < 0) {
      state.SkipWithError("the idle game's run failed");
      break;
    }
    wall += run.wall, ticks += run.ticks;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ticks == 0) return;
  const double n = static_cast<double>(state.iterations());
  Report(state, run, static_cast<int64_t>(static_cast<double>(ticks) / n), wall / n, 0);
}

std::string ProgramFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

std::vector<std::string> Split(const std::string& list, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(list);
  while (std::getline(in, item, sep))
    if (!item.empty()) out.push_back(item);
  return out;
}

std::vector<std::string> DemoInputs() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(QUBO_SOURCE_DIR) / "demo" / "play", ec))
    if (e.path().extension() == ".input") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  const char* envGame = std::getenv("QUBO_BENCH_GAME");
  const char* envInputs = std::getenv("QUBO_BENCH_INPUTS");
  std::string game = !args.empty()              ? args.front()
                     : envGame != nullptr && *envGame ? std::string(envGame)
                                                      : ProgramFolder() + "/../demo";
  std::vector<std::string> inputs = args.size() > 1 ? std::vector<std::string>(args.begin() + 1, args.end())
                                    : envInputs != nullptr && *envInputs ? Split(envInputs, ':')
                                                                         : DemoInputs();
  if (!fs::exists(game)) {
    std::fprintf(stderr, "bench_playthrough: no game at %s\n", game.c_str());
    return 2;
  }
  if (inputs.empty()) std::fprintf(stderr, "bench_playthrough: no input files; only the floor runs\n");
  for (const auto& [name, present] : {std::pair{"BM_Playthrough/", TPresentSize{}},
                                       std::pair{"BM_Playthrough1080/", TPresentSize{1920, 1080}}}) {
    for (const std::string& input : inputs) {
      benchmark::RegisterBenchmark((name + fs::path(input).stem().string()).c_str(), BM_Playthrough, game, input,
                                   present)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::RegisterBenchmark("BM_PlaythroughFloorIdleGame", BM_PlaythroughFloorIdleGame)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
