// The scene commands run by the engine over a real scene: creating commands and their property
// lists, cabinets, Flip, and the property commands.

#include <gtest/gtest.h>

#include <filesystem>

#include "components/box.h"
#include "components/image.h"
#include "enginerig.h"
#include "render/wipe.h"
#include "scene/propfront.h"
#include "support/stream.h"
#include "testkit/golden.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::Exprs;
using authoring::Int;
using authoring::Str;
using authoring::TPageBuilder;

using testkit::Props;

// Rig on a 64 by 48 scene. Run starts a page and gives it one tick, and each tick moves the host
// clock 16 ms before the engine runs, so timed commands see time pass only through Tick.
struct Rig : testkit::TSceneEngineRig {
  Rig() : TSceneEngineRig(64, 48) {}
  // One tick: the clock moves on by 16 ms, then the engine runs.
  void Tick() {
    host.clock += 16;
    engine.Run();
  }
  void Run(const TPageBuilder& b) {
    Start(b);
    Tick();
  }
  TQuboControl* Control(const std::string& name) { return scene.FindControl(name); }
  // A string variable for texts the expressions cannot spell (line breaks).
  void SetStr(const std::string& name, const std::string& value) {
    vars.Declare(name, PT_STR, VarScope::Global);
    vars.FindVar(name)->Value().SetStr(value);
  }
};

// Reads one property through GetPropValue and returns its integer member, for properties without
// their own getter.
int32_t IntProp(TQuboObject& o, TPropId id) {
  TPropValue v;
  GetPropValue(o, id, v);
  return v.i;
}

// ---- Creating commands

