// The read state of message pages: marks, lookups without regard to case, and the record
// with its old versions and damaged forms.

#include <gtest/gtest.h>

#include "scene/readlist.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace qubo {
namespace {

std::vector<uint8_t> Save(const TQuboReadList& list) {
  TKoMemoryStream s;
  RecordWriter w(s);
  list.SaveToStream(w);
  return s.Bytes();
}

void Load(TQuboReadList& list, const std::vector<uint8_t>& bytes, int32_t version) {
  TKoMemoryStream s(bytes);
  RecordReader r(s);
  list.LoadFromStream(r, version);
}

// Checks a record against the list's walk; answers the bytes left behind it.
int64_t Check(TQuboReadList& list, const std::vector<uint8_t>& bytes, int32_t version) {
  TKoMemoryStream s(bytes);
  RecordReader r(s);
  TRecordSync sync(r, version, TRecordSync::Direction::Check);
  list.Sync(sync);
  return s.Remaining();
}

TEST(ReadList, PendingMarkBecomesReadOnlyForTheBoxThatSetIt) {
  TQuboReadList list;
  list.SetPending("mes1", "start.qsb", 2, 7);
  EXPECT_FALSE(list.IsRead("start.qsb", 7, 2));
  list.MarkPendingRead("mes2");  // another box: the mark stays
  EXPECT_FALSE(list.IsRead("start.qsb", 7, 2));
  EXPECT_EQ(list.Pending().box, "mes1");
  list.MarkPendingRead("mes1");
  EXPECT_TRUE(list.IsRead("START.QSB", 7, 2));  // keys ignore ASCII case
  EXPECT_FALSE(list.IsRead("start.qsb", 2, 7));  // (sub, page) is an ordered pair
  EXPECT_TRUE(list.Pending().key.empty());
  list.MarkPendingRead("mes1");  // nothing pending any more
  // Marking the same pair again adds nothing.
  list.SetPending("mes1", "Start.qsb", 2, 7);
  list.MarkPendingRead("mes1");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Entry(0).Count(), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.IsRead("start.qsb", 7, 2));
}

TEST(ReadList, DoubleByteKeysFoldOnlyTheirSingleByteLetters) {
  TQuboReadList list;
  // "ア" is 0x83 0x41: its trail byte is an 'A' that must not be folded.
  list.MarkRead("\x83\x41x.qsb", 1, 0);
  EXPECT_TRUE(list.IsRead("\x83\x41X.QSB", 1, 0));
  EXPECT_FALSE(list.IsRead("\x83\x61x.qsb", 1, 0));
}

TEST(ReadListRecord, RoundTripIsByteExactAndKeepsTheMark) {
  TQuboReadList list;
  list.MarkRead("a.qsb", 1, 0);
  list.MarkRead("a.qsb", 1, 1);
  list.MarkRead("b.qsb", 4, 2);
  list.SetPending("box", "c.qsb", 3, 9);
  const std::vector<uint8_t> bytes = Save(list);
  // count, "a.qsb" with 2 pairs in columns, "b.qsb" with 1, then the mark.
  const std::vector<uint8_t> expected = {
      2, 0, 0, 0, 5, 0, 0, 0, 'a', '.', 'q', 's', 'b', 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
      5, 0, 0, 0, 'b', '.', 'q', 's', 'b', 1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
      5, 0, 0, 0, 'c', '.', 'q', 's', 'b', 9, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 'b', 'o', 'x'};
  EXPECT_EQ(bytes, expected);
  TQuboReadList back;
  Load(back, bytes, 100);
  EXPECT_EQ(Save(back), bytes);
  EXPECT_TRUE(back.IsRead("a.qsb", 1, 1));
  back.MarkPendingRead("box");
  EXPECT_TRUE(back.IsRead("c.qsb", 9, 3));
}

TEST(ReadListRecord, BelowVersion100OnlyEmpties) {
  TQuboReadList list;
  list.MarkRead("a.qsb", 1, 0);
  Load(list, {0xFF, 0xFF}, 99);  // nothing is read
  EXPECT_EQ(list.Count(), 0);
}

TEST(ReadListRecord, DuplicateKeysAndPairsMerge) {
  TKoMemoryStream s;
  RecordWriter w(s);
  w.I32(2);
  for (const char* key : {"a.qsb", "A.QSB"}) {
    w.String(key);
    w.I32(2);
    w.I32(1), w.I32(1);  // the same sub twice
    w.I32(0), w.I32(0);  // and the same page: one pair
  }
  w.String(""), w.I32(0), w.I32(0), w.String("");
  TQuboReadList list;
  Load(list, s.Bytes(), 120);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Entry(0).Count(), 1);
}

TEST(ReadListRecord, DamagedRecordsRaiseAndKeepTheList) {
  TQuboReadList good;
  good.MarkRead("a.qsb", 1, 0);
  good.MarkRead("b.qsb", 2, 3);
  good.SetPending("box", "c.qsb", 0, 0);
  const std::vector<uint8_t> bytes = Save(good);

  std::vector<std::vector<uint8_t>> hostile;
  for (size_t cut : {size_t{0}, size_t{3}, size_t{10}, size_t{20}, bytes.size() - 1}) {
    hostile.emplace_back(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
  }
  hostile.push_back({0xFF, 0xFF, 0xFF, 0x7F});                                       // huge entry count
  hostile.push_back({0xFF, 0xFF, 0xFF, 0xFF});                                       // negative entry count
  hostile.push_back({1, 0, 0, 0, 1, 0, 0, 0, 'a', 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0});  // huge pair count
  for (const auto& h : hostile) {
    TQuboReadList list;
    list.MarkRead("keep.qsb", 5, 6);
    EXPECT_THROW(Load(list, h, 100), FormatError) << h.size();
    EXPECT_THROW(Check(list, h, 100), FormatError) << h.size();  // where reading fails
    EXPECT_TRUE(list.IsRead("keep.qsb", 5, 6));
    EXPECT_EQ(list.Count(), 1);
  }
  // Checking the whole record reads every byte and changes nothing.
  TQuboReadList list;
  list.MarkRead("keep.qsb", 5, 6);
  const std::vector<uint8_t> before = Save(list);
  EXPECT_EQ(Check(list, bytes, 100), 0);
  EXPECT_EQ(Save(list), before);
}

}  // namespace
}  // namespace qubo
