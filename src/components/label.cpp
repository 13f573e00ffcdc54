// Captions (TQuboLabel) and image captions (TQuboCGLabel): layout, drawing, properties and
// records.

#include "components/label.h"

#include <algorithm>
#include <cmath>

#include "components/image.h"
#include "components/imagecommon.h"
#include "components/kinds.h"
#include "scene/baselist.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/sjis.h"
#include "text/fontpixels.h"

namespace qubo {

using namespace imagecommon;

// Each maker answers the object the scene's New builds for that class.
TQuboObject* MakeLabel(TQuboBaseList& scene) { return scene.New<TQuboLabel>(); }
TQuboObject* MakeCGLabel(TQuboBaseList& scene) { return scene.New<TQuboCGLabel>(); }

namespace {

// Clamps a 64-bit result into int32 so that measured sizes saturate instead of wrapping:
// 3000000000 becomes 2147483647.
int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The character at i (one byte, or a lead and a trail byte) as a code.
uint16_t CodeAt(const std::string& s, size_t i, size_t len) {
  // Both bytes are cast to uint8_t first so that a high lead byte cannot sign-extend; bytes 0x81
  // 0x40 give 0x8140, and a single byte 0x41 gives 0x41.
  return len == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]))
                  : static_cast<uint8_t>(s[i]);
}

int BaseBits(const TQuboObject& o) {
  const TQuboBaseList* scene = o.Scene();
  const int bits = scene != nullptr && scene->FrontBase() != nullptr ? scene->FrontBase()->OwnSurface().BitCount() : 32;
  return bits > 0 ? bits : 32;
}

// The properties both caption kinds hold alike: text, alpha, line space, alignment, paused.
struct TCaptionFields {
  // The text is bound by reference and is only read here.
  const std::string& text;
  // These are copies taken when the struct is built, so a setter changes the caption and not these
  // values.
  int32_t alpha, lineSpace, hAlign;
  // Paused is a reference because it has no setter and SetCaptionProp writes it directly.
  bool& paused;
};

// True means the id was one of the five shared properties and out is filled; false lets the caller
// try the next handler in its chain.
bool GetCaptionProp(TPropId id, TPropValue& out, const TCaptionFields& f) {
  switch (id) {
    case PR_TEXT:
      out = StrValue(f.text);
      return true;
    case PR_ALPHA:
      out = IntValue(f.alpha);
      return true;
    case PR_LINESPACE:
      out = IntValue(f.lineSpace);
      return true;
    case PR_HALIGN:
      out = IntValue(f.hAlign);
      return true;
    case PR_PAUSED:
      out = BoolValue(f.paused);
      return true;
    default:
      return false;
  }
}

// Text, alpha, line space and alignment go through the caption's setters so that layout and
// invalidation follow the change.
template <class T>
bool SetCaptionProp(T& caption, TPropId id, const TPropValue& v, const TCaptionFields& f) {
  switch (id) {
    case PR_TEXT:
      caption.SetText(v.s);
      return true;
    case PR_ALPHA:
      caption.SetAlpha(v.i);
      return true;
    case PR_LINESPACE:
      caption.SetLineSpace(v.i);
      return true;
    case PR_HALIGN:
      caption.SetHAlign(v.i);
      return true;
    case PR_PAUSED:
      f.paused = v.b;
      return true;
    default:
      return false;
  }
}

}  // namespace

TFontPixelManager* CaptionGlyphs(const TQuboObject& caption) {
  return caption.Scene() != nullptr ? caption.Scene()->Services().glyphs : nullptr;
}

// Example: "a\r\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and empty text gives no
// lines at all.
std::vector<std::string> SplitCaptionLines(const std::string& text) {
  // CR and LF are never trail bytes of a double-byte character: splitting by byte is safe.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text, start, i - start);
    // A CR followed by LF is one break: i skips the LF so that no empty line appears between them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // After a trailing break, start equals the size and no empty last line is added.
  if (start < text.size()) lines.emplace_back(text, start);
  return lines;
}

// ==== TQuboLabel

