// Texture fills: a texture repeated over a rectangle, with a phase counted from the
// rectangle's edges before clipping, optionally mirrored; a frame of such bands; and scaled
// fills that sample the texture with wrapping 16.16 positions (columns looked up in a table
// filled once per call) and draw by opacity, optionally through a mask of the texture's size.

#include <limits>
#include <memory>
#include <vector>

#include "render/xformcommon.h"

namespace qubo {
namespace {

using xform::TRowMode;
using xform::TRowOp;

// Pixels per block when a scaled row is gathered into the stack buffers: sbuf holds a block at up
// to 4 bytes per pixel, and mbuf holds one mask byte per pixel.
constexpr int32_t kBlock = 512;

// Copies a surface into a new TDIBX of the same size and depth, with its transparent colour, so a
// fill whose texture or mask is the destination reads pixels it is not overwriting at the same
// time.
std::unique_ptr<TDIBX> Snapshot(TCustomDIBX& s) {
  auto copy = std::make_unique<TDIBX>();
  copy->SetSize(s.Width(), s.Height(), s.BitCount());
  copy->Draw(0, 0, false, false, false, s.BoundsRect(), s);
  copy->TransparentColor = s.TransparentColor;
  return copy;
}

// Clamps 64-bit edges to the 32-bit range, so sums such as top plus border cannot wrap.
TRect Band(int64_t l, int64_t t, int64_t r, int64_t b) {
  auto cl = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  };
  return rects::Make(cl(l), cl(t), cl(r), cl(b));
}

// One axis of a scaled fill: the 16.16 position of the first clipped pixel, the step and the
// period (texture size x 65536); positions stay in [0, period).
struct TWrapAxis {
  int64_t pos = 0, step = 0, period = 0;
};

// Fails on a scale that is not finite and above zero. The step is 65536/scale truncated and held
// to one period, so scale 2 gives 32768, half a texel per pixel. The phase, in destination pixels,
// becomes a texel offset: size 8, scale 2 and phase 20 give 20/16 = 1.25, fraction 0.25, times 8 =
// 2 texels.
bool WrapAxis(int32_t d0, int32_t c0, int64_t size, double scale, int32_t phase, bool flip, TWrapAxis& out) {
  if (!std::isfinite(scale) || !(scale > 0)) return false;
  out.period = size * 65536;
  const double stepD = std::trunc(65536.0 / scale);
  int64_t step = stepD >= static_cast<double>(out.period) ? out.period : static_cast<int64_t>(stepD);
  if (flip) step = -step;
  double v = static_cast<double>(phase) / (static_cast<double>(size) * scale);
  v = (v - std::trunc(v)) * static_cast<double>(size);
  if (v < 0) v += static_cast<double>(size);
  if (flip) v = static_cast<double>(size) - v;
  // Mirroring an offset of 0 gives exactly size, which wraps back to 0.
  if (v >= static_cast<double>(size)) v -= static_cast<double>(size);
  if (!std::isfinite(v)) return false;
  const int64_t start = xform::FloorMod(static_cast<int64_t>(std::round(v * 65536.0)), out.period);
  // Position of the first clipped pixel: start + k * step, modulo the period; the product is
  // formed in 128 bits.
  const int64_t k = int64_t{c0} - d0;
  // Folding a flipped step into [0, period) keeps the unsigned sum right: size 8, step -32768, k 3
  // and start 0 give stepMod 491520 and pos 1474560 mod 524288 = 425984, which is texel 6.
  const int64_t stepMod = xform::FloorMod(step, out.period);
  const auto prod = static_cast<unsigned __int128>(static_cast<uint64_t>(k)) * static_cast<uint64_t>(stepMod);
  out.pos = static_cast<int64_t>((static_cast<unsigned __int128>(start) + prod) % static_cast<uint64_t>(out.period));
  out.step = step;
  return true;
}

// The step never exceeds one period and pos starts in [0, period), so one correction brings it
// back into range.
inline void Advance(TWrapAxis& a) {
  a.pos += a.step;
  if (a.pos >= a.period) a.pos -= a.period;
  if (a.pos < 0) a.pos += a.period;
}

// Kept per thread and only ever grown, so calls reuse it and threads never share it.
std::vector<int32_t>& ColumnTable() {
  thread_local std::vector<int32_t> table;
  return table;
}

void FillScaled(TCustomDIBX& dest, const TRect& dst, TCustomDIBX& textureIn, TCustomDIBX* maskIn, bool flipV,
                bool flipH, const TTextureArgs& args, const TRowOp& op) {
  const int bits = dest.BitCount();
  if ((bits != 32 && bits != 8) || textureIn.BitCount() != bits || textureIn.IsEmpty()) return;
  const int64_t tw = textureIn.Width(), th = textureIn.Height();
  // The mask is read at the texture's row and column, so it must be 8-bit and at least the
  // texture's size.
  if (maskIn && (maskIn->BitCount() != 8 || maskIn->Width() < tw || maskIn->Height() < th)) return;
  const TRect c = rects::Intersect(dst, dest.ClipRect());
  if (rects::Empty(c)) return;
  TWrapAxis ax, ay;
  if (!WrapAxis(dst.left, c.left, tw, args.scaleX, args.phaseX, flipH, ax)) return;
  if (!WrapAxis(dst.top, c.top, th, args.scaleY, args.phaseY, flipV, ay)) return;
  std::unique_ptr<TDIBX> snapT, snapM;
  TCustomDIBX* texture = &textureIn;
  TCustomDIBX* mask = maskIn;
  if (texture == &dest) snapT = Snapshot(*texture), texture = snapT.get();
  if (mask == &dest) snapM = Snapshot(*mask), mask = snapM.get();
  xform::TRows d(dest), t(*texture);
  if (!d || !t) return;
  std::unique_ptr<xform::TRows> m;
  if (mask) {
    m = std::make_unique<xform::TRows>(*mask);
    if (!*m) return;
  }
  const int32_t n = c.right - c.left;
  std::vector<int32_t>& cols = ColumnTable();
  if (static_cast<int32_t>(cols.size()) < n) cols.resize(static_cast<size_t>(n));
  // Columns are the same for every row, so their texture indices are worked out once for the
  // clipped width.
  for (int32_t i = 0; i < n; ++i, Advance(ax)) cols[static_cast<size_t>(i)] = static_cast<int32_t>(ax.pos >> 16);
  const int bpp = bits / 8;
  alignas(32) uint8_t sbuf[kBlock * 4];
  alignas(32) uint8_t mbuf[kBlock];
  for (int32_t y = c.top; y < c.bottom; ++y, Advance(ay)) {
    const int64_t row = ay.pos >> 16;
    const uint8_t* trow = t.Row(row);
    const uint8_t* mrow = m ? m->Row(row) : nullptr;
    uint8_t* drow = d.Row(y) + int64_t{c.left} * bpp;
    for (int32_t o = 0; o < n; o += kBlock) {
      const int32_t k = std::min(kBlock, n - o);
      const int32_t* cc = cols.data() + o;
      if (bits == 32) {
        auto* b = reinterpret_cast<uint32_t*>(sbuf);
        const auto* t32 = reinterpret_cast<const uint32_t*>(trow);
        for (int32_t i = 0; i < k; ++i) b[i] = t32[cc[i]];
      } else {
        for (int32_t i = 0; i < k; ++i) sbuf[i] = trow[cc[i]];
      }
      if (mrow)
        for (int32_t i = 0; i < k; ++i) mbuf[i] = mrow[cc[i]];
      // The gathered block, and its mask bytes when a mask is given, are combined with the
      // destination by the mode in op.
      xform::ApplyRow(bits, op, drow + int64_t{o} * bpp, sbuf, mrow ? mbuf : nullptr, k);
    }
  }
}

}  // namespace

