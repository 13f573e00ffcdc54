// Presentation by the displays: the choice of scaling, partial presents that take only their
// rectangles (headless: the kept picture, its hashes and PNG files; SDL: the pixels the
// software renderer draws, read back), and scaling to the window at whole and other factors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/frames.h"
#include "platform/headless.h"
#include "platform/sdlvideo.h"
#include "testkit/testkit.h"

namespace qubo::platform {
namespace {

TEST(ScaleChoice, NearestAtWholeFactorsLinearOtherwiseUnlessAsked) {
  struct Case {
    ScaleMode mode;
    int32_t outW, outH, logicalW, logicalH, frameW, frameH;
    bool integerScale, linear;
    double factorX, factorY;
  };
  const std::vector<Case> cases = {
      {ScaleMode::Auto, 640, 480, 640, 480, 640, 480, false, false, 1, 1},
      {ScaleMode::Auto, 1280, 960, 640, 480, 640, 480, false, false, 2, 2},      // a HiDPI window
      {ScaleMode::Auto, 1920, 1080, 640, 480, 640, 480, false, true, 2.25, 2.25},  // fitted by height
      {ScaleMode::Auto, 1920, 1440, 640, 480, 320, 240, false, false, 6, 6},     // frame half the logical size
      {ScaleMode::Auto, 1920, 1080, 800, 600, 800, 600, false, true, 1.8, 1.8},
      {ScaleMode::Nearest, 1920, 1080, 800, 600, 800, 600, false, false, 1.8, 1.8},
      {ScaleMode::Linear, 1280, 960, 640, 480, 640, 480, false, true, 2, 2},
      {ScaleMode::Integer, 1920, 1080, 640, 480, 640, 480, true, false, 2, 2},
      {ScaleMode::Integer, 1920, 1080, 800, 600, 800, 600, true, false, 1, 1},
      {ScaleMode::Integer, 600, 400, 800, 600, 800, 600, false, true, 400.0 / 600, 400.0 / 600},  // no whole factor fits
      {ScaleMode::Auto, 0, -5, 0, 0, 0, 0, false, false, 1, 1},  // sizes of 0 or less count as 1
  };
  for (const Case& c : cases) {
    const ScaleChoice s = ChooseScale(c.mode, c.outW, c.outH, c.logicalW, c.logicalH, c.frameW, c.frameH);
    const std::string what = std::string(ScaleModeName(c.mode)) + " " + std::to_string(c.outW) + "x" +
                             std::to_string(c.outH) + " for " + std::to_string(c.logicalW) + "x" +
                             std::to_string(c.logicalH);
    EXPECT_EQ(s.integerScale, c.integerScale) << what;
    EXPECT_EQ(s.linear, c.linear) << what;
    EXPECT_DOUBLE_EQ(s.factorX, c.factorX) << what;
    EXPECT_DOUBLE_EQ(s.factorY, c.factorY) << what;
  }
}

TEST(ScaleChoice, NamesReadBackInAnyCase) {
  for (ScaleMode m : {ScaleMode::Auto, ScaleMode::Nearest, ScaleMode::Integer, ScaleMode::Linear}) {
    EXPECT_EQ(ParseScaleMode(ScaleModeName(m)), m);
  }
  EXPECT_EQ(ParseScaleMode("INTEGER"), ScaleMode::Integer);
  EXPECT_FALSE(ParseScaleMode("bilinear"));
  EXPECT_FALSE(ParseScaleMode(""));
}

// A picture whose pixel (x, y) is x | y << 8 | tag << 16, with words of padding per row.
std::vector<uint32_t> Picture(int32_t w, int32_t h, int32_t pitchWords, uint32_t tag) {
  std::vector<uint32_t> px(static_cast<size_t>(pitchWords) * h, 0xDEADBEEF);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) px[static_cast<size_t>(y) * pitchWords + x] = static_cast<uint32_t>(x) | y << 8 | tag << 16;
  return px;
}

uint32_t Px(int32_t x, int32_t y, uint32_t tag) { return static_cast<uint32_t>(x) | y << 8 | tag << 16; }

TEST(HeadlessPresent, PartialPresentsTakeOnlyTheirRectangles) {
  HeadlessPlatform p;
  Display& d = p.GetDisplay();
  const auto a = Picture(6, 4, 7, 1), b = Picture(6, 4, 7, 2);
  const FrameView fa{a.data(), 6, 4, 28}, fb{b.data(), 6, 4, 28};
  d.PresentRects(fa, std::vector<TRect>{{0, 0, 1, 1}});  // the first frame is taken whole
  const std::vector<TRect> changed{{1, 1, 3, 2}, {4, 3, 9, 9}, {2, 2, 2, 4}};
  d.PresentRects(fb, changed);
  ASSERT_EQ(p.Frames().size(), 2u);
  EXPECT_EQ(p.Frames()[0].taken, (std::vector<TRect>{{0, 0, 6, 4}}));
  EXPECT_EQ(p.Frames()[0].hash, HashFrame(fa));
  EXPECT_EQ(p.Frames()[1].taken, (std::vector<TRect>{{1, 1, 3, 2}, {4, 3, 6, 4}}));
  const FrameView shown = p.Shown();
  ASSERT_EQ(shown.width, 6);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      const bool taken = (y == 1 && x >= 1 && x < 3) || (y == 3 && x >= 4);
      EXPECT_EQ(shown.At(x, y), Px(x, y, taken ? 2 : 1)) << x << "," << y;
    }
  }
  EXPECT_EQ(p.Frames()[1].hash, HashFrame(shown)) << "the hash is of the picture shown";

  d.PresentRects(fb, {});  // shows the kept picture again
  EXPECT_EQ(p.Frames()[2].hash, p.Frames()[1].hash);
  EXPECT_TRUE(p.Frames()[2].taken.empty());

  d.SetFullScreen(Display::kDesktopFullScreen);
  d.PresentRects(fb, std::vector<TRect>{{0, 0, 1, 1}});
  EXPECT_EQ(p.Frames()[3].taken, (std::vector<TRect>{{0, 0, 6, 4}})) << "after a display switch: whole";
  EXPECT_EQ(p.Frames()[3].hash, HashFrame(fb));

  const auto c = Picture(3, 2, 3, 3);
  d.PresentRects({c.data(), 3, 2, 12}, std::vector<TRect>{{0, 0, 1, 1}});
  EXPECT_EQ(p.Frames()[4].taken, (std::vector<TRect>{{0, 0, 3, 2}})) << "another size: whole";
  d.PresentRects({c.data(), 3, 2, 8}, std::vector<TRect>{{0, 0, 1, 1}});  // malformed
  EXPECT_EQ(p.Frames().size(), 5u);
}

