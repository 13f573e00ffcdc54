// Image strips of the value bars and the tiling of a cell along a bar.

#include "components/valuebar.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/dibx.h"

namespace qubo {

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

TRect TRect64::To32() const { return TRect{Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom)}; }

int64_t RoundEven64(long double v) {
  if (std::isnan(v)) return 0;
  constexpr long double kMax = 9.2e18L;
  if (v >= kMax) return static_cast<int64_t>(kMax);
  if (v <= -kMax) return -static_cast<int64_t>(kMax);
  // Truncate, then round the fraction: above a half away from zero, a half to the even one.
  const int64_t t = static_cast<int64_t>(v);
  const long double frac = v - static_cast<long double>(t);
  if (frac > 0.5L || (frac == 0.5L && (t & 1) != 0)) return t + 1;
  if (frac < -0.5L || (frac == -0.5L && (t & 1) != 0)) return t - 1;
  return t;
}

namespace {

// a mod b in 0 .. b - 1 (b > 0).
int64_t PosMod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

TRect64 Intersect64(const TRect64& a, const TRect& b) {
  return TRect64{std::max<int64_t>(a.left, b.left), std::max<int64_t>(a.top, b.top),
                 std::min<int64_t>(a.right, b.right), std::min<int64_t>(a.bottom, b.bottom)};
}

}  // namespace

// ---- Strip

void TValueStrip::Clear() {
  frame_ = nullptr;
  cellW_ = cellH_ = 0;
  if (list_) list_->Clear();
}

void TValueStrip::Load(TQuboBaseList* scene, const void* user, const std::string& name) {
  source_ = name;
  Clear();
  if (name.empty() || scene == nullptr) return;
  if (!list_) list_ = std::make_unique<TQuboImageList>(scene, user);
  list_->Load(name, false, false);  // a damaged file raises
  TBrixItem* item = list_->Item();
  if (item == nullptr || !item->Loaded() || item->Count() == 0) {
    // A file the game does not have: no image, no size.
    list_->Clear();
    return;
  }
  TBrixItemFrame& f = item->Frame(0);
  const int32_t w = item->Width() / cells_, h = item->Height();
  if (w <= 0 || h <= 0 || !f.surface || f.surface->IsEmpty()) {
    // Narrower than its cells: a cell would be 0 pixels wide, so the strip counts as absent.
    list_->Clear();
    return;
  }
  frame_ = &f;
  cellW_ = w, cellH_ = h;
}

int32_t TValueStrip::MaskAt(int32_t cell, int64_t x, int64_t y) const {
  if (!HasMask() || cell < 0 || cell >= cells_ || x < 0 || y < 0 || x >= cellW_ || y >= cellH_) return -1;
  const TCustomDIBX& m = *frame_->mask;
  const int64_t mx = int64_t{cell} * cellW_ + x;
  if (mx >= m.Width() || y >= m.Height()) return -1;
  return static_cast<int32_t>(m.GetPixel(static_cast<int32_t>(mx), static_cast<int32_t>(y)) & 0xFF);
}

void TValueStrip::DrawCell(TCustomDIBX& target, int32_t cell, int64_t x, int64_t y, int32_t alpha) const {
  if (frame_ == nullptr || alpha <= 0) return;
  const int32_t sx = Clamp32(int64_t{cell} * cellW_);
  const TRect src{sx, 0, Clamp32(int64_t{sx} + cellW_), cellH_};
  const TRect64 dst{x, y, x + cellW_, y + cellH_};
  if (Intersect64(dst, target.ClipRect()).IsEmpty()) return;
  DrawImageAlpha(target, Clamp32(x), Clamp32(y), alpha, false, false, src, *frame_->surface, frame_->mask.get());
}

// ---- Bars

void DrawBarStretch(TCustomDIBX& target, const TValueStrip& strip, int32_t cell, const TBarPlace& bar, int64_t u0,
                    int64_t u1, int32_t alpha) {
  TBrixItemFrame* frame = strip.Frame();
  if (frame == nullptr || alpha <= 0) return;
  const int64_t length = bar.Length();
  u0 = std::max<int64_t>(u0, 0), u1 = std::min(u1, length);
  if (u0 >= u1) return;
  const int64_t L = bar.vertical ? strip.CellHeight() : strip.CellWidth();
  if (L <= 0) return;
  const int64_t start = bar.vertical ? bar.rect.top : bar.rect.left;
  const int64_t end = bar.vertical ? bar.rect.bottom : bar.rect.right;
  // The stretch on the screen, then the part of it inside the clip.
  const int64_t s0 = bar.anchorAtEnd ? end - u1 : start + u0;
  const int64_t s1 = bar.anchorAtEnd ? end - u0 : start + u1;
  TRect64 stretch = bar.rect;
  (bar.vertical ? stretch.top : stretch.left) = s0;
  (bar.vertical ? stretch.bottom : stretch.right) = s1;
  const TRect64 area = Intersect64(stretch, target.ClipRect());
  if (area.IsEmpty()) return;
  const int64_t a0 = bar.vertical ? area.top : area.left, a1 = bar.vertical ? area.bottom : area.right;
  // Tile k covers u in [k L, (k + 1) L); only the tiles meeting the visible pixels are drawn.
  const int64_t uFirst = bar.anchorAtEnd ? end - a1 : a0 - start;
  const int64_t uLast = bar.anchorAtEnd ? end - 1 - a0 : a1 - 1 - start;
  const int32_t sx = Clamp32(int64_t{cell} * strip.CellWidth());
  const TRect src{sx, 0, Clamp32(int64_t{sx} + strip.CellWidth()), strip.CellHeight()};
  const TCustomDIBX::ClipState saved = target.SaveClip();
  target.SetClipRect(area.To32());
  for (int64_t k = uFirst / L; k <= uLast / L; ++k) {
    const int64_t pos = bar.anchorAtEnd ? end - (k + 1) * L : start + k * L;
    const int32_t x = Clamp32(bar.vertical ? bar.rect.left : pos), y = Clamp32(bar.vertical ? pos : bar.rect.top);
    DrawImageAlpha(target, x, y, alpha, bar.flip && !bar.vertical, bar.flip && bar.vertical, src, *frame->surface,
                   frame->mask.get());
  }
  target.RestoreClip(saved);
}

int32_t BarMaskAt(const TValueStrip& strip, int32_t cell, const TBarPlace& bar, int64_t x, int64_t y) {
  if (!strip.HasMask() || !bar.rect.Contains(x, y)) return -1;
  const int64_t L = bar.vertical ? strip.CellHeight() : strip.CellWidth();
  if (L <= 0) return -1;
  const int64_t p = bar.vertical ? y : x;
  const int64_t anchor = bar.anchorAtEnd ? (bar.vertical ? bar.rect.bottom : bar.rect.right)
                                         : (bar.vertical ? bar.rect.top : bar.rect.left);
  // Tiles start at anchor + k L (anchor at the start) or end at anchor - k L: either way the
  // column inside a tile is the distance from the anchor modulo the cell.
  int64_t c = PosMod(p - anchor, L);
  if (bar.flip) c = L - 1 - c;
  const int64_t across = bar.vertical ? x - bar.rect.left : y - bar.rect.top;
  return bar.vertical ? strip.MaskAt(cell, across, c) : strip.MaskAt(cell, c, across);
}

}  // namespace qubo
