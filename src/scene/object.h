#pragma once
// The scene object model: TQuboObject (the root), TQuboComponent (non-visual), TQuboControl
// (anything with a rectangle on a base), TQuboCabinet (a frozen store for control trees).
//
// Ownership: the scene (TQuboBaseList) owns every object. Objects are made through the
// scene's New<T>(), which registers them; they are destroyed only by the scene. A control's
// parent and children pointers are kept exact by that one destruction path (children are
// destroyed with their parent). Everything that can outlive an object (hover, focus,
// capture, event senders) holds a TObjectHandle instead.
//
// Property accessors: GetPropValue / SetPropValue by property id, in the accessor's kind.
// Each class handles its own ids and passes the rest to its base class; the root answers
// false (not supported). Setters compare and return early; appearance setters invalidate
// before and after the change.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/proptable.h"
#include "script/eventqueue.h"
#include "support/geometry.h"

namespace qubo {

class TQuboBaseList;
class TQuboBase;
class TQuboControl;
class TCustomDIBX;
class RecordReader;
class RecordWriter;
class TRecordSync;
namespace platform {
struct InputEvent;
}

// ---- Component kinds

enum TQuboKind : uint8_t {
  LT_NONE = 0,
  LT_AUDIO,
  LT_BOX,
  LT_BUTTON,
  LT_CINEMA,
  LT_EDIT,
  LT_FIRE,
  LT_HTTP,
  LT_IMAGES,
  LT_LABEL,
  LT_MAP,
  LT_MEMO,
  LT_MENU,
  LT_MES,
  LT_PARTICLE,
  LT_TIMER,
  LT_VIDEO,
  LT_SOUND,
  LT_MAPIMG,
  LT_WAVE,
  LT_TILE,
  LT_SLIDER,
  LT_SCROLLBAR,
  LT_GAUGE,
  LT_CGLABEL,
  LT_PREVMENU,
  LT_PROPMOTION,
  LT_CABINET,
};
inline constexpr int kKindCount = 28;
// "LT_BOX" ...; null outside 0..27.
const char* KindName(int32_t kind);
// The CP932 display name; null outside 0..27.
const char* KindDisplayName(int32_t kind);

// ---- Input masks (PR_IGNOREMOUSE)

enum TInputMask : uint8_t { IM_NONE = 0, IM_ALL, IM_CLICK, IM_LCLICK, IM_RCLICK };
inline constexpr int kInputMaskCount = 5;
const char* InputMaskName(int32_t mask);
const char* InputMaskDisplayName(int32_t mask);
// Hit-test mask sets (bit i allows input-mask value i).
inline constexpr uint32_t kHitLeftClick = 17;   // IM_NONE, IM_RCLICK
inline constexpr uint32_t kHitRightClick = 9;   // IM_NONE, IM_LCLICK
inline constexpr uint32_t kHitHover = 29;       // all but IM_ALL

// The base names and the system-reserved first byte.
inline constexpr char kReservedByte = '\x01';
inline constexpr std::string_view kBase0Name = "\x01" "BASE0";
inline constexpr std::string_view kBase1Name = "\x01" "BASE1";
inline constexpr std::string_view kFlipObjectName = "\x01\x01";

// ---- Root

class TQuboObject {
 public:
  explicit TQuboObject(TQuboBaseList* scene) : scene_(scene) {}
  virtual ~TQuboObject() = default;
  TQuboObject(const TQuboObject&) = delete;
  TQuboObject& operator=(const TQuboObject&) = delete;

  TQuboBaseList* Scene() const { return scene_; }
  // The checked handle of this object (null until the scene registers it).
  TObjectHandle Handle() const { return handle_; }

  const std::string& Name() const { return name_; }
  // Nothing when unchanged. A name another object of the scene holds is taken from it: a
  // non-visual object scraps the holder, a control renames it with a "_k" suffix. The empty
  // name is never contested.
  virtual void SetName(const std::string& name);

  int32_t Priority() const { return priority_; }
  // Stores the priority, resets the sub-priority and re-sorts the siblings.
  void SetPriority(int32_t v);
  int32_t SubPriority() const { return subPriority_; }
  void SetSubPriority(int32_t v);
  const std::string& Tag() const { return tag_; }
  void SetTag(const std::string& v) { tag_ = v; }

  virtual uint8_t GetKind() const { return LT_NONE; }
  virtual TQuboControl* GetParent() const { return nullptr; }
  virtual void SetParent(TQuboControl*) {}
  virtual bool IsBase() const { return false; }
  virtual bool IsControl() const { return false; }
  TQuboControl* AsControl();
  const TQuboControl* AsControl() const;
  virtual void ClearPendingText() {}