TQuboLabel::TQuboLabel(TQuboBaseList* scene) : TQuboControl(scene), fontName_(kFontPGothic) {
  // The text surface takes the scene's depth and the mask is always 8 bits; both start at zero
  // size until Layout renders them.
  surface_.SetSize(0, 0, BaseBits(*this));
  mask_.SetSize(0, 0, 8);
}

TQuboLabel::~TQuboLabel() = default;

// Layout can change the bounds, so the old area is invalidated before it and the new area after
// it.
void TQuboLabel::Changed() {
  Invalidate();
  Layout();
  Invalidate();
}

// Lines are split only here and in Sync; Layout and Render read lines_ and never text_.
void TQuboLabel::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  lines_ = SplitCaptionLines(text);
  Changed();
}

void TQuboLabel::SetFontName(const std::string& v) {
  if (v == fontName_) return;
  fontName_ = v;
  Changed();
}
void TQuboLabel::SetFontSize(int32_t v) {
  // The size is clamped before the comparison, so any value that clamps to the current size
  // changes nothing.
  v = ClampGlyphSize(v);
  if (v == fontSize_) return;
  fontSize_ = v;
  Changed();
}
void TQuboLabel::SetFontStyle(int32_t v) {
  if (v == fontStyle_) return;
  fontStyle_ = v;
  Changed();
}
void TQuboLabel::SetLineSpace(int32_t v) {
  if (v == lineSpace_) return;
  lineSpace_ = v;
  Changed();
}
void TQuboLabel::SetFontColor(int32_t v) {
  if (v == fontColor_) return;
  fontColor_ = v;
  Changed();
}
void TQuboLabel::SetAntialias(bool v) {
  if (v == xf_.antialias) return;
  xf_.antialias = v;
  Changed();
}
void TQuboLabel::SetHAlign(int32_t v) {
  if (v == hAlign_) return;
  hAlign_ = v;
  Changed();
}
void TQuboLabel::SetZoomXReal(Real v) {
  if (v == xf_.zoomX) return;
  xf_.zoomX = v;
  Changed();
}
void TQuboLabel::SetZoomYReal(Real v) {
  if (v == xf_.zoomY) return;
  xf_.zoomY = v;
  Changed();
}

// Alpha, angle and flips change only how the finished surface is drawn, so they invalidate around
// the change without measuring or rendering again.
void TQuboLabel::SetAlpha(int32_t v) {
  if (v == alpha_) return;
  Invalidate();
  alpha_ = v;
  Invalidate();
}
void TQuboLabel::SetAngle(Real radians) {
  if (radians == xf_.angle) return;
  Invalidate();
  xf_.angle = radians;
  Invalidate();
}
void TQuboLabel::SetFlipH(bool v) {
  if (v == xf_.flipH) return;
  Invalidate();
  xf_.flipH = v;
  Invalidate();
}
void TQuboLabel::SetFlipV(bool v) {
  if (v == xf_.flipV) return;
  Invalidate();
  xf_.flipV = v;
  Invalidate();
}

int32_t TQuboLabel::ZoomX() const { return xf_.ZoomX(); }
int32_t TQuboLabel::ZoomY() const { return xf_.ZoomY(); }

bool TQuboLabel::OwnSurfaceSize(int32_t& width, int32_t& height) const {
  // An empty surface answers false and leaves width and height untouched.
  if (surface_.IsEmpty()) return false;
  width = surface_.Width(), height = surface_.Height();
  return true;
}

