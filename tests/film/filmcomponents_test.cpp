// Films driving real components through the component scenes' object maker: a tile track makes
// a tile that moves and scrolls (film and motion mode), and a golden frame of rotated, clipped
// image sprites over a box (judged by eye, tests/film/golden/).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "authoring/qmtwriter.h"
#include "components/filmlink.h"
#include "components/image.h"
#include "components/tile.h"
#include "film/filmmanager.h"
#include "filmkit.h"
#include "render/dibx.h"
#include "testkit/golden.h"

namespace qubo {
namespace {

using authoring::MakeQmt;
using authoring::MakeQmtTrack;
using film::TFilmManager;
using film::TQmtFile;
using film::TQmtTrack;

// One w x h frame, every pixel its own colour.
std::vector<uint8_t> PatternBrix(int32_t w, int32_t h, uint32_t base = 0x102030) {
  // The single frame is 24-bit with a 10 ms delay. With x weighted 0x20 and y weighted 0x2000,
  // every pixel of a small frame gets a different colour. For example, (1,2) of the default base
  // is 0x102030 + 0x20 + 0x4000 = 0x106050, so a scroll that is off by one pixel shows up as a
  // mismatch.
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = w, f.height = h, f.bpp = 24, f.delay = 10;
  auto img = std::make_shared<TDIBSurface>(w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, base + static_cast<uint32_t>(x * 0x20 + y * 0x2000));
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  return authoring::BuildBrix(d);
}

// The screen is cleared to this colour, and every pixel outside the tile's rectangle must still
// have it after the paint.
constexpr uint32_t kBackground = 0xFF00FF;

// The tile's rectangle on a cleared screen shows its frame repeated from the scroll.
void ExpectScrolledPattern(TQuboTile& tile, TDIBX& screen, int32_t scrollX, int32_t scrollY) {
  // The clip is reset before the clear so that the clear reaches every pixel of the screen, and
  // the loop below judges the whole screen.
  screen.ResetClip();
  screen.Clear(kBackground);
  tile.Paint(screen);
  // Expected colours are read from the surface the tile actually shows, not from the authored
  // pattern. The check therefore tests only the placement and wrapping of that surface.
  TCustomDIBX& frame = *tile.ShownSurface();
  const TRect r = tile.GetBounds();
  int bad = 0;
  for (int32_t y = 0; y < screen.Height(); ++y)
    for (int32_t x = 0; x < screen.Width(); ++x) {
      uint32_t want = kBackground;
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        // The double modulo wraps negative offsets into [0, size). For example, with scrollY -5, a
        // frame height of 3 and the top row: -5 % 3 is -2, and (-2 + 3) % 3 gives source row 1.
        const int32_t u = ((x - r.left + scrollX) % frame.Width() + frame.Width()) % frame.Width();
        const int32_t v = ((y - r.top + scrollY) % frame.Height() + frame.Height()) % frame.Height();
        want = frame.GetPixel(u, v);
      }
      // Only the low 24 bits are compared, so the alpha byte of the 32-bit screen is ignored.
      // Counting goes on past the third mismatch, but only the first three are reported.
      if ((screen.GetPixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF) && ++bad <= 3)
        ADD_FAILURE() << "scroll " << scrollX << "," << scrollY << " at " << x << "," << y;
    }
}

class FilmComponentsTest : public ::testing::Test {
 protected:
  // The pattern is stored under the films folder, and tracks name it only as "p.brx". The film
  // manager finds it there relative to the film's folder.
  void SetUp() override {
    fs.files["films\\p.brx"] = PatternBrix(4, 3);
    screen.SetSize(40, 30, 32);
  }
  filmtest::FilmScene fs;
  TDIBX screen;
};

TEST_F(FilmComponentsTest, ATileTrackMakesATileThatMovesAndScrolls) {
  // The span starts at frame 2 and is 11 frames long, so the tile exists on frames 2 through 12.
  TQmtTrack t = MakeQmtTrack(film::kTrackTile, 2, 11);
  t.source.bytes = "p.brx";
  t.x0 = 2, t.y0 = 3, t.x1 = 12, t.y1 = 3;
  t.w0 = t.w1 = 20, t.h0 = 10, t.h1 = 20;
  t.scrollX0 = 0, t.scrollX1 = 10, t.scrollY0 = 0, t.scrollY1 = -5;
  // MakeFilmObject makes real components for the tracks instead of the test fakes.
  TFilmManager film(&fs.scene, MakeFilmObject);
  ASSERT_TRUE(film.LoadFilmBytes(authoring::QmtBytes(MakeQmt({t})), "films\\a.qmt")) << film.LoadError();

  film.SetFrame(0);
  // Frame 0 comes before the span's first frame, 2, so the track has no object yet.
  EXPECT_EQ(film.Track(0).Object(), nullptr);  // before its span
  struct At {
    int32_t frame, left, height, scrollX, scrollY;
  } table[] = {{2, 2, 10, 0, 0}, {7, 7, 15, 5, -2}, {12, 12, 20, 10, -5}};
  for (const At& a : table) {
    film.SetFrame(a.frame);
    auto* tile = dynamic_cast<TQuboTile*>(film.Track(0).Object());
    ASSERT_NE(tile, nullptr) << "frame " << a.frame;
    EXPECT_EQ(tile->GetKind(), LT_TILE);
    EXPECT_EQ(tile->ScrollX(), a.scrollX) << "frame " << a.frame;
    EXPECT_EQ(tile->ScrollY(), a.scrollY) << "frame " << a.frame;
    const TRect r = tile->GetBounds();
    EXPECT_EQ(r.left, a.left) << "frame " << a.frame;
    // y0 and y1 are equal, so the top never moves.
    EXPECT_EQ(r.top, 3);
    EXPECT_EQ(r.right - r.left, 20);
    EXPECT_EQ(r.bottom - r.top, a.height) << "frame " << a.frame;
    ASSERT_NE(tile->ShownSurface(), nullptr);
    ExpectScrolledPattern(*tile, screen, a.scrollX, a.scrollY);
  }
  // Frame 13 is one past the last frame, 12.
  film.SetFrame(13);  // past the span: the tile goes
  EXPECT_EQ(film.Track(0).Object(), nullptr);
}

TEST_F(FilmComponentsTest, ATileTrackGivesItsDistancesAndClip) {
  // Start and end values are equal for every property, so the frame picked inside the span 0..3
  // does not matter.
  TQmtTrack t = MakeQmtTrack(film::kTrackTile, 0, 4);
  t.source.bytes = "p.brx";
  t.w0 = t.w1 = 30, t.h0 = t.h1 = 20;
  t.distX = 6, t.distY = 5;
  t.tileClip.x0 = t.tileClip.x1 = 1;
  t.tileClip.w0 = t.tileClip.w1 = 7;
  t.tileClip.h0 = t.tileClip.h1 = 9;
  TFilmManager film(&fs.scene, MakeFilmObject);
  ASSERT_TRUE(film.LoadFilmBytes(authoring::QmtBytes(MakeQmt({t})), "films\\a.qmt")) << film.LoadError();
  film.SetFrame(1);
  auto* tile = dynamic_cast<TQuboTile*>(film.Track(0).Object());
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->DistanceX(), 6);
  EXPECT_EQ(tile->DistanceY(), 5);
  EXPECT_EQ(tile->ClipWidth(), 7);
  EXPECT_EQ(tile->ClipHeight(), 9);
}

