// Glyph service over FreeType and fontconfig.

#include "platform/ftglyphs.h"

#include "platform/platform.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "support/encoding.h"
#include "support/sjis.h"

namespace qubo::platform {
namespace {

// LOGFONT's face name holds 31 bytes and a terminator.
constexpr size_t kMaxFaceBytes = 31;
// Glyph bitmaps larger than this in either direction are not rendered (only a font with
// outlines far outside its em could ask for one at the limited sizes).
constexpr int32_t kMaxGlyphPixels = 4 * kMaxFontPixels;
// Faces kept open beyond the fonts that use them.
constexpr size_t kFaceCacheSize = 16;

// Text metric flags and families.
constexpr uint8_t kTmpfVariablePitch = 0x01, kTmpfVector = 0x02, kTmpfTrueType = 0x04;
// Family values occupy the high nibble of a pitch-and-family byte, and the kTmpf flags above
// occupy the low bits, so SizeFace can OR the two together.
constexpr uint8_t kFfRoman = 0x10, kFfSwiss = 0x20, kFfModern = 0x30;
// The character set reported for faces that ReadTables marks as Japanese, and the one reported for
// every other face.
constexpr uint8_t kShiftJisCharset = 128, kAnsiCharset = 0;

// Rounds half away from zero, as std::lround does, so 2.5 gives 3 and -2.5 gives -3.
int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

// Assumes lo <= hi, and every call in this file passes such a pair.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

// The face name as a logical font holds it: up to a NUL, at most 31 bytes, cut at a character
// boundary.
std::string FaceNameOf(std::string_view name) {
  // Anything after an embedded NUL is dropped first, so a fixed-size buffer passed whole gives
  // only its string.
  name = name.substr(0, name.find('\0'));
  size_t end = 0;
  // end advances by one whole Shift-JIS character at a time and stops before any character that
  // would end past byte 31. For example, 30 single bytes followed by a double-byte character keep
  // only the 30 bytes.
  while (end < name.size()) {
    const size_t next = sjis::Next(name, end);
    if (next > kMaxFaceBytes) break;
    end = next;
  }
  return std::string(name.substr(0, end));
}

// The Unicode character of a code page 932 code; 0 when it is not one character.
char32_t UnicodeOf(uint32_t code) {
  char bytes[2];
  size_t n = 0;
  // A code up to 0xFF is a single byte and must not be a lead byte on its own. 0x41 converts
  // normally, while a bare lead byte gives 0.
  if (code <= 0xFF) {
    if (sjis::IsLeadByte(static_cast<uint8_t>(code))) return 0;
    bytes[n++] = static_cast<char>(code);
  } else if (code <= 0xFFFF) {
    // A two-byte code carries its lead byte in the high 8 bits. The low byte is passed to the
    // converter as the trail without a check of its own.
    if (!sjis::IsLeadByte(static_cast<uint8_t>(code >> 8))) return 0;
    bytes[n++] = static_cast<char>(code >> 8);
    bytes[n++] = static_cast<char>(code & 0xFF);
  } else {
    // Codes above 0xFFFF have no code page 932 form.
    return 0;
  }
  const std::string u = Cp932ToUtf8(std::string_view(bytes, n));
  // Exactly one UTF-8 character, and not the replacement for an invalid sequence.
  const auto b = [&](size_t i) { return static_cast<uint8_t>(u[i]); };
  if (u.empty()) return 0;
  char32_t cp;
  size_t len;
  // The first byte's high bits give the sequence length and its low bits the first payload bits.
  // For example, a byte of the form 1110xxxx keeps 4 bits and expects two continuation bytes.
  if (b(0) < 0x80) {
    cp = b(0), len = 1;
  } else if ((b(0) & 0xE0) == 0xC0) {
    cp = b(0) & 0x1F, len = 2;
  } else if ((b(0) & 0xF0) == 0xE0) {
    cp = b(0) & 0x0F, len = 3;
  } else if ((b(0) & 0xF8) == 0xF0) {
    cp = b(0) & 0x07, len = 4;
  } else {
    return 0;
  }
  // A conversion that yields more than one character, or a sequence cut short, is rejected.
  if (u.size() != len) return 0;
  // Each continuation byte adds 6 bits. For example, E3 81 82 gives ((0x3 << 6 | 0x01) << 6) |
  // 0x02 = 0x3042.
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (b(i) & 0x3F);
  // U+FFFD also yields 0. Callers then look up glyph index 0, the font's default glyph.
  return cp == 0xFFFD ? 0 : cp;
}

// ---------------------------------------------------------------------------------------
// Faces

struct Library {
  // This is null when FreeType failed to start, and MakeFreeTypeGlyphService checks it before the
  // library is used.
  FT_Library lib = nullptr;
  Library() {
    // A failed init leaves lib null, so both the destructor and the factory can test it.
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
  // Copying is deleted so FT_Done_FreeType runs exactly once; sharing goes through shared_ptr
  // instead.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

// The unscaled values of a face's tables that the metrics need.
struct FaceTables {
  // These defaults describe a 1000-unit em. They remain for any value whose table the face lacks;
  // ReadTables overwrites the rest.
  int32_t upem = 1000;
  int32_t winAscent = 800, winDescent = 200;
  int32_t hheaAscent = 800, hheaDescent = -200, hheaLineGap = 0;
  int32_t avgCharWidth = 500, maxAdvance = 1000;
  int32_t typoAscent = 800, typoDescent = -200, typoLineGap = 0;
  int32_t capHeight = 700, xHeight = 500;
  int32_t strikeoutSize = 50, strikeoutPosition = 250;
  int32_t underlinePosition = -100, underlineThickness = 50;
  bool fixedPitch = false;
  // Set when the face maps both test characters. It switches the reported character set to
  // Shift-JIS and fills in the character range fields.
  bool japanese = false;
  // One of the kFf values; a face found fixed-pitch gets kFfModern regardless of its panose.
  uint8_t family = kFfSwiss;
};

// One open face for a file and index pair, together with its unscaled tables. It is shared by the
// service's cache and by every FreeTypeFace made from it, and it closes when the last owner lets
// go.
struct FaceEntry {
  std::shared_ptr<Library> library;  // outlives the face
  FT_Face face = nullptr;
  FaceTables t;
  // Members are destroyed after this body runs, so the face closes before the library reference is
  // released.
  ~FaceEntry() {
    if (face) FT_Done_Face(face);
  }
};

// Collects the unscaled metrics. OS/2 supplies the Windows and typo values, hhea (or FreeType's
// generic fields) supplies the horizontal header values, and post supplies the underline and
// fixed-pitch values. Each missing table leaves a derived or default value.
FaceTables ReadTables(FT_Face face) {
  FaceTables t;
  // A zero em size would divide by zero in SizeFace, so 1000 is used instead.
  t.upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  if (hhea) {
    t.hheaAscent = hhea->Ascender;
    t.hheaDescent = hhea->Descender;
    t.hheaLineGap = hhea->Line_Gap;
    t.maxAdvance = hhea->advance_Width_Max;
  } else {
    t.hheaAscent = face->ascender;
    t.hheaDescent = face->descender;
    // FreeType's height spans from one line's ascent to the next line's, so the gap is whatever
    // exceeds ascender minus descender. For example, 880, -120 and a height of 1100 give a gap of
    // 100.
    t.hheaLineGap = std::max(0, face->height - (face->ascender - face->descender));
    t.maxAdvance = face->max_advance_width;
  }
  if (os2 && os2->version != 0xFFFF) {
    t.winAscent = os2->usWinAscent;
    t.winDescent = os2->usWinDescent;
    t.avgCharWidth = os2->xAvgCharWidth;
    t.typoAscent = os2->sTypoAscender;
    t.typoDescent = os2->sTypoDescender;
    t.typoLineGap = os2->sTypoLineGap;
    t.strikeoutSize = os2->yStrikeoutSize;
    t.strikeoutPosition = os2->yStrikeoutPosition;
    // Cap and x heights exist only from OS/2 version 2 on. Older tables get 70% and 50% of the
    // typo ascent, so an ascent of 800 gives 560 and 400.
    t.capHeight = os2->version >= 2 ? os2->sCapHeight : t.typoAscent * 7 / 10;
    t.xHeight = os2->version >= 2 ? os2->sxHeight : t.typoAscent / 2;
    const uint8_t familyType = os2->panose[0], serifStyle = os2->panose[1];
    // Panose family type 2 with a serif style from 11 to 13 counts as Swiss. Any other panose,
    // including an unset one, counts as Roman.
    t.family = familyType == 2 && serifStyle >= 11 && serifStyle <= 13 ? kFfSwiss : kFfRoman;
    // Panose proportion 9 in a family-type-2 face marks fixed pitch. The post table and FreeType's
    // own flag can also set it further down.
    t.fixedPitch = familyType == 2 && os2->panose[3] == 9;
  } else {
    // Without OS/2, the win descent is the positive form of the hhea descender and the typo values
    // copy hhea. Strike-out becomes a 20th of the em thick, placed a quarter of the em up.
    t.winAscent = t.hheaAscent;
    t.winDescent = -t.hheaDescent;
    t.typoAscent = t.hheaAscent;
    t.typoDescent = t.hheaDescent;
    t.strikeoutSize = t.upem / 20;
    t.strikeoutPosition = t.upem / 4;
  }
  // A cell of zero or negative height would break the division in SizeFace, so the cell falls back
  // to an 80/20 split of the em. For example, upem 2048 gives 1638 and 410.
  if (t.winAscent + t.winDescent <= 0) {
    t.winAscent = t.upem * 4 / 5;
    t.winDescent = t.upem - t.winAscent;
  }
  if (post) {
    t.underlinePosition = post->underlinePosition;
    t.underlineThickness = post->underlineThickness;
    // Fixed pitch is OR-ed in, so any one of OS/2, post or FreeType can set it, and none can clear
    // it.
    t.fixedPitch = t.fixedPitch || post->isFixedPitch != 0;
  }
  t.fixedPitch = t.fixedPitch || FT_IS_FIXED_WIDTH(face);
  // SizeFace divides by this value when a width is requested, so it must not stay zero or
  // negative.
  if (t.avgCharWidth <= 0) t.avgCharWidth = t.upem / 2;
  t.japanese = FT_Get_Char_Index(face, 0x3042) != 0 && FT_Get_Char_Index(face, 0x6F22) != 0;  // あ, 漢
  // Fixed pitch wins over the panose family, so any face found fixed-pitch reports kFfModern.
  if (t.fixedPitch) t.family = kFfModern;
  return t;
}

// A face as a request sizes it: pixels per em and the metrics.
struct Sizing {
  // Pixels per em along each axis, as later passed to FT_Set_Pixel_Sizes.
  int32_t ppemX = kDefaultEmPixels, ppemY = kDefaultEmPixels;
  OutlineTextMetric otm;
};

// Turns a logical font request into pixel sizes and desktop-style metrics. The height chooses
// ppemY and how the cell splits, the width chooses ppemX, and every other metric scales a table
// value by ppem / upem.
Sizing SizeFace(const FaceTables& t, const LogFont& request) {
  Sizing s;
  const int32_t h = Clamp(request.height, -kMaxFontPixels, kMaxFontPixels);
  const double cellUnits = static_cast<double>(t.winAscent) + t.winDescent;
  int32_t ascent, descent;
  if (h > 0) {
    // A positive height is the whole cell. ppemY scales it by upem / (winAscent + winDescent), the
    // ascent takes its share, and the descent gets the rest. For example, h 24 with upem 1000 and
    // win 900 + 300 gives ppemY 20, ascent 18 and descent 6.
    s.ppemY = Clamp(Round(h * static_cast<double>(t.upem) / cellUnits), 1, kMaxFontPixels);
    ascent = Clamp(Round(h * t.winAscent / cellUnits), 0, h);
    descent = h - ascent;
  } else {
    // A negative height is the em itself, and zero takes the default em. Ascent and descent then
    // scale the win values, so their sum can differ from the em: -20 with win 900 + 300 gives a
    // cell of 24.
    s.ppemY = h < 0 ? -h : kDefaultEmPixels;
    ascent = Clamp(Round(static_cast<double>(t.winAscent) * s.ppemY / t.upem), 0, 4 * kMaxFontPixels);
    descent = Clamp(Round(static_cast<double>(t.winDescent) * s.ppemY / t.upem), 0, 4 * kMaxFontPixels);
  }
  const int32_t w = Clamp(request.width, -kMaxFontPixels, kMaxFontPixels);
  // A nonzero width of either sign asks for that average character width. For example, width 8
  // with avgCharWidth 500 in a 1000-unit em gives ppemX 16. A zero width makes ppemX follow ppemY.
  s.ppemX = w != 0 ? Clamp(Round(std::abs(w) * static_cast<double>(t.upem) / t.avgCharWidth), 1, kMaxFontPixels)
                   : s.ppemY;
  const double sy = static_cast<double>(s.ppemY) / t.upem, sx = static_cast<double>(s.ppemX) / t.upem;
  const auto Y = [&](int32_t units) { return Round(units * sy); };

  const bool bold = request.weight >= 600;
  TextMetric& tm = s.otm.tm;
  tm.height = ascent + descent;
  tm.ascent = ascent;
  tm.descent = descent;
  // Internal leading is the part of the cell outside the em; in the 24-pixel example above it is
  // 24 - 20 = 4.
  tm.internalLeading = tm.height - s.ppemY;
  const int32_t hheaSpan = t.hheaAscent - t.hheaDescent;
  // External leading is the hhea line gap minus whatever the win cell already adds beyond the hhea
  // span, and it is never negative. For example, gap 90, win 1200 and an hhea span of 1100 give 90
  // - 100, which becomes 0.
  tm.externalLeading =
      std::max(0, Y(t.hheaLineGap - (t.winAscent + t.winDescent - hheaSpan)));
  tm.aveCharWidth = Round(t.avgCharWidth * sx);
  tm.maxCharWidth = Round(t.maxAdvance * sx);
  // A weight of 0 or less reports 400. A weight of 600 or more counts as bold and is reported as
  // at least 700.
  tm.weight = request.weight > 0 ? Clamp(request.weight, 1, 1000) : 400;
  if (bold && tm.weight < 700) tm.weight = 700;
  tm.overhang = 0;
  tm.italic = request.italic ? 1 : 0;
  tm.underlined = request.underline ? 1 : 0;
  tm.struckOut = request.strikeOut ? 1 : 0;
  // The vector and TrueType bits are always set here; the variable-pitch bit is set only for faces
  // not found fixed-pitch.
  tm.pitchAndFamily = static_cast<uint8_t>(t.family | kTmpfVector | kTmpfTrueType |
                                           (t.fixedPitch ? 0 : kTmpfVariablePitch));
  tm.charSet = t.japanese ? kShiftJisCharset : kAnsiCharset;
  // Only Japanese faces set the character range fields; all other faces keep the TextMetric
  // defaults.
  if (t.japanese) {
    tm.firstChar = 0x20, tm.lastChar = 0xFF, tm.defaultChar = 0x1F, tm.breakChar = 0x20;
  }

  OutlineTextMetric& o = s.otm;
  // The outline metrics scale the typo values by ppemY, independently of the win-based cell above.
  // o.descent keeps the sign of the typo descender.
  o.ascent = Y(t.typoAscent);
  o.descent = Y(t.typoDescent);
  o.lineGap = static_cast<uint32_t>(std::max(0, Y(t.typoLineGap)));
  o.capEmHeight = static_cast<uint32_t>(std::max(0, Y(t.capHeight)));
  o.xHeight = static_cast<uint32_t>(std::max(0, Y(t.xHeight)));
  o.emSquare = static_cast<uint32_t>(t.upem);
  // Underscore and strike-out sizes are at least one pixel, so a thin line still draws at small
  // sizes.
  o.underscoreSize = std::max(1, Y(t.underlineThickness));
  o.underscorePosition = Y(t.underlinePosition);
  o.strikeoutSize = static_cast<uint32_t>(std::max(1, Y(t.strikeoutSize)));
  o.strikeoutPosition = Y(t.strikeoutPosition);
  return s;
}

// ---------------------------------------------------------------------------------------
// One font

class FreeTypeFace : public FontFace {
 public:
  // Takes ownership of size, which CreateFont has already activated and set to its pixel sizes;
  // entry keeps the face alive for it. For example, ppemY 12 gives one bold pixel and 36 gives
  // two.
  FreeTypeFace(std::shared_ptr<FaceEntry> entry, FT_Size size, const Sizing& sizing, bool embolden, bool oblique)
      : entry_(std::move(entry)), size_(size), otm_(sizing.otm), embolden_(embolden), oblique_(oblique) {
    // Emboldening widens strokes by about a 24th of the em, in whole pixels, towards the right.
    boldPixels_ = embolden_ ? std::max(1, (sizing.ppemY + 12) / 24) : 0;
  }
  // Only the size is freed here. entry_ is released afterwards, and the face closes with its last
  // owner.
  ~FreeTypeFace() override { FT_Done_Size(size_); }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  const OutlineTextMetric& Metrics() const override { return otm_; }

  // Returns the byte count of the glyph bitmap, fills metrics, and copies the bytes when out is
  // given. It returns -1 for an unknown format or for a glyph that cannot be loaded or rasterised.
  int32_t GlyphOutline(uint32_t code, GlyphFormat format, GlyphMetrics& metrics, std::vector<uint8_t>* out) override {
    int32_t levels;
    switch (format) {
      // Bitmap stores one bit per pixel. The gray formats store values from 0 to levels, so Gray8
      // uses 0 to 64.
      case GlyphFormat::Bitmap: levels = 1; break;
      case GlyphFormat::Gray2: levels = 4; break;
      case GlyphFormat::Gray4: levels = 16; break;
      case GlyphFormat::Gray8: levels = 64; break;
      default: return -1;
    }
    // Callers ask for the size, then for the bitmap: the last glyph is kept for that.
    if (!(last_.valid && last_.code == code && last_.format == format)) {
      // The cache is marked invalid first so that a failed Render cannot leave a stale glyph
      // looking valid.
      last_.valid = false;
      if (!Render(code, format == GlyphFormat::Bitmap, levels)) return -1;
      last_.valid = true;
      last_.code = code;
      last_.format = format;
    }
    metrics = last_.metrics;
    // The bytes are copied out of the cache, so the cached glyph stays available for the next
    // call.
    if (out) *out = last_.bytes;
    return static_cast<int32_t>(last_.bytes.size());
  }

  // Widths come from the Gray8 rendering. a is the bearing to the black box, b is the box width,
  // and c is the rest of the advance; for example, advance 10, origin 1 and box 7 give c = 2.
  bool CharAbcWidths(uint32_t code, AbcWidth& out) override {
    GlyphMetrics m;
    // This call replaces the cached last glyph unless that glyph was already this code in Gray8.
    if (GlyphOutline(code, GlyphFormat::Gray8, m, nullptr) < 0) return false;
    out.a = m.originX;
    out.b = m.blackBoxX;
    out.c = m.cellIncX - m.originX - static_cast<int32_t>(m.blackBoxX);
    return true;
  }

  int32_t TextWidth(std::string_view text) override {
    int64_t width = 0;
    // Walks the text one Shift-JIS character at a time; a double-byte character becomes lead << 8
    // | trail, the same codes GlyphOutline takes.
    for (size_t i = 0; i < text.size(); i = sjis::Next(text, i)) {
      uint32_t code = static_cast<uint8_t>(text[i]);
      if (sjis::CharLen(text, i) == 2) code = (code << 8) | static_cast<uint8_t>(text[i + 1]);
      // Advances are cached by glyph index, so a repeated character is loaded only once.
      width += Advance(GlyphIndexOf(code));
    }
    // The sum is kept in 64 bits and clamped into the int32 range for the return.
    return static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  }

 private:
  // Unmapped codes and characters the font lacks both give index 0, the font's default glyph.
  FT_UInt GlyphIndexOf(uint32_t code) {
    const char32_t cp = UnicodeOf(code);
    return cp ? FT_Get_Char_Index(entry_->face, cp) : 0;
  }

  // Loads a glyph scaled, hinted and with the synthetic styles; the font's default glyph
  // when the glyph itself cannot be loaded.
  FT_GlyphSlot Load(FT_UInt index, bool mono) {
    FT_Face face = entry_->face;
    // Each font has its own size object on the shared face, so that size must be made current
    // before every load.
    if (FT_Activate_Size(size_) != 0) return nullptr;
    // Embedded bitmaps are skipped so that every glyph comes from outlines the synthetic styles
    // can alter. The mono target hints for 1-bit output.
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, index, flags) != 0) {
      // A glyph that fails to load falls back to glyph 0, unless glyph 0 was the one that failed.
      if (index == 0 || FT_Load_Glyph(face, 0, flags) != 0) return nullptr;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (embolden_) {
        // boldPixels_ is converted to 26.6 units. Only horizontal strokes widen, since the y
        // strength is 0, and the outline then moves right by half the strength.
        const FT_Pos strength = static_cast<FT_Pos>(boldPixels_) * 64;
        FT_Outline_EmboldenXY(&slot->outline, strength, 0);
        FT_Outline_Translate(&slot->outline, strength / 2, 0);
      }
      if (oblique_) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
        FT_Outline_Transform(&slot->outline, &shear);
      }
    }
    return slot;
  }

