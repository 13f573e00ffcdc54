// Image components and the image cache: the alpha table, frame animation, sharing and
// counting, the placeholder, brightness, mask hits at zoomed edges, rotated bounds,
// afterimages, class support and records.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "authoring/brxauthor.h"
#include "components/box.h"
#include "components/image.h"
#include "components/kinds.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "scene/classsupport.h"
#include "scene/propfront.h"
#include "scene/scenekit.h"
#include "script/exprcompiler.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "script/params.h"
#include "support/extended.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/stream.h"

namespace qubo {
namespace {

using authoring::TBrixAuthorDoc;
using authoring::TBrixAuthorFrame;
using authoring::TBrixAuthorLayer;

constexpr uint32_t kBack = 0x404040;  // background pixel of the targets
constexpr uint32_t kInk = 0x806020;   // the picture's pixel (blue 0x20, green 0x60, red 0x80)
constexpr uint32_t kKey = 0x00FF00;   // the key of keyed fixtures

struct FixtureFrame {
  int32_t w = 4, h = 4;
  uint32_t ink = kInk;
  int32_t key = -1;    // when >= 0, pixel (0, 0) is the key
  bool alpha = false;  // left half 255, right half 0
  int32_t delay = 10;
};

std::vector<uint8_t> MakeBrix(const std::vector<FixtureFrame>& frames) {
  TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  for (const FixtureFrame& ff : frames) {
    TBrixAuthorFrame f;
    f.width = ff.w, f.height = ff.h, f.bpp = 24;
    f.delay = ff.delay;
    f.transColor = ff.key;
    auto img = std::make_shared<TDIBSurface>(ff.w, ff.h, 24);
    for (int32_t y = 0; y < ff.h; ++y)
      for (int32_t x = 0; x < ff.w; ++x) img->SetPixel(x, y, ff.ink);
    if (ff.key >= 0) img->SetPixel(0, 0, static_cast<uint32_t>(ff.key));
    TBrixAuthorLayer l;
    if (ff.alpha) {
      img->CreateAlpha();
      for (int32_t y = 0; y < ff.h; ++y)
        for (int32_t x = 0; x < ff.w; ++x) img->Alpha()->SetPixel(x, y, x < ff.w / 2 ? 255 : 0);
      l.alphaOn = true;
    }
    l.image = img;
    f.layers = {l};
    d.frames.push_back(f);
  }
  return authoring::BuildBrix(d);
}

// Game files of the fixtures, served through the cache's file source.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ServeFiles(scene); }
  void ServeFiles(TQuboBaseList& s) {
    s.SetBrixFileSource([this](const std::string& name, std::vector<uint8_t>& out) {
      ++reads[name];
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });
  }

  TQuboImages* AddImage(const std::string& name, const std::string& source, int32_t x = 0, int32_t y = 0,
                        TQuboControl* parent = nullptr) {
    auto* img = scene.New<TQuboImages>();
    img->SetName(name);
    img->SetParent(parent != nullptr ? parent : scene.FrontBase());
    img->SetLeft(x);
    img->SetTop(y);
    img->SetSource(source);
    return img;
  }

  static void Target(TDIBX& t, int32_t w = 32, int32_t h = 24) {
    t.SetSize(w, h, 32);
    t.Clear(kBack);
  }

  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, int> reads;
  TComponentScene scene{nullptr, 64, 48};
};

uint32_t Blend(uint32_t s, uint32_t d, uint32_t w) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const uint32_t sc = (s >> (8 * i)) & 0xFF, dc = (d >> (8 * i)) & 0xFF;
    out |= ((w * sc + (255 - w) * dc) >> 8) << (8 * i);
  }
  return out;
}
uint32_t Add(uint32_t s, uint32_t d, uint32_t w) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const uint32_t sc = (s >> (8 * i)) & 0xFF, dc = (d >> (8 * i)) & 0xFF;
    out |= std::min<uint32_t>(255, dc + ((w * sc) >> 8)) << (8 * i);
  }
  return out;
}

// ---- Drawing

TEST_F(ImageTest, AlphaTableChoosesTheDraw) {
  files["k.brx"] = MakeBrix({{.key = static_cast<int32_t>(kKey)}});
  struct Case {
    int32_t alpha;
    uint32_t expect;
  } cases[] = {
      {0, kBack},                      // not drawn
      {-5, kBack},                     // not drawn
      {254, Blend(kInk, kBack, 254)},  // blended
      {255, kInk},                     // opaque
      {256, kBack},                    // added with weight 0
      {300, Add(kInk, kBack, 44)},     // added with weight 44
      {511, Add(kInk, kBack, 255)},    // added with weight 255
  };
  TQuboImages* img = AddImage("a", "k.brx", 2, 3);
  for (const Case& c : cases) {
    img->SetAlpha(c.alpha);
    TDIBX t;
    Target(t);
    img->Paint(t);
    EXPECT_EQ(t.GetPixel(3, 3) & 0xFFFFFF, c.expect) << c.alpha;
    EXPECT_EQ(t.GetPixel(2, 3) & 0xFFFFFF, kBack) << "key pixel at alpha " << c.alpha;
    EXPECT_EQ(t.GetPixel(6, 3) & 0xFFFFFF, kBack) << "outside at alpha " << c.alpha;
  }
  // Zoomed and rotated draws follow the same table.
  img->SetZoomXReal(2);
  img->SetAlpha(300);
  TDIBX t;
  Target(t);
  img->Paint(t);
  EXPECT_EQ(img->Width(), 8);
  EXPECT_EQ(t.GetPixel(9, 3) & 0xFFFFFF, Add(kInk, kBack, 44));
  img->SetAngle(std::numbers::pi_v<long double>);
  img->SetAlpha(0);
  TDIBX none;
  Target(none);
  img->Paint(none);
  for (int32_t y = 0; y < none.Height(); ++y)
    for (int32_t x = 0; x < none.Width(); ++x) ASSERT_EQ(none.GetPixel(x, y) & 0xFFFFFF, kBack);
}

