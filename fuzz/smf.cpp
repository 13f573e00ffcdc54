// Drives the standard MIDI file reader over arbitrary bytes, then plays the song on a device
// that swallows everything: jumps into it, passes of the timer and a repeat. Any crash, any
// exception and any sanitizer report is a finding; so is an event list out of time order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "media/midiplayv.h"
#include "media/midiv.h"
#include "platform/midiout.h"

using namespace qubo;

namespace {

class NullMidiOut : public platform::MidiOut {
 public:
  std::vector<std::string> PortNames() override { return {"null"}; }
  bool Open(int) override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() override { return open_; }
  void ShortMessage(uint8_t status, uint8_t, uint8_t) override { sum_ += status; }
  void LongMessage(std::span<const uint8_t> bytes) override {
    if (bytes.empty()) std::abort();
    sum_ += bytes.size();
  }
  void Reset() override {}

 private:
  bool open_ = false;
  size_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  media::TMidiV song;
  song.Load(bytes);
  const auto& ev = song.Events();
  for (size_t i = 0; i < ev.size(); ++i) {
    const auto& e = ev[i];
    if (i > 0 && (ev[i - 1].time > e.time || ev[i - 1].tick > e.tick)) std::abort();
    if (e.size < 1 || song.Data(e).size() != static_cast<size_t>(e.size)) std::abort();
  }
  if (song.Length() != (ev.empty() ? 0 : ev.back().time)) std::abort();

  NullMidiOut out;
  uint32_t clock = 0;
  media::TMidiPlayV seq(out, media::TMidiPlayV::Timing::Manual, [&] { return clock; });
  seq.Load(bytes);
  seq.Open(-1);
  seq.SetVolume(-2000);
  seq.Play(song.Length() / 2);
  for (int i = 0; i < 50; ++i) {
    clock += 997;
    seq.Pump(clock);
  }
  seq.SetRepeat(true);
  seq.Play(0);
  seq.Advance(3000);
  seq.Close();
  return 0;
}
