// The scene behind the engine and the built-in functions: event senders by checked handle,
// @Sender following renames, components reached through the script bridge.

#include <gtest/gtest.h>

#include "components/kinds.h"
#include "host/scriptbridge.h"
#include "render/brximage.h"
#include "scene/baselist.h"
#include "components/box.h"
#include "script/enginekit.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::TPageBuilder;

// The engine's host with the scene's queue and the scene's names.
struct SceneEngineHost : testkit::FakeEngineHost {
  // The host keeps a reference, so the scene must outlive it.
  explicit SceneEngineHost(TQuboBaseList& s) : scene(s) {}
  TQuboBaseList& scene;
  // A handle that no longer resolves, such as one for a destroyed object, gives an empty name.
  std::string ObjectName(TObjectHandle h) override {
    const TQuboObject* o = scene.Resolve(h);
    return o != nullptr ? o->Name() : std::string();
  }
  // An unknown name gives a default, empty handle.
  TObjectHandle FindObjectHandle(const std::string& name) override {
    const TQuboObject* o = scene.FindObject(name);
    return o != nullptr ? o->Handle() : TObjectHandle{};
  }
  // The engine queues events in the scene's own list, so destroying an object can remove its
  // waiting events.
  TTimerList* Events() override { return &scene.Events(); }
};

TEST(SceneEngine, SenderFollowsRenameAndDestruction) {
  TComponentScene scene(nullptr, 64, 48);
  TParamCollection vars;
  TExprContext ctx;
  ctx.vars = &vars;
  SceneEngineHost host(scene);
  TCallMan engine(host, ctx);
  engine.Stack().SetVars(&vars);
  TPageBuilder main;
  // The main page waits a long time so that the engine is still running when the handler's event
  // arrives.
  main.Add(cmdWait, 0, {Expr(""), Expr("10000")});
  host.pages["main.qsb"] = main.Bytes();
  TPageBuilder handler;
  handler.Add(cmdWait, 0, {Expr(""), Expr("1000")});
  host.pages["h.qsb"] = handler.Bytes();

  auto* btn = scene.New<TQuboControl>();
  btn->SetName("btn");
  btn->SetParent(scene.FrontBase());
  // The handler page itself waits, so it is still running while the sender checks below are made.
  btn->SetHandler(HS_MOUSEIN, "h.qsb");
  engine.Start("main.qsb");
  engine.Run();
  // MouseIn only queues the event; after the clock moves on, the second Run starts the handler and
  // records btn as its sender.
  btn->MouseIn();
  host.clock += 16;
  engine.Run();
  EXPECT_EQ(engine.SenderName(), "btn");
  btn->SetName("renamed");
  // The sender is kept as a handle, and its name is looked up on each call, so a rename shows at
  // once.
  EXPECT_EQ(engine.SenderName(), "renamed");
  // A second waiting event of the same sender goes with it; the running one stays.
  btn->MouseIn();
  // The count covers the running handler and the newly queued event.
  ASSERT_EQ(scene.Events().Count(), 2);
  scene.Destroy(btn);
  EXPECT_EQ(scene.Events().Count(), 1);
  // Once btn is destroyed its handle no longer resolves, so the running event's sender has no
  // name.
  EXPECT_EQ(engine.SenderName(), "");
  // A new object in the same slot is not the sender.
  auto* other = scene.New<TQuboControl>();
  // The new object takes btn's slot, but the stored sender handle still does not resolve to it.
  EXPECT_EQ(other->Handle().slot, engine.Sender().slot);
  EXPECT_EQ(engine.SenderName(), "");
}

