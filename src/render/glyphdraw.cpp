// Supersampled glyph compositing: each destination pixel counts a factor x factor block of
// source pixels (1-bit ink, or 4-bit colour classes) and mixes its colours by the counts.
// 32-bit destinations only; channels are worked on one byte at a time, widened, so that no
// weighted sum leaves its integer.

#include "render/clip.h"
#include "render/xformcommon.h"

namespace qubo {
namespace {

// The blocks of a glyph draw after clipping: destination (dx, dy) shows block column
// bx0 (or bx1 - 1 mirrored) and block row by0 (or by1 - 1 mirrored).
struct TBlocks {
  TStraightClip c;
  int64_t f = 0;
};

// Blocks are whole f x f squares of the source rectangle that lie inside the source.
bool ClipBlocks(int32_t x, int32_t y, int32_t factor, const TRect& src, const TCustomDIBX& source, const TRect& clip,
                bool flipH, bool flipV, TBlocks& out) {
  if (factor < 1) return false;
  const int64_t f = factor;
  const int64_t w = (int64_t{src.right} - src.left) / f, h = (int64_t{src.bottom} - src.top) / f;
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return false;
  // Block i covers source columns src.left + i * f .. + f - 1.
  const int64_t loX = std::max<int64_t>(0, -xform::FloorDiv(src.left, f));
  const int64_t hiX = std::min<int64_t>(w, xform::FloorDiv(int64_t{source.Width()} - src.left, f));
  const int64_t loY = std::max<int64_t>(0, -xform::FloorDiv(src.top, f));
  const int64_t hiY = std::min<int64_t>(h, xform::FloorDiv(int64_t{source.Height()} - src.top, f));
  if (hiX <= loX || hiY <= loY) return false;
  const TRect blocks = rects::Make(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h));
  const TRect limit = rects::Make(static_cast<int32_t>(loX), static_cast<int32_t>(loY), static_cast<int32_t>(hiX),
                                  static_cast<int32_t>(hiY));
  out.f = f;
  return ClipStraight(x, y, blocks, limit, clip, flipH, flipV, out.c);
}

// Calls px(destination pixel, first source column, first source row) for every block.
template <typename Px>
void WalkBlocks(const TBlocks& b, const TRect& src, bool flipH, bool flipV, const xform::TRows& d, Px&& px) {
  const TRect& s = b.c.src;
  const int32_t w = s.right - s.left, h = s.bottom - s.top;
  for (int32_t j = 0; j < h; ++j) {
    const int64_t by = flipV ? s.bottom - 1 - j : s.top + j;
    uint32_t* drow = d.Row32(int64_t{b.c.dy} + j) + b.c.dx;
    for (int32_t i = 0; i < w; ++i) {
      const int64_t bx = flipH ? s.right - 1 - i : s.left + i;
      px(drow[i], src.left + bx * b.f, src.top + by * b.f);
    }
  }
}

}  // namespace

void TCustomDIBX::DrawGlyph(int32_t x, int32_t y, int32_t factor, uint32_t opacity, bool flipV, bool flipH,
                            uint32_t value, const TRect& src, TCustomDIBX& source) {
  if (opacity == 0 || BitCount() != 32 || source.BitCount() != 1) return;
  TBlocks b;
  if (!ClipBlocks(x, y, factor, src, source, ClipRect(), flipH, flipV, b)) return;
  xform::TRows d(*this), s(source);
  if (!d || !s) return;
  const uint64_t f = static_cast<uint64_t>(b.f), area = f * f;
  WalkBlocks(b, src, flipH, flipV, d, [&](uint32_t& dp, int64_t sx, int64_t sy) {
    uint64_t ink = 0;
    for (uint64_t r = 0; r < f; ++r) {
      const uint8_t* row = s.Row(sy + static_cast<int64_t>(r));
      for (uint64_t c = 0; c < f; ++c) ink += ReadRowPixel(row, static_cast<int32_t>(sx + static_cast<int64_t>(c)), 1) == 0;
    }
    const uint64_t n = opacity < 255 ? (opacity * ink) >> 8 : ink;
    if (n == 0) return;
    // All four bytes mix, the top one included; a full block gives exactly the colour.
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
      const uint64_t v = (n * xform::Channel(value, i) + (area - n) * xform::Channel(dp, i)) / area;
      out |= static_cast<uint32_t>(std::min<uint64_t>(v, 255)) << (8 * i);
    }
    dp = out;
  });
}

void TCustomDIBX::DrawGlyphColors(int32_t x, int32_t y, int32_t factor, uint32_t opacity, bool flipV, bool flipH,
                                  const TGlyphColors& colors, const TRect& src, TCustomDIBX& source) {
  if (opacity == 0 || BitCount() != 32 || source.BitCount() != 4) return;
  TBlocks b;
  if (!ClipBlocks(x, y, factor, src, source, ClipRect(), flipH, flipV, b)) return;
  xform::TRows d(*this), s(source);
  if (!d || !s) return;
  const uint64_t f = static_cast<uint64_t>(b.f), area = f * f, total = area * 256;
  const uint32_t c[4] = {0, colors.c1, colors.c2, colors.c3};
  const bool add = opacity > 255;
  const uint64_t unit = opacity == 255 ? 256 : (opacity & 255);
  WalkBlocks(b, src, flipH, flipV, d, [&](uint32_t& dp, int64_t sx, int64_t sy) {
    uint64_t k[4] = {0, 0, 0, 0};
    for (uint64_t r = 0; r < f; ++r) {
      const uint8_t* row = s.Row(sy + static_cast<int64_t>(r));
      for (uint64_t cc = 0; cc < f; ++cc) ++k[ReadRowPixel(row, static_cast<int32_t>(sx + static_cast<int64_t>(cc)), 4) & 3];
    }
    if (k[0] >= area) return;
    if (opacity == 255 && k[1] == area) {
      dp = c[1];
      return;
    }
    if (opacity == 255 && k[2] == area) {
      dp = c[2];
      return;
    }
    const uint64_t w1 = k[1] * unit, w2 = k[2] * unit, w3 = k[3] * unit;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t ink = w1 * xform::Channel(c[1], i) + w2 * xform::Channel(c[2], i) + w3 * xform::Channel(c[3], i);
      const uint64_t dv = xform::Channel(dp, i);
      const uint64_t v = add ? std::min<uint64_t>(255 * total, ink + dv * total) / total
                             : (ink + dv * (total - w1 - w2 - w3)) / total;
      out |= static_cast<uint32_t>(std::min<uint64_t>(v, 255)) << (8 * i);
    }
    dp = out;
  });
}

}  // namespace qubo
