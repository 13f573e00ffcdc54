// Map images: hovering by mouse and keys (out before in, wrapping, nothing without regions),
// choosing and its auto-scrap timeline, the cancels, the hovered picture cut to the region in
// the map image's own masks (two map images on one picture, a plain image after them),
// damaged region files, and records at the version gates.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "authoring/brxauthor.h"
#include "authoring/regionwriter.h"
#include "components/image.h"
#include "components/kinds.h"
#include "components/mapimage.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace qubo {
namespace {

// Builds a brix record of `frames` frames, each w×h at 24 bits with a 20 ms delay, filled with ink
// + k so that successive frames differ by one colour step.
std::vector<uint8_t> Solid(int32_t w, int32_t h, uint32_t ink, int32_t frames = 1) {
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  for (int32_t k = 0; k < frames; ++k) {
    authoring::TBrixAuthorFrame f;
    f.width = w, f.height = h, f.bpp = 24, f.delay = 20;
    auto img = std::make_shared<TDIBSurface>(w, h, 24);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, ink + static_cast<uint32_t>(k));
    authoring::TBrixAuthorLayer l;
    l.image = img;
    f.layers = {l};
    d.frames.push_back(f);
  }
  return authoring::BuildBrix(d);
}

// A kind-0 rectangle whose right and bottom are inclusive.
TMapRegion Rect(const std::string& name, int32_t l, int32_t t, int32_t r, int32_t b) {
  TMapRegion m;
  m.name = name, m.kind = 0, m.left = l, m.top = t, m.right = r, m.bottom = b;
  return m;
}


// The expression context's vars receive the choice globals, and the file map backs the scene's
// brix source. The hover picture has two frames so that its frame advance can be observed.
class MapImageTest : public ::testing::Test {
 public:
  MapImageTest() {
    context.vars = &vars;
    scene.Services().exprContext = &context;
    scene.SetFrameElapsed(16);
    files["n.brx"] = Solid(30, 20, 0x2040A0);
    files["h.brx"] = Solid(30, 20, 0xC08020, 2);
    TRegionFile f;
    // The three regions tile the 30×20 picture: left and right share the top ten rows, and low
    // takes the bottom ten.
    f.regions = {Rect("left", 0, 0, 9, 9), Rect("right", 10, 0, 19, 9), Rect("low", 0, 10, 29, 19)};
    files["three.map"] = authoring::WriteRegionFile(f);
    files["none.map"] = authoring::WriteRegionFile(TRegionFile{});
    // Dropping the last three bytes gives a file the reader refuses.
    std::vector<uint8_t> cut = files["three.map"];
    cut.resize(cut.size() - 3);
    files["cut.map"] = cut;
    // Names absent from the map return false, which is how missing.map and the empty name fail to
    // load.
    scene.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
  }
  TQuboMapImage* Make(const std::string& map = "three.map", int32_t x = 5, int32_t y = 5) {
    auto* m = scene.New<TQuboMapImage>();
    m->SetName("map");
    m->SetParent(scene.FrontBase());
    m->SetLeft(x), m->SetTop(y);
    m->SetPropValue(PR_SOURCE, StrValue("n.brx"));
    m->SetPropValue(PR_HOVERSOURCE, StrValue("h.brx"));
    m->SetPropValue(PR_MAPSOURCE, StrValue(map));
    // Each handler is set to its own property name, so Events() reads, for example, "PR_ONMAPIN
    // 1".
    for (TPropId id : {PR_ONSELECT, PR_ONMAPIN, PR_ONMAPOUT}) m->SetPropValue(id, StrValue(PropInfo(id).name));
    m->SetHandleKey(true);
    return m;
  }
  // "PR_ONMAPIN 1" for each queued event.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const TTimerData& e : scene.Events().Entries())
      out.push_back(e.handler + (e.args.size() > 1 ? " " + e.args[1] : ""));
    return out;
  }
  void MoveTo(int32_t x, int32_t y) {
    scene.MouseMoveTo(x, y);
    scene.DispatchInput(16);
  }
  // Two input passes: one with the key down and pushed, then one with it released.
  void Press(int32_t key) {
    scene.Keys().SetDown(key, true), scene.Keys().Push(key);
    scene.DispatchInput(16);
    scene.Keys().SetDown(key, false);
    scene.DispatchInput(16);
  }

  std::map<std::string, std::vector<uint8_t>> files;
  TParamCollection vars;
  TExprContext context;
  TComponentScene scene{nullptr, 64, 48};
};

