// Stamps and glyph painting, checked pixel by pixel.

#include <gtest/gtest.h>

#include "fakeglyphs.h"
#include "render/pixelstore.h"
#include "text/fontpixels.h"
#include "text/glyphstamps.h"

namespace qubo {
namespace {

using testfonts::FakeGlyphService;

// Fills an 8-bit surface row by row from the list; once the list runs out every remaining pixel
// gets 255, so an empty list gives a fully covered box, as the 10 × 12 glyph below uses.
void Coverage(TDIBX& g, int32_t w, int32_t h, std::initializer_list<uint8_t> values) {
  g.SetSize(w, h, 8);
  auto it = values.begin();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) g.SetPixel(x, y, it == values.end() ? 255 : *it++);
}

TEST(Stamps, OverComposesCoverageAndColour) {
  struct Case {
    uint8_t mask, q;
    uint32_t before, colour;
    uint8_t maskAfter;
    uint32_t after;
  } cases[] = {
      {0, 128, 0x000000, 0x0000FF, 128, 0x0000FE},    // k = 255 over a transparent mask
      {100, 100, 0xFF0000, 0x0000FF, 160, 0x5F009E},  // k = 100 * 255 / 160 = 159
      {37, 255, 0x123456, 0x0000FF, 255, 0x0000FF},   // full coverage writes the colour
      {37, 0, 0x123456, 0x0000FF, 37, 0x123456},      // no coverage changes nothing
  };
  for (const Case& c : cases) {
    TDIBX g, s, m;
    Coverage(g, 1, 1, {c.q});
    s.SetSize(1, 1, 32);
    s.SetPixel(0, 0, c.before);
    m.SetSize(1, 1, 8);
    m.SetPixel(0, 0, c.mask);
    // Second case traced: new mask = 100 + 100 * 155 / 255 = 160, k = 159; low byte (159 * 255 +
    // 96 * 0) >> 8 = 158 = 0x9E, high byte (96 * 255) >> 8 = 95 = 0x5F. The >> 8 is also why k =
    // 255 gives 0xFE, not 0xFF.
    StampOver(g, s, m, 0, 0, c.colour);
    EXPECT_EQ(m.GetPixel(0, 0), c.maskAfter) << int(c.mask) << " " << int(c.q);
    EXPECT_EQ(s.GetPixel(0, 0), c.after) << int(c.mask) << " " << int(c.q);
  }
}

TEST(Stamps, SolidMaxMaskAndBlend) {
  TDIBX g, s, m;
  Coverage(g, 3, 1, {0, 128, 255});
  s.SetSize(3, 1, 32);
  s.Clear(0x010101);
  m.SetSize(3, 1, 8);
  m.Clear(100);
  // Solid leaves the zero-coverage pixel untouched and writes the full colour where coverage is
  // 128, not a blend.
  StampSolid(g, s, 0, 0, 0xABCDEF);
  EXPECT_EQ(s.GetPixel(0, 0), 0x010101u);
  EXPECT_EQ(s.GetPixel(1, 0), 0xABCDEFu);
  // Max keeps the larger of mask and coverage: max(100, 0) = 100, max(100, 128) = 128.
  StampMax(g, m, 0, 0);
  EXPECT_EQ(m.GetPixel(0, 0), 100u);
  EXPECT_EQ(m.GetPixel(1, 0), 128u);
  StampBlend(g, s, 0, 0, 0x0000FF, 0xFF0000);
  // Low byte (128 * 255) >> 8 = 127 = 0x7F, high byte (127 * 255) >> 8 = 126 = 0x7E; full coverage
  // at pixel 2 writes the colour exactly instead.
  EXPECT_EQ(s.GetPixel(1, 0), 0x7E007Fu);  // 128 of blue over red
  EXPECT_EQ(s.GetPixel(2, 0), 0x0000FFu);
  // Mask sets 255 wherever there is any coverage and leaves zero-coverage pixels as they were.
  StampMask(g, m, 0, 0);
  EXPECT_EQ(m.GetPixel(0, 0), 100u);
  EXPECT_EQ(m.GetPixel(1, 0), 255u);
}

TEST(Stamps, SixteenBitSurfacesTakeColourOthersOnlyTheMask) {
  TDIBX g, m;
  Coverage(g, 1, 1, {128});
  m.SetSize(1, 1, 8);
  TDIBSurface s565(1, 1, 16), s24(1, 1, 24);
  TDIBX c565(&s565), c24(&s24);
  StampOver(g, c565, m, 0, 0, 0x001F);
  EXPECT_EQ(c565.GetPixel(0, 0), 0x001Eu);  // (255 * 31) >> 8 within the 5-bit field
  // Resets the mask so the 24-bit case starts from the same state as the 16-bit one.
  m.SetPixel(0, 0, 0);
  StampOver(g, c24, m, 0, 0, 0xFF);
  EXPECT_EQ(c24.GetPixel(0, 0), 0u);
  // The 24-bit pixel keeps 0 while the mask still gains the coverage.
  EXPECT_EQ(m.GetPixel(0, 0), 128u);
}

TEST(Stamps, DilatedGrowsAroundThePixelWithinTheClip) {
  TDIBX g;
  Coverage(g, 1, 1, {255});
  for (bool clipped : {false, true}) {
    TDIBX s, m;
    s.SetSize(4, 4, 32);
    m.SetSize(4, 4, 8);
    if (clipped) s.SetClipRect(rects::Make(1, 1, 3, 3));
    // Radius 1 around the glyph pixel at (1, 1) paints the eight neighbours but never the pixel
    // itself; with the clip (1, 1)-(3, 3), right and bottom exclusive, only (2, 1), (1, 2) and (2,
    // 2) remain.
    StampDilated(g, s, m, 1, 1, 0x00FF00, 1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool around = x <= 2 && y <= 2 && !(x == 1 && y == 1);
        const bool inClip = !clipped || (x >= 1 && x < 3 && y >= 1 && y < 3);
        EXPECT_EQ(m.GetPixel(x, y), around && inClip ? 255u : 0u) << x << "," << y << " " << clipped;
        EXPECT_EQ(s.GetPixel(x, y), around && inClip ? 0x00FF00u : 0u) << x << "," << y;
      }
  }
}

// The dilation as written: every glyph pixel, every offset, one over operation each.
void ReferenceDilated(TDIBX& g, TDIBX& s, TDIBX& m, int32_t x, int32_t y, uint32_t colour, int32_t r) {
  // Writes are bounded by both clips, so a clip set only on the colour surface still keeps the
  // mask untouched outside it.
  const TRect clip = rects::Intersect(s.ClipRect(), m.ClipRect());
  const uint32_t masks[3] = {s.RedMask(), s.GreenMask(), s.BlueMask()};
  // Only 16- and 32-bit surfaces take colour; any other depth changes the mask alone.
  const bool colourOn = s.StorageBitCount() == 16 || s.StorageBitCount() == 32;
  for (int32_t py = 0; py < g.Height(); ++py)
    for (int32_t px = 0; px < g.Width(); ++px) {
      const uint32_t q = g.GetPixel(px, py);
      if (!q) continue;
      for (int32_t dy = -r; dy <= r; ++dy)
        for (int32_t dx = -r; dx <= r; ++dx) {
          const int32_t tx = x + px + dx, ty = y + py + dy;
          // The centre offset is skipped, matching the ring checked in the previous test.
          if ((dx == 0 && dy == 0) || tx < clip.left || tx >= clip.right || ty < clip.top || ty >= clip.bottom)
            continue;
          // Full coverage writes the colour directly, so it avoids the 254 that the >> 8 blend
          // would give.
          if (q == 255) {
            if (colourOn) s.SetPixel(tx, ty, colour);
            m.SetPixel(tx, ty, 255);
            continue;
          }
          const uint32_t old = m.GetPixel(tx, ty), now = old + q * (255 - old) / 255;
          m.SetPixel(tx, ty, now);
          if (!colourOn) continue;
          // The now ? ... : 255 guard keeps the division from dividing by zero.
          const uint32_t k = now ? q * 255 / now : 255, before = s.GetPixel(tx, ty);
          uint32_t out = 0;
          // Each channel is weighted under its own mask, so with 5-6-5 masks the same formula
          // works field by field and carries cannot spill into a neighbour.
          for (uint32_t mk : masks) out |= ((k * (colour & mk) + (255 - k) * (before & mk)) >> 8) & mk;
          s.SetPixel(tx, ty, out);
        }
    }
}

TEST(Stamps, DilatedMatchesEveryOperationInOrder) {
  // A fixed seed makes every run draw the same 120 rounds, so a failure can be replayed.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this generator repeat with short periods, so they are dropped.
    return seed >> 8;
  };
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    TDIBX g;
    const int32_t gw = 1 + static_cast<int32_t>(next() % 9), gh = 1 + static_cast<int32_t>(next() % 9);
    g.SetSize(gw, gh, 8);
    for (int32_t yy = 0; yy < gh; ++yy)
      for (int32_t xx = 0; xx < gw; ++xx) {
        // A quarter empty, a quarter full and half partial pixels, so both the full-coverage
        // shortcut and the blend get exercised.
        const uint32_t pick = next() % 4;
        g.SetPixel(xx, yy, pick == 0 ? 0 : pick == 1 ? 255 : next() % 256);
      }
    // Colour surfaces of 32 bits (the 8-8-8 masks), of 16 bits (5-6-5) and of 8 bits (no colour).
    static constexpr int kBits[] = {32, 32, 16, 8};
    const int bits = kBits[round % 4];
    TDIBX s1, m1, s2, m2;
    for (TDIBX* t : {&s1, &s2}) t->SetSize(20, 20, bits);
    for (TDIBX* t : {&m1, &m2}) t->SetSize(20, 20, 8);
    for (int32_t yy = 0; yy < 20; ++yy)
      for (int32_t xx = 0; xx < 20; ++xx) {
        const uint32_t c = next() & (bits == 32 ? 0xFFFFFF : bits == 16 ? 0xFFFF : 0xFF), a = next() % 256;
        s1.SetPixel(xx, yy, c), s2.SetPixel(xx, yy, c), m1.SetPixel(xx, yy, a), m2.SetPixel(xx, yy, a);
      }
    // Every third round clips the colour surfaces only; the mask keeps its whole area, so the clip
    // intersection matters.
    if (round % 3 == 1) {
      const TRect clip = rects::Make(static_cast<int32_t>(next() % 8), static_cast<int32_t>(next() % 8), 12, 14);
      s1.SetClipRect(clip), s2.SetClipRect(clip);
    }
    // Radius 0 leaves only the skipped centre, so nothing may change in those rounds.
    const int32_t radius = static_cast<int32_t>(next() % 6);
    // Positions from -3 to 12 push the ring past the edges of the 20 × 20 surfaces, where the clip
    // has to drop it.
    const int32_t x = static_cast<int32_t>(next() % 16) - 3, y = static_cast<int32_t>(next() % 16) - 3;
    const uint32_t colour = next() & (bits == 32 ? 0xFFFFFF : 0xFFFF);
    StampDilated(g, s1, m1, x, y, colour, radius);
    ReferenceDilated(g, s2, m2, x, y, colour, radius);
    for (int32_t yy = 0; yy < 20; ++yy)
      for (int32_t xx = 0; xx < 20; ++xx) {
        // ASSERT stops the round at its first mismatch, and SCOPED_TRACE reports which round it
        // was.
        ASSERT_EQ(m1.GetPixel(xx, yy), m2.GetPixel(xx, yy)) << xx << "," << yy;
        ASSERT_EQ(s1.GetPixel(xx, yy), s2.GetPixel(xx, yy)) << xx << "," << yy;
      }
  }
}

