// Stored table sets: round trips of game and status sets, and damaged sets that must be
// refused without changing the tables.

#include <gtest/gtest.h>

#include "data/dbs.h"
#include "support/errors.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using testkit::Bytes;

// Writes the manager's tables into a fresh in-memory stream and returns its bytes. The flag picks
// the set: false writes the game tables, true the status tables.
std::vector<uint8_t> Save(const TDBManager& m, bool status) {
  TKoMemoryStream s;
  m.SaveTables(s, status);
  return s.Bytes();
}

// Reads a set back through LoadTables from a stream over the given bytes. The flag must match the
// one the bytes were saved with.
void Load(TDBManager& m, const std::vector<uint8_t>& bytes, bool status) {
  TKoMemoryStream s(bytes);
  m.LoadTables(s, status);
}

// Two game tables (one with records of every type) and a status table.
void Fill(TDBManager& m) {
  // CreateTable makes the new table the active one, which is why each Active() call below reaches
  // the table just created. Fill therefore ends with g2 active.
  m.CreateTable("g1", false);
  // The first TSV line names each field and its type, with 6 as the size of the string field; the
  // two lines after it become records 0 and 1.
  m.Active()->LoadTsv({"i int\tf float\tb bool\ts str 6", "1\t2.5\tTRUE\t\x82\xA0x", "-7\t1e300\tFALSE\tabcdef"});
  // Record 0 is made current so that the stored current record can be checked after the round
  // trip.
  m.Active()->SetRecNo(0);
  m.CreateTable("st", true);
  m.Active()->AddField("n", DB_INT, 0);
  m.Active()->Append();
  m.CreateTable("g2", false);
}

// A game set replaces only the game tables: st2 survives, old goes, and g1 and g2 arrive, giving a
// count of 3. The active table is found again by its stored name. A status set then swaps st2 for
// st and leaves the game tables alone.
TEST(DBStore, GameSetRoundTripsAndLeavesStatusTables) {
  TDBManager a;
  Fill(a);
  // Fill left g2 active, so g1 is chosen here to prove that the active name is stored.
  a.SetActive("g1");
  const auto game = Save(a, false);
  const auto status = Save(a, true);

  TDBManager b;
  b.CreateTable("st2", true);
  b.CreateTable("old", false);
  Load(b, game, false);
  ASSERT_EQ(b.Count(), 3);
  EXPECT_EQ(b.Table(0)->Name(), "st2");  // the status table stays
  EXPECT_EQ(b.FindTable("old"), -1);
  ASSERT_NE(b.Active(), nullptr);
  EXPECT_EQ(b.Active()->Name(), "g1");
  EXPECT_EQ(b.Active()->RecNo(), 0);
  EXPECT_EQ(Save(b, false), game);  // byte for byte

  std::string s;
  b.Active()->GetStr(1, 1, s);
  // The float field of the second record reads back as 1E300, so a very large double keeps its
  // value through the stored form.
  EXPECT_EQ(s, "1E300");

  Load(b, status, true);
  ASSERT_EQ(b.Count(), 3);
  EXPECT_EQ(b.FindTable("st2"), -1);
  EXPECT_EQ(b.Active()->Name(), "st");  // the last status table read
  EXPECT_EQ(Save(b, true), status);
}

TEST(DBStore, EmptySetsAndAnActiveNameThatIsGone) {
  TDBManager m;
  const auto empty = Save(m, false);
  // An empty set is three 32-bit values: the leading 100 that every set here starts with, a table
  // count of 0, and an empty active name.
  EXPECT_EQ(empty, (Bytes{}.i32(100).i32(0).i32(0).b));
  m.CreateTable("s", true);
  // An active name that matches no loaded table leaves no active table, and the status table s is
  // untouched.
  Load(m, Bytes{}.i32(100).i32(0).str("nothere").b, false);
  EXPECT_EQ(m.Active(), nullptr);
  EXPECT_EQ(m.Count(), 1);
  // A status set with no tables removes the status table s.
  Load(m, Bytes{}.i32(100).i32(0).b, true);
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.Active(), nullptr);
}

// One stored table: name, status, fields, records, current record.
Bytes OneTable(int32_t fieldSize, uint8_t type, int32_t count, int32_t current, int extraRecordBytes = 0) {
  // Layout: the leading 100, a table count of 1, a kind byte, the name, a status byte, one field
  // (size, name, type byte), the record count, the record bytes, the current record and the set's
  // active name.
  Bytes b;
  b.i32(100).i32(1).u8(0).str("t").u8(0).i32(1).i32(fieldSize).str("f").u8(type).i32(count);
  // The bound is computed in 64 bits, so count times size cannot overflow. The 4096-byte cap keeps
  // huge claimed counts from building huge buffers, and loading must then notice that the bytes
  // run short.
  for (int64_t k = 0; k < int64_t{count} * (fieldSize > 0 ? fieldSize : 0) + extraRecordBytes && k < 4096; ++k) b.u8(0);
  b.i32(current).str("t");
  return b;
}