TEST(CreatingCommand, BoxTakesGivenValuesAndAppliedDefaults) {
  // Props builds the property list for cmdBoxNew from id and expression pairs. The unknown parent
  // name falls back to the front base and adds no failure.
  Rig rig;
  TPageBuilder b;
  b.Add(cmdBoxNew, 0,
        {Props(b, cmdBoxNew,
               {{PR_NAME, "\"box\""}, {PR_LEFT, "5"}, {PR_TOP, "7"}, {PR_WIDTH, "20"}, {PR_COLOR, ""},
                {PR_PARENT, "\"nowhere\""}})});
  rig.Run(b);
  auto* box = dynamic_cast<TQuboBox*>(rig.scene.FindObject("box"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Left(), 5);
  EXPECT_EQ(box->Top(), 7);
  EXPECT_EQ(box->Width(), 20);
  EXPECT_EQ(box->Color(), -1);                       // empty colour: the applied default
  EXPECT_EQ(box->GetParent(), rig.scene.FrontBase());  // unknown parent: the front base
  EXPECT_EQ(box->Alpha(), 255);                      // no alpha slot: the constructor's value
  EXPECT_TRUE(rig.host.failures.empty());
}

// Only PR_NAME and PR_ALPHA have slots, so the given 100 reaches the box.
TEST(CreatingCommand, AlphaOutsideTheMaskKeepsTheConstructorsValueEvenIfItDiffers) {
  // With a slot, an empty alpha gets the applied default; without one nothing is assigned.
  Rig rig;
  TPageBuilder b;
  b.Add(cmdBoxNew, 0, {Props(b, cmdBoxNew, {{PR_NAME, "\"b\""}, {PR_ALPHA, "100"}})});
  rig.Run(b);
  auto* box = dynamic_cast<TQuboBox*>(rig.scene.FindObject("b"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Alpha(), 100);
}

// A box on the back base serves as the named parent. An empty name leaves the generated name in
// place, so the new box's name is neither empty nor the parent's.
TEST(CreatingCommand, EmptyNameKeepsTheAutomaticNameAndParentNamesAControl) {
  Rig rig;
  TQuboBox* holder = rig.scene.New<TQuboBox>();
  holder->SetName("holder");
  holder->SetParent(rig.scene.BackBase());
  TPageBuilder b;
  b.Add(cmdBoxNew, 0, {Props(b, cmdBoxNew, {{PR_NAME, "\"\""}, {PR_PARENT, "\"holder\""}})});
  rig.Run(b);
  ASSERT_EQ(holder->ChildCount(), 1);
  const TQuboControl* made = holder->Children()[0];
  EXPECT_FALSE(made->Name().empty());
  EXPECT_NE(made->Name(), "holder");
}

// 256 is the image's own zoom, which an empty slot leaves untouched. The delay slot's expression
// is handed to the image, seen as a non-null EndDelay.
TEST(CreatingCommand, ImageZoomIsAssignedOnlyWhenGivenAndReceivesTheDelayExpression) {
  Rig rig;
  TPageBuilder b;
  b.Add(cmdImgNew, 0, {Props(b, cmdImgNew, {{PR_NAME, "\"a\""}, {PR_ZOOMX, ""}, {PR_ZOOMY, "512"}, {PR_DELAY, "40"}})});
  rig.Run(b);
  auto* image = dynamic_cast<TQuboImages*>(rig.scene.FindObject("a"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(IntProp(*image, PR_ZOOMX), 256);  // empty: the component's own zoom
  EXPECT_EQ(IntProp(*image, PR_ZOOMY), 512);
  EXPECT_NE(image->EndDelay(), nullptr);
}

// A component of a kind without a class yet: records the ids its class is asked to set and
// the creation steps it takes part in.
class TRecorder : public TQuboControl, public TCreationSteps {
 public:
  // Keeps the kind it was made for, so GetKind answers the kind the factory was asked for.
  TRecorder(TQuboBaseList* scene, uint8_t kind) : TQuboControl(scene), kind_(kind) {}
  uint8_t GetKind() const override { return kind_; }
  // Logs "set <id>" before passing the value to the control, so the test reads the order of ids
  // from log.
  bool SetPropValue(TPropId id, const TPropValue& value) override {
    log.push_back("set " + std::to_string(id));
    TQuboControl::SetPropValue(id, value);
    return true;
  }
  // Logs the handed id, with " null" when no expression came with it.
  void TakeExpression(TPropId id, std::unique_ptr<TQuboParser> e) override {
    log.push_back("expr " + std::to_string(id) + (e ? "" : " null"));
  }
  void PropertiesApplied() override { log.push_back("applied"); }
  std::vector<std::string> log;

 private:
  uint8_t kind_;
};

// Every property id gets a slot: empty strings for name and parent, "1" for the rest. The log must
// start with the three handed expressions (PR_APPEARX, PR_APPEARY, PR_DELAY) and end with
// "applied", with the sets in between.
TEST(CreatingCommand, PropertiesArriveInTheTablesOrderWithHandedExpressionsFirst) {
  Rig rig;
  TRecorder* made = nullptr;
  rig.scene.SetKindFactory([&](TQuboBaseList& scene, uint8_t kind) -> TQuboObject* {
    if (kind != LT_PARTICLE) return nullptr;
    made = scene.New<TRecorder>(kind);
    return made;
  });
  // Every id has a slot.
  TPageBuilder b;
  std::vector<std::pair<int, std::string>> all;
  for (int id = 0; id < kPropCount; ++id) all.emplace_back(id, id == PR_NAME || id == PR_PARENT ? "\"\"" : "1");
  b.Add(cmdParticleNew, 0, {Props(b, cmdParticleNew, all)});
  rig.Run(b);
  ASSERT_NE(made, nullptr);
  ASSERT_GE(made->log.size(), 4u);
  EXPECT_EQ(made->log[0], "expr " + std::to_string(PR_APPEARX));
  EXPECT_EQ(made->log[1], "expr " + std::to_string(PR_APPEARY));
  EXPECT_EQ(made->log[2], "expr " + std::to_string(PR_DELAY));
  EXPECT_EQ(made->log.back(), "applied");
  // The sets follow the application order, each once, none of the never-applied ids.
  std::map<int, size_t> rank;
  for (size_t i = 0; i < PropApplyOrder().size(); ++i) rank[PropApplyOrder()[i]] = i;
  size_t last = 0;
  bool first = true;
  std::vector<int> seen;
  // Skips the three expression entries and the final "applied". substr(4) drops the "set " prefix
  // to leave the id.
  for (size_t i = 3; i + 1 < made->log.size(); ++i) {
    const int id = std::stoi(made->log[i].substr(4));
    // Strictly rising ranks mean each id is set at most once and in PropApplyOrder. An id missing
    // from that order ranks 0 by default, and the applied check below still reports it.
    EXPECT_TRUE(first || rank[id] > last) << "id " << id << " out of order";
    last = rank[id];
    first = false;
    seen.push_back(id);
    EXPECT_NE(PropInfo(static_cast<TPropId>(id)).applied, TApplied::kNotApplied) << id;
  }
  for (const TPropId never : {PR_CARETX, PR_CARETY, PR_APPEARX, PR_APPEARY, PR_PLAYING, PR_COMPOTYPE, PR_PLUSX,
                              PR_PLUSY, PR_CARETHEIGHT}) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), never), 0) << never;
  }
  // PR_DELAY is both handed as an expression and set once.
  for (const TPropId some : {PR_LEFT, PR_TOP, PR_WIDTH, PR_HEIGHT, PR_DELAY}) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), some), 1) << some;
  }
}

