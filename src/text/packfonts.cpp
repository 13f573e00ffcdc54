/*
 * Loads pixel font files and serves glyph bitmaps from them. Open checks the magic and the header,
 * inflates the compressed index into a size-capped sink, and builds a 65536-entry map from
 * character code to record index. The stream stays open so that ReadBitmap can seek to each
 * glyph's bitmap later. TPixelFontManager keeps one section per key of typeface, size and style,
 * and refuses a file whose name or key it already holds. Its lookups find a section by key and
 * then read from it.
 */
#include "text/packfonts.h"

#include <algorithm>
#include <cstring>

#include "render/dibx.h"
#include "storage/vrfiles.h"
#include "storage/zlibs.h"
#include "support/errors.h"
#include "support/sjis.h"
#include "support/stream.h"

namespace qubo {

namespace {

// Keeps the first `cap` bytes written and counts the rest, so that an index can be inflated
// whole without holding more than its entries.
class CappedSink : public TStream {
 public:
  // Write keeps bytes only until cap_ is reached but always reports the full count, so the
  // decompressor sees success. With cap 36, two writes of 30 keep 30 and then 6, and the total
  // becomes 60.
  explicit CappedSink(int64_t cap) : cap_(cap) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t keep = std::clamp<int64_t>(cap_ - static_cast<int64_t>(kept_.size()), 0, count);
    const auto* p = static_cast<const uint8_t*>(buffer);
    kept_.insert(kept_.end(), p, p + keep);
    total_ += count;
    return count;
  }
  // Ignores its arguments and reports the number of bytes written so far.
  int64_t Seek(int64_t, SeekOrigin) override { return total_; }
  int64_t GetSize() override { return total_; }
  std::vector<uint8_t>& Kept() { return kept_; }
  int64_t Total() const { return total_; }

 private:
  int64_t cap_;
  int64_t total_ = 0;
  std::vector<uint8_t> kept_;
};

}  // namespace

TPixelFontSection::TPixelFontSection() = default;
TPixelFontSection::~TPixelFontSection() = default;

// The member fields are overwritten as the checks go. A failure raises FormatError and can leave
// the section partly filled.
void TPixelFontSection::Open(const std::string& fileName) {
  fileName_ = fileName;
  // The error text is the file name, a line break, and the damaged-font message.
  const std::string damaged = fileName + "\r\n" + kQftDamaged;
  file_ = std::make_unique<TFileStream>(fileName, TFileStream::Mode::OpenRead);
  TStream& f = *file_;
  fileSize_ = f.GetSize();

  char magic[kQftMagicSize] = {};
  if (f.Read(magic, kQftMagicSize) != kQftMagicSize) throw FormatError(damaged);
  // strnlen keeps the comparison inside the 14 bytes read, and anything after the first NUL is
  // ignored.
  if (std::string(magic, strnlen(magic, sizeof magic)) != "QuboPixelFont") throw FormatError(damaged);
  if (f.Read(header_.bytes.data(), kQftHeaderSize) != kQftHeaderSize) throw FormatError(damaged);
  metrics_ = header_.Metrics();

  const int64_t n = header_.IndexSize();
  const int64_t count = header_.GlyphCount();
  bitmapBase_ = kQftIndexStart + n;
  // The compressed index must fit between the header and the end of the file. The check is done by
  // subtraction, so it cannot overflow.
  if (n > fileSize_ - kQftIndexStart) throw FormatError(damaged);

  // The code map is reset before the early return, so an empty font answers -1 for every code.
  codeMap_.assign(65536, kNoGlyph);
  glyphs_.clear();
  codes_.clear();
  // A font without an index is valid only when it claims no glyphs.
  if (n == 0) {
    if (count > 0) throw FormatError(damaged);
    return;
  }
  TKoMemoryStream packed;
  packed.SetSize(n);
  f.Seek(kQftIndexStart, SeekOrigin::Begin);
  if (f.Read(packed.Memory(), n) != n) throw FormatError(damaged);
  packed.SetPosition(0);
  // Only the entries the header counts are kept, however far the stream inflates (which the
  // compressed size bounds).
  CappedSink index(count * kQftIndexEntrySize);
  // Any decompression error is reported as the damaged-font error.
  try {
    DecompressTo(packed, index);
  } catch (const QuboError&) {
    throw FormatError(damaged);
  }
  // The index must inflate to at least count entries. Bytes beyond that were already dropped by
  // the sink.
  if (index.Total() < count * kQftIndexEntrySize) throw FormatError(damaged);
  glyphs_.resize(static_cast<size_t>(count));
  codes_.resize(static_cast<size_t>(count));
  const uint8_t* p = index.Kept().data();
  // Decodes the 18-byte entries in order. When two entries share a code, the later index
  // overwrites the map entry.
  for (int64_t i = 0; i < count; ++i, p += kQftIndexEntrySize) {
    uint16_t code;
    DecodeIndexEntry(p, code, glyphs_[static_cast<size_t>(i)]);
    codes_[static_cast<size_t>(i)] = code;
    // Glyphs past 0xFFFE cannot be named by the 16-bit map; 0xFFFF means none.
    if (i < kNoGlyph) codeMap_[code] = static_cast<uint16_t>(i);
  }
}

