// Stretching, rotation and zoom: exact sampling positions on tiny surfaces (both sampling
// rules, clipping with flips, spans wider than the old column table), the rotation box and
// its exact quarter turns, the sub-sampled edge of the smooth rotation, and bad geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "golden.h"
#include "render/dibx.h"

namespace qubo {
namespace {

// Shorthand for rects::Make taking left, top, right and bottom; right and bottom are exclusive
// here, so R(0, 0, 4, 4) covers exactly a 4 x 4 surface.
TRect R(int32_t l, int32_t t, int32_t r, int32_t b) { return rects::Make(l, t, r, b); }

// Builds a w x h surface of the given depth and writes every pixel. An empty px writes 0, a single
// value fills the whole surface, and otherwise px is read row by row at y * w + x, so it must then
// hold at least w * h values.
std::unique_ptr<TDIBX> Surface(int32_t w, int32_t h, int bits, std::vector<uint32_t> px = {}) {
  auto s = std::make_unique<TDIBX>();
  s->SetSize(w, h, bits);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->SetPixel(x, y, px.empty() ? 0 : px.size() == 1 ? px[0] : px[y * w + x]);
  return s;
}

// A source whose pixel (x, y) is 10 * y + x + 1, so a sampled position reads back.
std::unique_ptr<TDIBX> Numbered(int32_t w, int32_t h, int bits = 32) {
  auto s = Surface(w, h, bits);
  // Values start at 1, so a 0 read from a zeroed destination means the pixel was not drawn. For
  // every size used in this file the values stay below 256, so they also fit an 8-bit surface.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->SetPixel(x, y, uint32_t(10 * y + x + 1));
  return s;
}

// The channel arithmetic, written out: Blend and weighted Add per channel, top byte 0.
uint32_t BlendRef(uint32_t s, uint32_t d, uint32_t w) {
  // Each of the three low bytes becomes (w * s + (255 - w) * d) >> 8. For s = 0x80, d = 0x30, w =
  // 100 that is (12800 + 7440) >> 8 = 79. Because the shift divides by 256, weight 255 does not
  // reproduce s exactly: s = 255, d = 0 gives 65025 >> 8 = 254.
  uint32_t o = 0;
  for (int i = 0; i < 3; ++i) o |= ((w * ((s >> 8 * i) & 255) + (255 - w) * ((d >> 8 * i) & 255)) >> 8) << 8 * i;
  return o;
}
uint32_t AddRef(uint32_t s, uint32_t d, uint32_t w) {
  // The destination channel gains (w * s) >> 8 and is capped at 255. For d = 0x10, s = 0xFF, w =
  // 200 that is 16 + (51000 >> 8) = 16 + 199 = 215. Bits above the third byte stay 0.
  uint32_t o = 0;
  for (int i = 0; i < 3; ++i) o |= std::min<uint32_t>(255, ((d >> 8 * i) & 255) + ((w * ((s >> 8 * i) & 255)) >> 8)) << 8 * i;
  return o;
}

// Collects one row through GetPixel so that a whole row can be compared with EXPECT_EQ and printed
// on failure.
std::vector<uint32_t> Row(const TCustomDIBX& s, int32_t y) {
  std::vector<uint32_t> v;
  for (int32_t x = 0; x < s.Width(); ++x) v.push_back(s.GetPixel(x, y));
  return v;
}

// The column counterpart of Row, used where a quarter turn lays source rows down destination
// columns.
std::vector<uint32_t> Column(const TCustomDIBX& s, int32_t x) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < s.Height(); ++y) v.push_back(s.GetPixel(x, y));
  return v;
}

TEST(StretchDraw, DoubleSizeRepeatsEachPixelTwiceBothWays) {
  auto src = Numbered(2, 2);
  auto dst = Surface(4, 4, 32);
  // StretchDraw arguments, as used throughout: destination rectangle, source, opacity, vertical
  // flip, horizontal flip, colour-key flag, source rectangle. Here each source pixel gets a 2 x 2
  // block.
  dst->StretchDraw(R(0, 0, 4, 4), *src, 255, false, false, false, src->BoundsRect());
  EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{1, 1, 2, 2}));
  EXPECT_EQ(Row(*dst, 1), (std::vector<uint32_t>{1, 1, 2, 2}));
  EXPECT_EQ(Row(*dst, 2), (std::vector<uint32_t>{11, 11, 12, 12}));
  EXPECT_EQ(Row(*dst, 3), (std::vector<uint32_t>{11, 11, 12, 12}));
}

