#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "script/messages.h"
#include "script/paramcollection.h"
#include "script/paramvar.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/stream.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using testkit::Bytes;

void AddSystemVars(TParamCollection& t) {
  t.AddSystem("@Pi", NewParam(PT_FLOAT))->Value().SetFloat(3.25L);
  t.AddSystem("@Count", NewParam(PT_INT));
}

// The variable record of an integer scalar, with its type byte.
Bytes& IntRecord(Bytes& b, const std::string& name, int32_t value, int32_t localId = -1, uint8_t local = 0) {
  return b.u8(PT_INT).str(name).i32(0).i32(1).i32(value).u8(0).u8(0).i32(localId).u8(local);
}

// A table with one variable of every kind the record holds.
void Fill(TParamCollection& t) {
  t.SetCurrentLocalId(2);
  t.Declare("i", PT_INT, VarScope::Global).var->Value().SetInt(-7);
  auto* f = t.Declare("f", PT_FLOAT, VarScope::AutoFree).var;
  f->Value().SetDims({2});
  f->Value().SetFloatAt(1, 0.1L);
  t.Declare("b", PT_BOOL, VarScope::Local).var->Value().SetBool(true);
  auto* s = t.Declare("s", PT_STR, VarScope::Global).var;
  s->Value().SetDims({2, 2});
  s->Value().SetStrAt(3, "\x83\x41\x5C");
  s->SetReserved(9);
  t.Declare("keep", PT_INT, VarScope::Status).var->Value().SetInt(11);
  t.Globals() = {33, "cursor", "sel", 4, "i"};
}

std::vector<uint8_t> SaveGame(TParamCollection& t) {
  TKoMemoryStream s;
  t.SaveGameVars(s);
  return s.Bytes();
}

void LoadGame(TParamCollection& t, const std::vector<uint8_t>& bytes, int32_t version,
              TGameVarsExtras* extras = nullptr) {
  TKoMemoryStream s(bytes);
  TGameVarsExtras e = t.LoadGameVars(s, version);
  EXPECT_EQ(s.Remaining(), 0);
  if (extras) *extras = e;
}

std::vector<std::string> Names(const TParamCollection& t) {
  std::vector<std::string> out;
  for (int i = t.SystemCount(); i < t.Count(); ++i) out.push_back(t.Var(i)->Name());
  return out;
}

void ExpectConsistent(const TParamCollection& t) {
  for (int i = 0; i < t.Count(); ++i) {
    EXPECT_EQ(t.Var(i)->CachedIndex(), i);
    EXPECT_FALSE(t.Var(i)->Name().empty()) << i;
  }
}

TEST(ParamStore, GameRecordRoundTripsNewestFirst) {
  TParamCollection a;
  AddSystemVars(a);
  Fill(a);
  a.PushVars({"i", "s"});
  const auto bytes = SaveGame(a);

  TParamCollection b;
  AddSystemVars(b);
  b.Declare("gone", PT_INT, VarScope::Global);
  LoadGame(b, bytes, TParamCollection::kCurrentSaveVersion);
  EXPECT_EQ(Names(b), (std::vector<std::string>{"s", "b", "f", "i"}));  // newest first, appended in that order
  EXPECT_EQ(b.Count(), 6);
  // Saved again, the order is reversed (loading appended the newest first); a second round
  // gives the first bytes back.
  TParamCollection c;
  AddSystemVars(c);
  LoadGame(c, SaveGame(b), TParamCollection::kCurrentSaveVersion);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"i", "f", "b", "s"}));
  EXPECT_EQ(SaveGame(c), bytes);
  b.SetCurrentLocalId(2);
  EXPECT_EQ(b.FindVar("s")->Value().GetStrAt(3), "\x83\x41\x5C");
  EXPECT_EQ(b.FindVar("s")->Reserved(), 9);
  EXPECT_EQ(b.FindVar("f")->Value().GetFloatAt(1), 0.1L);
  EXPECT_EQ(b.FindVar("f")->LocalId(), 2);
  EXPECT_TRUE(b.FindVar("b")->IsLocal());
  EXPECT_EQ(b.Globals().textDelay, 33);
  EXPECT_EQ(b.Globals().tempTarget, "i");
  EXPECT_EQ(b.PushedCount(), 1);
  EXPECT_EQ(b.Pushed(0).Bytes(), a.Pushed(0).Bytes());
  ExpectConsistent(b);
}

