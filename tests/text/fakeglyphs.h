#pragma once
// A glyph service with made-up, deterministic fonts for the glyph manager's tests: no font
// of the machine is used.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/glyphs.h"

namespace qubo::testfonts {

struct FakeStats {
  int created = 0;       // fonts made
  int outlines = 0;      // outline requests
  std::vector<platform::LogFont> requests;
};

struct FakeOptions {
  bool grayFails = false;    // gray formats answer -1
  bool bitmapFails = false;  // the 1-bit format answers -1 too
  bool createFails = false;  // no font can be made
  platform::AbcWidth abc{1, 6, 1};
};

// Every character but the space has a black box of (h / 2) × (h / 2) for a font of height h
// (at least 1 × 1), origin (1, ascent - 1), advance h / 2 + 3 for single bytes and h for
// double bytes; ascent is h × 3 / 4. A gray pixel (x, y) is (x + 2y + code) mod (maximum +
// 1); a 1-bit pixel is set when x + y is even. The space (0x20) is blank, its text width h / 2.
class FakeFace : public platform::FontFace {
 public:
  FakeFace(const platform::LogFont& lf, FakeStats& stats, const FakeOptions& options);
  const platform::OutlineTextMetric& Metrics() const override { return metrics_; }
  int32_t GlyphOutline(uint32_t code, platform::GlyphFormat format, platform::GlyphMetrics& metrics,
                       std::vector<uint8_t>* out) override;
  bool CharAbcWidths(uint32_t code, platform::AbcWidth& out) override;
  int32_t TextWidth(std::string_view text) override;

  int32_t height;

 private:
  platform::OutlineTextMetric metrics_;
  FakeStats& stats_;
  FakeOptions options_;
};

class FakeGlyphService : public platform::GlyphService {
 public:
  // fonts: face names (code page 932) with their character set, pitch and family byte.
  struct Font {
    std::string name;
    uint8_t charSet = 128;
    uint8_t pitchAndFamily = 4 | 1;
  };
  explicit FakeGlyphService(std::vector<Font> fonts, bool japanese = true) : fonts_(std::move(fonts)), japanese_(japanese) {}
  std::vector<platform::InstalledFontInfo> EnumFonts() override;
  std::unique_ptr<platform::FontFace> CreateFont(const platform::LogFont& request) override;
  bool JapaneseLocale() const override { return japanese_; }

  FakeStats stats;
  FakeOptions options;

 private:
  std::vector<Font> fonts_;
  bool japanese_;
};

// The gray value the fake face gives pixel (x, y) of code at a format's maximum.
int FakeGray(uint32_t code, int x, int y, int maximum);

}  // namespace qubo::testfonts
