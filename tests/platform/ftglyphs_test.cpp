// The FreeType glyph service, always over the committed fontconfig configuration (the IPA
// fonts only), and the face name aliases and overrides.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>

#include "platform/fontalias.h"
#include "platform/ftglyphs.h"
#include "platform/headless.h"
#include "support/encoding.h"
#include "testkit/testkit.h"

namespace qubo::platform {
namespace {

// Converts a UTF-8 literal to code page 932 bytes. The result is dereferenced without a check, so
// every literal passed here needs a code page 932 form.
std::string Cp(const char* utf8) { return *Utf8ToCp932(utf8); }

// Files that the committed configuration resolves faces to; ResolveFace results are compared with
// these paths.
const char* const kGothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const kPGothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
const char* const kMinchoFile = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
const char* const kPMinchoFile = "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf";

// Character codes are code page 932 values, with the lead byte in the high byte.
constexpr uint32_t kA = 0x82A0;      // あ
constexpr uint32_t kKan = 0x8ABF;    // 漢
// A full-width blank: it has no ink but advances by a whole em.
constexpr uint32_t kWideSpace = 0x8140;

// The service always reads the test configuration file, so results do not depend on the fonts
// installed on the machine. A failed build is recorded, and null is returned.
std::unique_ptr<GlyphService> MakeService(std::vector<FontOverride> overrides = {}) {
  FreeTypeGlyphOptions o;
  o.configFile = QUBO_TEST_FONTS_CONF;
  o.overrides = std::move(overrides);
  auto s = MakeFreeTypeGlyphService(o);
  EXPECT_NE(s, nullptr);
  return s;
}

// One service is created for the whole suite in SetUpTestSuite and deleted in TearDownTestSuite.
// It is held in a raw static pointer because the fixture's hooks are static.
class FtGlyphs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = MakeService().release(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  // Builds a LogFont with charSet 128 and the given face, height, weight and italic flag. A null
  // font is recorded as a failure together with the face and height.
  static std::unique_ptr<FontFace> Font(const std::string& face, int32_t height, int32_t weight = 400,
                                        uint8_t italic = 0) {
    LogFont lf;
    lf.faceName = face;
    lf.height = height;
    lf.weight = weight;
    lf.italic = italic;
    lf.charSet = 128;
    auto f = service_->CreateFont(lf);
    EXPECT_NE(f, nullptr) << face << " " << height;
    return f;
  }
  static GlyphService* service_;
};
GlyphService* FtGlyphs::service_ = nullptr;

// size stays -1 until GlyphOutline has filled it.
struct Glyph {
  int32_t size = -1;
  GlyphMetrics m;
  std::vector<uint8_t> bytes;
};

// Calls GlyphOutline twice: first with a null buffer to ask only for the size and metrics, then
// with a buffer. Both calls must agree. When the size is not negative, the buffer must hold
// exactly that many bytes; a negative size means an error, and the bytes are not checked.
Glyph Outline(FontFace& f, uint32_t code, GlyphFormat format) {
  Glyph g;
  GlyphMetrics sizeOnly;
  const int32_t asked = f.GlyphOutline(code, format, sizeOnly, nullptr);
  g.size = f.GlyphOutline(code, format, g.m, &g.bytes);
  EXPECT_EQ(asked, g.size) << "the size asked first is the size given";
  EXPECT_EQ(sizeOnly.blackBoxX, g.m.blackBoxX);
  EXPECT_EQ(sizeOnly.cellIncX, g.m.cellIncX);
  if (g.size >= 0) {
    EXPECT_EQ(g.bytes.size(), static_cast<size_t>(g.size));
  }
  return g;
}

// ---------------------------------------------------------------------------------------
// Sizes

TEST_F(FtGlyphs, PositiveHeightIsTheCellAndGlyphsStayInsideIt) {
  for (const char* face : {"IPAGothic", "IPAMincho", "IPAPMincho"}) {
    // face[3] is the character after "IPA", and 'P' marks the proportional faces, so only
    // IPAGothic and IPAMincho count as fixed here.
    const bool fixed = face[3] != 'P';
    for (int32_t h : {8, 12, 16, 24, 33, 100}) {
      auto f = Font(face, h);
      const TextMetric& tm = f->Metrics().tm;
      // A positive height is the whole cell, so ascent plus descent equals h exactly.
      EXPECT_EQ(tm.ascent + tm.descent, h) << face << " " << h;
      EXPECT_EQ(tm.height, h);
      EXPECT_GT(tm.ascent, tm.descent);
      // The em is smaller than the cell by the internal leading; in a fixed-pitch face a
      // full-width character advances by the em.
      Glyph g = Outline(*f, kA, GlyphFormat::Gray8);
      if (fixed) {
        // In a fixed face a full-width glyph advances by the em, which is the cell minus its
        // internal leading.
        EXPECT_EQ(g.m.cellIncX, h - tm.internalLeading) << face << " " << h;
      }
      // The ink lies inside the cell: its top is no higher than the ascent, and its bottom is no
      // lower than minus the descent.
      EXPECT_LE(g.m.originY, tm.ascent);
      EXPECT_GE(g.m.originY - static_cast<int32_t>(g.m.blackBoxY), -tm.descent);
    }
  }
}

// A negative height gives the em directly. For em = 16, あ advances 16 and 'A' advances 8; a height
// of 0 uses kDefaultEmPixels.
TEST_F(FtGlyphs, NegativeHeightIsTheEmAndZeroADefaultEm) {
  for (int32_t em : {10, 16, 40}) {
    auto f = Font("IPAGothic", -em);
    const TextMetric& tm = f->Metrics().tm;
    EXPECT_EQ(tm.height - tm.internalLeading, em);
    EXPECT_EQ(Outline(*f, kA, GlyphFormat::Gray8).m.cellIncX, em);
    EXPECT_EQ(Outline(*f, 'A', GlyphFormat::Gray8).m.cellIncX, em / 2) << "IPAGothic is half width";
  }
  auto f = Font("IPAGothic", 0);
  EXPECT_EQ(Outline(*f, kA, GlyphFormat::Gray8).m.cellIncX, kDefaultEmPixels);
}

// Two sizes come from the same file. Rendering at 48 and then at 16 again must give the same bytes
// as the first 16-pixel render, so a shared face must not keep the last size used.
TEST_F(FtGlyphs, FontsOfOneFileKeepTheirOwnSizes) {
  auto small = Font("IPAGothic", -16);
  auto large = Font("IPAGothic", -48);
  const Glyph first = Outline(*small, kKan, GlyphFormat::Gray8);
  const Glyph big = Outline(*large, kKan, GlyphFormat::Gray8);
  EXPECT_EQ(big.m.cellIncX, 48);
  // A different code, so the small font renders again after the large one.
  Outline(*small, kA, GlyphFormat::Gray8);
  const Glyph again = Outline(*small, kKan, GlyphFormat::Gray8);
  EXPECT_EQ(again.m.cellIncX, 16);
  EXPECT_EQ(again.bytes, first.bytes);
  // TextWidth measures with the font's own size, not the size last rendered.
  EXPECT_EQ(small->TextWidth(Cp("漢")), 16);
}

TEST_F(FtGlyphs, OutlineMetricsComeFromTheFontTables) {
  auto f = Font("IPAGothic", -32);
  const OutlineTextMetric& o = f->Metrics();
  EXPECT_GE(o.underscoreSize, 1);
  EXPECT_LT(o.underscorePosition, 0) << "the underline lies below the baseline";
  EXPECT_GE(o.strikeoutSize, 1u);
  EXPECT_GT(o.strikeoutPosition, 0);
  EXPECT_LT(o.strikeoutPosition, o.tm.ascent);
  EXPECT_GT(o.emSquare, 0u);
  EXPECT_EQ(o.tm.charSet, 128);
  // The mask keeps bits 0x01 and 0x04.
  EXPECT_EQ(o.tm.pitchAndFamily & 0x05, 0x04) << "an outline font of fixed pitch";
  EXPECT_EQ(Font("IPAPGothic", -32)->Metrics().tm.pitchAndFamily & 0x01, 0x01) << "variable pitch";
  // Underline and strike-out only set the flags.
  LogFont lf;
  lf.faceName = "IPAGothic";
  lf.height = -32;
  lf.underline = 1;
  lf.strikeOut = 1;
  auto u = service_->CreateFont(lf);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Metrics().tm.underlined, 1);
  EXPECT_EQ(u->Metrics().tm.struckOut, 1);
  // Underline and strike-out leave the cell size and the glyph bitmaps unchanged.
  EXPECT_EQ(u->Metrics().tm.height, o.tm.height);
  EXPECT_EQ(Outline(*u, kA, GlyphFormat::Gray8).bytes, Outline(*f, kA, GlyphFormat::Gray8).bytes);
}

// ---------------------------------------------------------------------------------------
// Names

TEST_F(FtGlyphs, StandardNamesResolveToTheIpaFonts) {
  // Standard names in full-width code page 932 form, ASCII forms in any letter case, and the
  // Japanese and Latin family names. Each must resolve exactly to its file.
  const struct {
    std::string name;
    const char* file;
  } cases[] = {
      {Cp("ＭＳ ゴシック"), kGothicFile}, {Cp("ＭＳ Ｐゴシック"), kPGothicFile},
      {Cp("ＭＳ 明朝"), kMinchoFile},     {Cp("ＭＳ Ｐ明朝"), kPMinchoFile},
      {"MS Gothic", kGothicFile},         {"ms pmincho", kPMinchoFile},
      {Cp("IPAゴシック"), kGothicFile},   {Cp("IPA P明朝"), kPMinchoFile},
      {"IPAMincho", kMinchoFile},
      {std::string("IPAMincho\0Gothic", 16), kMinchoFile},  // the name ends at a NUL
  };
  for (const auto& c : cases) {
    // Both flags passed to ResolveFace are false for every name.
    auto r = ResolveFace(*service_, c.name, false, false);
    ASSERT_TRUE(r) << Cp932ToUtf8(c.name);
    EXPECT_EQ(r->file, c.file) << Cp932ToUtf8(c.name);
    EXPECT_TRUE(r->exact) << Cp932ToUtf8(c.name);
  }
}

TEST_F(FtGlyphs, UnknownEmptyAndOverlongNamesGetTheGothicSubstitute) {
  // The cases cover an unknown name, an empty name, a 300-character name, a one-byte name, an
  // unknown Japanese name, and a name that a leading NUL makes empty. Each one falls back, and
  // Font still gives a 20-pixel cell.
  const std::string overlong(300, 'X');
  for (const std::string& name : {std::string("No Such Font"), std::string(), overlong, std::string("\x82"),
                                  Cp("存在しない書体"), std::string("\0IPAMincho", 10)}) {
    auto r = ResolveFace(*service_, name, false, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->file, kGothicFile);
    EXPECT_FALSE(r->exact);
    auto f = Font(name, 20);
    EXPECT_EQ(f->Metrics().tm.height, 20);
  }
}

// Overrides can send a standard name to another file, and "my face" shows that override names
// match in any letter case. Broken points to a text file and the mincho override to a missing
// file.
TEST(FtGlyphOverrides, AnOverrideMapsANameToItsFileAndABrokenOneIsIgnored) {
  testkit::TempDir dir;
  const std::string junk = dir / "junk.ttf";
  std::ofstream(junk) << "not a font";
  auto s = MakeService({{Cp("ＭＳ ゴシック"), kMinchoFile}, {"My Face", kPGothicFile}, {"Broken", junk},
                        {Cp("ＭＳ 明朝"), "/nonexistent/font.ttf"}});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ResolveFace(*s, Cp("ＭＳ ゴシック"), false, false)->file, kMinchoFile);
  EXPECT_EQ(ResolveFace(*s, "my face", true, false)->file, kPGothicFile);

