// Stored forms of the variable table: the game record, the status record and the pushed
// variable sets. Version gates stand beside the fields they gate, in record order.

#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "script/paramcollection.h"
#include "script/paramvar.h"
#include "support/errors.h"
#include "support/record.h"

namespace qubo {
namespace {

// Smallest stored variable record: type byte, empty name count, the smallest value (an
// empty dimension part and an element count), status, reserved, local ID, local flag.
constexpr int64_t kMinVarRecord = 1 + 4 + 8 + 1 + 1 + 4 + 1;
// Smallest pushed-set entry: i32 type, name count, smallest value.
constexpr int64_t kMinPushedEntry = 4 + 4 + 8;

uint8_t ReadType(RecordReader& r, int32_t type) {
  if (type < PT_NONE || type > PT_STR) r.Fail();
  return static_cast<uint8_t>(type);
}

// From this many variable records on, a game record's variables are read on a second thread.
constexpr int32_t kReadAsideMin = 4096;

// A variable record read ahead, waiting to join the table: a plain variable with what joining
// sets on it, or where the record of a reference lies, which the table's thread reads itself
// (it looks its target up in the table).
struct ReadAhead {
  std::unique_ptr<TParamCollectionItem> item;
  uint64_t hash = 0;  // of the name
  int64_t at = 0, end = 0;  // the record's bytes, for a reference
  int32_t localId = -1;
  uint8_t reserved = 0;
  bool status = false;
  bool local = false;
};

int32_t Le32At(const uint8_t* b) {
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

// Steps over a named variable record of a plain type held in memory from p (e its end) as
// checking it would, answering where it ends; null when anything in it is out of the common
// shape, the record then checked the ordinary way (which fails where it must).
const uint8_t* SkipPlainRecord(const uint8_t* p, const uint8_t* e) {
  static constexpr int64_t kElementSize[] = {0, ElementTraits<int32_t>::kStoredSize, ElementTraits<Real>::kStoredSize,
                                             ElementTraits<uint8_t>::kStoredSize,
                                             ElementTraits<std::string>::kStoredSize};
  static_assert(PT_INT == 1 && PT_FLOAT == 2 && PT_BOOL == 3 && PT_STR == 4);
  if (e - p < 5) return nullptr;
  const uint8_t type = p[0];
  if (type < PT_INT || type > PT_STR) return nullptr;
  const int32_t nameLength = Le32At(p + 1);
  p += 5;
  if (nameLength <= 0 || nameLength > e - p) return nullptr;
  // A good name: not starting with a digit, without a blank.
  if (p[0] >= '0' && p[0] <= '9') return nullptr;
  if (std::memchr(p, ' ', static_cast<size_t>(nameLength)) != nullptr) return nullptr;
  p += nameLength;
  if (e - p < 4) return nullptr;
  const int32_t dims = Le32At(p);
  p += 4;
  if (dims < 0 || int64_t{dims} * 4 > e - p) return nullptr;
  int64_t product = 1;
  for (int32_t i = 0; i < dims; ++i, p += 4) {
    const int32_t d = Le32At(p);
    if (d <= 0) return nullptr;
    product *= d;
    if (product > kMaxParamElements) return nullptr;
  }
  if (e - p < 4) return nullptr;
  const int32_t n = Le32At(p);
  p += 4;
  if (n < 0 || n > kMaxParamElements || int64_t{n} * kElementSize[type] > e - p) return nullptr;
  if (type == PT_STR) {
    for (int32_t i = 0; i < n; ++i) {
      if (e - p < 4) return nullptr;
      const int32_t length = Le32At(p);
      p += 4;
      if (length <= 0) continue;
      if (length > e - p) return nullptr;
      p += length;
    }
  } else {
    p += int64_t{n} * kElementSize[type];
  }
  // Status, reserved, local ID, local flag.
  if (e - p < 7) return nullptr;
  return p + 7;
}

// Waits until ready answers true: spinning briefly, then giving the core away.
template <class Ready>
void WaitUntil(Ready&& ready) {
  for (int spins = 0; !ready(); ++spins) {
    if (spins >= 64) std::this_thread::yield();
  }
}

}  // namespace

void TParamCollection::SaveVarRecord(RecordWriter& w, const TParamCollectionItem& var) {
  w.String(var.Name());
  var.Value().SaveToStream(w);
  w.U8(var.IsStatus() ? 1 : 0);
  w.U8(var.Reserved());
  w.I32(var.LocalId());
  w.U8(var.IsLocal() ? 1 : 0);
}

void TParamCollection::LoadVarRecord(RecordReader& r) { ReadVarRecord(r, nullptr); }

void TParamCollection::SkipVarValue(uint8_t type, RecordReader& r, LoadPool* pool) {
  switch (type) {
    case PT_INT: TParamInt::SkipStored(r); break;
    case PT_FLOAT: TParamFloat::SkipStored(r); break;
    case PT_BOOL: TParamFlag::SkipStored(r); break;
    case PT_STR: TParamStr::SkipStored(r); break;
    default: {
      // A reference is read as one, into a value kept for the purpose. (Its target is looked
      // up in a table when it loads, which never fails: read in none, it is not looked up.)
      std::unique_ptr<TCustomParam> own;
      std::unique_ptr<TCustomParam>& reference = pool != nullptr ? pool->reference : own;
      if (!reference) reference = NewParam(type, nullptr);
      reference->LoadFromStream(r);
    }
  }
}

void TParamCollection::ReadVarRecord(RecordReader& r, LoadPool* pool) {
  const uint8_t type = ReadType(r, r.U8());
  const std::string name = r.String();
  if (name.empty()) {
    // A nameless record is stepped over as its type reads it, so the stream stays in step.
    SkipVarValue(type, r, pool);
    r.Skip(1 + 1 + 4 + 1);
    return;
  }
  if (pool != nullptr && type != PT_NONE) {
    // A plain value is read before its variable joins the table (a failure leaves the table
    // as the deletion below would): the lookup of the name overlaps the reading.
    // A name that ends where the last record's look ahead found one ending has its hash already.
    const bool ahead = pool->memory != nullptr && pool->aheadAt >= 0 && pool->memory->GetPosition() == pool->aheadAt;
    const uint64_t hash = ahead ? pool->aheadHash : TParamNameIndex::Hash(name);
    std::unique_ptr<TParamCollectionItem> item = NewLoadItem(*pool, type, name, hash);
    item->Value().LoadFromStream(r);
    const bool status = r.Bool();
    const uint8_t reserved = r.U8();
    const int32_t localId = r.I32();
    const bool local = r.Bool();
    if (pool->memory != nullptr) {
      // The next record's name slot is asked for a whole record ahead of its lookup (the
      // bytes are only looked at: a damaged record fails where it is read).
      const int64_t pos = pool->memory->GetPosition(), size = pool->memory->GetSize();
      if (pos >= 0 && size - pos >= 5) {
        const uint8_t* p = pool->memory->Memory() + pos;
        const int64_t length = static_cast<int64_t>(static_cast<uint32_t>(p[1] | p[2] << 8 | p[3] << 16) |
                                                    static_cast<uint32_t>(p[4]) << 24);
        if (length > 0 && length <= size - pos - 5) {
          pool->aheadAt = pos + 5 + length;
          pool->aheadHash =
              TParamNameIndex::Hash(std::string_view(reinterpret_cast<const char*>(p + 5), static_cast<size_t>(length)));
          names_.Prefetch(pool->aheadHash);
        }
      }
    }
    TParamCollectionItem* v = Attach(std::move(item), hash);
    v->SetStatus(status);
    v->SetReserved(reserved);
    v->SetLocalId(localId);
    v->SetLocal(local);
    return;
  }
  TParamCollectionItem* v = AddNamed(type, name);
  try {
    v->Value().LoadFromStream(r);
    const bool status = r.Bool();
    const uint8_t reserved = r.U8();
    const int32_t localId = r.I32();
    const bool local = r.Bool();
    v->SetStatus(status);
    v->SetReserved(reserved);
    v->SetLocalId(localId);
    v->SetLocal(local);
  } catch (...) {
    Delete(v);
    throw;
  }
}

// What reading a game record's variables on a second thread shares between the two threads.
// The reader owns the record's stream and the pool until it has finished; it fills slots in
// record order, chunk after chunk, and makes its progress known every kBatch records.
struct TParamCollection::TGameVarsAhead::State {
  static constexpr uint64_t kChunk = 4096;
  static constexpr uint64_t kBatch = 32;

