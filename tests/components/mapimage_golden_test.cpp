// A hovered map image judged by eye, compared exactly with tests/components/golden/: a
// landscape-like gradient whose self-crossing star region, hovered, shows the warm hover
// picture inside the star (its centre filled by the winding rule) and the normal picture
// everywhere else, the ellipse beside it not hovered. QUBO_UPDATE_GOLDEN=1 rewrites it.

#include <gtest/gtest.h>

#include <map>

#include "authoring/brxauthor.h"
#include "authoring/regionwriter.h"
#include "components/kinds.h"
#include "components/mapimage.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "testkit/golden.h"

namespace qubo {
namespace {

std::vector<uint8_t> Gradient(int32_t w, int32_t h, bool warm) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = w, f.height = h, f.bpp = 24, f.delay = 10;
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t a = static_cast<uint32_t>(x * 255 / (w - 1)), b = static_cast<uint32_t>(y * 255 / (h - 1));
      img->SetPixel(x, y, warm ? (0xF0u << 16 | (a / 2 + 64) << 8 | b / 4) : (b / 3 << 16 | (a / 2 + 40) << 8 | 0xA0u));
    }
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

TEST(MapImageGolden, HoveredStarShowsTheHoverPictureInsideItOnly) {
  std::map<std::string, std::vector<uint8_t>> files;
  files["n.brx"] = Gradient(96, 64, false);
  files["h.brx"] = Gradient(96, 64, true);
  TRegionFile r;
  TMapRegion pond;
  pond.name = "pond", pond.kind = 1, pond.left = 62, pond.top = 8, pond.right = 90, pond.bottom = 27;
  TMapRegion star;
  star.name = "star", star.kind = 2, star.points = {{30, 2}, {48, 58}, {2, 22}, {58, 22}, {12, 58}};
  r.regions = {pond, star};
  files["m.map"] = authoring::WriteRegionFile(r);
  TComponentScene scene(nullptr, 104, 72);
  scene.SetBrixFileSource([&](const std::string& name, std::vector<uint8_t>& out) {
    const auto it = files.find(name);
    if (it == files.end()) return false;
    out = it->second;
    return true;
  });
  auto* m = scene.New<TQuboMapImage>();
  m->SetParent(scene.FrontBase());
  m->SetLeft(4), m->SetTop(4);
  m->SetSource("n.brx");
  m->SetHoverSource("h.brx");
  m->SetMapSource("m.map");
  scene.MouseMoveTo(4 + 30, 4 + 30);  // the star's centre
  scene.DispatchInput(16);
  ASSERT_EQ(m->HoverIndex(), 1);
  TDIBX screen;
  screen.SetSize(104, 72, 32);
  screen.Clear(0x202020);
  scene.FrontBase()->InvalidateAll();
  scene.Paint(screen);
  EXPECT_TRUE(testkit::MatchesGoldenIn(testkit::TestSourceFolder("components"), screen, "mapimage_hovered_star"));
}

}  // namespace
}  // namespace qubo