class PaintTest : public ::testing::Test {
 protected:
  PaintTest() : service({{kFontGothic}}) {}
  void SetUp() override {
    // Background 0x111111 and an empty mask make any touched pixel visible against them.
    s.SetSize(32, 32, 32);
    s.Clear(0x111111);
    m.SetSize(32, 32, 8);
    m.Clear(0);
  }
  FakeGlyphService service;
  TDIBX s, m;
  // Receives the rectangle PaintGlyph reports as painted.
  TRect r;
};

TEST_F(PaintTest, PlainGlyphWithUnderlineAndStrikeOutBandsInTheMaskOnly) {
  TFontPixelManager fm(&service, nullptr);
  TFontPixel g;
  Coverage(g.surface, 2, 1, {255, 128});
  g.size = 4;
  g.leftOffset = 1;
  g.topOffset = 1;
  g.rightSpacing = 1;  // 1 + 1 is not below min(4, 4) - 2: no centring
  g.underlineSize = 1;
  g.strikeoutPosition = 2;
  g.strikeoutSize = 1;
  // Arguments after r are shadow, border and glyph colours, the last-glyph and first-glyph flags,
  // the shadow and border widths, then the cell.
  fm.PaintGlyph(g, s, m, r, 0xA, 0xB, 0xC, true, true, 0, 0, rects::Make(0, 0, 4, 4));
  EXPECT_TRUE(rects::Equal(r, rects::Make(0, 1, 4, 4)));
  // Row 1 holds the glyph at its offsets; rows 2 and 3 are the strike-out and underline bands
  // across the cell width, set only in the mask since the colour surface keeps 0x111111 there.
  const uint8_t mask[4][5] = {{0, 0, 0, 0, 0}, {0, 255, 128, 0, 0}, {255, 255, 255, 255, 0}, {255, 255, 255, 255, 0}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(m.GetPixel(x, y), mask[y][x]) << x << "," << y;
      // Both glyph pixels, the 128-coverage one included, take the exact colour 0xC.
      EXPECT_EQ(s.GetPixel(x, y), y == 1 && (x == 1 || x == 2) ? 0xCu : 0x111111u) << x << "," << y;
    }
}

