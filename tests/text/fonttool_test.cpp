// Drives `qubo-tool font` built beside this test (skipped when it is not there).

#include <filesystem>

#include <gtest/gtest.h>

#include "authoring/qftwriter.h"
#include "render/imagefile.h"
#include "render/pixelstore.h"
#include "support/stream.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

namespace fs = std::filesystem;

using testkit::ShellQuote;
using testkit::ToolRun;

class FontTool : public testkit::ToolTest {
 protected:
  // args is the rest of a shell command line, so callers quote paths with ShellQuote.
  ToolRun Tool(const std::string& args) { return testkit::RunTool("font " + args); }
  // "Pix", 6 pixels, bold: 'A' 3 × 2 full, 'B' 2 × 2 at 128, 'あ' 1 × 1.
  std::string Fixture(QftFile* edit = nullptr) {
    QftFontBuilder b("Pix", 6, 1, 1);
    // The arguments after the code are width, height, origin x and y, advance and the pixels, as
    // the info test reads back (A: w=3 h=2 ox=1 oy=4 ax=5).
    b.AddGlyph('A', 3, 2, 1, 4, 5, {255, 255, 255, 255, 255, 255});
    b.AddGlyph('B', 2, 2, 0, 4, 4, {128, 128, 128, 128});
    b.AddGlyph(0x82A0, 1, 1, 0, 6, 2, {255});
    b.AddGlyph('C', 6, 2, 0, 4, 6, std::vector<uint8_t>(12, 255));  // as wide as the size: never centred
    // Given a QftFile, returns the built structure unwritten, so a test can damage it first.
    if (edit) {
      *edit = b.File();
      return std::string();
    }
    const std::string path = dir / "pix.qft";
    testkit::WriteFileBytes(path, b.Bytes());
    return path;
  }
  // Lives as long as the test, so its files go with it.
  testkit::TempDir dir;
};

TEST_F(FontTool, InfoPrintsHeaderMetricsAndGlyphs) {
  const ToolRun r = Tool("info " + ShellQuote(Fixture()) + " --glyphs");
  EXPECT_EQ(r.status, 0) << r.err;
  // Index numbers follow the order of adding, while glyph lines are sorted by code. The offsets 0,
  // 8, 16 and 20 match rows padded to four bytes: A's two 3-byte rows take 8, B's two rows take 8,
  // and the single 1-byte row takes 4.
  EXPECT_EQ(r.out,
            "name: Pix\nkey: Pix_6_1_0\nsize: 6\nbold: 1\nitalic: 0\nlisted: 1\nglyphs: 4\ncodes: 4\nascent: 6\n"
            "underline-size: 1\nstrikeout-size: 1\nstrikeout-position: 2\n"
            "glyph 0x0041 index=0 w=3 h=2 ox=1 oy=4 ax=5 ay=0 offset=0\n"
            "glyph 0x0042 index=1 w=2 h=2 ox=0 oy=4 ax=4 ay=0 offset=8\n"
            "glyph 0x0043 index=3 w=6 h=2 ox=0 oy=4 ax=6 ay=0 offset=20\n"
            "glyph 0x82A0 index=2 w=1 h=1 ox=0 oy=6 ax=2 ay=0 offset=16\n");
}

