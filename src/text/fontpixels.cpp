/*
 * Turns characters into cached 8-bit coverage glyphs and into measurements, taken from installed
 * platform fonts or, for names not installed, from pixel font sections, with the standard Gothic
 * font as the last resort. Installed fonts are enumerated once, at construction, then filtered and
 * kept one per name. SelectFont keeps a single platform face keyed by the last name, height and
 * style, and asks for outlines at the current antialias level. GetGlyph caches glyphs in 256
 * buckets keyed by the code's low byte and in a most-recently-used list capped at kMaxCached.
 * SelectAbcFont keeps a second face with its own key.
 */
#include "text/fontpixels.h"

#include <algorithm>
#include <cstring>

#include "support/errors.h"
#include "support/sjis.h"
#include "support/textutils.h"
#include "text/glyphstamps.h"
#include "text/packfonts.h"

namespace qubo {

namespace {

// The largest black box taken from the platform (an italic glyph of the largest size fits).
constexpr int64_t kMaxBlackBox = 4 * int64_t{kMaxGlyphSize};

// Levels above 2, and negative levels, all ask for the 8-bit gray format.
platform::GlyphFormat FormatOf(int level) {
  switch (level) {
    case 0: return platform::GlyphFormat::Bitmap;
    case 1: return platform::GlyphFormat::Gray2;
    case 2: return platform::GlyphFormat::Gray4;
    default: return platform::GlyphFormat::Gray8;
  }
}

// 32-bit two's complement difference.
int32_t Sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// Saturates instead of wrapping: 3000000000 becomes INT32_MAX.
int32_t ToI32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Right spacing: what is left of the cell advance after the black box and the left offset.
int32_t RightSpacing(int64_t advance, int64_t width, int64_t left) {
  // Advance 10, width 6, left 2 gives 2. Width 8 with left 3 gives 0, never a negative spacing.
  return width + left < advance ? ToI32(advance - width - left) : 0;
}

}  // namespace

// The sign of the size is kept; only its magnitude is held to kMaxGlyphSize.
int32_t ClampGlyphSize(int32_t size) { return std::clamp(size, -kMaxGlyphSize, kMaxGlyphSize); }
int32_t ClampGlyphBorder(int32_t width) { return std::clamp(width, 0, kMaxGlyphBorder); }
int32_t ClampGlyphShadow(int32_t offset) { return std::clamp(offset, -kMaxGlyphBorder, kMaxGlyphBorder); }

// With a null service the installed list stays empty, so every name goes to the pixel fonts or to
// StandardFont.
TFontPixelManager::TFontPixelManager(platform::GlyphService* service, TPixelFontManager* pixelFonts)
    : service_(service), pixelFonts_(pixelFonts) {
  LoadInstalledFonts();
}

TFontPixelManager::~TFontPixelManager() = default;

void TFontPixelManager::LoadInstalledFonts() {
  if (!service_) return;
  std::vector<platform::InstalledFontInfo> fonts = service_->EnumFonts();
  const bool japanese = service_->JapaneseLocale();
  std::vector<const platform::InstalledFontInfo*> kept;
  for (const auto& f : fonts) {
    // Fonts without bit 4 of pitchAndFamily are skipped, and in a Japanese locale so is every font
    // whose charSet is not 128.
    if (!(f.textMetric.pitchAndFamily & 4)) continue;
    if (japanese && f.logFont.charSet != 128) continue;
    kept.push_back(&f);
  }
  // Sorted by name (ASCII letters without regard to case), the first font of each name kept.
  std::stable_sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) {
    return sjis::AsciiLower(a->logFont.faceName) < sjis::AsciiLower(b->logFont.faceName);
  });
  for (const auto* f : kept) {
    // The sort is stable, so among fonts with equal names the one enumerated first is added. Fonts
    // with empty names are dropped.
    if (f->logFont.faceName.empty() || installed_.Find(f->logFont.faceName)) continue;
    auto item = std::make_unique<TInstalledFont>();
    item->logFont = f->logFont;
    item->textMetric = f->textMetric;
    installed_.AddNamed(f->logFont.faceName, std::move(item));
  }
}

TInstalledFont* TFontPixelManager::FindInstalledFont(std::string_view name) const {
  return static_cast<TInstalledFont*>(installed_.Find(name));
}