// Returns everything after the index up to the end of the file. The result shrinks to what the
// read actually delivered, and a negative read gives an empty vector.
std::vector<uint8_t> TPixelFontSection::StoredBitmaps() {
  std::vector<uint8_t> out;
  if (!file_ || bitmapBase_ >= fileSize_) return out;
  out.resize(static_cast<size_t>(fileSize_ - bitmapBase_));
  file_->Seek(bitmapBase_, SeekOrigin::Begin);
  out.resize(static_cast<size_t>(std::max<int64_t>(file_->Read(out.data(), static_cast<int64_t>(out.size())), 0)));
  return out;
}

// A glyph with no bitmap bytes counts as inside whatever its offset. Otherwise, with file size
// 1000, base 400, offset 500 and an 8x10 glyph, start is 900 and the 80 bytes fit into the
// remaining 100.
bool TPixelFontSection::BitmapInside(int32_t index) const {
  if (index < 0 || index >= GlyphCount()) return false;
  const QftGlyphRecord& g = Glyph(index);
  const int64_t bytes = QftBitmapBytes(g);
  if (bytes == 0 || g.width == 0) return true;
  const int64_t start = bitmapBase_ + int64_t{g.offset};
  return start <= fileSize_ && bytes <= fileSize_ - start;
}

// Fills in the metrics whenever the code has a record, even when the bitmap turns out damaged. The
// surface is emptied first, so every failure leaves it empty.
TPixelFontSection::Bitmap TPixelFontSection::ReadBitmap(uint16_t code, TCustomDIBX& surface,
                                                        platform::GlyphMetrics& metrics) {
  const int32_t index = GlyphIndexOf(code);
  if (!file_ || index < 0) return Bitmap::Missing;
  const QftGlyphRecord& g = Glyph(index);
  metrics = g.Metrics();
  surface.SetSize(0, 0, 8);
  if (!BitmapInside(index)) return Bitmap::Damaged;
  // A glyph with no area, a blank one for example, is Ok with an empty surface.
  if (g.width == 0 || g.height == 0) return Bitmap::Ok;
  // Stored rows are padded to a multiple of 4, and only the first width bytes of each row are
  // copied.
  const int64_t row = QftRowBytes(g.width);
  const int64_t bytes = row * g.height;
  rowBuffer_.resize(static_cast<size_t>(bytes));
  file_->Seek(bitmapBase_ + int64_t{g.offset}, SeekOrigin::Begin);
  if (file_->Read(rowBuffer_.data(), bytes) != bytes) return Bitmap::Damaged;
  surface.SetSize(g.width, g.height, 8);
  uint8_t* top = surface.Lock(0, 0);
  // The copy below needs a locked 8-bit surface; otherwise the surface is emptied again.
  if (!top || surface.BitCount() != 8) {
    surface.SetSize(0, 0, 8);
    return Bitmap::Damaged;
  }
  const int64_t pitch = surface.Pitch();
  // Stored bottom row first.
  for (int64_t y = 0; y < g.height; ++y)
    std::memcpy(top + (g.height - 1 - y) * pitch, rowBuffer_.data() + y * row, static_cast<size_t>(g.width));
  surface.Unlock();
  return Bitmap::Ok;
}

