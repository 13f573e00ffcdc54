// The scene: the bases, registration and destruction of objects, events, focus, transitions.

#include "scene/baselist.h"

#include <algorithm>

#include "render/wipe.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {

namespace {

// ClampSide keeps every scene side in [0, 16384], so negative sizes become 0.
constexpr int32_t kMaxSceneSide = 16384;

int32_t ClampSide(int32_t v) { return std::clamp(v, 0, kMaxSceneSide); }

}  // namespace

// ---- TQuboBase

TQuboBase::TQuboBase(TQuboBaseList* scene, int32_t index, bool drawn)
    : TQuboControl(scene), index_(index), drawn_(drawn) {}

// Dirty rectangles are gathered only by drawn bases, and not while their scene is loading; a base
// with no scene always gathers when drawn.
bool TQuboBase::Gathering() const { return drawn_ && (Scene() == nullptr || !Scene()->loading_); }

void TQuboBase::InvalidateRect(const TRect& r) {
  if (!Gathering()) return;
  // Only the part inside the base is kept, and empty results add nothing.
  const TRect c = IntersectRect(r, TRect{0, 0, Width(), Height()});
  if (!c.IsEmpty()) dirty_.AddRect(c);
}

TDIBX& TQuboBase::MaskSurface() {
  // The mask is made on first request and remade whenever the base's size has changed since.
  if (!maskMade_ || mask_.Width() != Width() || mask_.Height() != Height()) {
    maskMade_ = true;
    mask_.SetSize(std::max(Width(), 0), std::max(Height(), 0), bits_);
    mask_.TransparentColor = mask_.ColorToPixel(0x800080);
  }
  return mask_;
}

void TQuboBase::PaintInto(TCustomDIBX& target) {
  if (Color() >= 0)
    target.FillRect(TRect{0, 0, target.Width(), target.Height()}, static_cast<uint32_t>(target.ColorToPixel(Color())));
  PaintChildren(target);
}

void TQuboBase::Resize(int32_t width, int32_t height, int bits) {
  bits_ = bits;
  SetBounds(0, 0, width, height);
  // An undrawn base has bounds but no surface.
  if (drawn_) surface_.SetSize(width, height, bits);
  // A mask follows the base's size once it has been asked for; until then there is none.
  if (maskMade_) MaskSurface();
  // Clearing first leaves the whole new area as the only dirty region.
  dirty_.Clear();
  InvalidateAll();
}

void TQuboBase::Sync(TRecordSync& s) {
  // The name held before reading is put back afterwards, so reading a record never renames a base.
  const std::string own = s.Reading() ? Name() : std::string();
  TQuboControl::Sync(s);
  if (s.Reading()) StoreName(own);
}

// ---- Construction

TQuboBaseList::TQuboBaseList(TQuboBaseList* owner, int32_t width, int32_t height, bool drawn)
    : TQuboComponent(owner), owner_(owner), drawn_(drawn), width_(ClampSide(width)), height_(ClampSide(height)) {
  // A child scene copies its owner's services; the image cache points at this scene's own copy.
  if (owner != nullptr) services_ = owner->services_;
  imageCache_.SetServices(&services_);
  MakeBases();
}

void TQuboBaseList::SetBrixFileSource(TBrixFileSource source, TBrixReadSettings settings) {
  services_.fileSource = std::move(source);
  services_.readSettings = settings;
}

int32_t TQuboBaseList::FrameElapsed() const {
  // A negative value defers up the chain of owners, ending at kDefaultFrameElapsed;
  // SetFrameElapsed never stores one.
  if (frameElapsed_ >= 0) return frameElapsed_;
  return owner_ != nullptr ? owner_->FrameElapsed() : kDefaultFrameElapsed;
}

void TQuboBaseList::SetFrameElapsed(int32_t ms) { frameElapsed_ = std::max(ms, 0); }

TQuboBaseList::~TQuboBaseList() {
  // The transition goes first, then the objects, then the two bases they hang from.
  transition_.reset();
  DestroyAllObjects();
  DestroyBases();
}

