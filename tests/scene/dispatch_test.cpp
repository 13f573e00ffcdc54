// The scene's tick: input dispatch (clicks, capture, hover, right-click closing, wheel, keys
// and their repeat, focus), the tick walk with deferred destruction, and checked handles.

#include <gtest/gtest.h>

#include "platform/headless.h"
#include "platform/platform.h"
#include "render/dibx.h"
#include "render/wipe.h"
#include "scene/baselist.h"
#include "scenekit.h"

namespace qubo {
namespace {

using testkit::AddControl;
using testkit::QueuedEvents;
using testkit::TTestControl;
using testkit::TTestTimer;
using Strings = std::vector<std::string>;

// Each helper ends with DispatchInput(16), so one call is one dispatched 16 ms tick. The scene is
// 100 by 80, and every test builds its own Rig, so no state carries over between tests.
struct Rig {
  TQuboBaseList scene{nullptr, 100, 80};
  // The pointer is moved before the button goes down, so the press is hit-tested at (x, y). The
  // button stays down until Release is called.
  void Click(int32_t x, int32_t y, bool left = true) {
    scene.MouseMoveTo(x, y);
    scene.MouseButton(left, true);
    scene.DispatchInput(16);
  }
  void Release(bool left = true) {
    scene.MouseButton(left, false);
    scene.DispatchInput(16);
  }
  void MoveTo(int32_t x, int32_t y) {
    scene.MouseMoveTo(x, y);
    scene.DispatchInput(16);
  }
};

// With no control under the point, the click is left on the scene for that tick and nothing is
// queued. A second dispatch with no new press clears it again.
TEST(SceneInput, ClickOnBackgroundConsumesNothing) {
  Rig rig;
  rig.Click(50, 50);
  EXPECT_TRUE(rig.scene.LeftClicked());
  EXPECT_TRUE(rig.scene.Events().Entries().empty());
  rig.scene.DispatchInput(16);
  EXPECT_FALSE(rig.scene.LeftClicked());  // the click belongs to one tick
}

// The handler's entry takes the sender's name after the '@', and the click consumes the scene's
// LeftClicked.
TEST(SceneInput, ClickQueuesOneEventAndConsumesTheClick) {
  Rig rig;
  auto* b = AddControl(rig.scene, "btn", 10, 10, 20, 20);
  b->SetHandler(HS_LBTNDOWN, "click.qsb");
  rig.Click(15, 12);
  EXPECT_FALSE(rig.scene.LeftClicked());
  ASSERT_EQ(QueuedEvents(rig.scene), Strings{"click.qsb@btn"});
  // The arguments are the point relative to the control: (15, 12) minus the origin (10, 10) gives
  // "5", "2".
  EXPECT_EQ(rig.scene.Events().Entries()[0].args, (Strings{"5", "2"}));
  EXPECT_EQ(rig.scene.Events().Entries()[0].eventId, PR_ONLBTNDOWN);
  rig.Release();
  b->SetHandler(HS_LBTNUP, "");
  rig.Click(15, 12);  // the first event still waits: nothing more
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"click.qsb@btn"});
  EXPECT_FALSE(rig.scene.LeftClicked());
}

// A paused control still takes the click, so nothing beneath it or on the scene sees it, but it
// queues no event.
TEST(SceneInput, PausedControlConsumesTheClickWithoutEvent) {
  Rig rig;
  auto* b = AddControl(rig.scene, "btn", 10, 10, 20, 20);
  b->SetHandler(HS_LBTNDOWN, "click.qsb");
  b->paused = true;
  rig.Click(15, 15);
  EXPECT_FALSE(rig.scene.LeftClicked());
  EXPECT_TRUE(rig.scene.Events().Entries().empty());
}

