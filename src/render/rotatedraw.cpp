// Rotation and zoom about a pivot. The nearest-pixel forms walk the destination bounding box
// with 16.16 inverse steps; the smooth form takes four sub-samples per pixel in floating
// point and fades the edges by the share of sub-samples that land inside the source.
//
// Source positions are counted from the source rectangle's top-left corner; a mirrored axis
// reads the rectangle from its far edge. 32-bit destinations only.

#include <array>
#include <memory>

#include "render/xformcommon.h"

namespace qubo {
namespace {

constexpr long double kStepLimit = 2147483647.0L;
constexpr long double kPosLimit = 2305843009213693952.0L;  // 2^61

struct TRotatePlan {
  int64_t rowX = 0, rowY = 0, colX = 0, colY = 0;  // 16.16 source steps per destination column / row
  long double cosNeg = 1, sinNeg = 0;              // cos(-angle), sin(-angle)
  TRect box;                                       // destination pixels to visit
  int64_t sw = 0, sh = 0;
};

bool ValidScale(double s) { return std::isfinite(s) && s > 0; }

// The destination box of the rotated rectangle (grown by `grow` pixels on every side),
// intersected with the clip.
bool PlanRotation(int32_t x, int32_t y, const TRotateArgs& rot, const TRect& src, const TRect& clip, int grow,
                  TRotatePlan& p) {
  if (!ValidScale(rot.scaleX) || !ValidScale(rot.scaleY)) return false;
  p.sw = int64_t{src.right} - src.left;
  p.sh = int64_t{src.bottom} - src.top;
  if (p.sw < 1 || p.sh < 1) return false;
  const long double sx = rot.scaleX, sy = rot.scaleY;
  p.cosNeg = std::cos(-rot.angle);
  p.sinNeg = std::sin(-rot.angle);
  if (!std::isfinite(p.cosNeg) || !std::isfinite(p.sinNeg)) return false;
  const long double steps[4] = {p.cosNeg / sx * 65536, p.sinNeg / sy * 65536, -p.sinNeg / sx * 65536,
                                p.cosNeg / sy * 65536};
  for (long double s : steps)
    if (!(s > -kStepLimit && s < kStepLimit)) return false;
  p.rowX = static_cast<int64_t>(steps[0]);
  p.rowY = static_cast<int64_t>(steps[1]);
  p.colX = static_cast<int64_t>(steps[2]);
  p.colY = static_cast<int64_t>(steps[3]);

  const long double cosT = std::cos(rot.angle), sinT = std::sin(rot.angle);
  const long double pxL = rot.pivotX, pyL = rot.pivotY;
  const long double l = -pxL * sx, t = -pyL * sy;
  const long double r = p.sw * sx - rot.pivotX * sx - 1, b = p.sh * sy - rot.pivotY * sy - 1;
  const long double cx[4] = {l, r, l, r}, cy[4] = {t, t, b, b};
  long double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    const long double px = cx[i] * cosT - cy[i] * sinT + x, py = cx[i] * sinT + cy[i] * cosT + y;
    if (i == 0 || px < minX) minX = px;
    if (i == 0 || px > maxX) maxX = px;
    if (i == 0 || py < minY) minY = py;
    if (i == 0 || py > maxY) maxY = py;
  }
  if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) return false;
  // The box only matters where it meets the clip, which lies inside 32-bit coordinates.
  auto edge = [](long double v, int g) {
    const long double c = std::clamp<long double>(v, -4294967296.0L, 4294967296.0L);
    return static_cast<int64_t>(c) + g;
  };
  const int64_t bl = edge(minX, -grow), br = edge(maxX + 1, grow), bt = edge(minY, -grow), bb = edge(maxY + 1, grow);
  const int64_t il = std::max<int64_t>(bl, clip.left), ir = std::min<int64_t>(br, clip.right);
  const int64_t it = std::max<int64_t>(bt, clip.top), ib = std::min<int64_t>(bb, clip.bottom);
  if (ir <= il || ib <= it) return false;
  p.box = rects::Make(static_cast<int32_t>(il), static_cast<int32_t>(it), static_cast<int32_t>(ir),
                      static_cast<int32_t>(ib));
  return true;
}

