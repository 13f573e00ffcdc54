// Volume mapping, the fade mixers and the sound component against fake items and a fake
// clock: play states, the rename of a fading sound, the end of a sound, records.

#include <gtest/gtest.h>

#include "components/kinds.h"
#include "mediacomp_testkit.h"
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

TEST(MediaVolume, MapsVolumeToAttenuation) {
  struct Case {
    int32_t volume;
    bool midi;
    int32_t attenuation;
  } cases[] = {
      {1000, false, 0},     {500, false, -2500},  {1, false, -4995},    {0, false, -10000},
      {-7, false, -10000},  {1500, false, 0},     {1000, true, 0},      {500, true, -5000},
      {0, true, -10000},    {2000, true, 0},      {-1, true, -10000},   {INT32_MAX, true, 0},
      {INT32_MIN, false, -10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapVolume(c.volume, c.midi), c.attenuation) << c.volume << (c.midi ? " midi" : "");
  }
  // Balance is clamped into -10000 ... 10000, and values inside that range pass through unchanged.
  EXPECT_EQ(ClampBalance(20000), 10000);
  EXPECT_EQ(ClampBalance(-20000), -10000);
  EXPECT_EQ(ClampBalance(-3), -3);
  // The extension check ignores case: an upper-case .MID still counts as a MIDI source.
  EXPECT_TRUE(IsMidiSource("a.MID"));
  EXPECT_FALSE(IsMidiSource("a.wav"));
}

// One fade case. fadeIn picks the mixer kind. itemVol is the item's volume before the first Step,
// and a fade-out starts from it. target is used only by a fade-in. level is the expected Level at
// t ms after the first Step.
struct MixerCase {
  const char* what;
  bool fadeIn, midi;
  int32_t itemVol, target, duration;
  uint32_t t;
  int32_t level;
};

// MIDI fades are straight lines over the full range: fading in to -2000, 250 of 1000 ms gives
// -10000 + 8000 x 0.25 = -8000. Wave fades are not straight lines between -5000 and a non-zero
// target: halfway to -2500 gives -4375, not -3750. A wave fade-out reaches only -5000 along the
// way and drops to -10000 at its end; for example, 3599999 of 3600000 ms gives -4999.99...,
// truncated to -4999.
TEST(MediaMixer, LevelFollowsTheCurveOfEachKind) {
  const MixerCase cases[] = {
      // A wave fade-in moves over the upper half: -5000 at the start, 0 at the end.
      {"wave in t0", true, false, 0, 0, 1000, 0, -5000},
      {"wave in t500", true, false, 0, 0, 1000, 500, -2500},
      {"wave in t999", true, false, 0, 0, 1000, 999, -5},
      {"wave in end", true, false, 0, 0, 1000, 1000, 0},
      {"wave in to -2500", true, false, 0, -2500, 1000, 500, -4375},
      {"midi in t0", true, true, 0, 0, 1000, 0, -10000},
      {"midi in t500", true, true, 0, 0, 1000, 500, -5000},
      {"midi in t250", true, true, 0, -2000, 1000, 250, -8000},
      // Fades out go from the item's volume towards -10000 (wave: half of the way).
      {"wave out t0", false, false, 0, -10000, 1000, 0, 0},
      {"wave out t500", false, false, 0, -10000, 1000, 500, -2500},
      {"wave out end", false, false, 0, -10000, 1000, 1000, -10000},
      {"midi out t500", false, true, -2000, -10000, 1000, 500, -6000},
      // An hour's fade: t x d passes 32 bits long before the end.
      {"hour midi in", true, true, 0, 0, 3600000, 1800000, -5000},
      {"hour wave in", true, false, 0, 0, 3600000, 1800000, -2500},
      {"hour wave out", false, false, 0, -10000, 3600000, 3599999, -4999},
      // No time: the target at once.
      {"zero duration", true, false, 0, 0, 0, 0, 0},
      {"negative duration", false, false, 0, -10000, -5, 0, -10000},
  };
  // Each case gets its own manager and item, so one case's volume and play count cannot leak into
  // the next.
  for (const MixerCase& c : cases) {
    TDMediaManager manager;
    TFakeItem item(manager, "x", true);
    item.vol = c.itemVol;
    std::unique_ptr<TQuboMixer> mixer;
    if (c.fadeIn) {
      mixer = std::make_unique<TQuboMixerFadein>(&item, c.midi, c.target, c.duration);
    } else {
      mixer = std::make_unique<TQuboMixerFadeout>(&item, c.midi, c.duration);
    }
    // The start is 256 ms before the 32-bit clock wraps, so start + 500 wraps to 244. The expected
    // levels hold only if the mixer measures elapsed time by unsigned subtraction across the wrap.
    const uint32_t start = 0xFFFFFF00u;  // the clock wraps during the fade
    // The first Step fixes the fade's start time; Level is then asked at t ms past it.
    mixer->Step(start);
    EXPECT_EQ(mixer->Level(start + c.t), c.level) << c.what;
  }
}

