// The object model: kinds, naming, sibling order, absolute positions, hit masks,
// invalidation and painting of children.

#include <gtest/gtest.h>

#include "render/dibx.h"
#include "scene/baselist.h"
#include "scenekit.h"

namespace qubo {
namespace {

using testkit::AddControl;
using testkit::TTestControl;
using testkit::TTestTimer;

TEST(SceneKinds, TableAndFactory) {
  // Kind names come from one table indexed by kind value.
  EXPECT_STREQ(KindName(LT_CABINET), "LT_CABINET");
  EXPECT_STREQ(KindName(12), "LT_MENU");
  EXPECT_STREQ(KindDisplayName(LT_BUTTON), "\x83\x7B\x83\x5E\x83\x93");  // ボタン
  // 28 is one past the cabinet kind (27) and -1 is below zero; both return null instead of reading
  // outside the table.
  EXPECT_EQ(KindName(28), nullptr);
  EXPECT_EQ(KindName(-1), nullptr);
  EXPECT_STREQ(InputMaskName(IM_LCLICK), "IM_LCLICK");

  // Each test builds its own 64x48 scene with a null owner, so no state is shared between tests.
  TQuboBaseList scene(nullptr, 64, 48);
  // Kinds without a class, and values above the table, make nothing; the byte is masked
  // with 0x7F first, so 0x80 | 27 is a cabinet.
  for (uint8_t kind : {0, 1, 10, 28, 127}) EXPECT_EQ(scene.CreateKind(kind), nullptr) << int(kind);
  TQuboObject* cab = scene.CreateKind(0x80 | LT_CABINET);
  ASSERT_NE(cab, nullptr);
  EXPECT_EQ(cab->GetKind(), LT_CABINET);
  // A cabinet made by the factory starts hidden.
  EXPECT_FALSE(cab->AsControl()->GetVisible());
  // LT_TIMER only produces objects once the test factory is installed on this scene.
  testkit::InstallTestFactory(scene);
  ASSERT_NE(scene.CreateKind(LT_TIMER), nullptr);
  EXPECT_EQ(scene.CreateKind(LT_TIMER)->GetKind(), LT_TIMER);
}

// ---- Naming

TEST(SceneNaming, ControlsGiveWayWithSuffixes) {
  // When a new control takes a name that another control holds, the holder is renamed. A trailing
  // "_N" with N of at least 2 that parses as a number is incremented until free; anything else
  // gets "_2" appended. For {"a_5","a_6"} the holder skips the taken a_6 and becomes a_7.
  struct Case {
    std::vector<std::string> existing;  // named in this order
    std::string newName;                // then a new control takes this name
    std::vector<std::string> after;     // names of the existing ones afterwards
  } cases[] = {
      {{"img"}, "img", {"img_2"}},
      {{"img", "img"}, "img", {"img_2", "img_3"}},  // the second "img" made the first img_2
      {{"a_1"}, "a_1", {"a_1_2"}},                  // a suffix below 2 does not count
      {{"a_5"}, "a_5", {"a_6"}},
      {{"a_5", "a_6"}, "a_5", {"a_7", "a_6"}},
      {{"b_99999999999"}, "b_99999999999", {"b_99999999999_2"}},  // too large for a number
      {{"c_2147483647"}, "c_2147483647", {"c_2147483648"}},
      {{"d_"}, "d_", {"d__2"}},
      {{"e_0x3"}, "e_0x3", {"e_0x3_2"}},
  };
  // Each case runs in a fresh scene, so earlier names cannot collide.
  for (const Case& c : cases) {
    TQuboBaseList scene(nullptr, 64, 48);
    std::vector<TQuboControl*> made;
    for (const std::string& n : c.existing) {
      made.push_back(scene.New<TTestControl>());
      made.back()->SetName(n);
    }
    TQuboControl* fresh = scene.New<TTestControl>();
    fresh->SetName(c.newName);
    // The newcomer always keeps the contested name exactly; only earlier holders move.
    EXPECT_EQ(fresh->Name(), c.newName);
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i]->Name(), c.after[i]) << c.newName << " #" << i;
    // Lookup by name returns the newcomer, not a renamed holder.
    EXPECT_EQ(scene.FindObject(c.newName), fresh);
  }
}

