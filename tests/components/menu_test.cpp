// Menus: opening and closing by phase, the four life-cycle events, choosing with auto scrap
// and destruction after the closing events, every cancel path, the Menu and MenuClose
// commands over a real menu, and the records (round trip, older versions, damaged bytes).

#include <gtest/gtest.h>

#include <functional>

#include "components/menu.h"
#include "enginerig.h"
#include "script/expreval.h"
#include "support/record.h"
#include "support/stream.h"

namespace qubo {
namespace {

// Records in these tests load as the current save version unless a case names an older one.
constexpr int32_t kVersion = TParamCollection::kCurrentSaveVersion;

void SetInt(TQuboObject* o, TPropId id, int32_t v) {
  TPropValue p;
  p.type = PT_INT, p.i = v;
  o->SetPropValue(id, p);
}
void SetStr(TQuboObject* o, TPropId id, const std::string& v) {
  TPropValue p;
  p.type = PT_STR, p.s = v;
  o->SetPropValue(id, p);
}
void SetBool(TQuboObject* o, TPropId id, bool v) {
  TPropValue p;
  p.type = PT_BOOL, p.b = v;
  o->SetPropValue(id, p);
}
// Returns the integer member of whatever GetPropValue fills in, so it is meaningful only for
// integer properties.
int32_t GetInt(TQuboObject* o, TPropId id) {
  TPropValue p;
  o->GetPropValue(id, p);
  return p.i;
}

class MenuTest : public ::testing::Test {
 public:
  // Menus write the chosen string and index through the expression context, so it must point at
  // vars before any choice; each tick counts as 16 ms.
  MenuTest() : scene(nullptr, 320, 240) {
    context.vars = &vars;
    scene.Services().exprContext = &context;  // menus write @SelStr and @SelIndex here
    scene.SetFrameElapsed(16);
  }

  // A menu of three 10-pixel items, 20 pixels wide, with every life-cycle handler set.
  TQuboMenu* Make(int32_t delay = 0) {
    auto* m = scene.New<TQuboMenu>();
    m->SetName("menu");
    m->SetParent(scene.FrontBase());
    // Width and height start at 1; the menu measures itself from three rows at font height 10,
    // which tests see as an original height of 30.
    m->SetBounds(10, 10, 1, 1);
    SetInt(m, PR_FONTHEIGHT, 10);
    m->SetMarginX(10);
    m->SetText("A\r\nB\r\nC");
    m->SetRowCount(3);
    SetInt(m, PR_DELAY, delay);
    for (TPropId id : {PR_ONSELECT, PR_ONOPENING, PR_ONOPENED, PR_ONCLOSING, PR_ONCLOSED})
      SetStr(m, id, PropInfo(id).name);
    return m;
  }
  std::vector<std::string> Handlers() const {
    std::vector<std::string> out;
    // Events() is reached through a const_cast so this const helper can read the queue; only the
    // handler names are copied out.
    for (const TTimerData& e : const_cast<TComponentScene&>(scene).Events().Entries()) out.push_back(e.handler);
    return out;
  }
  int Count(const char* handler) const {
    const auto h = Handlers();
    return static_cast<int>(std::count(h.begin(), h.end(), handler));
  }
  // The menu open at its full height with the queue empty.
  TQuboMenu* MakeOpen() {
    TQuboMenu* m = Make();
    m->SetMenuState(MS_OPEN);
    // Opening at once queues the opening events; clearing them lets each test count only what it
    // causes.
    scene.Events().Entries().clear();
    return m;
  }
  // Seeds the globals with a sentinel choice so a test can see whether an action overwrote it.
  void SetChoice(const std::string& s, int32_t i) {
    vars.Globals().selStr = s;
    vars.Globals().selIndex = i;
  }

