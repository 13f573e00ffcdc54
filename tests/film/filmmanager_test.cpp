// The film manager on films from our writer: durations and key frames, linked chains and
// hostile links, each track kind at a frame, sprites held by handle, transitions and sounds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "authoring/qmtwriter.h"
#include "film/filmmanager.h"
#include "film/interp.h"
#include "filmkit.h"
#include "scene/baselist.h"

namespace qubo {
namespace {

using authoring::MakeQmt;
using authoring::MakeQmtTrack;
using film::TFilmManager;
using film::TQmtFile;
using film::TQmtTrack;
using filmtest::FakeParticles;
using filmtest::FakeSound;
using filmtest::FakeSprite;

// Each test loads its film through this fixture, and tracks are made by MakeFake, so the tests
// inspect fakes rather than real components.
class FilmManagerTest : public ::testing::Test {
 protected:
  TFilmManager& Load(const TQmtFile& f) {
    // A new manager replaces any earlier one. Destroying the earlier one scraps the objects it
    // made.
    film = std::make_unique<TFilmManager>(&fs.scene, filmtest::MakeFake);
    // EXPECT rather than ASSERT is used because the helper has to return a reference. A failed
    // load still returns the manager, so its tracks can be inspected.
    EXPECT_TRUE(film->LoadFilmBytes(authoring::QmtBytes(f), "films\\a.qmt")) << film->LoadError();
    return *film;
  }
  template <class T>
  T* ObjectOf(int track) {
    // The result is null when the track has no object or holds one of another type.
    return dynamic_cast<T*>(film->Track(track).Object());
  }
  // Ends the scene's tick: scrapped objects go.
  void EndTick() { fs.scene.Tick(); }