TEST_F(FontTool, RenderDrawsEveryPixelAtEachDepth) {
  const std::string font = Fixture();
  struct Case {
    const char* options;
    uint8_t fg;  // the text's channels after widening
  } cases[] = {{"", 255}, {"--depth 16 --color 808080", 132}, {"--depth 15 --color 808080 --antialias 0", 132}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string png = dir / "out.png";
    // "AあB": advances 5, 2 and 4; text from row 6 - 4 = 2.
    const ToolRun r = Tool("render " + ShellQuote(font) + " 'A\xE3\x81\x82\x42' " + ShellQuote(png) + " --rects " + c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    // Cells start at the running sum of advances (0, 5, 7). Touched boxes add origin x and start
    // at row 6 - oy: the 0x82A0 glyph is at x 5 + 0, row 0.
    EXPECT_EQ(r.out,
              "char 0 0x0041 cell 0 0 5 6 touched 1 2 3 2\n"
              "char 1 0x82A0 cell 5 0 2 6 touched 5 0 1 1\n"
              "char 2 0x0042 cell 7 0 4 6 touched 7 2 2 2\n");
    TKoMemoryStream in;
    in.LoadFromFile(png);
    TDIBSurface pic;
    image::ReadPng(in, pic, nullptr);
    ASSERT_EQ(pic.Width(), 11);
    ASSERT_EQ(pic.Height(), 6);
    ASSERT_NE(pic.Alpha(), nullptr);
    // The expected alpha covers A's 3 × 2 box, the single pixel at (5, 0) and B's 2 × 2 box at
    // 128. Uncovered pixels are black.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 11; ++x) {
        uint8_t alpha = 0;
        if (x >= 1 && x <= 3 && (y == 2 || y == 3)) alpha = 255;
        if (x == 5 && y == 0) alpha = 255;
        if (x >= 7 && x <= 8 && (y == 2 || y == 3)) alpha = 128;
        EXPECT_EQ(pic.Alpha()->GetPixel(x, y), alpha) << x << "," << y;
        int32_t red, green, blue;
        pic.RGBFromPixel(pic.GetPixel(x, y), red, green, blue);
        const int want = alpha ? c.fg : 0;
        EXPECT_EQ(red, want) << x << "," << y;
        EXPECT_EQ(blue, want) << x << "," << y;
        EXPECT_EQ(green, alpha && std::string(c.options).find("--depth 16") != std::string::npos ? 130 : want);
      }
  }
}

TEST_F(FontTool, RenderWithBorderShadowAndBands) {
  const std::string png = dir / "deco.png";
  const ToolRun r = Tool("render " + ShellQuote(Fixture()) + " CC " + ShellQuote(png) +
                     " --border 1 --shadow 1 --underline --strikeout --rects --border-color 0000FF");
  ASSERT_EQ(r.status, 0) << r.err;
  // Advances 6 + 2 + 1; the glyph box from row 2, the shadow's strike-out band to row 7.
  EXPECT_EQ(r.out,
            "char 0 0x0043 cell 0 0 9 6 touched 0 2 9 6\n"
            "char 1 0x0043 cell 9 0 9 6 touched 9 2 9 6\n");
  TKoMemoryStream in;
  in.LoadFromFile(png);
  TDIBSurface pic;
  image::ReadPng(in, pic, nullptr);
  // Two cells of 9 px each.
  EXPECT_EQ(pic.Width(), 18);
  EXPECT_EQ(pic.Height(), 9);
}

TEST_F(FontTool, MissingCharactersComeFromTheStandardFont) {
  // Needs the system font that supplies missing characters.
  if (!fs::exists("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")) GTEST_SKIP() << "no standard font";
  const std::string png = dir / "fallback.png";
  // '\xE6\xBC\xA2' is not in the file.
  const ToolRun r = Tool("render " + ShellQuote(Fixture()) + " 'A\xE6\xBC\xA2' " + ShellQuote(png) + " --rects");
  ASSERT_EQ(r.status, 0) << r.err;
  unsigned l, t, w, h, tl, tt, tw, th;
  const size_t second = r.out.find("char 1 0x8ABF");
  ASSERT_NE(second, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + second, "char 1 0x8ABF cell %u %u %u %u touched %u %u %u %u", &l, &t, &w, &h,
                        &tl, &tt, &tw, &th),
            8)
      << r.out;
  // The second cell begins after A's advance of 5.
  EXPECT_EQ(l, 5u);
  EXPECT_GE(w, 4u);  // a kanji of a 6-pixel font
  // At least four pixels are touched, so the fallback glyph drew something.
  EXPECT_GE(tw * th, 4u);
}

