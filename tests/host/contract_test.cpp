// The headless contract: scripted input reaches the scene at its tick, the transcript's lines
// and their ticks, screenshots and frame hashes of presented frames, how runs end and their
// exit codes, and an error escaping a tick ending the run visibly.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "authoring/pagebuilder.h"
#include "authoring/pagetext.h"
#include "authoring/projectwriter.h"
#include "host/gamehost.h"
#include "platform/frames.h"
#include "platform/headless.h"
#include "support/errors.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::Int;
using authoring::Str;
using authoring::TPageBuilder;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

struct Game {
  testkit::TempDir dir;
  TProjectFile project;
  host::THostOptions o;

  Game() {
    project.title = "t";
    project.startPage = "start.qsb";
    project.screenWidth = 64;
    project.screenHeight = 48;
    o.headless = true;
    o.transcriptFile = dir / "transcript.txt";
    o.statusLine = false;
    // The status record written at the end stays in the test's folder: games of the same
    // title in tests running at once would otherwise share the user's save folder.
    o.saveDir = dir / "saves";
  }
  void Page(const TPageBuilder& b) { testkit::WriteFileBytes(dir / "start.qsb", b.Bytes()); }
  void Write() {
    testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
    o.games = {dir.Path().string()};
  }
  int Run() {
    Write();
    testing::internal::CaptureStdout();
    const int rc = host::RunGame(o);
    testing::internal::GetCapturedStdout();
    return rc;
  }
  std::vector<std::string> Transcript() { return Lines(ReadText(o.transcriptFile)); }
};

TEST(HeadlessContract, TranscriptHasAlertsAtTheirTicksAndTheEndLast) {
  Game g;
  TPageBuilder start;
  start.Add(cmdCalc, 0, {Expr("Alert(\"a\")")});
  start.Add(cmdWait, 0, {Expr(""), Expr("100")});
  start.Add(cmdCalc, 0, {Expr("Alert(\"b\")")});
  start.Add(cmdTerminate, 0);
  g.Page(start);
  EXPECT_EQ(g.Run(), 0);
  // 情報 is the caption of Alert's box.
  EXPECT_EQ(g.Transcript(), (std::vector<std::string>{"1 alert 情報: a", "8 alert 情報: b", "8 end terminate"}));
}

TEST(HeadlessContract, RunsEndAtTheTickLimitOrTheScriptsEnd) {
  {
    Game g;
    TPageBuilder start;
    start.Add(cmdWait, 0);
    g.Page(start);
    g.o.maxTicks = 5;
    EXPECT_EQ(g.Run(), 0);
    EXPECT_EQ(g.Transcript(), (std::vector<std::string>{"5 end tick-limit"}));
  }
  {
    Game g;
    TPageBuilder start;
    start.Add(cmdCalc, 0, {Expr("1")});
    g.Page(start);
    EXPECT_EQ(g.Run(), 0);
    EXPECT_EQ(g.Transcript(), (std::vector<std::string>{"1 end script-end"}));
  }
}

