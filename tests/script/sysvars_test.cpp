// System variables: created with every table once installed and never removed, their types
// and counts, reads from the host and platform in every type, the write rules, element
// access, @Result and @Temp forwarding, and their use from expressions.

#include "script/sysvars.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "fakescripthost.h"
#include "script/expreval.h"
#include "script/sysfunctable.h"
#include "support/errors.h"
#include "support/stream.h"

namespace qubo {
namespace {

using testing::FakeHost;

const std::string kInternalError = "\x93\xE0\x95\x94\x83\x47\x83\x89\x81\x5B";  // 内部エラー

// Returns the message of a thrown QuboError, or a marker when nothing was thrown. Any other
// exception type passes through.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const QuboError& e) {
    return e.what();
  }
  return "(no error)";
}

struct Fixture {
  // The factory puts the system variables into the table when it is built. The host is attached
  // afterwards, in the constructor.
  TParamCollection vars{&AddSystemVars};
  FakeHost host;
  Fixture() { vars.SetSystemHost(&host); }
  TCustomParam& Sys(const char* name) { return vars.FindVar(name)->Value(); }
};

TEST(SysVars, EveryTableStartsWithTheFiftyOneInOrderAndKeepsThem) {
  Fixture f;
  ASSERT_EQ(f.vars.Count(), kSysVarCount);
  ASSERT_EQ(f.vars.SystemCount(), kSysVarCount);
  for (int i = 0; i < kSysVarCount; ++i) {
    // Order and numbers follow kSysVars: the variable at index i reports Number() == i.
    EXPECT_EQ(f.vars.Var(i)->Name(), kSysVars[static_cast<size_t>(i)].name);
    EXPECT_TRUE(f.vars.Var(i)->IsSystem());
    EXPECT_EQ(dynamic_cast<TParamSystem&>(f.vars.Var(i)->Value()).Number(), i);
  }
  // Index 30 holds "@Pi"; the lower-case name finds it.
  EXPECT_EQ(f.vars.FindVar("@pi"), f.vars.Var(30));  // names fold case

  // Deleting, clearing and loading a game record leave them in place.
  f.vars.AddNamed(PT_INT, "x");
  // Deleting fails for system variables, whether by index or by pointer; 50 is the last of them.
  EXPECT_FALSE(f.vars.Delete(0));
  EXPECT_FALSE(f.vars.Delete(f.vars.Var(50)));
  f.vars.ClearVars();
  EXPECT_EQ(f.vars.Count(), kSysVarCount);
  f.vars.AddNamed(PT_STR, "y");
  TKoMemoryStream record;
  // A save and load round trip brings back only the user variable "y", placed after the system
  // variables, which are neither saved as duplicates nor lost.
  f.vars.SaveGameVars(record);
  record.SetPosition(0);
  f.vars.LoadGameVars(record, TParamCollection::kCurrentSaveVersion);
  ASSERT_EQ(f.vars.Count(), kSysVarCount + 1);
  EXPECT_EQ(f.vars.Var(kSysVarCount)->Name(), "y");
  EXPECT_EQ(f.vars.Var(7)->Name(), "@TextDelay");

  // Without the factory a table has none.
  TParamCollection bare;
  // A table built without the factory has no variables at all.
  EXPECT_EQ(bare.Count(), 0);
}

// The system variables of a table ask the host that table was given, the null host without.
TEST(SysVars, EachTableAsksItsOwnHost) {
  FakeHost a, b;
  a.mouse = {1, 2};
  b.mouse = {3, 4};
  TParamCollection withA(&AddSystemVars), withB(&AddSystemVars), without(&AddSystemVars);
  withA.SetSystemHost(&a);
  withB.SetSystemHost(&b);
  EXPECT_EQ(withA.FindVar("@MouseX")->Value().AsInt(), 1);
  EXPECT_EQ(withB.FindVar("@MouseY")->Value().AsInt(), 4);
  // A table with no host reads from the null host, which answers 0.
  EXPECT_EQ(without.FindVar("@MouseX")->Value().AsInt(), 0);
}