// top has priority 1, so it is hit before below. Its mask IM_LCLICK lets left presses fall through
// to below, while right presses and hover still reach top.
TEST(SceneInput, LeftClickMaskFallsThroughButHoverAndRightClickArrive) {
  Rig rig;
  auto* below = AddControl(rig.scene, "below", 0, 0, 50, 50);
  auto* top = AddControl(rig.scene, "top", 0, 0, 50, 50);
  top->SetPriority(1);
  top->SetMouseMask(IM_LCLICK);
  below->SetHandler(HS_LBTNDOWN, "below.qsb");
  top->SetHandler(HS_LBTNDOWN, "top.qsb");
  top->SetHandler(HS_RBTNDOWN, "topr.qsb");
  top->SetHandler(HS_MOUSEIN, "in.qsb");
  rig.Click(5, 5);
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"below.qsb@below"});
  rig.Release();  // the release tick belongs to the captured control
  rig.Click(5, 5, false);
  // Mouse-in for top only shows up on the tick after the release, and it is queued after the
  // right-down event of that same tick.
  EXPECT_EQ(QueuedEvents(rig.scene), (Strings{"below.qsb@below", "topr.qsb@top", "in.qsb@top"}));
}

// After the press the slider holds the mouse. Moves anywhere, even outside its 20 by 20 box, go to
// it, and other gets no mouse-in until the release.
TEST(SceneInput, CaptureKeepsMovesWithTheControlUntilRelease) {
  Rig rig;
  auto* slider = AddControl(rig.scene, "slider", 0, 0, 20, 20);
  auto* other = AddControl(rig.scene, "other", 50, 0, 20, 20);
  slider->SetHandler(HS_LBTNDOWN, "down.qsb");
  slider->SetHandler(HS_MOUSEMOVE, "move.qsb");
  slider->SetHandler(HS_LBTNUP, "up.qsb");
  other->SetHandler(HS_MOUSEIN, "in.qsb");
  other->SetHandler(HS_MOUSEMOVE, "omove.qsb");
  rig.Click(5, 5);
  rig.scene.Events().Clear();
  rig.MoveTo(55, 5);  // over the other control, but the slider holds the mouse
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"move.qsb@slider"});
  // The arguments match the pointer offset from the slider's origin at (0, 0).
  EXPECT_EQ(rig.scene.Events().Entries()[0].args, (Strings{"55", "5"}));
  rig.scene.Events().Clear();
  rig.MoveTo(90, 70);
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"move.qsb@slider"});
  rig.scene.Events().Clear();
  rig.Release();
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"up.qsb@slider"});
  rig.scene.Events().Clear();
  rig.MoveTo(55, 6);
  // Once the capture has ended, the next move over other raises mouse-in before its move event.
  EXPECT_EQ(QueuedEvents(rig.scene), (Strings{"in.qsb@other", "omove.qsb@other"}));
}

// upKeepsCapture does not stop the release from clearing the capture to 0. The move over other
// then raises only mouse-in, because other has no move handler.
TEST(SceneInput, CaptureEndsWithTheButtonEvenWhenTheControlKeepsIt) {
  Rig rig;
  auto* c = AddControl(rig.scene, "c", 0, 0, 20, 20);
  auto* other = AddControl(rig.scene, "other", 50, 0, 20, 20);
  c->upKeepsCapture = true;
  c->SetHandler(HS_LBTNDOWN, "down.qsb");
  other->SetHandler(HS_MOUSEIN, "in.qsb");
  rig.Click(5, 5);
  rig.Release();
  EXPECT_EQ(rig.scene.FrontBase()->Mouse().capture, 0);
  rig.scene.Events().Clear();
  rig.MoveTo(55, 5);
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"in.qsb@other"});
}

// Destroying the capturing control also removes its waiting down event. The stale capture does not
// swallow later moves: d, in the same place, gets its move event.
TEST(SceneInput, CaptureOfADestroyedControlIsDropped) {
  Rig rig;
  auto* c = AddControl(rig.scene, "c", 0, 0, 20, 20);
  c->SetHandler(HS_LBTNDOWN, "down.qsb");
  rig.Click(5, 5);
  rig.scene.Destroy(c);
  EXPECT_TRUE(rig.scene.Events().Entries().empty());  // its waiting event went with it
  auto* d = AddControl(rig.scene, "d", 0, 0, 20, 20);
  d->SetHandler(HS_MOUSEMOVE, "move.qsb");
  rig.MoveTo(6, 6);
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"move.qsb@d"});
}

