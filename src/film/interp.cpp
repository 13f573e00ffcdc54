/*
 * Turns frame spans into interpolated values and converts between frames and milliseconds at 60
 * frames a second. Integer results are worked in 64 bits, or in 128 bits for the product inside
 * MulDiv, and then held to the 32-bit range, so no input overflows the result.
 */
#include "film/interp.h"

#include <cmath>
#include <numbers>

namespace qubo::film {

// Range and NaN are checked before rounding, because llround has no usable result outside the
// 64-bit range.
int32_t RoundSaturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return Saturate32(std::llround(v));
}

namespace {
// The nearest integer (halves away from zero) of a value whose size stays below 2^33.
int64_t Round64(double v) { return std::isnan(v) ? 0 : std::llround(v); }
// a × b ÷ c truncating toward zero, held to ±2^62 (the product can pass 64 bits).
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
#ifdef __SIZEOF_INT128__
  // The product is taken in 128 bits so d × diff cannot overflow, and the quotient is held to
  // ±2^62.
  const __int128 q = static_cast<__int128>(a) * b / c;
  constexpr __int128 kLimit = static_cast<__int128>(1) << 62;
  return static_cast<int64_t>(q > kLimit ? kLimit : q < -kLimit ? -kLimit : q);
#else
  const long double q = static_cast<long double>(a) * b / c;
  constexpr long double kLimit = 4611686018427387904.0L;
  return static_cast<int64_t>(q > kLimit ? kLimit : q < -kLimit ? -kLimit : q);
#endif
}

}  // namespace

int32_t InterpInt(int32_t s, int32_t e, int64_t c, int64_t d, uint8_t m) {
  // Order matters here. c = 1 with d = 0 gives s, and a span of 1 or less never divides by zero.
  if (d == 0) return s;
  if (d == c - 1) return e;
  if (c <= 1) return s;
  const int64_t diff = int64_t{e} - s;
  constexpr double kHalfPi = std::numbers::pi / 2;
  switch (m) {
    case kCurveNormal:
      // Linear steps divide by c − 1: s = 0, e = 100, c = 5 and d = 2 give 50.
      return Saturate32(s + MulDiv(d, diff, c - 1));
    case kCurveInc:
      // Accelerating: with the same inputs, e − 100 × sin(2 × π/10) gives 41. The default curve
      // decelerates, and sin(d × π/(2c)) gives 59.
      return Saturate32(e - Round64(static_cast<double>(diff) *
                                                  std::sin(static_cast<double>(c - d - 1) * kHalfPi /
                                                           static_cast<double>(c))));
    default:
      return Saturate32(s + Round64(std::sin(static_cast<double>(d) * kHalfPi / static_cast<double>(c)) *
                                                  static_cast<double>(diff)));
  }
}

double InterpReal(double s, double e, int64_t c, int64_t d, uint8_t m) {
  if (d == 0) return s;
  if (d == c - 1) return e;
  if (c <= 1) return s;
  constexpr double kHalfPi = std::numbers::pi / 2;
  const double cc = static_cast<double>(c), dd = static_cast<double>(d);
  switch (m) {
    case kCurveNormal:
      // Real linear steps divide by c, not c − 1: s = 0, e = 1, c = 5 and d = 2 give 0.4.
      return s + dd * (e - s) / cc;
    case kCurveInc:
      return e - (e - s) * std::sin((cc - dd - 1) * kHalfPi / cc);
    default:
      return s + std::sin(dd * kHalfPi / cc) * (e - s);
  }
}

// 1000 ms give 60 frames, and 25 ms give 1.5, which rounds to 2.
int32_t MsToFrame(int64_t ms) { return RoundSaturate(static_cast<double>(ms) / kFrameMs); }
int32_t FrameToMs(int64_t frame) { return RoundSaturate(static_cast<double>(frame) * kFrameMs); }

}  // namespace qubo::film