// Round half to even (the default rounding of nearbyint) without a library call: adding and
// taking away 1.5 * 2^52 leaves the value rounded to an integer. Valid for |v| < 2^51.
inline double RoundEven(double v) {
  constexpr double kMagic = 6755399441055744.0;
  return (v + kMagic) - kMagic;  // not folded: the build does not reassociate floating point
}

// v / n for the 1 to 4 sub-samples that counted, by constants.
inline uint32_t DivideBySamples(uint32_t v, uint32_t n) {
  switch (n) {
    case 1: return v;
    case 2: return v / 2;
    case 3: return v / 3;
    default: return v / 4;
  }
}

// The per-call values of the smooth rotation.
struct TSmooth {
  int32_t x = 0, y = 0, px = 0, py = 0;
  double rx = 0, ry = 0, cx = 0, cy = 0;  // source move per destination column and row
  double ox[4] = {}, oy[4] = {};          // sub-sample offsets less the rounding's half pixel
  double oxMin = 0, oxMax = 0, oyMin = 0, oyMax = 0;
  bool fastInterior = false;  // no mask and the rectangle lies inside the source
  double sw = 0, sh = 0;
  int64_t colBase = 0, colSign = 1, rowBase = 0, rowSign = 1;
  TRect limit;
  bool checkLimit = false;
  uint32_t a8 = 255;
  bool add = false;
};

template <bool kMask>
void SmoothRows(const TSmooth& sm, const TRect& box, const xform::TRows& d, const xform::TRows& s,
                const xform::TRows* m) {
  for (int32_t Y = box.top; Y < box.bottom; ++Y) {
    uint32_t* drow = d.Row32(Y);
    const double dY = static_cast<double>(int64_t{Y} - sm.y);
    for (int32_t X = box.left; X < box.right; ++X) {
      const double dX = static_cast<double>(int64_t{X} - sm.x);
      const double fx = sm.px + dX * sm.rx + dY * sm.cx, fy = sm.py + dX * sm.ry + dY * sm.cy;
      // Sub-samples lie within 1.25 pixels of the position: far outside, none can land.
      if (!(fx > -2 && fx < sm.sw + 2 && fy > -2 && fy < sm.sh + 2)) continue;
      uint32_t sumA = 0, n = 0, s0 = 0, s1 = 0, s2 = 0;
      if (!kMask && sm.fastInterior && fx + sm.oxMin >= -0.25 && fx + sm.oxMax < sm.sw - 0.75 &&
          fy + sm.oyMin >= -0.25 && fy + sm.oyMax < sm.sh - 0.75) {
        // All four sub-samples land inside, each with alpha 255: sum the channels in lanes.
        uint32_t rb = 0, g = 0;
        for (int k = 0; k < 4; ++k) {
          const int64_t col = sm.colBase + sm.colSign * static_cast<int64_t>(RoundEven(fx + sm.ox[k]));
          const int64_t row = sm.rowBase + sm.rowSign * static_cast<int64_t>(RoundEven(fy + sm.oy[k]));
          const uint32_t sp = s.Row32(row)[col];
          rb += sp & 0x00FF00FF;
          g += sp & 0x0000FF00;
        }
        s0 = (rb & 0xFFFF) * 255, s1 = (g >> 8) * 255, s2 = (rb >> 16) * 255;
        sumA = 4 * 255, n = 4;
      } else {
      for (int k = 0; k < 4; ++k) {
        const double vx = RoundEven(fx + sm.ox[k]), vy = RoundEven(fy + sm.oy[k]);
        if (!(vx >= 0 && vx < sm.sw && vy >= 0 && vy < sm.sh)) continue;
        const int64_t col = sm.colBase + sm.colSign * static_cast<int64_t>(vx);
        const int64_t row = sm.rowBase + sm.rowSign * static_cast<int64_t>(vy);
        if (sm.checkLimit &&
            (col < sm.limit.left || col >= sm.limit.right || row < sm.limit.top || row >= sm.limit.bottom))
          continue;
        uint32_t alpha = 255;
        if constexpr (kMask) {
          alpha = m->Row(row)[col];
          if (alpha == 0) continue;
        }
        const uint32_t sp = s.Row32(row)[col];
        sumA += alpha;
        s0 += (sp & 0xFF) * alpha;
        s1 += ((sp >> 8) & 0xFF) * alpha;
        s2 += ((sp >> 16) & 0xFF) * alpha;
        ++n;
      }
      }
      if (n == 0) continue;
      uint32_t alpha = sumA >> 2;
      if (sm.a8 != 255) alpha = (alpha * sm.a8) >> 8;
      // The channels are the alpha-weighted mean of the samples, scaled by 255 / 256: with
      // every sample at alpha 255 this is sum(channel * 255) / n >> 8; partial alphas are not
      // applied twice (once here and once in the blend below).
      uint32_t v[3];
      if (sumA == 255 * n) {
        v[0] = DivideBySamples(s0, n) >> 8, v[1] = DivideBySamples(s1, n) >> 8, v[2] = DivideBySamples(s2, n) >> 8;
      } else {
        v[0] = static_cast<uint32_t>(uint64_t{s0} * 255 / sumA) >> 8;
        v[1] = static_cast<uint32_t>(uint64_t{s1} * 255 / sumA) >> 8;
        v[2] = static_cast<uint32_t>(uint64_t{s2} * 255 / sumA) >> 8;
      }
      const uint32_t dp = drow[X];
      uint32_t out = 0;
      if (sm.add) {
        for (int ch = 0; ch < 3; ++ch)
          out |= std::min<uint32_t>(255, v[ch] * alpha / 256 + xform::Channel(dp, ch)) << (8 * ch);
      } else if (alpha < 255) {
        for (int ch = 0; ch < 3; ++ch)
          out |= ((v[ch] * alpha + xform::Channel(dp, ch) * (255 - alpha)) >> 8) << (8 * ch);
      } else {
        out = v[0] | (v[1] << 8) | (v[2] << 16);
      }
      drow[X] = out;
    }
  }
}