// The suffix scan must step over double-byte characters whole. Reading the trail byte as a
// separator would treat "_2" as a suffix and produce "_3"; instead "_2" is appended.
TEST(SceneNaming, UnderscoreAsTrailByteIsNoSuffixSeparator) {
  // 0x83 0x5F is one double-byte character whose trail byte is "_".
  const std::string name = "x\x83_2";
  TQuboBaseList scene(nullptr, 64, 48);
  auto* a = scene.New<TTestControl>();
  a->SetName(name);
  scene.New<TTestControl>()->SetName(name);
  EXPECT_EQ(a->Name(), name + "_2");
}

// Unlike controls, a component that loses its name is scrapped and its name cleared rather than
// renamed.
TEST(SceneNaming, ComponentTakingANameScrapsTheHolder) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* first = scene.New<TTestTimer>();
  first->SetName("t");
  auto* second = scene.New<TTestTimer>();
  second->SetName("t");
  EXPECT_TRUE(first->IsScrapped());
  EXPECT_EQ(first->Name(), "");
  EXPECT_EQ(scene.FindObject("t"), second);
  const TObjectHandle h = first->Handle();
  // A scrapped object still resolves by handle until Tick removes it.
  EXPECT_EQ(scene.Resolve(h), first);  // still there until the end of the tick
  scene.Tick();
  EXPECT_EQ(scene.Resolve(h), nullptr);
  EXPECT_EQ(scene.FindObject("t"), second);
}

// Automatic names are "objectN" with the lowest free N, compared case-sensitively.
TEST(SceneNaming, AutomaticNamesAndCase) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* upper = scene.New<TTestControl>();
  EXPECT_EQ(upper->Name(), "object0");
  upper->SetName("Object0");  // case-sensitive: does not block object0
  auto* taken = scene.New<TTestControl>();
  EXPECT_EQ(taken->Name(), "object0");
  taken->SetName("object1");
  // object0 became free when the second control was renamed to object1, so it is reused.
  EXPECT_EQ(scene.New<TTestControl>()->Name(), "object0");
  EXPECT_EQ(scene.New<TTestControl>()->Name(), "object2");  // object1 is taken
  EXPECT_EQ(scene.FindObject("OBJECT0"), nullptr);
}

// An empty name is never contested, so two controls can both hold "" without either being
// scrapped.
TEST(SceneNaming, EmptyNameIsNeverContestedAndScrapFreesTheName) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* a = scene.New<TTestControl>();
  auto* b = scene.New<TTestControl>();
  a->SetName("");
  b->SetName("");
  EXPECT_EQ(a->Name(), "");
  EXPECT_EQ(b->Name(), "");
  EXPECT_FALSE(a->IsScrapped());
  // Scrap and a new object of the same name in one tick.
  a->SetName("img");
  const TObjectHandle ha = a->Handle();
  a->Scrap();
  auto* c = scene.New<TTestControl>();
  // Scrapping releases the name at once, so c takes "img" in the same tick without a suffix.
  c->SetName("img");
  EXPECT_EQ(c->Name(), "img");
  EXPECT_EQ(scene.FindObject("img"), c);
  scene.Tick();
  EXPECT_EQ(scene.Resolve(ha), nullptr);
  EXPECT_EQ(scene.FindObject("img"), c);
}