// Controls registered with AddRightClick are closed by a right press anywhere, here at (45, 5)
// over under. The hidden one is not closed. The press is consumed and queues nothing.
TEST(SceneInput, RightClickClosesTheFirstClosableControlOnly) {
  Rig rig;
  auto* menu = AddControl(rig.scene, "menu", 0, 0, 30, 30);
  menu->rclickScrap = true;
  rig.scene.AddRightClick(menu);
  auto* under = AddControl(rig.scene, "under", 40, 0, 30, 30);
  under->SetHandler(HS_RBTNDOWN, "r.qsb");
  auto* hidden = AddControl(rig.scene, "hidden", 0, 0, 30, 30);
  hidden->rclickScrap = true;
  hidden->SetVisible(false);
  rig.scene.AddRightClick(hidden);
  rig.Click(45, 5, false);
  EXPECT_TRUE(menu->IsScrapped());
  EXPECT_FALSE(hidden->IsScrapped());
  EXPECT_FALSE(rig.scene.RightClicked());
  EXPECT_TRUE(rig.scene.Events().Entries().empty());
  // The tick clears out the scrapped menu, so the next right press has nothing left to close.
  rig.scene.Tick();
  rig.Release(false);
  rig.Click(45, 5, false);  // nothing left to close: the control gets it
  EXPECT_EQ(QueuedEvents(rig.scene), Strings{"r.qsb@under"});
}

// A wheel value of -1 maps to wheel-down and 1 to wheel-up. The second wheel-down is dropped while
// the first one waits. Moving to (50, 50) leaves c and queues mouse-out.
TEST(SceneInput, WheelAndHoverOut) {
  Rig rig;
  auto* c = AddControl(rig.scene, "c", 0, 0, 20, 20);
  c->SetHandler(HS_WHEELDOWN, "wd.qsb");
  c->SetHandler(HS_WHEELUP, "wu.qsb");
  c->SetHandler(HS_MOUSEOUT, "out.qsb");
  rig.MoveTo(5, 5);
  rig.scene.MouseWheel(-1);
  rig.scene.DispatchInput(16);
  rig.scene.MouseWheel(-1);
  rig.scene.DispatchInput(16);  // the first still waits
  rig.scene.MouseWheel(1);
  rig.scene.DispatchInput(16);
  rig.MoveTo(50, 50);
  EXPECT_EQ(QueuedEvents(rig.scene), (Strings{"wd.qsb@c", "wu.qsb@c", "out.qsb@c"}));
}

// The clock t advances 10 ms per dispatch, so tick n is t = 10n. The press lands before tick 0,
// the system repeat at tick 20 (t = 200) and the release at tick 40 (t = 400). The loop then runs
// on to t = 440 with nothing more expected.
TEST(SceneInput, KeyRepeatTimeline) {
  Rig rig;
  auto* c = AddControl(rig.scene, "c", 0, 0, 20, 20);
  c->SetHandleKey(true);
  c->SetHandler(HS_KEYDOWN, "down.qsb");
  c->SetHandler(HS_KEYREPEAT, "rep.qsb");
  c->SetHandler(HS_KEYUP, "up.qsb");
  rig.scene.DispatchInput(10);  // the focus goes to the only candidate
  ASSERT_EQ(rig.scene.Focused(), c);
  // The engine takes every event at once, so no entry blocks the next one.
  std::vector<std::pair<int, std::string>> seen;
  platform::InputEvent press;
  press.type = platform::EventType::KeyDown;
  press.vk = 0x41;
  rig.scene.HandleInput(press);
  int t = 0;
  for (int tick = 0; tick < 45; ++tick) {
    if (tick == 40) {
      platform::InputEvent up;
      up.type = platform::EventType::KeyUp;
      up.vk = 0x41;
      rig.scene.HandleInput(up);
    }
    if (tick == 20) {
      press.repeat = true;  // the system's own repeats are dropped
      rig.scene.HandleInput(press);
    }
    rig.scene.DispatchInput(10);
    for (const TTimerData& e : rig.scene.Events().Entries()) {
      seen.emplace_back(t, e.handler);
      // The argument is the key code in decimal: 0x41 is 65.
      EXPECT_EQ(e.args, Strings{"65"});
    }
    rig.scene.Events().Clear();
    t += 10;
  }
  // Down (with its first repeat pulse) at once; repeats 300 ms later and every 50 ms; up.
  std::vector<std::pair<int, std::string>> expect = {{0, "down.qsb"}, {0, "rep.qsb"}};
  // The loop adds repeats at 300, 350 and 400. The repeat due at t = 400 is still queued, ahead of
  // up, in the same dispatch that handles the release.
  for (int ms = 300; ms <= 400; ms += 50) expect.emplace_back(ms, "rep.qsb");
  expect.emplace_back(400, "up.qsb");
  EXPECT_EQ(seen, expect);
  // After the release the key table no longer reads the key as down.
  EXPECT_FALSE(rig.scene.Keys().IsDown(0x41));
}

