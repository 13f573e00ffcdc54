// Menus judged by eye, compared exactly with tests/components/golden/: the nine frame cells tiled
// from their alignments, the scroll bar with a pressed arrow and a pressed track half, and
// hover highlight, hovered labels and check marks at alpha 255, 128 and 300. On a mismatch the
// actual picture and a diff are written to the test output folder; QUBO_UPDATE_GOLDEN=1
// rewrites the golden file instead.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "authoring/brxauthor.h"
#include "authoring/qftwriter.h"
#include "components/kinds.h"
#include "components/menu.h"
#include "render/dibx.h"
#include "render/pixelstore.h"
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

// One frame of w x h pixels from a function, keyed by key when it is not -1.
std::vector<uint8_t> PatternBrix(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)>& pixel,
                                 int32_t key = -1) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = w, f.height = h, f.bpp = 24, f.transColor = key;
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, pixel(x, y));
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

void SetInt(TQuboObject* o, TPropId id, int32_t v) {
  TPropValue p;
  p.type = PT_INT, p.i = v;
  o->SetPropValue(id, p);
}
void SetStr(TQuboObject* o, TPropId id, const std::string& v) {
  TPropValue p;
  p.type = PT_STR, p.s = v;
  o->SetPropValue(id, p);
}

class MenuGolden : public ::testing::Test {
 protected:
  MenuGolden() : scene(nullptr, 200, 150) {
    // "Pix" at 12 pixels: each capital a solid block whose width grows with the letter, so
    // the hovered and normal colours and the alignment show.
    QftFontBuilder b("Pix", 12, 0, 1);
    platform::OutlineTextMetric m;
    m.tm.ascent = 10;
    b.SetMetrics(m);
    for (uint16_t c = 'A'; c <= 'F'; ++c) {
      const uint16_t w = static_cast<uint16_t>(2 + (c - 'A'));
      b.AddGlyph(c, w, 6, 1, 8, static_cast<int16_t>(w + 2), std::vector<uint8_t>(w * 6u, 255));
    }
    testkit::WriteFileBytes(dir / "pix.qft", b.Bytes());
    pixels.LoadFontFile(dir / "pix.qft");
    glyphs = std::make_unique<TFontPixelManager>(nullptr, &pixels);
    scene.Services().glyphs = glyphs.get();

    // Frame cells: 6 x 5 gradients of a hue per cell, so tiling phases show.
    for (int cell = 0; cell < 9; ++cell) {
      const uint32_t hue = static_cast<uint32_t>(0x30 + cell * 0x18);
      files["cell" + std::to_string(cell) + ".brx"] = PatternBrix(6, 5, [hue, cell](int32_t x, int32_t y) {
        const uint32_t r = (cell % 3 == 0 ? 0xC0u : hue) + static_cast<uint32_t>(x * 8);
        const uint32_t g = (cell / 3 == 1 ? 0xA0u : hue / 2) + static_cast<uint32_t>(y * 12);
        return (r & 0xFF) | (g & 0xFF) << 8 | (x == 0 || y == 0 ? 0x20u : 0x80u) << 16;
      });
    }
    // The scroll strip: 7 cells of 8 x 8, each its own colour with a lighter top row and a
    // keyed corner pixel.
    files["scroll.brx"] = PatternBrix(
        56, 8,
        [](int32_t x, int32_t y) -> uint32_t {
          const int32_t cell = x / 8, cx = x % 8;
          if (cx == 7 && y == 7) return 0xFF00FF;
          static const uint32_t colours[7] = {0x2040C0, 0x80A0FF, 0x20C040, 0xA0FFA0, 0x606060, 0xC0C0C0, 0xE0E020};
          return y == 0 ? colours[cell] | 0x101010 : colours[cell];
        },
        0xFF00FF);
    // The check strip: cell 0 a green tick, cell 1 a yellow one, on a key.
    files["check.brx"] = PatternBrix(
        16, 8,
        [](int32_t x, int32_t y) -> uint32_t {
          const int32_t cx = x % 8;
          const bool tick = (cx >= 1 && cx <= 3 && y == cx + 3) || (cx >= 3 && cx <= 6 && y == 9 - cx);
          if (!tick) return 0xFF00FF;
          return x < 8 ? 0x00E000 : 0x00E0E0;
        },
        0xFF00FF);
    scene.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
    screen.SetSize(200, 150, 32);
    // A checkered background so blending and adding show.
    for (int32_t y = 0; y < 150; ++y)
      for (int32_t x = 0; x < 200; ++x)
        screen.SetPixel(x, y, ((x / 10 + y / 10) % 2) != 0 ? 0x303030u : 0x606080u);
  }

  TQuboMenu* Make(int32_t x, int32_t y, const std::string& text, int32_t rows) {
    auto* m = scene.New<TQuboMenu>();
    m->SetParent(scene.FrontBase());
    m->SetLeft(x), m->SetTop(y);
    SetStr(m, PR_FONTNAME, "Pix");
    SetInt(m, PR_FONTHEIGHT, 12);
    SetInt(m, PR_FONTCOLOR, 0xFFFFFF);
    SetInt(m, PR_FONTHOVERCOLOR, 0x00FFFF);
    m->SetRowCount(rows);
    m->SetText(text);
    return m;
  }

