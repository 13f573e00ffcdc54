// TextIns, TextClr, CallHist and ClrRead run by the engine reach a real message box, the
// histories and the read state through the scene's history link.

#include <gtest/gtest.h>

#include "components/historylink.h"
#include "components/mesbox.h"
#include "data/meshistory.h"
#include "enginerig.h"
#include "scene/readlist.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::Str;
using authoring::TPageBuilder;

// "あ", "い"
constexpr const char* A = "\x82\xA0";
constexpr const char* I = "\x82\xA2";

using Host = testkit::TTestPagesHost;

// The same pages for the message cache.
class PageSource : public TMesPageSource {
 public:
  explicit PageSource(Host& host) : host_(host) {}
  bool PageExists(const std::string& name) override { return host_.HasPage(name); }
  TPageRef ReadPage(const std::string& name) override {
    if (!host_.HasPage(name)) return nullptr;
    auto page = std::make_shared<TPage>();
    page->LoadFromBytes(name, host_.pages.at(name));
    return page;
  }

 private:
  Host& host_;
};

TEST(MessageBoxCommands, TextInsWaitsForTheBoxAndCallHistShowsWhatItRecorded) {
  TComponentScene scene(nullptr, 320, 240);
  scene.Services().histories = std::make_shared<TQuboHistoryFormatManager>();
  scene.Services().readList = std::make_shared<TQuboReadList>();
  scene.SetFrameElapsed(16);
  TParamCollection vars;
  TExprContext ctx;
  ctx.vars = &vars;
  Host host;
  host.scene = &scene;
  PageSource source(host);
  scene.Services().mesPages = &source;
  scene.Services().histories->SetPageSource(&source);
  TCallMan engine(host, ctx, &SceneCommands());
  engine.Stack().SetVars(&vars);
  TSceneHistoryLink link(scene);

  auto* box = scene.New<TQuboMes>();
  box->SetName("mes");
  box->SetParent(scene.FrontBase());
  box->SetBounds(0, 0, 200, 100);

  TPageBuilder b;
  b.Add(cmdTextIns, 0, {Str(std::string(A) + "<CLEAR>" + I), Expr("\"mes\""), Expr("1"), Expr("1"), Expr("")});
  b.Add(cmdTextClr, 0, {Expr("\"mes\"")});
  b.Add(cmdCallHist, 0, {Expr("\"mes\""), Expr("0"), Expr("5"), Expr(""), Expr("")});
  b.Add(cmdClrRead, 0, {});
  host.pages["t.qsb"] = b.Bytes();
  engine.Start("t.qsb");
  engine.Run();
  ASSERT_EQ(box->PageCount(), 2);
  EXPECT_EQ(box->ReadKey(), "t.qsb");
  EXPECT_EQ(box->ReadSub(), 0);
  for (int k = 0; k < 10; ++k) scene.Tick(), engine.Run();
  EXPECT_EQ(engine.Pc(), 0) << "TextIns waits while the box holds pages";
  EXPECT_TRUE(scene.Services().readList->IsRead("t.qsb", 0, 0));
  box->SetIndex(1);
  for (int k = 0; k < 10; ++k) scene.Tick();
  EXPECT_TRUE(scene.Services().readList->IsRead("t.qsb", 0, 1));
  box->ClearMessage();  // a handler clears the box: TextIns goes on, TextClr, CallHist
  engine.Run();
  EXPECT_EQ(scene.Services().histories->DefaultHistory().Count(), 2);
  EXPECT_EQ(box->RecordMode(), 2);
  ASSERT_EQ(box->PageCount(), 1);
  TPropValue v;
  box->GetPropValue(PR_TEXT, v);
  std::erase(v.s, '\0');  // the page break of the first page stays in its text as a code 0
  EXPECT_EQ(v.s, std::string(A) + I);
  EXPECT_EQ(scene.Services().readList->Count(), 0) << "ClrRead";
}

}  // namespace
}  // namespace qubo
