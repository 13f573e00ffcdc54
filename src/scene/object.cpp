// The object model: naming, ordering, parents and children, coordinates, invalidation,
// painting of children, hit testing, the input handler operations and the records.

#include "scene/object.h"

#include <algorithm>

#include "render/dibx.h"
#include "scene/baselist.h"
#include "support/errors.h"
#include "support/sjis.h"

namespace qubo {

namespace {

// Pairs an identifier string with a display string; the tables below are indexed by kind or mask
// value.
struct TNamePair {
  const char* name;
  const char* display;
};

// Indexed by kind value; the name lookups below check the range and give nullptr outside it.
const TNamePair kKinds[kKindCount] = {
    {"LT_NONE", "\x82\xC8\x82\xB5"},                                        // なし
    {"LT_AUDIO", "\x83" "I\x81\x5B\x83" "f\x83" "B\x83" "I"},                // オーディオ
    {"LT_BOX", "\x8B\xE9\x8C\x60\x83" "T\x81\x5B\x83" "t\x83" "F\x83" "X"},  // 矩形サーフェス
    {"LT_BUTTON", "\x83\x7B\x83\x5E\x83\x93"},                              // ボタン
    {"LT_CINEMA", "\x83" "V\x83" "l\x83\x7D\x83" "T\x81\x5B\x83" "t\x83" "F\x83" "X"},  // シネマサーフェス
    {"LT_EDIT", "\x83" "G\x83" "f\x83" "B\x83" "b\x83" "g"},                            // エディット
    {"LT_FIRE", "\x89\x8A\x83" "T\x81\x5B\x83" "t\x83" "F\x83" "X"},                    // 炎サーフェス
    {"LT_HTTP", "HTTP"},                                                                 // HTTP
    {"LT_IMAGES", "\x89\xE6\x91\x9C\x83" "T\x81\x5B\x83" "t\x83" "F\x83" "X"},          // 画像サーフェス
    {"LT_LABEL", "\x83" "L\x83\x83\x83" "v\x83" "V\x83\x87\x83\x93"},                   // キャプション
    {"LT_MAP", "\x83\x7D\x83" "b\x83" "v"},                                              // マップ
    {"LT_MEMO", "\x83\x81\x83\x82"},                                                     // メモ
    {"LT_MENU", "\x83\x81\x83" "j\x83\x85\x81\x5B"},                                     // メニュー
    {"LT_MES", "\x83\x81\x83" "b\x83" "Z\x81\x5B\x83" "W\x83\x7B\x83" "b\x83" "N\x83" "X"},  // メッセージボックス
    {"LT_PARTICLE",
     "\x83" "p\x81\x5B\x83" "e\x83" "B\x83" "N\x83\x8B\x83" "T\x81\x5B\x83" "t\x83" "F\x83" "X"},  // パーティクルサーフェス
    {"LT_TIMER", "\x83\x5E\x83" "C\x83\x7D\x81\x5B"},                                              // タイマー
    {"LT_VIDEO", "\x83\x80\x81\x5B\x83" "r\x81\x5B"},                                              // ムービー
    {"LT_SOUND", "\x83" "T\x83" "E\x83\x93\x83" "h"},                                              // サウンド
    {"LT_MAPIMG", "\x91" "I\x91\xF0\x89\xE6\x91\x9C"},                                             // 選択画像
    {"LT_WAVE", "\x83" "E\x83" "F\x81\x5B\x83" "u\x83" "T\x81\x5B\x83" "t\x83" "F\x83" "X"},  // ウェーブサーフェス
    {"LT_TILE", "\x83\x5E\x83" "C\x83\x8B\x83" "T\x81\x5B\x83" "t\x83" "F\x83" "X"},          // タイルサーフェス
    {"LT_SLIDER", "\x83" "X\x83\x89\x83" "C\x83\x5F\x81\x5B"},                                // スライダー
    {"LT_SCROLLBAR", "\x83" "X\x83" "N\x83\x8D\x81\x5B\x83\x8B\x83" "o\x81\x5B"},            // スクロールバー
    {"LT_GAUGE", "\x83" "Q\x81\x5B\x83" "W"},                                                 // ゲージ
    {"LT_CGLABEL", "\x89\xE6\x91\x9C\x83" "L\x83\x83\x83" "v\x83" "V\x83\x87\x83\x93"},      // 画像キャプション
    {"LT_PREVMENU", "\x83" "v\x83\x8C\x83" "r\x83\x85\x81\x5B\x83\x81\x83" "j\x83\x85\x81\x5B"},  // プレビューメニュー
    {"LT_PROPMOTION",
     "\x83" "v\x83\x8D\x83" "p\x83" "e\x83" "B\x83\x82\x81\x5B\x83" "V\x83\x87\x83\x93"},  // プロパティモーション
    {"LT_CABINET", "\x83" "L\x83\x83\x83" "r\x83" "l\x83" "b\x83" "g"},                   // キャビネット
};

const TNamePair kInputMasks[kInputMaskCount] = {
    {"IM_NONE", "\x92\xCA\x8F\xED"},                                                 // 通常
    {"IM_ALL", "\x91" "S\x82\xC4\x96\xB3\x8E\x8B"},                                  // 全て無視
    {"IM_CLICK", "\x83" "N\x83\x8A\x83" "b\x83" "N\x82\xF0\x96\xB3\x8E\x8B"},       // クリックを無視
    {"IM_LCLICK", "\x8D\xB6\x83" "N\x83\x8A\x83" "b\x83" "N\x82\xF0\x96\xB3\x8E\x8B"},  // 左クリックを無視
    {"IM_RCLICK", "\x89" "E\x83" "N\x83\x8A\x83" "b\x83" "N\x82\xF0\x96\xB3\x8E\x8B"},  // 右クリックを無視
};

// The position in this array is the handler slot: handlers_ is indexed by it and HandlerSlot
// searches it.
constexpr TPropId kHandlerProps[kControlHandlerCount] = {
    PR_ONMOUSEMOVE, PR_ONMOUSEIN, PR_ONMOUSEOUT, PR_ONLBTNDOWN, PR_ONLBTNUP, PR_ONRBTNDOWN, PR_ONRBTNUP,
    PR_ONWHEELDOWN, PR_ONWHEELUP, PR_ONKEYDOWN, PR_ONKEYUP,     PR_ONKEYREPEAT, PR_ONFOCUSIN, PR_ONFOCUSOUT,
};

// Keeps the low 32 bits as two's complement, so 2^31 becomes INT32_MIN rather than being clamped.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The control handler slot of an event property, or -1.
int HandlerSlot(TPropId id) {
  // A linear search over the slots; an id not listed gives -1.
  for (int i = 0; i < kControlHandlerCount; ++i) {
    if (kHandlerProps[i] == id) return i;
  }
  return -1;
}

}  // namespace

const char* KindName(int32_t kind) { return kind >= 0 && kind < kKindCount ? kKinds[kind].name : nullptr; }
const char* KindDisplayName(int32_t kind) { return kind >= 0 && kind < kKindCount ? kKinds[kind].display : nullptr; }
const char* InputMaskName(int32_t m) { return m >= 0 && m < kInputMaskCount ? kInputMasks[m].name : nullptr; }
const char* InputMaskDisplayName(int32_t m) {
  return m >= 0 && m < kInputMaskCount ? kInputMasks[m].display : nullptr;
}
// h indexes the table unchecked, so it must be a valid slot.
TPropId HandlerProp(TControlHandler h) { return kHandlerProps[h]; }

// Returns the first name not taken, counting up from a numeric suffix above 1. If "btn_3" is
// taken, "btn_4" comes next; "btn" yields "btn_2"; "btn_1" keeps its suffix and yields "btn_1_2";
// "a_007" starts at "a_7". The loop ends only when taken returns false.
std::string NextFreeSuffixName(const std::string& name, const std::function<bool(const std::string&)>& taken) {
  // The last single-byte "_" (a trail byte never counts) whose remainder is a decimal number
  // above 1 that fits 32 bits.
  size_t lastUnderscore = std::string::npos;
  for (size_t i = 0; i < name.size(); i = sjis::Next(name, i)) {
    if (sjis::CharLen(name, i) == 1 && name[i] == '_') lastUnderscore = i;
  }
  std::string stem = name;
  int64_t k = 2;
  if (lastUnderscore != std::string::npos) {
    const std::string_view digits = std::string_view(name).substr(lastUnderscore + 1);
    int64_t n = 0;
    // At most ten digits keeps n × 10 within int64 before the INT32_MAX check.
    bool number = !digits.empty() && digits.size() <= 10;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        number = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (number && n > 1 && n <= INT32_MAX) {
      stem = name.substr(0, lastUnderscore);
      k = n;
    }
  }
  for (;; ++k) {
    std::string candidate = stem + "_" + std::to_string(k);
    if (!taken(candidate)) return candidate;
  }
}

// ---- TQuboObject

TQuboControl* TQuboObject::AsControl() { return IsControl() ? static_cast<TQuboControl*>(this) : nullptr; }
const TQuboControl* TQuboObject::AsControl() const {
  return IsControl() ? static_cast<const TQuboControl*>(this) : nullptr;
}

// The registry's name index is updated around the change only for a registered, non-base object
// with a handle. The anchor epoch moves and the parent is told in every case.
void TQuboObject::StoreName(const std::string& name) {
  if (name == name_) return;
  TObjectRegistry* registry = scene_ != nullptr ? &scene_->Registry() : nullptr;
  const bool indexed = registry != nullptr && !handle_.IsNull() && registry->IsRegistered(this) && !IsBase();
  if (indexed) registry->UnindexName(this);
  name_ = name;
  if (indexed) registry->IndexName(this);
  // The name is an ordering key: of this control among its siblings, and of the afterimage
  // copies sorted at its place.
  if (registry != nullptr) registry->MoveAnchorEpoch();
  // The parent re-places this child under its new name key.
  if (TQuboControl* c = AsControl(); c != nullptr && c->parent_ != nullptr) c->parent_->ChildKeysChanged(c);
}

void TQuboObject::SetName(const std::string& name) {
  if (name == name_) return;
  // An empty name skips the conflict check. If this object is not a control, the other holder is
  // scrapped; if it is, the other holder is renamed to the next free suffix.
  if (!name.empty() && scene_ != nullptr) {
    if (TQuboObject* other = scene_->Registry().OtherHolder(name, this)) {
      if (!IsControl()) {
        other->Scrap();
      } else {
        TQuboBaseList* scene = scene_;
        // The rename happens before StoreName, so the name is free when this object takes it. The
        // callback asks the registry on each try.
        other->StoreName(
            NextFreeSuffixName(name, [scene](const std::string& n) { return scene->Registry().NameTaken(n); }));
      }
    }
  }
  StoreName(name);
}

// A new priority resets the sub-priority to 0.
void TQuboObject::SetPriority(int32_t v) {
  if (v == priority_) return;
  priority_ = v;
  subPriority_ = 0;
  OrderChanged();
}

void TQuboObject::SetSubPriority(int32_t v) {
  if (v == subPriority_) return;
  subPriority_ = v;
  OrderChanged();
}

bool TQuboObject::GetPropValue(TPropId, TPropValue&) { return false; }
bool TQuboObject::SetPropValue(TPropId, const TPropValue&) { return false; }

void TQuboObject::Scrap() {
  // The control is invalidated while it still has its name; clearing the name removes it from the
  // index and from painting before it is queued for scrapping.
  if (scrapped_ || IsBase()) return;  // the bases live as long as the scene
  if (TQuboControl* c = AsControl()) c->Invalidate();
  StoreName(std::string());
  scrapped_ = true;
  if (scene_ != nullptr) scene_->Registry().AddScrap(this);
}

// ---- TQuboControl

TQuboControl::TQuboControl(TQuboBaseList* scene) : TQuboComponent(scene) {}

TQuboControl::~TQuboControl() = default;

void TQuboControl::Created() {
  // A focus check is requested only when the scene has none.
  if (Scene() != nullptr) Scene()->RequestFocusCheckIfNone();
}

void TQuboControl::OrderChanged() {
  // Moving the epoch makes parents with afterimage copies stop trusting their order; this
  // control's own parent sorts again now.
  if (Scene() != nullptr) Scene()->Registry().MoveAnchorEpoch();
  if (parent_ == nullptr) return;
  parent_->SortChildren();
  Invalidate();
}

namespace {

// Sibling order of objects that are not afterimage copies: the 0x01 0x01 object last, system
// objects first, then priority + sub-priority (64 bits), name, registration order.
bool PlainLess(const TQuboControl* a, const TQuboControl* b) {
  // kFlipObjectName sorts last, reserved objects sort first, and the rest sort by the keys below.
  const bool aFlip = a->Name() == kFlipObjectName, bFlip = b->Name() == kFlipObjectName;
  if (aFlip != bFlip) return bFlip;
  const bool aRes = a->IsReserved(), bRes = b->IsReserved();
  if (aRes != bRes) return aRes;
  // The sum is taken in 64 bits, so INT32_MAX plus sub-priority 1 sorts after INT32_MAX plus 0
  // instead of wrapping.
  const int64_t ka = int64_t{a->Priority()} + a->SubPriority();
  const int64_t kb = int64_t{b->Priority()} + b->SubPriority();
  if (ka != kb) return ka < kb;
  const int c = a->Name().compare(b->Name());
  if (c != 0) return c < 0;
  return a->SerialNumber() < b->SerialNumber();
}

}  // namespace

// For a source S with copies C1 (order 0x102) and C2 (order 0x01), the low bytes 0x02 and 0x01
// give the sequence C2, C1, S.
bool TQuboControl::SiblingLess(const TQuboControl* a, const TQuboControl* b) {
  if (a == b) return false;
  // Each object sorts at its anchor (an afterimage copy at its source); at one anchor the
  // copies come first, by the low byte of their order value, then the source itself.
  const TQuboControl* sa = a->AfterimageSource();
  const TQuboControl* sb = b->AfterimageSource();
  const TQuboControl* anchorA = sa != nullptr ? sa : a;
  const TQuboControl* anchorB = sb != nullptr ? sb : b;
  if (anchorA != anchorB) return PlainLess(anchorA, anchorB);
  const bool copyA = sa != nullptr, copyB = sb != nullptr;
  if (copyA != copyB) return copyA;
  const uint32_t oa = static_cast<uint32_t>(a->AfterimageOrder()) & 0xFF;
  const uint32_t ob = static_cast<uint32_t>(b->AfterimageOrder()) & 0xFF;
  if (oa != ob) return oa < ob;
  return a->SerialNumber() < b->SerialNumber();
}

// Rebuilds the state AddChildSorted relies on: order flag, epoch and copy flag, with no unplaced
// children.
void TQuboControl::SortChildren() {
  // Often in order already (a loaded scene's children come as they were saved): a look
  // through costs less than the sort.
  if (!std::is_sorted(children_.begin(), children_.end(), SiblingLess))
    std::stable_sort(children_.begin(), children_.end(), SiblingLess);
  // Now in order under the current keys; a scene-less control (no event count, serial
  // numbers that may tie) always sorts whole.
  const TQuboBaseList* scene = Scene();
  unplaced_.clear();
  ordered_ = scene != nullptr;
  orderEpoch_ = scene != nullptr ? scene->Registry().AnchorEpoch() : 0;
  hasCopies_ = std::any_of(children_.begin(), children_.end(),
                           [](const TQuboControl* c) { return c->AfterimageSource() != nullptr; });
}

// SiblingLess is a total order (it ends on the registration number, unique within a scene),
// so children_ sorted whole is the one sequence in that order. While children_ less the
// unplaced children is in order, taking those out and putting them and the new child back
// by binary search gives that same sequence: push_back and a whole sort, without the
// n log n comparisons per child that made loading a scene's children quadratic.
void TQuboControl::AddChildSorted(TQuboControl* child) {
  // During loading, children are appended unsorted; ordered_ is false until a later sort.
  TQuboBaseList* scene = Scene();
  if (scene != nullptr && scene->loading_) {
    // A scene being read in sorts each control's children once, when they are all there
    // (their records set their keys after they join).
    children_.push_back(child);
    unplaced_.clear();
    ordered_ = false;
    return;
  }
  // The fast path needs a sorted list in the same scene as the child. If copies are present, the
  // epoch must also be unchanged, because copies sort by their sources' keys, which may have
  // moved.
  const bool usable = ordered_ && scene != nullptr && child->Scene() == scene &&
                      (!hasCopies_ || orderEpoch_ == scene->Registry().AnchorEpoch());
  if (!usable) {
    children_.push_back(child);
    SortChildren();
  } else {
    // Each is looked for from the back: the child that joined last (the usual one, whose
    // record was read into it) mostly sits there, as a loaded scene's children come in order.
    for (TQuboControl* c : unplaced_) EraseChild(c);
    unplaced_.push_back(child);
    // Each child is placed by upper_bound, so one that equals an existing key goes after it and
    // the order stays stable.
    for (TQuboControl* c : unplaced_) {
      // One sorting at or after the last child goes at the end: no search.
      if (children_.empty() || !SiblingLess(c, children_.back())) {
        children_.push_back(c);
      } else {
        children_.insert(std::upper_bound(children_.begin(), children_.end(), c, SiblingLess), c);
      }
      if (c->AfterimageSource() != nullptr) hasCopies_ = true;
    }
    orderEpoch_ = scene->Registry().AnchorEpoch();
    unplaced_.clear();
  }
  // Its record may be read into it before the next child comes (keys stored directly).
  if (ordered_) unplaced_.push_back(child);
}

// Searches from the back and removes one occurrence; an absent child is ignored.
void TQuboControl::EraseChild(TQuboControl* child) {
  const auto it = std::find(children_.rbegin(), children_.rend(), child);
  if (it != children_.rend()) children_.erase(std::next(it).base());
}

// Removes every occurrence of the child from unplaced_.
void TQuboControl::ForgetChild(TQuboControl* child) { std::erase(unplaced_, child); }

void TQuboControl::ChildKeysChanged(TQuboControl* child) {
  // Ignored when the list is already unordered or the child is already pending re-placement.
  if (!ordered_ || std::find(unplaced_.begin(), unplaced_.end(), child) != unplaced_.end()) return;
  // A few are put back one by one; past that the next child re-sorts the whole list.
  constexpr size_t kMaxUnplaced = 8;
  // Up to 8 pending children are re-placed by the next AddChildSorted; a ninth clears them and
  // forces a whole sort.
  if (unplaced_.size() < kMaxUnplaced) {
    unplaced_.push_back(child);
  } else {
    unplaced_.clear();
    ordered_ = false;
  }
}

// Only strict ancestors count: a control is not its own ancestor, and null gives false.
bool TQuboControl::IsAncestorOf(const TQuboControl* control) const {
  for (const TQuboControl* p = control != nullptr ? control->parent_ : nullptr; p != nullptr; p = p->parent_) {
    if (p == this) return true;
  }
  return false;
}

void TQuboControl::SetParent(TQuboControl* parent) {
  // Refuses a move to self or to a descendant, which would make a cycle.
  if (parent == parent_ || parent == this || (parent != nullptr && IsAncestorOf(parent))) return;
  Invalidate();
  if (parent_ != nullptr) {
    TQuboControl* old = parent_;
    old->EraseChild(this);
    old->ForgetChild(this);
    parent_ = nullptr;
    // LeaveCabinet runs after parent_ is cleared, and EnterCabinet after the child joins its new
    // parent.
    if (old->GetKind() == LT_CABINET) LeaveCabinet();
  }
  parent_ = parent;
  if (parent != nullptr) {
    parent->AddChildSorted(this);
    if (parent->GetKind() == LT_CABINET) EnterCabinet();
  }
  Invalidate();
  if (TQuboBaseList* scene = Scene()) {
    const TQuboControl* focused = scene->Focused();
    const bool focusInside = focused != nullptr && (focused == this || IsAncestorOf(focused));
    // A focus check is requested when the focus lies in the moved subtree or the control lands on
    // the front base.
    if (focusInside || GetBase() == scene->FrontBase()) scene->RequestFocusCheck();
  }
}

// The walk includes this control, so a base returns itself.
TQuboBase* TQuboControl::GetBase() const {
  for (const TQuboControl* c = this; c != nullptr; c = c->parent_) {
    if (c->IsBase()) return static_cast<TQuboBase*>(const_cast<TQuboControl*>(c));
  }
  return nullptr;
}

TCustomDIBX* TQuboControl::GetSurface() const {
  TQuboBase* base = GetBase();
  return base != nullptr ? &base->OwnSurface() : nullptr;
}

bool TQuboControl::Tick() {
  // PR_AUTOSCRAP is read through the virtual GetPropValue, so only subclasses that answer it can
  // return true here.
  if (!TakeFilmEnd()) return false;
  TPropValue autoScrap;
  if (GetPropValue(PR_AUTOSCRAP, autoScrap) && autoScrap.b) return true;
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONPLAYEND, {}, RC_CLOSING);
  return false;
}

