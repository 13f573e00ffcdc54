/*
 * Tests TRecordSync, which runs one Sync method over a record as a write, a read or a check.
 * Sample has fields guarded by Since and After versions, an extended real and a counted list, and
 * Written encodes it. The tests decode bytes stored at various versions, run reading and checking
 * side by side over cut input, and feed counts larger than the bytes left.
 */
#include "support/recordsync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/errors.h"
#include "support/extended.h"
#include "support/stream.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using testkit::Bytes;

// The 10 bytes of an extended real.
std::string Ext(double v) {
  // The 10 bytes Extended writes for v, so expected byte strings can include them.
  const Extended80 e = DoubleToExtended(v);
  return std::string(e.begin(), e.end());
}

// A record with fields of several versions and a list, walked once in each direction.
struct Sample {
  int32_t a = 1;
  std::string name = "n";
  bool flag = false;
  int32_t since110 = 2, after110 = 3;
  uint8_t b = 4;
  double real = 0.5;
  std::vector<int32_t> list;

  void Sync(TRecordSync& s) {
    s.I32(a);
    s.String(name);
    s.Bool(flag, Since(105));
    s.I32(since110, Since(110));
    s.I32(after110, After(110));
    s.U8(b);
    s.Extended(real, Since(120));
    // When writing, Count stores the list size; when reading, it returns the stored count. The
    // test with large counts shows that a count needing more bytes than remain throws before the
    // list is resized.
    const int32_t n = s.Count(static_cast<int32_t>(list.size()), 4);
    if (s.Reading()) list.assign(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
      int32_t scratch = 0;
      // When checking, each value goes into scratch, so the record stays unchanged and the list,
      // which is not resized when checking, is never indexed.
      s.I32(s.Checking() ? scratch : list[static_cast<size_t>(i)]);
    }
  }
};

std::vector<uint8_t> Written(Sample v) {
  TKoMemoryStream m;
  RecordWriter w(m);
  TRecordSync s(w);
  v.Sync(s);
  return m.Bytes();
}

// The cases show that a Since(n) field is read when the stored version is at least n, and an
// After(110) field only above 110. Fields that are not read keep their defaults, and the list is
// reset from the stored count.
TEST(RecordSync, WritesEveryFieldInOrderAndReadsOnlyThoseOfTheStoredVersion) {
  Sample full;
  full.a = -7, full.name = "abc", full.flag = true, full.since110 = 10, full.after110 = 11, full.b = 200;
  full.real = 2.25;
  full.list = {5, 6};
  EXPECT_EQ(Written(full), Bytes().i32(-7).str("abc").u8(1).i32(10).i32(11).u8(200).raw(Ext(2.25)).i32(2).i32(5).i32(6).b);

  struct Case {
    int32_t version;
    std::vector<uint8_t> bytes;
    bool flag;
    int32_t since110, after110;
    double real;
  };
  const Case cases[] = {
      {104, Bytes().i32(-7).str("abc").u8(200).i32(0).b, false, 2, 3, 0.5},
      {105, Bytes().i32(-7).str("abc").u8(1).u8(200).i32(0).b, true, 2, 3, 0.5},
      {110, Bytes().i32(-7).str("abc").u8(1).i32(10).u8(200).i32(0).b, true, 10, 3, 0.5},
      {111, Bytes().i32(-7).str("abc").u8(1).i32(10).i32(11).u8(200).i32(0).b, true, 10, 11, 0.5},
      {120, Bytes().i32(-7).str("abc").u8(1).i32(10).i32(11).u8(200).raw(Ext(2.25)).i32(1).i32(9).b, true, 10, 11, 2.25},
  };
  for (const Case& c : cases) {
    Sample v;
    v.list = {1, 2, 3};
    TKoMemoryStream m(c.bytes);
    RecordReader r(m);
    TRecordSync s(r, c.version);
    v.Sync(s);
    EXPECT_EQ(m.Remaining(), 0) << c.version;
    EXPECT_EQ(v.a, -7) << c.version;
    EXPECT_EQ(v.name, "abc") << c.version;
    EXPECT_EQ(v.flag, c.flag) << c.version;
    EXPECT_EQ(v.since110, c.since110) << c.version;
    EXPECT_EQ(v.after110, c.after110) << c.version;
    EXPECT_EQ(v.b, 200) << c.version;
    EXPECT_EQ(v.real, c.real) << c.version;
    EXPECT_EQ(v.list, c.version >= 120 ? std::vector<int32_t>{9} : std::vector<int32_t>{}) << c.version;
  }
}

TEST(RecordSync, CheckingReadsAsReadingDoesButChangesNothing) {
  Sample stored;
  stored.a = 9, stored.name = "stored", stored.list = {1, 2, 3};
  const std::vector<uint8_t> bytes = Written(stored);
  // Every cut fails in both directions at the same place; the whole record passes both.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    Sample read, checked;
    TKoMemoryStream rm(part), cm(part);
    RecordReader rr(rm), cr(cm);
    TRecordSync rs(rr, 200), cs(cr, 200, TRecordSync::Direction::Check);
    bool readFailed = false, checkFailed = false;
    try {
      read.Sync(rs);
    } catch (const FormatError&) {
      readFailed = true;
    }
    try {
      checked.Sync(cs);
    } catch (const FormatError&) {
      checkFailed = true;
    }
    EXPECT_EQ(checkFailed, readFailed) << cut;
    EXPECT_EQ(readFailed, cut < bytes.size()) << cut;
    EXPECT_EQ(cm.GetPosition(), rm.GetPosition()) << cut;
    EXPECT_EQ(checked.a, 1) << cut;
    EXPECT_EQ(checked.name, "n") << cut;
    EXPECT_TRUE(checked.list.empty()) << cut;
  }
}

TEST(RecordSync, ACountBeyondTheBytesFailsBeforeAnythingIsMade) {
  // -1, 3 and the largest int32 are all more than the two elements present; each must throw and
  // leave the list empty.
  for (int32_t count : {-1, 3, 0x7FFFFFFF}) {
    TKoMemoryStream m(Bytes().i32(5).str("").u8(0).i32(0).i32(0).u8(0).raw(Ext(0)).i32(count).i32(1).i32(2).b);
    RecordReader r(m);
    TRecordSync s(r, 200);
    Sample v;
    EXPECT_THROW(v.Sync(s), FormatError) << count;
    EXPECT_TRUE(v.list.empty()) << count;
  }
}

}  // namespace
}  // namespace qubo