// 32-bit destinations sample pixel centres (half a step in); 8-bit ones start at the edge.
TEST(StretchDraw, SamplingRuleDependsOnDepth) {
  // Source width sw is drawn onto destination width dw at the same depth, optionally mirrored; row
  // is what the single destination row must read.
  struct Case {
    int bits;
    int32_t sw, dw;
    bool flipH;
    std::vector<uint32_t> row;
  };
  // 3 -> 2 has a step of 1.5. From centres (0.75, 2.25) it reads source 0 and 2, values 1 and 3;
  // from the edge (0, 1.5) it reads source 0 and 1, values 1 and 2. Flipped, 8 bits gives 3, 1
  // rather than 2, 1, the mirror of its unflipped row. For 2 -> 5 the third pixel's centre falls
  // exactly on 1.0 and still reads source 0.
  const Case cases[] = {
      {32, 3, 2, false, {1, 3}},
      {8, 3, 2, false, {1, 2}},
      {32, 3, 2, true, {3, 1}},
      {8, 3, 2, true, {3, 1}},
      {32, 2, 5, false, {1, 1, 1, 2, 2}},
      {32, 2, 5, true, {2, 2, 2, 1, 1}},
      {8, 5, 5, true, {5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    auto src = Numbered(c.sw, 1, c.bits);
    auto dst = Surface(c.dw, 1, c.bits);
    dst->StretchDraw(R(0, 0, c.dw, 1), *src, 255, false, c.flipH, false, src->BoundsRect());
    EXPECT_EQ(Row(*dst, 0), c.row) << c.bits << " bits, " << c.sw << " -> " << c.dw << (c.flipH ? " flipped" : "");
  }
}

// A clip cut on either side leaves the pixels that stay visible exactly as the unclipped
// draw shows them, mirrored or not.
TEST(StretchDraw, FractionalClipsKeepTheVisiblePixels) {
  // Every combination of depth, source size, destination size and flip pair is drawn once
  // unclipped as the reference, then once per clip cut. sw also serves as the height, so the
  // vertical direction is cut the same way.
  for (int bits : {32, 8})
    for (int32_t sw : {2, 3, 5, 7})
      for (int32_t dw : {5, 7, 9})
        for (bool flipH : {false, true})
          for (bool flipV : {false, true}) {
            auto src = Numbered(sw, sw, bits);
            auto full = Surface(dw, dw, bits);
            full->StretchDraw(R(0, 0, dw, dw), *src, 255, flipV, flipH, false, src->BoundsRect());
            // Cuts run from 1 to dw - 2, giving the clip [cut, dw - 1) on both axes. It always
            // trims the first and the last row and column, so both ends of the stretch are cut,
            // usually part way through a source pixel.
            for (int32_t cut = 1; cut < dw - 1; ++cut) {
              auto part = Surface(dw, dw, bits);
              part->SetClipRect(R(cut, cut, dw - 1, dw - 1));
              part->StretchDraw(R(0, 0, dw, dw), *src, 255, flipV, flipH, false, src->BoundsRect());
              for (int32_t y = 0; y < dw; ++y)
                for (int32_t x = 0; x < dw; ++x) {
                  // Mirrors the clip's half-open bounds; outside it, the destination must keep the
                  // 0 that Surface wrote.
                  const bool inside = x >= cut && x < dw - 1 && y >= cut && y < dw - 1;
                  ASSERT_EQ(part->GetPixel(x, y), inside ? full->GetPixel(x, y) : 0u)
                      << bits << " bits " << sw << "->" << dw << " flips " << flipH << flipV << " cut " << cut << " at "
                      << x << "," << y;
                }
            }
          }
}

// 3 -> 3000 gives each source pixel 1000 destination pixels. So x = 1500 lies in the middle of
// source 1 (value 2), and x = 2999 must still reach source 2.
TEST(StretchDraw, SpansWiderThanAnOldColumnTableAreDrawnToTheEnd) {
  auto src = Numbered(3, 1);
  auto dst = Surface(3000, 1, 32);
  dst->StretchDraw(R(0, 0, 3000, 1), *src, 255, false, false, false, src->BoundsRect());
  EXPECT_EQ(dst->GetPixel(0, 0), 1u);
  EXPECT_EQ(dst->GetPixel(1500, 0), 2u);
  EXPECT_EQ(dst->GetPixel(2999, 0), 3u);
}

TEST(StretchDraw, OpacityKeyAndMaskModes) {
  // Source pixel 0 is the transparent colour and pixel 1 an ordinary one.
  auto src = Surface(2, 1, 32, {0x00FF00FF, 0x00804020});
  src->TransparentColor = 0x00FF00FF;
  auto mask = Surface(2, 1, 8, {255, 128});
  const uint32_t d = 0x00102030;
  const auto blend = BlendRef;
  const auto add = AddRef;
  // Each draw is 2 -> 4 wide: destination pixels 0, 1 show source 0, pixels 2, 3 source 1.
  auto run = [&](auto&& draw) {
    // A fresh destination filled with d for each draw, so no expectation depends on an earlier
    // one.
    auto dst = Surface(4, 1, 32, {d});
    draw(*dst);
    return Row(*dst, 0);
  };
  // With the key flag at full opacity, the key-coloured pixel leaves d and the other pixel is
  // copied unchanged.
  EXPECT_EQ(run([&](TDIBX& t) { t.StretchDraw(R(0, 0, 4, 1), *src, 255, false, false, true, src->BoundsRect()); }),
            (std::vector<uint32_t>{d, d, 0x00804020, 0x00804020}));
  // Opacity 100 still applies the key and blends the remaining pixel with weight 100.
  EXPECT_EQ(run([&](TDIBX& t) { t.StretchDraw(R(0, 0, 4, 1), *src, 100, false, false, true, src->BoundsRect()); }),
            (std::vector<uint32_t>{d, d, blend(0x00804020, d, 100), blend(0x00804020, d, 100)}));
  // The key flag is off here, so the transparent colour is added like any other pixel.
  EXPECT_EQ(run([&](TDIBX& t) { t.StretchDrawAdd(R(0, 0, 4, 1), *src, 200, false, false, false, src->BoundsRect()); }),
            (std::vector<uint32_t>{add(0x00FF00FF, d, 200), add(0x00FF00FF, d, 200), add(0x00804020, d, 200),
                                   add(0x00804020, d, 200)}));
  // StretchDrawAlpha takes no key flag, so the key colour is drawn. Mask 255 at opacity 255 copies
  // it exactly, and mask 128 blends with weight 128.
  EXPECT_EQ(run([&](TDIBX& t) { t.StretchDrawAlpha(R(0, 0, 4, 1), *src, 255, *mask, false, false, src->BoundsRect()); }),
            (std::vector<uint32_t>{0x00FF00FF, 0x00FF00FF, blend(0x00804020, d, 128), blend(0x00804020, d, 128)}));
  // The weight combines opacity and mask over 256: (128 * 255) >> 8 = 127 and (128 * 128) >> 8 =
  // 64.
  EXPECT_EQ(run([&](TDIBX& t) { t.StretchDrawAlpha(R(0, 0, 4, 1), *src, 128, *mask, false, false, src->BoundsRect()); }),
            (std::vector<uint32_t>{blend(0x00FF00FF, d, 127), blend(0x00FF00FF, d, 127), blend(0x00804020, d, 64),
                                   blend(0x00804020, d, 64)}));
  // The same combined weights feed the additive rule.
  EXPECT_EQ(run([&](TDIBX& t) { t.StretchDrawAlphaAdd(R(0, 0, 4, 1), *src, 128, *mask, false, false, src->BoundsRect()); }),
            (std::vector<uint32_t>{add(0x00FF00FF, d, 127), add(0x00FF00FF, d, 127), add(0x00804020, d, 64),
                                   add(0x00804020, d, 64)}));
}

// Each case draws onto an 8 x 8 surface filled with 7 and, except the last, must leave all 64
// pixels at 7.
TEST(StretchDraw, BadGeometryDrawsNothing) {
  auto src = Numbered(4, 4);
  struct Case {
    const char* what;
    TRect dst, src;
  };
  const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
  // The int32 extremes give rectangles whose width does not fit in 32 bits. In the step case a
  // source about 2^32 wide maps onto a single pixel.
  const Case cases[] = {
      {"empty destination", R(2, 2, 2, 6), R(0, 0, 4, 4)},
      {"inverted destination", R(6, 6, 2, 2), R(0, 0, 4, 4)},
      {"empty source", R(0, 0, 4, 4), R(1, 1, 1, 3)},
      {"source outside the surface", R(0, 0, 4, 4), R(10, 10, 14, 14)},
      {"step beyond 16.16", R(0, 0, 1, 1), R(small, 0, big, 4)},
      {"far-away clipped destination", R(small, small, big, big), R(0, 0, 4, 4)},
  };
  for (const Case& c : cases) {
    auto dst = Surface(8, 8, 32, {7});
    dst->StretchDraw(c.dst, *src, 255, false, false, false, c.src);
    if (std::string(c.what) == "far-away clipped destination") continue;  // draws (a sliver) but must not crash
    for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(Row(*dst, y), std::vector<uint32_t>(8, 7)) << c.what;
  }
}

TEST(StretchDrawIndexedAdd, SamplesFromThePixelEdgeAndLeavesOutLowIndices) {
  auto src = Surface(3, 1, 8, {1, 5, 9});
  std::array<uint32_t, 256> table{};
  // Index i maps to grey i in every channel, so index 5 is 0x050505.
  for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010101;
  auto dst = Surface(2, 1, 32, {0x00101010});
  // 3 -> 2 without the half step reads indices 0 and 1: 1 (below lowest 2) and 5.
  dst->StretchDrawIndexedAdd(R(0, 0, 2, 1), *src, table, 255, false, false, 2, src->BoundsRect());
  // Pixel 1 adds index 5 at weight 255: 0x10 + ((255 * 5) >> 8) = 0x10 + 4 = 0x14 per channel.
  // Pixel 0 read index 1, below the lowest index 2, and keeps 0x10.
  EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{0x00101010, 0x00141414}));
  // An 8-bit destination filled with 3 must come out unchanged, even with lowest index 0.
  auto d8 = Surface(2, 1, 8, {3});
  d8->StretchDrawIndexedAdd(R(0, 0, 2, 1), *src, table, 255, false, false, 0, src->BoundsRect());
  EXPECT_EQ(Row(*d8, 0), (std::vector<uint32_t>{3, 3}));
}