  // Property accessors by id (see the file comment). False: not supported by the class.
  virtual bool GetPropValue(TPropId id, TPropValue& out);
  virtual bool SetPropValue(TPropId id, const TPropValue& value);

  // Marks for destruction at the end of the tick and frees the name at once. Once only.
  virtual void Scrap();
  bool IsScrapped() const { return scrapped_; }
  // A menu or map image that has chosen and is closing; raises no events.
  virtual bool IsClosing() const { return false; }
  // PR_PAUSED of the classes that have it.
  virtual bool IsPaused() const { return false; }
  virtual bool IsInCabinet() const { return false; }
  // Names beginning with byte 0x01 belong to the system.
  bool IsReserved() const { return !name_.empty() && name_[0] == kReservedByte; }
  // Registration order (the last tie-break of sibling order).
  uint64_t SerialNumber() const { return serial_; }
  // Once per tick; true asks the scene to destroy the object now.
  virtual bool Tick() { return false; }
  virtual bool WantsAutoName() const { return true; }

  // The persistent record: the class's fields in record order, written, read or checked by
  // the direction of s; a class extends its base's record by calling the base's Sync first.
  virtual void Sync(TRecordSync& s);
  // The record written or read through Sync.
  void SaveToStream(RecordWriter& w) const;
  void LoadFromStream(RecordReader& r, int32_t version);

 protected:
  // Called by the scene once the object is registered and named.
  virtual void Created() {}
  // Re-sorts the siblings after an ordering key changed (controls only).
  virtual void OrderChanged() {}
  // Stores a name without conflict handling, keeping the scene's name index.
  void StoreName(const std::string& name);

 private:
  friend class TQuboBaseList;
  friend class TObjectRegistry;
  TQuboBaseList* scene_;
  TObjectHandle handle_;
  uint64_t serial_ = 0;  // registration order
  std::string name_;
  std::string tag_;
  int32_t priority_ = 0;
  int32_t subPriority_ = 0;
  bool scrapped_ = false;
};

class TQuboComponent : public TQuboObject {
 public:
  using TQuboObject::TQuboObject;
};

// ---- Controls

// Handler slots of a control, in record order.
enum TControlHandler : uint8_t {
  HS_MOUSEMOVE = 0,
  HS_MOUSEIN,
  HS_MOUSEOUT,
  HS_LBTNDOWN,
  HS_LBTNUP,
  HS_RBTNDOWN,
  HS_RBTNUP,
  HS_WHEELDOWN,
  HS_WHEELUP,
  HS_KEYDOWN,
  HS_KEYUP,
  HS_KEYREPEAT,
  HS_FOCUSIN,
  HS_FOCUSOUT,
  kControlHandlerCount
};
// The property (event id) of a handler slot.
TPropId HandlerProp(TControlHandler h);

class TQuboControl : public TQuboComponent {
 public:
  explicit TQuboControl(TQuboBaseList* scene);
  ~TQuboControl() override;

  bool IsControl() const override { return true; }
  TQuboControl* GetParent() const override { return parent_; }
  // Nothing when unchanged, when parent is this control or one of its descendants.
  void SetParent(TQuboControl* parent) override;
  const std::vector<TQuboControl*>& Children() const { return children_; }
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  // Sorts the children whole (sibling order, stable).
  void SortChildren();
  // Strict weak ordering of siblings (drawing order, lowest first).
  static bool SiblingLess(const TQuboControl* a, const TQuboControl* b);

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;

  // ---- Fields
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t OffsetX() const { return offsetX_; }
  int32_t OffsetY() const { return offsetY_; }
  void SetLeft(int32_t v);
  void SetTop(int32_t v);
  virtual void SetWidth(int32_t v);
  virtual void SetHeight(int32_t v);
  void SetOffsetX(int32_t v);
  void SetOffsetY(int32_t v);
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  virtual bool GetVisible() const { return visible_; }
  virtual void SetVisible(bool v);
  int32_t Color() const { return color_; }
  virtual void SetColor(int32_t v);
  uint8_t MouseMask() const { return mouseMask_; }
  void SetMouseMask(uint8_t v) { mouseMask_ = v; }
  const std::string& Cursor() const { return cursor_; }
  void SetCursor(const std::string& v) { cursor_ = v; }
  bool PosZoomed() const { return posZoomed_; }
  // Classes whose size depends on the zoomed placement override it to follow the change.
  virtual void SetPosZoomed(bool v);
  int32_t PlusX() const { return plusX_; }
  int32_t PlusY() const { return plusY_; }
  void SetPlusX(int32_t v);
  void SetPlusY(int32_t v);
  int32_t FilmX() const { return filmX_; }
  int32_t FilmY() const { return filmY_; }
  void SetFilmPos(int32_t x, int32_t y);
  // The clip (relative to the control); off while width or height is below 1.
  int32_t ClipLeft() const { return clipLeft_; }
  int32_t ClipTop() const { return clipTop_; }
  int32_t ClipWidth() const { return clipWidth_; }
  int32_t ClipHeight() const { return clipHeight_; }
  void SetClip(int32_t left, int32_t top, int32_t width, int32_t height);
  // A control named with a leading 0x01 answers its parent's value.
  bool AniPaused() const;
  void SetAniPaused(bool v) { aniPaused_ = v; }
  bool HandleKey() const { return handleKey_; }
  void SetHandleKey(bool v);
  const std::string& Handler(TControlHandler h) const { return handlers_[h]; }
  void SetHandler(TControlHandler h, const std::string& v) { handlers_[h] = v; }
  bool Highlight() const { return highlight_; }
  void SetHighlight(bool v);

