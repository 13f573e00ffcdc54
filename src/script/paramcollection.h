#pragma once
// The variable table: named values in a hashed collection, with the scopes of the script
// (global, auto-free, local, status), local IDs tied to call frames, element references,
// pushed variable sets and the stored forms of game and status records.
//
// Several variables may carry the same name (locals of different depths, a local beside a
// global). Lookups answer exactly what a walk of the name's bucket chain from the newest to
// the oldest entry answers, but go through a name index (every name to its variables in
// chain order), so they cost the same however many other names share the bucket.

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/params.h"
#include "support/hash.h"
#include "support/stream.h"

namespace qubo {

class TParamCollection;
class TParamCollectionItem;
class TParamVar;
class TScriptHost;

// A weak handle to a variable: answers null once the variable is gone.
class ItemLink {
 public:
  ItemLink() = default;
  explicit ItemLink(TParamCollectionItem* item) { Reset(item); }
  ItemLink(const ItemLink& other) { Reset(other.Get()); }
  ItemLink& operator=(const ItemLink& other) {
    if (this != &other) Reset(other.Get());
    return *this;
  }
  ~ItemLink() { Reset(nullptr); }

  TParamCollectionItem* Get() const { return token_ ? token_->item : nullptr; }
  void Reset(TParamCollectionItem* item) {
    // Already linked to that live item: nothing to do (the common case of a cached target).
    if (item != nullptr && token_ != nullptr && token_->item == item) return;
    Relink(item);
  }

  struct Token {
    TParamCollectionItem* item;
    int32_t refs;
  };

 private:
  void Relink(TParamCollectionItem* item);
  Token* token_ = nullptr;
};

// The variables of one name, oldest first. Most names have one variable: it is held in
// place, and only a name with more keeps them in memory of their own (kept when emptied).
class TParamItemList {
 public:
  using iterator = TParamCollectionItem**;
  using const_iterator = TParamCollectionItem* const*;

  TParamItemList() = default;
  TParamItemList(const TParamItemList&) = delete;
  TParamItemList& operator=(const TParamItemList&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator<const_iterator>(end()); }
  std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator<const_iterator>(begin()); }
  TParamCollectionItem* operator[](size_t i) const { return data_[i]; }
  TParamCollectionItem* front() const { return data_[0]; }
  TParamCollectionItem* back() const { return data_[size_ - 1]; }

  void push_back(TParamCollectionItem* item) {
    if (size_ == capacity_) Grow();
    data_[size_++] = item;
  }
  void erase(iterator at) {
    std::copy(at + 1, end(), at);
    --size_;
  }
  void clear() { size_ = 0; }
  void assign(const std::vector<TParamCollectionItem*>& items) {
    clear();
    for (TParamCollectionItem* x : items) push_back(x);
  }

 private:
  void Grow() {
    const uint32_t capacity = capacity_ * 2;
    auto more = std::make_unique<TParamCollectionItem*[]>(capacity);
    std::copy(begin(), end(), more.get());
    heap_ = std::move(more);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  TParamCollectionItem* one_ = nullptr;
  TParamCollectionItem** data_ = &one_;
  uint32_t size_ = 0, capacity_ = 1;
  std::unique_ptr<TParamCollectionItem*[]> heap_;
};

// The variables of one name, in the order of their bucket chain read backwards.
struct TParamNameEntry {
  std::string key;
  TParamItemList items;  // oldest first, newest last
  int32_t locals = 0;    // how many of them have the local flag
  uint64_t hash = 0;     // of key, ASCII case ignored
};

// Names (ASCII case ignored) to their entries: open addressing over the names' hashes, the
// entries kept in blocks and reused once their name is gone (with the room of their item
// lists), so a table emptied and filled again, as a loaded game does, allocates little and
// finds a name with about one memory access.
class TParamNameIndex {
 public:
  TParamNameIndex() = default;
  TParamNameIndex(const TParamNameIndex&) = delete;
  TParamNameIndex& operator=(const TParamNameIndex&) = delete;

