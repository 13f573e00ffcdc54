// The glyph manager: glyphs from installed fonts and pixel fonts, the cache, measures and
// the installed-font list.

#include <gtest/gtest.h>

#include "authoring/qftwriter.h"
#include "fakeglyphs.h"
#include "support/errors.h"
#include "testkit/testkit.h"
#include "text/fontpixels.h"
#include "text/glyphstamps.h"
#include "text/packfonts.h"

namespace qubo {
namespace {

using testfonts::FakeGlyphService;

// The fallback tests below show kGothic serving as the standard font when a face or a character is
// missing.
const std::string kGothic = kFontGothic;
const std::string kPixel = "Pix";

// CoverageTable(level) maps a gray value to a coverage of 0..255. The top gray is 1, 4, 16 and 64
// for levels 0 to 3, and any gray from the top upward reads 255, as 9 at level 1 and 200 at level
// 3 show.
TEST(CoverageTables, MapGrayValuesOfEachLevel) {
  struct Case {
    int level, gray, coverage;
  } cases[] = {
      {0, 0, 0},    {0, 1, 255},  {1, 0, 0},    {1, 1, 79},   {1, 2, 127},  {1, 3, 207},  {1, 4, 255},
      {1, 9, 255},  {2, 0, 0},    {2, 1, 43},   {2, 2, 55},   {2, 7, 115},  {2, 8, 159},  {2, 9, 171},
      {2, 16, 255}, {3, 0, 0},    {3, 1, 18},   {3, 2, 21},   {3, 7, 36},   {3, 8, 55},   {3, 9, 58},
      {3, 23, 100}, {3, 24, 119}, {3, 39, 164}, {3, 40, 183}, {3, 64, 255}, {3, 200, 255},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CoverageTable(c.level)[static_cast<size_t>(c.gray)], c.coverage) << c.level << " " << c.gray;
}

// The manager is built on the first Manager() call, so tests that change service.options do so
// before that call.
class GlyphTest : public ::testing::Test {
 protected:
  GlyphTest() : service({{kGothic}, {kFontMincho}}) {}
  TFontPixelManager& Manager() {
    if (!manager) manager = std::make_unique<TFontPixelManager>(&service, &pixels);
    return *manager;
  }
  // A pixel font "Pix" of size 16 with 'A' (4 × 2, origin (-2, 10), advance 9) and 'W'.
  void AddPixelFont(uint8_t listed = 1) {
    QftFontBuilder b(kPixel, 16, 0, listed);
    platform::OutlineTextMetric m;
    // An ascent of 13 gives 'A' a topOffset of 13 - 10 = 3 and a strike-out position, measured
    // from the top, of 13 - 5 = 8.
    m.tm.ascent = 13;
    m.underscoreSize = 2;
    m.strikeoutSize = 1;
    m.strikeoutPosition = 5;
    b.SetMetrics(m);
    b.AddGlyph('A', 4, 2, -2, 10, 9, {1, 2, 3, 4, 5, 6, 7, 8});
    b.AddGlyph('W', 2, 2, 3, 12, 3, {9, 9, 9, 9});
    testkit::WriteFileBytes(dir / "pix.qft", b.Bytes());
    ASSERT_NE(pixels.LoadFontFile(dir / "pix.qft"), nullptr);
  }
  testkit::TempDir dir;
  FakeGlyphService service;
  TPixelFontManager pixels;
  std::unique_ptr<TFontPixelManager> manager;
};

// At level 0 the fake's 'A' is a checkerboard of 255 and 0. At the other levels each pixel is the
// fake's gray for that level's top value, looked up in CoverageTable.
TEST_F(GlyphTest, InstalledFontGlyphsAtEveryLevel) {
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    Manager().SetAntialias(level);
    const TFontPixelRef g = Manager().GetGlyph('A', kGothic, 0, 16);
    ASSERT_EQ(g->Width(), 8);
    ASSERT_EQ(g->Height(), 8);
    EXPECT_EQ(g->antialias, level);
    EXPECT_EQ(g->leftOffset, 1);
    EXPECT_EQ(g->topOffset, 1);     // ascent 12, origin y 11
    EXPECT_EQ(g->rightSpacing, 2);  // advance 11 - 8 - 1
    const int maximum[] = {1, 4, 16, 64};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int want = level == 0 ? ((x + y) % 2 == 0 ? 255 : 0)
                                    : CoverageTable(level)[testfonts::FakeGray('A', x, y, maximum[level])];
        ASSERT_EQ(g->surface.GetPixel(x, y), static_cast<uint32_t>(want)) << x << "," << y;
      }
  }
  // One font was made: name, height and style never changed.
  EXPECT_EQ(service.stats.created, 1);
}