// TPixelFontManager

TPixelFontManager::TPixelFontManager() = default;
TPixelFontManager::~TPixelFontManager() = default;

// Checks the file name before opening, and the key only after Open. A second file with an existing
// key is therefore read and then dropped with its stream.
TPixelFontSection* TPixelFontManager::LoadFontFile(const std::string& fileName) {
  for (int i = 0; i < sections_.Count(); ++i)
    if (sjis::EqualsNoCase(Item(i)->FileName(), fileName)) return nullptr;
  auto section = std::make_unique<TPixelFontSection>();
  // A FormatError passes through unchanged, while other errors become the damaged-font error for
  // this file name.
  try {
    section->Open(fileName);
  } catch (const FormatError&) {
    throw;
  } catch (const QuboError&) {
    // A file that cannot be opened or read counts as a damaged font.
    throw FormatError(fileName + "\r\n" + kQftDamaged);
  }
  const std::string key = section->Key();
  if (sections_.Find(key)) return nullptr;
  // The collection takes ownership, and the pointer stays valid while the section is registered.
  return static_cast<TPixelFontSection*>(sections_.AddNamed(key, std::move(section)));
}

// The path from RealPath is kept only when a section is registered. A null result or an exception
// releases it.
TPixelFontSection* TPixelFontManager::LoadGameFont(TVrFileManager& files, std::string_view name) {
  const std::string path = files.RealPath(name);
  if (path.empty()) return nullptr;
  TPixelFontSection* section = nullptr;
  try {
    section = LoadFontFile(path);
  } catch (...) {
    files.ReleasePath(name);
    throw;
  }
  if (!section) files.ReleasePath(name);
  return section;
}

// QftKey drops every style bit above bit 1, so styles 3 and 7 find the same section.
TPixelFontSection* TPixelFontManager::FindSection(std::string_view typeface, int32_t size, uint8_t style) const {
  return static_cast<TPixelFontSection*>(sections_.Find(QftKey(typeface, size, style)));
}

// Answers true only for a bitmap read as Ok. The font metrics are written as soon as the section
// is found, even when the glyph is missing.
bool TPixelFontManager::ReadGlyph(std::string_view typeface, int32_t size, TCustomDIBX& surface,
                                  platform::OutlineTextMetric& metrics, platform::GlyphMetrics& glyph, uint16_t code,
                                  uint8_t style) {
  TPixelFontSection* s = FindSection(typeface, size, style);
  if (!s) return false;
  metrics = s->Metrics();
  return s->ReadBitmap(code, surface, glyph) == TPixelFontSection::Bitmap::Ok;
}

// Answers from the loaded index alone and never reads the file.
bool TPixelFontManager::GlyphMetricsOf(std::string_view typeface, int32_t size, platform::OutlineTextMetric& metrics,
                                       platform::GlyphMetrics& glyph, uint16_t code, uint8_t style) const {
  TPixelFontSection* s = FindSection(typeface, size, style);
  if (!s) return false;
  const int32_t index = s->GlyphIndexOf(code);
  if (index < 0) return false;
  metrics = s->Metrics();
  glyph = s->Glyph(index).Metrics();
  return true;
}

}  // namespace qubo
