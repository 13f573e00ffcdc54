#pragma once
// The scene (TQuboBaseList): two full-screen base layers (TQuboBase), the registry of every
// object (TObjectRegistry: checked handles, order, name index, scrap list), the event queue,
// the keyboard (TKeyState) and mouse state with the focus, and the running screen
// transition. Per tick the host calls DispatchInput, lets the engine run, calls Tick and, on
// drawn ticks, Paint and ClearDirty. The scene also owns the image cache of its components
// and the services they read files and films through.
//
// No global state: a cinema component may own a second scene.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/dibx.h"
#include "render/wipe.h"
#include "scene/brixcache.h"
#include "scene/keystate.h"
#include "scene/object.h"
#include "scene/registry.h"
#include "scene/sceneservices.h"
#include "support/cliplist.h"

namespace qubo {

namespace platform {
struct InputEvent;
}

// The mouse state of a base, written by the host's input and by the dispatch.
struct TBaseMouse {
  int32_t x = 0, y = 0;
  bool moved = false;
  bool lClickPending = false, lClick = false;
  bool rClickPending = false, rClick = false;
  bool wheelDownPending = false, wheelDown = false;
  bool wheelUpPending = false, wheelUp = false;
  bool leftHeld = false, rightHeld = false;
  uint8_t capture = 0;  // kCaptureLeft | kCaptureRight
  TObjectHandle hover;
  std::string cursorFile;
};
inline constexpr uint8_t kCaptureLeft = 0x04, kCaptureRight = 0x08;

class TQuboBase : public TQuboControl {
 public:
  // drawn false: the surface is never sized to the base (a scene that draws nothing).
  TQuboBase(TQuboBaseList* scene, int32_t index, bool drawn = true);
  bool Drawn() const { return drawn_; }
  // Whether invalidated rectangles are gathered now: drawn, and not in the middle of a load.
  bool Gathering() const;
  bool IsBase() const override { return true; }
  TQuboBase* GetBase() const override { return const_cast<TQuboBase*>(this); }
  // A base is never anyone's child.
  void SetParent(TQuboControl*) override {}
  int32_t Index() const { return index_; }

  // Clamped to (0, 0, width, height); an empty result is not recorded.
  void InvalidateRect(const TRect& r);
  void InvalidateAll() { InvalidateRect(TRect{0, 0, Width(), Height()}); }
  void Invalidate() override { InvalidateAll(); }
  void InvalidateUp(const TRect&) override {}
  TClipList& Dirty() { return dirty_; }
  const TClipList& Dirty() const { return dirty_; }

  TDIBX& OwnSurface() { return surface_; }
  // Made on first use, of the base's size; its transparent colour is that of 0x800080.
  TDIBX& MaskSurface();
  void Resize(int32_t width, int32_t height, int bits);
  // The whole picture this base shows drawn into target (a fresh surface of the scene's
  // size): its colour when it has one, then its children.
  void PaintInto(TCustomDIBX& target);
  // The record of a base keeps the base's own name.
  void Sync(TRecordSync& s) override;
  TBaseMouse& Mouse() { return mouse_; }
  const TBaseMouse& Mouse() const { return mouse_; }
  bool DrawOnOwnSurface() const { return ownSurface_; }
  void SetDrawOnOwnSurface(bool v) { ownSurface_ = v; }

 private:
  int32_t index_;
  bool drawn_;
  TClipList dirty_;
  TDIBX surface_;
  TDIBX mask_;
  bool maskMade_ = false;
  int bits_ = 32;
  TBaseMouse mouse_;
  bool ownSurface_ = false;
};

// What an event raised through RaiseEvent is checked against besides the handler.
enum TRaiseCheck : uint8_t {
  RC_CLOSING = 1,    // not for a closing sender
  RC_CABINET = 2,    // not for a sender inside a cabinet
  RC_PENDING = 4,    // not when the same sender has an unstarted event of that id
  RC_QUEUED = 8,     // not when the same sender has any event of that id, even a running one
  RC_STANDARD = RC_CLOSING | RC_CABINET | RC_PENDING,
};

class TQuboBaseList : public TQuboComponent {
 public:
  // owner: the scene that owns this one (a cinema's inner scene), else null. A scene made with
  // drawn false is never painted (records are read into it to be checked): its bases keep no
  // surface of their size and no dirty rectangles.
  explicit TQuboBaseList(TQuboBaseList* owner = nullptr, int32_t width = 640, int32_t height = 480,
                         bool drawn = true);
  ~TQuboBaseList() override;

