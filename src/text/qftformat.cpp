/*
 * Converts between the stored header bytes and typed values, and between 18-byte index entries and
 * glyph records. Every multi-byte field is little-endian, and each getter reads the same offsets
 * that its setter writes. Reading after writing therefore gives back the written values, and bytes
 * no setter touches keep what the file held.
 */
#include "text/qftformat.h"

#include <cstdio>

namespace qubo {

// Widens the 16-bit record fields into the desktop glyph metrics.
platform::GlyphMetrics QftGlyphRecord::Metrics() const {
  platform::GlyphMetrics m;
  m.blackBoxX = width;
  m.blackBoxY = height;
  m.originX = originX;
  m.originY = originY;
  m.cellIncX = advanceX;
  m.cellIncY = advanceY;
  return m;
}

// Stops at the first NUL, or after all 64 bytes when there is none.
std::string QftHeader::Typeface() const {
  std::string s;
  for (size_t i = kTypeface; i < kTypeface + kTypefaceBytes && bytes[i] != 0; ++i) s.push_back(static_cast<char>(bytes[i]));
  return s;
}

// Fills the whole field: short names are padded with zeros so no old bytes remain. A 70-byte name
// keeps its first 63 bytes and a closing 0.
void QftHeader::SetTypeface(std::string_view name) {
  for (size_t i = 0; i < kTypefaceBytes; ++i)
    bytes[kTypeface + i] = i + 1 < kTypefaceBytes && i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
}

namespace {

// Offsets inside the outline text metrics record.
constexpr size_t kTm = 4;
// Offsets are counted from the start of the metrics record (kMetrics). The text metrics part
// starts at kTm, after the record's own size field at 0.
constexpr size_t kOtmEmSquare = 92, kOtmAscent = 96, kOtmDescent = 100, kOtmLineGap = 104, kOtmCapEm = 108,
                 kOtmXHeight = 112, kOtmStrikeSize = 180, kOtmStrikePos = 184, kOtmUnderSize = 188,
                 kOtmUnderPos = 192;

}  // namespace

// Signed fields take the stored 32 bits as two's complement. The text metrics fields from
// firstChar on are single bytes at offsets 44 to 52 of that part.
platform::OutlineTextMetric QftHeader::Metrics() const {
  platform::OutlineTextMetric m;
  // The helpers add kMetrics themselves, so the direct U32 calls below must add it by hand.
  auto i32 = [&](size_t at) { return static_cast<int32_t>(U32(kMetrics + at)); };
  auto u8 = [&](size_t at) { return bytes[kMetrics + at]; };
  platform::TextMetric& t = m.tm;
  t.height = i32(kTm + 0);
  t.ascent = i32(kTm + 4);
  t.descent = i32(kTm + 8);
  t.internalLeading = i32(kTm + 12);
  t.externalLeading = i32(kTm + 16);
  t.aveCharWidth = i32(kTm + 20);
  t.maxCharWidth = i32(kTm + 24);
  t.weight = i32(kTm + 28);
  t.overhang = i32(kTm + 32);
  t.digitizedAspectX = i32(kTm + 36);
  t.digitizedAspectY = i32(kTm + 40);
  t.firstChar = u8(kTm + 44);
  t.lastChar = u8(kTm + 45);
  t.defaultChar = u8(kTm + 46);
  t.breakChar = u8(kTm + 47);
  t.italic = u8(kTm + 48);
  t.underlined = u8(kTm + 49);
  t.struckOut = u8(kTm + 50);
  t.pitchAndFamily = u8(kTm + 51);
  t.charSet = u8(kTm + 52);
  m.emSquare = U32(kMetrics + kOtmEmSquare);
  m.ascent = i32(kOtmAscent);
  m.descent = i32(kOtmDescent);
  m.lineGap = U32(kMetrics + kOtmLineGap);
  m.capEmHeight = U32(kMetrics + kOtmCapEm);
  m.xHeight = U32(kMetrics + kOtmXHeight);
  m.strikeoutSize = U32(kMetrics + kOtmStrikeSize);
  m.strikeoutPosition = i32(kOtmStrikePos);
  m.underscoreSize = i32(kOtmUnderSize);
  m.underscorePosition = i32(kOtmUnderPos);
  return m;
}

void QftHeader::SetMetrics(const platform::OutlineTextMetric& m) {
  // Every value is cut to its low 32 bits before it is stored.
  auto put = [&](size_t at, int64_t v) { PutU32(kMetrics + at, static_cast<uint32_t>(v)); };
  auto put8 = [&](size_t at, uint8_t v) { bytes[kMetrics + at] = v; };
  const platform::TextMetric& t = m.tm;
  // Writes the record size (212) at the start of the record.
  put(0, kQftMetricsSize);
  put(kTm + 0, t.height);
  put(kTm + 4, t.ascent);
  put(kTm + 8, t.descent);
  put(kTm + 12, t.internalLeading);
  put(kTm + 16, t.externalLeading);
  put(kTm + 20, t.aveCharWidth);
  put(kTm + 24, t.maxCharWidth);
  put(kTm + 28, t.weight);
  put(kTm + 32, t.overhang);
  put(kTm + 36, t.digitizedAspectX);
  put(kTm + 40, t.digitizedAspectY);
  put8(kTm + 44, t.firstChar);
  put8(kTm + 45, t.lastChar);
  put8(kTm + 46, t.defaultChar);
  put8(kTm + 47, t.breakChar);
  put8(kTm + 48, t.italic);
  put8(kTm + 49, t.underlined);
  put8(kTm + 50, t.struckOut);
  put8(kTm + 51, t.pitchAndFamily);
  put8(kTm + 52, t.charSet);
  put(kOtmEmSquare, m.emSquare);
  put(kOtmAscent, m.ascent);
  put(kOtmDescent, m.descent);
  put(kOtmLineGap, m.lineGap);
  put(kOtmCapEm, m.capEmHeight);
  put(kOtmXHeight, m.xHeight);
  put(kOtmStrikeSize, m.strikeoutSize);
  put(kOtmStrikePos, m.strikeoutPosition);
  put(kOtmUnderSize, m.underscoreSize);
  put(kOtmUnderPos, m.underscorePosition);
}

// ("Sans", 16, 3) gives "Sans_16_1_1". Only style bits 0 and 1 reach the key.
std::string QftKey(std::string_view typeface, int32_t size, uint8_t style) {
  char tail[48];
  std::snprintf(tail, sizeof tail, "_%d_%d_%d", static_cast<int>(size), style & 1, (style >> 1) & 1);
  return std::string(typeface) + tail;
}

// Reads little-endian pairs. The origin and advance fields are signed, so the bytes FF FF at
// offset 6 give an originX of -1. The 32-bit offset sits at bytes 14 to 17.
void DecodeIndexEntry(const uint8_t* p, uint16_t& code, QftGlyphRecord& g) {
  auto u16 = [&](int at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); };
  code = u16(0);
  g.width = u16(2);
  g.height = u16(4);
  g.originX = static_cast<int16_t>(u16(6));
  g.originY = static_cast<int16_t>(u16(8));
  g.advanceX = static_cast<int16_t>(u16(10));
  g.advanceY = static_cast<int16_t>(u16(12));
  g.offset = p[14] | (uint32_t{p[15]} << 8) | (uint32_t{p[16]} << 16) | (uint32_t{p[17]} << 24);
}

// Writes exactly the layout that DecodeIndexEntry reads, so an entry decoded and encoded again
// keeps its bytes.
void EncodeIndexEntry(uint8_t* p, uint16_t code, const QftGlyphRecord& g) {
  auto put16 = [&](int at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, code);
  put16(2, g.width);
  put16(4, g.height);
  put16(6, static_cast<uint16_t>(g.originX));
  put16(8, static_cast<uint16_t>(g.originY));
  put16(10, static_cast<uint16_t>(g.advanceX));
  put16(12, static_cast<uint16_t>(g.advanceY));
  for (int i = 0; i < 4; ++i) p[14 + i] = static_cast<uint8_t>(g.offset >> (8 * i));
}

}  // namespace qubo