TEST_F(ImageTest, MaskedFramesDrawThroughTheirMask) {
  files["m.brx"] = MakeBrix({{.alpha = true}});
  TQuboImages* img = AddImage("m", "m.brx");
  ASSERT_NE(img->GetCurrentMask(), nullptr);
  TCustomDIBX& src = *img->GetCurrentSurface();
  TCustomDIBX& mask = *img->GetCurrentMask();
  // Each alpha range through the mask's own draw.
  for (int32_t alpha : {128, 255, 300}) {
    img->SetAlpha(alpha);
    TDIBX t;
    Target(t);
    img->Paint(t);
    TDIBX ref;
    Target(ref);
    if (alpha < 255)
      ref.DrawAlphaBlend(0, 0, 128, mask, false, false, src.BoundsRect(), src);
    else if (alpha == 255)
      ref.DrawAlpha(0, 0, mask, false, false, src.BoundsRect(), src);
    else
      ref.DrawAlphaAdd(0, 0, 44, mask, false, false, src.BoundsRect(), src);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(t.GetPixel(x, 1), ref.GetPixel(x, 1)) << alpha << " at " << x;
    EXPECT_NE(t.GetPixel(1, 1) & 0xFFFFFF, kBack) << alpha;
    EXPECT_EQ(t.GetPixel(3, 1) & 0xFFFFFF, kBack) << alpha;  // mask 0
  }
}

// A memory surface that records the fills it receives.
class FillRecorder : public TDIBX {
 public:
  std::vector<TRect> fills;
  void FillRect(const TRect& r, uint32_t value) override {
    fills.push_back(r);
    TDIBX::FillRect(r, value);
  }
};

// The base colour is left out only where the first child painted there copies an opaque
// picture over the whole dirty rectangle; every other picture gets the fill beneath it. The
// screen starts out in a colour nothing paints, so a left-out fill that mattered would show.
TEST_F(ImageTest, TheBaseColourIsLeftOutOnlyUnderAnOpaqueCover) {
  constexpr uint32_t kStale = 0x123456;
  files["full.brx"] = MakeBrix({{.w = 64, .h = 48}});
  files["half.brx"] = MakeBrix({{.w = 32, .h = 48}});
  files["keyed.brx"] = MakeBrix({{.w = 64, .h = 48, .key = static_cast<int32_t>(kKey)}});
  files["masked.brx"] = MakeBrix({{.w = 64, .h = 48, .alpha = true}});
  files["small.brx"] = MakeBrix({{.w = 8, .h = 8, .ink = 0x204060}});
  struct Case {
    const char* what;
    const char* file;
    std::function<void(TQuboImages&)> change;
    TRect dirty;  // empty: the whole base
    bool small;   // a small plain picture is painted first, under the cover's top-left corner
    bool filled;
  };
  const std::vector<Case> cases = {
      {"plain cover", "full.brx", nullptr, {}, false, false},
      // A flipped picture is placed by its far corner.
      {"flipped cover",
       "full.brx",
       [](TQuboImages& i) { i.SetFlipH(true), i.SetFlipV(true), i.SetLeft(63), i.SetTop(47); },
       {},
       false,
       false},
      {"dirty part inside a smaller picture", "half.brx", nullptr, {4, 4, 20, 30}, false, false},
      {"translucent", "full.brx", [](TQuboImages& i) { i.SetAlpha(254); }, {}, false, true},
      {"additive", "full.brx", [](TQuboImages& i) { i.SetAlpha(511); }, {}, false, true},
      {"transparent colour", "keyed.brx", nullptr, {}, false, true},
      {"alpha plane", "masked.brx", nullptr, {}, false, true},
      {"zoomed", "half.brx", [](TQuboImages& i) { i.SetZoomXReal(2); }, {}, false, true},
      {"half a turn", "full.brx", [](TQuboImages& i) { i.SetAngle(std::numbers::pi_v<long double>); }, {}, false, true},
      {"moved off the corner", "full.brx", [](TQuboImages& i) { i.SetLeft(1); }, {}, false, true},
      {"clipped", "full.brx", [](TQuboImages& i) { i.SetClip(0, 0, 63, 48); }, {}, false, true},
      {"hidden", "full.brx", [](TQuboImages& i) { i.SetVisible(false); }, {}, false, true},
      {"another picture painted first", "full.brx", nullptr, {}, true, true},
      {"another picture first, elsewhere", "full.brx", nullptr, {16, 16, 40, 40}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TComponentScene s{nullptr, 64, 48};
    ServeFiles(s);
    TQuboBase& base = *s.FrontBase();
    base.SetColor(0x0000FF);
    if (c.small) {
      auto* first = s.New<TQuboImages>();
      first->SetName("0first");
      first->SetParent(&base);
      first->SetSource("small.brx");
    }
    auto* cover = s.New<TQuboImages>();
    cover->SetName("1cover");
    cover->SetParent(&base);
    cover->SetSource(c.file);
    if (c.change) c.change(*cover);
    FillRecorder screen;
    screen.SetSize(64, 48, 32);
    screen.Clear(kStale);
    screen.fills.clear();
    base.Dirty().Clear();
    if (c.dirty.IsEmpty())
      base.InvalidateAll();
    else
      base.InvalidateRect(c.dirty);
    s.Paint(screen);
    EXPECT_EQ(!screen.fills.empty(), c.filled);
    const TRect dirty = c.dirty.IsEmpty() ? TRect{0, 0, 64, 48} : c.dirty;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x)
        ASSERT_EQ((screen.GetPixel(x, y) & 0xFFFFFF) == kStale, !dirty.Contains(x, y)) << x << "," << y;
  }
}

// ---- Frames

TEST_F(ImageTest, FramesCatchUpOnlyBeyondTwo) {
  struct Case {
    int frames;
    std::vector<int32_t> indices;  // after each 35 ms tick
  } cases[] = {
      {2, {1, 0, 1, 0}},  // one frame per tick, remaining time reset
      {5, {3, 0, 3, 0}},  // several frames in one tick; the wrap to frame 0 drops the debt
  };
  for (const Case& c : cases) {
    std::vector<FixtureFrame> ff(static_cast<size_t>(c.frames));
    files["f.brx"] = MakeBrix(ff);
    TQuboImages* img = AddImage("anim", "f.brx");
    img->SetRepeat(true);
    ASSERT_EQ(img->FrameIndex(), 0);
    scene.SetFrameElapsed(35);
    for (int32_t want : c.indices) {
      scene.Tick();
      EXPECT_EQ(img->FrameIndex(), want) << c.frames << " frames";
    }
    scene.Destroy(img);
  }
}