void TCustomDIBX::FillTexture(const TRect& dst, TCustomDIBX& textureIn, bool flipV, bool flipH,
                              const TTextureArgs& phase) {
  const int bits = BitCount();
  if ((bits != 32 && bits != 8) || textureIn.BitCount() != bits || textureIn.IsEmpty()) return;
  const TRect c = rects::Intersect(dst, ClipRect());
  if (rects::Empty(c)) return;
  std::unique_ptr<TDIBX> snap;
  TCustomDIBX* texture = &textureIn;
  if (texture == this) snap = Snapshot(*texture), texture = snap.get();
  xform::TRows d(*this), t(*texture);
  if (!d || !t) return;
  const int64_t tw = texture->Width(), th = texture->Height();
  const int bpp = bits / 8;
  // FloorMod keeps the first column in [0, tw) for any phase: tw 10, 3 pixels clipped off and
  // phase -5 give FloorMod(-2, 10) = 8.
  const int64_t tx0 = xform::FloorMod(int64_t{c.left} - dst.left + phase.phaseX, tw);
  for (int32_t y = c.top; y < c.bottom; ++y) {
    int64_t ty = xform::FloorMod(int64_t{y} - dst.top + phase.phaseY, th);
    if (flipV) ty = th - 1 - ty;
    const uint8_t* trow = t.Row(ty);
    uint8_t* drow = d.Row(y) + int64_t{c.left} * bpp;
    int64_t left = int64_t{c.right} - c.left, tx = tx0;
    if (!flipH) {
      // Runs of whole texture rows.
      while (left > 0) {
        // The first run goes from tx to the end of the texture row, and later runs start at column
        // 0: tw 10, tx 8 and 25 pixels give runs of 2, 10, 10 and 3.
        const int64_t run = std::min(left, tw - tx);
        std::memcpy(drow, trow + tx * bpp, static_cast<size_t>(run * bpp));
        drow += run * bpp, left -= run, tx = 0;
      }
      continue;
    }
    // Mirrored rows go pixel by pixel: tx counts forward with the phase, and column tw-1-tx is
    // read.
    for (; left > 0; --left, drow += bpp) {
      std::memcpy(drow, trow + (tw - 1 - tx) * bpp, static_cast<size_t>(bpp));
      if (++tx == tw) tx = 0;
    }
  }
}

