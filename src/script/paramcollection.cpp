#include "script/paramcollection.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>

#include "script/messages.h"
#include "script/paramvar.h"
#include "support/errors.h"
#include "support/sjis.h"

namespace qubo {

// ---- ItemLink ----

void ItemLink::Relink(TParamCollectionItem* item) {
  // A link whose item is gone is always released.
  if (token_ != nullptr) {
    if (--token_->refs == 0 && token_->item == nullptr) delete token_;
    token_ = nullptr;
  }
  if (item == nullptr) return;
  if (item->token_ == nullptr) item->token_ = new Token{item, 0};
  token_ = item->token_;
  ++token_->refs;
}

// ---- TParamCollectionItem ----

TParamCollectionItem::TParamCollectionItem(std::unique_ptr<TCustomParam> value)
    : value_(value ? std::move(value) : std::make_unique<TParamVar>()) {
  NotePlainType();
}

void TParamCollectionItem::NotePlainType() {
  // The stored type names the one plain class to compare with, which a plain value matches
  // at once (comparing unequal type_infos may compare their names).
  const TCustomParam& held = *value_;
  const std::type_info& cls = typeid(held);
  bool plain = false;
  switch (value_->StoredType()) {
    case PT_INT: plain = cls == typeid(TParamInt); break;
    case PT_FLOAT: plain = cls == typeid(TParamFloat); break;
    case PT_BOOL: plain = cls == typeid(TParamFlag); break;
    case PT_STR: plain = cls == typeid(TParamStr); break;
    default: break;
  }
  plainType_ = plain ? static_cast<int8_t>(value_->StoredType()) : int8_t{-1};
}

TParamCollectionItem::~TParamCollectionItem() {
  if (table_ != nullptr) {
    if (entry_ != nullptr) table_->Unindex(this);
    if (localId_ != -1) table_->OnLocalIdChange(localId_, -1);
  }
  if (token_ != nullptr) {
    token_->item = nullptr;
    if (token_->refs == 0) delete token_;
  }
}

void TParamCollectionItem::SetValue(std::unique_ptr<TCustomParam> value) {
  if (!value) return;
  value_ = std::move(value);
  NotePlainType();
  if (table_ != nullptr) table_->Touch();
}

void TParamCollectionItem::CheckName(std::string_view name) {
  bool bad = name.empty() || (name[0] >= '0' && name[0] <= '9');
  // Names are short: a loop costs less here than a call.
  for (const char c : name) bad |= c == ' ';
  if (bad) throw QuboError("\"" + std::string(name) + msg::kMsgBadNameTail);
}

void TParamCollectionItem::SetName(const std::string& name) {
  CheckName(name);
  THashCollectionItem::SetName(name);
}

void TParamCollectionItem::Rehash() {
  if (table_ != nullptr && entry_ != nullptr) table_->Unindex(this);
  THashCollectionItem::Rehash();
  if (table_ != nullptr && Collection() != nullptr) table_->Index(this);
}

void TParamCollectionItem::SetLocalId(int32_t id) {
  if (id == localId_) return;
  if (table_ != nullptr) table_->OnLocalIdChange(localId_, id);
  localId_ = id;
}

void TParamCollectionItem::SetLocal(bool v) {
  if (v == local_) return;
  local_ = v;
  if (table_ != nullptr) table_->Touch();
  if (entry_ != nullptr) entry_->locals += v ? 1 : -1;
}

// ---- name index ----

uint64_t TParamNameIndex::Hash(std::string_view s) { return sjis::HashNoCase(s); }

TParamNameEntry* TParamNameIndex::Find(std::string_view name) const {
  if (size_ == 0) return nullptr;
  const uint64_t h = Hash(name);
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(h);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.entry == nullptr) return nullptr;
    if (s.hash == h && sjis::EqualsNoCase(s.entry->key, name)) return s.entry;
  }
}

TParamNameEntry& TParamNameIndex::FindOrAdd(std::string_view name, uint64_t h) {
  Reserve(size_ + 1);
  const size_t mask = slots_.size() - 1;
  size_t i = Home(h);
  for (;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.entry == nullptr) break;
    if (s.hash == h && sjis::EqualsNoCase(s.entry->key, name)) return *s.entry;
  }
  TParamNameEntry* e = NewEntry();
  e->key.assign(name);
  e->hash = h;
  slots_[i] = {h, e};
  ++size_;
  return *e;
}