  static uint64_t Hash(std::string_view name);
  TParamNameEntry* Find(std::string_view name) const;
  // The entry of the name, made (empty) when there is none.
  TParamNameEntry& FindOrAdd(std::string_view name) { return FindOrAdd(name, Hash(name)); }
  // The same with the name's hash already known.
  TParamNameEntry& FindOrAdd(std::string_view name, uint64_t hash);
  // Removes an entry of this index (its items already gone).
  void Erase(TParamNameEntry* e);
  // Room for count names in all without growing.
  void Reserve(size_t count);
  // Forgets every name at once; the entries are handed out again in the order of their
  // blocks, keeping the room of their keys and item lists.
  void Clear();
  size_t Size() const { return size_; }

 private:
  struct Slot {
    uint64_t hash;
    TParamNameEntry* entry;  // null: free
  };
  size_t Home(uint64_t hash) const { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_); }
  void Grow(size_t slots);
  TParamNameEntry* NewEntry();

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  int shift_ = 64;           // 64 - log2(slots_.size())
  size_t size_ = 0;
  struct Block {
    std::unique_ptr<TParamNameEntry[]> entries;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t block_ = 0, used_ = 0;  // the next entry never handed out since the last Clear
  std::vector<TParamNameEntry*> free_;
};

// Scope byte of a variable declaration.
enum class VarScope : uint8_t { Global = 0, AutoFree = 1, Local = 2, Status = 3 };

class TParamCollectionItem : public THashCollectionItem {
 public:
  explicit TParamCollectionItem(std::unique_ptr<TCustomParam> value);
  ~TParamCollectionItem() override;

  // The variable's value; its class fixes the variable's type. Never null.
  TCustomParam& Value() { return *value_; }
  const TCustomParam& Value() const { return *value_; }
  void SetValue(std::unique_ptr<TCustomParam> value);
  uint8_t ParamType() const { return value_->ParamType(); }

  // Checks the name: empty, containing a blank or starting with a digit raises
  // "\"name\"：..." (the bad-name message); otherwise stores and rehashes it.
  void SetName(const std::string& name) override;
  // The check of SetName alone.
  static void CheckName(std::string_view name);
  void Rehash() override;
  std::string DefaultDisplayName() const override { return "TParamCollectionItem"; }

  uint8_t Reserved() const { return reserved_; }
  void SetReserved(uint8_t v) { reserved_ = v; }
  bool IsStatus() const { return status_; }
  void SetStatus(bool v) { status_ = v; }
  // Call depth that created an auto-free or local variable; -1 for the others.
  int32_t LocalId() const { return localId_; }
  void SetLocalId(int32_t id);
  bool IsLocal() const { return local_; }
  void SetLocal(bool v);
  // One of the system variables: never deleted, saved or loaded by the table.
  bool IsSystem() const { return system_; }

 private:
  friend class TParamCollection;
  friend class ItemLink;

  std::unique_ptr<TCustomParam> value_;
  // The stored type of a value of one of the four plain element classes (exactly), which a
  // game load may reuse; -1 for any other value. Kept with the value, so that taking a
  // variable out reads nothing of its value.
  int8_t plainType_ = -1;
  void NotePlainType();
  uint8_t reserved_ = 0;
  bool status_ = false;
  int32_t localId_ = -1;
  bool local_ = false;
  bool system_ = false;
  // Bookkeeping of the table's indexes.
  TParamCollection* table_ = nullptr;
  TParamNameEntry* entry_ = nullptr;
  ItemLink::Token* token_ = nullptr;
};

// Values kept with the game record that other parts of the player own the meaning of.
struct TParamGlobals {
  int32_t textDelay = 50;  // @TextDelay
  std::string cursor;      // @Cursor
  std::string selStr;      // @SelStr
  int32_t selIndex = 0;    // @SelIndex
  std::string tempTarget;  // name of the variable @Temp stands for
};

// What a game record of an old version carries besides the variables.
struct TGameVarsExtras {
  bool hasHistoryFormat = false;         // versions 113..134
  std::array<int32_t, 6> historyFormat{};  // the default history format's six settings
};

class TParamCollection : public THashCollection {
 public:
  // The save version written by SaveGameVars' caller and understood by LoadGameVars.
  static constexpr int32_t kCurrentSaveVersion = 144;