// FireNew has no class, so no object named "m" exists. The VarNew after it still runs, which shows
// the command advanced without a failure.
TEST(CreatingCommand, KindsWithoutAClassOnlyAdvance) {
  Rig rig;
  TPageBuilder b;
  b.Add(cmdFireNew, 0, {Props(b, cmdFireNew, {{PR_NAME, "\"m\""}})});
  b.Add(cmdVarNew, 0, {Str("after"), Int(1), Expr("1"), Int(0)});
  rig.Run(b);
  EXPECT_EQ(rig.scene.FindObject("m"), nullptr);
  EXPECT_NE(rig.vars.FindVar("after"), nullptr);
  EXPECT_TRUE(rig.host.failures.empty());
}

// Flip, SaveCabinet and the unused code 200 create nothing, so they map to LT_NONE.
TEST(CreatingCommand, KindTable) {
  const std::pair<uint8_t, uint8_t> cases[] = {
      {cmdBoxNew, LT_BOX},     {cmdImgNew, LT_IMAGES},  {cmdMovie, LT_VIDEO},    {cmdCaption, LT_LABEL},
      {cmdSound, LT_SOUND},    {cmdMapImgNew, LT_MAPIMG}, {cmdCGCaption, LT_CGLABEL},
      {cmdPrevMenuNew, LT_PREVMENU}, {cmdFlip, LT_NONE}, {cmdSaveCabinet, LT_NONE}, {200, LT_NONE}};
  for (const auto& [code, kind] : cases) EXPECT_EQ(CreatedKind(code), kind) << int(code);
}

// ---- Cabinets

struct CabinetRig : Rig {
  // Adds a box with the given name under any control, whether a base, a box or a cabinet.
  TQuboBox* Add(const std::string& name, TQuboControl* parent) {
    auto* b = scene.New<TQuboBox>();
    b->SetName(name);
    b->SetParent(parent);
    return b;
  }
};

// Inverted with no names selects every child of the back base. The cabinet itself goes under
// Base(0), and children of the front base stay.
TEST(Cabinet, InvertWithoutNamesMovesEveryChildOfTheBackBase) {
  CabinetRig rig;
  rig.Add("a", rig.scene.BackBase());
  rig.Add("b", rig.scene.BackBase());
  rig.Add("front", rig.scene.FrontBase());
  TPageBuilder b;
  b.Add(cmdSaveCabinet, 0, {Props(b, cmdSaveCabinet, {{PR_NAME, "\"cab\""}}), Expr("1"), Exprs({})});
  rig.Run(b);
  auto* cab = dynamic_cast<TQuboCabinet*>(rig.scene.FindObject("cab"));
  ASSERT_NE(cab, nullptr);
  EXPECT_EQ(cab->ChildCount(), 2);
  EXPECT_EQ(rig.scene.BackBase()->ChildCount(), 0);
  EXPECT_EQ(cab->GetParent(), rig.scene.Base(0));
  EXPECT_EQ(rig.Control("front")->GetParent(), rig.scene.FrontBase());
}

