#pragma once
// Outline fonts as the glyph manager sees them: logical fonts, text metrics, glyph outlines
// in 1-bit and gray formats, ABC widths and text widths, and the list of installed fonts.
// The records mirror the classic desktop font records field for field, because the pixel
// font files store them and the layout depends on their values (a positive font height is a
// cell height, ascent + descent). All text here is code page 932; a character code is one
// byte or (lead << 8) | trail.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qubo::platform {

// A logical font: what a caller asks for.
struct LogFont {
  int32_t height = 0;  // > 0: cell height (ascent + descent); < 0: character height; 0: default
  int32_t width = 0;
  int32_t escapement = 0, orientation = 0;
  int32_t weight = 400;  // 700 bold
  uint8_t italic = 0, underline = 0, strikeOut = 0;
  uint8_t charSet = 1;  // 128: Shift-JIS; 1: default
  uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  std::string faceName;  // CP932, at most 31 bytes
};

// Text metrics of a selected font.
struct TextMetric {
  int32_t height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
  int32_t aveCharWidth = 0, maxCharWidth = 0, weight = 400, overhang = 0;
  int32_t digitizedAspectX = 96, digitizedAspectY = 96;
  uint8_t firstChar = 0x20, lastChar = 0xFF, defaultChar = 0x1F, breakChar = 0x20;
  uint8_t italic = 0, underlined = 0, struckOut = 0;
  uint8_t pitchAndFamily = 0;  // bit 0: variable pitch; bit 2: outline (TrueType-like)
  uint8_t charSet = 1;
};

// Outline text metrics of a selected font; the fields the player reads, the rest kept so a
// stored record can be written whole.
struct OutlineTextMetric {
  TextMetric tm;
  int32_t ascent = 0, descent = 0;  // typographic
  uint32_t lineGap = 0, capEmHeight = 0, xHeight = 0, emSquare = 0;
  int32_t underscoreSize = 0, underscorePosition = 0;
  uint32_t strikeoutSize = 0;
  int32_t strikeoutPosition = 0;
};

enum class GlyphFormat : uint8_t {
  Bitmap = 1,  // 1 bit per pixel, rows of whole 32-bit words
  Gray2 = 4,   // one byte per pixel, 0..4, rows of whole 32-bit words
  Gray4 = 5,   // 0..16
  Gray8 = 6,   // 0..64
};

struct GlyphMetrics {
  uint32_t blackBoxX = 0, blackBoxY = 0;
  int32_t originX = 0, originY = 0;  // origin of the black box: x from the pen, y up from the baseline
  int16_t cellIncX = 0, cellIncY = 0;
};

struct AbcWidth {
  int32_t a = 0;
  uint32_t b = 0;
  int32_t c = 0;
};

// One font made from a logical font.
class FontFace {
 public:
  virtual ~FontFace() = default;
  virtual const OutlineTextMetric& Metrics() const = 0;
  // The glyph outline of code in format, rows from the top. Answers the size in bytes of
  // the bitmap (0 for a blank character) and fills metrics; with out non-null the bitmap
  // is stored there. -1 when the character or format cannot be given.
  virtual int32_t GlyphOutline(uint32_t code, GlyphFormat format, GlyphMetrics& metrics,
                               std::vector<uint8_t>* out) = 0;
  virtual bool CharAbcWidths(uint32_t code, AbcWidth& out) = 0;
  // Advance width of a CP932 text.
  virtual int32_t TextWidth(std::string_view textCp932) = 0;
};

// An installed font as the font enumeration reports it.
struct InstalledFontInfo {
  LogFont logFont;
  TextMetric textMetric;
};

class GlyphService {
 public:
  virtual ~GlyphService() = default;
  // The installed fonts, one entry per face name (CP932), in name order.
  virtual std::vector<InstalledFontInfo> EnumFonts() = 0;
  // Null when no font can be made for the request.
  virtual std::unique_ptr<FontFace> CreateFont(const LogFont& request) = 0;
  // True when the user's language is Japanese (only Shift-JIS fonts are then listed).
  virtual bool JapaneseLocale() const { return true; }
};

}  // namespace qubo::platform
