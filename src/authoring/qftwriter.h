#pragma once
// Writer of pixel font files. QftFile is the file as stored (header bytes, index entries,
// bitmap area); QftFontBuilder makes one from coverage pictures.

#include <cstdint>
#include <string>
#include <vector>

#include "text/qftformat.h"

namespace qubo {

class TPixelFontSection;

struct QftIndexEntry {
  uint16_t code = 0;
  QftGlyphRecord glyph;
};

struct QftFile {
  QftHeader header;                 // index size and glyph count are set when written
  std::vector<QftIndexEntry> index;
  std::vector<uint8_t> bitmaps;     // the area after the index
  int compression = -1;             // zlib level of the index
  // Written as stored in the header instead of computed (for damaged fixtures).
  bool keepIndexSize = false, keepGlyphCount = false;
};

// The whole file. An empty index is stored as no bytes at all (index size 0).
std::vector<uint8_t> WriteQft(const QftFile& file);
// The file a registered section was read from, field for field.
QftFile QftFileOf(TPixelFontSection& section);

class QftFontBuilder {
 public:
  // Typeface (code page 932), size in pixels, style bits (bold 1, italic 2), listed byte.
  QftFontBuilder(const std::string& typeface, int32_t size, uint8_t style, uint8_t listed = 1);

  void SetMetrics(const platform::OutlineTextMetric& metrics) { file_.header.SetMetrics(metrics); }
  // A glyph from its coverage, width × height bytes, top row first; the bitmap is stored
  // bottom row first with rows padded to 4 bytes.
  void AddGlyph(uint16_t code, uint16_t width, uint16_t height, int16_t originX, int16_t originY, int16_t advanceX,
                const std::vector<uint8_t>& coverage, int16_t advanceY = 0);
  QftFile& File() { return file_; }
  std::vector<uint8_t> Bytes() const { return WriteQft(file_); }

 private:
  QftFile file_;
};

}  // namespace qubo