// At offset (5, 5), left covers screen 5..14, so (15, 5) is right, (25, 5) lies past right's 24
// and above low, and (34, 24) is low's inclusive corner.
TEST_F(MapImageTest, SizeFollowsThePictureAndRegionsHoldTheirInclusiveBounds) {
  TQuboMapImage* m = Make();
  EXPECT_EQ(m->Width(), 30);
  EXPECT_EQ(m->Height(), 20);
  ASSERT_EQ(m->RegionCount(), 3);
  struct Case {
    int32_t x, y, region;
  } cases[] = {{5, 5, 0}, {14, 14, 0}, {15, 5, 1}, {24, 14, 1}, {25, 5, -1}, {5, 15, 2}, {34, 24, 2}, {4, 4, -1}};
  for (const Case& c : cases) EXPECT_EQ(m->RegionAt(c.x, c.y), c.region) << c.x << "," << c.y;
}

// Each change of region queues the old region's out before the new region's in; leaving the image
// queues only the out.
TEST_F(MapImageTest, MovingBetweenRegionsQueuesOutBeforeIn) {
  Make();
  MoveTo(6, 6);
  MoveTo(16, 6);
  MoveTo(60, 40);  // off the map image
  EXPECT_EQ(Events(), (std::vector<std::string>{"PR_ONMAPIN 0", "PR_ONMAPOUT 0", "PR_ONMAPIN 1", "PR_ONMAPOUT 1"}));
}

// Starting with nothing hovered, 37 jumps to the last region, 37 and 38 step back, 39 and 40 step
// forward, and both directions wrap: 2 then 1, 0, 2 (wrapped), 0 (wrapped), 1, 2, 0.
TEST_F(MapImageTest, CursorKeysWrapAndNeedRegions) {
  TQuboMapImage* m = Make();
  scene.SetFocus(m);
  struct Step {
    int32_t key, hover;
  } steps[] = {{37, 2}, {38, 1}, {37, 0}, {37, 2}, {39, 0}, {40, 1}, {39, 2}, {39, 0}};
  for (const Step& s : steps) {
    Press(s.key);
    EXPECT_EQ(m->HoverIndex(), s.hover) << s.key;
  }
  // 13 chooses the hovered region 0, writing its name and index to the globals.
  Press(13);
  EXPECT_EQ(vars.Globals().selStr, "left");
  EXPECT_EQ(vars.Globals().selIndex, 0);

  // Without regions no key hovers anything, and Enter then chooses nothing.
  scene.Destroy(m);
  // The sentinel shows that choosing with no regions leaves the previous choice in place.
  vars.Globals().selStr = "kept";
  TQuboMapImage* bare = Make("none.map");
  scene.SetFocus(bare);
  for (int32_t key : {39, 40, 37, 38, 13}) Press(key);
  EXPECT_EQ(bare->HoverIndex(), -1);
  EXPECT_EQ(vars.Globals().selStr, "kept");
}

TEST_F(MapImageTest, DamagedOrMissingRegionFilesGiveNoRegions) {
  for (const char* name : {"cut.map", "missing.map", ""}) {
    TQuboMapImage* m = Make(name);
    EXPECT_EQ(m->RegionCount(), 0) << name;
    MoveTo(6, 6);
    EXPECT_EQ(m->HoverIndex(), -1) << name;
    scene.Destroy(m);
  }
}