TEST(SceneNaming, BaseNamesAndFlip) {
  TQuboBaseList scene(nullptr, 64, 48);
  TQuboBase* b0 = scene.Base(0);
  TQuboBase* b1 = scene.Base(1);
  // "" and "\x01" name the base playing each role, not a fixed base object.
  EXPECT_EQ(scene.FindObject(""), b0);
  EXPECT_EQ(scene.FindObject("\x01"), b1);
  // As the following lookups show, this transition swaps which base is in front.
  scene.StartTransition(1, 0, 0, true, 0, 0);
  EXPECT_EQ(scene.FindObject(""), b1);
  EXPECT_EQ(scene.FindObject("\x01" "BASE0"), b1);  // the front base, whichever it is
  EXPECT_EQ(scene.FindObject("\x01"), b0);
  EXPECT_EQ(scene.FindControl("\x01" "BASE0"), b0);  // literal for controls
  EXPECT_EQ(scene.FindControl("\x01" "BASE1"), b1);
  auto* timer = scene.New<TTestTimer>();
  timer->SetName("tm");
  EXPECT_EQ(scene.FindObject("tm"), timer);
  // FindControl skips non-control objects, so a timer's name finds nothing.
  EXPECT_EQ(scene.FindControl("tm"), nullptr);
}

// ---- Sibling order

std::vector<std::string> ChildNames(const TQuboControl& parent) {
  // Collects names in the parent's current sibling order, so order can be compared as a list.
  std::vector<std::string> out;
  for (const TQuboControl* c : parent.Children()) out.push_back(c->Name());
  return out;
}

TEST(SceneOrder, PriorityNameReservedAndFlipObject) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* b = AddControl(scene, "b", 0, 0, 1, 1);
  auto* a = AddControl(scene, "a", 0, 0, 1, 1);
  AddControl(scene, "c", 0, 0, 1, 1);
  // With equal keys, siblings are ordered by name.
  EXPECT_EQ(ChildNames(*scene.FrontBase()), (std::vector<std::string>{"a", "b", "c"}));
  // SetPriority resets the sub-priority to 0, so a sub-priority set earlier is lost.
  a->SetSubPriority(7);
  a->SetPriority(1);
  EXPECT_EQ(a->SubPriority(), 0);
  EXPECT_EQ(ChildNames(*scene.FrontBase()), (std::vector<std::string>{"b", "c", "a"}));
  // Whatever their priority, a name beginning with "\x01" sorts first and the flip object sorts
  // last.
  auto* flip = AddControl(scene, std::string(kFlipObjectName), 0, 0, 1, 1);
  auto* sys = AddControl(scene, "\x01sys", 0, 0, 1, 1);
  flip->SetPriority(-100);
  sys->SetPriority(100);
  EXPECT_EQ(ChildNames(*scene.FrontBase()),
            (std::vector<std::string>{"\x01sys", "b", "c", "a", std::string(kFlipObjectName)}));
  // Keys far apart in 32 bits: a byte or 32-bit difference would misorder them.
  b->SetPriority(INT32_MAX);
  b->SetSubPriority(INT32_MAX);
  a->SetPriority(INT32_MIN);
  EXPECT_EQ(ChildNames(*scene.FrontBase()),
            (std::vector<std::string>{"\x01sys", "a", "c", "b", std::string(kFlipObjectName)}));
}

// Copies marked as afterimages of m sort immediately before m, ignoring their own priority keys.
TEST(SceneOrder, AfterimageCopiesSitDirectlyBelowTheirSource) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* a = AddControl(scene, "a", 0, 0, 1, 1);
  auto* m = AddControl(scene, "m", 0, 0, 1, 1);
  AddControl(scene, "z", 0, 0, 1, 1);
  // Order values whose signed byte differences would not be transitive: 0x10, 0x90, 0x50.
  for (int32_t order : {0x110, 0x90, 0x50}) {
    auto* copy = AddControl(scene, "", 0, 0, 1, 1);
    copy->afterimageOf = m;
    copy->afterimageOrder = order;
    copy->SetPriority(-order);  // a copy's own keys do not count
    copy->SetName("copy" + std::to_string(order & 0xFF));
  }
  // The afterimage fields are assigned directly, without a setter, so the children are re-sorted
  // explicitly before the check.
  scene.FrontBase()->SortChildren();
  EXPECT_EQ(ChildNames(*scene.FrontBase()),
            (std::vector<std::string>{"a", "copy16", "copy80", "copy144", "m", "z"}));
  (void)a;
}