  // An afterimage copy answers the object it copies (ordered directly below it, copies among
  // themselves by AfterimageOrder ascending); other controls answer null.
  virtual const TQuboControl* AfterimageSource() const { return nullptr; }
  virtual int32_t AfterimageOrder() const { return 0; }

  // ---- Geometry hooks of the classes (defaults: no zoom, no flip, no scroll, no film)
  virtual int32_t ZoomX() const { return 256; }
  virtual int32_t ZoomY() const { return 256; }
  virtual bool FlipH() const { return false; }
  virtual bool FlipV() const { return false; }
  virtual int32_t ScrollX() const { return 0; }
  virtual int32_t ScrollY() const { return 0; }
  virtual bool HasFilm() const { return false; }
  // Placed by its own left and top (or its film's position) from the parent's scrolled
  // origin alone: the pivot, the zoom and the plus offsets do not move it (tiles).
  virtual bool PlainPlacement() const { return false; }
  // The surface the control draws from, when it has one of its own (size only).
  virtual bool OwnSurfaceSize(int32_t& width, int32_t& height) const;

  // ---- Coordinates (base coordinates)
  int32_t GetAbsLeft() const;
  int32_t GetAbsTop() const;
  // Absolute left and top without the parent's contribution.
  int32_t GetParentLeft() const;
  int32_t GetParentTop() const;
  TRect GetBounds() const;
  TRect GetClipRect() const;
  // What a child's position needs of its parent, computed once for a walk over the children.
  struct TChildOrigin {
    int64_t left = 0, top = 0, scrollX = 0, scrollY = 0;
  };
  TChildOrigin ChildOrigin() const;
  // GetBounds with the parent's part given; GetClipRect at a given absolute position.
  TRect BoundsIn(const TChildOrigin& parent) const;
  TRect ClipRectAt(int32_t absLeft, int32_t absTop) const;
  int32_t BaseToLocalX(int32_t x) const;
  int32_t BaseToLocalY(int32_t y) const;

  virtual TQuboBase* GetBase() const;
  // The surface the control's base draws into off screen (null on no base).
  TCustomDIBX* GetSurface() const;
  // Visible, on the scene's front base, every ancestor visible.
  bool IsShowing() const;
  bool IsAncestorOf(const TQuboControl* control) const;
  bool IsInCabinet() const override;

  // A film attached to the control reports its end once (the film player answers).
  virtual bool TakeFilmEnd() { return false; }
  // The film's end: with PR_AUTOSCRAP the control asks to go, else PR_ONPLAYEND is raised.
  bool Tick() override;

  // ---- Drawing
  // Adds the visible part of the control to its base's dirty list.
  virtual void Invalidate();
  virtual void InvalidateUp(const TRect& r);
  // Draws the control (classes draw themselves and then call PaintChildren).
  virtual void Paint(TCustomDIBX& surface);
  // Where Paint may draw, children included, given the control's absolute rectangle; a child
  // whose extent misses the area being repainted is skipped. Classes that draw beyond their
  // rectangle widen it.
  virtual TRect PaintExtent(const TRect& bounds) const;
  void PaintChildren(TCustomDIBX& surface);
  // Whether the control, painted at bounds into target, copies an opaque picture over every
  // pixel of area, so that the base colour beneath need not be filled there. No by default.
  virtual bool CoversOpaquely(const TRect& /*bounds*/, const TCustomDIBX& /*target*/, const TRect& /*area*/) const {
    return false;
  }
  // Before and after the display device is lost or changed: the control drops the surfaces it
  // made and makes them again.
  virtual void ReleaseDevice() {}
  virtual void RestoreDevice() {}