  // ---- Objects
  // The registry of every object but the scene: handles, order, names, scrap list.
  TObjectRegistry& Registry() { return registry_; }
  const TObjectRegistry& Registry() const { return registry_; }
  // Makes, registers and auto-names an object of class T (constructed with this scene).
  template <class T, class... A>
  T* New(A&&... args) {
    auto obj = std::make_unique<T>(this, std::forward<A>(args)...);
    T* raw = obj.get();
    Register(std::move(obj));
    return raw;
  }
  // The factory: an object of the kind byte (masked with 0x7F); null for kinds without a
  // class. Cabinets are the scene's own; the factory set here is asked next, then the
  // component kinds of the services.
  TQuboObject* CreateKind(uint8_t kind);
  void SetKindFactory(TKindFactory f) { factory_ = std::move(f); }

  TQuboBase* FrontBase() const { return bases_[static_cast<size_t>(front_)].get(); }
  TQuboBase* BackBase() const { return bases_[static_cast<size_t>(1 - front_)].get(); }
  TQuboBase* Base(int32_t i) const { return bases_[static_cast<size_t>(i & 1)].get(); }
  int32_t FrontIndex() const { return front_; }

  // Empty or "\x01BASE0": the front base; "\x01" or "\x01BASE1": the back base; else the first
  // registered object of that name that is not scrapped.
  TQuboObject* FindObject(std::string_view name) const;
  // The same over bases and controls; "\x01BASE0"/"\x01BASE1" answer base 0/1 literally.
  TQuboControl* FindControl(std::string_view name) const;
  // The live object of a handle; null once it was destroyed (Registry().Resolve).
  TQuboObject* Resolve(TObjectHandle h) const { return registry_.Resolve(h); }
  // Destroys an object now: its children first, then it; clears every reference to it.
  void Destroy(TQuboObject* obj);
  // Names of registered objects of the kind (0: any) under parent (this scene: all).
  int32_t ListObjects(std::vector<std::string>& list, uint8_t kind, bool recursive, TQuboObject* parent) const;

  // ---- Events
  TTimerList& Events() { return queue_; }
  // Queues the event of property id for sender with its handler (from the sender's
  // property); false when nothing was queued (empty handler or a failed check).
  bool RaiseEvent(TQuboObject& sender, TPropId id, std::vector<std::string> args = {},
                  uint8_t checks = RC_STANDARD);
  bool HasPendingEvent(const TQuboObject& sender, TPropId id) const;

  // ---- Size and colour
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetWidth(int32_t v);
  void SetHeight(int32_t v);
  int32_t Color() const;
  void SetColor(int32_t v);
  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  // Bit depth of the bases' surfaces (the screen's; 32 when there is none).
  void SetBitCount(int bits) { bits_ = bits; }

  // ---- Input from the host
  // The keyboard: keys reported by the host, asked by components.
  TKeyState& Keys() { return keys_; }
  const TKeyState& Keys() const { return keys_; }
  void MouseMoveTo(int32_t x, int32_t y);
  void MouseButton(bool left, bool down);
  // notches > 0: wheel up (away from the user), < 0: down.
  void MouseWheel(int32_t notches);
  // One platform event: mouse, wheel and keys (operating-system repeats are dropped).
  void HandleInput(const platform::InputEvent& e);
  // The left or right click of this tick on the front base, not consumed by a control.
  bool LeftClicked() const { return FrontBase()->Mouse().lClick; }
  bool RightClicked() const { return FrontBase()->Mouse().rClick; }

  // @SoundON: media components ask it; initially on.
  bool SoundOn() const { return soundOn_; }
  void SetSoundOn(bool v) { soundOn_ = v; }

  // ---- Focus
  TQuboControl* Focused() const { return registry_.ResolveControl(focus_); }
  void SetFocus(TQuboControl* control);
  // Clears the focus and asks for a re-evaluation at the next dispatch.
  void RequestFocusCheck();
  void RequestFocusCheckIfNone();
  bool FocusCheckRequested() const { return focusCheck_; }

  // ---- Right-click list (menus, preview menus, map images)
  void AddRightClick(TQuboControl* c);
  void RemoveRightClick(TQuboControl* c);

  // ---- Cursors: loader installs a cursor file (true: loaded); the empty name is the
  // default cursor. The global cursor file is @Cursor.
  using TCursorLoader = std::function<bool(const std::string& file)>;
  void SetCursorLoader(TCursorLoader f) { cursorLoader_ = std::move(f); }
  void SetGlobalCursor(const std::string& file) { globalCursor_ = file; }
  const std::string& GlobalCursor() const { return globalCursor_; }

  // ---- Services and the image cache
  TSceneServices& Services() { return services_; }
  const TSceneServices& Services() const { return services_; }
  // Where image files come from, with the decoder's settings.
  void SetBrixFileSource(TBrixFileSource source, TBrixReadSettings settings = {});
  // Makes the films of image components (none: film sources show nothing).
  void SetImageFilmFactory(TImageFilmFactory factory) { services_.filmFactory = std::move(factory); }
  // The cache itself; components go through ImageCache, FindImageCache and ReleaseImageItem.
  TBrixCollection& ImageCacheStore() { return imageCache_; }