// Rotation 0 at scale 1 with pivot (0, 0) is a plain copy of the source rectangle, flips
// included (mirrored within the rectangle).
TEST(DrawRotate, ZeroTurnCopiesTheRectangle) {
  // Both surfaces start filled with 7 and are compared over all 9 x 9 pixels, so the two calls
  // must agree on the background as well as on the 3 x 3 block placed at (3, 2).
  auto src = Numbered(5, 4);
  for (bool flipH : {false, true})
    for (bool flipV : {false, true}) {
      auto rotated = Surface(9, 9, 32, {7});
      auto copied = Surface(9, 9, 32, {7});
      const TRect r = R(1, 1, 4, 4);
      rotated->DrawRotateRect(3, 2, 255, flipV, flipH, false, TRotateArgs{}, r, *src);
      copied->Draw(3, 2, flipV, flipH, false, r, *src);
      for (int32_t y = 0; y < 9; ++y) EXPECT_EQ(Row(*rotated, y), Row(*copied, y)) << flipH << flipV << " row " << y;
    }
}

TEST(DrawRotate, QuarterTurnClockwise) {
  auto src = Numbered(3, 2);
  auto dst = Surface(8, 8, 32);
  TRotateArgs rot;
  // A quarter turn about the default pivot (0, 0), anchored at destination (5, 5).
  rot.angle = std::numbers::pi_v<long double> / 2;
  dst->DrawRotate(5, 5, 255, false, false, false, rot, *src);
  // The top row runs down the right-hand column; the bottom row left of it.
  EXPECT_EQ(Column(*dst, 5), (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 2, 3}));
  // Together with the check above, this places the turned 3 x 2 source in columns 4 and 5, rows 5
  // to 7: source x runs down the destination, and source row 1 lies one column left of row 0.
  EXPECT_EQ(Column(*dst, 4), (std::vector<uint32_t>{0, 0, 0, 0, 0, 11, 12, 13}));
  // Every column outside the turned block must stay 0.
  for (int32_t x : {0, 1, 2, 3, 6, 7}) EXPECT_EQ(Column(*dst, x), std::vector<uint32_t>(8, 0)) << x;
}

