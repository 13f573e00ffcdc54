#pragma once
// A MIDI output that records what it is sent, with the time of a clock the test controls,
// and a clock to hand to the sequencer in manual timing.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/midiout.h"

namespace qubo::testmidi {

struct FakeMidiClock {
  uint32_t now = 100000;  // anywhere but 0, so code that assumes a zero origin shows
  uint32_t operator()() const { return now; }
};

struct MidiSent {
  enum Kind { Short, Long, Reset, Open, Close } kind = Short;
  std::vector<uint8_t> bytes;  // Short: status and both data bytes; Long: the message
  uint32_t at = 0;             // the clock when it was sent
  int port = 0;                // Open
};

class RecordingMidiOut : public platform::MidiOut {
 public:
  explicit RecordingMidiOut(const uint32_t* clock = nullptr, std::vector<std::string> ports = {"Fake"})
      : clock_(clock), ports_(std::move(ports)) {}

  std::vector<std::string> PortNames() override { return ports_; }
  bool Open(int port) override {
    std::lock_guard lock(mu_);
    Record(MidiSent{MidiSent::Open, {}, 0, port});
    open_ = failOpen_ ? false : port >= -1 && port < static_cast<int>(ports_.size());
    return open_;
  }
  void Close() override {
    std::lock_guard lock(mu_);
    Record(MidiSent{MidiSent::Close, {}, 0, 0});
    open_ = false;
  }
  bool IsOpen() override {
    std::lock_guard lock(mu_);
    return open_;
  }
  void ShortMessage(uint8_t status, uint8_t d1, uint8_t d2) override {
    std::lock_guard lock(mu_);
    if (open_) Record(MidiSent{MidiSent::Short, {status, d1, d2}, 0, 0});
  }
  void LongMessage(std::span<const uint8_t> bytes) override {
    std::lock_guard lock(mu_);
    if (open_) Record(MidiSent{MidiSent::Long, {bytes.begin(), bytes.end()}, 0, 0});
  }
  void Reset() override {
    std::lock_guard lock(mu_);
    Record(MidiSent{MidiSent::Reset, {}, 0, 0});
  }

  void FailOpen(bool fail) { failOpen_ = fail; }
  std::vector<MidiSent> Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // The short and long messages only.
  std::vector<MidiSent> Messages() {
    std::lock_guard lock(mu_);
    std::vector<MidiSent> m;
    for (const auto& s : sent_)
      if (s.kind == MidiSent::Short || s.kind == MidiSent::Long) m.push_back(s);
    return m;
  }
  void ClearSent() {
    std::lock_guard lock(mu_);
    sent_.clear();
  }

 private:
  void Record(MidiSent s) {
    s.at = clock_ ? *clock_ : 0;
    sent_.push_back(std::move(s));
  }
  const uint32_t* clock_;
  std::vector<std::string> ports_;
  std::mutex mu_;
  std::vector<MidiSent> sent_;
  bool open_ = false;
  bool failOpen_ = false;
};

}  // namespace qubo::testmidi