  LogFont lf;
  lf.height = -20;
  lf.faceName = "My Face";
  auto mine = s->CreateFont(lf);
  ASSERT_NE(mine, nullptr);
  // Bit 0x01 of pitchAndFamily marks variable pitch, which only the proportional gothic file has
  // here.
  EXPECT_EQ(mine->Metrics().tm.pitchAndFamily & 1, 1) << "the proportional file was opened";
  // A file that is not a font, or missing: the name resolves as without the override.
  for (const std::string& name : {std::string("Broken"), Cp("ＭＳ 明朝")}) {
    lf.faceName = name;
    auto f = s->CreateFont(lf);
    ASSERT_NE(f, nullptr) << Cp932ToUtf8(name);
    // At height -20 the em is 20, so a font was still made from the normal lookup.
    EXPECT_EQ(f->Metrics().tm.height, 20 + f->Metrics().tm.internalLeading);
  }
  // Override names are installed fonts when their files are fonts; a standard face whose
  // override is broken stays installed as its alias.
  std::vector<std::string> names;
  for (const auto& info : s->EnumFonts()) names.push_back(info.logFont.faceName);
  for (const std::string& name : {std::string("My Face"), Cp("ＭＳ 明朝"), Cp("ＭＳ ゴシック")}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << Cp932ToUtf8(name);
  }
  // An override whose file is not a font adds no name to the list.
  EXPECT_EQ(std::find(names.begin(), names.end(), "Broken"), names.end());
}