void TQuboBaseList::MakeBases() {
  for (int32_t i = 0; i < 2; ++i) {
    auto base = std::make_unique<TQuboBase>(this, i, drawn_);
    // The registry only knows the bases; bases_ owns them.
    registry_.AddUnowned(base.get());
    base->name_ = std::string(i == 0 ? kBase0Name : kBase1Name);
    base->Resize(width_, height_, bits_);
    bases_[static_cast<size_t>(i)] = std::move(base);
  }
}

void TQuboBaseList::DestroyBases() {
  for (auto& base : bases_) {
    if (!base) continue;
    // Clears focus, hover and capture, waiting events and right-click entries that name the base.
    ForgetReferences(base.get());
    registry_.Remove(base.get());
    base.reset();
  }
}

void TQuboBaseList::DestroyAllObjects() {
  // The bases let go of their children at once, rather than each being looked for in its
  // base's list as it goes: nothing is drawn again before the bases themselves go or are
  // made anew.
  for (auto& base : bases_) {
    if (base == nullptr) continue;
    for (TQuboControl* c : base->children_) c->parent_ = nullptr;
    base->children_.clear();
    base->unplaced_.clear();
  }
  // So does the name index and the scrap list: every name goes, and no object leaves them one
  // by one (nothing looks a name up while the objects are destroyed).
  registry_.ForgetNames();
  registry_.ForgetScrap();
  while (TQuboObject* last = registry_.Newest()) Destroy(last);
  registry_.ForgetScrap();
}

// ---- Registration

void TQuboBaseList::Register(std::unique_ptr<TQuboObject> obj) {
  // A loaded object takes its name from its record.
  registry_.Add(std::move(obj), !loading_)->Created();
}

TQuboObject* TQuboBaseList::CreateKind(uint8_t kind) {
  // The top bit of the kind is ignored. Cabinets are always built here, and excluded or
  // out-of-range kinds give null. Otherwise factory_ is tried first, then services_.kinds.
  kind &= 0x7F;
  if (kind == LT_CABINET) return New<TQuboCabinet>();
  if (kind == LT_NONE || kind == LT_AUDIO || kind == LT_MAP || kind >= kKindCount) return nullptr;
  if (factory_) {
    if (TQuboObject* o = factory_(*this, kind)) return o;
  }
  return services_.kinds ? services_.kinds(*this, kind) : nullptr;
}

// ---- Lookup

TQuboObject* TQuboBaseList::FindObject(std::string_view name) const {
  // Here the base names follow the front and back roles, so they swap with front_; FindControl
  // maps them to fixed indices.
  if (name.empty() || name == kBase0Name) return FrontBase();
  if (name == "\x01" || name == kBase1Name) return BackBase();
  return registry_.FindObject(name);
}

TQuboControl* TQuboBaseList::FindControl(std::string_view name) const {
  if (name.empty()) return FrontBase();
  if (name == "\x01") return BackBase();
  if (name == kBase0Name) return Base(0);
  if (name == kBase1Name) return Base(1);
  return registry_.FindControl(name);
}

int32_t TQuboBaseList::ListObjects(std::vector<std::string>& list, uint8_t kind, bool recursive,
                                   TQuboObject* parent) const {
  int32_t added = 0;
  std::vector<TQuboObject*> listed;
  for (TQuboObject* o : registry_.Order()) {
    if (o == nullptr || o->IsScrapped()) continue;
    if (kind != 0 && o->GetKind() != kind) continue;
    // A parent equal to this scene lists objects of any parent; kind 0 matches every kind.
    if (parent != this && o->GetParent() != parent) continue;
    if (recursive && std::find(list.begin(), list.end(), o->Name()) != list.end()) continue;
    list.push_back(o->Name());
    listed.push_back(o);
    ++added;
  }
  // Children are listed after the whole level, and their count adds to added; names already in
  // list are skipped.
  if (recursive) {
    for (TQuboObject* o : listed) {
      if (o->IsControl()) added += ListObjects(list, kind, true, o);
    }
  }
  return added;
}

// ---- Destruction

void TQuboBaseList::ForgetReferences(TQuboObject* obj) {
  const TObjectHandle h = obj->Handle();
  if (focus_ == h) {
    focus_ = {};
    // Losing the focused object asks for a new focus to be found.
    focusCheck_ = true;
  }
  for (auto& base : bases_) {
    if (!base) continue;
    TBaseMouse& m = base->Mouse();
    if (m.hover == h) {
      m.hover = {};
      m.capture = 0;
    }
  }
  queue_.RemoveWaitingOf(h);
  std::erase(rightClick_, h);
}

