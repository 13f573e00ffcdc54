#pragma once
// One walk over a stored record's fields, in both directions: a record type lists its fields
// once, in record order, each with the version that brought it, and the same code writes the
// record, reads it into the fields, or checks it without changing anything.
//
//   void TThing::Sync(TRecordSync& s) {
//     s.I32(left_);
//     s.I32(subPriority_, After(103));  // stored from version 104 on
//     s.String(tag_, Since(120));
//   }
//
// Writing writes every field (a gate only tells a reader whether an older record has it).
// Reading reads a field only when the stored version has it; a field the record lacks keeps
// its value. Checking reads every field the version has, failing exactly where reading
// fails, into nothing: the fields keep their values. Counts are bounded by the reader's own
// checks (RecordReader::Count).

#include <cstdint>
#include <limits>
#include <string>

#include "support/record.h"

namespace qubo {

// The first version a field is stored in.
struct RecordGate {
  int32_t first = std::numeric_limits<int32_t>::min();
};
// Stored in version v and later ("version >= v").
constexpr RecordGate Since(int32_t v) { return RecordGate{v}; }
// Stored in the versions after v ("version > v").
constexpr RecordGate After(int32_t v) { return RecordGate{v + 1}; }

class TRecordSync {
 public:
  enum class Direction { Write, Read, Check };
  // The version to read a record with that has no versioned fields.
  static constexpr int32_t kUnversioned = std::numeric_limits<int32_t>::max();

  // Writing into w.
  explicit TRecordSync(RecordWriter& w) : w_(&w), direction_(Direction::Write) {}
  // Writing into w a record of an older version: the fields of later gates are left out.
  TRecordSync(RecordWriter& w, int32_t version) : w_(&w), direction_(Direction::Write), version_(version) {}
  // Reading (or, with Direction::Check, checking) a record of the stored version from r.
  TRecordSync(RecordReader& r, int32_t version, Direction direction = Direction::Read)
      : r_(&r), direction_(direction == Direction::Write ? Direction::Read : direction), version_(version) {}

  Direction GetDirection() const { return direction_; }
  bool Writing() const { return direction_ == Direction::Write; }
  // Reading or checking: bytes come from a record.
  bool FromRecord() const { return direction_ != Direction::Write; }
  // Reading into the fields (not checking).
  bool Reading() const { return direction_ == Direction::Read; }
  bool Checking() const { return direction_ == Direction::Check; }
  // The stored version; writing, the one written (the newest there is unless given).
  int32_t Version() const { return version_; }
  // The record holds the fields of this gate (always so when writing).
  bool Has(RecordGate gate) const { return version_ >= gate.first; }

  RecordReader& Reader() { return *r_; }
  RecordWriter& Writer() { return *w_; }

  void I32(int32_t& v, RecordGate gate = {}) {
    if (!Has(gate)) return;
    if (Writing()) return w_->I32(v);
    const int32_t x = r_->I32();
    if (Reading()) v = x;
  }
  void U8(uint8_t& v, RecordGate gate = {}) {
    if (!Has(gate)) return;
    if (Writing()) return w_->U8(v);
    const uint8_t x = r_->U8();
    if (Reading()) v = x;
  }
  // One byte; any value other than 0 reads as true.
  void Bool(bool& v, RecordGate gate = {}) {
    if (!Has(gate)) return;
    if (Writing()) return w_->Bool(v);
    const bool x = r_->Bool();
    if (Reading()) v = x;
  }
  void String(std::string& v, RecordGate gate = {}) {
    if (!Has(gate)) return;
    if (Writing()) return w_->String(v);
    if (Reading()) {
      v = r_->String();
    } else {
      r_->SkipString();
    }
  }
  // A 10-byte extended real.
  void Extended(double& v, RecordGate gate = {}) {
    if (!Has(gate)) return;
    if (Writing()) return w_->Extended(v);
    const double x = r_->Extended();
    if (Reading()) v = x;
  }
  // The same for a long double kept at the 64-bit precision the record holds.
  void Extended(long double& v, RecordGate gate = {}) {
    if (!Has(gate)) return;
    if (Writing()) return w_->ExtendedRaw(LongDoubleToExtended(v));
    const long double x = ExtendedToLongDouble(r_->ExtendedRaw());
    if (Reading()) v = x;
  }
  // Bytes stored as they are (n of them).
  void Bytes(void* data, int64_t n, RecordGate gate = {});

  // A field that reading a record without it sets to a given value (instead of keeping the
  // field's own).
  void I32(int32_t& v, RecordGate gate, int32_t absent) {
    if (Reading() && !Has(gate)) v = absent;
    I32(v, gate);
  }
  void Bool(bool& v, RecordGate gate, bool absent) {
    if (Reading() && !Has(gate)) v = absent;
    Bool(v, gate);
  }

  // An element count: writing writes n and answers it; from a record, answers the stored
  // count, checked against the bytes left (each element takes at least minElementSize).
  int32_t Count(int32_t n, int64_t minElementSize, RecordGate gate = {}) {
    if (!Has(gate)) return 0;
    if (Writing()) {
      w_->I32(n);
      return n;
    }
    return r_->Count(minElementSize);
  }

  // A field whose stored value the walk itself needs (a length, a type byte) in every
  // direction: writing writes v and answers it; from a record, answers what is stored, checking
  // included.
  int32_t I32Value(int32_t v) {
    if (Writing()) {
      w_->I32(v);
      return v;
    }
    return r_->I32();
  }
  uint8_t U8Value(uint8_t v) {
    if (Writing()) {
      w_->U8(v);
      return v;
    }
    return r_->U8();
  }

  // Several fields of the same gate, in order.
  template <class... Fields>
  void I32s(RecordGate gate, Fields&... fields) {
    (I32(fields, gate), ...);
  }

 private:
  RecordReader* r_ = nullptr;
  RecordWriter* w_ = nullptr;
  Direction direction_;
  int32_t version_ = std::numeric_limits<int32_t>::max();
};

}  // namespace qubo