TEST_F(PaintTest, BorderAndShadowTouchTheGrownBox) {
  TFontPixelManager fm(&service, nullptr);
  TFontPixel g;
  Coverage(g.surface, 10, 12, {});
  g.size = 10;
  g.leftOffset = 1;
  g.topOffset = 2;
  fm.PaintGlyph(g, s, m, r, 0xA, 0xB, 0xC, false, false, 3, 2, rects::Make(0, 1, 10, 25));
  // 10 × 12 grown by 2 on each side and moved by 3: 17 × 19 from (0 + 1, 1 + 2).
  EXPECT_TRUE(rects::Equal(r, rects::Make(1, 3, 18, 22)));
  // Cell left 0 + border 2 + leftOffset 1 = 3; cell top 1 + border 2 + topOffset 2 = 5.
  const int32_t x = 0 + 2 + 1, y = 1 + 2 + 2;  // the glyph itself
  EXPECT_EQ(s.GetPixel(x, y), 0xCu);
  EXPECT_EQ(s.GetPixel(x + 9, y + 11), 0xCu);
  EXPECT_EQ(s.GetPixel(x - 1, y), 0xBu);            // border
  // A diagonal two pixels out is still border, so the border grows as a square.
  EXPECT_EQ(s.GetPixel(x - 2, y - 2), 0xBu);
  // Glyph corner + 2 of border + 3 of shadow shift = + 5, the last shadow pixel; + 6 is
  // background.
  EXPECT_EQ(s.GetPixel(x + 9 + 5, y + 11 + 5), 0xAu);  // shadow's border corner
  EXPECT_EQ(s.GetPixel(x + 9 + 6, y + 11 + 6), 0x111111u);
  EXPECT_EQ(m.GetPixel(x - 3, y), 0u);
  EXPECT_EQ(m.GetPixel(x + 9 + 5, y + 11 + 5), 255u);
}

