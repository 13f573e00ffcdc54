// The map image: pictures and their own masks, regions, hovering, choosing, cancelling,
// keys, phases and its record.

#include "components/mapimage.h"

#include <algorithm>
#include <cstring>

#include "components/image.h"
#include "components/imagecommon.h"
#include "platform/headless.h"
#include "scene/baselist.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "support/errors.h"
#include "support/recordsync.h"

namespace qubo {

using namespace imagecommon;

namespace {
constexpr int32_t kVkEnter = 13, kVkEscape = 27, kVkSpace = 32;
constexpr int32_t kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40;
}  // namespace

TQuboObject* MakeMapImage(TQuboBaseList& scene) { return scene.New<TQuboMapImage>(); }

TQuboMapImage::TQuboMapImage(TQuboBaseList* scene)
    : TQuboControl(scene), normal_(scene, this), hover_list_(scene, &hover_list_) {}

TQuboMapImage::~TQuboMapImage() = default;

void TQuboMapImage::Created() {
  TQuboControl::Created();
  // Registration with the scene's right-click list happens only after the base class's Created
  // step, and is skipped when there is no scene.
  if (Scene() != nullptr) Scene()->AddRightClick(this);
}

// ---- Pictures

void TQuboMapImage::SaveMasks(TPicture& p) {
  // Exactly one mask entry is pushed per frame, even for a frame without a surface, so a frame
  // index in the list is also an index into masks; DrawPicture relies on this.
  p.masks.clear();
  for (int32_t i = 0; i < p.list.Count(); ++i) {
    auto m = std::make_unique<TFrameMask>();
    const TBrixItemFrame* f = p.list.Data(i).Frame();
    TDIBX* surface = f != nullptr ? f->surface.get() : nullptr;
    if (surface != nullptr && !surface->IsEmpty()) {
      m->loaded.SetSize(surface->Width(), surface->Height(), 8);
      // A frame's own mask is used only when its size equals the surface; otherwise the mask is
      // derived from the transparent colour.
      if (f->mask != nullptr && f->mask->Width() == surface->Width() && f->mask->Height() == surface->Height()) {
        m->loaded.Assign(*f->mask);
      } else {
        // Without a mask of its own the frame is opaque but for its transparent colour.
        m->loaded.Clear(255);
        // A TransparentColor of -1 leaves the whole mask at 255; otherwise each pixel equal to the
        // key becomes 0.
        if (surface->TransparentColor != -1) {
          const auto key = static_cast<uint32_t>(surface->TransparentColor);
          for (int32_t y = 0; y < surface->Height(); ++y)
            for (int32_t x = 0; x < surface->Width(); ++x)
              if (surface->GetPixel(x, y) == key) m->loaded.SetPixel(x, y, 0);
        }
      }
      // The built mask starts as a copy of the loaded one, which is already right when nothing is
      // hovered.
      m->built.SetSize(surface->Width(), surface->Height(), 8);
      m->built.Assign(m->loaded);
    }
    // With builtFor at -1, a later draw with hover_ -1 reuses the copy; any other hover index
    // makes DrawPicture rebuild it.
    m->builtFor = -1;
    p.masks.push_back(std::move(m));
  }
}

void TQuboMapImage::Restart(TPicture& p) {
  p.list.index = 0;
  // The countdown starts at frame 0's duration, or 1 when there is no first frame.
  p.list.remaining = p.list.Count() > 0 && p.list.Data(0).Frame() != nullptr ? p.list.Data(0).Frame()->duration : 1;
}

void TQuboMapImage::LoadPicture(TPicture& p, const std::string& name) {
  p.masks.clear();
  p.list.Clear();
  p.list.Load(name, false, false);
  // Restart and the masks follow the load, so both match the new frames.
  Restart(p);
  SaveMasks(p);
}

void TQuboMapImage::SetSource(const std::string& name) {
  // An unchanged name returns before any reload, so the size and the frame position are kept.
  if (name == source_) return;
  Invalidate();
  source_ = name;
  LoadPicture(normal_, name);
  // The size comes from the first frame's surface; without one the control becomes 0 by 0. The
  // invalidations before and after cover both the old and the new area.
  int32_t w = 0, h = 0;
  if (normal_.list.Count() > 0)
    if (const TBrixItemFrame* f = normal_.list.Data(0).Frame(); f != nullptr && f->surface)
      w = f->surface->Width(), h = f->surface->Height();
  SetWidth(w);
  SetHeight(h);
  Invalidate();
}

void TQuboMapImage::SetHoverSource(const std::string& name) {
  if (name == hoverSource_) return;
  Invalidate();
  hoverSource_ = name;
  LoadPicture(hover_list_, name);
  Invalidate();
}

void TQuboMapImage::SetMapSource(const std::string& name) {
  if (name == mapSource_) return;
  mapSource_ = name;
  // The old hovered box is invalidated while shapes_ still holds it, because InvalidateRegion
  // ignores indices past the cleared shapes. hover_ is reset directly, so no PR_ONMAPOUT is
  // raised.
  InvalidateRegion(hover_);
  hover_ = -1;
  regions_.clear();
  shapes_.clear();
  const TQuboBaseList* scene = Scene();
  std::vector<uint8_t> bytes;
  // On any of these failures the function returns with no regions and without the final
  // Invalidate.
  if (name.empty() || scene == nullptr || !scene->Services().fileSource || !scene->Services().fileSource(name, bytes))
    return;  // a file the game does not have: no regions
  try {
    TRegionFile file = ReadRegionFile(bytes.data(), bytes.size());
    regions_ = std::move(file.regions);
  } catch (const QuboError&) {
    regions_.clear();  // a damaged file: no regions
  }
  // shapes_ is kept parallel to regions_: shape i is built from region i.
  shapes_.reserve(regions_.size());
  for (const TMapRegion& r : regions_) shapes_.emplace_back(r);
  Invalidate();
}

void TQuboMapImage::SetAlpha(int32_t v) {
  if (v == alpha_) return;
  Invalidate();
  alpha_ = v;
  Invalidate();
}

void TQuboMapImage::SetBrightness(int32_t v) {
  if (v == brightness_) return;
  Invalidate();
  brightness_ = v;
  Invalidate();
}

// ---- Regions and hovering

int32_t TQuboMapImage::RegionAt(int32_t x, int32_t y) const {
  // Subtracting in 64 bits avoids overflow. For example, x = INT32_MIN with a left edge of 1 gives
  // lx below the 32-bit range, so the result is -1.
  const int64_t lx = int64_t{x} - GetAbsLeft(), ly = int64_t{y} - GetAbsTop();
  if (lx < INT32_MIN || lx > INT32_MAX || ly < INT32_MIN || ly > INT32_MAX) return -1;
  // When regions overlap, the lowest index wins; the cost is linear in the region count.
  for (size_t i = 0; i < shapes_.size(); ++i)
    if (shapes_[i].Contains(static_cast<int32_t>(lx), static_cast<int32_t>(ly))) return static_cast<int32_t>(i);
  return -1;
}

void TQuboMapImage::InvalidateRegion(int32_t i) {
  if (i < 0 || i >= RegionCount()) return;
  const TRect box = shapes_[static_cast<size_t>(i)].Bounds();
  if (rects::Empty(box)) return;
  const int64_t l = GetAbsLeft(), t = GetAbsTop();
  // The box is clamped to the 32-bit range after being offset by the control's position.
  auto at = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  InvalidateDrawn(*this, rects::Make(at(l + box.left), at(t + box.top), at(l + box.right), at(t + box.bottom)));
}

void TQuboMapImage::SetHover(int32_t i) {
  if (i == hover_) return;
  TQuboBaseList* scene = Scene();
  const int32_t old = hover_;
  // PR_ONMAPOUT is raised with the old region's name and index before hover_ changes; PR_ONMAPIN
  // is raised with the new one afterwards.
  if (old >= 0 && old < RegionCount() && scene != nullptr)
    scene->RaiseEvent(*this, PR_ONMAPOUT, {Region(old).name, std::to_string(old)}, 0);
  InvalidateRegion(old);
  hover_ = i;
  // Every change of hover, including to -1, starts the hover picture over at frame 0.
  Restart(hover_list_);
  InvalidateRegion(i);
  if (i >= 0 && i < RegionCount() && scene != nullptr)
    scene->RaiseEvent(*this, PR_ONMAPIN, {Region(i).name, std::to_string(i)}, 0);
}

void TQuboMapImage::SetSelection(const std::string& text, int32_t index) {
  const TExprContext* context = Scene() != nullptr ? Scene()->Services().exprContext : nullptr;
  if (TParamCollection* vars = context != nullptr ? context->vars : nullptr) {
    vars->Globals().selStr = text;
    vars->Globals().selIndex = index;
  }
}

// Cancelling writes @SelStr "" and @SelIndex -1.
void TQuboMapImage::Cancel() { SetSelection(std::string(), -1); }

void TQuboMapImage::SelectHovered() {
  if (hover_ < 0 || hover_ >= RegionCount()) return;
  const std::string& name = Region(hover_).name;
  SetSelection(name, hover_);
  if (TQuboBaseList* scene = Scene()) {
    platform::TranscriptSelect(scene->Services().transcript, Name(), hover_, name);
    scene->RaiseEvent(*this, PR_ONSELECT, {name, std::to_string(hover_)}, RC_CLOSING | RC_QUEUED);
  }
  // Phase 100 is taken up by Tick, which moves it to 101; the tick after that returns true.
  if (autoScrap_) {
    phase_ = 100;
    closing_ = true;
  }
}

// ---- Painting

void TQuboMapImage::DrawPicture(TCustomDIBX& target, TPicture& p, bool inside) {
  const int32_t i = FrameShown(p);
  if (i < 0 || static_cast<size_t>(i) >= p.masks.size()) return;
  TFrameMask& m = *p.masks[static_cast<size_t>(i)];
  TQuboImageData& data = p.list.Data(i);
  // The brightness is applied to the frame on each draw, before its surface is fetched.
  data.SetBrightness(brightness_);
  TCustomDIBX* surface = data.Surface();
  // The draw is skipped when the mask no longer matches the surface size.
  if (surface == nullptr || surface->IsEmpty() || m.built.Width() != surface->Width() ||
      m.built.Height() != surface->Height())
    return;
  // Each frame's built mask is rebuilt lazily, and only when the hover index differs from the one
  // it was built for. For example, after hover moves from 2 to 3, a frame built for 2 is rebuilt
  // on its next draw.
  if (m.builtFor != hover_) {
    const TWindingShape* shape = hover_ >= 0 && hover_ < RegionCount() ? &shapes_[static_cast<size_t>(hover_)] : nullptr;
    if (inside) {
      // Shown only inside the hovered region.
      m.built.Clear(0);
      if (shape != nullptr)
        shape->ForEachSpan(m.built.BoundsRect(), 0, 0, [&](int32_t y, int32_t x0, int32_t x1) {
          const uint8_t* from = m.loaded.Lock(x0, y);
          uint8_t* to = m.built.Lock(x0, y);
          if (from != nullptr && to != nullptr) std::memcpy(to, from, static_cast<size_t>(x1 - x0));
        });
    } else {
      // Hidden inside the hovered region.
      m.built.Assign(m.loaded);
      // Filling the region with 0 makes the normal picture transparent there.
      if (shape != nullptr) shape->Fill(m.built, 0, 0, 0);
    }
    m.builtFor = hover_;
  }
  DrawImageAlpha(target, GetAbsLeft(), GetAbsTop(), alpha_, false, false, surface->BoundsRect(), *surface, &m.built);
}

void TQuboMapImage::Paint(TCustomDIBX& surface) {
  DrawPicture(surface, normal_, false);
  // The normal picture is drawn first, so the hover picture lies above it, and only while a region
  // is hovered.
  if (hover_ >= 0) DrawPicture(surface, hover_list_, true);
  PaintChildren(surface);
}

// ---- Ticks

bool TQuboMapImage::Advance(TPicture& p) {
  const int32_t n = p.list.Count();
  if (n == 0 || p.list.index < 0 || p.list.index >= n) return false;
  // The tick's time is subtracted from the countdown. For example, remaining 10 and 25 ms elapsed
  // gives -15; one step to the next frame adds its duration of 20, giving 5, and the loop stops.
  // On the last frame the countdown only keeps falling.
  p.list.remaining = AddClamped(p.list.remaining, -int64_t{FrameElapsedOf(*this)});
  bool changed = false;
  // The pictures play once and rest on their last frame; at most one pass over the frames.
  while (p.list.remaining < 1 && p.list.index < n - 1) {
    ++p.list.index;
    const TBrixItemFrame* f = p.list.Data(p.list.index).Frame();
    p.list.remaining = AddClamped(p.list.remaining, f != nullptr ? f->duration : 1);
    changed = true;
  }
  return changed;
}

bool TQuboMapImage::Tick() {
  // The base tick always runs first, and its result is what phase 100 and normal ticks return.
  const bool destroy = TQuboControl::Tick();
  if (phase_ == 100) {
    closing_ = true;
    phase_ = 101;
    return destroy;
  }
  if (phase_ == 101) return true;
  if (!AniPaused()) {
    if (Advance(normal_)) Invalidate();
    // Hover animation repaints only the hovered region's box, and only while the control is
    // visible and has a base.
    if (hover_ >= 0 && Advance(hover_list_) && GetVisible() && GetBase() != nullptr) InvalidateRegion(hover_);
  }
  return destroy;
}

// ---- Input

void TQuboMapImage::MouseMove() {
  // While closing, hover tracking stops, but the base handler still runs.
  if (!closing_)
    if (const TQuboBase* base = GetBase()) SetHover(RegionAt(base->Mouse().x, base->Mouse().y));
  TQuboControl::MouseMove();
}

void TQuboMapImage::MouseOut() {
  SetHover(-1);
  TQuboControl::MouseOut();
}

void TQuboMapImage::LeftDown() {
  if (closing_) return;
  // A click chooses only when the mouse mask is none or right-click, the map is not paused, and a
  // region is hovered.
  if ((MouseMask() == IM_NONE || MouseMask() == IM_RCLICK) && !paused_ && hover_ >= 0) SelectHovered();
  TQuboControl::LeftDown();
}

void TQuboMapImage::KeyRepeat(const std::vector<std::string>& codes) {
  const TQuboBaseList* scene = Scene();
  if (scene != nullptr && !closing_) {
    const TKeyState& keys = scene->Keys();
    const int32_t n = RegionCount();
    // Without regions the cursor keys have nothing to move to.
    if (keys.IsRepeated(kVkUp) || keys.IsRepeated(kVkLeft)) {
      // Up and Left step back with wrap-around. For example, with n = 3, hover -1 or 0 goes to 2,
      // and 2 goes to 1.
      if (n > 0) SetHover(hover_ < 1 || hover_ >= n ? n - 1 : hover_ - 1);
    } else if (keys.IsRepeated(kVkDown) || keys.IsRepeated(kVkRight)) {
      // Down and Right step forward, going from -1 or the last region to 0.
      if (n > 0) SetHover(hover_ < 0 || hover_ >= n - 1 ? 0 : hover_ + 1);
    } else if ((keys.IsClicked(kVkEnter) || keys.IsClicked(kVkSpace)) && hover_ >= 0) {
      SelectHovered();
    } else if (rclickScrap_ && keys.IsClicked(kVkEscape)) {
      Cancel();
      phase_ = 100;
    }
  }
  TQuboControl::KeyRepeat(codes);
}

bool TQuboMapImage::RightClickScrap() {
  if (closing_) return false;
  // The right click is refused while the mouse mask is anything other than none or left-click.
  if (MouseMask() != IM_NONE && MouseMask() != IM_LCLICK) return false;
  closing_ = true;
  Cancel();
  phase_ = 100;
  return true;
}

void TQuboMapImage::ReleaseDevice() {
  normal_.list.ReleaseDevice();
  hover_list_.list.ReleaseDevice();
}

void TQuboMapImage::RestoreDevice() {
  normal_.list.RestoreDevice();
  hover_list_.list.RestoreDevice();
  // The masks are taken again from the restored surfaces; builtFor becomes -1, so a hovered region
  // is cut again on the next draw.
  SaveMasks(normal_);
  SaveMasks(hover_list_);
  Invalidate();
}

// ---- Properties

bool TQuboMapImage::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_SOURCE: out = StrValue(source_); return true;
    case PR_HOVERSOURCE: out = StrValue(hoverSource_); return true;
    case PR_MAPSOURCE: out = StrValue(mapSource_); return true;
    case PR_ALPHA: out = IntValue(alpha_); return true;
    case PR_BRIGHTNESS: out = IntValue(brightness_); return true;
    case PR_ONSELECT: out = StrValue(onSelect_); return true;
    case PR_ONMAPIN: out = StrValue(onMapIn_); return true;
    case PR_ONMAPOUT: out = StrValue(onMapOut_); return true;
    case PR_ONIDLE: out = StrValue(onIdle_); return true;
    case PR_AUTOSCRAP: out = BoolValue(autoScrap_); return true;
    case PR_RCLICKSCRAP: out = BoolValue(rclickScrap_); return true;
    case PR_PAUSED: out = BoolValue(paused_); return true;
    // PR_REPEAT always reads false, and setting it has no effect.
    case PR_REPEAT: out = BoolValue(false); return true;
    default: return TQuboControl::GetPropValue(id, out);
  }
}