TEST(ParamStore, StatusRecordHoldsOnlyStatusVariablesAndLoadAppends) {
  TParamCollection a;
  AddSystemVars(a);
  Fill(a);
  a.Declare("keep2", PT_STR, VarScope::Status).var->Value().SetStr("z");
  TKoMemoryStream s;
  a.SaveStatusVars(s);

  TParamCollection b;
  AddSystemVars(b);
  b.Declare("other", PT_INT, VarScope::Global);
  s.SetPosition(0);
  b.LoadStatusVars(s);
  EXPECT_EQ(Names(b), (std::vector<std::string>{"other", "keep2", "keep"}));
  EXPECT_TRUE(b.FindVar("keep")->IsStatus());
  EXPECT_EQ(b.FindVar("keep")->Value().AsInt(), 11);

  // The game record leaves status variables alone both ways.
  const auto game = SaveGame(a);
  LoadGame(b, game, TParamCollection::kCurrentSaveVersion);
  EXPECT_EQ(b.FindVar("keep")->Value().AsInt(), 11);
  EXPECT_EQ(b.FindVar("other"), nullptr);
}

TEST(ParamStore, OlderVersionsReadOnlyTheirFields) {
  struct Case {
    int32_t version;
    bool sel, history, temp, pushed;
  } cases[] = {
      {102, false, false, false, false}, {103, true, false, false, false}, {113, true, true, false, false},
      {121, true, true, true, false},    {134, true, true, true, false},   {135, true, false, true, false},
      {138, true, false, true, false},   {139, true, false, true, true},   {144, true, false, true, true},
  };
  for (const auto& c : cases) {
    Bytes b;
    b.i32(2);
    IntRecord(b, "x", 5);
    IntRecord(b, "y", 6);
    b.i32(70).str("cur");
    if (c.sel) b.str("selected").i32(3);
    if (c.history) b.i32(1).i32(2).i32(3).i32(4).i32(5).i32(6);
    if (c.temp) b.str("x");
    if (c.pushed) {
      b.i32(2);
      b.i32(1).i32(PT_INT).str("x").i32(0).i32(1).i32(99);  // one set of one entry
      b.i32(0);                                          // an empty set
    }
    TParamCollection t;
    AddSystemVars(t);
    t.Globals().selStr = "before";
    t.Globals().tempTarget = "before";
    t.PushVars({"@Pi"});
    TGameVarsExtras extras;
    LoadGame(t, b.b, c.version, &extras);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"x", "y"})) << c.version;
    EXPECT_EQ(t.Globals().textDelay, 70);
    EXPECT_EQ(t.Globals().cursor, "cur");
    EXPECT_EQ(t.Globals().selStr, c.sel ? "selected" : "before") << c.version;
    EXPECT_EQ(t.Globals().tempTarget, c.temp ? "x" : "before") << c.version;
    EXPECT_EQ(extras.hasHistoryFormat, c.history) << c.version;
    if (c.history) {
      EXPECT_EQ(extras.historyFormat, (std::array<int32_t, 6>{1, 2, 3, 4, 5, 6}));
    }
    EXPECT_EQ(t.PushedCount(), c.pushed ? 2 : 0) << c.version;
    if (c.pushed) {
      t.PopVars();  // the empty set
      t.PopVars();
      EXPECT_EQ(t.FindVar("x")->Value().AsInt(), 99);
    }
  }
}

