#pragma once
// MIDI output as the sequencer sees it: a device with one or more ports that takes short
// channel messages and system-exclusive messages. The real device is a software synthesizer
// (platform/fluidmidi.h); tests use a recording fake.
//
// Threads: the sequencer sends from its timer thread while the main thread opens, closes and
// sends resets, so an implementation must accept calls from more than one thread (never two
// at once from the sequencer: it serialises its own calls under its lock).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qubo::platform {

class MidiOut {
 public:
  virtual ~MidiOut() = default;

  // Names of the output ports (host text, ASCII for the built-in synthesizer), in port order.
  virtual std::vector<std::string> PortNames() = 0;

  // Opens a port: 0 ... PortNames().size() - 1, or -1 for the system's default port.
  // False when it cannot be opened; nothing is sent then. Opening an open device reopens it.
  virtual bool Open(int port) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;

  // A channel message: status 0x80-0xEF and its data bytes (unused ones are ignored).
  // Ignored while closed.
  virtual void ShortMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
  // A system-exclusive message, F0 ... F7, whole. Copied before the call returns, so the
  // device never holds the caller's buffer. Ignored while closed.
  virtual void LongMessage(std::span<const uint8_t> bytes) = 0;
  // Silences the device at once: every sounding note ends, sustain pedals are released.
  // Programs and other controllers stay.
  virtual void Reset() = 0;
};

}  // namespace qubo::platform