void TQuboLabel::Layout() {
  // An empty font name measures with the Gothic font, and the size is clamped to the glyph limit;
  // Render uses the same choices so that the widths match.
  const std::string font = fontName_.empty() ? std::string(kFontGothic) : fontName_;
  const int32_t size = std::clamp(fontSize_, 0, kMaxGlyphSize);
  TFontPixelManager* glyphs = CaptionGlyphs(*this);
  lineWidths_.assign(lines_.size(), 0);
  advances_.assign(lines_.size(), {});
  int64_t widest = 0;
  for (size_t k = 0; k < lines_.size(); ++k) {
    const std::string& line = lines_[k];
    std::vector<int32_t>& adv = advances_[k];
    int64_t width = 0;
    for (size_t i = 0; i < line.size();) {
      // A character is one or two bytes, so i moves by CharLen and never splits a double-byte
      // character.
      const size_t len = sjis::CharLen(line, i);
      int32_t a = 0;
      if (glyphs != nullptr) {
        try {
          a = glyphs->MeasureGlyph(CodeAt(line, i, len), font, static_cast<uint8_t>(fontStyle_), size).Advance();
        } catch (const std::exception&) {
          // No font to measure with: the character takes no room.
        }
      }
      // Each character's advance is kept so that Render places glyphs at these measured positions
      // without measuring again.
      adv.push_back(a);
      width += a;
      i += len;
    }
    lineWidths_[k] = Sat32(width);
    widest = std::max(widest, width);
  }
  textWidth_ = Sat32(widest);
  // Height uses the unclamped font size: 2 lines with size 12 and line space 4 give 32.
  textHeight_ = Sat32((int64_t{fontSize_} + lineSpace_) * static_cast<int64_t>(lines_.size()));
  // A NaN or huge zoom saturates rather than converting out of range.
  TQuboControl::SetWidth(SafeRound(xf_.zoomX * textWidth_));
  // The control is the text size times the zoom: a text width of 100 at zoom 1.5 gives a width of
  // 150.
  TQuboControl::SetHeight(SafeRound(xf_.zoomY * textHeight_));
  // Renders at the scene's depth now; Paint renders again if the target's depth differs.
  Render(BaseBits(*this));
}

void TQuboLabel::Render(int bits) {
  // Marked rendered before any early return, so Paint does not retry a surface that stays empty or
  // a scene without glyphs.
  rendered_ = true;
  int32_t w = std::clamp(textWidth_, 0, kMaxCaptionSide);
  int32_t h = std::clamp(textHeight_, 0, kMaxCaptionSide);
  // Rows are cut to keep within the pixel limit: a width of 8192 keeps 4194304 / 8192 = 512 rows.
  if (w > 0 && int64_t{w} * h > kMaxCaptionPixels) h = static_cast<int32_t>(kMaxCaptionPixels / w);
  // The surfaces are resized only when their size or depth changed.
  if (surface_.Width() != w || surface_.Height() != h || surface_.BitCount() != bits) surface_.SetSize(w, h, bits);
  if (mask_.Width() != w || mask_.Height() != h || mask_.BitCount() != 8) mask_.SetSize(w, h, 8);
  if (surface_.IsEmpty()) return;
  const uint32_t ink = static_cast<uint32_t>(surface_.ColorToPixel(fontColor_));
  // The whole text surface is filled with ink; the glyph shapes reach the screen only through the
  // mask, which starts at 0.
  surface_.Clear(ink);
  mask_.Clear(0);
  TFontPixelManager* glyphs = CaptionGlyphs(*this);
  if (glyphs == nullptr) return;
  const std::string font = fontName_.empty() ? std::string(kFontGothic) : fontName_;
  const int32_t size = std::clamp(fontSize_, 0, kMaxGlyphSize);
  // The pitch can be 0 or negative when the line space cancels the font size.
  const int64_t pitch = int64_t{fontSize_} + lineSpace_;
  // Antialias on selects level 3 on the shared glyph manager, and off selects 0.
  glyphs->SetAntialias(xf_.antialias ? 3 : 0);
  try {
    for (size_t k = 0; k < lines_.size(); ++k) {
      const int64_t y = pitch * static_cast<int64_t>(k);
      if (y >= h || y + size <= 0) {
        // The loop stops at the bottom only for a positive pitch; otherwise later lines do not
        // move down, so it skips this one and goes on.
        if (pitch > 0 && y >= h) break;
        continue;
      }
      const std::string& line = lines_[k];
      const int64_t spare = int64_t{textWidth_} - lineWidths_[k];
      // 1 centres and 2 right-aligns within the widest line; for a text width of 100 and a line of
      // 60, x is 20 or 40, otherwise 0.
      int64_t x = hAlign_ == 1 ? spare / 2 : hAlign_ == 2 ? spare : 0;
      size_t c = 0;
      // c walks the stored advances in step with i, and drawing stops at the surface's right edge.
      for (size_t i = 0; i < line.size() && c < advances_[k].size() && x < w; ++c) {
        const size_t len = sjis::CharLen(line, i);
        const int32_t a = advances_[k][c];
        // Characters that end at or left of 0 are skipped but still move x.
        if (x + a > 0) {
          const TFontPixelRef g = glyphs->GetGlyph(CodeAt(line, i, len), font, static_cast<uint8_t>(fontStyle_), size);
          // The glyph's cell is its advance wide and one font size tall.
          const TRect cell{static_cast<int32_t>(x), static_cast<int32_t>(y), Sat32(x + a), Sat32(y + size)};
          TRect touched{};
          // The two flags mark the line's last and first character.
          glyphs->PaintGlyph(*g, surface_, mask_, touched, ink, ink, ink, i + len >= line.size(), i == 0, 0, 0, cell);
        }
        x += a;
        i += len;
      }
    }
  } catch (const std::exception&) {
    // No font to draw with: the caption shows what was painted so far.
  }
}