TEST(HeadlessPresent, PngFilesShowTheKeptPicture) {
  testkit::TempDir dir;
  HeadlessOptions o;
  o.pngFolder = dir.Path().string();
  HeadlessPlatform p(o);
  const auto a = Picture(4, 3, 4, 0x10), b = Picture(4, 3, 4, 0x20);
  p.GetDisplay().Present({a.data(), 4, 3, 16});
  p.GetDisplay().PresentRects({b.data(), 4, 3, 16}, std::vector<TRect>{{2, 0, 4, 1}});
  ASSERT_EQ(p.FrameFiles().size(), 2u);
  // Read back through the frame hash: a PNG of the kept picture hashes like it.
  const auto bytes = testkit::ReadFileBytes(p.FrameFiles()[1]);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes[1], 'P');
  std::vector<uint32_t> expected = a;
  expected[2] = Px(2, 0, 0x20);
  expected[3] = Px(3, 0, 0x20);
  EXPECT_EQ(p.Frames()[1].hash, HashFrame({expected.data(), 4, 3, 16}));
}

TEST(HeadlessPresent, ScaleModeIsRecorded) {
  HeadlessPlatform p;
  p.GetDisplay().SetScaleMode(ScaleMode::Integer);
  EXPECT_EQ(p.ScaleModeSet(), ScaleMode::Integer);
  ASSERT_FALSE(p.Transcript().empty());
  EXPECT_EQ(p.Transcript().back(), "SetScaleMode integer");
}

