// The tile: source, scroll and distances, the three ways of drawing, and its record.

#include "components/tile.h"

#include <algorithm>

#include "scene/baselist.h"
#include "components/imagecommon.h"
#include "support/recordsync.h"

namespace qubo {

using namespace imagecommon;

// Creates the tile through scene.New and hands it back as a plain TQuboObject pointer.
TQuboObject* MakeTile(TQuboBaseList& scene) { return scene.New<TQuboTile>(); }

// The frame list is built with the scene and this tile as its user.
TQuboTile::TQuboTile(TQuboBaseList* scene) : TQuboCustomImages(scene), list_(scene, this) {}

TQuboTile::~TQuboTile() = default;

void TQuboTile::SetSource(const std::string& name) {
  // Setting the same name again returns here, so it neither reloads the source nor resets the
  // shown frame.
  if (name == source_) return;
  // Invalidating before and after the change repaints both the old picture's area and the new
  // one's.
  Invalidate();
  source_ = name;
  // Every piece of the old source (index, shown frame and mask, list, film) is dropped first, so
  // nothing of it stays drawn if the new name loads nothing.
  index_ = -1;
  current_ = nullptr;
  currentMask_ = nullptr;
  list_.Clear();
  film_.reset();
  // A .brx name fills the frame list, a .qmt name makes a film, and any other name leaves the tile
  // with neither.
  if (HasExtension(name, ".brx")) {
    list_.Load(name, false, false);
  } else if (HasExtension(name, ".qmt")) {
    film_ = MakeImageFilm(*this, name);
    if (film_) {
      film_->Step();
      film_->Rewind();
    }
  }
  // Only a list with frames selects frame 0; a film source or an empty list leaves the index at -1
  // here.
  if (list_.Count() > 0) SetIndex(0);
  Invalidate();
}

void TQuboTile::SetScroll(int32_t x, int32_t y) {
  // An unchanged pair returns without repainting; otherwise the old and new scrolled pictures are
  // both invalidated.
  if (x == scrollX_ && y == scrollY_) return;
  Invalidate();
  scrollX_ = x, scrollY_ = y;
  Invalidate();
}

void TQuboTile::SetDistance(int32_t x, int32_t y) {
  if (x == distanceX_ && y == distanceY_) return;
  Invalidate();
  distanceX_ = x, distanceY_ = y;
  Invalidate();
}

void TQuboTile::Paint(TCustomDIBX& surface) {
  // Children are painted even when the tile itself is hidden.
  if (GetVisible()) DrawTiles(surface, GetBounds());
  PaintChildren(surface);
}

namespace {

// A distance counts as unset below 1 or below half the frame's size: the step is then the size.
bool Unset(int32_t distance, int32_t size) { return distance < 1 || int64_t{distance} * 2 < size; }

// x mod m taken positive (m > 0).
int64_t PositiveMod(int64_t x, int64_t m) {
  // C++ % keeps the sign of x, so a negative remainder is moved up by m: -7 mod 5 gives -2, then
  // 3.
  const int64_t r = x % m;
  return r < 0 ? r + m : r;
}

// The first k >= 0 with start + k * step + size > low (the first step reaching low).
int64_t FirstStepReaching(int64_t start, int64_t step, int64_t size, int64_t low) {
  // Example: start -100, step 40, size 40, low 0 gives need 61 and k = 2; that tile spans -20 to
  // 20 and reaches 0, while k = 1 ends at -20.
  const int64_t need = low - size + 1 - start;
  return need <= 0 ? 0 : (need + step - 1) / step;
}

}  // namespace

void TQuboTile::DrawTiles(TCustomDIBX& surface, const TRect& dst) {
  TCustomDIBX* frame = ShownSurface();
  // Nothing is drawn without a shown frame, with an empty frame or destination, or with alpha
  // below 1.
  if (frame == nullptr || frame->IsEmpty() || alpha_ < 1 || rects::Empty(dst)) return;
  const Real zx = xf_.zoomX, zy = xf_.zoomY;
  // Written as !(z > 0) so a NaN zoom is rejected as well as zero or negative ones.
  if (!(zx > 0) || !(zy > 0)) return;
  const int32_t fw = frame->Width(), fh = frame->Height();
  // With a frame 100 wide, a distance of 40 is unset (80 < 100) and the step is 100; a distance of
  // 50 is kept as the step.
  const bool unsetX = Unset(distanceX_, fw), unsetY = Unset(distanceY_, fh);
  const int64_t stepX = unsetX ? fw : distanceX_, stepY = unsetY ? fh : distanceY_;
  const uint32_t a = static_cast<uint32_t>(alpha_);
  TCustomDIBX* mask = currentMask_;
  const bool flipH = xf_.flipH, flipV = xf_.flipV;
  // Exact comparison: only a zoom of exactly 1 on both axes counts as unzoomed.
  const bool unzoomed = zx == 1 && zy == 1;

  // 1. Neither distance set: the frame as a texture.
  if (unsetX && unsetY) {
    TTextureArgs args;
    args.phaseX = scrollX_, args.phaseY = scrollY_;
    args.scaleX = static_cast<double>(zx), args.scaleY = static_cast<double>(zy);
    // The plain fill is used only when nothing needs blending: no zoom, no transparent colour, no
    // mask and full alpha.
    if (unzoomed && frame->TransparentColor == -1 && mask == nullptr && alpha_ == 255)
      surface.FillTexture(dst, *frame, flipV, flipH, args);
    else if (mask != nullptr)
      surface.FillTextureScaledAlpha(dst, *frame, a, *mask, flipV, flipH, args);
    else
      surface.FillTextureScaled(dst, *frame, a, flipV, flipH, true, args);
    return;
  }

  // 2. Spaced tiles of the whole frame, scaled.
  if (frame->DrawRects.empty() || !unzoomed) {
    TTileStretchArgs t;
    t.stepX = static_cast<double>(stepX), t.stepY = static_cast<double>(stepY);
    t.phaseX = scrollX_, t.phaseY = scrollY_;
    t.scaleX = static_cast<double>(zx), t.scaleY = static_cast<double>(zy);
    if (mask != nullptr)
      surface.TileStretchDrawAlpha(dst, t, a, *mask, flipV, flipH, frame->BoundsRect(), *frame);
    else
      surface.TileStretchDraw(dst, t, a, flipV, flipH, true, frame->BoundsRect(), *frame);
    return;
  }

  // 3. Each drawn region of the frame, stepped over the destination; only the steps that
  //    reach the part being painted are visited, so a huge tile costs what its clip costs.
  const TRect clip = rects::Intersect(surface.ClipRect(), dst);
  // Returning before the clip is saved means there is nothing to restore on this path.
  if (rects::Empty(clip)) return;
  // The surface clip is narrowed to the painted part and put back after the loops, which rely on
  // it to cut the tiles at the edges.
  const TCustomDIBX::ClipState saved = surface.SaveClip();
  surface.SetClipRect(clip);
  // Phases lie in 0 .. step - 1: a scroll of -10 with a step of 50 gives 40, shifting the pattern
  // 40 pixels left.
  const int64_t phaseX = PositiveMod(scrollX_, stepX), phaseY = PositiveMod(scrollY_, stepY);
  // The loops stop at the clip's right and bottom edges, never at the destination's, so steps
  // outside the painted part are not visited.
  const int64_t endX = std::min<int64_t>(dst.right, clip.right), endY = std::min<int64_t>(dst.bottom, clip.bottom);
  // The additive amount for alphas above 255: alpha 300 gives (300 - 256) & 0xFF = 44.
  const uint32_t add = (a - 256) & 0xFF;
  for (const TRect& r : frame->DrawRects) {
    // Regions are cut to the frame's bounds; a region wholly outside it is skipped.
    const TRect part = rects::Intersect(r, frame->BoundsRect());
    if (rects::Empty(part)) continue;
    const int64_t pw = rects::Width(part), ph = rects::Height(part);
    // A flipped frame places each region mirrored: with a height of 100 and a region from 10 to
    // 30, the flipped offset is 100 - 30 = 70.
    const int64_t y0 = int64_t{dst.top} + (flipV ? int64_t{fh} - part.bottom : part.top) - phaseY;
    const int64_t x0 = int64_t{dst.left} + (flipH ? int64_t{fw} - part.right : part.left) - phaseX;
    // The first row is the first step whose region reaches the clip's top; rows then advance by
    // the step until past the clip's bottom.
    for (int64_t y = y0 + FirstStepReaching(y0, stepY, ph, clip.top) * stepY; y < endY; y += stepY) {
      for (int64_t x = x0 + FirstStepReaching(x0, stepX, pw, clip.left) * stepX; x < endX; x += stepX) {
        const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
        if (mask != nullptr) {
          // Alpha 1 to 254 blends, exactly 255 draws plainly, and anything above 255 adds with the
          // derived amount.
          if (alpha_ <= 254)
            surface.DrawAlphaBlend(px, py, a, *mask, flipV, flipH, part, *frame);
          else if (alpha_ == 255)
            surface.DrawAlpha(px, py, *mask, flipV, flipH, part, *frame);
          else
            surface.DrawAlphaAdd(px, py, add, *mask, flipV, flipH, part, *frame);
        } else {
          if (alpha_ <= 254)
            surface.DrawBlend(px, py, a, flipV, flipH, true, part, *frame);
          else if (alpha_ == 255)
            surface.Draw(px, py, flipV, flipH, true, part, *frame);
          else
            surface.DrawAdd(px, py, add, flipV, flipH, true, part, *frame);
        }
      }
    }
  }
  // Restores the clip saved before the loops.
  surface.RestoreClip(saved);
}

// ---- Properties

bool TQuboTile::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    // PR_REPEAT always reads false, and writing it below is accepted and ignored.
    case PR_SOURCE: out = StrValue(source_); return true;
    case PR_SCROLLX: out = IntValue(scrollX_); return true;
    case PR_SCROLLY: out = IntValue(scrollY_); return true;
    case PR_DISTANCEX: out = IntValue(distanceX_); return true;
    case PR_DISTANCEY: out = IntValue(distanceY_); return true;
    case PR_ONIDLE: out = StrValue(onIdle_); return true;
    case PR_REPEAT: out = BoolValue(false); return true;
    default: return TQuboCustomImages::GetPropValue(id, out);
  }
}

