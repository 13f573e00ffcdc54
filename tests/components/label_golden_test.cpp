// Captions judged by eye: a caption zoomed, rotated about its offset, blended and added
// through its mask, and an image caption drawn from a sheet by a double-byte map text,
// compared exactly with tests/components/golden/. QUBO_UPDATE_GOLDEN=1 rewrites the pictures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "authoring/brxauthor.h"
#include "authoring/qftwriter.h"
#include "components/kinds.h"
#include "components/label.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "testkit/golden.h"
#include "testkit/testkit.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

namespace qubo {
namespace {

::testing::AssertionResult MatchesGolden(TCustomDIBX& surface, const std::string& name) {
  return testkit::MatchesGoldenIn(testkit::TestSourceFolder("components"), surface, name);
}

void Gradient(TDIBX& t, int32_t w, int32_t h) {
  t.SetSize(w, h, 32);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      t.SetPixel(x, y, static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 3) << 8 | 0x30);
}

TEST(LabelGolden, CaptionZoomedRotatedBlendedAndAdded) {
  // "Pix" at 12 pixels: 'A' a 5 x 7 triangle with soft edges, 'B' a 4 x 7 bar with a notch.
  QftFontBuilder b("Pix", 12, 0, 1);
  platform::OutlineTextMetric m;
  m.tm.ascent = 10;
  b.SetMetrics(m);
  std::vector<uint8_t> a(35, 0), bar(28, 255);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const int32_t d = std::abs(2 * x - 4);
      a[static_cast<size_t>(y * 5 + x)] = d < y ? 255 : d == y ? 128 : 0;
    }
  bar[9] = bar[10] = 0;
  b.AddGlyph('A', 5, 7, 0, 8, 6, a);
  b.AddGlyph('B', 4, 7, 1, 8, 6, bar);
  testkit::TempDir dir;
  testkit::WriteFileBytes(dir / "pix.qft", b.Bytes());
  TPixelFontManager pixels;
  pixels.LoadFontFile(dir / "pix.qft");
  TFontPixelManager glyphs(nullptr, &pixels);
  TComponentScene scene(nullptr, 120, 80);
  scene.Services().glyphs = &glyphs;
  auto add = [&](int32_t x, int32_t y, int32_t colour) {
    auto* l = scene.New<TQuboLabel>();
    l->SetParent(scene.FrontBase());
    l->SetBounds(x, y, 1, 1);
    l->SetFontName("Pix");
    l->SetFontSize(12);
    l->SetFontColor(colour);
    l->SetText("AB\r\nBAA");
    return l;
  };
  add(4, 4, 0xFFFFFF);  // plain
  auto* zoomed = add(4, 34, 0x00E0FF);
  zoomed->SetZoomX(2);
  zoomed->SetZoomY(1.5L);
  zoomed->SetHAlign(2);
  auto* turned = add(70, 14, 0xFF4080);
  turned->SetOffsetX(9);
  turned->SetOffsetY(12);
  turned->SetAngle(0.6L);
  turned->SetZoomX(1.5L);
  turned->SetZoomY(1.5L);
  turned->SetAlpha(200);
  auto* added = add(60, 50, 0x2080FF);
  added->SetAlpha(256 + 180);
  added->SetFlipH(true);
  added->SetLineSpace(3);

  TDIBX target;
  Gradient(target, 120, 80);
  scene.FrontBase()->Paint(target);
  EXPECT_TRUE(MatchesGolden(target, "label_captions"));
}

TEST(LabelGolden, ImageCaptionWithDoubleByteMapText) {
  // A sheet of 4 x 2 cells of 10 x 12, each a colour with a marker row and column, so that
  // the cell drawn shows which one it is.
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = 40, f.height = 24, f.bpp = 24, f.transColor = 0xFF00FF;
  auto img = std::make_shared<TDIBSurface>(40, 24, 24);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const int32_t cell = x / 10 + 4 * (y / 12), cx = x % 10, cy = y % 12;
      uint32_t p = 0x3000C0u + static_cast<uint32_t>(cell) * 0x1C1800u;
      if (cx == cell || cy == 2 * cell % 12) p = 0xFFFFFF;
      if (cx == 9 || cy == 11) p = 0xFF00FF;  // keyed gutter
      img->SetPixel(x, y, p);
    }
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  const std::vector<uint8_t> sheet = authoring::BuildBrix(d);

  TComponentScene scene(nullptr, 120, 80);
  scene.SetBrixFileSource([&sheet](const std::string& name, std::vector<uint8_t>& out) {
    if (name != "glyphs.brx") return false;
    out = sheet;
    return true;
  });
  // Map: "あいうえ" then "ABアZ" ("ア" carries 'A' as its trail byte).
  const std::string map = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6" "AB\x83\x41Z";
  auto add = [&](int32_t x, int32_t y, const std::string& text, int32_t align, int32_t alpha) {
    auto* c = scene.New<TQuboCGLabel>();
    c->SetParent(scene.FrontBase());
    c->SetBounds(x, y, 1, 1);
    c->SetSource("glyphs.brx");
    c->SetGlyphWidth(10);
    c->SetGlyphHeight(12);
    c->SetMapText(map);
    c->SetLineSpace(2);
    c->SetHAlign(align);
    c->SetAlpha(alpha);
    c->SetText(text);
    return c;
  };
  add(4, 4, "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\r\nAB\x83\x41Z\r\n?A", 0, 255);
  add(60, 4, "Z\x82\xA6\r\n\x82\xA2", 1, 255);
  add(60, 40, "A\x83\x41\r\n\x82\xA0\x82\xA0\x82\xA0\r\nB", 2, 150);
  add(4, 50, "\x82\xA4\x82\xA6" "AB", 0, 256 + 200);

  TDIBX target;
  Gradient(target, 120, 80);
  scene.FrontBase()->Paint(target);
  EXPECT_TRUE(MatchesGolden(target, "label_image_captions"));
}

}  // namespace
}  // namespace qubo
