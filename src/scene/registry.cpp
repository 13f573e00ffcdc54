// The object registry of a scene: slots with generations, the order, names and scrap list.

#include "scene/registry.h"

#include <algorithm>

namespace qubo {

// ---- Slots

TObjectHandle TObjectRegistry::AllocSlot(TQuboObject* obj, std::unique_ptr<TQuboObject> owned) {
  // The most recently freed slot is reused first; otherwise a new slot is appended. A reused slot
  // keeps its generation until the bump below, which makes handles to its earlier occupant stop
  // resolving.
  uint32_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  TSlot& s = slots_[slot];
  s.obj = obj;
  s.owned = std::move(owned);
  // A new slot starts at generation 0, so its first handle carries 1. After 2^32-1 uses the
  // counter would wrap to 0, and it is moved to 1 instead.
  if (++s.generation == 0) s.generation = 1;  // 0 is the null handle
  return {slot, s.generation};
}

void TObjectRegistry::FreeSlot(TObjectHandle h) {
  // Only a handle whose generation matches the slot's is freed. The generation is not changed
  // here; it moves only when AllocSlot hands the slot out again.
  if (h.slot >= slots_.size() || slots_[h.slot].generation != h.generation) return;
  TSlot& s = slots_[h.slot];
  s.obj = nullptr;
  s.owned.release();  // the caller holds the object now
  freeSlots_.push_back(h.slot);
}

// A freed slot keeps its old generation with a null obj, so its old handle yields null. Once the
// slot is reused, the new generation no longer matches, so the old handle does not reach the new
// occupant.
TQuboObject* TObjectRegistry::Resolve(TObjectHandle h) const {
  if (h.IsNull() || h.slot >= slots_.size()) return nullptr;
  const TSlot& s = slots_[h.slot];
  return s.generation == h.generation ? s.obj : nullptr;
}

TQuboControl* TObjectRegistry::ResolveControl(TObjectHandle h) const {
  TQuboObject* o = Resolve(h);
  return o != nullptr ? o->AsControl() : nullptr;
}

bool TObjectRegistry::IsRegistered(const TQuboObject* obj) const {
  // The pointer is compared as well, so an object whose stored handle now resolves to nothing or
  // to another object counts as unregistered.
  return obj != nullptr && Resolve(obj->handle_) == obj;
}

// ---- Entering and leaving

TQuboObject* TObjectRegistry::Add(std::unique_ptr<TQuboObject> obj, bool autoName) {
  TQuboObject* o = obj.get();
  // Serial numbers start at 1 and grow by one for each Add or AddUnowned. FindObject and
  // FindControl prefer the lowest among objects of one name.
  o->serial_ = nextSerial_++;
  o->handle_ = AllocSlot(o, std::move(obj));
  objects_.push_back(o);
  if (autoName && o->WantsAutoName()) {
    o->name_ = AutoName();
    IndexName(o);
  }
  return o;
}

void TObjectRegistry::AddUnowned(TQuboObject* obj) {
  // The object is not put into the order and is not named, and its slot owns nothing, so Remove
  // answers null for it.
  obj->handle_ = AllocSlot(obj, nullptr);
  obj->serial_ = nextSerial_++;
}

std::unique_ptr<TQuboObject> TObjectRegistry::Remove(TQuboObject* obj) {
  UnindexName(obj);
  // Searched from the newest: the scene is destroyed from its last object back.
  const auto rit = std::find(objects_.rbegin(), objects_.rend(), obj);
  if (rit != objects_.rend()) {
    // std::next(rit).base() is the forward iterator to the element rit points at.
    const auto it = std::next(rit).base();
    // Tick reads Order() by index while objects are destroyed, so erasing here would shift later
    // objects under it.
    if (walking_) *it = nullptr;  // compacted after the walk
    else objects_.erase(it);
  }
  const TObjectHandle h = obj->Handle();
  // Every copy of the handle leaves the scrap list, so TakeScrap cannot return it later.
  std::erase(scrap_, h);
  std::unique_ptr<TQuboObject> owned;
  // Ownership is moved out before FreeSlot runs. For a base the owned pointer is null, so the
  // answer is empty.
  if (h.slot < slots_.size() && slots_[h.slot].generation == h.generation) owned = std::move(slots_[h.slot].owned);
  FreeSlot(h);
  return owned;
}

// ---- Names

void TObjectRegistry::IndexName(TQuboObject* obj) {
  if (obj->name_.empty()) return;
  // One name may be held by several objects, appended in the order they took it.
  names_[obj->name_].push_back(obj);
}

void TObjectRegistry::UnindexName(TQuboObject* obj) {
  if (obj->name_.empty() || names_.empty()) return;
  const auto it = names_.find(obj->name_);
  if (it == names_.end()) return;
  it->second.erase(obj);
  // An emptied name is erased so that NameTaken and AutoName treat it as free again.
  if (it->second.empty()) names_.erase(it);
}

bool TObjectRegistry::NameTaken(std::string_view name) const { return names_.find(name) != names_.end(); }

std::string TObjectRegistry::AutoName() const {
  // Tries object0, object1 and so on. For example, with object0 and object2 taken, it answers
  // object1.
  for (uint64_t k = 0;; ++k) {
    std::string candidate = "object" + std::to_string(k);
    if (!NameTaken(candidate)) return candidate;
  }
}

TQuboObject* TObjectRegistry::FindObject(std::string_view name) const {
  const auto it = names_.find(name);
  if (it == names_.end()) return nullptr;
  TQuboObject* best = nullptr;
  for (TQuboObject* o : it->second) {
    // Scrapped holders are skipped, so a name whose holders are all scrapped yields null.
    if (!o->IsScrapped() && (best == nullptr || o->serial_ < best->serial_)) best = o;
  }
  return best;
}

TQuboControl* TObjectRegistry::FindControl(std::string_view name) const {
  const auto it = names_.find(name);
  if (it == names_.end()) return nullptr;
  TQuboControl* best = nullptr;
  for (TQuboObject* o : it->second) {
    TQuboControl* c = o->AsControl();
    if (c != nullptr && !c->IsScrapped() && (best == nullptr || c->SerialNumber() < best->SerialNumber())) best = c;
  }
  return best;
}

TQuboObject* TObjectRegistry::OtherHolder(std::string_view name, const TQuboObject* self) const {
  const auto it = names_.find(name);
  if (it == names_.end()) return nullptr;
  for (TQuboObject* o : it->second) {
    // This is the earliest other holder, whether or not it is scrapped.
    if (o != self) return o;
  }
  return nullptr;
}

// ---- The order

int32_t TObjectRegistry::ObjectCount() const {
  return static_cast<int32_t>(std::count_if(objects_.begin(), objects_.end(), [](auto* o) { return o != nullptr; }));
}

TQuboObject* TObjectRegistry::ObjectAt(int32_t i) const {
  for (TQuboObject* o : objects_) {
    if (o == nullptr) continue;
    // Gaps do not count toward i: with the order {A, null, B}, ObjectAt(1) answers B. Each call is
    // a linear scan.
    if (i-- == 0) return o;
  }
  return nullptr;
}

std::vector<TQuboObject*> TObjectRegistry::Objects() const {
  std::vector<TQuboObject*> out;
  out.reserve(objects_.size());
  for (TQuboObject* o : objects_) {
    if (o != nullptr) out.push_back(o);
  }
  return out;
}

void TObjectRegistry::EndWalk() {
  walking_ = false;
  std::erase(objects_, nullptr);
}

TQuboObject* TObjectRegistry::Newest() {
  while (!objects_.empty() && objects_.back() == nullptr) objects_.pop_back();
  return objects_.empty() ? nullptr : objects_.back();
}

// ---- Scrap

void TObjectRegistry::AddScrap(TQuboObject* obj) {
  // A handle already listed is not added again, so each object appears in the list at most once.
  if (std::find(scrap_.begin(), scrap_.end(), obj->Handle()) == scrap_.end()) scrap_.push_back(obj->Handle());
}

TObjectHandle TObjectRegistry::TakeScrap() {
  if (scrap_.empty()) return {};
  const TObjectHandle h = scrap_.front();
  // Taking from the front makes the list first-in first-out. The erase shifts the remaining
  // handles.
  scrap_.erase(scrap_.begin());
  return h;
}

}  // namespace qubo
