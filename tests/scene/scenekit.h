#pragma once
// Test classes for the scene: a control and a timer-like component whose hooks (zoom, flip,
// scroll, paused, closing, tick result, idle handler, right-click closing) are plain fields,
// and a factory that re-creates them from their kinds.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "render/dibx.h"
#include "scene/baselist.h"

namespace qubo::testkit {

class TTestControl : public TQuboControl {
 public:
  explicit TTestControl(TQuboBaseList* scene, uint8_t kind = LT_IMAGES) : TQuboControl(scene), kind(kind) {}
  uint8_t kind;
  int32_t zoomX = 256, zoomY = 256;
  bool flipH = false, flipV = false;
  int32_t scrollX = 0, scrollY = 0;
  bool film = false;
  int32_t surfaceW = 0, surfaceH = 0;  // own surface when both > 0
  bool paused = false, closing = false;
  bool tickResult = false;
  int ticks = 0;
  std::string onIdle;
  bool rclickScrap = false;
  bool upKeepsCapture = false;  // a LeftUp that forgets to release the capture
  std::function<void()> onTick;
  std::function<void()> onDestroy;
  std::vector<std::string>* paintLog = nullptr;
  int cabinetEnters = 0, cabinetLeaves = 0;
  int32_t fill = -1;  // >= 0: paints its rectangle in that colour
  const TQuboControl* afterimageOf = nullptr;
  int32_t afterimageOrder = 0;

  ~TTestControl() override {
    if (onDestroy) onDestroy();
  }
  uint8_t GetKind() const override { return kind; }
  int32_t ZoomX() const override { return zoomX; }
  int32_t ZoomY() const override { return zoomY; }
  bool FlipH() const override { return flipH; }
  bool FlipV() const override { return flipV; }
  int32_t ScrollX() const override { return scrollX; }
  int32_t ScrollY() const override { return scrollY; }
  bool HasFilm() const override { return film; }
  bool OwnSurfaceSize(int32_t& w, int32_t& h) const override {
    w = surfaceW, h = surfaceH;
    return surfaceW > 0 && surfaceH > 0;
  }
  bool IsPaused() const override { return paused; }
  bool IsClosing() const override { return closing; }
  bool filmEnded = false, autoScrap = false;
  std::string onPlayEnd;
  bool Tick() override {
    ++ticks;
    if (onTick) onTick();
    return tickResult || TQuboControl::Tick();
  }
  bool TakeFilmEnd() override { return std::exchange(filmEnded, false); }
  bool GetPropValue(TPropId id, TPropValue& out) override {
    if (id == PR_ONIDLE || id == PR_ONPLAYEND) {
      out.type = PT_STR;
      out.s = id == PR_ONIDLE ? onIdle : onPlayEnd;
      return true;
    }
    if (id == PR_AUTOSCRAP) {
      out.type = PT_BOOL;
      out.b = autoScrap;
      return true;
    }
    return TQuboControl::GetPropValue(id, out);
  }
  bool RClickScrapEnabled() const override { return rclickScrap; }
  void EnterCabinet() override { ++cabinetEnters; }
  void LeaveCabinet() override { ++cabinetLeaves; }
  const TQuboControl* AfterimageSource() const override { return afterimageOf; }
  int32_t AfterimageOrder() const override { return afterimageOrder; }
  bool RightClickScrap() override {
    Scrap();
    return true;
  }
  void LeftUp() override {
    if (!upKeepsCapture) return TQuboControl::LeftUp();
    Scene()->RaiseEvent(*this, PR_ONLBTNUP, MouseArgs(), RC_CABINET);
  }
  void Paint(TCustomDIBX& s) override {
    if (paintLog != nullptr) paintLog->push_back(Name());
    if (fill >= 0) s.FillRect(GetBounds(), static_cast<uint32_t>(s.ColorToPixel(fill)));
    TQuboControl::Paint(s);
  }
};

class TTestTimer : public TQuboComponent {
 public:
  explicit TTestTimer(TQuboBaseList* scene) : TQuboComponent(scene) {}
  std::string onNotify;
  bool tickResult = false;
  int ticks = 0;
  std::function<void()> onTick;
  std::function<void()> onDestroy;
  ~TTestTimer() override {
    if (onDestroy) onDestroy();
  }
  uint8_t GetKind() const override { return LT_TIMER; }
  bool Tick() override {
    ++ticks;
    if (onTick) onTick();
    return tickResult;
  }
  bool GetPropValue(TPropId id, TPropValue& out) override {
    if (id == PR_ONNOTIFY) {
      out.type = PT_STR;
      out.s = onNotify;
      return true;
    }
    return TQuboComponent::GetPropValue(id, out);
  }
};

// A scene whose factory makes test controls (kind 8 and 3) and test timers (kind 15).
inline void InstallTestFactory(TQuboBaseList& scene) {
  scene.SetKindFactory([](TQuboBaseList& s, uint8_t kind) -> TQuboObject* {
    if (kind == LT_TIMER) return s.New<TTestTimer>();
    if (kind == LT_IMAGES || kind == LT_BUTTON) return s.New<TTestControl>(kind);
    return nullptr;
  });
}

// A control named name on parent (front base when null) at (x, y) with a size.
inline TTestControl* AddControl(TQuboBaseList& scene, const std::string& name, int32_t x, int32_t y, int32_t w,
                                int32_t h, TQuboControl* parent = nullptr) {
  auto* c = scene.New<TTestControl>();
  c->SetName(name);
  c->SetParent(parent != nullptr ? parent : scene.FrontBase());
  c->SetBounds(x, y, w, h);
  return c;
}

// The handlers of the queued events, "handler@sender" each, in queue order.
inline std::vector<std::string> QueuedEvents(const TQuboBaseList& scene) {
  std::vector<std::string> out;
  for (const TTimerData& e : const_cast<TQuboBaseList&>(scene).Events().Entries()) {
    const TQuboObject* o = scene.Resolve(e.sender);
    out.push_back(e.handler + "@" + (o != nullptr ? o->Name() : std::string("?")));
  }
  return out;
}

}  // namespace qubo::testkit