TEST(SceneOrder, ParentCycleIsIgnored) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* p = AddControl(scene, "p", 0, 0, 10, 10);
  auto* c = AddControl(scene, "c", 0, 0, 5, 5, p);
  auto* g = AddControl(scene, "g", 0, 0, 2, 2, c);
  // g is a grandchild of p, so this move and the self-parenting on the next line are both ignored.
  p->SetParent(g);
  p->SetParent(p);
  EXPECT_EQ(p->GetParent(), scene.FrontBase());
  EXPECT_TRUE(p->IsAncestorOf(g));
  // Moving to the other base removes g from c's children, and GetBase follows the new parent.
  g->SetParent(scene.BackBase());
  EXPECT_EQ(ChildNames(*c), std::vector<std::string>{});
  EXPECT_EQ(g->GetBase(), scene.BackBase());
  // Bases stay where they are: no parent, never scrapped.
  scene.FrontBase()->SetParent(p);
  scene.FrontBase()->Scrap();
  EXPECT_EQ(scene.FrontBase()->GetParent(), nullptr);
  EXPECT_FALSE(scene.FrontBase()->IsScrapped());
  EXPECT_EQ(scene.FrontBase()->Name(), kBase0Name);
}

// ---- Absolute positions

TEST(SceneGeometry, AbsolutePositionTable) {
  // Each case is worked as parent left + position − scaled offset. "pivot zoomed" gives 5 + 10 −
  // 4*512/256 = 7. A flip subtracts width − scaled offset − 1 instead: 20 − 8 − 1 = 11. The film
  // case uses filmX 3 unscaled in place of left: 5 + 3 = 8. "plus and scroll" gives 5 + 10 + 7 − 4
  // = 18. The last case computes in 64 bits and keeps the low 32.
  struct Case {
    const char* what;
    int32_t left, offset, width, zoom;
    bool flip, posZoomed, film;
    int32_t filmX, plus, parentLeft, parentScroll;
    int32_t expect;
  } cases[] = {
      {"plain", 10, 0, 20, 256, false, false, false, 0, 0, 5, 0, 15},
      {"pivot", 10, 4, 20, 256, false, false, false, 0, 0, 5, 0, 11},
      {"pivot zoomed", 10, 4, 20, 512, false, false, false, 0, 0, 5, 0, 7},
      {"pivot zoom truncates toward zero", 10, -3, 20, 128, false, false, false, 0, 0, 0, 0, 11},
      {"flipped", 10, 4, 20, 256, true, false, false, 0, 0, 5, 0, 15 - 15},
      {"flipped zoomed", 10, 4, 20, 512, true, false, false, 0, 0, 5, 0, 15 - (20 - 8 - 1)},
      {"position zoomed", 10, 0, 20, 512, false, true, false, 0, 0, 5, 0, 25},
      {"film replaces left", 10, 0, 20, 512, false, true, true, 3, 0, 5, 0, 8},
      {"plus and scroll", 10, 0, 20, 256, false, false, false, 0, 7, 5, 4, 18},
      {"extreme values wrap, never overflow", INT32_MAX, INT32_MIN, 1, 65536, false, true, false, 0, INT32_MAX, 0, 0,
       static_cast<int32_t>(static_cast<uint32_t>(int64_t{65536} * INT32_MAX / 256 - int64_t{65536} * INT32_MIN / 256 +
                                                  INT32_MAX))},
  };
  // Each case gets a fresh scene; the parent is 100x100 at (parentLeft, 0).
  for (const Case& c : cases) {
    TQuboBaseList scene(nullptr, 64, 48);
    auto* parent = AddControl(scene, "p", c.parentLeft, 0, 100, 100);
    parent->scrollX = c.parentScroll;
    auto* ctl = AddControl(scene, "c", c.left, 0, c.width, 10, parent);
    ctl->SetOffsetX(c.offset);
    ctl->zoomX = c.zoom;
    ctl->flipH = c.flip;
    ctl->SetPosZoomed(c.posZoomed);
    ctl->film = c.film;
    ctl->SetFilmPos(c.filmX, 0);
    ctl->SetPlusX(c.plus);
    EXPECT_EQ(ctl->GetAbsLeft(), c.expect) << c.what;
  }
  // The vertical axis takes top, zoom y, offset y, flip v, plus y and scroll y.
  TQuboBaseList scene(nullptr, 64, 48);
  auto* parent = AddControl(scene, "p", 0, 5, 100, 100);
  parent->scrollY = 2;
  parent->scrollX = 50;
  auto* ctl = AddControl(scene, "c", 0, 10, 10, 20, parent);
  ctl->SetOffsetY(4);
  ctl->zoomY = 512;
  ctl->flipV = true;
  ctl->SetPlusY(1);
  // 10 + 5 − 2 puts the top at 13. The flip subtracts 20 − 4*512/256 − 1 = 11, and plus adds 1,
  // giving 3.
  EXPECT_EQ(ctl->GetAbsTop(), 10 + 5 - 2 - (20 - 8 - 1) + 1);
  // The parent's horizontal scroll of 50 shifts the child's absolute left to −50.
  EXPECT_EQ(ctl->GetAbsLeft(), -50);
  // The bounds use the unzoomed size: right = −50 + 10 and bottom = 3 + 20.
  EXPECT_EQ(ctl->GetBounds(), (TRect{-50, 3, -40, 23}));
}