TEST(DrawRotate, ZoomAndPivot) {
  auto src = Numbered(2, 2);
  auto dst = Surface(6, 6, 32);
  TRotateArgs rot;
  // The pivot is source point (1, 1) placed at destination (3, 3); at scale 2 the whole source
  // then spans rows and columns 1 to 4.
  rot.pivotX = 1, rot.pivotY = 1, rot.scaleX = 2, rot.scaleY = 2;
  dst->DrawRotate(3, 3, 255, false, false, false, rot, *src);
  // Source pixel (1, 1) lands at (3, 3) and covers 2 x 2; pixel (0, 0) the 2 x 2 above left.
  EXPECT_EQ(Row(*dst, 1), (std::vector<uint32_t>{0, 1, 1, 2, 2, 0}));
  EXPECT_EQ(Row(*dst, 4), (std::vector<uint32_t>{0, 11, 11, 12, 12, 0}));
  // Row 5 lies just below the 4 x 4 box, as columns 0 and 5 lie beside it.
  EXPECT_EQ(Row(*dst, 5), std::vector<uint32_t>(6, 0));
}

TEST(DrawRotate, OpacityKeyAndMask) {
  auto src = Surface(2, 1, 32, {0x00FF00FF, 0x00804020});
  src->TransparentColor = 0x00FF00FF;
  // Mask 255 over the key-coloured pixel and 0 over the other. Through DrawRotateAlpha, mask 255
  // at opacity 255 blends with weight 255, unlike StretchDrawAlpha above, and mask 0 leaves d
  // untouched.
  auto mask = Surface(2, 1, 8, {255, 0});
  const uint32_t d = 0x00102030;
  auto run = [&](auto&& draw) {
    auto dst = Surface(2, 1, 32, {d});
    draw(*dst);
    return Row(*dst, 0);
  };
  // With the key flag, the key-coloured pixel 0 keeps d and pixel 1 is copied.
  EXPECT_EQ(run([&](TDIBX& t) { t.DrawRotate(0, 0, 255, false, false, true, TRotateArgs{}, *src); }),
            (std::vector<uint32_t>{d, 0x00804020}));
  // Without the key flag, opacity 128 blends both pixels, the key colour included.
  EXPECT_EQ(run([&](TDIBX& t) { t.DrawRotate(0, 0, 128, false, false, false, TRotateArgs{}, *src); }),
            (std::vector<uint32_t>{BlendRef(0x00FF00FF, d, 128), BlendRef(0x00804020, d, 128)}));
  // Additive above 255 with weight (opacity and 255).
  EXPECT_EQ(run([&](TDIBX& t) { t.DrawRotate(0, 0, 256 + 255, false, false, false, TRotateArgs{}, *src); }),
            (std::vector<uint32_t>{AddRef(0x00FF00FF, d, 255), AddRef(0x00804020, d, 255)}));
  // Through a mask: 255 at opacity 255 blends with weight 255 (not an exact copy).
  EXPECT_EQ(run([&](TDIBX& t) { t.DrawRotateAlpha(0, 0, 255, *mask, false, false, TRotateArgs{}, src->BoundsRect(), *src); }),
            (std::vector<uint32_t>{BlendRef(0x00FF00FF, d, 255), d}));
}