TEST(ParamStore, NamelessRecordIsReadInItsOwnTypeAndDropped) {
  // A float array record without a name sits before a normal record: reading it as
  // anything but a float would misplace every byte after it.
  Bytes b;
  b.i32(2);
  b.u8(PT_FLOAT).str("").i32(1).i32(2).i32(2).raw(std::string(20, '\x01')).u8(0).u8(0).i32(-1).u8(0);
  IntRecord(b, "after", 42);
  b.i32(50).str("").str("").i32(0).str("").i32(0);
  TParamCollection t;
  AddSystemVars(t);
  LoadGame(t, b.b, 144);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"after"}));
  EXPECT_EQ(t.FindVar("after")->Value().AsInt(), 42);
  ExpectConsistent(t);
}

TEST(ParamStore, ReferencesAreWrittenAfterTheirTargetAndRelinkOnLoad) {
  TParamCollection a;
  AddSystemVars(a);
  auto* target = a.Declare("target", PT_INT, VarScope::Global).var;
  target->Value().SetDims({3});
  target->Value().SetIntAt(2, 8);
  auto* ref = a.AddNamed(PT_NONE, "ref");
  auto& rv = static_cast<TParamVar&>(ref->Value());
  rv.SetName("target");
  rv.SetTarget(target);
  rv.SetElement(2);
  // "ref" is newer than its target, so newest-first order would write it first: it waits.
  auto* late = a.AddNamed(PT_NONE, "late");  // refers to a newer variable: no wait needed
  auto* newest = a.Declare("newest", PT_STR, VarScope::Global).var;
  auto& lv = static_cast<TParamVar&>(late->Value());
  lv.SetTarget(newest);
  // A cycle of two references must not stall the writer.
  auto* c1 = a.AddNamed(PT_NONE, "c1");
  auto* c2 = a.AddNamed(PT_NONE, "c2");
  static_cast<TParamVar&>(c1->Value()).SetTarget(c2);
  static_cast<TParamVar&>(c2->Value()).SetTarget(c1);

  const auto bytes = SaveGame(a);
  TParamCollection b;
  AddSystemVars(b);
  LoadGame(b, bytes, 144);
  const auto names = Names(b);
  ASSERT_EQ(names.size(), 6u);
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("target"), pos("ref"));
  EXPECT_LT(pos("newest"), pos("late"));
  EXPECT_EQ(b.FindVar("ref")->Value().StoredType(), PT_NONE);
  EXPECT_EQ(b.FindVar("ref")->Value().AsInt(), 8);
  EXPECT_EQ(static_cast<TParamVar&>(b.FindVar("late")->Value()).Target(), b.FindVar("newest"));
}

TEST(ParamStore, HostileGameRecords) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"huge variable count", Bytes().i32(0x7FFFFFFF).i32(0).b},
      {"negative variable count", Bytes().i32(-1).b},
      {"type byte 5", Bytes().i32(1).u8(5).str("x").i32(0).i32(1).i32(0).u8(0).u8(0).i32(-1).u8(0).b},
      {"type byte 255", Bytes().i32(1).u8(255).str("x").i32(0).i32(1).i32(0).u8(0).u8(0).i32(-1).u8(0).b},
      {"huge element count",
       Bytes().i32(1).u8(PT_INT).str("x").i32(0).i32(0x40000000).i32(0).u8(0).u8(0).i32(-1).u8(0).b},
      {"huge pushed-set count", Bytes().i32(0).i32(50).str("").str("").i32(0).str("").i32(0x7FFFFFFF).b},
      {"pushed entry with type 9",
       Bytes().i32(0).i32(50).str("").str("").i32(0).str("").i32(1).i32(1).i32(9).str("x").i32(0).i32(1).i32(0).b},
      {"pushed entry count beyond bytes",
       Bytes().i32(0).i32(50).str("").str("").i32(0).str("").i32(1).i32(1000).i32(1).str("x").i32(0).b},
  };
  for (const auto& c : cases) {
    TParamCollection t;
    AddSystemVars(t);
    TKoMemoryStream s(c.bytes);
    EXPECT_THROW(t.LoadGameVars(s, 144), FormatError) << c.what;
    ExpectConsistent(t);
  }
}

TEST(ParamStore, TruncatedGameRecordsFailCleanly) {
  TParamCollection a;
  AddSystemVars(a);
  Fill(a);
  a.PushVars({"s", "f"});
  const auto bytes = SaveGame(a);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TParamCollection t;
    AddSystemVars(t);
    TKoMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_THROW(t.LoadGameVars(s, 144), FormatError) << cut;
    ExpectConsistent(t);
    EXPECT_EQ(t.SystemCount(), 2);
  }
}

