// The movie component against fake video items: playing, the overlay rectangle, fades whose
// item is removed at their end, frames copied into the image, records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "components/kinds.h"
#include "mediacomp_testkit.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "scene/propfront.h"
#include "scene/scenekit.h"
#include "support/record.h"
#include "support/stream.h"

namespace qubo {
namespace {

using testkit::TFakeBackend;
using testkit::TFakeClock;
using testkit::TFakeItem;

// Serializes an object through a RecordWriter into an in-memory stream and returns the bytes, so a
// test can compare a record with the re-save of its reload byte for byte.
std::vector<uint8_t> Save(const TQuboObject& o) {
  TKoMemoryStream s;
  RecordWriter w(s);
  o.SaveToStream(w);
  return s.Bytes();
}

// Each test gets a 160 x 120 scene wired to the fake backend and fake clock, and the backend's
// file list decides which sources exist.
class VideoTest : public ::testing::Test {
 protected:
  TFakeBackend backend;
  TFakeClock clock;
  TComponentScene scene{nullptr, 160, 120};

  void SetUp() override {
    testkit::UseFakes(scene, &backend, &clock);
    backend.files = {"m.mpg", "n.mpg"};
  }
  // The display scale is set on the class, not on an instance, so it outlives a test; resetting it
  // to 100 keeps one test's scale out of the next.
  void TearDown() override { TQuboVideo::SetDisplayScale(100); }

  // Creates a movie with source m.mpg on the front base at the given place but does not start it,
  // so each test chooses when an item exists.
  TQuboVideo* NewVideo(const std::string& name, int32_t x = 10, int32_t y = 20) {
    auto* v = static_cast<TQuboVideo*>(scene.CreateKind(LT_VIDEO));
    v->SetName(name);
    v->SetParent(scene.FrontBase());
    v->SetLeft(x);
    v->SetTop(y);
    v->SetSource("m.mpg");
    return v;
  }
  // Casts the movie's item to the fake type so tests can read and set its fields (visible, dest,
  // src, position, end, frame) directly.
  static TFakeItem* ItemOf(const TQuboVideo* v) { return static_cast<TFakeItem*>(v->Item()); }
  static void SetReal(TQuboObject& o, TPropId id, Real r) {
    TPropValue p;
    p.type = PT_FLOAT, p.f = r;
    qubo::SetPropValue(o, id, p);
  }
  static void SetInt(TQuboObject& o, TPropId id, int32_t v) {
    TPropValue p;
    p.type = PT_INT, p.i = v;
    qubo::SetPropValue(o, id, p);
  }
  static void SetBool(TQuboObject& o, TPropId id, bool v) {
    TPropValue p;
    p.type = PT_BOOL, p.b = v;
    qubo::SetPropValue(o, id, p);
  }
};

TEST_F(VideoTest, PlayingMakesAFrameSurfaceAndSizesTheImage) {
  TQuboVideo* v = NewVideo("mv");
  SetReal(*v, PR_FLOATZOOMX, 1.5L);
  SetReal(*v, PR_FLOATZOOMY, 0.5L);
  SetInt(*v, PR_VOLUME, 500);
  SetInt(*v, PR_BALANCE, 99999);
  SetBool(*v, PR_REPEAT, true);
  v->PropertiesApplied();  // no fade time: state 0
  TFakeItem* item = ItemOf(v);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->captured);  // an overlay by default
  // The source frame is 64 x 48, so a zoom of 1.5 by 0.5 gives 96 x 24 while the frame surface
  // keeps the source size.
  EXPECT_EQ(v->Width(), 96);
  EXPECT_EQ(v->Height(), 24);
  ASSERT_NE(v->GetCurrentSurface(), nullptr);
  EXPECT_EQ(v->GetCurrentSurface()->Width(), 64);
  EXPECT_EQ(v->GetCurrentSurface()->Height(), 48);
  // The test expects a volume of 500 to reach the item as -2500 and a balance far out of range to
  // arrive as 10000.
  EXPECT_EQ(item->vol, -2500);
  EXPECT_EQ(item->pan, 10000);
  EXPECT_TRUE(item->repeat);
  EXPECT_TRUE(item->IsPlaying());

  // Switching the overlay off plays on from the same place in a captured item.
  item->position = 1234;
  // Turning the overlay off replaces the item with a captured one, and a backend count of one
  // shows the old item was released rather than left beside it.
  SetBool(*v, PR_OVERLAY, false);
  ASSERT_NE(ItemOf(v), nullptr);
  EXPECT_TRUE(ItemOf(v)->captured);
  EXPECT_EQ(ItemOf(v)->position, 1234);
  EXPECT_EQ(backend.items.size(), 1u);