// ---------------------------------------------------------------------------------------
// Bitmaps

// Some ink in the first and the last row and column: the black box is tight.
template <typename Ink>
void ExpectTightBox(const Glyph& g, Ink ink) {
  // ink(x, y) says whether the pixel at column x, row y carries ink. Each of the four edges of the
  // black box must have at least one inked pixel.
  const int32_t w = static_cast<int32_t>(g.m.blackBoxX), h = static_cast<int32_t>(g.m.blackBoxY);
  bool top = false, bottom = false, left = false, right = false;
  // The comma operator updates both flags for each column.
  for (int32_t x = 0; x < w; ++x) top = top || ink(x, 0), bottom = bottom || ink(x, h - 1);
  for (int32_t y = 0; y < h; ++y) left = left || ink(0, y), right = right || ink(w - 1, y);
  EXPECT_TRUE(top && bottom && left && right) << top << bottom << left << right;
}

TEST_F(FtGlyphs, GrayBitmapsHaveTheirLevelsAndPaddedRows) {
  auto f = Font("IPAMincho", 25);
  // The top level of each gray format: 4, 16 and 64.
  const struct {
    GlyphFormat format;
    uint8_t max;
  } cases[] = {{GlyphFormat::Gray2, 4}, {GlyphFormat::Gray4, 16}, {GlyphFormat::Gray8, 64}};
  for (const auto& c : cases) {
    for (uint32_t code : {kKan, uint32_t('g'), uint32_t('W')}) {
      const Glyph g = Outline(*f, code, c.format);
      // Rows are padded to a multiple of 4 bytes: w = 13 gives 16, and w = 16 stays 16.
      const size_t w = g.m.blackBoxX, h = g.m.blackBoxY, row = (w + 3) & ~size_t{3};
      ASSERT_GT(w * h, 0u);
      ASSERT_EQ(static_cast<size_t>(g.size), row * h);
      bool full = false, partial = false;
      for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < row; ++x) {
          const uint8_t v = g.bytes[y * row + x];
          EXPECT_LE(v, c.max);
          // Bytes past the black box width are padding and must be 0.
          if (x >= w) {
            EXPECT_EQ(v, 0) << "padding";
          }
          full = full || v == c.max;
          partial = partial || (v > 0 && v < c.max);
        }
      }
      // Both the top level and some level between 0 and the top must appear, so the strokes are
      // shaded and not just on and off.
      EXPECT_TRUE(full && partial) << "antialiased strokes";
      ExpectTightBox(g, [&](int32_t x, int32_t y) { return g.bytes[static_cast<size_t>(y) * row + x] != 0; });
    }
  }
}