TEST_F(PaintTest, BandsOfTheFirstAndLastGlyphStopShortOfTheShadow) {
  TFontPixelManager fm(&service, nullptr);
  TFontPixel g;
  Coverage(g.surface, 1, 1, {255});
  g.size = 1;
  g.underlineSize = 1;
  for (int mode = 0; mode < 4; ++mode) {
    // SetUp is called again so each mode starts from the cleared surfaces; the same manager is
    // reused.
    SetUp();
    const bool first = mode & 1, last = mode & 2;
    // The flags go last, then first, so bit 1 of mode feeds the second flag.
    fm.PaintGlyph(g, s, m, r, 0xA, 0xB, 0xC, last, first, 3, 0, rects::Make(0, 0, 10, 10));
    for (int x = 0; x < 10; ++x) {
      // Shadow band: row 9 (cell bottom - underline), from d when first.
      EXPECT_EQ(s.GetPixel(x, 9), !first || x >= 3 ? 0xAu : 0x111111u) << x << " mode " << mode;
      EXPECT_EQ(m.GetPixel(x, 9), !first || x >= 3 ? 255u : 0u);
      // Own band: row 10 - 3 - 0 - 1 = 6, ending d short of the right edge when last.
      EXPECT_EQ(s.GetPixel(x, 6), !last || x < 7 ? 0xCu : 0x111111u) << x << " mode " << mode;
    }
    // The reported rectangle is the whole cell in all four modes, whatever the bands skip.
    EXPECT_TRUE(rects::Equal(r, rects::Make(0, 0, 10, 10)));
  }
}

