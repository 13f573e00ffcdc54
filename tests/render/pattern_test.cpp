// Glyph compositing, index images, tiles and texture fills: exact pixels on tiny surfaces,
// the clip put back after tiling, bad tiling arguments that must neither divide by zero nor
// hang, and a golden picture of scaled tiles.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "golden.h"
#include "render/dibx.h"

namespace qubo {
namespace {

using V = std::vector<uint32_t>;
// R builds a rectangle from left, top, right and bottom edges; the right and bottom edges are
// exclusive as these tests use them, so R(0, 0, 8, 3) covers an 8 x 3 surface exactly.
TRect R(int32_t l, int32_t t, int32_t r, int32_t b) { return rects::Make(l, t, r, b); }

// Every pixel is written: an empty px leaves all zero, a single value fills the whole surface, and
// any other px is read row by row, so it must then hold w * h values.
std::unique_ptr<TDIBX> Surface(int32_t w, int32_t h, int bits, V px = {}) {
  auto s = std::make_unique<TDIBX>();
  s->SetSize(w, h, bits);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->SetPixel(x, y, px.empty() ? 0 : px.size() == 1 ? px[0] : px[y * w + x]);
  return s;
}

// Each pixel gets 10 * y + x + 1, so a read value names its source position (12 is row 1, column
// 1), and 0 never occurs, which marks pixels that were not drawn.
std::unique_ptr<TDIBX> Numbered(int32_t w, int32_t h, int bits = 32) {
  auto s = Surface(w, h, bits);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->SetPixel(x, y, uint32_t(10 * y + x + 1));
  return s;
}

// Reads one row left to right so that whole rows can be compared in a single expectation.
V Row(const TCustomDIBX& s, int32_t y) {
  V v;
  for (int32_t x = 0; x < s.Width(); ++x) v.push_back(s.GetPixel(x, y));
  return v;
}

// Byte i of a pixel, byte 0 being the lowest.
uint32_t Ch(uint32_t p, int i) { return (p >> 8 * i) & 255; }
// Reference blend of the three low bytes, each (w * s + (255 - w) * d) >> 8, with the top byte
// always zero; for w = 100, s = 0x80 and d = 0x20 a channel is (12800 + 4960) >> 8 = 69.
uint32_t BlendRef(uint32_t s, uint32_t d, uint32_t w) {
  uint32_t o = 0;
  for (int i = 0; i < 3; ++i) o |= ((w * Ch(s, i) + (255 - w) * Ch(d, i)) >> 8) << 8 * i;
  return o;
}
// Reference addition of the three low bytes: the source is scaled by w / 256 and added, capped at
// 255, and the top byte is zero; for w = 100, s = 0x80 and d = 0x10 a channel is 16 + 50 = 66.
uint32_t AddRef(uint32_t s, uint32_t d, uint32_t w) {
  uint32_t o = 0;
  for (int i = 0; i < 3; ++i) o |= std::min<uint32_t>(255, Ch(d, i) + ((w * Ch(s, i)) >> 8)) << 8 * i;
  return o;
}

// --- Glyphs -------------------------------------------------------------------------------

// A 1-bit glyph of 4 x 4 blocks: block 0 all ink, block 1 no ink, block 2 the top half ink.
std::unique_ptr<TDIBX> InkBlocks() {
  // The surface starts as all 1 and ink is then written as 0, so in this glyph a 0 bit is ink and
  // a 1 bit is background.
  auto g = Surface(12, 4, 1, {1});
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 12; ++x)
      if (x < 4 || (x >= 8 && y < 2)) g->SetPixel(x, y, 0);
  return g;
}

// n of 16 sub-pixels in colour c over d, all four bytes.
uint32_t GlyphMix(uint32_t c, uint32_t d, uint32_t n) {
  // Unlike BlendRef, all four bytes are mixed, top byte included; for n = 8 each byte is the
  // average of c and d, rounded down.
  uint32_t o = 0;
  for (int i = 0; i < 4; ++i) o |= ((n * Ch(c, i) + (16 - n) * Ch(d, i)) >> 4) << 8 * i;
  return o;
}

// At factor 4 each destination pixel stands for one 4 x 4 block of 16 glyph pixels; block 2 has 8
// inked, which gives the half-and-half mix.
TEST(DrawGlyph, CoverageOfFourByFourBlocks) {
  const uint32_t c = 0x11C0A080, d = 0xAA102030;
  auto g = InkBlocks();
  struct Case {
    uint32_t a;
    bool flipH;
    V row;
  };
  // At opacity 128 the expected row treats a full block as 8 of 16 and the half block as 4 of 16,
  // so opacity scales the count of covered sub-pixels.
  const Case cases[] = {
      {255, false, {c, d, GlyphMix(c, d, 8)}},  // full ink is exactly the colour, no ink leaves the pixel
      {128, false, {GlyphMix(c, d, 8), d, GlyphMix(c, d, 4)}},
      {255, true, {GlyphMix(c, d, 8), d, c}},  // mirrored: the blocks swap sides
  };
  for (const Case& k : cases) {
    auto dst = Surface(3, 1, 32, {d});
    // The arguments are x, y, factor, opacity, a flag left false, the horizontal mirror, the
    // colour, the source rectangle and the glyph.
    dst->DrawGlyph(0, 0, 4, k.a, false, k.flipH, c, g->BoundsRect(), *g);
    EXPECT_EQ(Row(*dst, 0), k.row) << k.a << " " << k.flipH;
  }
  // Cut on the left while mirrored: the picture stays anchored.
  auto dst = Surface(3, 1, 32, {d});
  // Unclipped and mirrored, the row would be {half mix, d, c}; the clip only removes pixel 0, so
  // the block that lands at each remaining pixel does not move.
  dst->SetClipRect(R(1, 0, 3, 1));
  dst->DrawGlyph(0, 0, 4, 255, false, true, c, g->BoundsRect(), *g);
  EXPECT_EQ(Row(*dst, 0), (V{d, d, c}));
}

TEST(DrawGlyph, OtherFactorsAndBadArguments) {
  const uint32_t c = 0x0040C0FF, d = 0x00102030;
  // A 6 x 3 glyph of two 3 x 3 blocks: the left block is fully inked and the right one is
  // background.
  auto g = Surface(6, 3, 1, {1});
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) g->SetPixel(x, y, 0);
  auto dst = Surface(2, 1, 32, {d});
  dst->DrawGlyph(0, 0, 3, 255, false, false, c, g->BoundsRect(), *g);
  EXPECT_EQ(Row(*dst, 0), (V{c, d}));
  // Each of these factors must leave the row untouched; INT32_MIN is included because it has no
  // positive counterpart in 32 bits.
  for (int32_t factor : {0, -4, std::numeric_limits<int32_t>::min()}) {
    auto t = Surface(2, 1, 32, {d});
    t->DrawGlyph(0, 0, factor, 255, false, false, c, g->BoundsRect(), *g);
    EXPECT_EQ(Row(*t, 0), (V{d, d})) << factor;
  }
  // A source rectangle reaching outside the glyph draws only whole blocks inside it.
  auto t = Surface(4, 1, 32, {d});
  // At factor 3 the span from -3 to 9 covers four blocks: -3..0 lies outside the glyph, 0..3 is
  // ink, 3..6 is background and 6..9 lies outside, which gives d, c, d, d.
  t->DrawGlyph(0, 0, 3, 255, false, false, c, R(-3, 0, 9, 3), *g);
  EXPECT_EQ(Row(*t, 0), (V{d, c, d, d}));
}