// Step returns true only once the fade has finished. At 600 ms, 500 of the 1000 ms have gone, and
// the wave fade-in gives -2500.
TEST(MediaMixer, StepsStartSetAndFinish) {
  TDMediaManager manager;
  TFakeItem item(manager, "x", true);
  TQuboMixerFadein in(&item, false, 0, 1000);
  EXPECT_FALSE(in.Step(100));  // starts: silent and playing
  EXPECT_EQ(item.vols, (std::vector<int32_t>{-10000}));
  EXPECT_EQ(item.plays, 1);
  EXPECT_FALSE(in.Step(600));
  EXPECT_EQ(item.vol, -2500);
  EXPECT_TRUE(in.Step(1100));
  EXPECT_EQ(item.vol, 0);

  // The fade-in's calls are cleared so that the fade-out's own SetVol calls are seen alone.
  item.vols.clear();
  TQuboMixerFadeout out(&item, false, 1000);
  // The item is still at 0 from the fade-in, so the fade-out runs from 0 without setting anything
  // on its first step.
  EXPECT_FALSE(out.Step(5000));
  EXPECT_TRUE(item.vols.empty());  // starting takes the item's volume as it is
  EXPECT_FALSE(out.Step(5500));
  EXPECT_EQ(item.vol, -2500);
  EXPECT_TRUE(out.Step(6000));

  // Without time both end on the first step; a fade-in still leaves the item at its target.
  TQuboMixerFadein quick(&item, false, -1000, -1);
  EXPECT_TRUE(quick.Step(0));
  EXPECT_EQ(item.vol, -1000);
  // A zero-length MIDI fade-out is also finished on its first step.
  TQuboMixerFadeout gone(&item, true, 0);
  EXPECT_TRUE(gone.Step(0));
}

// Fixture whose scene plays through a fake backend and a fake clock that the tests move by hand.
class SoundTest : public ::testing::Test {
 protected:
  TFakeBackend backend;
  TFakeClock clock;
  TComponentScene scene{nullptr, 160, 120};

  void SetUp() override { testkit::UseFakes(scene, &backend, &clock); }

  // The source is registered in the backend's files first, so that SourceExists finds it when the
  // sound is played.
  TQuboSound* NewSound(const std::string& name, const std::string& source) {
    backend.files.insert(source);
    auto* s = static_cast<TQuboSound*>(scene.CreateKind(LT_SOUND));
    s->SetName(name);
    s->SetSource(source);
    return s;
  }
  // The cast holds because the fake backend makes only TFakeItem objects.
  static TFakeItem* ItemOf(const TQuboSound* s) { return static_cast<TFakeItem*>(s->Item()); }
  void Set(TQuboObject& o, TPropId id, int32_t v) {
    TPropValue p;
    p.type = PT_INT, p.i = v;
    qubo::SetPropValue(o, id, p);
  }
  void SetB(TQuboObject& o, TPropId id, bool v) {
    TPropValue p;
    p.type = PT_BOOL, p.b = v;
    qubo::SetPropValue(o, id, p);
  }
  // Boolean properties read back as 0 or 1; all others read back from the integer field.
  int32_t Get(TQuboObject& o, TPropId id) {
    TPropValue p;
    qubo::GetPropValue(o, id, p);
    return p.type == PT_BOOL ? p.b : p.i;
  }
};

