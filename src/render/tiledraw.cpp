// Tiling: a source rectangle repeated over a destination rectangle, with gaps and a phase,
// each tile drawn by one of the straight draws; and scaled tiles drawn by the stretch
// draws. The clip is narrowed to the destination rectangle for the call and put back after.
// Only the tiles that meet the clip are visited, so a far-away destination edge costs nothing.

#include <cmath>

#include "render/xformcommon.h"

namespace qubo {
namespace {

// Narrows the clip to r for the life of the guard; false when nothing is left.
class TClipScope {
 public:
  TClipScope(TCustomDIBX& s, const TRect& r) : s_(s), saved_(s.SaveClip()) {
    const TRect c = rects::Intersect(s.ClipRect(), r);
    ok_ = !rects::Empty(c);
    if (ok_) s.SetClipRect(c);
  }
  ~TClipScope() { s_.RestoreClip(saved_); }
  TClipScope(const TClipScope&) = delete;
  TClipScope& operator=(const TClipScope&) = delete;
  bool ok() const { return ok_; }

 private:
  TCustomDIBX& s_;
  TCustomDIBX::ClipState saved_;
  bool ok_ = false;
};

// One axis of plain tiling. The first tile shows source [start, hi), the others [lo, hi);
// tiles follow each other at their width plus the gap. Calls fn(destination position,
// source first, source end) for the tiles that meet [c0, c1).
template <typename Fn>
void TileAxis(int64_t d0, int64_t lo, int64_t hi, int64_t phase, int64_t gap, int64_t c0, int64_t c1, Fn&& fn) {
  const int64_t size = hi - lo;
  const int64_t shift = phase >= 0 ? phase % size : (-phase) % size;
  // A negative phase of whole tiles starts like phase 0 rather than with an empty tile.
  const int64_t start = phase >= 0 || shift == 0 ? lo + shift : hi - shift;
  if (d0 < c1 && d0 + (hi - start) > c0) fn(d0, start, hi);
  const int64_t period = size + gap;  // > 0, checked by the caller
  const int64_t first = d0 + (hi - start) + gap;
  // Skip the whole tiles that end before the clip.
  int64_t k = 0;
  if (first + size <= c0) k = xform::FloorDiv(c0 - first - size, period) + 1;
  for (int64_t p = first + k * period; p < c1; p += period)
    if (p + size > c0) fn(p, lo, hi);
}

// Runs draw(x, y, tile rectangle) for every tile of a plain tiling.
template <typename Draw>
void Tiles(TCustomDIBX& dest, const TRect& dst, const TTileArgs& t, const TRect& src, Draw&& draw) {
  const int64_t w = rects::Width(src), h = rects::Height(src);
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return;
  // A gap that undoes a whole tile would never move on.
  if (w + t.gapX <= 0 || h + t.gapY <= 0) return;
  TClipScope scope(dest, dst);
  if (!scope.ok()) return;
  const TRect clip = dest.ClipRect();
  TileAxis(dst.top, src.top, src.bottom, t.phaseY, t.gapY, clip.top, clip.bottom, [&](int64_t y, int64_t st, int64_t sb) {
    TileAxis(dst.left, src.left, src.right, t.phaseX, t.gapX, clip.left, clip.right, [&](int64_t x, int64_t sl, int64_t sr) {
      // Tiles that meet the clip lie within a tile's size of it: 32-bit values.
      draw(static_cast<int32_t>(x), static_cast<int32_t>(y),
           rects::Make(static_cast<int32_t>(sl), static_cast<int32_t>(st), static_cast<int32_t>(sr), static_cast<int32_t>(sb)));
    });
  });
}

// One axis of scaled tiling: tile size, 16.16 origin of the first tile and its step.
struct TScaledAxis {
  int64_t size = 0, origin = 0, step = 0;
};

bool ScaledAxis(int32_t d0, int64_t srcSize, double scale, double step, int32_t phase, TScaledAxis& out) {
  if (!std::isfinite(scale) || !(scale > 0) || !std::isfinite(step)) return false;
  const double size = std::trunc(static_cast<double>(srcSize) * scale);
  if (!(size < 2147483647.0)) return false;
  out.size = std::max<int64_t>(1, static_cast<int64_t>(size));
  // Distance between origins: at least one pixel, and it must fit 16.16.
  const double dist = std::max(step * scale, 1.0);
  const double dist16 = std::round(dist * 65536.0);
  if (!(dist16 < 2147483647.0)) return false;
  out.step = std::max<int64_t>(65536, static_cast<int64_t>(dist16));
  double frac = static_cast<double>(phase) / dist;
  frac -= std::trunc(frac);
  if (frac < 0) frac += 1;
  out.origin = int64_t{d0} * 65536 - static_cast<int64_t>(std::round(frac * dist * 65536.0));
  return true;
}

// Runs draw(tile rectangle) for the scaled tiles that meet the clip.
template <typename Draw>
void ScaledTiles(TCustomDIBX& dest, const TRect& dst, const TTileStretchArgs& t, const TRect& src, Draw&& draw) {
  const int64_t sw = rects::Width(src), sh = rects::Height(src);
  if (sw < 1 || sh < 1) return;
  TScaledAxis ax, ay;
  if (!ScaledAxis(dst.left, sw, t.scaleX, t.stepX, t.phaseX, ax) || !ScaledAxis(dst.top, sh, t.scaleY, t.stepY, t.phaseY, ay))
    return;
  TClipScope scope(dest, dst);
  if (!scope.ok()) return;
  const TRect clip = dest.ClipRect();
  // First origin whose tile reaches the clip, on one axis.
  // First origin whose tile reaches the clip (its integer part plus the size passes c0).
  auto firstOrigin = [](const TScaledAxis& a, int64_t c0) {
    const int64_t t = (c0 - a.size + 1) * 65536;
    int64_t o = a.origin;
    if (o < t) o += ((t - o + a.step - 1) / a.step) * a.step;
    return o;
  };
  const int64_t right16 = int64_t{dst.right} * 65536, bottom16 = int64_t{dst.bottom} * 65536;
  const int64_t clipR16 = int64_t{clip.right} * 65536, clipB16 = int64_t{clip.bottom} * 65536;
  for (int64_t oy = firstOrigin(ay, clip.top); oy < bottom16 && oy < clipB16; oy += ay.step) {
    const int64_t ty = xform::FloorDiv(oy, 65536);
    for (int64_t ox = firstOrigin(ax, clip.left); ox < right16 && ox < clipR16; ox += ax.step) {
      const int64_t tx = xform::FloorDiv(ox, 65536);
      if (tx + ax.size <= clip.left || ty + ay.size <= clip.top) continue;
      if (tx + ax.size > INT32_MAX || ty + ay.size > INT32_MAX) continue;
      draw(rects::Make(static_cast<int32_t>(tx), static_cast<int32_t>(ty), static_cast<int32_t>(tx + ax.size),
                       static_cast<int32_t>(ty + ay.size)));
    }
  }
}

}  // namespace

void TCustomDIBX::TileDraw(const TRect& dst, const TTileArgs& tile, bool useKey, const TRect& src, TCustomDIBX& source) {
  Tiles(*this, dst, tile, src, [&](int32_t x, int32_t y, const TRect& r) { Draw(x, y, false, false, useKey, r, source); });
}

void TCustomDIBX::TileDrawBlend(const TRect& dst, const TTileArgs& tile, uint32_t opacity, bool useKey, const TRect& src,
                                TCustomDIBX& source) {
  if (opacity == 0) return;
  Tiles(*this, dst, tile, src,
        [&](int32_t x, int32_t y, const TRect& r) { DrawBlend(x, y, opacity, false, false, useKey, r, source); });
}

void TCustomDIBX::TileDrawAdd(const TRect& dst, const TTileArgs& tile, uint32_t opacity, bool useKey, const TRect& src,
                              TCustomDIBX& source) {
  if (opacity == 0) return;
  Tiles(*this, dst, tile, src,
        [&](int32_t x, int32_t y, const TRect& r) { DrawAdd(x, y, opacity, false, false, useKey, r, source); });
}

void TCustomDIBX::TileDrawAlpha(const TRect& dst, const TTileArgs& tile, TCustomDIBX& mask, const TRect& src,
                                TCustomDIBX& source) {
  Tiles(*this, dst, tile, src, [&](int32_t x, int32_t y, const TRect& r) { DrawAlpha(x, y, mask, false, false, r, source); });
}

void TCustomDIBX::TileDrawAlphaBlend(const TRect& dst, const TTileArgs& tile, uint32_t opacity, TCustomDIBX& mask,
                                     const TRect& src, TCustomDIBX& source) {
  if (opacity == 0) return;
  Tiles(*this, dst, tile, src,
        [&](int32_t x, int32_t y, const TRect& r) { DrawAlphaBlend(x, y, opacity, mask, false, false, r, source); });
}

void TCustomDIBX::TileDrawAlphaAdd(const TRect& dst, const TTileArgs& tile, uint32_t opacity, TCustomDIBX& mask,
                                   const TRect& src, TCustomDIBX& source) {
  if (opacity == 0) return;
  Tiles(*this, dst, tile, src,
        [&](int32_t x, int32_t y, const TRect& r) { DrawAlphaAdd(x, y, opacity, mask, false, false, r, source); });
}

void TCustomDIBX::TileStretchDraw(const TRect& dst, const TTileStretchArgs& tile, uint32_t opacity, bool flipV,
                                  bool flipH, bool useKey, const TRect& src, TCustomDIBX& source) {
  if (opacity == 0) return;
  ScaledTiles(*this, dst, tile, src, [&](const TRect& r) {
    if (opacity > 255)
      StretchDrawAdd(r, source, opacity & 255, flipV, flipH, useKey, src);
    else
      StretchDraw(r, source, opacity, flipV, flipH, useKey, src);
  });
}

void TCustomDIBX::TileStretchDrawAlpha(const TRect& dst, const TTileStretchArgs& tile, uint32_t opacity,
                                       TCustomDIBX& mask, bool flipV, bool flipH, const TRect& src, TCustomDIBX& source) {
  if (opacity == 0) return;
  ScaledTiles(*this, dst, tile, src, [&](const TRect& r) {
    if (opacity > 255)
      StretchDrawAlphaAdd(r, source, opacity & 255, mask, flipV, flipH, src);
    else
      StretchDrawAlpha(r, source, opacity, mask, flipV, flipH, src);
  });
}

}  // namespace qubo