// 4-bit class glyph, 4 x 4 blocks: background, class 1, class 2, half class 3.
std::unique_ptr<TDIBX> ClassBlocks() {
  auto g = Surface(16, 4, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // b is the 4-pixel block that column x belongs to.
      const int32_t b = x / 4;
      // Only the low two bits of a nibble count: 5 is class 1, 14 class 2.
      g->SetPixel(x, y, b == 0 ? 12 : b == 1 ? 5 : b == 2 ? 14 : (y < 2 ? 3 : 0));
    }
  return g;
}

TEST(DrawGlyphColors, ThreeClassesByCount) {
  // c1, c2 and c3 are the colours for classes 1, 2 and 3.
  const TGlyphColors col{0x00FF8040, 0x00204080, 0x00FFFFFF};
  const uint32_t d = 0x00102030;
  auto g = ClassBlocks();
  // Weights are in units of 1/4096, which is 16 sub-pixels times 256 opacity levels; a class-1
  // block at opacity 128 has w1 = 2048. In the plain form the weight left over goes to the
  // destination; in the additive form the destination keeps full weight and the sum is capped at
  // 255 << 12 before the shift.
  auto mix = [&](uint32_t w1, uint32_t w2, uint32_t w3, bool add) {
    uint32_t o = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t ink = w1 * Ch(col.c1, i) + w2 * Ch(col.c2, i) + w3 * Ch(col.c3, i);
      const uint32_t v = add ? std::min<uint32_t>(255 << 12, ink + Ch(d, i) * 4096) >> 12
                             : (ink + Ch(d, i) * (4096 - w1 - w2 - w3)) >> 12;
      o |= v << 8 * i;
    }
    return o;
  };
  struct Case {
    uint32_t a;
    V row;
  };
  const Case cases[] = {
      {255, {d, col.c1, col.c2, mix(0, 0, 8 * 256, false)}},
      {128, {d, mix(16 * 128, 0, 0, false), mix(0, 16 * 128, 0, false), mix(0, 0, 8 * 128, false)}},
      // Additive: white over a light pixel saturates instead of spilling into the next channel.
      {256 + 255, {d, mix(16 * 255, 0, 0, true), mix(0, 16 * 255, 0, true), mix(0, 0, 8 * 255, true)}},
  };
  for (const Case& k : cases) {
    auto dst = Surface(4, 1, 32, {d});
    // The class of each glyph pixel comes from the low two bits of its value, as ClassBlocks sets
    // it up.
    dst->DrawGlyphColors(0, 0, 4, k.a, false, false, col, g->BoundsRect(), *g);
    EXPECT_EQ(Row(*dst, 0), k.row) << k.a;
  }
  auto white = Surface(1, 1, 32, {0x00F0F0F0});
  // Only the class-3 block is drawn, additively at weight 255. Per channel, 8 * 255 * 255 = 520200
  // of white plus 240 * 4096 = 983040 of destination exceeds 255 << 12 = 1044480, so every channel
  // stops at 0xFF.
  white->DrawGlyphColors(0, 0, 4, 256 + 255, false, false, col, R(12, 0, 16, 4), *g);
  EXPECT_EQ(white->GetPixel(0, 0), 0x00FFFFFFu);
}

