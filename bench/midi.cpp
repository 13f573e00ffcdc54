// MIDI playback on a dense song (16 channels of notes, expression and pitch bends, about
// 1800 events a second) made with the SMF writer:
//   - BM_SendJitter: the sequencer's timer thread plays the song in real time to a device
//     that stamps every message; lateness = stamp - (start + the event's time). Counters
//     p50_ms, p99_ms and max_ms (target: p99 below 5 ms). Its peer BM_WakeLatencyFloor is
//     a thread waking at 10 ms deadlines on a condition variable, as the timer does: the
//     lateness the operating system alone adds.
//   - BM_FluidRender: FluidSynth renders the song's first seconds in 10 ms blocks driven
//     by the sequencer's manual timing; counter rtf = seconds of audio per second of work.
//     Its peer BM_CopyFloor copies the same number of audio bytes in the same blocks with
//     memcpy: the cost of merely moving the sound.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "authoring/smfwriter.h"
#include "media/midiplayv.h"
#include "media/midiv.h"
#include "platform/audio.h"
#include "platform/fluidmidi.h"

using namespace qubo;

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<uint8_t>& DenseSong() {
  static const std::vector<uint8_t> bytes = [] {
    authoring::SmfWriter w(1, 480);  // 120 beats a minute: 480 ticks = 500 ms
    w.AddTrack().Tempo(0, 500000);
    constexpr int kTicks = 480 * 2 * 12;  // 12 seconds
    for (int ch = 0; ch < 16; ++ch) {
      auto& t = w.AddTrack();
      t.Program(0, ch, ch * 8).Control(0, ch, 7, 90);
      for (int tick = ch; tick < kTicks; tick += 60) {
        const int key = 36 + (tick / 60 + ch * 5) % 48;
        t.NoteOn(tick, ch, key, 70 + ch).NoteOff(tick + 50, ch, key);
      }
      for (int tick = ch; tick < kTicks; tick += 30) t.Control(tick, ch, 11, 64 + (tick / 30) % 64);
      for (int tick = ch; tick < kTicks; tick += 20) t.PitchBend(tick, ch, 8192 + ((tick / 20) % 64 - 32) * 16);
    }
    return w.Bytes();
  }();
  return bytes;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

void Report(benchmark::State& state, const std::vector<double>& late) {
  state.counters["p50_ms"] = Percentile(late, 0.50);
  state.counters["p99_ms"] = Percentile(late, 0.99);
  state.counters["max_ms"] = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
  state.counters["samples"] = static_cast<double>(late.size());
}

// Stamps every short message with the steady clock.
class StampingMidiOut : public platform::MidiOut {
 public:
  std::vector<std::string> PortNames() override { return {"stamp"}; }
  bool Open(int) override { return true; }
  void Close() override {}
  bool IsOpen() override { return true; }
  void ShortMessage(uint8_t, uint8_t, uint8_t) override { stamps.push_back(Clock::now()); }
  void LongMessage(std::span<const uint8_t>) override {}
  void Reset() override {}
  std::vector<Clock::time_point> stamps;
};

constexpr int kJitterSeconds = 3;

void BM_SendJitter(benchmark::State& state) {
  media::TMidiV song;
  song.Load(DenseSong());
  std::vector<int32_t> due;  // times of the channel messages, in sending order
  for (const auto& e : song.Events())
    if (e.kind == media::kMidiShort && e.time < kJitterSeconds * 1000 - 100) due.push_back(e.time);
  std::vector<double> late;
  for (auto _ : state) {
    StampingMidiOut out;
    out.stamps.reserve(due.size() + 64);
    media::TMidiPlayV seq(out, media::TMidiPlayV::Timing::Thread);
    seq.Load(DenseSong());
    seq.Open(-1);
    const auto start = Clock::now();
    seq.Play(0);
    std::this_thread::sleep_for(std::chrono::seconds(kJitterSeconds));
    seq.Stop();
    const size_t n = std::min(due.size(), out.stamps.size());
    for (size_t i = 0; i < n; ++i) {
      const double at = std::chrono::duration<double, std::milli>(out.stamps[i] - start).count();
      late.push_back(at - due[i]);
    }
  }
  Report(state, late);
}
BENCHMARK(BM_SendJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WakeLatencyFloor(benchmark::State& state) {
  std::vector<double> late;
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    auto deadline = Clock::now();
    for (int i = 0; i < kJitterSeconds * 100; ++i) {
      deadline += std::chrono::milliseconds(10);
      cv.wait_until(lock, deadline, [] { return false; });
      late.push_back(std::chrono::duration<double, std::milli>(Clock::now() - deadline).count());
    }
  }
  Report(state, late);
}
BENCHMARK(BM_WakeLatencyFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kRenderSeconds = 10;
constexpr size_t kBlockFrames = platform::kAudioRate / 100;  // 10 ms

void BM_FluidRender(benchmark::State& state) {
  auto synth = platform::FluidMidiOut::Create();
  if (!synth) {
    state.SkipWithError("no General MIDI SoundFont");
    return;
  }
  std::vector<int16_t> block(kBlockFrames * 2);
  double seconds = 0;
  for (auto _ : state) {
    uint32_t clock = 0;
    media::TMidiPlayV seq(*synth, media::TMidiPlayV::Timing::Manual, [&] { return clock; });
    seq.Load(DenseSong());
    seq.Open(-1);
    seq.Play(0);
    for (int i = 0; i < kRenderSeconds * 100; ++i) {
      clock += 10;
      seq.Pump(clock);
      synth->Render(block.data(), kBlockFrames);
      benchmark::DoNotOptimize(block.data());
    }
    seq.Close();
    seconds += kRenderSeconds;
  }
  state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(seconds * platform::kAudioRate * 4));
}
BENCHMARK(BM_FluidRender)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CopyFloor(benchmark::State& state) {
  std::vector<int16_t> source(kBlockFrames * 2, 1000), block(kBlockFrames * 2);
  double seconds = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRenderSeconds * 100; ++i) {
      std::memcpy(block.data(), source.data(), block.size() * sizeof(int16_t));
      benchmark::DoNotOptimize(block.data());
      benchmark::ClobberMemory();
    }
    seconds += kRenderSeconds;
  }
  state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(seconds * platform::kAudioRate * 4));
}
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