 public:
  TParamCollection vars;
  TExprContext context;
  TComponentScene scene;
};

TEST_F(MenuTest, DelayZeroReachesFullHeightOnTheThirdTick) {
  TQuboMenu* m = Make(0);
  // PropertiesApplied only enters the opening state; the first tick queues the opening event and
  // measures 30, the second still shows 0, and the third jumps to full height with phase 0 and the
  // opened event.
  m->PropertiesApplied();  // the Menu command's tick
  EXPECT_EQ(m->State(), MS_OPENING);
  scene.Tick();
  EXPECT_EQ(m->Height(), 0);
  EXPECT_EQ(Handlers(), std::vector<std::string>{"PR_ONOPENING"});
  EXPECT_EQ(GetInt(m, PR_ORIGHEIGHT), 30);
  scene.Tick();
  EXPECT_EQ(m->Height(), 0);
  scene.Tick();
  EXPECT_EQ(m->Height(), 30);
  EXPECT_EQ(m->MenuPhase(), 0);
  EXPECT_EQ(Handlers(), (std::vector<std::string>{"PR_ONOPENING", "PR_ONOPENED"}));
}

TEST_F(MenuTest, OpeningAndClosingAnimateTheHeight) {
  TQuboMenu* m = Make(100);
  m->SetMenuState(MS_OPENING);
  scene.Tick();
  scene.Tick();
  // After the two setup ticks t grows by 16 per tick and heights truncate: 30 x 16 / 100 = 4.8
  // gives 4, 30 x 32 / 100 = 9.6 gives 9, up to 30 x 96 / 100 = 28.8 giving 28; the seventh tick
  // passes the delay and stops at 30.
  const int32_t heights[] = {4, 9, 14, 19, 24, 28, 30};  // 16 ms steps of 30 x t / 100
  for (int32_t h : heights) {
    scene.Tick();
    EXPECT_EQ(m->Height(), h);
  }
  EXPECT_EQ(Count("PR_ONOPENED"), 1);
  // Closing starts in phase 200 and queues the closing event once; the first 16 ms step takes 4
  // pixels off, mirroring the opening, while the original height stays 30.
  m->CloseMenu();
  EXPECT_EQ(m->State(), MS_CLOSING);
  scene.Tick();  // phase 200
  EXPECT_TRUE(m->IsClosing());
  EXPECT_EQ(Count("PR_ONCLOSING"), 1);
  scene.Tick();
  EXPECT_EQ(m->Height(), 30 - 4);
  EXPECT_EQ(GetInt(m, PR_ORIGHEIGHT), 30);
}

TEST_F(MenuTest, LongDelaysAnimateWithoutOverflow) {
  TQuboMenu* m = Make(INT32_MAX);
  m->SetHeight(1);
  m->SetMenuState(MS_OPENING);
  scene.Tick();
  scene.Tick();
  // One tick of INT32_MAX ms reaches the delay in a single step.
  scene.SetFrameElapsed(INT32_MAX);
  scene.Tick();
  EXPECT_EQ(m->Height(), 30);  // t reached the delay
  m->CloseMenu();
  scene.SetFrameElapsed(2000000000);
  scene.Tick();
  scene.Tick();
  // 2000000000 x 30 does not fit in 32 bits, so the expected value is computed in 64: 6e10 /
  // 2147483647 is about 27.9, truncated to 27, leaving a height of 3.
  EXPECT_EQ(m->Height(), 30 - static_cast<int32_t>(int64_t{2000000000} * 30 / INT32_MAX));
}

TEST_F(MenuTest, AutoScrapChoiceClosesAndGoesAfterItsClosingEventsRan) {
  TQuboMenu* m = MakeOpen();
  SetBool(m, PR_AUTOSCRAP, true);
  m->SetHover(1);
  // Choosing writes "B" and 1 to the globals and the menu's index, queues the select event with
  // those two as arguments, and starts closing because auto scrap is set.
  m->SelectHovered();
  EXPECT_EQ(vars.Globals().selStr, "B");
  EXPECT_EQ(vars.Globals().selIndex, 1);
  EXPECT_EQ(GetInt(m, PR_INDEX), 1);
  EXPECT_TRUE(m->IsClosing());
  const auto& q = scene.Events().Entries();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].args, (std::vector<std::string>{"B", "1"}));
  scene.Tick();  // 300
  EXPECT_EQ(Handlers(), (std::vector<std::string>{"PR_ONSELECT", "PR_ONCLOSING", "PR_ONCLOSED"}));
  scene.Tick();  // 301
  scene.Tick();  // 302: both closing events still queued
  ASSERT_EQ(scene.FindObject("menu"), m);
  // The menu is destroyed only once its own events have left the queue: popping the select and
  // closing events still leaves closed queued, and only the tick after the last pop removes it.
  scene.Events().Entries().pop_front();
  scene.Events().Entries().pop_front();
  scene.Tick();  // PR_ONCLOSED still queued
  ASSERT_EQ(scene.FindObject("menu"), m);
  scene.Events().Entries().pop_front();
  scene.Tick();
  EXPECT_EQ(scene.FindObject("menu"), nullptr);
}