  State(TKoMemoryStream& stream, int32_t count)
      : record(stream), n(count), chunks((static_cast<uint64_t>(count) + kChunk - 1) / kChunk) {
    pool.memory = &stream;
  }
  ReadAhead& Slot(uint64_t i) { return chunks[i / kChunk][i % kChunk]; }

  TKoMemoryStream& record;  // at the first record until the reader starts
  const int32_t n;          // records to read
  LoadPool pool;
  std::vector<std::unique_ptr<ReadAhead[]>> chunks;  // made by the reader as it needs them
  std::thread reader;
  alignas(64) std::atomic<uint64_t> produced{0};  // written by the reader
  std::atomic<bool> finished{false};              // the reader is done: every record, or a failure
  std::exception_ptr failure;                     // the reader's, published by finished
  int64_t end = -1;                               // after the last record, published by finished
  alignas(64) std::atomic<bool> cancel{false};    // the table's thread takes no more records
};

TParamCollection::TGameVarsAhead::TGameVarsAhead() = default;

TParamCollection::TGameVarsAhead::~TGameVarsAhead() {
  if (state_ == nullptr || !state_->reader.joinable()) return;
  state_->cancel.store(true, std::memory_order_relaxed);
  state_->reader.join();
}

bool TParamCollection::StartReader(TGameVarsAhead::State& st) {
  // The reader makes and fills variables that belong to no table, touching nothing of this
  // one; nameless records are dropped as reading them one by one drops them.
  auto read = [this, &st] {
    using State = TGameVarsAhead::State;
    RecordReader r(st.record);
    uint64_t produced = 0;
    try {
      for (int32_t k = 0; k < st.n; ++k) {
        if (st.cancel.load(std::memory_order_relaxed)) break;
        const int64_t start = r.Position();
        const uint8_t type = ReadType(r, r.U8());
        const std::string name = r.String();
        if (name.empty()) {
          SkipVarValue(type, r, &st.pool);
          r.Skip(1 + 1 + 4 + 1);
          continue;
        }
        if (produced % State::kChunk == 0) {
          const uint64_t left = static_cast<uint64_t>(st.n - k);
          st.chunks[produced / State::kChunk] = std::make_unique<ReadAhead[]>(std::min(State::kChunk, left));
        }
        ReadAhead& a = st.Slot(produced);
        if (type == PT_NONE) {
          // Checked and stepped over: the table's thread reads it again from its bytes.
          TParamCollectionItem::CheckName(name);
          SkipVarValue(type, r, &st.pool);
          r.Skip(1 + 1 + 4 + 1);
          a.at = start;
          a.end = r.Position();
        } else {
          a.hash = TParamNameIndex::Hash(name);
          a.item = NewLoadItem(st.pool, type, name, a.hash);
          a.item->Value().LoadFromStream(r);
          a.status = r.Bool();
          a.reserved = r.U8();
          a.localId = r.I32();
          a.local = r.Bool();
        }
        if (++produced % State::kBatch == 0) st.produced.store(produced, std::memory_order_release);
      }
      st.end = r.Position();
    } catch (...) {
      st.failure = std::current_exception();
    }
    st.produced.store(produced, std::memory_order_release);
    st.finished.store(true, std::memory_order_release);
  };
  try {
    st.reader = std::thread(read);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TParamCollection::JoinReadAhead(TGameVarsAhead::State& st) {
  using State = TGameVarsAhead::State;
  // However this thread leaves, the reader stops and is gone before the state is.
  struct Stop {
    State& st;
    ~Stop() {
      st.cancel.store(true, std::memory_order_relaxed);
      if (st.reader.joinable()) st.reader.join();
    }
  } stop{st};
  const uint8_t* memory = st.record.Memory();
  uint64_t consumed = 0;
  for (;;) {
    uint64_t produced = st.produced.load(std::memory_order_acquire);
    if (consumed == produced) {
      WaitUntil([&] {
        produced = st.produced.load(std::memory_order_acquire);
        return consumed != produced || st.finished.load(std::memory_order_acquire);
      });
      // Finished: whatever it produced before is visible now.
      produced = st.produced.load(std::memory_order_acquire);
      if (consumed == produced) break;
    }
    for (; consumed < produced; ++consumed) {
      // The variables a few records on, made on the other core, and their name slots are
      // asked for while this one joins.
      if (consumed + 8 < produced) {
        const ReadAhead& ahead = st.Slot(consumed + 8);
        names_.Prefetch(ahead.hash);
        if (const char* p = reinterpret_cast<const char*>(ahead.item.get())) {
          __builtin_prefetch(p, 1);
          __builtin_prefetch(p + 64, 1);
        }
      }
      ReadAhead& a = st.Slot(consumed);
      if (a.item != nullptr) {
        TParamCollectionItem* v = Attach(std::move(a.item), a.hash);
        v->SetStatus(a.status);
        v->SetReserved(a.reserved);
        v->SetLocalId(a.localId);
        v->SetLocal(a.local);
      } else {
        TKoMemoryStream one(std::vector<uint8_t>(memory + a.at, memory + a.end));
        RecordReader single(one);
        ReadVarRecord(single, nullptr);
      }
      // A chunk taken in whole is done with: the reader is past it.
      if ((consumed + 1) % State::kChunk == 0) st.chunks[consumed / State::kChunk].reset();
    }
  }
  st.reader.join();
  // The reader has finished: a failure of its own is this load's.
  if (st.failure) std::rethrow_exception(st.failure);
  st.record.SetPosition(st.end);
}

std::unique_ptr<TParamCollection::TGameVarsAhead> TParamCollection::StartGameVarsLoad(TKoMemoryStream& record,
                                                                                     int64_t at) {
  if (at < 0 || at > record.GetSize()) return nullptr;
  record.SetPosition(at);
  int32_t n = 0;
  try {
    RecordReader r(record);
    n = r.Count(kMinVarRecord);
  } catch (const std::exception&) {
    n = -1;  // the load itself meets the fault, where it meets it
  }
  if (n >= kReadAsideMin) {
    auto ahead = std::make_unique<TGameVarsAhead>();
    ahead->state_ = std::make_unique<TGameVarsAhead::State>(record, n);
    TakeGameVars(ahead->state_->pool);
    if (StartReader(*ahead->state_)) return ahead;
  }
  record.SetPosition(at);
  return nullptr;
}

void TParamCollection::CheckVarRecords(RecordReader& r, int32_t n, LoadPool& pool) {
  TKoMemoryStream* m = r.Stream().AsMemory();
  if (m == nullptr) {
    for (int32_t k = 0; k < n; ++k) CheckVarRecord(r, pool);
    return;
  }
  // Records of the common shape are stepped over in place, the others checked as ever.
  const uint8_t* base = m->Memory();
  const uint8_t* end = base + m->GetSize();
  const uint8_t* p = base + m->GetPosition();
  for (int32_t k = 0; k < n; ++k) {
    if (const uint8_t* next = SkipPlainRecord(p, end)) {
      p = next;
      continue;
    }
    m->SetPosition(p - base);
    CheckVarRecord(r, pool);
    p = base + m->GetPosition();
  }
  m->SetPosition(p - base);
}

void TParamCollection::CheckVarRecord(RecordReader& r, LoadPool& pool) {
  const uint8_t type = ReadType(r, r.U8());
  std::string storage;
  const std::string_view name = r.StringView(storage);
  if (!name.empty()) TParamCollectionItem::CheckName(name);
  SkipVarValue(type, r, &pool);
  r.Skip(1 + 1 + 4 + 1);
}

std::vector<const TParamCollectionItem*> TParamCollection::SaveOrder(bool status) const {
  std::vector<const TParamCollectionItem*> candidates;
  bool anyReference = false;
  for (int i = Count() - 1; i >= 0; --i) {
    const TParamCollectionItem* v = Var(i);
    if (v->IsSystem() || v->IsStatus() != status) continue;
    candidates.push_back(v);
    anyReference |= v->Value().StoredType() == PT_NONE;
  }
  if (!anyReference) return candidates;

  // A resolved reference waits until the candidate it refers to is written, so that the
  // loader finds its target. A pass that writes nothing writes all that is left (a cycle of
  // references), so the loop always ends.
  std::unordered_set<const TParamCollectionItem*> pending(candidates.begin(), candidates.end());
  std::vector<const TParamCollectionItem*> order;
  order.reserve(candidates.size());
  while (!candidates.empty()) {
    std::vector<const TParamCollectionItem*> waiting;
    for (const TParamCollectionItem* v : candidates) {
      const auto* ref = dynamic_cast<const TParamVar*>(&v->Value());
      const TParamCollectionItem* target = ref ? ref->Target() : nullptr;
      if (target != nullptr && target != v && pending.count(target)) {
        waiting.push_back(v);
      } else {
        order.push_back(v);
        pending.erase(v);
      }
    }
    if (waiting.size() == candidates.size()) {
      order.insert(order.end(), waiting.begin(), waiting.end());
      break;
    }
    candidates = std::move(waiting);
  }
  return order;
}

void TParamCollection::SaveGameVars(TStream& stream) {
  RecordWriter w(stream);
  const auto order = SaveOrder(false);
  w.I32(static_cast<int32_t>(order.size()));
  for (const TParamCollectionItem* v : order) {
    w.U8(v->Value().StoredType());
    SaveVarRecord(w, *v);
  }
  w.I32(globals_.textDelay);
  w.String(globals_.cursor);
  w.String(globals_.selStr);
  w.I32(globals_.selIndex);
  w.String(globals_.tempTarget);
  w.I32(static_cast<int32_t>(pushed_.size()));
  for (const auto& set : pushed_) set->SaveToStream(stream);
}

TGameVarsExtras TParamCollection::LoadGameVars(TStream& stream, int32_t version) {
  return ReadGameVars(this, stream, version, nullptr);
}

TGameVarsExtras TParamCollection::LoadGameVars(TStream& stream, int32_t version, std::unique_ptr<TGameVarsAhead> ahead) {
  return ReadGameVars(this, stream, version, std::move(ahead));
}

TGameVarsExtras TParamCollection::CheckGameVars(TStream& stream, int32_t version) {
  return ReadGameVars(nullptr, stream, version, nullptr);
}

TGameVarsExtras TParamCollection::ReadGameVars(TParamCollection* table, TStream& given, int32_t version,
                                               std::unique_ptr<TGameVarsAhead> ahead) {
  // Read ahead, the records come from the reader and the rest from its record.
  TStream& stream = ahead != nullptr ? static_cast<TStream&>(ahead->state_->record) : given;
  TGameVarsExtras extras;
  // The variables replaced lend their storage to those read (what is left over goes with
  // the pool).
  LoadPool pool;
  pool.memory = stream.AsMemory();
  // Nothing looks a name up while the variables load: the generation moves once, at the end,
  // however the load ends.
  struct DeferTouch {
    TParamCollection* table;
    explicit DeferTouch(TParamCollection* t) : table(t) {
      if (table != nullptr) table->touchDeferred_ = true;
    }
    ~DeferTouch() {
      if (table == nullptr) return;
      table->touchDeferred_ = false;
      table->Touch();
    }
  } defer(table);
  // Many records in memory are read on a second thread.
  if (ahead == nullptr && table != nullptr && pool.memory != nullptr)
    ahead = table->StartGameVarsLoad(*pool.memory, pool.memory->GetPosition());
  if (ahead != nullptr) {
    // Its reader has the replaced variables already.
    table->names_.Reserve(table->names_.Size() + static_cast<size_t>(ahead->state_->n));
    table->JoinReadAhead(*ahead->state_);
  } else if (table != nullptr) {
    table->TakeGameVars(pool);
    RecordReader r(stream);
    const int32_t n = r.Count(kMinVarRecord);
    // Hashed into room made once, not grown step by step.
    table->names_.Reserve(table->names_.Size() + static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) table->ReadVarRecord(r, &pool);
  } else {
    RecordReader r(stream);
    CheckVarRecords(r, r.Count(kMinVarRecord), pool);
  }
  RecordReader r(stream);
  TParamGlobals unused;
  TParamGlobals& globals = table != nullptr ? table->globals_ : unused;
  globals.textDelay = r.I32();
  globals.cursor = r.String();
  if (version >= 103) {
    globals.selStr = r.String();
    globals.selIndex = r.I32();
  }
  if (version >= 113 && version < 135) {
    extras.hasHistoryFormat = true;
    for (int32_t& x : extras.historyFormat) x = r.I32();
  }
  if (version >= 121) globals.tempTarget = r.String();
  if (table != nullptr) table->pushed_.clear();
  if (version >= 139) {
    const int32_t m = r.Count(4);
    for (int32_t k = 0; k < m; ++k) {
      // A set is kept as its exact bytes; walking its structure finds where it ends.
      const int64_t start = r.Position();
      SkipPushedSet(r);
      if (table == nullptr) continue;
      const int64_t end = r.Position();
      stream.SetPosition(start);
      table->pushed_.push_back(std::make_unique<TKoMemoryStream>(r.Bytes(end - start)));
    }
  }
  return extras;
}

void TParamCollection::SkipPushedSet(RecordReader& r) {
  const int32_t n = r.Count(kMinPushedEntry);
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t type = ReadType(r, r.I32());
    r.String();
    SkipVarValue(type, r, nullptr);
  }
}

void TParamCollection::SaveStatusVars(TStream& stream) {
  RecordWriter w(stream);
  const auto order = SaveOrder(true);
  w.I32(static_cast<int32_t>(order.size()));
  for (const TParamCollectionItem* v : order) {
    w.U8(v->Value().StoredType());
    SaveVarRecord(w, *v);
  }
}

void TParamCollection::LoadStatusVars(TStream& stream) {
  RecordReader r(stream);
  const int32_t n = r.Count(kMinVarRecord);
  for (int32_t k = 0; k < n; ++k) LoadVarRecord(r);
}

void TParamCollection::PushVars(const std::vector<std::string>& names) {
  std::vector<const TParamCollectionItem*> found;
  for (const std::string& name : names) {
    const TParamCollectionItem* v = FindVar(name);
    if (v != nullptr && v->Value().StoredType() != PT_NONE) found.push_back(v);
  }
  auto set = std::make_unique<TKoMemoryStream>();
  RecordWriter w(*set);
  w.I32(static_cast<int32_t>(found.size()));
  for (const TParamCollectionItem* v : found) {
    w.I32(v->Value().StoredType());
    w.String(v->Name());
    v->Value().SaveToStream(w);
  }
  pushed_.push_back(std::move(set));
}

void TParamCollection::PopVars() {
  if (pushed_.empty()) return;
  std::unique_ptr<TKoMemoryStream> set = std::move(pushed_.back());
  pushed_.pop_back();
  set->SetPosition(0);
  RecordReader r(*set);
  const int32_t n = r.Count(kMinPushedEntry);
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t type = ReadType(r, r.I32());
    const std::string name = r.String();
    TParamCollectionItem* v = FindVar(name);
    if (v != nullptr && v->Value().StoredType() != type) {
      if (v->IsSystem()) {
        // A system variable is never replaced: its entry is passed over.
        NewParam(type, this)->LoadFromStream(r);
        continue;
      }
      Delete(v);
      v = nullptr;
    }
    if (v == nullptr) v = AddNamed(type, name);
    v->Value().LoadFromStream(r);
  }
}

}  // namespace qubo
