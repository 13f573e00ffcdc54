// The message box: its timeline of events and reveal, read marks, links, paging with the
// history and the read state, drawing, and its record with the rebuild after a load.

#include <gtest/gtest.h>

#include <map>

#include "authoring/pagebuilder.h"
#include "components/historylink.h"
#include "components/kinds.h"
#include "components/mesbox.h"
#include "data/meshistory.h"
#include "platform/headless.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "scene/classsupport.h"
#include "scene/propfront.h"
#include "scene/readlist.h"
#include "scene/scenekit.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/stream.h"

namespace qubo {
namespace {

using authoring::TPageBuilder;

// "あ", "い", "う"
constexpr const char* A = "\x82\xA0";
constexpr const char* I = "\x82\xA2";
constexpr const char* U = "\x82\xA4";

std::string S(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}
std::string Kana(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += A;
  return s;
}

// Script pages made of TextIns commands, one per text.
class FakePages : public TMesPageSource {
 public:
  void Put(const std::string& name, const std::vector<std::string>& texts) {
    TPageBuilder b;
    for (const std::string& t : texts) b.Add(cmdTextIns, 0, {authoring::Str(t)});
    files[name] = b.Bytes();
  }
  bool PageExists(const std::string& name) override { return files.count(name) != 0; }
  TPageRef ReadPage(const std::string& name) override {
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    auto page = std::make_shared<TPage>();
    page->LoadFromBytes(name, it->second);
    return page;
  }
  std::map<std::string, std::vector<uint8_t>> files;
};

// A solid square image for <IMG SRC=img>.
class SquareFrames : public TWdImageFrames {
 public:
  SquareFrames() { frame.SetSize(10, 10, 32), frame.Clear(0x00FF00); }
  int32_t Width() const override { return 10; }
  int32_t Height() const override { return 10; }
  TCustomDIBX* Frame() override { return &frame; }
  TCustomDIBX* FrameMask() override { return nullptr; }
  TDIBX frame;
};
class SquareImages : public TWdImageSource {
 public:
  std::shared_ptr<TWdImageFrames> Open(const std::string& name) override {
    return name == "img" ? std::make_shared<SquareFrames>() : nullptr;
  }
};


// A scene with the histories, the read state and one message box "mes" at (10, 10), 200 x 100,
// 20-pixel square cells, 16 ms per tick.
struct Rig {
  FakePages pages;
  SquareImages images;
  std::unique_ptr<TQuboBaseList> scene;
  TQuboMes* box = nullptr;