// Each case runs both the nearest and the smooth rotation on the same destination, so a single
// pixel drawn by either one fails the case.
TEST(DrawRotate, BadArgumentsDrawNothing) {
  auto src = Numbered(4, 4);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    uint32_t a;
    double sx, sy;
    long double angle;
    int32_t px;
  };
  // A scale of 1e-9 means about 1e9 source pixels per destination pixel. The far pivot is combined
  // with a non-zero angle.
  const Case cases[] = {
      {"opacity 0", 0, 1, 1, 0, 0},
      {"scale 0", 255, 0, 1, 0, 0},
      {"negative scale", 255, 1, -2, 0, 0},
      {"NaN scale", 255, nan, 1, 0, 0},
      {"infinite scale", 255, inf, 1, 0, 0},
      {"tiny scale (steps beyond 16.16)", 255, 1e-9, 1, 0, 0},
      {"NaN angle", 255, 1, 1, std::numeric_limits<long double>::quiet_NaN(), 0},
      {"pivot far away", 255, 1, 1, 0.3L, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    auto dst = Surface(8, 8, 32, {7});
    TRotateArgs rot;
    // The comma expressions set four fields; pivotY keeps its default.
    rot.angle = c.angle, rot.scaleX = c.sx, rot.scaleY = c.sy, rot.pivotX = c.px;
    dst->DrawRotate(4, 4, c.a, false, false, false, rot, *src);
    dst->DrawRotateSmooth(4, 4, c.a, nullptr, false, false, rot, src->BoundsRect(), *src);
    for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(Row(*dst, y), std::vector<uint32_t>(8, 7)) << c.what;
  }
  // 8-bit destinations are not drawn by rotation.
  auto s8 = Numbered(4, 4, 8);
  auto d8 = Surface(8, 8, 8, {7});
  d8->DrawRotate(0, 0, 255, false, false, false, TRotateArgs{}, *s8);
  EXPECT_EQ(Row(*d8, 0), std::vector<uint32_t>(8, 7));
}

