#pragma once
// What the value bars (sliders, scroll bars, gauges) share: an image strip of equal cells
// held from the scene's image cache, the tiled drawing of one cell along a bar, and the
// reading of a strip's mask at a point of a tiled bar.
//
// A bar is measured along its axis from its anchor end (where its value starts): u = 0 is the
// pixel at the anchor. On screen the anchor is the bar's first pixel (left or top) or, with
// anchorAtEnd, its last (right or bottom); tiles are laid from the anchor, so a stretch that
// starts at any u continues the pattern of the stretches before it.

#include <cstdint>
#include <memory>
#include <string>

#include "render/rect.h"
#include "scene/brixcache.h"

namespace qubo {

class TCustomDIBX;
class TQuboBaseList;

// A rectangle in 64 bits (geometry sums that may leave the 32-bit range).
struct TRect64 {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int64_t x, int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  // Held to the 32-bit range.
  TRect To32() const;
};

// Nearest integer of v, halves to the even neighbour, held to the 64-bit range (NaN: 0).
int64_t RoundEven64(long double v);
// v held to the 32-bit range.
int32_t Clamp32(int64_t v);

class TValueStrip {
 public:
  explicit TValueStrip(int32_t cells) : cells_(cells) {}
  TValueStrip(const TValueStrip&) = delete;
  TValueStrip& operator=(const TValueStrip&) = delete;

  const std::string& Source() const { return source_; }
  // Stores the name, lets go of the held item and holds the file's (a damaged file raises).
  // A missing file, or an image narrower than its cells, leaves the strip without image.
  void Load(TQuboBaseList* scene, const void* user, const std::string& name);
  void Clear();
  // The cell size; 0 x 0 without an image.
  int32_t CellWidth() const { return cellW_; }
  int32_t CellHeight() const { return cellH_; }
  bool HasImage() const { return frame_ != nullptr; }
  TBrixItemFrame* Frame() const { return frame_; }
  // The mask value at (x, y) of cell; -1 without a mask or outside it.
  int32_t MaskAt(int32_t cell, int64_t x, int64_t y) const;
  bool HasMask() const { return frame_ != nullptr && frame_->mask != nullptr && !frame_->mask->IsEmpty(); }

  // Draws cell once at (x, y).
  void DrawCell(TCustomDIBX& target, int32_t cell, int64_t x, int64_t y, int32_t alpha) const;

 private:
  int32_t cells_;
  std::string source_;
  std::unique_ptr<TQuboImageList> list_;
  TBrixItemFrame* frame_ = nullptr;
  int32_t cellW_ = 0, cellH_ = 0;
};

// A bar of the screen: its rectangle, its axis and where its anchor lies.
struct TBarPlace {
  TRect64 rect;
  bool vertical = false;
  bool anchorAtEnd = false;  // the anchor is the right or bottom pixel
  bool flip = false;         // cells mirrored along the axis
  // The length along the axis.
  int64_t Length() const { return vertical ? rect.bottom - rect.top : rect.right - rect.left; }
};

// Tiles cell of strip over the stretch u0 <= u < u1 of the bar, only where it meets the
// target's clip: the cost follows the visible area, not the bar's length. Nothing without an
// image or with an empty stretch.
void DrawBarStretch(TCustomDIBX& target, const TValueStrip& strip, int32_t cell, const TBarPlace& bar, int64_t u0,
                    int64_t u1, int32_t alpha);

// The mask value of cell under the point (x, y) of the bar, read where the tiled pattern puts
// the point (modulo the cell); -1 without a mask or off the bar.
int32_t BarMaskAt(const TValueStrip& strip, int32_t cell, const TBarPlace& bar, int64_t x, int64_t y);

}  // namespace qubo
