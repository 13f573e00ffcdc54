#pragma once
// The map image (TQuboMapImage, kind LT_MAPIMG): a picture with named clickable regions read
// from a region file. The region under the mouse (or moved to with the cursor keys) is
// hovered: the normal picture is hidden inside it and the hover picture shown there instead.
// Choosing the hovered region (a click, Enter or Space) writes @SelStr and @SelIndex and
// raises PR_ONSELECT; with auto scrap the map image then closes and goes. A right click or
// Escape (with right-click scrap) cancels: @SelStr "" and @SelIndex -1.
//
// The masks that cut a frame at the hovered region are the map image's own copies, one per
// frame of each picture: the decoded frames it shares with other components are never
// written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/dibx.h"
#include "render/regionshapes.h"
#include "scene/brixcache.h"
#include "scene/object.h"

namespace qubo {

class TQuboMapImage : public TQuboControl {
 public:
  explicit TQuboMapImage(TQuboBaseList* scene);
  ~TQuboMapImage() override;
  uint8_t GetKind() const override { return LT_MAPIMG; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  // ---- Pictures and regions
  void SetSource(const std::string& name);
  void SetHoverSource(const std::string& name);
  void SetMapSource(const std::string& name);
  const std::string& Source() const { return source_; }
  const std::string& MapSource() const { return mapSource_; }
  int32_t RegionCount() const { return static_cast<int32_t>(regions_.size()); }
  const TMapRegion& Region(int32_t i) const { return regions_[static_cast<size_t>(i)]; }
  // The first region holding the base point (x, y), -1 for none.
  int32_t RegionAt(int32_t x, int32_t y) const;
  int32_t HoverIndex() const { return hover_; }
  void SetHover(int32_t i);
  // Chooses the hovered region (nothing without one).
  void SelectHovered();
  int32_t Alpha() const { return alpha_; }
  void SetAlpha(int32_t v);
  int32_t Brightness() const { return brightness_; }
  void SetBrightness(int32_t v);
  int32_t Phase() const { return phase_; }
  bool IsClosing() const override { return closing_; }
  bool IsPaused() const override { return paused_; }
  // The frame index shown of the normal and the hover picture (-1: none).
  int32_t NormalIndex() const { return FrameShown(normal_); }
  int32_t HoverFrameIndex() const { return FrameShown(hover_list_); }

  // ---- The scene's calls
  void Paint(TCustomDIBX& surface) override;
  bool Tick() override;
  void LeftDown() override;
  void MouseMove() override;
  void MouseOut() override;
  void KeyRepeat(const std::vector<std::string>& codes) override;
  bool RightClickScrap() override;
  bool RClickScrapEnabled() const override { return rclickScrap_; }
  void ReleaseDevice() override;
  void RestoreDevice() override;

  void Sync(TRecordSync& s) override;

 protected:
  void Created() override;

 private:
  // A frame's mask as loaded and the mask last built from it for a hover index.
  struct TFrameMask {
    TDIBX loaded, built;
    int32_t builtFor = -1;
  };
  struct TPicture {
    explicit TPicture(TQuboBaseList* scene, const void* user) : list(scene, user) {}
    TQuboImageList list;
    std::vector<std::unique_ptr<TFrameMask>> masks;
  };
  static int32_t FrameShown(const TPicture& p) {
    return p.list.Count() > 0 && p.list.index >= 0 && p.list.index < p.list.Count() ? p.list.index : -1;
  }
  void LoadPicture(TPicture& p, const std::string& name);
  void SaveMasks(TPicture& p);
  // Starts the picture over at frame 0.
  void Restart(TPicture& p);
  // Advances the picture's frames by the tick's time; true when the frame changed.
  bool Advance(TPicture& p);
  // Draws the picture's current frame, cut to the hovered region (inside) or around it.
  void DrawPicture(TCustomDIBX& target, TPicture& p, bool inside);
  // Invalidates region i's box at the control's position.
  void InvalidateRegion(int32_t i);
  void Cancel();
  void SetSelection(const std::string& text, int32_t index);

  TPicture normal_, hover_list_;
  std::string source_, hoverSource_, mapSource_;
  int32_t alpha_ = 255, brightness_ = 0;
  std::string onSelect_, onMapIn_, onMapOut_, onIdle_;
  bool autoScrap_ = false, rclickScrap_ = false, paused_ = false;
  std::vector<TMapRegion> regions_;
  std::vector<TWindingShape> shapes_;
  int32_t hover_ = -1;
  int32_t phase_ = 0;
  bool closing_ = false;
};

TQuboObject* MakeMapImage(TQuboBaseList& scene);

}  // namespace qubo