TEST_F(MenuTest, ChoosingByMouseAndByEnter) {
  TQuboMenu* m = MakeOpen();
  // Layout must run before hit testing so the press at (12, 25) lands on a row; press and release
  // are each dispatched separately.
  m->LayoutItems();
  scene.MouseMoveTo(12, 25);  // item 1
  scene.MouseButton(true, true);
  scene.DispatchInput(16);
  scene.MouseButton(true, false);
  scene.DispatchInput(16);
  EXPECT_EQ(vars.Globals().selStr, "B");
  EXPECT_EQ(Count("PR_ONSELECT"), 1);
  m->SetHandleKey(true);
  scene.SetFocus(m);
  // Down (40) and then Enter (13), each pushed and held for one dispatch, end on item 2.
  scene.Keys().SetDown(40, true), scene.Keys().Push(40);
  scene.DispatchInput(16);
  scene.Keys().SetDown(40, false);
  scene.Keys().SetDown(13, true), scene.Keys().Push(13);
  scene.DispatchInput(16);
  scene.Keys().SetDown(13, false);
  EXPECT_EQ(vars.Globals().selStr, "C");
  EXPECT_EQ(vars.Globals().selIndex, 2);
}

// Each way of cancelling leaves "" and -1 once and queues the closing events once.
TEST_F(MenuTest, EveryCancelClearsTheChoiceOnceAndClosesOnce) {
  // Each path is a function given the fixture and the menu, so it can either drive scene input or
  // call the menu directly.
  struct Path {
    const char* name;
    std::function<void(MenuTest&, TQuboMenu&)> cancel;
  } paths[] = {
      {"scene right click",
       [](MenuTest& t, TQuboMenu&) {
         t.scene.MouseMoveTo(300, 200);
         t.scene.MouseButton(false, true);
         t.scene.DispatchInput(16);
         t.scene.MouseButton(false, false);
         t.scene.DispatchInput(16);
       }},
      {"right down", [](MenuTest&, TQuboMenu& m) { m.RightDown(); }},
      {"right-click list", [](MenuTest&, TQuboMenu& m) { EXPECT_TRUE(m.RightClickScrap() || m.CloseUnderway()); }},
      {"escape",
       [](MenuTest& t, TQuboMenu& m) {
         m.SetHandleKey(true);
         t.scene.SetFocus(&m);
         t.scene.Keys().SetDown(27, true), t.scene.Keys().Push(27);
         t.scene.DispatchInput(16);
         t.scene.Keys().SetDown(27, false);
       }},
  };
  for (const Path& p : paths) {
    TQuboMenu* m = MakeOpen();
    // Right-click scrap must be on for these paths to cancel, and the sentinel choice shows
    // whether each path cleared it.
    SetBool(m, PR_RCLICKSCRAP, true);
    SetChoice("earlier", 4);
    p.cancel(*this, *m);
    EXPECT_EQ(vars.Globals().selStr, "") << p.name;
    EXPECT_EQ(vars.Globals().selIndex, -1) << p.name;
    // Three ticks carry the menu into its close, so the repeated cancel below finds it already
    // closing.
    for (int i = 0; i < 3; ++i) scene.Tick();
    // Once closing, further cancels and closes change nothing.
    SetChoice("later", 7);
    p.cancel(*this, *m);
    m->CloseMenu();
    for (int i = 0; i < 3; ++i) scene.Tick();
    EXPECT_EQ(vars.Globals().selStr, "later") << p.name;
    EXPECT_EQ(Count("PR_ONCLOSING"), 1) << p.name;
    EXPECT_EQ(Count("PR_ONCLOSED"), 1) << p.name;
    // Clearing the queue lets the next tick destroy the menu, which stays while its closing events
    // are queued.
    scene.Events().Entries().clear();
    scene.Tick();
    EXPECT_EQ(scene.FindObject("menu"), nullptr) << p.name;
  }
}

