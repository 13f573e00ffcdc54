#pragma once
// Image components: TQuboCustomImage (a surface drawn with alpha, real zoom and angle, flips,
// mask hit tests and afterimages), TQuboCustomImages (frames of an image list with their
// animation), TQuboImages (kind LT_IMAGES: frames of a layered image file, or a film),
// TQuboImage (the first frame of a file in a private copy, for film sprites) and
// TQuboBlurImage (a fading afterimage copy of an image).
//
// Films attach through TImageFilm, made by the film factory of the scene's services; without
// one, film sources give an empty image.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/transform.h"
#include "scene/brixcache.h"
#include "scene/imagefilm.h"
#include "film/filmtarget.h"
#include "scene/object.h"
#include "script/numbertext.h"

namespace qubo {

class TQuboParser;

// The time credited to the current tick (ms) of the object's scene (TQuboBaseList::FrameElapsed;
// kDefaultFrameElapsed for an object outside a scene).
int32_t FrameElapsedOf(const TQuboObject& object);

// A film from the factory of the control's scene (null without a factory).
std::unique_ptr<TImageFilm> MakeImageFilm(TQuboControl& control, const std::string& file);

// Whether a file name ends with ext (".brx"), ASCII letters compared without case.
bool HasExtension(const std::string& name, const char* ext);

// The afterimage start alpha of an image (keeps the additive range) and of a box.
inline int32_t ImageAfterimageAlpha(int32_t alpha) {
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(alpha) & 0xFF);
  return alpha - low + low / 2;
}
inline int32_t BoxAfterimageAlpha(int32_t alpha) { return alpha / 2; }

class TQuboCustomImage : public TQuboControl, public film::TFilmTarget {
 public:
  explicit TQuboCustomImage(TQuboBaseList* scene);
  ~TQuboCustomImage() override;

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  // ---- Surfaces
  TCustomDIBX* GetCurrentSurface() const { return current_; }
  void SetCurrentSurface(TCustomDIBX* s);
  TCustomDIBX* GetCurrentMask() const { return currentMask_; }
  void SetCurrentMask(TCustomDIBX* m);
  TDIBX& OwnImageSurface() { return own_; }

  // ---- Fields
  int32_t Alpha() const { return alpha_; }
  void SetAlpha(int32_t v);
  const TTransform& Transform() const { return xf_; }
  Real ZoomXReal() const { return xf_.zoomX; }
  Real ZoomYReal() const { return xf_.zoomY; }
  void SetZoomXReal(Real v);
  void SetZoomYReal(Real v);
  Real Angle() const { return xf_.angle; }
  void SetAngle(Real radians);
  void SetFlipH(bool v);
  void SetFlipV(bool v);
  bool CaptureMask() const { return captureMask_; }
  void SetCaptureMask(bool v) { captureMask_ = v; }
  int32_t MaskLevel() const { return maskLevel_; }
  void SetMaskLevel(int32_t v) { maskLevel_ = v; }
  bool Antialias() const { return xf_.antialias; }
  void SetAntialias(bool v);
  int32_t BlurSpan() const { return blurSpan_; }
  int32_t BlurDelay() const { return blurDelay_; }
  void SetBlurSpan(int32_t v);
  void SetBlurDelay(int32_t v) { blurDelay_ = v; }
  bool SizeStale() const { return sizeStale_; }

  // ---- Geometry hooks
  int32_t ZoomX() const override;
  int32_t ZoomY() const override;
  bool FlipH() const override { return xf_.flipH; }
  bool FlipV() const override { return xf_.flipV; }
  bool OwnSurfaceSize(int32_t& width, int32_t& height) const override;
  // Whether width and height follow the image.
  virtual bool AutoSize() const { return !HasFilm(); }
  // Recomputes a self-sizing image's size (invalidating the old and new rectangles).
  void UpdateSize();
  // The angle is not a whole number of turns.
  bool Rotated() const { return xf_.Rotated(); }
  // Base coordinates of the pivot, and the pivot inside the surface (mirrored when flipped).
  void GetDrawOrigin(int32_t& x, int32_t& y, int32_t& pivotX, int32_t& pivotY) const;
  // The absolute rectangle, or the bounding box of the rotated and zoomed surface.
  TRect DrawBounds() const;
  // The surface drawn: the current one, else the own surface (null: nothing to show).
  virtual TCustomDIBX* ShownSurface() const;
  // The frame index shown (-1: none); classes with frames answer theirs.
  virtual int32_t FrameIndex() const { return -1; }
  virtual void SetIndex(int32_t) {}
  // The scales drawn with: the zoom, or for a zoom of 0 the set size over the surface size.
  Real ScaleX() const;
  Real ScaleY() const;

