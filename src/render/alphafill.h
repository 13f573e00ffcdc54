#pragma once
// Colour rectangles drawn with the alpha convention of the components: 1 to 254 blended
// with that opacity, 255 opaque, 256 to 511 added with the colour scaled by alpha - 256;
// nothing at 0 or below, at 512 or above, or for an empty rectangle. Colours are colour
// references (0x00BBGGRR), converted with the surface's ColorToPixel.

#include <cstdint>

#include "render/rect.h"

namespace qubo {

class TCustomDIBX;

// Each 8-bit channel of c multiplied by s and divided by 256.
int32_t ScaleColor(int32_t c, uint32_t s);

// The rectangle filled (FillRect, FillRectBlend or FillRectAdd).
void FillRectAlpha(TCustomDIBX& surface, const TRect& r, int32_t colorRef, int32_t alpha);
// The rectangle outlined with bands of border pixels inside it (FrameRect, FrameRectBlend
// or FrameRectAdd).
void FrameRectAlpha(TCustomDIBX& surface, const TRect& r, int32_t border, int32_t colorRef, int32_t alpha);

}  // namespace qubo
