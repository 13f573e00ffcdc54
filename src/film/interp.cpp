#include "film/interp.h"

#include <cmath>
#include <numbers>

namespace qubo::film {

int32_t RoundSaturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return Saturate32(std::llround(v));
}

namespace {
// The nearest integer (halves away from zero) of a value whose size stays below 2^33.
int64_t Round64(double v) { return std::isnan(v) ? 0 : std::llround(v); }
}  // namespace

int32_t InterpInt(int32_t s, int32_t e, int64_t c, int64_t d, uint8_t m) {
  if (d == 0) return s;
  if (d == c - 1) return e;
  if (c <= 1) return s;
  const int64_t diff = int64_t{e} - s;
  constexpr double kHalfPi = std::numbers::pi / 2;
  switch (m) {
    case kCurveNormal: {
      // |d| < 2^32 and |diff| < 2^32 in every call the tracks make; wider d is held first.
      const int64_t dd = d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : d;
      return Saturate32(s + dd * diff / (c - 1));
    }
    case kCurveInc:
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
      return s + dd * (e - s) / cc;
    case kCurveInc:
      return e - (e - s) * std::sin((cc - dd - 1) * kHalfPi / cc);
    default:
      return s + std::sin(dd * kHalfPi / cc) * (e - s);
  }
}

int32_t MsToFrame(int64_t ms) { return RoundSaturate(static_cast<double>(ms) / kFrameMs); }
int32_t FrameToMs(int64_t frame) { return RoundSaturate(static_cast<double>(frame) * kFrameMs); }

}  // namespace qubo::film