  // The advance is in 26.6 units, and adding 32 before the shift rounds it to whole pixels, so 615
  // becomes 10. Emboldening adds its pixels, and the result is clamped to the int16 range that
  // cellIncX holds.
  int32_t AdvanceOf(FT_GlyphSlot slot) const {
    const int64_t px = (static_cast<int64_t>(slot->advance.x) + 32) >> 6;
    return static_cast<int32_t>(std::clamp<int64_t>(px + boldPixels_, INT16_MIN, INT16_MAX));
  }

  // A glyph that fails to load is cached with advance 0, so it is not retried.
  int32_t Advance(FT_UInt index) {
    auto it = advances_.find(index);
    if (it != advances_.end()) return it->second;
    FT_GlyphSlot slot = Load(index, false);
    const int32_t a = slot ? AdvanceOf(slot) : 0;
    advances_.emplace(index, a);
    return a;
  }

  // Fills last_.metrics and last_.bytes. A glyph with no ink returns true with empty bytes and
  // only the advance set.
  bool Render(uint32_t code, bool mono, int32_t levels) {
    FT_GlyphSlot slot = Load(GlyphIndexOf(code), mono);
    if (!slot) return false;
    GlyphMetrics& m = last_.metrics;
    // Metrics are reset first, so every early blank return below leaves a zero box and origin.
    m = GlyphMetrics{};
    m.cellIncX = static_cast<int16_t>(AdvanceOf(slot));
    last_.bytes.clear();
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_BBox box;
      FT_Outline_Get_CBox(&slot->outline, &box);
      // Outlines far outside the em render as a blank rather than as a huge bitmap.
      if ((box.xMax - box.xMin) / 64 > kMaxGlyphPixels || (box.yMax - box.yMin) / 64 > kMaxGlyphPixels) return true;
    }
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    const int32_t w = static_cast<int32_t>(bm.width), h = static_cast<int32_t>(bm.rows);
    if (w <= 0 || h <= 0 || !bm.buffer) return true;  // a blank character
    // Bitmaps over the limit are also returned blank, matching the outline check above.
    if (w > kMaxGlyphPixels || h > kMaxGlyphPixels) return true;

