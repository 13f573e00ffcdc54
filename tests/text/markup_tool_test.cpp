// Drives `qubo-tool text parse` built beside this test (skipped when it is not there).

#include <cstdio>
#include <filesystem>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace qubo {
namespace {

namespace fs = std::filesystem;

std::string ToolPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  const fs::path tool = self.parent_path() / "qubo-tool";
  return fs::exists(tool) ? tool.string() : std::string();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class TextTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ToolPath().empty()) GTEST_SKIP() << "qubo-tool is not built";
  }
  // Standard output and exit code of `qubo-tool text` with the arguments.
  std::pair<std::string, int> Run(const std::vector<std::string>& args) {
    std::string cmd = Quote(ToolPath()) + " text";
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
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
