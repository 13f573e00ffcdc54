// The read state of message pages.

#include "scene/readlist.h"

#include <algorithm>
#include <utility>

#include "support/record.h"
#include "support/sjis.h"

namespace qubo {

// ---- TQuboRead

bool TQuboRead::TPairSet::Contains(uint64_t v) const {
  if (v == kEmpty) return hasEmptyValue_;
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t i = Slot(v);; i = (i + 1) & mask) {
    if (slots_[i] == v) return true;
    if (slots_[i] == kEmpty) return false;
  }
}

bool TQuboRead::TPairSet::Insert(uint64_t v) {
  if (v == kEmpty) return !std::exchange(hasEmptyValue_, true);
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
  size_t capacity = 16;
  while (capacity < 2 * n) capacity *= 2;
  if (capacity > slots_.size()) Grow(capacity);
}

void TQuboRead::TPairSet::Grow(size_t capacity) {
  std::vector<uint64_t> old = std::move(slots_);
  slots_.assign(capacity, kEmpty);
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
  if (!set_.Insert(Pair(sub, page))) return false;
  subs_.push_back(sub);
  pages_.push_back(page);
  return true;
}

void TQuboRead::SaveToStream(RecordWriter& w) const {
  w.String(key_);
  w.I32(Count());
  for (int32_t s : subs_) w.I32(s);
  for (int32_t p : pages_) w.I32(p);
}

std::unique_ptr<TQuboRead> TQuboRead::Load(RecordReader& r) {
  auto e = std::make_unique<TQuboRead>(r.String());
  // Two i32 per pair, in two columns.
  const int32_t n = r.Count(8);
  std::vector<int32_t> subs(static_cast<size_t>(n));
  for (int32_t& s : subs) s = r.I32();
  e->subs_.reserve(subs.size());
  e->pages_.reserve(subs.size());
  e->set_.Reserve(subs.size());
  for (int32_t s : subs) e->Add(s, r.I32());
  return e;
}

// ---- TQuboReadList

size_t TQuboReadList::KeyHash::operator()(std::string_view s) const {
  return static_cast<size_t>(sjis::HashNoCase(s));
}

bool TQuboReadList::KeyEqual::operator()(std::string_view a, std::string_view b) const {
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
  w.I32(Count());
  for (const auto& e : entries_) e->SaveToStream(w);
  w.String(pending_.key);
  w.I32(pending_.sub);
  w.I32(pending_.page);
  w.String(pending_.box);
}

void TQuboReadList::LoadFromStream(RecordReader& r, int32_t version) {
  TQuboReadList loaded;
  if (version >= 100) {
    // An entry takes at least its key's count and its pair count.
    const int32_t n = r.Count(8);
    for (int32_t i = 0; i < n; ++i) {
      std::unique_ptr<TQuboRead> e = TQuboRead::Load(r);
      // A key stored twice: its pairs join the first entry of that key.
      if (const auto it = loaded.index_.find(std::string_view(e->Key())); it != loaded.index_.end()) {
        for (int32_t k = 0; k < e->Count(); ++k) it->second->Add(e->Sub(k), e->Page(k));
        continue;
      }
      loaded.entries_.push_back(std::move(e));
      TQuboRead* p = loaded.entries_.back().get();
      loaded.index_.emplace(std::string_view(p->Key()), p);
    }
    loaded.pending_.key = r.String();
    loaded.pending_.sub = r.I32();
    loaded.pending_.page = r.I32();
    loaded.pending_.box = r.String();
  }
  entries_ = std::move(loaded.entries_);
  index_ = std::move(loaded.index_);
  pending_ = std::move(loaded.pending_);
}

}  // namespace qubo