TEST(HeadlessContract, AFailingStartIsAnErrorAfterItsAlert) {
  Game g;  // no start page
  EXPECT_EQ(g.Run(), 1);
  const auto lines = g.Transcript();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("0 alert ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "0 end error");
}

TEST(HeadlessContract, ScriptedInputReachesTheGameAtItsTick) {
  Game g;
  TPageBuilder start;
  start.Add(cmdVarNew, 0, {Str("x"), Int(PT_INT), Expr("0"), Int(0)});
  start.Add(cmdVarNew, 0, {Str("y"), Int(PT_INT), Expr("0"), Int(0)});
  start.Add(cmdWait, 0, {Expr("@LClick == 0"), Expr("")});
  start.Add(cmdCalc, 0, {Expr("x = @MouseX")});
  start.Add(cmdCalc, 0, {Expr("y = @MouseY")});
  start.Add(cmdCalc, 0, {Expr("Alert(\"x=\" ++ IntToStr(x) ++ \",\" ++ IntToStr(y))")});
  g.Page(start);
  testkit::WriteFileBytes(g.dir / "input.txt", {});
  {
    std::ofstream f(g.dir / "input.txt");
    f << "# a click\n1 move 5 6\n3 click 30 40\n";
  }
  g.o.inputFile = g.dir / "input.txt";
  g.o.maxTicks = 20;
  EXPECT_EQ(g.Run(), 0);
  EXPECT_EQ(g.Transcript(), (std::vector<std::string>{"3 alert 情報: x=30,40", "3 end script-end"}));
}

TEST(HeadlessContract, FrameHashesAndScreenshotsOfPresentedFrames) {
  Game g;
  TPageBuilder start;
  start.Add(cmdWait, 0, {Expr(""), Expr("100")});
  g.Page(start);
  g.o.frameHashesFile = g.dir / "hashes.txt";
  g.o.screenshots = {{2, g.dir / "two.png"}, {1000, g.dir / "late.png"}};
  EXPECT_EQ(g.Run(), 0);
  const auto hashes = Lines(ReadText(g.o.frameHashesFile));
  ASSERT_FALSE(hashes.empty());
  EXPECT_EQ(hashes[0].rfind("1 ", 0), 0u) << hashes[0];
  for (const std::string& h : hashes) {
    const size_t space = h.find(' ');
    ASSERT_NE(space, std::string::npos);
    EXPECT_EQ(h.size() - space - 1, 16u) << h;
  }
  for (const char* name : {"two.png", "late.png"}) {
    const std::vector<uint8_t> png = testkit::ReadFileBytes(g.dir / name);
    ASSERT_GE(png.size(), 24u) << name;
    EXPECT_EQ(png[1], 'P');
    // IHDR: width and height big-endian at 16 and 20: the game's screen size.
    EXPECT_EQ((png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19], 64) << name;
    EXPECT_EQ((png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23], 48) << name;
  }
}

// A display that fails while presenting: an error escaping the tick.
class FailingPlatform : public platform::Platform {
 public:
  explicit FailingPlatform(platform::HeadlessPlatform& base) : base_(base), display_(base.GetDisplay()) {}
  platform::Clock& GetClock() override { return base_.GetClock(); }
  platform::Dialogs& GetDialogs() override { return base_.GetDialogs(); }
  platform::Shell& GetShell() override { return base_.GetShell(); }
  platform::Display& GetDisplay() override { return display_; }
  platform::Input& GetInput() override { return base_.GetInput(); }
  platform::FontSource& GetFonts() override { return base_.GetFonts(); }
  platform::GlyphService& GetGlyphs() override { return base_.GetGlyphs(); }

 private:
  class Display : public platform::Display {
   public:
    explicit Display(platform::Display& d) : d_(d) {}
    std::vector<platform::DisplayMode> Modes() override { return d_.Modes(); }
    platform::DisplayMode DesktopMode() override { return d_.DesktopMode(); }
    TRect DesktopBounds() override { return d_.DesktopBounds(); }
    TRect UsableBounds() override { return d_.UsableBounds(); }
    bool OpenWindow(const platform::WindowOptions& o) override { return d_.OpenWindow(o); }
    bool IsOpen() override { return d_.IsOpen(); }
    void SetTitle(const std::string& t) override { d_.SetTitle(t); }
    void SetClientSize(int32_t w, int32_t h) override { d_.SetClientSize(w, h); }
    void CenterWindow() override { d_.CenterWindow(); }
    bool SetFullScreen(int m) override { return d_.SetFullScreen(m); }
    bool IsFullScreen() override { return d_.IsFullScreen(); }
    void Present(const platform::FrameView&) override { throw QuboError("boom"); }
    void PresentRects(const platform::FrameView&, std::span<const TRect>) override { throw QuboError("boom"); }
    void SetScaleMode(platform::ScaleMode m) override { d_.SetScaleMode(m); }
    void WarpMouse(int32_t x, int32_t y) override { d_.WarpMouse(x, y); }
    void ShowCursor(bool v) override { d_.ShowCursor(v); }
    bool SetCursorImage(const platform::CursorImage* c) override { return d_.SetCursorImage(c); }

   private:
    platform::Display& d_;
  };
  platform::HeadlessPlatform& base_;
  Display display_;
};

TEST(HeadlessContract, AnErrorEscapingATickIsShownAndEndsTheRun) {
  Game g;
  TPageBuilder start;
  start.Add(cmdWait, 0);
  g.Page(start);
  g.Write();
  g.o.maxTicks = 50;
  auto headless = platform::MakeHeadlessPlatform();
  FailingPlatform failing(*headless);
  testing::internal::CaptureStdout();
  const int rc = host::RunGameOn(g.o, failing, headless.get());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(g.Transcript(), (std::vector<std::string>{"1 alert 情報: boom", "1 end error"}));
}

}  // namespace
}  // namespace qubo

