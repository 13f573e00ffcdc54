// The check of a game record's variables (read before a load touches the running game):
// it must refuse exactly the records that loading refuses, with the same error, and read
// exactly as far.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "script/messages.h"
#include "script/paramcollection.h"
#include "script/paramvar.h"
#include "support/errors.h"
#include "support/stream.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using testkit::Bytes;

struct Outcome {
  std::optional<std::string> error;  // what() of the failure
  int64_t consumed = 0;
  TGameVarsExtras extras;
};

Outcome Load(const std::vector<uint8_t>& bytes, int32_t version) {
  TParamCollection t;
  t.AddSystem("@Sys", NewParam(PT_INT));
  TKoMemoryStream s(bytes);
  Outcome o;
  try {
    o.extras = t.LoadGameVars(s, version);
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  o.consumed = s.GetPosition();
  return o;
}

Outcome Check(const std::vector<uint8_t>& bytes, int32_t version) {
  TKoMemoryStream s(bytes);
  Outcome o;
  try {
    o.extras = TParamCollection::CheckGameVars(s, version);
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  o.consumed = s.GetPosition();
  return o;
}

void ExpectSame(const std::vector<uint8_t>& bytes, int32_t version, const std::string& what) {
  const Outcome load = Load(bytes, version), check = Check(bytes, version);
  ASSERT_EQ(check.error, load.error) << what;
  if (load.error) return;
  EXPECT_EQ(check.consumed, load.consumed) << what;
  EXPECT_EQ(check.extras.hasHistoryFormat, load.extras.hasHistoryFormat) << what;
  EXPECT_EQ(check.extras.historyFormat, load.extras.historyFormat) << what;
}

// A record with every kind of value, a reference, a nameless record, locals and a pushed set.
std::vector<uint8_t> RichRecord() {
  TParamCollection a;
  a.SetCurrentLocalId(1);
  a.Declare("i", PT_INT, VarScope::Global).var->Value().SetInt(-7);
  auto* f = a.Declare("f", PT_FLOAT, VarScope::AutoFree).var;
  f->Value().SetDims({2});
  f->Value().SetFloatAt(1, 0.5L);
  a.Declare("b", PT_BOOL, VarScope::Local).var->Value().SetBool(true);
  auto* s = a.Declare("s", PT_STR, VarScope::Global).var;
  s->Value().SetDims({2, 2});
  s->Value().SetStrAt(3, "\x83\x41\x5C");
  auto* ref = a.AddNamed(PT_NONE, "ref");
  static_cast<TParamVar&>(ref->Value()).SetName("s");
  static_cast<TParamVar&>(ref->Value()).SetTarget(s);
  a.Globals() = {33, "cursor", "sel", 4, "i"};
  a.PushVars({"i", "s"});
  TKoMemoryStream out;
  a.SaveGameVars(out);
  return out.Bytes();
}

TEST(ParamCheck, RefusesWhatLoadingRefusesAndReadsAsFar) {
  const std::vector<uint8_t> rich = RichRecord();
  ExpectSame(rich, 144, "whole");
  const Outcome whole = Check(rich, 144);
  EXPECT_FALSE(whole.error.has_value());
  EXPECT_EQ(whole.consumed, static_cast<int64_t>(rich.size()));
  for (size_t cut = 0; cut < rich.size(); ++cut) {
    ExpectSame(std::vector<uint8_t>(rich.begin(), rich.begin() + static_cast<std::ptrdiff_t>(cut)), 144,
               "cut at " + std::to_string(cut));
  }
  // Every byte set to values that make counts huge or negative, types unknown, names bad.
  for (size_t at = 0; at < rich.size(); ++at) {
    for (uint8_t v : {0x00, 0x05, 0x20, 0x31, 0x7F, 0x80, 0xFF}) {
      std::vector<uint8_t> bytes = rich;
      bytes[at] = v;
      ExpectSame(bytes, 144, "byte " + std::to_string(at) + " = " + std::to_string(v));
    }
  }
  // Older versions read fewer fields (and the history format of 113..134).
  for (int32_t version : {102, 113, 121, 134, 139}) ExpectSame(rich, version, "version " + std::to_string(version));
}

TEST(ParamCheck, NamesAndNamelessRecordsAsLoadingTakesThem) {
  const auto intRecord = [](Bytes& b, const std::string& name) {
    b.u8(PT_INT).str(name).i32(0).i32(1).i32(5).u8(0).u8(0).i32(-1).u8(0);
  };
  for (const std::string bad : {"1st", "a b"}) {
    Bytes b;
    b.i32(2);
    intRecord(b, "fine");
    intRecord(b, bad);
    b.i32(50).str("").str("").i32(0).str("").i32(0);
    const Outcome check = Check(b.b, 144);
    ASSERT_TRUE(check.error.has_value()) << bad;
    EXPECT_EQ(*check.error, "\"" + bad + msg::kMsgBadNameTail);
    ExpectSame(b.b, 144, bad);
  }
  // A nameless record is stepped over in its own type, then the next one read.
  Bytes b;
  b.i32(2);
  b.u8(PT_FLOAT).str("").i32(1).i32(2).i32(2).raw(std::string(20, '\x01')).u8(0).u8(0).i32(-1).u8(0);
  intRecord(b, "after");
  b.i32(50).str("").str("").i32(0).str("").i32(0);
  const Outcome check = Check(b.b, 144);
  EXPECT_FALSE(check.error.has_value());
  EXPECT_EQ(check.consumed, static_cast<int64_t>(b.b.size()));
  ExpectSame(b.b, 144, "nameless");
}

}  // namespace
}  // namespace qubo