bool TQuboMapImage::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_SOURCE: SetSource(v.s); return true;
    case PR_HOVERSOURCE: SetHoverSource(v.s); return true;
    case PR_MAPSOURCE: SetMapSource(v.s); return true;
    case PR_ALPHA: SetAlpha(v.i); return true;
    case PR_BRIGHTNESS: SetBrightness(v.i); return true;
    case PR_ONSELECT: onSelect_ = v.s; return true;
    case PR_ONMAPIN: onMapIn_ = v.s; return true;
    case PR_ONMAPOUT: onMapOut_ = v.s; return true;
    case PR_ONIDLE: onIdle_ = v.s; return true;
    case PR_AUTOSCRAP: autoScrap_ = v.b; return true;
    case PR_RCLICKSCRAP: rclickScrap_ = v.b; return true;
    case PR_PAUSED: paused_ = v.b; return true;
    case PR_REPEAT: return true;
    default: return TQuboControl::SetPropValue(id, v);
  }
}

// ---- Record

void TQuboMapImage::Sync(TRecordSync& s) {
  TQuboControl::Sync(s);
  // Local copies are synced, so that on reading the stored fields can be cleared and the names
  // applied through the setters.
  std::string source = source_, hover = hoverSource_, map = mapSource_;
  s.String(source);
  s.String(hover);
  s.String(map);
  s.I32(alpha_);
  s.I32(brightness_);
  s.String(onSelect_);
  s.String(onMapIn_);
  s.Bool(autoScrap_);
  s.Bool(rclickScrap_);
  s.String(onMapOut_, After(103));
  s.Bool(paused_, After(103));
  s.String(onIdle_, After(103));
  s.I32(phase_, After(114));
  if (!s.Reading()) return;
  // The files load anew through their setters; the size follows the picture.
  const int32_t w = Width(), h = Height();
  // Emptying the names keeps the setters' same-name check from skipping the reload.
  source_.clear(), hoverSource_.clear(), mapSource_.clear();
  normal_.list.Clear(), normal_.masks.clear();
  hover_list_.list.Clear(), hover_list_.masks.clear();
  // Hover is reset without raising events.
  hover_ = -1;
  SetSource(source);
  SetHoverSource(hover);
  SetMapSource(map);
  // Without a source picture, the synced size is restored.
  if (source.empty()) SetWidth(w), SetHeight(h);
}

}  // namespace qubo
