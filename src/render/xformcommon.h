#pragma once
// Shared pieces of the transformed and patterned draws (glyphs, index images, stretching,
// rotation, tiles, textures): surface locks, row addressing, per-pixel channel arithmetic and
// one dispatch of gathered rows to the row kernels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/dibx.h"
#include "render/drawrows.h"

namespace qubo::xform {

// Locks a surface at (0, 0) for one operation and unlocks it on every exit; rows are then
// reached as base + y * pitch.
class TRows {
 public:
  explicit TRows(TCustomDIBX& s) : s_(s), base_(s.IsEmpty() ? nullptr : s.Lock(0, 0)), pitch_(s.Pitch()) {}
  ~TRows() {
    if (base_) s_.Unlock();
  }
  TRows(const TRows&) = delete;
  TRows& operator=(const TRows&) = delete;
  explicit operator bool() const { return base_ != nullptr; }
  uint8_t* Row(int64_t y) const { return base_ + y * pitch_; }
  uint32_t* Row32(int64_t y) const { return reinterpret_cast<uint32_t*>(Row(y)); }

 private:
  TCustomDIBX& s_;
  uint8_t* base_;
  int64_t pitch_;
};

inline uint32_t Channel(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }

// (w * S + (255 - w) * D) >> 8 per channel; top byte 0.
inline uint32_t Blend32(uint32_t s, uint32_t d, uint32_t w) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) out |= ((w * Channel(s, i) + (255 - w) * Channel(d, i)) >> 8) << (8 * i);
  return out;
}

// min(255, D + ((w * S) >> 8)) per channel; top byte 0.
inline uint32_t Add32(uint32_t s, uint32_t d, uint32_t w) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) out |= std::min<uint32_t>(255, Channel(d, i) + ((w * Channel(s, i)) >> 8)) << (8 * i);
  return out;
}

inline uint8_t Blend8(uint32_t s, uint32_t d, uint32_t w) {
  return static_cast<uint8_t>((w * (s & 0xFF) + (255 - w) * (d & 0xFF)) >> 8);
}
inline uint8_t Add8(uint32_t s, uint32_t d, uint32_t w) {
  return static_cast<uint8_t>(std::min<uint32_t>(255, (d & 0xFF) + ((w * (s & 0xFF)) >> 8)));
}

// How a row of gathered source pixels (and mask bytes) meets the destination row.
enum class TRowMode { Copy, CopyKeyed, Blend, Add, Alpha, AlphaBlend, AlphaAdd };

struct TRowOp {
  TRowMode mode = TRowMode::Copy;
  uint32_t weight = 255;  // Blend, Add; the opacity of AlphaBlend and AlphaAdd
  uint32_t key = 0;
  bool useKey = false;  // Blend and Add leave out key pixels

  bool NeedsMask() const {
    return mode == TRowMode::Alpha || mode == TRowMode::AlphaBlend || mode == TRowMode::AlphaAdd;
  }
};

// Applies op to n pixels of a 32-bit or 8-bit row. On 8-bit destinations the unweighted Add
// adds indices (min(255, S + D)), as the straight additive draw does.
inline void ApplyRow(int bits, const TRowOp& op, uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t n) {
  if (n <= 0) return;
  if (bits == 32) {
    const auto& k = rows::Kernels32();
    auto* d32 = reinterpret_cast<uint32_t*>(d);
    const auto* s32 = reinterpret_cast<const uint32_t*>(s);
    switch (op.mode) {
      case TRowMode::Copy: std::memcpy(d, s, static_cast<size_t>(n) * 4); break;
      case TRowMode::CopyKeyed: k.copyKeyed(d32, s32, n, op.key); break;
      case TRowMode::Blend: k.blend(d32, s32, n, op.weight, op.key, op.useKey); break;
      case TRowMode::Add: k.add(d32, s32, n, op.weight, op.key, op.useKey); break;
      case TRowMode::Alpha: k.alpha(d32, s32, m, n); break;
      case TRowMode::AlphaBlend: k.alphaBlend(d32, s32, m, n, op.weight); break;
      case TRowMode::AlphaAdd: k.alphaAdd(d32, s32, m, n, op.weight); break;
    }
    return;
  }
  switch (op.mode) {
    case TRowMode::Copy: std::memcpy(d, s, static_cast<size_t>(n)); break;
    case TRowMode::CopyKeyed: rows::CopyKeyed8(d, s, n, op.key); break;
    case TRowMode::Blend: rows::Blend8(d, s, n, op.weight, op.key, op.useKey); break;
    case TRowMode::Add: rows::Add8(d, s, n, op.key, op.useKey); break;
    case TRowMode::Alpha: rows::Alpha8(d, s, m, n); break;
    case TRowMode::AlphaBlend: rows::AlphaBlend8(d, s, m, n, op.weight); break;
    case TRowMode::AlphaAdd: rows::AlphaAdd8(d, s, m, n, op.weight); break;
  }
}

// A double that converts to int64 without leaving the range (NaN and infinities fail).
inline bool FitsInt64(double v, double limit = 4.0e18) { return std::isfinite(v) && v > -limit && v < limit; }

// Floor division and modulo for a positive divisor.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

}  // namespace qubo::xform