// Autoscrap: the choice stops the map image reacting at once, and it is removed only on the tick
// after the tick of the choice.
TEST_F(MapImageTest, AutoScrapChoiceStopsAtOnceAndGoesInTheFollowingTick) {
  TQuboMapImage* m = Make();
  m->SetPropValue(PR_AUTOSCRAP, BoolValue(true));
  MoveTo(16, 6);
  scene.Events().Clear();
  scene.MouseButton(true, true);
  scene.DispatchInput(16);  // the choice
  EXPECT_EQ(vars.Globals().selStr, "right");
  EXPECT_EQ(vars.Globals().selIndex, 1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"PR_ONSELECT 1"}));
  EXPECT_TRUE(m->IsClosing());
  MoveTo(6, 6);  // no longer reacting
  EXPECT_EQ(m->HoverIndex(), 1);
  m->SelectHovered();  // a second choice queues nothing more
  EXPECT_EQ(Events().size(), 1u);
  // A handle is kept because the pointer dangles once the scene removes the object; Resolve then
  // gives null.
  const TObjectHandle h = m->Handle();
  scene.Tick();  // the tick of the choice
  EXPECT_NE(scene.Resolve(h), nullptr);
  scene.DispatchInput(16);
  scene.Tick();  // the following one
  EXPECT_EQ(scene.Resolve(h), nullptr);
}

TEST_F(MapImageTest, CancelsLeaveEmptyChoiceAndMinusOne) {
  struct Case {
    const char* what;
    void (*cancel)(MapImageTest&, TQuboMapImage&);
  } cases[] = {
      {"right click", [](MapImageTest& t, TQuboMapImage&) {
         t.scene.MouseButton(false, true);
         t.scene.DispatchInput(16);
       }},
      {"escape", [](MapImageTest& t, TQuboMapImage& m) {
         t.scene.SetFocus(&m);
         t.Press(27);
       }},
  };
  for (const Case& c : cases) {
    TQuboMapImage* m = Make();
    m->SetPropValue(PR_RCLICKSCRAP, BoolValue(true));
    MoveTo(6, 6);
    // These preset values prove that the cancel overwrites the choice instead of leaving it alone.
    vars.Globals().selStr = "old", vars.Globals().selIndex = 4;
    c.cancel(*this, *m);
    EXPECT_EQ(vars.Globals().selStr, "") << c.what;
    EXPECT_EQ(vars.Globals().selIndex, -1) << c.what;
    EXPECT_EQ(m->Phase(), 100) << c.what;
    const TObjectHandle h = m->Handle();
    scene.Tick();
    // Two ticks, as with the autoscrap choice, are needed before the cancelled object is gone.
    scene.Tick();
    EXPECT_EQ(scene.Resolve(h), nullptr) << c.what;
  }
}

// The hover picture shows only inside the hovered region, the normal one everywhere else;
// another map image and a plain image of the same picture keep the whole picture.
TEST_F(MapImageTest, HoverCutsOnlyItsOwnMasks) {
  // Two map images on the same picture sit side by side; only the first is ever hovered.
  TQuboMapImage* a = Make("three.map", 0, 0);
  TQuboMapImage* b = Make("three.map", 32, 0);
  b->SetName("other");
  TDIBX screen;
  screen.SetSize(64, 48, 32);
  auto paint = [&] {
    screen.Clear(0);
    scene.FrontBase()->InvalidateAll();
    scene.Paint(screen);
    scene.ClearDirty();
  };
  paint();
  // The normal colour is read in region left before any hover, and the hovered colour inside
  // region right after SetHover(1).
  const uint32_t normal = screen.GetPixel(2, 2), hovered = [&] {
    a->SetHover(1);
    paint();
    return screen.GetPixel(12, 2);
  }();
  ASSERT_NE(normal, hovered);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      // Region right's inclusive bounds: x 10..19, y 0..9.
      const bool inside = x >= 10 && x <= 19 && y <= 9;
      ASSERT_EQ(screen.GetPixel(x, y), inside ? hovered : normal) << x << "," << y;
      ASSERT_EQ(screen.GetPixel(32 + x, y), normal) << "other at " << x << "," << y;
    }
  // The decoded frame's own mask, if any, is untouched; a plain image of it shows it whole.
  scene.Destroy(a);
  scene.Destroy(b);
  // After both map images are gone, a plain image of the same picture must still show the normal
  // colour across region right's columns, so the hover cut left the shared frame alone.
  auto* img = scene.New<TQuboImages>();
  img->SetParent(scene.FrontBase());
  img->SetSource("n.brx");
  paint();
  for (int32_t x = 0; x < 30; ++x) EXPECT_EQ(screen.GetPixel(x, 5), normal) << x;
}