// Top and bottom bands span the full width. The side bands cover only the rows between them and
// are left out when the height is at most twice the border. Each band counts the phase from its
// own corner.
void TCustomDIBX::FrameRectTexture(const TRect& r, int32_t border, const TTextureArgs& phase, TCustomDIBX& texture) {
  if (border <= 0) return;
  const int64_t l = r.left, t = r.top, rr = r.right, b = r.bottom, bw = border;
  FillTexture(Band(l, t, rr, t + bw), texture, false, false, phase);
  FillTexture(Band(l, b - bw, rr, b), texture, false, false, phase);
  if (b - t - 2 * bw > 0) {
    FillTexture(Band(l, t + bw, l + bw, b - bw), texture, false, false, phase);
    FillTexture(Band(rr - bw, t + bw, rr, b - bw), texture, false, false, phase);
  }
}

// Opacity picks the mode. 0 draws nothing, and 1 to 254 blend with that weight. 255 copies, keyed
// only when useKey is set and the transparent colour is not -1. Above 255 adds with weight
// opacity-256 capped at 255, so 300 adds with 44 and 256 draws nothing.
void TCustomDIBX::FillTextureScaled(const TRect& dst, TCustomDIBX& texture, uint32_t opacity, bool flipV, bool flipH,
                                    bool useKey, const TTextureArgs& args) {
  TRowOp op;
  op.key = static_cast<uint32_t>(texture.TransparentColor);
  op.useKey = useKey && texture.TransparentColor != -1;
  if (opacity == 0) return;
  if (opacity < 255) {
    op.mode = TRowMode::Blend, op.weight = opacity;
  } else if (opacity == 255) {
    op.mode = op.useKey ? TRowMode::CopyKeyed : TRowMode::Copy;
  } else {
    op.mode = TRowMode::Add, op.weight = std::min<uint32_t>(255, opacity - 256);
    if (op.weight == 0) return;
  }
  FillScaled(*this, dst, texture, nullptr, flipV, flipH, args, op);
}

// Uses the same opacity mapping as FillTextureScaled, but the alpha modes take the mask and no
// colour key is used.
void TCustomDIBX::FillTextureScaledAlpha(const TRect& dst, TCustomDIBX& texture, uint32_t opacity, TCustomDIBX& mask,
                                         bool flipV, bool flipH, const TTextureArgs& args) {
  TRowOp op;
  if (opacity == 0) return;
  if (opacity < 255) {
    op.mode = TRowMode::AlphaBlend, op.weight = opacity;
  } else if (opacity == 255) {
    op.mode = TRowMode::Alpha;
  } else {
    op.mode = TRowMode::AlphaAdd, op.weight = std::min<uint32_t>(255, opacity - 256);
    if (op.weight == 0) return;
  }
  FillScaled(*this, dst, texture, &mask, flipV, flipH, args, op);
}

}  // namespace qubo
