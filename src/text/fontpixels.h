#pragma once
// Glyphs: 8-bit coverage bitmaps of characters, made from installed outline fonts (through
// the platform's glyph service) or read from pixel fonts, cached, measured and painted with
// colour, border, shadow, underline and strike-out into a colour surface and its mask.

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/glyphs.h"
#include "render/dibx.h"
#include "render/rect.h"
#include "support/hash.h"

namespace qubo {

class TPixelFontManager;

// "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝"
inline constexpr const char* kFontGothic = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
inline constexpr const char* kFontPGothic = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
inline constexpr const char* kFontMincho = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";
inline constexpr const char* kFontPMincho = "\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9";
// "標準フォントがインストールされていません"
inline constexpr const char* kNoStandardFont =
    "\x95\x57\x8F\x80\x83\x74\x83\x48\x83\x93\x83\x67\x82\xAA\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5B\x83\x8B"
    "\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";

// Bounds on what scripts may ask for, applied before anything is sized by them: font sizes
// within ±1024 pixels, border widths within 0..256, shadow offsets within ±256.
inline constexpr int32_t kMaxGlyphSize = 1024;
inline constexpr int32_t kMaxGlyphBorder = 256;
int32_t ClampGlyphSize(int32_t size);
int32_t ClampGlyphBorder(int32_t width);
int32_t ClampGlyphShadow(int32_t offset);

// Style bits of a glyph.
enum : uint8_t { FS_BOLD = 1, FS_ITALIC = 2, FS_UNDERLINE = 4, FS_STRIKEOUT = 8 };

class TFontPixel {
 public:
  TFontPixel() { surface.SetSize(0, 0, 8); }
  TFontPixel(const TFontPixel&) = delete;
  TFontPixel& operator=(const TFontPixel&) = delete;

  int32_t Width() const { return surface.Width(); }
  int32_t Height() const { return surface.Height(); }

  TDIBX surface;  // 8-bit coverage, top row first; empty for a blank
  uint16_t code = 0;
  std::string fontName;
  int32_t size = 0;
  uint8_t style = 0;
  int32_t antialias = 0;
  int32_t leftOffset = 0;
  int32_t topOffset = 0;
  int32_t underlineSize = 0;
  int32_t strikeoutPosition = 0;
  int32_t strikeoutSize = 0;
  int32_t rightSpacing = 0;

 private:
  friend class TFontPixelManager;
  std::list<std::shared_ptr<TFontPixel>>::iterator used_;
  // The character's ABC widths in the glyph's font, asked once when painting first needs them.
  mutable bool abcKnown_ = false;
  mutable bool abcValid_ = false;
  mutable platform::AbcWidth abc_;
};

// A glyph as callers hold it: the cache may drop its own reference at any time, the glyph
// lives on while a caller keeps one.
using TFontPixelRef = std::shared_ptr<TFontPixel>;

class TInstalledFont : public THashCollectionItem {
 public:
  std::string DefaultDisplayName() const override { return "TInstalledFont"; }
  platform::LogFont logFont;
  platform::TextMetric textMetric;
};

struct TGlyphMeasure {
  int32_t height = 0, width = 0, left = 0, right = 0;
  int32_t Advance() const { return width + left + right; }
};

class TFontPixelManager {
 public:
  static constexpr int kBuckets = 256;
  static constexpr size_t kMaxCached = 256;

  // service: the installed fonts (null: none); pixelFonts: the pixel font files (null: none).
  // Both must outlive the manager.
  TFontPixelManager(platform::GlyphService* service, TPixelFontManager* pixelFonts);
  ~TFontPixelManager();
  TFontPixelManager(const TFontPixelManager&) = delete;
  TFontPixelManager& operator=(const TFontPixelManager&) = delete;

  // The cached or a newly made glyph; never null, its surface may be empty. Raises QuboError
  // "標準フォントがインストールされていません" when the glyph must come from the standard font
  // and it is not installed.
  TFontPixelRef GetGlyph(uint16_t code, const std::string& fontName, uint8_t style, int32_t size);
  TGlyphMeasure MeasureGlyph(uint16_t code, const std::string& fontName, uint8_t style, int32_t size);
  // Draws a glyph into cell: colours a (shadow), b (border) and c are pixel values of s; d is
  // the shadow offset, w the border width. r receives the touched rectangle (unclipped).
  void PaintGlyph(const TFontPixel& glyph, TCustomDIBX& s, TCustomDIBX& m, TRect& r, uint32_t a, uint32_t b,
                  uint32_t c, bool last, bool first, int32_t d, int32_t w, const TRect& cell);

  TInstalledFont* FindInstalledFont(std::string_view name) const;
  uint8_t CharsetOf(std::string_view name) const;
  void ListFonts(std::vector<std::string>& list, bool fixedOnly) const;
  void KeepStandardFonts();
  int InstalledCount() const { return installed_.Count(); }
  TInstalledFont* Installed(int i) const { return installed_.ItemAs<TInstalledFont>(i); }

  // tmAscent of the selected font (0 before one is selected).
  int32_t Ascent() const { return selected_ ? metrics_.tm.ascent : 0; }
  int Antialias() const { return antialias_; }
  void SetAntialias(int level) { antialias_ = level < 0 ? 0 : level > 3 ? 3 : level; }

  // Selects the font (when name, height or style changed) and asks the outline size of code
  // at the current level, falling to level 0 for good when the gray formats fail. With out
  // given, the outline itself comes with the same request.
  bool SelectFont(uint16_t code, const std::string& fontName, const TInstalledFont& font, uint8_t style,
                  int32_t height, int32_t& bufferSize, platform::GlyphMetrics& metrics,
                  std::vector<uint8_t>* out = nullptr);
  // Turns an outline buffer of the current level into the glyph's coverage and offsets.
  void FillGlyph(TFontPixel& glyph, const platform::GlyphMetrics& metrics, int32_t bufferSize,
                 const uint8_t* buffer, uint8_t style);

  size_t CachedCount() const { return used_.size(); }
  // How many outline requests went to the platform (a measure for tests and benchmarks).
  uint64_t OutlineRequests() const { return outlineRequests_; }

 private:
  void LoadInstalledFonts();
  const TInstalledFont& StandardFont() const;
  bool SelectAbcFont(const std::string& name, uint8_t style, int32_t size);
  TFontPixelRef MakeGlyph(uint16_t code, const std::string& fontName, uint8_t style, int32_t size);

  platform::GlyphService* service_;
  TPixelFontManager* pixelFonts_;
  std::array<std::vector<TFontPixel*>, kBuckets> buckets_;
  std::list<TFontPixelRef> used_;  // most recent first
  int antialias_ = 3;

  // The selected font.
  std::unique_ptr<platform::FontFace> face_;
  bool selected_ = false;
  std::string selName_;
  int32_t selHeight_ = 0;
  uint8_t selStyle_ = 0;
  platform::OutlineTextMetric metrics_;

  // The font of the ABC widths.
  std::unique_ptr<platform::FontFace> abcFace_;
  std::string abcName_;
  uint8_t abcStyle_ = 0;
  int32_t abcSize_ = 0;
  bool abcTried_ = false;

  class InstalledFonts : public THashCollection {
   protected:
    std::unique_ptr<THashCollectionItem> NewItem() override { return std::make_unique<TInstalledFont>(); }
  };
  InstalledFonts installed_;
  std::vector<uint8_t> buffer_;
  uint64_t outlineRequests_ = 0;
};

}  // namespace qubo
