// Stored forms of the variable table: the game record, the status record and the pushed
// variable sets. Version gates stand beside the fields they gate, in record order.

#include <unordered_set>

#include "script/paramcollection.h"
#include "script/paramvar.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"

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

// What a variable record holds after the value.
struct VarTrailer {
  bool status = false;
  uint8_t reserved = 0;
  int32_t localId = -1;
  bool local = false;

  void Sync(TRecordSync& s) {
    s.Bool(status);
    s.U8(reserved);
    s.I32(localId);
    s.Bool(local);
  }
};

}  // namespace

void TParamCollection::SaveVarRecord(RecordWriter& w, const TParamCollectionItem& var) {
  w.String(var.Name());
  var.Value().SaveToStream(w);
  VarTrailer t{var.IsStatus(), var.Reserved(), var.LocalId(), var.IsLocal()};
  TRecordSync s(w);
  t.Sync(s);
}

void TParamCollection::LoadVarRecord(RecordReader& r) {
  LoadPool pool;
  ReadVarRecord(this, r, pool);
}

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

void TParamCollection::ReadVarRecord(TParamCollection* table, RecordReader& r, LoadPool& pool) {
  const uint8_t type = ReadType(r, r.U8());
  std::string storage;
  const std::string_view name = r.StringView(storage);
  VarTrailer t;
  if (table == nullptr || name.empty()) {
    // Checked only, or nameless (stepped over as its type reads it, so the stream stays in
    // step): read as loading reads it, failing where loading fails.
    if (!name.empty()) TParamCollectionItem::CheckName(name);
    SkipVarValue(type, r, &pool);
    TRecordSync check(r, TRecordSync::kUnversioned, TRecordSync::Direction::Check);
    t.Sync(check);
    return;
  }
  TRecordSync read(r, TRecordSync::kUnversioned);
  TParamCollectionItem* v = nullptr;
  if (type != PT_NONE) {
    // A plain value is read before its variable joins the table, so that a failure leaves
    // nothing of it there.
    std::unique_ptr<TParamCollectionItem> item = table->NewLoadItem(pool, type, std::string(name));
    item->Value().LoadFromStream(r);
    t.Sync(read);
    v = table->Attach(std::move(item));
  } else {
    // A reference joins first: reading it looks its target up in the table.
    v = table->AddNamed(type, std::string(name));
    try {
      v->Value().LoadFromStream(r);
      t.Sync(read);
    } catch (...) {
      table->Delete(v);
      throw;
    }
  }
  v->SetStatus(t.status);
  v->SetReserved(t.reserved);
  v->SetLocalId(t.localId);
  v->SetLocal(t.local);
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
  return ReadGameVars(this, stream, version);
}

TGameVarsExtras TParamCollection::CheckGameVars(TStream& stream, int32_t version) {
  return ReadGameVars(nullptr, stream, version);
}

TGameVarsExtras TParamCollection::ReadGameVars(TParamCollection* table, TStream& stream, int32_t version) {
  TGameVarsExtras extras;
  // The variables replaced lend their storage to those read (what is left over goes with
  // the pool).
  LoadPool pool;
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
  {
    RecordReader r(stream);
    if (table != nullptr) {
      table->TakeGameVars(pool);
      const int32_t n = r.Count(kMinVarRecord);
      // Hashed into room made once, not grown step by step.
      table->names_.Reserve(table->names_.Size() + static_cast<size_t>(n));
      for (int32_t k = 0; k < n; ++k) ReadVarRecord(table, r, pool);
    } else {
      const int32_t n = r.Count(kMinVarRecord);
      for (int32_t k = 0; k < n; ++k) ReadVarRecord(nullptr, r, pool);
    }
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
  LoadPool pool;
  const int32_t n = r.Count(kMinVarRecord);
  for (int32_t k = 0; k < n; ++k) ReadVarRecord(this, r, pool);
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
