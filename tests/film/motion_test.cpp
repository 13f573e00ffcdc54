// Motions: a film played by one control on tick time, with repeat and loop start, an empty
// film, and image, box and button sources that play through the component scenes' factory.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "authoring/qmtwriter.h"
#include "components/box.h"
#include "components/button.h"
#include "components/image.h"
#include "film/motion.h"
#include "filmkit.h"

namespace qubo {
namespace {

using authoring::MakeQmt;
using authoring::MakeQmtTrack;
using film::TQmtFile;
using film::TQmtTrack;
using film::TQuboMotion;
using filmtest::FakeSprite;

// A 60-frame film moving x from 0 to 59, one frame each frame.
TQmtFile Walk60(int32_t loopStart = 0) {
  TQmtTrack t = MakeQmtTrack(film::kTrackImage, 0, 60);
  t.x1 = 59;
  TQmtFile f = MakeQmt({t}, film::kMotionMagic);
  f.loopStart = loopStart;
  return f;
}

class MotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sprite = fs.scene.New<FakeSprite>();
    sprite->SetParent(fs.scene.FrontBase());
    fs.scene.SetFrameElapsed(16);
  }
  filmtest::FilmScene fs;
  FakeSprite* sprite = nullptr;
};

TEST_F(MotionTest, ASixtyFrameFilmLastsOneSecondOfTickTime) {
  TQuboMotion m(*sprite, filmtest::MakeFake);
  m.StartBytes(authoring::QmtBytes(Walk60()), "walk.qmt");
  EXPECT_EQ(m.FrameCount(), 60);
  int ticks = 0;
  while (!m.Tick()) {
    ASSERT_LT(++ticks, 1000);
  }
  // The first tick settles without time; the film ends once 60 frames (1000 ms) have passed.
  EXPECT_EQ(m.Time(), 992);
  EXPECT_EQ(sprite->FilmX(), 59);
  EXPECT_TRUE(m.Ended());
  EXPECT_FALSE(m.Tick());  // the end is reported once
}

TEST_F(MotionTest, RepeatContinuesAtTheLoopStartFrame) {
  sprite->repeat = true;
  TQuboMotion m(*sprite, filmtest::MakeFake);
  m.StartBytes(authoring::QmtBytes(Walk60(30)), "walk.qmt");
  std::vector<int32_t> xs;
  for (int i = 0; i < 70; ++i) {
    EXPECT_FALSE(m.Tick());
    if (xs.empty() || xs.back() != sprite->FilmX()) xs.push_back(sprite->FilmX());
  }
  const auto at = std::find(xs.begin(), xs.end(), 59);
  ASSERT_NE(at, xs.end());
  EXPECT_EQ(*(at + 1), 30);
  EXPECT_FALSE(m.Ended());
}

TEST_F(MotionTest, AnEmptyOrDamagedFilmEndsAtOnce) {
  const std::vector<uint8_t> whole = authoring::QmtBytes(Walk60());
  for (const std::vector<uint8_t>& bytes : {authoring::QmtBytes(MakeQmt({})), std::vector<uint8_t>{'x', 'y'},
                                            std::vector<uint8_t>(whole.begin(), whole.begin() + 50)}) {
    TQuboMotion m(*sprite, filmtest::MakeFake);
    m.StartBytes(bytes, "e.qmt");
    EXPECT_EQ(m.FrameCount(), 0);
    EXPECT_TRUE(m.Tick());
    EXPECT_FALSE(m.Tick());
  }
}

TEST_F(MotionTest, TheOffsetFlagMakesPositionsRelativeToTheControl) {
  sprite->SetLeft(100);
  sprite->SetTop(50);
  TQmtFile f = Walk60();
  f.tracks[0].y0 = f.tracks[0].y1 = 7;
  f.tracks[0].priority = 4;
  f.transitionFlip = 1;
  {
    TQuboMotion m(*sprite, filmtest::MakeFake);
    m.StartBytes(authoring::QmtBytes(f), "walk.qmt");
    m.Tick();
    EXPECT_EQ(sprite->FilmX(), 100);
    EXPECT_EQ(sprite->FilmY(), 57);
    EXPECT_EQ(sprite->SubPriority(), 4);
    m.Tick();
    EXPECT_EQ(sprite->FilmX(), 101);
    sprite->SetLeft(200);  // the settled control moves: the offset follows
    m.Tick();
    EXPECT_EQ(sprite->FilmX(), 202);
  }
  // Destroying the motion gives the control back its own place.
  EXPECT_EQ(sprite->FilmX(), 0);
  EXPECT_EQ(sprite->SubPriority(), 0);
  f.transitionFlip = 0;
  TQuboMotion m(*sprite, filmtest::MakeFake);
  m.StartBytes(authoring::QmtBytes(f), "walk.qmt");
  m.Tick();
  EXPECT_EQ(sprite->FilmY(), 7);
}

// Films of image, box and button sources, through the component scene's factory.
class FilmSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.files["anim\\pic.brx"] = filmtest::MakeBrix(2, 6, 4, 100);
    TQmtTrack t = MakeQmtTrack(film::kTrackImage, 0, 30);
    t.source.bytes = "pic.brx";
    t.x1 = 29;
    t.zoomX0 = t.zoomX1 = 2;
    TQmtFile f = MakeQmt({t}, film::kMotionMagic);
    f.transitionFlip = 1;
    fs.files["anim\\move.qmt"] = authoring::QmtBytes(f);
    TQmtTrack b = MakeQmtTrack(film::kTrackBox, 0, 3);
    b.color0 = 0xFF, b.color1 = 0xFF0000, b.w0 = b.w1 = 8, b.h0 = b.h1 = 6;
    fs.files["anim\\box.qmt"] = authoring::QmtBytes(MakeQmt({b}, film::kMotionMagic));
    fs.scene.SetFrameElapsed(16);
  }
  filmtest::FilmScene fs;
};

TEST_F(FilmSourceTest, AnImageWithAFilmSourcePlaysIt) {
  auto* img = fs.scene.New<TQuboImages>();
  img->SetParent(fs.scene.FrontBase());
  img->SetLeft(40);
  img->SetSource("anim\\move.qmt");
  ASSERT_TRUE(img->HasFilm());
  EXPECT_EQ(img->FrameCount(), 30);
  EXPECT_NE(img->GetCurrentSurface(), nullptr);
  int ticks = 0;
  TCustomDIBX* first = img->GetCurrentSurface();
  bool changed = false;
  TPropValue playing;
  img->GetPropValue(PR_PLAYING, playing);
  EXPECT_TRUE(playing.b);
  while (playing.b && ticks < 200) {
    fs.scene.Tick();
    changed = changed || img->GetCurrentSurface() != first;
    ++ticks;
    img->GetPropValue(PR_PLAYING, playing);
  }
  EXPECT_TRUE(changed);  // the second key frame shows after 6 frames
  EXPECT_EQ(img->FilmX(), 40 + 29);
  EXPECT_EQ(img->Width(), 12);  // zoom 2 × 6
  EXPECT_LT(ticks, 40);
}

TEST_F(FilmSourceTest, ABoxWithAFilmSourceTakesItsColours) {
  auto* box = fs.scene.New<TQuboBox>();
  box->SetParent(fs.scene.FrontBase());
  box->SetSource("anim\\box.qmt");
  ASSERT_TRUE(box->HasFilm());
  fs.scene.Tick();
  fs.scene.Tick();
  EXPECT_EQ(box->Color(), 0x7F0080);
  EXPECT_EQ(box->Width(), 8);
}

}  // namespace
}  // namespace qubo