void TQuboBaseList::Destroy(TQuboObject* obj) {
  // Bases, other scenes' objects and unregistered objects are ignored.
  if (obj == nullptr || obj->IsBase() || obj->Scene() != this || !registry_.IsRegistered(obj)) return;
  if (TQuboControl* c = obj->AsControl()) {
    // Children go from the back. One that is not this scene's registered object is only dropped
    // from the list, so the loop always shrinks it.
    while (!c->children_.empty()) {
      TQuboControl* child = c->children_.back();
      if (child->Scene() == this && registry_.IsRegistered(child)) Destroy(child);
      else c->children_.pop_back();
    }
    if (c->parent_ != nullptr) {
      // Invalidated while still attached, so its area on the parent is redrawn.
      c->Invalidate();
      c->parent_->EraseChild(c);
      c->parent_->ForgetChild(c);
      c->parent_ = nullptr;
    }
    // Afterimage copies of it now sort at their own place.
    registry_.MoveAnchorEpoch();
  }
  ForgetReferences(obj);
  // Remove hands back ownership, and reset destroys the object only after every reference is
  // cleared.
  registry_.Remove(obj).reset();
}

// ---- Events

bool TQuboBaseList::RaiseEvent(TQuboObject& sender, TPropId id, std::vector<std::string> args, uint8_t checks) {
  // Each flag set in checks can veto the event. The handler must be a non-empty string property,
  // or nothing is queued.
  if ((checks & RC_CLOSING) != 0 && sender.IsClosing()) return false;
  if ((checks & RC_CABINET) != 0 && sender.IsInCabinet()) return false;
  if ((checks & RC_PENDING) != 0 && queue_.HasPending(sender.Handle(), id)) return false;
  if ((checks & RC_QUEUED) != 0 && queue_.FindWaiting(sender.Handle(), id) >= 0) return false;
  TPropValue handler;
  if (!sender.GetPropValue(id, handler) || handler.type != PT_STR || handler.s.empty()) return false;
  queue_.Enqueue(sender.Handle(), std::move(handler.s), std::move(args), id);
  return true;
}

bool TQuboBaseList::HasPendingEvent(const TQuboObject& sender, TPropId id) const {
  return queue_.HasPending(sender.Handle(), id);
}

// ---- Size and colour

void TQuboBaseList::SetWidth(int32_t v) {
  v = ClampSide(v);
  if (v == width_) return;
  width_ = v;
  // Resizing clears and fully invalidates each base.
  for (auto& base : bases_) base->Resize(width_, height_, bits_);
}

void TQuboBaseList::SetHeight(int32_t v) {
  v = ClampSide(v);
  if (v == height_) return;
  height_ = v;
  for (auto& base : bases_) base->Resize(width_, height_, bits_);
}

// Reads base 0 only; SetColor sets both bases, so they agree.
int32_t TQuboBaseList::Color() const { return Base(0)->Color(); }

void TQuboBaseList::SetColor(int32_t v) {
  for (auto& base : bases_) base->SetColor(v);
}

bool TQuboBaseList::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_WIDTH: out.type = PT_INT, out.i = width_; return true;
    case PR_HEIGHT: out.type = PT_INT, out.i = height_; return true;
    case PR_COLOR: out.type = PT_INT, out.i = Color(); return true;
    default: return TQuboComponent::GetPropValue(id, out);
  }
}

bool TQuboBaseList::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_WIDTH: SetWidth(v.i); return true;
    case PR_HEIGHT: SetHeight(v.i); return true;
    case PR_COLOR: SetColor(v.i); return true;
    default: return TQuboComponent::SetPropValue(id, v);
  }
}

// ---- Focus

void TQuboBaseList::SetFocus(TQuboControl* control) {
  TQuboControl* old = Focused();
  if (old == control) return;
  // Focus-out is raised only for a named control, and focus-in before FocusEntered runs.
  if (old != nullptr && !old->Name().empty()) RaiseEvent(*old, PR_ONFOCUSOUT, {}, RC_CLOSING);
  focus_ = control != nullptr ? control->Handle() : TObjectHandle{};
  if (control != nullptr) RaiseEvent(*control, PR_ONFOCUSIN, {}, RC_CLOSING);
  focusCheck_ = false;
  if (control != nullptr) control->FocusEntered();
}