TEST_F(MapImageTest, HoverPictureRestartsOnEveryHoverChange) {
  TQuboMapImage* m = Make();
  m->SetHover(0);
  EXPECT_EQ(m->HoverFrameIndex(), 0);
  scene.Tick(), scene.Tick();
  // Two 16 ms ticks pass the first hover frame's 20 ms delay.
  EXPECT_EQ(m->HoverFrameIndex(), 1);
  m->SetHover(2);
  EXPECT_EQ(m->HoverFrameIndex(), 0);
}

// Version 103 has no map-out handler, paused or idle handler; 114 no phase; 115 everything.
TEST_F(MapImageTest, RecordsReadTheFieldsOfTheirVersion) {
  TQuboMapImage* m = Make();
  m->SetPropValue(PR_ONIDLE, StrValue("idle.qsb"));
  m->SetPropValue(PR_PAUSED, BoolValue(true));
  m->SetPropValue(PR_AUTOSCRAP, BoolValue(true));
  struct Case {
    int32_t version;
    bool hasMapOut, hasPhase;
  } cases[] = {{103, false, false}, {104, true, false}, {114, true, false}, {115, true, true}, {144, true, true}};
  for (const Case& c : cases) {
    m->SelectHovered();
    m->SetHover(0);
    m->SelectHovered();  // phase 100
    TKoMemoryStream out;
    {
      RecordWriter w(out);
      TRecordSync s(w, c.version);
      m->Sync(s);
    }
    const std::vector<uint8_t> bytes = out.Bytes();
    auto* back = scene.New<TQuboMapImage>();
    {
      TKoMemoryStream in(bytes);
      RecordReader r(in);
      back->LoadFromStream(r, c.version);
    }
    EXPECT_EQ(back->Source(), "n.brx");
    // The region count and width come back, so loading reloads the picture and the map through the
    // file source.
    EXPECT_EQ(back->RegionCount(), 3);
    EXPECT_EQ(back->Width(), 30);
    TPropValue v;
    back->GetPropValue(PR_ONMAPOUT, v);
    EXPECT_EQ(v.s, c.hasMapOut ? "PR_ONMAPOUT" : "") << c.version;
    back->GetPropValue(PR_PAUSED, v);
    // Paused comes back true exactly in the versions that carry map-out.
    EXPECT_EQ(v.b, c.hasMapOut) << c.version;
    EXPECT_EQ(back->Phase(), c.hasPhase ? 100 : 0) << c.version;
    // Every fifth prefix of the record, from the empty one, must throw while loading.
    for (size_t cut = 0; cut < bytes.size(); cut += 5) {
      auto* part = scene.New<TQuboMapImage>();
      TKoMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
      RecordReader r(in);
      EXPECT_ANY_THROW(part->LoadFromStream(r, c.version)) << cut;
      scene.Destroy(part);
    }
    scene.Destroy(back);
  }
}

}  // namespace
}  // namespace qubo