bool TQuboControl::IsShowing() const {
  // Only controls on the front base can show, and every control up the chain must be visible.
  if (Scene() == nullptr || GetBase() != Scene()->FrontBase()) return false;
  for (const TQuboControl* c = this; c != nullptr; c = c->parent_) {
    if (!c->GetVisible()) return false;
  }
  return true;
}

bool TQuboControl::IsInCabinet() const {
  for (const TQuboControl* p = parent_; p != nullptr; p = p->parent_) {
    if (p->GetKind() == LT_CABINET) return true;
  }
  return false;
}

bool TQuboControl::AniPaused() const {
  // A reserved control with a parent takes the parent's value and ignores its own flag.
  if (IsReserved() && parent_ != nullptr) return parent_->AniPaused();
  return aniPaused_;
}

bool TQuboControl::OwnSurfaceSize(int32_t&, int32_t&) const { return false; }

// ---- Coordinates

int32_t TQuboControl::AbsPos(bool h) const {
  // A control with no parent is placed against origin 0 with no scroll.
  if (parent_ == nullptr) return AbsPosIn(h, 0, 0);
  return AbsPosIn(h, h ? parent_->GetAbsLeft() : parent_->GetAbsTop(), h ? parent_->ScrollX() : parent_->ScrollY());
}

