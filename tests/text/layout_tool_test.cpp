// Drives `qubo-tool text layout|render|glyphs` built beside this test (skipped when it is
// not there).

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace qubo {
namespace {

namespace fs = std::filesystem;

class LayoutTool : public testkit::ToolTest {
 protected:
  // Standard output and exit code of `qubo-tool text` with the arguments.
  std::pair<std::string, int> Run(const std::vector<std::string>& args) {
    const testkit::ToolRun r = testkit::RunTool("text", args);
    return {r.out, r.status};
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