  Rig() {
    MakeScene();
  }
  void MakeScene() {
    box = nullptr;
    scene = std::make_unique<TComponentScene>(nullptr, 320, 240);
    scene->Services().histories = std::make_shared<TQuboHistoryFormatManager>();
    scene->Services().histories->SetPageSource(&pages);
    scene->Services().readList = std::make_shared<TQuboReadList>();
    scene->Services().textImages = &images;
    scene->Services().mesPages = &pages;
    scene->SetFrameElapsed(16);
    box = static_cast<TQuboMes*>(CreateComponentKind(*scene, LT_MES));
    box->SetName("mes");
    box->SetParent(scene->FrontBase());
    box->SetBounds(10, 10, 200, 100);
    box->SetPropValue(PR_FONTHEIGHT, IntValue(20));
  }
  void Handlers() {
    box->SetPropValue(PR_ONPLAYSTART, StrValue("start.qsb"));
    box->SetPropValue(PR_ONPLAYING, StrValue("playing.qsb"));
    box->SetPropValue(PR_ONPLAYEND, StrValue("end.qsb"));
  }
  // What the TextIns command does with the box.
  void TextIns(const std::string& page, int32_t index, bool record = true) {
    box->SetRecordMark(false, {}, 0);
    box->ClearHistoryDisplay();
    if (record) box->SetRecordMark(true, page, index);
    box->SetMessageSource(page, index);
    box->ClearHistoryDisplay();
    box->LayoutText();
    if (box->TextPageCount() > 0) box->ShowTextPage(0);
  }
  // Ticks; each tick's events as "handler(args)" joined by " ", ticks joined by "|". The
  // queue is emptied after every tick, as if the handlers ran at once.
  std::string Run(int ticks, bool drain = true) {
    std::string out;
    for (int k = 0; k < ticks; ++k) {
      scene->Tick();
      if (k > 0) out += "|";
      bool first = true;
      for (const TTimerData& e : scene->Events().Entries()) {
        if (!first) out += " ";
        first = false;
        out += e.handler.substr(0, e.handler.find('.'));
        std::string args;
        for (size_t i = 0; i < e.args.size(); ++i) args += (i > 0 ? "," : "") + e.args[i];
        if (!e.args.empty()) out += "(" + args + ")";
      }
      if (drain) scene->Events().Clear();
    }
    return out;
  }
  std::string Events() const {
    std::string out;
    for (const TTimerData& e : scene->Events().Entries()) {
      std::string args;
      for (size_t i = 0; i < e.args.size(); ++i) args += (i > 0 ? "," : "") + e.args[i];
      out += (out.empty() ? "" : " ") + e.handler.substr(0, e.handler.find('.')) + "(" + args + ")";
    }
    return out;
  }
  TQuboNewHistory& History() { return scene->Services().histories->DefaultHistory(); }
  TQuboReadList& Read() { return *scene->Services().readList; }
  std::vector<uint8_t> SaveBox() {
    TKoMemoryStream s;
    RecordWriter w(s);
    box->SaveToStream(w);
    return s.Bytes();
  }
  // A fresh scene whose box is read from the record and rebuilt.
  void LoadBox(const std::vector<uint8_t>& bytes, int32_t version = 150) {
    MakeScene();
    TKoMemoryStream s(bytes);
    RecordReader r(s);
    box->LoadFromStream(r, version);
    EXPECT_EQ(s.Remaining(), 0);
    RestoreMessageBoxesAfterLoad(*scene);
  }
  std::vector<int32_t> Alphas() const {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < box->Document().Count(); ++i) v.push_back(box->Document().Glyph(i)->GetAlpha());
    return v;
  }
};

TEST(MessageBox, IsMadeFromItsKindAndAnswersItsProperties) {
  Rig rig;
  EXPECT_EQ(rig.box->GetKind(), LT_MES);
  EXPECT_TRUE(CheckClassSupport(*rig.box, "TQuboMes").empty());
  TPropValue v;
  rig.box->SetPropValue(PR_DELAY, IntValue(-5));
  ASSERT_TRUE(rig.box->GetPropValue(PR_DELAY, v));
  EXPECT_EQ(v.i, 0);  // negative fade times are stored as 0
  rig.box->SetPropValue(PR_FONTCHANGEABLED, BoolValue(false));
  rig.box->SetPropValue(PR_FONTNAME, StrValue("other"));
  rig.box->GetPropValue(PR_FONTNAME, v);
  EXPECT_NE(v.s, "other");  // the font is not changeable
  EXPECT_EQ(rig.box->Document().layoutWidth, 200);
  rig.box->SetWidth(150);
  EXPECT_EQ(rig.box->Document().layoutWidth, 150);
}

TEST(MessageBoxTimeline, PlayStartComesFirstAndTheRevealWaitsForTheQueue) {
  Rig rig;
  rig.Handlers();
  rig.box->SetPropValue(PR_TEXT, StrValue(S({A, I, U})));
  EXPECT_EQ(rig.Events(), "start(0)");  // queued before any character is revealed
  // The countdown tick, then two ticks the queued event holds the reveal.
  EXPECT_EQ(rig.Run(3, false), "start(0)|start(0)|start(0)");
  rig.scene->Events().Clear();
  // Reveal start (the page's own countdown), then one character per 50 ms of 16-ms ticks.
  EXPECT_EQ(rig.Run(9), S({"|playing(", A, ")||||playing(", I, ")|||playing(", U, ")"}));
  EXPECT_EQ(rig.Run(2), "end|");  // the end is reported once
  TPropValue v;
  rig.box->GetPropValue(PR_PLAYING, v);
  EXPECT_FALSE(v.b);
  rig.box->GetPropValue(PR_TEXT, v);
  EXPECT_EQ(v.s, S({A, I, U}));
}

TEST(MessageBoxTimeline, NotificationsGiveOneArgumentPerLine) {
  Rig rig;
  rig.box->SetPropValue(PR_ONNOTIFY, StrValue("note.qsb"));
  rig.box->SetPropValue(PR_TEXTDELAY, IntValue(0));
  rig.box->SetPropValue(PR_TEXT, StrValue(S({A, "<EVENT VALUE=a\\\\nb>", I})));
  EXPECT_EQ(rig.Run(5), "||note(a,b)||");
}

TEST(MessageBoxRead, ReadPagesPassOneUntilTheTextIsSetByScript) {
  Rig rig;
  rig.Handlers();
  rig.pages.Put("a.qsb", {Kana(3)});
  rig.TextIns("a.qsb", 0);
  EXPECT_EQ(rig.Events(), "start(0)");
  EXPECT_EQ(rig.Read().Pending().key, "a.qsb");
  rig.Run(20);
  EXPECT_TRUE(rig.Read().IsRead("a.qsb", 0, 0));
  rig.TextIns("a.qsb", 0);
  EXPECT_EQ(rig.Events(), "start(1)");
  // A text set through the property front switches read tracking off.
  rig.scene->Events().Clear();
  SetPropValue(*rig.box, PR_TEXT, StrValue(Kana(3)));
  EXPECT_FALSE(rig.box->ReadTracking());
  EXPECT_EQ(rig.Events(), "start(0)");
  // Without the record mark nothing is marked.
  rig.Read().Clear();
  rig.TextIns("a.qsb", 0, false);
  rig.Run(20);
  EXPECT_EQ(rig.Read().Count(), 0);
}

TEST(MessageBoxPaging, SetIndexCommitsTheLeftPageAndMarksTheNewOne) {
  Rig rig;
  rig.Handlers();
  rig.pages.Put("a.qsb", {"x", S({A, "<CLEAR>", I, "<CLEAR>", U})});
  rig.TextIns("a.qsb", 1);
  ASSERT_EQ(rig.box->PageCount(), 3);
  EXPECT_EQ(rig.History().Count(), 0);  // page 0 is pending
  rig.Run(20);
  rig.box->SetPropValue(PR_INDEX, IntValue(1));
  EXPECT_EQ(rig.Events(), "start(0)");
  EXPECT_EQ(rig.History().Count(), 1);
  EXPECT_EQ(rig.Read().Pending().page, 1);
  EXPECT_EQ(rig.Read().Pending().sub, 1);
  TPropValue v;
  rig.box->GetPropValue(PR_PLAYING, v);
  EXPECT_TRUE(v.b);  // not the last page
  // Invalid and unchanged indexes are ignored.
  rig.scene->Events().Clear();
  for (int32_t bad : {-1, 3, 1}) rig.box->SetIndex(bad);
  EXPECT_EQ(rig.Events(), "");
  EXPECT_EQ(rig.box->PageIndex(), 1);
}

TEST(MessageBoxLinks, ClickOnALinkRaisesItsTextAndParameterLines) {
  Rig rig;
  rig.box->SetPropValue(PR_ONLINK, StrValue("link.qsb"));
  rig.box->SetPropValue(PR_TEXTDELAY, IntValue(0));
  rig.box->SetPropValue(PR_TEXT, StrValue(S({A, "<A HREF=go\\\\nnext>", I, U, "</A>"})));
  TBaseMouse& mouse = rig.scene->FrontBase()->Mouse();
  mouse.x = 35, mouse.y = 15;  // on い
  rig.box->MouseMove();
  rig.box->LeftDown();
  EXPECT_EQ(rig.Events(), "") << "no hover while the page is being revealed";
  rig.Run(6);
  rig.box->MouseMove();
  rig.box->LeftDown();
  rig.box->LeftDown();  // one link event at a time
  EXPECT_EQ(rig.Events(), S({"link(", I, U, ",go,next)"}));
  rig.scene->Events().Clear();
  mouse.x = 15;  // on あ, no link
  rig.box->MouseMove();
  rig.box->LeftDown();
  EXPECT_EQ(rig.Events(), "");
}

TEST(MessageBoxLinks, CaptureLinkLetsClicksOutsideLinksThrough) {
  Rig rig;
  auto* below = testkit::AddControl(*rig.scene, "below", 0, 0, 300, 200);
  below->SetPriority(-1);
  rig.box->SetPropValue(PR_TEXTDELAY, IntValue(0));
  rig.box->SetPropValue(PR_TEXT, StrValue(S({A, "<A HREF=go>", I, "</A>"})));
  rig.Run(6);
  TQuboBase* base = rig.scene->FrontBase();
  EXPECT_EQ(base->HitTest(15, 15, kHitLeftClick), rig.box);
  rig.box->SetPropValue(PR_CAPTURELINK, BoolValue(true));
  EXPECT_EQ(base->HitTest(15, 15, kHitLeftClick), below);  // あ: no link
  EXPECT_EQ(base->HitTest(35, 15, kHitLeftClick), rig.box);
  EXPECT_EQ(base->HitTest(150, 80, kHitLeftClick), below);
}

TEST(MessageBoxPaint, DrawsTheRevealedPageAtItsPositionInsideItsRectangle) {
  Rig rig;
  rig.box->SetBounds(10, 10, 15, 100);  // the image row is 10 wide; the box cuts nothing of it
  rig.box->SetPropValue(PR_TEXTDELAY, IntValue(0));
  rig.box->SetPropValue(PR_TEXT, StrValue("<IMG SRC=img>"));
  TDIBX screen;
  auto paint = [&] {
    screen.SetSize(64, 48, 32);
    screen.Clear(0);
    rig.scene->FrontBase()->Paint(screen);
  };
  paint();
  EXPECT_EQ(screen.GetPixel(12, 12), 0u) << "nothing before the reveal starts";
  rig.Run(4);
  paint();
  EXPECT_EQ(screen.GetPixel(10, 10), 0x00FF00u);
  EXPECT_EQ(screen.GetPixel(19, 19), 0x00FF00u);
  EXPECT_EQ(screen.GetPixel(20, 10), 0u);
  EXPECT_EQ(screen.GetPixel(9, 10), 0u);
  rig.box->SetVisible(false);
  paint();
  EXPECT_EQ(screen.GetPixel(12, 12), 0u);
}

TEST(MessageBoxTimeline, PauseHoldsTheRevealAndADeviceRestoreRevealsAgainSilently) {
  Rig rig;
  rig.Handlers();
  rig.box->SetPropValue(PR_TEXTDELAY, IntValue(0));
  rig.box->SetPropValue(PR_TEXT, StrValue(S({"<WAIT VALUE=-40>", A, I})));
  EXPECT_EQ(rig.Run(3), S({"start(0)||playing(", A, ")"}));  // countdown, reveal start, あ
  rig.box->SetPropValue(PR_TEXTPAUSED, BoolValue(true));
  EXPECT_EQ(rig.Run(6), "|||||");
  rig.box->SetPropValue(PR_TEXTPAUSED, BoolValue(false));
  EXPECT_EQ(rig.Run(3), S({"|playing(", I, ")|end"}));
  rig.box->ReleaseDevice();
  rig.box->RestoreDevice();
  EXPECT_EQ(rig.Run(3), S({"|playing(", A, ")|"})) << "no play-start, the page is revealed from its start";
}

// ---- Records and the rebuild after a load

TEST(MessageBoxRecord, RoundTripIsByteExactAndKeepsHandlersAndTheReadKey) {
  Rig rig;
  rig.Handlers();
  rig.box->SetPropValue(PR_ONIDLE, StrValue("idle.qsb"));
  rig.box->SetPropValue(PR_CAPTURELINK, BoolValue(true));
  rig.pages.Put("a.qsb", {S({A, I, "<CLEAR>", U})});
  rig.TextIns("a.qsb", 0);
  rig.Run(6);
  const std::vector<uint8_t> bytes = rig.SaveBox();
  rig.LoadBox(bytes);
  EXPECT_EQ(rig.SaveBox(), bytes);
  TPropValue v;
  rig.box->GetPropValue(PR_ONIDLE, v);
  EXPECT_EQ(v.s, "idle.qsb");
  EXPECT_EQ(rig.box->ReadKey(), "a.qsb");
  EXPECT_TRUE(rig.box->ReadTracking());
}

// A box record as a version-112 writer made it: no tag, film or key fields in the control
// part, no shadow-free font flag in the document, no block list, no build offset and no
// capture link. The text was set directly and fully revealed.
std::vector<uint8_t> OldBoxRecord() {
  TKoMemoryStream s;
  RecordWriter w(s);
  w.String("mes"), w.I32(0), w.I32(0);                                // name, priority, sub-priority
  w.I32(10), w.I32(10), w.I32(200), w.I32(100), w.I32(0), w.I32(0);  // rectangle, offsets
  w.Bool(false);                                                      // zoomed position
  w.I32(0), w.I32(0), w.I32(0), w.I32(0), w.Bool(false);              // clip, animation paused
  w.Bool(true), w.I32(0), w.I32(0), w.I32(0), w.I32(1), w.I32(1);     // visible, colour, spare
  w.U8(0), w.String("");                                              // mouse mask, cursor
  for (int h = 0; h < 9; ++h) w.String("");                           // mouse handlers
  w.I32(0);                                                           // children
  w.I32(10), w.I32(10), w.I32(20), w.String(""), w.I32(0), w.I32(100), w.I32(200), w.I32(3), w.I32(0);
  w.Bool(true), w.I32(0xFF0000), w.I32(0x008000), w.I32(1), w.I32(0x808080), w.I32(255), w.Bool(false);
  w.I32(0), w.I32(0), w.I32(256), w.Bool(false), w.I32(0), w.I32(0), w.I32(0);  // document settings
  w.I32(0);                                                           // message data: no segments
  w.Bool(false);                                                      // display option
  w.String(S({A, I}));                                                // text
  w.I32(0), w.I32(0), w.I32(7);                                       // page, scroll y, spare
  for (const char* h : {"", "", "", "", "start.qsb", "", "", ""}) w.String(h);
  w.Bool(false), w.Bool(false), w.I32(256);                           // paused, text paused, rate
  w.Bool(true), w.String("k.qsb"), w.I32(3);                          // read tracking, key, sub
  w.String("idle.qsb");                                               // idle handler
  w.I32(25);                                                          // saved pages
  w.I32(0), w.I32(1), w.I32(0), w.Bool(true), w.String(""), w.I32(255), w.I32(255);
  return s.Bytes();
}

TEST(MessageBoxRecord, Version112RecordRebuildsItsDirectText) {
  Rig rig;
  rig.LoadBox(OldBoxRecord(), 112);
  ASSERT_EQ(rig.box->PageCount(), 1);
  TPropValue v;
  rig.box->GetPropValue(PR_TEXT, v);
  EXPECT_EQ(v.s, S({A, I}));
  rig.box->GetPropValue(PR_ONIDLE, v);
  EXPECT_EQ(v.s, "idle.qsb");
  rig.box->GetPropValue(PR_CAPTURELINK, v);
  EXPECT_FALSE(v.b);
  EXPECT_EQ(rig.box->ReadKey(), "k.qsb");
  EXPECT_EQ(rig.box->ReadSub(), 3);
  EXPECT_EQ(rig.Alphas(), (std::vector<int32_t>{255, 255}));
  EXPECT_EQ(rig.Run(3), "idle|idle|idle") << "only idle events: the page ended before the save";
}

TEST(MessageBoxRecord, MidRevealLoadContinuesWhereTheSaveStopped) {
  Rig rig;
  rig.Handlers();
  rig.pages.Put("a.qsb", {Kana(6)});
  rig.TextIns("a.qsb", 0);
  rig.Run(7);  // two characters shown
  const std::vector<int32_t> alphas = rig.Alphas();
  ASSERT_EQ(alphas, (std::vector<int32_t>{255, 255, 0, 0, 0, 0}));
  rig.LoadBox(rig.SaveBox());
  EXPECT_EQ(rig.Alphas(), alphas);
  EXPECT_EQ(rig.Events(), "") << "the rebuild raises no play-start";
  // After the page's countdown the reveal goes on from the third character and ends once.
  EXPECT_EQ(rig.Run(3), S({"|playing(", A, ")|"}));
  std::string rest = rig.Run(20);
  EXPECT_EQ(rest.find("end"), rest.rfind("end"));
  EXPECT_NE(rest.find("end"), std::string::npos);
}

TEST(MessageBoxRecord, RemovedPageLeavesTheBoxEmpty) {
  Rig rig;
  rig.Handlers();
  rig.pages.Put("a.qsb", {Kana(3)});
  rig.TextIns("a.qsb", 0);
  rig.Run(5);
  const std::vector<uint8_t> bytes = rig.SaveBox();
  rig.pages.files.clear();
  rig.LoadBox(bytes);
  EXPECT_EQ(rig.box->PageCount(), 0);
  EXPECT_EQ(rig.box->PageIndex(), -1);
  TPropValue v;
  rig.box->GetPropValue(PR_TEXT, v);
  EXPECT_EQ(v.s, "");
  EXPECT_EQ(rig.Run(5), "||||");
}

TEST(MessageBoxRecord, RelaidPageIsShownWholeAndReportsItsEnd) {
  Rig rig;
  rig.Handlers();
  rig.pages.Put("a.qsb", {Kana(6)});
  rig.TextIns("a.qsb", 0);
  rig.Run(7);
  const std::vector<uint8_t> bytes = rig.SaveBox();
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"longer text", Kana(9)},
      {"shorter text", Kana(2)},
      {"more pages", S({Kana(3), "<CLEAR>", Kana(3)})},
  };
  for (const Case& c : cases) {
    rig.pages.Put("a.qsb", {c.text});
    rig.LoadBox(bytes);
    ASSERT_GE(rig.box->PageCount(), 1) << c.name;
    TWdPage* page = rig.box->CurrentPage();
    EXPECT_EQ(page->nextRow, page->ChildCount()) << c.name;
    for (int32_t i = 0; i < page->ChildCount(); ++i)
      for (int32_t k = 0; k < page->Row(i)->ChildCount(); ++k) EXPECT_EQ(page->Row(i)->Child(k)->GetAlpha(), 255);
    EXPECT_EQ(rig.Run(2), "end|") << c.name;
  }
}