TEST(DrawGlyphColors, FactorThreeFullBlockIsTheColour) {
  // A 3 x 3 glyph whose pixels are all class 3.
  auto g = Surface(3, 3, 4, {3});
  auto dst = Surface(1, 1, 32, {0x00102030});
  // Factor 3 gives 9 sub-pixels rather than 16, and the full block must still come out as exactly
  // the class-3 colour; c1 and c2 appear nowhere in the glyph.
  dst->DrawGlyphColors(0, 0, 3, 255, false, false, TGlyphColors{1, 2, 0x00FFEEDD}, g->BoundsRect(), *g);
  EXPECT_EQ(dst->GetPixel(0, 0), 0x00FFEEDDu);
}

// --- Index images -------------------------------------------------------------------------

TEST(DrawIndexed, CopyBlendAddByOpacity) {
  auto src = Surface(4, 1, 4, {0, 1, 2, 3});
  // Index 0 is the transparent value, so the first pixel must keep the destination.
  src->TransparentColor = 0;
  std::array<uint32_t, 16> table{};
  // table[i] = i * 0x00304050 gives distinct colours for indices 1 to 3; table[3] is 0x0090C0F0.
  for (uint32_t i = 0; i < 16; ++i) table[i] = i * 0x00304050;
  const uint32_t d = 0x00101010;
  // dest overrides the one-value fill of d with per-pixel destination values when it is given.
  auto run = [&](uint32_t a, bool flipH, V dest = {}) {
    auto dst = Surface(4, 1, 32, dest.empty() ? V{d} : dest);
    dst->DrawIndexed(0, 0, table, a, false, flipH, src->BoundsRect(), *src);
    return Row(*dst, 0);
  };
  // At opacity 255 the table entries are copied; mirrored, the row is reversed and the transparent
  // index lands on the last pixel.
  EXPECT_EQ(run(255, false), (V{d, table[1], table[2], table[3]}));
  EXPECT_EQ(run(255, true), (V{table[3], table[2], table[1], d}));
  EXPECT_EQ(run(100, false), (V{d, BlendRef(table[1], d, 100), BlendRef(table[2], d, 100), BlendRef(table[3], d, 100)}));
  // Additive with weight opacity - 256; destinations already at their maximum stay.
  EXPECT_EQ(run(256 + 128, false, {d, 0x00FFFFFF, 0x01000000, d}),
            (V{d, 0x00FFFFFF, 0x01000000, AddRef(table[3], d, 128)}));
  // Opacity 0 leaves every pixel unchanged.
  EXPECT_EQ(run(0, false), (V{d, d, d, d}));
}