// Settings made while the sound is stopped are kept and handed to the item that state 0 creates.
// Balance -30000 is clamped to -10000, the wave volume 500 maps to -2500, and the index becomes
// the item's position.
TEST_F(SoundTest, PlayStateZeroMakesAnItemWithTheSettings) {
  TQuboSound* s = NewSound("bgm", "a.ogg");
  EXPECT_EQ(s->GetPlayState(), 2);  // new sounds are stopped
  Set(*s, PR_VOLUME, 500);
  Set(*s, PR_BALANCE, -30000);
  SetB(*s, PR_REPEAT, true);
  Set(*s, PR_REPEATPOS, 1200);
  Set(*s, PR_INDEX, 700);
  EXPECT_EQ(s->Item(), nullptr);
  s->SetPlayState(0);
  TFakeItem* item = ItemOf(s);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->name, "a.ogg");
  EXPECT_EQ(item->pan, -10000);
  EXPECT_EQ(item->vol, -2500);
  EXPECT_TRUE(item->repeat);
  EXPECT_EQ(item->repeatPos, 1200);
  EXPECT_EQ(item->position, 700);
  EXPECT_TRUE(item->IsPlaying());
  EXPECT_EQ(Get(*s, PR_INDEX), 700);
  // PR_PLAYING reflects the live item, so it reads 1 here.
  EXPECT_EQ(Get(*s, PR_PLAYING), 1);
  EXPECT_EQ(s->Mixer(), nullptr);
}

// State 1 without a fade time reads back as state 0 and plays at full mapped volume, with no
// mixer.
TEST_F(SoundTest, PlayStateOneFadesInOnlyWithAFadeTime) {
  TQuboSound* plain = NewSound("p", "a.wav");
  plain->SetPlayState(1);  // no fade time: plays at once
  EXPECT_EQ(plain->GetPlayState(), 0);
  EXPECT_EQ(ItemOf(plain)->vol, 0);

  TQuboSound* faded = NewSound("f", "b.mid");
  Set(*faded, PR_DELAY, 1000);
  Set(*faded, PR_VOLUME, 500);
  // PropertiesApplied starts playback. Because a fade time is set, the sound begins in state 1
  // with a fade-in mixer.
  faded->PropertiesApplied();  // as the Sound command does
  EXPECT_EQ(faded->GetPlayState(), 1);
  ASSERT_NE(faded->Mixer(), nullptr);
  EXPECT_EQ(faded->Mixer()->Target(), -5000);  // MIDI mapping
  scene.Tick();  // the mixer starts
  EXPECT_EQ(ItemOf(faded)->vol, -10000);
  // The fade is 500 of 1000 ms along, so the MIDI fade gives -10000 + (10000 - 5000) x 0.5 =
  // -7500.
  clock.now += 500;
  scene.Tick();
  EXPECT_EQ(ItemOf(faded)->vol, -7500);
  clock.now += 500;
  scene.Tick();
  EXPECT_EQ(ItemOf(faded)->vol, -5000);
  // When the fade-in ends, the mixer is dropped but the sound stays.
  EXPECT_EQ(faded->Mixer(), nullptr);
  EXPECT_TRUE(testkit::Lives(scene, faded));
}

// A fade-out sets state 3 and gives the sound a prefixed name. The plain name is then free, so
// FindObject no longer returns the fading sound.
TEST_F(SoundTest, FadingOutRenamesSoASecondSoundOfTheNameCanStart) {
  TQuboSound* first = NewSound("voice", "v.wav");
  first->SetPlayState(0);
  first->FadeOut(300);  // MovieStop's fade
  EXPECT_EQ(first->GetPlayState(), 3);
  EXPECT_EQ(first->Name(), std::string("\x01SCRAP_voice"));
  EXPECT_EQ(scene.FindObject("voice"), nullptr);

  TQuboSound* second = NewSound("voice", "w.wav");
  second->SetPlayState(0);
  EXPECT_EQ(scene.FindObject("voice"), second);
  // The first sound is not scrapped yet; it stays until its fade-out ends.
  EXPECT_FALSE(first->IsScrapped());

  scene.Tick();  // the fade starts
  clock.now += 300;
  scene.Tick();  // and ends: the sound goes, and its item with it
  EXPECT_FALSE(testkit::Lives(scene, first));
  // Only the faded sound's item is given back; the second sound's item stays.
  EXPECT_EQ(backend.removed, (std::vector<std::string>{"v.wav"}));
  EXPECT_TRUE(testkit::Lives(scene, second));
}