void TQuboBaseList::RequestFocusCheck() {
  focus_ = {};
  focusCheck_ = true;
}

void TQuboBaseList::RequestFocusCheckIfNone() {
  if (Focused() == nullptr) focusCheck_ = true;
}

// ---- Right-click list

void TQuboBaseList::AddRightClick(TQuboControl* c) {
  // A control is listed at most once.
  if (c != nullptr && std::find(rightClick_.begin(), rightClick_.end(), c->Handle()) == rightClick_.end())
    rightClick_.push_back(c->Handle());
}

void TQuboBaseList::RemoveRightClick(TQuboControl* c) {
  if (c != nullptr) std::erase(rightClick_, c->Handle());
}

// ---- Transitions

void TQuboBaseList::StartTransition(int32_t newFront, int32_t kind, int32_t param, bool restart, int32_t elapsed,
                                    int32_t duration) {
  // Only the low bit of newFront is used, so it picks base 0 or base 1.
  front_ = newFront & 1;
  // A new wipe is built only on restart or when a transition starts from none. A change of kind
  // during a running one keeps transition_ and only updates the kind and elapsed time.
  if (restart || (kind != 0 && transitionKind_ == 0)) {
    transition_.reset();
    Base(0)->InvalidateAll();
    Base(1)->InvalidateAll();
    wipeSetup_ = nullptr;
    if (kind != 0) {
      wipeParam_ = param;
      wipeDuration_ = duration;
      wipeRestart_ = true;
    }
    // The keyboard stays only with a control on the new front base.
    const TQuboControl* focused = Focused();
    if (focused == nullptr || focused->GetBase() != FrontBase()) RequestFocusCheck();
  }
  transitionKind_ = kind;
  wipeElapsed_ = elapsed;
  if (transition_) transition_->Elapsed = elapsed;
}

// 0 while no transition runs.
int32_t TQuboBaseList::TransitionDuration() const { return transitionKind_ != 0 ? wipeDuration_ : 0; }

void TQuboBaseList::SetTransitionElapsed(int32_t ms) {
  wipeElapsed_ = ms;
  if (transition_) transition_->Elapsed = ms;
}

void TQuboBaseList::ReleaseDevice() {
  transition_.reset();
  transitionKind_ = 0;
  wipeRestart_ = false;
  for (TQuboObject* o : registry_.Objects())
    if (TQuboControl* c = o->AsControl()) c->ReleaseDevice();
  if (TBrixCollection* cache = FindImageCache(*this)) cache->ReleaseDevice();
}

void TQuboBaseList::RestoreDevice() {
  // The cache first: image components take their frames from it again.
  if (TBrixCollection* cache = FindImageCache(*this)) cache->RestoreDevice();
  for (TQuboObject* o : registry_.Objects())
    if (TQuboControl* c = o->AsControl()) c->RestoreDevice();
  Base(0)->InvalidateAll();
  Base(1)->InvalidateAll();
}

void TQuboBaseList::SetDither(bool on) {
  dither_ = on;
  imageCache_.SetDither(on);
  Base(0)->InvalidateAll();
  Base(1)->InvalidateAll();
}

// ---- Reset

void TQuboBaseList::Reset() {
  // The front base's pointer position and held buttons carry over to both new bases; hover and
  // capture do not.
  TBaseMouse keep = FrontBase()->Mouse();
  transition_.reset();
  transitionKind_ = 0;
  wipeRestart_ = false;
  queue_.Clear();
  DestroyAllObjects();
  DestroyBases();
  registry_.ForgetNames();
  rightClick_.clear();
  focus_ = {};
  focusCheck_ = false;
  front_ = 0;
  MakeBases();
  for (auto& base : bases_) {
    base->Mouse().x = keep.x;
    base->Mouse().y = keep.y;
    base->Mouse().leftHeld = keep.leftHeld;
    base->Mouse().rightHeld = keep.rightHeld;
  }
}

}  // namespace qubo