TEST(SysVars, NumbersOutsideTheTableAreAnInternalError) {
  // Valid numbers are 0 to 50, one for each of the 51 entries in kSysVars; 51 and -1 raise the
  // internal error.
  EXPECT_EQ(ErrorOf([] { TParamSystem v(51, nullptr); }), kInternalError);
  EXPECT_EQ(ErrorOf([] { TParamSystem v(-1, nullptr); }), kInternalError);
  EXPECT_EQ(ErrorOf([] { TParamSystem v(50, nullptr); }), "(no error)");
}

TEST(SysVars, TypesAndCounts) {
  Fixture f;
  f.host.args = {"a", "b", "c"};
  f.host.ports = {"Port A", "Port B"};
  for (int i = 0; i < kSysVarCount; ++i) {
    const TCustomParam& v = f.vars.Var(i)->Value();
    const SysVarInfo& info = kSysVars[static_cast<size_t>(i)];
    SCOPED_TRACE(std::string(info.name));
    // @Result and @Temp without a target act as an integer scalar.
    EXPECT_EQ(v.ParamType(), info.type == PT_NONE ? uint8_t{PT_INT} : info.type);
    EXPECT_EQ(v.DimCount(), 1);
    EXPECT_EQ(v.Dim(0), v.Count());
    EXPECT_EQ(v.Dim(1), 1);
  }
  // The three key arrays have 258 entries each.
  EXPECT_EQ(f.Sys("@KeyPush").Count(), 258);
  EXPECT_EQ(f.Sys("@KeyClick").Count(), 258);
  EXPECT_EQ(f.Sys("@KeyRepeat").Count(), 258);
  EXPECT_EQ(f.Sys("@ParamStr").Count(), 3);
  EXPECT_EQ(f.Sys("@MidiPorts").Count(), 2);
  EXPECT_EQ(f.Sys("@Title").Count(), 1);
  // @MidiPorts follows the host's port list on every read, so an empty list gives a count of 0.
  f.host.ports.clear();
  EXPECT_EQ(f.Sys("@MidiPorts").Count(), 0);
  // Resizing and fills do nothing to the variables that stand for themselves.
  f.Sys("@ParamStr").SetCount(9);
  f.Sys("@ParamStr").SetDims({4, 4});
  EXPECT_EQ(f.Sys("@ParamStr").Count(), 3);
}