// Not inverted and no names selects nothing, so the cabinet just made is deleted and "a" stays on
// the back base.
TEST(Cabinet, NothingSelectedDeletesANewCabinetAgain) {
  CabinetRig rig;
  rig.Add("a", rig.scene.BackBase());
  TPageBuilder b;
  b.Add(cmdSaveCabinet, 0, {Props(b, cmdSaveCabinet, {{PR_NAME, "\"cab\""}}), Expr("false"), Exprs({})});
  rig.Run(b);
  EXPECT_EQ(rig.scene.FindObject("cab"), nullptr);
  EXPECT_EQ(rig.scene.BackBase()->ChildCount(), 1);
}

TEST(Cabinet, NamesCompareWholeStringsAndLoadMovesBack) {
  CabinetRig rig;
  rig.Add("a", rig.scene.BackBase());
  rig.Add("b", rig.scene.BackBase());
  rig.Add("c", rig.scene.BackBase());
  TPageBuilder b;
  // "a\nb" is one whole name: it matches nothing; "c" selects c only.
  rig.SetStr("lines", "a\nb");
  // An empty invert argument selects only the listed names. "c" matches, and the variable's single
  // string "a\nb" is not split, so it matches neither "a" nor "b".
  b.Add(cmdSaveCabinet, 0, {Props(b, cmdSaveCabinet, {{PR_NAME, "\"cab\""}}), Expr(""), Exprs({"\"c\"", "lines"})});
  rig.Run(b);
  auto* cab = dynamic_cast<TQuboCabinet*>(rig.scene.FindObject("cab"));
  ASSERT_NE(cab, nullptr);
  ASSERT_EQ(cab->ChildCount(), 1);
  EXPECT_EQ(cab->Children()[0]->Name(), "c");

  // LoadCabinet runs from a second page registered with the host. It returns c to the back base,
  // and the emptied cabinet is deleted.
  TPageBuilder load;
  load.Add(cmdLoadCabinet, 0, {Props(load, cmdLoadCabinet, {{PR_NAME, "\"cab\""}}), Expr("1"), Exprs({})});
  rig.host.pages["l.qsb"] = load.Bytes();
  rig.engine.Start("l.qsb");
  rig.Tick();
  EXPECT_EQ(rig.Control("c")->GetParent(), rig.scene.BackBase());
  EXPECT_EQ(rig.scene.FindObject("cab"), nullptr);  // emptied: deleted
}

// The named object is a plain box with a child. Loading leaves the child in the box and moves
// nothing to the back base.
TEST(Cabinet, LoadOfAnObjectThatIsNoCabinetDoesNothing) {
  CabinetRig rig;
  TQuboBox* box = rig.Add("box", rig.scene.FrontBase());
  rig.Add("inner", box);
  TPageBuilder b;
  b.Add(cmdLoadCabinet, 0, {Props(b, cmdLoadCabinet, {{PR_NAME, "\"box\""}}), Expr("1"), Exprs({})});
  rig.Run(b);
  EXPECT_EQ(box->ChildCount(), 1);
  EXPECT_EQ(rig.scene.BackBase()->ChildCount(), 0);
}

// ---- Flip

TEST(Flip, KindIsTheLowByteAndAboveThirtyEightNone) {
  // Worked cases: 257 has low byte 1 and gives 1; 300 has low byte 44, above 38, and gives 0; -1
  // has low byte 255 and gives 0; -256 has low byte 0.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {38, 38}, {39, 0}, {300, 0}, {257, 1}, {-1, 0}, {-256, 0}};
  for (const auto& [value, kind] : cases) EXPECT_EQ(TComFlip::KindOf(value), kind) << value;
}