int32_t TQuboControl::AbsPosIn(bool h, int64_t parentAbs, int64_t scroll) const {
  const int64_t z = h ? ZoomX() : ZoomY();
  const int64_t off = h ? offsetX_ : offsetY_;
  const int64_t size = h ? width_ : height_;
  const int64_t own = h ? left_ : top_;
  const int64_t plus = h ? plusX_ : plusY_;
  const bool film = HasFilm();
  // Plain placement uses the film position, or the own position, plus the parent's origin less its
  // scroll.
  if (PlainPlacement()) {
    const int64_t at = film ? (h ? filmX_ : filmY_) : own;
    return Wrap(parent_ != nullptr ? at + parentAbs - scroll : at);
  }

  // Zoomed position measured in the pixels of a parent that draws from a surface of its own.
  if (posZoomed_ && !film && parent_ != nullptr && !parent_->IsBase() &&
      (h ? parent_->ZoomX() : parent_->ZoomY()) == z) {
    int32_t pw = 0, ph = 0, ow = 0, oh = 0;
    const int64_t parentSize = h ? parent_->width_ : parent_->height_;
    if (parent_->OwnSurfaceSize(pw, ph) && OwnSurfaceSize(ow, oh) && parentSize > 0) {
      const int64_t parentSurface = h ? pw : ph;
      const int64_t ownSurface = h ? ow : oh;
      // r = round(parent surface / parent size * 65536), halves away from zero.
      const int64_t r = (parentSurface * 65536 * 2 + parentSize) / (parentSize * 2);
      if (r > 0) {
        const bool flip = h ? FlipH() : FlipV();
        const int64_t rel = flip ? parentSurface + off - own - ownSurface : own - off;
        int64_t c = rel * 65536 / r;
        // Rounds up when the remainder exceeds 0x7FFF: rel 51 gives quotient 25 with remainder
        // 65536, so c becomes 26.
        if (rel * 65536 % r > 0x7FFF) ++c;
        return Wrap(c + parentAbs + plus - scroll);
      }
    }
  }

  int64_t s;
  const bool flip = h ? FlipH() : FlipV();
  // A zoom of 256 leaves the offset as is; zoom 512 doubles it, so offset 10 becomes 20.
  const int64_t scaledOff = z == 256 ? off : z * off / 256;
  // When flipped, the offset counts from the far edge: size 100 and offset 20 give 79.
  s = flip ? size - scaledOff - 1 : scaledOff;
  int64_t c = own;
  if (film) c = h ? filmX_ : filmY_;
  else if (posZoomed_) c = z * own / 256;
  if (parent_ != nullptr) c = c + parentAbs - scroll - s;
  else c -= s;
  return Wrap(c + plus);
}