TEST_F(FtGlyphs, OneBitBitmapsAreMsbFirstInWholeWords) {
  auto f = Font("IPAGothic", 31);
  for (uint32_t code : {kA, uint32_t('M'), uint32_t('j')}) {
    const Glyph g = Outline(*f, code, GlyphFormat::Bitmap);
    // One-bit rows are whole 32-bit words: w = 33 needs 8 bytes.
    const size_t w = g.m.blackBoxX, h = g.m.blackBoxY, row = (w + 31) / 32 * 4;
    ASSERT_GT(w * h, 0u);
    ASSERT_EQ(static_cast<size_t>(g.size), row * h);
    // The most significant bit comes first: x = 0 is bit 7 of the row's first byte, and x = 9 is
    // bit 6 of its second byte.
    const auto bit = [&](size_t x, size_t y) { return (g.bytes[y * row + x / 8] >> (7 - x % 8)) & 1; };
    for (size_t y = 0; y < h; ++y) {
      // Every bit from column w to the end of the row is padding.
      for (size_t x = w; x < row * 8; ++x) EXPECT_EQ(bit(x, y), 0) << "padding";
    }
    ExpectTightBox(g, [&](int32_t x, int32_t y) { return bit(static_cast<size_t>(x), static_cast<size_t>(y)) != 0; });
  }
}