TEST(DrawIndexedAdd, LowestIndexOrTransparentColourByDepth) {
  // Index 1 is the transparent value of this 8-bit source.
  auto src = Surface(4, 1, 8, {0, 1, 2, 3});
  src->TransparentColor = 1;
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x00102030;
  const uint32_t d = 0x00080808;
  auto d32 = Surface(4, 1, 32, {d});
  // On a 32-bit destination only index 3 is added, with AddRef at weight 200; indices 0, 1 and 2
  // leave d.
  d32->DrawIndexedAdd(0, 0, table, 200, false, false, 3, src->BoundsRect(), *src);
  EXPECT_EQ(Row(*d32, 0), (V{d, d, d, AddRef(table[3], d, 200)}));
  // Bytes: the lowest index has no effect; indices not above the transparent colour are left out.
  auto d8 = Surface(4, 1, 8, {8});
  d8->DrawIndexedAdd(0, 0, table, 255, false, true, 3, src->BoundsRect(), *src);
  // Mirrored, pixels 0 and 1 receive indices 3 and 2, and only the low byte of each table entry is
  // added at weight 255: 8 + ((255 * 0x90) >> 8) = 8 + 143 and 8 + ((255 * 0x60) >> 8) = 8 + 95.
  EXPECT_EQ(Row(*d8, 0), (V{8 + ((255 * 0x90) >> 8), 8 + ((255 * 0x60) >> 8), 8, 8}));
}

// --- Tiles --------------------------------------------------------------------------------

TEST(TileDraw, PhasesAndGaps) {
  // Row 0 of the tile is 1, 2, 3 and row 1 is 11, 12, 13.
  auto src = Numbered(3, 2);
  struct Case {
    int32_t gapX, phaseX, phaseY;
    V row0;
  };
  // The phase is reduced modulo the tile width plus the gap: phase 4 on width 3 starts at column
  // 1; phase -1 starts at column 2. With gap 1, phase 2 and phaseY 1 the period is 4, and the row
  // starts at column 2 of source row 1: 13, gap, then 11, 12, 13.
  const Case cases[] = {
      {0, 0, 0, {1, 2, 3, 1, 2, 3, 1, 2}},
      {0, 3, 0, {1, 2, 3, 1, 2, 3, 1, 2}},   // a whole tile of phase is phase 0
      {0, -3, 0, {1, 2, 3, 1, 2, 3, 1, 2}},  // also backwards
      {0, -1, 0, {3, 1, 2, 3, 1, 2, 3, 1}},  // starts with the last column
      {0, 4, 0, {2, 3, 1, 2, 3, 1, 2, 3}},
      {1, 0, 0, {1, 2, 3, 0, 1, 2, 3, 0}},
      {1, 2, 1, {13, 0, 11, 12, 13, 0, 11, 12}},  // first tile from its start column, then the gap
      {-1, 0, 0, {1, 2, 1, 2, 1, 2, 1, 2}},       // overlapping tiles: each later one over the last
  };
  for (const Case& c : cases) {
    auto dst = Surface(8, 3, 32);
    // TTileArgs holds gapX, gapY, phaseX and phaseY in that order; the flag after it is off here,
    // and the next test shows that when it is set the source's TransparentColor is left out.
    dst->TileDraw(R(0, 0, 8, 3), TTileArgs{c.gapX, 0, c.phaseX, c.phaseY}, false, src->BoundsRect(), *src);
    EXPECT_EQ(Row(*dst, 0), c.row0) << c.gapX << " " << c.phaseX << " " << c.phaseY;
  }
  // Rows: the first row of tiles from the start row, then full tiles after the gap.
  auto dst = Surface(2, 5, 32);
  // Source rows 0 and 1 with gapY 1 give a period of 3 rows; phaseY 1 starts in source row 1,
  // giving 11, then the gap row, then 1 and 11, then the gap again.
  dst->TileDraw(R(0, 0, 2, 5), TTileArgs{0, 1, 0, 1}, false, R(0, 0, 2, 2), *src);
  EXPECT_EQ((V{dst->GetPixel(0, 0), dst->GetPixel(0, 1), dst->GetPixel(0, 2), dst->GetPixel(0, 3), dst->GetPixel(0, 4)}),
            (V{11, 0, 1, 11, 0}));
}

