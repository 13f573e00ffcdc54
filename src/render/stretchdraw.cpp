// Stretching a source rectangle to a destination rectangle: nearest pixel, 16.16 steps, a
// column table filled once per call (sized by the clipped span) and rows gathered into a
// block for the row kernels. 32-bit destinations sample at pixel centres (half a step in)
// and leave out rows that fall outside the source rectangle; 8-bit destinations start at the
// pixel edge. The index form adds table entries.

#include <limits>
#include <memory>
#include <vector>

#include "render/xformcommon.h"

namespace qubo {
namespace {

using xform::TRowMode;
using xform::TRowOp;

constexpr double kMaxStep = 2147483647.0;  // a 16.16 step must fit 32 bits
constexpr int32_t kBlock = 512;

// One axis of a stretch after clipping: destination span [d0, d1) and the 16.16 source
// position of d0 with its step.
struct TAxis {
  int64_t d0 = 0, d1 = 0;
  int64_t start = 0, step = 0;
};

bool MapAxis(int32_t dLo, int32_t dHi, int32_t sLo, int32_t sHi, int32_t cLo, int32_t cHi, bool flip, bool half,
             TAxis& out) {
  const int64_t dw = int64_t{dHi} - dLo, sw = int64_t{sHi} - sLo;
  if (dw < 1 || sw < 1) return false;
  const double q = static_cast<double>(sw) / static_cast<double>(dw);
  const double stepAbs = q * 65536.0;
  if (!(stepAbs < kMaxStep)) return false;
  int64_t step = static_cast<int64_t>(stepAbs);
  if (flip) step = -step;
  out.d0 = std::max<int64_t>(dLo, cLo);
  out.d1 = std::min<int64_t>(dHi, cHi);
  if (out.d1 <= out.d0) return false;
  // The clipped span continues the positions of the whole span, so that a clip never
  // changes what a visible pixel shows (dirty rectangles repaint without seams).
  if (half)
    out.start = (flip ? int64_t{sHi} * 65536 - 1 : int64_t{sLo} * 65536) + step / 2;
  else
    out.start = flip ? (int64_t{sHi} - 1) * 65536 : int64_t{sLo} * 65536;
  out.start += (out.d0 - dLo) * step;
  out.step = step;
  return true;
}

// Source pixel index of a 16.16 position (floor, also for negative positions).
inline int64_t PixelOf(int64_t pos) { return pos >= 0 ? pos >> 16 : -((-pos + 65535) >> 16); }

// The per-call geometry of a stretch: both axes, the source rows and columns that may be
// read, and the column table of the clipped span.
struct TStretchPlan {
  TAxis ax, ay;
  int64_t colLo = 0, colHi = 0, rowLo = 0, rowHi = 0;  // readable source [lo, hi)
  int32_t iLo = 0, iHi = 0;                             // destination columns (from ax.d0) that read inside
  std::vector<int32_t>* cols = nullptr;
};

std::vector<int32_t>& ColumnTable() {
  thread_local std::vector<int32_t> table;
  return table;
}

// limit: the source pixels that exist (source bounds, intersected with any mask).
bool Plan(const TRect& dst, const TRect& src, const TRect& limit, const TRect& clip, bool flipV, bool flipH,
          bool half, TStretchPlan& p) {
  if (!MapAxis(dst.left, dst.right, src.left, src.right, clip.left, clip.right, flipH, half, p.ax)) return false;
  if (!MapAxis(dst.top, dst.bottom, src.top, src.bottom, clip.top, clip.bottom, flipV, half, p.ay)) return false;
  const TRect readable = rects::Intersect(src, limit);
  if (rects::Empty(readable)) return false;
  p.colLo = readable.left, p.colHi = readable.right, p.rowLo = readable.top, p.rowHi = readable.bottom;
  const int64_t n = p.ax.d1 - p.ax.d0;
  std::vector<int32_t>& t = ColumnTable();
  if (static_cast<int64_t>(t.size()) < n) t.resize(static_cast<size_t>(n));
  p.iLo = -1, p.iHi = -1;
  int64_t pos = p.ax.start;
  for (int64_t i = 0; i < n; ++i, pos += p.ax.step) {
    const int64_t c = PixelOf(pos);
    const bool inside = c >= p.colLo && c < p.colHi;
    t[static_cast<size_t>(i)] = inside ? static_cast<int32_t>(c) : 0;
    if (inside) {
      if (p.iLo < 0) p.iLo = static_cast<int32_t>(i);
      p.iHi = static_cast<int32_t>(i + 1);
    }
  }
  // Positions move one way, so the columns that read inside form one run.
  if (p.iLo < 0) return false;
  p.cols = &t;
  return true;
}

// A copy of a surface for draws that read the surface they write.
std::unique_ptr<TDIBX> Snapshot(TCustomDIBX& s) {
  auto copy = std::make_unique<TDIBX>();
  copy->SetSize(s.Width(), s.Height(), s.BitCount());
  copy->Draw(0, 0, false, false, false, s.BoundsRect(), s);
  copy->TransparentColor = s.TransparentColor;
  return copy;
}

void Stretch(TCustomDIBX& dest, const TRect& dst, TCustomDIBX& sourceIn, TCustomDIBX* maskIn, bool flipV, bool flipH,
             const TRect& src, const TRowOp& op) {
  const int bits = dest.BitCount();
  if ((bits != 32 && bits != 8) || sourceIn.BitCount() != bits) return;
  if (maskIn && maskIn->BitCount() != 8) return;
  std::unique_ptr<TDIBX> snapS, snapM;
  TCustomDIBX* source = &sourceIn;
  TCustomDIBX* mask = maskIn;
  TRect limit = source->BoundsRect();
  if (mask) limit = rects::Intersect(limit, mask->BoundsRect());
  TStretchPlan p;
  if (!Plan(dst, src, limit, dest.ClipRect(), flipV, flipH, bits == 32, p)) return;
  if (source == &dest) snapS = Snapshot(*source), source = snapS.get();
  if (mask == &dest) snapM = Snapshot(*mask), mask = snapM.get();

  xform::TRows d(dest), s(*source);
  if (!d || !s) return;
  std::unique_ptr<xform::TRows> m;
  if (mask) {
    m = std::make_unique<xform::TRows>(*mask);
    if (!*m) return;
  }
  const int bpp = bits / 8;
  alignas(32) uint8_t sbuf[kBlock * 4];
  alignas(32) uint8_t mbuf[kBlock];
  const int32_t* cols = p.cols->data();
  const bool copy = op.mode == TRowMode::Copy;
  const int64_t span = int64_t{p.iHi - p.iLo} * bpp;
  int64_t lastRow = -1, lastY = -1;
  int64_t pos = p.ay.start;
  for (int64_t y = p.ay.d0; y < p.ay.d1; ++y, pos += p.ay.step) {
    const int64_t row = PixelOf(pos);
    if (row < p.rowLo || row >= p.rowHi) continue;
    const uint8_t* srow = s.Row(row);
    const uint8_t* mrow = m ? m->Row(row) : nullptr;
    uint8_t* drow = d.Row(y) + (p.ax.d0 + p.iLo) * bpp;
    if (copy) {
      // Plain copies do not depend on the destination: a row that shows the same source row
      // as the one above is that row again, and the others are gathered in place.
      if (row == lastRow && y == lastY + 1) {
        std::memcpy(drow, d.Row(lastY) + (p.ax.d0 + p.iLo) * bpp, static_cast<size_t>(span));
      } else if (bits == 32) {
        auto* d32 = reinterpret_cast<uint32_t*>(drow);
        const auto* s32 = reinterpret_cast<const uint32_t*>(srow);
        const int32_t* c = cols + p.iLo;
        for (int32_t k = 0, n = p.iHi - p.iLo; k < n; ++k) d32[k] = s32[c[k]];
      } else {
        const int32_t* c = cols + p.iLo;
        for (int32_t k = 0, n = p.iHi - p.iLo; k < n; ++k) drow[k] = srow[c[k]];
      }
      lastRow = row, lastY = y;
      continue;
    }
    for (int32_t o = p.iLo; o < p.iHi; o += kBlock) {
      const int32_t n = std::min(kBlock, p.iHi - o);
      if (bits == 32) {
        auto* b = reinterpret_cast<uint32_t*>(sbuf);
        const auto* s32 = reinterpret_cast<const uint32_t*>(srow);
        for (int32_t k = 0; k < n; ++k) b[k] = s32[cols[o + k]];
      } else {
        for (int32_t k = 0; k < n; ++k) sbuf[k] = srow[cols[o + k]];
      }
      if (mrow)
        for (int32_t k = 0; k < n; ++k) mbuf[k] = mrow[cols[o + k]];
      xform::ApplyRow(bits, op, drow + int64_t{o - p.iLo} * bpp, sbuf, mrow ? mbuf : nullptr, n);
    }
  }
}

TRowOp KeyedOp(TRowMode mode, uint32_t weight, const TCustomDIBX& source, bool useKey) {
  TRowOp op;
  op.mode = mode;
  op.weight = std::min<uint32_t>(weight, 255);
  op.key = static_cast<uint32_t>(source.TransparentColor);
  op.useKey = useKey && source.TransparentColor != -1;
  return op;
}

}  // namespace

void TCustomDIBX::StretchDraw(const TRect& dst, TCustomDIBX& source, uint32_t opacity, bool flipV, bool flipH,
                              bool useKey, const TRect& src) {
  if (opacity == 0) return;
  TRowOp op = KeyedOp(TRowMode::Blend, opacity, source, useKey);
  if (opacity >= 255) op.mode = op.useKey ? TRowMode::CopyKeyed : TRowMode::Copy;
  Stretch(*this, dst, source, nullptr, flipV, flipH, src, op);
}

void TCustomDIBX::StretchDrawAlpha(const TRect& dst, TCustomDIBX& source, uint32_t opacity, TCustomDIBX& mask,
                                   bool flipV, bool flipH, const TRect& src) {
  if (opacity == 0) return;
  const TRowOp op = KeyedOp(opacity >= 255 ? TRowMode::Alpha : TRowMode::AlphaBlend, opacity, source, false);
  Stretch(*this, dst, source, &mask, flipV, flipH, src, op);
}

void TCustomDIBX::StretchDrawAdd(const TRect& dst, TCustomDIBX& source, uint32_t opacity, bool flipV, bool flipH,
                                 bool useKey, const TRect& src) {
  if (opacity == 0) return;
  Stretch(*this, dst, source, nullptr, flipV, flipH, src, KeyedOp(TRowMode::Add, opacity, source, useKey));
}

void TCustomDIBX::StretchDrawAlphaAdd(const TRect& dst, TCustomDIBX& source, uint32_t opacity, TCustomDIBX& mask,
                                      bool flipV, bool flipH, const TRect& src) {
  if (opacity == 0) return;
  Stretch(*this, dst, source, &mask, flipV, flipH, src, KeyedOp(TRowMode::AlphaAdd, opacity, source, false));
}

void TCustomDIBX::StretchDrawIndexedAdd(const TRect& dst, TCustomDIBX& source, const std::array<uint32_t, 256>& table,
                                        uint32_t opacity, bool flipV, bool flipH, uint32_t lowest, const TRect& src) {
  if (opacity == 0 || BitCount() != 32 || source.BitCount() != 8) return;
  const uint32_t w = std::min<uint32_t>(opacity, 255);
  TStretchPlan p;
  if (!Plan(dst, src, source.BoundsRect(), ClipRect(), flipV, flipH, false, p)) return;
  std::unique_ptr<TDIBX> snap;
  TCustomDIBX* s8 = &source;
  if (s8 == this) snap = Snapshot(source), s8 = snap.get();
  xform::TRows d(*this), s(*s8);
  if (!d || !s) return;
  const int32_t* cols = p.cols->data();
  int64_t pos = p.ay.start;
  for (int64_t y = p.ay.d0; y < p.ay.d1; ++y, pos += p.ay.step) {
    const int64_t row = PixelOf(pos);
    if (row < p.rowLo || row >= p.rowHi) continue;
    const uint8_t* srow = s.Row(row);
    uint32_t* drow = d.Row32(y) + p.ax.d0;
    for (int32_t i = p.iLo; i < p.iHi; ++i) {
      const uint32_t idx = srow[cols[i]];
      if (idx < lowest) continue;
      drow[i] = xform::Add32(table[idx], drow[i], w);
    }
  }
}

}  // namespace qubo