  filmtest::FilmScene fs;
  std::unique_ptr<TFilmManager> film;
};

TEST_F(FilmManagerTest, DurationIsTheLatestTrackEndAndKeyFramesGiveImageTracksTheirLength) {
  // Each 50 ms image frame spans 3 film frames. Three key frames therefore give the length 9 when
  // the track has no length of its own.
  fs.files["films\\pic\\three.brx"] = filmtest::MakeBrix(3, 4, 4, 50);  // 3 frames of 3 film frames
  fs.files["up.brx"] = filmtest::MakeBrix(1, 4, 4, 10);                 // 1 frame of 1
  TQmtTrack img = MakeQmtTrack(film::kTrackImage, 40, 0);
  img.source.bytes = "pic\\three.brx";
  TQmtTrack up = MakeQmtTrack(film::kTrackImage, 0, 5);
  up.source.bytes = "..\\up.brx";
  TFilmManager& f = Load(MakeQmt({MakeQmtTrack(film::kTrackBox, 10, 20), img, up}));
  EXPECT_EQ(f.Track(1).Length(), 9);
  EXPECT_EQ(f.Track(1).CycleLength(), 9);
  ASSERT_EQ(f.Track(2).KeyFrames().size(), 1u);
  EXPECT_EQ(f.Track(2).Length(), 5);  // a length of its own stays
  // The track ends are 30 for the box, 40 + 9 = 49 for the image and 5 for the second image, so
  // the largest, 49, is the duration.
  EXPECT_EQ(f.Duration(), 49);
  // Key frames cycle with their durations.
  EXPECT_EQ(f.Track(1).KeyFrameAt(40), &f.Track(1).KeyFrames()[0]);
  // Key frames take 3 film frames each from the start at 40: frames 40–42 give key frame 0, 43–45
  // give key frame 1, and 46–48 give key frame 2.
  EXPECT_EQ(f.Track(1).KeyFrameAt(43), &f.Track(1).KeyFrames()[1]);
  EXPECT_EQ(f.Track(1).KeyFrameAt(48), &f.Track(1).KeyFrames()[2]);
}

TEST_F(FilmManagerTest, AChainOfThreeStartsEachWhereTheLastEndsAndMovesWithoutJumps) {
  TQmtTrack a = MakeQmtTrack(film::kTrackImage, 5, 11);
  a.x1 = 100;
  TQmtTrack b = MakeQmtTrack(film::kTrackImage, 999, 4);
  // Because b links to track 0, its own start of 999 and its x0 of -500 are ignored. b starts
  // where a ends and moves on from a's final x.
  b.link = 0, b.x0 = -500, b.x1 = 200;
  TQmtTrack c = MakeQmtTrack(film::kTrackImage, 0, 6);
  c.link = 1, c.x1 = 0;
  TFilmManager& f = Load(MakeQmt({a, b, c}));
  // The starts follow the chain: a covers 5 + 11 = 16, b covers 16 + 4 = 20, and c runs 20..25, so
  // the duration is 26.
  EXPECT_EQ(f.Track(0).Start(), 5);
  EXPECT_EQ(f.Track(1).Start(), 16);
  EXPECT_EQ(f.Track(2).Start(), 20);
  EXPECT_EQ(f.Track(2).ChainStart(), 5);
  EXPECT_EQ(f.Duration(), 26);
  std::vector<int32_t> xs;
  for (int t = 5; t < 26; ++t) {
    f.SetFrame(t);
    // Chain members do not overlap, so exactly one x is collected per frame, and xs[i] belongs to
    // frame 5 + i.
    for (int i = 0; i < 3; ++i)
      if (f.Track(i).ActiveAt(t)) xs.push_back(ObjectOf<FakeSprite>(i)->Left());
  }
  // The first track is continued: its span counts one frame more, so 100 falls on the
  // second track's first frame.
  EXPECT_EQ(xs[1], 9);
  EXPECT_EQ(xs[10], 90);
  EXPECT_EQ(xs[11], 100);
  // xs[15] is frame 20, c's first frame, which takes b's end value 200. c continues nothing, so it
  // reaches its own end value 0 on frame 25.
  EXPECT_EQ(xs[15], 200);
  EXPECT_EQ(xs.back(), 0);
}

TEST_F(FilmManagerTest, HostileLinksAreNoLinks) {
  const struct {
    const char* what;
    std::vector<int32_t> links;
    std::vector<int> kinds;
    std::vector<bool> linked;
  } cases[] = {
      {"outside the film", {7, -2}, {0, 0}, {false, false}},
      {"to itself", {0, -1}, {0, 0}, {false, false}},
      {"to another kind", {1, -1}, {0, 2}, {false, false}},
      {"closing a cycle", {1, 2, 0}, {0, 0, 0}, {true, true, false}},
      {"a two-track cycle", {1, 0}, {0, 0}, {true, false}},
  };
  for (const auto& c : cases) {
    std::vector<TQmtTrack> tracks;
    for (size_t i = 0; i < c.links.size(); ++i) {
      TQmtTrack t = MakeQmtTrack(c.kinds[i], 3, 2);
      t.link = c.links[i];
      tracks.push_back(t);
    }
    TFilmManager& f = Load(MakeQmt(tracks));
    for (size_t i = 0; i < c.links.size(); ++i)
      EXPECT_EQ(f.Track(static_cast<int32_t>(i)).Link() != nullptr, c.linked[i]) << c.what << " track " << i;
    // A duration under 100 shows that no start has run away through a surviving cycle.
    EXPECT_LT(f.Duration(), 100) << c.what;
    f.SetFrame(4);  // the chains end: starts are finite
  }
}

TEST_F(FilmManagerTest, FrameArithmeticIsHeldTo32Bits) {
  // The end, INT32_MAX - 5 + INT32_MAX, does not fit in 32 bits. The manager clamps it, as the
  // linked track's start shows.
  TQmtTrack a = MakeQmtTrack(film::kTrackBox, INT32_MAX - 5, INT32_MAX);
  TQmtTrack b = MakeQmtTrack(film::kTrackBox, 0, INT32_MAX);
  b.link = 0;
  TFilmManager& f = Load(MakeQmt({a, b}));
  EXPECT_EQ(f.Track(1).Start(), INT32_MAX);
  EXPECT_EQ(f.Duration(), INT32_MAX);
  f.SetFrame(INT32_MAX - 1);
  // Seeking to both extremes must complete, which shows the frame arithmetic stays within 32 bits
  // there too.
  f.SetFrame(INT32_MIN);
}

TEST_F(FilmManagerTest, BoxTrackColoursAlphaAndBounds) {
  TQmtTrack box = MakeQmtTrack(film::kTrackBox, 0, 3);
  box.color0 = 0x0000FF, box.color1 = 0xFF0000;
  box.borderColor0 = box.borderColor1 = -1;
  box.alpha0 = -50, box.alpha1 = 0;
  box.x0 = 10, box.y0 = 20, box.w0 = 30, box.h0 = 40;
  box.x1 = 10, box.y1 = 20, box.w1 = 30, box.h1 = 40;
  box.priority = 7;
  TFilmManager& f = Load(MakeQmt({box}));
  // On a 3-frame span, frame 1 is the midpoint.
  f.SetFrame(0);
  FakeSprite* s = ObjectOf<FakeSprite>(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->last.alpha, 306);
  // x, y, w, h = 10, 20, 30, 40 become the rectangle left 10, top 20, right 40, bottom 60.
  EXPECT_EQ(s->GetBounds(), (TRect{10, 20, 40, 60}));
  EXPECT_EQ(s->SubPriority(), 7);
  EXPECT_EQ(s->GetParent(), fs.scene.Base(0));
  f.SetFrame(1);
  // The colour is interpolated channel by channel: the high channel goes 0 to 0xFF and gives 0x7F
  // at the midpoint, and the low channel goes 0xFF to 0 and gives 0x80.
  EXPECT_EQ(s->last.color, 0x7F0080);
  // A border colour of -1 at both ends is passed through as -1.
  EXPECT_EQ(s->last.borderColor, -1);
  f.SetFrame(2);
  EXPECT_EQ(s->last.alpha, 255);
}

TEST_F(FilmManagerTest, SpritesGetDistinctSystemNamesAndLeaveOutsideTheirSpan) {
  TQmtTrack cap = MakeQmtTrack(film::kTrackCaption, 0, 5);
  cap.text.bytes = "hello";
  TQmtTrack img = MakeQmtTrack(film::kTrackImage, 0, 5);
  img.otherBase = 1;
  TFilmManager& f = Load(MakeQmt({cap, img}));
  f.SetFrame(0);
  TQuboObject* a = film->Track(0).Object();
  TQuboObject* b = film->Track(1).Object();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->Name(), b->Name());
  // Both system names begin with the same marker character, yet the two names differ.
  EXPECT_EQ(a->Name()[0], '\x01');
  EXPECT_EQ(b->Name()[0], '\x01');
  EXPECT_EQ(ObjectOf<FakeSprite>(1)->GetParent(), fs.scene.Base(1));  // the other base
  // The look carries the track record, which gives the fake the caption's text.
  EXPECT_EQ(ObjectOf<FakeSprite>(0)->last.record->text.bytes, "hello");
  f.SetFrame(5);
  EXPECT_EQ(film->Track(0).Object(), nullptr);
  // Frame 5 is one past the span 0..4. The object is scrapped there, and it is freed only at the
  // end of the scene's tick.
  EXPECT_TRUE(a->IsScrapped());
}

TEST_F(FilmManagerTest, ASpriteTheSceneRemovedIsMadeAgainAndFreeingTheFilmScrapsWhatIsLeft) {
  TFilmManager& f = Load(MakeQmt({MakeQmtTrack(film::kTrackImage, 0, 10)}));
  f.SetFrame(3);
  TQuboObject* first = f.Track(0).Object();
  ASSERT_NE(first, nullptr);
  const TObjectHandle old = first->Handle();
  fs.scene.Destroy(first);
  // The manager finds its object again through the handle. When the scene has destroyed that
  // object, the handle no longer resolves and the manager makes a new sprite.
  f.SetFrame(2);  // seeking back drives a new sprite, never the freed one
  TQuboObject* second = f.Track(0).Object();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->Handle() == old);
  const TObjectHandle made = second->Handle();
  // Freeing the manager scraps the objects it still drives, but they stay resolvable until the
  // tick ends.
  film.reset();
  EXPECT_TRUE(second->IsScrapped());
  EndTick();  // frees the scrapped sprite
  EXPECT_EQ(fs.scene.Resolve(made), nullptr);
}

