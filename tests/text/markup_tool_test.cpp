// Drives `qubo-tool text parse` built beside this test (skipped when it is not there).

#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace qubo {
namespace {

class TextTool : public testkit::ToolTest {
 protected:
  // Standard output and exit code of `qubo-tool text` with the arguments.
  std::pair<std::string, int> Run(const std::vector<std::string>& args) {
    const testkit::ToolRun r = testkit::RunTool("text", args);
    return {r.out, r.status};
  }
};

TEST_F(TextTool, PrintsKindCharacterAndStyleOfEachGlyph) {
  const auto [out, code] =
      Run({"parse", "--var", "n=str:Al", "a<B><VAR NAME=n></B>", "<FONT SIZE=20 COLOR=#FF0000>漢</FONT><BR CLEAR>"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out,
            "   0  1 char \"a\" 0061\n"
            "   1  7 var \"n\" {B}\n"
            "   2  1 varchar \"A\" 0041 {B}\n"
            "   3  1 varchar \"l\" 006C {B}\n"
            "   4  1 char \"漢\" 8ABF {size=20,color=0000FF}\n"  // no blank: the line ended in a tag
            "   5  3 return clear\n");
}

TEST_F(TextTool, ShowsTheAnchorErrorAndTheGlyphsBeforeIt) {
  const auto [out, code] = Run({"parse", "--raw", "x<HISTCHAR VALUE=h><A>y"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out,
            "error: <A>タグにHREF値がありません\n"
            "   0  1 char \"x\" 0078\n"
            "   1 10 histchar \"h\"\n");
  EXPECT_EQ(Run({"parse"}).second, 2);
  EXPECT_EQ(Run({"frobnicate", "x"}).second, 2);
}

}  // namespace
}  // namespace qubo
