// The stored forms: one table, and the table sets of saved games and status data, each one
// walk that writes, reads or checks it.

#include "data/dbs.h"
#include "support/errors.h"
#include "support/recordsync.h"

namespace qubo {

const char* const kDBDamaged = "Damaged table data";

namespace {

// Smallest stored table: kind byte, empty name, status byte, field count, record count,
// current record.
constexpr int64_t kMinStoredTable = 1 + 4 + 1 + 4 + 4 + 4;
// Smallest stored field: size, empty name, type byte.
constexpr int64_t kMinStoredField = 4 + 4 + 1;

[[noreturn]] void Damaged(const char* what) { throw FormatError(std::string(kDBDamaged) + ": " + what); }

}  // namespace

// ---- one table ----

void TDBTable::Sync(TRecordSync& s) {
  // From a record, the fields are read into a table of their own (when checking too: the
  // checks need their values), which replaces this one's once the whole record is in.
  TDBTable loaded;
  TDBTable& t = s.Writing() ? *this : loaded;
  TRecordSync v = s.Writing() ? s : TRecordSync(s.Reader(), s.Version());
  v.String(t.name_);
  v.Bool(t.status_);
  const int32_t fieldCount = v.Count(t.fields_.Count(), kMinStoredField);
  for (int32_t i = 0; i < fieldCount; ++i) {
    TDBField f = s.Writing() ? t.fields_.Field(i) : TDBField{};
    v.I32(f.size);
    v.String(f.name);
    v.U8(f.type);
    if (s.Writing()) continue;
    // The size must be the one the type gives: a record is read at these offsets.
    if (DBFieldSize(f.type, int64_t{f.size} - 1) != f.size || f.size <= 0) Damaged("field size does not match its type");
    if (int64_t{t.fields_.RecordSize()} + f.size > kDBMaxRecordSize) Damaged("record too large");
    if (t.fields_.IndexOf(f.name) >= 0) Damaged("duplicate field name");
    t.fields_.Add(std::move(f.name), f.type, f.size);
  }
  const int32_t recordSize = t.fields_.RecordSize();
  if (recordSize > 0) {
    t.count_ = v.Count(t.count_, recordSize);
  } else {
    v.I32(t.count_);
    if (s.FromRecord() && (t.count_ < 0 || t.count_ > kDBMaxRecords)) Damaged("record count");
  }
  if (s.FromRecord() && !CanHold(t.count_, recordSize)) Damaged("record count");
  // The records as they stand; checking steps over them.
  if (s.FromRecord()) t.data_.resize(s.Reading() ? static_cast<size_t>(int64_t{t.count_} * recordSize) : 0);
  const int64_t dataSize = s.Checking() ? int64_t{t.count_} * recordSize : static_cast<int64_t>(t.data_.size());
  if (dataSize > 0) s.Bytes(t.data_.data(), dataSize);
  v.I32(t.current_);
  if (s.FromRecord() && (t.current_ < -1 || t.current_ >= t.count_)) Damaged("current record");
  if (!s.Reading()) return;

  name_ = std::move(loaded.name_);
  status_ = loaded.status_;
  fields_.Clear();
  for (const TDBField& f : loaded.fields_.Fields()) fields_.Add(f.name, f.type, f.size);
  data_ = std::move(loaded.data_);
  count_ = loaded.count_;
  current_ = loaded.current_;
}

// ---- table sets ----

void TDBManager::SaveTables(TStream& stream, bool status) const {
  RecordWriter w(stream);
  w.I32(kDBStoreVersion);
  TRecordSync s(w);
  std::string activeName = !status && Active() ? Active()->Name() : std::string();
  SyncTables(s, status, const_cast<TDBManager*>(this)->tables_, activeName);
}

void TDBManager::ReadTables(TStream& stream, bool status, std::vector<std::unique_ptr<TDBTable>>* loaded,
                            std::string& activeName) {
  RecordReader r(stream, RecordReader::Truncation::Raise, std::string(kDBDamaged) + ": unexpected end");
  const int32_t version = r.I32();
  TRecordSync s(r, version, loaded != nullptr ? TRecordSync::Direction::Read : TRecordSync::Direction::Check);
  std::vector<std::unique_ptr<TDBTable>> none;
  SyncTables(s, status, loaded != nullptr ? *loaded : none, activeName);
}

void TDBManager::SyncTables(TRecordSync& s, bool status, std::vector<std::unique_ptr<TDBTable>>& tables,
                            std::string& activeName) {
  std::vector<TDBTable*> stored;
  if (s.Writing()) {
    for (const auto& t : tables) {
      if (t->Status() == status) stored.push_back(t.get());
    }
  }
  const int32_t n = s.Count(static_cast<int32_t>(stored.size()), kMinStoredTable);
  if (s.Reading()) tables.reserve(tables.size() + static_cast<size_t>(n));
  TDBTable checked;
  for (int32_t i = 0; i < n; ++i) {
    // The kind byte: 0, the stored table, the one kind there is (read when checking too).
    const uint8_t kind = s.U8Value(0);
    if (kind != 0) Damaged("unknown table kind");
    if (s.Writing()) {
      stored[static_cast<size_t>(i)]->Sync(s);
    } else if (s.Reading()) {
      tables.push_back(std::make_unique<TDBTable>());
      tables.back()->Sync(s);
    } else {
      checked.Sync(s);
    }
  }
  if (!status) s.String(activeName);
}

void TDBManager::CheckTables(TStream& stream, bool status) {
  std::string activeName;
  ReadTables(stream, status, nullptr, activeName);
}

void TDBManager::LoadTables(TStream& stream, bool status) {
  std::vector<std::unique_ptr<TDBTable>> loaded;
  std::string activeName;
  ReadTables(stream, status, &loaded, activeName);
  const int32_t n = static_cast<int32_t>(loaded.size());

  // Everything was read: only now are the tables of that status replaced.
  std::erase_if(tables_, [status](const std::unique_ptr<TDBTable>& t) { return t->Status() == status; });
  for (auto& t : loaded) tables_.push_back(std::move(t));
  if (status) {
    active_ = n > 0 ? Count() - 1 : -1;
  } else {
    active_ = activeName.empty() ? -1 : FindTable(activeName);
  }
}

}  // namespace qubo