int32_t TQuboControl::GetAbsLeft() const { return AbsPos(true); }
int32_t TQuboControl::GetAbsTop() const { return AbsPos(false); }

int32_t TQuboControl::GetParentLeft() const {
  if (parent_ == nullptr) return GetAbsLeft();
  // Adding back the parent's scroll gives the position in the parent's unscrolled content.
  return Wrap(int64_t{GetAbsLeft()} - parent_->GetAbsLeft() + parent_->ScrollX());
}

int32_t TQuboControl::GetParentTop() const {
  if (parent_ == nullptr) return GetAbsTop();
  return Wrap(int64_t{GetAbsTop()} - parent_->GetAbsTop() + parent_->ScrollY());
}

TRect TQuboControl::GetBounds() const {
  const int32_t l = GetAbsLeft(), t = GetAbsTop();
  return {l, t, Wrap(int64_t{l} + width_), Wrap(int64_t{t} + height_)};
}

TRect TQuboControl::BoundsIn(const TChildOrigin& o) const {
  const int32_t l = AbsPosIn(true, o.left, o.scrollX), t = AbsPosIn(false, o.top, o.scrollY);
  return {l, t, Wrap(int64_t{l} + width_), Wrap(int64_t{t} + height_)};
}

TQuboControl::TChildOrigin TQuboControl::ChildOrigin() const { return {GetAbsLeft(), GetAbsTop(), ScrollX(), ScrollY()}; }