uint8_t TFontPixelManager::CharsetOf(std::string_view name) const {
  const TInstalledFont* f = FindInstalledFont(name);
  // Names not installed answer charset 1.
  return f ? f->logFont.charSet : 1;
}

// Appends without clearing, so entries already in the list also suppress same-named pixel fonts.
// Fonts with bit 1 of pitchAndFamily set are left out when fixedOnly is true.
void TFontPixelManager::ListFonts(std::vector<std::string>& list, bool fixedOnly) const {
  for (int i = 0; i < installed_.Count(); ++i) {
    const TInstalledFont* f = Installed(i);
    if (fixedOnly && (f->textMetric.pitchAndFamily & 1)) continue;
    list.push_back(f->Name());
  }
  if (!pixelFonts_) return;
  for (int i = 0; i < pixelFonts_->Count(); ++i) {
    const TPixelFontSection* s = pixelFonts_->Item(i);
    if (!s->Header().Listed()) continue;
    const std::string name = s->Header().Typeface();
    const bool known = std::any_of(list.begin(), list.end(), [&](const std::string& n) { return sjis::EqualsNoCase(n, name); });
    if (!known) list.push_back(name);
  }
}

void TFontPixelManager::KeepStandardFonts() {
  // Runs backwards so each Delete shifts only indices already visited.
  for (int i = installed_.Count() - 1; i >= 0; --i) {
    const std::string& n = Installed(i)->Name();
    if (n != kFontPGothic && n != kFontPMincho && n != kFontGothic && n != kFontMincho) installed_.Delete(i);
  }
}

const TInstalledFont& TFontPixelManager::StandardFont() const {
  const TInstalledFont* f = FindInstalledFont(kFontGothic);
  // MakeGlyph and MeasureGlyph fall back here, so a missing Gothic font makes them throw for any
  // name that neither source knows.
  if (!f) throw QuboError(kNoStandardFont);
  return *f;
}

bool TFontPixelManager::SelectFont(uint16_t code, const std::string& fontName, const TInstalledFont& font,
                                   uint8_t style, int32_t height, int32_t& bufferSize,
                                   platform::GlyphMetrics& metrics, std::vector<uint8_t>* out) {
  bufferSize = 0;
  if (!service_) return false;
  // The face is rebuilt only when the name, the unclamped height or the style changes. If
  // CreateFont fails, the previous face and key stay as they were.
  if (!selected_ || fontName != selName_ || height != selHeight_ || style != selStyle_) {
    platform::LogFont lf = font.logFont;
    lf.height = ClampGlyphSize(height);
    lf.width = 0;
    lf.weight = (style & FS_BOLD) ? 700 : 400;
    lf.italic = (style & FS_ITALIC) ? 1 : 0;
    lf.underline = (style & FS_UNDERLINE) ? 1 : 0;
    lf.strikeOut = (style & FS_STRIKEOUT) ? 1 : 0;
    std::unique_ptr<platform::FontFace> face = service_->CreateFont(lf);
    if (!face) return false;
    face_ = std::move(face);
    metrics_ = face_->Metrics();
    selected_ = true;
    selName_ = fontName;
    selHeight_ = height;
    selStyle_ = style;
  }
  // Counts every outline request, including the bitmap retry.
  ++outlineRequests_;
  int32_t size = face_->GlyphOutline(code, FormatOf(antialias_), metrics, out);
  // A negative size means failure. The level drops to 0 for all later requests, and GetGlyph's
  // cache key follows it.
  if (size < 0) {
    antialias_ = 0;
    ++outlineRequests_;
    size = face_->GlyphOutline(code, platform::GlyphFormat::Bitmap, metrics, out);
    if (size < 0) return false;
  }
  bufferSize = size;
  return true;
}

