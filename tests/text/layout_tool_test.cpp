// Drives `qubo-tool text layout|render|glyphs` built beside this test (skipped when it is
// not there).

#include <cstdio>
#include <filesystem>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "testkit/testkit.h"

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

class LayoutTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ToolPath().empty()) GTEST_SKIP() << "qubo-tool is not built";
  }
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

TEST_F(LayoutTool, PrintsRowsOfEachPage) {
  const auto [out, code] = Run({"layout", "--width", "40", "--height", "40", "あい。うえ<BR><DIV ALIGN=RIGHT>お"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out,
            "page 1 (height 40)\n"
            "  y    0 x    0 h  20  あ\n"
            "  y   20 x    0 h  20  い。\n"
            "page 2 (height 40)\n"
            "  y    0 x    0 h  20  うえ\n"
            "  y   20 x   20 h  20  お\n");
  EXPECT_EQ(Run({"layout", "--width", "x", "a"}).second, 2);
}

TEST_F(LayoutTool, RendersAPageAsPngAndRejectsDamagedLists) {
  const fs::path dir = testkit::OutputDir();
  const std::string png = (dir / "tool_render.png").string();
  const auto [out, code] = Run({"render", "--ms", "100", "--out", png, "<A HREF=x>link</A> text"});
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(fs::exists(png));
  const std::string bad = (dir / "bad.list").string();
  FILE* f = std::fopen(bad.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("KoWord110\x01\x00\x00", f);
  std::fclose(f);
  EXPECT_EQ(Run({"glyphs", bad}).second, 1);
}

}  // namespace
}  // namespace qubo
