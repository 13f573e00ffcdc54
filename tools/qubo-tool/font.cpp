// qubo-tool font: shows what a pixel font file holds and draws text with it.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "platform/ftglyphs.h"
#include "render/dibx.h"
#include "render/imagefile.h"
#include "render/pixelstore.h"
#include "support/encoding.h"
#include "support/errors.h"
#include "support/sjis.h"
#include "support/stream.h"
#include "authoring/qftwriter.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

namespace qubo::tool {
namespace {

const char* const kName = "font";

// Prints the help with kMaxGlyphBorder filled in and returns 2. Run also uses it for --help, so
// help exits with 2 here.
int Usage() {
  std::fprintf(stderr,
               "usage: qubo-tool font info FILE.qft [--glyphs]\n"
               "       qubo-tool font build FACE SIZE OUT.qft [--bold] [--italic] [--chars FILE] [--hidden]\n"
               "       qubo-tool font render FILE.qft TEXT OUT.png [--color RRGGBB] [--border-color RRGGBB]\n"
               "           [--shadow-color RRGGBB] [--background RRGGBB] [--border N] [--shadow N]\n"
               "           [--underline] [--strikeout] [--antialias 0-3] [--depth 15|16|32] [--rects]\n"
               "info prints the header, the metrics the player reads and, with --glyphs, every glyph\n"
               "record. render draws TEXT (UTF-8) in the file's typeface, size and style as a caption\n"
               "line is drawn: colour, border and shadow into a colour surface of the given depth and\n"
               "an 8-bit mask, saved as RGBA (the mask as alpha). Characters the font lacks come from\n"
               "the standard font. --rects prints each character's cell and touched rectangle.\n"
               "build draws the system font FACE (UTF-8, such as \"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF\", mapped to the\n"
               "installed fonts as the player maps it) at SIZE pixels into a pixel font: ASCII, the\n"
               "full-width symbols, digits, letters, hiragana and katakana, and every character of the\n"
               "UTF-8 text FILE given with --chars. --hidden leaves the font out of the font lists.\n"
               "Border and shadow go up to %d pixels.\n",
               kMaxGlyphBorder);
  return 2;
}

// Keeps only the low 16 bits: 0x82A0 gives "0x82A0".
std::string Hex4(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%04X", v & 0xFFFF);
  return b;
}

// RRGGBB to a colour reference (red in the low byte); false when it is not six hex digits.
bool ParseColour(const std::string& s, int32_t& out) {
  // Red and blue swap places. "FF8000" reads as 0xFF8000 and becomes 0x0080FF, with red in the low
  // byte, green in the middle and blue in the high byte.
  if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  const uint32_t v = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
  out = static_cast<int32_t>(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
  return true;
}

bool ParseInt(const std::string& s, int lo, int hi, int& out) {
  // Only plain digits are accepted, so signs and negative numbers are refused. Six digits at most
  // keeps atoi from overflowing before the range check.
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::atoi(s.c_str());
  return out >= lo && out <= hi;
}

// Lets a missing file get a plain "cannot read" message before the font manager tries to load it.
bool Readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

int Info(const std::string& path, bool glyphs) {
  if (!Readable(path)) return Fail(kName, "cannot read " + path);
  TPixelFontManager fonts;
  TPixelFontSection* s = fonts.LoadFontFile(path);
  if (!s) return Fail(kName, "the font cannot be registered");
  const QftHeader& h = s->Header();
  int codes = 0;
  // Every 16-bit code is probed. The count of codes that map to a glyph is reported next to the
  // header's glyph count.
  for (uint32_t c = 0; c < 65536; ++c) codes += s->GlyphIndexOf(static_cast<uint16_t>(c)) >= 0;
  std::printf("name: %s\nkey: %s\nsize: %d\nbold: %d\nitalic: %d\nlisted: %d\nglyphs: %u\ncodes: %d\n",
              Cp932ToUtf8(h.Typeface()).c_str(), Cp932ToUtf8(s->Key()).c_str(), h.Size(), h.Bold() ? 1 : 0,
              h.Italic() ? 1 : 0, h.Listed() ? 1 : 0, h.GlyphCount(), codes);
  std::printf("ascent: %d\nunderline-size: %d\nstrikeout-size: %u\nstrikeout-position: %d\n", h.Ascent(),
              h.UnderscoreSize(), h.StrikeoutSize(), h.StrikeoutPosition());
  if (!glyphs) return 0;
  // With --glyphs, each record is printed in code order, one line per mapped code.
  for (uint32_t c = 0; c < 65536; ++c) {
    const int32_t i = s->GlyphIndexOf(static_cast<uint16_t>(c));
    if (i < 0) continue;
    const QftGlyphRecord& g = s->Glyph(i);
    std::printf("glyph %s index=%d w=%u h=%u ox=%d oy=%d ax=%d ay=%d offset=%u\n", Hex4(c).c_str(), i, g.width,
                g.height, g.originX, g.originY, g.advanceX, g.advanceY, g.offset);
  }
  return 0;
}

struct RenderOptions {
  // Colours are colour references in the form ParseColour gives. The defaults are white text on
  // black, with no border or shadow, full antialiasing and 32 bits.
  int32_t colour = 0xFFFFFF, border = 0, shadow = 0, background = 0;
  int borderWidth = 0, shadowOffset = 0, antialias = 3, depth = 32;
  bool underline = false, strikeout = false, rects = false;
};

// The colour surface as 8-bit RGB (5- and 6-bit channels widened by bit replication) with
// the mask as alpha.
void SavePicture(TDIBSurface& colour, TDIBSurface& mask, const std::string& path) {
  TDIBSurface out(colour.Width(), colour.Height(), 32);
  out.SetAlphaFrom(mask);
  // Any depth other than 32 or 16 is read as 5-5-5. Replication widens a 5-bit channel: 31 gives
  // 248|7 = 255 and 16 gives 128|4 = 132. A 6-bit green of 63 gives 252|3 = 255.
  const int bits = colour.BitCount();
  for (int32_t y = 0; y < colour.Height(); ++y) {
    for (int32_t x = 0; x < colour.Width(); ++x) {
      const uint32_t v = colour.GetPixel(x, y);
      uint32_t r, g, b;
      if (bits == 32) {
        r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
      } else {
        const uint32_t r5 = bits == 16 ? (v >> 11) & 31 : (v >> 10) & 31;
        const uint32_t b5 = v & 31;
        r = (r5 << 3) | (r5 >> 2);
        b = (b5 << 3) | (b5 >> 2);
        if (bits == 16) {
          const uint32_t g6 = (v >> 5) & 63;
          g = (g6 << 2) | (g6 >> 4);
        } else {
          const uint32_t g5 = (v >> 5) & 31;
          g = (g5 << 3) | (g5 >> 2);
        }
      }
      out.SetPixel(x, y, (r << 16) | (g << 8) | b);
    }
  }
  TKoMemoryStream png;
  image::WritePng(png, out, true);
  png.SaveToFile(path);
}

// args[1] is the font, args[2] the text and args[3] the output file, and options start at index 4.
// The lambdas move i past a value only when it parses. An unknown or malformed option is reported
// and the usage is returned.
int Render(const Args& args) {
  if (args.size() < 4) return Usage();
  const std::string path = args[1], out = args[3];
  RenderOptions o;
  for (size_t i = 4; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    auto colour = [&](int32_t& into) {
      if (!hasValue || !ParseColour(args[i + 1], into)) return false;
      ++i;
      return true;
    };
    auto number = [&](int lo, int hi, int& into) {
      if (!hasValue || !ParseInt(args[i + 1], lo, hi, into)) return false;
      ++i;
      return true;
    };
    bool ok = true;
    if (a == "--color") ok = colour(o.colour);
    else if (a == "--border-color") ok = colour(o.border);
    else if (a == "--shadow-color") ok = colour(o.shadow);
    else if (a == "--background") ok = colour(o.background);
    else if (a == "--border") ok = number(0, kMaxGlyphBorder, o.borderWidth);
    else if (a == "--shadow") ok = number(0, kMaxGlyphBorder, o.shadowOffset);
    else if (a == "--antialias") ok = number(0, 3, o.antialias);
    else if (a == "--depth") ok = number(15, 32, o.depth) && (o.depth == 15 || o.depth == 16 || o.depth == 32);
    else if (a == "--underline") o.underline = true;
    else if (a == "--strikeout") o.strikeout = true;
    else if (a == "--rects") o.rects = true;
    else ok = false;
    if (!ok) {
      Fail(kName, "bad option " + a);
      return Usage();
    }
  }
  const std::optional<std::string> text = Utf8ToCp932(args[2]);
  if (!text) return Fail(kName, "TEXT has characters that code page 932 lacks");
  if (text->empty()) return Fail(kName, "TEXT is empty");

  if (!Readable(path)) return Fail(kName, "cannot read " + path);
  TPixelFontManager fonts;
  TPixelFontSection* section = fonts.LoadFontFile(path);
  if (!section) return Fail(kName, "the font cannot be registered");
  const QftHeader& h = section->Header();
  const std::string face = h.Typeface();
  const int32_t size = h.Size();
  if (size <= 0 || size > kMaxGlyphSize) return Fail(kName, "the font's size is outside 1.." + std::to_string(kMaxGlyphSize));
  // Keeps the low two style bits from the file's header and adds the requested underline and
  // strikeout flags.
  const uint8_t style = static_cast<uint8_t>((h.Style() & 3) | (o.underline ? FS_UNDERLINE : 0) | (o.strikeout ? FS_STRIKEOUT : 0));

  platform::FreeTypeGlyphOptions ftOptions;
  std::unique_ptr<platform::GlyphService> service = platform::MakeFreeTypeGlyphService(ftOptions);
  // Without FreeType, an empty glyph service lets rendering go on with the glyphs the file holds.
  if (!service) service = platform::MakeEmptyGlyphService();
  TFontPixelManager glyphs(service.get(), &fonts);
  glyphs.SetAntialias(o.antialias);
  // Only when no installed font matches the typeface are glyph bitmaps checked to lie inside the
  // file.
  const bool fromFile = glyphs.FindInstalledFont(face) == nullptr;

  const int32_t w = o.borderWidth, d = o.shadowOffset;
  std::vector<uint16_t> codes;
  std::vector<int64_t> advances;
  int64_t width = 0;
  for (size_t i = 0; i < text->size(); i = sjis::Next(*text, i)) {
    // A double-byte character becomes lead << 8 | trail, so bytes 0x82 0xA0 give 0x82A0; a single
    // byte stays as it is.
    const uint16_t code = sjis::CharLen(*text, i) == 2
                              ? static_cast<uint16_t>((static_cast<uint8_t>((*text)[i]) << 8) | static_cast<uint8_t>((*text)[i + 1]))
                              : static_cast<uint8_t>((*text)[i]);
    const int32_t index = section->GlyphIndexOf(code);
    if (fromFile && index >= 0 && !section->BitmapInside(index))
      return Fail(kName, "the bitmap of " + Hex4(code) + " lies outside the file");
    const TGlyphMeasure m = glyphs.MeasureGlyph(code, face, style, size);
    // The advance is the glyph width plus its left and right parts, the border on both sides and
    // the shadow offset. For example, width 10, left 1, right 1, border 2 and shadow 1 give
    // 10+1+1+4+1 = 17.
    const int64_t advance = int64_t{m.width} + m.left + m.right + 2 * w + d;
    codes.push_back(code);
    advances.push_back(advance);
    width += advance;
  }
  const int64_t height = int64_t{size} + 2 * w + d;
  // The picture is limited to widths of 1..65535 and to an area of at most 2^26 pixels. With size
  // 16, border 2 and shadow 1, the height is 16+4+1 = 21.
  if (width <= 0 || width > 65535 || width * height > (int64_t{1} << 26))
    return Fail(kName, "the picture would be " + std::to_string(width) + " x " + std::to_string(height) + " pixels");

  TDIBSurface colourStore(static_cast<int32_t>(width), static_cast<int32_t>(height), o.depth);
  TDIBX colour(&colourStore);
  TDIBX mask;
  mask.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height), 8);
  // Clearing the mask to 0 makes every pixel the glyphs do not touch transparent in the saved
  // picture.
  mask.Clear(0);
  colour.Clear(static_cast<uint32_t>(colour.ColorToPixel(o.background)));
  // Shadow, border and text colours are converted once into the surface's pixel format.
  const uint32_t a = static_cast<uint32_t>(colour.ColorToPixel(o.shadow));
  const uint32_t b = static_cast<uint32_t>(colour.ColorToPixel(o.border));
  const uint32_t c = static_cast<uint32_t>(colour.ColorToPixel(o.colour));