// Where two of the four sub-samples land inside the source, alpha is 510 >> 2 = 127.
TEST(DrawRotateSmooth, HalfCoveredEdgeBlendsWithAlpha127) {
  const uint32_t s = 0x00C86432, d = 0x00102030;
  auto src = Surface(4, 4, 32, {s});
  auto dst = Surface(16, 16, 32, {d});
  TRotateArgs rot;
  rot.scaleX = rot.scaleY = 2;
  // With pivot (0, 0) and scale 2, the 4 x 4 source covers rows and columns 5 to 12. Inside, each
  // channel c becomes (c * 255) >> 8: 0xC8 -> 0xC7, 0x64 -> 0x63, 0x32 -> 0x31, which gives the
  // interior value checked below.
  dst->DrawRotateSmooth(5, 5, 255, nullptr, false, false, rot, src->BoundsRect(), *src);
  uint32_t expect = 0;
  // Each channel is first scaled as full opacity scales it, then blended 127 : 128 with d. For
  // blue: 50 -> 49, then (49 * 127 + 48 * 128) >> 8 = 48.
  for (int i = 0; i < 3; ++i) {
    const uint32_t v = (((s >> 8 * i) & 255) * 255) >> 8, dv = (d >> 8 * i) & 255;
    expect |= ((v * 127 + dv * 128) >> 8) << 8 * i;
  }
  EXPECT_EQ(dst->GetPixel(4, 5), expect);
  // Inside, all four count: alpha 255 copies the averaged channels.
  EXPECT_EQ(dst->GetPixel(8, 8), 0x00C76331u);
  // Beyond the grown box nothing changes.
  EXPECT_EQ(dst->GetPixel(2, 5), d);
}

// A mask of 128 gives the same interior pixel smoothed or not: the mask weighs once.
TEST(DrawRotateSmooth, PartialMaskIsAppliedOnce) {
  auto src = Surface(6, 6, 32, {0x00FFFFFF});
  auto mask = Surface(6, 6, 8, {128});
  auto smooth = Surface(6, 6, 32), nearest = Surface(6, 6, 32);
  smooth->DrawRotateSmooth(0, 0, 255, mask.get(), false, false, TRotateArgs{}, src->BoundsRect(), *src);
  nearest->DrawRotateAlpha(0, 0, 255, *mask, false, false, TRotateArgs{}, src->BoundsRect(), *src);
  // White at mask 128 over black gives (128 * 255) >> 8 = 127 = 0x7F per channel. Applying the
  // mask weight a second time would give (128 * 127) >> 8 = 63.
  EXPECT_EQ(nearest->GetPixel(3, 3), 0x007F7F7Fu);
  EXPECT_EQ(smooth->GetPixel(3, 3), 0x007F7F7Fu);
}

// Golden: a patterned sprite turned and zoomed with sub-sampling, with and without a mask,
// over a gradient.
TEST(DrawRotateSmooth, GoldenTurnedSprite) {
  TDIBX scene;
  scene.SetSize(96, 64, 32);
  // Green is 2x and blue 3y, both below 256 at this size, so the background changes from pixel to
  // pixel and shows any misplaced blend.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 96; ++x) scene.SetPixel(x, y, (uint32_t(x * 2) << 8) | uint32_t(y * 3));
  TDIBX sprite, mask;
  sprite.SetSize(20, 16, 32);
  mask.SetSize(20, 16, 8);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      // A checker of 4 x 4 cells in two colours. The mask ramps by 10 per step of x + y and
      // saturates at 255 once x + y reaches 26.
      sprite.SetPixel(x, y, ((x / 4 + y / 4) & 1) ? 0x00F0E0C0 : 0x00C02040);
      mask.SetPixel(x, y, uint32_t(std::min(255, (x + y) * 10)));
    }
  TRotateArgs rot;
  rot.angle = std::numbers::pi_v<long double> / 6;
  rot.pivotX = 10, rot.pivotY = 8, rot.scaleX = 1.5, rot.scaleY = 1.25;
  // The first sprite is turned pi/6 about its centre (10, 8), stretched 1.5 x 1.25, and drawn
  // opaque with no mask at (24, 32).
  scene.DrawRotateSmooth(24, 32, 255, nullptr, false, false, rot, sprite.BoundsRect(), sprite);
  // The second sprite, at (70, 30), turns the other way at opacity 200, through the ramp mask and
  // flipped vertically.
  rot.angle = -rot.angle;
  scene.DrawRotateSmooth(70, 30, 200, &mask, true, false, rot, sprite.BoundsRect(), sprite);
  // The whole scene must match the stored reference image "rotate_smooth".
  EXPECT_TRUE(testkit::MatchesGolden(scene, "rotate_smooth"));
}

