// A page drawn with a made-up pixel font, checked pixel by pixel: plain, bordered and
// shadowed characters, runs whose bands join, ruby, underline through the paint, and hover
// redraws that come back to the first render.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "authoring/qftwriter.h"
#include "render/dibx.h"
#include "testkit/testkit.h"
#include "text/fontpixels.h"
#include "text/koword.h"
#include "text/layout.h"
#include "text/packfonts.h"

namespace qubo {
namespace {

const std::string kFace = "\x83\x65\x83\x58\x83\x67";  // テスト

// Size 8: 'A' is a full 4 x 4 block two pixels in from the cell's left and top (advance 8,
// so it is never centred), underline 1 pixel. Size 4 (ruby): 'x' and 'あ' a full 2 x 2 block
// at the cell's top left.
std::vector<uint8_t> FontBytes(int32_t size) {
  QftFontBuilder b(kFace, size, 0);
  platform::OutlineTextMetric m;
  if (size == 8) {
    m.tm.ascent = 6;
    m.underscoreSize = 1;
    b.SetMetrics(m);
    b.AddGlyph('A', 4, 4, 2, 4, 8, std::vector<uint8_t>(16, 255));
  } else {
    m.tm.ascent = 3;
    b.SetMetrics(m);
    b.AddGlyph('x', 2, 2, 0, 3, 4, std::vector<uint8_t>(4, 255));
    b.AddGlyph(0x82A0, 2, 2, 0, 3, 4, std::vector<uint8_t>(4, 255));  // あ, the same block
  }
  return b.Bytes();
}

class PixelPage : public ::testing::Test {
 protected:
  PixelPage() : glyphs(nullptr, &fonts) {
    for (int32_t size : {8, 4}) {
      const std::string path = dir / ("font" + std::to_string(size) + ".qft");
      testkit::WriteFileBytes(path, FontBytes(size));
      fonts.LoadFontFile(path);
    }
  }

  // Lays the markup out and renders the first page.
  TWdPage& Render(const std::string& markup) {
    pages.clear();
    doc.fontName = kFace;
    doc.fontSize = 8;
    doc.fontColor = 0x0000FF;
    doc.borderColor = 0x00FF00;
    doc.shadowColor = 0xFF0000;
    doc.hoverColor = 0xFFFF00;
    doc.linkColor = 0x0000FF;
    doc.layoutWidth = 40;
    doc.layoutHeight = 16;
    doc.glyphManager = &glyphs;
    target.SetSize(40, 16, 32);
    doc.target = &target;
    doc.clip = target.BoundsRect();
    doc.SetText(markup);
    Layout(doc, pages, 0, -1);
    TWdPage& page = *pages.front();
    page.Render(false);
    return page;
  }