TEST(TileDraw, EveryFormDrawsItsStraightOperation) {
  // Pixel 0 of the tile is the transparent colour, so the keyed forms must skip it.
  auto src = Surface(2, 1, 32, {0x00FF00FF, 0x00804020});
  src->TransparentColor = 0x00FF00FF;
  auto mask = Surface(2, 1, 8, {255, 128});
  const uint32_t d = 0x00102030;
  // Default arguments have no gap and no phase, so the 2-pixel tile appears twice across 4 pixels.
  const TTileArgs t{};
  auto run = [&](auto&& draw) {
    auto dst = Surface(4, 1, 32, {d});
    draw(*dst);
    return Row(*dst, 0);
  };
  const TRect all = R(0, 0, 4, 1), s = src->BoundsRect();
  EXPECT_EQ(run([&](TDIBX& x) { x.TileDraw(all, t, true, s, *src); }), (V{d, 0x00804020, d, 0x00804020}));
  EXPECT_EQ(run([&](TDIBX& x) { x.TileDrawBlend(all, t, 100, true, s, *src); }),
            (V{d, BlendRef(0x00804020, d, 100), d, BlendRef(0x00804020, d, 100)}));
  EXPECT_EQ(run([&](TDIBX& x) { x.TileDrawAdd(all, t, 100, false, s, *src); }),
            (V{d, AddRef(0x00804020, d, 100), d, AddRef(0x00804020, d, 100)}));
  // The mask form ignores the key: pixel 0 has mask 255 and is copied as magenta, and pixel 1
  // blends at mask 128.
  EXPECT_EQ(run([&](TDIBX& x) { x.TileDrawAlpha(all, t, *mask, s, *src); }),
            (V{0x00FF00FF, BlendRef(0x00804020, d, 128), 0x00FF00FF, BlendRef(0x00804020, d, 128)}));
  // Opacity and mask combine as (128 * 255) >> 8 = 127 for pixel 0 and (128 * 128) >> 8 = 64 for
  // pixel 1.
  EXPECT_EQ(run([&](TDIBX& x) { x.TileDrawAlphaBlend(all, t, 128, *mask, s, *src); }),
            (V{BlendRef(0x00FF00FF, d, 127), BlendRef(0x00804020, d, 64), BlendRef(0x00FF00FF, d, 127),
               BlendRef(0x00804020, d, 64)}));
  EXPECT_EQ(run([&](TDIBX& x) { x.TileDrawAlphaAdd(all, t, 128, *mask, s, *src); }),
            (V{AddRef(0x00FF00FF, d, 127), AddRef(0x00804020, d, 64), AddRef(0x00FF00FF, d, 127),
               AddRef(0x00804020, d, 64)}));
}

TEST(TileDraw, ClipIsNarrowedForTheCallAndPutBack) {
  auto src = Numbered(3, 1);
  auto dst = Surface(8, 1, 32);
  // The tiled destination 1..5 and this clip overlap in 2..5, which is all that may change.
  dst->SetClipRect(R(2, 0, 6, 1));
  dst->TileDraw(R(1, 0, 5, 1), TTileArgs{}, false, src->BoundsRect(), *src);
  // Tiles are counted from the destination's left edge at 1, not from the clip, so x = 2 shows
  // column 1, value 2.
  EXPECT_EQ(Row(*dst, 0), (V{0, 0, 2, 3, 1, 0, 0, 0}));
  EXPECT_TRUE(rects::Equal(dst->ClipRect(), R(2, 0, 6, 1)));
  // Outside the clip: nothing drawn, and the clip is still the one set before.
  dst->TileDraw(R(6, 0, 8, 1), TTileArgs{}, false, src->BoundsRect(), *src);
  EXPECT_EQ(Row(*dst, 0), (V{0, 0, 2, 3, 1, 0, 0, 0}));
  EXPECT_TRUE(rects::Equal(dst->ClipRect(), R(2, 0, 6, 1)));
  // With no clip set, none is left behind.
  auto free = Surface(8, 1, 32);
  free->TileDraw(R(0, 0, 2, 1), TTileArgs{}, false, src->BoundsRect(), *src);
  free->StretchDraw(R(0, 0, 8, 1), *src, 255, false, false, false, src->BoundsRect());
  // The stretch covers the whole row only if the 0..2 clip used during tiling was removed; pixel 7
  // then gets the last source column, 3.
  EXPECT_EQ(free->GetPixel(7, 0), 3u);
  EXPECT_FALSE(free->SaveClip().set);
}

