#pragma once
// The object registry of a scene: a slot per object with its generation (what a checked
// handle resolves through), the registration order with its serial numbers, the name index
// with automatic names, and the scrap list. It owns every registered object but the bases;
// the scene (TQuboBaseList) decides when one is made and destroyed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scene/object.h"

namespace qubo {

class TObjectRegistry {
 public:
  TObjectRegistry() = default;
  TObjectRegistry(const TObjectRegistry&) = delete;
  TObjectRegistry& operator=(const TObjectRegistry&) = delete;

  // ---- Handles
  // The live object of a handle; null once it was destroyed.
  TQuboObject* Resolve(TObjectHandle h) const;
  TQuboControl* ResolveControl(TObjectHandle h) const;
  // Whether obj is this registry's object (of scene) under its current handle.
  bool IsRegistered(const TQuboObject* obj) const;

  // ---- Entering and leaving
  // Takes obj: a slot, the next serial number, the end of the order and, with autoName and
  // when the class wants one, the first free name "objectN".
  TQuboObject* Add(std::unique_ptr<TQuboObject> obj, bool autoName);
  // A slot and a serial number for an object the registry does not own and does not order
  // (a base).
  void AddUnowned(TQuboObject* obj);
  // Takes obj out of the name index, the order (left as a gap during a walk) and the scrap
  // list and frees its slot; answers the object when the registry owned it.
  std::unique_ptr<TQuboObject> Remove(TQuboObject* obj);

  // ---- Names
  bool NameTaken(std::string_view name) const;
  // The first registered object (lowest serial number) of that name that is not scrapped;
  // FindControl the same among controls.
  TQuboObject* FindObject(std::string_view name) const;
  TQuboControl* FindControl(std::string_view name) const;
  // The first object holding name, in the order they took it, other than self; null.
  TQuboObject* OtherHolder(std::string_view name, const TQuboObject* self) const;

  // ---- The order
  // The registered objects in registration order (bases excluded).
  int32_t ObjectCount() const;
  TQuboObject* ObjectAt(int32_t i) const;
  std::vector<TQuboObject*> Objects() const;
  // The order itself: during a walk an object destroyed leaves a null gap, so indices stay.
  const std::vector<TQuboObject*>& Order() const { return objects_; }
  void BeginWalk() { walking_ = true; }
  // Ends the walk and closes the gaps.
  void EndWalk();
  // The newest object, gaps dropped; null when there is none.
  TQuboObject* Newest();
  // Every name, or the whole scrap list, forgotten at once (every object is about to go).
  void ForgetNames() { names_.clear(); }
  void ForgetScrap() { scrap_.clear(); }

  // ---- Scrap
  void AddScrap(TQuboObject* obj);
  bool HasScrap() const { return !scrap_.empty(); }
  // The oldest handle of the scrap list, taken off it.
  TObjectHandle TakeScrap();

  // ---- Sibling order
  // Moves whenever an object is renamed, re-prioritised or destroyed: where an afterimage
  // copy sorts may then have changed (TQuboControl's incremental child order).
  uint64_t AnchorEpoch() const { return anchorEpoch_; }
  void MoveAnchorEpoch() { ++anchorEpoch_; }

 private:
  friend class TQuboObject;
  struct TSlot {
    std::unique_ptr<TQuboObject> owned;  // null for the bases
    TQuboObject* obj = nullptr;
    uint32_t generation = 0;
  };
  TObjectHandle AllocSlot(TQuboObject* obj, std::unique_ptr<TQuboObject> owned);
  void FreeSlot(TObjectHandle h);
  // The name index follows an object's name (TQuboObject::StoreName).
  void IndexName(TQuboObject* obj);
  void UnindexName(TQuboObject* obj);
  std::string AutoName() const;

  std::vector<TSlot> slots_;
  std::vector<uint32_t> freeSlots_;
  uint64_t nextSerial_ = 1;
  uint64_t anchorEpoch_ = 0;
  std::vector<TQuboObject*> objects_;  // registration order; null: destroyed during the walk
  bool walking_ = false;
  // The objects of one name, in the order they took it: mostly one, held without an
  // allocation of its own.
  class TNamedObjects {
   public:
    TQuboObject* const* begin() const { return more_.empty() ? &one_ : more_.data(); }
    TQuboObject* const* end() const { return more_.empty() ? &one_ + (one_ != nullptr) : more_.data() + more_.size(); }
    bool empty() const { return one_ == nullptr && more_.empty(); }
    void push_back(TQuboObject* o) {
      if (empty()) {
        one_ = o;
        return;
      }
      if (more_.empty()) more_.push_back(one_);
      more_.push_back(o);
    }
    void erase(TQuboObject* o) {
      if (more_.empty()) {
        if (one_ == o) one_ = nullptr;
        return;
      }
      std::erase(more_, o);
      if (more_.size() == 1) {
        one_ = more_[0];
        more_.clear();
      } else if (more_.empty()) {
        one_ = nullptr;
      }
    }

   private:
    TQuboObject* one_ = nullptr;      // the only one, while more_ is empty
    std::vector<TQuboObject*> more_;  // all of them, once there are two
  };
  // Names are looked up by view, without a string made for each lookup.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, TNamedObjects, NameHash, std::equal_to<>> names_;
  std::vector<TObjectHandle> scrap_;
};

}  // namespace qubo