// Bold asks for weight 700 and plain text for 400. Italic, underline and strike-out each set their
// flag, and a size of 100000 is cut to kMaxGlyphSize.
TEST_F(GlyphTest, StyleAndSizeReachTheLogicalFontAndSizesAreCapped) {
  Manager().GetGlyph('A', kGothic, FS_BOLD | FS_ITALIC | FS_UNDERLINE | FS_STRIKEOUT, 20);
  Manager().GetGlyph('A', kGothic, 0, 100000);
  ASSERT_EQ(service.stats.requests.size(), 2u);
  const platform::LogFont& a = service.stats.requests[0];
  EXPECT_EQ(a.height, 20);
  EXPECT_EQ(a.weight, 700);
  EXPECT_EQ(a.italic + a.underline + a.strikeOut, 3);
  EXPECT_EQ(a.faceName, kGothic);
  EXPECT_EQ(service.stats.requests[1].height, kMaxGlyphSize);
  EXPECT_EQ(service.stats.requests[1].weight, 400);
}

TEST_F(GlyphTest, UnderlineAndStrikeOutComeFromTheSelectedFont) {
  const TFontPixelRef g = Manager().GetGlyph('A', kGothic, FS_UNDERLINE | FS_STRIKEOUT, 24);
  EXPECT_EQ(g->underlineSize, 2);
  EXPECT_EQ(g->strikeoutPosition, 18 - 8);  // ascent - strike-out position
  EXPECT_EQ(g->strikeoutSize, 1);
  EXPECT_EQ(Manager().Ascent(), 18);
}

// Codes from 0x8140 upward give 256 distinct glyphs and fill the cache. A second request for the
// first one returns the same object and asks the service for no new outline.
TEST_F(GlyphTest, CacheKeepsTheNewest256AndHeldGlyphsSurvive) {
  TFontPixelManager& m = Manager();
  const TFontPixelRef first = m.GetGlyph(0x8140 + 0, kGothic, 0, 16);
  for (uint16_t i = 1; i < 256; ++i) m.GetGlyph(static_cast<uint16_t>(0x8140 + i), kGothic, 0, 16);
  EXPECT_EQ(m.CachedCount(), 256u);
  const int before = service.stats.outlines;
  EXPECT_EQ(m.GetGlyph(0x8140, kGothic, 0, 16), first);  // a hit, now the newest
  EXPECT_EQ(service.stats.outlines, before);
  // The 257th glyph pushes out the least recently used one (0x8141), not the first.
  m.GetGlyph(0x8140 + 256, kGothic, 0, 16);
  EXPECT_EQ(m.CachedCount(), 256u);
  EXPECT_EQ(m.GetGlyph(0x8140, kGothic, 0, 16), first);
  const int after = service.stats.outlines;
  // 0x8141 was the glyph pushed out, so asking for it again needs a new outline.
  m.GetGlyph(0x8141, kGothic, 0, 16);
  EXPECT_GT(service.stats.outlines, after);

  // A glyph the cache has dropped stays whole while a caller holds it.
  const TFontPixelRef held = m.GetGlyph('Q', kGothic, 0, 16);
  // 300 more codes push 'Q' out of the cache. A use_count of 1 shows that only this caller still
  // shares it, yet its pixels at the default level 3 are intact.
  for (uint16_t i = 0; i < 300; ++i) m.GetGlyph(static_cast<uint16_t>(0x8840 + i), kGothic, 0, 16);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(held->code, 'Q');
  EXPECT_EQ(held->Width(), 8);
  EXPECT_EQ(held->surface.GetPixel(7, 7), CoverageTable(3)[testfonts::FakeGray('Q', 7, 7, 64)]);
}