TRect TQuboControl::ClipRectAt(int32_t absLeft, int32_t absTop) const {
  // A clip width or height below 1 means no clip, reported as an empty rectangle that callers
  // skip.
  if (clipWidth_ < 1 || clipHeight_ < 1) return {};
  const int64_t l = int64_t{absLeft} + clipLeft_, t = int64_t{absTop} + clipTop_;
  return {Wrap(l), Wrap(t), Wrap(l + clipWidth_), Wrap(t + clipHeight_)};
}

TRect TQuboControl::GetClipRect() const {
  if (clipWidth_ < 1 || clipHeight_ < 1) return {};
  return ClipRectAt(GetAbsLeft(), GetAbsTop());
}

int32_t TQuboControl::BaseToLocalX(int32_t x) const { return Wrap(int64_t{x} - GetAbsLeft()); }
int32_t TQuboControl::BaseToLocalY(int32_t y) const { return Wrap(int64_t{y} - GetAbsTop()); }

// ---- Invalidation and painting

void TQuboControl::Invalidate() {
  // Hidden controls mark nothing, so setters must invalidate while the control is still visible.
  if (!GetVisible()) return;
  TQuboBase* base = GetBase();
  // A base that is never drawn keeps no dirty rectangles, nor one being loaded.
  if (base == nullptr || !base->Gathering()) return;
  TRect r = GetBounds();
  if (parent_ != nullptr) {
    r = IntersectRect(r, parent_->GetBounds());
    if (r.IsEmpty()) return;
  }
  const TRect clip = GetClipRect();
  if (!clip.IsEmpty()) {
    r = IntersectRect(r, clip);
    if (r.IsEmpty()) return;
  }
  // Ancestors are told first, then the base records the dirty rectangle.
  InvalidateUp(r);
  base->InvalidateRect(r);
}