// Each tick advances the headless clock by 16 ms and feeds every event the platform has ready into
// the scene before dispatching. The queued times decide which tick each event lands in.
TEST(SceneInput, ScriptedPlatformClickAndKeyReachControls) {
  auto platform = platform::MakeHeadlessPlatform();
  TQuboBaseList scene(nullptr, 100, 80);
  auto* b = AddControl(scene, "btn", 10, 10, 20, 20);
  b->SetHandleKey(true);
  b->SetHandler(HS_LBTNDOWN, "down.qsb");
  b->SetHandler(HS_LBTNUP, "up.qsb");
  b->SetHandler(HS_KEYDOWN, "key.qsb");
  platform->QueueClick(15, 15, platform::MouseButton::Left, 16);  // press and release at once
  platform->QueueKey(0x0D, true, 32);
  auto tick = [&] {
    platform->AdvanceClock(16);
    platform::InputEvent e;
    while (platform->GetInput().Poll(e)) scene.HandleInput(e);
    scene.DispatchInput(16);
  };
  tick();
  EXPECT_EQ(QueuedEvents(scene), Strings{"down.qsb@btn"});
  tick();  // the release: up, and the key the focused button takes
  EXPECT_EQ(QueuedEvents(scene), (Strings{"down.qsb@btn", "up.qsb@btn", "key.qsb@btn"}));
  // The key event's argument is 0x0D written in decimal.
  EXPECT_EQ(scene.Events().Entries()[2].args, Strings{"13"});
}

// Codes outside the table's range (300, -1, 999) are ignored. A pushed key reads as clicked and
// repeated only after the next dispatch, and for that one tick only. Reset clears the down state.
TEST(SceneInput, KeyQueriesAndRange) {
  Rig rig;
  rig.scene.Keys().SetDown(300, true);
  rig.scene.Keys().SetDown(-1, true);
  rig.scene.Keys().Push(999);
  EXPECT_FALSE(rig.scene.Keys().IsDown(300));
  rig.scene.Keys().SetDown(13, true);
  rig.scene.Keys().Push(13);
  EXPECT_TRUE(rig.scene.Keys().IsDown(13));
  EXPECT_FALSE(rig.scene.Keys().IsClicked(13));
  rig.scene.DispatchInput(16);
  EXPECT_TRUE(rig.scene.Keys().IsClicked(13));
  EXPECT_TRUE(rig.scene.Keys().IsRepeated(13));
  rig.scene.DispatchInput(16);
  EXPECT_FALSE(rig.scene.Keys().IsClicked(13));
  EXPECT_FALSE(rig.scene.Keys().IsRepeated(13));
  rig.scene.Keys().Reset();
  EXPECT_FALSE(rig.scene.Keys().IsDown(13));
}

