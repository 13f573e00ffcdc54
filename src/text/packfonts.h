#pragma once
// Pixel fonts: ready-made coverage bitmaps of one typeface at one size and style, read from
// ".qft" files. TPixelFontManager registers the files (one section per file, named by its
// key) and reads glyphs out of them on demand; each section keeps its file open.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/glyphs.h"
#include "support/hash.h"
#include "text/qftformat.h"

namespace qubo {

class TCustomDIBX;
class TStream;
class TVrFileManager;

class TPixelFontSection : public THashCollectionItem {
 public:
  static constexpr uint16_t kNoGlyph = 0xFFFF;
  enum class Bitmap { Ok, Missing, Damaged };

  TPixelFontSection();
  ~TPixelFontSection() override;
  std::string DefaultDisplayName() const override { return "TPixelFontSection"; }

  // Reads and checks the whole file apart from the bitmaps (FormatError with the file name
  // and the damaged-file message). The file stays open.
  void Open(const std::string& fileName);

  const std::string& FileName() const { return fileName_; }
  const QftHeader& Header() const { return header_; }
  const platform::OutlineTextMetric& Metrics() const { return metrics_; }
  std::string Key() const { return QftKey(header_.Typeface(), header_.Size(), header_.Style()); }
  int64_t BitmapBase() const { return bitmapBase_; }
  int64_t FileSize() const { return fileSize_; }

  // Index of the glyph record of a code (the later index entry wins), or -1.
  int32_t GlyphIndexOf(uint16_t code) const {
    const uint16_t i = codeMap_.empty() ? kNoGlyph : codeMap_[code];
    return i == kNoGlyph ? -1 : i;
  }
  int32_t GlyphCount() const { return static_cast<int32_t>(glyphs_.size()); }
  const QftGlyphRecord& Glyph(int32_t index) const { return glyphs_[static_cast<size_t>(index)]; }
  // The character code of index entry `index`.
  uint16_t CodeOf(int32_t index) const { return codes_[static_cast<size_t>(index)]; }
  // The stored bytes after the index (the bitmap area), as the file holds them.
  std::vector<uint8_t> StoredBitmaps();
  // Whether the stored bitmap of a glyph lies wholly inside the file.
  bool BitmapInside(int32_t index) const;
  // Makes surface the glyph's 8-bit coverage (top row first). A glyph without a bitmap
  // inside the file answers Damaged and leaves the surface empty.
  Bitmap ReadBitmap(uint16_t code, TCustomDIBX& surface, platform::GlyphMetrics& metrics);

 private:
  std::unique_ptr<TStream> file_;
  std::string fileName_;
  QftHeader header_;
  platform::OutlineTextMetric metrics_;
  std::vector<uint16_t> codeMap_;  // 65536 entries once open
  std::vector<QftGlyphRecord> glyphs_;
  std::vector<uint16_t> codes_;
  int64_t bitmapBase_ = kQftIndexStart;
  int64_t fileSize_ = 0;
  std::vector<uint8_t> rowBuffer_;
};

class TPixelFontManager {
 public:
  TPixelFontManager();
  ~TPixelFontManager();
  TPixelFontManager(const TPixelFontManager&) = delete;
  TPixelFontManager& operator=(const TPixelFontManager&) = delete;

  // Registers a pixel font file (host path). Answers none for a file registered before
  // (name compared without regard to case) or a font whose key exists; raises FormatError
  // for a damaged file, which is then not registered.
  TPixelFontSection* LoadFontFile(const std::string& fileName);
  // Offers a game file: its real path from the file system, released again when the font
  // is not kept (a duplicate or a damaged file).
  TPixelFontSection* LoadGameFont(TVrFileManager& files, std::string_view name);

  // By key; only style bits 0 and 1 count.
  TPixelFontSection* FindSection(std::string_view typeface, int32_t size, uint8_t style) const;
  bool ReadGlyph(std::string_view typeface, int32_t size, TCustomDIBX& surface, platform::OutlineTextMetric& metrics,
                 platform::GlyphMetrics& glyph, uint16_t code, uint8_t style);
  bool GlyphMetricsOf(std::string_view typeface, int32_t size, platform::OutlineTextMetric& metrics,
                      platform::GlyphMetrics& glyph, uint16_t code, uint8_t style) const;

  int Count() const { return sections_.Count(); }
  TPixelFontSection* Item(int index) const {
    return index >= 0 && index < sections_.Count() ? sections_.ItemAs<TPixelFontSection>(index) : nullptr;
  }

 private:
  class Sections : public THashCollection {
   protected:
    std::unique_ptr<THashCollectionItem> NewItem() override { return std::make_unique<TPixelFontSection>(); }
  };
  Sections sections_;
};

}  // namespace qubo
