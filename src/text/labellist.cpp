/*
 * A label list owns labels that share one font, colour, border, shadow and alpha, and one glyph
 * manager. Measure gives every label a per-character advance list, a line width and a line height.
 * Render paints the characters into the label's own colour surface and 8-bit mask at those
 * advances. Draw composes the label onto the list's base surface, rendering first when the label
 * is dirty or the base's bit depth has changed. Render draws no more characters than Measure has
 * advances for, so labels must be measured before any text appears, and loading settings marks
 * every label dirty.
 */
#include "text/labellist.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "support/record.h"
#include "support/recordsync.h"
#include "support/sjis.h"
#include "text/fontpixels.h"

namespace qubo {
namespace {

// Character codes of a text, stepping whole characters.
std::vector<uint16_t> CodesOf(const std::string& s) {
  // A double-byte character becomes lead << 8 | trail, so bytes 0x88 0x9F give 0x889F; a single
  // byte stays as it is.
  std::vector<uint16_t> codes;
  codes.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t len = sjis::CharLen(s, i);
    codes.push_back(len == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]))
                             : static_cast<uint8_t>(s[i]));
    i += len;
  }
  return codes;
}

// Clamps to the int32 range instead of wrapping.
int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

TKoLabelDIB::TKoLabelDIB(TKoLabelList* owner) : owner_(owner) {}

void TKoLabelDIB::MakeSurfaces() {
  // Surfaces are made once, on first use; the mask is 8-bit.
  if (surface_) return;
  surface_ = std::make_unique<TDIBX>();
  mask_ = std::make_unique<TDIBX>();
  mask_->SetSize(0, 0, 8);
}

void TKoLabelDIB::ReleaseDevice() {
  if (surface_) surface_->ReleaseDevice();
}

void TKoLabelDIB::SetText(const std::string& s) {
  if (s == text_) return;
  text_ = s;
  dirty = true;
}

void TKoLabelDIB::Render() {
  MakeSurfaces();
  TDIBX& surface = *surface_;
  TDIBX& mask = *mask_;
  TKoLabelList& list = *owner_;
  // The depth follows the base surface, or 32 bits when there is none.
  const int bits = list.base != nullptr ? list.base->BitCount() : 32;
  const int32_t w = std::clamp(lineWidth, 0, kMaxLabelWidth);
  const int32_t h = std::clamp(lineHeight, 0, kMaxLabelWidth);
  // Resizes only on a change of size or depth, keeping the mask the same size as the surface.
  if (surface.Width() != w || surface.Height() != h || surface.BitCount() != bits) {
    surface.SetSize(w, h, bits);
    mask.SetSize(w, h, 8);
  }
  // A zero width or height paints nothing and leaves dirty set.
  if (surface.IsEmpty()) return;
  // Only the mask is cleared here.
  mask.Clear(0);
  if (list.glyphs == nullptr) {
    dirty = false;
    return;
  }
  TFontPixelManager& glyphs = *list.glyphs;
  glyphs.SetAntialias(list.antialias);
  // Colours are turned into the base's pixel format, or the surface's own when there is no base.
  const TCustomDIBX& colours = list.base != nullptr ? *list.base : static_cast<const TCustomDIBX&>(surface);
  const uint32_t font = static_cast<uint32_t>(colours.ColorToPixel(list.fontColor));
  const uint32_t border = static_cast<uint32_t>(colours.ColorToPixel(list.borderColor));
  const uint32_t shadow = static_cast<uint32_t>(colours.ColorToPixel(list.shadowColor));
  const int32_t size = list.EffectiveSize();
  const std::vector<uint16_t> codes = CodesOf(text_);
  // A character without an advance is not drawn.
  const size_t n = std::min(codes.size(), advances.size());
  int64_t x = 0;
  try {
    // Stops once x reaches the surface width.
    for (size_t i = 0; i < n && x < w; ++i) {
      const TFontPixelRef g = glyphs.GetGlyph(codes[i], list.fontName, list.fontStyle, size);
      const TRect cell = rects::Make(static_cast<int32_t>(x), 0, Sat32(x + advances[i]), size);
      TRect touched{};
      glyphs.PaintGlyph(*g, surface, mask, touched, shadow, border, font, i + 1 == codes.size(), i == 0,
                        list.EffectiveShadow(), list.EffectiveBorder(), cell);
      x += advances[i];
    }
  } catch (const std::exception&) {
    // No font to draw with: the label shows what was painted so far.
  }
  dirty = false;
}

void TKoLabelDIB::Draw(int32_t x, int32_t y) {
  TKoLabelList& list = *owner_;
  if (list.base == nullptr) return;
  TCustomDIBX& base = *list.base;
  MakeSurfaces();
  // Also re-renders when the base's depth no longer matches the surface's.
  if (dirty || surface_->BitCount() != base.BitCount()) Render();
  TDIBX& surface = *surface_;
  TDIBX& mask = *mask_;
  if (surface.IsEmpty()) return;
  const TRect src = surface.BoundsRect();
  // A negative alpha counts as 0.
  const uint32_t alpha = static_cast<uint32_t>(std::max(list.alpha, 0));
  // With no border or shadow, the font colour is filled through the mask at alpha; otherwise the
  // rendered surface is drawn through the mask, blended only when alpha is below 255.
  if (list.EffectiveBorder() == 0 && list.EffectiveShadow() == 0) {
    base.FillMasked(x, y, alpha, static_cast<uint32_t>(base.ColorToPixel(list.fontColor)), false, false, src, mask);
  } else if (list.alpha >= 255) {
    base.DrawAlpha(x, y, mask, false, false, src, surface);
  } else {
    base.DrawAlphaBlend(x, y, alpha, mask, false, false, src, surface);
  }
}