TEST(SceneFocus, EventsClickHideAndDestroy) {
  Rig rig;
  auto* a = AddControl(rig.scene, "a", 0, 0, 20, 20);
  auto* b = AddControl(rig.scene, "b", 30, 0, 20, 20);
  for (auto* c : {a, b}) {
    c->SetHandleKey(true);
    c->SetHandler(HS_FOCUSIN, "in.qsb");
    c->SetHandler(HS_FOCUSOUT, "out.qsb");
  }
  rig.scene.DispatchInput(16);
  // On the first dispatch the focus goes to b, so b's focus-in is queued first.
  EXPECT_EQ(rig.scene.Focused(), b);  // the last child first
  rig.Click(5, 5);
  EXPECT_EQ(rig.scene.Focused(), a);
  // Clicking a moves the focus there. b's focus-out is queued before a's focus-in.
  EXPECT_EQ(QueuedEvents(rig.scene), (Strings{"in.qsb@b", "out.qsb@b", "in.qsb@a"}));
  rig.Release();
  rig.scene.Events().Clear();
  // Hiding the focused control drops the focus at once, with no dispatch needed. The next dispatch
  // picks b, the only visible candidate.
  a->SetVisible(false);
  EXPECT_EQ(rig.scene.Focused(), nullptr);
  rig.scene.DispatchInput(16);
  EXPECT_EQ(rig.scene.Focused(), b);
  // Destroying b drops the focus and asks for a check. a is still hidden, so the check finds
  // nobody.
  rig.scene.Destroy(b);
  EXPECT_EQ(rig.scene.Focused(), nullptr);
  EXPECT_TRUE(rig.scene.FocusCheckRequested());
  rig.scene.DispatchInput(16);
  EXPECT_EQ(rig.scene.Focused(), nullptr);
}

// Starting a 100 ms transition takes the focus away and asks for a check, even though the wipe
// factory here yields no effect object.
TEST(SceneFocus, TransitionMovesFocusOffTheOldFront) {
  Rig rig;
  auto* a = AddControl(rig.scene, "a", 0, 0, 20, 20);
  a->SetHandleKey(true);
  rig.scene.DispatchInput(16);
  ASSERT_EQ(rig.scene.Focused(), a);
  rig.scene.SetWipeFactory([](int32_t, TCustomDIBX*, TCustomDIBX*, TCustomDIBX*) { return nullptr; });
  rig.scene.StartTransition(1, 1, 0, false, 0, 100);
  EXPECT_EQ(rig.scene.TransitionDuration(), 100);
  EXPECT_EQ(rig.scene.Focused(), nullptr);
  EXPECT_TRUE(rig.scene.FocusCheckRequested());
  // The swap back at the end of a flip does the same.
  rig.scene.StartTransition(0, 0, 0, true, 0, 0);
  rig.scene.DispatchInput(16);
  ASSERT_EQ(rig.scene.Focused(), a);
  // Swapping base 1 to the front leaves a on the base that is now at the back, so the focus goes
  // at once.
  rig.scene.StartTransition(1, 0, 0, true, 0, 0);
  EXPECT_EQ(rig.scene.Focused(), nullptr);
}

// A control on the back base is never focused, even after a dispatch. Turning off key handling
// also drops the focus at once.
TEST(SceneFocus, ParentChangesAndKeyboardFlag) {
  Rig rig;
  auto* a = AddControl(rig.scene, "a", 0, 0, 20, 20);
  a->SetHandleKey(true);
  rig.scene.DispatchInput(16);
  ASSERT_EQ(rig.scene.Focused(), a);
  // Moving to the back base takes the focus away.
  a->SetParent(rig.scene.BackBase());
  EXPECT_EQ(rig.scene.Focused(), nullptr);
  rig.scene.DispatchInput(16);
  EXPECT_EQ(rig.scene.Focused(), nullptr);
  a->SetParent(rig.scene.FrontBase());
  rig.scene.DispatchInput(16);
  ASSERT_EQ(rig.scene.Focused(), a);
  a->SetHandleKey(false);
  EXPECT_EQ(rig.scene.Focused(), nullptr);
  // Into a cabinet and out again: the control is told, and frozen meanwhile.
  auto* cab = static_cast<TQuboControl*>(rig.scene.CreateKind(LT_CABINET));
  cab->SetParent(rig.scene.FrontBase());
  a->SetParent(cab);
  EXPECT_TRUE(a->IsInCabinet());
  EXPECT_FALSE(a->IsShowing());
  a->SetParent(rig.scene.FrontBase());
  // One trip into the cabinet and out counts exactly one enter and one leave.
  EXPECT_EQ(a->cabinetEnters, 1);
  EXPECT_EQ(a->cabinetLeaves, 1);
  EXPECT_TRUE(a->IsShowing());
}