TEST_F(FilmComponentsTest, ATileWithAFilmSourceScrollsOnTickTime) {
  // The pattern is also stored next to the motion file, so "p.brx" resolves against the anim
  // folder.
  fs.files["anim\\p.brx"] = PatternBrix(4, 3);
  // Scroll x runs from 0 to 29 over the 30 frames 0..29.
  TQmtTrack t = MakeQmtTrack(film::kTrackTile, 0, 30);
  t.source.bytes = "p.brx";
  t.w0 = t.w1 = 16, t.h0 = t.h1 = 9;
  t.scrollX1 = 29;
  // Writing the file with the motion magic makes it a motion rather than a film. Here it is given
  // to a tile as its source instead of being loaded by a film manager.
  fs.files["anim\\scroll.qmt"] = authoring::QmtBytes(MakeQmt({t}, film::kMotionMagic));
  // Each Tick below advances the scene by 16 ms. The forty ticks must bring the motion to its
  // final frame.
  fs.scene.SetFrameElapsed(16);
  auto* tile = fs.scene.New<TQuboTile>();
  tile->SetParent(fs.scene.FrontBase());
  // The bounds match the track's 16 x 9 size.
  tile->SetBounds(5, 4, 16, 9);
  TPropValue src;
  src.type = PT_STR;
  src.s = "anim\\scroll.qmt";
  // A string source naming the motion file is what gives the tile a film. Without it, HasFilm
  // would be false and the ticks would not scroll it.
  tile->SetPropValue(PR_SOURCE, src);
  ASSERT_TRUE(tile->HasFilm());
  int32_t last = tile->ScrollX();
  bool moved = false;
  for (int i = 0; i < 40; ++i) {
    fs.scene.Tick();
    EXPECT_GE(tile->ScrollX(), last);  // scroll x only grows
    moved = moved || tile->ScrollX() != last;
    last = tile->ScrollX();
  }
  EXPECT_TRUE(moved);
  // Forty ticks must reach the last frame, where scroll x is the end value 29.
  EXPECT_EQ(last, 29);
  ASSERT_NE(tile->ShownSurface(), nullptr);
  // scrollY0 and scrollY1 are left unset, and the check expects scroll y 0.
  ExpectScrolledPattern(*tile, screen, 29, 0);
}

