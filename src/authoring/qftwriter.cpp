/*
 * Builds and serializes pixel font files. WriteQft writes the index entries into fixed-size slots,
 * compresses them at the file's level, and patches the header's index size and glyph count unless
 * the keep flags say otherwise. It then writes the magic, the header, the packed index and the
 * bitmap area, in that order. QftFileOf copies a loaded section field for field with both keep
 * flags set, so the stored header values are written unchanged. QftFontBuilder derives header
 * metrics from the pixel size and appends glyph bitmaps one at a time.
 */
#include "authoring/qftwriter.h"

#include <cstring>

#include "storage/zlibs.h"
#include "support/stream.h"
#include "text/packfonts.h"

namespace qubo {

std::vector<uint8_t> WriteQft(const QftFile& file) {
  std::vector<uint8_t> packed;
  if (!file.index.empty()) {
    TKoMemoryStream index;
    // The stream is sized for every entry up front and filled through its raw memory, one
    // kQftIndexEntrySize slot per entry.
    index.SetSize(static_cast<int64_t>(file.index.size()) * kQftIndexEntrySize);
    uint8_t* p = index.Memory();
    for (const QftIndexEntry& e : file.index) {
      EncodeIndexEntry(p, e.code, e.glyph);
      p += kQftIndexEntrySize;
    }
    // The position is reset to the start before Compress works on the stream.
    index.SetPosition(0);
    Compress(index, file.compression);
    packed = index.Bytes();
  }
  QftHeader header = file.header;
  // The index size is the compressed byte count, which is 0 for an empty index.
  if (!file.keepIndexSize) header.SetIndexSize(static_cast<uint32_t>(packed.size()));
  if (!file.keepGlyphCount) header.SetGlyphCount(static_cast<uint32_t>(file.index.size()));

  TKoMemoryStream out;
  out.WriteBuffer(kQftMagic, kQftMagicSize);
  out.WriteBuffer(header.bytes.data(), kQftHeaderSize);
  out.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
  out.WriteBuffer(file.bitmaps.data(), static_cast<int64_t>(file.bitmaps.size()));
  return std::move(out.Bytes());
}

QftFile QftFileOf(TPixelFontSection& section) {
  QftFile f;
  f.header = section.Header();
  f.keepIndexSize = f.keepGlyphCount = true;
  for (int32_t i = 0; i < section.GlyphCount(); ++i) f.index.push_back({section.CodeOf(i), section.Glyph(i)});
  f.bitmaps = section.StoredBitmaps();
  return f;
}

QftFontBuilder::QftFontBuilder(const std::string& typeface, int32_t size, uint8_t style, uint8_t listed) {
  file_.header.SetTypeface(typeface);
  file_.header.SetSize(size);
  file_.header.SetStyle(style);
  file_.header.SetListed(listed);
  platform::OutlineTextMetric m;
  m.tm.height = size;
  // For size 16 this gives ascent 14 and descent 2. Style bit 1 sets weight 700, otherwise 400.
  m.tm.ascent = size - size / 8;
  m.tm.descent = size / 8;
  m.tm.weight = (style & 1) ? 700 : 400;
  m.tm.italic = (style & 2) ? 1 : 0;
  m.tm.pitchAndFamily = 0x31 | 4;
  m.tm.charSet = 128;
  m.ascent = m.tm.ascent;
  m.descent = m.tm.descent;
  m.emSquare = 2048;
  // Underline and strikeout are 2 thick from size 20 up, else 1; the strikeout sits at a third of
  // the size, for example 5 for size 16.
  m.underscoreSize = size >= 20 ? 2 : 1;
  m.underscorePosition = -1;
  m.strikeoutSize = m.underscoreSize;
  m.strikeoutPosition = size / 3;
  file_.header.SetMetrics(m);
}

void QftFontBuilder::AddGlyph(uint16_t code, uint16_t width, uint16_t height, int16_t originX, int16_t originY,
                              int16_t advanceX, const std::vector<uint8_t>& coverage, int16_t advanceY) {
  QftIndexEntry e;
  e.code = code;
  e.glyph.width = width;
  e.glyph.height = height;
  e.glyph.originX = originX;
  e.glyph.originY = originY;
  e.glyph.advanceX = advanceX;
  e.glyph.advanceY = advanceY;
  // The glyph's offset is the size of the bitmap area before this glyph is appended.
  e.glyph.offset = static_cast<uint32_t>(file_.bitmaps.size());
  const size_t row = static_cast<size_t>(QftRowBytes(width));
  // Source rows are taken from height-1 down to 0, so the bottom row is stored first. Each row is
  // zero-filled to QftRowBytes(width) and then copied. Coverage shorter than width × height leaves
  // the remaining bytes at zero.
  for (int32_t y = height - 1; y >= 0; --y) {
    const size_t at = file_.bitmaps.size();
    file_.bitmaps.resize(at + row, 0);
    const size_t from = static_cast<size_t>(y) * width;
    for (size_t x = 0; x < width && from + x < coverage.size(); ++x) file_.bitmaps[at + x] = coverage[from + x];
  }
  file_.index.push_back(e);
}

}  // namespace qubo
