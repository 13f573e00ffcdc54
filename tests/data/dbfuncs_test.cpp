// The table functions run from compiled expressions over a variable table, with a dispatcher
// that hands the table indexes to TDBFunctions the way the function manager does.

#include <gtest/gtest.h>

#include "data/dbfuncs.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "storage/vrfiles.h"
#include "support/errors.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

// Mirrors the function manager: an index that TDBFunctions::Handles rejects throws, and any other
// index passes unchanged to the wrapped table functions.
class Forwarder : public TExprFunctions {
 public:
  explicit Forwarder(TExprFunctions& tables) : tables_(tables) {}
  void Call(int index, TCustomParam* const* args, int n, TFuncResult& result) override {
    if (!TDBFunctions::Handles(index)) throw QuboError("not here");
    tables_.Call(index, args, n, result);
  }

 private:
  TExprFunctions& tables_;
};

// The table functions work on manager m, and expressions reach them only through the Forwarder set
// in SetUp.
struct Env : ::testing::Test {
  TDBManager m;
  TDBFunctions tables{&m};
  Forwarder functions{tables};
  TParamCollection vars;
  TExprContext ctx;

  void SetUp() override {
    ctx.vars = &vars;
    ctx.functions = &functions;
    // Declares by type the variables that the scripts assign: r, i and k are integers, s and nm
    // strings, f a float, and b and st booleans.
    for (const char* n : {"r", "i", "k"}) vars.AddNamed(PT_INT, n);
    for (const char* n : {"s", "nm"}) vars.AddNamed(PT_STR, n);
    vars.AddNamed(PT_FLOAT, "f");
    vars.AddNamed(PT_BOOL, "b");
    vars.AddNamed(PT_BOOL, "st");
  }
  // Fails the test if the text does not compile and run, or if any error text is left.
  void Run(const std::string& text) {
    std::string error;
    ASSERT_TRUE(RunText(ctx, text, &error)) << text << ": " << error;
    ASSERT_EQ(error, "") << text;
  }
  const TCustomParam& V(const std::string& name) { return vars.FindVar(name)->Value(); }
  // Adds a one-dimensional variable sized to items and stores each item through SetStrAt, whatever
  // the declared type.
  void Array(const std::string& name, uint8_t type, const std::vector<std::string>& items) {
    TCustomParam& v = vars.AddNamed(type, name)->Value();
    v.SetDims({static_cast<int32_t>(items.size())});
    for (size_t k = 0; k < items.size(); ++k) v.SetStrAt(static_cast<int32_t>(k), items[k]);
  }
};

