/*
 * Drawing helpers for the transitions: nearest-neighbour stretch and turn-and-scale draws onto
 * 32-bit surfaces, sector and circle fills of 8-bit planes, a difference mask and grey levels.
 * Both 32-bit draws map each destination pixel back to a source pixel in 16.16 fixed point. They
 * gather a run of samples into a thread-local scratch row, then either copy it or pass it to the
 * blend row kernel. RotateDraw32 solves, per row, the exact run of pixels whose samples fall
 * inside the source, so its inner loops need no bounds tests. FillSector finds each row's run with
 * two binary searches instead of testing every pixel.
 */
#include "render/wiperows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numbers>

#include "render/drawrows.h"

namespace qubo::wipe {
namespace {

// Scratch rows reused by the stretching draws (no allocation per frame once grown).
std::vector<uint32_t>& ScratchRow(size_t n) {
  // Each thread has its own buffer, which only ever grows, so callers must use just the first n
  // entries. Growing it moves the storage, so pointers into it do not survive a later call asking
  // for more.
  thread_local std::vector<uint32_t> row;
  if (row.size() < n) row.resize(n);
  return row;
}
std::vector<int32_t>& ScratchColumns(size_t n) {
  thread_local std::vector<int32_t> cols;
  if (cols.size() < n) cols.resize(n);
  return cols;
}

// Converts to 16.16 fixed point, truncating toward zero, for example 1.5 becomes 98304. NaN (the
// only value unequal to itself) gives 0, and infinities and out-of-range values saturate at plus
// or minus 2147483647.
int32_t Fixed(double v) {
  const double f = std::trunc(v * 65536.0);
  if (!(f == f)) return 0;
  return static_cast<int32_t>(std::clamp(f, -2147483647.0, 2147483647.0));
}

// The pixels [lo, hi) of a row of w where a test that is monotone along the row holds.
struct TSpan {
  int32_t lo = 0, hi = 0;
};

template <typename Pred>
TSpan TrueSpan(int32_t w, Pred in) {
  // w must be at least 1, since in(w - 1) is always evaluated. When both ends agree, monotonicity
  // means the whole row agrees.
  const bool first = in(0), last = in(w - 1);
  if (first == last) return first ? TSpan{0, w} : TSpan{0, 0};
  // The first index whose answer differs from the first pixel's.
  int32_t l = 0, r = w - 1;  // in(l) == first, in(r) != first
  // Halves the gap while keeping the invariant, so r ends as the first differing index. Example: w
  // = 8 with the test true for x < 3 gives m = 3 (r = 3), m = 1 (l = 1), m = 2 (l = 2), and the
  // result is {0, 3}.
  while (r - l > 1) {
    const int32_t m = l + (r - l) / 2;
    (in(m) == first ? l : r) = m;
  }
  return first ? TSpan{0, r} : TSpan{r, w};
}

// Integer division truncates toward zero, so a nonzero remainder with mixed signs steps one down:
// -7 / 2 gives q = -3, then -4.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// ceil(a / b) = -floor(-a / b); CeilDiv(7, 2) = -FloorDiv(-7, 2) = 4.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Narrows [n0, n1) to the n with lo <= p + n * step < hi.
void StepRange(int64_t p, int64_t step, int64_t lo, int64_t hi, int64_t& n0, int64_t& n1) {
  // With no step the position never moves, so either every n is kept or none is.
  if (step == 0) {
    if (p < lo || p >= hi) n1 = n0;
    return;
  }
  if (step > 0) {
    // p + n * step >= lo needs n >= ceil((lo - p) / step), and <= hi - 1 needs n <= floor((hi - 1
    // - p) / step). Example: p = 0, step = 65536, lo = 131072, hi = 327680 narrows to [2, 5).
    n0 = std::max(n0, CeilDiv(lo - p, step));
    n1 = std::min(n1, FloorDiv(hi - 1 - p, step) + 1);
  } else {
    // The same bounds with the sign of the step flipped, so the low limit of n now comes from hi.
    n0 = std::max(n0, CeilDiv(p - (hi - 1), -step));
    n1 = std::min(n1, FloorDiv(p - lo, -step) + 1);
  }
}

}  // namespace

void StretchDraw32(TCustomDIBX& dst, const TRect& dr, TCustomDIBX& src, const TRect& sr, uint32_t opacity) {
  if (opacity == 0 || &dst == &src || dst.BitCount() != 32 || src.BitCount() != 32) return;
  const TRect s = rects::Intersect(sr, src.BoundsRect());
  // A source rectangle that sticks out of the source is refused rather than clipped.
  if (!rects::Equal(s, sr) || rects::Empty(s) || rects::Empty(dr)) return;
  const TRect c = rects::Intersect(dr, dst.ClipRect());
  if (rects::Empty(c)) return;
  const int64_t dw = rects::Width(dr), dh = rects::Height(dr);
  const int64_t sw = rects::Width(s), sh = rects::Height(s);
  // Source pixels per destination pixel in 16.16: 100 source columns over 200 destination columns
  // give 32768.
  const int64_t stepX = static_cast<int64_t>(std::trunc(static_cast<double>(sw) / static_cast<double>(dw) * 65536.0));
  const int64_t stepY = static_cast<int64_t>(std::trunc(static_cast<double>(sh) / static_cast<double>(dh) * 65536.0));
  const int32_t n = c.right - c.left;
  std::vector<int32_t>& cols = ScratchColumns(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const int64_t k = int64_t{c.left} + i - dr.left;
    // Half a step is added so each destination pixel samples at its centre. With stepX = 32768 and
    // s.left = 0, k = 0, 1, 2 map to columns 0, 0, 1. The clamp keeps rounding inside s. The table
    // is built once because every row maps its columns the same way.
    const int64_t col = (int64_t{s.left} * 65536 + stepX / 2 + k * stepX) >> 16;
    cols[static_cast<size_t>(i)] = static_cast<int32_t>(std::clamp<int64_t>(col, s.left, s.right - 1));
  }
  TLockedRows d(dst), sp(src);
  if (!d.ok() || !sp.ok()) return;
  std::vector<uint32_t>& tmp = ScratchRow(static_cast<size_t>(n));
  const auto& k = rows::Kernels32();
  for (int32_t y = c.top; y < c.bottom; ++y) {
    const int64_t ky = int64_t{y} - dr.top;
    const int64_t row = std::clamp<int64_t>((int64_t{s.top} * 65536 + stepY / 2 + ky * stepY) >> 16, s.top, s.bottom - 1);
    const uint32_t* sRow = sp.Row32(static_cast<int32_t>(row));
    // The samples are gathered into one contiguous row so a single memcpy or kernel call writes
    // the clipped span.
    for (int32_t i = 0; i < n; ++i) tmp[static_cast<size_t>(i)] = sRow[cols[static_cast<size_t>(i)]];
    uint32_t* dRow = d.Row32(y) + c.left;
    if (opacity >= 255)
      std::memcpy(dRow, tmp.data(), static_cast<size_t>(n) * 4);
    else
      k.blend(dRow, tmp.data(), n, opacity, 0, false);
  }
}

void RotateDraw32(TCustomDIBX& dst, int32_t x, int32_t y, uint32_t opacity, double angle, int32_t px, int32_t py,
                  const TRect& sr, TCustomDIBX& src, double sx, double sy, TCustomDIBX* mask) {
  // Writing the comparisons negated also rejects NaN scales.
  if (opacity == 0 || !(sx > 0) || !(sy > 0) || &dst == &src) return;
  if (dst.BitCount() != 32 || src.BitCount() != 32) return;
  const TRect s = rects::Intersect(sr, src.BoundsRect());
  if (rects::Empty(s)) return;
  // The mask is read at the same row and column as the source, so it must be 8-bit and cover s.
  if (mask && (mask->BitCount() != 8 || mask->Width() < s.right || mask->Height() < s.bottom)) return;
  // Turning back by the angle and dividing by the scale gives the 16.16 source step per
  // destination pixel along a row (rowX, rowY) and per row (colX, colY).
  const double ca = std::cos(-angle), sa = std::sin(-angle);
  const int64_t rowX = Fixed(ca / sx), rowY = Fixed(sa / sy);
  const int64_t colX = Fixed(-sa / sx), colY = Fixed(ca / sy);

  // Destination bounding box of the turned corners.
  const double sw = static_cast<double>(rects::Width(s)), sh = static_cast<double>(rects::Height(s));
  // The scaled source's corners relative to the pivot (px, py), less one on the far sides so they
  // land on last pixels, are turned and moved to (x, y). This bounds the destination box. The
  // clamps to plus or minus 1e9 keep the int32 conversions defined.
  const double cx[4] = {-px * sx, sw * sx - px * sx - 1, -px * sx, sw * sx - px * sx - 1};
  const double cy[4] = {-py * sy, -py * sy, sh * sy - py * sy - 1, sh * sy - py * sy - 1};
  const double c = std::cos(angle), si = std::sin(angle);
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (int i = 0; i < 4; ++i) {
    const double rx = cx[i] * c - cy[i] * si + x, ry = cx[i] * si + cy[i] * c + y;
    minX = std::min(minX, rx), maxX = std::max(maxX, rx);
    minY = std::min(minY, ry), maxY = std::max(maxY, ry);
  }
  const TRect clip = dst.ClipRect();
  const TRect box = rects::Intersect(
      rects::Make(static_cast<int32_t>(std::clamp(std::trunc(minX), -1e9, 1e9)),
                  static_cast<int32_t>(std::clamp(std::trunc(minY), -1e9, 1e9)),
                  static_cast<int32_t>(std::clamp(std::trunc(maxX + 1), -1e9, 1e9)),
                  static_cast<int32_t>(std::clamp(std::trunc(maxY + 1), -1e9, 1e9))),
      clip);
  if (rects::Empty(box)) return;

  TLockedRows d(dst), sp(src);
  if (!d.ok() || !sp.ok()) return;
  std::unique_ptr<TLockedRows> mp;
  if (mask) {
    mp = std::make_unique<TLockedRows>(*mask);
    if (!mp->ok()) return;
  }
  const uint32_t a = std::min<uint32_t>(opacity, 255);
  const int32_t bw = box.right - box.left;
  std::vector<uint32_t>& tmp = ScratchRow(static_cast<size_t>(bw));
  const auto& k = rows::Kernels32();
  for (int32_t Y = box.top; Y < box.bottom; ++Y) {
    uint32_t* dRow = d.Row32(Y);
    // Source position of box.left on row Y in 16.16; the pivot (px, py) lands on destination (x,
    // y).
    const int64_t posX = int64_t{px} * 65536 + (int64_t{box.left} - x) * rowX + (int64_t{Y} - y) * colX;
    const int64_t posY = int64_t{py} * 65536 + (int64_t{box.left} - x) * rowY + (int64_t{Y} - y) * colY;
    // The pixels n of the row whose sample falls inside the source rectangle: both 16.16
    // positions within [left, right) x 65536, solved exactly for n.
    int64_t n0 = 0, n1 = bw;
    StepRange(posX, rowX, int64_t{s.left} * 65536, int64_t{s.right} * 65536, n0, n1);
    StepRange(posY, rowY, int64_t{s.top} * 65536, int64_t{s.bottom} * 65536, n0, n1);
    if (n1 <= n0) continue;
    const int32_t count = static_cast<int32_t>(n1 - n0);
    uint32_t* out = dRow + box.left + n0;
    int64_t cx = posX + n0 * rowX, cy = posY + n0 * rowY;
    if (!mp) {
      for (int32_t i = 0; i < count; ++i, cx += rowX, cy += rowY)
        tmp[static_cast<size_t>(i)] = sp.Row32(static_cast<int32_t>(cy >> 16))[cx >> 16];
      if (a == 255)
        std::memcpy(out, tmp.data(), static_cast<size_t>(count) * 4);
      else
        k.blend(out, tmp.data(), count, a, 0, false);
      continue;
    }
    for (int32_t i = 0; i < count; ++i, cx += rowX, cy += rowY) {
      const int64_t col = cx >> 16, row = cy >> 16;
      const uint32_t p = sp.Row32(static_cast<int32_t>(row))[col];
      const uint32_t m = mp->Row(static_cast<int32_t>(row))[col];
      if (m == 0) continue;
      // The mask is scaled by the opacity: a = 128, m = 255 give w = 127. Pixels already equal to
      // the sample are left untouched.
      const uint32_t w = a == 255 ? m : (a * m) >> 8;
      if (w == 0) continue;
      if (w == 255 && a == 255)
        out[i] = p;
      else if (out[i] != p)
        out[i] = Blend(p, out[i], w);
    }
  }
}

void FillSector(uint8_t* plane, int64_t pitch, int32_t w, int32_t h, double cx, double cy, double start, double sweep,
                uint8_t value) {
  // A non-positive or NaN sweep draws nothing, and a sweep of a full turn or more fills every row.
  if (!(sweep > 0) || w <= 0 || h <= 0) return;
  const double twoPi = 2 * std::numbers::pi;
  if (sweep >= twoPi) {
    for (int32_t y = 0; y < h; ++y) std::memset(plane + y * pitch, value, static_cast<size_t>(w));
    return;
  }
  // Inside the sector from u to v: cross(u, p) >= 0 and cross(p, v) > 0 when the sweep is at
  // most half a turn; otherwise outside the complementary sector from v to u.
  const double ux = std::cos(start), uy = std::sin(start);
  const double vx = std::cos(start + sweep), vy = std::sin(start + sweep);
  // A sweep over half a turn is drawn as everything outside the narrower complementary sector.
  const bool wide = sweep > std::numbers::pi;
  for (int32_t y = 0; y < h; ++y) {
    const double dy = y + 0.5 - cy;
    uint8_t* row = plane + y * pitch;
    auto dxOf = [cx](int32_t x) { return x + 0.5 - cx; };
    // Each half-plane test is monotone along a row (rounded products and differences keep
    // their order), so it holds on a prefix or a suffix: two searches per row give exactly
    // the pixels the per-pixel tests would.
    TSpan a, b;
    if (!wide) {
      a = TrueSpan(w, [&](int32_t x) { return ux * dy - uy * dxOf(x) >= 0; });
      b = TrueSpan(w, [&](int32_t x) { const double dx = dxOf(x); return dx * vy - dy * vx > 0; });
    } else {
      a = TrueSpan(w, [&](int32_t x) { return vx * dy - vy * dxOf(x) >= 0; });
      b = TrueSpan(w, [&](int32_t x) { const double dx = dxOf(x); return dx * uy - dy * ux > 0; });
    }
    // The pixels that pass both tests. The narrow case fills them; the wide case fills around
    // them, or the whole row when none pass.
    const int32_t lo = std::max(a.lo, b.lo), hi = std::min(a.hi, b.hi);
    if (!wide) {
      if (lo < hi) std::memset(row + lo, value, static_cast<size_t>(hi - lo));
    } else if (lo < hi) {
      std::memset(row, value, static_cast<size_t>(lo));
      std::memset(row + hi, value, static_cast<size_t>(w - hi));
    } else {
      std::memset(row, value, static_cast<size_t>(w));
    }
  }
}

void FillCircle(uint8_t* plane, int64_t pitch, int32_t w, int32_t h, double cx, double cy, int64_t r, uint8_t value) {
  if (r <= 0 || w <= 0 || h <= 0) return;
  const double r2 = static_cast<double>(r) * static_cast<double>(r);
  for (int32_t y = 0; y < h; ++y) {
    const double dy = y + 0.5 - cy;
    if (dy * dy > r2) continue;
    const double half = std::sqrt(r2 - dy * dy);
    // Centres x + 0.5 within [cx - half, cx + half].
    const double lo = std::ceil(cx - half - 0.5), hi = std::floor(cx + half - 0.5);
    // Capping at -1 and w before converting keeps huge doubles out of the int64 conversion; the
    // row clamp follows.
    const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(std::max(lo, -1.0)));
    const int64_t x1 = std::min<int64_t>(w - 1, static_cast<int64_t>(std::min(hi, static_cast<double>(w))));
    if (x1 < x0) continue;
    std::memset(plane + y * pitch + x0, value, static_cast<size_t>(x1 - x0 + 1));
  }
}