std::unique_ptr<TDIBX> Snapshot(TCustomDIBX& s) {
  auto copy = std::make_unique<TDIBX>();
  copy->SetSize(s.Width(), s.Height(), s.BitCount());
  copy->Draw(0, 0, false, false, false, s.BoundsRect(), s);
  copy->TransparentColor = s.TransparentColor;
  return copy;
}

// Narrows [a, b) to the steps i at which start + i * step lies in [0, lim).
inline void InsideRun(int64_t start, int64_t step, int64_t lim, int64_t& a, int64_t& b) {
  int64_t lo, hi;
  if (step == 0) {
    if (start >= 0 && start < lim) return;
    lo = 0, hi = 0;
  } else if (step > 0) {
    lo = -xform::FloorDiv(start, step);  // ceil(-start / step)
    hi = -xform::FloorDiv(start - lim, step);
  } else {
    lo = xform::FloorDiv(start - lim, -step) + 1;
    hi = xform::FloorDiv(start, -step) + 1;
  }
  a = std::max(a, lo);
  b = std::min(b, hi);
}

// Runs px(dest pixel, source column, source row) for every destination pixel of the box
// whose inverse position lands inside the source rectangle and the readable limit.
template <typename Px>
void WalkRotation(const TRotatePlan& p, int32_t x, int32_t y, const TRotateArgs& rot, const TRect& src,
                  const TRect& limit, bool flipV, bool flipH, const xform::TRows& d, Px&& px) {
  const uint64_t limX = static_cast<uint64_t>(p.sw) << 16, limY = static_cast<uint64_t>(p.sh) << 16;
  const int64_t boxW = int64_t{p.box.right} - p.box.left;
  const int64_t colBase = flipH ? int64_t{src.right} - 1 : src.left, colSign = flipH ? -1 : 1;
  const int64_t rowBase = flipV ? int64_t{src.bottom} - 1 : src.top, rowSign = flipV ? -1 : 1;
  const bool checkLimit = !rects::Equal(rects::Intersect(src, limit), src);
  for (int32_t Y = p.box.top; Y < p.box.bottom; ++Y) {
    const int64_t dX = int64_t{p.box.left} - x, dY = int64_t{Y} - y;
    const long double sx = rot.pivotX * 65536.0L + static_cast<long double>(dX) * p.rowX +
                           static_cast<long double>(dY) * p.colX;
    const long double sy = rot.pivotY * 65536.0L + static_cast<long double>(dX) * p.rowY +
                           static_cast<long double>(dY) * p.colY;
    if (!(sx > -kPosLimit && sx < kPosLimit && sy > -kPosLimit && sy < kPosLimit)) continue;
    // Exact in wrapping unsigned arithmetic, since the true values fit.
    uint64_t posX = uint64_t(int64_t{rot.pivotX}) * 65536u + uint64_t(dX) * uint64_t(p.rowX) + uint64_t(dY) * uint64_t(p.colX);
    uint64_t posY = uint64_t(int64_t{rot.pivotY}) * 65536u + uint64_t(dX) * uint64_t(p.rowY) + uint64_t(dY) * uint64_t(p.colY);
    // Only the run of the row whose positions fall inside the rectangle on both axes.
    int64_t a = 0, b = boxW;
    InsideRun(static_cast<int64_t>(posX), p.rowX, static_cast<int64_t>(limX), a, b);
    InsideRun(static_cast<int64_t>(posY), p.rowY, static_cast<int64_t>(limY), a, b);
    if (b <= a) continue;
    posX += uint64_t(a) * uint64_t(p.rowX);
    posY += uint64_t(a) * uint64_t(p.rowY);
    uint32_t* drow = d.Row32(Y) + p.box.left;
    for (int64_t i = a; i < b; ++i, posX += uint64_t(p.rowX), posY += uint64_t(p.rowY)) {
      // A negative position wraps to a huge unsigned value and fails the test as well.
      if (posX >= limX || posY >= limY) continue;
      const int64_t col = colBase + colSign * static_cast<int64_t>(posX >> 16);
      const int64_t row = rowBase + rowSign * static_cast<int64_t>(posY >> 16);
      if (checkLimit && (col < limit.left || col >= limit.right || row < limit.top || row >= limit.bottom)) continue;
      px(drow[i], col, row);
    }
  }
}

}  // namespace

