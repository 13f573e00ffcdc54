// Scene and object records: round trips, old versions, the queue record and hostile input.

#include <gtest/gtest.h>

#include "scene/baselist.h"
#include "scenekit.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/stream.h"

namespace qubo {
namespace {

using testkit::AddControl;
using testkit::TTestControl;
using testkit::TTestTimer;

constexpr int32_t kVersion = 130;

std::vector<uint8_t> SaveScene(const TQuboBaseList& scene) {
  TKoMemoryStream s;
  RecordWriter w(s);
  scene.SaveToStream(w);
  return s.Bytes();
}

void LoadScene(TQuboBaseList& scene, const std::vector<uint8_t>& bytes, int32_t version) {
  TKoMemoryStream s(bytes);
  RecordReader r(s);
  scene.LoadFromStream(r, version);
}

TEST(SceneRecord, RoundTripKeepsTreeComponentsQueueAndFocus) {
  TQuboBaseList scene(nullptr, 120, 90);
  testkit::InstallTestFactory(scene);
  auto* p = AddControl(scene, "panel", 10, 20, 50, 40);
  p->SetTag("t1");
  p->SetPriority(3);
  p->SetClip(1, 2, 3, 4);
  p->SetPlusX(5);
  p->SetMouseMask(IM_CLICK);
  p->SetCursor("c.cur");
  p->SetHandler(HS_MOUSEIN, "in.qsb");
  p->SetHandler(HS_FOCUSOUT, "fo.qsb");
  auto* child = AddControl(scene, "child", 1, 2, 3, 4, p);
  child->SetHandleKey(true);
  auto* back = AddControl(scene, "onback", 0, 0, 5, 5, scene.BackBase());
  back->SetVisible(false);
  AddControl(scene, "\x01internal", 0, 0, 5, 5);  // system objects are not saved
  auto* scrapped = AddControl(scene, "gone", 0, 0, 5, 5);
  scrapped->Scrap();
  auto* timer = scene.New<TTestTimer>();
  timer->SetName("tm");
  timer->SetSubPriority(9);
  scene.RaiseEvent(*p, PR_ONMOUSEIN, {"a", "b"});
  scene.Events().Entries()[0].state = 3;
  scene.Events().Enqueue({}, "orphan.qsb", {}, PR_ONIDLE);
  scene.StartTransition(1, 0, 0, true, 0, 0);
  scene.SetFocus(child);
  const std::vector<uint8_t> bytes = SaveScene(scene);

  TQuboBaseList loaded(nullptr, 8, 8);
  testkit::InstallTestFactory(loaded);
  LoadScene(loaded, bytes, kVersion);
  EXPECT_EQ(loaded.Width(), 120);
  EXPECT_EQ(loaded.FrontIndex(), 1);
  EXPECT_EQ(loaded.FrontBase()->OwnSurface().Width(), 120);
  auto* lp = loaded.FindControl("panel");
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->GetParent(), loaded.Base(0));
  EXPECT_EQ(lp->Tag(), "t1");
  EXPECT_EQ(lp->Priority(), 3);
  EXPECT_EQ(lp->ClipHeight(), 4);
  EXPECT_EQ(lp->PlusX(), 5);
  EXPECT_EQ(lp->MouseMask(), IM_CLICK);
  EXPECT_EQ(lp->Cursor(), "c.cur");
  EXPECT_EQ(lp->Handler(HS_FOCUSOUT), "fo.qsb");
  ASSERT_EQ(lp->ChildCount(), 1);
  EXPECT_EQ(lp->Children()[0]->Name(), "child");
  EXPECT_FALSE(loaded.FindControl("onback")->GetVisible());
  EXPECT_EQ(loaded.FindControl("onback")->GetBase(), loaded.Base(1));
  EXPECT_EQ(loaded.FindObject("\x01internal"), nullptr);
  EXPECT_EQ(loaded.FindObject("gone"), nullptr);
  EXPECT_EQ(loaded.FindObject("tm")->SubPriority(), 9);
  // Focus comes back without a focus-in event.
  EXPECT_EQ(loaded.Focused(), loaded.FindControl("child"));
  EXPECT_FALSE(loaded.FocusCheckRequested());
  ASSERT_EQ(loaded.Events().Count(), 2);
  const TTimerData& e = loaded.Events().Entries()[0];
  EXPECT_EQ(e.handler, "in.qsb");
  EXPECT_EQ(loaded.Resolve(e.sender), lp);
  EXPECT_EQ(e.state, 3);
  EXPECT_EQ(e.args, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(loaded.Events().Entries()[1].sender.IsNull());
  EXPECT_EQ(SaveScene(loaded), bytes);
}

TEST(SceneRecord, QueueSendersNamedByBaseNamesResolveLiterally) {
  TQuboBaseList scene(nullptr, 20, 20);
  scene.StartTransition(1, 0, 0, true, 0, 0);
  scene.Events().Enqueue(scene.Base(0)->Handle(), "h.qsb", {}, PR_ONIDLE);
  const std::vector<uint8_t> bytes = SaveScene(scene);
  TQuboBaseList loaded(nullptr, 8, 8);
  LoadScene(loaded, bytes, kVersion);
  ASSERT_EQ(loaded.Events().Count(), 1);
  EXPECT_EQ(loaded.Resolve(loaded.Events().Entries()[0].sender), loaded.Base(0));
}

// A control record as version 101 wrote it: no sub-priority, tag, film, plus, clip,
// mouse-in handler, keyboard or key handlers.
void WriteOldControl(RecordWriter& w, const std::string& name, int32_t children) {
  w.String(name);
  w.I32(4);                                   // priority
  w.I32(1), w.I32(2), w.I32(30), w.I32(40);  // left top width height
  w.I32(0), w.I32(0);                         // offsets
  w.U8(0);                                    // zoomed position
  w.U8(1);                                    // visible
  w.I32(-1);                                  // colour
  w.I32(0), w.I32(0), w.I32(1), w.I32(1);    // spare rectangle
  w.U8(IM_NONE);
  w.String("");          // cursor
  w.String("move.qsb");  // mouse move
  for (int i = 0; i < 7; ++i) w.String(i == 1 ? "down.qsb" : "");  // out, left down, ...
  w.I32(children);
}

TEST(SceneRecord, Version101HasNoMouseInAndNoClip) {
  TKoMemoryStream s;
  RecordWriter w(s);
  w.I32(64), w.I32(48), w.I32(0);
  WriteOldControl(w, "\x01" "BASE0", 1);
  w.U8(LT_IMAGES);
  WriteOldControl(w, "old", 0);
  WriteOldControl(w, "\x01" "BASE1", 0);
  w.I32(0);  // components
  w.I32(1);  // queue: one entry with a one-byte state
  w.String("q.qsb"), w.String("old"), w.U8(PR_ONLBTNDOWN), w.U8(7), w.I32(0);
  const std::vector<uint8_t> bytes = s.Bytes();

  TQuboBaseList scene(nullptr, 8, 8);
  testkit::InstallTestFactory(scene);
  LoadScene(scene, bytes, 101);
  TQuboControl* old = scene.FindControl("old");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->Priority(), 4);
  EXPECT_EQ(old->Handler(HS_MOUSEMOVE), "move.qsb");
  EXPECT_EQ(old->Handler(HS_MOUSEIN), "");
  EXPECT_EQ(old->Handler(HS_LBTNDOWN), "down.qsb");
  EXPECT_EQ(old->Handler(HS_MOUSEOUT), "");
  EXPECT_TRUE(old->GetClipRect().IsEmpty());
  EXPECT_FALSE(old->HandleKey());
  EXPECT_EQ(scene.Base(0)->Name(), "\x01" "BASE0");
  ASSERT_EQ(scene.Events().Count(), 1);
  EXPECT_EQ(scene.Events().Entries()[0].state, 1);
  EXPECT_EQ(scene.Resolve(scene.Events().Entries()[0].sender), old);
}

TEST(SceneRecord, UnknownKindsAndTruncationAreFormatErrors) {
  TQuboBaseList scene(nullptr, 30, 20);
  testkit::InstallTestFactory(scene);
  AddControl(scene, "a", 0, 0, 5, 5);
  scene.New<TTestTimer>()->SetName("t");
  const std::vector<uint8_t> good = SaveScene(scene);

  // The kind byte of the child "a" follows base 0's record up to its child count.
  TQuboBaseList probe(nullptr, 30, 20);
  const std::vector<uint8_t> empty = SaveScene(probe);
  // Find the first child kind byte: the first position where the two records differ.
  size_t kindAt = 0;
  while (kindAt < empty.size() && good[kindAt] == empty[kindAt]) ++kindAt;
  // good has a child count of 1 where empty has 0: the kind byte is 4 bytes later.
  ASSERT_EQ(good[kindAt], 1);
  kindAt += 4;
  ASSERT_EQ(good[kindAt], LT_IMAGES);
  for (uint8_t bad : {uint8_t{0}, uint8_t{1}, uint8_t{10}, uint8_t{LT_TIMER}, uint8_t{99}}) {
    std::vector<uint8_t> bytes = good;
    bytes[kindAt] = bad;
    TQuboBaseList loaded(nullptr, 8, 8);
    testkit::InstallTestFactory(loaded);
    EXPECT_THROW(LoadScene(loaded, bytes, kVersion), FormatError) << int(bad);
  }
  for (size_t cut : {size_t{3}, size_t{13}, kindAt, good.size() - 1}) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    TQuboBaseList loaded(nullptr, 8, 8);
    testkit::InstallTestFactory(loaded);
    EXPECT_THROW(LoadScene(loaded, bytes, kVersion), FormatError) << cut;
  }
  // A huge scene size or child count is refused before anything is allocated.
  std::vector<uint8_t> huge = good;
  huge[0] = 0xFF, huge[1] = 0xFF, huge[2] = 0xFF, huge[3] = 0x7F;
  TQuboBaseList loaded(nullptr, 8, 8);
  EXPECT_THROW(LoadScene(loaded, huge, kVersion), FormatError);
  std::vector<uint8_t> wide = good;  // 8192 x 8192: each side allowed, the area is not
  wide[0] = 0x00, wide[1] = 0x20, wide[2] = 0, wide[3] = 0;
  wide[4] = 0x00, wide[5] = 0x20, wide[6] = 0, wide[7] = 0;
  EXPECT_THROW(LoadScene(loaded, wide, kVersion), FormatError);
  std::vector<uint8_t> many = good;
  many[kindAt - 4] = 0xFF, many[kindAt - 3] = 0xFF, many[kindAt - 2] = 0xFF, many[kindAt - 1] = 0x7F;
  EXPECT_THROW(LoadScene(loaded, many, kVersion), FormatError);
}