TEST_F(FtGlyphs, RowsRunFromTheTop) {
  // 'T': its bar is the top row, its stem alone reaches the bottom row.
  auto f = Font("IPAGothic", 40);
  for (GlyphFormat format : {GlyphFormat::Bitmap, GlyphFormat::Gray8}) {
    const Glyph g = Outline(*f, 'T', format);
    const size_t w = g.m.blackBoxX, h = g.m.blackBoxY;
    ASSERT_GT(h, 2u);
    // The row length is taken from the total size so that one formula serves both formats.
    const size_t row = static_cast<size_t>(g.size) / h;
    const auto inked = [&](size_t y) {
      size_t n = 0;
      for (size_t x = 0; x < w; ++x) {
        // A pixel has ink when its bit is set in Bitmap, or when its byte is not zero in Gray8.
        n += format == GlyphFormat::Bitmap ? (g.bytes[y * row + x / 8] >> (7 - x % 8)) & 1 : g.bytes[y * row + x] != 0;
      }
      return n;
    };
    // The bar fills the whole top row; the bottom row, with only the stem, has less than a third
    // of the width inked.
    EXPECT_EQ(inked(0), w);
    EXPECT_LT(inked(h - 1) * 3, w);
    // An origin above half the box height means most of the glyph stands above the baseline.
    EXPECT_GT(g.m.originY, static_cast<int32_t>(h) / 2);
    EXPECT_LE(Outline(*f, '_', format).m.originY, 0) << "the low line lies below the baseline";
  }
}

TEST_F(FtGlyphs, BlanksHaveNoBitmapButAnAdvance) {
  auto f = Font("IPAGothic", -20);
  for (GlyphFormat format : {GlyphFormat::Bitmap, GlyphFormat::Gray2, GlyphFormat::Gray8}) {
    const Glyph space = Outline(*f, ' ', format);
    EXPECT_EQ(space.size, 0);
    EXPECT_TRUE(space.bytes.empty());
    // At em 20, the half-width space advances 10 and the full-width blank advances 20, with size 0
    // and no bytes in every format.
    EXPECT_EQ(space.m.cellIncX, 10);
    EXPECT_EQ(space.m.blackBoxX, 0u);
    EXPECT_EQ(Outline(*f, kWideSpace, format).m.cellIncX, 20);
  }
  AbcWidth abc;
  ASSERT_TRUE(f->CharAbcWidths(' ', abc));
  // For a blank the three ABC parts still add up to its advance.
  EXPECT_EQ(abc.a + static_cast<int32_t>(abc.b) + abc.c, 10);
}