TEST_F(Env, CreateFillReadAndMove) {
  Run("b = DBCreateTable(\"menu\", FALSE)");
  EXPECT_TRUE(V("b").AsBool());
  // Field types are the numbers 4 (with a width of 10 here), 1 and 2. Type 7 is refused, and so is
  // "NAME", since it repeats "name" in another case.
  Run("b = DBAddField(\"name\", 4, 10)");
  EXPECT_TRUE(V("b").AsBool());
  Run("b = DBAddField(\"NAME\", 1)");
  EXPECT_FALSE(V("b").AsBool());
  Run("b = DBAddField(\"price\", 1)");
  Run("b = DBAddField(\"w\", 2)");
  Run("b = DBAddField(\"x\", 7)");
  EXPECT_FALSE(V("b").AsBool());
  Run("b = DBInsert(\"tea\", 120, 0.5, TRUE, 9)");  // beyond the fields: ignored
  EXPECT_TRUE(V("b").AsBool());
  Run("b = DBInsert(\"a much longer name\", \"80\")");
  Run("r = DBRecordCount()");
  EXPECT_EQ(V("r").AsInt(), 2);
  Run("s = DBGetStr(\"name\")");
  // The value is cut to the field width of 10.
  EXPECT_EQ(V("s").AsStr(), "a much lon");
  Run("i = DBGetInt(\"price\")");
  // Before DBFindFirst the current record is the last one inserted, and the string "80" is stored
  // as the integer 80.
  EXPECT_EQ(V("i").AsInt(), 80);
  Run("b = DBFindFirst()");
  Run("f = DBGetFloat(\"w\")");
  EXPECT_EQ(V("f").AsFloat(), 0.5L);
  Run("s = DBGetStr(\"price\")");
  EXPECT_EQ(V("s").AsStr(), "120");
  Run("b = DBSetInt(\"price\", 150)");
  EXPECT_TRUE(V("b").AsBool());
  Run("i = DBGetInt(\"nope\")");
  EXPECT_EQ(V("i").AsInt(), 0);
  Run("b = DBFindPrior()");
  EXPECT_FALSE(V("b").AsBool());
  // A negative record number is accepted but leaves no current record, so the record number reads
  // -1 and the later set and delete fail.
  Run("b = DBSetRecNo(-5)");
  EXPECT_TRUE(V("b").AsBool());
  Run("i = DBGetRecNo()");
  EXPECT_EQ(V("i").AsInt(), -1);
  Run("b = DBSetInt(\"price\", 1)");  // no current record
  EXPECT_FALSE(V("b").AsBool());
  Run("b = DBDelete()");
  EXPECT_FALSE(V("b").AsBool());
  Run("b = DBSetRecNo(2)");
  EXPECT_FALSE(V("b").AsBool());
  Run("s = DBGetActive()");
  EXPECT_EQ(V("s").AsStr(), "menu");
}