// ---- Transitions and reset

TEST(SceneTransition, BasesComposeThroughTheEffectThenSwap) {
  // The colour names on 579 and 580 follow the pixel values of base 0 and base 1 as this screen
  // maps them. Each Paint is followed by ClearDirty before the next change.
  TQuboBaseList scene(nullptr, 32, 24);
  scene.Base(0)->SetColor(0x0000FF);
  scene.Base(1)->SetColor(0xFF0000);
  TDIBX screen;
  screen.SetSize(32, 24, 32);
  scene.Paint(screen);
  scene.ClearDirty();
  const uint32_t red = static_cast<uint32_t>(screen.ColorToPixel(0x0000FF));
  const uint32_t blue = static_cast<uint32_t>(screen.ColorToPixel(0xFF0000));
  EXPECT_EQ(screen.GetPixel(5, 5), red);
  scene.StartTransition(0, WP_FADE, 0, false, 0, 100);
  EXPECT_EQ(scene.TransitionKind(), WP_FADE);
  // When elapsed equals the full duration of 100, the fade shows only the back base. Meanwhile the
  // front base is still drawn into its own surface.
  scene.SetTransitionElapsed(100);  // at its end the effect shows the back base
  scene.Paint(screen);
  scene.ClearDirty();
  EXPECT_EQ(screen.GetPixel(5, 5), blue);
  EXPECT_EQ(scene.Base(0)->OwnSurface().GetPixel(5, 5), red);  // drawn off screen meanwhile
  // A swap with duration 0 completes at once, so base 1 becomes the front.
  scene.StartTransition(1, 0, 0, true, 0, 0);  // the swap
  EXPECT_EQ(scene.TransitionDuration(), 0);
  EXPECT_EQ(scene.FrontBase(), scene.Base(1));
  screen.Clear(0);
  scene.Paint(screen);
  // (31, 23) is the last pixel of the 32 by 24 screen, so the new front covers the whole screen.
  EXPECT_EQ(screen.GetPixel(31, 23), blue);
}

// Reset starts after a swap, so FrontIndex 0 shows that it goes back to the first base. The old
// base handle resolving to nothing shows the bases are new objects. The width and mouse x are
// kept, and the automatic names start again at object0.
TEST(SceneReset, NewBasesSameSizeNoObjectsNoEvents) {
  Rig rig;
  auto* c = AddControl(rig.scene, "c", 0, 0, 20, 20);
  c->SetHandler(HS_MOUSEIN, "in.qsb");
  rig.MoveTo(5, 6);
  ASSERT_EQ(rig.scene.Events().Count(), 1);
  const TObjectHandle old0 = rig.scene.Base(0)->Handle();
  rig.scene.StartTransition(1, 0, 0, true, 0, 0);
  rig.scene.Reset();
  EXPECT_EQ(rig.scene.Registry().ObjectCount(), 0);
  EXPECT_EQ(rig.scene.Events().Count(), 0);
  EXPECT_EQ(rig.scene.FrontIndex(), 0);
  EXPECT_EQ(rig.scene.Resolve(old0), nullptr);
  EXPECT_EQ(rig.scene.FrontBase()->Width(), 100);
  EXPECT_EQ(rig.scene.FrontBase()->Mouse().x, 5);
  EXPECT_EQ(rig.scene.FindObject("c"), nullptr);
  EXPECT_EQ(rig.scene.New<TTestControl>()->Name(), "object0");
}

// ---- The tick walk and destruction

TEST(SceneTick, ParentDestroyedWithChildrenDuringTheWalkSkipsNobody) {
  TQuboBaseList scene(nullptr, 100, 80);
  auto* parent = AddControl(scene, "p", 0, 0, 10, 10);
  auto* child1 = AddControl(scene, "c1", 0, 0, 1, 1, parent);
  auto* child2 = AddControl(scene, "c2", 0, 0, 1, 1, parent);
  auto* after1 = scene.New<TTestTimer>();
  auto* after2 = scene.New<TTestTimer>();
  parent->tickResult = true;
  (void)child1, (void)child2;
  scene.Tick();
  EXPECT_EQ(after1->ticks, 1);
  EXPECT_EQ(after2->ticks, 1);
  EXPECT_EQ(scene.Registry().ObjectCount(), 2);
  EXPECT_EQ(scene.FindObject("c1"), nullptr);
}