namespace qubo {
namespace {

// The frame hash of the frame-hashes file: the picture only (not the unused byte or the row
// padding), and every pixel counts, in the word lanes and in a row's tail alike.
TEST(HeadlessContract, FrameHashSeesEveryPixelButNotPaddingOrTheUnusedByte) {
  const int32_t w = 13, h = 3;  // 8 pixels in lanes, 5 in the tail of each row
  std::vector<uint32_t> a(static_cast<size_t>(w * h));
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint32_t>(i * 0x010203u);
  const uint64_t base = platform::HashFrame({a.data(), w, h, w * 4});
  std::vector<uint32_t> padded(static_cast<size_t>((w + 3) * h), 0xDEADBEEFu);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      padded[static_cast<size_t>(y * (w + 3) + x)] = a[static_cast<size_t>(y * w + x)] | 0xFF000000u;
  EXPECT_EQ(platform::HashFrame({padded.data(), w, h, (w + 3) * 4}), base);
  for (size_t i = 0; i < a.size(); ++i) {
    std::vector<uint32_t> b = a;
    b[i] ^= 1u << (i % 24);
    EXPECT_NE(platform::HashFrame({b.data(), w, h, w * 4}), base) << i;
  }
  EXPECT_NE(platform::HashFrame({a.data(), h, w, h * 4}), base);  // same pixels, other shape
}

}  // namespace
}  // namespace qubo

namespace qubo {
namespace {

// Deactivation with the project's pause setting stops the ticks; after reactivation the game
// clock has grown by the whole time while the tick is credited at most 32 ms. Without the
// setting the game runs on.
TEST(HeadlessContract, InactivityPausesTheGameWhenTheProjectAsks) {
  for (const bool pause : {true, false}) {
    SCOPED_TRACE(pause);
    Game g;
    g.project.pauseWhenInactive = pause ? 1 : 0;
    TPageBuilder start;
    start.Add(cmdVarNew, 0, {Str("t"), Int(PT_INT), Expr("0"), Int(0)});
    start.Add(cmdWait, 0, {Expr("@LClick == 0"), Expr("")});
    start.Add(cmdCalc, 0, {Expr("t = @TickCount")});
    start.Add(cmdCalc, 0, {Expr("Alert(IntToStr(t))")});
    g.Page(start);
    g.Write();
    g.o.maxTicks = 100;
    auto headless = platform::MakeHeadlessPlatform();
    platform::InputEvent e;
    e.type = platform::EventType::Deactivate;
    headless->QueueEvent(e, 2 * 16);
    e.type = platform::EventType::Activate;
    headless->QueueEvent(e, 10 * 16);
    headless->QueueClick(5, 5, platform::MouseButton::Left, 12 * 16);
    testing::internal::CaptureStdout();
    EXPECT_EQ(host::RunGameOn(g.o, *headless, headless.get()), 0);
    testing::internal::GetCapturedStdout();
    // The click is seen at 192 ms of the clock either way; paused, 8 steps ran no tick.
    const auto lines = g.Transcript();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], pause ? "4 alert 情報: 192" : "12 alert 情報: 192");
  }
}

}  // namespace
}  // namespace qubo