  int64_t x = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    // The cell spans the character's advance across and the font size down. --rects prints it as
    // left, top, width and height.
    const TRect cell = rects::Make(static_cast<int32_t>(x), 0, static_cast<int32_t>(x + advances[i]), size);
    const TFontPixelRef g = glyphs.GetGlyph(codes[i], face, style, size);
    TRect touched;
    // The painter is told whether this is the first or the last character of the line.
    glyphs.PaintGlyph(*g, colour, mask, touched, a, b, c, i + 1 == codes.size(), i == 0, d, w, cell);
    if (o.rects) {
      std::printf("char %zu %s cell %d %d %lld %d touched", i, Hex4(codes[i]).c_str(), cell.left, cell.top,
                  static_cast<long long>(advances[i]), size);
      if (rects::Empty(touched))
        std::printf(" empty\n");
      else
        std::printf(" %d %d %lld %lld\n", touched.left, touched.top, static_cast<long long>(rects::Width(touched)),
                    static_cast<long long>(rects::Height(touched)));
    }
    x += advances[i];
  }
  // The colour surface and the mask are joined into the RGBA picture.
  SavePicture(colourStore, mask.Storage(), out);
  return 0;
}

// Codes a built font holds without a character list: ASCII, then the double-byte rows of
// symbols, full-width digits and letters, hiragana and katakana.
std::vector<uint16_t> StandardCodes() {
  // ASCII 0x20..0x7E gives 95 codes. Each double-byte range is inclusive and skips trail byte
  // 0x7F, which Shift JIS does not use as a trail byte.
  std::vector<uint16_t> codes;
  for (uint16_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
  const std::pair<uint16_t, uint16_t> ranges[] = {{0x8140, 0x81AC}, {0x824F, 0x82F1}, {0x8340, 0x8396}};
  for (const auto& [first, last] : ranges)
    for (uint32_t c = first; c <= last; ++c)
      if ((c & 0xFF) != 0x7F) codes.push_back(static_cast<uint16_t>(c));
  return codes;
}

// The CP932 codes of a UTF-8 text's characters (line breaks left out).
bool CodesOfText(const std::string& utf8, std::vector<uint16_t>& codes) {
  const std::optional<std::string> cp = Utf8ToCp932(utf8);
  if (!cp) return false;
  // A lead byte followed by another byte forms a 16-bit code. A lead byte at the very end is taken
  // as a single byte. Single bytes below 0x20, such as CR, LF and tab, are dropped, and Build
  // removes duplicates later.
  for (size_t i = 0; i < cp->size();) {
    const uint8_t b = static_cast<uint8_t>((*cp)[i]);
    if (sjis::IsLeadByte(b) && i + 1 < cp->size()) {
      codes.push_back(static_cast<uint16_t>(b << 8 | static_cast<uint8_t>((*cp)[i + 1])));
      i += 2;
    } else {
      if (b >= 0x20) codes.push_back(b);
      ++i;
    }
  }
  return true;
}

// args[1] is the face, args[2] the size and args[3] the output file. The size must be a whole
// integer string in 4..256. --chars may be repeated, and each use adds that file's characters.
int Build(const Args& args) {
  if (args.size() < 4) return Usage();
  const std::optional<std::string> face = Utf8ToCp932(args[1]);
  char* end = nullptr;
  const long size = std::strtol(args[2].c_str(), &end, 10);
  if (!face || face->empty() || end == args[2].c_str() || *end != 0 || size < 4 || size > 256) return Usage();
  bool bold = false, italic = false, listed = true;
  std::vector<uint16_t> codes = StandardCodes();
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--bold") {
      bold = true;
    } else if (args[i] == "--italic") {
      italic = true;
    } else if (args[i] == "--hidden") {
      listed = false;
    } else if (args[i] == "--chars" && i + 1 < args.size()) {
      std::vector<uint8_t> bytes;
      if (!ReadFileBytes(args[++i], bytes)) return Fail(kName, "cannot read " + args[i]);
      if (!CodesOfText(std::string(bytes.begin(), bytes.end()), codes))
        return Fail(kName, args[i] + " holds characters code page 932 does not have");
    } else {
      return Usage();
    }
  }
  // After sorting and removing duplicates, each code is built once, in ascending order.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

  platform::FreeTypeGlyphOptions ftOptions;
  std::unique_ptr<platform::GlyphService> service = platform::MakeFreeTypeGlyphService(ftOptions);
  if (!service) return Fail(kName, "no system fonts can be used");
  platform::LogFont request;
  request.height = -static_cast<int32_t>(size);  // the character height in pixels
  // 700 and 400 are the bold and normal weights, and character set 128 is the Shift JIS set in the
  // LOGFONT convention.
  request.weight = bold ? 700 : 400;
  request.italic = italic ? 1 : 0;
  request.charSet = 128;
  request.faceName = *face;
  std::unique_ptr<platform::FontFace> font = service->CreateFont(request);
  if (!font) return Fail(kName, "no installed font can stand for " + args[1]);

  // The style byte has bold in bit 0 and italic in bit 1; the last argument is 1 when the font is
  // listed.
  QftFontBuilder builder(*face, static_cast<int32_t>(size), static_cast<uint8_t>((bold ? 1 : 0) | (italic ? 2 : 0)),
                         listed ? 1 : 0);
  builder.SetMetrics(font->Metrics());
  int32_t count = 0;
  std::vector<uint8_t> bitmap, coverage;
  for (uint16_t code : codes) {
    platform::GlyphMetrics m;
    const int32_t bytes = font->GlyphOutline(code, platform::GlyphFormat::Gray8, m, &bitmap);
    // A negative result means the face has no glyph for the code; the code is skipped and not
    // counted. A zero result, as for a space, adds an empty bitmap that keeps its advance.
    if (bytes < 0) continue;
    // Gray levels 0..64 in rows of whole 32-bit words become 0..255 coverage, rows packed.
    const uint32_t w = bytes == 0 ? 0 : m.blackBoxX, h = bytes == 0 ? 0 : m.blackBoxY;
    // Source rows are padded to a multiple of 4 bytes, so width 5 has a pitch of 8. A bitmap
    // shorter than h rows of that pitch is skipped.
    const size_t pitch = (size_t{w} + 3) & ~size_t{3};
    if (size_t{h} * pitch > bitmap.size()) continue;
    coverage.assign(size_t{w} * h, 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        coverage[size_t{y} * w + x] = static_cast<uint8_t>((std::min<uint32_t>(bitmap[y * pitch + x], 64) * 255 + 32) / 64);
    builder.AddGlyph(code, static_cast<uint16_t>(w), static_cast<uint16_t>(h), static_cast<int16_t>(m.originX),
                     static_cast<int16_t>(m.originY), m.cellIncX, coverage, m.cellIncY);
    ++count;
  }
  TKoMemoryStream out;
  const std::vector<uint8_t> file = builder.Bytes();
  out.Write(file.data(), static_cast<int64_t>(file.size()));
  out.SaveToFile(args[3]);
  // The count is the number of glyphs added, which can be less than the number of codes asked for.
  std::printf("%s: %d glyphs, %zu bytes\n", args[3].c_str(), count, file.size());
  return 0;
}

int Run(const Args& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") return Usage();
  if (args[0] == "info") {
    // info takes at most one more argument, and it must be --glyphs.
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--glyphs")) return Usage();
    return Info(args[1], args.size() == 3);
  }
  if (args[0] == "render") return Render(args);
  if (args[0] == "build") return Build(args);
  return Usage();
}

// A QuboError thrown anywhere under Run ends up here and becomes a single Fail message.
int FontMain(const Args& args) {
  try {
    return Run(args);
  } catch (const QuboError& e) {
    // The player's messages are code page 932 and may span lines.
    std::string message = e.what();
    // Each search restarts from the beginning; the loop ends when no CRLF is left.
    for (size_t at; (at = message.find("\r\n")) != std::string::npos;) message.replace(at, 2, ": ");
    return Fail(kName, Cp932ToUtf8(message));
  }
}

// Registers the command under kName with its entry point.
const Registration reg{kName, "show pixel font files and draw text with them", &FontMain};

}  // namespace
}  // namespace qubo::tool
