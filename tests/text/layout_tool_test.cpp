// Drives `qubo-tool text layout|render|glyphs` built beside this test (skipped when it is
// not there).

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "render/imagefile.h"
#include "render/pixelstore.h"
#include "support/stream.h"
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

// Pixels of a PNG written by the tool that differ from its background colour (the
// bottom-right pixel, which the sample message leaves blank), and the picture's size.
struct Ink {
  int32_t width = 0, height = 0, pixels = 0;
};
Ink InkOf(const std::string& png) {
  TKoMemoryStream in;
  in.LoadFromFile(png);
  TDIBSurface pic;
  image::ReadPng(in, pic, nullptr);
  Ink ink{pic.Width(), pic.Height(), 0};
  const uint32_t back = pic.GetPixel(pic.Width() - 1, pic.Height() - 1);
  for (int32_t y = 0; y < pic.Height(); ++y)
    for (int32_t x = 0; x < pic.Width(); ++x) ink.pixels += pic.GetPixel(x, y) != back;
  return ink;
}

TEST_F(LayoutTool, RendersTheSampleMessageAndLessOfItMidReveal) {
  if (!fs::exists("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")) GTEST_SKIP() << "no standard font";
  const fs::path dir = testkit::OutputDir();
  const std::string whole = (dir / "tool_demo.png").string(), part = (dir / "tool_demo_part.png").string();
  const auto [out, code] = Run({"render", "--demo", "--out", whole});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, whole + ": 400 x 120, 1 page(s)\n");
  ASSERT_EQ(Run({"render", "--demo", "--ms", "200", "--out", part}).second, 0);
  const Ink all = InkOf(whole), some = InkOf(part);
  EXPECT_EQ(all.width, 400);
  EXPECT_EQ(all.height, 120);
  // Three rows of text of 14 to 20 pixels: thousands of pixels, a part of them mid-reveal.
  EXPECT_GT(all.pixels, 3000);
  EXPECT_GT(some.pixels, 100);
  EXPECT_LT(some.pixels, all.pixels / 2);
  // A message beside --demo is refused.
  EXPECT_EQ(Run({"render", "--demo", "--out", whole, "text"}).second, 2);
}

}  // namespace
}  // namespace qubo