void TCustomDIBX::DrawRotate(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool useKey,
                             const TRotateArgs& rot, TCustomDIBX& source) {
  DrawRotateRect(x, y, opacity, flipV, flipH, useKey, rot, source.BoundsRect(), source);
}

void TCustomDIBX::DrawRotateRect(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool useKey,
                                 const TRotateArgs& rot, const TRect& src, TCustomDIBX& sourceIn) {
  if (opacity == 0 || BitCount() != 32 || sourceIn.BitCount() != 32) return;
  TRotatePlan p;
  if (!PlanRotation(x, y, rot, src, ClipRect(), 0, p)) return;
  std::unique_ptr<TDIBX> snap;
  TCustomDIBX* source = &sourceIn;
  if (source == this) snap = Snapshot(*source), source = snap.get();
  xform::TRows d(*this), s(*source);
  if (!d || !s) return;
  const bool keyed = useKey && source->TransparentColor != -1;
  const uint32_t key = static_cast<uint32_t>(source->TransparentColor);
  const TRect limit = source->BoundsRect();
  auto run = [&](auto&& mix) {
    WalkRotation(p, x, y, rot, src, limit, flipV, flipH, d, [&](uint32_t& dp, int64_t col, int64_t row) {
      const uint32_t sp = s.Row32(row)[col];
      if (keyed && sp == key) return;
      dp = mix(sp, dp);
    });
  };
  if (opacity == 255) {
    run([](uint32_t sp, uint32_t) { return sp; });
  } else if (opacity < 255) {
    run([opacity](uint32_t sp, uint32_t dp) { return xform::Blend32(sp, dp, opacity); });
  } else {
    const uint32_t w = opacity & 255;
    run([w](uint32_t sp, uint32_t dp) { return xform::Add32(sp, dp, w); });
  }
}

