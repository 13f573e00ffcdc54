// The timer and the property motion: intervals by the game clock with catch-up and once,
// motion curves, the end of a motion, records.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "components/kinds.h"
#include "mediacomp_testkit.h"
#include "scene/baselist.h"
#include "scene/propfront.h"
#include "scene/scenekit.h"
#include "support/record.h"
#include "support/stream.h"

namespace qubo {
namespace {

using testkit::AddControl;
using testkit::TFakeClock;

// Saves the object's record into a memory stream and returns its bytes.
std::vector<uint8_t> Save(const TQuboObject& o) {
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

// These three helpers set one property from an int, a bool or a string, each wrapped in its typed
// property value.
void SetInt(TQuboObject& o, TPropId id, int32_t v) {
  TPropValue p;
  p.type = PT_INT, p.i = v;
  qubo::SetPropValue(o, id, p);
}
void SetBool(TQuboObject& o, TPropId id, bool v) {
  TPropValue p;
  p.type = PT_BOOL, p.b = v;
  qubo::SetPropValue(o, id, p);
}
void SetStr(TQuboObject& o, TPropId id, const std::string& v) {
  TPropValue p;
  p.type = PT_STR, p.s = v;
  qubo::SetPropValue(o, id, p);
}

// Fixture with no media backend; the timers and motions read only the fake clock.
class TimerTest : public ::testing::Test {
 protected:
  TFakeClock clock;
  TComponentScene scene{nullptr, 160, 120};

  void SetUp() override { testkit::UseFakes(scene, nullptr, &clock); }

  // The interval is set through PR_DELAY; the handler name together with the timer name "tm" makes
  // up the queued event.
  TQuboTimer* NewTimer(int32_t interval) {
    auto* t = static_cast<TQuboTimer*>(scene.CreateKind(LT_TIMER));
    t->SetName("tm");
    SetStr(*t, PR_ONNOTIFY, "notify.qsb");
    SetInt(*t, PR_DELAY, interval);
    return t;
  }
  int Queued() { return scene.Events().Count(); }
  // The engine ran the handler: the entry leaves the queue.
  void Handle() { scene.Events().Clear(); }
};

// With an interval of 100 ms, 250 ms late still queues only one event. LastFire moves by one
// interval at a time, not up to the current time.
TEST_F(TimerTest, MissedTimeQueuesOneEventAndCatchesUp) {
  TQuboTimer* t = NewTimer(100);
  const uint32_t start = clock.now;
  clock.now += 99;
  scene.Tick();
  EXPECT_EQ(Queued(), 0);
  clock.now = start + 250;
  scene.Tick();
  EXPECT_EQ(testkit::QueuedEvents(scene), (std::vector<std::string>{"notify.qsb@tm"}));
  EXPECT_EQ(t->LastFire(), start + 100);
  // 250 - 100 is still at least 100, so LastFire catches up to start + 200, but a second event is
  // not queued while the first one waits.
  scene.Tick();  // due again, but one still waits
  EXPECT_EQ(Queued(), 1);
  EXPECT_EQ(t->LastFire(), start + 200);
  Handle();
  scene.Tick();  // 250 - 200 < 100
  EXPECT_EQ(Queued(), 0);
  clock.now = start + 300;
  scene.Tick();
  EXPECT_EQ(Queued(), 1);
  EXPECT_EQ(t->LastFire(), start + 300);
}

// An interval of 0 fires on every tick, while -1 never fires, even after 100000 ms.
TEST_F(TimerTest, IntervalsZeroNegativeAndPaused) {
  TQuboTimer* every = NewTimer(0);
  scene.Tick();
  EXPECT_EQ(Queued(), 1);  // fires every tick
  Handle();
  scene.Tick();
  EXPECT_EQ(Queued(), 1);
  Handle();
  SetInt(*every, PR_DELAY, -1);
  clock.now += 100000;
  scene.Tick();
  EXPECT_EQ(Queued(), 0);

  SetInt(*every, PR_DELAY, 50);
  scene.Tick();
  EXPECT_EQ(Queued(), 0);  // setting the interval restarts it
  SetBool(*every, PR_PAUSED, true);
  clock.now += 1000;
  scene.Tick();
  EXPECT_EQ(Queued(), 0);
  // Unpausing restarts the interval from the current time, so the event comes after 49 + 1 = 50 ms
  // and not earlier.
  SetBool(*every, PR_PAUSED, false);  // restarts from now
  clock.now += 49;
  scene.Tick();
  EXPECT_EQ(Queued(), 0);
  clock.now += 1;
  scene.Tick();
  EXPECT_EQ(Queued(), 1);
  // Changing the handler drops the waiting event.
  SetStr(*every, PR_ONNOTIFY, "other.qsb");
  EXPECT_EQ(Queued(), 0);
}

// A once timer fires a single time: after a further 500 ms the queue still holds one event. The
// timer stays while that event waits or runs, and goes on the first tick after it was handled.
TEST_F(TimerTest, OnceEndsAfterItsEventWasHandled) {
  TQuboTimer* t = NewTimer(100);
  SetBool(*t, PR_AUTOSCRAP, true);
  clock.now += 100;
  scene.Tick();
  EXPECT_TRUE(t->Fired());
  clock.now += 500;
  scene.Tick();
  scene.Tick();
  EXPECT_TRUE(testkit::Lives(scene, t));  // its event still waits
  EXPECT_EQ(Queued(), 1);
  scene.Events().Entries()[0].state = 1;  // running
  scene.Tick();
  EXPECT_TRUE(testkit::Lives(scene, t));
  Handle();
  scene.Tick();
  EXPECT_FALSE(testkit::Lives(scene, t));
}

// LastFire on the copy is the clock at load time, yet saving again gives the same bytes, so the
// time of the last fire is not in the record.
TEST_F(TimerTest, RecordRoundTripAndOldVersion) {
  TQuboTimer* t = NewTimer(250);
  SetBool(*t, PR_AUTOSCRAP, true);
  clock.now += 300;
  scene.Tick();
  std::vector<uint8_t> bytes = Save(*t);

  TComponentScene other(nullptr, 160, 120);
  testkit::UseFakes(other, nullptr, &clock);
  clock.now = 77777;
  auto* copy = static_cast<TQuboTimer*>(other.CreateKind(LT_TIMER));
  Load(*copy, bytes, 144);
  EXPECT_EQ(Save(*copy), bytes);
  EXPECT_TRUE(copy->Fired());
  EXPECT_EQ(copy->LastFire(), 77777u);  // loading restarts the interval

  // The last two bytes are the once and fired flags. WithOldObjectRecord then removes the tag and
  // the sub-priority that version 103 lacks.
  bytes.resize(bytes.size() - 2);  // version 103 has neither once nor fired
  auto* old = static_cast<TQuboTimer*>(other.CreateKind(LT_TIMER));
  Load(*old, testkit::WithOldObjectRecord(bytes, 2, 103), 103);
  EXPECT_EQ(old->Name(), "tm");
  EXPECT_FALSE(old->Fired());
  TPropValue v;
  qubo::GetPropValue(*old, PR_DELAY, v);
  EXPECT_EQ(v.i, 250);
}

// ---- Property motion

TEST(PropMotionCurve, ValuesAtTheEdges) {
  // Curves from 0 to 100 at e of t ms. MT_NORMAL is e/t x 100. MT_DEC is sin(e x pi/2/t) x 100.
  // MT_INC is 100 - sin((t - e - 1) x pi/2/t) x 100, so at e = 1 its angle uses 998 rather than
  // 999.
  struct Case {
    int32_t curve, e, t;
    Real value;
  } cases[] = {
      {MT_NORMAL, 1, 1000, 0.1L},
      {MT_NORMAL, 500, 1000, 50},
      {MT_NORMAL, 998, 1000, 99.8L},
      {MT_INC, 1, 1000, 100 - std::sin(998 * std::numbers::pi_v<Real> / 2 / 1000) * 100},
      {MT_INC, 500, 1000, 100 - std::sin(499 * std::numbers::pi_v<Real> / 2 / 1000) * 100},
      {MT_DEC, 1, 1000, std::sin(std::numbers::pi_v<Real> / 2 / 1000) * 100},
      {MT_DEC, 500, 1000, std::sin(500 * std::numbers::pi_v<Real> / 2 / 1000) * 100},
      {7, 250, 1000, 25},  // unknown curves move linearly
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(static_cast<double>(TQuboPropMotion::CurveValue(c.curve, 0, 100, c.e, c.t)),
                static_cast<double>(c.value), 1e-9)
        << c.curve << " " << c.e;
  }
  // The accelerating curve starts slowly, the decelerating one fast.
  EXPECT_LT(TQuboPropMotion::CurveValue(MT_INC, 0, 100, 100, 1000), 10);
  EXPECT_GT(TQuboPropMotion::CurveValue(MT_DEC, 0, 100, 100, 1000), 10);
}

// The target is a control named "pic" at left 0, top 0, 10 by 10.
class PropMotionTest : public ::testing::Test {
 protected:
  TFakeClock clock;
  TComponentScene scene{nullptr, 640, 480};
  testkit::TTestControl* target = AddControl(scene, "pic", 0, 0, 10, 10);

  void SetUp() override { testkit::UseFakes(scene, nullptr, &clock); }

  TQuboPropMotion* NewMotion(int32_t id, Real value, int32_t ms, int32_t curve) {
    auto* m = static_cast<TQuboPropMotion*>(scene.CreateKind(LT_PROPMOTION));
    m->SetMotionTarget("pic");
    m->SetMotionProp(id);
    m->SetMotionValue(value);
    m->SetMotionDuration(ms);
    m->SetMotionCurve(curve);
    return m;
  }
  // Ticks of ms each until the motion is gone; the target's left after each.
  std::vector<int32_t> Run(TQuboPropMotion* m, int32_t ms, int limit = 100) {
    std::vector<int32_t> lefts;
    scene.SetFrameElapsed(ms);
    for (int i = 0; i < limit && testkit::Lives(scene, m); ++i) {
      scene.Tick();
      lefts.push_back(target->Left());
    }
    return lefts;
  }
};

// With 333 ms frames, the ticks after the first one are 333, 666 and 999 ms along: 33.3 gives 33,
// and 66.6 gives 66.
TEST_F(PropMotionTest, LinearMotionStartsAtTheStartAndEndsAtTheTarget) {
  target->SetLeft(0);
  TQuboPropMotion* m = NewMotion(PR_LEFT, 100, 1000, MT_NORMAL);
  scene.SetFrameElapsed(333);
  scene.Tick();
  EXPECT_EQ(target->Left(), 0);  // the first tick sets the start value
  scene.Tick();
  EXPECT_EQ(target->Left(), 33);
  scene.Tick();
  EXPECT_EQ(target->Left(), 66);  // 66.6 truncated as script reals are
  EXPECT_TRUE(testkit::Lives(scene, m));
  scene.Tick();  // 999 ms have elapsed: the target, and the end
  EXPECT_EQ(target->Left(), 100);
  EXPECT_FALSE(testkit::Lives(scene, m));
}

// A zero or one millisecond motion takes exactly two ticks: one that sets the start value and one
// that sets the target. The second motion starts from 50, where the first one left the target.
TEST_F(PropMotionTest, ZeroAndOneMillisecondMotions) {
  target->SetLeft(20);
  TQuboPropMotion* zero = NewMotion(PR_LEFT, 50, 0, MT_DEC);
  EXPECT_EQ(Run(zero, 16), (std::vector<int32_t>{20, 50}));
  TQuboPropMotion* one = NewMotion(PR_LEFT, 70, 1, MT_INC);
  EXPECT_EQ(Run(one, 16), (std::vector<int32_t>{50, 70}));
}

TEST_F(PropMotionTest, MotionsEndWithoutTargetOrWithABadProperty) {
  TQuboPropMotion* none = NewMotion(PR_LEFT, 5, 100, 0);
  none->SetMotionTarget("nobody");
  scene.Tick();
  EXPECT_FALSE(testkit::Lives(scene, none));
  // 256 + PR_LEFT cut to a byte would be PR_LEFT and move the left. The left staying at 0 shows
  // that every one of these ids ends its motion unapplied.
  for (int32_t id : {171, 255, 256 + PR_LEFT, -1}) {  // never truncated to a byte
    TQuboPropMotion* bad = NewMotion(id, 5, 100, 0);
    scene.Tick();
    EXPECT_FALSE(testkit::Lives(scene, bad)) << id;
  }
  EXPECT_EQ(target->Left(), 0);

  TQuboPropMotion* m = NewMotion(PR_TOP, 100, 1000, 0);
  scene.Tick();
  EXPECT_TRUE(testkit::Lives(scene, m));
  // The motion ends rather than move a new object that has its old target's name; the new
  // control's top stays 0.
  scene.Destroy(target);
  auto* same = AddControl(scene, "pic", 0, 0, 1, 1);  // a new object of the old name
  scene.Tick();
  EXPECT_FALSE(testkit::Lives(scene, m));
  EXPECT_EQ(same->Top(), 0);
}

// A paused motion's elapsed time stays 0 even with 200 ms frames, and PR_PLAYING reads false.
TEST_F(PropMotionTest, PausedMotionWaitsAndRealValuesReachIntegerProperties) {
  TQuboPropMotion* m = NewMotion(PR_LEFT, 1e30L, 100, 0);
  m->SetMotionPaused(true);
  scene.SetFrameElapsed(200);
  scene.Tick();
  EXPECT_EQ(m->Elapsed(), 0);
  TPropValue playing;
  qubo::GetPropValue(*m, PR_PLAYING, playing);
  EXPECT_FALSE(playing.b);
  SetBool(*m, PR_PAUSED, false);
  // The first tick after unpausing sets the start value. The next one reaches 1e30, which no int32
  // left can hold.
  scene.Tick();
  scene.Tick();  // a value no integer holds ends the motion instead of raising
  EXPECT_FALSE(testkit::Lives(scene, m));
}

// With 500 ms frames, the second tick puts the target halfway, at 50.
TEST_F(PropMotionTest, RecordKeepsTheMotionUnderWay) {
  target->SetLeft(0);
  TQuboPropMotion* m = NewMotion(PR_LEFT, 100, 1000, MT_NORMAL);
  m->SetName("mv");
  scene.SetFrameElapsed(500);
  scene.Tick();
  scene.Tick();
  EXPECT_EQ(target->Left(), 50);
  const std::vector<uint8_t> bytes = Save(*m);

  // Loaded into a scene where the target stands elsewhere: the saved start value holds, so
  // the motion goes on where it was.
  TComponentScene other(nullptr, 640, 480);
  testkit::UseFakes(other, nullptr, &clock);
  auto* pic = AddControl(other, "pic", 50, 0, 10, 10);
  auto* copy = static_cast<TQuboPropMotion*>(other.CreateKind(LT_PROPMOTION));
  Load(*copy, bytes, 144);
  EXPECT_EQ(copy->Name(), "mv");
  EXPECT_EQ(copy->Elapsed(), 1000);
  EXPECT_EQ(Save(*copy), bytes);
  // The copy's elapsed time is already 1000, so one 16 ms tick sets the target 100 and ends the
  // motion. The pic's own left of 50 is not used as a start.
  other.SetFrameElapsed(16);
  other.Tick();
  EXPECT_EQ(pic->Left(), 100);
  EXPECT_FALSE(testkit::Lives(other, copy));

  // Version 125 has no paused flag; a gone target saves an empty name.
  auto* old = static_cast<TQuboPropMotion*>(other.CreateKind(LT_PROPMOTION));
  // Version 125 lacks only the paused flag, the record's last byte.
  Load(*old, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), 125);
  scene.Destroy(target);
  // m's target was destroyed, so the target name saved in this record is empty.
  const std::vector<uint8_t> orphan = Save(*m);
  TKoMemoryStream s(orphan);
  RecordReader r(s);
  // The object record is the name, the priority, the sub-priority and the tag; reading past them
  // reaches the target name.
  r.String(), r.I32(), r.I32(), r.String();  // the object record
  EXPECT_EQ(r.String(), "");
}

// The copy names the same target but stores a property id 256 past PR_LEFT. The original is
// destroyed so that only the copy can act, and its first tick ends it without moving the left.
TEST_F(PropMotionTest, StoredPropertyIdOutsideTheTableEndsTheLoadedMotion) {
  TQuboPropMotion* m = NewMotion(PR_LEFT, 10, 100, 0);
  m->SetMotionProp(PR_LEFT + 256);
  const std::vector<uint8_t> bytes = Save(*m);
  auto* copy = static_cast<TQuboPropMotion*>(scene.CreateKind(LT_PROPMOTION));
  Load(*copy, bytes, 144);
  scene.Destroy(m);
  scene.Tick();
  EXPECT_FALSE(testkit::Lives(scene, copy));
  EXPECT_EQ(target->Left(), 0);
}

}  // namespace
}  // namespace qubo