// Random geometry against every transformed draw: nothing outside the clip changes and, run
// under the sanitizers, nothing is read or written outside a surface; the clip is the same
// afterwards.
TEST(TransformedDraws, RandomGeometryStaysInsideTheClip) {
  // The fixed seed makes the 3000 iterations identical on every run, so a reported iteration
  // number can be replayed.
  std::mt19937 rng(7);
  // One pick in three is an edge value, including both int32 extremes. The rest fall in -12..27,
  // around and across the 24 x 20 destination.
  auto coord = [&] {
    const int32_t picks[] = {0, 1, -1, 3, 7, 13, -9, 40, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    return rng() % 3 == 0 ? picks[rng() % 10] : static_cast<int32_t>(rng() % 40) - 12;
  };
  auto rect = [&] { return R(coord(), coord(), coord(), coord()); };
  // Zero, negative, tiny, huge and NaN scales are mixed with ordinary ones.
  auto scale = [&] {
    const double picks[] = {0, -1, 1e-9, 0.3, 1, 1.7, 4, 1e9, std::numeric_limits<double>::quiet_NaN()};
    return picks[rng() % 9];
  };
  auto src = Numbered(9, 7);
  // 12 is the value of source pixel (1, 1), so the key matches one real pixel.
  src->TransparentColor = 12;
  // The mask is 8 x 6, smaller than the 9 x 7 source, so source and mask sizes differ in every
  // masked draw.
  auto mask = Surface(8, 6, 8);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) mask->SetPixel(x, y, uint32_t((x * 37 + y * 91) & 255));
  auto src8 = Numbered(9, 7, 8);
  // 1-bit and 4-bit sources for the glyph and indexed draws.
  auto glyph1 = Surface(16, 8, 1);
  auto glyph4 = Surface(16, 8, 4);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) glyph1->SetPixel(x, y, (x + y) & 1), glyph4->SetPixel(x, y, uint32_t(x ^ y) & 15);
  std::array<uint32_t, 16> t16{};
  std::array<uint32_t, 256> t256{};
  // The 256-entry table gives distinct colours per index; the 16-entry one feeds the 4-bit source.
  for (uint32_t i = 0; i < 256; ++i) t256[i] = i * 0x00010203;
  for (uint32_t i = 0; i < 16; ++i) t16[i] = i * 0x00100804;
  for (int iter = 0; iter < 3000; ++iter) {
    // One destination in four is 8-bit; each starts filled with 0x00ABCDEF.
    auto dst = Surface(24, 20, rng() % 4 == 0 ? 8 : 32, {0x00ABCDEF});
    // The clip leaves 3 columns on the left, 5 on the right, 2 rows above and 5 below.
    const TRect clip = R(3, 2, 19, 15);
    dst->SetClipRect(clip);
    const TRect d = rect(), sr = rect();
    // Opacities cover 0, both sides of 255/256, values above 511 and all bits set.
    const uint32_t a = std::vector<uint32_t>{0, 1, 128, 255, 256, 300, 511, 512, 0xFFFFFFFF}[rng() % 9];
    const bool fv = rng() & 1, fh = rng() & 1, key = rng() & 1;
    TRotateArgs rot;
    // Angles run from -500 / 37 to 499 / 37, about -13.5 to 13.5 radians.
    rot.angle = (static_cast<long double>(rng() % 1000) - 500) / 37;
    rot.pivotX = coord(), rot.pivotY = coord(), rot.scaleX = scale(), rot.scaleY = scale();
    // 8-bit destinations get the 8-bit source.
    TCustomDIBX& s = dst->BitCount() == 8 ? *src8 : *src;
    // Values 0 to 14 each run one draw; 15 falls to the default, which runs four glyph and indexed
    // draws.
    switch (rng() % 16) {
      case 0: dst->StretchDraw(d, s, a, fv, fh, key, sr); break;
      case 1: dst->StretchDrawAlpha(d, s, a, *mask, fv, fh, sr); break;
      case 2: dst->StretchDrawAdd(d, s, a, fv, fh, key, sr); break;
      case 3: dst->StretchDrawAlphaAdd(d, s, a, *mask, fv, fh, sr); break;
      case 4: dst->DrawRotateRect(coord(), coord(), a, fv, fh, key, rot, sr, s); break;
      case 5: dst->DrawRotateAlpha(coord(), coord(), a, *mask, fv, fh, rot, sr, s); break;
      case 6: dst->DrawRotateSmooth(coord(), coord(), a, rng() & 1 ? mask.get() : nullptr, fv, fh, rot, sr, s); break;
      case 7: dst->TileDrawBlend(d, TTileArgs{coord(), coord(), coord(), coord()}, a, key, sr, s); break;
      case 8: dst->TileDrawAlphaAdd(d, TTileArgs{coord(), coord(), coord(), coord()}, a, *mask, sr, s); break;
      case 9:
        dst->TileStretchDraw(d, TTileStretchArgs{scale(), scale(), coord(), coord(), scale(), scale()}, a, fv, fh, key, sr, s);
        break;
      case 10:
        dst->TileStretchDrawAlpha(d, TTileStretchArgs{scale(), scale(), coord(), coord(), scale(), scale()}, a, *mask, fv,
                                  fh, sr, s);
        break;
      case 11: dst->FillTextureScaled(d, s, a, fv, fh, key, TTextureArgs{coord(), coord(), scale(), scale()}); break;
      case 12: dst->FillTextureScaledAlpha(d, s, a, *mask, fv, fh, TTextureArgs{coord(), coord(), scale(), scale()}); break;
      case 13: dst->FrameRectTexture(d, coord(), TTextureArgs{coord(), coord()}, s); break;
      case 14: dst->DrawGlyphColors(coord(), coord(), coord() & 7, a, fv, fh, TGlyphColors{1, 2, 3}, sr, *glyph4); break;
      default:
        dst->DrawGlyph(coord(), coord(), coord() & 7, a, fv, fh, 0x00FFFFFF, sr, *glyph1);
        dst->DrawIndexed(coord(), coord(), t16, a, fv, fh, sr, *glyph4);
        dst->DrawIndexedAdd(coord(), coord(), t256, a, fv, fh, 5, sr, *src8);
        dst->StretchDrawIndexedAdd(d, *src8, t256, a, fv, fh, 5, sr);
        break;
    }
    // Each draw must leave the clip rectangle as it found it.
    ASSERT_TRUE(rects::Equal(dst->ClipRect(), clip)) << iter;
    // An 8-bit destination reads back only the low byte of the fill.
    const uint32_t fill = dst->BitCount() == 8 ? 0xEF : 0x00ABCDEF;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 24; ++x)
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) {
          ASSERT_EQ(dst->GetPixel(x, y), fill) << "iteration " << iter << " at " << x << "," << y;
        }
  }
}