void TParamNameIndex::Erase(TParamNameEntry* e) {
  const size_t mask = slots_.size() - 1;
  size_t i = Home(e->hash);
  while (slots_[i].entry != e) i = (i + 1) & mask;
  // Backward shift: each later slot of the run moves into the hole unless its home lies
  // cyclically after the hole (it would then be found no more).
  for (size_t j = (i + 1) & mask; slots_[j].entry != nullptr; j = (j + 1) & mask) {
    const size_t home = Home(slots_[j].hash);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = {0, nullptr};
  --size_;
  e->items.clear();  // the room stays for the name that takes the entry next
  e->locals = 0;
  free_.push_back(e);
}

void TParamNameIndex::Reserve(size_t count) {
  size_t want = slots_.empty() ? 16 : slots_.size();
  while (want / 2 < count) want *= 2;
  if (want != slots_.size()) Grow(want);
}

void TParamNameIndex::Grow(size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{0, nullptr});
  shift_ = 64 - std::countr_zero(slots);
  const size_t mask = slots - 1;
  for (const Slot& s : old) {
    if (s.entry == nullptr) continue;
    size_t i = Home(s.hash);
    while (slots_[i].entry != nullptr) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void TParamNameIndex::Clear() {
  // A free slot is all zero bytes.
  static_assert(std::is_trivially_copyable_v<Slot>);
  if (!slots_.empty()) std::memset(static_cast<void*>(slots_.data()), 0, slots_.size() * sizeof(Slot));
  size_ = 0;
  free_.clear();
  block_ = used_ = 0;
}

TParamNameEntry* TParamNameIndex::NewEntry() {
  if (!free_.empty()) {
    TParamNameEntry* e = free_.back();
    free_.pop_back();
    return e;
  }
  while (block_ < blocks_.size() && used_ == blocks_[block_].size) ++block_, used_ = 0;
  if (block_ == blocks_.size()) {
    // Blocks double (from 64, up to 64K entries), so a large table takes few allocations.
    const size_t size = blocks_.empty() ? 64 : std::min<size_t>(blocks_.back().size * 2, 65536);
    blocks_.push_back({std::make_unique<TParamNameEntry[]>(size), size});
    used_ = 0;
  }
  TParamNameEntry* e = &blocks_[block_].entries[used_++];
  // Entries are handed out in order: the one a few entries on is asked for ahead, whole.
  if (used_ + 8 < blocks_[block_].size) {
    const char* ahead = reinterpret_cast<const char*>(&blocks_[block_].entries[used_ + 8]);
    __builtin_prefetch(ahead, 1);
    __builtin_prefetch(ahead + sizeof(TParamNameEntry) - 1, 1);
  }
  e->items.clear();
  e->locals = 0;
  return e;
}

void TParamCollection::Index(TParamCollectionItem* item, uint64_t nameHash) {
  Touch();
  // One lookup that finds the name's entry or makes it.
  TParamNameEntry& e = names_.FindOrAdd(item->Name(), nameHash);
  e.items.push_back(item);
  if (item->local_) ++e.locals;
  item->entry_ = &e;
}

void TParamCollection::Unindex(TParamCollectionItem* item) {
  Touch();
  TParamNameEntry* e = item->entry_;
  item->entry_ = nullptr;
  for (size_t k = e->items.size(); k-- > 0;) {
    if (e->items[k] == item) {
      e->items.erase(e->items.begin() + static_cast<std::ptrdiff_t>(k));
      break;
    }
  }
  if (item->local_) --e->locals;
  if (e->items.empty()) names_.Erase(e);
}

const TParamNameEntry* TParamCollection::Entry(std::string_view name) const {
  return names_.Find(name);
}

void TParamCollection::OnLocalIdChange(int32_t from, int32_t to) {
  Touch();
  if (from == -1 && to != -1) ++frameVarCount_;
  if (from != -1 && to == -1) --frameVarCount_;
}

// ---- TParamCollection ----

uint64_t TParamCollection::NextGeneration() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

TParamCollection::TParamCollection(SystemFactory systemVars) : generation_(NextGeneration()) {
  if (systemVars != nullptr) systemVars(*this);
}

TParamCollection::~TParamCollection() {
  // The name index goes with the table at once, rather than name by name as each item would
  // leave it; the items then see no table (links to them are still released as they go).
  for (int i = 0; i < Count(); ++i) {
    TParamCollectionItem* v = Var(i);
    v->entry_ = nullptr;
    v->table_ = nullptr;
  }
  THashCollection::Clear();
}

std::unique_ptr<THashCollectionItem> TParamCollection::NewItem() {
  auto item = std::make_unique<TParamCollectionItem>(nullptr);
  item->table_ = this;
  return item;
}

TParamCollectionItem* TParamCollection::Attach(std::unique_ptr<TParamCollectionItem> item) {
  item->table_ = this;
  return static_cast<TParamCollectionItem*>(THashCollection::Add(std::move(item)));
}

TParamCollectionItem* TParamCollection::Attach(std::unique_ptr<TParamCollectionItem> item, uint64_t nameHash) {
  // Joined without a table, so that only the chain is linked; then indexed with the hash given.
  item->table_ = nullptr;
  auto* raw = static_cast<TParamCollectionItem*>(THashCollection::Add(std::move(item)));
  if (raw == nullptr) return nullptr;
  raw->table_ = this;
  Index(raw, nameHash);
  return raw;
}

void TParamCollection::TakeGameVars(LoadPool& pool) {
  // A taken variable is either in the pool, its system and status flags clear, or waiting in
  // doomed: either way still readable until the end.
  auto taken = [](const TParamCollectionItem& v) { return !v.system_ && !v.status_; };
  // The names of the variables that stay, with those of their variables that stay, in order.
  std::vector<std::pair<std::string, std::vector<TParamCollectionItem*>>> keptNames;
  std::unordered_set<const TParamNameEntry*> seen;
  std::vector<std::unique_ptr<THashCollectionItem>> doomed;
  const int count = Count();
  auto pick = [&](const THashCollectionItem& item) {
    const auto& v = static_cast<const TParamCollectionItem&>(item);
    if (taken(v)) return true;
    const TParamNameEntry* e = v.entry_;
    if (e != nullptr && seen.insert(e).second) {
      std::vector<TParamCollectionItem*> items;
      for (TParamCollectionItem* x : e->items) {
        if (!taken(*x)) items.push_back(x);
      }
      keptNames.emplace_back(e->key, std::move(items));
    }
    return false;
  };
  auto take = [&](std::unique_ptr<THashCollectionItem> owned) {
    auto* v = static_cast<TParamCollectionItem*>(owned.get());
    // Out of the table already: destroying or reusing it leaves the indexes alone.
    v->table_ = nullptr;
    v->entry_ = nullptr;
    const int8_t plain = v->plainType_;
    if (plain < 0 || typeid(*v) != typeid(TParamCollectionItem)) {
      doomed.push_back(std::move(owned));
      return;
    }
    // As for a destroyed variable: links to it answer null from now on.
    if (v->token_ != nullptr) {
      v->token_->item = nullptr;
      if (v->token_->refs == 0) delete v->token_;
      v->token_ = nullptr;
    }
    v->reserved_ = 0;
    v->status_ = false;
    v->localId_ = -1;
    v->local_ = false;
    pool.items[static_cast<size_t>(plain)].emplace_back(static_cast<TParamCollectionItem*>(owned.release()));
  };
  TakeWhere(pick, take);
  if (Count() == count) return;

  Touch();
  names_.Clear();
  for (auto& [key, items] : keptNames) {
    TParamNameEntry& e = names_.FindOrAdd(key);
    e.items.assign(items);
    for (TParamCollectionItem* x : e.items) {
      x->entry_ = &e;
      if (x->local_) ++e.locals;
    }
  }
  frameVarCount_ = 0;
  for (int i = 0; i < Count(); ++i) frameVarCount_ += Var(i)->localId_ != -1 ? 1 : 0;
  // doomed goes here, the table consistent again.
}

std::unique_ptr<TParamCollectionItem> TParamCollection::NewLoadItem(LoadPool& pool, uint8_t type,
                                                                   const std::string& name) {
  std::unique_ptr<TParamCollectionItem> item;
  std::vector<std::unique_ptr<TParamCollectionItem>>& free = pool.items[type];
  if (free.empty()) {
    item = std::make_unique<TParamCollectionItem>(NewParam(type, this));
  } else {
    item = std::move(free.back());
    free.pop_back();
  }
  item->SetName(name);
  return item;
}

TParamCollectionItem* TParamCollection::AddSystem(const std::string& name, std::unique_ptr<TCustomParam> value) {
  auto item = std::make_unique<TParamCollectionItem>(std::move(value));
  item->system_ = true;
  TParamCollectionItem* raw = Attach(std::move(item));
  raw->THashCollectionItem::SetName(name);
  ++systemCount_;
  return raw;
}

int TParamCollection::IndexOf(std::string_view name) const {
  const TParamNameEntry* e = Entry(name);
  if (e == nullptr) return -1;
  if (e->locals > 0) {
    for (auto it = e->items.rbegin(); it != e->items.rend(); ++it) {
      if ((*it)->local_ && (*it)->localId_ == currentLocalId_) return (*it)->CachedIndex();
    }
    for (const TParamCollectionItem* v : e->items) {
      if (!v->local_) return v->CachedIndex();
    }
    return -1;
  }
  return e->items.front()->CachedIndex();
}

TParamCollectionItem* TParamCollection::FindVar(std::string_view name) const {
  const int i = IndexOf(name);
  return i >= 0 ? Var(i) : nullptr;
}

TParamCollectionItem* TParamCollection::Find(std::string_view name, bool local) const {
  const TParamNameEntry* e = Entry(name);
  if (e == nullptr) return nullptr;
  if (local && e->locals == 0) return nullptr;
  if (!local && e->locals == 0) return e->items.back();
  for (auto it = e->items.rbegin(); it != e->items.rend(); ++it) {
    TParamCollectionItem* v = *it;
    if (local ? (v->local_ && v->localId_ == currentLocalId_) : !v->local_) return v;
  }
  return nullptr;
}

TParamCollectionItem* TParamCollection::Add(uint8_t type) {
  std::unique_ptr<TCustomParam> value = NewParam(type, this);
  if (!value) return nullptr;
  return Attach(std::make_unique<TParamCollectionItem>(std::move(value)));
}

TParamCollectionItem* TParamCollection::AddNamed(uint8_t type, const std::string& name) {
  std::unique_ptr<TCustomParam> value = NewParam(type, this);
  if (!value) return nullptr;
  // Named (and the name checked) before it joins the table, so it is indexed once, under its
  // own name, instead of under the empty name first.
  auto item = std::make_unique<TParamCollectionItem>(std::move(value));
  item->SetName(name);
  return Attach(std::move(item));
}

TParamCollection::Declared TParamCollection::Declare(const std::string& name, uint8_t type, VarScope scope) {
  if (name.empty()) throw QuboError(msg::kMsgNoName);
  if (TParamCollectionItem* existing = Find(name, scope == VarScope::Local)) return {existing, existing->IsStatus()};
  TParamCollectionItem* v = AddNamed(type, name);
  if (v == nullptr) throw QuboError(name + msg::kMsgBadVariableTail);
  if (scope == VarScope::AutoFree || scope == VarScope::Local) v->SetLocalId(currentLocalId_);
  if (scope == VarScope::Local) v->SetLocal(true);
  if (scope == VarScope::Status) v->SetStatus(true);
  return {v, false};
}

void TParamCollection::StoreAs(TCustomParam& var, uint8_t type, const TCustomParam& value) {
  switch (type) {
    case PT_INT: var.SetInt(value.AsInt()); break;
    case PT_FLOAT: var.SetFloat(value.AsFloat()); break;
    case PT_BOOL: var.SetBool(value.AsBool()); break;
    case PT_STR: var.SetStr(value.AsStr()); break;
    default: break;
  }
}

std::unique_ptr<TCustomParam> TParamCollection::GetCopy(std::string_view name) const {
  const TParamCollectionItem* v = FindVar(name);
  if (v == nullptr) return nullptr;
  const uint8_t type = v->Value().StoredType();
  std::unique_ptr<TCustomParam> copy = type == PT_NONE ? nullptr : NewParam(type);
  if (!copy) throw QuboError(std::string(name) + msg::kMsgBadVariableTail);
  copy->AssignAll(v->Value());
  return copy;
}

bool TParamCollection::Delete(int i) {
  if (i < 0 || i >= Count() || Var(i)->IsSystem()) return false;
  THashCollection::Delete(i);
  return true;
}

bool TParamCollection::Delete(TParamCollectionItem* var) {
  if (var == nullptr || var->Collection() != this) return false;
  return Delete(var->CachedIndex());
}

void TParamCollection::DeleteLocal(int32_t id) {
  // Frame variables are mostly the newest ones: walk from the end and stop once every
  // variable with a local ID has been seen.
  int32_t unseen = frameVarCount_;
  for (int i = Count() - 1; i >= 0 && unseen > 0; --i) {
    TParamCollectionItem* v = Var(i);
    if (v->localId_ == -1) continue;
    --unseen;
    if (v->localId_ == id) Delete(i);
  }
}

void TParamCollection::LowerLocalIdsAbove(int32_t id) {
  int32_t unseen = frameVarCount_;
  for (int i = Count() - 1; i >= 0 && unseen > 0; --i) {
    TParamCollectionItem* v = Var(i);
    if (v->localId_ == -1) continue;
    --unseen;
    if (v->localId_ > id) v->SetLocalId(v->localId_ - 1);
  }
}

void TParamCollection::ClearVars() {
  for (int i = Count() - 1; i >= 0; --i) {
    const TParamCollectionItem* v = Var(i);
    if (!v->IsSystem() && !v->IsStatus()) Delete(i);
  }
  globals_.textDelay = 50;
  globals_.cursor.clear();
}

void TParamCollection::ResolveReference(TParamVar& ref) const {
  TParamCollectionItem* v = FindVar(ref.Name());
  if (v == nullptr) throw QuboError("\"" + ref.Name() + msg::kMsgNoVariableTail);
  ref.SetTarget(v);
  // A plain variable is read at element 0, whatever element the name referred to before.
  const auto* inner = dynamic_cast<const TParamVar*>(&v->Value());
  ref.SetElement(inner != nullptr ? inner->Element() : 0);
}

void TParamCollection::ResolveElement(TParamVar& ref, std::string_view arrayName,
                                      const std::vector<int32_t>& subscripts) const {
  TParamCollectionItem* v = FindVar(arrayName);
  if (v == nullptr) throw QuboError("\"" + std::string(arrayName) + msg::kMsgNoVariableTail);
  ResolveElement(ref, *v, arrayName, subscripts);
}

void TParamCollection::ResolveElement(TParamVar& ref, TParamCollectionItem& array, std::string_view arrayName,
                                      const std::vector<int32_t>& subscripts) {
  TParamCollectionItem* v = &array;
  ref.SetTarget(v);
  const TCustomParam& value = v->Value();
  auto prefix = [&] {
    std::string p(arrayName);
    p.push_back('[');
    for (size_t k = 0; k < subscripts.size(); ++k) {
      if (k) p.push_back(',');
      p.append(numtext::IntToText(subscripts[k]));
    }
    return p + "]\r\n";
  };
  if (static_cast<int64_t>(subscripts.size()) != value.DimCount()) throw QuboError(prefix() + msg::kMsgSubscriptCount);
  // Exact: each term is below 2^55 (a multiplier never exceeds the element cap) and there
  // are fewer than 2^31 of them, so nothing can wrap back into range.
  __extension__ using Wide = __int128;
  Wide flat = 0, multiplier = 1;
  for (size_t k = subscripts.size(); k-- > 0;) {
    flat += multiplier * subscripts[k];
    multiplier *= value.Dim(static_cast<int32_t>(k));
  }
  if (flat >= value.Count()) throw QuboError(prefix() + msg::kMsgBeyondCount);
  // A negative index stays negative, for the element access to reject.
  ref.SetElement(flat < INT32_MIN ? INT32_MIN : static_cast<int32_t>(flat));
}

}  // namespace qubo