TEST(ParamStore, RecordWithABadNameLeavesNoHalfMadeVariable) {
  Bytes b;
  b.i32(2);
  IntRecord(b, "fine", 1);
  IntRecord(b, "1bad", 2);
  TParamCollection t;
  AddSystemVars(t);
  TKoMemoryStream s(b.b);
  try {
    t.LoadGameVars(s, 144);
    ADD_FAILURE();
  } catch (const QuboError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("\"1bad") + msg::kMsgBadNameTail);
  }
  EXPECT_EQ(Names(t), (std::vector<std::string>{"fine"}));
  ExpectConsistent(t);
}

// Everything about a table a script can see: each variable's place, name, class, value and
// flags, and what every lookup of the names finds at each call depth.
std::vector<std::string> Snapshot(TParamCollection& t, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (int i = 0; i < t.Count(); ++i) {
    const TParamCollectionItem* v = t.Var(i);
    TKoMemoryStream s;
    RecordWriter w(s);
    TParamCollection::SaveVarRecord(w, *v);
    std::string line = std::to_string(v->CachedIndex()) + " " + std::to_string(v->Value().StoredType()) + " ";
    for (uint8_t byte : s.Bytes()) line += std::to_string(byte) + ",";
    out.push_back(line);
  }
  const int32_t depth = t.CurrentLocalId();
  for (int32_t id = 0; id <= 3; ++id) {
    t.SetCurrentLocalId(id);
    for (const std::string& n : names) {
      const TParamCollectionItem* global = t.Find(n, false);
      const TParamCollectionItem* local = t.Find(n, true);
      out.push_back(n + " at " + std::to_string(id) + ": " + std::to_string(t.IndexOf(n)) + " " +
                    std::to_string(global != nullptr ? global->CachedIndex() : -1) + " " +
                    std::to_string(local != nullptr ? local->CachedIndex() : -1));
    }
  }
  t.SetCurrentLocalId(depth);
  return out;
}

void ExpectSameLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  EXPECT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size() && k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "line " << k;
}

