// Scripts driving the media components through their commands: Sound and Movie start them,
// MovieStop fades or removes them (and waits for the fade), MediaPlay restarts them,
// PropMotion moves a property.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "authoring/pagebuilder.h"
#include "components/kinds.h"
#include "mediacomp_testkit.h"
#include "scene/baselist.h"
#include "components/scenecommands.h"
#include "script/callman.h"
#include "scene/scenekit.h"
#include "script/paramcollection.h"
#include "support/errors.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::TPageBuilder;
using testkit::TFakeItem;

class Host : public TEngineHost {
 public:
  TQuboBaseList* scene = nullptr;
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> failures;
  bool HasPage(const std::string& name) override { return files.count(name) != 0; }
  std::vector<uint8_t> ReadPage(const std::string& name) override {
    const auto it = files.find(name);
    if (it == files.end()) throw QuboError(name + ": missing");
    return it->second;
  }
  TTimerList* Events() override { return scene != nullptr ? &scene->Events() : nullptr; }
  TQuboBaseList* Scene() override { return scene; }
  void ReportFailure(const TFailureReport& r) override { failures.push_back(r.message); }
};

// A creating command's property list of exactly these (id, expression) entries.
TFieldValue Props(TPageBuilder& b, uint8_t code, std::vector<std::pair<int, std::string>> entries) {
  std::sort(entries.begin(), entries.end());
  std::vector<uint8_t>& mask = b.Image().maskEntries[code];
  std::fill(mask.begin(), mask.end(), 0);
  TFieldValue f;
  for (const auto& [id, source] : entries) {
    mask[static_cast<size_t>(id / 8)] |= static_cast<uint8_t>(1u << (id % 8));
    f.propIds.push_back(static_cast<uint8_t>(id));
    f.exprs.push_back(Expr(source).exprs[0]);
  }
  return f;
}

struct Rig {
  testkit::TFakeBackend backend;
  testkit::TFakeClock clock;
  TComponentScene scene{nullptr, 160, 120};
  TParamCollection vars;
  TExprContext ctx;
  Host host;
  TCallMan engine{host, ctx, &SceneCommands()};

  Rig() {
    testkit::UseFakes(scene, &backend, &clock);
    ctx.vars = &vars;
    engine.Stack().SetVars(&vars);
    host.scene = &scene;
    backend.files = {"a.ogg", "b.ogg", "m.mpg"};
    host.files["a.ogg"] = {};
    host.files["m.mpg"] = {};
  }
  void Start(const TPageBuilder& b) {
    host.files["t.qsb"] = b.Bytes();
    engine.Start("t.qsb");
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