TEST_F(FontTool, DamagedFilesFailWithAMessage) {
  const std::string damaged = "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xB3\xE3\x83\x88\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
                              "\xE3\x83\xAB\xE3\x81\x8C\xE7\xA0\xB4\xE5\xA3\x8A\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xA6"
                              "\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99";  // フォントファイルが破壊されています
  auto good = testkit::ReadFileBytes(Fixture());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool infoFails;
  };
  std::vector<Case> cases;
  auto magic = good;
  magic[0] = 'X';
  // A changed first byte and files cut at 200 and 330 bytes are refused by info with status 1 and
  // a message naming the damage and the path. The bad offset passes info, but all four cases fail
  // render.
  cases.push_back({"magic", magic, true});
  cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 200), true});
  cases.push_back({"index cut", std::vector<uint8_t>(good.begin(), good.begin() + 330), true});
  QftFile f;
  Fixture(&f);
  // WriteQft serialises the edited structure, with A's bitmap pointing past the data.
  f.index[0].glyph.offset = 1000;  // 'A' beyond the bitmaps
  cases.push_back({"bitmap outside", WriteQft(f), false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "bad.qft";
    testkit::WriteFileBytes(path, c.bytes);
    const ToolRun info = Tool("info " + ShellQuote(path));
    EXPECT_EQ(info.status, c.infoFails ? 1 : 0);
    if (c.infoFails) {
      EXPECT_NE(info.err.find(damaged), std::string::npos) << info.err;
      EXPECT_NE(info.err.find(path), std::string::npos) << info.err;
    }
    const ToolRun render = Tool("render " + ShellQuote(path) + " AB " + ShellQuote(dir / "x.png"));
    EXPECT_EQ(render.status, 1) << render.err;
    EXPECT_FALSE(render.err.empty());
  }
  // A bad option value exits with 2, unlike the 1 given for unreadable files.
  EXPECT_EQ(Tool("render " + ShellQuote(Fixture()) + " A " + ShellQuote(dir / "x.png") + " --border 999").status, 2);
}

// A pixel font built from the system font holds the standard rows plus the listed
// characters, and its glyphs read back and draw.
TEST_F(FontTool, BuildMakesAPixelFontFromTheSystemFont) {
  const std::string chars = dir / "chars.txt";
  const std::string listed = "\xE6\xBC\xA2\xE5\xAD\x97\n";  // 漢字 and a line break
  testkit::WriteFileBytes(chars, std::vector<uint8_t>(listed.begin(), listed.end()));
  const std::string out = dir / "g.qft";
  const ToolRun build = Tool("build " + ShellQuote("\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF") +
                             " 16 " + ShellQuote(out) + " --bold --chars " + ShellQuote(chars));
  // Without any system font the build is skipped rather than failed.
  if (build.status == 1 && build.err.find("no system fonts") != std::string::npos) GTEST_SKIP() << build.err;
  ASSERT_EQ(build.status, 0) << build.err;
  const ToolRun info = Tool("info " + ShellQuote(out) + " --glyphs");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("size: 16\nbold: 1\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("glyph 0x8ABF "), std::string::npos);  // 漢
  EXPECT_NE(info.out.find("glyph 0x8E9A "), std::string::npos);  // 字
  EXPECT_NE(info.out.find("glyph 0x82A0 "), std::string::npos);  // あ, a standard row
  EXPECT_EQ(info.out.find("glyph 0x000A "), std::string::npos);  // no line break
  const ToolRun render = Tool("render " + ShellQuote(out) + " " + ShellQuote("A\xE6\xBC\xA2") + " " + ShellQuote(dir / "g.png"));
  EXPECT_EQ(render.status, 0) << render.err;
  // Bad sizes and characters outside code page 932 are refused.
  EXPECT_EQ(Tool("build X 0 " + ShellQuote(out)).status, 2);
  const std::string bad = "\xF0\x9F\x98\x80";  // an emoji
  testkit::WriteFileBytes(chars, std::vector<uint8_t>(bad.begin(), bad.end()));
  // The emoji file replaces the character list. A refused character exits with 1, while the bad
  // size above exits with 2.
  EXPECT_EQ(Tool("build X 16 " + ShellQuote(out) + " --chars " + ShellQuote(chars)).status, 1);
}

}  // namespace
}  // namespace qubo