TEST_F(MenuTest, ARightClickAfterAChoiceKeepsTheChoice) {
  TQuboMenu* m = MakeOpen();
  SetBool(m, PR_AUTOSCRAP, true);
  SetBool(m, PR_RCLICKSCRAP, true);
  m->SetHover(2);
  m->SelectHovered();
  // After a choice the menu is already closing, so a right press neither reports a right-click
  // scrap nor clears the choice.
  m->RightDown();
  EXPECT_FALSE(m->RightClickScrap());
  EXPECT_EQ(vars.Globals().selStr, "C");
  EXPECT_EQ(vars.Globals().selIndex, 2);
}

TEST_F(MenuTest, WithoutRightClickScrapRightClicksAndEscapeDoNotClose) {
  TQuboMenu* m = MakeOpen();
  SetChoice("kept", 3);
  // Without right-click scrap, a right press and Escape leave the menu open and the choice
  // untouched.
  m->RightDown();
  m->SetHandleKey(true);
  scene.SetFocus(m);
  scene.Keys().SetDown(27, true), scene.Keys().Push(27);
  scene.DispatchInput(16);
  scene.Tick();
  EXPECT_FALSE(m->CloseUnderway());
  EXPECT_EQ(vars.Globals().selStr, "kept");
}

// Escape closes the menu and still reaches its key handler, as Enter does.
TEST_F(MenuTest, KeysThatChooseOrCloseStillRaiseTheKeyEvent) {
  // Escape (27) starts a close with no select event; Enter (13) queues a select without closing,
  // since auto scrap is off; both queue the key handler once.
  for (int32_t key : {27, 13}) {
    TQuboMenu* m = MakeOpen();
    SetBool(m, PR_RCLICKSCRAP, true);
    SetStr(m, PR_ONKEYREPEAT, "PR_ONKEYREPEAT");
    m->SetHover(0);
    scene.Events().Entries().clear();
    m->SetHandleKey(true);
    scene.SetFocus(m);
    scene.Keys().SetDown(key, true), scene.Keys().Push(key);
    scene.DispatchInput(16);
    scene.Keys().SetDown(key, false);
    EXPECT_EQ(Count("PR_ONKEYREPEAT"), 1) << key;
    EXPECT_EQ(m->CloseUnderway(), key == 27) << key;
    EXPECT_EQ(Count("PR_ONSELECT"), key == 13 ? 1 : 0) << key;
    scene.Events().Entries().clear();
    scene.Destroy(m);
  }
}

TEST_F(MenuTest, MenuStatesMapOpeningToOpenAndClosingToClosed) {
  TQuboMenu* m = Make();
  m->SetMenuState(MS_CLOSING);  // a new menu is closed: nothing
  EXPECT_EQ(m->State(), MS_CLOSED);
  EXPECT_EQ(m->MenuPhase(), 0);
  m->SetMenuState(MS_OPEN);
  EXPECT_EQ(Handlers(), (std::vector<std::string>{"PR_ONOPENING", "PR_ONOPENED"}));
  // Once open, MS_OPENING counts as open and changes nothing.
  m->SetMenuState(MS_OPENING);  // counted as open: nothing
  EXPECT_EQ(m->MenuPhase(), 0);
  // Setting closed directly drops the height to 0 and queues the closed event once.
  m->SetMenuState(MS_CLOSED);
  EXPECT_EQ(m->Height(), 0);
  EXPECT_EQ(Count("PR_ONCLOSED"), 1);
}