  // Called as a table is created (the player's system variables: AddSystemVars); none when
  // null.
  using SystemFactory = void (*)(TParamCollection&);
  explicit TParamCollection(SystemFactory systemVars = nullptr);
  ~TParamCollection() override;

  TParamCollectionItem* Var(int i) const { return ItemAs<TParamCollectionItem>(i); }

  // Appends a system variable (the built-in ones come first, in their order).
  TParamCollectionItem* AddSystem(const std::string& name, std::unique_ptr<TCustomParam> value);
  int SystemCount() const { return systemCount_; }
  // What the system variables read and write through (not owned; null: the null host).
  void SetSystemHost(TScriptHost* host) { systemHost_ = host; }
  TScriptHost* SystemHost() const { return systemHost_; }

  // The lookup rule of the script: a local variable of the current local ID if one exists
  // (the newest), otherwise the oldest non-local variable of the name; -1 when none.
  int IndexOf(std::string_view name) const;
  TParamCollectionItem* FindVar(std::string_view name) const;
  // The newest variable of the name that is a local of the current local ID (local set) or
  // that is not a local (local clear).
  TParamCollectionItem* Find(std::string_view name, bool local) const;

  // An unnamed variable holding a fresh value of the type's class; null for a code above 4.
  TParamCollectionItem* Add(uint8_t type);
  // A new variable of the type with the checked name; when the name is refused nothing is
  // added and the failure propagates.
  TParamCollectionItem* AddNamed(uint8_t type, const std::string& name);

  // Steps 1-4 of a variable declaration: finds or creates the variable for the scope.
  // keepValue is set for an existing status variable (its initial value is not stored).
  struct Declared {
    TParamCollectionItem* var;
    bool keepValue;
  };
  Declared Declare(const std::string& name, uint8_t type, VarScope scope);
  // Step 5: stores value into var as the declared type (SetInt(AsInt) ...).
  static void StoreAs(TCustomParam& var, uint8_t type, const TCustomParam& value);

  // A free-standing copy (AssignAll) of the named variable's value; null when there is no
  // such variable; a reference variable raises "name:..." (the bad-variable message).
  std::unique_ptr<TCustomParam> GetCopy(std::string_view name) const;

  // Deletes a variable; system variables are refused (false).
  bool Delete(int i);
  bool Delete(TParamCollectionItem* var);
  // Deletes every variable with this local ID (auto-free and local alike).
  void DeleteLocal(int32_t id);
  // Lowers by one every local ID above id.
  void LowerLocalIdsAbove(int32_t id);
  // Deletes every variable that is neither system nor status; text delay 50, no cursor.
  void ClearVars();

  // The number of frames on the call stack; the engine sets it after every push and pop.
  int32_t CurrentLocalId() const { return currentLocalId_; }
  void SetCurrentLocalId(int32_t id) {
    if (id != currentLocalId_) Touch();
    currentLocalId_ = id;
  }

  // Moves whenever a name lookup could answer differently: a variable named, renamed or
  // deleted, its value replaced, a local flag or local ID changed, the current local ID
  // changed. Compiled expressions cache their lookups against it. Numbers are drawn from
  // one process-wide sequence, so no two tables (nor two tables at one address in turn)
  // ever show the same generation.
  uint64_t Generation() const { return generation_; }

  // Sets the target from the reference's name (FindVar); none raises "\"name\" ...".
  // When the found variable's value is a reference, its element index is taken over;
  // otherwise the element is 0.
  void ResolveReference(TParamVar& ref) const;
  // Targets the element of arrayName at the subscripts (row-major, last fastest).
  void ResolveElement(TParamVar& ref, std::string_view arrayName, const std::vector<int32_t>& subscripts) const;
  // The same for an array variable already found (arrayName is used in the messages).
  static void ResolveElement(TParamVar& ref, TParamCollectionItem& array, std::string_view arrayName,
                             const std::vector<int32_t>& subscripts);

