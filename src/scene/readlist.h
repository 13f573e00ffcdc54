#pragma once
// The read state of messages: for each read key (the name of the script page a message came
// from) the pairs (sub-index, page index) of the message pages the player has read, and one
// pending mark that a message box sets when it shows a page and turns into a read pair once
// the page has been revealed to its end.
//
// Keys compare without regard to ASCII letter case, as page names do. Lookups and marks are
// hashed (no scan of a key's pairs); the pairs keep the order in which they were read, which
// is the order of the record.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qubo {

class RecordReader;
class RecordWriter;
class TRecordSync;

class TQuboRead {
 public:
  explicit TQuboRead(std::string key) : key_(std::move(key)) {}
  const std::string& Key() const { return key_; }
  int32_t Count() const { return static_cast<int32_t>(subs_.size()); }
  int32_t Sub(int32_t i) const { return subs_[static_cast<size_t>(i)]; }
  int32_t Page(int32_t i) const { return pages_[static_cast<size_t>(i)]; }
  bool Has(int32_t sub, int32_t page) const { return set_.Contains(Pair(sub, page)); }
  // Appends the pair unless it is already there; true when it was added.
  bool Add(int32_t sub, int32_t page);

 private:
  // The list reads and writes the entries' records.
  friend class TQuboReadList;

  static uint64_t Pair(int32_t sub, int32_t page) {
    return (uint64_t{static_cast<uint32_t>(sub)} << 32) | static_cast<uint32_t>(page);
  }
  // An open-addressed set of the pairs (linear probing, at most half full).
  class TPairSet {
   public:
    bool Contains(uint64_t v) const;
    // True when v was not there.
    bool Insert(uint64_t v);
    void Reserve(size_t n);

   private:
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    size_t Slot(uint64_t v) const { return static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> shift_); }
    void Grow(size_t capacity);
    std::vector<uint64_t> slots_;
    int shift_ = 64;
    size_t size_ = 0;
    bool hasEmptyValue_ = false;  // the pair (-1, -1), which is the empty marker
  };

  std::string key_;
  std::vector<int32_t> subs_, pages_;
  TPairSet set_;
};

struct TReadMark {
  std::string key;
  int32_t sub = 0;
  int32_t page = 0;
  std::string box;  // the name of the message box that set it
};

class TQuboReadList {
 public:
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  const TQuboRead& Entry(int32_t i) const { return *entries_[static_cast<size_t>(i)]; }
  const TQuboRead* Find(std::string_view key) const;

  bool IsRead(std::string_view key, int32_t sub, int32_t page) const;
  void SetPending(const std::string& boxName, const std::string& key, int32_t page, int32_t sub);
  // The pending mark set by the box of that name (exact) becomes a read pair; other boxes'
  // marks stay.
  void MarkPendingRead(std::string_view boxName);
  // Adds a read pair directly.
  void MarkRead(const std::string& key, int32_t sub, int32_t page);
  // The mark; it is pending while its key is not empty.
  const TReadMark& Pending() const { return pending_; }
  // Empties the list and drops the pending mark.
  void Clear();

  // The record: the entries (each its key and its pairs in two columns, subs then pages) and
  // the pending mark. Below version 100 the record is absent and reading only empties the
  // list. Reading, a key or a pair stored twice is kept once; a damaged record (short, or a
  // count beyond the bytes left) raises FormatError and leaves the list as it was.
  void Sync(TRecordSync& s);
  void SaveToStream(RecordWriter& w) const;
  void LoadFromStream(RecordReader& r, int32_t version);

 private:
  // Hashing and equality of keys without regard to ASCII letter case, double-byte aware, over
  // views (no lower-cased copy per lookup).
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  TQuboRead& FindOrAdd(const std::string& key);
  std::vector<std::unique_ptr<TQuboRead>> entries_;
  // Keys view the entries' own keys.
  std::unordered_map<std::string_view, TQuboRead*, KeyHash, KeyEqual> index_;
  TReadMark pending_;
};

}  // namespace qubo