TEST_F(MenuTest, ANewMenuIsInTheRightClickList) {
  TQuboMenu* m = Make();
  EXPECT_EQ(m->State(), MS_CLOSED);
  SetBool(m, PR_RCLICKSCRAP, true);
  m->SetMenuState(MS_OPEN);
  // With right-click scrap on, a right press anywhere is taken by the open menu: it starts closing
  // and the scene records no right click.
  scene.MouseButton(false, true);
  scene.DispatchInput(16);
  EXPECT_TRUE(m->IsClosing());
  EXPECT_FALSE(scene.RightClicked());  // taken by the menu
}

// ---- The commands

using authoring::Expr;
using authoring::TPageBuilder;
using testkit::Props;

TEST_F(MenuTest, MenuCommandOpensARealMenuAndMenuCloseClosesIt) {
  TExprContext ctx;
  ctx.vars = &vars;
  testkit::TTestPagesHost host;
  host.scene = &scene;
  // The engine runs the page against the test scene, so the Menu command creates a real menu that
  // MenuClose then finds by name.
  TCallMan engine{host, ctx, &SceneCommands()};
  engine.Stack().SetVars(&vars);
  TPageBuilder b;
  b.Add(cmdMenu, 0,
        {Props(b, cmdMenu,
               {{PR_NAME, "\"m\""}, {PR_TEXT, "\"Yes\""}, {PR_FONTHEIGHT, "12"}, {PR_ONOPENED, "\"opened\""},
                {PR_ONCLOSED, "\"closed\""}})});
  b.Add(cmdMenuClose, 0, {Expr("\"m\"")});
  host.pages["t.qsb"] = b.Bytes();
  engine.Start("t.qsb");
  engine.Run();
  auto* m = dynamic_cast<TQuboMenu*>(scene.FindObject("m"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetKind(), LT_MENU);
  // After the page the menu sits at phase 200, and the following tick makes it report closing.
  EXPECT_EQ(m->State(), MS_CLOSING);  // opened, then closed by the next command
  EXPECT_EQ(m->MenuPhase(), 200);
  scene.Tick();
  EXPECT_TRUE(m->IsClosing());
}

// ---- Records

std::vector<uint8_t> Save(const TQuboObject& o) {
  TKoMemoryStream s;
  RecordWriter w(s);
  o.SaveToStream(w);
  return s.Bytes();
}

// Loads from a copy of the bytes at the given version; reader errors propagate to the caller.
void Load(TQuboObject& o, const std::vector<uint8_t>& bytes, int32_t version) {
  TKoMemoryStream s(bytes);
  RecordReader r(s);
  o.LoadFromStream(r, version);
}

TEST_F(MenuTest, AnOpenMenuMidScrollRoundTripsByteForByte) {
  TQuboMenu* m = MakeOpen();
  // The test expects this text of seven lines, the first empty and the last holding only 0x01, to
  // give five items.
  m->SetText("\r\nA\r\nB\r\nC\r\nD\r\nE\r\n\x01");
  m->SetRowCount(2);
  m->SetCheck(1, true);
  m->SetCheck(4, true);
  m->SetTopIndex(2);
  SetStr(m, PR_ONMAPIN, "in");
  SetStr(m, PR_ONIDLE, "idle");
  SetInt(m, PR_HOVERCOLOR, 0x102030);
  SetInt(m, PR_BORDERHALIGNC, HA_CENTER);
  SetInt(m, PR_BORDERVALIGNR, VA_BOTTOM);
  SetInt(m, PR_FONTHOVERCOLOR, 0x00FF00);
  SetInt(m, PR_FONTSHADOW, 2);
  SetBool(m, PR_RCLICKSCRAP, true);
  m->LayoutItems();
  const std::vector<uint8_t> bytes = Save(*m);

  auto* loaded = scene.New<TQuboMenu>();
  Load(*loaded, bytes, kVersion);
  // Re-saving the loaded menu must reproduce every byte, and the open state loads at full height.
  EXPECT_EQ(Save(*loaded), bytes);
  EXPECT_EQ(loaded->ItemCount(), 5);
  EXPECT_TRUE(loaded->GetCheck(1));
  EXPECT_TRUE(loaded->GetCheck(4));
  EXPECT_FALSE(loaded->GetCheck(0));
  EXPECT_EQ(loaded->TopIndex(), 2);
  EXPECT_EQ(loaded->State(), MS_OPEN);
  EXPECT_EQ(loaded->FullHeight(), loaded->Height());
  EXPECT_EQ(GetInt(loaded, PR_FONTHOVERCOLOR), 0x00FF00);
  EXPECT_EQ(GetInt(loaded, PR_BORDERVALIGNR), VA_BOTTOM);
}

TEST_F(MenuTest, TheSceneRecordMakesMenusOfTheirKind) {
  TQuboMenu* m = MakeOpen();
  m->SetCheck(2, true);
  TKoMemoryStream s;
  RecordWriter w(s);
  scene.SaveToStream(w);
  TComponentScene loaded(nullptr, 8, 8);
  TKoMemoryStream in(s.Bytes());
  RecordReader r(in);
  // Loading the whole scene record must recreate the menu as a menu, with its checks and items.
  loaded.LoadFromStream(r, kVersion);
  auto* lm = dynamic_cast<TQuboMenu*>(loaded.FindObject("menu"));
  ASSERT_NE(lm, nullptr);
  EXPECT_TRUE(lm->GetCheck(2));
  EXPECT_EQ(lm->GetItem(1), "B");
}

// A menu record as a given version wrote it, written field by field.
std::vector<uint8_t> OldRecord(int32_t version) {
  // Fields are written in read order with the same version gates, so one field out of step would
  // shift every later read.
  TKoMemoryStream s;
  RecordWriter w(s);
  // Object and control.
  w.String("old");
  w.I32(0);                                     // priority
  // Versions 103 and below have no sub-priority; 120 adds the tag and 130 four more integers.
  if (version > 103) w.I32(0);                  // sub-priority
  if (version >= 120) w.String("");             // tag
  w.I32(5), w.I32(6), w.I32(1), w.I32(1);       // left top width height
  w.I32(0), w.I32(0);                           // offsets
  w.U8(0);                                      // zoomed position
  if (version >= 130) w.I32(0), w.I32(0), w.I32(0), w.I32(0);
  if (version > 103) w.I32(0), w.I32(0), w.I32(0), w.I32(0), w.U8(0);
  w.U8(1);                                      // visible
  w.I32(-1);                                    // colour
  w.I32(0), w.I32(0), w.I32(1), w.I32(1);       // spare
  w.U8(IM_NONE);
  w.String("");                                 // cursor
  w.String("");                                 // mouse move
  if (version > 101) w.String("");              // mouse in
  for (int i = 0; i < 7; ++i) w.String("");
  if (version > 117) {
    w.U8(0);
    for (int i = 0; i < 5; ++i) w.String("");
  }
  w.I32(0);  // children
  // Two label lists.
  for (int list = 0; list < 2; ++list) {
    // Each label list carries a fixed 212-byte block, and versions after 121 append two more
    // integers.
    w.I32(3), w.I32(0), w.I32(255), w.I32(10);
    w.String("Pix");
    w.I32(list == 0 ? 0xFFFFFF : 0x0000FF), w.I32(0);
    w.U8(0);
    std::vector<uint8_t> block(212, 0);
    w.Bytes(block.data(), 212);
    if (version > 121) w.I32(0), w.I32(0);
  }
  w.String("One\r\nTwo\r\nThree");
  w.I32(2), w.I32(255), w.I32(3), w.I32(4), w.I32(1), w.I32(0x123456), w.I32(2);
  for (int c = 0; c < 9; ++c) {
    w.String("");
    w.U8(c == 4 ? HA_RIGHT : HA_LEFT), w.U8(VA_TOP);
  }
  w.String(""), w.String("");
  w.I32(1);                       // top index
  // Only versions below 104 carry this byte, and the reader must skip it so the alignment after it
  // still reads as centre.
  if (version < 104) w.U8(0xEE);  // the byte older records carry here
  w.U8(HA_CENTER);
  w.U8(0), w.U8(1), w.U8(1);  // check flags
  w.String("sel");
  w.U8(0);
  w.I32(2);  // index
  w.I32(0);  // phase
  // The idle handler exists after 130 and map in/out after 133, which is why 131 has idle while
  // 133 still has no map-in.
  if (version > 130) w.String("idle");
  if (version > 133) w.String("in"), w.String("out");
  // The menu.
  w.I32(250), w.I32(0x0000FF);
  w.U8(1), w.U8(0), w.U8(MS_OPEN);
  w.String("o1"), w.String("o2"), w.String("c1"), w.String("c2");
  return s.Bytes();
}

TEST_F(MenuTest, OlderRecordsReadWhatTheirVersionHas) {
  struct Case {
    int32_t version;
    const char* idle;
    const char* mapIn;
  } cases[] = {{103, "", ""}, {104, "", ""}, {130, "", ""}, {131, "idle", ""}, {133, "idle", ""}, {134, "idle", "in"}};
  // Versions 103 and 104 straddle the extra byte, 130 and 131 the idle handler, and 133 and 134
  // the map-in handler.
  for (const Case& c : cases) {
    auto* m = scene.New<TQuboMenu>();
    Load(*m, OldRecord(c.version), c.version);
    EXPECT_EQ(m->HAlign(), HA_CENTER) << c.version;
    EXPECT_EQ(m->ItemCount(), 3);
    EXPECT_FALSE(m->GetCheck(0));
    EXPECT_TRUE(m->GetCheck(2));
    EXPECT_EQ(m->TopIndex(), 1);
    EXPECT_EQ(m->FrameHAlign(4), HA_RIGHT);
    EXPECT_EQ(m->Index(), 2);
    EXPECT_EQ(m->Delay(), 250);
    EXPECT_TRUE(m->AutoScrap());
    EXPECT_EQ(m->State(), MS_OPEN);
    TPropValue v;
    m->GetPropValue(PR_ONIDLE, v);
    EXPECT_EQ(v.s, c.idle) << c.version;
    m->GetPropValue(PR_ONMAPIN, v);
    EXPECT_EQ(v.s, c.mapIn) << c.version;
    EXPECT_EQ(GetInt(m, PR_FONTHOVERCOLOR), 0x0000FF);
    // Measured after loading: 2 rows of 10 + line space 2 + border 2 + margins 2 x 4.
    EXPECT_EQ(m->Height(), 20 + 2 + 2 + 8);
    scene.Destroy(m);
  }
}

TEST_F(MenuTest, DamagedRecordsRaiseAClearError) {
  const std::vector<uint8_t> good = OldRecord(kVersion);
  // Every seventh prefix, starting with the empty one, must fail with FormatError.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    auto* m = scene.New<TQuboMenu>();
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(Load(*m, bytes, kVersion), FormatError) << cut;
    scene.Destroy(m);
  }
  // A text length far past the bytes that exist.
  std::vector<uint8_t> huge = good;
  const std::vector<uint8_t> text = {'O', 'n', 'e', '\r'};
  auto at = std::search(huge.begin(), huge.end(), text.begin(), text.end());
  ASSERT_NE(at, huge.end());
  // Relies on the text's length occupying the four bytes before it; 0xFF 0xFF 0xFF 0x7F read
  // little-endian is 2147483647, far past the record, and must raise rather than be read.
  at[-4] = 0xFF, at[-3] = 0xFF, at[-2] = 0xFF, at[-1] = 0x7F;
  auto* m = scene.New<TQuboMenu>();
  EXPECT_THROW(Load(*m, huge, kVersion), FormatError);
}

}  // namespace
}  // namespace qubo