void TQuboLabel::DrawOrigin(int32_t& x, int32_t& y, int32_t& pivotX, int32_t& pivotY) const {
  // Offsets are scaled by the zoom for the screen position, but the pivot stays in unscaled
  // surface pixels.
  const int64_t sw = surface_.Width(), sh = surface_.Height();
  const int64_t offX = SafeRound(xf_.zoomX * OffsetX()), offY = SafeRound(xf_.zoomY * OffsetY());
  // A horizontal flip mirrors the offset within the width: with left 10, width 100 and offset 0, x
  // is 109 and the pivot is the surface width minus 1.
  x = Wrap(int64_t{GetAbsLeft()} + (xf_.flipH ? int64_t{Width()} - offX - 1 : offX));
  y = Wrap(int64_t{GetAbsTop()} + (xf_.flipV ? int64_t{Height()} - offY - 1 : offY));
  pivotX = Wrap(xf_.flipH ? sw - OffsetX() - 1 : OffsetX());
  pivotY = Wrap(xf_.flipV ? sh - OffsetY() - 1 : OffsetY());
}

TRect TQuboLabel::DrawBounds() const {
  // An unrotated or empty caption covers exactly its control rectangle.
  if (!Rotated() || surface_.IsEmpty()) return GetBounds();
  int32_t x, y, px, py;
  DrawOrigin(x, y, px, py);
  return imagecommon::RotatedDrawBounds(x, y, px, py, xf_.zoomX, xf_.zoomY, surface_.Width(), surface_.Height(),
                                        xf_.angle, 0);
}

void TQuboLabel::Invalidate() {
  // A rotated caption can reach past its control rectangle, so it invalidates the rotated extent
  // instead.
  if (!Rotated()) {
    TQuboControl::Invalidate();
    return;
  }
  imagecommon::InvalidateDrawn(*this, DrawBounds());
}

TRect TQuboLabel::PaintExtent(const TRect& bounds) const {
  return Rotated() ? UnionRect(bounds, DrawBounds()) : bounds;
}

void TQuboLabel::Paint(TCustomDIBX& target) {
  // Nothing is drawn with no lines, zero alpha or a zero size, but children are still painted.
  if (!lines_.empty() && alpha_ > 0 && Width() > 0 && Height() > 0) {
    // Renders again after ReleaseDevice or when the target's depth differs from the surface.
    if (!rendered_ || surface_.BitCount() != target.BitCount()) Render(target.BitCount());
    if (!surface_.IsEmpty()) {
      const uint32_t a = static_cast<uint32_t>(alpha_);
      const TRect src = surface_.BoundsRect();
      const TRect abs = GetBounds();
      if (Rotated()) {
        // A rotated caption with a non-finite zoom draws nothing.
        if (std::isfinite(xf_.zoomX) && std::isfinite(xf_.zoomY)) {
          int32_t x, y, px, py;
          DrawOrigin(x, y, px, py);
          TRotateArgs rot;
          rot.angle = xf_.angle;
          rot.pivotX = px, rot.pivotY = py;
          rot.scaleX = static_cast<double>(xf_.zoomX), rot.scaleY = static_cast<double>(xf_.zoomY);
          target.DrawRotateAlpha(x, y, a, mask_, xf_.flipV, xf_.flipH, rot, src, surface_);
        }
      } else if (surface_.Width() != Width() || surface_.Height() != Height()) {
        // An alpha above 255 selects additive drawing with the low byte of alpha minus 256, so 300
        // draws at 44.
        if (alpha_ <= 255)
          target.StretchDrawAlpha(abs, surface_, a, mask_, xf_.flipV, xf_.flipH, src);
        else
          target.StretchDrawAlphaAdd(abs, surface_, (a - 256) & 0xFF, mask_, xf_.flipV, xf_.flipH, src);
      } else {
        // Same size: drawn directly at the control's top-left.
        DrawImageAlpha(target, abs.left, abs.top, alpha_, xf_.flipH, xf_.flipV, src, surface_, &mask_);
      }
    }
  }
  PaintChildren(target);
}