// On a bad size or depth it returns false and leaves out unchanged. Otherwise out becomes a w by h
// 8-bit mask of 255 where the bits under kRgbMask differ and 0 where they match.
bool DifferenceMask(TCustomDIBX& a, TCustomDIBX& b, int32_t w, int32_t h, TDIBX& out) {
  if (w <= 0 || h <= 0 || a.BitCount() != 32 || b.BitCount() != 32 || a.Width() < w || a.Height() < h ||
      b.Width() < w || b.Height() < h)
    return false;
  out.SetSize(w, h, 8);
  TLockedRows ra(a), rb(b), ro(out);
  if (!ra.ok() || !rb.ok() || !ro.ok()) return false;
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* pa = ra.Row32(y);
    const uint32_t* pb = rb.Row32(y);
    uint8_t* m = ro.Row(y);
    for (int32_t x = 0; x < w; ++x) m[x] = ((pa[x] ^ pb[x]) & kRgbMask) ? 255 : 0;
  }
  return true;
}

std::vector<uint8_t> GreyLevels(TCustomDIBX& image) {
  std::vector<uint8_t> out;
  const int bits = image.BitCount();
  // An empty image, another depth or a failed lock gives an empty vector. Otherwise it holds w * h
  // bytes row by row, with no row padding.
  if (image.IsEmpty() || (bits != 8 && bits != 32)) return out;
  TLockedRows r(image);
  if (!r.ok()) return out;
  const int32_t w = image.Width(), h = image.Height();
  out.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  uint8_t lut[256];
  if (bits == 8) {
    TPaletteEntry pal[256];
    image.GetPalette(pal);
    // Palette colours are averaged with rounding: red 10, green 10, blue 11 give (31 + 1) / 3 =
    // 10.
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>((pal[i].red + pal[i].green + pal[i].blue + 1) / 3);
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* o = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    if (bits == 8) {
      const uint8_t* row = r.Row(y);
      for (int32_t x = 0; x < w; ++x) o[x] = lut[row[x]];
    } else {
      const uint32_t* row = r.Row32(y);
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t p = row[x];
        // The low three bytes are averaged the same way; the top byte is ignored.
        o[x] = static_cast<uint8_t>((((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) + 1) / 3);
      }
    }
  }
  return out;
}

}  // namespace qubo::wipe