void TFontPixelManager::FillGlyph(TFontPixel& glyph, const platform::GlyphMetrics& metrics, int32_t bufferSize,
                                  const uint8_t* buffer, uint8_t style) {
  const int64_t w = metrics.blackBoxX;
  int64_t h = metrics.blackBoxY;
  // Gray rows are padded to 4 bytes: a width of 5 gives a row of 8.
  const int64_t row = (w + 3) & ~int64_t{3};
  const int64_t size = std::max(bufferSize, 0);
  // A buffer longer than the black box says carries more rows; a zero-width box has none.
  if (row > 0 && h * row < size) h = size / row;

  // Negative origins are clamped to 0. The top offset is the face's ascent minus the glyph's
  // originY.
  glyph.leftOffset = std::max(0, metrics.originX);
  glyph.topOffset = std::max(0, Sub32(Ascent(), metrics.originY));
  glyph.rightSpacing = RightSpacing(metrics.cellIncX, w, glyph.leftOffset);
  if (style & FS_UNDERLINE) glyph.underlineSize = metrics_.underscoreSize;
  if (style & FS_STRIKEOUT) {
    glyph.strikeoutPosition = Sub32(Ascent(), metrics_.strikeoutPosition);
    glyph.strikeoutSize = static_cast<int32_t>(metrics_.strikeoutSize);
  }

  // The surface is emptied first, so every early return below leaves an empty glyph that still
  // carries its spacing.
  glyph.surface.SetSize(0, 0, 8);
  if (w <= 0 || h <= 0 || w > kMaxBlackBox || h > kMaxBlackBox || !buffer) return;
  glyph.surface.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h), 8);
  uint8_t* top = glyph.surface.Lock(0, 0);
  if (!top) return;
  const int64_t pitch = glyph.surface.Pitch();
  // Each row is cleared over the full pitch, so pixels that the buffer does not cover stay 0.
  for (int64_t y = 0; y < h; ++y) std::memset(top + y * pitch, 0, static_cast<size_t>(pitch));
  if (antialias_ > 0) {
    const auto& table = CoverageTable(antialias_);
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* out = top + y * pitch;
      const int64_t at = y * row;
      // Only the bytes the buffer holds are read. With size 40, row 8 and width 5, row 4 reads 5
      // bytes and row 5 reads none.
      const int64_t n = std::clamp<int64_t>(size - at, 0, w);
      for (int64_t x = 0; x < n; ++x) out[x] = table[buffer[at + x]];
    }
  } else {
    // Bitmap rows are padded to 32 bits, most significant bit first: a width of 10 gives 4 bytes a
    // row.
    const int64_t bitRow = (w + 31) / 32 * 4;
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* out = top + y * pitch;
      const int64_t at = y * bitRow;
      for (int64_t x = 0; x < w; ++x) {
        const int64_t byte = at + x / 8;
        if (byte < size && (buffer[byte] >> (7 - x % 8)) & 1) out[x] = 255;
      }
    }
  }
}

TFontPixelRef TFontPixelManager::MakeGlyph(uint16_t code, const std::string& fontName, uint8_t style, int32_t size) {
  auto g = std::make_shared<TFontPixel>();
  g->code = code;
  g->fontName = fontName;
  g->size = size;
  g->style = style;
  g->antialias = antialias_;

  const TInstalledFont* font = FindInstalledFont(fontName);
  // Names not installed are tried in the pixel fonts first. If that fails, the glyph is drawn from
  // the standard font under the asked-for name.
  if (!font) {
    platform::OutlineTextMetric om;
    platform::GlyphMetrics gm;
    if (pixelFonts_ && pixelFonts_->ReadGlyph(fontName, size, g->surface, om, gm, code, style)) {
      g->leftOffset = std::max(0, gm.originX);
      g->topOffset = std::max(0, Sub32(om.tm.ascent, gm.originY));
      g->rightSpacing = RightSpacing(gm.cellIncX, gm.blackBoxX, g->leftOffset);
      if (style & FS_UNDERLINE) g->underlineSize = om.underscoreSize;
      if (style & FS_STRIKEOUT) {
        g->strikeoutPosition = Sub32(om.tm.ascent, om.strikeoutPosition);
        g->strikeoutSize = static_cast<int32_t>(om.strikeoutSize);
      }
      return g;
    }
    g->surface.SetSize(0, 0, 8);
    font = &StandardFont();
  }
  int32_t bufferSize = 0;
  platform::GlyphMetrics gm;
  buffer_.clear();
  if (SelectFont(code, font->Name(), *font, style, size, bufferSize, gm, &buffer_)) {
    if (bufferSize > 0) {
      // The copy never reads past buffer_, even if the reported size is larger.
      const int64_t n = std::min<int64_t>(bufferSize, static_cast<int64_t>(buffer_.size()));
      FillGlyph(*g, gm, static_cast<int32_t>(n), buffer_.data(), style);
    } else {
      // A zero-size outline, with no pixels, still gets the character's advance as its right
      // spacing.
      g->rightSpacing = face_->TextWidth(CharFromCode(code));
    }
  }
  // The level the glyph was really made at (lower when the gray formats failed).
  g->antialias = antialias_;
  return g;
}