// Bad arguments draw nothing and return: no division by zero, no endless loop, and a far
// destination edge costs no more than the clip.
TEST(TileDraw, BadArgumentsDrawNothingAndReturn) {
  // Tile of 3 x 2; lo and hi are the ends of the int32 range.
  auto src = Numbered(3, 2);
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    TRect dst, src;
    TTileArgs t;
    bool draws;
  };
  const Case cases[] = {
      {"empty source", R(0, 0, 8, 2), R(1, 0, 1, 2), {}, false},
      {"inverted source", R(0, 0, 8, 2), R(3, 0, 0, 2), {}, false},
      {"gap undoing the tile", R(0, 0, 8, 2), R(0, 0, 3, 2), {-3, 0, 0, 0}, false},
      {"gap beyond the tile", R(0, 0, 8, 2), R(0, 0, 3, 2), {0, -7, 0, 0}, false},
      {"extreme phases", R(0, 0, 8, 2), R(0, 0, 3, 2), {0, 0, lo, lo}, true},
      {"huge destination", R(lo, lo, hi, hi), R(0, 0, 1, 1), {}, true},
      {"huge destination, gap", R(lo, lo, hi, hi), R(0, 0, 1, 1), {hi, hi, 0, 0}, true},
  };
  for (const Case& c : cases) {
    // 77 is a value that Numbered never produces, so any pixel other than 77 was drawn.
    auto dst = Surface(8, 2, 32, {77});
    dst->TileDraw(c.dst, c.t, false, c.src, *src);
    bool changed = false;
    for (int32_t y = 0; y < 2; ++y)
      for (uint32_t v : Row(*dst, y)) changed |= v != 77;
    EXPECT_EQ(changed, c.draws) << c.what;
  }
  // Skipping the tiles before the clip keeps the pattern counted from the far edge:
  // 2^31 = 2 (mod 3) and 0 (mod 2).
  auto dst = Surface(8, 2, 32);
  // x = 0 lies 2^31 pixels right of the left edge, giving column 2 (value 3), after which columns
  // run 0, 1, 2; row 0 gives source row 0.
  dst->TileDraw(R(lo, lo, hi, hi), TTileArgs{}, false, src->BoundsRect(), *src);
  EXPECT_EQ(Row(*dst, 0), (V{3, 1, 2, 3, 1, 2, 3, 1}));
  EXPECT_EQ(Row(*dst, 1), (V{13, 11, 12, 13, 11, 12, 13, 11}));
}

TEST(TileStretchDraw, OriginsStepsAndPhases) {
  // Tile of 2 x 1 with values 1 and 2.
  auto src = Numbered(2, 1);
  struct Case {
    double stepX;
    int32_t phaseX;
    V row;
  };
  // TTileStretchArgs holds stepX, stepY, phaseX, phaseY, scaleX and scaleY. Step 3 with a 2-pixel
  // tile leaves a one-pixel gap per period; phase 1 starts one pixel in (2, 0, 1, ...), phase -1
  // starts in the gap, and phase 3 equals a whole step.
  const Case cases[] = {
      {3, 0, {1, 2, 0, 1, 2, 0, 1, 2}},
      {3, 1, {2, 0, 1, 2, 0, 1, 2, 0}},
      {3, -1, {0, 1, 2, 0, 1, 2, 0, 1}},
      {3, 3, {1, 2, 0, 1, 2, 0, 1, 2}},
      {2, 0, {1, 2, 1, 2, 1, 2, 1, 2}},
      {0, 0, {1, 1, 1, 1, 1, 1, 1, 1}},  // a zero step moves on by one pixel
  };
  for (const Case& c : cases) {
    auto dst = Surface(8, 1, 32);
    // Opacity 255 with the three flags off, as in every case of this test.
    dst->TileStretchDraw(R(0, 0, 8, 1), TTileStretchArgs{c.stepX, 1, c.phaseX, 0, 1, 1}, 255, false, false, false,
                         src->BoundsRect(), *src);
    EXPECT_EQ(Row(*dst, 0), c.row) << c.stepX << " " << c.phaseX;
  }
  // Scale 2: tiles of 4 pixels, origins 6 apart.
  auto dst = Surface(12, 1, 32);
  dst->TileStretchDraw(R(0, 0, 12, 1), TTileStretchArgs{3, 1, 0, 0, 2, 1}, 255, false, false, false, src->BoundsRect(),
                       *src);
  EXPECT_EQ(Row(*dst, 0), (V{1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0}));
}