TEST_F(ImageTest, SingleRepeatingFrameAndIndexEdges) {
  files["one.brx"] = MakeBrix({{}});
  TQuboImages* img = AddImage("one", "one.brx");
  img->SetRepeat(true);
  scene.SetFrameElapsed(1000);
  scene.Tick();  // must come back: one frame repeating cannot advance
  EXPECT_EQ(img->FrameIndex(), 0);
  EXPECT_GT(img->Remaining(), 0);

  files["two.brx"] = MakeBrix({{}, {.ink = 0x112233}});
  TQuboImages* two = AddImage("two", "two.brx");
  scene.FrontBase()->Dirty().Clear();
  two->SetIndex(0);  // the current index: nothing happens
  EXPECT_EQ(scene.FrontBase()->Dirty().Count(), 0);
  two->SetIndex(5);  // past the last frame: nothing shown
  EXPECT_EQ(two->GetCurrentSurface(), nullptr);
  TDIBX t;
  Target(t);
  two->Paint(t);
  EXPECT_EQ(t.GetPixel(0, 0) & 0xFFFFFF, kBack);
  TPropValue v;
  ASSERT_TRUE(GetPropValue(*two, PR_COUNT, v));
  EXPECT_EQ(v.i, 2);
}

TEST_F(ImageTest, PlayEndIsQueuedOnceWhileWaiting) {
  files["e.brx"] = MakeBrix({{}, {}, {}});
  TQuboImages* img = AddImage("end", "e.brx");
  TPropValue h;
  h.type = PT_STR, h.s = "done.qsb";
  SetPropValue(*img, PR_ONPLAYEND, h);
  scene.SetFrameElapsed(100);
  for (int i = 0; i < 5; ++i) scene.Tick();
  EXPECT_EQ(testkit::QueuedEvents(scene), std::vector<std::string>{"done.qsb@end"});
  TPropValue playing;
  GetPropValue(*img, PR_PLAYING, playing);
  EXPECT_FALSE(playing.b);
  // Once the handler has run and left the queue, the resting image asks again.
  scene.Events().Clear();
  scene.Tick();
  EXPECT_EQ(scene.Events().Count(), 1);

  // With auto scrap the image goes instead.
  TQuboImages* gone = AddImage("gone", "e.brx");
  gone->SetPropValue(PR_AUTOSCRAP, [] {
    TPropValue b;
    b.type = PT_BOOL, b.b = true;
    return b;
  }());
  const TObjectHandle hg = gone->Handle();
  for (int i = 0; i < 4; ++i) scene.Tick();
  EXPECT_EQ(scene.Resolve(hg), nullptr);
}

TEST_F(ImageTest, EndDelayIsAddedEachTimeTheLastFrameIsEntered) {
  files["d.brx"] = MakeBrix({{}, {}, {}});
  TParamCollection vars;
  TExprContext ctx;
  ctx.vars = &vars;
  scene.Services().exprContext = &ctx;
  TQuboImages* img = AddImage("delay", "d.brx");
  TBuildQuboParser c;
  c.Compile("40 + 2");
  auto expr = std::make_unique<TQuboParser>();
  expr->LoadFromStored(c.ToStored());
  img->SetEndDelay(std::move(expr));
  img->SetRepeat(true);
  img->SetIndex(2);
  EXPECT_EQ(img->Remaining(), 10 + 10 + 42);  // frame 0's time left, frame 2's and the delay
  img->SetIndex(1);
  img->SetIndex(2);
  EXPECT_EQ(img->Remaining(), 62 + 10 + 10 + 42);
  scene.Services().exprContext = nullptr;
}

// ---- The cache

TEST_F(ImageTest, CacheSharesItemsByKeyAndCountsUsers) {
  files["s.brx"] = MakeBrix({{}, {}});
  TQuboImages* a = AddImage("a", "s.brx");
  TQuboImages* b = AddImage("b", "s.brx");
  TBrixCollection* cache = FindImageCache(scene);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->Count(), 1);
  TBrixItem* item = cache->Find("s.brx");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->UserCount(), 2);
  EXPECT_EQ(reads["s.brx"], 1);
  EXPECT_EQ(a->GetCurrentSurface(), b->GetCurrentSurface());  // shared frames
  a->SetSource("s.brx");                                      // the same name: no reload
  EXPECT_EQ(reads["s.brx"], 1);

  // Other options are other keys.
  TBrixCollection& c = *cache;
  int token = 0;
  TBrixItem* masked = c.AcquireItem(&token, "s.brx", true, true);
  EXPECT_EQ(masked->Key(), "s.brx?m?t");
  EXPECT_NE(masked->Frame(0).mask, nullptr);
  c.ReleaseItem(masked, &token);
  EXPECT_EQ(c.Find("s.brx?m?t"), nullptr);

  // ".BRX" loads as well.
  files["UP.BRX"] = MakeBrix({{}});
  TQuboImages* up = AddImage("up", "UP.BRX");
  EXPECT_EQ(up->Width(), 4);
  EXPECT_EQ(cache->Count(), 2);
  scene.Destroy(up);

  scene.Destroy(a);
  ASSERT_NE(FindImageCache(scene), nullptr);
  EXPECT_EQ(FindImageCache(scene)->Find("s.brx")->UserCount(), 1);
  scene.Destroy(b);
  EXPECT_EQ(FindImageCache(scene), nullptr);  // the last holder freed the item and the cache
}

// A rewritten file (a screen capture saved over an old one) is read again by the next image
// naming it, while an image already showing the old item keeps it until it lets go.
TEST_F(ImageTest, AForgottenFileIsReadAgainAndItsOldItemStaysWithItsUsers) {
  files["shot.brx"] = MakeBrix({{}});
  TQuboImages* old = AddImage("old", "shot.brx");
  TBrixCollection* cache = FindImageCache(scene);
  ASSERT_NE(cache, nullptr);
  TBrixItem* first = cache->Find("shot.brx");
  ASSERT_NE(first, nullptr);
  int token = 0;
  TBrixItem* masked = cache->AcquireItem(&token, "shot.brx", false, true);
  cache->Forget("shot.brx");
  EXPECT_EQ(cache->Find("shot.brx"), nullptr);
  EXPECT_EQ(cache->Find("shot.brx?m"), nullptr);
  EXPECT_EQ(old->Width(), 4);

  files["shot.brx"] = MakeBrix({{}, {}});
  const int readsBefore = reads["shot.brx"];
  TQuboImages* fresh = AddImage("fresh", "shot.brx");
  EXPECT_EQ(reads["shot.brx"], readsBefore + 1);
  EXPECT_NE(cache->Find("shot.brx"), first);
  EXPECT_NE(fresh->GetCurrentSurface(), old->GetCurrentSurface());
  cache->ReleaseItem(masked, &token);
  scene.Destroy(old);  // the forgotten item goes with its last user
  EXPECT_EQ(cache->Count(), 1);
  scene.Destroy(fresh);
}