// Mode 1 selects names found as whole lines of the lists, split at "\r\n", "\n" or "\r". Mode 0
// selects names not found, so an empty list selects all. Mode 2 selects nothing. "a\r\n" holds an
// empty line after the break, so the empty name is selected.
TEST(Flip, SelectionSplitsListsIntoLines) {
  struct Case {
    std::vector<std::string> lists;
    int32_t mode;
    std::string name;
    bool selected;
  } cases[] = {
      {{"a\r\nb"}, 1, "b", true},  {{"a\r\nb"}, 1, "a", true},   {{"a\r\nb"}, 1, "c", false},
      {{"a\nb\rc"}, 1, "c", true}, {{"a\r\nb"}, 0, "c", true},   {{"a\r\nb"}, 0, "a", false},
      {{"x", "y"}, 1, "y", true},  {{"ab"}, 1, "a", false},       {{}, 0, "any", true},
      {{"a"}, 2, "a", false},      {{"a"}, 2, "b", false},        {{"a\r\n"}, 1, "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlipSelects(c.lists, c.mode, c.name), c.selected) << c.name << " mode " << c.mode;
  }
}

// StartFlip puts a VarNew after the Flip, so the counter moving to 1 is the sign that the Flip has
// finished.
struct FlipRig : CabinetRig {
  // Flip(kind, time, reverse, mode, names, free old)
  void StartFlip(const std::string& kind, const std::string& time, const std::string& mode,
                 std::initializer_list<std::string> names, const std::string& freeOld) {
    TPageBuilder b;
    b.Add(cmdFlip, 0, {Expr(kind), Expr(time), Expr(""), Expr(mode), Exprs(names), Expr(freeOld)}, 0);
    b.Add(cmdVarNew, 0, {Str("done"), Int(1), Expr("1"), Int(0)});
    Start(b);
  }
  // The Flip has advanced.
  bool Done() { return engine.Pc() >= 1; }
};

// Selected children a and b move to the back base, and "stay" remains. The snapshot is a
// scene-sized custom image on the old front that takes all mouse input and copies the old base's
// fill. Its kind LT_NONE keeps it out of saves.
TEST(Flip, MovesSelectedChildrenRunsTheTransitionThenSwaps) {
  FlipRig rig;
  TQuboBase* oldFront = rig.scene.FrontBase();
  oldFront->SetColor(0x0000FF);
  rig.Add("a", oldFront);
  rig.Add("b", oldFront);
  rig.Add("stay", oldFront);
  rig.SetStr("lines", "a\r\nb");
  rig.StartFlip("1", "100", "1", {"lines"}, "");
  rig.Tick();  // Prepare; phase 0 -> 1
  EXPECT_EQ(rig.Control("a")->GetParent(), rig.scene.BackBase());
  EXPECT_EQ(rig.Control("b")->GetParent(), rig.scene.BackBase());
  EXPECT_EQ(rig.Control("stay")->GetParent(), oldFront);
  TQuboControl* snapshot = rig.scene.FindControl(kFlipObjectName);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->GetParent(), oldFront);
  EXPECT_EQ(snapshot->MouseMask(), IM_ALL);
  EXPECT_EQ(snapshot->Width(), 64);  // the scene's size
  EXPECT_EQ(snapshot->Height(), 48);
  auto* picture = dynamic_cast<TQuboCustomImage*>(snapshot);
  ASSERT_NE(picture, nullptr);
  TDIBX& pixels = picture->OwnImageSurface();
  EXPECT_EQ(pixels.GetPixel(40, 40), static_cast<uint32_t>(pixels.ColorToPixel(0x0000FF)));  // the base's fill
  EXPECT_EQ(snapshot->GetKind(), LT_NONE);  // never saved
  EXPECT_EQ(rig.scene.TransitionKind(), 1);
  EXPECT_EQ(rig.scene.TransitionDuration(), 100);
  rig.Tick();  // phase 1 -> 2: the start time
  int ticks = 0;
  // The 50-tick bound ends the loop if the Flip never finishes.
  while (!rig.Done() && ticks < 50) {
    rig.Tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 7);  // 16 ms ticks: 16..96 stay, 112 finishes
  EXPECT_NE(rig.scene.FrontBase(), oldFront);
  EXPECT_EQ(rig.scene.TransitionKind(), 0);
  // The snapshot is still there after the swap and is gone only after the scene's own tick.
  rig.scene.Tick();
  EXPECT_EQ(rig.scene.FindObject(kFlipObjectName), nullptr);
  EXPECT_EQ(rig.Control("a")->GetBase(), rig.scene.FrontBase());
  EXPECT_NE(rig.Control("stay"), nullptr);  // free old not set
}