TEST(TileStretchDraw, BadArgumentsDrawNothingAndReturn) {
  // Tile of 2 x 2, so rows 0 and 1 read 1, 2 and 11, 12.
  auto src = Numbered(2, 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    TRect dst;
    TTileStretchArgs t;
    bool draws;
  };
  // Steps beyond 16.16 fixed point, NaN values, zero or negative scales and a scaled tile wider
  // than 32 bits must all leave the surface unchanged; the last case, with zero steps and extreme
  // phases over a huge destination, must still draw.
  const Case cases[] = {
      {"zero scale", R(0, 0, 8, 8), {2, 2, 0, 0, 0, 1}, false},
      {"negative scale", R(0, 0, 8, 8), {2, 2, 0, 0, 1, -1}, false},
      {"NaN scale", R(0, 0, 8, 8), {2, 2, 0, 0, nan, 1}, false},
      {"step beyond 16.16", R(0, 0, 8, 8), {1e12, 2, 0, 0, 1, 1}, false},
      {"NaN step", R(0, 0, 8, 8), {nan, 2, 0, 0, 1, 1}, false},
      {"tile beyond 32 bits", R(0, 0, 8, 8), {2, 2, 0, 0, 1e10, 1}, false},
      {"huge destination, small steps", R(lo, lo, hi, hi), {0, 0, lo, lo, 1, 1}, true},
  };
  for (const Case& c : cases) {
    auto dst = Surface(8, 8, 32, {77});
    dst->TileStretchDraw(c.dst, c.t, 255, false, false, false, src->BoundsRect(), *src);
    bool changed = false;
    for (int32_t y = 0; y < 8; ++y)
      for (uint32_t v : Row(*dst, y)) changed |= v != 77;
    EXPECT_EQ(changed, c.draws) << c.what;
  }
  // Origins 3 apart from 2^31 before the surface: (x + 2^31) mod 3 picks the tile column.
  auto far = Surface(6, 2, 32, {77});
  // Step 3 leaves one gap column per period; step 2 matches the tile height, so there are no gap
  // rows, and 2^31 is even, so row 0 reads source row 0.
  far->TileStretchDraw(R(lo, lo, hi, hi), TTileStretchArgs{3, 2, 0, 0, 1, 1}, 255, false, false, false, src->BoundsRect(),
                       *src);
  // 2^31 mod 3 = 2, so x = 0 falls on the gap column and stays 77, and x = 1 and x = 2 are columns
  // 0 and 1.
  EXPECT_EQ(Row(*far, 0), (V{77, 1, 2, 77, 1, 2}));
  EXPECT_EQ(Row(*far, 1), (V{77, 11, 12, 77, 11, 12}));
  auto empty = Surface(8, 8, 32, {77});
  // R(1, 1, 1, 1) has no area, so no pixel may change.
  empty->TileStretchDraw(R(0, 0, 8, 8), TTileStretchArgs{2, 2, 0, 0, 1, 1}, 255, false, false, false, R(1, 1, 1, 1), *src);
  EXPECT_EQ(Row(*empty, 0), V(8, 77));
}

TEST(TileStretchDraw, GoldenScaledTiles) {
  TDIBX scene, tile, mask;
  scene.SetSize(96, 64, 32);
  scene.Clear(0x00203040);
  tile.SetSize(8, 6, 32);
  mask.SetSize(8, 6, 8);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      // White on the first row and column marks the edges of each tile, and the other pixels
      // follow a colour ramp.
      tile.SetPixel(x, y, x == 0 || y == 0 ? 0x00FFFFFF : (uint32_t(x * 30) << 16) | (uint32_t(y * 40) << 8) | 0x80);
      // The mask rises from 0 to 252 across the columns.
      mask.SetPixel(x, y, uint32_t(x * 36));
    }
  // Three regions fix the output of fractional scales with a negative phase, scales below 1 with
  // opacity 256 + 160 and both flags that follow it set, and the alpha form with a mask.
  scene.TileStretchDraw(R(2, 2, 46, 30), TTileStretchArgs{10, 8, 3, -2, 1.5, 1.25}, 255, false, false, false,
                        tile.BoundsRect(), tile);
  scene.TileStretchDraw(R(50, 2, 94, 30), TTileStretchArgs{6, 5, 0, 0, 0.75, 0.75}, 256 + 160, true, true, false,
                        tile.BoundsRect(), tile);
  scene.TileStretchDrawAlpha(R(2, 34, 94, 62), TTileStretchArgs{14, 10, -5, 0, 2, 1.5}, 200, mask, false, true,
                             tile.BoundsRect(), tile);
  EXPECT_TRUE(testkit::MatchesGolden(scene, "tile_stretch"));
}

// --- Textures -----------------------------------------------------------------------------

TEST(FillTexture, PhaseFromTheUnclippedEdgesWithMirroring) {
  // Tile of 3 x 2; the 8-bit copy holds the same values, since none exceeds 13.
  auto tex = Numbered(3, 2);
  struct Case {
    bool flipH, flipV;
    V row1;
  };
  const Case cases[] = {
      {false, false, {0, 12, 13, 11, 12, 13, 11, 0}},
      {true, false, {0, 12, 11, 13, 12, 11, 13, 0}},
      {false, true, {0, 2, 3, 1, 2, 3, 1, 0}},
  };
  auto tex8 = Numbered(3, 2, 8);
  for (const Case& c : cases)
    for (int32_t cut : {0, 3})
      for (int bits : {32, 8}) {
        // Each case runs with and without a clip cut at x = 3, at both depths, and the pixels the
        // clip keeps must not differ.
        auto dst = Surface(8, 4, bits);
        dst->SetClipRect(R(cut, 0, 8, 4));
        // The vertical flag comes before the horizontal one. With phase (1, -1) the fill's first
        // pixel takes column 1 and row 1 of the texture, giving 12 at x = 1, and pixels 0 and 7
        // outside the rectangle stay 0.
        dst->FillTexture(R(1, 1, 7, 4), bits == 8 ? *tex8 : *tex, c.flipV, c.flipH, TTextureArgs{1, -1});
        V want = c.row1;
        for (int32_t x = 0; x < cut; ++x) want[x] = 0;
        EXPECT_EQ(Row(*dst, 1), want) << c.flipH << c.flipV << " cut " << cut << " bits " << bits;
      }
}

