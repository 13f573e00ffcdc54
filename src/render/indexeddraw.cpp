// Index images drawn through tables of destination pixel values: 4-bit sources copied,
// blended or added by opacity, and 8-bit sources added (the fire surfaces).

#include "render/clip.h"
#include "render/xformcommon.h"

namespace qubo {
namespace {

// Calls px(destination pixel, source row, source column) over a clipped straight draw.
template <typename Pixel, typename Px>
void WalkStraight(TCustomDIBX& dest, int32_t x, int32_t y, bool flipV, bool flipH, const TRect& src,
                  TCustomDIBX& source, Px&& px) {
  TStraightClip c;
  if (!ClipStraight(x, y, src, source.BoundsRect(), dest.ClipRect(), flipH, flipV, c)) return;
  xform::TRows d(dest), s(source);
  if (!d || !s) return;
  const int32_t w = c.src.right - c.src.left, h = c.src.bottom - c.src.top;
  for (int32_t j = 0; j < h; ++j) {
    const int64_t sy = flipV ? c.src.bottom - 1 - j : c.src.top + j;
    auto* drow = reinterpret_cast<Pixel*>(d.Row(int64_t{c.dy} + j)) + c.dx;
    const uint8_t* srow = s.Row(sy);
    for (int32_t i = 0; i < w; ++i) {
      const int32_t sx = flipH ? c.src.right - 1 - i : c.src.left + i;
      px(drow[i], srow, sx);
    }
  }
}

}  // namespace

void TCustomDIBX::DrawIndexed(int32_t x, int32_t y, const std::array<uint32_t, 16>& table, uint32_t opacity, bool flipV,
                              bool flipH, const TRect& src, TCustomDIBX& source) {
  if (opacity == 0 || BitCount() != 32 || source.BitCount() != 4 || &source == this) return;
  const int32_t key = source.TransparentColor;
  auto run = [&](auto&& mix) {
    WalkStraight<uint32_t>(*this, x, y, flipV, flipH, src, source, [&](uint32_t& dp, const uint8_t* row, int32_t sx) {
      const uint32_t idx = ReadRowPixel(row, sx, 4);
      if (static_cast<int32_t>(idx) == key) return;
      mix(dp, table[idx]);
    });
  };
  if (opacity == 255) {
    run([](uint32_t& dp, uint32_t e) { dp = e; });
  } else if (opacity < 255) {
    run([opacity](uint32_t& dp, uint32_t e) {
      if (dp != e) dp = xform::Blend32(e, dp, opacity);
    });
  } else {
    const uint32_t w = std::min<uint32_t>(opacity - 256, 255);
    run([w](uint32_t& dp, uint32_t e) {
      // A destination at its maximum (or with its top byte set) is already saturated.
      if (e != 0 && dp < 0x00FFFFFFu) dp = xform::Add32(e, dp, w);
    });
  }
}

void TCustomDIBX::DrawIndexedAdd(int32_t x, int32_t y, const std::array<uint32_t, 256>& table, uint32_t opacity,
                                 bool flipV, bool flipH, uint32_t lowest, const TRect& src, TCustomDIBX& source) {
  if (opacity == 0 || source.BitCount() != 8 || &source == this) return;
  const uint32_t w = std::min<uint32_t>(opacity, 255);
  if (BitCount() == 32) {
    WalkStraight<uint32_t>(*this, x, y, flipV, flipH, src, source, [&](uint32_t& dp, const uint8_t* row, int32_t sx) {
      const uint32_t idx = row[sx];
      if (idx >= lowest) dp = xform::Add32(table[idx], dp, w);
    });
  } else if (BitCount() == 8) {
    // Byte destinations leave out every index not above the source's transparent colour.
    const int32_t key = source.TransparentColor;
    WalkStraight<uint8_t>(*this, x, y, flipV, flipH, src, source, [&](uint8_t& dp, const uint8_t* row, int32_t sx) {
      const uint32_t idx = row[sx];
      if (static_cast<int32_t>(idx) > key) dp = xform::Add8(table[idx], dp, w);
    });
  }
}

}  // namespace qubo