TEST_F(FtGlyphs, AbcWidthsAndTextWidthsAgreeWithTheGlyphs) {
  for (const char* face : {"IPAPGothic", "IPAMincho"}) {
    auto f = Font(face, 22);
    int32_t sum = 0;
    std::string text;
    for (uint32_t code : {uint32_t('A'), uint32_t('i'), kA, kKan, uint32_t('W'), uint32_t(0xB1) /* ｱ */}) {
      const Glyph g = Outline(*f, code, GlyphFormat::Gray8);
      AbcWidth abc;
      ASSERT_TRUE(f->CharAbcWidths(code, abc));
      // a is where the ink starts, b is the ink width, and a + b + c is the advance.
      EXPECT_EQ(abc.a, g.m.originX);
      EXPECT_EQ(abc.b, g.m.blackBoxX);
      EXPECT_EQ(abc.a + static_cast<int32_t>(abc.b) + abc.c, g.m.cellIncX);
      sum += g.m.cellIncX;
      // Two-byte codes go into the text lead byte first, so TextWidth sees the same characters.
      if (code > 0xFF) text += static_cast<char>(code >> 8);
      text += static_cast<char>(code);
    }
    // The width of a string equals the sum of the advances of its glyphs; an empty string has
    // width 0.
    EXPECT_EQ(f->TextWidth(text), sum) << face;
    EXPECT_EQ(f->TextWidth(""), 0);
  }
}

TEST_F(FtGlyphs, BoldAndItalicAreSynthesisedWhenTheFamilyHasNoSuchFace) {
  auto regular = Font("IPAGothic", -24);
  auto bold = Font("IPAGothic", -24, 700);
  auto italic = Font("IPAGothic", -24, 400, 1);
  // IPAGothic has no bold face in the family, so boldness has to be made from the regular
  // outlines.
  EXPECT_FALSE(ResolveFace(*service_, "IPAGothic", true, true)->boldFace);
  EXPECT_EQ(bold->Metrics().tm.weight, 700);
  EXPECT_EQ(italic->Metrics().tm.italic, 1);
  EXPECT_EQ(bold->Metrics().tm.height, regular->Metrics().tm.height);
  const Glyph r = Outline(*regular, 'l', GlyphFormat::Gray8);
  const Glyph b = Outline(*bold, 'l', GlyphFormat::Gray8);
  const Glyph i = Outline(*italic, 'l', GlyphFormat::Gray8);
  EXPECT_GT(b.m.blackBoxX, r.m.blackBoxX);
  EXPECT_EQ(b.m.blackBoxY, r.m.blackBoxY);
  // Emboldening widens the ink and adds one pixel to the advance; slanting widens the ink and
  // keeps the advance.
  EXPECT_EQ(b.m.cellIncX, r.m.cellIncX + 1);
  EXPECT_GT(i.m.blackBoxX, r.m.blackBoxX) << "a slanted stem is wider";
  EXPECT_EQ(i.m.cellIncX, r.m.cellIncX);
}

// ---------------------------------------------------------------------------------------
// The list of installed fonts

TEST_F(FtGlyphs, EnumFontsListsEveryNameOnceWithJapaneseNamesAndTheStandardFaces) {
  const auto fonts = service_->EnumFonts();
  std::vector<std::string> names;
  for (const auto& f : fonts) names.push_back(f.logFont.faceName);
  // The names come out sorted, and adjacent_find finds no equal neighbours, so no name appears
  // twice.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const char* expected : {"IPAGothic", "IPAPGothic", "IPAMincho", "IPAPMincho", "IPAゴシック", "IPA Pゴシック",
                               "IPA明朝", "IPA P明朝", "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), Cp(expected)), names.end()) << expected;
  }
  // Exactly 12 names: four Latin family names, four Japanese family names and four standard names.
  EXPECT_EQ(names.size(), 12u);
  for (const auto& f : fonts) {
    EXPECT_EQ(f.textMetric.pitchAndFamily & 0x04, 0x04) << "outline font";
    EXPECT_EQ(f.textMetric.charSet, 128);
    EXPECT_EQ(f.logFont.charSet, 128);
    EXPECT_GT(f.textMetric.height, 0);
    const std::string n = Cp932ToUtf8(f.logFont.faceName);
    // Proportional faces are told apart by name: PGothic or PMincho, " P" in the Japanese names,
    // or a full-width Ｐ. Bit 0x01 must match that.
    const bool proportional = n.find("PGothic") != std::string::npos || n.find("PMincho") != std::string::npos ||
                              n.find(" P") != std::string::npos || n.find("Ｐ") != std::string::npos;
    EXPECT_EQ(f.textMetric.pitchAndFamily & 0x01, proportional ? 1 : 0) << Cp932ToUtf8(f.logFont.faceName);
  }
}