TEST(SceneBridge, ComponentsFlagsKeysAndProperties) {
  TComponentScene scene(nullptr, 64, 48);
  host::TScriptBridge bridge;
  bridge.scene = &scene;
  auto* panel = scene.New<TQuboControl>();
  panel->SetName("panel");
  panel->SetParent(scene.FrontBase());
  panel->SetLeft(7);
  EXPECT_EQ(bridge.FindComponent("nothing"), nullptr);
  TScriptComponent* p = bridge.FindComponent("panel");
  ASSERT_NE(p, nullptr);
  // A second lookup of the same name returns the same adaptor pointer.
  EXPECT_EQ(bridge.FindComponent("panel"), p);
  EXPECT_TRUE(p->OnCurrentBase());
  // An empty name gives the base layer.
  EXPECT_TRUE(bridge.FindComponent("")->IsBaseLayer());
  TFuncResult left;
  p->GetProperty(PR_LEFT, left);
  EXPECT_EQ(left.type, PT_INT);
  EXPECT_EQ(left.intValue, 7);
  auto v = NewParam(PT_INT);
  v->SetInt(30);
  p->SetProperty(PR_TOP, *v);
  EXPECT_EQ(panel->Top(), 30);

  EXPECT_TRUE(bridge.CreateComponent(LT_CABINET, "cab", p));
  // A map without a parent is refused, while the cabinet under p is made.
  EXPECT_FALSE(bridge.CreateComponent(LT_MAP, "map", nullptr));
  ASSERT_EQ(bridge.Components(p).size(), 1u);
  EXPECT_EQ(bridge.Components(p)[0]->Name(), "cab");
  // With a null parent the list goes beyond p's children and holds two entries here.
  EXPECT_EQ(bridge.Components(nullptr).size(), 2u);
  EXPECT_TRUE(bridge.DeleteComponent(bridge.FindComponent("cab")));
  EXPECT_EQ(bridge.FindComponent("cab"), nullptr);
  scene.Tick();
  // After deletion the name lookup misses at once, but p's child list only drops cab after the
  // scene's Tick.
  EXPECT_EQ(bridge.Components(p).size(), 0u);

  // A stale adaptor answers as an absent component.
  scene.Destroy(panel);
  // For a stale adaptor the name is empty, SetProperty does nothing and DeleteComponent returns
  // false.
  EXPECT_EQ(p->Name(), "");
  p->SetProperty(PR_TOP, *v);
  EXPECT_FALSE(bridge.DeleteComponent(p));

  scene.MouseMoveTo(3, 4);
  scene.MouseButton(true, true);
  // DispatchInput turns the button press into both the click and the push flags.
  scene.DispatchInput(16);
  EXPECT_TRUE(bridge.GetMouseFlag(TScriptHost::MouseFlag::LClick));
  EXPECT_TRUE(bridge.GetMouseFlag(TScriptHost::MouseFlag::LPush));
  bridge.SetMouseFlag(TScriptHost::MouseFlag::LClick, false);
  // Clearing a flag through the bridge clears the scene's own flag.
  EXPECT_FALSE(scene.LeftClicked());
  EXPECT_EQ(bridge.MousePos().y, 4);
  scene.Keys().SetDown(0x20, true);
  scene.Keys().Push(0x20);
  scene.DispatchInput(16);
  EXPECT_TRUE(bridge.GetKey(TScriptHost::KeyState::Push, 0x20));
  EXPECT_TRUE(bridge.GetKey(TScriptHost::KeyState::Click, 0x20));
  // A key code outside the table reads as not pushed.
  EXPECT_FALSE(bridge.GetKey(TScriptHost::KeyState::Push, 999));
  bridge.SetSoundOn(false);
  EXPECT_FALSE(scene.SoundOn());
}

TEST(SceneBridge, ActiveComponentIsTheFocus) {
  TComponentScene scene(nullptr, 64, 48);
  host::TScriptBridge bridge;
  bridge.scene = &scene;
  auto* edit = scene.New<TQuboControl>();
  edit->SetName("edit");
  edit->SetParent(scene.FrontBase());
  bridge.SetActiveComponent("edit");  // does not take the keyboard
  EXPECT_EQ(bridge.ActiveComponent(), "");
  // Only a control that handles keys can become the active one.
  edit->SetHandleKey(true);
  bridge.SetActiveComponent("edit");
  EXPECT_EQ(bridge.ActiveComponent(), "edit");
}

// SaveScreen's picture: the front (or back) base as it is drawn, at the game's size or scaled,
// as a 24-bit layered image; sizes beyond reason are refused.
TEST(SceneBridge, SnapshotsAreTheBaseDrawnIntoALayeredImage) {
  TComponentScene scene(nullptr, 64, 48);
  auto* box = scene.New<TQuboBox>();
  box->SetParent(scene.FrontBase());
  box->SetBounds(16, 8, 32, 16);
  box->SetColor(0x000000FF);  // red
  host::TScriptBridge bridge;
  bridge.scene = &scene;

  struct Case {
    int32_t width, height;
    bool back;
    int32_t x, y;  // a point inside the box, in the picture
  } cases[] = {{64, 48, false, 20, 10}, {32, 24, false, 10, 5}, {64, 48, true, -1, -1}};
  for (const Case& c : cases) {
    TKoMemoryStream out;
    ASSERT_TRUE(bridge.WriteSnapshot(out, TSnapshotRequest{c.width, c.height, c.back}));
    // The stream is rewound before the image is read back from it.
    out.SetPosition(0);
    TBrixFrameList image;
    image.LoadFromStream(out, false, false, false);
    ASSERT_EQ(image.Count(), 1);
    const TBrixFrame& f = image.Frame(0);
    ASSERT_EQ(f.Image.Width(), c.width);
    ASSERT_EQ(f.Image.Height(), c.height);
    EXPECT_EQ(f.Image.BitCount(), 24);
    EXPECT_FALSE(f.HasAlpha());
    auto rgb = [&](int32_t x, int32_t y) {
      const uint8_t* p = f.Image.Row(y) + x * 3;
      // Each row stores blue, green, red; the lambda packs them as 0xRRGGBB, so the red box reads
      // 0xFF0000.
      return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    };
    if (c.x >= 0) {
      EXPECT_EQ(rgb(c.x, c.y), 0xFF0000u) << c.width;
    }
    EXPECT_EQ(rgb(0, 0), 0u) << "outside the box";
    if (c.back) {
      EXPECT_EQ(rgb(20, 10), 0u) << "the back base holds nothing";
    }
  }
  TKoMemoryStream out;
  EXPECT_FALSE(bridge.WriteSnapshot(out, TSnapshotRequest{100000, 10, false}));
  // A refused request writes nothing at all to the stream.
  EXPECT_EQ(out.GetSize(), 0);
}

}  // namespace
}  // namespace qubo
