// Image components judged by eye: zoomed, rotated, flipped, blended, added and smoothed
// images and a bordered box over a gradient, compared exactly with tests/components/golden/.
// On a mismatch the actual picture and a diff are written to the test output folder;
// QUBO_UPDATE_GOLDEN=1 rewrites the golden file instead.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "authoring/brxauthor.h"
#include "components/box.h"
#include "components/image.h"
#include "components/kinds.h"
#include "render/dibx.h"
#include "render/pixelstore.h"
#include "scene/baselist.h"
#include "testkit/golden.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

// The picture compared with golden/<name>.png beside this file.
::testing::AssertionResult MatchesGolden(TCustomDIBX& surface, const std::string& name) {
  return testkit::MatchesGoldenIn(testkit::TestSourceFolder("components"), surface, name);
}

// One frame of w x h pixels from a function; alpha: a plane from a second function.
std::vector<uint8_t> PatternBrix(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)>& pixel,
                                 int32_t key = -1, const std::function<uint8_t(int32_t, int32_t)>& alpha = nullptr) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = w, f.height = h, f.bpp = 24, f.transColor = key;
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, pixel(x, y));
  authoring::TBrixAuthorLayer l;
  if (alpha) {
    img->CreateAlpha();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) img->Alpha()->SetPixel(x, y, alpha(x, y));
    l.alphaOn = true;
  }
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

TEST(ImageGolden, ZoomedRotatedFlippedAndBlended) {
  std::map<std::string, std::vector<uint8_t>> files;
  // An arrow-like picture whose orientation shows: a red top row, a green left column, a
  // blue gradient body and a keyed notch at the bottom right.
  auto picture = [](int32_t x, int32_t y) -> uint32_t {
    if (x >= 12 && y >= 6) return 0xFF00FF;  // the key
    if (y == 0) return 0xFF2020;
    if (x == 0) return 0x20FF20;
    return static_cast<uint32_t>(0x30 + x * 10) | static_cast<uint32_t>(0x20 + y * 12) << 8 | 0x400000;
  };
  files["arrow.brx"] = PatternBrix(16, 10, picture, 0xFF00FF);
  files["disc.brx"] = PatternBrix(
      12, 12, [](int32_t x, int32_t y) { return static_cast<uint32_t>(0xE0C000 | (x * 16) << 0 | (y * 8)); }, -1,
      [](int32_t x, int32_t y) {
        const int32_t dx = 2 * x - 11, dy = 2 * y - 11;
        const int32_t d2 = dx * dx + dy * dy;
        return static_cast<uint8_t>(d2 < 60 ? 255 : d2 < 121 ? 128 : 0);
      });
  TComponentScene scene(nullptr, 120, 90);
  scene.SetBrixFileSource([&files](const std::string& name, std::vector<uint8_t>& out) {
    const auto it = files.find(name);
    if (it == files.end()) return false;
    out = it->second;
    return true;
  });
  auto add = [&](const std::string& source, int32_t x, int32_t y) {
    auto* img = scene.New<TQuboImages>();
    img->SetParent(scene.FrontBase());
    img->SetBounds(x, y, 1, 1);
    img->SetSource(source);
    return img;
  };
  auto* box = scene.New<TQuboBox>();
  box->SetParent(scene.FrontBase());
  box->SetBounds(60, 50, 50, 32);
  box->SetColor(0x00FFFF);
  box->SetBorderWidth(3);
  box->SetBorderColor(0x8000FF);
  box->SetAlpha(160);
  box->SetPriority(-1);

  add("arrow.brx", 4, 4);  // plain
  auto* zoomed = add("arrow.brx", 26, 18);
  zoomed->SetZoomXReal(2);
  zoomed->SetZoomYReal(1.5L);
  zoomed->SetFlipV(true);
  auto* turned = add("arrow.brx", 30, 50);
  turned->SetOffsetX(8);
  turned->SetOffsetY(5);
  turned->SetAngle(0.5L);
  turned->SetAlpha(180);
  turned->SetFlipH(true);
  auto* added = add("arrow.brx", 80, 20);
  added->SetZoomXReal(1.5L);
  added->SetZoomYReal(1.5L);
  added->SetAngle(-0.8L);
  added->SetAlpha(256 + 200);
  auto* smooth = add("disc.brx", 70, 55);
  smooth->SetOffsetX(6);
  smooth->SetOffsetY(6);
  smooth->SetZoomXReal(1.75L);
  smooth->SetZoomYReal(1.25L);
  smooth->SetAngle(0.3L);
  smooth->SetAntialias(true);
  auto* masked = add("disc.brx", 16, 62);
  masked->SetAlpha(200);
  masked->SetFlipH(true);

  TDIBX target;
  target.SetSize(120, 90, 32);
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 120; ++x)
      target.SetPixel(x, y, static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 2) << 8 | 0x30);
  scene.FrontBase()->Paint(target);
  EXPECT_TRUE(MatchesGolden(target, "image_transforms"));
}

}  // namespace
}  // namespace qubo
