/*
 * Builds Standard MIDI Files in memory. SmfTrack stores each event as an absolute tick plus its
 * raw bytes, with helpers for channel, meta and system-exclusive messages. SmfWriter owns the
 * tracks and, in Bytes, writes the MThd header. For each track it then sorts the events by tick,
 * may append an end-of-track, turns ticks into variable-length deltas and writes an MTrk chunk
 * with its length. Events can therefore be added in any tick order.
 */
#include "authoring/smfwriter.h"

#include <algorithm>

namespace qubo::authoring {

namespace {

// Data bytes keep 7 bits and the channel keeps 4, so key 200 becomes 72 and channel 17 becomes 1.
uint8_t Low7(int v) { return static_cast<uint8_t>(v & 0x7F); }
uint8_t Status(uint8_t high, int channel) { return static_cast<uint8_t>(high | (channel & 0x0F)); }

// Big-endian, most significant of the requested bytes first.
void AppendBe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool IsEndOfTrack(const SmfTrack::Event& e) {
  return e.bytes.size() >= 2 && e.bytes[0] == 0xFF && e.bytes[1] == 0x2F;
}

}  // namespace

// Variable-length quantity: 7-bit groups, most significant first, with the high bit set on all but
// the last. 200 gives 81 48 and 0 gives 00; a 32-bit value needs at most 5 groups.
void AppendVlq(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

SmfTrack& SmfTrack::Add(int32_t tick, std::vector<uint8_t> bytes) {
  // Negative ticks are clamped to 0.
  events_.push_back({std::max(tick, 0), std::move(bytes)});
  return *this;
}

SmfTrack& SmfTrack::NoteOn(int32_t tick, int channel, int key, int velocity) {
  return Add(tick, {Status(0x90, channel), Low7(key), Low7(velocity)});
}
SmfTrack& SmfTrack::NoteOff(int32_t tick, int channel, int key, int velocity) {
  return Add(tick, {Status(0x80, channel), Low7(key), Low7(velocity)});
}
SmfTrack& SmfTrack::Control(int32_t tick, int channel, int controller, int value) {
  return Add(tick, {Status(0xB0, channel), Low7(controller), Low7(value)});
}
SmfTrack& SmfTrack::Program(int32_t tick, int channel, int program) {
  return Add(tick, {Status(0xC0, channel), Low7(program)});
}
SmfTrack& SmfTrack::ChannelPressure(int32_t tick, int channel, int value) {
  return Add(tick, {Status(0xD0, channel), Low7(value)});
}
SmfTrack& SmfTrack::PitchBend(int32_t tick, int channel, int value14) {
  // The 14-bit value is split into low 7 bits first, then high 7, so 8192 gives 00 40.
  return Add(tick, {Status(0xE0, channel), Low7(value14), Low7(value14 >> 7)});
}
SmfTrack& SmfTrack::Channel(int32_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
  // Status bytes C0 to DF (program change and channel pressure) carry one data byte; all other
  // statuses carry two.
  if ((status & 0xE0) == 0xC0) return Add(tick, {status, data1});
  return Add(tick, {status, data1, data2});
}

SmfTrack& SmfTrack::Meta(int32_t tick, uint8_t type, std::span<const uint8_t> data) {
  std::vector<uint8_t> b = {0xFF, type};
  AppendVlq(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return Add(tick, std::move(b));
}
SmfTrack& SmfTrack::Tempo(int32_t tick, uint32_t us) {
  // Three bytes, big-endian: 500000 gives 07 a1 20.
  const uint8_t d[3] = {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)};
  return Meta(tick, 0x51, d);
}
SmfTrack& SmfTrack::TimeSignature(int32_t tick, int numerator, int denominatorPower, int clocks, int notated32) {
  const uint8_t d[4] = {static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominatorPower),
                        static_cast<uint8_t>(clocks), static_cast<uint8_t>(notated32)};
  return Meta(tick, 0x58, d);
}
SmfTrack& SmfTrack::Text(int32_t tick, uint8_t type, const std::string& text) {
  return Meta(tick, type, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
SmfTrack& SmfTrack::SysEx(int32_t tick, std::span<const uint8_t> message) {
  std::vector<uint8_t> b = {0xF0};
  // The length counts only the bytes after the leading F0 of the message; an empty message gives
  // F0 00.
  const auto rest = message.empty() ? message : message.subspan(1);  // after the F0
  AppendVlq(b, static_cast<uint32_t>(rest.size()));
  b.insert(b.end(), rest.begin(), rest.end());
  return Add(tick, std::move(b));
}
SmfTrack& SmfTrack::EndOfTrack(int32_t tick) { return Add(tick, {0xFF, 0x2F, 0x00}); }
SmfTrack& SmfTrack::Raw(int32_t tick, std::span<const uint8_t> bytes) {
  return Add(tick, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

SmfTrack& SmfWriter::AddTrack() { return tracks_.emplace_back(); }

std::vector<uint8_t> SmfWriter::Bytes(const SmfOptions& options) const {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  AppendBe(out, static_cast<uint32_t>(format_), 2);
  AppendBe(out, static_cast<uint32_t>(tracks_.size()), 2);
  AppendBe(out, division_, 2);
  for (const SmfTrack& track : tracks_) {
    std::vector<SmfTrack::Event> events = track.Events();
    // A stable sort keeps events with the same tick in the order they were added.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    const bool hasEnd = std::any_of(events.begin(), events.end(), IsEndOfTrack);
    if (options.addEndOfTrack && !hasEnd) {
      // The added end-of-track sits at the last event's tick, or at 0 for an empty track.
      events.push_back({events.empty() ? 0 : events.back().tick, {0xFF, 0x2F, 0x00}});
    }
    std::vector<uint8_t> body;
    int32_t previous = 0;
    uint8_t running = 0;
    for (const auto& e : events) {
      // Deltas are taken between consecutive sorted ticks, so they are never negative.
      AppendVlq(body, static_cast<uint32_t>(e.tick - previous));
      previous = e.tick;
      size_t from = 0;
      if (!e.bytes.empty()) {
        const uint8_t status = e.bytes[0];
        if (status >= 0x80 && status < 0xF0) {
          // With running status, a channel message that repeats the previous status drops its
          // status byte. Meta, sysex and any other F0-and-above event clear it, so the next
          // channel message writes its status again.
          if (options.runningStatus && status == running) from = 1;
          running = status;
        } else if (status >= 0xF0) {
          running = 0;  // readers differ on whether running status survives these
        }
      }
      body.insert(body.end(), e.bytes.begin() + static_cast<ptrdiff_t>(from), e.bytes.end());
    }
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    AppendBe(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace qubo::authoring
