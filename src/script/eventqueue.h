#pragma once
// The scene's one queue of script events (TTimerList). Components post entries; the engine
// dispatches the first waiting one to its handler page and removes it when the handler
// returns. An entry's state is 0 while it waits and the dispatch level once its handler runs.
//
// Senders are held by checked handles (slot + generation), never by pointers: the scene
// answers the object of a handle only while that very object lives, so an entry whose sender
// was destroyed simply has no sender any more.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qubo {

// A checked reference to a scene object. Generation 0 is the null handle; a slot's generation
// grows every time the slot is reused, so a handle to a destroyed object never finds its
// successor.
struct TObjectHandle {
  uint32_t slot = 0;
  uint32_t generation = 0;
  bool IsNull() const { return generation == 0; }
  bool empty() const { return IsNull(); }  // as the engine's frames test "no sender"
  friend bool operator==(const TObjectHandle&, const TObjectHandle&) = default;
};

struct TTimerData {
  std::string handler;   // page name, optionally ":" and a label
  TObjectHandle sender;  // the object that raised it (null: none)
  int32_t eventId = 0;   // the handler property's id (stored as a byte)
  std::vector<std::string> args;
  int32_t state = 0;
};

class TTimerList {
 public:
  // Appends a waiting entry.
  void Enqueue(TObjectHandle sender, std::string handler, std::vector<std::string> args, int32_t id) {
    TTimerData e;
    e.handler = std::move(handler);
    e.sender = sender;
    e.eventId = id;
    e.args = std::move(args);
    items_.push_back(std::move(e));
  }
  void Post(TTimerData event) {
    event.state = 0;
    items_.push_back(std::move(event));
  }
  // Index of the first entry of that sender (by identity) and id, whatever its state; -1.
  int32_t FindWaiting(TObjectHandle sender, int32_t id) const {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].sender == sender && items_[i].eventId == id) return static_cast<int32_t>(i);
    }
    return -1;
  }
  // Whether an entry of that sender and id has not started yet.
  bool HasPending(TObjectHandle sender, int32_t id) const {
    return std::any_of(items_.begin(), items_.end(),
                       [&](const TTimerData& e) { return e.state == 0 && e.sender == sender && e.eventId == id; });
  }
  // The first entry not dispatched yet, or null.
  TTimerData* NextWaiting() {
    for (auto& e : items_) {
      if (e.state == 0) return &e;
    }
    return nullptr;
  }
  TTimerData* FirstPending() { return NextWaiting(); }
  void RemoveByState(int32_t level) { RemoveStates(level, level); }
  // Removes the entries whose state lies in [from, to].
  void RemoveStates(int32_t from, int32_t to) {
    std::erase_if(items_, [&](const TTimerData& e) { return e.state >= from && e.state <= to; });
  }
  // Removes every entry already dispatched; waiting ones stay.
  void RemoveRunning() {
    std::erase_if(items_, [](const TTimerData& e) { return e.state != 0; });
  }
  void RemoveDispatched() { RemoveRunning(); }
  // Removes the waiting entries of a sender; running ones survive it.
  void RemoveWaitingOf(TObjectHandle sender) {
    std::erase_if(items_, [&](const TTimerData& e) { return e.state == 0 && e.sender == sender; });
  }
  void Clear() { items_.clear(); }
  size_t Size() const { return items_.size(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::deque<TTimerData>& Entries() const { return items_; }
  std::deque<TTimerData>& Entries() { return items_; }

 private:
  std::deque<TTimerData> items_;
};

// The engine's name for the scene's queue.
using TEventQueue = TTimerList;

}  // namespace qubo
