#pragma once
// The pixel font file: a 14-byte magic, a 308-byte header, a zlib-compressed glyph index and
// the glyph bitmaps. The header is kept as its stored bytes with typed accessors, so a reader
// and a writer share one description of every field and a file reads and writes back byte for
// byte (the bytes the player does not interpret included).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/glyphs.h"

namespace qubo {

inline constexpr char kQftMagic[] = "QuboPixelFont";  // 13 letters and the NUL: 14 bytes
inline constexpr int64_t kQftMagicSize = 14;
inline constexpr int64_t kQftHeaderSize = 308;
inline constexpr int64_t kQftIndexStart = kQftMagicSize + kQftHeaderSize;  // 322
inline constexpr int64_t kQftIndexEntrySize = 18;                          // u16 code + record
inline constexpr int64_t kQftMetricsSize = 212;

// "フォントファイルが破壊されています"
inline constexpr const char* kQftDamaged =
    "\x83\x74\x83\x48\x83\x93\x83\x67\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x94\x6A\x89\xF3\x82\xB3\x82\xEA"
    "\x82\xC4\x82\xA2\x82\xDC\x82\xB7";

// One glyph of the index: the desktop glyph metrics narrowed to 16 bits, and where its
// bitmap starts inside the bitmap area.
struct QftGlyphRecord {
  uint16_t width = 0, height = 0;  // black box
  int16_t originX = 0, originY = 0;
  int16_t advanceX = 0, advanceY = 0;
  uint32_t offset = 0;

  platform::GlyphMetrics Metrics() const;
};

// Bytes of one stored bitmap row: the width rounded up to a multiple of 4.
constexpr int64_t QftRowBytes(int64_t width) { return (width + 3) & ~int64_t{3}; }
// Stored bitmap bytes of a glyph (rows bottom first).
constexpr int64_t QftBitmapBytes(const QftGlyphRecord& g) { return int64_t{g.height} * QftRowBytes(g.width); }

// The 308 header bytes (file offset 14).
class QftHeader {
 public:
  static constexpr size_t kIndexSize = 4, kTypeface = 12, kTypefaceBytes = 64, kSize = 76, kStyle = 80,
                          kGlyphCount = 88, kMetrics = 92, kListed = 304;

  std::array<uint8_t, kQftHeaderSize> bytes{};

  uint32_t IndexSize() const { return U32(kIndexSize); }
  void SetIndexSize(uint32_t v) { PutU32(kIndexSize, v); }
  // The typeface up to its first NUL (code page 932).
  std::string Typeface() const;
  // At most 63 bytes are kept so that a NUL always ends the field.
  void SetTypeface(std::string_view name);
  int32_t Size() const { return static_cast<int32_t>(U32(kSize)); }
  void SetSize(int32_t v) { PutU32(kSize, static_cast<uint32_t>(v)); }
  uint8_t Style() const { return bytes[kStyle]; }
  void SetStyle(uint8_t v) { bytes[kStyle] = v; }
  bool Bold() const { return (Style() & 1) != 0; }
  bool Italic() const { return (Style() & 2) != 0; }
  uint32_t GlyphCount() const { return U32(kGlyphCount); }
  void SetGlyphCount(uint32_t v) { PutU32(kGlyphCount, v); }
  uint8_t Listed() const { return bytes[kListed]; }
  void SetListed(uint8_t v) { bytes[kListed] = v; }

  // The outline text metrics record (the 32-bit desktop layout).
  platform::OutlineTextMetric Metrics() const;
  // Writes every field the metrics type holds at its place; the other bytes of the record
  // stay as they are, except the record's own size field (212).
  void SetMetrics(const platform::OutlineTextMetric& m);
  int32_t Ascent() const { return static_cast<int32_t>(U32(kMetrics + 8)); }
  uint32_t StrikeoutSize() const { return U32(kMetrics + 180); }
  int32_t StrikeoutPosition() const { return static_cast<int32_t>(U32(kMetrics + 184)); }
  int32_t UnderscoreSize() const { return static_cast<int32_t>(U32(kMetrics + 188)); }

  uint32_t U32(size_t at) const {
    return bytes[at] | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
           (uint32_t{bytes[at + 3]} << 24);
  }
  void PutU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// The section key: "%s_%d_%d_%d" of typeface, size, bold bit and italic bit.
std::string QftKey(std::string_view typeface, int32_t size, uint8_t style);

// Index entries: code then record, 18 bytes each.
void DecodeIndexEntry(const uint8_t* p, uint16_t& code, QftGlyphRecord& g);
void EncodeIndexEntry(uint8_t* p, uint16_t code, const QftGlyphRecord& g);

}  // namespace qubo
