// A laid-out page judged by eye: bordered and shadowed runs, ruby, a link, underline and
// characters half revealed, painted over a grey target with the made-up test fonts and
// compared exactly with tests/text/golden/. On a mismatch the actual picture and a diff are
// written to the test output folder; QUBO_UPDATE_GOLDEN=1 rewrites the golden file instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fakeglyphs.h"
#include "render/dibx.h"
#include "render/imagefile.h"
#include "render/pixelstore.h"
#include "render/pngdump.h"
#include "support/stream.h"
#include "testkit/testkit.h"
#include "text/fontpixels.h"
#include "text/koword.h"
#include "text/layout.h"

namespace qubo {
namespace {

::testing::AssertionResult MatchesGolden(TCustomDIBX& surface, const std::string& name) {
  TDIBSurface image;
  SurfaceToStorage(surface, image);
  const std::string path = (std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".png")).string();
  const char* update = std::getenv("QUBO_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    DumpPng(image, path);
    return ::testing::AssertionSuccess() << "golden written: " << path;
  }
  TDIBSurface golden;
  try {
    TFileStream f(path, TFileStream::Mode::OpenRead);
    image::ReadPng(f, golden, nullptr);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "cannot read golden " << path << ": " << e.what();
  }
  const std::filesystem::path out = testkit::OutputDir();
  const std::string actual = (out / (name + ".actual.png")).string();
  if (golden.Width() != image.Width() || golden.Height() != image.Height()) {
    DumpPng(image, actual);
    return ::testing::AssertionFailure() << name << ": size differs; actual " << actual;
  }
  TDIBSurface diff(image.Width(), image.Height(), 24);
  int64_t differing = 0;
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width(); ++x) {
      const uint32_t a = image.GetPixel(x, y) & 0xFFFFFF, g = golden.GetPixel(x, y) & 0xFFFFFF;
      if (a == g) {
        diff.SetPixel(x, y, (a >> 2) & 0x3F3F3F);
      } else {
        ++differing;
        diff.SetPixel(x, y, 0xFF0000);
      }
    }
  if (differing == 0) return ::testing::AssertionSuccess();
  const std::string diffPath = (out / (name + ".diff.png")).string();
  DumpPng(image, actual);
  DumpPng(diff, diffPath);
  return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ; actual " << actual;
}

TEST(LayoutGolden, StyledPageHalfRevealed) {
  testfonts::FakeGlyphService service({{kFontGothic}});
  TFontPixelManager glyphs(&service, nullptr);
  TKoWord doc;
  doc.layoutWidth = 150;
  doc.layoutHeight = 70;
  doc.fontSize = 16;
  doc.fontColor = 0xFFFFFF;
  doc.drawX = 5;
  doc.drawY = 5;
  doc.glyphManager = &glyphs;
  doc.SetText(
      "<FONT BORDER=1 BCOLOR=#3030FF>ab</FONT><FONT SHADOW=2 SCOLOR=#000000 COLOR=#FFFF00>cd</FONT>"
      "<RUBY VALUE=xyz>ef</RUBY><BR><A HREF=go>link</A> <U>under</U><BR><S>gone</S> half");
  TWdPageList pages;
  Layout(doc, pages, 0, -1);
  TDIBX target;
  target.SetSize(160, 80, 32);
  target.Clear(static_cast<uint32_t>(target.ColorToPixel(0x606060)));
  doc.target = &target;
  doc.clip = target.BoundsRect();
  TWdPage& page = *pages.front();
  page.Render(false);
  // The last word is still fading in.
  for (int32_t i = doc.Count() - 4; i < doc.Count(); ++i) doc.Glyph(i)->SetAlpha(128);
  page.Paint();
  EXPECT_TRUE(MatchesGolden(target, "layout_page"));
}

}  // namespace
}  // namespace qubo