// a scraps b and is then destroyed at once. When c ticks later in the same walk, a no longer
// resolves but b still does. The drain after the walk destroys b, whose onDestroy scraps c, and c
// goes in that same drain, so the count reaches 0.
TEST(SceneTick, ScrappedObjectsGoAfterEveryObjectWasTicked) {
  TQuboBaseList scene(nullptr, 100, 80);
  auto* a = scene.New<TTestTimer>();
  auto* b = scene.New<TTestTimer>();
  auto* c = scene.New<TTestTimer>();
  const TObjectHandle ha = a->Handle(), hb = b->Handle();
  a->onTick = [&] { b->Scrap(); };
  a->tickResult = true;  // destroyed at once, inside the walk
  bool aGone = false, bAlive = false;
  c->onTick = [&] {
    aGone = scene.Resolve(ha) == nullptr;
    bAlive = scene.Resolve(hb) != nullptr;
  };
  // A destructor that scraps another object: drained in the same tick.
  b->onDestroy = [&] { c->Scrap(); };
  scene.Tick();
  EXPECT_TRUE(aGone);
  EXPECT_TRUE(bAlive);
  EXPECT_EQ(scene.Registry().ObjectCount(), 0);
}

// Neither the paused control nor the one stored in a cabinet is ticked, even though a tick would
// destroy each of them. The stored control stays registered and its idle handler queues nothing.
TEST(SceneTick, PausedScrappedAndCabinetObjectsAreNotTicked) {
  TQuboBaseList scene(nullptr, 100, 80);
  auto* paused = AddControl(scene, "p", 0, 0, 1, 1);
  paused->paused = true;
  paused->tickResult = true;
  auto* cab = static_cast<TQuboControl*>(scene.CreateKind(LT_CABINET));
  cab->SetParent(scene.FrontBase());
  auto* stored = AddControl(scene, "s", 0, 0, 1, 1, cab);
  stored->tickResult = true;
  stored->onIdle = "idle.qsb";
  scene.Tick();
  EXPECT_EQ(paused->ticks, 0);
  EXPECT_EQ(stored->ticks, 0);
  EXPECT_TRUE(scene.Registry().IsRegistered(stored));
  EXPECT_TRUE(scene.Events().Entries().empty());
}

// The play-end event is queued only once over two ticks. With autoScrap set, the next film end
// removes the control within the tick instead.
TEST(SceneTick, FilmEndRaisesPlayEndOrScrapsOnce) {
  TQuboBaseList scene(nullptr, 100, 80);
  auto* c = AddControl(scene, "c", 0, 0, 1, 1);
  c->onPlayEnd = "end.qsb";
  c->filmEnded = true;
  scene.Tick();
  scene.Tick();  // reported once
  EXPECT_EQ(QueuedEvents(scene), Strings{"end.qsb@c"});
  c->autoScrap = true;
  c->filmEnded = true;
  scene.Tick();
  EXPECT_EQ(scene.FindObject("c"), nullptr);
  EXPECT_EQ(scene.Registry().ObjectCount(), 0);
}

// An idle entry whose state is 2 still blocks a new idle entry. Removing it lets the next tick
// queue one again. Setting closing stops idle events altogether.
TEST(SceneTick, IdleEventNotRepeatedWhileQueuedOrRunning) {
  TQuboBaseList scene(nullptr, 100, 80);
  auto* c = AddControl(scene, "c", 0, 0, 1, 1);
  c->onIdle = "idle.qsb";
  scene.Tick();
  ASSERT_EQ(QueuedEvents(scene), Strings{"idle.qsb@c"});
  scene.Events().Entries()[0].state = 2;  // the engine runs it
  scene.Tick();
  EXPECT_EQ(scene.Events().Count(), 1);
  scene.Events().RemoveByState(2);
  scene.Tick();
  EXPECT_EQ(QueuedEvents(scene), Strings{"idle.qsb@c"});
  c->closing = true;
  scene.Events().Clear();
  scene.Tick();
  EXPECT_TRUE(scene.Events().Entries().empty());
}

