// The commands that drive message boxes, media, menus and the history through their links,
// with fake components and a fake history.

#include <gtest/gtest.h>

#include <limits>

#include "components/scenecommandlinks.h"
#include "enginerig.h"
#include "support/stream.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::Str;
using authoring::TPageBuilder;

// Fake message box that appends one word per link call to log, so a test can compare the exact
// order in which a command drives the box; pages is the page count the box reports.
class FakeBox : public TQuboControl, public TMessageBoxLink {
 public:
  using TQuboControl::TQuboControl;
  std::vector<std::string> log;
  int32_t pages = 0;
  void SetRecordMark(bool on, const std::string& page, int32_t index) override {
    log.push_back(on ? "record " + page + " " + std::to_string(index) : "record off");
  }
  void ClearHistoryDisplay() override { log.push_back("nohist"); }
  void SetMessageSource(const std::string& page, int32_t index) override {
    log.push_back("source " + page + " " + std::to_string(index));
  }
  void LayoutText() override {
    log.push_back("layout");
    // Laying out leaves two pages. TextIns keeps its program counter on itself while the box
    // reports pages, so a test sets pages to 0 to stand for every page having been read.
    pages = 2;
  }
  int32_t TextPageCount() const override { return pages; }
  void ShowTextPage(int32_t p) override { log.push_back("show " + std::to_string(p)); }
  void ClearMessage() override { log.push_back("clear"); }
  void SetDisplayOption(bool on) override { log.push_back(on ? "option on" : "option off"); }
};

// Fake media component with the source "bgm.ogg" and play state 1 by default. FadeOut logs the
// fade time and moves the state to 3, and StopPlayback and Restart only log. The MovieStop tests
// use state 2 for a stopped component.
class FakeMedia : public TQuboComponent, public TMediaLink {
 public:
  using TQuboComponent::TQuboComponent;
  std::string source = "bgm.ogg";
  int32_t state = 1;
  std::vector<std::string> log;
  std::string SourceName() const override { return source; }
  int32_t PlayState() const override { return state; }
  void FadeOut(int32_t ms) override {
    log.push_back("fade " + std::to_string(ms));
    state = 3;
  }
  void StopPlayback() override { log.push_back("stop"); }
  void Restart() override { log.push_back("restart"); }
};

// Fake history: formats maps a format name to its entry count and holds 10 entries for the empty
// name. FormatEntries answers -1 for any other name. ShowEntries logs the format, the box name and
// the window, so the empty format produces the double space in "show  mes 7 3".
class FakeHistory : public THistoryLink {
 public:
  std::map<std::string, int32_t> formats{{"", 10}};
  std::vector<std::string> log;
  void ClearHistories() override { log.push_back("clear"); }
  void ClearReadState() override { log.push_back("clearread"); }
  int32_t FormatEntries(const std::string& f) override {
    const auto it = formats.find(f);
    return it == formats.end() ? -1 : it->second;
  }
  void ShowEntries(const std::string& f, TQuboObject& box, int32_t first, int32_t count) override {
    log.push_back("show " + f + " " + box.Name() + " " + std::to_string(first) + " " + std::to_string(count));
  }
  void SetFormat(const std::string& f, TQuboObject* templ) override {
    log.push_back("format " + f + " " + (templ != nullptr ? templ->Name() : std::string("-")));
  }
};

// Scene engine rig on a 64 by 48 scene that registers the fake history as the scene's history
// link, so the history commands reach it.
struct Rig : testkit::TSceneEngineRig {
  FakeHistory history;
  Rig() : TSceneEngineRig(64, 48) { scene.Services().historyLink = &history; }
  template <class T>
  T* Add(const std::string& name) {
    T* o = scene.New<T>();
    o->SetName(name);
    // Only control types get a parent, on the front base. For other types the discarded branch
    // never calls SetParent, so components such as FakeMedia stay unparented.
    if constexpr (std::is_base_of_v<TQuboControl, T>) o->SetParent(scene.FrontBase());
    return o;
  }
};

// The log traces one TextIns: recording off, the history display cleared, recording and the
// message source set to the running page and command 0, layout, then page 0 shown. The program
// counter stays 0 until the box reports no pages.
TEST(TextIns, HandsTheBoxItsSourceAndWaitsWhileItHoldsPages) {
  Rig rig;
  FakeBox* box = rig.Add<FakeBox>("mes");
  TPageBuilder b;
  b.Add(cmdTextIns, 0, {Str("Hello"), Expr("\"mes\""), Expr("1"), Expr("1"), Expr("")});
  rig.Start(b);
  rig.engine.Run();
  const std::vector<std::string> expected = {"record off", "nohist", "record t.qsb 0", "source t.qsb 0",
                                             "nohist",     "layout", "show 0"};
  EXPECT_EQ(box->log, expected);
  EXPECT_EQ(rig.engine.Pc(), 0);
  rig.engine.Run();
  EXPECT_EQ(rig.engine.Pc(), 0);
  box->pages = 0;  // all pages read
  rig.engine.Run();
  EXPECT_EQ(rig.engine.Pc(), 1);
}

