// Image components: drawing, geometry, hit tests, afterimages and properties of
// TQuboCustomImage; TQuboBlurImage. Frames and sources are in imageframes.cpp.

#include "components/image.h"

#include <algorithm>
#include <cmath>

#include "components/imagecommon.h"
#include "render/wavesurface.h"
#include "scene/baselist.h"
#include "support/recordsync.h"

namespace qubo {

using namespace imagecommon;

// An object outside any scene advances by kDefaultFrameElapsed.
int32_t FrameElapsedOf(const TQuboObject& object) {
  return object.Scene() != nullptr ? object.Scene()->FrameElapsed() : kDefaultFrameElapsed;
}

// Only the name's letters are folded to lower case, so the extension must be given in lower case.
// For example, "A.PNG" matches ".png", and a name shorter than the extension never matches.
bool HasExtension(const std::string& name, const char* ext) {
  const size_t n = std::char_traits<char>::length(ext);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  // The dot is never part of a double-byte character, so the suffix is whole characters.
  return true;
}

// Tries prefix0, prefix1 and so on, returning the first name the registry has not taken. For
// example, with "x0" taken and "x1" free, the result is "x1".
std::string FirstFreeName(const TQuboBaseList& scene, const std::string& prefix) {
  for (uint32_t i = 0;; ++i) {
    std::string name = prefix + std::to_string(i);
    if (!scene.Registry().NameTaken(name)) return name;
  }
}

// ---- TQuboCustomImage

TQuboCustomImage::TQuboCustomImage(TQuboBaseList* scene) : TQuboControl(scene) {
  // The own surface starts at 1x1 with the front base's bit depth. It falls back to 32 bits when
  // there is no scene or front base, or when the reported depth is not positive.
  const int bits = scene != nullptr && scene->FrontBase() != nullptr ? scene->FrontBase()->OwnSurface().BitCount() : 32;
  own_.SetSize(1, 1, bits > 0 ? bits : 32);
}

TQuboCustomImage::~TQuboCustomImage() = default;

// A surface set from frames or a film takes precedence over the image's own surface. An empty own
// surface counts as nothing to show.
TCustomDIBX* TQuboCustomImage::ShownSurface() const {
  if (current_ != nullptr) return current_;
  return own_.IsEmpty() ? nullptr : &own_;
}

void TQuboCustomImage::SetCurrentSurface(TCustomDIBX* s) {
  // The old area is invalidated before the change and the new one after it, since auto size may
  // change the rectangle in between.
  if (s == current_) return;
  Invalidate();
  current_ = s;
  if (AutoSize()) UpdateSize();
  Invalidate();
}

// A mask change neither invalidates nor resizes; it only affects later draws and hit tests.
void TQuboCustomImage::SetCurrentMask(TCustomDIBX* m) { currentMask_ = m; }

void TQuboCustomImage::SetAlpha(int32_t v) {
  if (v == alpha_) return;
  Invalidate();
  alpha_ = v;
  Invalidate();
  // Afterimage copies are ordered by their alpha.
  if (AfterimageSource() != nullptr) OrderChanged();
}

void TQuboCustomImage::ZoomChanged() {
  // Children placed with PosZoomed measure their size against this image, so they are marked for
  // resizing on the next tick too.
  sizeStale_ = true;
  for (TQuboControl* c : Children())
    if (c->PosZoomed())
      if (auto* img = dynamic_cast<TQuboCustomImage*>(c)) img->sizeStale_ = true;
}

void TQuboCustomImage::SetZoomXReal(Real v) {
  // A zoom of 0 means the script has set the size directly, and ScaleX and UpdateSize then keep
  // that size.
  if (v == xf_.zoomX) return;
  Invalidate();
  xf_.zoomX = v;
  ZoomChanged();
  if (AutoSize()) UpdateSize();
  Invalidate();
}

void TQuboCustomImage::SetZoomYReal(Real v) {
  if (v == xf_.zoomY) return;
  Invalidate();
  xf_.zoomY = v;
  ZoomChanged();
  if (AutoSize()) UpdateSize();
  Invalidate();
}

void TQuboCustomImage::SetAngle(Real radians) {
  if (radians == xf_.angle) return;
  Invalidate();
  xf_.angle = radians;
  Invalidate();
}

void TQuboCustomImage::SetFlipH(bool v) {
  if (v == xf_.flipH) return;
  Invalidate();
  xf_.flipH = v;
  if (AutoSize()) UpdateSize();
  Invalidate();
}

void TQuboCustomImage::SetFlipV(bool v) {
  if (v == xf_.flipV) return;
  Invalidate();
  xf_.flipV = v;
  if (AutoSize()) UpdateSize();
  Invalidate();
}

void TQuboCustomImage::SetAntialias(bool v) {
  if (v == xf_.antialias) return;
  Invalidate();
  xf_.antialias = v;
  Invalidate();
}

void TQuboCustomImage::SetBlurSpan(int32_t v) {
  // Restarting the clock and recording a new baseline means the next afterimage needs a full span
  // and a real change after this point.
  if (v == blurSpan_) return;
  blurSpan_ = v;
  blurClock_ = 0;
  RecordAfterimageState();
}

int32_t TQuboCustomImage::ZoomX() const { return xf_.ZoomX(); }
int32_t TQuboCustomImage::ZoomY() const { return xf_.ZoomY(); }

bool TQuboCustomImage::OwnSurfaceSize(int32_t& width, int32_t& height) const {
  const TCustomDIBX* s = ShownSurface();
  if (s == nullptr) return false;
  width = s->Width(), height = s->Height();
  return true;
}

Real TQuboCustomImage::ScaleX() const {
  // A zoom of 0 derives the scale from the size. For example, a width of 200 over a surface width
  // of 100 gives 2. Without a surface, the scale is 0.
  if (xf_.zoomX != 0) return xf_.zoomX;
  const TCustomDIBX* s = ShownSurface();
  return s != nullptr && s->Width() > 0 ? static_cast<Real>(Width()) / s->Width() : 0;
}

Real TQuboCustomImage::ScaleY() const {
  if (xf_.zoomY != 0) return xf_.zoomY;
  const TCustomDIBX* s = ShownSurface();
  return s != nullptr && s->Height() > 0 ? static_cast<Real>(Height()) / s->Height() : 0;
}

void TQuboCustomImage::SetWidth(int32_t v) {
  if (v == Width()) return;
  // With auto size, a size set by the script zeroes the zoom, so UpdateSize keeps that size
  // instead of deriving it.
  if (AutoSize()) xf_.zoomX = 0;
  TQuboControl::SetWidth(v);
}

void TQuboCustomImage::SetHeight(int32_t v) {
  if (v == Height()) return;
  if (AutoSize()) xf_.zoomY = 0;
  TQuboControl::SetHeight(v);
}

void TQuboCustomImage::SetPosZoomed(bool v) {
  if (v == PosZoomed()) return;
  TQuboControl::SetPosZoomed(v);
  // The size is only marked stale here; Tick recomputes it once.
  sizeStale_ = true;
}

void TQuboCustomImage::UpdateSize() {
  if (!AutoSize()) return;
  const TCustomDIBX* s = ShownSurface();
  int32_t w = 0, h = 0;
  if (s != nullptr) {
    // A zoom of 0 comes from a size the script set: that size stays.
    w = xf_.zoomX == 0 ? Width() : std::max(SafeRound(s->Width() * xf_.zoomX), 1);
    h = xf_.zoomY == 0 ? Height() : std::max(SafeRound(s->Height() * xf_.zoomY), 1);
    const TQuboControl* p = GetParent();
    int32_t pw = 0, ph = 0;
    // The parent-measured size applies only to a PosZoomed image whose parent is not the base, has
    // a surface, and while no film is playing.
    if (PosZoomed() && p != nullptr && !p->IsBase() && !HasFilm() && p->OwnSurfaceSize(pw, ph)) {
      // Measured in the parent's surface pixels: scaled right edge minus scaled left edge.
      auto measure = [](int64_t own, int64_t size, int64_t parentSurface, int64_t parentSize, int32_t fallback) {
        if (parentSize <= 0 || parentSurface <= 0) return fallback;
        // r is the parent's surface-to-display ratio in 16.16 fixed point, rounded. For example, a
        // parent surface of 100 shown at 200 gives r 32768. A child at left 10 with width 50 then
        // measures scaled(60) - scaled(10) = 120 - 20 = 100.
        const int64_t r = (parentSurface * 65536 * 2 + parentSize) / (parentSize * 2);
        if (r <= 0) return fallback;
        auto scaled = [r](int64_t v) { return (v * 65536 + r / 2) / r; };
        return static_cast<int32_t>(std::clamp<int64_t>(scaled(own + size) - scaled(own), INT32_MIN, INT32_MAX));
      };
      // Each axis is measured this way only when its zoom equals the parent's; otherwise the
      // zoomed width or height stays.
      if (p->ZoomX() == ZoomX()) w = measure(Left(), s->Width(), pw, p->Width(), w);
      if (p->ZoomY() == ZoomY()) h = measure(Top(), s->Height(), ph, p->Height(), h);
    }
  }
  // An unchanged size skips both invalidations.
  if (w == Width() && h == Height()) return;
  Invalidate();
  TQuboControl::SetWidth(w);
  TQuboControl::SetHeight(h);
  Invalidate();
}

void TQuboCustomImage::GetDrawOrigin(int32_t& x, int32_t& y, int32_t& pivotX, int32_t& pivotY) const {
  const TCustomDIBX* s = ShownSurface();
  const int64_t sw = s != nullptr ? s->Width() : 0, sh = s != nullptr ? s->Height() : 0;
  const int64_t zx = ZoomX(), zy = ZoomY();
  // Offsets scale with the zoom, where 256 means unscaled. For example, zoom 512 and offset 10
  // give 20. With flipH and width 100, x becomes the left edge plus 100 - 20 - 1 = 79.
  const int64_t offX = zx == 256 ? OffsetX() : zx * OffsetX() / 256;
  const int64_t offY = zy == 256 ? OffsetY() : zy * OffsetY() / 256;
  x = Wrap(int64_t{GetAbsLeft()} + (xf_.flipH ? int64_t{Width()} - offX - 1 : offX));
  y = Wrap(int64_t{GetAbsTop()} + (xf_.flipV ? int64_t{Height()} - offY - 1 : offY));
  // The pivot stays in surface pixels, unscaled, and is mirrored across the surface width when
  // flipped.
  pivotX = Wrap(xf_.flipH ? sw - OffsetX() - 1 : OffsetX());
  pivotY = Wrap(xf_.flipV ? sh - OffsetY() - 1 : OffsetY());
}

TRect TQuboCustomImage::DrawBounds() const {
  const TCustomDIBX* s = ShownSurface();
  // An image that is unrotated, or has no surface, draws exactly inside its own bounds.
  if (!Rotated() || s == nullptr) return GetBounds();
  int32_t x, y, px, py;
  GetDrawOrigin(x, y, px, py);
  return imagecommon::RotatedDrawBounds(x, y, px, py, ScaleX(), ScaleY(), s->Width(), s->Height(), xf_.angle,
                                        xf_.antialias ? 1 : 0);
}

void TQuboCustomImage::Invalidate() {
  if (!Rotated()) {
    TQuboControl::Invalidate();
    return;
  }
  // When rotated, the drawn box is invalidated, so corners that stick out of the control rectangle
  // are repainted.
  imagecommon::InvalidateDrawn(*this, DrawBounds());
}

TRect TQuboCustomImage::PaintExtent(const TRect& bounds) const {
  return Rotated() ? UnionRect(bounds, DrawBounds()) : bounds;
}

TRect TQuboCustomImage::HitExtent(const TRect& bounds) const { return Rotated() ? DrawBounds() : bounds; }

void TQuboCustomImage::Paint(TCustomDIBX& surface) {
  TCustomDIBX* s = ShownSurface();
  // Children are painted even when there is no picture to draw.
  if (s != nullptr && Width() > 0 && Height() > 0 && !s->IsEmpty()) DrawImage(surface, *s);
  PaintChildren(surface);
}

void TQuboCustomImage::DrawImage(TCustomDIBX& target, TCustomDIBX& s) {
  // An alpha below 1, or a size below 1, draws nothing.
  if (alpha_ < 1 || Width() < 1 || Height() < 1) return;
  const uint32_t a = static_cast<uint32_t>(alpha_);
  TCustomDIBX* mask = currentMask_;
  const TRect src = s.BoundsRect();
  const bool zoomed = s.Width() != Width() || s.Height() != Height();
  const bool rotated = Rotated();
  // Rotation, or antialiasing with a zoom, goes through the rotate path. An unzoomed picture is
  // drawn directly, and any other zoom is stretched.
  if (rotated || (xf_.antialias && zoomed)) {
    int32_t x, y, px, py;
    GetDrawOrigin(x, y, px, py);
    TRotateArgs rot;
    rot.angle = xf_.angle;
    rot.pivotX = px, rot.pivotY = py;
    rot.scaleX = static_cast<double>(ScaleX()), rot.scaleY = static_cast<double>(ScaleY());
    if (xf_.antialias)
      target.DrawRotateSmooth(x, y, a, mask, xf_.flipV, xf_.flipH, rot, src, s);
    else if (mask != nullptr)
      target.DrawRotateAlpha(x, y, a, *mask, xf_.flipV, xf_.flipH, rot, src, s);
    else
      target.DrawRotateRect(x, y, a, xf_.flipV, xf_.flipH, true, rot, src, s);
    return;
  }
  const TRect abs = GetBounds();
  if (!zoomed) {
    // Only the listed drawn regions are copied, one clip at a time. Wave targets are excluded and
    // get the whole picture.
    if (!s.DrawRects.empty() && dynamic_cast<TDIBXWave*>(&target) == nullptr) {
      // Only the drawn regions of the picture.
      const TCustomDIBX::ClipState saved = target.SaveClip();
      const TRect clip = target.ClipRect();
      for (const TRect& r0 : s.DrawRects) {
        TRect r = r0;
        // Flipped regions are mirrored inside the picture. For example, columns 10-30 of a
        // 100-pixel picture become 70-90.
        if (xf_.flipH) r.left = s.Width() - r0.right, r.right = s.Width() - r0.left;
        if (xf_.flipV) r.top = s.Height() - r0.bottom, r.bottom = s.Height() - r0.top;
        const TRect part = IntersectRect(OffsetRect(r, abs.left, abs.top), clip);
        if (part.IsEmpty()) continue;
        target.SetClipRect(part);
        DrawImageAlpha(target, abs.left, abs.top, alpha_, xf_.flipH, xf_.flipV, src, s, mask);
      }
      target.RestoreClip(saved);
    } else {
      DrawImageAlpha(target, abs.left, abs.top, alpha_, xf_.flipH, xf_.flipV, src, s, mask);
    }
    return;
  }
  // Alpha values above 255 draw additively with alpha - 256 taken in the low byte. For example,
  // 300 adds with 44, and 256 adds with 0.
  const uint32_t add = (a - 256) & 0xFF;
  if (mask != nullptr) {
    if (alpha_ <= 255)
      target.StretchDrawAlpha(abs, s, a, *mask, xf_.flipV, xf_.flipH, src);
    else
      target.StretchDrawAlphaAdd(abs, s, add, *mask, xf_.flipV, xf_.flipH, src);
  } else {
    if (alpha_ <= 255)
      target.StretchDraw(abs, s, a, xf_.flipV, xf_.flipH, true, src);
    else
      target.StretchDrawAdd(abs, s, add, xf_.flipV, xf_.flipH, true, src);
  }
}

bool TQuboCustomImage::MaskHit(int32_t x, int32_t y) const {
  const TCustomDIBX* m = currentMask_;
  // With capture off or no mask, any point inside the bounds counts as a hit. A scale of 0 or less
  // never hits.
  if (!captureMask_ || m == nullptr || m->IsEmpty()) return true;
  const long double sx = ScaleX(), sy = ScaleY();
  if (!(sx > 0) || !(sy > 0)) return false;
  // The point is mapped back to mask pixels. For example, at scale 2 a point 20 pixels right of
  // the left edge reads mask column 10.
  int32_t u = SafeRound((int64_t{x} - GetAbsLeft()) / sx);
  int32_t v = SafeRound((int64_t{y} - GetAbsTop()) / sy);
  if (xf_.flipH) u = Wrap(int64_t{m->Width()} - 1 - u);
  if (xf_.flipV) v = Wrap(int64_t{m->Height()} - 1 - v);
  // Rounding at the far edges lands one pixel outside: the edge pixel answers.
  u = std::clamp(u, 0, m->Width() - 1);
  v = std::clamp(v, 0, m->Height() - 1);
  // Only the low byte of the mask pixel is compared, and a hit needs it to be at least maskLevel_.
  return static_cast<int32_t>(m->GetPixel(u, v) & 0xFF) >= maskLevel_;
}

TQuboControl* TQuboCustomImage::HitTest(int32_t x, int32_t y, uint32_t maskSet) {
  if (!GetVisible() || !DrawBounds().Contains(x, y)) return nullptr;
  const auto& children = Children();
  // Children are asked from last to first, so the topmost one wins. They are checked before this
  // image's own mouse mask bit, so a child can hit even when this image cannot.
  for (size_t i = children.size(); i-- > 0;)
    if (TQuboControl* hit = children[i]->HitTest(x, y, maskSet)) return hit;
  // A mouse mask of 32 or more can never be tested as a bit of maskSet and never hits.
  if (MouseMask() >= 32 || ((maskSet >> MouseMask()) & 1u) == 0) return nullptr;
  int32_t tx = x, ty = y;
  if (Rotated()) {
    int32_t px, py, sx, sy;
    GetDrawOrigin(px, py, sx, sy);
    // The point is turned back around the draw origin by the image's angle, so it can be tested
    // against the unrotated bounds and the mask.
    const long double dx = static_cast<long double>(x) - px, dy = static_cast<long double>(y) - py;
    const long double c = std::cos(xf_.angle), n = std::sin(xf_.angle);
    tx = Wrap(int64_t{px} + SafeRound(dx * c + dy * n));
    ty = Wrap(int64_t{py} + SafeRound(-dx * n + dy * c));
  }
  if (!GetBounds().Contains(tx, ty)) return nullptr;
  return MaskHit(tx, ty) ? this : nullptr;
}

// ---- Afterimages

void TQuboCustomImage::RecordAfterimageState() {
  // These fields are all an afterimage compares. A change in anything else makes no copy.
  blurState_ = TBlurState{Left(), Top(), FrameIndex(), xf_.angle, xf_.zoomX, xf_.zoomY, ScrollX(), ScrollY()};
}

void TQuboCustomImage::AfterimageTick() {
  // Afterimages need both a positive span and a positive delay.
  if (blurSpan_ <= 0 || blurDelay_ <= 0) return;
  blurClock_ = AdvanceClock(blurClock_, *this);
  if (blurClock_ < blurSpan_) return;
  blurClock_ = 0;
  const TBlurState was = blurState_;
  RecordAfterimageState();
  // When the span elapses, the clock restarts. A copy is made only if the recorded state differs
  // from the one recorded a span earlier.
  if (!(was == blurState_)) MakeAfterimage();
}

void TQuboCustomImage::MakeAfterimage() {
  TQuboBaseList* scene = Scene();
  // No copy is made outside a scene, with nothing shown, or for a reserved image.
  if (scene == nullptr || ShownSurface() == nullptr || IsReserved()) return;
  scene->New<TQuboBlurImage>(*this)->Place(*this);
}

bool TQuboCustomImage::Tick() {
  AfterimageTick();
  if (sizeStale_) {
    // The size is recomputed once per tick after zoom or PosZoomed changes, and the flag is
    // cleared afterwards.
    UpdateSize();
    sizeStale_ = false;
  }
  return TQuboControl::Tick();
}

void TQuboCustomImage::ReleaseDevice() {
  own_.ReleaseDevice();
  // The pointers into frames are dropped, so until frames are set again ShownSurface falls back to
  // the own surface.
  current_ = nullptr;
  currentMask_ = nullptr;
}

void TQuboCustomImage::RestoreDevice() {
  // An emptied own surface is recreated at 1x1 with its previous depth, or 32 bits when that depth
  // is unknown.
  if (own_.IsEmpty()) own_.SetSize(1, 1, own_.BitCount() > 0 ? own_.BitCount() : 32);
}

// ---- Properties

bool TQuboCustomImage::PictureCovers(const TRect& bounds, const TCustomDIBX& target, const TRect& area) const {
  // Answers true only when the picture is a fully opaque 32-bit copy the exact size of the control
  // onto a plain TDIBX, with no mask, rotation, film, transparent colour or drawn regions. Any
  // doubt returns false.
  if (Alpha() != 255 || GetCurrentMask() != nullptr || Rotated() || HasFilm()) return false;
  const TCustomDIBX* s = ShownSurface();
  if (s == nullptr || s == &target || s->IsEmpty() || s->TransparentColor != -1 || !s->DrawRects.empty()) return false;
  if (s->BitCount() != 32 || target.BitCount() != 32) return false;
  if (dynamic_cast<const TDIBX*>(&target) == nullptr || dynamic_cast<const TDIBXWave*>(&target) != nullptr) return false;
  if (s->Width() != Width() || s->Height() != Height()) return false;
  // The picture is drawn at the control's rectangle, within its clip rectangle when it has one.
  if (bounds != GetBounds() || !bounds.Contains(area)) return false;
  const TRect clip = ClipRectAt(bounds.left, bounds.top);
  // With no clip rectangle the bounds decide; otherwise the clip must contain the whole area too.
  return clip.IsEmpty() || clip.Contains(area);
}

bool TQuboCustomImage::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_INDEX:
      out = IntValue(FrameIndex());
      return true;
    case PR_CAPTUREMASK:
      out = BoolValue(captureMask_);
      return true;
    case PR_ORIGWIDTH:
      // The original width and height come from the shown surface, and are 0 without one.
      out = IntValue(ShownSurface() != nullptr ? ShownSurface()->Width() : 0);
      return true;
    case PR_ORIGHEIGHT:
      out = IntValue(ShownSurface() != nullptr ? ShownSurface()->Height() : 0);
      return true;
    case PR_CAPMASKLEVEL:
      out = IntValue(maskLevel_);
      return true;
    default:
      // Properties not handled here fall through to the transform, then to the afterimage
      // settings, then to the control.
      return xf_.GetProp(id, out) || GetAfterimageProp(id, out, alpha_, blurSpan_, blurDelay_) ||
             TQuboControl::GetPropValue(id, out);
  }
}