void TQuboControl::InvalidateUp(const TRect& r) {
  if (parent_ != nullptr) parent_->InvalidateUp(r);
}

void TQuboControl::Paint(TCustomDIBX& surface) { PaintChildren(surface); }

// Children are clipped to their parent's rectangle, so the control's own rectangle bounds
// them too.
TRect TQuboControl::PaintExtent(const TRect& bounds) const { return bounds; }

void TQuboControl::PaintChildren(TCustomDIBX& surface) {
  // The surface clip is saved here and restored at the end even when nothing was painted.
  const TCustomDIBX::ClipState saved = surface.SaveClip();
  const TRect r = IntersectRect(GetBounds(), surface.ClipRect());
  if (!r.IsEmpty() && !children_.empty()) {
    // The origin is computed once and shared by all children.
    const TChildOrigin origin = ChildOrigin();
    for (TQuboControl* child : children_) {
      // Scrap clears the name, so scrapped children are skipped along with unnamed ones.
      if (child->Name().empty() || !child->GetVisible()) continue;
      const TRect bounds = child->BoundsIn(origin);
      const TRect childClip = child->ClipRectAt(bounds.left, bounds.top);
      const TRect target = childClip.IsEmpty() ? r : IntersectRect(r, childClip);
      // PaintExtent lets a subclass claim more than its bounds; a child outside the target is
      // skipped.
      if (target.IsEmpty() || IntersectRect(target, child->PaintExtent(bounds)).IsEmpty()) continue;
      surface.SetClipRect(target);
      child->Paint(surface);
    }
  }
  surface.RestoreClip(saved);
}