// ---------------------------------------------------------------------------------------
// Hostile requests

TEST_F(FtGlyphs, CodesOutsideTheCodePageGiveTheDefaultGlyph) {
  // Codes that are not characters, a lone lead byte, a lead byte with a bad trail byte, and values
  // beyond 16 bits. None may fail, and in a 16-pixel font the ink may be at most 32 pixels wide.
  auto f = Font("IPAGothic", 16);
  const uint32_t codes[] = {0, 0x80, 0xA0, 0xFD, 0xFF, 0x81 /* a lone lead byte */, 0x8100, 0x4142, 0xFFFF,
                            0x10000, 0xFFFFFFFFu};
  // The glyph of 0xFFFFFFFF serves as the default glyph that the other bad codes are compared
  // with.
  const Glyph notdef = Outline(*f, 0xFFFFFFFFu, GlyphFormat::Gray8);
  for (uint32_t code : codes) {
    for (GlyphFormat format : {GlyphFormat::Bitmap, GlyphFormat::Gray4, GlyphFormat::Gray8}) {
      const Glyph g = Outline(*f, code, format);
      EXPECT_GE(g.size, 0) << std::hex << code << " is never an error";
      EXPECT_LE(g.m.blackBoxX, 32u);
    }
    AbcWidth abc;
    EXPECT_TRUE(f->CharAbcWidths(code, abc));
  }
  EXPECT_EQ(Outline(*f, 0x8100, GlyphFormat::Gray8).bytes, notdef.bytes);
  GlyphMetrics m;
  // A format value outside the known set makes even the size-only call return -1.
  EXPECT_EQ(f->GlyphOutline(kA, static_cast<GlyphFormat>(2), m, nullptr), -1) << "an unknown format";
  // Truncated text, or text with a NUL or stray bytes, still gives a width that is not negative.
  EXPECT_GE(f->TextWidth(std::string("\x81", 1)), 0);
  EXPECT_GE(f->TextWidth(std::string("a\0\xFF\x82", 4)), 0);
}

