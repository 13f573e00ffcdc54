// Edit and memo fields judged by eye, compared exactly with tests/components/golden/: an
// edit with a selection beside an edit composing inline (underlined, with its cursor), and a
// memo of Japanese wrapped at its width with its scroll bar. QUBO_UPDATE_GOLDEN=1 rewrites
// the pictures.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "authoring/qftwriter.h"
#include "components/edit.h"
#include "components/kinds.h"
#include "platform/headless.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "support/encoding.h"
#include "testkit/golden.h"
#include "testkit/testkit.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

namespace qubo {
namespace {

std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8).value(); }

// "Pix" at 12 pixels with a glyph for every character of the texts: ASCII letters a narrow
// 5 x 8 frame with the letter's low bits as a bar inside; double-byte characters a 10 x 10
// frame whose inside is a pattern drawn from the code, so that neighbours differ.
std::vector<uint8_t> PixFont(const std::vector<std::string>& texts) {
  QftFontBuilder b("Pix", 12, 0, 1);
  platform::OutlineTextMetric m;
  m.tm.ascent = 10;
  m.tm.height = 12;
  b.SetMetrics(m);
  std::set<uint16_t> codes;
  for (const std::string& t : texts) {
    for (size_t i = 0; i < t.size(); ++i) {
      const auto c = static_cast<uint8_t>(t[i]);
      if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
        codes.insert(static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(t[++i])));
      } else if (c > 0x20) {
        codes.insert(c);
      }
    }
  }
  for (uint16_t code : codes) {
    const int w = code < 0x100 ? 5 : 10, h = code < 0x100 ? 8 : 10;
    std::vector<uint8_t> px(static_cast<size_t>(w * h), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        const bool inside = code < 0x100 ? (y == 2 + code % 4 && x > 0 && x < w - 1)
                                         : ((code >> ((x + 2 * y) % 13)) & 1) != 0 && (x + y) % 2 == 0;
        px[static_cast<size_t>(y * w + x)] = edge ? 255 : inside ? 160 : 0;
      }
    }
    b.AddGlyph(code, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, static_cast<int16_t>(h - 1),
               static_cast<int16_t>(w + 1), px);
  }
  return b.Bytes();
}

class EditGolden : public ::testing::Test {
 protected:
  void SetUp() override { scene.Services().input = &platform.GetInput(); }
  void TearDown() override {
    scene.Services().input = nullptr;
    scene.Services().glyphs = nullptr;
  }
  void UseFont(const std::vector<std::string>& texts) {
    testkit::WriteFileBytes(dir / "pix.qft", PixFont(texts));
    pixels.LoadFontFile(dir / "pix.qft");
    scene.Services().glyphs = &glyphs;
  }
  template <class T>
  T* Add(int32_t left, int32_t top, int32_t width, int32_t height) {
    auto* f = scene.New<T>();
    f->SetParent(scene.FrontBase());
    f->SetBounds(left, top, width, height);
    f->SetFontName("Pix");
    f->SetFontHeight(12);
    f->SetVisible(true);
    f->Layout();
    return f;
  }
  void Draw(TDIBX& screen) {
    screen.SetSize(160, 100, 32);
    screen.Clear(0x203040);
    scene.Paint(screen);
    PaintTextFields(scene, screen);
  }

  testkit::TempDir dir;
  platform::HeadlessPlatform platform;
  TPixelFontManager pixels;
  TFontPixelManager glyphs{nullptr, &pixels};
  TComponentScene scene{nullptr, 160, 100};
};

TEST_F(EditGolden, EditWithASelectionAndAnEditComposing) {
  const std::string text = "ab" + Sjis("日本語") + "c";
  const std::string composing = Sjis("にほんご");
  UseFont({text, composing});
  auto* selected = Add<TQuboEdit>(8, 8, 140, 20);
  selected->SetText(text);
  selected->Editor().Select(1, 6);  // "b日本"
  auto* composer = Add<TQuboEdit>(8, 40, 140, 20);
  composer->SetText(text);
  composer->Editor().Select(4, 4);  // after 日
  scene.SetFocus(composer);
  composer->Editor().SetComposition(composing, 2);  // its cursor after ほ
  // The selection of a field without the focus still shows: the first field keeps its own.
  TDIBX screen;
  Draw(screen);
  EXPECT_TRUE(testkit::MatchesGoldenIn(testkit::TestSourceFolder("components"), screen, "edit_selection_composition"));
}

TEST_F(EditGolden, MemoOfWrappedJapanese) {
  const std::string text = Sjis("はるかぜの小径を、ひとりで歩いていた。") + "\r\n" +
                           Sjis("丘の上からは夕日がきれいに見える。風は毎日少しずつ違う。");
  UseFont({text});
  auto* memo = Add<TQuboMemo>(8, 8, 120, 60);
  memo->SetText(text);
  TDIBX screen;
  Draw(screen);
  EXPECT_TRUE(testkit::MatchesGoldenIn(testkit::TestSourceFolder("components"), screen, "memo_wrapped_japanese"));
}

}  // namespace
}  // namespace qubo