TEST(SceneGeometry, ZoomedPositionInParentSurfacePixels) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* parent = AddControl(scene, "p", 10, 20, 200, 100);
  parent->surfaceW = 100, parent->surfaceH = 50;  // drawn at twice its surface size
  parent->zoomX = parent->zoomY = 512;
  auto* c = AddControl(scene, "c", 30, 10, 8, 8, parent);
  c->surfaceW = c->surfaceH = 4;
  c->zoomX = c->zoomY = 512;
  c->SetPosZoomed(true);
  // r = 100 / 200 * 65536 = 32768: the own coordinate is doubled.
  EXPECT_EQ(c->GetAbsLeft(), parent->GetAbsLeft() + 60);
  EXPECT_EQ(c->GetAbsTop(), parent->GetAbsTop() + 20);
  // A zero-size parent cannot scale: the ordinary rule applies instead of a division by 0.
  parent->SetWidth(0);
  EXPECT_EQ(c->GetAbsLeft(), parent->GetAbsLeft() + 512 * 30 / 256);
}

// ---- Hit testing and painting

TEST(SceneHit, MasksByClickKind) {
  // Each mask bit removes the top control from one kind of hit, so the test falls through to the
  // control below. IM_CLICK blocks both clicks but not hover, and the value 200 blocks all three,
  // as IM_ALL does.
  struct Case {
    uint8_t mask;
    bool leftHit, rightHit, hoverHit;
  } cases[] = {
      {IM_NONE, true, true, true},    {IM_ALL, false, false, false}, {IM_CLICK, false, false, true},
      {IM_LCLICK, false, true, true}, {IM_RCLICK, true, false, true}, {200, false, false, false},
  };
  for (const Case& c : cases) {
    TQuboBaseList scene(nullptr, 64, 48);
    auto* below = AddControl(scene, "below", 0, 0, 20, 20);
    auto* top = AddControl(scene, "top", 0, 0, 10, 10);
    // The higher priority sorts top after below, and the later sibling is hit first.
    top->SetPriority(1);
    top->SetMouseMask(c.mask);
    TQuboBase& base = *scene.FrontBase();
    EXPECT_EQ(base.HitTest(5, 5, kHitLeftClick), c.leftHit ? top : below) << int(c.mask);
    EXPECT_EQ(base.HitTest(5, 5, kHitRightClick), c.rightHit ? top : below) << int(c.mask);
    EXPECT_EQ(base.HitTest(5, 5, kHitHover), c.hoverHit ? top : below) << int(c.mask);
  }
}