// With gray outlines refused, the first glyph drops the manager itself to level 0, so later glyphs
// and the cached 'A' stay one-bit.
TEST_F(GlyphTest, GrayFailureDropsToOneBitForGood) {
  service.options.grayFails = true;
  TFontPixelManager& m = Manager();
  const TFontPixelRef a = m.GetGlyph('A', kGothic, 0, 16);
  EXPECT_EQ(m.Antialias(), 0);
  EXPECT_EQ(a->antialias, 0);
  EXPECT_EQ(a->surface.GetPixel(0, 0), 255u);
  EXPECT_EQ(a->surface.GetPixel(1, 0), 0u);
  const TFontPixelRef b = m.GetGlyph('B', kGothic, 0, 16);
  EXPECT_EQ(b->antialias, 0);
  EXPECT_EQ(m.GetGlyph('A', kGothic, 0, 16), a);  // cached with level 0
  // Without any format, the glyph stays empty.
  service.options.bitmapFails = true;
  // A manager without pixel fonts, with gray and bitmap both refused, returns an empty glyph with
  // no spacing instead of throwing.
  TFontPixelManager other(&service, nullptr);
  const TFontPixelRef c = other.GetGlyph('C', kGothic, 0, 16);
  EXPECT_TRUE(c->surface.IsEmpty());
  EXPECT_EQ(c->rightSpacing, 0);
}

// A blank has no pixels even when underlined. Its spacing of 8 is its text width at size 16, and
// MeasureGlyph reports the size as its height.
TEST_F(GlyphTest, BlankCharacterHasTextWidthAsSpacing) {
  const TFontPixelRef g = Manager().GetGlyph(' ', kGothic, FS_UNDERLINE, 16);
  EXPECT_TRUE(g->surface.IsEmpty());
  EXPECT_EQ(g->rightSpacing, 8);
  const TGlyphMeasure m = Manager().MeasureGlyph(' ', kGothic, 0, 16);
  EXPECT_EQ(m.width, 0);
  EXPECT_EQ(m.right, 8);
  EXPECT_EQ(m.height, 16);
}

TEST_F(GlyphTest, PixelFontGlyphsKeepTheirCoverageAndFallBackToTheStandardFont) {
  AddPixelFont();
  for (int level = 0; level <= 3; ++level) {
    Manager().SetAntialias(level);
    // Pixel-font coverage is copied as stored at every level, not mapped through CoverageTable.
    const TFontPixelRef a = Manager().GetGlyph('A', kPixel, FS_UNDERLINE | FS_STRIKEOUT, 16);
    ASSERT_EQ(a->Width(), 4);
    EXPECT_EQ(a->surface.GetPixel(0, 0), 1u);
    EXPECT_EQ(a->surface.GetPixel(3, 1), 8u);
    EXPECT_EQ(a->leftOffset, 0);  // origin -2, not below 0
    EXPECT_EQ(a->topOffset, 3);   // ascent 13 - origin 10
    // The spacing is the advance 9, minus width 4, minus leftOffset 0, which gives 5.
    EXPECT_EQ(a->rightSpacing, 5);
    EXPECT_EQ(a->underlineSize, 2);
    EXPECT_EQ(a->strikeoutPosition, 8);
    EXPECT_EQ(a->strikeoutSize, 1);
  }
  EXPECT_EQ(service.stats.outlines, 0);
  // A character the pixel font lacks, and a typeface nobody has: the standard font.
  for (const std::string& face : {kPixel, std::string("Nowhere")}) {
    const TFontPixelRef b = Manager().GetGlyph('B', face, 0, 16);
    EXPECT_EQ(b->Width(), 8) << face;
    EXPECT_EQ(b->fontName, face);
    EXPECT_EQ(service.stats.requests.back().faceName, kGothic);
  }
  // Measures: the pixel font's origin as stored.
  const TGlyphMeasure a = Manager().MeasureGlyph('A', kPixel, 0, 16);
  EXPECT_EQ(a.left, -2);
  EXPECT_EQ(a.width, 4);
  EXPECT_EQ(a.right, 7);
  EXPECT_EQ(a.Advance(), 9);
  // For 'W' the right side would be 3 - 3 - 2 = -2, and it is reported as 0.
  const TGlyphMeasure w = Manager().MeasureGlyph('W', kPixel, 0, 16);
  EXPECT_EQ(w.right, 0);  // box and origin reach past the advance
  // 'B' falls back to kGothic and measures as the installed-font glyph did: left 1, width 8, right
  // 2.
  const TGlyphMeasure b = Manager().MeasureGlyph('B', kPixel, 0, 16);
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(b.width, 8);
  EXPECT_EQ(b.right, 2);
}