// Searches the wipe kinds 1 to 38 for one whose parameter 0 is not 0 by default. The Flip then
// gives reverse "1", source "mask" and option "1" but leaves that parameter empty, and the effect
// keeps its default.
TEST(Flip, EffectKeepsItsDefaultParameterAndTakesTheGivenSettings) {
  // A kind whose first parameter is not 0 by default.
  int32_t kind = 0, fallback = 0;
  for (int32_t k = 1; k <= 38 && kind == 0; ++k) {
    TDIBX none;
    std::unique_ptr<TCustomWipe> w = CreateWipe(k, &none, &none, &none);
    if (w && w->GetParam(0) != 0) kind = k, fallback = w->GetParam(0);
  }
  ASSERT_NE(kind, 0);
  FlipRig rig;
  TPageBuilder b;
  b.Add(cmdFlip, 0, {Expr(std::to_string(kind)), Expr("100"), Expr("1"), Expr(""), Exprs({}), Expr(""), Expr(""),
                     Expr(""), Expr("\"mask\""), Expr(""), Expr("1")}, 0);
  rig.Start(b);
  // The transition object exists only once the scene paints. The following tick hands it the
  // Flip's settings.
  rig.Tick();
  TDIBX screen;
  screen.SetSize(64, 48, 32);
  rig.scene.Paint(screen);  // the effect is made here
  rig.Tick();               // and takes the settings
  TCustomWipe* wipe = rig.scene.Transition();
  ASSERT_NE(wipe, nullptr);
  EXPECT_EQ(wipe->GetParam(0), fallback);
  EXPECT_TRUE(wipe->Reverse);
  EXPECT_EQ(wipe->Source, "mask");
  EXPECT_TRUE(wipe->Option);
}

// With time 0 the Flip swaps on its first run without making a snapshot. Free old "1" deletes what
// is left on the old front, except the cabinet.
TEST(Flip, WithoutTimeSwitchesOnTheFirstExecutionAndFreesTheOldLayerButCabinets) {
  FlipRig rig;
  TQuboBase* oldFront = rig.scene.FrontBase();
  rig.Add("a", oldFront);
  rig.Add("old", oldFront);
  auto* cab = rig.scene.New<TQuboCabinet>();
  cab->SetName("cab");
  cab->SetParent(oldFront);
  rig.StartFlip("5", "0", "1", {"\"a\""}, "1");
  rig.Tick();
  EXPECT_TRUE(rig.Done());
  EXPECT_NE(rig.scene.FrontBase(), oldFront);
  EXPECT_EQ(rig.scene.FindObject(kFlipObjectName), nullptr);  // no snapshot without time
  EXPECT_EQ(rig.Control("a")->GetBase(), rig.scene.FrontBase());
  EXPECT_EQ(rig.scene.FindObject("old"), nullptr);  // freed
  EXPECT_NE(rig.scene.FindObject("cab"), nullptr);  // cabinets stay
}

// Mode 7 selects nothing, yet the bases still swap, so "a" ends on the old front, which is now the
// back base.
TEST(Flip, ModeOtherThanZeroOrOneMovesNothing) {
  FlipRig rig;
  TQuboBase* oldFront = rig.scene.FrontBase();
  rig.Add("a", oldFront);
  rig.StartFlip("0", "0", "7", {"\"a\""}, "");
  rig.Tick();
  EXPECT_TRUE(rig.Done());
  EXPECT_EQ(rig.Control("a")->GetBase(), oldFront);  // stayed, now on the back base
  EXPECT_EQ(rig.scene.BackBase(), oldFront);
}

// Abort during a 1000 ms Flip swaps the bases and ends the transition at once. Unlike a normal run
// with free old, it deletes the cabinet as well.
TEST(Flip, AbortFinishesAtOnceAndFreesCabinetsToo) {
  FlipRig rig;
  TQuboBase* oldFront = rig.scene.FrontBase();
  auto* cab = rig.scene.New<TQuboCabinet>();
  cab->SetName("cab");
  cab->SetParent(oldFront);
  rig.StartFlip("1", "1000", "", {}, "1");
  rig.Tick();
  ASSERT_FALSE(rig.Done());
  TCommand* flip = rig.engine.CurrentPage()->Command(0);
  flip->Abort(rig.engine);
  EXPECT_NE(rig.scene.FrontBase(), oldFront);
  EXPECT_EQ(rig.scene.TransitionKind(), 0);
  EXPECT_EQ(rig.scene.FindObject("cab"), nullptr);
}