TEST_F(ImageTest, MissingFilesAndOtherExtensions) {
  TQuboImages* img = AddImage("p", "missing.brx");
  EXPECT_EQ(img->Width(), 8);
  EXPECT_EQ(img->Height(), 8);
  ASSERT_NE(img->GetCurrentSurface(), nullptr);
  TDIBX t;
  Target(t);
  img->Paint(t);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(t.GetPixel(x, y) & 0xFFFFFF, kBack);  // invisible

  TQuboImages* other = AddImage("o", "picture.png");
  EXPECT_EQ(other->Width(), 0);
  EXPECT_EQ(other->Height(), 0);
  TQuboImages* film = AddImage("f", "move.qmt");  // no film player installed: empty
  EXPECT_EQ(film->GetCurrentSurface(), nullptr);
}

TEST_F(ImageTest, DamagedFileRaisesAndKeepsNothing) {
  std::vector<uint8_t> bytes = MakeBrix({{}});
  bytes.resize(bytes.size() / 2);
  files["bad.brx"] = bytes;
  auto* img = scene.New<TQuboImages>();
  EXPECT_ANY_THROW(img->SetSource("bad.brx"));
  EXPECT_EQ(FindImageCache(scene), nullptr);
  EXPECT_EQ(img->GetCurrentSurface(), nullptr);
}

// ---- Brightness