// A load over a table full of variables leaves it as a load into a table holding only the
// same system and status variables would: same variables in the same places, lookups,
// locals freed by depth afterwards; links to the replaced variables answer null.
TEST(ParamStore, LoadOverAFullTableEqualsLoadIntoAnEmptyOne) {
  // The record: variables of every class and scope, names in either case, one shared with a
  // status variable, locals at two depths, a reference and a nameless record.
  TParamCollection source;
  AddSystemVars(source);
  Fill(source);
  source.SetCurrentLocalId(1);
  source.Declare("Keep", PT_STR, VarScope::Local).var->Value().SetStr("game keep");
  source.Declare("b", PT_INT, VarScope::Local).var->Value().SetInt(5);
  source.Declare("wide", PT_INT, VarScope::AutoFree).var->Value().SetDims({3, 2});
  auto* ref = source.AddNamed(PT_NONE, "ref");
  static_cast<TParamVar&>(ref->Value()).SetTarget(source.FindVar("wide"));
  static_cast<TParamVar&>(ref->Value()).SetElement(4);
  source.FindVar("wide")->Value().SetIntAt(4, 44);
  for (int i = 0; i < 50; ++i) source.Declare("n" + std::to_string(i), PT_INT + i % 4, VarScope::Global);
  Bytes record;
  {
    TKoMemoryStream s;
    source.SaveGameVars(s);
    const auto bytes = s.Bytes();
    // One more, nameless record in front of the others.
    int32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    record.i32(count + 1);
    IntRecord(record, "", 9);
    record.b.insert(record.b.end(), bytes.begin() + 4, bytes.end());
  }

  auto statusVars = [](TParamCollection& t) {
    t.Declare("keep", PT_INT, VarScope::Status).var->Value().SetInt(11);
    auto* st = t.AddNamed(PT_FLOAT, "st");
    st->SetStatus(true);
    st->SetLocalId(2);  // a status variable with a local ID stays, and counts for DeleteLocal
    st->SetLocal(true);
  };
  TParamCollection fresh;
  AddSystemVars(fresh);
  statusVars(fresh);
  fresh.SetCurrentLocalId(2);
  TParamCollection full;
  AddSystemVars(full);
  full.Declare("early", PT_STR, VarScope::Global).var->Value().SetStr("gone");
  full.Declare("ST", PT_FLOAT, VarScope::Global);  // older than the status variable of its name
  statusVars(full);
  // Variables the record replaces, of other classes and shapes than those loaded over them.
  full.SetCurrentLocalId(2);
  for (int i = 0; i < 80; ++i) {
    auto* v = full.Declare((i % 2 ? "N" : "n") + std::to_string(i), PT_INT + (i + 1) % 4,
                           i % 3 ? VarScope::Global : VarScope::Local).var;
    if (i % 5 == 0) v->Value().SetDims({2, 3});
  }
  full.Declare("KEEP", PT_BOOL, VarScope::Global);
  // Variables whose values were replaced by values of other classes: what a load reuses goes
  // by the class held now.
  for (int i = 0; i < 8; ++i) {
    auto* v = full.Declare("swapped" + std::to_string(i), PT_INT + i % 4, VarScope::Global).var;
    v->SetValue(NewParam(i % 3 == 0 ? uint8_t{PT_NONE} : static_cast<uint8_t>(PT_INT + (i + 2) % 4), &full));
  }
  auto* gone = full.AddNamed(PT_NONE, "oldref");
  static_cast<TParamVar&>(gone->Value()).SetTarget(full.FindVar("early"));
  TParamVar outside(&full);
  outside.SetTarget(full.FindVar("early"));
  TParamVar outsideToo(&full);
  outsideToo.SetTarget(full.FindVar("n2"));

  LoadGame(fresh, record.b, 144);
  LoadGame(full, record.b, 144);
  std::vector<std::string> names = {"keep", "KEEP", "st", "b", "B", "wide", "ref", "early", "oldref", "i", "s", "f"};
  for (int i = 0; i < 80; ++i) names.push_back("n" + std::to_string(i));
  ExpectSameLines(Snapshot(full, names), Snapshot(fresh, names));
  ExpectConsistent(full);
  EXPECT_EQ(outside.Target(), nullptr);
  EXPECT_EQ(outsideToo.Target(), nullptr);
  EXPECT_EQ(outsideToo.AsInt(), 0);
  EXPECT_EQ(full.FindVar("ref")->Value().AsInt(), 44);
  EXPECT_EQ(full.FindVar("keep")->Value().AsInt(), 11);

  // Loaded twice over itself, then frames freed: still the same as the fresh table.
  for (TParamCollection* t : {&full, &fresh}) {
    LoadGame(*t, record.b, 144);
    t->DeleteLocal(2);
    t->LowerLocalIdsAbove(0);
    t->Declare("after", PT_STR, VarScope::Local);
  }
  ExpectSameLines(Snapshot(full, names), Snapshot(fresh, names));
  EXPECT_EQ(full.FindVar("st"), nullptr);
  ExpectConsistent(full);
}

// A record of thousands of variables (enough to be read on a second thread): every class,
// arrays, locals at several depths, reserved bytes, names shared by a local and a global,
// references and nameless variables among them.
std::vector<uint8_t> LargeRecord() {
  TParamCollection t;
  AddSystemVars(t);
  for (int i = 0; i < 6000; ++i) {
    t.SetCurrentLocalId(i % 7 == 0 ? 1 + i % 3 : 0);
    const VarScope scope = i % 7 == 0 ? VarScope::Local : i % 11 == 0 ? VarScope::AutoFree : VarScope::Global;
    auto* v = t.Declare((i % 2 ? "V" : "v") + std::to_string(i % 5000), PT_INT + i % 4, scope).var;
    if (i % 13 == 0) v->Value().SetDims({2, 3});
    v->Value().SetStrAt(v->Value().Count() - 1, std::to_string(i * 7));
    v->SetReserved(static_cast<uint8_t>(i % 3));
    if (i % 500 == 250) {
      auto* ref = t.AddNamed(PT_NONE, "ref" + std::to_string(i));
      static_cast<TParamVar&>(ref->Value()).SetTarget(t.FindVar("v" + std::to_string(i - 100)));
    }
    if (i % 1000 == 3) t.Add(PT_STR)->Value().SetStr("nameless");
  }
  return SaveGame(t);
}