// The sender is kept as a handle, so the rename shows through it. Destroying the control removes
// the waiting entry but keeps the one with state 2, whose sender then resolves to nothing.
TEST(SceneHandles, SendersAreCheckedAndRunningEntriesSurvive) {
  TQuboBaseList scene(nullptr, 100, 80);
  auto* c = AddControl(scene, "c", 0, 0, 1, 1);
  c->SetHandler(HS_MOUSEIN, "in.qsb");
  c->MouseIn();
  c->MouseIn();
  ASSERT_EQ(scene.Events().Count(), 2);  // mouse-in has no duplicate test
  scene.Events().Entries()[0].state = 2;
  const TObjectHandle h = c->Handle();
  c->SetName("renamed");
  EXPECT_EQ(scene.Resolve(scene.Events().Entries()[0].sender)->Name(), "renamed");
  scene.Destroy(c);
  ASSERT_EQ(scene.Events().Count(), 1);  // the waiting one went, the running one stays
  EXPECT_EQ(scene.Resolve(scene.Events().Entries()[0].sender), nullptr);
  // The slot is reused with a new generation: the old handle finds nothing.
  auto* d = scene.New<TTestControl>();
  EXPECT_EQ(d->Handle().slot, h.slot);
  EXPECT_EQ(scene.Resolve(h), nullptr);
  // The surviving entry's handle has the same slot but the older generation, so a lookup for d
  // finds nothing.
  EXPECT_EQ(scene.Events().FindWaiting(d->Handle(), PR_ONMOUSEIN), -1);
}

// The loader reports failure only for bad.cur. Moving again over good loads nothing more. Over
// bad, the failed load falls back to the default, which is loaded once, and the two later moves
// over bad retry nothing.
TEST(SceneCursor, FailedLoadKeepsTheDefaultAndIsNotRetried) {
  Rig rig;
  std::vector<std::string> loads;
  rig.scene.SetCursorLoader([&](const std::string& f) {
    loads.push_back(f);
    return f != "bad.cur";
  });
  auto* good = AddControl(rig.scene, "good", 0, 0, 10, 10);
  good->SetCursor("hand.cur");
  auto* bad = AddControl(rig.scene, "bad", 20, 0, 10, 10);
  bad->SetCursor("bad.cur");
  rig.MoveTo(5, 5);
  rig.MoveTo(6, 6);
  EXPECT_EQ(rig.scene.FrontBase()->Mouse().cursorFile, "hand.cur");
  rig.MoveTo(25, 5);
  rig.MoveTo(26, 5);
  rig.MoveTo(27, 5);
  EXPECT_EQ(rig.scene.FrontBase()->Mouse().cursorFile, "");
  EXPECT_EQ(loads, (Strings{"hand.cur", "bad.cur", ""}));
}

// Kind 0 with the scene as root lists all four objects in creation order. With LT_IMAGES under the
// front base, the list includes c, a child of p, but leaves out q, whose kind was changed, and the
// timer t.
TEST(SceneLists, ListObjectsByKindAndParent) {
  TQuboBaseList scene(nullptr, 100, 80);
  auto* p = AddControl(scene, "p", 0, 0, 10, 10);
  AddControl(scene, "c", 0, 0, 1, 1, p);
  AddControl(scene, "q", 0, 0, 1, 1)->kind = LT_BUTTON;
  scene.New<TTestTimer>()->SetName("t");
  Strings all;
  EXPECT_EQ(scene.ListObjects(all, 0, false, &scene), 4);
  EXPECT_EQ(all, (Strings{"p", "c", "q", "t"}));
  Strings under;
  EXPECT_EQ(scene.ListObjects(under, LT_IMAGES, true, scene.FrontBase()), 2);
  EXPECT_EQ(under, (Strings{"p", "c"}));
}

}  // namespace
}  // namespace qubo