TEST(SceneHit, ChildOutsideItsParentIsNeitherHitNorDrawn) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* parent = AddControl(scene, "p", 0, 0, 10, 10);
  auto* inside = AddControl(scene, "in", 2, 2, 4, 4, parent);
  auto* outside = AddControl(scene, "out", 8, 8, 20, 20, parent);
  // Both children are filled white so that painted pixels can be checked.
  inside->fill = outside->fill = 0xFFFFFF;
  EXPECT_EQ(scene.FrontBase()->HitTest(21, 21, kHitHover), scene.FrontBase());
  // (9,9) lies in outside and inside the parent, so the visible part of outside is hit.
  EXPECT_EQ(scene.FrontBase()->HitTest(9, 9, kHitHover), outside);  // the part inside the parent
  EXPECT_EQ(scene.FrontBase()->HitTest(3, 3, kHitHover), inside);
  TDIBX screen;
  screen.SetSize(64, 48, 32);
  screen.Clear(0);
  // Everything is invalidated so that Paint redraws the whole base.
  scene.FrontBase()->InvalidateAll();
  scene.Paint(screen);
  // ColorToPixel converts the colour to the screen's pixel format for comparison.
  const uint32_t white = static_cast<uint32_t>(screen.ColorToPixel(0xFFFFFF));
  EXPECT_EQ(screen.GetPixel(3, 3), white);
  EXPECT_EQ(screen.GetPixel(9, 9), white);
  EXPECT_EQ(screen.GetPixel(10, 10), 0u);  // clipped to the parent's rectangle
  EXPECT_EQ(screen.GetPixel(21, 21), 0u);
  // A hidden control hides its children from the hit test.
  parent->SetVisible(false);
  EXPECT_EQ(scene.FrontBase()->HitTest(3, 3, kHitHover), scene.FrontBase());
}

TEST(ScenePaint, DirtyRectanglesAndEarlyReturningSetters) {
  TQuboBaseList scene(nullptr, 64, 48);
  TDIBX screen;
  screen.SetSize(64, 48, 32);
  scene.SetColor(0x0000FF);  // red background
  // The first paint and ClearDirty leave nothing pending, and clearing the screen to 0 means only
  // later repaints leave red.
  scene.Paint(screen);
  scene.ClearDirty();
  screen.Clear(0);
  auto* c = AddControl(scene, "c", 5, 6, 4, 3);
  // Discards the invalidation from adding the control, so only the setters below are counted.
  scene.ClearDirty();
  // Setters return early when the value is unchanged, so these add no dirty rectangles.
  c->SetLeft(5);  // unchanged: no repaint
  c->SetColor(c->Color());
  EXPECT_EQ(scene.FrontBase()->Dirty().Count(), 0);
  c->SetLeft(40);  // old and new rectangles
  ASSERT_EQ(scene.FrontBase()->Dirty().Count(), 2);
  // Rectangles exclude their right and bottom edges: 5 + 4 = 9 and 6 + 3 = 9.
  EXPECT_EQ(scene.FrontBase()->Dirty().Rect(0), (TRect{5, 6, 9, 9}));
  EXPECT_EQ(scene.FrontBase()->Dirty().Rect(1), (TRect{40, 6, 44, 9}));
  scene.Paint(screen);
  const uint32_t red = static_cast<uint32_t>(screen.ColorToPixel(0x0000FF));
  EXPECT_EQ(screen.GetPixel(5, 6), red);
  EXPECT_EQ(screen.GetPixel(43, 8), red);
  // Paint touches only dirty rectangles, so pixels just outside them keep the cleared 0.
  EXPECT_EQ(screen.GetPixel(4, 6), 0u);  // outside the dirty rectangles: untouched
  EXPECT_EQ(screen.GetPixel(44, 8), 0u);
  // The back base paints into its own surface, not onto the screen.
  scene.BackBase()->InvalidateAll();
  scene.ClearDirty();
  scene.BackBase()->InvalidateAll();
  screen.Clear(0);
  scene.Paint(screen);
  EXPECT_EQ(screen.GetPixel(0, 0), 0u);
  EXPECT_EQ(scene.BackBase()->OwnSurface().GetPixel(0, 0), red);
}