  // Stopping must release both the item and the frame surface and leave the backend holding no
  // items.
  v->StopPlayback();
  EXPECT_EQ(v->Item(), nullptr);
  EXPECT_EQ(v->GetCurrentSurface(), nullptr);
  EXPECT_TRUE(backend.items.empty());
}

TEST_F(VideoTest, OverlayRectangleIsClippedAndScaled) {
  struct Case {
    const char* what;
    int32_t x, y;
    Real zoom;
    bool shown;
    TRect dest, src;
  } cases[] = {
      {"inside", 10, 20, 1, true, {10, 20, 74, 68}, {0, 0, 64, 48}},
      {"left and bottom cut", -10, 100, 1, true, {0, 100, 54, 120}, {10, 0, 64, 20}},
      {"zoomed and cut", -10, 100, 2, true, {0, 100, 118, 120}, {5, 0, 64, 10}},
      {"outside", 200, 20, 1, false, {}, {}},
      {"zoom 0", 10, 20, 0, false, {}, {}},
      {"negative zoom", 10, 20, -1, false, {}, {}},
      {"NaN zoom", 10, 20, std::numeric_limits<Real>::quiet_NaN(), false, {}, {}},
      {"huge zoom", 10, 20, 1e30L, true, {10, 20, 160, 120}, {0, 0, 64, 48}},
  };
  // For a 64 x 48 source: at (-10, 100) dest is cut to x 0 and y 120, so src drops 10 columns and
  // keeps 20 rows; at zoom 2 the same cuts cover half as many source pixels, giving src left 5 and
  // 10 rows. Zoom 0, below 0 or NaN hides the overlay, and a huge zoom clips dest to the scene
  // while src stays whole.
  for (const Case& c : cases) {
    TQuboVideo* v = NewVideo("mv", c.x, c.y);
    // Play state 0 starts the item, so the zoom setters below move a live overlay.
    v->SetPlayState(0);
    SetReal(*v, PR_FLOATZOOMX, c.zoom);
    SetReal(*v, PR_FLOATZOOMY, c.zoom);
    TFakeItem* item = ItemOf(v);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->visible, c.shown) << c.what;
    if (c.shown) {
      EXPECT_EQ(item->dest, c.dest) << c.what;
      EXPECT_EQ(item->src, c.src) << c.what;
    }
    // Each case destroys its movie so cases do not pile up movies in the scene.
    scene.Destroy(v);
  }
}

TEST_F(VideoTest, OverlayFollowsVisibilityPlacementAndDisplayScale) {
  // At a display scale of 200 place and size both double: (10, 20) with 64 x 48 becomes dest {20,
  // 40, 148, 136}, and moving to x 30 gives left 60 and right 188.
  TQuboVideo::SetDisplayScale(200);
  TQuboVideo* v = NewVideo("mv");
  v->SetPlayState(0);
  TFakeItem* item = ItemOf(v);
  EXPECT_TRUE(item->visible);
  EXPECT_EQ(item->dest, (TRect{20, 40, 148, 136}));
  v->SetLeft(30);
  EXPECT_EQ(item->dest, (TRect{60, 40, 188, 136}));
  v->SetVisible(false);
  EXPECT_FALSE(item->visible);
  v->SetVisible(true);
  EXPECT_TRUE(item->visible);
  // Moved to the back base behind the library's back: the tick notices.
  item->visible = true;
  // The fake's flag was forced back to true just before, so only the tick, not the reparenting
  // call, can be what hides the overlay.
  v->SetParent(scene.BackBase());
  scene.Tick();
  EXPECT_FALSE(item->visible);
}