TEST_F(FtGlyphs, HugeAndOddSizesAreLimited) {
  const struct {
    int32_t height, width, weight;
  } cases[] = {{INT32_MAX, 0, 400},    {INT32_MIN, 0, 400}, {100000, 0, 700}, {-5000, 0, 400},
               {1, 0, 400},            {-1, 0, 400},        {20, INT32_MAX, 400}, {20, INT32_MIN, 400},
               {20, 1, INT32_MIN},     {20, -3, INT32_MAX}};
  // Every case also sets escapement to INT32_MIN. Heights, ink boxes and weights must stay within
  // the limits checked below, whatever extreme values come in.
  for (const auto& c : cases) {
    LogFont lf;
    lf.faceName = "IPAPMincho";
    lf.height = c.height;
    lf.width = c.width;
    lf.weight = c.weight;
    lf.escapement = INT32_MIN;
    auto f = service_->CreateFont(lf);
    ASSERT_NE(f, nullptr) << c.height << " " << c.width;
    const TextMetric& tm = f->Metrics().tm;
    EXPECT_LE(tm.height, 2 * kMaxFontPixels);
    EXPECT_GE(tm.height, 0);
    EXPECT_LE(tm.weight, 1000);
    for (uint32_t code : {kKan, uint32_t('W')}) {
      const Glyph g = Outline(*f, code, GlyphFormat::Gray8);
      EXPECT_GE(g.size, 0);
      EXPECT_LE(g.m.blackBoxX, 2u * kMaxFontPixels);
      EXPECT_LE(g.m.blackBoxY, 2u * kMaxFontPixels);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The headless platform's glyphs

TEST(HeadlessGlyphs, TheCommittedAndTheBuiltInConfigurationsSeeTheSameFonts) {
  // Platform a reads the configuration file and adds an override named Extra; platform b uses the
  // built-in configuration with a non-Japanese locale.
  HeadlessOptions withFile;
  withFile.glyphConfigFile = QUBO_TEST_FONTS_CONF;
  withFile.fontOverrides = {{"Extra", kMinchoFile}};
  HeadlessPlatform a(withFile);
  HeadlessOptions english;
  english.japanese = false;
  HeadlessPlatform b(english);
  EXPECT_TRUE(a.GetGlyphs().JapaneseLocale());
  EXPECT_FALSE(b.GetGlyphs().JapaneseLocale());
  std::vector<std::string> namesA, namesB;
  for (const auto& f : a.GetGlyphs().EnumFonts()) namesA.push_back(f.logFont.faceName);
  for (const auto& f : b.GetGlyphs().EnumFonts()) namesB.push_back(f.logFont.faceName);
  // The 12 standard names plus Extra. Once Extra is removed, both platforms list the same names in
  // the same order.
  ASSERT_EQ(namesA.size(), 13u);
  namesA.erase(std::find(namesA.begin(), namesA.end(), "Extra"));
  EXPECT_EQ(namesA, namesB);
  // GetGlyphs returns the same service on every call.
  EXPECT_EQ(&a.GetGlyphs(), &a.GetGlyphs());
}

// ---------------------------------------------------------------------------------------
// Overrides from the command line and game.ini

TEST(FontOverrides, CommandLineArguments) {
  // The argument is split at the first '=', and spaces around the name are trimmed. A missing '=',
  // an empty name, an empty file, or a name with no code page 932 form is rejected.
  const struct {
    const char* arg;
    bool ok;
    const char* name;
    const char* file;
  } cases[] = {
      {"ＭＳ ゴシック=/fonts/a.ttf", true, "ＭＳ ゴシック", "/fonts/a.ttf"},
      {"Face=rel/b=c.otf", true, "Face", "rel/b=c.otf"},
      {" Face =x.ttf", true, "Face", "x.ttf"},
      {"NoEquals", false, "", ""},
      {"=x.ttf", false, "", ""},
      {"Face=", false, "", ""},
      {"\xF0\x9F\x98\x80=x.ttf", false, "", ""},  // no code page 932 form
  };
  for (const auto& c : cases) {
    auto o = ParseFontOverride(c.arg);
    ASSERT_EQ(o.has_value(), c.ok) << c.arg;
    if (!o) continue;
    EXPECT_EQ(o->nameCp932, Cp(c.name));
    EXPECT_EQ(o->file, c.file);
  }
}

TEST(FontOverrides, GameIniFontSectionAndPrecedence) {
  // Only keys in the [font] section count, and the "MS Gothic" key under [Sound] is ignored. Lines
  // may end in CRLF or LF, spaces around '=' are trimmed, and quotes around a value are removed.
  const std::string ini = "[Sound]\r\nDirectSound=1\r\nMS Gothic=/not/this.ttf\r\n"
                          "[font]\r\n; a comment\r\nDefaultOnly=1\r\n" +
                          Cp("ＭＳ 明朝") + " = mincho.ttf\r\n" + "Abs=\"/usr/x.ttf\"\r\nEmpty=\r\n" +
                          "\n[Video]\nUseWMP=0\n";
  // Only two entries come out. A relative file is joined to the game folder, an absolute one is
  // kept, and the empty value is dropped.
  const auto got = ReadIniFontOverrides(ini, "/games/one");
  const std::vector<FontOverride> want = {{Cp("ＭＳ 明朝"), "/games/one/mincho.ttf"}, {"Abs", "/usr/x.ttf"}};
  EXPECT_EQ(got, want);

  testkit::TempDir dir;
  std::ofstream(dir / "game.ini", std::ios::binary) << ini;
  const std::string folder = dir.Path().string();
  EXPECT_EQ(LoadGameIniFontOverrides(folder).at(0).file, folder + "/mincho.ttf");
  // A folder with no game.ini gives an empty list.
  EXPECT_TRUE(LoadGameIniFontOverrides(dir / "missing").empty());

  const std::vector<FontOverride> list = {{"A", "1"}, {"B", "2"}, {"a", "3"}};
  // "a" matches "A" in any letter case, and the later entry is the one returned.
  EXPECT_EQ(FindFontOverride(list, "A")->file, "3") << "the last one given wins";
  EXPECT_EQ(FindFontOverride(list, "C"), nullptr);
}

}  // namespace
}  // namespace qubo::platform