TEST_F(Env, WithoutAnActiveTableEverythingAnswersItsFailureValue) {
  const struct {
    const char* text;
    const char* var;
    std::string want;
  } cases[] = {
      {"b = DBAddField(\"a\", 1)", "b", "FALSE"}, {"b = DBInsert(1)", "b", "FALSE"},
      {"i = DBGetInt(\"a\")", "i", "0"},         {"s = DBGetStr(\"a\")", "s", ""},
      {"r = DBRecordCount()", "r", "-1"},        {"r = DBRecordCount(\"zz\")", "r", "-1"},
      {"i = DBGetRecNo()", "i", "-1"},           {"b = DBFindFirst()", "b", "FALSE"},
      {"b = DBSort(\"a\", TRUE)", "b", "FALSE"}, {"b = DBDeleteTable()", "b", "FALSE"},
      {"b = DBClearRecord()", "b", "FALSE"},     {"s = DBGetActive()", "s", ""},
      {"b = DBLocate(\"a\", 1)", "b", "FALSE"},  {"b = DBLoadTsvFile(\"x.tsv\")", "b", "FALSE"},
      {"i = DBGetTableCount()", "i", "0"},       {"b = DBGetTable(0, nm)", "b", "FALSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Run(c.text);
    // Each result is compared through AsStr, so booleans read "FALSE" and integers their decimal
    // text.
    EXPECT_EQ(V(c.var).AsStr(), c.want);
  }
  // And the same with no manager at all.
  TDBFunctions none;
  Forwarder f2{none};
  ctx.functions = &f2;
  Run("b = DBCreateTable(\"t\", FALSE)");
  EXPECT_FALSE(V("b").AsBool());
  Run("i = DBDirectGetInt(\"t\", \"a\", 1, FALSE, FALSE, \"a\", 77)");
  EXPECT_EQ(V("i").AsInt(), 77);
}

TEST_F(Env, LocateCopyInsertAndSortWithArrays) {
  Run("b = DBCreateTable(\"src\", FALSE)");
  Run("b = DBAddField(\"k\", 4, 8)");
  Run("b = DBAddField(\"n\", 1)");
  for (const char* row : {"(\"bc\", 3)", "(\"x\", 1)", "(\"bc\", 2)"}) Run(std::string("b = DBInsert") + row);
  Array("keys", PT_STR, {"k"});
  Array("vals", PT_STR, {"abcd"});
  // Finds record 0, the first "bc" row.
  Run("b = DBLocate(keys, vals, FALSE, TRUE)");  // partial: bc lies within abcd
  EXPECT_TRUE(V("b").AsBool());
  Run("i = DBGetRecNo()");
  EXPECT_EQ(V("i").AsInt(), 0);

  Run("b = DBCreateTable(\"dst\", FALSE)");
  Run("b = DBSetActive(\"src\")");
  // With the same keys and values as a filter, only the two "bc" rows are copied.
  Run("b = DBCopyTable(\"dst\", keys, vals, FALSE, TRUE)");
  EXPECT_TRUE(V("b").AsBool());
  Run("r = DBRecordCount(\"dst\")");
  EXPECT_EQ(V("r").AsInt(), 2);
  Run("b = DBCopyTable(\"src\")");  // onto itself: refused
  EXPECT_FALSE(V("b").AsBool());

  // Inserting the table into itself, and copying its current record into itself.
  Run("b = DBInsertTable(\"src\")");
  EXPECT_TRUE(V("b").AsBool());
  Run("r = DBRecordCount()");
  EXPECT_EQ(V("r").AsInt(), 6);
  Run("b = DBSetRecNo(1)");
  Run("b = DBCopy(\"src\")");
  EXPECT_TRUE(V("b").AsBool());
  Run("i = DBGetRecNo()");
  EXPECT_EQ(V("i").AsInt(), 6);
  Run("s = DBGetStr(\"k\")");
  EXPECT_EQ(V("s").AsStr(), "x");

  Array("skeys", PT_STR, {"n", "k"});
  Array("desc", PT_BOOL, {"TRUE", "FALSE"});
  // Array stored the items as strings, so the flags are set again as real booleans.
  vars.FindVar("desc")->Value().SetBoolAt(0, true);
  vars.FindVar("desc")->Value().SetBoolAt(1, false);
  // Sorts by n descending, then by k ascending. The n values 3, 1, 2, 3, 1, 2, 1 put a 3 first and
  // a 1 last.
  Run("b = DBSort(skeys, desc)");
  EXPECT_TRUE(V("b").AsBool());
  Run("b = DBFindFirst()");
  Run("i = DBGetInt(\"n\")");
  EXPECT_EQ(V("i").AsInt(), 3);
  Run("b = DBFindLast()");
  Run("i = DBGetInt(\"n\")");
  EXPECT_EQ(V("i").AsInt(), 1);
}

TEST_F(Env, DirectAccessAndTableListing) {
  Run("b = DBCreateTable(\"cfg\", TRUE)");
  Run("b = DBAddField(\"key\", 4, 8)");
  Run("b = DBAddField(\"val\", 1)");
  Run("b = DBInsert(\"vol\", 80)");
  Run("b = DBCreateTable(\"game\", FALSE)");
  // With the two FALSE flags, "vol" matches exactly and "VOL" misses, so the default -1 is
  // returned.
  Run("i = DBDirectGetInt(\"cfg\", \"key\", \"vol\", FALSE, FALSE, \"val\", -1)");
  EXPECT_EQ(V("i").AsInt(), 80);
  Run("i = DBDirectGetInt(\"cfg\", \"key\", \"VOL\", FALSE, FALSE, \"val\", -1)");
  EXPECT_EQ(V("i").AsInt(), -1);
  // The first TRUE lets "VOL" match the existing "vol" row, and the following read shows that
  // row's val replaced with 90.
  Run("b = DBDirectSetStr(\"cfg\", \"key\", \"VOL\", TRUE, FALSE, \"val\", \"90\")");
  EXPECT_TRUE(V("b").AsBool());
  Run("s = DBDirectGetStr(\"cfg\", \"key\", \"vol\", FALSE, FALSE, \"val\", \"none\")");
  EXPECT_EQ(V("s").AsStr(), "90");
  // Direct calls do not change the active table, which is still the last one created.
  Run("s = DBGetActive()");
  EXPECT_EQ(V("s").AsStr(), "game");

  Run("i = DBGetTableCount()");
  EXPECT_EQ(V("i").AsInt(), 2);
  Run("b = DBGetTable(0, nm, st)");
  EXPECT_TRUE(V("b").AsBool());
  EXPECT_EQ(V("nm").AsStr(), "cfg");
  // st reads back the TRUE that cfg was created with.
  EXPECT_TRUE(V("st").AsBool());
  Run("b = DBGetTable(2, nm)");
  EXPECT_FALSE(V("b").AsBool());
  Run("b = DBClearRecord(\"cfg\")");
  EXPECT_TRUE(V("b").AsBool());
  Run("r = DBRecordCount(\"cfg\")");
  EXPECT_EQ(V("r").AsInt(), 0);
  Run("b = DBDeleteTable()");
  EXPECT_TRUE(V("b").AsBool());
  Run("b = DBClearTable()");
  Run("i = DBGetTableCount()");
  EXPECT_EQ(V("i").AsInt(), 0);
}

TEST_F(Env, LoadTsvFileThroughTheVirtualFileSystem) {
  testkit::TempDir dir;
  // A header row of "id int" and "nm" and one CRLF-ended data row; in it the escape \n reads back
  // as CR LF.
  testkit::WriteFileBytes(dir / "items.tsv", {'i', 'd', ' ', 'i', 'n', 't', '\t', 'n', 'm', '\r', '\n',
                                              '7', '\t', 'a', '\\', 'n', 'b', '\r', '\n'});
  testkit::WriteFileBytes(dir / "empty.tsv", {});
  // The base folder is the temporary directory, so bare file names resolve there.
  TVrFileManager vfs({}, dir.Path().string());
  vfs.SetBaseFolder(dir.Path().string());
  // This instance shares manager m, so table t belongs to the same manager and DBLoadTsvFile reads
  // files through vfs.
  TDBFunctions reading(&m, &vfs);
  Forwarder forwarder{reading};
  ctx.functions = &forwarder;
  Run("b = DBCreateTable(\"t\", FALSE)");
  Run("b = DBLoadTsvFile(\"items.tsv\")");
  EXPECT_TRUE(V("b").AsBool());
  Run("b = DBFindFirst()");
  Run("i = DBGetInt(\"id\")");
  EXPECT_EQ(V("i").AsInt(), 7);
  Run("s = DBGetStr(\"nm\")");
  EXPECT_EQ(V("s").AsStr(), "a\r\nb");
  Run("b = DBLoadTsvFile(\"missing.tsv\")");
  EXPECT_FALSE(V("b").AsBool());
  Run("b = DBLoadTsvFile(\"empty.tsv\")");
  EXPECT_FALSE(V("b").AsBool());
  Run("r = DBRecordCount()");
  // The failed loads, of a missing file and an empty one, left the table with its single row.
  EXPECT_EQ(V("r").AsInt(), 1);  // neither touched the table
  // The host's availability test decides.
  reading.fileAvailable = [](std::string_view) { return false; };
  Run("b = DBLoadTsvFile(\"items.tsv\")");
  EXPECT_FALSE(V("b").AsBool());
}

TEST(DBFunctions, RefusesOtherIndexes) {
  TDBManager m;
  TDBFunctions f(&m);
  TFuncResult r;
  // Direct calls bypass the Forwarder, so TDBFunctions itself must throw on indexes it does not
  // handle.
  EXPECT_THROW(f.Call(0, nullptr, 0, r), QuboError);
  EXPECT_THROW(f.Call(125, nullptr, 0, r), QuboError);
  // Called with fewer arguments than the compiler allows, nothing reads past them.
  f.Call(87, nullptr, 0, r);
  EXPECT_EQ(r.type, PT_BOOL);
  EXPECT_FALSE(r.flagValue);
  f.Call(160, nullptr, 0, r);
  EXPECT_FALSE(r.flagValue);
}

}  // namespace
}  // namespace qubo