TEST_F(VideoTest, FadeOutRemovesTheItemWhenTheFadeEnds) {
  TQuboVideo* v = NewVideo("mv");
  v->SetPlayState(0);
  TFakeItem* item = ItemOf(v);
  // Fading moves the item from Item() to FadingItem() and sets state 3; the movie lives on until
  // the fade ends.
  v->FadeOut(400);
  EXPECT_EQ(v->GetPlayState(), 3);
  EXPECT_EQ(v->Item(), nullptr);
  EXPECT_EQ(v->FadingItem(), item);
  scene.Tick();
  clock.now += 200;
  scene.Tick();
  // Halfway through the 400 ms fade the item's volume is expected at -2500.
  EXPECT_EQ(item->vol, -2500);
  clock.now += 200;
  scene.Tick();
  // Once the fade ends the movie itself is gone and the backend has recorded the removal of its
  // file once.
  EXPECT_FALSE(testkit::Lives(scene, v));
  EXPECT_TRUE(backend.items.empty());
  EXPECT_EQ(backend.removed, (std::vector<std::string>{"m.mpg"}));

  // Scrapped while fading: the item goes with the movie.
  TQuboVideo* w = NewVideo("w");
  w->SetPlayState(0);
  w->FadeOut(10000);
  scene.Tick();
  // Scrapping during a fade must release the fading item too, leaving the backend empty after the
  // next tick.
  w->Scrap();
  scene.Tick();
  EXPECT_TRUE(backend.items.empty());

  // Restarted while fading: the faded item goes, a new one plays.
  TQuboVideo* r = NewVideo("r");
  r->SetPlayState(0);
  r->FadeOut(10000);
  // Restart releases the fading item before starting a new one, so the backend holds exactly one
  // item.
  r->Restart();
  EXPECT_EQ(backend.items.size(), 1u);
  EXPECT_EQ(r->FadingItem(), nullptr);
  ASSERT_NE(r->Item(), nullptr);

  // An item the manager dropped (display switch, shutdown) is never touched again.
  r->FadeOut(10000);
  // Clearing the backend's list is how these tests drop items from under a movie; the movie must
  // then forget both the fading item and its mixer rather than use them on later ticks.
  backend.items.clear();
  scene.Tick();
  scene.Tick();
  EXPECT_EQ(r->FadingItem(), nullptr);
  EXPECT_EQ(r->Mixer(), nullptr);
}

TEST_F(VideoTest, AnItemTheManagerDroppedIsForgotten) {
  TQuboVideo* v = NewVideo("mv");
  v->SetPlayState(0);
  // After the tick the movie no longer holds the dropped item, and Paint must cope with having
  // none.
  backend.items.clear();
  scene.Tick();
  EXPECT_EQ(v->Item(), nullptr);
  TDIBX screen;
  screen.SetSize(160, 120, 32);
  v->Paint(screen);
}

TEST_F(VideoTest, EndOfAMovie) {
  TQuboVideo* v = NewVideo("mv");
  TPropValue h;
  h.type = PT_STR, h.s = "end.qsb";
  qubo::SetPropValue(*v, PR_ONPLAYEND, h);
  v->SetPlayState(0);
  // Setting end marks the movie as finished; the end handler is queued as handler@name after two
  // ticks.
  ItemOf(v)->end = true;
  scene.Tick();
  scene.Tick();
  EXPECT_EQ(testkit::QueuedEvents(scene), (std::vector<std::string>{"end.qsb@mv"}));
  // With auto scrap on, a finished movie is destroyed on the next tick and its item released.
  SetBool(*v, PR_AUTOSCRAP, true);
  scene.Tick();
  EXPECT_FALSE(testkit::Lives(scene, v));
  EXPECT_TRUE(backend.items.empty());
}

TEST_F(VideoTest, PaintCopiesTheLatestFrame) {
  TQuboVideo* v = NewVideo("mv", 0, 0);
  SetBool(*v, PR_OVERLAY, false);
  backend.sourceW = 2, backend.sourceH = 2;
  v->SetPlayState(0);
  TFakeItem* item = ItemOf(v);
  // Rows are 12 bytes apart though two 4-byte pixels take only 8, so the copy must step by stride:
  // pixel (1, 1) is read from offset 12 + 4.
  item->frame.width = 2, item->frame.height = 2, item->frame.stride = 12;  // padded rows
  item->frame.pixels = {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0xFF, 0, 0, 0, 0,
                        0x77, 0x88, 0x99, 0xFF, 0xAA, 0xBB, 0xCC, 0xFF, 0, 0, 0, 0};
  TDIBX screen;
  screen.SetSize(160, 120, 32);
  v->Paint(screen);
  TCustomDIBX* frame = v->GetCurrentSurface();
  ASSERT_NE(frame, nullptr);
  // Bytes are stored low first, so 0x11 0x22 0x33 read as 0x332211; the top byte is masked off.
  EXPECT_EQ(frame->GetPixel(0, 0) & 0xFFFFFF, 0x332211u);
  EXPECT_EQ(frame->GetPixel(1, 1) & 0xFFFFFF, 0xCCBBAAu);
  // The movie sits at (0, 0) and is not an overlay, so Paint also draws the frame into the screen.
  EXPECT_EQ(screen.GetPixel(1, 0) & 0xFFFFFF, 0x665544u);

  // A frame whose bytes do not cover its rows is not read.
  item->frame.pixels.resize(13);
  // Zeroing the first byte would change pixel (0, 0) if this short frame were read; the unchanged
  // value shows it was skipped.
  item->frame.pixels[0] = 0;
  v->Paint(screen);
  EXPECT_EQ(frame->GetPixel(0, 0) & 0xFFFFFF, 0x332211u);
}