TEST(SysVars, ReadsComeFromTheHostAndThePlatform) {
  Fixture f;
  f.host.mouse = {12, 34};
  f.host.mouseFlags[static_cast<int>(TScriptHost::MouseFlag::LPush)] = true;
  f.host.mouseFlags[static_cast<int>(TScriptHost::MouseFlag::WheelUp)] = true;
  f.host.ticks = 4321;
  f.host.updates = 77;
  f.host.frames = 2;
  f.host.sender = "btn";
  f.host.title = "Title";
  f.host.width = 800;
  f.host.history[""] = {5, 100};
  // @PCTickCount reads the platform clock, which starts at 1000000 ms, so after 1500 ms it reads
  // 1001500. @TickCount comes from host.ticks instead.
  f.host.Headless().AdvanceClock(1500);  // 2001-02-03 04:05:07.507, a Saturday
  EXPECT_EQ(f.Sys("@MouseX").AsInt(), 12);
  EXPECT_EQ(f.Sys("@MouseY").AsInt(), 34);
  EXPECT_TRUE(f.Sys("@LPush").AsBool());
  EXPECT_FALSE(f.Sys("@RPush").AsBool());
  EXPECT_TRUE(f.Sys("@WheelUp").AsBool());
  EXPECT_FALSE(f.Sys("@WheelDown").AsBool());
  EXPECT_EQ(f.Sys("@TickCount").AsInt(), 4321);
  EXPECT_EQ(f.Sys("@PCTickCount").AsInt(), 1001500);
  EXPECT_EQ(f.Sys("@UpdateCount").AsInt(), 77);
  EXPECT_EQ(f.Sys("@StackCount").AsInt(), 2);
  EXPECT_EQ(f.Sys("@Sender").AsStr(), "btn");
  EXPECT_EQ(f.Sys("@Title").AsStr(), "Title");
  EXPECT_EQ(f.Sys("@ScrWidth").AsInt(), 800);
  // Width comes from host.width; height keeps the fake host's 480.
  EXPECT_EQ(f.Sys("@ScrHeight").AsInt(), 480);
  EXPECT_EQ(f.Sys("@HistoryCount").AsInt(), 5);
  EXPECT_EQ(f.Sys("@HistoryMaxCount").AsInt(), 100);
  EXPECT_EQ(f.Sys("@DisplayModeCount").AsInt(), 2);
  const int expected[] = {2001, 2, 3, 7, 4, 5, 7};
  const char* names[] = {"@Year", "@Month", "@Day", "@Week", "@Hour", "@Min", "@Sec"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f.Sys(names[i]).AsInt(), expected[i]) << names[i];
  // Font names are joined with CRLF into a single string.
  EXPECT_EQ(f.Sys("@Fonts").AsStr(), "IPAGothic\r\nIPAMincho\r\nIPAPGothic\r\nIPAPMincho");
  EXPECT_EQ(f.Sys("@FixedFonts").AsStr(), "IPAGothic\r\nIPAMincho");
  // Exact comparisons: the constants are built from long double values, so they should match bit
  // for bit.
  EXPECT_EQ(f.Sys("@Pi").AsFloat(), 3.141592653589793238462643383279502884L);
  EXPECT_EQ(f.Sys("@1Hour").AsFloat(), 1.0L / 24);
  EXPECT_EQ(f.Sys("@1Min").AsFloat(), 1.0L / 1440);
  EXPECT_EQ(f.Sys("@1Sec").AsFloat(), 1.0L / 86400);
  EXPECT_FALSE(f.Sys("@IsDebug").AsBool());
  EXPECT_EQ(f.Sys("@TextDelay").AsInt(), 50);
  // Without a history format the counts read 0.
  f.host.history.clear();
  // With no history entry, both history counts read 0.
  EXPECT_EQ(f.Sys("@HistoryCount").AsInt(), 0);
}

TEST(SysVars, ReadsInAnotherTypeConvertFromTheVariablesType) {
  Fixture f;
  f.host.mouse = {-7, 0};
  f.host.fullScreen = true;
  struct Case {
    const char* var;
    std::string title;  // for @Title
    int32_t asInt;
    Real asFloat;
    bool asBool;
    bool elementBool;  // GetBoolAt(0)
    std::string asStr;
  };
  // A float reads as an integer by truncation and as text with 15 significant digits; flags read
  // as "TRUE" and "FALSE". A string reads as an integer only from integer text, where "$1F" is
  // hexadecimal for 31, while "1.5" and "TRUE" give 0.
  const Case cases[] = {
      {"@MouseX", "", -7, -7.0L, true, true, "-7"},
      {"@Pi", "", 3, 3.141592653589793238462643383279502884L, true, true, "3.14159265358979"},
      {"@FullScr", "", 1, 1.0L, true, true, "TRUE"},
      {"@IsDebug", "", 0, 0.0L, false, false, "FALSE"},
      // A string reads as integer text; as a flag it is true when not empty, while its
      // element follows the text rule.
      {"@Title", "12", 12, 12.0L, true, true, "12"},
      {"@Title", "$1F", 31, 31.0L, true, true, "$1F"},
      {"@Title", "1.5", 0, 0.0L, true, false, "1.5"},
      {"@Title", "FALSE", 0, 0.0L, true, false, "FALSE"},
      {"@Title", "TRUE", 0, 0.0L, true, true, "TRUE"},
      {"@Title", "0", 0, 0.0L, true, false, "0"},
      {"@Title", "", 0, 0.0L, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var) + " " + c.title);
    f.host.title = c.title;
    const TCustomParam& v = f.Sys(c.var);
    EXPECT_EQ(v.AsInt(), c.asInt);
    EXPECT_EQ(v.AsFloat(), c.asFloat);
    EXPECT_EQ(v.AsBool(), c.asBool);
    // For a string, GetBoolAt(0) is true only for "TRUE" or integer text other than 0, whereas
    // AsBool is true for any non-empty text.
    EXPECT_EQ(v.GetBoolAt(0), c.elementBool);
    EXPECT_EQ(v.AsStr(), c.asStr);
    EXPECT_EQ(v.GetStrAt(0), c.asStr);
    EXPECT_EQ(v.GetIntAt(0), c.asInt);
  }
}