  TParamGlobals& Globals() { return globals_; }
  const TParamGlobals& Globals() const { return globals_; }

  // Stored forms (script/paramstore.cpp).
  void SaveGameVars(TStream& stream);
  TGameVarsExtras LoadGameVars(TStream& stream, int32_t version);

  // Reads the same record as LoadGameVars, failing wherever it would fail, into no table:
  // a record that passes loads without error.
  static TGameVarsExtras CheckGameVars(TStream& stream, int32_t version);
  void SaveStatusVars(TStream& stream);
  void LoadStatusVars(TStream& stream);
  // Writes a variable record (without the type byte) / reads one into a new variable.
  static void SaveVarRecord(RecordWriter& w, const TParamCollectionItem& var);
  void LoadVarRecord(RecordReader& r);

  // Pushed variable sets.
  void PushVars(const std::vector<std::string>& names);
  void PopVars();
  int PushedCount() const { return static_cast<int>(pushed_.size()); }
  const TKoMemoryStream& Pushed(int i) const { return *pushed_[static_cast<size_t>(i)]; }
  void ClearPushed() { pushed_.clear(); }

 protected:
  std::unique_ptr<THashCollectionItem> NewItem() override;

 private:
  friend class TParamCollectionItem;
  TParamCollectionItem* Attach(std::unique_ptr<TParamCollectionItem> item);
  // The same for an item whose name's hash the caller has already.
  TParamCollectionItem* Attach(std::unique_ptr<TParamCollectionItem> item, uint64_t nameHash);
  void Index(TParamCollectionItem* item) { Index(item, TParamNameIndex::Hash(item->Name())); }
  void Index(TParamCollectionItem* item, uint64_t nameHash);
  void Unindex(TParamCollectionItem* item);
  const TParamNameEntry* Entry(std::string_view name) const;
  void OnLocalIdChange(int32_t from, int32_t to);
  // Variables written by the game or status record, newest first, a reference after the
  // candidate it refers to.
  std::vector<const TParamCollectionItem*> SaveOrder(bool status) const;
  static void SkipPushedSet(RecordReader& r);
  // What a game record's load reuses: the variables it replaces, by type code (plain values
  // of the four element classes only), and a value for the references it steps over.
  struct LoadPool {
    std::array<std::vector<std::unique_ptr<TParamCollectionItem>>, 5> items;
    std::unique_ptr<TCustomParam> reference;
  };
  // Deletes every variable that is neither system nor status, as deleting them one by one
  // would leave the table, handing the reusable ones to pool: links to them answer null.
  void TakeGameVars(LoadPool& pool);
  // A variable of a plain type (1..4) with the checked name, from pool when it holds one,
  // not yet in the table (its value as it was).
  std::unique_ptr<TParamCollectionItem> NewLoadItem(LoadPool& pool, uint8_t type, const std::string& name);
  // The game record's variables into table, or (table null) read and checked only.
  static TGameVarsExtras ReadGameVars(TParamCollection* table, TStream& stream, int32_t version);
  // The one reader of a variable record: into table, or (table null) checked only, failing
  // wherever reading into a table fails. pool supplies the variables (and the value a
  // reference stepped over is read into).
  static void ReadVarRecord(TParamCollection* table, RecordReader& r, LoadPool& pool);
  // Steps over a stored value of the type code, failing wherever reading it would.
  static void SkipVarValue(uint8_t type, RecordReader& r, LoadPool* pool);

  TParamNameIndex names_;
  int systemCount_ = 0;
  int32_t frameVarCount_ = 0;  // variables whose local ID is not -1
  int32_t currentLocalId_ = 0;
  static uint64_t NextGeneration();
  void Touch() {
    if (!touchDeferred_) generation_ = NextGeneration();
  }
  // Set while a game record loads: the generation moves once, when the load ends.
  bool touchDeferred_ = false;
  uint64_t generation_;
  TParamGlobals globals_;
  TScriptHost* systemHost_ = nullptr;
  std::vector<std::unique_ptr<TKoMemoryStream>> pushed_;
};

}  // namespace qubo
