// Colour rectangles with the components' alpha convention.

#include "render/alphafill.h"

#include "render/dibx.h"

namespace qubo {

namespace {

// Only alphas 1..511 on a non-empty rectangle draw anything.
bool Drawn(const TRect& r, int32_t alpha) { return alpha > 0 && alpha < 512 && !rects::Empty(r); }

// The pixel value drawn: the colour itself, or for the additive range the colour scaled.
uint32_t PixelOf(const TCustomDIBX& surface, int32_t colorRef, int32_t alpha) {
  // For example, alpha 384 scales each channel by 128/256, halving it before it is added.
  const int32_t c = alpha > 255 ? ScaleColor(colorRef, static_cast<uint32_t>(alpha) - 256) : colorRef;
  return static_cast<uint32_t>(surface.ColorToPixel(c));
}

}  // namespace

int32_t ScaleColor(int32_t c, uint32_t s) {
  const uint32_t u = static_cast<uint32_t>(c);
  uint32_t out = 0;
  // Only the three low bytes are scaled, and the top byte becomes 0. For example, 0x00FF8040 with
  // s = 128 gives 0x007F4020. Since s stays below 256 here, a channel never grows.
  for (int i = 0; i < 3; ++i) out |= ((((u >> (8 * i)) & 0xFF) * s) >> 8) << (8 * i);
  return static_cast<int32_t>(out);
}

void FillRectAlpha(TCustomDIBX& surface, const TRect& r, int32_t colorRef, int32_t alpha) {
  if (!Drawn(r, alpha)) return;
  const uint32_t value = PixelOf(surface, colorRef, alpha);
  // 255 is copied, lower values are blended with alpha as opacity, and higher values are added.
  if (alpha == 255)
    surface.FillRect(r, value);
  else if (alpha < 255)
    surface.FillRectBlend(r, value, static_cast<uint32_t>(alpha));
  else
    surface.FillRectAdd(r, value);
}

void FrameRectAlpha(TCustomDIBX& surface, const TRect& r, int32_t border, int32_t colorRef, int32_t alpha) {
  if (!Drawn(r, alpha)) return;
  const uint32_t value = PixelOf(surface, colorRef, alpha);
  if (alpha == 255)
    surface.FrameRect(r, border, value);
  else if (alpha < 255)
    surface.FrameRectBlend(r, border, static_cast<uint32_t>(alpha), value);
  else
    surface.FrameRectAdd(r, border, value);
}

}  // namespace qubo
