// Interpolation of film values: each curve, integers and reals, a continued span, the 32-bit
// extremes, and the alpha and colour rules of tracks.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "film/filmmanager.h"
#include "film/interp.h"

namespace qubo::film {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(FilmInterp, IntegerCurvesTable) {
  const struct {
    int32_t s, e;
    int64_t c, d;
    uint8_t m;
    int32_t want;
  } cases[] = {
      {0, 100, 11, 0, kCurveNormal, 0},
      {0, 100, 11, 3, kCurveNormal, 30},
      {0, 100, 11, 10, kCurveNormal, 100},
      {0, 100, 12, 1, kCurveNormal, 9},     // continued: one frame more in the span
      {0, 100, 12, 10, kCurveNormal, 90},
      {100, 0, 4, 1, kCurveNormal, 67},     // 100 + (-100 / 3), truncating toward zero
      {0, 100, 11, 5, kCurveInc, 35},       // 100 - round(100 sin(5π/22))
      {0, 100, 11, 5, kCurveDec, 65},       // round(sin(5π/22) 100)
      {0, 100, 11, 5, 7, 65},               // any other curve decelerates
      {5, 9, 1, 0, kCurveNormal, 5},        // a one-frame span is its start
      {kMin, kMax, 3, 1, kCurveNormal, -1}, // d (e - s) beyond 32 bits
      {kMin, kMax, 3, 1, kCurveInc, kMax - 2147483647},  // e - round((2^32 - 1) sin(π/6))
      {kMin, kMax, 3, 1, kCurveDec, -1},  // sin(π/6) is just below one half in doubles
      {kMax, kMin, 1000, 500, kCurveNormal, -2149633},
      {kMin, kMax, int64_t{1} << 40, (int64_t{1} << 40) - 5, kCurveNormal, kMax - 1},  // d (e - s) past 64 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InterpInt(c.s, c.e, c.c, c.d, c.m), c.want)
        << c.s << "->" << c.e << " c=" << c.c << " d=" << c.d << " m=" << int{c.m};
  }
}

TEST(FilmInterp, LinearZeroToHundredOverElevenFrames) {
  std::vector<int32_t> plain, continued;
  for (int d = 0; d < 11; ++d) {
    plain.push_back(InterpInt(0, 100, 11, d, kCurveNormal));
    continued.push_back(InterpInt(0, 100, 12, d, kCurveNormal));
  }
  EXPECT_EQ(plain, (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(continued, (std::vector<int32_t>{0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90}));
}

TEST(FilmInterp, RealCurvesTable) {
  const struct {
    double s, e;
    int64_t c, d;
    uint8_t m;
    double want;
  } cases[] = {
      {1, 2, 4, 0, kCurveNormal, 1},    {1, 2, 4, 3, kCurveNormal, 2},
      {1, 2, 4, 2, kCurveNormal, 1.5},  // real spans divide by c, not c - 1
      {0, 1, 3, 1, kCurveInc, 0.5},     // 1 - sin(π/6)
      {0, 1, 3, 1, kCurveDec, 0.5},     // sin(π/6)
      {0, 360, 5, 2, kCurveNormal, 144},
  };
  for (const auto& c : cases) EXPECT_NEAR(InterpReal(c.s, c.e, c.c, c.d, c.m), c.want, 1e-12);
}

TEST(FilmInterp, AlphaZeroIsOpaqueAndNegativeIsAdditive) {
  EXPECT_EQ(InterpAlpha(0, 0, 3, 1), 255);
  EXPECT_EQ(InterpAlpha(-50, 0, 3, 0), 306);
  EXPECT_EQ(InterpAlpha(-50, 0, 3, 1), 102);  // -50 + 305 / 2
  EXPECT_EQ(InterpAlpha(-50, 0, 3, 2), 255);
  EXPECT_EQ(InterpAlpha(0, 100, 3, 0), 255);
  EXPECT_EQ(InterpAlpha(kMin, -1, 3, 0), kMax);  // 256 - r held to 32 bits
}

TEST(FilmInterp, ColoursMoveChannelByChannel) {
  EXPECT_EQ(InterpColor(0x0000FF, 0xFF0000, 3, 1), 0x7F0080);  // red 128, green 0, blue 127
  EXPECT_EQ(InterpColor(-1, -1, 3, 1), -1);
  EXPECT_EQ(InterpColor(0x12345678, 0x12345678, 3, 1), 0x12345678);
  EXPECT_EQ(InterpColor(-1, 0, 3, 2), 0);        // the top byte is dropped
  EXPECT_EQ(InterpColor(-1, 0, 3, 0), 0xFFFFFF);
}

TEST(FilmInterp, FramesAndMilliseconds) {
  EXPECT_EQ(MsToFrame(1000), 60);
  EXPECT_EQ(MsToFrame(992), 60);
  EXPECT_EQ(MsToFrame(976), 59);
  EXPECT_EQ(FrameToMs(30), 500);
  EXPECT_EQ(FrameToMs(int64_t{1} << 40), kMax);
}

}  // namespace
}  // namespace qubo::film