TFontPixelRef TFontPixelManager::GetGlyph(uint16_t code, const std::string& fontName, uint8_t style, int32_t size) {
  // The key includes the current antialias level, so glyphs made at another level are made again.
  std::vector<TFontPixel*>& bucket = buckets_[code & 0xFF];
  for (TFontPixel* g : bucket) {
    if (g->code == code && g->size == size && g->style == style && g->antialias == antialias_ &&
        g->fontName == fontName) {
      // Moves the glyph's list node to the front. Its stored iterator stays valid because splice
      // keeps nodes.
      used_.splice(used_.begin(), used_, g->used_);
      return *g->used_;
    }
  }
  // Made before it is cached, so a failure leaves nothing behind.
  TFontPixelRef made = MakeGlyph(code, fontName, style, size);
  used_.push_front(made);
  made->used_ = used_.begin();
  buckets_[made->code & 0xFF].push_back(made.get());
  // The oldest glyph is removed from its bucket and the list together, so the two never disagree.
  if (used_.size() > kMaxCached) {
    TFontPixel* old = used_.back().get();
    auto& b = buckets_[old->code & 0xFF];
    b.erase(std::find(b.begin(), b.end(), old));
    used_.pop_back();  // callers holding it keep it alive
  }
  return made;
}

TGlyphMeasure TFontPixelManager::MeasureGlyph(uint16_t code, const std::string& fontName, uint8_t style,
                                              int32_t size) {
  TGlyphMeasure r;
  // The height is always the requested size.
  r.height = size;
  const TInstalledFont* font = FindInstalledFont(fontName);
  if (!font) {
    platform::OutlineTextMetric om;
    platform::GlyphMetrics gm;
    if (pixelFonts_ && pixelFonts_->GlyphMetricsOf(fontName, size, om, gm, code, style)) {
      r.left = gm.originX;
      r.width = ToI32(gm.blackBoxX);
      r.right = RightSpacing(gm.cellIncX, r.width, r.left);
      return r;
    }
    font = &StandardFont();
  }
  int32_t bufferSize = 0;
  platform::GlyphMetrics gm;
  if (!SelectFont(code, font->Name(), *font, style, size, bufferSize, gm)) {
    // A failed selection answers a fixed width of 16.
    r.width = 16;
    return r;
  }
  if (bufferSize > 0) {
    r.left = std::max(0, gm.originX);
    r.width = ToI32(gm.blackBoxX);
    r.right = RightSpacing(gm.cellIncX, r.width, r.left);
  } else {
    r.right = face_->TextWidth(CharFromCode(code));
  }
  return r;
}

bool TFontPixelManager::SelectAbcFont(const std::string& name, uint8_t style, int32_t size) {
  // The last request is remembered even when it failed, so a repeated failing request returns
  // false without calling the service.
  if (abcTried_ && abcName_ == name && abcStyle_ == style && abcSize_ == size) return abcFace_ != nullptr;
  abcTried_ = true;
  abcName_ = name;
  abcStyle_ = style;
  abcSize_ = size;
  abcFace_.reset();
  if (!service_) return false;
  platform::LogFont lf;
  const TInstalledFont* font = FindInstalledFont(name);
  if (font) lf = font->logFont;
  // Names not installed use a default LogFont carrying only the name, charset 1, size and style.
  lf.faceName = name;
  lf.charSet = CharsetOf(name);
  lf.height = ClampGlyphSize(size);
  lf.width = 0;
  lf.weight = (style & FS_BOLD) ? 700 : 400;
  lf.italic = (style & FS_ITALIC) ? 1 : 0;
  lf.underline = (style & FS_UNDERLINE) ? 1 : 0;
  lf.strikeOut = (style & FS_STRIKEOUT) ? 1 : 0;
  abcFace_ = service_->CreateFont(lf);
  return abcFace_ != nullptr;
}

}  // namespace qubo
