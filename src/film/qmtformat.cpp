// Reading and writing film files through the one walk of qmtformat.h.

#include "film/qmtformat.h"

#include <cstring>
#include <stdexcept>

namespace qubo::film {

namespace {

// Indexed by kind value, so the order must follow TTrackKind: index 3 (kTrackWipe) is named
// "transition". TrackKindName and TrackKindOfName both read this table.
const char* const kKindNames[kTrackKindCount] = {"image", "caption", "box", "transition",
                                                 "sound", "tile",    "particle", "fire"};

// A short read: where, and what was being read.
struct TShortRead {
  int64_t offset;
  std::string what;  // a copy: field names may be built for the one read
};

// A reading visitor for the walks in qmtformat.h: pos_ starts at 0, before the magic, so every
// offset it reports is a file offset, and every read passes through Take.
class TQmtIn {
 public:
  TQmtIn(const uint8_t* data, size_t size) : p_(data), size_(size) {}
  size_t Pos() const { return pos_; }
  size_t Left() const { return size_ - pos_; }
  const uint8_t* Take(size_t n, const char* what) {
    // Checking n against Left() rather than pos_ + n cannot overflow when a stored length is huge.
    if (n > Left()) throw TShortRead{static_cast<int64_t>(pos_), what};
    const uint8_t* b = p_ + pos_;
    pos_ += n;
    return b;
  }
  void I32(const char* name, int32_t& v) {
    const uint8_t* b = Take(4, name);
    // Little-endian: bytes 01 00 00 00 give 1, and FF FF FF FF gives -1.
    v = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  }
  void U8(const char* name, uint8_t& v) { v = *Take(1, name); }
  void F64(const char* name, double& v) {
    const uint8_t* b = Take(8, name);
    uint64_t bits = 0;
    // Walking from b[7] down to b[0] leaves b[0] in the low byte, so the eight bytes are read
    // little-endian.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    std::memcpy(&v, &bits, 8);
  }
  void Raw4(const char* name, uint8_t (&v)[4]) { std::memcpy(v, Take(4, name), 4); }
  void Str(const char* name, TQmtText& v) {
    int32_t n = 0;
    I32(name, n);
    v.bytes.clear();
    v.emptyCount = 0;
    // A count of zero or less is kept in emptyCount, so writing it back restores the same four
    // bytes; for example, -1 is written again as -1.
    if (n <= 0) {
      v.emptyCount = n;
      return;
    }
    // The length is checked against the bytes left before anything is allocated.
    const uint8_t* b = Take(static_cast<size_t>(n), name);
    v.bytes.assign(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
  }

 private:
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
};

class TQmtOut {
 public:
  std::vector<uint8_t> bytes;
  void I32(const char*, const int32_t& v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  void U8(const char*, const uint8_t& v) { bytes.push_back(v); }
  void F64(const char*, const double& v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  void Raw4(const char*, const uint8_t (&v)[4]) { bytes.insert(bytes.end(), v, v + 4); }
  void Str(const char* name, const TQmtText& v) {
    // An empty string writes its stored count back. A non-empty string writes its own length and
    // ignores emptyCount.
    if (v.bytes.empty()) return I32(name, v.emptyCount);
    I32(name, static_cast<int32_t>(v.bytes.size()));
    bytes.insert(bytes.end(), v.bytes.begin(), v.bytes.end());
  }
};

}  // namespace

const char* TrackKindName(int kind) { return kind >= 0 && kind < kTrackKindCount ? kKindNames[kind] : nullptr; }

int TrackKindOfName(const std::string& name) {
  for (int i = 0; i < kTrackKindCount; ++i)
    if (name == kKindNames[i]) return i;
  return -1;
}

int TQmtFile::Version() const {
  if (magic == kCinemaMagic) return 112;
  if (magic == kMotionMagic) return 111;
  return 0;
}

TQmtReadResult ReadQmt(const uint8_t* data, size_t size, TQmtFile& file) {
  // The file is cleared first, so nothing from an earlier read stays, even on failure.
  file = TQmtFile{};
  TQmtReadResult result;
  if (size < static_cast<size_t>(kMagicSize)) {
    result.status = TQmtReadResult::WrongMagic;
    result.what = "no film magic";
    return result;
  }
  file.magic.assign(reinterpret_cast<const char*>(data), kMagicSize);
  const int version = file.Version();
  if (version == 0) {
    result.status = TQmtReadResult::WrongMagic;
    result.what = "no film magic";
    // The magic is set back to the default, so the empty file that is returned still writes as a
    // 112 film.
    file.magic = kCinemaMagic;
    return result;
  }
  TQmtIn in(data, size);
  try {
    in.Take(kMagicSize, "magic");
    WalkQmtHeader(in, file);
    in.I32("track count", file.trackCount);
    // Each track takes at least its kind byte: a count past the end is refused before the
    // list grows.
    if (file.trackCount > 0 && static_cast<size_t>(file.trackCount) > in.Left())
      throw TShortRead{static_cast<int64_t>(in.Pos()) - 4, "track count past the end of the file"};
    for (int32_t i = 0; i < file.trackCount; ++i) {
      // The position of the kind byte, so that a tail starting at an unknown kind includes that
      // byte.
      const size_t at = in.Pos();
      TQmtTrack t;
      in.U8("kind", t.kindByte);
      // Kind() keeps the low seven bits: a kind byte of 0x85 gives 5 (tile) and is walked as a
      // tile record.
      if (t.Kind() >= kTrackKindCount) {
        // A record of unknown length: the tracks read so far are the film.
        file.tail.assign(data + at, data + size);
        return result;
      }
      WalkQmtTrack(in, t, version);
      file.tracks.push_back(std::move(t));
    }
    file.tail.assign(data + in.Pos(), data + size);
  } catch (const TShortRead& e) {
    // Only the magic survives a short read; the header, tracks and tail are dropped.
    const std::string magic = file.magic;
    file = TQmtFile{};
    file.magic = magic;
    result.status = TQmtReadResult::Damaged;
    result.offset = e.offset;
    result.what = "cut short reading " + e.what;
  }
  return result;
}

std::vector<uint8_t> WriteQmt(const TQmtFile& f) {
  TQmtOut out;
  std::string magic = f.magic;
  // Pads the magic with NUL bytes, or cuts it, to exactly 13 bytes.
  magic.resize(kMagicSize, '\0');
  out.bytes.assign(magic.begin(), magic.end());
  // TQmtOut's methods take const references, so the walk only reads fields through this reference.
  auto& file = const_cast<TQmtFile&>(f);  // the walk only reads the fields when writing
  WalkQmtHeader(out, file);
  // The stored count is written, not tracks.size(); after an unknown kind the tail holds the
  // remaining records.
  out.I32("tracks", f.trackCount);
  // Any other magic is walked as version 112, so particle tracks get their repeat byte.
  const int version = f.Version() != 0 ? f.Version() : 112;
  for (TQmtTrack& t : file.tracks) {
    out.U8("kind", t.kindByte);
    WalkQmtTrack(out, t, version);
  }
  out.bytes.insert(out.bytes.end(), f.tail.begin(), f.tail.end());
  return out.bytes;
}

}  // namespace qubo::film