// With only Mincho installed, or with no service at all, each request here for a missing face
// throws kNoStandardFont, and nothing enters the cache.
TEST_F(GlyphTest, MissingStandardFontIsAnErrorAndCachesNothing) {
  FakeGlyphService none({{kFontMincho}});
  for (platform::GlyphService* s : {static_cast<platform::GlyphService*>(&none), static_cast<platform::GlyphService*>(nullptr)}) {
    TFontPixelManager m(s, &pixels);
    try {
      m.GetGlyph('A', "Nowhere", 0, 16);
      ADD_FAILURE() << "no error";
    } catch (const QuboError& e) {
      EXPECT_STREQ(e.what(), kNoStandardFont);
    }
    EXPECT_EQ(m.CachedCount(), 0u);
    EXPECT_THROW(m.GetGlyph('A', "Nowhere", 0, 16), QuboError);
    EXPECT_THROW(m.MeasureGlyph('A', "Nowhere", 0, 16), QuboError);
  }
}

// When font creation fails, GetGlyph gives an empty glyph and MeasureGlyph reports a width of 16.
TEST_F(GlyphTest, UnselectableFontGivesEmptyGlyphsAndWidth16) {
  service.options.createFails = true;
  const TFontPixelRef g = Manager().GetGlyph('A', kGothic, 0, 16);
  EXPECT_TRUE(g->surface.IsEmpty());
  EXPECT_EQ(Manager().MeasureGlyph('A', kGothic, 0, 16).width, 16);
}

// Each entry gives a name, a charset and flags; by the entries' own comments, 4 marks an outline
// font and 1 marks variable pitch. Lookups ignore case, so the second "zeta" is dropped as a
// duplicate and "ZETA" finds Zeta's charset.
TEST(InstalledFonts, EnumerationFiltersSortsAndLists) {
  const std::string vertical = "@" + kGothic;
  FakeGlyphService service({
      {"Zeta", 128, 4},            // fixed pitch
      {kFontPGothic, 128, 4 | 1},  // variable pitch
      {"Bitmap", 128, 1},          // not an outline font: dropped
      {"Western", 0, 4},           // not Shift-JIS: dropped on a Japanese system
      {vertical, 128, 4},
      {kGothic, 128, 4},
      {kFontMincho, 1, 4},
      {"zeta", 128, 4},            // the same name again
  });
  TPixelFontManager pixels;
  TFontPixelManager m(&service, &pixels);
  std::vector<std::string> names;
  for (int i = 0; i < m.InstalledCount(); ++i) names.push_back(m.Installed(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{vertical, "Zeta", kFontPGothic, kGothic}));
  EXPECT_EQ(m.CharsetOf("ZETA"), 128);
  EXPECT_EQ(m.CharsetOf("Western"), 1);
  EXPECT_NE(m.FindInstalledFont("zeta"), nullptr);

  std::vector<std::string> fixed;
  // With true, only fixed-pitch faces remain, so the variable-pitch kFontPGothic drops out.
  m.ListFonts(fixed, true);
  EXPECT_EQ(fixed, (std::vector<std::string>{vertical, "Zeta", kGothic}));

  m.KeepStandardFonts();
  names.clear();
  for (int i = 0; i < m.InstalledCount(); ++i) names.push_back(m.Installed(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{kFontPGothic, kGothic}));

  // With false as the last argument, Western's charset 0 is kept and both faces are listed.
  FakeGlyphService western({{"Western", 0, 4}, {"Eastern", 128, 4}}, false);
  TFontPixelManager w(&western, nullptr);
  EXPECT_EQ(w.InstalledCount(), 2);
}

// ListFonts with false lists the installed faces and then the listed pixel fonts. "Pix", loaded at
// two sizes, appears once, and "Hidden", loaded with a listed value of 0, does not appear at all.
TEST_F(GlyphTest, ListFontsAddsListedPixelFontsOnce) {
  AddPixelFont(1);
  QftFontBuilder same(kPixel, 24, 0, 1);  // the same typeface at another size
  testkit::WriteFileBytes(dir / "p24.qft", same.Bytes());
  ASSERT_NE(pixels.LoadFontFile(dir / "p24.qft"), nullptr);
  QftFontBuilder hidden("Hidden", 16, 0, 0);
  testkit::WriteFileBytes(dir / "h.qft", hidden.Bytes());
  ASSERT_NE(pixels.LoadFontFile(dir / "h.qft"), nullptr);
  std::vector<std::string> list;
  Manager().ListFonts(list, false);
  EXPECT_EQ(list, (std::vector<std::string>{kGothic, kFontMincho, kPixel}));
}

}  // namespace
}  // namespace qubo