TEST(SysVars, WritesConvertToTheVariablesTypeOrAreIgnored) {
  Fixture f;
  TCustomParam& full = f.Sys("@FullScr");
  // The flag takes strings only as integer text: "TRUE" is ignored, while "1" and "0" set and
  // clear it. A float of 0.5 counts as true.
  full.SetStr("TRUE");  // not integer text
  EXPECT_FALSE(f.host.fullScreen);
  full.SetStr("1");
  EXPECT_TRUE(f.host.fullScreen);
  full.SetInt(0);
  EXPECT_FALSE(f.host.fullScreen);
  full.SetFloat(0.5L);
  EXPECT_TRUE(f.host.fullScreen);
  full.SetStr("0");
  EXPECT_FALSE(f.host.fullScreen);

  TCustomParam& delay = f.Sys("@TextDelay");
  // Text that is not an integer is ignored. " $10", with a leading space, is read as hexadecimal
  // 16. -2.9 truncates to -2, and true becomes 1.
  delay.SetStr("abc");
  EXPECT_EQ(delay.AsInt(), 50);
  delay.SetStr(" $10");
  EXPECT_EQ(f.vars.Globals().textDelay, 16);
  delay.SetFloat(-2.9L);
  EXPECT_EQ(delay.AsInt(), -2);
  delay.SetBool(true);
  EXPECT_EQ(delay.AsInt(), 1);
  EXPECT_THROW(delay.SetFloat(1e30L), QuboError);  // as for any integer variable

  TCustomParam& sel = f.Sys("@SelStr");
  // @SelStr is a string, so every write is stored as the text form of the value.
  sel.SetInt(-5);
  EXPECT_EQ(f.vars.Globals().selStr, "-5");
  sel.SetFloat(1.5L);
  EXPECT_EQ(sel.AsStr(), "1.5");
  sel.SetBool(false);
  EXPECT_EQ(sel.AsStr(), "FALSE");
  f.Sys("@SelIndex").SetStr("9");
  EXPECT_EQ(f.vars.Globals().selIndex, 9);
  f.Sys("@Cursor").SetStr("hand");
  EXPECT_EQ(f.vars.Globals().cursor, "hand");

  // The mouse moves along one axis at a time.
  f.host.mouse = {3, 4};
  // Each axis write moves only its own coordinate; the other keeps its value.
  f.Sys("@MouseX").SetInt(100);
  f.Sys("@MouseY").SetStr("200");
  EXPECT_EQ(f.host.mouse.x, 100);
  EXPECT_EQ(f.host.mouse.y, 200);

  f.Sys("@LClick").SetBool(true);
  EXPECT_TRUE(f.host.mouseFlags[static_cast<int>(TScriptHost::MouseFlag::LClick)]);
  // Any non-zero integer turns dithering on.
  f.Sys("@CGDither").SetInt(2);
  EXPECT_TRUE(f.host.dither);
  f.Sys("@SoundON").SetStr("0");
  EXPECT_FALSE(f.host.soundOn);
  f.Sys("@DisplayModeIndex").SetInt(1);
  EXPECT_EQ(f.host.modeIndex, 1);
  // The history pair is (count, maximum); a write to @HistoryMaxCount changes only the maximum.
  f.host.history[""] = {0, 10};
  f.Sys("@HistoryMaxCount").SetInt(30);
  EXPECT_EQ(f.host.history[""].second, 30);
  f.Sys("@MidiPort").SetStr("Synth");
  EXPECT_EQ(f.host.port, "Synth");
  f.host.Add("edit1", 22);
  f.Sys("@ActiveCompo").SetStr("edit1");
  // A name that matches no component is ignored, and the active component stays edit1.
  f.Sys("@ActiveCompo").SetStr("nothing");
  EXPECT_EQ(f.Sys("@ActiveCompo").AsStr(), "edit1");

  // Read-only variables ignore writes.
  f.Sys("@LPush").SetBool(true);
  // Writes to read-only variables do not reach the host's flags, @Pi, or the title, which keeps
  // the fake host's "Game".
  f.Sys("@WheelUp").SetBool(true);
  EXPECT_FALSE(f.host.mouseFlags[static_cast<int>(TScriptHost::MouseFlag::LPush)]);
  EXPECT_FALSE(f.host.mouseFlags[static_cast<int>(TScriptHost::MouseFlag::WheelUp)]);
  f.Sys("@Pi").SetFloat(3);
  EXPECT_GT(f.Sys("@Pi").AsFloat(), 3.14L);
  f.Sys("@Title").SetStr("x");
  EXPECT_EQ(f.host.title, "Game");
}