TEST_F(PaintTest, BlankGlyphDrawsNothingEvenUnderlined) {
  TFontPixelManager fm(&service, nullptr);
  TFontPixel g;
  g.underlineSize = 2;
  g.strikeoutSize = 2;
  // A non-empty r proves that PaintGlyph sets it empty rather than leaving it as it was.
  r = rects::Make(1, 2, 3, 4);
  fm.PaintGlyph(g, s, m, r, 0xA, 0xB, 0xC, true, true, 2, 2, rects::Make(0, 0, 10, 10));
  EXPECT_TRUE(rects::Empty(r));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(m.GetPixel(x, y), 0u);
}

TEST_F(PaintTest, NarrowGlyphsAreCentredByTheirAbcWidths) {
  struct Case {
    platform::AbcWidth abc;
    int32_t cell, shift;
  } cases[] = {
      {{1, 6, 1}, 16, 7},   // (1 + 3) * 14 / 8
      {{0, 2, 2}, 16, 4},   // 3.5: halves to even
      {{0, 2, 2}, 12, 2},   // 2.5
      {{1, 1, -2}, 16, 7},  // A + C is not 0 but A + B + C is: half the spare room
      {{2, 5, -2}, 16, 7},  // A + C = 0: half the spare room
  };
  for (const Case& c : cases) {
    // The fake service reports these ABC widths, and a new manager is built after setting them for
    // each case.
    service.options.abc = c.abc;
    TFontPixelManager fm(&service, nullptr);
    TFontPixel g;
    Coverage(g.surface, 2, 2, {});
    // The name of the font the fake service was built with, so the manager can look up its widths.
    g.fontName = kFontGothic;
    g.size = c.cell;
    fm.PaintGlyph(g, s, m, r, 0xA, 0xB, 0xC, true, true, 0, 0, rects::Make(0, 0, c.cell, c.cell));
    EXPECT_EQ(r.left, c.shift) << c.abc.a << " " << c.abc.b << " " << c.abc.c << " " << c.cell;
  }
}

TEST_F(PaintTest, HugeBorderAndShadowAreCapped) {
  TFontPixelManager fm(&service, nullptr);
  TFontPixel g;
  Coverage(g.surface, 1, 1, {255});
  g.size = 1;
  // Both widths of 1 << 30 are cut to kMaxGlyphBorder: the width is one glyph pixel, a border on
  // each side and one shadow shift.
  fm.PaintGlyph(g, s, m, r, 0xA, 0xB, 0xC, true, true, 1 << 30, 1 << 30, rects::Make(0, 0, 1, 1));
  EXPECT_EQ(rects::Width(r), 1 + 2 * kMaxGlyphBorder + kMaxGlyphBorder);
}

}  // namespace
}  // namespace qubo
