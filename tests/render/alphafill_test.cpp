// Colour rectangles with the components' alpha convention: which pixels a fill and a frame
// touch, and what they become at every alpha range, including the ends of the ranges.

#include "render/alphafill.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/dibx.h"

namespace qubo {
namespace {

TRect R(int32_t l, int32_t t, int32_t r, int32_t b) { return rects::Make(l, t, r, b); }

std::unique_ptr<TDIBX> Surface(int32_t w, int32_t h, uint32_t px) {
  auto s = std::make_unique<TDIBX>();
  s->SetSize(w, h, 32);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->SetPixel(x, y, px);
  return s;
}

// Row-major: the inside value where mask has 1, the base elsewhere.
std::vector<uint32_t> Expect(const std::vector<int>& mask, uint32_t base, uint32_t inside) {
  std::vector<uint32_t> v;
  for (int m : mask) v.push_back(m ? inside : base);
  return v;
}

std::vector<uint32_t> Pixels(const TCustomDIBX& s) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < s.Height(); ++y)
    for (int32_t x = 0; x < s.Width(); ++x) v.push_back(s.GetPixel(x, y));
  return v;
}

// Colour reference 0x00BBGGRR = (r 0x40, g 0x80, b 0xFF); on a 32-bit surface 0x004080FF.
constexpr int32_t kColour = 0x00FF8040;
constexpr uint32_t kBase = 0x00102030;

struct AlphaCase {
  int32_t alpha;
  uint32_t inside;  // the base where nothing is drawn
};
const AlphaCase kAlphaCases[] = {
    {-1, kBase},         // below the range: nothing
    {0, kBase},          // nothing
    {255, 0x004080FF},   // opaque
    {256, kBase},        // additive with weight 0
    {300, 0x001B365B},   // + colour x 44 / 256 = 0x000B162B
    {511, 0x004F9FFF},   // + colour x 255 / 256 = 0x003F7FFE, blue saturates
    {512, kBase},        // beyond the additive range: nothing
    {INT32_MIN, kBase},  // nothing
};

TEST(AlphaFill, FillsExactlyTheRectangleAtEveryAlphaRange) {
  // 4 x 4, the middle 2 x 2: right and bottom edges are exclusive.
  const std::vector<int> mask = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
  for (const AlphaCase& c : kAlphaCases) {
    auto s = Surface(4, 4, kBase);
    FillRectAlpha(*s, R(1, 1, 3, 3), kColour, c.alpha);
    EXPECT_EQ(Pixels(*s), Expect(mask, kBase, c.inside)) << c.alpha;
  }
  // A blend: white at 128 over black.
  auto s = Surface(2, 1, 0);
  FillRectAlpha(*s, R(0, 0, 2, 1), 0x00FFFFFF, 128);
  EXPECT_EQ(Pixels(*s), std::vector<uint32_t>(2, 0x007F7F7F));
}

TEST(AlphaFill, FramesOnlyTheBandsAtEveryAlphaRange) {
  const std::vector<int> ring = {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1};
  for (const AlphaCase& c : kAlphaCases) {
    auto s = Surface(5, 5, kBase);
    FrameRectAlpha(*s, R(0, 0, 5, 5), 1, kColour, c.alpha);
    EXPECT_EQ(Pixels(*s), Expect(ring, kBase, c.inside)) << c.alpha;
  }
  auto s = Surface(3, 3, 0);
  FrameRectAlpha(*s, R(0, 0, 3, 3), 1, 0x00FFFFFF, 128);
  EXPECT_EQ(Pixels(*s), Expect({1, 1, 1, 1, 0, 1, 1, 1, 1}, 0, 0x007F7F7F));
}

TEST(AlphaFill, EmptyAndOutlyingRectanglesDrawNothingOrOnlyWhatIsOnTheSurface) {
  for (const TRect& empty : {R(2, 2, 2, 4), R(3, 1, 1, 3), R(INT32_MAX, 0, INT32_MIN, 4)}) {
    auto s = Surface(4, 4, kBase);
    FillRectAlpha(*s, empty, kColour, 255);
    FrameRectAlpha(*s, empty, 1, kColour, 255);
    EXPECT_EQ(Pixels(*s), std::vector<uint32_t>(16, kBase));
  }
  // Reaching beyond the surface: only the corner inside it.
  auto s = Surface(3, 3, kBase);
  FillRectAlpha(*s, R(INT32_MIN, -5, 2, 1), kColour, 255);
  EXPECT_EQ(Pixels(*s), Expect({1, 1, 0, 0, 0, 0, 0, 0, 0}, kBase, 0x004080FF));
}

TEST(AlphaFill, ScalesEachChannelOnItsOwn) {
  struct Case {
    int32_t colour;
    uint32_t s;
    int32_t scaled;
  };
  const Case cases[] = {
      {0x00FFFFFF, 256, 0x00FFFFFF},
      {0x00FFFFFF, 128, 0x007F7F7F},
      {kColour, 44, 0x002B160B},
      {kColour, 0, 0},
      {static_cast<int32_t>(0xFF000000u), 255, 0},  // the top byte is no channel
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleColor(c.colour, c.s), c.scaled) << std::hex << c.colour << " " << c.s;
}

}  // namespace
}  // namespace qubo