TEST_F(FilmManagerTest, ATrackWithoutKeyFramesShowsNothing) {
  // No source: no key frames at all. A file of no frames: the cache's invisible stand-in.
  fs.files["none.brx"] = filmtest::MakeBrix(0);
  TQmtTrack bare = MakeQmtTrack(film::kTrackImage, 0, 4);
  TQmtTrack none = MakeQmtTrack(film::kTrackImage, 0, 0);
  none.source.bytes = "..\\none.brx";
  TFilmManager& f = Load(MakeQmt({bare, none}));
  EXPECT_TRUE(f.Track(0).KeyFrames().empty());
  EXPECT_EQ(f.Track(0).KeyFrameAt(2), nullptr);
  for (int t = 0; t < 4; ++t) f.SetFrame(t);
  FakeSprite* s = ObjectOf<FakeSprite>(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->last.frame, nullptr);
  // A file with no frames gives no length, and the track is still held to at least one frame.
  EXPECT_EQ(f.Track(1).Length(), 1);
}

TEST_F(FilmManagerTest, TransitionParityDecidesTheFrontBase) {
  TQmtTrack w1 = MakeQmtTrack(film::kTrackWipe, 0, 10);
  w1.wipeKind = 1;
  TQmtTrack w2 = MakeQmtTrack(film::kTrackWipe, 20, 10);
  w2.wipeKind = 1;
  TFilmManager& f = Load(MakeQmt({w1, w2}));
  EXPECT_TRUE(f.UsesBothBases());
  EXPECT_EQ(f.ParityAt(0), 0);
  // Each transition that has ended swaps the front base. The end of the first wipe already counts
  // on its last frame, 9.
  EXPECT_EQ(f.ParityAt(9), 1);   // one ended: base 1 in front
  EXPECT_EQ(f.ParityAt(29), 0);  // both ended: base 0
  f.SetFrame(5);
  EXPECT_EQ(fs.scene.TransitionKind(), 1);
  f.SetFrame(15);
  // Frame 15 lies between the wipes, so no transition is running, and the single ended wipe has
  // left base 1 in front.
  EXPECT_EQ(fs.scene.TransitionKind(), 0);
  EXPECT_EQ(fs.scene.FrontIndex(), 1);
  f.SetFrame(40);
  EXPECT_EQ(fs.scene.FrontIndex(), 0);
}