// StopPlayback scraps the sound and gives its item back to the backend at once.
TEST_F(SoundTest, StopAndMissingSources) {
  TQuboSound* s = NewSound("s", "a.ogg");
  s->SetPlayState(0);
  s->StopPlayback();
  EXPECT_TRUE(s->IsScrapped());
  EXPECT_EQ(s->Item(), nullptr);
  EXPECT_EQ(backend.removed.size(), 1u);

  // A source the game lacks plays nothing; with auto scrap the sound goes.
  auto* lost = static_cast<TQuboSound*>(scene.CreateKind(LT_SOUND));
  lost->SetSource("none.ogg");
  lost->SetPlayState(0);
  EXPECT_EQ(lost->Item(), nullptr);
  EXPECT_FALSE(lost->IsScrapped());
  SetB(*lost, PR_AUTOSCRAP, true);
  // The same missing source, now with auto scrap set, scraps the sound instead of leaving it idle.
  lost->SetPlayState(0);
  EXPECT_TRUE(lost->IsScrapped());

  // CD tracks are not looked up among the game files; unknown kinds play nothing.
  auto* cd = static_cast<TQuboSound*>(scene.CreateKind(LT_SOUND));
  cd->SetSource("CD_3");
  cd->SetPlayState(0);
  ASSERT_NE(cd->Item(), nullptr);
  EXPECT_EQ(static_cast<TFakeItem*>(cd->Item())->name, "CD_3");
  // x.txt is among the game files, but the fake backend's AddSound returns null for a source with
  // no media kind.
  TQuboSound* odd = NewSound("odd", "x.txt");
  odd->SetPlayState(0);
  EXPECT_EQ(odd->Item(), nullptr);

  // Fading out without an item just scraps.
  TQuboSound* idle = NewSound("idle", "i.wav");
  // This sound never played, so it has no item to fade.
  idle->FadeOut(500);
  EXPECT_TRUE(idle->IsScrapped());
}

// The end event is queued as the handler name followed by @ and the sound's name.
TEST_F(SoundTest, EndOfASound) {
  TQuboSound* s = NewSound("s", "a.ogg");
  TPropValue h;
  h.type = PT_STR, h.s = "end.qsb";
  qubo::SetPropValue(*s, PR_ONPLAYEND, h);
  s->SetPlayState(0);
  ItemOf(s)->end = true;
  scene.Tick();
  scene.Tick();  // still at its end: no second event while the first waits
  EXPECT_TRUE(s->Ended());
  EXPECT_EQ(testkit::QueuedEvents(scene), (std::vector<std::string>{"end.qsb@s"}));
  // Once the queue is empty, the item is still at its end, so the next tick queues the event
  // again.
  scene.Events().Clear();
  scene.Tick();
  EXPECT_EQ(scene.Events().Count(), 1);

  // Repeating: back to the start.
  TQuboSound* loop = NewSound("loop", "l.ogg");
  SetB(*loop, PR_REPEAT, true);
  loop->SetPlayState(0);
  // With repeat on, the end rewinds position 9000 to 0 instead of marking the sound as ended.
  ItemOf(loop)->position = 9000;
  ItemOf(loop)->end = true;
  scene.Tick();
  EXPECT_EQ(ItemOf(loop)->position, 0);
  EXPECT_FALSE(loop->Ended());

  // Auto scrap: the sound and its item go.
  TQuboSound* once = NewSound("once", "o.ogg");
  SetB(*once, PR_AUTOSCRAP, true);
  once->SetPlayState(0);
  ItemOf(once)->end = true;
  scene.Tick();
  EXPECT_FALSE(testkit::Lives(scene, once));
  // The item of the auto-scrapped sound is the last one the backend removed.
  EXPECT_EQ(backend.removed.back(), "o.ogg");
}

// Pausing also silences the item at -10000, and unpausing restores the mapped volume, which is 0
// at the default volume.
TEST_F(SoundTest, SettersReachTheItem) {
  TQuboSound* s = NewSound("s", "a.ogg");
  s->SetPlayState(0);
  TFakeItem* item = ItemOf(s);
  SetB(*s, PR_PAUSED, true);
  EXPECT_TRUE(item->paused);
  EXPECT_EQ(item->vol, -10000);
  SetB(*s, PR_PAUSED, false);
  EXPECT_FALSE(item->paused);
  EXPECT_EQ(item->vol, 0);
  SetB(*s, PR_ANIPAUSED, true);
  EXPECT_TRUE(item->paused);
  SetB(*s, PR_ANIPAUSED, false);

  // Repeat switched on at the end rewinds.
  item->position = item->length - 1;
  SetB(*s, PR_REPEAT, true);
  EXPECT_EQ(item->position, 0);
  // PR_COUNT reads the item's length.
  EXPECT_EQ(Get(*s, PR_COUNT), 10000);

  // A new source drops the item and stops.
  TPropValue src;
  src.type = PT_STR, src.s = "b.ogg";
  qubo::SetPropValue(*s, PR_SOURCE, src);
  EXPECT_EQ(s->Item(), nullptr);
  EXPECT_EQ(s->GetPlayState(), 2);
  // The length of a source without item comes from a temporary item.
  backend.files.insert("b.ogg");
  backend.length = 4321;
  EXPECT_EQ(Get(*s, PR_COUNT), 4321);
  EXPECT_TRUE(backend.items.empty());
}