TEST(SysVars, ElementAccess) {
  Fixture f;
  // Each entry is a pair of (key state, key code); codes up to 257 fit the 258-entry arrays.
  f.host.keys.insert({static_cast<int>(TScriptHost::KeyState::Push), 65});
  f.host.keys.insert({static_cast<int>(TScriptHost::KeyState::Click), 257});
  f.host.keys.insert({static_cast<int>(TScriptHost::KeyState::Repeat), 13});
  TCustomParam& push = f.Sys("@KeyPush");
  EXPECT_TRUE(push.GetBoolAt(65));
  EXPECT_EQ(push.GetIntAt(65), 1);
  EXPECT_EQ(push.GetStrAt(65), "TRUE");
  EXPECT_FALSE(push.GetBoolAt(66));
  // Indexes outside 0 to 257 read false instead of throwing. A scalar read of the array gives
  // false too.
  EXPECT_FALSE(push.GetBoolAt(300));
  EXPECT_FALSE(push.GetBoolAt(-1));
  EXPECT_FALSE(push.AsBool());  // as a scalar
  EXPECT_TRUE(f.Sys("@KeyClick").GetBoolAt(257));
  EXPECT_TRUE(f.Sys("@KeyRepeat").GetBoolAt(13));
  EXPECT_FALSE(f.Sys("@KeyRepeat").GetBoolAt(65));
  // The key arrays are read-only, so the element write is ignored.
  push.SetBoolAt(66, true);  // read-only
  EXPECT_FALSE(push.GetBoolAt(66));

  f.host.args = {"first", "1", "FALSE"};
  TCustomParam& params = f.Sys("@ParamStr");
  EXPECT_EQ(params.GetStrAt(0), "first");
  EXPECT_EQ(params.GetIntAt(1), 1);
  // Elements of @ParamStr follow the text rule: "1" is true and "FALSE" is false.
  EXPECT_TRUE(params.GetBoolAt(1));  // the text rule: integer text other than 0
  EXPECT_FALSE(params.GetBoolAt(2));
  // Read directly, an index past the last argument gives "" here; from an expression, the same
  // kind of reference fails, as FromExpressions shows.
  EXPECT_EQ(params.GetStrAt(3), "");
  // A scalar read of @ParamStr is empty, whereas @MidiPorts reads its first port as a scalar.
  EXPECT_EQ(params.AsStr(), "");  // a scalar read
  EXPECT_EQ(params.FindStr("FALSE", true, false), 2);

  f.host.ports = {"Port A", "Port B"};
  EXPECT_EQ(f.Sys("@MidiPorts").AsStr(), "Port A");
  EXPECT_EQ(f.Sys("@MidiPorts").GetStrAt(1), "Port B");
  EXPECT_EQ(f.Sys("@MidiPorts").GetStrAt(2), "");

  // A scalar has element 0 only, for reads and writes.
  TCustomParam& delay = f.Sys("@TextDelay");
  // Index 1 of a scalar throws both on read and on write; index 0 works.
  EXPECT_THROW(delay.GetIntAt(1), QuboError);
  EXPECT_THROW(delay.SetIntAt(1, 5), QuboError);
  delay.SetIntAt(0, 5);
  EXPECT_EQ(delay.GetIntAt(0), 5);
}