  void Invalidate() override;
  TRect PaintExtent(const TRect& bounds) const override;
  void Paint(TCustomDIBX& surface) override;
  // A rotated image answers where its turned picture lies (DrawBounds).
  TRect HitExtent(const TRect& bounds) const override;
  TQuboControl* HitTest(int32_t x, int32_t y, uint32_t maskSet) override;
  // The mask test of a base point in the image (true without capture or mask).
  bool MaskHit(int32_t x, int32_t y) const;
  void SetWidth(int32_t v) override;
  void SetHeight(int32_t v) override;
  // A self-sizing image measures itself anew at its next tick.
  void SetPosZoomed(bool v) override;

  bool Tick() override;
  void ReleaseDevice() override;
  void RestoreDevice() override;
  // A film track's picture, zooms, angle, alpha, flips and afterimage values (filmlink.cpp).
  void ApplyFilmLook(const film::TFilmLook& look) override;

  void Sync(TRecordSync& s) override;

 protected:
  // The image itself (Paint draws it, then the children).
  void DrawImage(TCustomDIBX& target, TCustomDIBX& surface);
  // The afterimage step of a tick; makes a copy when the recorded state changed.
  void AfterimageTick();
  virtual void MakeAfterimage();
  void RecordAfterimageState();
  // Marks the children placed by zoomed position as needing a new size.
  void ZoomChanged();
  // Whether the picture, drawn at bounds into target, is an opaque cover of area: shown whole,
  // unscaled and unrotated, with no mask, no transparent colour, no drawn-region list and
  // full opacity, onto a memory surface of the picture's own depth. The plain image classes
  // answer CoversOpaquely with it.
  bool PictureCovers(const TRect& bounds, const TCustomDIBX& target, const TRect& area) const;

  mutable TDIBX own_;
  TCustomDIBX* current_ = nullptr;
  TCustomDIBX* currentMask_ = nullptr;
  int32_t alpha_ = 255;
  TTransform xf_;
  bool captureMask_ = false;
  int32_t maskLevel_ = 128;
  bool sizeStale_ = false;
  int32_t blurSpan_ = 0, blurDelay_ = 0, blurClock_ = 0;
  struct TBlurState {
    int32_t left = 0, top = 0, index = -1;
    Real angle = 0, zoomX = 1, zoomY = 1;
    int32_t scrollX = 0, scrollY = 0;
    bool operator==(const TBlurState&) const = default;
  } blurState_;
};

class TQuboCustomImages : public TQuboCustomImage {
 public:
  explicit TQuboCustomImages(TQuboBaseList* scene);
  ~TQuboCustomImages() override;

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return paused_; }
  void SetPaused(bool v) { paused_ = v; }
  int32_t FrameIndex() const override { return index_; }
  TCustomDIBX* ShownSurface() const override { return current_; }
  bool HasFilm() const override { return film_ != nullptr; }
  bool TakeFilmEnd() override { return film_ && film_->TakeEnd(); }
  int32_t Remaining() const { return remaining_; }
  int32_t Brightness() const { return brightness_; }
  void SetBrightness(int32_t v);
  // The number of frames (the film's while one is attached).
  virtual int32_t FrameCount() const;
  void SetIndex(int32_t i) override;
  // The expression evaluated each time the last frame is entered (null: none).
  void SetEndDelay(std::unique_ptr<TQuboParser> expr);
  const TQuboParser* EndDelay() const { return endDelay_.get(); }
  virtual bool Repeat() const { return false; }
  virtual bool AutoScrapOn() const { return false; }
  // The list whose frames are shown.
  virtual TQuboImageList* Frames() { return nullptr; }

  bool Tick() override;
  void ReleaseDevice() override;
  void RestoreDevice() override;
  void Sync(TRecordSync& s) override;

 protected:
  // The frames advanced by the tick's elapsed time: each frame shows for its duration, a
  // remaining time far in the past is caught up in bounded work, and at the end of the last
  // frame a repeating list (Repeat) starts again at frame 0. True when a list that does not
  // repeat has used up its last frame.
  bool AdvanceFrames();
  // The frame animation of images: AdvanceFrames, then at the end the scrap or the play-end
  // event; true asks for destruction.
  bool AnimateFrames();
  TImageFilm* Film() const { return film_.get(); }

  int32_t remaining_ = 0;
  int32_t index_ = -1;
  int32_t brightness_ = 0;
  bool paused_ = false;
  std::unique_ptr<TQuboParser> endDelay_;
  std::unique_ptr<TImageFilm> film_;
};

