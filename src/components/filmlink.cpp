// Component classes as film targets, and the film factory of component scenes.

#include "components/filmlink.h"

#include "components/box.h"
#include "components/image.h"
#include "components/kinds.h"
#include "components/label.h"
#include "components/mediacomp.h"
#include "components/tile.h"
#include "film/motion.h"

namespace qubo {

// Copies one sampled film state onto an image. The frame's surface and mask are taken only for
// image and tile tracks, so other track kinds leave the shown picture as it is. A look with no
// frame clears both the surface and the mask. Zoom, angle, alpha, flips and blur are applied for
// every kind.
void TQuboCustomImage::ApplyFilmLook(const film::TFilmLook& look) {
  if (look.kind == film::kTrackImage || look.kind == film::kTrackTile) {
    SetCurrentSurface(look.frame != nullptr ? look.frame->surface.get() : nullptr);
    SetCurrentMask(look.frame != nullptr ? look.frame->mask.get() : nullptr);
  }
  SetZoomXReal(look.zoomX);
  SetZoomYReal(look.zoomY);
  SetAngle(look.angle);
  SetAlpha(look.alpha);
  SetFlipH(look.flipH);
  SetFlipV(look.flipV);
  SetBlurSpan(look.blurSpan);
  SetBlurDelay(look.blurDelay);
  // A look without motion switches mask capture on; a look with motion leaves the current setting
  // unchanged.
  if (!look.motion) SetCaptureMask(true);
}

// Unlike the image, a tile always replaces its surface and mask from the look, whatever the track
// kind, and it sets no angle.
void TQuboTile::ApplyFilmLook(const film::TFilmLook& look) {
  SetCurrentSurface(look.frame != nullptr ? look.frame->surface.get() : nullptr);
  SetCurrentMask(look.frame != nullptr ? look.frame->mask.get() : nullptr);
  SetZoomXReal(look.zoomX);
  SetZoomYReal(look.zoomY);
  SetAlpha(look.alpha);
  SetFlipH(look.flipH);
  SetFlipV(look.flipV);
  SetBlurSpan(look.blurSpan);
  SetBlurDelay(look.blurDelay);
  // Scroll and distance exist only on tile tracks; an image track that drives a tile leaves them
  // as they are.
  if (look.kind == film::kTrackTile) {
    SetScroll(look.scrollX, look.scrollY);
    SetDistance(look.distX, look.distY);
  }
}

void TQuboBox::ApplyFilmLook(const film::TFilmLook& look) {
  SetColor(look.color);
  SetBorderWidth(look.borderWidth);
  SetBorderColor(look.borderColor);
  SetAlpha(look.alpha);
  SetBlurSpan(look.blurSpan);
  blurDelay_ = look.blurDelay;
}

void TQuboLabel::ApplyFilmLook(const film::TFilmLook& look) {
  // Font and text change only when the look carries a track record of a caption track. For any
  // other look, only the flips, the zoom, the angle and the alpha are applied.
  if (look.record != nullptr && look.kind == film::kTrackCaption) {
    const film::TQmtTrack& r = *look.record;
    SetFontName(r.fontName.bytes);
    SetFontSize(r.fontHeight);
    SetLineSpace(r.lineSpace);
    SetFontColor(r.fontColor);
    SetFontStyle(r.fontStyle);
    SetAntialias(r.antialias != 0);
    SetHAlign(r.halign);
    SetText(r.text.bytes);
  }
  SetFlipH(look.flipH);
  SetFlipV(look.flipV);
  SetZoomXReal(look.zoomX);
  SetZoomYReal(look.zoomY);
  SetAngle(look.angle);
  SetAlpha(look.alpha);
}

namespace {

// Fills both the integer and the real field, so a reader of either one sees the same number.
TPropValue IntProp(int32_t v) {
  TPropValue p;
  p.type = PT_INT;
  p.i = v;
  p.f = v;
  return p;
}

// Also writes the integer field as 1 or 0, so an integer read of a boolean property gives a usable
// answer.
TPropValue BoolProp(bool v) {
  TPropValue p;
  p.type = PT_BOOL;
  p.b = v;
  p.i = v ? 1 : 0;
  return p;
}

}  // namespace

void TQuboSound::SetFilmSource(const std::string& file) {
  TPropValue p;
  p.type = PT_STR;
  p.s = file;
  SetPropValue(PR_SOURCE, p);
}
void TQuboSound::SetFilmVolume(int32_t v) { SetPropValue(PR_VOLUME, IntProp(v)); }
void TQuboSound::SetFilmBalance(int32_t v) { SetPropValue(PR_BALANCE, IntProp(v)); }
void TQuboSound::SetFilmRepeat(bool v) { SetPropValue(PR_REPEAT, BoolProp(v)); }
void TQuboSound::SetFilmPaused(bool v) { SetPropValue(PR_PAUSED, BoolProp(v)); }
// The play position in milliseconds goes through PR_INDEX. FilmPosition reads it back the same
// way, while FilmLength reads PR_COUNT.
void TQuboSound::SetFilmPosition(int32_t ms) { SetPropValue(PR_INDEX, IntProp(ms)); }

int32_t TQuboSound::FilmLength() const {
  TPropValue p;
  // GetPropValue is not const, so the const accessor casts the const away to query it.
  const_cast<TQuboSound*>(this)->GetPropValue(PR_COUNT, p);
  return p.i;
}

int32_t TQuboSound::FilmPosition() const {
  TPropValue p;
  const_cast<TQuboSound*>(this)->GetPropValue(PR_INDEX, p);
  return p.i;
}

// Images and boxes are created directly in the scene, while captions, sounds and tiles go through
// their own factories. Any kind not listed returns null, so the caller must handle a track that
// makes no object.
TQuboObject* MakeFilmObject(TQuboBaseList& scene, int kind) {
  switch (kind) {
    case film::kTrackImage:
      return scene.New<TQuboImage>();
    case film::kTrackCaption:
      return MakeLabel(scene);
    case film::kTrackBox:
      return scene.New<TQuboBox>();
    case film::kTrackSound:
      return MakeSound(scene);
    case film::kTrackTile:
      return MakeTile(scene);
    default:
      return nullptr;
  }
}

std::unique_ptr<TImageFilm> MakeComponentFilm(TQuboControl& control, const std::string& file) {
  // MakeFilmObject is handed to the motion as its factory, so each track creates its object in the
  // scene of the given control. Start runs before the motion is returned as a plain TImageFilm.
  auto motion = std::make_unique<film::TQuboMotion>(control, MakeFilmObject);
  motion->Start(file);
  return motion;
}

}  // namespace qubo