TEST(SysVars, ResultForwardsToTheCurrentFramesResult) {
  Fixture f;
  TCustomParam& result = f.Sys("@Result");
  // Without a frame: an integer scalar 0 that ignores writes.
  result.SetInt(5);
  // With no frame result, writes and reshaping are ignored, and the variable reads as integer 0
  // with a count of 1.
  result.SetDims({3});
  EXPECT_EQ(result.AsInt(), 0);
  EXPECT_EQ(result.Count(), 1);
  EXPECT_EQ(result.ParamType(), PT_INT);
  EXPECT_EQ(result.Resolve(), nullptr);

  f.host.result = NewParam(PT_STR);
  // Writes are converted to the target's type, which is string here, and the variable reports that
  // type as its own.
  result.SetInt(42);
  EXPECT_EQ(f.host.result->AsStr(), "42");
  EXPECT_EQ(result.ParamType(), PT_STR);
  // Reshaping reaches the target: 2 x 2 gives 4 elements and 2 dimensions.
  result.SetDims({2, 2});
  EXPECT_EQ(f.host.result->Count(), 4);
  EXPECT_EQ(result.DimCount(), 2);
  result.SetStrAt(3, "last");
  EXPECT_EQ(f.host.result->GetStrAt(3), "last");
  result.FillStr("z");
  EXPECT_EQ(f.host.result->GetStrAt(0), "z");
  EXPECT_EQ(result.Resolve(), f.host.result.get());
  // Copies from and into it.
  TParamStr other;
  other.SetStr("copied");
  result.CopyValue(other);
  EXPECT_EQ(f.host.result->AsStr(), "copied");
  TParamInt wrong;
  // The string target does not accept a copy from an integer parameter; the call throws.
  EXPECT_THROW(result.CopyValue(wrong), QuboError);
}

TEST(SysVars, TempForwardsToTheNamedVariable) {
  Fixture f;
  TCustomParam& temp = f.Sys("@Temp");
  EXPECT_EQ(temp.AsStr(), "");
  EXPECT_EQ(temp.Count(), 1);
  // No target yet, so the written text is dropped.
  temp.SetStr("lost");

  TCustomParam& arr = f.vars.AddNamed(PT_INT, "arr")->Value();
  arr.SetDims({3});
  arr.SetIntAt(2, 9);
  // The target name is found in any letter case. Reads, element writes and bounds checks all act
  // on arr, and index 3 of its 3 elements throws.
  f.vars.Globals().tempTarget = "ARR";
  EXPECT_EQ(temp.Count(), 3);
  EXPECT_EQ(temp.GetIntAt(2), 9);
  temp.SetIntAt(0, 4);
  EXPECT_EQ(arr.GetIntAt(0), 4);
  EXPECT_THROW(temp.GetIntAt(3), QuboError);
  temp.FillInt(1);
  EXPECT_EQ(arr.GetIntAt(2), 1);
  // After the scalar write, arr has a count of 1.
  temp.SetInt(8);  // a scalar write makes the target a scalar
  EXPECT_EQ(arr.Count(), 1);
  // A copy of the temp variable copies the target.
  std::unique_ptr<TCustomParam> copy = f.vars.GetCopy("@Temp");
  // The copy takes the value of the target, not that of @Temp itself.
  EXPECT_EQ(copy->AsInt(), 8);

  // Standing for itself, or for @Result standing for @Temp, is no target: no recursion.
  f.vars.Globals().tempTarget = "@Temp";
  // A target that is @Temp itself, or @Result, counts as no target and reads 0, so the forwarding
  // cannot loop.
  EXPECT_EQ(temp.AsInt(), 0);
  temp.SetInt(3);
  f.vars.Globals().tempTarget = "@Result";
  EXPECT_EQ(temp.AsInt(), 0);

  // Once the variable is gone the name stands for nothing.
  f.vars.Globals().tempTarget = "arr";
  f.vars.Delete(f.vars.FindVar("arr"));
  // The deleted name no longer resolves, so @Temp falls back to an integer scalar 0.
  EXPECT_EQ(temp.AsInt(), 0);
  EXPECT_EQ(temp.ParamType(), PT_INT);
}

