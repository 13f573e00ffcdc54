// Scripts driving the media components through their commands: Sound and Movie start them,
// MovieStop fades or removes them (and waits for the fade), MediaPlay restarts them,
// PropMotion moves a property.

#include <gtest/gtest.h>

#include "enginerig.h"
#include "mediacomp_testkit.h"
#include "scene/scenekit.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::TPageBuilder;
using testkit::Props;
using testkit::TFakeItem;

// The fake media back end and clock outlive the scene that uses them.
struct Fakes {
  testkit::TFakeBackend backend;
  testkit::TFakeClock clock;
};

struct Rig : Fakes, testkit::TSceneEngineRig {
  Rig() : TSceneEngineRig(160, 120) {
    testkit::UseFakes(scene, &backend, &clock);
    backend.files = {"a.ogg", "b.ogg", "m.mpg"};
    host.pages["a.ogg"] = {};
    host.pages["m.mpg"] = {};
  }
  // One tick as the host runs it: the engine, then the scene, then the clock.
  void Tick() {
    engine.Run();
    scene.DispatchInput(16);
    scene.Tick();
    clock.now += 16;
  }
  TFakeItem* ItemOf(const std::string& name) {
    TQuboObject* o = scene.FindObject(name);
    if (auto* s = dynamic_cast<TQuboSound*>(o)) return static_cast<TFakeItem*>(s->Item());
    if (auto* v = dynamic_cast<TQuboVideo*>(o)) return static_cast<TFakeItem*>(v->Item());
    return nullptr;
  }
};

TEST(MediaCommands, SoundPlaysMovieStopFadesAndWaitsForTheEnd) {
  Rig rig;
  TPageBuilder b;
  b.Add(cmdSound, 0,
        {Props(b, cmdSound, {{PR_NAME, "\"bgm\""}, {PR_SOURCE, "\"a.ogg\""}, {PR_VOLUME, "500"}, {PR_DELAY, "0"}})});
  b.Add(cmdMovieStop, 0, {Expr("\"bgm\""), Expr("320"), Expr("1"), Expr("")});
  // (one property mask per command type: both Sound commands list the same ids)
  b.Add(cmdSound, 0,
        {Props(b, cmdSound, {{PR_NAME, "\"bgm\""}, {PR_SOURCE, "\"b.ogg\""}, {PR_VOLUME, ""}, {PR_DELAY, "200"}})});
  rig.Start(b);
  rig.engine.Run();  // both commands in one go; MovieStop then waits
  EXPECT_EQ(rig.host.failures, std::vector<std::string>{});
  ASSERT_EQ(rig.backend.items.size(), 1u);
  TFakeItem* first = rig.backend.items[0].get();
  EXPECT_EQ(first->vols.front(), -2500);
  EXPECT_TRUE(first->IsPlaying());
  EXPECT_EQ(rig.scene.FindObject("bgm"), nullptr);  // renamed while it fades
  EXPECT_EQ(rig.engine.Pc(), 1);
  int ticks = 0;
  while (rig.engine.Pc() == 1 && ticks < 100) {
    rig.Tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 22);  // 320 ms of fade, then the sound is gone and the wait ends
  EXPECT_EQ(rig.backend.removed, (std::vector<std::string>{"a.ogg"}));
  rig.Tick();
  auto* next = dynamic_cast<TQuboSound*>(rig.scene.FindObject("bgm"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetPlayState(), 1);  // a fade time: fading in
  EXPECT_EQ(next->Source(), "b.ogg");
}

TEST(MediaCommands, MovieStopWithoutFadeRemovesAndMediaPlayRestarts) {
  Rig rig;
  TPageBuilder b;
  b.Add(cmdMovie, 0, {Props(b, cmdMovie, {{PR_NAME, "\"mv\""}, {PR_SOURCE, "\"m.mpg\""}})});
  b.Add(cmdSound, 0, {Props(b, cmdSound, {{PR_NAME, "\"se\""}, {PR_SOURCE, "\"a.ogg\""}})});
  b.Add(cmdMediaPlay, 0, {Expr("\"se\"")});
  b.Add(cmdMovieStop, 0, {Expr("\"mv\""), Expr("0"), Expr("0"), Expr("")});
  rig.Start(b);
  rig.Tick();
  auto* se = dynamic_cast<TQuboSound*>(rig.scene.FindObject("se"));
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->GetPlayState(), 0);
  EXPECT_EQ(rig.scene.FindObject("mv"), nullptr);
  EXPECT_EQ(rig.backend.removed, (std::vector<std::string>{"m.mpg"}));
  EXPECT_EQ(rig.backend.items.size(), 1u);
  EXPECT_EQ(rig.engine.Pc(), 4);
}

TEST(MediaCommands, PropMotionMovesANamedControl) {
  Rig rig;
  auto* target = testkit::AddControl(rig.scene, "pic", 0, 0, 8, 8);
  TPageBuilder b;
  b.Add(cmdPropMotion, 0,
        {Expr("\"mo\""), Expr("\"pic\""), Expr("3"), Expr("64"), Expr("160"), Expr("0"), Expr("")});
  rig.Start(b);
  for (int i = 0; i < 12; ++i) rig.Tick();
  EXPECT_EQ(target->Left(), 64);
  EXPECT_EQ(rig.scene.FindObject("mo"), nullptr);
  EXPECT_TRUE(rig.host.failures.empty());
}

}  // namespace
}  // namespace qubo