  // ---- The tick
  // elapsedMs (below 0 counts as 0) also becomes the scene's FrameElapsed.
  void DispatchInput(int32_t elapsedMs);
  // The time credited to the current tick (ms): the last DispatchInput's or SetFrameElapsed's;
  // before either, the owner scene's, else kDefaultFrameElapsed.
  int32_t FrameElapsed() const;
  void SetFrameElapsed(int32_t ms);
  // The scene tick: bases, objects, idle events, scrapped objects. Always false.
  bool Tick() override;
  // Paints the dirty rectangles: the front base into screen (into its own surface while a
  // transition runs), the back base into its own surface; then the transition's step.
  void Paint(TCustomDIBX& screen);
  void ClearDirty();

  // ---- Transitions
  using TWipeFactory = std::function<std::unique_ptr<TCustomWipe>(int32_t kind, TCustomDIBX* dest,
                                                                  TCustomDIBX* from, TCustomDIBX* to)>;
  void SetWipeFactory(TWipeFactory f) { wipeFactory_ = std::move(f); }
  void StartTransition(int32_t newFront, int32_t kind, int32_t param, bool restart, int32_t elapsed,
                       int32_t duration);
  // What the next transition made by Paint receives after its first parameter (a film's
  // transition track: its parameters, source and option); cleared by a restarting start.
  using TWipeSetup = std::function<void(TCustomWipe&)>;
  void SetTransitionSetup(TWipeSetup f) { wipeSetup_ = std::move(f); }
  int32_t TransitionKind() const { return transitionKind_; }
  int32_t TransitionDuration() const;
  void SetTransitionElapsed(int32_t ms);
  TCustomWipe* Transition() const { return transition_.get(); }

  // Frees everything, makes two new bases, keeps the size.
  void Reset();
  // Before and after the display device is lost or changed: releasing ends a running
  // transition and lets every control and then the image cache drop their surfaces;
  // restoring reloads the cache and then the controls, and repaints both bases completely.
  void ReleaseDevice();
  void RestoreDevice();
  // @CGDither: stored and passed to the image cache (its frames reload); both bases repaint.
  bool Dither() const { return dither_; }
  void SetDither(bool on);

  // ---- Records
  void Sync(TRecordSync& s) override;
  // The event queue's record; a sender is stored by name.
  static void SyncQueue(TRecordSync& s, TTimerList& q, const TQuboBaseList& scene);
  // A control record with its children, read into control (the factory makes the children).
  void LoadControlTree(TQuboControl& control, RecordReader& r, int32_t version);

 private:
  friend class TQuboObject;
  friend class TQuboControl;
  friend class TQuboBase;
  void Register(std::unique_ptr<TQuboObject> obj);
  void MakeBases();
  void DestroyBases();
  void DestroyAllObjects();
  void ForgetReferences(TQuboObject* obj);
  void MouseDispatch(TQuboBase& base);
  void SetCursorFile(TBaseMouse& m, const std::string& file);

  TQuboBaseList* owner_;
  bool drawn_;
  // Declared before the objects' slots, so the cache outlives every object holding items.
  TSceneServices services_;
  TBrixCollection imageCache_;
  TObjectRegistry registry_;
  int32_t frameElapsed_ = -1;  // -1: not given yet
  std::array<std::unique_ptr<TQuboBase>, 2> bases_;
  int32_t width_, height_;
  int bits_ = 32;
  int32_t front_ = 0;
  int32_t transitionKind_ = 0;
  int32_t wipeParam_ = 0, wipeDuration_ = 0, wipeElapsed_ = 0;
  bool wipeRestart_ = false;  // the effect is made at the next Paint, onto its screen
  TWipeSetup wipeSetup_;
  std::unique_ptr<TCustomWipe> transition_;
  TRect transitionRect_{};
  TWipeFactory wipeFactory_;
  TKindFactory factory_;
  TTimerList queue_;

  // While a saved scene is read in: each object takes its name from its record (none is made
  // up for it first), and the bases, drawn whole once it is read, gather no dirty rectangles.
  bool loading_ = false;
  std::vector<TObjectHandle> rightClick_;

  TKeyState keys_;

  bool lDown_ = false, rDown_ = false;
  bool soundOn_ = true;
  bool dither_ = false;
  TObjectHandle focus_;
  bool focusCheck_ = false;
  TCursorLoader cursorLoader_;
  std::string globalCursor_;
  std::string failedCursor_;  // the last file that failed to load (not retried)
};

}  // namespace qubo