TEST(ScenePaint, InvalidationIsClippedToParentAndClip) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* parent = AddControl(scene, "p", 10, 10, 10, 10);
  auto* child = AddControl(scene, "c", 5, 5, 20, 20, parent);
  scene.ClearDirty();
  child->SetColor(1);
  ASSERT_GE(scene.FrontBase()->Dirty().Count(), 1);
  // The child covers 15..35 in absolute terms, and the parent's 10..20 clips it to {15,15,20,20}.
  EXPECT_EQ(scene.FrontBase()->Dirty().Rect(0), (TRect{15, 15, 20, 20}));
  scene.ClearDirty();
  child->SetClip(0, 0, 2, 2);
  scene.ClearDirty();
  child->SetColor(2);
  ASSERT_EQ(scene.FrontBase()->Dirty().Count(), 1);
  // The 2x2 clip at the child's origin narrows the rectangle further to 15..17.
  EXPECT_EQ(scene.FrontBase()->Dirty().Rect(0), (TRect{15, 15, 17, 17}));
  // A child entirely outside its parent invalidates nothing.
  child->SetClip(0, 0, 0, 0);
  // Left 100 places the child at 110, past the parent's right edge at 20.
  child->SetLeft(100);
  scene.ClearDirty();
  child->SetColor(3);
  EXPECT_EQ(scene.FrontBase()->Dirty().Count(), 0);
}

TEST(SceneProps, ControlAccessorsByIdAndUnsupportedIds) {
  TQuboBaseList scene(nullptr, 64, 48);
  auto* c = AddControl(scene, "c", 1, 2, 3, 4);
  TPropValue v;
  v.type = PT_STR;
  v.s = "page.qsb:lbl";
  // The handler property stores its string under the matching handler slot.
  EXPECT_TRUE(c->SetPropValue(PR_ONLBTNDOWN, v));
  EXPECT_EQ(c->Handler(HS_LBTNDOWN), "page.qsb:lbl");
  TPropValue out;
  EXPECT_TRUE(c->GetPropValue(PR_TOP, out));
  EXPECT_EQ(out.i, 2);
  EXPECT_TRUE(c->GetPropValue(PR_ONMOUSEIN, out));
  EXPECT_EQ(out.type, PT_STR);
  out = {};
  out.i = 77;
  // A failed get leaves the output untouched, as the 77 shows.
  EXPECT_FALSE(c->GetPropValue(PR_FONTNAME, out));  // not a control property
  EXPECT_EQ(out.i, 77);
  EXPECT_FALSE(c->SetPropValue(PR_SOURCE, v));
  TPropValue w;
  w.type = PT_INT;
  w.i = 320;
  // Setting the width on the list resizes the front base and the back base's surface.
  EXPECT_TRUE(scene.SetPropValue(PR_WIDTH, w));
  EXPECT_EQ(scene.FrontBase()->Width(), 320);
  EXPECT_EQ(scene.BackBase()->OwnSurface().Width(), 320);
  auto* timer = scene.New<TTestTimer>();
  // A timer is not a control, so it has no position properties.
  EXPECT_FALSE(timer->GetPropValue(PR_LEFT, out));
}

}  // namespace
}  // namespace qubo
