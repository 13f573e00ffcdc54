/*
 * Implements the fake face and service. CreateFont logs every request and hands out a FakeFace
 * holding a reference to the service's stats and a copy of its options. Outline calls therefore
 * add to the service's counters, while later option changes reach only faces made afterwards. All
 * metrics and pixels follow from the requested height and the character code.
 */
#include "fakeglyphs.h"

#include <cstdlib>

namespace qubo::testfonts {

// For example, code 0x41 at (1, 2) with maximum 16 gives (1 + 4 + 65) mod 17 = 2.
int FakeGray(uint32_t code, int x, int y, int maximum) { return static_cast<int>((x + 2 * y + code) % (maximum + 1)); }

FakeFace::FakeFace(const platform::LogFont& lf, FakeStats& stats, const FakeOptions& options)
    : height(lf.height == 0 ? 16 : std::abs(lf.height)), stats_(stats), options_(options) {
  metrics_.tm.height = height;
  metrics_.tm.ascent = height * 3 / 4;
  metrics_.tm.descent = height - height * 3 / 4;
  metrics_.tm.weight = lf.weight;
  metrics_.tm.pitchAndFamily = 4 | 1;
  metrics_.tm.charSet = lf.charSet;
  metrics_.underscoreSize = 2;
  metrics_.strikeoutSize = 1;
  metrics_.strikeoutPosition = height / 3;
}

int32_t FakeFace::GlyphOutline(uint32_t code, platform::GlyphFormat format, platform::GlyphMetrics& m,
                               std::vector<uint8_t>* out) {
  ++stats_.outlines;
  const bool gray = format != platform::GlyphFormat::Bitmap;
  // Fails before m is touched, though the call is still counted.
  if ((gray && options_.grayFails) || (!gray && options_.bitmapFails)) return -1;
  const int32_t box = std::max(1, height / 2);
  m = platform::GlyphMetrics{};
  // At height 16, the advance is 11 for a single byte and 16 for a pair.
  m.cellIncX = static_cast<int16_t>(code > 0xFF ? height : height / 2 + 3);
  if (code == 0x20) {
    m.blackBoxX = m.blackBoxY = 1;
    if (out) out->clear();
    return 0;
  }
  m.blackBoxX = m.blackBoxY = static_cast<uint32_t>(box);
  m.originX = 1;
  m.originY = metrics_.tm.ascent - 1;
  // Rows are padded to 4 bytes; a gray pixel takes a byte and a 1-bit pixel a bit. Height 16 gives
  // an 8 × 8 box: gray rows of 8 bytes, 64 in all, and bitmap rows of 4 bytes, 32 in all.
  const int32_t row = gray ? (box + 3) / 4 * 4 : (box + 31) / 32 * 4;
  const int32_t size = row * box;
  // With no buffer, only the size is reported.
  if (out) {
    out->assign(static_cast<size_t>(size), 0);
    const int maximum = format == platform::GlyphFormat::Gray2 ? 4 : format == platform::GlyphFormat::Gray4 ? 16 : 64;
    for (int y = 0; y < box; ++y)
      for (int x = 0; x < box; ++x) {
        if (gray)
          (*out)[static_cast<size_t>(y * row + x)] = static_cast<uint8_t>(FakeGray(code, x, y, maximum));
        else if ((x + y) % 2 == 0)
          (*out)[static_cast<size_t>(y * row + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
  }
  return size;
}

bool FakeFace::CharAbcWidths(uint32_t, platform::AbcWidth& out) {
  out = options_.abc;
  return true;
}

int32_t FakeFace::TextWidth(std::string_view text) { return static_cast<int32_t>(text.size()) * (height / 2); }

std::vector<platform::InstalledFontInfo> FakeGlyphService::EnumFonts() {
  std::vector<platform::InstalledFontInfo> out;
  for (const Font& f : fonts_) {
    platform::InstalledFontInfo i;
    i.logFont.faceName = f.name;
    i.logFont.charSet = f.charSet;
    i.textMetric.charSet = f.charSet;
    i.textMetric.pitchAndFamily = f.pitchAndFamily;
    out.push_back(i);
  }
  return out;
}

std::unique_ptr<platform::FontFace> FakeGlyphService::CreateFont(const platform::LogFont& request) {
  stats.requests.push_back(request);
  // A failed creation is logged in requests but not counted in created.
  if (options.createFails) return nullptr;
  ++stats.created;
  return std::make_unique<FakeFace>(request, stats, options);
}

}  // namespace qubo::testfonts