  testkit::TempDir dir;
  TPixelFontManager pixels;
  std::unique_ptr<TFontPixelManager> glyphs;
  std::map<std::string, std::vector<uint8_t>> files;
  TComponentScene scene;
  TDIBX screen;
};

TEST_F(MenuGolden, FrameCellsTileFromTheirAlignments) {
  // Three menus, one per alignment of the middle cells (left/top, centre, right/bottom).
  for (int a = 0; a < 3; ++a) {
    TQuboMenu* m = Make(6 + a * 64, 10, "AB\r\nCDE\r\nF", 3);
    for (int cell = 0; cell < 9; ++cell) m->SetFrameSource(cell, "cell" + std::to_string(cell) + ".brx");
    for (TPropId id : {PR_BORDERHALIGNT, PR_BORDERHALIGNC, PR_BORDERHALIGNB, PR_BORDERVALIGNL, PR_BORDERVALIGNC,
                       PR_BORDERVALIGNR})
      SetInt(m, id, a);
    SetInt(m, PR_HALIGN, a);
    m->SetMarginX(7);
    m->SetMarginY(3);
    m->SetLineSpace(5);
    m->SetBorderWidth(1);
    m->SetBorderColor(0xFFFFFF);
    m->SetMenuState(MS_OPEN);
    m->Paint(screen);
  }
  // A frame taller than its rows: the bottom cells stay inside the inner rectangle.
  TQuboMenu* m = Make(6, 90, "A", 1);
  for (int cell = 0; cell < 9; ++cell) m->SetFrameSource(cell, "cell" + std::to_string(cell) + ".brx");
  m->SetMenuState(MS_OPEN);
  m->SetHeight(7);
  m->Paint(screen);
  EXPECT_TRUE(MatchesGolden(screen, "menu_frame_cells"));
}

TEST_F(MenuGolden, PressedScrollBar) {
  struct Press {
    int32_t x, dy;  // menu left; mouse offset from the menu's top (< 0: from its bottom)
  } presses[] = {{6, -6}, {70, 0}, {134, 0}};
  for (int i = 0; i < 3; ++i) {
    TQuboMenu* m = Make(presses[i].x, 10, "A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nAB\r\nCD\r\nEF\r\nBC\r\nDE\r\nFA", 4);
    m->SetScrollSource("scroll.brx");
    SetInt(m, PR_COLOR, 0x402020);
    m->SetBorderWidth(2);
    m->SetBorderColor(0x8080FF);
    m->SetMarginX(3);
    m->SetMenuState(MS_OPEN);
    m->SetTopIndex(i == 1 ? 0 : 2);
    const int32_t colX = m->GetAbsLeft() + m->Width() - 2 - 4;
    // 0: the down arrow; 1: the track below the thumb (a page down leaves it below); 2:
    // nothing pressed.
    const int32_t y = i == 0 ? m->GetAbsTop() + m->Height() + presses[i].dy : m->ThumbTop() + 8 + 2;
    if (i < 2) {
      scene.MouseMoveTo(colX, y);
      scene.MouseButton(true, true);
      scene.DispatchInput(16);
    }
    EXPECT_EQ(m->PressedPart(), i == 0 ? LP_DOWNARROW : i == 1 ? LP_TRACKDOWN : LP_NONE);
    m->Paint(screen);
    scene.MouseButton(true, false);
    scene.DispatchInput(16);
  }
  EXPECT_TRUE(MatchesGolden(screen, "menu_scroll_pressed"));
}

TEST_F(MenuGolden, HoverAndChecksAtThreeAlphas) {
  const int32_t alphas[] = {255, 128, 300};
  for (int i = 0; i < 3; ++i) {
    TQuboMenu* m = Make(6 + i * 64, 20, "AB\r\nCDE\r\nF\r\nAC", 4);
    m->SetCheckSource("check.brx");
    SetInt(m, PR_HOVERCOLOR, 0x2060A0);
    SetInt(m, PR_COLOR, 0x202040);
    SetInt(m, PR_ALPHA, alphas[i]);
    SetInt(m, PR_FONTBORDER, i == 1 ? 1 : 0);
    SetInt(m, PR_FONTBORDERCOLOR, 0x0000FF);
    m->SetMarginX(4);
    m->SetMarginY(4);
    m->SetLineSpace(6);
    m->SetMenuState(MS_OPEN);
    m->SetCheck(0, true);
    m->SetCheck(1, true);
    m->SetCheck(3, true);
    m->SetHover(1);
    m->Paint(screen);
  }
  EXPECT_TRUE(MatchesGolden(screen, "menu_hover_checks"));
}

TEST_F(MenuGolden, ReleasedAndRestoredDevicesDrawTheSame) {
  TQuboMenu* m = Make(10, 10, "AB\r\nCDE", 2);
  m->SetCheckSource("check.brx");
  m->SetCheck(1, true);
  m->SetHover(0);
  SetInt(m, PR_HOVERCOLOR, 0x2060A0);
  m->SetMenuState(MS_OPEN);
  TDIBX before, after;
  before.SetSize(80, 60, 32), after.SetSize(80, 60, 32);
  before.Clear(0), after.Clear(0);
  m->Paint(before);
  scene.ReleaseDevice();
  m->ReleaseDevice();
  scene.RestoreDevice();
  m->RestoreDevice();
  m->Paint(after);
  int differing = 0;
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 80; ++x) differing += before.GetPixel(x, y) != after.GetPixel(x, y);
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace qubo