// Restart plays a paused sound from position 0. The item's volume returns to the mapped value when
// there is no fade time.
TEST_F(SoundTest, StartPlaybackRestartsFromTheBeginning) {
  TQuboSound* s = NewSound("s", "a.ogg");
  s->SetPlayState(0);
  ItemOf(s)->position = 5000;
  SetB(*s, PR_PAUSED, true);
  s->Restart();  // MediaPlay
  EXPECT_EQ(ItemOf(s)->position, 0);
  EXPECT_TRUE(ItemOf(s)->IsPlaying());
  EXPECT_EQ(ItemOf(s)->vol, 0);

  // With a fade time set, Restart begins a fade-in mixer, not a fade-out one, and starts the item
  // silent.
  Set(*s, PR_DELAY, 400);
  s->Restart();
  ASSERT_NE(s->Mixer(), nullptr);
  EXPECT_FALSE(s->Mixer()->FadesOut());
  EXPECT_EQ(ItemOf(s)->vol, -10000);
}

// The backend's list is emptied without Remove, which destroys the fake items. On the next tick
// the sound finds its item is no longer held, and it forgets both the item and the mixer.
TEST_F(SoundTest, ItemsTheManagersDroppedAreForgotten) {
  TQuboSound* s = NewSound("s", "a.ogg");
  Set(*s, PR_DELAY, 500);
  s->SetPlayState(1);
  backend.items.clear();  // the managers were cleared behind the sound's back
  scene.Tick();
  EXPECT_EQ(s->Item(), nullptr);
  EXPECT_EQ(s->Mixer(), nullptr);
  EXPECT_EQ(Get(*s, PR_PLAYING), 0);
}

// ---- Records

std::vector<uint8_t> Save(const TQuboObject& o) {
  // Saves the object's record into a memory stream and returns its bytes.
  TKoMemoryStream s;
  RecordWriter w(s);
  o.SaveToStream(w);
  return s.Bytes();
}

// Loads at the given version and checks that the record was read exactly to its end.
void Load(TQuboObject& o, const std::vector<uint8_t>& bytes, int32_t version) {
  TKoMemoryStream s(bytes);
  RecordReader r(s);
  o.LoadFromStream(r, version);
  EXPECT_EQ(r.Remaining(), 0);
}

// A sound saved while playing loads playing again at the saved position. Volume 800 maps to (800 -
// 1000) x 5 = -1000, and the record saved again matches byte for byte.
TEST_F(SoundTest, RecordRoundTripPlaysOnAtTheSavedPosition) {
  TQuboSound* s = NewSound("bgm", "long.ogg");
  Set(*s, PR_VOLUME, 800);
  Set(*s, PR_BALANCE, 300);
  Set(*s, PR_DELAY, 250);
  Set(*s, PR_REPEATPOS, 99);
  SetB(*s, PR_MUTEONLOAD, false);
  s->SetPlayState(0);
  ItemOf(s)->position = 4000;
  const std::vector<uint8_t> bytes = Save(*s);

  TComponentScene other(nullptr, 160, 120);
  testkit::UseFakes(other, &backend, &clock);
  auto* copy = static_cast<TQuboSound*>(other.CreateKind(LT_SOUND));
  Load(*copy, bytes, 144);
  EXPECT_EQ(copy->Name(), "bgm");
  EXPECT_EQ(copy->GetPlayState(), 0);
  ASSERT_NE(copy->Item(), nullptr);
  EXPECT_EQ(ItemOf(copy)->position, 4000);
  EXPECT_EQ(ItemOf(copy)->vol, -1000);
  EXPECT_EQ(ItemOf(copy)->pan, 300);
  EXPECT_EQ(ItemOf(copy)->repeatPos, 99);
  EXPECT_EQ(Get(*copy, PR_DELAY), 250);
  EXPECT_EQ(Save(*copy), bytes);
}

