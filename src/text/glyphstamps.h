#pragma once
// Placing an 8-bit glyph coverage bitmap onto a colour surface and its 8-bit mask. Every
// stamp is cut to the destination's clip rectangle (for stamps that write both, to the clip
// of the colour surface within the mask's clip); colour surfaces of 15, 16 and 32 bits take
// colour, others are left unchanged. Values are pixel values of the colour surface.

#include <array>
#include <cstdint>

#include "render/rect.h"

namespace qubo {

class TCustomDIBX;

// The table that turns the gray values of an antialias level (0 to 3) into coverage: level 0
// maps 1 to 255, level 1 the values 0..4, level 2 0..16, level 3 0..64; larger values read
// as the level's maximum.
const std::array<uint8_t, 256>& CoverageTable(int level);

// S = colour where q > 0.
void StampSolid(TCustomDIBX& glyph, TCustomDIBX& s, int32_t x, int32_t y, uint32_t colour);
// M = max(M, q).
void StampMax(TCustomDIBX& glyph, TCustomDIBX& m, int32_t x, int32_t y);
// M = 255 where q > 0.
void StampMask(TCustomDIBX& glyph, TCustomDIBX& m, int32_t x, int32_t y);
// S = colour over background at weight q.
void StampBlend(TCustomDIBX& glyph, TCustomDIBX& s, int32_t x, int32_t y, uint32_t colour, uint32_t background);
// Coverage composed over the mask, colour over S at the weight that keeps the composition.
void StampOver(TCustomDIBX& glyph, TCustomDIBX& s, TCustomDIBX& m, int32_t x, int32_t y, uint32_t colour);
// StampOver of every glyph pixel at every offset within radius (the pixel's own place
// excepted): the glyph grown by a square of that radius.
void StampDilated(TCustomDIBX& glyph, TCustomDIBX& s, TCustomDIBX& m, int32_t x, int32_t y, uint32_t colour,
                  int32_t radius);
// The coverage copied into M as it stands, zeros included.
void CopyCoverage(TCustomDIBX& glyph, TCustomDIBX& m, int32_t x, int32_t y);
// Fills a rectangle of an 8-, 15/16- or 32-bit surface within its clip.
void FillBand(TCustomDIBX& dest, const TRect& r, uint32_t value);

}  // namespace qubo
