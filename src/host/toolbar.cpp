/*
 * Draws a toolbar of two buttons, close and switch, over a 32-bit surface and reports which button
 * a point falls on. ButtonRect is the one source of the layout, so HitTest and Draw always agree.
 * The local helpers write 32-bit pixels directly: Fill paints clipped rectangles, Blend mixes one
 * pixel toward a colour, and Caption lays out Shift JIS text with the glyph manager and blends
 * each glyph's coverage in black.
 */
#include "host/toolbar.h"

#include <algorithm>
#include <string>

#include "render/dibx.h"
#include "render/pixelstore.h"
#include "support/sjis.h"
#include "text/fontpixels.h"

namespace qubo::host {
namespace {

// 終了, 画面切替
const char kCloseCaption[] = "\x8f\x49\x97\xb9";
const char kSwitchCaption[] = "\x89\xe6\x96\xca\x90\xd8\x91\xd6";
// ＭＳ Ｐゴシック
const char kFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

constexpr uint32_t kFace3d = 0xC0C0C0, kLight = 0xFFFFFF, kShadow = 0x808080, kText = 0x000000;

// Clips r to the surface first, so a rectangle reaching past the edges writes only its visible
// part; the colour is stored as one 32-bit value.
void Fill(TDIBX& s, const TRect& r, uint32_t rgb) {
  TDIBSurface& st = s.Storage();
  const TRect c = IntersectRect(r, TRect{0, 0, st.Width(), st.Height()});
  for (int32_t y = c.top; y < c.bottom; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(st.TopRow() + static_cast<ptrdiff_t>(y) * st.Pitch());
    std::fill(row + c.left, row + c.right, rgb);
  }
}

// Mixes only the low three bytes and leaves the top byte at 0; a channel of 255 over 0 at alpha
// 128 gives 255 × 128 / 255 = 128.
void Blend(TDIBX& s, int32_t x, int32_t y, uint32_t rgb, uint32_t alpha) {
  TDIBSurface& st = s.Storage();
  if (x < 0 || y < 0 || x >= st.Width() || y >= st.Height() || alpha == 0) return;
  uint32_t* p = reinterpret_cast<uint32_t*>(st.TopRow() + static_cast<ptrdiff_t>(y) * st.Pitch()) + x;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t a = (rgb >> shift) & 255, b = (*p >> shift) & 255;
    out |= ((a * alpha + b * (255 - alpha)) / 255) << shift;
  }
  *p = out;
}

void Caption(TDIBX& s, TFontPixelManager& glyphs, const TRect& r, const char* text) {
  // Measure, then draw centred; coverage is scaled by the largest value of the glyphs.
  struct Placed {
    TFontPixelRef g;
    int32_t x;
  };
  std::vector<Placed> placed;
  int32_t width = 0, top = 0, height = 0;
  const std::string_view t(text);
  for (size_t i = 0; i < t.size();) {
    // A lead byte with a byte after it forms a two-byte code, lead shifted up 8 bits or'ed with
    // the trail byte; a lead byte at the very end is taken alone.
    const size_t n = sjis::IsLeadByte(static_cast<uint8_t>(t[i])) && i + 1 < t.size() ? 2 : 1;
    const uint16_t code = n == 2 ? static_cast<uint16_t>((static_cast<uint8_t>(t[i]) << 8) | static_cast<uint8_t>(t[i + 1]))
                                 : static_cast<uint8_t>(t[i]);
    i += n;
    TFontPixelRef g;
    try {
      g = glyphs.GetGlyph(code, kFace, 0, 12);
    } catch (...) {
      return;  // no standard font: no captions
    }
    if (!g) continue;
    placed.push_back({g, width});
    // Each glyph advances at least 12 pixels, the requested size, so glyphs with narrow ink stay
    // evenly spaced.
    width += std::max(g->Width() + g->leftOffset, 12);
    top = std::min(top, g->topOffset);
    height = std::max(height, g->topOffset + g->Height());
  }
  // Centres the measured run: a rect 80 wide holding text 48 wide starts 16 pixels in; vertically
  // the span from top to height is centred, then shifted by -top.
  const int32_t x0 = r.left + (r.Width() - width) / 2, y0 = r.top + (r.Height() - (height - top)) / 2 - top;
  for (const Placed& p : placed) {
    const TFontPixel& g = *p.g;
    if (g.surface.IsEmpty()) continue;
    const TDIBSurface& st = g.surface.Storage();
    // Starting at 1 keeps the division below from ever dividing by zero; scaling makes the glyph's
    // strongest coverage blend at full 255.
    uint32_t maxCov = 1;
    for (int32_t y = 0; y < st.Height(); ++y)
      for (int32_t x = 0; x < st.Width(); ++x) maxCov = std::max<uint32_t>(maxCov, st.TopRow()[y * st.Pitch() + x]);
    for (int32_t y = 0; y < st.Height(); ++y) {
      for (int32_t x = 0; x < st.Width(); ++x) {
        const uint32_t cov = st.TopRow()[y * st.Pitch() + x];
        Blend(s, x0 + p.x + g.leftOffset + x, y0 + g.topOffset + y, kText, std::min<uint32_t>(255, cov * 255 / maxCov));
      }
    }
  }
}

}  // namespace

TRect TToolbarOverlay::ButtonRect(Button b) const {
  // Close sits 2 pixels from the left and Switch directly after it, both 2 pixels from the top.
  const int32_t left = b == Button::Close ? 2 : 2 + kButtonWidth;
  return {left, 2, left + kButtonWidth, 2 + kButtonHeight};
}

TToolbarOverlay::Button TToolbarOverlay::HitTest(int32_t x, int32_t y) const {
  if (!visible_) return Button::None;
  for (Button b : {Button::Close, Button::Switch}) {
    const TRect r = ButtonRect(b);
    // The right and bottom edges are excluded, so adjacent buttons never both claim a point.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return b;
  }
  return Button::None;
}

void TToolbarOverlay::Draw(TDIBX& surface, TFontPixelManager* glyphs) const {
  // Only 32-bit surfaces are drawn, since Fill and Blend write whole uint32_t pixels.
  if (!visible_ || surface.IsEmpty() || surface.Storage().BitCount() != 32) return;
  Fill(surface, Strip(surface.Width()), kFace3d);
  for (Button b : {Button::Close, Button::Switch}) {
    const TRect r = ButtonRect(b);
    // Light top and left edges with dark bottom and right edges give each button a raised border.
    Fill(surface, {r.left, r.top, r.right, r.top + 1}, kLight);
    Fill(surface, {r.left, r.top, r.left + 1, r.bottom}, kLight);
    Fill(surface, {r.left, r.bottom - 1, r.right, r.bottom}, kShadow);
    Fill(surface, {r.right - 1, r.top, r.right, r.bottom}, kShadow);
    if (glyphs != nullptr) Caption(surface, *glyphs, r, b == Button::Close ? kCloseCaption : kSwitchCaption);
  }
}

}  // namespace qubo::host