void TQuboLabel::ReleaseDevice() {
  // Rendered is cleared so that the next Paint draws the text again.
  surface_.ReleaseDevice();
  rendered_ = false;
}

// Font properties are answered here; any other id goes through caption, playback, transform and
// control in that order, and the first that answers wins.
bool TQuboLabel::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_FONTNAME:
      out = StrValue(fontName_);
      return true;
    case PR_FONTHEIGHT:
      out = IntValue(fontSize_);
      return true;
    case PR_FONTSTYLE:
      out = IntValue(fontStyle_);
      return true;
    case PR_FONTCOLOR:
      out = IntValue(fontColor_);
      return true;
    default:
      return GetCaptionProp(id, out, {text_, alpha_, lineSpace_, hAlign_, paused_}) ||
             GetPlaybackProp(id, out, {source_, repeat_, onPlayEnd_, autoScrap_, onIdle_}) || xf_.GetProp(id, out) ||
             TQuboControl::GetPropValue(id, out);
  }
}

// Setting follows the same order as GetPropValue, so an id is always set by the handler that reads
// it.
bool TQuboLabel::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_FONTNAME:
      SetFontName(v.s);
      return true;
    case PR_FONTHEIGHT:
      SetFontSize(v.i);
      return true;
    case PR_FONTSTYLE:
      SetFontStyle(v.i);
      return true;
    case PR_FONTCOLOR:
      SetFontColor(v.i);
      return true;
    default:
      return SetCaptionProp(*this, id, v, {text_, alpha_, lineSpace_, hAlign_, paused_}) ||
             SetPlaybackProp(*this, id, v, {source_, repeat_, onPlayEnd_, autoScrap_, onIdle_}) ||
             TTransform::SetProp(*this, id, v) || TQuboControl::SetPropValue(id, v);
  }
}

// The caption's fields in declaration order: text, font name, size, style, line space,
// colour, alpha, zoom x, zoom y, angle, flips, antialias, alignment, repeat, auto scrap,
// source, paused, play-end and idle handlers. Measured values and surfaces are rebuilt.
void TQuboLabel::Sync(TRecordSync& s) {
  TQuboControl::Sync(s);
  // Invalidates the old area before reading replaces the fields.
  if (s.Reading()) Invalidate();
  s.String(text_);
  // Lines are split again from the text just read, because Layout reads only lines_.
  if (s.Reading()) lines_ = SplitCaptionLines(text_);
  s.String(fontName_);
  s.I32(fontSize_);
  // A stored size outside the glyph limits is clamped just as SetFontSize would clamp it.
  if (s.Reading()) fontSize_ = ClampGlyphSize(fontSize_);
  s.I32s({}, fontStyle_, lineSpace_, fontColor_, alpha_);
  // The transform's fields are read or written here, between the alpha and the alignment.
  xf_.SyncCaptionRecord(s);
  s.I32(hAlign_);
  s.Bool(repeat_), s.Bool(autoScrap_);
  s.String(source_);
  s.Bool(paused_);
  s.String(onPlayEnd_);
  s.String(onIdle_);
  if (s.Reading()) {
    // Layout runs only after every field is in, because it depends on the font, zoom and lines
    // together.
    Layout();
    Invalidate();
  }
}

// ==== TQuboCGLabel

TQuboCGLabel::TQuboCGLabel(TQuboBaseList* scene) : TQuboControl(scene), sheet_(scene, this) {}

TQuboCGLabel::~TQuboCGLabel() = default;

