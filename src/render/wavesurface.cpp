/*
 * Forwards drawing to a target surface while shifting each row of its own area sideways by that
 * row's offset. offsets_ holds one offset per row, counted from top_. Bands groups consecutive
 * rows that share an offset, and each fill, draw, stretch, tile or texture call is repeated on
 * target_ once per band. A band is placed in one of three ways: cutting the source rows (Draws),
 * moving the destination rectangle (Fills), or narrowing the target's clip to the band's rows
 * (ClipBands, RectBands, PointBands). A busy flag, held by Forwarding, stops a call that comes
 * back into this surface during forwarding from being forwarded again. Depth, format and colour
 * conversion come from the target when one is set.
 */
#include "render/wavesurface.h"

#include <algorithm>
#include <limits>

namespace qubo {
namespace {

// 64-bit copies of the 32-bit limits, for range checks on sums formed in 64 bits.
constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

// Holds the busy flag for one forwarded call; false when a call is already being forwarded.
class Forwarding {
 public:
  // entered_ records whether the flag was clear on entry. Only that guard clears it, so an inner
  // guard made while busy leaves the flag set for the outer one.
  explicit Forwarding(bool& busy) : busy_(busy), entered_(!busy) { busy_ = true; }
  ~Forwarding() {
    if (entered_) busy_ = false;
  }
  Forwarding(const Forwarding&) = delete;
  Forwarding& operator=(const Forwarding&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  bool& busy_;
  bool entered_;
};

// Clamps to the 32-bit range, so moved or summed edges stop at the plane's edge instead of
// wrapping.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp(v, kMin32, kMax32)); }

}  // namespace

// Right and bottom edges saturate: a left_ of INT32_MAX - 5 with width 100 gives right INT32_MAX.
TRect TDIBXWave::Area() const {
  return {left_, top_, Saturate(int64_t{left_} + width_), Saturate(int64_t{top_} + height_)};
}

// Sides are held to [0, kMaxSide], and the bit count is ignored since depth comes from the target.
// Every row's offset is reset to 0.
void TDIBXWave::SetSize(int32_t width, int32_t height, int) {
  width_ = std::clamp(width, 0, kMaxSide);
  height_ = std::clamp(height, 0, kMaxSide);
  offsets_.assign(static_cast<size_t>(height_), 0);
}

// With no offsets left, Bands finds no rows, so every banded call draws nothing.
void TDIBXWave::Release() {
  TCustomDIBX::Release();
  offsets_.clear();
}

// --- Clip

void TDIBXWave::ResetClip() {
  // This surface's own clip and wave clip are reset even when the call comes back during
  // forwarding; only the target's reset is skipped then.
  TCustomDIBX::ResetClip();
  hasWaveClip_ = false;
  Forwarding f(busy_);
  if (f && target_) target_->ResetClip();
}

// Each rectangle is first limited to the area, and an empty result changes nothing. The target
// receives the union of all rectangles added since the last reset, not just r.
void TDIBXWave::AddClipRect(const TRect& r) {
  const TRect c = IntersectRect(r, Area());
  if (c.IsEmpty()) return;
  waveClip_ = hasWaveClip_ ? UnionRect(waveClip_, c) : c;
  hasWaveClip_ = true;
  Forwarding f(busy_);
  if (f && target_) target_->AddClipRect(waveClip_);
}

// There is one saved slot, so a second save before the restore overwrites the first.
void TDIBXWave::SaveTargetClip() {
  if (target_) savedClip_ = target_->SaveClip();
}

void TDIBXWave::RestoreTargetClip() {
  if (target_) target_->RestoreClip(savedClip_);
}

// Without a target the result is an empty rectangle.
TRect TDIBXWave::IntersectTargetClip(const TRect& r) const {
  return target_ ? IntersectRect(r, target_->ClipRect()) : TRect{};
}

// --- Primitives

int TDIBXWave::BitCount() const {
  // Without a target, or when reached again during forwarding, the depth is 0; Format and
  // ColorToPixel fall back to the base class instead.
  Forwarding f(busy_);
  return f && target_ ? target_->BitCount() : 0;
}

int TDIBXWave::StorageBitCount() const {
  Forwarding f(busy_);
  return f && target_ ? target_->StorageBitCount() : 0;
}

const TPixelFormat& TDIBXWave::Format() const {
  Forwarding f(busy_);
  return f && target_ ? target_->Format() : TCustomDIBX::Format();
}

int32_t TDIBXWave::ColorToPixel(int32_t colorRef) const {
  Forwarding f(busy_);
  return f && target_ ? target_->ColorToPixel(colorRef) : TCustomDIBX::ColorToPixel(colorRef);
}

// --- Banding

template <class Band>
void TDIBXWave::Bands(int64_t y0, int64_t y1, Band&& band) {
  // Only rows inside the area that have offsets take part; rows outside get no band and are not
  // drawn.
  const int64_t first = std::max<int64_t>(y0, top_);
  const int64_t last = std::min<int64_t>(y1, int64_t{top_} + static_cast<int64_t>(offsets_.size()));
  int64_t y = first;
  // Runs of rows with equal offsets become one band. With top_ 10 and offsets 0,0,3,3,3,0 over
  // rows 10 to 16, the bands are [10,12) at 0, [12,15) at 3 and [15,16) at 0.
  while (y < last) {
    const int32_t offset = offsets_[static_cast<size_t>(y - top_)];
    int64_t end = y + 1;
    while (end < last && offsets_[static_cast<size_t>(end - top_)] == offset) ++end;
    band(static_cast<int32_t>(y), static_cast<int32_t>(end), offset);
    y = end;
  }
}

template <class Fill>
void TDIBXWave::Fills(const TRect& r, Fill&& fill) {
  if (r.IsEmpty()) return;
  Forwarding f(busy_);
  if (!f || !target_) return;
  Bands(r.top, r.bottom, [&](int32_t top, int32_t bottom, int32_t offset) {
    // Each band keeps the rectangle's own columns, moved by the band's offset and saturated at the
    // 32-bit edges.
    fill(TRect{Saturate(int64_t{r.left} + offset), top, Saturate(int64_t{r.right} + offset), bottom});
  });
}

template <class DrawBand>
void TDIBXWave::Draws(int32_t x, int32_t y, bool flipV, const TRect& src, DrawBand&& draw) {
  if (src.IsEmpty()) return;
  Forwarding f(busy_);
  if (!f || !target_) return;
  // Source row k is drawn to destination row y + k, so each band draws only its own slice of src.
  const int64_t rows = int64_t{src.bottom} - src.top;
  Bands(y, int64_t{y} + rows, [&](int32_t top, int32_t bottom, int32_t offset) {
    const int64_t dx = int64_t{x} + offset;
    if (dx < kMin32 || dx > kMax32) return;  // wholly outside any surface
    const int64_t k0 = int64_t{top} - y, k1 = int64_t{bottom} - y;
    TRect band = src;
    // When flipped, destination row k shows source row bottom-1-k. With src rows 0 to 10, y 100
    // and band rows 102 to 105, k runs 2 to 5, so the band takes rows [5, 8) flipped or [2, 5)
    // unflipped.
    if (flipV) {
      band.top = static_cast<int32_t>(src.bottom - k1);
      band.bottom = static_cast<int32_t>(src.bottom - k0);
    } else {
      band.top = static_cast<int32_t>(src.top + k0);
      band.bottom = static_cast<int32_t>(src.top + k1);
    }
    draw(static_cast<int32_t>(dx), top, band);
  });
}

// Used for draws whose rows do not map one to one onto source rows. The target's clip is narrowed
// to each band's rows, and the whole operation is repeated with that band's offset. The target's
// clip is saved first and restored after all bands.
template <class Op>
void TDIBXWave::ClipBands(int64_t y0, int64_t y1, Op&& op) {
  Forwarding f(busy_);
  if (!f || !target_) return;
  const ClipState saved = target_->SaveClip();
  const TRect clip = target_->ClipRect();
  Bands(y0, y1, [&](int32_t top, int32_t bottom, int32_t offset) {
    // The clip's columns are kept; only its rows are narrowed to the band.
    target_->SetClipRect(TRect{clip.left, std::max(top, clip.top), clip.right, std::min(bottom, clip.bottom)});
    op(offset);
  });
  target_->RestoreClip(saved);
}

// The whole destination rectangle moves by each band's offset, while the clip keeps only that
// band's rows. A band whose moved edges leave the 32-bit range is skipped.
template <class Op>
void TDIBXWave::RectBands(const TRect& dst, Op&& op) {
  if (dst.IsEmpty()) return;
  ClipBands(dst.top, dst.bottom, [&](int32_t offset) {
    const int64_t l = int64_t{dst.left} + offset, r = int64_t{dst.right} + offset;
    if (l < kMin32 || r > kMax32) return;  // moved off the 32-bit plane: nothing visible there
    op(TRect{static_cast<int32_t>(l), dst.top, static_cast<int32_t>(r), dst.bottom});
  });
}

template <class Op>
void TDIBXWave::PointBands(int32_t x, int32_t y, int64_t rows, Op&& op) {
  // A negative row count means every row of the area, for draws whose reach below y is not known
  // from their arguments.
  const int64_t y0 = rows < 0 ? int64_t{top_} : int64_t{y};
  const int64_t y1 = rows < 0 ? int64_t{top_} + static_cast<int64_t>(offsets_.size()) : int64_t{y} + rows;
  ClipBands(y0, y1, [&](int32_t offset) {
    const int64_t dx = int64_t{x} + offset;
    if (dx < kMin32 || dx > kMax32) return;
    op(static_cast<int32_t>(dx));
  });
}

// --- Fills

void TDIBXWave::FillRect(const TRect& r, uint32_t value) {
  Fills(r, [&](const TRect& b) { target_->FillRect(b, value); });
}

void TDIBXWave::FillRectBlend(const TRect& r, uint32_t value, uint32_t opacity) {
  Fills(r, [&](const TRect& b) { target_->FillRectBlend(b, value, opacity); });
}

void TDIBXWave::FillRectAdd(const TRect& r, uint32_t value) {
  Fills(r, [&](const TRect& b) { target_->FillRectAdd(b, value); });
}

void TDIBXWave::FillRectSub(const TRect& r, uint32_t value) {
  Fills(r, [&](const TRect& b) { target_->FillRectSub(b, value); });
}

// --- Draws

void TDIBXWave::Assign(TCustomDIBX& source) { Draw(0, 0, false, false, false, source.BoundsRect(), source); }

// flipV goes to Draws, which picks the source rows for each band, and also to the target, which
// flips within each slice; together these give the flipped order.
void TDIBXWave::Draw(int32_t x, int32_t y, bool flipV, bool flipH, bool useKey, const TRect& src,
                     TCustomDIBX& source) {
  Draws(x, y, flipV, src, [&](int32_t bx, int32_t by, const TRect& s) {
    target_->Draw(bx, by, flipV, flipH, useKey, s, source);
  });
}

void TDIBXWave::DrawAlpha(int32_t x, int32_t y, TCustomDIBX& mask, bool flipV, bool flipH, const TRect& src,
                          TCustomDIBX& source) {
  Draws(x, y, flipV, src, [&](int32_t bx, int32_t by, const TRect& s) {
    target_->DrawAlpha(bx, by, mask, flipV, flipH, s, source);
  });
}

void TDIBXWave::DrawBlend(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool useKey,
                          const TRect& src, TCustomDIBX& source) {
  Draws(x, y, flipV, src, [&](int32_t bx, int32_t by, const TRect& s) {
    target_->DrawBlend(bx, by, opacity, flipV, flipH, useKey, s, source);
  });
}

void TDIBXWave::DrawAlphaBlend(int32_t x, int32_t y, uint32_t opacity, TCustomDIBX& mask, bool flipV, bool flipH,
                               const TRect& src, TCustomDIBX& source) {
  Draws(x, y, flipV, src, [&](int32_t bx, int32_t by, const TRect& s) {
    target_->DrawAlphaBlend(bx, by, opacity, mask, flipV, flipH, s, source);
  });
}

// The last flag is passed to the target as given.
void TDIBXWave::DrawAdd(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool ignored,
                        const TRect& src, TCustomDIBX& source) {
  Draws(x, y, flipV, src, [&](int32_t bx, int32_t by, const TRect& s) {
    target_->DrawAdd(bx, by, opacity, flipV, flipH, ignored, s, source);
  });
}

void TDIBXWave::DrawAlphaAdd(int32_t x, int32_t y, uint32_t opacity, TCustomDIBX& mask, bool flipV, bool flipH,
                             const TRect& src, TCustomDIBX& source) {
  Draws(x, y, flipV, src, [&](int32_t bx, int32_t by, const TRect& s) {
    target_->DrawAlphaAdd(bx, by, opacity, mask, flipV, flipH, s, source);
  });
}

// The mask's rows are cut per band, just as a source's are.
void TDIBXWave::FillMasked(int32_t x, int32_t y, uint32_t opacity, uint32_t value, bool flipV, bool flipH,
                           const TRect& src, TCustomDIBX& mask) {
  Draws(x, y, flipV, src, [&](int32_t bx, int32_t by, const TRect& s) {
    target_->FillMasked(bx, by, opacity, value, flipV, flipH, s, mask);
  });
}

// --- Glyphs and index images (at most one destination row per source row)

void TDIBXWave::DrawGlyph(int32_t x, int32_t y, int32_t factor, uint32_t opacity, bool flipV, bool flipH,
                          uint32_t value, const TRect& src, TCustomDIBX& source) {
  if (src.IsEmpty()) return;
  // The whole glyph is drawn at row y once per band offset, each time clipped to that band's rows.
  PointBands(x, y, int64_t{src.bottom} - src.top, [&](int32_t bx) {
    target_->DrawGlyph(bx, y, factor, opacity, flipV, flipH, value, src, source);
  });
}

void TDIBXWave::DrawGlyphColors(int32_t x, int32_t y, int32_t factor, uint32_t opacity, bool flipV, bool flipH,
                                const TGlyphColors& colors, const TRect& src, TCustomDIBX& source) {
  if (src.IsEmpty()) return;
  PointBands(x, y, int64_t{src.bottom} - src.top, [&](int32_t bx) {
    target_->DrawGlyphColors(bx, y, factor, opacity, flipV, flipH, colors, src, source);
  });
}

void TDIBXWave::DrawIndexed(int32_t x, int32_t y, const std::array<uint32_t, 16>& table, uint32_t opacity,
                            bool flipV, bool flipH, const TRect& src, TCustomDIBX& source) {
  if (src.IsEmpty()) return;
  PointBands(x, y, int64_t{src.bottom} - src.top, [&](int32_t bx) {
    target_->DrawIndexed(bx, y, table, opacity, flipV, flipH, src, source);
  });
}

void TDIBXWave::DrawIndexedAdd(int32_t x, int32_t y, const std::array<uint32_t, 256>& table, uint32_t opacity,
                               bool flipV, bool flipH, uint32_t lowest, const TRect& src, TCustomDIBX& source) {
  if (src.IsEmpty()) return;
  PointBands(x, y, int64_t{src.bottom} - src.top, [&](int32_t bx) {
    target_->DrawIndexedAdd(bx, y, table, opacity, flipV, flipH, lowest, src, source);
  });
}

// --- Stretched

void TDIBXWave::StretchDrawIndexedAdd(const TRect& dst, TCustomDIBX& source, const std::array<uint32_t, 256>& table,
                                      uint32_t opacity, bool flipV, bool flipH, uint32_t lowest, const TRect& src) {
  // Each band repeats the whole stretch with dst moved sideways, and the clip keeps only the
  // stretched rows that band covers.
  RectBands(dst, [&](const TRect& d) {
    target_->StretchDrawIndexedAdd(d, source, table, opacity, flipV, flipH, lowest, src);
  });
}

void TDIBXWave::StretchDraw(const TRect& dst, TCustomDIBX& source, uint32_t opacity, bool flipV, bool flipH,
                            bool useKey, const TRect& src) {
  RectBands(dst, [&](const TRect& d) { target_->StretchDraw(d, source, opacity, flipV, flipH, useKey, src); });
}

void TDIBXWave::StretchDrawAlpha(const TRect& dst, TCustomDIBX& source, uint32_t opacity, TCustomDIBX& mask,
                                 bool flipV, bool flipH, const TRect& src) {
  RectBands(dst, [&](const TRect& d) { target_->StretchDrawAlpha(d, source, opacity, mask, flipV, flipH, src); });
}

void TDIBXWave::StretchDrawAdd(const TRect& dst, TCustomDIBX& source, uint32_t opacity, bool flipV, bool flipH,
                               bool useKey, const TRect& src) {
  RectBands(dst, [&](const TRect& d) { target_->StretchDrawAdd(d, source, opacity, flipV, flipH, useKey, src); });
}

void TDIBXWave::StretchDrawAlphaAdd(const TRect& dst, TCustomDIBX& source, uint32_t opacity, TCustomDIBX& mask,
                                    bool flipV, bool flipH, const TRect& src) {
  RectBands(dst, [&](const TRect& d) { target_->StretchDrawAlphaAdd(d, source, opacity, mask, flipV, flipH, src); });
}

// --- Rotated (the rows reached are those of the whole area)

void TDIBXWave::DrawRotate(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool useKey,
                           const TRotateArgs& rot, TCustomDIBX& source) {
  // y stays the same for every band; only x moves by the offset.
  PointBands(x, y, -1, [&](int32_t bx) { target_->DrawRotate(bx, y, opacity, flipV, flipH, useKey, rot, source); });
}

void TDIBXWave::DrawRotateRect(int32_t x, int32_t y, uint32_t opacity, bool flipV, bool flipH, bool useKey,
                               const TRotateArgs& rot, const TRect& src, TCustomDIBX& source) {
  PointBands(x, y, -1, [&](int32_t bx) {
    target_->DrawRotateRect(bx, y, opacity, flipV, flipH, useKey, rot, src, source);
  });
}

void TDIBXWave::DrawRotateAlpha(int32_t x, int32_t y, uint32_t opacity, TCustomDIBX& mask, bool flipV, bool flipH,
                                const TRotateArgs& rot, const TRect& src, TCustomDIBX& source) {
  PointBands(x, y, -1, [&](int32_t bx) {
    target_->DrawRotateAlpha(bx, y, opacity, mask, flipV, flipH, rot, src, source);
  });
}

// --- Tiles and textures

void TDIBXWave::TileDraw(const TRect& dst, const TTileArgs& tile, bool useKey, const TRect& src, TCustomDIBX& source) {
  // The tiling is redone per band with a moved dst, so its tiles and phase count from the moved
  // left edge, while dst.top and so the rows stay as given.
  RectBands(dst, [&](const TRect& d) { target_->TileDraw(d, tile, useKey, src, source); });
}

void TDIBXWave::TileDrawBlend(const TRect& dst, const TTileArgs& tile, uint32_t opacity, bool useKey,
                              const TRect& src, TCustomDIBX& source) {
  RectBands(dst, [&](const TRect& d) { target_->TileDrawBlend(d, tile, opacity, useKey, src, source); });
}

void TDIBXWave::TileDrawAdd(const TRect& dst, const TTileArgs& tile, uint32_t opacity, bool useKey, const TRect& src,
                            TCustomDIBX& source) {
  RectBands(dst, [&](const TRect& d) { target_->TileDrawAdd(d, tile, opacity, useKey, src, source); });
}

void TDIBXWave::TileDrawAlpha(const TRect& dst, const TTileArgs& tile, TCustomDIBX& mask, const TRect& src,
                              TCustomDIBX& source) {
  RectBands(dst, [&](const TRect& d) { target_->TileDrawAlpha(d, tile, mask, src, source); });
}

void TDIBXWave::TileDrawAlphaBlend(const TRect& dst, const TTileArgs& tile, uint32_t opacity, TCustomDIBX& mask,
                                   const TRect& src, TCustomDIBX& source) {
  RectBands(dst, [&](const TRect& d) { target_->TileDrawAlphaBlend(d, tile, opacity, mask, src, source); });
}

void TDIBXWave::TileDrawAlphaAdd(const TRect& dst, const TTileArgs& tile, uint32_t opacity, TCustomDIBX& mask,
                                 const TRect& src, TCustomDIBX& source) {
  RectBands(dst, [&](const TRect& d) { target_->TileDrawAlphaAdd(d, tile, opacity, mask, src, source); });
}

void TDIBXWave::TileStretchDraw(const TRect& dst, const TTileStretchArgs& tile, uint32_t opacity, bool flipV,
                                bool flipH, bool useKey, const TRect& src, TCustomDIBX& source) {
  RectBands(dst, [&](const TRect& d) {
    target_->TileStretchDraw(d, tile, opacity, flipV, flipH, useKey, src, source);
  });
}

void TDIBXWave::TileStretchDrawAlpha(const TRect& dst, const TTileStretchArgs& tile, uint32_t opacity,
                                     TCustomDIBX& mask, bool flipV, bool flipH, const TRect& src,
                                     TCustomDIBX& source) {
  RectBands(dst, [&](const TRect& d) {
    target_->TileStretchDrawAlpha(d, tile, opacity, mask, flipV, flipH, src, source);
  });
}

void TDIBXWave::FillTexture(const TRect& dst, TCustomDIBX& texture, bool flipV, bool flipH,
                            const TTextureArgs& phase) {
  // The texture phase counts from the moved dst edge, so the pattern moves with each band's rows.
  RectBands(dst, [&](const TRect& d) { target_->FillTexture(d, texture, flipV, flipH, phase); });
}

void TDIBXWave::FrameRectTexture(const TRect& r, int32_t border, const TTextureArgs& phase, TCustomDIBX& texture) {
  // The whole frame is drawn once per band and clipped to that band's rows, so its side bands move
  // with each band's offset.
  RectBands(r, [&](const TRect& d) { target_->FrameRectTexture(d, border, phase, texture); });
}

void TDIBXWave::FillTextureScaled(const TRect& dst, TCustomDIBX& texture, uint32_t opacity, bool flipV, bool flipH,
                                  bool useKey, const TTextureArgs& args) {
  RectBands(dst, [&](const TRect& d) {
    target_->FillTextureScaled(d, texture, opacity, flipV, flipH, useKey, args);
  });
}

void TDIBXWave::FillTextureScaledAlpha(const TRect& dst, TCustomDIBX& texture, uint32_t opacity, TCustomDIBX& mask,
                                       bool flipV, bool flipH, const TTextureArgs& args) {
  RectBands(dst, [&](const TRect& d) {
    target_->FillTextureScaledAlpha(d, texture, opacity, mask, flipV, flipH, args);
  });
}

}  // namespace qubo