// The state record saves the target box by its name. A fresh command that never ran finds the box
// again by that name after LoadState, and it still blocks events and waits on the box's pages.
TEST(TextIns, StateRecordCarriesTheTargetByName) {
  Rig rig;
  FakeBox* box = rig.Add<FakeBox>("mes");
  TPageBuilder b;
  b.Add(cmdTextIns, 0, {Str("Hi"), Expr("\"mes\""), Expr(""), Expr("1"), Expr("1")});
  rig.Start(b);
  rig.engine.Run();
  TCommand* c = rig.engine.CurrentPage()->Command(0);
  EXPECT_TRUE(c->BlocksEvents());
  TKoMemoryStream s;
  c->SaveState(s);
  // tag, name "mes", wait, blocks
  EXPECT_EQ(s.GetSize(), 7 + 4 + 3 + 1 + 1);

  // The command is built outside the engine from the same compiled image and gets only the saved
  // state. It finds the box through the name in the record, not through the run that made it.
  TComList list(nullptr);
  std::unique_ptr<TCommand> fresh = CreateCommand(&list, cmdTextIns, &SceneCommands());
  fresh->Load(b.Image().commands[0]);
  s.Seek(0, SeekOrigin::Begin);
  fresh->LoadState(s);
  EXPECT_TRUE(fresh->BlocksEvents());
  TPageRef page;
  int32_t pc = 0;
  fresh->Execute(rig.engine, page, pc);
  EXPECT_EQ(pc, 0);  // found the box by name, still waiting
  box->pages = 0;
  fresh->Execute(rig.engine, page, pc);
  EXPECT_EQ(pc, 1);
}

// A fade of 0 stops the component at once and scraps it, so the command advances. A fade of 500
// only starts FadeOut and keeps the counter on that command until the component is scrapped. The
// host page entry for "bgm.ogg" makes the source present.
TEST(MovieStop, FadeZeroDeletesAtOnceFadeWaitsUntilGone) {
  Rig rig;
  FakeMedia* now = rig.Add<FakeMedia>("now");
  FakeMedia* slow = rig.Add<FakeMedia>("slow");
  rig.host.pages["bgm.ogg"] = {};
  TPageBuilder b;
  b.Add(cmdMovieStop, 0, {Expr("\"now\""), Expr("0"), Expr("1"), Expr("")});
  b.Add(cmdMovieStop, 0, {Expr("\"slow\""), Expr("500"), Expr("1"), Expr("")});
  rig.Start(b);
  rig.engine.Run();
  EXPECT_EQ(now->log, std::vector<std::string>{"stop"});
  EXPECT_TRUE(now->IsScrapped());
  EXPECT_EQ(slow->log, std::vector<std::string>{"fade 500"});
  EXPECT_EQ(rig.engine.Pc(), 1);  // waits for the fade
  rig.engine.Run();
  EXPECT_EQ(rig.engine.Pc(), 1);
  slow->Scrap();  // the fade ended
  rig.engine.Run();
  EXPECT_EQ(rig.engine.Pc(), 2);
}

// With fade 300 neither case touches the component. In one case the host has no page for its
// source. In the other the source exists but the state is 2. Both advance at once.
TEST(MovieStop, FadeOfAMissingSourceOrStoppedComponentDoesNotWait) {
  for (const bool missing : {true, false}) {
    Rig rig;
    FakeMedia* m = rig.Add<FakeMedia>("m");
    if (!missing) {
      rig.host.pages["bgm.ogg"] = {};
      m->state = 2;  // stopped
    }
    TPageBuilder b;
    b.Add(cmdMovieStop, 0, {Expr("\"m\""), Expr("300"), Expr("1"), Expr("")});
    rig.Start(b);
    rig.engine.Run();
    EXPECT_TRUE(m->log.empty());
    EXPECT_EQ(rig.engine.Pc(), 1) << missing;
  }
}