    // Coverage 0..255 of a pixel, whatever the rasteriser gave.
    const int32_t pitch = bm.pitch;
    // A negative pitch means rows run bottom-up in memory, so row y is counted from the end.
    // Either way, callers see rows from the top down.
    const auto rowStart = [&](int32_t y) {
      return pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(y) * pitch
                        : bm.buffer + static_cast<ptrdiff_t>(h - 1 - y) * -pitch;
    };
    const auto coverage = [&](const uint8_t* row, int32_t x) -> uint32_t {
      // Mono pixels are bits, most significant first, read as either full or no coverage. Pixel
      // modes other than mono and gray give no coverage.
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
      if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // Gray values scale from 0..num_grays-1 up to 0..255, so with 256 grays a value of 128
        // stays 128.
        const uint32_t grays = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
        return std::min<uint32_t>(255, row[x] * 255u / grays);
      }
      return 0;
    };
    // The value stored for a pixel: a bit, or a gray level.
    const auto value = [&](const uint8_t* row, int32_t x) -> uint32_t {
      const uint32_t c = coverage(row, x);
      // Bitmap keeps pixels at or above half coverage. Gray levels round to the nearest level; for
      // example, coverage 128 at Gray2 gives (512 + 127) / 255 = 2.
      return levels == 1 ? (c >= 128 ? 1 : 0) : (c * static_cast<uint32_t>(levels) + 127) / 255;
    };

