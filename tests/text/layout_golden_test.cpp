// A laid-out page judged by eye: bordered and shadowed runs, ruby, a link, underline and
// characters half revealed, painted over a grey target with the made-up test fonts and
// compared exactly with tests/text/golden/. On a mismatch the actual picture and a diff are
// written to the test output folder; QUBO_UPDATE_GOLDEN=1 rewrites the golden file instead.

#include <gtest/gtest.h>

#include <filesystem>

#include "fakeglyphs.h"
#include "render/dibx.h"
#include "testkit/golden.h"
#include "testkit/testkit.h"
#include "text/fontpixels.h"
#include "text/koword.h"
#include "text/layout.h"

namespace qubo {
namespace {

// The picture compared with golden/<name>.png beside this file.
::testing::AssertionResult MatchesGolden(TCustomDIBX& surface, const std::string& name) {
  return testkit::MatchesGoldenIn(testkit::TestSourceFolder("text"), surface, name);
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
