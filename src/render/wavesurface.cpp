#include "render/wavesurface.h"

#include <algorithm>
#include <limits>

namespace qubo {
namespace {

constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

// Holds the busy flag for one forwarded call; false when a call is already being forwarded.
class Forwarding {
 public:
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

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp(v, kMin32, kMax32)); }

}  // namespace

TRect TDIBXWave::Area() const {
  return {left_, top_, Saturate(int64_t{left_} + width_), Saturate(int64_t{top_} + height_)};
}

void TDIBXWave::SetSize(int32_t width, int32_t height, int) {
  width_ = std::clamp(width, 0, kMaxSide);
  height_ = std::clamp(height, 0, kMaxSide);
  offsets_.assign(static_cast<size_t>(height_), 0);
}

void TDIBXWave::Release() {
  TCustomDIBX::Release();
  offsets_.clear();
}

// --- Clip

void TDIBXWave::ResetClip() {
  TCustomDIBX::ResetClip();
  hasWaveClip_ = false;
  Forwarding f(busy_);
  if (f && target_) target_->ResetClip();
}

void TDIBXWave::AddClipRect(const TRect& r) {
  const TRect c = IntersectRect(r, Area());
  if (c.IsEmpty()) return;
  waveClip_ = hasWaveClip_ ? UnionRect(waveClip_, c) : c;
  hasWaveClip_ = true;
  Forwarding f(busy_);
  if (f && target_) target_->AddClipRect(waveClip_);
}

void TDIBXWave::SaveTargetClip() {
  if (target_) savedClip_ = target_->SaveClip();
}

void TDIBXWave::RestoreTargetClip() {
  if (target_) target_->RestoreClip(savedClip_);
}

TRect TDIBXWave::IntersectTargetClip(const TRect& r) const {
  return target_ ? IntersectRect(r, target_->ClipRect()) : TRect{};
}

// --- Primitives

int TDIBXWave::BitCount() const {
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
  const int64_t first = std::max<int64_t>(y0, top_);
  const int64_t last = std::min<int64_t>(y1, int64_t{top_} + static_cast<int64_t>(offsets_.size()));
  int64_t y = first;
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
    fill(TRect{Saturate(int64_t{r.left} + offset), top, Saturate(int64_t{r.right} + offset), bottom});
  });
}

template <class DrawBand>
void TDIBXWave::Draws(int32_t x, int32_t y, bool flipV, const TRect& src, DrawBand&& draw) {
  if (src.IsEmpty()) return;
  Forwarding f(busy_);
  if (!f || !target_) return;
  const int64_t rows = int64_t{src.bottom} - src.top;
  Bands(y, int64_t{y} + rows, [&](int32_t top, int32_t bottom, int32_t offset) {
    const int64_t dx = int64_t{x} + offset;
    if (dx < kMin32 || dx > kMax32) return;  // wholly outside any surface
    const int64_t k0 = int64_t{top} - y, k1 = int64_t{bottom} - y;
    TRect band = src;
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

void TDIBXWave::FillMasked(int32_t x, int32_t y, uint32_t opacity, uint32_t value, bool flipV, bool flipH,
                           const TRect& src, TCustomDIBX& mask) {
  Draws(x, y, flipV, src, [&](int32_t bx, int32_t by, const TRect& s) {
    target_->FillMasked(bx, by, opacity, value, flipV, flipH, s, mask);
  });
}

}  // namespace qubo