namespace qubo {
namespace {

// A held key whose system auto-repeat arrives every tick is one press for the game; the
// repeats do not click again.
TEST(HeadlessContract, SystemKeyRepeatsAreNotPresses) {
  Game g;
  const TPageImage page = authoring::ParsePageText(
      "page 117\n"
      "name \"start.qsb\"\n"
      "VarNew name=\"n\" type=1 init={0} scope=0 continue\n"
      "Label name=\"top\" continue\n"
      "Wait cond={@KeyClick[65] == 0} time={} continue\n"
      "Calc expr={n = n + 1} continue\n"
      "Wait cond={} time={1} continue\n"
      "Jump page=\"start.qsb\" target=@top cond={1} continue\n");
  testkit::WriteFileBytes(g.dir / "start.qsb", PageImageBytes(page));
  g.Write();
  g.o.maxTicks = 12;
  g.o.printVars = true;
  auto headless = platform::MakeHeadlessPlatform();
  platform::InputEvent e;
  e.type = platform::EventType::KeyDown;
  e.vk = 65;
  headless->QueueEvent(e, 16);
  e.repeat = true;
  for (int t = 2; t <= 10; ++t) headless->QueueEvent(e, static_cast<uint64_t>(t) * 16);
  testing::internal::CaptureStdout();
  EXPECT_EQ(host::RunGameOn(g.o, *headless, headless.get()), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("n = 1\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace qubo

namespace qubo {
namespace {

// Pixel fonts are looked for in the base folder without changing anything there: a read-only
// file stays read-only, and a damaged font is skipped without stopping the game.
TEST(HeadlessContract, BaseFolderFontsAreReadWithoutChangingTheFolder) {
  Game g;
  TPageBuilder start;
  start.Add(cmdCalc, 0, {Expr("Alert(\"ok\")")});
  g.Page(start);
  testkit::WriteFileBytes(g.dir / "broken.QFT", {1, 2, 3, 4});
  namespace fs = std::filesystem;
  fs::permissions(g.dir / "broken.QFT", fs::perms::owner_read);
  fs::permissions(g.dir / "start.qsb", fs::perms::owner_read | fs::perms::group_read);
  testing::internal::CaptureStderr();
  EXPECT_EQ(g.Run(), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g.Transcript(), (std::vector<std::string>{"1 alert 情報: ok", "1 end script-end"}));
  EXPECT_EQ(fs::status(g.dir / "broken.QFT").permissions(), fs::perms::owner_read);
  EXPECT_EQ(fs::status(g.dir / "start.qsb").permissions(), fs::perms::owner_read | fs::perms::group_read);
}

}  // namespace
}  // namespace qubo

namespace qubo {
namespace {

// A screen side above 16384 is refused with a message before anything runs; a game without a
// screen (0 x 0) runs and presents nothing.
TEST(HeadlessContract, ScreenSizesTheHostCannotMakeAreRefused) {
  struct Case {
    int32_t w, h;
    int code;
    bool refused;
  } cases[] = {{20000, 480, 1, true}, {640, 16385, 1, true}, {0, 0, 0, false}, {16384, 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Game g;
    g.project.screenWidth = c.w;
    g.project.screenHeight = c.h;
    TPageBuilder start;
    start.Add(cmdCalc, 0, {Expr("1")});
    g.Page(start);
    g.o.frameHashesFile = g.dir / "hashes.txt";
    EXPECT_EQ(g.Run(), c.code);
    const auto lines = g.Transcript();
    if (c.refused) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].rfind("0 alert 情報: 画面サイズが大きすぎます", 0), 0u) << lines[0];
      EXPECT_EQ(lines[1], "0 end error");
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{"1 end script-end"}));
      EXPECT_EQ(ReadText(g.o.frameHashesFile).empty(), c.w == 0);
    }
  }
}

}  // namespace
}  // namespace qubo

namespace qubo {
namespace {

// The script sees the screen manager's modes, and writing @FullScr switches the display
// (and back) through the host's switch.
TEST(HeadlessContract, ScriptsReachTheDisplayModesAndTheFullScreenSwitch) {
  Game g;
  TPageBuilder start;
  start.Add(cmdVarNew, 0, {Str("c"), Int(PT_INT), Expr("0"), Int(0)});
  start.Add(cmdVarNew, 0, {Str("f"), Int(PT_INT), Expr("0"), Int(0)});
  start.Add(cmdVarNew, 0, {Str("b"), Int(PT_INT), Expr("0"), Int(0)});
  start.Add(cmdCalc, 0, {Expr("c = @DisplayModeCount")});
  start.Add(cmdCalc, 0, {Expr("@FullScr = TRUE")});
  start.Add(cmdCalc, 0, {Expr("f = @FullScr")});
  start.Add(cmdCalc, 0, {Expr("@FullScr = FALSE")});
  start.Add(cmdCalc, 0, {Expr("b = @FullScr")});
  g.Page(start);
  g.Write();
  g.o.printVars = true;
  auto headless = platform::MakeHeadlessPlatform();
  testing::internal::CaptureStdout();
  EXPECT_EQ(host::RunGameOn(g.o, *headless, headless.get()), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("c = 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("f = 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("b = 0\n"), std::string::npos) << out;
  int switches = 0;
  for (const std::string& line : headless->Transcript()) switches += line.rfind("SetFullScreen -2 -> ok", 0) == 0;
  EXPECT_EQ(switches, 1);
  EXPECT_EQ(headless->FullScreenMode(), -1);
}

}  // namespace
}  // namespace qubo

namespace qubo {
namespace {

// F1 shows the toolbar over the picture; its close button asks, No keeps the game running
// and Yes closes it. The strip is drawn over the frame with its two buttons.
TEST(HeadlessContract, ToolbarCloseButtonAsksFirst) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    Game g;
    g.project.title = "T";
    TPageBuilder start;
    start.Add(cmdWait, 0);
    g.Page(start);
    g.Write();
    g.o.maxTicks = 10;
    auto headless = platform::MakeHeadlessPlatform();
    platform::InputEvent e;
    e.type = platform::EventType::KeyDown;
    e.vk = 0x70;  // F1
    headless->QueueEvent(e, 16);
    headless->QueueClick(10, 10, platform::MouseButton::Left, 3 * 16);
    headless->QueueMessageAnswer(yes ? platform::MsgButton::Yes : platform::MsgButton::No);
    testing::internal::CaptureStdout();
    EXPECT_EQ(host::RunGameOn(g.o, *headless, headless.get()), 0);
    testing::internal::GetCapturedStdout();
    const auto lines = g.Transcript();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2 alert T: 「T」を終了しますか？");
    EXPECT_EQ(lines[1], yes ? "2 end closed" : "10 end tick-limit");
    // The strip's face colour at its bottom row, the game's black below it.
    const platform::FrameView shown = headless->Shown();
    EXPECT_EQ(shown.At(40, 21) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(shown.At(40, 22) & 0xFFFFFF, 0u);
  }
}

}  // namespace
}  // namespace qubo