  // The text surface as rows of letters, w x h from the top left: '.' where the mask is 0
  // (and the colour too), c, b, a and h for the character, border, shadow and hover colours
// where it is 255; '~' for a partial mask, '?' for another colour, '!' for colour without mask.
  std::vector<std::string> Picture(int32_t w, int32_t h) {
    TCustomDIBX& s = doc.TextSurface();
    const std::map<uint32_t, char> legend = {{Pixel(0x0000FF), 'c'}, {Pixel(0x00FF00), 'b'},
                                             {Pixel(0xFF0000), 'a'}, {Pixel(0xFFFF00), 'h'}};
    std::vector<std::string> rows;
    for (int32_t y = 0; y < h; ++y) {
      std::string row;
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t p = s.GetPixel(x, y), m = doc.Mask().GetPixel(x, y);
        const auto it = legend.find(p);
        row += m == 0 ? (p == 0 ? '.' : '!') : m != 255 ? '~' : it != legend.end() ? it->second : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
  uint32_t Pixel(int32_t colour) { return static_cast<uint32_t>(doc.TextSurface().ColorToPixel(colour)); }

  static std::vector<uint32_t> Pixels(TCustomDIBX& s) {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < s.Height(); ++y)
      for (int32_t x = 0; x < s.Width(); ++x) v.push_back(s.GetPixel(x, y));
    return v;
  }

  testkit::TempDir dir;
  TPixelFontManager fonts;
  TFontPixelManager glyphs;
  TKoWord doc;
  TWdPageList pages;
  TDIBX target;
};

TEST_F(PixelPage, PlainBorderedAndShadowedCharacters) {
  struct Case {
    const char* markup;
    std::vector<std::string> picture;
  } cases[] = {
      {"A",
       {"........",
        "........",
        "..cccc..",
        "..cccc..",
        "..cccc..",
        "..cccc..",
        "........",
        "........"}},
      // The cell grows by the border on each side; the border rings the block.
      {"<FONT BORDER=1>A</FONT>",
       {"..........",
        "..........",
        "..bbbbbb..",
        "..bccccb..",
        "..bccccb..",
        "..bccccb..",
        "..bccccb..",
        "..bbbbbb..",
        "..........",
        ".........."}},
      // The shadow lies under the block, moved by 2 both ways; the cell grows by 2.
      {"<FONT SHADOW=2>A</FONT>",
       {"..........",
        "..........",
        "..cccc....",
        "..cccc....",
        "..ccccaa..",
        "..ccccaa..",
        "....aaaa..",
        "....aaaa..",
        "..........",
        ".........."}},
  };
  for (const Case& c : cases) {
    Render(c.markup);
    const int32_t side = static_cast<int32_t>(c.picture.size());
    EXPECT_EQ(doc.Glyph(0)->width, side) << c.markup;
    EXPECT_EQ(Picture(side, side), c.picture) << c.markup;
  }
}

TEST_F(PixelPage, UnderlinedRunsJoinTheirBandsAcrossCells) {
  // Bordered: the underline with a border band above and below it, from edge to edge.
  Render("<FONT BORDER=1><U>AA</U></FONT>");
  EXPECT_EQ(Picture(20, 10), (std::vector<std::string>{"....................",
                                                       "....................",
                                                       "..bbbbbb....bbbbbb..",
                                                       "..bccccb....bccccb..",
                                                       "..bccccb....bccccb..",
                                                       "..bccccb....bccccb..",
                                                       "..bccccb....bccccb..",
                                                       "bbbbbbbbbbbbbbbbbbbb",
                                                       "cccccccccccccccccccc",
                                                       "bbbbbbbbbbbbbbbbbbbb"}));
}

TEST_F(PixelPage, ShadowedRunsCutTheirBandsAtTheEnds) {
  // The shadow's band starts one shadow offset into the first cell; the own band stops one
  // short of the last cell's edge.
  Render("<FONT SHADOW=1><U>AA</U></FONT>");
  EXPECT_EQ(Picture(18, 9), (std::vector<std::string>{"..................",
                                                      "..................",
                                                      "..cccc.....cccc...",
                                                      "..cccca....cccca..",
                                                      "..cccca....cccca..",
                                                      "..cccca....cccca..",
                                                      "...aaaa.....aaaa..",
                                                      "ccccccccccccccccc.",
                                                      ".aaaaaaaaaaaaaaaaa"}));
}

TEST_F(PixelPage, RubyStandsOverTheMiddleOfItsCharacters) {
  // Ruby at half size over the first 4 rows; the character's own cell below it.
  Render("<RUBY VALUE=x>A</RUBY>");
  EXPECT_EQ(doc.Glyph(0)->height, 12);
  EXPECT_EQ(Picture(8, 12), (std::vector<std::string>{"...cc...",
                                                      "...cc...",
                                                      "........",
                                                      "........",
                                                      "........",
                                                      "........",
                                                      "..cccc..",
                                                      "..cccc..",
                                                      "..cccc..",
                                                      "..cccc..",
                                                      "........",
                                                      "........"}));
}

TEST_F(PixelPage, RubyCharactersSpreadEvenlyOverTheirGroup) {
  // Ruby character k of n over a group of width w starts at round((2k - 1) * w / 2n) less a
  // quarter of the ruby size (1) for a single-byte character, a half (2) for a double-byte
  // one. The ruby blocks are the top two rows; the two rows below them stay empty.
  struct Case {
    const char* markup;
    const char* top;
  } cases[] = {
      {"<RUBY VALUE=x>AA</RUBY>", ".......cc......."},
      {"<RUBY VALUE=xx>AA</RUBY>", "...cc......cc..."},
      {"<RUBY VALUE=xxx>A</RUBY>", "cc.cc.cc........"},  // at 1.33, 4 and 6.67, rounded
      {"A<RUBY VALUE=x>A</RUBY>", "...........cc..."},   // from the group's own x
      {"<RUBY VALUE=\x82\xA0>A</RUBY>", "..cc............"},
      // Neighbouring groups with different texts each spread over their own characters.
      {"<RUBY VALUE=x>A</RUBY><RUBY VALUE=xx>A</RUBY>", "...cc....cc..cc."},
  };
  for (const Case& c : cases) {
    Render(c.markup);
    const std::string top = c.top;
    const std::vector<std::string> picture = Picture(16, 4);
    EXPECT_EQ(picture[0], top) << c.markup;
    EXPECT_EQ(picture[1], top) << c.markup;
    EXPECT_EQ(picture[2], std::string(16, '.')) << c.markup;
    EXPECT_EQ(picture[3], std::string(16, '.')) << c.markup;
  }
}

TEST_F(PixelPage, UnderlineIsMaskOnlyUntilPaintedInTheCharactersColour) {
  TWdPage& page = Render("<U>A</U>");
  // Plain characters keep the band in the mask; the colour surface has only the glyph.
  EXPECT_EQ(Picture(8, 8)[7], "????????");  // mask 255 over colour 0
  page.SetAlphaAll(255);
  target.Clear(0);
  page.Paint();
  // Weight 255 of red over black: 255 * 255 >> 8.
  const uint32_t red = static_cast<uint32_t>(target.ColorToPixel(0x0000FE));
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(target.GetPixel(x, 7), red) << x;
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(target.GetPixel(x, 6), 0u) << x;
  EXPECT_EQ(target.GetPixel(2, 2), red);
  EXPECT_EQ(target.GetPixel(8, 7), 0u);
}

TEST_F(PixelPage, HoverShowsTheHoverColourAndLeavingRestoresTheFirstRender) {
  for (const char* markup : {"<FONT BORDER=1><A HREF=x>AA</A>A</FONT>", "<FONT SHADOW=2><A HREF=x>AA</A>A</FONT>",
                             "A<A HREF=x>AA</A>"}) {
    SCOPED_TRACE(markup);
    TWdPage& page = Render(markup);
    page.SetAlphaAll(255);
    const auto colour = Pixels(doc.TextSurface()), mask = Pixels(doc.Mask());
    const TWdGlyph* link = doc.Glyph(markup[0] == 'A' ? 1 : 0);
    const int32_t inner = link->DisplayX() + 4;  // inside the block, past any border
    page.SetHover(inner, link->DisplayY() + link->height - 5);
    ASSERT_NE(page.HoverGlyph(), nullptr);
    EXPECT_EQ(doc.TextSurface().GetPixel(inner, link->DisplayY() + link->height - 5), Pixel(0xFFFF00));
    const TWdGlyph* next = link->NextGlyph();
    EXPECT_EQ(doc.TextSurface().GetPixel(next->DisplayX() + 4, next->DisplayY() + next->height - 5), Pixel(0xFFFF00));
    page.SetHover(-1, -1);
    EXPECT_EQ(Pixels(doc.TextSurface()), colour);
    EXPECT_EQ(Pixels(doc.Mask()), mask);
  }
}

}  // namespace
}  // namespace qubo
