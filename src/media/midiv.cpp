#include "media/midiv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qubo::media {

namespace {

constexpr uint8_t kGsReset[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A variable-length quantity of at most four bytes (28 bits). False when the bytes run out
// or a fourth byte still asks for more.
bool ReadVlq(std::span<const uint8_t> s, size_t& pos, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= s.size()) return false;
    const uint8_t b = s[pos++];
    value = (value << 7) | (b & 0x7Fu);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

constexpr int32_t kMaxI32 = std::numeric_limits<int32_t>::max();

int32_t Saturate(int64_t v) { return v > kMaxI32 ? kMaxI32 : static_cast<int32_t>(v); }

}  // namespace

uint8_t ClassifyMidiMessage(uint8_t kind, std::span<const uint8_t> d) {
  if (d.empty()) return kMtOther;
  if (kind == kMidiMeta) {
    if (d.size() < 2) return kMtOther;
    const uint8_t t = d[1];
    if (t == 0x51) return kMtTempo;
    if (t <= 0x07) return static_cast<uint8_t>(kMtSequenceNumber + t);
    if (t == 0x2F) return kMtEndOfTrack;
    if (t == 0x52) return kMtMeta52;
    if (t == 0x58) return kMtTimeSignature;
    if (t == 0x59) return kMtKeySignature;
    return kMtOther;
  }
  if (kind == kMidiSysEx) {
    if (d.size() == sizeof kGsReset && std::equal(d.begin(), d.end(), kGsReset)) return kMtGsReset;
    return kMtOther;
  }
  switch (d[0] & 0xF0) {
    case 0x90:
      return d.size() >= 3 && d[2] > 0 ? kMtNoteOn : kMtNoteOff;
    case 0x80:
      return kMtNoteOff;
    case 0xA0:
      return kMtKeyPressure;
    case 0xB0:
      return kMtControl;
    case 0xC0:
      return kMtProgram;
    case 0xD0:
      return kMtChannelPressure;
    case 0xE0:
      return kMtPitchBend;
    default:
      return kMtOther;
  }
}

void TMidiV::Clear() {
  format_ = trackCount_ = division_ = length_ = 0;
  insertedVolume_ = false;
  events_.clear();
  pool_.clear();
}

void TMidiV::Load(TStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Remaining()));
  const int64_t got = bytes.empty() ? 0 : stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  Load(bytes);
}

void TMidiV::Load(std::span<const uint8_t> bytes) {
  Clear();
  if (bytes.size() < 14 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) return;
  const uint64_t headerLength = Be32(&bytes[4]);
  format_ = Be16(&bytes[8]);
  trackCount_ = Be16(&bytes[10]);
  division_ = Be16(&bytes[12]);
  // A division of 0, or SMPTE frames without a frame rate or ticks per frame, gives no time
  // base: the song stays empty rather than putting every event at one instant.
  if (division_ == 0) return;
  if (division_ & 0x8000) {
    const int fps = 256 - (division_ >> 8);
    if ((division_ & 0xFF) == 0 || (fps != 24 && fps != 25 && fps != 29 && fps != 30)) return;
  }

  // Tracks begin after the header chunk as long as it says it is (never shorter than the
  // six bytes just read).
  size_t pos = 8 + static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(headerLength, 6), bytes.size()));
  int32_t nextId = 0;
  for (int32_t track = 0; track < trackCount_; ++track) {
    if (pos > bytes.size() || bytes.size() - pos < 8) break;
    const bool isTrack = std::equal(bytes.begin() + static_cast<ptrdiff_t>(pos),
                                    bytes.begin() + static_cast<ptrdiff_t>(pos) + 4, "MTrk");
    const uint64_t length = Be32(&bytes[pos + 4]);
    pos += 8;
    const size_t len = static_cast<size_t>(std::min<uint64_t>(length, bytes.size() - pos));
    if (isTrack && len > 0) ReadTrack(bytes.subspan(pos, len), track, nextId);
    pos += len;
  }

  std::stable_sort(events_.begin(), events_.end(),
                   [](const TMidiMsgEvent& a, const TMidiMsgEvent& b) { return a.tick < b.tick; });
  ComputeTimes();
  InsertVolumes();
}

void TMidiV::AddEvent(int64_t tick, int32_t delta, int32_t id, int32_t track, uint8_t kind,
                      std::span<const uint8_t> head, std::span<const uint8_t> body) {
  TMidiMsgEvent e;
  e.tick = Saturate(tick);
  e.delta = delta;
  e.id = id;
  e.track = track;
  e.kind = kind;
  e.offset = static_cast<uint32_t>(pool_.size());
  e.size = static_cast<int32_t>(head.size() + body.size());
  pool_.insert(pool_.end(), head.begin(), head.end());
  pool_.insert(pool_.end(), body.begin(), body.end());
  e.type = ClassifyMidiMessage(kind, Data(e));
  events_.push_back(e);
}

