#pragma once
// Standard MIDI files (format 0 and 1) parsed into one list of events, ordered by tick and,
// within a tick, by reading order, each with its absolute time in milliseconds under the
// file's tempo changes. Game files are untrusted: every read is bounded by its chunk and by
// the bytes that exist; a damaged track ends where the damage starts, keeping the events
// read before it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/stream.h"

namespace qubo::media {

// Kinds of TMidiMsgEvent::kind.
inline constexpr uint8_t kMidiShort = 0;
inline constexpr uint8_t kMidiSysEx = 1;
inline constexpr uint8_t kMidiMeta = 2;

// Classification of TMidiMsgEvent::type.
enum MidiEventType : uint8_t {
  kMtOther = 0,
  kMtNoteOn = 1,
  kMtNoteOff = 2,
  kMtKeyPressure = 3,
  kMtControl = 4,
  kMtProgram = 5,
  kMtChannelPressure = 6,
  kMtPitchBend = 7,
  kMtGsReset = 8,
  kMtTempo = 9,
  kMtSequenceNumber = 10,  // meta 0x00 ... 0x07 are 10 ... 17
  kMtText = 11,
  kMtCopyright = 12,
  kMtTrackName = 13,
  kMtInstrument = 14,
  kMtLyric = 15,
  kMtMarker = 16,
  kMtCuePoint = 17,
  kMtEndOfTrack = 18,
  kMtMeta52 = 19,
  kMtTimeSignature = 20,
  kMtKeySignature = 21,
};

struct TMidiMsgEvent {
  int32_t tick = 0;   // absolute position in ticks
  int32_t time = 0;   // absolute time in ms
  int32_t delta = 0;  // delta ticks as read
  int32_t id = 0;     // reading order over all tracks
  int32_t size = 0;   // number of data bytes
  uint8_t kind = kMidiShort;
  uint8_t type = kMtOther;
  int32_t track = 0;
  // Where the bytes are in the owning song's pool (TMidiV::Data). Short message: status and
  // data bytes; system exclusive: the status byte (F0 or F7) and the bytes after the length;
  // meta: FF, the type byte and the data.
  uint32_t offset = 0;
};

// Classifies a message by its bytes (see MidiEventType).
uint8_t ClassifyMidiMessage(uint8_t kind, std::span<const uint8_t> data);

class TMidiV {
 public:
  // Replaces the song by the one in bytes. Never throws for bad data: a file without "MThd"
  // (or with a division that gives no time base) is an empty song; a chunk that is not
  // "MTrk" is skipped; a track ends at its end-of-track event, at the end of its chunk, or
  // at the first byte that cannot be read as an event.
  void Load(std::span<const uint8_t> bytes);
  // The rest of stream (from its position) as the file.
  void Load(TStream& stream);
  void Clear();

  int32_t Format() const { return format_; }
  int32_t TrackCount() const { return trackCount_; }  // as the header says
  int32_t Division() const { return division_; }      // raw header value
  int32_t Length() const { return length_; }          // time of the last event, ms

  const std::vector<TMidiMsgEvent>& Events() const { return events_; }
  std::span<const uint8_t> Data(const TMidiMsgEvent& e) const {
    return {pool_.data() + e.offset, static_cast<size_t>(e.size)};
  }

  // True when the file had no channel-volume controller and sixteen were inserted.
  bool InsertedVolume() const { return insertedVolume_; }

 private:
  void ReadTrack(std::span<const uint8_t> chunk, int32_t track, int32_t& nextId);
  void AddEvent(int64_t tick, int32_t delta, int32_t id, int32_t track, uint8_t kind,
                std::span<const uint8_t> head, std::span<const uint8_t> body);
  void ComputeTimes();
  void InsertVolumes();

  int32_t format_ = 0, trackCount_ = 0, division_ = 0, length_ = 0;
  bool insertedVolume_ = false;
  std::vector<TMidiMsgEvent> events_;
  std::vector<uint8_t> pool_;
};

}  // namespace qubo::media