TBrixItemFrame* TQuboCGLabel::Sheet() const {
  // Sheet is const but the list's accessors are not; it answers the first entry's frame, or null
  // when the list is empty.
  auto& list = const_cast<TQuboImageList&>(sheet_);
  return list.Count() > 0 ? list.Data(0).Frame() : nullptr;
}

void TQuboCGLabel::SetSource(const std::string& name) {
  if (name == source_) return;
  Invalidate();
  source_ = name;
  // The old sheet is dropped first; an empty name or a missing scene leaves no sheet, and Paint
  // then draws no cells.
  sheet_.Clear();
  if (!name.empty() && Scene() != nullptr) sheet_.Load(name, false, false);
  Invalidate();
}

void TQuboCGLabel::Rebuild() {
  // The map's characters with their cell numbers.
  std::vector<std::pair<uint16_t, int32_t>> map;
  int32_t cell = 0;
  // cell counts characters, not bytes, so a two-byte character in the map takes one cell.
  for (size_t i = 0; i < mapText_.size(); ++cell) {
    const size_t len = sjis::CharLen(mapText_, i);
    map.emplace_back(CodeAt(mapText_, i, len), cell);
    i += len;
  }
  // The first occurrence of a character in the map is its cell.
  std::stable_sort(map.begin(), map.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  cells_.clear();
  for (const std::string& line : SplitCaptionLines(text_)) {
    std::vector<int32_t>& row = cells_.emplace_back();
    for (size_t i = 0; i < line.size();) {
      const size_t len = sjis::CharLen(line, i);
      const uint16_t code = CodeAt(line, i, len);
      const auto it = std::lower_bound(map.begin(), map.end(), code,
                                       [](const auto& e, uint16_t c) { return e.first < c; });
      // A character that is not in the map gets -1; it is not drawn but still takes a cell's
      // width.
      row.push_back(it != map.end() && it->first == code ? it->second : -1);
      i += len;
    }
  }
  Resize();
}

void TQuboCGLabel::Resize() {
  Invalidate();
  int64_t w = 0, h = 0;
  // A glyph size of 0 or below has no cells: nothing is drawn and the control has no size.
  if (glyphWidth_ > 0 && glyphHeight_ > 0 && !cells_.empty()) {
    size_t longest = 0;
    for (const auto& row : cells_) longest = std::max(longest, row.size());
    const int64_t lines = static_cast<int64_t>(cells_.size());
    w = static_cast<int64_t>(longest) * glyphWidth_;
    h = int64_t{glyphHeight_} * lines + int64_t{lineSpace_} * (lines - 1);
  }
  TQuboControl::SetWidth(Sat32(w));
  TQuboControl::SetHeight(Sat32(h));
  Invalidate();
}

void TQuboCGLabel::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  Rebuild();
}

void TQuboCGLabel::SetMapText(const std::string& text) {
  if (text == mapText_) return;
  mapText_ = text;
  Rebuild();
}

void TQuboCGLabel::SetGlyphWidth(int32_t v) {
  if (v == glyphWidth_) return;
  glyphWidth_ = v;
  Resize();
}

void TQuboCGLabel::SetGlyphHeight(int32_t v) {
  if (v == glyphHeight_) return;
  glyphHeight_ = v;
  Resize();
}

void TQuboCGLabel::SetLineSpace(int32_t v) {
  if (v == lineSpace_) return;
  lineSpace_ = v;
  Resize();
}

void TQuboCGLabel::SetHAlign(int32_t v) {
  // Alignment moves cells only within the same size, so it invalidates without Resize.
  if (v == hAlign_) return;
  Invalidate();
  hAlign_ = v;
  Invalidate();
}

void TQuboCGLabel::SetAlpha(int32_t v) {
  if (v == alpha_) return;
  Invalidate();
  alpha_ = v;
  Invalidate();
}