TEST(MessageBoxRecord, DamagedRecordsRaiseFormatErrors) {
  Rig rig;
  rig.pages.Put("a.qsb", {Kana(3)});
  rig.TextIns("a.qsb", 0);
  rig.Run(5);
  const std::vector<uint8_t> bytes = rig.SaveBox();
  // The saved-pages byte count beyond the record.
  std::vector<uint8_t> big = bytes;
  const size_t countAt = big.size() - 4 - (17 + 4 * 3);
  big[countAt + 2] = 0x40;
  std::vector<std::vector<uint8_t>> hostile = {big};
  for (size_t cut : {size_t{5}, bytes.size() / 2, bytes.size() - 1}) hostile.emplace_back(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
  for (const auto& h : hostile) {
    rig.MakeScene();
    TKoMemoryStream s(h);
    RecordReader r(s);
    EXPECT_THROW(rig.box->LoadFromStream(r, 150), FormatError) << h.size();
  }
}

TEST(MessageBoxRecord, SavedPagesThatDoNotFitAreNeverReadPastTheirEnd) {
  Rig rig;
  rig.pages.Put("a.qsb", {Kana(4)});
  rig.TextIns("a.qsb", 0);
  rig.Run(6);
  std::vector<uint8_t> bytes = rig.SaveBox();
  // The pending-events count of the page record claims more bytes than the blob holds.
  const size_t recordAt = bytes.size() - (17 + 4 * 4);
  bytes[recordAt + 13] = 0xFF, bytes[recordAt + 14] = 0xFF;
  rig.LoadBox(bytes);
  ASSERT_NE(rig.box->CurrentPage(), nullptr);
  EXPECT_EQ(rig.box->CurrentPage()->nextRow, rig.box->CurrentPage()->ChildCount());
}

// ---- The history and read-state commands through the scene's link

TEST(MessageBoxHistory, CallHistAfterALoadShowsTheRecordedPages) {
  Rig rig;
  rig.pages.Put("a.qsb", {S({A, "<CLEAR>", I}), U});
  rig.TextIns("a.qsb", 0);
  rig.box->SetIndex(1);   // page 0 committed
  rig.TextIns("a.qsb", 1);  // page 1 of the first message committed
  rig.box->SetText({});   // the last message committed
  ASSERT_EQ(rig.History().Count(), 3);

  TKoMemoryStream hist;
  rig.scene->Services().histories->SaveToStream(hist);
  const std::vector<uint8_t> box = rig.SaveBox();
  rig.LoadBox(box);
  hist.SetPosition(0);
  rig.scene->Services().histories->LoadFromStream(hist, 150);

  std::vector<uint8_t> display;
  {
    TSceneHistoryLink link(*rig.scene);
    EXPECT_EQ(rig.scene->Services().historyLink, &link);
    EXPECT_EQ(link.FormatEntries(""), 3);
    EXPECT_EQ(link.FormatEntries("none"), -1);
    link.ShowEntries("", *rig.box, 1, 2);
    EXPECT_EQ(rig.box->RecordMode(), 2);
    EXPECT_EQ(rig.box->PageIndex(), 0);
    TPropValue v;
    rig.box->GetPropValue(PR_TEXT, v);
    EXPECT_EQ(v.s, S({I, U}));
    // A history display registers nothing when paged, also once saved and loaded again.
    rig.box->SetText({});
    EXPECT_EQ(rig.History().Count(), 3);
    link.ShowEntries("", *rig.box, 0, 3);
    display = rig.SaveBox();
  }
  // The link takes itself out of its scene's services as it goes.
  EXPECT_EQ(rig.scene->Services().historyLink, nullptr);
  hist.SetPosition(0);
  rig.LoadBox(display);  // into a new scene
  rig.scene->Services().histories->LoadFromStream(hist, 150);
  EXPECT_EQ(rig.box->RecordMode(), 2);
  EXPECT_TRUE(rig.box->ReadTracking());
  rig.box->SetIndex(rig.box->PageCount() - 1);
  rig.box->SetText({});
  EXPECT_EQ(rig.History().Count(), 3);
  TSceneHistoryLink link(*rig.scene);
  link.Uninstall();
  EXPECT_EQ(rig.scene->Services().historyLink, nullptr);
}

TEST(MessageBoxHistory, SegmentsOfPagesAMessageNoLongerHasAreSkipped) {
  Rig rig;
  rig.pages.Put("a.qsb", {S({A, "<CLEAR>", I, "<CLEAR>", U})});
  rig.TextIns("a.qsb", 0);
  rig.box->SetIndex(1);
  rig.box->SetIndex(2);
  rig.box->SetText({});
  ASSERT_EQ(rig.History().Count(), 3);
  rig.pages.Put("a.qsb", {A});  // the message was patched down to one page
  rig.box->MessageData().Cache().Clear();
  TSceneHistoryLink link(*rig.scene);
  EXPECT_NO_THROW(link.ShowEntries("", *rig.box, 0, 3));
  ASSERT_EQ(rig.box->PageCount(), 1);
  TPropValue v;
  rig.box->GetPropValue(PR_TEXT, v);
  EXPECT_EQ(v.s, A);
}

TEST(MessageBoxHistory, ClearCommandsAndFormatsReachTheServices) {
  Rig rig;
  rig.pages.Put("a.qsb", {Kana(2)});
  rig.TextIns("a.qsb", 0);
  rig.Run(10);
  rig.box->SetText({});
  ASSERT_EQ(rig.History().Count(), 1);
  ASSERT_EQ(rig.Read().Count(), 1);
  TSceneHistoryLink link(*rig.scene);
  link.ClearReadState();
  EXPECT_EQ(rig.Read().Count(), 0);
  link.ClearHistories();
  EXPECT_EQ(rig.History().Count(), 0);

  rig.box->SetPropValue(PR_LINESPACE, IntValue(4));
  link.SetFormat("wide", rig.box);
  const TQuboHistoryFormat* f = rig.scene->Services().histories->Find("wide");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->fontHeight, 20);
  EXPECT_EQ(f->width, 200);
  EXPECT_EQ(f->height, 100);
  EXPECT_EQ(f->lineSpace, 4);
  link.SetFormat("wide", nullptr);
  EXPECT_EQ(f->width, 0);
}