// A film frame of image sprites: turned about their pivots, zoomed, flipped, faded and clipped,
// over a box track.
TEST_F(FilmComponentsTest, GoldenFrameOfRotatedClippedSprites) {
  // An arrow whose orientation shows: a red top row, a green left column, a keyed notch.
  authoring::TBrixAuthorDoc d;
  d.form = authoring::TBrixForm::Record;
  d.version = 105;
  authoring::TBrixAuthorFrame f;
  f.width = 24, f.height = 14, f.bpp = 24, f.transColor = 0xFF00FF;
  auto img = std::make_shared<TDIBSurface>(24, 14, 24);
  for (int32_t y = 0; y < 14; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      // Each channel stays below 0x100: for x 23, 0x40 + 184 = 0xF8, and for y 13, 0x30 + 156 =
      // 0xCC. No channel carries into the next one.
      uint32_t c = static_cast<uint32_t>(0x40 + x * 8) | static_cast<uint32_t>(0x30 + y * 12) << 8 | 0x500000;
      if (y < 2) c = 0xFF2020;
      // The column is set after the row, so the top-left 2x2 corner is green.
      if (x < 2) c = 0x20FF20;
      // The notch is painted in the frame's transColor, so it is keyed out and the backdrop shows
      // through.
      if (x >= 18 && y >= 9) c = 0xFF00FF;
      img->SetPixel(x, y, c);
    }
  authoring::TBrixAuthorLayer l;
  l.image = img;
  f.layers = {l};
  d.frames = {f};
  fs.files["films\\arrow.brx"] = authoring::BuildBrix(d);

  // The box spans frames 0..9 like the sprites, so all of them are on screen at frame 5.
  TQmtTrack box = MakeQmtTrack(film::kTrackBox, 0, 10);
  box.x0 = box.x1 = 10, box.y0 = box.y1 = 10;
  box.w0 = box.w1 = 100, box.h0 = box.h1 = 70;
  box.color0 = box.color1 = 0x304060;
  box.border0 = box.border1 = 2;
  box.borderColor0 = box.borderColor1 = 0xE0E0E0;
  // The track priority becomes the object's sub-priority, as the box-track test in the manager
  // tests checks.
  box.priority = -1;
  std::vector<TQmtTrack> tracks = {box};
  struct Sprite {
    int32_t x, y;
    double angle0, angle1, zoom;
    int32_t alpha;
    bool flipH;
    int32_t clipX, clipY, clipW, clipH;  // clip width 0: none
  } sprites[] = {
      {20, 20, 0, 0, 1, 0, false, 0, 0, 0, 0},
      {70, 24, 0, 90, 1, 0, false, 0, 0, 0, 0},               // half way: 45 degrees
      {30, 60, -60, -60, 1.5, 200, true, 0, 0, 0, 0},         // turned, zoomed, flipped, faded
      {90, 62, 30, 30, 2, 0, false, 0, 0, 14, 10},            // turned, zoomed, clipped to its corner
      {128, 36, 180, 180, 1, 256 + 160, false, 4, 2, 16, 8},  // upside down, added, clipped
  };
  for (const Sprite& s : sprites) {
    TQmtTrack t = MakeQmtTrack(film::kTrackImage, 0, 10);
    t.source.bytes = "arrow.brx";
    t.length = 10;
    t.x0 = t.x1 = s.x, t.y0 = t.y1 = s.y;
    // The pivot (12, 7) is the centre of the 24 x 14 arrow, so turning and zooming happen about
    // its middle.
    t.pivotX = 12, t.pivotY = 7;
    t.angle0 = s.angle0, t.angle1 = s.angle1;
    t.zoomX0 = t.zoomX1 = t.zoomY0 = t.zoomY1 = s.zoom;
    t.alpha0 = t.alpha1 = s.alpha;
    t.flipH = s.flipH ? 1 : 0;
    t.clip.x0 = t.clip.x1 = s.clipX, t.clip.y0 = t.clip.y1 = s.clipY;
    t.clip.w0 = t.clip.w1 = s.clipW, t.clip.h0 = t.clip.h1 = s.clipH;
    tracks.push_back(t);
  }
  TFilmManager film(&fs.scene, MakeFilmObject);
  ASSERT_TRUE(film.LoadFilmBytes(authoring::QmtBytes(MakeQmt(tracks)), "films\\a.qmt")) << film.LoadError();
  film.SetFrame(5);
  TDIBX target;
  target.SetSize(160, 100, 32);
  // A gradient backdrop lets keyed, faded and added pixels show what lies under them, where a flat
  // colour would hide blending faults. The channels peak at 0x20 + 159 = 0xBF and 0x20 + 99 =
  // 0x83.
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 160; ++x)
      target.SetPixel(x, y, static_cast<uint32_t>(0x20 + x) << 16 | static_cast<uint32_t>(0x20 + y) << 8 | 0x18);
  // Track 1 is the first sprite. Its parent holds the box and all the sprites, so one paint of the
  // parent draws the whole frame.
  TQuboControl* parent = film.Track(1).Object()->AsControl()->GetParent();
  ASSERT_NE(parent, nullptr);
  parent->Paint(target);
  // The result is compared with the stored golden image under the film test folder.
  EXPECT_TRUE(testkit::MatchesGoldenIn(testkit::TestSourceFolder("film"), target, "film_rotated_clipped"));
}

}  // namespace
}  // namespace qubo
