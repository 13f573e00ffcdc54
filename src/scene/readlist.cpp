// The read state of message pages.

#include "scene/readlist.h"

#include <algorithm>
#include <utility>

#include "support/record.h"
#include "support/recordsync.h"
#include "support/sjis.h"

namespace qubo {

// ---- TQuboRead

bool TQuboRead::TPairSet::Contains(uint64_t v) const {
  // The value equal to the kEmpty marker cannot sit in a slot, where it means free, so a separate
  // flag records it.
  if (v == kEmpty) return hasEmptyValue_;
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  // Linear probing, wrapping by the power-of-two mask; the loop ends because Insert keeps at least
  // half the slots free.
  for (size_t i = Slot(v);; i = (i + 1) & mask) {
    if (slots_[i] == v) return true;
    if (slots_[i] == kEmpty) return false;
  }
}

bool TQuboRead::TPairSet::Insert(uint64_t v) {
  // True only when the flag was not already set; a second insert of that value counts as a
  // duplicate.
  if (v == kEmpty) return !std::exchange(hasEmptyValue_, true);
  // Grows before passing half full, with 16 slots first: with 16 the eighth value fits (2*8 = 16)
  // and the ninth doubles the table to 32.
  if (2 * (size_ + 1) > slots_.size()) Grow(std::max<size_t>(16, 2 * slots_.size()));
  const size_t mask = slots_.size() - 1;
  for (size_t i = Slot(v);; i = (i + 1) & mask) {
    if (slots_[i] == v) return false;
    if (slots_[i] == kEmpty) {
      slots_[i] = v;
      ++size_;
      return true;
    }
  }
}

void TQuboRead::TPairSet::Reserve(size_t n) {
  // The smallest power of two from 16 up that holds n at half load: n = 20 gives 64, since 32 is
  // below 40.
  size_t capacity = 16;
  while (capacity < 2 * n) capacity *= 2;
  if (capacity > slots_.size()) Grow(capacity);
}

void TQuboRead::TPairSet::Grow(size_t capacity) {
  std::vector<uint64_t> old = std::move(slots_);
  slots_.assign(capacity, kEmpty);
  // shift_ becomes 64 minus log2 of the capacity, for example 60 for 16 slots.
  shift_ = 64;
  for (size_t c = capacity; c > 1; c >>= 1) --shift_;
  const size_t mask = capacity - 1;
  for (uint64_t v : old) {
    if (v == kEmpty) continue;
    size_t i = Slot(v);
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = v;
  }
}

bool TQuboRead::Add(int32_t sub, int32_t page) {
  // A pair already present is refused, so subs_ and pages_ stay duplicate-free and matched index
  // for index.
  if (!set_.Insert(Pair(sub, page))) return false;
  subs_.push_back(sub);
  pages_.push_back(page);
  return true;
}

// ---- TQuboReadList

size_t TQuboReadList::KeyHash::operator()(std::string_view s) const {
  return static_cast<size_t>(sjis::HashNoCase(s));
}

bool TQuboReadList::KeyEqual::operator()(std::string_view a, std::string_view b) const {
  // Length first, then an exact match before the case-blind compare; the hash is case-blind too,
  // so keys that compare equal hash alike.
  return a.size() == b.size() && (a == b || sjis::EqualsNoCase(a, b));
}

const TQuboRead* TQuboReadList::Find(std::string_view key) const {
  const auto it = index_.find(key);
  return it != index_.end() ? it->second : nullptr;
}

TQuboRead& TQuboReadList::FindOrAdd(const std::string& key) {
  if (const auto it = index_.find(std::string_view(key)); it != index_.end()) return *it->second;
  entries_.push_back(std::make_unique<TQuboRead>(key));
  TQuboRead* e = entries_.back().get();
  // The index keys are views of each entry's own key; entries_ holds the entries by pointer, so
  // growing it never moves a key.
  index_.emplace(std::string_view(e->Key()), e);
  return *e;
}

bool TQuboReadList::IsRead(std::string_view key, int32_t sub, int32_t page) const {
  const TQuboRead* e = Find(key);
  return e != nullptr && e->Has(sub, page);
}

void TQuboReadList::SetPending(const std::string& boxName, const std::string& key, int32_t page, int32_t sub) {
  pending_.key = key;
  pending_.sub = sub;
  pending_.page = page;
  pending_.box = boxName;
}

void TQuboReadList::MarkPendingRead(std::string_view boxName) {
  // Only the box that set the mark commits it, and committing clears it, so a repeated call does
  // nothing.
  if (pending_.key.empty() || pending_.box != boxName) return;
  FindOrAdd(pending_.key).Add(pending_.sub, pending_.page);
  pending_ = TReadMark{};
}

void TQuboReadList::MarkRead(const std::string& key, int32_t sub, int32_t page) { FindOrAdd(key).Add(sub, page); }

void TQuboReadList::Clear() {
  index_.clear();
  entries_.clear();
  pending_ = TReadMark{};
}

void TQuboReadList::SaveToStream(RecordWriter& w) const {
  TRecordSync s(w);
  const_cast<TQuboReadList*>(this)->Sync(s);
}

void TQuboReadList::LoadFromStream(RecordReader& r, int32_t version) {
  TRecordSync s(r, version);
  Sync(s);
}

void TQuboReadList::Sync(TRecordSync& s) {
  // Read into a list of its own, which replaces this one once the whole record is in.
  TQuboReadList loaded;
  // Writing reads this list; reading fills loaded, so a read stopped by an exception leaves this
  // list as it was.
  TQuboReadList& list = s.Writing() ? *this : loaded;
  // Older records hold no read list; reading one still replaces this list with an empty one.
  if (s.Has(Since(100))) {
    // An entry takes at least its key's count and its pair count.
    const int32_t n = s.Count(list.Count(), 8);
    for (int32_t i = 0; i < n; ++i) {
      TQuboRead* e = s.Writing() ? list.entries_[static_cast<size_t>(i)].get() : nullptr;
      std::string key = e != nullptr ? e->Key() : std::string();
      s.String(key);
      // Two i32 per pair, in two columns.
      const int32_t pairs = s.Count(e != nullptr ? e->Count() : 0, 8);
      if (e != nullptr) {
        for (int32_t& sub : e->subs_) s.I32(sub);
        for (int32_t& page : e->pages_) s.I32(page);
        continue;
      }
      // Reading takes the whole sub column first, then pairs each page with the sub at the same
      // place.
      std::vector<int32_t> subs(static_cast<size_t>(pairs));
      for (int32_t& sub : subs) s.I32(sub);
      // A key stored twice: its pairs join the first entry of that key; a pair stored twice
      // is kept once.
      TQuboRead& into = loaded.FindOrAdd(key);
      into.subs_.reserve(into.subs_.size() + subs.size());
      into.pages_.reserve(into.pages_.size() + subs.size());
      into.set_.Reserve(into.subs_.size() + subs.size());
      for (int32_t sub : subs) {
        int32_t page = 0;
        s.I32(page);
        into.Add(sub, page);
      }
    }
    s.String(list.pending_.key);
    s.I32(list.pending_.sub);
    s.I32(list.pending_.page);
    s.String(list.pending_.box);
  }
  // Only a real read replaces this list; a write or any other mode stops here.
  if (!s.Reading()) return;
  // Moving the pointers keeps each key where it is, so the views in the moved index still point at
  // live keys.
  entries_ = std::move(loaded.entries_);
  index_ = std::move(loaded.index_);
  pending_ = std::move(loaded.pending_);
}

}  // namespace qubo