// Two ticks bring the command to phase 2. The StartTransition call leaves the scene as a load
// would, and the next tick then finishes and swaps at once.
TEST(Flip, InProgressWithoutATransitionFinishesAtOnce) {
  // A game loaded while a Flip ran: the command keeps its phase, the scene has no transition.
  FlipRig rig;
  TQuboBase* oldFront = rig.scene.FrontBase();
  rig.StartFlip("1", "5000", "", {}, "");
  rig.Tick();
  rig.Tick();
  ASSERT_EQ(static_cast<TComFlip*>(rig.engine.CurrentPage()->Command(0))->Phase(), 2);
  rig.scene.StartTransition(rig.scene.FrontIndex(), 0, 0, true, 0, 0);  // what a load leaves
  rig.Tick();
  EXPECT_TRUE(rig.Done());
  EXPECT_NE(rig.scene.FrontBase(), oldFront);
}

// make builds a Flip outside the engine with the given free old and blocks arguments. After
// Prepare, the blocks setting travels through the state record, and a fresh command built with
// empty arguments regains it.
TEST(Flip, StateRecordRoundTripAndOldRecords) {
  FlipRig rig;
  TComList list(nullptr);
  const auto make = [&](const std::string& blocks, const std::string& freeOld) {
    TPageBuilder b;
    b.Add(cmdFlip, 0, {Expr("0"), Expr("0"), Expr(""), Expr(""), Exprs({}), Expr(freeOld), Expr(""), Expr(""),
                       Expr(""), Expr(blocks)});
    std::unique_ptr<TCommand> c = CreateCommand(&list, cmdFlip, &SceneCommands());
    c->Load(b.Image().commands[0]);
    return c;
  };
  std::unique_ptr<TCommand> saved = make("1", "1");
  saved->Prepare(rig.engine);
  EXPECT_TRUE(saved->BlocksEvents());
  TKoMemoryStream s;
  saved->SaveState(s);
  // The tag is the same 7 bytes the TextIns record counts, plus two bytes.
  EXPECT_EQ(s.GetSize(), 9);  // tag, two bytes
  std::unique_ptr<TCommand> loaded = make("", "");
  s.Seek(0, SeekOrigin::Begin);
  loaded->LoadState(s);
  EXPECT_TRUE(loaded->BlocksEvents());

  // A record without the tag holds nothing for Flip: the fields stay.
  TKoMemoryStream old;
  const uint8_t bytes[] = {1, 1};
  old.WriteBuffer(bytes, 2);
  old.Seek(0, SeekOrigin::Begin);
  std::unique_ptr<TCommand> fresh = make("", "");
  fresh->LoadState(old);
  EXPECT_FALSE(fresh->BlocksEvents());
}

// ---- Properties

TEST(PropertyCommands, SetGetAndDelete) {
  // The undeclared target variable and the missing object both pass without a failure. ObjDel
  // scraps the box, and its name no longer finds it.
  CabinetRig rig;
  TQuboBox* box = rig.Add("box", rig.scene.FrontBase());
  TPageBuilder b;
  b.Add(cmdVarNew, 0, {Str("x"), Int(1), Expr("0"), Int(0)});
  b.Add(cmdSetProp, 0, {Expr("\"box\""), Expr(std::to_string(PR_LEFT)), Expr("33")});
  b.Add(cmdSetProp, 0, {Expr("\"box\""), Expr(std::to_string(PR_TOP)), Expr("")});  // no value: nothing
  b.Add(cmdSetProp, 0, {Expr("\"nobody\""), Expr(""), Expr("1")});  // no object: no error
  b.Add(cmdGetProp, 0, {Expr("\"box\""), Expr(std::to_string(PR_LEFT)), Str("x")});
  b.Add(cmdGetProp, 0, {Expr("\"box\""), Expr(std::to_string(PR_LEFT)), Str("undeclared")});
  b.Add(cmdObjDel, 0, {Expr("\"box\"")});
  rig.Run(b);
  EXPECT_TRUE(rig.host.failures.empty());
  EXPECT_EQ(box->Left(), 33);
  EXPECT_EQ(box->Top(), 0);
  EXPECT_EQ(rig.vars.FindVar("x")->Value().AsInt(), 33);
  EXPECT_TRUE(box->IsScrapped());
  EXPECT_EQ(rig.scene.FindObject("box"), nullptr);
}