TKoLabelList::TKoLabelList(TFontPixelManager* glyphManager) : fontName(kFontPGothic), glyphs(glyphManager) {}

TKoLabelList::~TKoLabelList() = default;

TKoLabelDIB* TKoLabelList::AddLabel() {
  return &labels_.emplace_back(this);
}

int32_t TKoLabelList::MaxWidth() const {
  int32_t m = 0;
  // An empty list gives 0.
  for (const TKoLabelDIB& l : labels_) m = std::max(m, l.lineWidth);
  return m;
}

int32_t TKoLabelList::EffectiveSize() const { return std::clamp(fontSize, 0, kMaxGlyphSize); }
int32_t TKoLabelList::EffectiveBorder() const { return ClampGlyphBorder(borderWidth); }
int32_t TKoLabelList::EffectiveShadow() const { return ClampGlyphShadow(shadowPos); }

void TKoLabelList::Measure() {
  const int32_t size = EffectiveSize();
  // With size 16, border 2 and shadow 1, extra is 5: the line height is 21 and each advance is the
  // glyph's own advance plus 5.
  const int32_t extra = 2 * EffectiveBorder() + EffectiveShadow();
  // Each distinct character is measured once: single bytes in a table, double bytes in a map.
  constexpr int64_t kUnknown = INT64_MIN;
  std::array<int64_t, 256> single;
  single.fill(kUnknown);
  std::unordered_map<uint16_t, int32_t> doubles;
  auto measure = [&](uint16_t code) {
    int32_t advance = extra;
    if (glyphs != nullptr) {
      try {
        advance = Sat32(int64_t{glyphs->MeasureGlyph(code, fontName, fontStyle, size).Advance()} + extra);
      } catch (const std::exception&) {
        // No font: the character takes only its border and shadow.
      }
    }
    return advance;
  };
  for (TKoLabelDIB& label : labels_) {
    label.lineHeight = std::max(0, size + extra);
    std::vector<int32_t>& advances = label.advances;
    advances.clear();
    const std::string& s = label.Text();
    advances.reserve(s.size());
    int64_t width = 0;
    for (size_t i = 0; i < s.size();) {
      int32_t advance;
      if (sjis::CharLen(s, i) == 2) {
        const auto code = static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]));
        auto it = doubles.find(code);
        if (it == doubles.end()) it = doubles.emplace(code, measure(code)).first;
        advance = it->second;
        i += 2;
      } else {
        int64_t& known = single[static_cast<uint8_t>(s[i])];
        if (known == kUnknown) known = measure(static_cast<uint8_t>(s[i]));
        advance = static_cast<int32_t>(known);
        i += 1;
      }
      advances.push_back(advance);
      width += advance;
    }
    // Saturated so a very long text cannot wrap the width.
    label.lineWidth = Sat32(width);
  }
}

void TKoLabelList::MarkDirty() {
  for (TKoLabelDIB& l : labels_) l.dirty = true;
}

void TKoLabelList::ReleaseDevice() {
  for (TKoLabelDIB& l : labels_) l.ReleaseDevice();
}

void TKoLabelList::SaveToStream(TStream& stream) const {
  RecordWriter w(stream);
  TRecordSync s(w);
  const_cast<TKoLabelList*>(this)->Sync(s);
}

void TKoLabelList::LoadFromStream(TStream& stream, int32_t version) {
  RecordReader r(stream);
  TRecordSync s(r, version);
  Sync(s);
}

void TKoLabelList::Sync(TRecordSync& s) {
  // Walked through copies: a record that ends early changes nothing.
  int32_t aa = antialias, border = borderWidth, a = alpha, size = fontSize;
  std::string name = fontName;
  int32_t colour = fontColor, bColour = borderColor;
  uint8_t style = fontStyle;
  std::array<uint8_t, 212> b = block;
  int32_t shadow = shadowPos, sColour = shadowColor;
  s.I32s({}, aa, border, a, size);
  s.String(name);
  s.I32s({}, colour, bColour);
  s.U8(style);
  s.Bytes(b.data(), static_cast<int64_t>(b.size()));
  // The shadow fields are present only in records newer than 121.
  s.I32s(After(121), shadow, sColour);
  if (!s.Reading()) return;

  // Older records hold a two-state level: 0 and 1 become 0, and anything above 1 becomes 3.
  if (s.Version() < 109) aa = aa > 1 ? 3 : 0;
  // The level indexes the coverage tables; sizes stay within what the glyph manager draws.
  antialias = std::clamp(aa, 0, 3);
  borderWidth = ClampGlyphBorder(border);
  alpha = a;
  fontSize = ClampGlyphSize(size);
  fontName = std::move(name);
  fontColor = colour;
  borderColor = bColour;
  fontStyle = style;
  block = b;
  shadowPos = ClampGlyphShadow(shadow);
  shadowColor = sColour;
  // Every label paints again the next time it is drawn.
  MarkDirty();
}

}  // namespace qubo