TEST(DBStore, HostileSetsAreRefusedAndChangeNothing) {
  // The well-formed base reads.
  {
    TDBManager m;
    // With two 4-byte integer records, current index 1 is the last valid record.
    Load(m, OneTable(4, DB_INT, 2, 1).b, false);
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Active()->RecordCount(), 2);
  }
  // From these cases: an integer field must be 4 bytes, a real field not 4, flag and string fields
  // above 0 bytes, and the current record between -1 and count - 1. Field names must differ even
  // when only case differs.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"integer field of 5 bytes", OneTable(5, DB_INT, 1, 0).b},
      {"real field of 4 bytes", OneTable(4, DB_FLOAT, 1, 0).b},
      {"flag field of 0 bytes", OneTable(0, DB_BOOL, 1, 0).b},
      {"string field of 0 bytes", OneTable(0, DB_STR, 0, -1).b},
      {"string field of negative size", OneTable(-3, DB_STR, 0, -1).b},
      {"unknown type", OneTable(4, 9, 1, 0).b},
      {"current past the end", OneTable(4, DB_INT, 2, 2).b},
      {"current below -1", OneTable(4, DB_INT, 2, -2).b},
      {"huge record count", OneTable(4, DB_INT, 0x7FFFFFFF, 0).b},
      {"negative record count", OneTable(4, DB_INT, -1, -1).b},
      {"huge table count", Bytes{}.i32(100).i32(0x40000000).b},
      {"negative table count", Bytes{}.i32(100).i32(-1).b},
      {"unknown kind", Bytes{}.i32(100).i32(1).u8(1).str("t").u8(0).i32(0).i32(0).i32(-1).str("").b},
      {"huge field count", Bytes{}.i32(100).i32(1).u8(0).str("t").u8(0).i32(0x10000000).i32(0).i32(-1).b},
      {"duplicate field names",
       Bytes{}.i32(100).i32(1).u8(0).str("t").u8(0).i32(2).i32(1).str("a").u8(DB_BOOL).i32(1).str("A").u8(DB_BOOL)
           .i32(0).i32(-1).str("").b},
      {"string field beyond the record bound", OneTable(kDBMaxRecordSize + 1, DB_STR, 0, -1).b},
      {"fieldless records beyond the bound", OneTable(0, 0, 0, 0).b},
  };
  // The fieldless case: no fields and a record count above the bound.
  cases[16].bytes = Bytes{}.i32(100).i32(1).u8(0).str("t").u8(0).i32(0).i32(kDBMaxRecords + 1).i32(-1).str("").b;
  // Each target holds one game table with one field. After each FormatError its count, name and
  // active index must be unchanged, which shows that a set is fully checked before any table is
  // replaced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDBManager m;
    m.CreateTable("keep", false);
    m.Active()->AddField("k", DB_INT, 0);
    EXPECT_THROW(Load(m, c.bytes, false), FormatError);
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Table(0)->Name(), "keep");
    EXPECT_EQ(m.ActiveIndex(), 0);
  }
}

// Every prefix shorter than the whole set, including the empty one at n = 0, must be refused and
// must leave the one table in place.
TEST(DBStore, TruncationAtEveryOffsetIsRefused) {
  TDBManager a;
  Fill(a);
  const auto game = Save(a, false);
  for (size_t n = 0; n < game.size(); ++n) {
    TDBManager m;
    m.CreateTable("keep", false);
    std::vector<uint8_t> cut(game.begin(), game.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(Load(m, cut, false), FormatError) << n;
    EXPECT_EQ(m.Count(), 1) << n;
  }
}

// Checking a set reads it as loading does (each field checked, the records stepped over),
// failing wherever loading fails.
TEST(DBStore, CheckingFailsWhereLoadingFails) {
  // CheckTables is static and needs no manager. The lambda returns how far the check read, so a
  // complete set must end exactly at its size.
  auto check = [](const std::vector<uint8_t>& bytes, bool status) {
    TKoMemoryStream s(bytes);
    TDBManager::CheckTables(s, status);
    return s.GetPosition();
  };
  TDBManager a;
  Fill(a);
  const auto game = Save(a, false);
  const auto status = Save(a, true);
  EXPECT_EQ(check(game, false), static_cast<int64_t>(game.size()));
  EXPECT_EQ(check(status, true), static_cast<int64_t>(status.size()));
  for (size_t n = 0; n < game.size(); ++n) {
    EXPECT_THROW(check(std::vector<uint8_t>(game.begin(), game.begin() + static_cast<std::ptrdiff_t>(n)), false),
                 FormatError)
        << n;
  }
  // A sample of the refused sets above; each must also fail when only checked.
  const std::vector<uint8_t> damaged[] = {
      OneTable(5, DB_INT, 1, 0).b,
      OneTable(4, DB_INT, 2, 2).b,
      OneTable(4, DB_INT, 0x7FFFFFFF, 0).b,
      Bytes{}.i32(100).i32(1).u8(1).str("t").u8(0).i32(0).i32(0).i32(-1).str("").b,
      Bytes{}.i32(100).i32(1).u8(0).str("t").u8(0).i32(2).i32(1).str("a").u8(DB_BOOL).i32(1).str("A").u8(DB_BOOL)
          .i32(0).i32(-1).str("").b,
      Bytes{}.i32(100).i32(1).u8(0).str("t").u8(0).i32(0).i32(kDBMaxRecords + 1).i32(-1).str("").b,
  };
  for (size_t i = 0; i < std::size(damaged); ++i) {
    EXPECT_THROW(check(damaged[i], false), FormatError) << i;
  }
}

// The string field is 3 bytes and the three stored bytes fill it with no terminator. GetStr must
// still succeed and stop at the field's size.
TEST(DBStore, StoredStringsWithoutTerminatorStopAtTheField) {
  TDBManager m;
  Load(m,
       Bytes{}.i32(100).i32(1).u8(0).str("t").u8(0).i32(1).i32(3).str("s").u8(DB_STR).i32(1).raw("abc").i32(0).str("t").b,
       false);
  std::string s;
  ASSERT_TRUE(m.Active()->GetStr(0, 0, s));
  EXPECT_EQ(s, "abc");
}

}  // namespace
}  // namespace qubo
