#pragma once
// Key-frame interpolation of films: a value from s to e over a span of c frames at frame d
// (0-based), with the curve m: 0 linear (MT_NORMAL), 1 accelerating (MT_INC), anything else
// decelerating (MT_DEC). d = 0 gives s and d = c − 1 gives e. A track that another continues
// passes c one larger, so that its end value falls on the continuing track's first frame.
//
// Integer results are computed in 64 bits and held to the 32-bit range (d × (e − s) alone
// can reach 2^63); real results are plain doubles.

#include <cstdint>

namespace qubo::film {

inline constexpr uint8_t kCurveNormal = 0, kCurveInc = 1, kCurveDec = 2;

int32_t InterpInt(int32_t s, int32_t e, int64_t c, int64_t d, uint8_t m);
double InterpReal(double s, double e, int64_t c, int64_t d, uint8_t m);

// A 64-bit value held to the 32-bit range.
inline int32_t Saturate32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}
// The nearest integer to v (halves away from zero) held to the 32-bit range; NaN gives 0.
int32_t RoundSaturate(double v);

// Film frames and milliseconds (60 frames a second).
inline constexpr double kFrameMs = 16.666666666666668;
int32_t MsToFrame(int64_t ms);
int32_t FrameToMs(int64_t frame);

}  // namespace qubo::film