bool TQuboCustomImage::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_INDEX:
      SetIndex(v.i);
      return true;
    case PR_CAPTUREMASK:
      captureMask_ = v.b;
      return true;
    case PR_ORIGWIDTH:
    case PR_ORIGHEIGHT:
      // Returning true stops the base class from handling sets to these two properties.
      return true;  // read-only
    case PR_CAPMASKLEVEL:
      maskLevel_ = v.i;
      return true;
    default:
      return TTransform::SetProp(*this, id, v) || SetAfterimageProp(*this, id, v, blurDelay_) ||
             TQuboControl::SetPropValue(id, v);
  }
}

// ---- Record

void TQuboCustomImage::Sync(TRecordSync& s) {
  // Fields are synced in a fixed order, so reading and writing must stay in step.
  TQuboControl::Sync(s);
  s.I32(alpha_);
  xf_.SyncImageRecord(s, captureMask_);
  s.I32s(After(139), blurSpan_, blurDelay_);
  s.I32(maskLevel_, Since(144), 128);
  // After a read, the afterimage baseline is set from the loaded state, so loading alone makes no
  // copy.
  if (s.Reading()) RecordAfterimageState();
}

// ---- TQuboBlurImage

TQuboBlurImage::TQuboBlurImage(TQuboBaseList* scene, TQuboCustomImage& src)
    : TQuboCustomImage(scene), source_(src.Handle()) {
  // Copies of what the source shows now: the copy never points into the source's frames.
  if (TCustomDIBX* s = src.ShownSurface()) {
    // The copy owns its own surface and mask, so it stays valid after the source changes frames or
    // is destroyed.
    surface_ = std::make_unique<TDIBX>();
    surface_->SetSize(s->Width(), s->Height(), s->BitCount());
    surface_->Assign(*s);
    surface_->TransparentColor = s->TransparentColor;
    current_ = surface_.get();
  }
  if (TCustomDIBX* m = src.GetCurrentMask()) {
    mask_ = std::make_unique<TDIBX>();
    mask_->SetSize(m->Width(), m->Height(), 8);
    mask_->Assign(*m);
    currentMask_ = mask_.get();
  }
  // The copy fades over the source's blur delay, starting from the alpha that ImageAfterimageAlpha
  // derives from the source's alpha.
  fadeTime_ = src.BlurDelay();
  startAlpha_ = ImageAfterimageAlpha(src.Alpha());
  alpha_ = startAlpha_;
}

void TQuboBlurImage::Place(TQuboCustomImage& src) {
  PlaceBehind(*this, src);
  // The source's transform, offsets, PosZoomed setting and clip are copied, so the copy draws
  // where the source stood.
  xf_ = src.Transform();
  SetOffsetX(src.OffsetX());
  SetOffsetY(src.OffsetY());
  SetPosZoomed(src.PosZoomed());
  SetClip(src.ClipLeft(), src.ClipTop(), src.ClipWidth(), src.ClipHeight());
  PlaceOver(*this, src);
}

const TQuboControl* TQuboBlurImage::AfterimageSource() const { return ResolveSource(*this, source_); }

bool TQuboBlurImage::Tick() {
  fadeClock_ = AdvanceClock(fadeClock_, *this);
  // Returns true once the fade time has passed.
  if (fadeClock_ >= fadeTime_) return true;
  const long double part = static_cast<long double>(fadeClock_) / fadeTime_;
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(startAlpha_) & 0xFF);
  // Alpha falls linearly by the low byte of the start alpha. For example, start 200 with half the
  // time passed gives 100, and start 300 gives 300 - 22 = 278.
  SetAlpha(startAlpha_ - SafeRound(part * low));
  return false;
}

}  // namespace qubo