void TCustomDIBX::DrawRotateAlpha(int32_t x, int32_t y, uint32_t opacity, TCustomDIBX& maskIn, bool flipV, bool flipH,
                                  const TRotateArgs& rot, const TRect& src, TCustomDIBX& sourceIn) {
  if (opacity == 0 || BitCount() != 32 || sourceIn.BitCount() != 32 || maskIn.BitCount() != 8) return;
  TRotatePlan p;
  if (!PlanRotation(x, y, rot, src, ClipRect(), 0, p)) return;
  std::unique_ptr<TDIBX> snap;
  TCustomDIBX* source = &sourceIn;
  if (source == this) snap = Snapshot(*source), source = snap.get();
  xform::TRows d(*this), s(*source), m(maskIn);
  if (!d || !s || !m) return;
  const TRect limit = rects::Intersect(source->BoundsRect(), maskIn.BoundsRect());
  const uint32_t a8 = opacity & 255;
  const bool add = opacity > 255;
  WalkRotation(p, x, y, rot, src, limit, flipV, flipH, d, [&](uint32_t& dp, int64_t col, int64_t row) {
    const uint32_t mv = m.Row(row)[col];
    if (mv == 0) return;
    const uint32_t w = a8 == 255 ? mv : (mv * a8) >> 8;
    const uint32_t sp = s.Row32(row)[col];
    dp = add ? xform::Add32(sp, dp, w) : xform::Blend32(sp, dp, w);
  });
}

void TCustomDIBX::DrawRotateSmooth(int32_t x, int32_t y, uint32_t opacity, TCustomDIBX* maskIn, bool flipV, bool flipH,
                                   const TRotateArgs& rot, const TRect& src, TCustomDIBX& sourceIn) {
  if (opacity == 0 || BitCount() != 32 || sourceIn.BitCount() != 32) return;
  if (maskIn && maskIn->BitCount() != 8) return;
  TRotatePlan p;
  if (!PlanRotation(x, y, rot, src, ClipRect(), 1, p)) return;
  std::unique_ptr<TDIBX> snap;
  TCustomDIBX* source = &sourceIn;
  if (source == this) snap = Snapshot(*source), source = snap.get();
  xform::TRows d(*this), s(*source);
  if (!d || !s) return;
  std::unique_ptr<xform::TRows> m;
  TRect limit = source->BoundsRect();
  if (maskIn) {
    m = std::make_unique<xform::TRows>(*maskIn);
    if (!*m) return;
    limit = rects::Intersect(limit, maskIn->BoundsRect());
  }
  TSmooth sm;
  sm.x = x, sm.y = y, sm.px = rot.pivotX, sm.py = rot.pivotY;
  const double c = static_cast<double>(p.cosNeg), sn = static_cast<double>(p.sinNeg);
  sm.rx = c / rot.scaleX, sm.ry = sn / rot.scaleY, sm.cx = -sn / rot.scaleX, sm.cy = c / rot.scaleY;
  for (int k = 0; k < 4; ++k) {
    const int i = k & 1, j = k >> 1;
    sm.ox[k] = (i * c - j * sn) / 2 - 0.5;
    sm.oy[k] = (i * sn + j * c) / 2 - 0.5;
  }
  sm.sw = static_cast<double>(p.sw), sm.sh = static_cast<double>(p.sh);
  // Source column of sub-sample column ci: colBase + colSign * ci (mirrored or not).
  sm.colBase = flipH ? int64_t{src.right} - 1 : src.left, sm.colSign = flipH ? -1 : 1;
  sm.rowBase = flipV ? int64_t{src.bottom} - 1 : src.top, sm.rowSign = flipV ? -1 : 1;
  sm.limit = limit;
  sm.checkLimit = !rects::Equal(rects::Intersect(src, limit), src);
  sm.oxMin = *std::min_element(sm.ox, sm.ox + 4), sm.oxMax = *std::max_element(sm.ox, sm.ox + 4);
  sm.oyMin = *std::min_element(sm.oy, sm.oy + 4), sm.oyMax = *std::max_element(sm.oy, sm.oy + 4);
  sm.fastInterior = !sm.checkLimit;
  sm.a8 = opacity & 255;
  sm.add = opacity > 255;
  if (m)
    SmoothRows<true>(sm, p.box, d, s, m.get());
  else
    SmoothRows<false>(sm, p.box, d, s, nullptr);
}

}  // namespace qubo