// While a record is read, objects take its names without made-up ones and the bases gather no
// rectangles; once it is read, or has failed, both bases are dirty whole and the scene names
// and gathers as before.
TEST(SceneRecord, ALoadEndsWithBothBasesDirtyWholeAndTheSceneAsBefore) {
  TQuboBaseList scene(nullptr, 30, 20);
  testkit::InstallTestFactory(scene);
  auto* p = AddControl(scene, "p", 1, 2, 10, 10);
  AddControl(scene, "c", 1, 1, 3, 3, p);
  scene.New<TTestTimer>()->SetName("t");
  const std::vector<uint8_t> good = SaveScene(scene);
  for (size_t cut : {good.size(), good.size() - 1}) {
    TQuboBaseList loaded(nullptr, 30, 20);
    testkit::InstallTestFactory(loaded);
    try {
      LoadScene(loaded, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)), kVersion);
    } catch (const FormatError&) {
      EXPECT_LT(cut, good.size());
    }
    for (int b = 0; b < 2; ++b) {
      ASSERT_EQ(loaded.Base(b)->Dirty().Count(), 1) << cut;
      EXPECT_EQ(loaded.Base(b)->Dirty().Rect(0), (TRect{0, 0, 30, 20})) << cut;
      loaded.Base(b)->Dirty().Clear();
    }
    EXPECT_NE(loaded.FindObject("c"), nullptr) << cut;
    EXPECT_EQ(loaded.FindObject("object0"), nullptr) << cut;
    auto* later = AddControl(loaded, "later", 2, 3, 4, 5);
    later->Invalidate();
    EXPECT_EQ(loaded.FrontBase()->Dirty().Count(), 1) << cut;
    EXPECT_EQ(loaded.New<TTestTimer>()->Name(), "object0") << cut;
  }
}

TEST(SceneRecord, EveryDamagedByteLoadsOrFailsCleanly) {
  TQuboBaseList scene(nullptr, 30, 20);
  testkit::InstallTestFactory(scene);
  auto* p = AddControl(scene, "p", 1, 2, 10, 10);
  AddControl(scene, "c", 1, 1, 3, 3, p)->SetHandler(HS_MOUSEIN, "in.qsb");
  scene.New<TTestTimer>()->SetName("t");
  scene.RaiseEvent(*p, PR_ONIDLE, {"x"}, 0);
  scene.Events().Enqueue(p->Handle(), "h.qsb", {"1", "2"}, PR_ONMOUSEIN);
  const std::vector<uint8_t> good = SaveScene(scene);
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bytes = good;
      bytes[i] = value;
      TQuboBaseList loaded(nullptr, 8, 8);
      testkit::InstallTestFactory(loaded);
      try {
        LoadScene(loaded, bytes, kVersion);
      } catch (const QuboError&) {
        // a format error is the expected failure
      }
      // Whatever was read, the scene stays usable.
      loaded.DispatchInput(16);
      loaded.Tick();
    }
  }
}

}  // namespace
}  // namespace qubo