TEST_F(ImageTest, BrightnessNeverTurnsPixelsIntoTheKey) {
  // A black key: darkening to black must not make the picture transparent.
  files["b.brx"] = MakeBrix({{.key = 0}});
  TQuboImages* img = AddImage("b", "b.brx");
  img->SetBrightness(-255);
  TDIBX t;
  Target(t);
  img->Paint(t);
  EXPECT_EQ(t.GetPixel(0, 0) & 0xFFFFFF, kBack);  // keyed
  const uint32_t dark = t.GetPixel(1, 0) & 0xFFFFFF;
  EXPECT_NE(dark, kBack);
  EXPECT_LE(dark, 1u);  // black, or black moved off the key by one
  img->SetBrightness(255);
  TDIBX w;
  Target(w);
  img->Paint(w);
  EXPECT_EQ(w.GetPixel(1, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(w.GetPixel(0, 0) & 0xFFFFFF, kBack);
  // The cache frame itself is untouched.
  TQuboImages* plain = AddImage("plain", "b.brx");
  TDIBX p;
  Target(p);
  plain->Paint(p);
  EXPECT_EQ(p.GetPixel(1, 0) & 0xFFFFFF, kInk);
  img->SetBrightness(0);
  EXPECT_EQ(img->GetCurrentSurface(), plain->GetCurrentSurface());
}

TEST_F(ImageTest, DeviceRestoreAndDitherKeepThePicture) {
  files["dv.brx"] = MakeBrix({{.key = static_cast<int32_t>(kKey)}, {.ink = 0x102030}});
  TQuboImages* img = AddImage("dv", "dv.brx", 1, 1);
  img->SetBrightness(-0x10);
  auto* single = scene.New<TQuboImage>();
  single->SetParent(scene.FrontBase());
  single->SetLeft(10);
  single->SetSource("dv.brx");
  single->SetBrightness(0xF0);
  auto paint = [&] {
    TDIBX t;
    Target(t);
    scene.FrontBase()->Paint(t);
    std::vector<uint32_t> px;
    for (int32_t x = 0; x < 16; ++x) px.push_back(t.GetPixel(x, 2) & 0xFFFFFF);
    return px;
  };
  const std::vector<uint32_t> before = paint();
  EXPECT_EQ(before[2], 0x705010u);   // kInk darkened by 0x10
  EXPECT_EQ(before[11], 0x715111u);  // kInk darkened by 255 - 0xF0
  // The scene's own device and dither calls reach the images and the cache.
  scene.ReleaseDevice();
  EXPECT_EQ(img->GetCurrentSurface(), nullptr);
  scene.RestoreDevice();
  EXPECT_EQ(paint(), before);
  scene.SetDither(true);
  EXPECT_TRUE(scene.Dither());
  EXPECT_TRUE(FindImageCache(scene)->Dither());
  EXPECT_EQ(paint(), before);
}

TEST(ImageBrightness, AddsAndSubtractsGreyPerChannel) {
  TDIBX s;
  s.SetSize(3, 1, 32);
  s.SetPixel(0, 0, 0x102030);
  s.SetPixel(1, 0, 0x00F000);  // the key
  s.SetPixel(2, 0, 0x0FFF0F);  // would become the key when darkened by 15
  ApplyBrightness(s, -15, 0x00F000);
  EXPECT_EQ(s.GetPixel(0, 0) & 0xFFFFFF, 0x011121u);
  EXPECT_EQ(s.GetPixel(1, 0) & 0xFFFFFF, 0x00F000u);
  EXPECT_EQ(s.GetPixel(2, 0) & 0xFFFFFF, 0x00F001u);
  ApplyBrightness(s, 0xF0, -1);  // saturates
  EXPECT_EQ(s.GetPixel(0, 0) & 0xFFFFFF, 0xF1FFFFu);
}

// ---- Hit tests

TEST_F(ImageTest, MaskHitsAtZoomedEdgesAreClamped) {
  files["h.brx"] = MakeBrix({{.alpha = true}});  // left half opaque, right half clear
  auto* below = testkit::AddControl(scene, "below", 0, 0, 64, 48);
  below->SetPriority(-1);
  TQuboImages* img = AddImage("h", "h.brx", 10, 10);
  img->SetCaptureMask(true);
  img->SetZoomXReal(2);
  img->SetZoomYReal(2);
  ASSERT_EQ(img->Width(), 8);
  TQuboBase* base = scene.FrontBase();
  struct Case {
    int32_t x, y;
    bool onImage;
  } cases[] = {
      {10, 10, true},   // first pixel
      {12, 17, true},   // (1, 3.5): the bottom edge rounds past the last row, clamped to it
      {15, 10, false},  // clear half
      {17, 17, false},  // (3.5, 3.5): rounds past the last pixel, clamped to it
  };
  for (const Case& c : cases) {
    TQuboControl* hit = base->HitTest(c.x, c.y, kHitLeftClick);
    EXPECT_EQ(hit, c.onImage ? static_cast<TQuboControl*>(img) : below) << c.x << "," << c.y;
  }
  img->SetFlipH(true);  // mirrored about the pivot: x 3..10, the opaque half on the right
  ASSERT_EQ(img->GetAbsLeft(), 3);
  EXPECT_EQ(base->HitTest(10, 17, kHitLeftClick), img);  // (3.5, 3.5) mirrored below 0, clamped
  EXPECT_EQ(base->HitTest(3, 10, kHitLeftClick), below);
  img->SetMaskLevel(0);  // every mask value counts
  EXPECT_EQ(base->HitTest(3, 10, kHitLeftClick), img);

  // A zoom of 0 (the width was set) measures by the set size and never divides by zero.
  img->SetMaskLevel(128);
  img->SetFlipH(false);
  img->SetWidth(4);
  EXPECT_EQ(img->ZoomXReal(), 0);
  EXPECT_EQ(base->HitTest(11, 10, kHitLeftClick), img);
  EXPECT_EQ(base->HitTest(13, 10, kHitLeftClick), below);
  img->SetZoomYReal(0);  // no size to go by: no hit through the mask
  img->SetHeight(0);
  EXPECT_EQ(base->HitTest(11, 10, kHitLeftClick), below);
}

TEST_F(ImageTest, RotatedBoundsInvalidateAndHit) {
  files["r.brx"] = MakeBrix({{.w = 10, .h = 4}});
  TQuboImages* img = AddImage("r", "r.brx", 20, 10);
  EXPECT_EQ(img->DrawBounds(), (TRect{20, 10, 30, 14}));
  scene.FrontBase()->Dirty().Clear();
  img->SetAngle(std::numbers::pi_v<long double> / 2);  // a quarter turn clockwise about (0, 0)
  EXPECT_EQ(img->DrawBounds(), (TRect{17, 10, 21, 20}));
  bool covered = false;
  for (const TRect& r : scene.FrontBase()->Dirty().Rects()) covered |= r.Contains(TRect{17, 10, 21, 20});
  EXPECT_TRUE(covered);
  // (18, 18) lies in the turned picture, outside the unturned rectangle; (25, 11) the reverse.
  EXPECT_EQ(img->HitTest(18, 18, kHitLeftClick), img);
  EXPECT_EQ(img->HitTest(25, 11, kHitLeftClick), nullptr);
  // The same through the base, which skips children whose hit extent misses the point.
  EXPECT_EQ(scene.FrontBase()->HitTest(18, 18, kHitLeftClick), img);
  EXPECT_NE(scene.FrontBase()->HitTest(25, 11, kHitLeftClick), img);
  TDIBX t;
  Target(t, 64, 48);
  img->Paint(t);
  EXPECT_EQ(t.GetPixel(18, 18) & 0xFFFFFF, kInk);
  EXPECT_EQ(t.GetPixel(25, 11) & 0xFFFFFF, kBack);
  // A whole turn is no rotation.
  img->SetAngle(2 * std::numbers::pi_v<long double>);
  EXPECT_FALSE(img->Rotated());
  EXPECT_EQ(img->DrawBounds(), (TRect{20, 10, 30, 14}));
}

// ---- Scene services

// A second scene, with a source of its own serving one picture (of that many frames of
// 10 ms) under every name.
struct OtherScene {
  explicit OtherScene(uint32_t ink, TQuboBaseList* owner = nullptr, size_t frames = 1) : scene(owner, 32, 32) {
    if (owner == nullptr)
      scene.SetBrixFileSource([ink, frames](const std::string&, std::vector<uint8_t>& out) {
        out = MakeBrix(std::vector<FixtureFrame>(frames, FixtureFrame{.ink = ink}));
        return true;
      });
  }
  TQuboImages* Add(const std::string& source) {
    auto* img = scene.New<TQuboImages>();
    img->SetParent(scene.FrontBase());
    img->SetSource(source);
    return img;
  }
  TComponentScene scene;
};

uint32_t ShownPixel(const TQuboCustomImage& img) {
  const TCustomDIBX* s = img.GetCurrentSurface();
  return s != nullptr ? s->GetPixel(1, 1) & 0xFFFFFF : 0xFFFFFFFFu;
}

TEST_F(ImageTest, EachSceneReadsThroughItsOwnSourceAndCache) {
  files["s.brx"] = MakeBrix({{}});
  TQuboImages* mine = AddImage("s", "s.brx");
  OtherScene other(0x102030);
  TQuboImages* theirs = other.Add("s.brx");
  OtherScene inner(0, &other.scene);  // an inner scene starts with its owner's services
  TQuboImages* nested = inner.Add("s.brx");
  EXPECT_EQ(ShownPixel(*mine), kInk);
  EXPECT_EQ(ShownPixel(*theirs), 0x102030u);
  EXPECT_EQ(ShownPixel(*nested), 0x102030u);
  EXPECT_EQ(reads["s.brx"], 1);  // the fixture's source served only its own scene
  ASSERT_NE(FindImageCache(other.scene), nullptr);
  EXPECT_NE(FindImageCache(other.scene), FindImageCache(scene));
  EXPECT_EQ(FindImageCache(other.scene)->Find("s.brx")->UserCount(), 1);
  // A scene freed with images still holding items: its objects go before its cache.
  auto doomed = std::make_unique<OtherScene>(0x405060);
  doomed->Add("a.brx");
  doomed->Add("a.brx");
  doomed.reset();
  other.scene.Destroy(theirs);
  EXPECT_EQ(FindImageCache(other.scene), nullptr);
}

TEST_F(ImageTest, FramesAdvanceByTheirOwnScenesElapsedTime) {
  OtherScene fast(kInk, nullptr, 2), slow(kInk, nullptr, 2);
  OtherScene inner(kInk, &fast.scene);
  TQuboImages* a = fast.Add("f.brx");
  TQuboImages* b = slow.Add("f.brx");
  TQuboImages* c = inner.Add("f.brx");
  for (TQuboImages* img : {a, b, c}) img->SetRepeat(true);
  EXPECT_EQ(slow.scene.FrameElapsed(), kDefaultFrameElapsed);  // before any tick
  fast.scene.DispatchInput(35);
  slow.scene.DispatchInput(5);
  EXPECT_EQ(inner.scene.FrameElapsed(), 35);  // an inner scene not given one takes its owner's
  fast.scene.Tick();
  slow.scene.Tick();
  inner.scene.Tick();
  EXPECT_EQ(a->FrameIndex(), 1);
  EXPECT_EQ(b->FrameIndex(), 0);
  EXPECT_EQ(c->FrameIndex(), 1);
  slow.scene.DispatchInput(-20);
  EXPECT_EQ(slow.scene.FrameElapsed(), 0);
}

TEST_F(ImageTest, FilmsComeFromTheScenesFactory) {
  int made = 0;
  scene.SetImageFilmFactory([&made](TQuboControl&, const std::string& file) {
    EXPECT_EQ(file, "m.qmt");
    ++made;
    return std::unique_ptr<TImageFilm>();
  });
  AddImage("m", "m.qmt");
  EXPECT_EQ(made, 1);
  OtherScene inner(kInk, &scene);  // an inner scene starts with its owner's factory
  inner.Add("m.qmt");
  EXPECT_EQ(made, 2);
  OtherScene other(kInk);  // a scene without a factory shows no film and borrows none
  TQuboImages* plain = other.Add("m.qmt");
  EXPECT_EQ(made, 2);
  EXPECT_EQ(plain->GetCurrentSurface(), nullptr);
}

// A child placed by zoomed position is measured in its parent's surface pixels: turning the
// flag on or off must resize it at the next tick.
TEST_F(ImageTest, ZoomedPlacementChangeResizesTheImage) {
  files["p.brx"] = MakeBrix({{.w = 8, .h = 8}});
  files["c.brx"] = MakeBrix({{.w = 4, .h = 4}});
  TQuboImages* parent = AddImage("p", "p.brx");
  parent->SetWidth(24);  // three parent pixels per surface pixel
  parent->SetHeight(24);
  TQuboImages* child = AddImage("c", "c.brx", 0, 0, parent);
  child->SetWidth(5);
  child->SetHeight(5);
  scene.Tick();
  EXPECT_EQ(child->Width(), 5);
  TPropValue on;
  on.type = PT_BOOL, on.b = true;
  ASSERT_TRUE(child->SetPropValue(PR_POSZOOMED, on));
  EXPECT_TRUE(child->SizeStale());
  scene.Tick();
  EXPECT_EQ(child->Width(), 12);
  EXPECT_EQ(child->Height(), 12);
  EXPECT_FALSE(child->SizeStale());
  child->SetPosZoomed(true);  // unchanged: nothing to measure
  EXPECT_FALSE(child->SizeStale());
}

// ---- Afterimages

TEST_F(ImageTest, AfterimagesKeepTheAdditiveRangeAndFade) {
  EXPECT_EQ(ImageAfterimageAlpha(300), 278);
  EXPECT_EQ(ImageAfterimageAlpha(255), 127);
  EXPECT_EQ(BoxAfterimageAlpha(300), 150);

  files["g.brx"] = MakeBrix({{}});
  TQuboImages* img = AddImage("ghost", "g.brx", 5, 5);
  img->SetAlpha(300);
  img->SetBlurDelay(100);
  img->SetBlurSpan(10);
  scene.SetFrameElapsed(16);
  scene.Tick();  // nothing moved: no copy
  EXPECT_EQ(scene.FindObject("ghost0"), nullptr);
  img->SetLeft(6);
  scene.Tick();
  auto* copy = dynamic_cast<TQuboBlurImage*>(scene.FindObject("ghost0"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->StartAlpha(), 278);
  EXPECT_EQ(copy->GetKind(), LT_NONE);
  EXPECT_EQ(copy->AfterimageSource(), img);
  EXPECT_EQ(copy->Priority(), img->Priority() - 1);
  EXPECT_EQ(copy->Left(), 6);

  // The copy holds its own pixels: the source changing its picture or going leaves it whole.
  const TObjectHandle hc = copy->Handle();
  files["h.brx"] = MakeBrix({{.ink = 0x010203}});
  img->SetSource("h.brx");
  scene.Destroy(img);
  EXPECT_EQ(copy->AfterimageSource(), nullptr);
  TDIBX t;
  Target(t);
  copy->Paint(t);
  EXPECT_EQ(t.GetPixel(6, 5) & 0xFFFFFF, Add(kInk, kBack, static_cast<uint32_t>(copy->Alpha() - 256)));
  std::vector<int32_t> alphas;
  for (int i = 0; i < 10 && scene.Resolve(hc) != nullptr; ++i) {
    alphas.push_back(copy->Alpha());
    scene.Tick();
  }
  EXPECT_EQ(scene.Resolve(hc), nullptr);
  ASSERT_GE(alphas.size(), 5u);
  EXPECT_GE(alphas.back(), 256);  // fades towards 256, staying additive
  EXPECT_TRUE(std::is_sorted(alphas.rbegin(), alphas.rend()));
}

TEST_F(ImageTest, BoxAfterimagesAreNotSaved) {
  auto* box = scene.New<TQuboBox>();
  box->SetName("box");
  box->SetParent(scene.FrontBase());
  box->SetBounds(1, 2, 10, 10);
  box->SetAlpha(300);
  box->SetPropValue(PR_BLURDELAY, [] {
    TPropValue v;
    v.type = PT_INT, v.i = 200;
    return v;
  }());
  box->SetBlurSpan(10);
  box->SetLeft(3);
  scene.Tick();
  auto* copy = dynamic_cast<TQuboBlurBox*>(scene.FindObject("box0"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->StartAlpha(), 150);
  EXPECT_EQ(copy->FadeTime(), 200);
  // Directly below its source among the siblings.
  const auto& kids = scene.FrontBase()->Children();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0], copy);

  TKoMemoryStream s;
  RecordWriter w(s);
  scene.SaveToStream(w);
  TComponentScene loaded(nullptr, 64, 48);
  TKoMemoryStream in(s.Bytes());
  RecordReader r(in);
  loaded.LoadFromStream(r, 144);
  ASSERT_EQ(loaded.FrontBase()->Children().size(), 1u);
  auto* back = dynamic_cast<TQuboBox*>(loaded.FrontBase()->Children()[0]);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Name(), "box");
  EXPECT_EQ(back->Alpha(), 300);
  EXPECT_EQ(back->BlurSpan(), 10);
}

// ---- Properties

TEST_F(ImageTest, ClassSupportMatchesTheTable) {
  files["c.brx"] = MakeBrix({{}});
  TQuboImages* img = AddImage("c", "c.brx");
  EXPECT_EQ(CheckClassSupport(*img, "TQuboImages"), std::vector<std::string>{});
  auto* single = scene.New<TQuboImage>();
  single->SetParent(scene.FrontBase());
  EXPECT_EQ(CheckClassSupport(*single, "TQuboImage"), std::vector<std::string>{});
  auto* box = scene.New<TQuboBox>();
  box->SetParent(scene.FrontBase());
  EXPECT_EQ(CheckClassSupport(*box, "TQuboBox"), std::vector<std::string>{});
  auto* blurBox = scene.New<TQuboBlurBox>(*box);
  blurBox->Place(*box);
  EXPECT_EQ(CheckClassSupport(*blurBox, "TQuboBlurBox"), std::vector<std::string>{});
  auto* blurImage = scene.New<TQuboBlurImage>(*img);
  blurImage->Place(*img);
  EXPECT_EQ(CheckClassSupport(*blurImage, "TQuboBlurImage"), std::vector<std::string>{});
}

TEST_F(ImageTest, IntegerAndRealFormsOfZoomAndAngle) {
  files["z.brx"] = MakeBrix({{.w = 10, .h = 6}});
  TQuboImages* img = AddImage("z", "z.brx");
  TPropValue v;
  v.type = PT_INT, v.i = 384;
  SetPropValue(*img, PR_ZOOMX, v);
  EXPECT_EQ(img->ZoomXReal(), 1.5L);
  EXPECT_EQ(img->Width(), 15);
  EXPECT_EQ(img->Height(), 6);
  v.i = 64;
  SetPropValue(*img, PR_ANGLE, v);
  TPropValue f;
  ASSERT_TRUE(GetPropValue(*img, PR_FLOATANGLE, f));
  EXPECT_NEAR(static_cast<double>(f.f), 64.0 / 255 * 2 * std::numbers::pi, 1e-12);
  ASSERT_TRUE(GetPropValue(*img, PR_ANGLE, f));
  EXPECT_EQ(f.i, 64);
  ASSERT_TRUE(GetPropValue(*img, PR_ORIGWIDTH, f));
  EXPECT_EQ(f.i, 10);
}

// ---- Records

std::vector<uint8_t> SaveObject(const TQuboObject& o) {
  TKoMemoryStream s;
  RecordWriter w(s);
  o.SaveToStream(w);
  return s.Bytes();
}

TEST_F(ImageTest, ImagesRecordRoundTrip) {
  files["rt.brx"] = MakeBrix({{}, {.ink = 0x112233}, {}});
  TQuboImages* img = AddImage("rt", "rt.brx", 4, 5);
  img->SetZoomXReal(1.25L);
  img->SetZoomYReal(0.75L);
  img->SetAngle(0.3L);
  img->SetFlipV(true);
  img->SetAlpha(200);
  img->SetCaptureMask(true);
  img->SetMaskLevel(77);
  img->SetAntialias(true);
  img->SetBlurSpan(30);
  img->SetBlurDelay(60);
  img->SetBrightness(-20);
  img->SetRepeat(true);
  img->SetIndex(1);
  const std::vector<uint8_t> bytes = SaveObject(*img);
  const int32_t remaining = img->Remaining();
  scene.Destroy(img);

  auto* back = scene.New<TQuboImages>();
  TKoMemoryStream in(bytes);
  RecordReader r(in);
  back->LoadFromStream(r, 144);
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_EQ(back->Source(), "rt.brx");
  EXPECT_EQ(back->FrameIndex(), 1);
  EXPECT_EQ(back->Remaining(), remaining);
  EXPECT_EQ(back->ZoomXReal(), 1.25L);
  EXPECT_EQ(back->ZoomYReal(), 0.75L);
  EXPECT_EQ(back->Angle(), 0.3L);
  EXPECT_TRUE(back->FlipV());
  EXPECT_EQ(back->Alpha(), 200);
  EXPECT_EQ(back->MaskLevel(), 77);
  EXPECT_TRUE(back->Antialias());
  EXPECT_EQ(back->BlurSpan(), 30);
  EXPECT_EQ(back->BlurDelay(), 60);
  EXPECT_EQ(back->Brightness(), -20);
  EXPECT_TRUE(back->Repeat());
  EXPECT_EQ(FindImageCache(scene)->Find("rt.brx")->UserCount(), 1);
  EXPECT_EQ(SaveObject(*back), bytes);
}

TEST_F(ImageTest, SingleImageRecordReloadsItsCopy) {
  files["si.brx"] = MakeBrix({{.w = 6, .h = 3}, {.ink = 0x010101}});
  auto* one = scene.New<TQuboImage>();
  one->SetParent(scene.FrontBase());
  one->SetSource("si.brx");
  one->SetBrightness(0x80);
  EXPECT_EQ(one->Width(), 6);
  EXPECT_EQ(FindImageCache(scene), nullptr);  // the first frame is copied, the item let go
  TPropValue w;
  ASSERT_TRUE(GetPropValue(*one, PR_ORIGWIDTH, w));
  EXPECT_EQ(w.i, 6);
  const std::vector<uint8_t> bytes = SaveObject(*one);
  scene.Destroy(one);
  auto* back = scene.New<TQuboImage>();
  TKoMemoryStream in(bytes);
  RecordReader r(in);
  back->LoadFromStream(r, 144);
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_EQ(back->Source(), "si.brx");
  EXPECT_EQ(back->Brightness(), 0x80);
  EXPECT_EQ(back->OwnImageSurface().GetPixel(2, 1) & 0xFFFFFF, 0x010000u);  // 0x806020 less 0x7F per channel
}

TEST_F(ImageTest, OldImageRecordsReadTheirVersionsFields) {
  struct Case {
    int32_t version;
    long double zoomY, blurSpan;
    int32_t maskLevel;
  } cases[] = {
      {130, 0.5L, 0, 128},   // integer zooms and angle, no afterimage, no mask level
      {141, 0.5L, 25, 128},  // afterimage times
      {143, 0.5L, 25, 128},  // real forms, antialias
      {144, 0.5L, 25, 99},   // mask level
  };
  TQuboImages proto(&scene);
  for (const Case& c : cases) {
    TKoMemoryStream s;
    RecordWriter w(s);
    TRecordSync control(w);
    proto.TQuboControl::Sync(control);
    w.I32(180);
    if (c.version >= 143) {
      w.ExtendedRaw(LongDoubleToExtended(2.0L));
      w.ExtendedRaw(LongDoubleToExtended(64.0L / 255 * 2 * std::numbers::pi_v<long double>));
      w.Bool(true);
    } else {
      w.I32(512);
      w.I32(64);
    }
    w.Bool(true), w.Bool(false), w.Bool(true);
    if (c.version > 142)
      w.ExtendedRaw(LongDoubleToExtended(0.5L));
    else
      w.I32(128);
    if (c.version > 139) w.I32(25), w.I32(50);
    if (c.version >= 144) w.I32(99);
    w.I32(0), w.I32(-1), w.I32(0), w.Bool(false);
    TQuboParser().SaveToStream(s);
    w.Bool(false), w.Bool(false), w.String(""), w.String("pe.qsb"), w.String("idle.qsb");

    auto* img = scene.New<TQuboImages>();
    TKoMemoryStream in(s.Bytes());
    RecordReader r(in);
    img->LoadFromStream(r, c.version);
    EXPECT_EQ(in.Remaining(), 0) << c.version;
    EXPECT_EQ(img->Alpha(), 180);
    EXPECT_EQ(img->ZoomXReal(), 2.0L) << c.version;
    EXPECT_EQ(img->ZoomYReal(), c.zoomY) << c.version;
    EXPECT_NEAR(static_cast<double>(img->Angle()), 64.0 / 255 * 2 * std::numbers::pi, 1e-15) << c.version;
    EXPECT_EQ(img->Antialias(), c.version >= 143);
    EXPECT_TRUE(img->FlipH());
    EXPECT_TRUE(img->CaptureMask());
    EXPECT_EQ(img->BlurSpan(), c.blurSpan) << c.version;
    EXPECT_EQ(img->MaskLevel(), c.maskLevel) << c.version;
    TPropValue idle;
    GetPropValue(*img, PR_ONIDLE, idle);
    EXPECT_EQ(idle.s, "idle.qsb");
    scene.Destroy(img);
  }
}

TEST_F(ImageTest, TruncatedImageRecordsRaise) {
  files["t.brx"] = MakeBrix({{}});
  TQuboImages* img = AddImage("t", "t.brx");
  const std::vector<uint8_t> bytes = SaveObject(*img);
  for (size_t cut : {bytes.size() - 1, bytes.size() - 5, bytes.size() - 30}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    auto* back = scene.New<TQuboImages>();
    TKoMemoryStream in(part);
    RecordReader r(in);
    EXPECT_ANY_THROW(back->LoadFromStream(r, 144)) << cut;
    scene.Destroy(back);
  }
}

TEST_F(ImageTest, BoxRecordVersionsAndPainting) {
  auto* box = scene.New<TQuboBox>();
  box->SetParent(scene.FrontBase());
  box->SetBounds(2, 2, 8, 6);
  box->SetColor(0x0000FF);  // red fill
  box->SetBorderWidth(2);
  box->SetBorderColor(0xFF0000);  // blue border
  TDIBX t;
  Target(t);
  box->Paint(t);
  EXPECT_EQ(t.GetPixel(2, 2) & 0xFFFFFF, 0x0000FFu);  // border, as a pixel
  EXPECT_EQ(t.GetPixel(4, 4) & 0xFFFFFF, 0xFF0000u);  // fill
  EXPECT_EQ(t.GetPixel(1, 1) & 0xFFFFFF, kBack);
  box->SetAlpha(256 + 128);  // added, colour scaled by 128 / 256
  TDIBX a;
  Target(a);
  box->Paint(a);
  EXPECT_EQ(a.GetPixel(4, 4) & 0xFFFFFF, 0xBF4040u);
  box->SetAlpha(512);  // outside the range: nothing
  TDIBX n;
  Target(n);
  box->Paint(n);
  EXPECT_EQ(n.GetPixel(4, 4) & 0xFFFFFF, kBack);

  box->SetAlpha(100);
  box->SetBlurSpan(7);
  const std::vector<uint8_t> bytes = SaveObject(*box);
  auto* back = scene.New<TQuboBox>();
  TKoMemoryStream in(bytes);
  RecordReader r(in);
  back->LoadFromStream(r, 144);
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_EQ(back->BorderWidth(), 2);
  EXPECT_EQ(back->BorderColor(), 0xFF0000);
  EXPECT_EQ(back->Alpha(), 100);
  EXPECT_EQ(back->BlurSpan(), 7);
  // Before the afterimage times.
  for (int32_t version : {139, 130}) {
    TKoMemoryStream s;
    RecordWriter w(s);
    TRecordSync head(w);
    box->TQuboControl::Sync(head);  // the control record alone
    w.I32(3), w.I32(5), w.I32(77);
    if (version > 103) {
      w.String("idle"), w.String(""), w.Bool(true), w.Bool(false), w.String("end"), w.Bool(true), w.Bool(false);
    }
    auto* old = scene.New<TQuboBox>();
    TKoMemoryStream oin(s.Bytes());
    RecordReader orr(oin);
    old->LoadFromStream(orr, version);
    EXPECT_EQ(oin.Remaining(), 0) << version;
    EXPECT_EQ(old->BorderWidth(), 3);
    EXPECT_EQ(old->Alpha(), 77);
    EXPECT_TRUE(old->Repeat());
    EXPECT_TRUE(old->IsPaused());
    EXPECT_EQ(old->BlurSpan(), 0);
  }
}

TEST_F(ImageTest, FactoryMakesBoxesAndImages) {
  TQuboObject* b = scene.CreateKind(LT_BOX);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetKind(), LT_BOX);
  TQuboObject* i = scene.CreateKind(0x80 | LT_IMAGES);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->GetKind(), LT_IMAGES);
  EXPECT_NE(dynamic_cast<TQuboImages*>(i), nullptr);
}

}  // namespace
}  // namespace qubo