    // The black box is the smallest rectangle around the pixels that keep some ink (the
    // rasteriser's box follows the outline's control points, and faint edges may round to 0).
    int32_t left = w, right = -1, top = h, bottom = -1;
    // Pixels are judged by their stored value, so a faint pixel that rounds to 0 at a coarse level
    // does not widen the box.
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = rowStart(y);
      for (int32_t x = 0; x < w; ++x) {
        if (value(src, x) == 0) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (right < 0) return true;  // nothing left: a blank
    const int32_t bw = right - left + 1, bh = bottom - top + 1;
    m.blackBoxX = static_cast<uint32_t>(bw);
    m.blackBoxY = static_cast<uint32_t>(bh);
    // The origin is relative to the pen. bitmap_left and bitmap_top place the bitmap, and the
    // trimmed columns and rows shift it; for example, bitmap_top 10 with two empty top rows gives
    // originY 8.
    m.originX = slot->bitmap_left + left;
    m.originY = slot->bitmap_top - top;

    // Rows are padded to 32 bits. 1-bit rows take whole 4-byte words, so 33 pixels take 8 bytes,
    // and gray rows round up to a multiple of 4 bytes, so 5 pixels take 8.
    const size_t rowBytes = levels == 1 ? static_cast<size_t>((bw + 31) / 32) * 4 : static_cast<size_t>((bw + 3) & ~3);
    // The buffer is zero-filled, so padding and unset bits stay 0.
    last_.bytes.assign(rowBytes * static_cast<size_t>(bh), 0);
    for (int32_t y = 0; y < bh; ++y) {
      const uint8_t* src = rowStart(top + y);
      uint8_t* dst = last_.bytes.data() + rowBytes * static_cast<size_t>(y);
      for (int32_t x = 0; x < bw; ++x) {
        const uint32_t v = value(src, left + x);
        if (levels == 1) {
          // Pixels are packed most significant bit first within each byte.
          if (v) dst[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
        } else {
          dst[x] = static_cast<uint8_t>(v);
        }
      }
    }
    return true;
  }

  // The single glyph kept between a size query and the bitmap query that follows it. valid stays
  // false until a render succeeds.
  struct LastGlyph {
    bool valid = false;
    uint32_t code = 0;
    GlyphFormat format = GlyphFormat::Bitmap;
    GlyphMetrics metrics;
    std::vector<uint8_t> bytes;
  };

  std::shared_ptr<FaceEntry> entry_;
  // Owned by this font and freed in its destructor; it belongs to entry_'s face.
  FT_Size size_;
  OutlineTextMetric otm_;
  bool embolden_, oblique_;
  int32_t boldPixels_ = 0;
  LastGlyph last_;
  // Pixel advances by glyph index, used by TextWidth. Entries are never removed while the font
  // lives.
  std::unordered_map<FT_UInt, int32_t> advances_;
};

// ---------------------------------------------------------------------------------------
// The service

bool SameFamily(FcPattern* font, const std::string& familyUtf8) {
  FcChar8* name = nullptr;
  // A font can carry several family names, localized ones included, and a case-insensitive match
  // on any of them counts.
  for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(familyUtf8.c_str())) == 0) return true;
  }
  return false;
}

