#pragma once
// Writes standard MIDI files (format 0 or 1) from events placed at absolute ticks: channel
// messages, tempo and other meta events, system-exclusive messages, and raw bytes for files
// that must be damaged on purpose. Events of a track are written in tick order (events at
// the same tick keep the order they were added), each track closed by an end-of-track event
// unless told otherwise.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qubo::authoring {

class SmfTrack {
 public:
  SmfTrack& NoteOn(int32_t tick, int channel, int key, int velocity);
  SmfTrack& NoteOff(int32_t tick, int channel, int key, int velocity = 0);
  SmfTrack& Control(int32_t tick, int channel, int controller, int value);
  SmfTrack& Program(int32_t tick, int channel, int program);
  SmfTrack& ChannelPressure(int32_t tick, int channel, int value);
  SmfTrack& PitchBend(int32_t tick, int channel, int value14);  // 0 ... 16383, 8192 centre
  // Any channel message (status 0x80-0xEF with its one or two data bytes).
  SmfTrack& Channel(int32_t tick, uint8_t status, uint8_t data1, uint8_t data2 = 0);
  SmfTrack& Tempo(int32_t tick, uint32_t microsecondsPerQuarter);
  SmfTrack& TimeSignature(int32_t tick, int numerator, int denominatorPower, int clocks = 24, int notated32 = 8);
  SmfTrack& Meta(int32_t tick, uint8_t type, std::span<const uint8_t> data);
  SmfTrack& Text(int32_t tick, uint8_t type, const std::string& text);  // meta 0x01-0x07
  // A system-exclusive message given whole, F0 ... F7; written as F0, length, the rest.
  SmfTrack& SysEx(int32_t tick, std::span<const uint8_t> message);
  // An end-of-track event at tick; without one, Bytes() adds it at the last event's tick.
  SmfTrack& EndOfTrack(int32_t tick);
  // Bytes written after the event's delta time as they stand.
  SmfTrack& Raw(int32_t tick, std::span<const uint8_t> bytes);

  struct Event {
    int32_t tick = 0;
    std::vector<uint8_t> bytes;  // the event after its delta time
  };
  const std::vector<Event>& Events() const { return events_; }

 private:
  SmfTrack& Add(int32_t tick, std::vector<uint8_t> bytes);
  std::vector<Event> events_;
};

struct SmfOptions {
  bool runningStatus = false;    // leave out repeated channel statuses
  bool addEndOfTrack = true;     // close tracks that have no end-of-track event
};

class SmfWriter {
 public:
  // division: ticks per quarter note, or an SMPTE value with the top bit set, written as is.
  explicit SmfWriter(int format = 1, uint16_t division = 480) : format_(format), division_(division) {}
  SmfTrack& AddTrack();
  std::vector<SmfTrack>& Tracks() { return tracks_; }
  std::vector<uint8_t> Bytes(const SmfOptions& options = {}) const;

 private:
  int format_;
  uint16_t division_;
  std::vector<SmfTrack> tracks_;
};

// A variable-length quantity (7 bits a byte, most significant first).
void AppendVlq(std::vector<uint8_t>& out, uint32_t value);

}  // namespace qubo::authoring