// SDL with its dummy video driver and the software renderer: what the renderer drew is read
// back exactly.
class SdlPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "SDL cannot start: " << SDL_GetError();
    started_ = true;
    display_ = MakeSdlDisplay(window_);
    if (!display_->OpenWindow({"", 8, 6})) GTEST_SKIP() << "no window on this driver";
  }
  void TearDown() override {
    display_.reset();
    window_.Destroy();
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    unsetenv("SDL_RENDER_DRIVER");
  }
  // The renderer's output, after a present (the software renderer keeps it readable).
  std::vector<uint32_t> ReadBack(int32_t& w, int32_t& h) {
    SDL_GetRendererOutputSize(window_.renderer, &w, &h);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    // The whole output, black bars included: reading goes through the viewport, which the
    // logical size narrows.
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(window_.renderer, &lw, &lh);
    SDL_RenderSetLogicalSize(window_.renderer, 0, 0);
    SDL_RenderSetViewport(window_.renderer, nullptr);
    const SDL_Rect all{0, 0, w, h};
    if (SDL_RenderReadPixels(window_.renderer, &all, SDL_PIXELFORMAT_RGB888, px.data(), w * 4) != 0) px.clear();
    SDL_RenderSetLogicalSize(window_.renderer, lw, lh);
    for (uint32_t& v : px) v &= 0xFFFFFF;
    return px;
  }

  SdlWindow window_;
  std::unique_ptr<Display> display_;
  bool started_ = false;
};

TEST_F(SdlPresent, PartialPresentsUpdateOnlyTheirRectanglesOfTheTexture) {
  const auto a = Picture(8, 6, 8, 1), b = Picture(8, 6, 8, 2);
  display_->Present({a.data(), 8, 6, 32});
  display_->PresentRects({b.data(), 8, 6, 32}, std::vector<TRect>{{2, 1, 5, 3}, {7, 5, 30, 30}, {-4, 0, -1, 2}});
  int32_t w = 0, h = 0;
  const auto shown = ReadBack(w, h);
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 6);
  ASSERT_EQ(shown.size(), 48u) << SDL_GetError();
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool taken = (y >= 1 && y < 3 && x >= 2 && x < 5) || (x == 7 && y == 5);
      EXPECT_EQ(shown[static_cast<size_t>(y) * 8 + x], Px(x, y, taken ? 2 : 1)) << x << "," << y;
    }
  }
}

TEST_F(SdlPresent, WholeFactorsScaleByNearestPixelsAndOthersBlend) {
  const auto a = Picture(8, 6, 8, 1);
  SDL_SetWindowSize(window_.window, 16, 12);  // logical 8 x 6 in a window twice as large
  display_->Present({a.data(), 8, 6, 32});
  int32_t w = 0, h = 0;
  auto shown = ReadBack(w, h);
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 12);
  ASSERT_FALSE(shown.empty());
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(shown[static_cast<size_t>(y) * 16 + x], Px(x / 2, y / 2, 1)) << x << "," << y;

  display_->SetScaleMode(ScaleMode::Linear);
  display_->Present({a.data(), 8, 6, 32});
  shown = ReadBack(w, h);
  int blended = 0;
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) blended += shown[static_cast<size_t>(y) * 16 + x] != Px(x / 2, y / 2, 1);
  EXPECT_GT(blended, 0) << "linear filtering mixes neighbours";

  // A window of 20 x 12 fits 8 x 6 at 2 with black bars left and right.
  display_->SetScaleMode(ScaleMode::Auto);
  SDL_SetWindowSize(window_.window, 20, 12);
  display_->Present({a.data(), 8, 6, 32});
  shown = ReadBack(w, h);
  ASSERT_EQ(w, 20);
  ASSERT_EQ(shown.size(), 240u);
  for (int32_t y = 0; y < 12; ++y) {
    EXPECT_EQ(shown[static_cast<size_t>(y) * 20 + 0], 0u);
    EXPECT_EQ(shown[static_cast<size_t>(y) * 20 + 1], 0u);
    for (int32_t x = 2; x < 18; ++x) EXPECT_EQ(shown[static_cast<size_t>(y) * 20 + x], Px((x - 2) / 2, y / 2, 1)) << x << "," << y;
    EXPECT_EQ(shown[static_cast<size_t>(y) * 20 + 19], 0u);
  }
}

}  // namespace
}  // namespace qubo::platform