class FreeTypeGlyphService : public GlyphService {
 public:
  // Takes ownership of config, which the destructor destroys.
  FreeTypeGlyphService(std::shared_ptr<Library> library, FcConfig* config, const FreeTypeGlyphOptions& options)
      : library_(std::move(library)),
        config_(config),
        overrides_(options.overrides),
        japaneseLocale_(options.japaneseLocale) {}
  ~FreeTypeGlyphService() override {
    // Cached faces are released before the configuration is destroyed. Faces still held by fonts
    // keep the library alive through their own reference.
    faces_.clear();
    if (config_) FcConfigDestroy(config_);
  }
  FreeTypeGlyphService(const FreeTypeGlyphService&) = delete;
  FreeTypeGlyphService& operator=(const FreeTypeGlyphService&) = delete;

  // Cuts the name to its logical-font form, then caches the result by name and style. A failed
  // lookup is cached as nullopt too.
  std::optional<ResolvedFont> Resolve(const std::string& faceCp932, bool bold, bool italic) {
    const std::string name = FaceNameOf(faceCp932);
    const auto key = std::make_tuple(name, bold, italic);
    auto it = resolved_.find(key);
    if (it != resolved_.end()) return it->second;
    std::optional<ResolvedFont> r = ResolveUncached(name, bold, italic);
    // Only a bounded number of distinct names is remembered.
    if (resolved_.size() >= 256) resolved_.clear();
    resolved_.emplace(key, r);
    return r;
  }