// The record loaded as the status record's loader reads it, one record after another, until
// a record fails (the failure rethrown once the rest is compared).
void LoadRecordByRecord(TParamCollection& t, const std::vector<uint8_t>& bytes) {
  TKoMemoryStream s(bytes);
  RecordReader r(s);
  for (int32_t n = r.I32(); n > 0; --n) t.LoadVarRecord(r);
}

// What a game loaded from the record holds, lookups included.
std::vector<std::string> Contents(TParamCollection& t) {
  std::vector<std::string> out = Names(t);
  TKoMemoryStream s;
  t.SaveGameVars(s);
  out.push_back("record of " + std::to_string(s.GetSize()) + " bytes, checksum " +
                std::to_string(std::accumulate(s.Bytes().begin(), s.Bytes().end(), uint64_t{0},
                                               [](uint64_t h, uint8_t b) { return h * 1099511628211ull ^ b; })));
  for (int i = 0; i < 5000; i += 37) {
    for (const std::string& name : {"v" + std::to_string(i), "V" + std::to_string(i)}) {
      const TParamCollectionItem* v = t.FindVar(name);
      out.push_back(name + " " + (v ? std::to_string(v->CachedIndex()) + " " + v->Value().AsStr() : "-"));
    }
  }
  return out;
}

TEST(ParamStore, ALargeRecordLoadsAsItsRecordsReadOneByOne) {
  const auto bytes = LargeRecord();
  TParamCollection one;
  AddSystemVars(one);
  LoadRecordByRecord(one, bytes);
  // Loaded over variables it replaces (of other classes), twice, and into an empty table.
  TParamCollection full, empty;
  AddSystemVars(full);
  AddSystemVars(empty);
  for (int i = 0; i < 7000; ++i) full.Declare("old" + std::to_string(i % 4000), PT_INT + (i + 1) % 4, VarScope::Global);
  full.Declare("kept", PT_STR, VarScope::Status);
  LoadGame(full, bytes, 144);
  LoadGame(full, bytes, 144);
  LoadGame(empty, bytes, 144);
  const auto want = Contents(one);
  ExpectSameLines(Contents(empty), want);
  ASSERT_NE(full.FindVar("kept"), nullptr);
  full.Delete(full.FindVar("kept"));
  ExpectSameLines(Contents(full), want);
  ExpectConsistent(full);
}