// A sound 2999 ms long is saved as stopped, so it loads stopped and with no item. One of 3000 ms
// loads playing.
TEST_F(SoundTest, ShortSoundIsSavedStoppedAndLoadOptionsApply) {
  backend.length = 2999;
  TQuboSound* s = NewSound("se", "short.wav");
  s->SetPlayState(0);
  std::vector<uint8_t> bytes = Save(*s);
  TComponentScene other(nullptr, 160, 120);
  testkit::UseFakes(other, &backend, &clock);
  auto* copy = static_cast<TQuboSound*>(other.CreateKind(LT_SOUND));
  Load(*copy, bytes, 144);
  EXPECT_EQ(copy->GetPlayState(), 2);
  EXPECT_EQ(copy->Item(), nullptr);
  EXPECT_FALSE(copy->IsScrapped());  // stopped, still there

  // Long enough, with rewind and mute on load.
  backend.length = 3000;
  TQuboSound* t = NewSound("bg", "b.wav");
  SetB(*t, PR_REWINDONLOAD, true);
  SetB(*t, PR_MUTEONLOAD, true);
  t->SetPlayState(0);
  ItemOf(t)->position = 2500;
  bytes = Save(*t);
  auto* again = static_cast<TQuboSound*>(other.CreateKind(LT_SOUND));
  Load(*again, bytes, 144);
  ASSERT_NE(again->Item(), nullptr);
  EXPECT_EQ(ItemOf(again)->position, 0);
  EXPECT_EQ(ItemOf(again)->vol, -10000);
  EXPECT_EQ(Get(*again, PR_VOLUME), 0);

  // Version 107 has none of the load options nor the repeat position.
  auto* old = static_cast<TQuboSound*>(other.CreateKind(LT_SOUND));
  // The record's last six bytes hold the two one-byte load options and the four-byte repeat
  // position, none of which version 107 has.
  bytes.resize(bytes.size() - 4 - 1 - 1);
  // The name "bg" is two bytes long. At version 107 the object record loses its tag but keeps its
  // sub-priority.
  Load(*old, testkit::WithOldObjectRecord(bytes, 2, 107), 107);
  EXPECT_EQ(old->Name(), "bg");
  // The old record has no rewind option, so the saved position 2500 is kept.
  EXPECT_EQ(ItemOf(old)->position, 2500);
  EXPECT_EQ(Get(*old, PR_REWINDONLOAD), 0);
}

// An ended sound is stored as ended with no item. A paused sound loads with its item paused and
// silent.
TEST_F(SoundTest, EndedAndPausedSoundsLoadAsTheyWere) {
  TQuboSound* s = NewSound("s", "a.ogg");
  SetB(*s, PR_REPEAT, false);
  s->SetPlayState(0);
  ItemOf(s)->end = true;
  scene.Tick();
  ASSERT_TRUE(s->Ended());
  TQuboSound* p = NewSound("p", "b.ogg");
  SetB(*p, PR_REPEAT, true);
  p->SetPlayState(0);
  SetB(*p, PR_PAUSED, true);

  TComponentScene other(nullptr, 160, 120);
  testkit::UseFakes(other, &backend, &clock);
  auto* ended = static_cast<TQuboSound*>(other.CreateKind(LT_SOUND));
  Load(*ended, Save(*s), 144);
  EXPECT_TRUE(ended->Ended());
  EXPECT_EQ(ended->GetPlayState(), 0);
  EXPECT_EQ(ended->Item(), nullptr);  // stored, not played
  auto* paused = static_cast<TQuboSound*>(other.CreateKind(LT_SOUND));
  Load(*paused, Save(*p), 144);
  ASSERT_NE(paused->Item(), nullptr);
  EXPECT_TRUE(ItemOf(paused)->paused);
  EXPECT_EQ(ItemOf(paused)->vol, -10000);
}

TEST_F(SoundTest, TruncatedRecordsRaise) {
  TQuboSound* s = NewSound("s", "a.ogg");
  const std::vector<uint8_t> bytes = Save(*s);
  // The cuts cover an empty record, a cut inside the object record, half the record and all but
  // its last byte. Every one of them must raise.
  for (size_t cut : {size_t{0}, size_t{5}, bytes.size() / 2, bytes.size() - 1}) {
    TComponentScene other(nullptr, 160, 120);
    testkit::UseFakes(other, &backend, &clock);
    auto* copy = static_cast<TQuboSound*>(other.CreateKind(LT_SOUND));
    TKoMemoryStream st(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    RecordReader r(st);
    EXPECT_ANY_THROW(copy->LoadFromStream(r, 144)) << cut;
  }
}

}  // namespace
}  // namespace qubo
