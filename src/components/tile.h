#pragma once
// The tile (TQuboTile, kind LT_TILE): a frame of a layered image, or a film, repeated over
// the whole rectangle, scrolled by PR_SCROLLX / PR_SCROLLY and spaced by PR_DISTANCEX /
// PR_DISTANCEY. It is placed by its own left and top from its parent's scrolled origin (no
// pivot, zoom or plus offset) and answers its scroll to its children as their parent.
//
// Drawing picks one of three ways: a texture fill when neither distance is set, scaled tiles
// when a distance is set and the frame has no drawn-region list or is zoomed, and otherwise
// each drawn region of the frame stepped over the part of the rectangle being painted.

#include <cstdint>
#include <memory>
#include <string>

#include "components/image.h"

namespace qubo {

class TQuboTile : public TQuboCustomImages {
 public:
  explicit TQuboTile(TQuboBaseList* scene);
  ~TQuboTile() override;
  uint8_t GetKind() const override { return LT_TILE; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  const std::string& Source() const { return source_; }
  void SetSource(const std::string& name);
  void SetScroll(int32_t x, int32_t y);
  void SetDistance(int32_t x, int32_t y);
  int32_t DistanceX() const { return distanceX_; }
  int32_t DistanceY() const { return distanceY_; }
  int32_t ScrollX() const override { return scrollX_; }
  int32_t ScrollY() const override { return scrollY_; }
  TQuboImageList* Frames() override { return &list_; }

  // Geometry: the tile's own rectangle; it neither sizes itself nor turns.
  bool PlainPlacement() const override { return true; }
  bool AutoSize() const override { return false; }
  void Invalidate() override { TQuboControl::Invalidate(); }
  TRect PaintExtent(const TRect& bounds) const override { return bounds; }
  TRect HitExtent(const TRect& bounds) const override { return bounds; }
  TQuboControl* HitTest(int32_t x, int32_t y, uint32_t maskSet) override {
    return TQuboControl::HitTest(x, y, maskSet);
  }

  void Paint(TCustomDIBX& surface) override;
  // The tile's picture over dst (its absolute rectangle) on surface.
  void DrawTiles(TCustomDIBX& surface, const TRect& dst);

  // A tile track's picture, zooms, alpha, flips, afterimage values, scroll and distances
  // (filmlink.cpp); a tile does not turn, so the angle is left alone.
  void ApplyFilmLook(const film::TFilmLook& look) override;

  void Sync(TRecordSync& s) override;

 private:
  TQuboImageList list_;
  std::string source_;
  int32_t scrollX_ = 0, scrollY_ = 0;
  std::string onIdle_;
  int32_t distanceX_ = 0, distanceY_ = 0;
};

TQuboObject* MakeTile(TQuboBaseList& scene);

}  // namespace qubo