TEST_F(FilmManagerTest, PrepareTakesOnlyAScreenSizeInRange) {
  const struct {
    int32_t w, h;
    bool taken;
  } cases[] = {{800, 600, true}, {0, 600, false}, {-5, 10, false}, {16385, 10, false}, {16384, 1, true}};
  for (const auto& c : cases) {
    // The size is reset before each case, so a refused size shows up as 320.
    fs.scene.SetWidth(320);
    fs.scene.SetHeight(240);
    TQmtFile q = MakeQmt({});
    q.screenWidth = c.w, q.screenHeight = c.h, q.backColor = 0x112233;
    TFilmManager& f = Load(q);
    f.Prepare();
    EXPECT_EQ(fs.scene.Width(), c.taken ? c.w : 320) << c.w << "x" << c.h;
    EXPECT_EQ(fs.scene.Color(), 0x112233);
  }
}

TEST_F(FilmManagerTest, SoundRepeatsWhenShorterThanItsTrackOrWhenItCarriesTheLoop) {
  const struct {
    int32_t soundMs, start, length, loop;
    bool repeat;
  } cases[] = {
      {2000, 0, 300, 0, true},     // a 2 s sound on a 5 s track
      {6000, 0, 300, 0, false},
      {6000, 0, 300, 30, true},    // the track reaches the end and holds the loop start
      {6000, 0, 300, 299, false},  // loop start not below duration - 1
      {6000, 0, 100, 30, false},   // the film goes on after the track
  };
  for (const auto& c : cases) {
    filmtest::FakeSoundLength() = c.soundMs;
    TQmtTrack s = MakeQmtTrack(film::kTrackSound, c.start, c.length);
    // A 300-frame tail is added only in the case where the track runs 100 frames, so the film runs
    // on after the sound track. In the other cases the one-frame tail changes nothing.
    TQmtTrack tail = MakeQmtTrack(film::kTrackBox, 0, c.length == 100 ? 300 : 1);
    TQmtFile q = MakeQmt({s, tail});
    q.loopStart = c.loop;
    TFilmManager& f = Load(q);
    f.Prepare();
    FakeSound* snd = ObjectOf<FakeSound>(0);
    ASSERT_NE(snd, nullptr);
    EXPECT_EQ(snd->repeat, c.repeat) << c.soundMs << " " << c.length << " loop " << c.loop;
    // Prepare leaves every sound paused, whether or not it repeats.
    EXPECT_TRUE(snd->paused);
  }
}