TEST(ParamStore, ALargeRecordThatFailsKeepsWhatItsRecordsReadOneByOneKeep) {
  const auto bytes = LargeRecord();
  // Where the stored name of a variable starts.
  auto at = [&](const std::string& name) {
    const std::string needle = std::string(1, static_cast<char>(name.size())) + std::string(3, '\0') + name;
    const auto found = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    if (found == bytes.end()) throw std::logic_error(name + " is not in the record");
    return static_cast<size_t>(found - bytes.begin() + 4);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  TParamCollection good;
  AddSystemVars(good);
  LoadGame(good, bytes, 144);
  std::vector<Case> cases;
  cases.push_back({"cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3))});
  cases.push_back({"a name starting with a digit", bytes});
  cases.back().bytes[at("v3000")] = '9';
  cases.push_back({"a reference's name with a blank", bytes});
  cases.back().bytes[at("ref2750") + 3] = ' ';
  cases.push_back({"an element count beyond the bytes", bytes});
  {
    // V4443 is a scalar: an empty dimension part, then its element count.
    cases.back().bytes[at("V4443") + 5 + 4 + 3] = 0x40;
  }
  for (const auto& c : cases) {
    TParamCollection one, loaded;
    AddSystemVars(one);
    AddSystemVars(loaded);
    std::string oneError, loadedError;
    try {
      LoadRecordByRecord(one, c.bytes);
    } catch (const std::exception& e) {
      oneError = e.what();
    }
    try {
      LoadGame(loaded, c.bytes, 144);
    } catch (const std::exception& e) {
      loadedError = e.what();
    }
    EXPECT_FALSE(loadedError.empty()) << c.what;
    EXPECT_EQ(loadedError, oneError) << c.what;
    EXPECT_EQ(Names(loaded), Names(one)) << c.what;
    EXPECT_GT(Names(loaded).size(), 500u) << c.what;
    EXPECT_LT(Names(loaded).size(), Names(good).size()) << c.what;
    ExpectConsistent(loaded);
    // The table goes on: a good record loads over what is left.
    LoadGame(loaded, bytes, 144);
    EXPECT_EQ(Names(loaded), Names(good)) << c.what;
  }
}

TEST(ParamStore, PushAndPopVariableSets) {
  TParamCollection t;
  AddSystemVars(t);
  auto* x = t.Declare("x", PT_INT, VarScope::Global).var;
  x->Value().SetInt(1);
  auto* s = t.Declare("s", PT_STR, VarScope::Global).var;
  s->Value().SetDims({2});
  s->Value().SetStrAt(1, "two");
  t.AddNamed(PT_NONE, "ref");

  t.PopVars();  // empty stack: nothing happens
  EXPECT_EQ(t.Count(), 5);

  t.PushVars({"x", "missing", "ref", "S", "@Pi"});
  // Count: x, s and @Pi (the reference and the missing name are left out).
  EXPECT_EQ(t.Pushed(0).Bytes()[0], 3);
  x->Value().SetInt(50);
  t.Delete(s);                                         // gone: made again
  t.Declare("tmp", PT_INT, VarScope::Global);          // untouched
  t.Var(0)->Value().SetFloat(1);                       // a system variable is written back...
  t.PopVars();
  EXPECT_EQ(t.PushedCount(), 0);
  EXPECT_EQ(t.FindVar("x"), x);
  EXPECT_EQ(x->Value().AsInt(), 1);
  ASSERT_NE(t.FindVar("s"), nullptr);
  EXPECT_EQ(t.FindVar("s")->Value().GetStrAt(1), "two");
  EXPECT_EQ(t.FindVar("s")->Value().DimList(), (std::vector<int32_t>{2}));
  EXPECT_EQ(t.Var(0)->Value().AsFloat(), 3.25L);  // ...through its own value
  EXPECT_NE(t.FindVar("tmp"), nullptr);

  // A variable of another type is replaced by one of the pushed type; a system variable of
  // another type is never deleted.
  t.PushVars({"x"});
  t.Delete(t.FindVar("x"));
  t.Declare("x", PT_BOOL, VarScope::Global);
  t.PopVars();
  EXPECT_EQ(t.FindVar("x")->Value().ParamType(), PT_INT);
  EXPECT_EQ(t.FindVar("x")->Value().AsInt(), 1);
  EXPECT_EQ(t.Var(1)->Name(), "@Count");
  ExpectConsistent(t);
}

TEST(ParamStore, PopLeavesSystemVariablesOfAnotherType) {
  // A set loaded from a game record that names a system variable with another type.
  Bytes b;
  b.i32(0).i32(50).str("").str("").i32(0).str("");
  b.i32(1).i32(2).i32(PT_STR).str("@Count").i32(0).i32(1).str("zz").i32(PT_STR).str("y").i32(0).i32(1).str("text");
  TParamCollection t;
  AddSystemVars(t);
  LoadGame(t, b.b, 144);
  t.PopVars();
  EXPECT_TRUE(t.Var(1)->IsSystem());
  EXPECT_EQ(t.Var(1)->Value().ParamType(), PT_INT);
  EXPECT_EQ(t.FindVar("y")->Value().AsStr(), "text");  // the entry after it still lands
  ExpectConsistent(t);
}

}  // namespace
}  // namespace qubo
