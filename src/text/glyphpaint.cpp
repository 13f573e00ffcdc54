// Painting one glyph into a cell: plain, or with shadow and border, with underline and
// strike-out bands that join across the cells of a run.

#include <algorithm>

#include "text/fontpixels.h"
#include "text/glyphstamps.h"

namespace qubo {

namespace {

int32_t ToI32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

TRect Box(int64_t l, int64_t t, int64_t w, int64_t h) {
  return rects::Make(ToI32(l), ToI32(t), ToI32(l + w), ToI32(t + h));
}

// n / d rounded to the nearest integer, halves to the even one (d != 0).
int64_t RoundHalfEven(__int128 n, __int128 d) {
  if (d < 0) n = -n, d = -d;
  __int128 q = n / d, r = n % d;
  if (r < 0) q -= 1, r += d;
  if (2 * r > d || (2 * r == d && (q & 1))) q += 1;
  return static_cast<int64_t>(std::clamp<__int128>(q, INT64_MIN / 4, INT64_MAX / 4));
}

}  // namespace

void TFontPixelManager::PaintGlyph(const TFontPixel& glyph, TCustomDIBX& s, TCustomDIBX& m, TRect& r, uint32_t a,
                                   uint32_t b, uint32_t c, bool last, bool first, int32_t d, int32_t w,
                                   const TRect& cell) {
  r = TRect{};
  if (glyph.surface.IsEmpty()) return;
  // The stamps only read the coverage.
  TCustomDIBX& g = const_cast<TDIBX&>(glyph.surface);
  w = ClampGlyphBorder(w);
  d = ClampGlyphShadow(d);
  const int64_t L = cell.left, T = cell.top, W = rects::Width(cell), H = rects::Height(cell);
  const int64_t gw = g.Width(), gh = g.Height();
  const int64_t U = glyph.underlineSize, SP = glyph.strikeoutPosition, SZ = glyph.strikeoutSize;
  const int64_t left = glyph.leftOffset, top = glyph.topOffset;

  auto join = [&r](const TRect& x) {
    if (rects::Empty(x)) return;
    r = rects::Empty(r) ? x : rects::Union(r, x);
  };
  // A band across the cell, in S (unless maskOnly) and as 255 in M, joined into R.
  auto band = [&](int64_t t, int64_t h, bool cutLeft, bool cutRight, uint32_t colour, bool maskOnly) {
    const int64_t l = L + (cutLeft ? d : 0);
    const int64_t rt = L + W - (cutRight ? d : 0);
    const TRect x = Box(l, t, rt - l, h);
    if (rects::Empty(x)) return;
    if (!maskOnly) FillBand(s, x, colour);
    FillBand(m, x, 255);
    join(x);
  };

  // Centring of a glyph narrower than its cell, by its ABC widths.
  int64_t shift = 0;
  const int64_t spare = std::min<int64_t>(W, glyph.size) - gw;
  if (left + glyph.rightSpacing < spare) {
    if (!glyph.abcKnown_) {
      glyph.abcValid_ = SelectAbcFont(glyph.fontName, glyph.style, glyph.size) &&
                        abcFace_->CharAbcWidths(glyph.code, glyph.abc_);
      glyph.abcKnown_ = true;
    }
    const platform::AbcWidth& abc = glyph.abc_;
    const bool known = glyph.abcValid_;
    const int64_t A = known ? abc.a : 0, B = known ? abc.b : 0, C = known ? abc.c : 0;
    // A + B + C can be 0 while A + C is not: that case centres by half as well.
    if (A + C != 0 && A + B + C != 0)
      shift = RoundHalfEven(static_cast<__int128>(A + B / 2) * spare, A + B + C);
    else
      shift = spare / 2;
    shift = std::max<int64_t>(0, shift - left);
  }

  r = Box(L + left + shift, T + top, gw + 2 * int64_t{w} + d, gh + 2 * int64_t{w} + d);

  if (w == 0 && d == 0) {
    const int32_t x = ToI32(L + left + shift), y = ToI32(T + top);
    StampSolid(g, s, x, y, c);
    StampMax(g, m, x, y);
    if (U > 0) band(T + H - U, U, false, false, 0, true);
    if (SZ > 0) band(T + SP, SZ, false, false, 0, true);
    return;
  }

  if (d > 0) {
    if (U > 0) band(T + H - 2 * w - U, 2 * w + U, first, false, a, false);
    const int64_t sx = L + w + left + shift + d, sy = T + w + top + d;
    if (w == 0) {
      CopyCoverage(g, m, ToI32(sx), ToI32(sy));
      StampSolid(g, s, ToI32(sx), ToI32(sy), a);
      join(Box(sx, sy, gw, gh));
    } else {
      StampDilated(g, s, m, ToI32(sx), ToI32(sy), a, w);
      join(Box(sx - w, sy - w, gw + 2 * w, gh + 2 * w));
    }
    if (SZ > 0) band(T + d + SP, 2 * w + SZ, first, false, a, false);
  }

  const int32_t x = ToI32(L + w + left + shift), y = ToI32(T + w + top);
  if (U > 0) {
    band(T + H - d - w - U, U, false, last, c, false);
    if (w > 0) {
      band(T + H - d - 2 * w - U, w, false, last, b, false);
      band(T + H - d - w, w, false, last, b, false);
    }
  }
  if (w == 0) {
    StampOver(g, s, m, x, y, c);
  } else {
    StampDilated(g, s, m, x, y, b, w);
    StampMask(g, m, x, y);
    StampBlend(g, s, x, y, c, b);
  }
  if (SZ > 0) {
    band(T + w + SP, SZ, false, last, c, false);
    if (w > 0) {
      band(T + SP, w, false, last, b, false);
      band(T + SP + w + SZ, w, false, last, b, false);
    }
  }
}

}  // namespace qubo