void TQuboCGLabel::Paint(TCustomDIBX& target) {
  TBrixItemFrame* sheet = Sheet();
  if (alpha_ > 0 && sheet != nullptr && glyphWidth_ > 0 && glyphHeight_ > 0) {
    const int64_t gw = glyphWidth_, gh = glyphHeight_;
    // A sheet 100 by 64 with 16 by 20 glyphs has 6 columns and 3 rows, so 18 cells; cell 7 is
    // taken from x 16, y 20.
    const int64_t columns = sheet->surface->Width() / gw;
    const int64_t cells = (sheet->surface->Height() / gh) * columns;
    if (columns >= 1) {
      const int64_t left = GetAbsLeft(), width = Width();
      int64_t y = GetAbsTop();
      for (const auto& row : cells_) {
        const int64_t used = static_cast<int64_t>(row.size()) * gw;
        // Each row is aligned within the control's width, so rows shorter than the longest move
        // when the alignment is 1 or 2.
        int64_t x = hAlign_ == 1 ? left + (width - used) / 2 : hAlign_ == 2 ? left + width - used : left;
        for (const int32_t index : row) {
          // Cells beyond the 32-bit plane lie off every surface.
          if (index >= 0 && index < cells && x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX) {
            const TRect src{static_cast<int32_t>(index % columns * gw), static_cast<int32_t>(index / columns * gh),
                            static_cast<int32_t>(index % columns * gw + gw),
                            static_cast<int32_t>(index / columns * gh + gh)};
            TBrixCollection::DrawFrame(*sheet, target, static_cast<int32_t>(x), static_cast<int32_t>(y), alpha_, false,
                                       false, src);
          }
          x += gw;
        }
        // The next row starts one glyph height plus the line space lower.
        y += gh + lineSpace_;
      }
    }
  }
  PaintChildren(target);
}

bool TQuboCGLabel::GetPropValue(TPropId id, TPropValue& out) {
  TBrixItemFrame* sheet = Sheet();
  switch (id) {
    case PR_SOURCE:
      out = StrValue(source_);
      return true;
    case PR_ONIDLE:
      out = StrValue(onIdle_);
      return true;
    case PR_ORIGWIDTH:
      // With no sheet the original width and height are 0.
      out = IntValue(sheet != nullptr ? sheet->surface->Width() : 0);
      return true;
    case PR_ORIGHEIGHT:
      out = IntValue(sheet != nullptr ? sheet->surface->Height() : 0);
      return true;
    case PR_MAPTEXT:
      out = StrValue(mapText_);
      return true;
    case PR_GLYPHWIDTH:
      out = IntValue(glyphWidth_);
      return true;
    case PR_GLYPHHEIGHT:
      out = IntValue(glyphHeight_);
      return true;
    default:
      return GetCaptionProp(id, out, {text_, alpha_, lineSpace_, hAlign_, paused_}) ||
             TQuboControl::GetPropValue(id, out);
  }
}

bool TQuboCGLabel::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_SOURCE:
      SetSource(v.s);
      return true;
    case PR_ONIDLE:
      onIdle_ = v.s;
      return true;
    case PR_ORIGWIDTH:
    case PR_ORIGHEIGHT:
      return true;  // read-only
    case PR_MAPTEXT:
      SetMapText(v.s);
      return true;
    case PR_GLYPHWIDTH:
      SetGlyphWidth(v.i);
      return true;
    case PR_GLYPHHEIGHT:
      SetGlyphHeight(v.i);
      return true;
    default:
      return SetCaptionProp(*this, id, v, {text_, alpha_, lineSpace_, hAlign_, paused_}) ||
             TQuboControl::SetPropValue(id, v);
  }
}

// The image caption's fields in declaration order: source, text, map text, glyph width and
// height, alignment, line space, alpha, paused, idle handler. The cells are rebuilt.
void TQuboCGLabel::Sync(TRecordSync& s) {
  TQuboControl::Sync(s);
  // The sheet is loaded for the source read once the other fields are in.
  std::string source = s.Writing() ? source_ : std::string();
  s.String(source);
  s.String(text_);
  s.String(mapText_);
  s.I32s({}, glyphWidth_, glyphHeight_);
  s.I32s({}, hAlign_, lineSpace_, alpha_);
  s.Bool(paused_);
  s.String(onIdle_);
  if (s.Reading()) {
    SetSource(source);
    // Rebuild runs even when the source is unchanged, because the text, map and glyph size just
    // read decide the cells and the size.
    Rebuild();
  }
}

}  // namespace qubo
