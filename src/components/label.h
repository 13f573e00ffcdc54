#pragma once
// Captions: TQuboLabel (kind LT_LABEL), lines of plain text laid out with the glyph manager
// into a text surface and its mask and then drawn like an image (zoom, angle, flips, alpha);
// TQuboCGLabel (kind LT_CGLABEL), text drawn cell by cell from a sheet of glyph images whose
// characters the map text lists in cell order.
//
// Neither has a stored form of its own elsewhere: their fields follow the control record in
// declaration order (see Sync).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/transform.h"
#include "render/dibx.h"
#include "scene/brixcache.h"
#include "film/filmtarget.h"
#include "scene/object.h"
#include "script/numbertext.h"

namespace qubo {

class TFontPixelManager;

// The glyph manager captions and button captions measure and draw with: their scene's
// (Services().glyphs); without one they measure 0 and draw nothing.
TFontPixelManager* CaptionGlyphs(const TQuboObject& caption);

// Caption surfaces stay within these sides and this many pixels; text beyond is not drawn.
inline constexpr int32_t kMaxCaptionSide = 8192;
inline constexpr int64_t kMaxCaptionPixels = int64_t{1} << 22;

// Lines of a text split at CR, LF or CR LF; a trailing empty line is dropped.
std::vector<std::string> SplitCaptionLines(const std::string& text);

class TQuboLabel : public TQuboControl, public film::TFilmTarget {
 public:
  explicit TQuboLabel(TQuboBaseList* scene);
  ~TQuboLabel() override;
  // A film track's text, font, zooms, angle, alpha and flips (filmlink.cpp).
  void ApplyFilmLook(const film::TFilmLook& look) override;
  uint8_t GetKind() const override { return LT_LABEL; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  const std::vector<std::string>& Lines() const { return lines_; }
  void SetFontName(const std::string& v);
  void SetFontSize(int32_t v);
  void SetFontStyle(int32_t v);
  void SetLineSpace(int32_t v);
  void SetFontColor(int32_t v);
  void SetAlpha(int32_t v);
  void SetZoomXReal(Real v);
  void SetZoomYReal(Real v);
  void SetZoomX(Real v) { SetZoomXReal(v); }
  void SetZoomY(Real v) { SetZoomYReal(v); }
  void SetAngle(Real radians);
  void SetFlipH(bool v);
  void SetFlipV(bool v);
  void SetAntialias(bool v);
  void SetHAlign(int32_t v);
  // Stored and answered only: a caption plays nothing.
  void SetSource(const std::string& v) { source_ = v; }
  void SetRepeat(bool v) { repeat_ = v; }
  int32_t Alpha() const { return alpha_; }
  const TTransform& Transform() const { return xf_; }
  Real ZoomXReal() const { return xf_.zoomX; }
  Real ZoomYReal() const { return xf_.zoomY; }
  Real Angle() const { return xf_.angle; }

  // Measured text: the widest line and (font size + line space) x lines.
  int32_t TextWidth() const { return textWidth_; }
  int32_t TextHeight() const { return textHeight_; }
  const std::vector<int32_t>& LineWidths() const { return lineWidths_; }
  TDIBX& TextSurface() { return surface_; }
  TDIBX& MaskSurface() { return mask_; }
  // Measures the lines, sizes the control from the zoom and renders the surfaces.
  void Layout();

  int32_t ZoomX() const override;
  int32_t ZoomY() const override;
  bool FlipH() const override { return xf_.flipH; }
  bool FlipV() const override { return xf_.flipV; }
  bool IsPaused() const override { return paused_; }
  bool OwnSurfaceSize(int32_t& width, int32_t& height) const override;
  bool Rotated() const { return xf_.Rotated(); }
  void Invalidate() override;
  TRect PaintExtent(const TRect& bounds) const override;
  void Paint(TCustomDIBX& surface) override;
  void ReleaseDevice() override;

  void Sync(TRecordSync& s) override;

 private:
  // A caption setting changed: measured and rendered again at the next draw or now.
  void Changed();
  // The lines drawn into the text surface (of bits per pixel) and the mask.
  void Render(int bits);
  // The rectangle a rotated caption covers (its absolute rectangle otherwise).
  TRect DrawBounds() const;
  void DrawOrigin(int32_t& x, int32_t& y, int32_t& pivotX, int32_t& pivotY) const;

  std::string text_;
  std::vector<std::string> lines_;
  TDIBX surface_;
  TDIBX mask_;
  std::string fontName_;
  int32_t fontSize_ = 12;
  int32_t fontStyle_ = 0;
  int32_t lineSpace_ = 0;
  int32_t fontColor_ = 0;
  int32_t alpha_ = 255;
  TTransform xf_;
  int32_t hAlign_ = 0;
  bool repeat_ = false, autoScrap_ = false;
  std::vector<int32_t> lineWidths_;
  std::vector<std::vector<int32_t>> advances_;
  int32_t textWidth_ = 0, textHeight_ = 0;
  std::string source_;
  bool paused_ = false;
  std::string onPlayEnd_, onIdle_;
  bool rendered_ = false;
};

class TQuboCGLabel : public TQuboControl {
 public:
  explicit TQuboCGLabel(TQuboBaseList* scene);
  ~TQuboCGLabel() override;
  uint8_t GetKind() const override { return LT_CGLABEL; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  const std::string& Source() const { return source_; }
  // Loads the glyph sheet through the image cache and selects its first frame.
  void SetSource(const std::string& name);
  void SetText(const std::string& text);
  void SetMapText(const std::string& text);
  void SetGlyphWidth(int32_t v);
  void SetGlyphHeight(int32_t v);
  void SetHAlign(int32_t v);
  void SetLineSpace(int32_t v);
  void SetAlpha(int32_t v);
  bool IsPaused() const override { return paused_; }
  // Cell indices per line (-1: the character is not in the map).
  const std::vector<std::vector<int32_t>>& Cells() const { return cells_; }
  // The sheet's first frame (null without a source).
  TBrixItemFrame* Sheet() const;

  void Paint(TCustomDIBX& surface) override;
  void Sync(TRecordSync& s) override;

 private:
  // Cells from the text and the map, then the size.
  void Rebuild();
  void Resize();

  TQuboImageList sheet_;
  std::string source_;
  std::string text_, mapText_;
  int32_t glyphWidth_ = 0, glyphHeight_ = 0;
  int32_t hAlign_ = 0;
  int32_t lineSpace_ = 0;
  int32_t alpha_ = 255;
  bool paused_ = false;
  std::string onIdle_;
  std::vector<std::vector<int32_t>> cells_;
};

}  // namespace qubo