  // Lists one entry per CP932 family name. Fontconfig families come first, each with one
  // representative file, then override names, then standard names that fontconfig serves exactly.
  // Metrics come from each chosen file at the default size.
  std::vector<InstalledFontInfo> EnumFonts() override {
    struct Candidate {
      std::string file;
      int index = 0;
      int weight = FC_WEIGHT_REGULAR;
      bool roman = true;
      bool outline = true;
    };
    std::map<std::string, Candidate> byName;  // CP932 name, byte order
    // The regular upright face of a family represents it.
    const auto better = [](const Candidate& a, const Candidate& b) {
      // Outline beats bitmap, then upright beats slanted, then the weight closer to regular wins;
      // on a tie the candidate seen first stays.
      if (a.outline != b.outline) return a.outline;
      if (a.roman != b.roman) return a.roman;
      return std::abs(a.weight - FC_WEIGHT_REGULAR) < std::abs(b.weight - FC_WEIGHT_REGULAR);
    };
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_OUTLINE, FC_FILE, FC_INDEX, nullptr);
    // An empty pattern lists every font the configuration knows.
    FcFontSet* set = pattern && objects ? FcFontList(config_, pattern, objects) : nullptr;
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        Candidate c;
        FcChar8* file = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        c.file = reinterpret_cast<const char*>(file);
        // A missing index, weight, slant or outline value leaves the Candidate default.
        FcPatternGetInteger(font, FC_INDEX, 0, &c.index);
        FcPatternGetInteger(font, FC_WEIGHT, 0, &c.weight);
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        c.roman = slant == FC_SLANT_ROMAN;
        FcBool outline = FcTrue;
        FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
        c.outline = outline != FcFalse;
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
          // Names with no CP932 form are left out.
          auto cp = Utf8ToCp932(reinterpret_cast<const char*>(family));
          if (!cp || cp->empty()) continue;
          *cp = FaceNameOf(*cp);
          auto [at, added] = byName.try_emplace(*cp, c);
          if (!added && better(c, at->second)) at->second = c;
        }
      }
      FcFontSetDestroy(set);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);

    // The metrics at the default size, from each file opened once just for that (a family
    // has several names).
    std::map<std::pair<std::string, int>, std::optional<TextMetric>> metricsOf;
    const auto metrics = [&](const Candidate& c) -> std::optional<TextMetric> {
      // Failures are cached as nullopt too, so a file that does not open is tried only once.
      auto [at, added] = metricsOf.try_emplace(std::make_pair(c.file, c.index));
      if (!added) return at->second;
      FT_Face face = nullptr;
      if (FT_New_Face(library_->lib, c.file.c_str(), c.index, &face) != 0) return std::nullopt;
      TextMetric tm;
      // A face that is not scalable reports only the variable-pitch flag; a scalable one gets the
      // metrics SizeFace gives for a default LogFont.
      if (FT_IS_SCALABLE(face)) {
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        tm = SizeFace(ReadTables(face), LogFont{}).otm.tm;
      } else {
        tm.pitchAndFamily = kTmpfVariablePitch;
      }
      FT_Done_Face(face);
      at->second = tm;
      return tm;
    };

    // Override names are installed as their files (when they are fonts); the standard faces
    // are installed when the families serving them are.
    for (const FontOverride& o : overrides_) {
      const std::string name = FaceNameOf(o.nameCp932);
      const Candidate c{o.file};
      // Skips empty names, names for which FindFontOverride returns another entry, and files that
      // do not open as fonts.
      if (name.empty() || FindFontOverride(overrides_, name) != &o || !metrics(c)) continue;
      // An override replaces any fontconfig family of the same name.
      byName[name] = c;
    }
    for (const std::string& standard : StandardFaceNames()) {
      // Standard names already listed are kept. Any others are added only when fontconfig has the
      // exact family, not a substitute.
      if (byName.count(standard)) continue;
      auto r = ResolveThroughFontconfig(standard, false, false);
      if (r && r->exact) byName[standard] = Candidate{r->file, r->index};
    }

    std::vector<InstalledFontInfo> out;
    out.reserve(byName.size());
    for (const auto& [name, c] : byName) {
      InstalledFontInfo info;
      LogFont& lf = info.logFont;
      lf.faceName = name;
      TextMetric& tm = info.textMetric;
      // Non-outline candidates get only the variable-pitch flag and their files are not opened. An
      // outline file that fails to open drops the name.
      if (c.outline) {
        const std::optional<TextMetric> m = metrics(c);
        if (!m) continue;
        tm = *m;
      } else {
        tm.pitchAndFamily = kTmpfVariablePitch;
      }
      // The logical font mirrors the default-size metrics, so asking for it back gives the same
      // cell height and width.
      lf.height = tm.height;
      lf.width = tm.aveCharWidth;
      lf.weight = tm.weight;
      lf.italic = tm.italic;
      lf.charSet = tm.charSet;
      lf.outPrecision = (tm.pitchAndFamily & kTmpfTrueType) ? 3 : 1;  // stroke / string precision
      lf.clipPrecision = 2;
      lf.quality = 1;
      // A logical font says fixed (1) or variable (2) pitch, the opposite sense of the bit.
      lf.pitchAndFamily = static_cast<uint8_t>((tm.pitchAndFamily & 0xF0) | ((tm.pitchAndFamily & 1) ? 2 : 1));
      out.push_back(std::move(info));
    }
    return out;
  }

  bool JapaneseLocale() const override { return japaneseLocale_; }

  // Resolves the name, opens the shared face and gives the font its own size. Bold or italic is
  // synthesised only when the matched file is not already bold or italic.
  std::unique_ptr<FontFace> CreateFont(const LogFont& request) override {
    const bool bold = request.weight >= 600, italic = request.italic != 0;
    // The bold threshold matches the one in SizeFace, so synthetic emboldening and the reported
    // weight agree.
    std::optional<ResolvedFont> r = Resolve(request.faceName, bold, italic);
    std::shared_ptr<FaceEntry> entry = r ? OpenFace(r->file, r->index) : nullptr;
    if (!entry && r && r->fromOverride) {
      // An override whose file is no font: the name resolves as if it were not overridden.
      r = ResolveThroughFontconfig(FaceNameOf(request.faceName), bold, italic);
      entry = r ? OpenFace(r->file, r->index) : nullptr;
    }
    if (!entry) return nullptr;
    FT_Size size = nullptr;
    // A new size per font lets fonts of one face keep different pixel sizes.
    if (FT_New_Size(entry->face, &size) != 0) return nullptr;
    const Sizing sizing = SizeFace(entry->t, request);
    // The size must be active for FT_Set_Pixel_Sizes to apply to it. On failure it is freed here,
    // because no FreeTypeFace owns it yet.
    if (FT_Activate_Size(size) != 0 ||
        FT_Set_Pixel_Sizes(entry->face, static_cast<FT_UInt>(sizing.ppemX), static_cast<FT_UInt>(sizing.ppemY)) != 0) {
      FT_Done_Size(size);
      return nullptr;
    }
    // r is set here, since entry is non-null only when r was.
    return std::make_unique<FreeTypeFace>(std::move(entry), size, sizing, bold && !r->boldFace,
                                          italic && !r->italicFace);
  }

 private:
  // An override wins over fontconfig and counts as exact whatever its file holds; its index,
  // family and style flags keep their defaults.
  std::optional<ResolvedFont> ResolveUncached(const std::string& name, bool bold, bool italic) {
    if (const FontOverride* o = FindFontOverride(overrides_, name)) {
      ResolvedFont r;
      r.file = o->file;
      r.exact = true;
      r.fromOverride = true;
      return r;
    }
    return ResolveThroughFontconfig(name, bold, italic);
  }

  std::optional<ResolvedFont> ResolveThroughFontconfig(const std::string& name, bool bold, bool italic) {
    // A family from the alias table is used as it stands; any other name is converted from CP932
    // to UTF-8 for fontconfig.
    const char* alias = AliasFamilyOf(name);
    const std::string family = alias ? std::string(alias) : Cp932ToUtf8(name);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    // An empty name adds no family, so fontconfig chooses its default family for the rest of the
    // pattern.
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // The language ja steers substitutes towards fonts that cover Japanese.
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // Configuration and default substitutions fill in the pattern before matching, as fontconfig's
    // matching expects.
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config_, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    std::optional<ResolvedFont> out;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      ResolvedFont r;
      r.file = reinterpret_cast<const char*>(file);
      FcPatternGetInteger(match, FC_INDEX, 0, &r.index);
      FcChar8* first = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &first) == FcResultMatch && first) {
        r.family = reinterpret_cast<const char*>(first);
      }
      // The match is exact only when it carries the requested family among its names; the
      // requested spelling then replaces the match's first family.
      r.exact = !family.empty() && SameFamily(match, family);
      if (r.exact) r.family = family;
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(match, FC_SLANT, 0, &slant);
      // A weight of at least demibold, or any slant other than roman, marks the file itself as
      // bold or italic, and CreateFont then skips synthesis.
      r.boldFace = weight >= FC_WEIGHT_DEMIBOLD;
      r.italicFace = slant != FC_SLANT_ROMAN;
      out = std::move(r);
    }
    // The match's strings were copied into std::string before the pattern is destroyed.
    FcPatternDestroy(match);
    return out;
  }

  // Opens a face once per file and index. It returns null, without caching, for files FreeType
  // cannot open and for faces that are not scalable.
  std::shared_ptr<FaceEntry> OpenFace(const std::string& file, int32_t index) {
    const auto key = std::make_pair(file, index);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    auto entry = std::make_shared<FaceEntry>();
    entry->library = library_;
    if (FT_New_Face(library_->lib, file.c_str(), index, &entry->face) != 0) {
      // Reset so that the entry's destructor does not close a face that never opened.
      entry->face = nullptr;
      return nullptr;
    }
    if (!FT_IS_SCALABLE(entry->face)) return nullptr;
    // The Unicode charmap is selected so that FT_Get_Char_Index takes the code points UnicodeOf
    // gives.
    FT_Select_Charmap(entry->face, FT_ENCODING_UNICODE);
    entry->t = ReadTables(entry->face);
    // Unused faces are pruned only when the cache is full. Faces still used by fonts stay, so the
    // map can grow past kFaceCacheSize.
    if (faces_.size() >= kFaceCacheSize) {
      // Forget the faces no font uses any more.
      for (auto f = faces_.begin(); f != faces_.end();) f = f->second.use_count() == 1 ? faces_.erase(f) : std::next(f);
    }
    faces_.emplace(key, entry);
    return entry;
  }

  std::shared_ptr<Library> library_;
  FcConfig* config_;
  std::vector<FontOverride> overrides_;
  bool japaneseLocale_;
  // Shared faces keyed by file and index; each font also holds its own reference.
  std::map<std::pair<std::string, int32_t>, std::shared_ptr<FaceEntry>> faces_;
  std::map<std::tuple<std::string, bool, bool>, std::optional<ResolvedFont>> resolved_;
};