bool TQuboTile::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_SOURCE: SetSource(v.s); return true;
    // Each scroll or distance property changes one axis and passes the other's current value, so
    // the setter's equality check still works.
    case PR_SCROLLX: SetScroll(v.i, scrollY_); return true;
    case PR_SCROLLY: SetScroll(scrollX_, v.i); return true;
    case PR_DISTANCEX: SetDistance(v.i, distanceY_); return true;
    case PR_DISTANCEY: SetDistance(distanceX_, v.i); return true;
    // The idle text is stored without invalidating, since it does not change the picture.
    case PR_ONIDLE: onIdle_ = v.s; return true;
    case PR_REPEAT: return true;
    default: return TQuboCustomImages::SetPropValue(id, v);
  }
}

// ---- Record

void TQuboTile::Sync(TRecordSync& s) {
  // Base fields come first, then the tile's in a fixed order that reading and writing must share.
  TQuboCustomImages::Sync(s);
  s.I32(scrollX_);
  s.I32(scrollY_);
  // The name travels through a local: writing stores source_, reading receives the stored name
  // without touching source_ until SetSource.
  std::string source = s.Writing() ? source_ : std::string();
  s.String(source);
  s.String(onIdle_);
  s.I32(distanceX_);
  s.I32(distanceY_);
  // Writing ends here; only reading reloads the source.
  if (!s.Reading()) return;
  // The source loads anew; the stored frame and its remaining time are then shown again.
  const int32_t index = index_, remaining = remaining_;
  index_ = -1;
  // Clearing the name first keeps SetSource's same-name check from skipping the reload.
  source_.clear();
  SetSource(source);
  SetIndex(index);
  // The remaining time is set after SetIndex, so the stored value is the one kept.
  remaining_ = remaining;
}

}  // namespace qubo