  // ---- Input
  // Where the control may answer a hit test, given its absolute rectangle; a parent does not
  // ask a child whose extent misses the point. Classes that draw beyond their rectangle
  // widen it.
  virtual TRect HitExtent(const TRect& bounds) const { return bounds; }
  // The deepest visible control at (x, y) whose mouse mask lies in maskSet; null.
  virtual TQuboControl* HitTest(int32_t x, int32_t y, uint32_t maskSet);
  virtual void LeftDown();
  virtual void LeftUp();
  virtual void RightDown();
  virtual void RightUp();
  virtual void MouseMove();
  virtual void MouseIn();
  virtual void MouseOut();
  virtual void Drag() {}
  virtual void KeyDown(const std::vector<std::string>& codes);
  virtual void KeyUp(const std::vector<std::string>& codes);
  virtual void KeyRepeat(const std::vector<std::string>& codes);
  virtual bool RightClickScrap() { return false; }
  virtual bool RClickScrapEnabled() const { return false; }
  virtual void FocusEntered() {}
  // Keys and typed text reach the focused control here before the scene's key state; true
  // when the control took the event (a text field holding the keyboard).
  virtual bool TakeInput(const platform::InputEvent&) { return false; }
  virtual void EnterCabinet() {}
  virtual void LeaveCabinet() {}
  virtual void PositionChanged();
  virtual std::string GetEffectiveCursor() const { return cursor_; }
  // The first visible, not paused control accepting the keyboard, children from the last
  // to the first and depth first, the control itself after its children.
  TQuboControl* FindFocusCandidate();

  void Sync(TRecordSync& s) override;
  // The record's list of children: the saved ones written, or read into new objects of the
  // scene.
  void SyncChildren(TRecordSync& s);

 protected:
  void Created() override;
  void OrderChanged() override;
  // The mouse position relative to the control, as event arguments.
  std::vector<std::string> MouseArgs() const;
  // Queues a key event with the codes.
  void KeyEvent(TControlHandler h, const std::vector<std::string>& codes);

 private:
  friend class TQuboBaseList;
  friend class TQuboObject;
  int32_t AbsPos(bool horizontal) const;
  int32_t AbsPosIn(bool horizontal, int64_t parentAbs, int64_t parentScroll) const;
  void LeftOrRightDown(bool left);
  void LeftOrRightUp(bool left);
  // A child joins children_ where a whole re-sort would put it (see SetParent).
  void AddChildSorted(TQuboControl* child);
  // Takes a child out of children_, looking from the back, where a child that joined or was
  // sorted last (and every child a destruction walking from the back takes) is found at once.
  void EraseChild(TQuboControl* child);
  // A child left children_ (re-parented or destroyed).
  void ForgetChild(TQuboControl* child);
  // A child's own ordering keys (its name) changed without a re-sort.
  void ChildKeysChanged(TQuboControl* child);

  int32_t left_ = 0, top_ = 0, width_ = 1, height_ = 1;
  int32_t offsetX_ = 0, offsetY_ = 0;
  bool visible_ = true;
  TQuboControl* parent_ = nullptr;
  int32_t color_ = 0;
  std::vector<TQuboControl*> children_;
  // What lets a new child be inserted at its place instead of re-sorting children_: while
  // ordered_, children_ without unplaced_ is in sibling order under the current keys. A child
  // lands in unplaced_ when it joins (its record may be read into it next) and when it is
  // renamed. Children sorted at another object's place (afterimage copies, hasCopies_) move
  // when any object is renamed, re-prioritised or destroyed: the scene counts those events,
  // and the order stays usable only while the count is orderEpoch_.
  std::vector<TQuboControl*> unplaced_;
  uint64_t orderEpoch_ = 0;
  bool ordered_ = false;
  bool hasCopies_ = false;
  TRect spare_{0, 0, 1, 1};
  std::string handlers_[kControlHandlerCount];
  uint8_t mouseMask_ = IM_NONE;
  std::string cursor_;
  bool posZoomed_ = false;
  bool highlight_ = false;
  int32_t clipLeft_ = 0, clipTop_ = 0, clipWidth_ = 0, clipHeight_ = 0;
  int32_t filmX_ = 0, filmY_ = 0;
  int32_t plusX_ = 0, plusY_ = 0;
  bool aniPaused_ = false;
  bool handleKey_ = false;
};

// A control that is never visible and paints nothing: whatever lies inside it is frozen.
class TQuboCabinet : public TQuboControl {
 public:
  explicit TQuboCabinet(TQuboBaseList* scene);
  uint8_t GetKind() const override { return LT_CABINET; }
  bool GetVisible() const override { return false; }
  void SetVisible(bool) override {}
  void Paint(TCustomDIBX&) override {}
  TQuboControl* HitTest(int32_t, int32_t, uint32_t) override { return nullptr; }
};

// The name a control that must give way takes: the last "_n" suffix with n > 1 is the
// start (else the whole name and 2); the first "_k" from there that taken() denies.
std::string NextFreeSuffixName(const std::string& name, const std::function<bool(const std::string&)>& taken);

}  // namespace qubo