// Used by Platform::GetGlyphs: it lists no fonts and makes none.
class EmptyGlyphService : public GlyphService {
 public:
  std::vector<InstalledFontInfo> EnumFonts() override { return {}; }
  std::unique_ptr<FontFace> CreateFont(const LogFont&) override { return nullptr; }
};

// Escapes the characters that would break an XML element's text. Quotes are left alone, as the
// result is used only as element content.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Builds a configuration that lists only the given folders, and appends IPAGothic as the last
// family of every pattern fontconfig matches.
std::string FontconfigTextForFolders(const std::vector<std::string>& folders) {
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  for (const auto& f : folders) text += "  <dir>" + XmlEscape(f) + "</dir>\n";
  // The caches fc-cache keeps of the folders (results do not depend on them).
  text += "  <cachedir>/var/cache/fontconfig</cachedir>\n  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n";
  text +=
      "  <match target=\"pattern\">\n"
      "    <edit name=\"family\" mode=\"append_last\"><string>IPAGothic</string></edit>\n"
      "  </match>\n"
      "</fontconfig>\n";
  return text;
}

std::unique_ptr<GlyphService> MakeFreeTypeGlyphService(const FreeTypeGlyphOptions& options) {
  auto library = std::make_shared<Library>();
  if (!library->lib) return nullptr;
  FcConfig* config = nullptr;
  // With neither option set, the system configuration and its fonts are loaded.
  if (options.configFile.empty() && options.configText.empty()) {
    config = FcInitLoadConfigAndFonts();
  } else {
    config = FcConfigCreate();
    if (!config) return nullptr;
    // configFile takes precedence when both options are set.
    const bool loaded =
        !options.configFile.empty()
            ? FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(options.configFile.c_str()), FcTrue)
            : FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(options.configText.c_str()),
                                             FcTrue);
    // The fonts must be built for listing and matching to see the folders. On failure the
    // configuration is destroyed here, since nothing owns it yet.
    if (!loaded || !FcConfigBuildFonts(config)) {
      FcConfigDestroy(config);
      return nullptr;
    }
  }
  // FcInitLoadConfigAndFonts can return null as well.
  if (!config) return nullptr;
  return std::make_unique<FreeTypeGlyphService>(std::move(library), config, options);
}

std::unique_ptr<GlyphService> MakeEmptyGlyphService() { return std::make_unique<EmptyGlyphService>(); }

// Returns a process-wide service with no fonts, created on first use and kept until exit.
GlyphService& Platform::GetGlyphs() {
  static const std::unique_ptr<GlyphService> none = MakeEmptyGlyphService();
  return *none;
}

std::optional<ResolvedFont> ResolveFace(GlyphService& service, const std::string& faceCp932, bool bold, bool italic) {
  // Only a FreeTypeGlyphService can resolve names; any other service gives nullopt.
  auto* ft = dynamic_cast<FreeTypeGlyphService*>(&service);
  if (!ft) return std::nullopt;
  return ft->Resolve(faceCp932, bold, italic);
}

}  // namespace qubo::platform