void TQuboControl::PositionChanged() {
  // The change is passed to children so that overrides such as a movie overlay follow the parent.
  for (TQuboControl* child : children_) child->PositionChanged();
}

// ---- Setters

void TQuboControl::SetLeft(int32_t v) {
  if (v == left_) return;
  // Each setter invalidates the old and the new rectangle; changing the left position also drops
  // the film offset on that axis.
  Invalidate();
  left_ = v;
  filmX_ = 0;
  Invalidate();
  PositionChanged();
}

void TQuboControl::SetTop(int32_t v) {
  if (v == top_) return;
  Invalidate();
  top_ = v;
  filmY_ = 0;
  Invalidate();
  PositionChanged();
}

void TQuboControl::SetWidth(int32_t v) {
  if (v == width_) return;
  Invalidate();
  width_ = v;
  Invalidate();
}

void TQuboControl::SetHeight(int32_t v) {
  if (v == height_) return;
  Invalidate();
  height_ = v;
  Invalidate();
}

void TQuboControl::SetOffsetX(int32_t v) {
  if (v == offsetX_) return;
  Invalidate();
  offsetX_ = v;
  Invalidate();
  PositionChanged();
}

void TQuboControl::SetOffsetY(int32_t v) {
  if (v == offsetY_) return;
  Invalidate();
  offsetY_ = v;
  Invalidate();
  PositionChanged();
}

void TQuboControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  Invalidate();
  // The film offset is reset only on an axis whose position changed.
  if (left != left_) filmX_ = 0;
  if (top != top_) filmY_ = 0;
  left_ = left, top_ = top, width_ = width, height_ = height;
  Invalidate();
  PositionChanged();
}

void TQuboControl::SetVisible(bool v) {
  if (v == visible_) return;
  TQuboBaseList* scene = Scene();
  if (!v) {
    // Invalidation happens before hiding, because Invalidate does nothing for a hidden control;
    // showing sets the flag first for the same reason.
    Invalidate();
    visible_ = false;
    if (scene != nullptr) {
      const TQuboControl* focused = scene->Focused();
      if (focused != nullptr && (focused == this || IsAncestorOf(focused))) scene->RequestFocusCheck();
    }
  } else {
    visible_ = true;
    Invalidate();
    if (scene != nullptr) scene->RequestFocusCheckIfNone();
  }
}

void TQuboControl::SetColor(int32_t v) {
  if (v == color_) return;
  Invalidate();
  color_ = v;
  Invalidate();
}

void TQuboControl::SetPosZoomed(bool v) {
  if (v == posZoomed_) return;
  Invalidate();
  posZoomed_ = v;
  Invalidate();
  PositionChanged();
}

void TQuboControl::SetPlusX(int32_t v) {
  if (v == plusX_) return;
  Invalidate();
  plusX_ = v;
  Invalidate();
  PositionChanged();
}

void TQuboControl::SetPlusY(int32_t v) {
  if (v == plusY_) return;
  Invalidate();
  plusY_ = v;
  Invalidate();
  PositionChanged();
}

void TQuboControl::SetFilmPos(int32_t x, int32_t y) {
  if (x == filmX_ && y == filmY_) return;
  Invalidate();
  filmX_ = x, filmY_ = y;
  Invalidate();
  PositionChanged();
}

void TQuboControl::SetClip(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Clearing the clip invalidates the area both with and without it.
  if (left == clipLeft_ && top == clipTop_ && width == clipWidth_ && height == clipHeight_) return;
  Invalidate();
  clipLeft_ = left, clipTop_ = top, clipWidth_ = width, clipHeight_ = height;
  Invalidate();
}

