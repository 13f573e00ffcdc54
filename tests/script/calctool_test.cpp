// qubo-tool calc runs built-in and table functions as a game does (skipped when the tool is
// not built beside this test).

#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace qubo {
namespace {

using CalcTool = testkit::ToolTest;

TEST_F(CalcTool, BuiltInFunctionsAnswerTheirTypedResults) {
  const struct {
    const char* expr;
    const char* line;
  } cases[] = {
      {"IntToStr(42) ++ \"x\"", "str \"42x\""},
      {"Length(\"abc\")", "int 3"},
      {"JLength(\"\xE3\x81\x82\xE3\x81\x84\")", "int 2"},  // あい: two characters
      {"Copy(\"hello\", 2)", "str \"ello\""},
      {"Hypot(3, 4)", "float 5"},
      {"Chr(65)", "str \"A\""},
      {"EncodeDate(2026, 12, 13) > 0", "flag TRUE"},
  };
  std::vector<std::string> args;
  for (const auto& c : cases) args.push_back(c.expr);
  const testkit::ToolRun run = testkit::RunTool("calc", args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string want;
  for (const auto& c : cases) want += std::string(c.line) + "\n";
  EXPECT_EQ(run.out, want);
}

TEST_F(CalcTool, TableFunctionsKeepTheirTablesAcrossExpressions) {
  const testkit::ToolRun run = testkit::RunTool(
      "calc", {"DBCreateTable(\"t\", 0)", "DBSetActive(\"t\")", "DBAddField(\"n\", 1)", "DBInsert(5)",
               "DBSetInt(\"n\", DBGetInt(\"n\") + 2)", "DBGetInt(\"n\")", "DBRecordCount()"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "flag TRUE\nflag TRUE\nflag TRUE\nflag TRUE\nflag TRUE\nint 7\nint 1\n");
}

TEST_F(CalcTool, WrongArgumentCountsAndUnknownNamesAreErrors) {
  const testkit::ToolRun run = testkit::RunTool("calc", {"DBCreateTable(\"t\")", "Nope(1)", "1 + 1"});
  EXPECT_EQ(run.status, 1);
  // Each failing expression says why; the later ones still run.
  EXPECT_NE(run.out.find("error: DBCreateTable"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("error: \"Nope\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("int 2"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace qubo