TEST(FrameRectTexture, FourBandsEachFromItsOwnCorner) {
  auto tex = Numbered(2, 2);
  auto dst = Surface(5, 4, 32, {99});
  // Frame of width 1: the top, bottom, left and right bands are each tiled from their own top-left
  // corner, and the inner pixels keep 99.
  dst->FrameRectTexture(R(0, 0, 5, 4), 1, TTextureArgs{}, *tex);
  EXPECT_EQ(Row(*dst, 0), (V{1, 2, 1, 2, 1}));
  EXPECT_EQ(Row(*dst, 1), (V{1, 99, 99, 99, 1}));
  EXPECT_EQ(Row(*dst, 2), (V{11, 99, 99, 99, 11}));
  // Counted from the rectangle's top, row 3 would read texture row 1 (11, 12, ...); the bottom
  // band starts over from row 0.
  EXPECT_EQ(Row(*dst, 3), (V{1, 2, 1, 2, 1}));
}

TEST(FillTextureScaled, StepsPhaseAndOpacity) {
  auto tex = Surface(2, 1, 32, {0x00FF00FF, 0x00804020});
  tex->TransparentColor = 0x00FF00FF;
  // a is both the first texel and the transparent colour.
  const uint32_t a = 0x00FF00FF, b = 0x00804020, d = 0x00102030;
  // TTextureArgs holds phaseX, phaseY, scaleX and scaleY; op is the opacity and key selects
  // skipping the transparent colour.
  auto run = [&](uint32_t op, bool key, int32_t phase, double scale, bool flipH = false) {
    auto dst = Surface(8, 1, 32, {d});
    dst->FillTextureScaled(R(0, 0, 8, 1), *tex, op, false, flipH, key, TTextureArgs{phase, 0, scale, 1});
    return Row(*dst, 0);
  };
  // At scale 2 each texel covers two pixels; phase 1 moves the pattern one pixel left and phase -1
  // one pixel right.
  EXPECT_EQ(run(255, false, 0, 2), (V{a, a, b, b, a, a, b, b}));
  EXPECT_EQ(run(255, false, 1, 2), (V{a, b, b, a, a, b, b, a}));
  EXPECT_EQ(run(255, false, -1, 2), (V{b, a, a, b, b, a, a, b}));
  EXPECT_EQ(run(255, true, 0, 1), (V{d, b, d, b, d, b, d, b}));
  EXPECT_EQ(run(100, true, 0, 1), (V{d, BlendRef(b, d, 100), d, BlendRef(b, d, 100), d, BlendRef(b, d, 100), d,
                                     BlendRef(b, d, 100)}));
  // Opacity 256 + 100 adds at weight 100, and scale 4 makes each texel four pixels wide.
  EXPECT_EQ(run(256 + 100, false, 0, 4), (V{AddRef(a, d, 100), AddRef(a, d, 100), AddRef(a, d, 100), AddRef(a, d, 100),
                                            AddRef(b, d, 100), AddRef(b, d, 100), AddRef(b, d, 100), AddRef(b, d, 100)}));
  // Opacity 0, and 256, which is an additive weight of 0, leave every pixel as d.
  for (uint32_t none : {0u, 256u}) EXPECT_EQ(run(none, false, 0, 1), V(8, d)) << none;
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) EXPECT_EQ(run(255, false, 0, bad), V(8, d));
  auto mask = Surface(2, 1, 8, {0, 255});
  auto dst = Surface(8, 1, 32, {d});
  // Mask 0 on texel a leaves d although no key is asked for, and mask 255 copies b.
  dst->FillTextureScaledAlpha(R(0, 0, 8, 1), *tex, 255, *mask, false, false, TTextureArgs{0, 0, 1, 1});
  EXPECT_EQ(Row(*dst, 0), (V{d, b, d, b, d, b, d, b}));
  // A mask smaller than the texture is not read.
  auto small = Surface(1, 1, 8, {255});
  // If this mask were used as a full mask, pixel 0 would turn to a; the row must stay as the
  // previous call left it.
  dst->FillTextureScaledAlpha(R(0, 0, 8, 1), *tex, 255, *small, false, false, TTextureArgs{0, 0, 1, 1});
  EXPECT_EQ(Row(*dst, 0), (V{d, b, d, b, d, b, d, b}));
}

}  // namespace
}  // namespace qubo