// A surface drawn onto itself reads the picture as it was before the call.
TEST(TransformedDraws, SourceThatIsTheDestinationIsReadBeforeWriting) {
  // The first two pixels are stretched over the whole row. Had pixel 1 been overwritten with 1
  // before it was read, the right half would show 1, 1 instead of 2, 2.
  auto s = Numbered(4, 1);
  s->StretchDraw(R(0, 0, 4, 1), *s, 255, false, false, false, R(0, 0, 2, 1));
  EXPECT_EQ(Row(*s, 0), (std::vector<uint32_t>{1, 1, 2, 2}));
  auto r = Numbered(4, 1);
  TRotateArgs rot;
  rot.scaleX = 2;
  // Rotation with scaleX 2 must give the same row from the same two source pixels.
  r->DrawRotateRect(0, 0, 255, false, false, false, rot, R(0, 0, 2, 1), *r);
  EXPECT_EQ(Row(*r, 0), (std::vector<uint32_t>{1, 1, 2, 2}));
  auto t = Numbered(4, 1);
  // At horizontal scale 0.5 each destination pixel advances two texture pixels, so the four-pixel
  // texture shrinks to 1, 3 and repeats.
  t->FillTextureScaled(R(0, 0, 4, 1), *t, 255, false, false, false, TTextureArgs{0, 0, 0.5, 1});
  EXPECT_EQ(Row(*t, 0), (std::vector<uint32_t>{1, 3, 1, 3}));
}

}  // namespace
}  // namespace qubo