TEST(SysVars, FromExpressions) {
  Fixture f;
  TExprContext ctx;
  ctx.vars = &f.vars;
  f.host.keys.insert({static_cast<int>(TScriptHost::KeyState::Push), 65});
  f.host.args = {"x", "y"};
  f.vars.AddNamed(PT_BOOL, "k");
  f.vars.AddNamed(PT_STR, "s");
  f.vars.AddNamed(PT_FLOAT, "p");
  std::string error;
  // @TextDelay starts at 50, so the assignment stores 55 in the globals.
  ASSERT_TRUE(RunText(ctx, "@TextDelay = @TextDelay + 5", &error)) << error;
  EXPECT_EQ(f.vars.Globals().textDelay, 55);
  ASSERT_TRUE(RunText(ctx, "k = @KeyPush[65]", &error)) << error;
  EXPECT_TRUE(f.vars.FindVar("k")->Value().AsBool());
  // "++" joins strings: argument 1 is "y" and the title is "Game", giving "yGame".
  ASSERT_TRUE(RunText(ctx, "s = @ParamStr[1] ++ @Title", &error)) << error;
  EXPECT_EQ(f.vars.FindVar("s")->Value().AsStr(), "yGame");
  ASSERT_TRUE(RunText(ctx, "p = @Pi * 2", &error)) << error;
  EXPECT_NEAR(static_cast<double>(f.vars.FindVar("p")->Value().AsFloat()), 6.283185307179586, 1e-12);
  // Beyond the argument count the element reference itself fails.
  EXPECT_TRUE(RunText(ctx, "s = @ParamStr[2]", &error));
  // RunText still returns true, but it reports an error and leaves s as it was.
  EXPECT_NE(error, "");
  EXPECT_EQ(f.vars.FindVar("s")->Value().AsStr(), "yGame");
  // An integer assigned to the flag variable turns full-screen on.
  ASSERT_TRUE(RunText(ctx, "@FullScr = 1", &error)) << error;
  EXPECT_TRUE(f.host.fullScreen);
  // The system variables stay the first items after the evaluator's temporaries come and go.
  EXPECT_EQ(f.vars.Count(), kSysVarCount + 3);
}

// qubo-tool calc, built beside this test (skipped when it is not there), starts from a table
// holding the system variables.
TEST(SysVars, CalcToolStartsWithThem) {
  std::error_code ec;
  // /proc/self/exe gives this test binary's path, and the tool is looked for in the same folder.
  const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "qubo-tool";
  if (ec || !std::filesystem::exists(tool)) GTEST_SKIP() << "qubo-tool is not built";
  const std::string command =
      "'" + tool.string() + "' calc '@Pi' '@TextDelay = @TextDelay + 1' '@ParamCount' '@KeyPush[65]' 2>&1";
  std::FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  // A zero status means the tool exited normally; its output is printed if it did not.
  EXPECT_EQ(pclose(out), 0) << text;
  EXPECT_EQ(text, "float 3.14159265358979\nint 51\nint 0\nflag FALSE\n");
}

}  // namespace
}  // namespace qubo