// HistoryWindow raises a negative first to 0 and cuts count so that first plus count stays within
// entries, summing in 64 bits. For example, 3 plus INT32_MAX would wrap in 32 bits, but here it
// yields 10 - 3 = 7.
TEST(CallHist, WindowIsClampedInSixtyFourBits) {
  struct Case {
    int32_t entries, first, count, wantFirst, wantCount;
  } cases[] = {
      {10, 0, 1, 0, 1},
      {10, -5, 3, 0, 3},
      {10, 8, 5, 8, 2},
      {10, 10, 1, 10, 0},
      {10, 3, std::numeric_limits<int32_t>::max(), 3, 7},  // first + count would wrap in 32 bits
      {10, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
       std::numeric_limits<int32_t>::max(), 10 - std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    int32_t first = c.first;
    EXPECT_EQ(HistoryWindow(c.entries, first, c.count), c.wantCount) << c.first << "+" << c.count;
    EXPECT_EQ(first, c.wantFirst);
  }
}

// Runs: window 7 with a huge count over the 10 entries of the empty format, shown as 7 3; a show
// with the unknown format "nope"; a show with an empty first; clearing the histories and the read
// state; and two format settings. Only one show reaches the history, and an unknown format raises
// no failure.
TEST(CallHist, ShowsTheWindowInTheBoxAndSkipsUnknownFormats) {
  Rig rig;
  FakeBox* box = rig.Add<FakeBox>("mes");
  TPageBuilder b;
  b.Add(cmdCallHist, 0, {Expr("\"mes\""), Expr("7"), Expr("2147483647"), Expr("1"), Expr("")});
  b.Add(cmdCallHist, 0, {Expr("\"mes\""), Expr("0"), Expr(""), Expr(""), Expr("\"nope\"")});
  b.Add(cmdCallHist, 0, {Expr("\"mes\""), Expr(""), Expr("3"), Expr(""), Expr("")});
  b.Add(cmdClrHist, 0, {});
  b.Add(cmdClrRead, 0, {});
  b.Add(cmdFormatHist, 0, {Expr("\"mes\""), Expr("\"f\"")});
  b.Add(cmdFormatHist, 0, {Expr("\"\""), Expr("\"g\"")});
  rig.Start(b);
  rig.engine.Run();
  const std::vector<std::string> expected = {"show  mes 7 3", "clear", "clearread", "format f mes", "format g -"};
  EXPECT_EQ(rig.history.log, expected);
  EXPECT_EQ(box->log, std::vector<std::string>{"option on"});
  EXPECT_TRUE(rig.host.failures.empty());
}

// Each link command acts only on an object with the matching link. TextClr aimed at the media
// "snd" changes nothing, yet the counter still reaches 4, past all four commands.
TEST(OtherLinks, TextClrMediaPlayMenuClose) {
  // Local menu control that counts its CloseMenu calls.
  struct FakeMenu : TQuboControl, TMenuLink {
    using TQuboControl::TQuboControl;
    int closes = 0;
    void CloseMenu() override { ++closes; }
  };
  Rig rig;
  FakeBox* box = rig.Add<FakeBox>("mes");
  FakeMedia* media = rig.Add<FakeMedia>("snd");
  FakeMenu* menu = rig.Add<FakeMenu>("menu");
  TPageBuilder b;
  b.Add(cmdTextClr, 0, {Expr("\"mes\"")});
  b.Add(cmdMediaPlay, 0, {Expr("\"snd\"")});
  b.Add(cmdMenuClose, 0, {Expr("\"menu\"")});
  b.Add(cmdTextClr, 0, {Expr("\"snd\"")});  // not a message box: nothing
  rig.Start(b);
  rig.engine.Run();
  EXPECT_EQ(box->log, std::vector<std::string>{"clear"});
  EXPECT_EQ(media->log, std::vector<std::string>{"restart"});
  EXPECT_EQ(menu->closes, 1);
  EXPECT_EQ(rig.engine.Pc(), 4);
}

class FakeMotion : public TQuboComponent, public TPropMotionLink {
 public:
  using TQuboComponent::TQuboComponent;
  std::vector<std::string> log;
  void SetMotionTarget(const std::string& n) override { log.push_back("target " + n); }
  void SetMotionProp(int32_t id) override { log.push_back("prop " + std::to_string(id)); }
  void SetMotionValue(Real v) override { log.push_back("value " + std::to_string(static_cast<int>(v * 10))); }
  void SetMotionDuration(int32_t ms) override { log.push_back("duration " + std::to_string(ms)); }
  void SetMotionCurve(int32_t c) override { log.push_back("curve " + std::to_string(c)); }
  void SetMotionPaused(bool on) override { log.push_back(on ? "paused" : "running"); }
};

// The factory builds a FakeMotion only for LT_PROPMOTION and keeps each one in made. The first
// command skips the empty curve. The second creates its object but sets nothing, not even its
// value of 1, because the property id is empty, and it reports kMsgBadPropSpec once.
TEST(PropMotion, SetsGivenFieldsAndRequiresAPropertyId) {
  Rig rig;
  std::vector<FakeMotion*> made;
  rig.scene.SetKindFactory([&](TQuboBaseList& scene, uint8_t kind) -> TQuboObject* {
    if (kind != LT_PROPMOTION) return nullptr;
    made.push_back(scene.New<FakeMotion>());
    return made.back();
  });
  TPageBuilder b;
  b.Add(cmdPropMotion, 0, {Expr("\"pm\""), Expr("\"img\""), Expr("3"), Expr("2.5"), Expr("400"), Expr(""), Expr("1")});
  b.Add(cmdPropMotion, 0, {Expr("\"\""), Expr(""), Expr(""), Expr("1"), Expr(""), Expr(""), Expr("")});
  rig.Start(b);
  rig.engine.Run();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->Name(), "pm");
  const std::vector<std::string> expected = {"target img", "prop 3", "value 25", "duration 400", "paused"};
  EXPECT_EQ(made[0]->log, expected);
  EXPECT_TRUE(made[1]->log.empty());  // stopped at the missing id
  ASSERT_EQ(rig.host.failures.size(), 1u);
  EXPECT_EQ(rig.host.failures[0], kMsgBadPropSpec);
}

}  // namespace
}  // namespace qubo
