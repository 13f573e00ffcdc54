// Pixel font files from arbitrary bytes: registering, reading every glyph and painting it
// must stay in bounds and fail only with format errors.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/dibx.h"
#include "support/errors.h"
#include "support/stream.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

using namespace qubo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_qft_" + std::to_string(getpid()) + ".qft";
  {
    TFileStream f(path, TFileStream::Mode::Create);
    f.WriteBuffer(data, static_cast<int64_t>(size));
  }
  TPixelFontManager fonts;
  TPixelFontSection* s = nullptr;
  try {
    s = fonts.LoadFontFile(path);
  } catch (const FormatError&) {
    return 0;
  }
  if (!s) return 0;
  TFontPixelManager glyphs(nullptr, &fonts);
  const std::string face = s->Header().Typeface();
  const int32_t fontSize = s->Header().Size();
  TDIBX colour, mask;
  colour.SetSize(64, 32, 32);
  mask.SetSize(64, 32, 8);
  int drawn = 0;
  for (int32_t i = 0; i < s->GlyphCount() && drawn < 64; ++i) {
    const uint16_t code = s->CodeOf(i);
    TDIBX surface;
    platform::OutlineTextMetric om;
    platform::GlyphMetrics gm;
    fonts.ReadGlyph(face, fontSize, surface, om, gm, code, s->Header().Style());
    try {
      const TFontPixelRef g = glyphs.GetGlyph(code, face, static_cast<uint8_t>(s->Header().Style() | 12), fontSize);
      glyphs.MeasureGlyph(code, face, s->Header().Style(), fontSize);
      TRect r;
      glyphs.PaintGlyph(*g, colour, mask, r, 1, 2, 3, i & 1, i & 2, i % 3, i % 4, rects::Make(i, 0, i + 24, 24));
      ++drawn;
    } catch (const QuboError&) {
      // The standard font is not there for a damaged glyph.
    }
  }
  return 0;
}