void TMidiV::ReadTrack(std::span<const uint8_t> s, int32_t track, int32_t& nextId) {
  // The pool's offsets are 32-bit; a track that would grow it past that is cut off.
  constexpr size_t kPoolLimit = std::numeric_limits<uint32_t>::max() - 16;
  size_t pos = 0;
  int64_t tick = 0;
  uint8_t running = 0;  // last channel status; system and meta events leave it alone
  while (pos < s.size()) {
    uint32_t delta = 0;
    if (!ReadVlq(s, pos, delta) || pos >= s.size()) return;
    tick += delta;
    uint8_t status = s[pos];
    if (status < 0x80) {
      if (running == 0) return;  // a data byte with no status to repeat
      status = running;
    } else {
      ++pos;
    }
    if (pool_.size() + s.size() - pos + 3 > kPoolLimit) return;
    const int32_t d = static_cast<int32_t>(delta);
    if (status < 0xF0) {
      const size_t n = (status & 0xE0) == 0xC0 ? 1 : 2;
      if (s.size() - pos < n) return;
      uint8_t msg[3] = {status, s[pos], n == 2 ? s[pos + 1] : uint8_t{0}};
      if (msg[1] >= 0x80 || msg[2] >= 0x80) return;  // a status byte where data belongs
      pos += n;
      running = status;
      AddEvent(tick, d, nextId++, track, kMidiShort, std::span<const uint8_t>(msg, n + 1), {});
    } else if (status == 0xF0 || status == 0xF7) {
      uint32_t len = 0;
      if (!ReadVlq(s, pos, len) || len > s.size() - pos) return;
      const uint8_t head[1] = {status};
      AddEvent(tick, d, nextId++, track, kMidiSysEx, head, s.subspan(pos, len));
      pos += len;
    } else if (status == 0xFF) {
      if (pos >= s.size()) return;
      const uint8_t type = s[pos++];
      uint32_t len = 0;
      if (!ReadVlq(s, pos, len) || len > s.size() - pos) return;
      const uint8_t head[2] = {0xFF, type};
      AddEvent(tick, d, nextId++, track, kMidiMeta, head, s.subspan(pos, len));
      pos += len;
      if (type == 0x2F) return;
    } else {
      return;  // system common and real-time bytes do not belong in a file
    }
  }
}

void TMidiV::ComputeTimes() {
  const bool smpte = (division_ & 0x8000) != 0;
  float smpteMs = 0;
  if (smpte) {
    const int fps = 256 - (division_ >> 8);
    const double rate = fps == 29 ? 29.97 : fps;
    smpteMs = static_cast<float>(1000.0 / (rate * (division_ & 0xFF)));
  }
  uint32_t tempo = 500000;  // microseconds per quarter note
  auto msPerTick = [&] {
    return smpte ? smpteMs : static_cast<float>((1.0 / division_) * tempo / 1000.0);
  };
  float mpt = msPerTick();
  int64_t t = 0;
  int32_t previousTick = 0;
  for (TMidiMsgEvent& e : events_) {
    // The ticks since the previous event ran at the tempo in force before this event; a
    // tempo change takes effect from its own position on.
    const double step = std::nearbyint(static_cast<double>(mpt) * (static_cast<int64_t>(e.tick) - previousTick));
    t = std::min<int64_t>(t + static_cast<int64_t>(std::min(step, 4.0e9)), kMaxI32);
    previousTick = e.tick;
    e.time = static_cast<int32_t>(t);
    if (e.type == kMtTempo && e.size >= 5) {
      const uint8_t* p = pool_.data() + e.offset + 2;
      tempo = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      mpt = msPerTick();
    }
  }
  length_ = events_.empty() ? 0 : events_.back().time;
}

void TMidiV::InsertVolumes() {
  if (events_.empty()) return;
  for (const TMidiMsgEvent& e : events_) {
    if (e.kind != kMidiShort || e.size < 3) continue;
    const uint8_t* p = pool_.data() + e.offset;
    if ((p[0] & 0xF0) == 0xB0 && p[1] == 7) return;
  }
  size_t at = events_.size();
  for (size_t i = 0; i < events_.size(); ++i) {
    const TMidiMsgEvent& e = events_[i];
    if (e.kind == kMidiShort && pool_[e.offset] >= 0x80 && pool_[e.offset] <= 0xAF) {
      at = i;
      break;
    }
  }
  // The inserted events take the position of the event they precede (or of the last one),
  // so the list stays ordered by time.
  const TMidiMsgEvent& where = at < events_.size() ? events_[at] : events_.back();
  const int32_t tick = where.tick, time = where.time;
  int32_t id = 0;
  for (const TMidiMsgEvent& e : events_) id = std::max(id, e.id + 1);
  std::vector<TMidiMsgEvent> volumes(16);
  for (int ch = 0; ch < 16; ++ch) {
    TMidiMsgEvent& v = volumes[static_cast<size_t>(ch)];
    v.tick = tick;
    v.time = time;
    v.id = id + ch;
    v.kind = kMidiShort;
    v.type = kMtControl;
    v.track = 0;
    v.size = 3;
    v.offset = static_cast<uint32_t>(pool_.size());
    pool_.push_back(static_cast<uint8_t>(0xB0 | ch));
    pool_.push_back(7);
    pool_.push_back(127);
  }
  events_.insert(events_.begin() + static_cast<ptrdiff_t>(at), volumes.begin(), volumes.end());
  insertedVolume_ = true;
}

}  // namespace qubo::media