TEST_F(FilmManagerTest, APlayingSoundIsMovedOnlyWhenThreeSecondsOff) {
  filmtest::FakeSoundLength() = 60000;
  TQmtTrack s = MakeQmtTrack(film::kTrackSound, 0, 1000);
  s.volume0 = s.volume1 = 500;
  TFilmManager& f = Load(MakeQmt({s}));
  f.SetVolume(500);
  f.SetFrame(0);
  FakeSound* snd = ObjectOf<FakeSound>(0);
  ASSERT_NE(snd, nullptr);
  EXPECT_EQ(snd->starts, 1);
  // The track volume 500 and the film volume 500 combine as 500 * 500 / 1000 = 250.
  EXPECT_EQ(snd->volume, 250);
  // 600 frames at 60 a second are 10000 ms.
  const int32_t p = 600 * 1000 / 60;  // the film's time at frame 600
  snd->position = p - 2500;
  f.SetFrame(600);
  // A drift of 2500 ms is under the threshold, so the playing sound is left where it is.
  EXPECT_EQ(snd->seeks, 0);
  EXPECT_EQ(snd->position, p - 2500);
  snd->position = p + 3000;
  f.SetFrame(600);
  // A drift of exactly 3000 ms is enough to seek the sound back to the film's time.
  EXPECT_EQ(snd->seeks, 1);
  EXPECT_EQ(snd->position, p);
  // Seeking backwards pauses the sound of an active film (then plays it again from its start).
  snd->starts = 0;
  f.SetFrame(10);
  EXPECT_EQ(snd->starts, 1);
  f.SetActive(false);
  EXPECT_TRUE(snd->paused);
}

TEST_F(FilmManagerTest, LoopingBackAfterTheChainsFireWasRemovedMakesANewOne) {
  TQmtTrack a = MakeQmtTrack(film::kTrackFire, 0, 10);
  a.w1 = 50, a.h1 = 20, a.w0 = 50, a.h0 = 20, a.power = 3;
  TQmtTrack b = MakeQmtTrack(film::kTrackFire, 0, 10);
  b.link = 0, b.w1 = 60, b.h1 = 20, b.power = 4;
  // The box keeps the film running to frame 39, so frames 25 and 3 can be reached after the fire
  // chain ends at 19.
  TQmtTrack other = MakeQmtTrack(film::kTrackBox, 0, 40);
  TFilmManager& f = Load(MakeQmt({a, b, other}));
  f.SetFrame(5);
  TQuboObject* fire = f.Track(0).Object();
  ASSERT_NE(fire, nullptr);
  f.SetFrame(15);  // the continuing track drives the same fire
  EXPECT_EQ(f.Track(0).Object(), fire);
  // Frame 15 belongs to b, so the shared fire takes b's power.
  EXPECT_EQ(dynamic_cast<FakeSprite*>(fire)->last.power, 4);
  f.SetFrame(25);  // after the chain's last track: gone
  EXPECT_TRUE(fire->IsScrapped());
  EndTick();
  f.SetFrame(3);  // looping back
  TQuboObject* again = f.Track(0).Object();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->IsScrapped());
  // The new fire starts from a's values, so its width is a's 50 and not b's 60.
  EXPECT_EQ(dynamic_cast<FakeSprite*>(again)->last.origWidth, 50);
}

TEST_F(FilmManagerTest, ParticleTrackGivesItsEmitterRangesAndParameters) {
  TQmtTrack p = MakeQmtTrack(film::kTrackParticle, 0, 3);
  p.source.bytes = "snow.brx";
  // Ranges 0 and 1 give the interval centre 200, and the spread of 40 makes the base 200 - 40/2 =
  // 180 and the range 40.
  p.ranges[0] = 100, p.ranges[1] = 300;  // interval centre
  p.ranges[2] = 40, p.ranges[3] = 40;    // spread
  p.ranges[4] = 0, p.ranges[6] = 10;     // emission x
  p.params0[0] = 1, p.params1[0] = 2;
  p.x0 = 5, p.w0 = 10, p.h0 = 10, p.x1 = 5, p.w1 = 10, p.h1 = 10;
  p.repeat = 1;
  TFilmManager& f = Load(MakeQmt({p}));
  f.SetFrame(1);
  FakeParticles* e = ObjectOf<FakeParticles>(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->last.intervalBase, 200 - 20);
  EXPECT_EQ(e->last.intervalRange, 40);
  EXPECT_EQ(e->last.baseX, 5);
  // At frame 1 of the 3-frame span, the parameter moves a third of the way from 1 to 2.
  EXPECT_DOUBLE_EQ(e->last.params[0], 1 + 1.0 / 3);
  // The particle source is passed on resolved against the film's folder.
  EXPECT_EQ(e->last.source, "films\\snow.brx");
  EXPECT_TRUE(e->last.repeat);
  // x 5, y 0 and size 10 x 10 become the rectangle left 5, top 0, right 15, bottom 10.
  EXPECT_EQ(e->GetBounds(), (TRect{5, 0, 15, 10}));
}

}  // namespace
}  // namespace qubo