TEST_F(VideoTest, CabinetPausesAPlayingMovie) {
  TQuboVideo* v = NewVideo("mv");
  v->SetPlayState(0);
  auto* cabinet = static_cast<TQuboControl*>(scene.CreateKind(LT_CABINET));
  // Putting the movie inside a cabinet pauses its item, and moving it back out resumes it.
  v->SetParent(cabinet);
  EXPECT_TRUE(ItemOf(v)->paused);
  v->SetParent(scene.FrontBase());
  EXPECT_FALSE(ItemOf(v)->paused);
}

TEST_F(VideoTest, RecordRoundTripAndOldVersions) {
  TQuboVideo* v = NewVideo("mv");
  SetInt(*v, PR_VOLUME, 700);
  SetInt(*v, PR_DELAY, 300);
  SetBool(*v, PR_OVERLAY, false);
  TPropValue idle;
  idle.type = PT_STR, idle.s = "idle.qsb";
  qubo::SetPropValue(*v, PR_ONIDLE, idle);
  v->SetPlayState(0);
  ItemOf(v)->position = 2000;
  // The saved record holds volume 700, delay 300, overlay off, an idle handler and the item at
  // position 2000.
  const std::vector<uint8_t> bytes = Save(*v);

  TComponentScene other(nullptr, 160, 120);
  testkit::UseFakes(other, &backend, &clock);
  auto* copy = static_cast<TQuboVideo*>(other.CreateKind(LT_VIDEO));
  {
    TKoMemoryStream s(bytes);
    RecordReader r(s);
    // Version 144 must consume the whole record; the reload resumes as a captured item at the
    // saved position, with 700 mapped to -1500, and saves back to the same bytes.
    copy->LoadFromStream(r, 144);
    EXPECT_EQ(r.Remaining(), 0);
  }
  ASSERT_NE(copy->Item(), nullptr);
  EXPECT_TRUE(ItemOf(copy)->captured);
  EXPECT_EQ(ItemOf(copy)->position, 2000);
  EXPECT_EQ(ItemOf(copy)->vol, -1500);
  EXPECT_EQ(Save(*copy), bytes);

  // Version 111: no overlay byte (such movies are overlays) and no mute on load.
  TKoMemoryStream s;
  RecordWriter w(s);
  w.String("old"), w.I32(0), w.I32(0);                  // object record
  for (int i = 0; i < 6; ++i) w.I32(i == 2 || i == 3);  // place and size
  w.Bool(false);                                        // zoomed placement
  for (int i = 0; i < 4; ++i) w.I32(0);                 // clip
  w.Bool(false), w.Bool(true), w.I32(0);                // animation paused, visible, colour
  for (int i = 0; i < 4; ++i) w.I32(0);
  w.U8(0), w.String("");
  for (int h = HS_MOUSEMOVE; h <= HS_WHEELUP; ++h) w.String("");
  w.I32(0);                                                  // children
  w.I32(255), w.I32(256), w.I32(0), w.Bool(false), w.Bool(false), w.Bool(false), w.I32(256);  // image
  w.String("n.mpg"), w.Bool(false), w.Bool(false), w.Bool(false);
  // The fourth integer here is the one the test expects back as the item position of 500.
  w.I32(1000), w.I32(0), w.I32(0), w.I32(500), w.U8(0);
  w.String(""), w.String(""), w.Bool(false);
  auto* old = static_cast<TQuboVideo*>(other.CreateKind(LT_VIDEO));
  s.SetPosition(0);
  RecordReader r(s);
  old->LoadFromStream(r, 111);
  EXPECT_EQ(r.Remaining(), 0);
  EXPECT_EQ(old->Name(), "old");
  EXPECT_TRUE(old->Overlay());
  ASSERT_NE(old->Item(), nullptr);
  EXPECT_FALSE(ItemOf(old)->captured);
  EXPECT_EQ(ItemOf(old)->position, 500);

  // Truncated records raise.
  for (size_t n : {bytes.size() - 1, bytes.size() / 2}) {
    // Cutting one byte off the end, or half the record, must make loading throw.
    auto* bad = static_cast<TQuboVideo*>(other.CreateKind(LT_VIDEO));
    TKoMemoryStream t(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    RecordReader rt(t);
    EXPECT_ANY_THROW(bad->LoadFromStream(rt, 144)) << n;
  }
}

}  // namespace
}  // namespace qubo