void TQuboControl::SetHandleKey(bool v) {
  if (v == handleKey_) return;
  handleKey_ = v;
  TQuboBaseList* scene = Scene();
  if (scene == nullptr) return;
  // Enabling key handling checks focus only if none is set; disabling it rechecks only if this
  // control holds the focus.
  if (v) scene->RequestFocusCheckIfNone();
  else if (scene->Focused() == this) scene->RequestFocusCheck();
}

void TQuboControl::SetHighlight(bool v) {
  if (v == highlight_) return;
  highlight_ = v;
  Invalidate();
}

// ---- Properties

bool TQuboControl::GetPropValue(TPropId id, TPropValue& out) {
  const int slot = HandlerSlot(id);
  // Handler properties are looked up before the switch and stored by slot.
  if (slot >= 0) {
    out = StrValue(handlers_[slot]);
    return true;
  }
  switch (id) {
    case PR_LEFT: out = IntValue(left_); return true;
    case PR_TOP: out = IntValue(top_); return true;
    case PR_WIDTH: out = IntValue(width_); return true;
    case PR_HEIGHT: out = IntValue(height_); return true;
    case PR_COLOR: out = IntValue(color_); return true;
    case PR_OFFSETX: out = IntValue(offsetX_); return true;
    case PR_OFFSETY: out = IntValue(offsetY_); return true;
    case PR_VISIBLE: out = BoolValue(GetVisible()); return true;
    case PR_IGNOREMOUSE: out = IntValue(mouseMask_); return true;
    case PR_CURSOR: out = StrValue(cursor_); return true;
    case PR_POSZOOMED: out = BoolValue(posZoomed_); return true;
    case PR_CLIPLEFT: out = IntValue(clipLeft_); return true;
    case PR_CLIPTOP: out = IntValue(clipTop_); return true;
    case PR_CLIPWIDTH: out = IntValue(clipWidth_); return true;
    case PR_CLIPHEIGHT: out = IntValue(clipHeight_); return true;
    case PR_ANIPAUSED: out = BoolValue(AniPaused()); return true;
    case PR_PLAYING: out = BoolValue(HasFilm()); return true;
    case PR_HANDLEKEY: out = BoolValue(handleKey_); return true;
    case PR_PLUSX: out = IntValue(plusX_); return true;
    case PR_PLUSY: out = IntValue(plusY_); return true;
    default: return TQuboComponent::GetPropValue(id, out);
  }
}

bool TQuboControl::SetPropValue(TPropId id, const TPropValue& v) {
  const int slot = HandlerSlot(id);
  if (slot >= 0) {
    handlers_[slot] = v.s;
    return true;
  }
  switch (id) {
    case PR_LEFT: SetLeft(v.i); return true;
    case PR_TOP: SetTop(v.i); return true;
    case PR_WIDTH: SetWidth(v.i); return true;
    case PR_HEIGHT: SetHeight(v.i); return true;
    case PR_COLOR: SetColor(v.i); return true;
    case PR_OFFSETX: SetOffsetX(v.i); return true;
    case PR_OFFSETY: SetOffsetY(v.i); return true;
    case PR_VISIBLE: SetVisible(v.b); return true;
    // Only the low 8 bits are kept: 257 is stored as 1.
    case PR_IGNOREMOUSE: mouseMask_ = static_cast<uint8_t>(static_cast<uint32_t>(v.i)); return true;
    case PR_CURSOR: cursor_ = v.s; return true;
    case PR_POSZOOMED: SetPosZoomed(v.b); return true;
    // Each clip property changes one field through SetClip, so the area is invalidated.
    case PR_CLIPLEFT: SetClip(v.i, clipTop_, clipWidth_, clipHeight_); return true;
    case PR_CLIPTOP: SetClip(clipLeft_, v.i, clipWidth_, clipHeight_); return true;
    case PR_CLIPWIDTH: SetClip(clipLeft_, clipTop_, v.i, clipHeight_); return true;
    case PR_CLIPHEIGHT: SetClip(clipLeft_, clipTop_, clipWidth_, v.i); return true;
    // Stored without invalidation; a reserved control with a parent still reports its parent's
    // value.
    case PR_ANIPAUSED: aniPaused_ = v.b; return true;
    case PR_PLAYING: return true;  // read-only
    case PR_HANDLEKEY: SetHandleKey(v.b); return true;
    case PR_PLUSX: SetPlusX(v.i); return true;
    case PR_PLUSY: SetPlusY(v.i); return true;
    default: return TQuboComponent::SetPropValue(id, v);
  }
}

// ---- TQuboCabinet

TQuboCabinet::TQuboCabinet(TQuboBaseList* scene) : TQuboControl(scene) {}

}  // namespace qubo
