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
  const long double l = -rot.pivotX * sx, t = -rot.pivotY * sy;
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

std::unique_ptr<TDIBX> Snapshot(TCustomDIBX& s) {
  auto copy = std::make_unique<TDIBX>();
  copy->SetSize(s.Width(), s.Height(), s.BitCount());
  copy->Draw(0, 0, false, false, false, s.BoundsRect(), s);
  copy->TransparentColor = s.TransparentColor;
  return copy;
}

// Runs px(dest pixel, source column, source row) for every destination pixel of the box
// whose inverse position lands inside the source rectangle and the readable limit.
template <typename Px>
void WalkRotation(const TRotatePlan& p, int32_t x, int32_t y, const TRotateArgs& rot, const TRect& src,
                  const TRect& limit, bool flipV, bool flipH, const xform::TRows& d, Px&& px) {
  const uint64_t limX = static_cast<uint64_t>(p.sw) << 16, limY = static_cast<uint64_t>(p.sh) << 16;
  const int64_t boxW = int64_t{p.box.right} - p.box.left;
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
    uint32_t* drow = d.Row32(Y) + p.box.left;
    for (int64_t i = 0; i < boxW; ++i, posX += uint64_t(p.rowX), posY += uint64_t(p.rowY)) {
      // A negative position wraps to a huge unsigned value and fails the test as well.
      if (posX >= limX || posY >= limY) continue;
      const int64_t c = static_cast<int64_t>(posX >> 16), r = static_cast<int64_t>(posY >> 16);
      const int64_t col = flipH ? src.right - 1 - c : src.left + c;
      const int64_t row = flipV ? src.bottom - 1 - r : src.top + r;
      if (col < limit.left || col >= limit.right || row < limit.top || row >= limit.bottom) continue;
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
  const double c = static_cast<double>(p.cosNeg), sn = static_cast<double>(p.sinNeg);
  const double rx = c / rot.scaleX, ry = sn / rot.scaleY, cx = -sn / rot.scaleX, cy = c / rot.scaleY;
  // Sub-sample offsets (i, j in {0, 1}), less the half pixel of the rounding.
  std::array<double, 4> ox{}, oy{};
  for (int k = 0; k < 4; ++k) {
    const int i = k & 1, j = k >> 1;
    ox[k] = (i * c - j * sn) / 2 - 0.5;
    oy[k] = (i * sn + j * c) / 2 - 0.5;
  }
  const uint32_t a8 = opacity & 255;
  const bool add = opacity > 255;
  for (int32_t Y = p.box.top; Y < p.box.bottom; ++Y) {
    uint32_t* drow = d.Row32(Y);
    const double dY = static_cast<double>(int64_t{Y} - y);
    for (int32_t X = p.box.left; X < p.box.right; ++X) {
      const double dX = static_cast<double>(int64_t{X} - x);
      const double fx = rot.pivotX + dX * rx + dY * cx, fy = rot.pivotY + dX * ry + dY * cy;
      uint32_t sumA = 0, n = 0;
      uint64_t sum[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const double vx = std::nearbyint(fx + ox[k]), vy = std::nearbyint(fy + oy[k]);
        if (!(vx >= 0 && vx < static_cast<double>(p.sw) && vy >= 0 && vy < static_cast<double>(p.sh))) continue;
        const int64_t ci = static_cast<int64_t>(vx), ri = static_cast<int64_t>(vy);
        const int64_t col = flipH ? src.right - 1 - ci : src.left + ci;
        const int64_t row = flipV ? src.bottom - 1 - ri : src.top + ri;
        if (col < limit.left || col >= limit.right || row < limit.top || row >= limit.bottom) continue;
        const uint32_t alpha = m ? m->Row(row)[col] : 255u;
        if (alpha == 0) continue;
        const uint32_t sp = s.Row32(row)[col];
        sumA += alpha;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += uint64_t{xform::Channel(sp, ch)} * alpha;
        ++n;
      }
      if (n == 0) continue;
      uint32_t alpha = sumA >> 2;
      if (a8 != 255) alpha = (alpha * a8) >> 8;
      const uint32_t dp = drow[X];
      uint32_t out = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const uint32_t v = static_cast<uint32_t>((sum[ch] / n) >> 8), dv = xform::Channel(dp, ch);
        uint32_t r;
        if (add)
          r = std::min<uint32_t>(255, v * alpha / 256 + dv);
        else if (alpha < 255)
          r = (v * alpha + dv * (255 - alpha)) >> 8;
        else
          r = v;
        out |= r << (8 * ch);
      }
      drow[X] = out;
    }
  }
}

}  // namespace qubo