class TQuboImages : public TQuboCustomImages {
 public:
  explicit TQuboImages(TQuboBaseList* scene);
  ~TQuboImages() override;
  uint8_t GetKind() const override { return LT_IMAGES; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  const std::string& Source() const { return source_; }
  void SetSource(const std::string& name);
  bool Repeat() const override { return repeat_; }
  void SetRepeat(bool v);
  bool AutoScrapOn() const override { return autoScrap_; }
  TQuboImageList* Frames() override { return lists_.empty() ? nullptr : lists_[0].get(); }
  bool CoversOpaquely(const TRect& bounds, const TCustomDIBX& target, const TRect& area) const override {
    return PictureCovers(bounds, target, area);
  }

  void Sync(TRecordSync& s) override;

 protected:
  std::vector<std::unique_ptr<TQuboImageList>> lists_;
  bool repeat_ = false, autoScrap_ = false;
  std::string source_;
  std::string onPlayEnd_, onIdle_;
};

class TQuboImage : public TQuboCustomImage {
 public:
  explicit TQuboImage(TQuboBaseList* scene);
  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  const std::string& Source() const { return source_; }
  void SetSource(const std::string& name);
  int32_t Brightness() const { return brightness_; }
  void SetBrightness(int32_t v);
  void RestoreDevice() override;
  TCustomDIBX* ShownSurface() const override;
  bool CoversOpaquely(const TRect& bounds, const TCustomDIBX& target, const TRect& area) const override {
    return PictureCovers(bounds, target, area);
  }
  void Sync(TRecordSync& s) override;

 private:
  void Reload();
  std::string source_;
  int32_t brightness_ = 255;
};

// An afterimage copy: shows its source's surface and mask as they were when it was made and
// fades out over its fade time. Kind 0: never saved.
class TQuboBlurImage : public TQuboCustomImage {
 public:
  TQuboBlurImage(TQuboBaseList* scene, TQuboCustomImage& source);
  // Names, parents and places the copy where its source is (once registered).
  void Place(TQuboCustomImage& source);
  const TQuboControl* AfterimageSource() const override;
  int32_t AfterimageOrder() const override { return static_cast<int32_t>(static_cast<uint32_t>(alpha_) & 0xFF); }
  int32_t StartAlpha() const { return startAlpha_; }
  int32_t FadeTime() const { return fadeTime_; }
  bool Tick() override;
  bool WantsAutoName() const override { return false; }

 private:
  TObjectHandle source_;
  // Own references to what the source showed, so the copy outlives a change of the source.
  std::unique_ptr<TDIBX> surface_, mask_;
  int32_t fadeClock_ = 0, fadeTime_ = 0, startAlpha_ = 0;
};

// The first free name made of prefix and a count from 0.
std::string FirstFreeName(const TQuboBaseList& scene, const std::string& prefix);

// The same as scene.SetDither(on).
void SetImageDither(TQuboBaseList& scene, bool on);

// Objects of the image kinds for the scene's factory (LT_BOX, LT_IMAGES); null otherwise.
TQuboObject* CreateImageKind(TQuboBaseList& scene, uint8_t kind);

}  // namespace qubo