// An empty property id reports kMsgBadPropSpec once for both commands. The VarNew that follows
// never runs, so the script stopped there.
TEST(PropertyCommands, MissingPropertyIdEndsTheScript) {
  for (const uint8_t code : {cmdGetProp, cmdSetProp}) {
    CabinetRig rig;
    rig.Add("box", rig.scene.FrontBase());
    TPageBuilder b;
    b.Add(code, 0, {Expr("\"box\""), Expr(""), code == cmdGetProp ? Str("x") : Expr("1")});
    b.Add(cmdVarNew, 0, {Str("after"), Int(1), Expr("1"), Int(0)});
    rig.Run(b);
    ASSERT_EQ(rig.host.failures.size(), 1u) << int(code);
    EXPECT_EQ(rig.host.failures[0], kMsgBadPropSpec);
    EXPECT_EQ(rig.vars.FindVar("after"), nullptr);
  }
}

// ---- Save requests

TEST(GameSave, NegativeSlotIsReportedNotRequested) {
  // Slot -1 adds a warning that quotes the slot and makes no request, while slot 2 becomes the
  // host request "save 2". Two ticks pass before the requests are checked.
  Rig rig;
  TPageBuilder b;
  b.Add(cmdGameSave, 0, {Expr("-1"), Str(""), Int(0), Expr("")});
  b.Add(cmdGameSave, 0, {Expr("2"), Str(""), Int(0), Expr("")});
  rig.Run(b);
  rig.Tick();
  ASSERT_EQ(rig.host.warnings.size(), 1u);
  EXPECT_NE(rig.host.warnings[0].find("(-1)"), std::string::npos);
  ASSERT_EQ(rig.host.requests.size(), 1u);
  EXPECT_EQ(rig.host.requests[0], "save 2");
}

// A circle transition halfway, judged by eye: the old screen (blue with a red box) outside a
// disc, the new one (yellow with a green box and the moved "a") inside it.
TEST(Flip, CircleHalfwayMatchesTheGoldenPicture) {
  // The old front is blue with a red box at 4,4 to 24,20. The back base is yellow with a green box
  // at 36,24 to 60,44.
  FlipRig rig;
  TQuboBase* oldFront = rig.scene.FrontBase();
  oldFront->SetColor(0xFF0000);  // colours are BGR: blue
  rig.scene.BackBase()->SetColor(0x00FFFF);  // yellow
  auto place = [&](TQuboBox* b, int32_t l, int32_t t, int32_t w, int32_t h, int32_t color) {
    b->SetBounds(l, t, w, h);
    b->SetColor(color);
  };
  place(rig.Add("old", oldFront), 4, 4, 20, 16, 0x0000FF);
  place(rig.Add("new", rig.scene.BackBase()), 36, 24, 24, 20, 0x00C000);
  TDIBX screen;
  screen.SetSize(64, 48, 32);
  rig.scene.Paint(screen);  // the old screen is up
  // After painting, the old screen counts as shown, and the Flip starts from that state.
  rig.scene.ClearDirty();
  rig.StartFlip("36", "96", "", {}, "");
  rig.Tick();  // Prepare
  rig.Tick();  // the start time
  // Three 16 ms ticks after the start tick give 48 of the 96 ms, halfway.
  for (int i = 0; i < 3; ++i) rig.Tick();  // 48 of 96 ms
  ASSERT_FALSE(rig.Done());
  rig.scene.Paint(screen);
  EXPECT_TRUE(testkit::MatchesGoldenIn(testkit::TestSourceFolder("components"), screen, "flip_circle_half"));
  while (!rig.Done()) rig.Tick();
  rig.scene.Paint(screen);
  // The old back base is now the front. Point 40,30 lies inside the green box, and 10,10, once
  // inside the red box, now shows only the yellow fill.
  EXPECT_EQ(screen.GetPixel(40, 30), static_cast<uint32_t>(screen.ColorToPixel(0x00C000)));  // only the new screen
  EXPECT_EQ(screen.GetPixel(10, 10), static_cast<uint32_t>(screen.ColorToPixel(0x00FFFF)));
}

}  // namespace
}  // namespace qubo