// The shown text goes to the transcript of the box's own scene, when it has one; a history
// display is not a message shown and writes nothing.
TEST(MessageBoxTranscript, ShownTextGoesToTheScenesSink) {
  struct Sink : platform::RunTranscript {
    std::vector<std::string> lines;
    void Write(std::string_view kind, std::string_view rest) override {
      lines.push_back(std::string(kind) + " " + std::string(rest));
    }
  };
  Sink sink, other;
  {
    Rig rig;
    rig.pages.Put("a.qsb", {Kana(2), Kana(3)});
    rig.TextIns("a.qsb", 0);  // the scene has no sink yet
    rig.scene->Services().transcript = &sink;
    rig.TextIns("a.qsb", 1);
    EXPECT_EQ(sink.lines, std::vector<std::string>{"text mes: " + Kana(3)});
    rig.Run(10);
    rig.box->SetText({});
    ASSERT_GE(rig.History().Count(), 1);
    TSceneHistoryLink link(*rig.scene);
    link.ShowEntries("", *rig.box, 0, 1);
    EXPECT_EQ(rig.box->RecordMode(), 2);
    EXPECT_EQ(sink.lines.size(), 1u);
  }
  Rig second;  // another scene writes to its own sink only
  second.scene->Services().transcript = &other;
  second.pages.Put("b.qsb", {Kana(1)});
  second.TextIns("b.qsb", 0);
  EXPECT_EQ(other.lines, std::vector<std::string>{"text mes: " + Kana(1)});
  EXPECT_EQ(sink.lines.size(), 1u);
}

}  // namespace
}  // namespace qubo
