// Edit fields in a whole headless game driven by scripted input: a click moves the focus,
// committed text and compositions reach the focused field (the composition drawn inline,
// underlined, in a pixel font of the game), Enter notifies 13 and keeps the text, typing
// never reaches the game's key state, the platform's text input follows the focused field
// through hiding, pausing and destruction, and a loaded game gives the focus back silently.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "authoring/pagetext.h"
#include "authoring/projectwriter.h"
#include "authoring/qftwriter.h"
#include "host/gamehost.h"
#include "platform/headless.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using testkit::ReadFileLines;

// "Pix" at 12 pixels: each glyph a solid block 8 rows high whose width tells it apart
// (a 2, b 3, c 4; に 2, ほ 3, ん 4, ご 5; 日 6, 本 7, 語 8), advancing one column more.
std::vector<uint8_t> PixFont() {
  QftFontBuilder b("Pix", 12, 0, 1);
  platform::OutlineTextMetric m;
  m.tm.ascent = 10;
  m.tm.height = 12;
  b.SetMetrics(m);
  const struct { uint16_t code; uint16_t width; } glyphs[] = {
      {'a', 2},    {'b', 3},    {'c', 4},    {0x82C9, 2}, {0x82D9, 3}, {0x82F1, 4},
      {0x82B2, 5}, {0x93FA, 6}, {0x967B, 7}, {0x8CEA, 8}};
  for (const auto& g : glyphs) {
    b.AddGlyph(g.code, g.width, 8, 0, 9, static_cast<int16_t>(g.width + 1),
               std::vector<uint8_t>(static_cast<size_t>(g.width) * 8, 255));
  }
  return b.Bytes();
}

struct EditGame {
  testkit::TempDir dir;
  std::unique_ptr<platform::HeadlessPlatform> headless;
  std::vector<std::string> transcript;

  EditGame(const std::string& page, const std::string& input) {
    TProjectFile project;
    project.title = "t";
    project.startPage = "start.qsb";
    project.screenWidth = 240;
    project.screenHeight = 120;
    testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
    testkit::WriteFileBytes(dir / "start.qsb", PageImageBytes(authoring::ParsePageText(page)));
    testkit::WriteFileBytes(dir / "pix.qft", PixFont());
    testkit::WriteFileBytes(dir / "input.txt", std::vector<uint8_t>(input.begin(), input.end()));
  }
  // Runs to the script's end or the tick limit; the transcript's lines.
  int Run(int64_t ticks) {
    host::THostOptions o;
    o.games = {dir.Path().string()};
    o.saveDir = dir / "saves";
    o.maxTicks = ticks;
    o.statusLine = false;
    o.inputFile = dir / "input.txt";
    o.transcriptFile = dir / "transcript.txt";
    headless = platform::MakeHeadlessPlatform();
    testing::internal::CaptureStdout();
    const int rc = host::RunGameOn(o, *headless, headless.get());
    testing::internal::GetCapturedStdout();
    transcript = ReadFileLines(o.transcriptFile);
    return rc;
  }
  // At each alert: whether text input is on (the last call before it), and the alert's text.
  std::vector<std::string> TextInputAtAlerts() const {
    std::vector<std::string> steps;
    bool on = false;
    for (const std::string& line : headless->Transcript()) {
      if (line.rfind("StartTextInput", 0) == 0) on = true;
      if (line.rfind("StopTextInput", 0) == 0) on = false;
      if (line.rfind("MessageBox", 0) == 0) {
        const size_t text = line.find("\" \"") + 3;
        steps.push_back(std::string(on ? "on " : "off ") + line.substr(text, line.find('"', text) - text));
      }
    }
    return steps;
  }
  // The platform's text-input calls, without their rectangles.
  std::vector<std::string> TextInputCalls() const {
    std::vector<std::string> out;
    for (const std::string& line : headless->Transcript()) {
      if (line.rfind("StartTextInput", 0) == 0) out.push_back("start");
      if (line.rfind("StopTextInput", 0) == 0) out.push_back("stop");
    }
    return out;
  }
};

constexpr const char* kFields =
    "page 117\n"
    "masks auto\n"
    "VarNew name=\"entered\" type=int init={0} scope=global continue\n"
    "VarNew name=\"focusins\" type=int init={0} scope=global continue\n"
    "VarNew name=\"txt\" type=str init={\"\"} scope=global continue\n"
    "EditNew PR_NAME={\"a\"} PR_LEFT={10} PR_TOP={10} PR_WIDTH={200} PR_HEIGHT={20} PR_VISIBLE={1} "
    "PR_FONTNAME={\"Pix\"} PR_FONTHEIGHT={12} continue\n"
    "EditNew PR_NAME={\"b\"} PR_LEFT={10} PR_TOP={50} PR_WIDTH={200} PR_HEIGHT={20} PR_VISIBLE={1} "
    "PR_FONTNAME={\"Pix\"} PR_FONTHEIGHT={12} PR_FONTCOLOR={0x00FFFFFF} PR_COLOR={0} "
    "PR_ONNOTIFY={\"start.qsb:onkey\"} PR_ONFOCUSIN={\"start.qsb:onfocus\"} continue\n";

// The handlers, after the main script's end.
constexpr const char* kHandlers =
    "Label name=\"onkey\" continue\n"
    "If cond={@ParamStr[0] == \"13\"}\n"
    "  GetProp object={\"b\"} prop={50} var=\"txt\"\n"
    "  Calc expr={Alert(\"enter before=\" ++ @ParamStr[1] ++ \" now=\" ++ txt)} continue\n"
    "  Calc expr={entered = 1} continue\n"
    "Exit cond={1}\n"
    "Label name=\"onfocus\" continue\n"
    "Calc expr={focusins = focusins + 1} continue\n"
    "Exit cond={1}\n";

// A click on a and text into it, a click on b, a key while composing, text, a composition
// committed, Enter. (The field laid out last holds the focus at first: the scene looks for
// the focus again when a control is placed.)
constexpr const char* kTyping =
    "3 click 50 20\n"
    "6 text z\n"
    "8 click 50 60\n"
    "10 key 65\n"
    "11 text abc\n"
    "20 compose 2 にほんご\n"
    "30 text 日本語\n"
    "40 key 13\n";

TEST(EditGame, ClickTextCompositionAndEnterReachTheFocusedField) {
  const std::string page = std::string(kFields) +
                           "Wait cond={entered == 0 & @KeyPush[65] == 0 & @KeyPush[13] == 0}\n"
                           "Calc expr={Alert(\"waited keys=\" ++ IntToStr(@KeyPush[65] + @KeyPush[13]))} "
                           "continue\n"
                           "Wait time={100}\n"
                           "GetProp object={\"a\"} prop={50} var=\"txt\"\n"
                           "Calc expr={Alert(\"after keys=\" ++ IntToStr(@KeyPush[13]) ++ \" a=\" ++ txt)} continue\n"
                           "Terminate\n" +
                           kHandlers;
  EditGame g(page, kTyping);
  ASSERT_EQ(g.Run(200), 0);
  std::vector<std::string> alerts;
  for (const std::string& line : g.transcript)
    if (line.find(" alert ") != std::string::npos) alerts.push_back(line.substr(line.find(": ") + 2));
  ASSERT_EQ(alerts.size(), 3u) << testing::PrintToString(g.transcript);
  EXPECT_EQ(alerts[0], "enter before=abc日本語 now=abc日本語") << "Enter keeps the text";
  EXPECT_EQ(alerts[1], "waited keys=0") << "the game's keys never see typing";
  EXPECT_EQ(alerts[2], "after keys=0 a=z") << "the text typed after the first click";
  // Text input is on from the first layout.
  const std::vector<std::string> calls = g.TextInputCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "start");
}

// One field through hiding, showing, pausing, a save, destruction and a load; alerts mark the
// steps among the platform's calls. A composition left open when the field hides is dropped.
TEST(EditGame, TextInputFollowsTheFocusedFieldAndALoadGivesTheFocusBackSilently) {
  const std::string page =
      "page 117\n"
      "masks auto\n"
      "VarNew name=\"loads\" type=int init={0} scope=status continue\n"
      "VarNew name=\"focusins\" type=int init={0} scope=global continue\n"
      "VarNew name=\"txt\" type=str init={\"\"} scope=global continue\n"
      "EditNew PR_NAME={\"a\"} PR_LEFT={10} PR_TOP={10} PR_WIDTH={200} PR_HEIGHT={20} PR_VISIBLE={1} "
      "PR_FONTNAME={\"Pix\"} PR_FONTHEIGHT={12} PR_ONFOCUSIN={\"start.qsb:onfocus\"} continue\n"
      "Wait time={100}\n"
      "Calc expr={Alert(\"hide\")} continue\n"
      "SetProp object={\"a\"} prop={47} value={0}\n"
      "Wait time={100}\n"
      "GetProp object={\"a\"} prop={50} var=\"txt\"\n"
      "Calc expr={Alert(\"show text=\" ++ txt)} continue\n"
      "SetProp object={\"a\"} prop={47} value={1}\n"
      "Wait time={100}\n"
      "Calc expr={Alert(\"pause\")} continue\n"
      "SetProp object={\"a\"} prop={27} value={1}\n"
      "Wait time={100}\n"
      "Calc expr={Alert(\"resume\")} continue\n"
      "SetProp object={\"a\"} prop={27} value={0}\n"
      "Wait time={100}\n"
      "Calc expr={Alert(\"save focusins=\" ++ IntToStr(focusins))} continue\n"
      "GameSave slot={1} page=\"\" position=0 caption={\"s\"}\n"
      "Wait time={100}\n"
      "If cond={loads}\n"
      "  Calc expr={Alert(\"loaded focusins=\" ++ IntToStr(focusins))} continue\n"
      "  Terminate\n"
      "Calc expr={loads = 1} continue\n"
      "Calc expr={Alert(\"destroy\")} continue\n"
      "ObjDel object={\"a\"}\n"
      "Wait time={100}\n"
      "Calc expr={Alert(\"load\")} continue\n"
      "GameLoad slot={1}\n"
      "Wait time={100000}\n"
      "Label name=\"onfocus\" continue\n"
      "Calc expr={focusins = focusins + 1} continue\n"
      "Exit cond={1}\n";
  EditGame g(page, "3 compose 2 にほ\n");
  ASSERT_EQ(g.Run(400), 0);
  const std::vector<std::string> steps = g.TextInputAtAlerts();
  EXPECT_EQ(steps, (std::vector<std::string>{"on hide", "off show text=", "on pause", "off resume",
                                             "on save focusins=1", "on destroy", "off load", "on loaded focusins=1"}))
      << testing::PrintToString(g.transcript);
}

// A field made on the back base has no text input until a Flip brings it to the front, and
// loses it when the next Flip takes it away (and frees it).
TEST(EditGame, TextInputFollowsAFieldThroughFlips) {
  const std::string page =
      "page 117\n"
      "masks auto\n"
      "EditNew PR_NAME={\"a\"} PR_PARENT={Chr(1)} PR_LEFT={10} PR_TOP={10} PR_WIDTH={200} PR_HEIGHT={20} "
      "PR_VISIBLE={1} PR_FONTNAME={\"Pix\"} PR_FONTHEIGHT={12} continue\n"
      "Wait time={100}\n"
      "Calc expr={Alert(\"back\")} continue\n"
      "Flip kind={1} time={100}\n"
      "Wait time={200}\n"
      "Calc expr={Alert(\"flipped\")} continue\n"
      "Flip kind={1} time={100} freeold={1}\n"
      "Wait time={200}\n"
      "Calc expr={Alert(\"away\")} continue\n"
      "Terminate\n";
  EditGame g(page, "");
  ASSERT_EQ(g.Run(400), 0);
  const std::vector<std::string> steps = g.TextInputAtAlerts();
  EXPECT_EQ(steps, (std::vector<std::string>{"off back", "on flipped", "off away"}))
      << testing::PrintToString(g.transcript);
}

// A rectangle of the frame as text: '#' where there is ink (the field is black), '.' elsewhere,
// a line a row.
std::string FieldPicture(const platform::FrameView& f, int32_t left, int32_t top, int32_t width, int32_t height) {
  std::string out;
  for (int32_t y = top; y < top + height; ++y) {
    for (int32_t x = left; x < left + width; ++x) {
      out += (f.At(x, y) & 0xFFFFFF) != 0 ? '#' : '.';
    }
    out += '\n';
  }
  return out;
}

// The composition drawn inline after the committed "abc": its glyphs, an underline under it
// alone and its cursor (a column through the row) after ほ; once committed, 日本語 in its place.
TEST(EditGame, TheCompositionIsDrawnInlineThenReplacedByItsCommit) {
  EditGame composing(std::string(kFields) + "Wait\n" + kHandlers, kTyping);
  ASSERT_EQ(composing.Run(25), 0);
  const std::string during = FieldPicture(composing.headless->Shown(), 10, 50, 48, 13);
  EditGame committed(std::string(kFields) + "Wait\n" + kHandlers, kTyping);
  ASSERT_EQ(committed.Run(35), 0);
  const std::string after = FieldPicture(committed.headless->Shown(), 10, 50, 48, 13);
  // abc (2, 3 and 4 columns), then にほんご (2, 3, 4, 5) underlined on the row's last line,
  // the composition's cursor on the column where ん begins; no caret of the field's own.
  EXPECT_EQ(during,
      "................................................\n"
      "....................#...........................\n"
      ".##.###.####.##.###.####.#####..................\n"
      ".##.###.####.##.###.####.#####..................\n"
      ".##.###.####.##.###.####.#####..................\n"
      ".##.###.####.##.###.####.#####..................\n"
      ".##.###.####.##.###.####.#####..................\n"
      ".##.###.####.##.###.####.#####..................\n"
      ".##.###.####.##.###.####.#####..................\n"
      ".##.###.####.##.###.####.#####..................\n"
      "....................#...........................\n"
      "....................#...........................\n"
      ".............##################.................\n")
      << "\n" << during;
  // 日本語 (6, 7, 8) where the composition was, the caret after it.
  EXPECT_EQ(after,
      "................................................\n"
      ".....................................#..........\n"
      ".##.###.####.######.#######.########.#..........\n"
      ".##.###.####.######.#######.########.#..........\n"
      ".##.###.####.######.#######.########.#..........\n"
      ".##.###.####.######.#######.########.#..........\n"
      ".##.###.####.######.#######.########.#..........\n"
      ".##.###.####.######.#######.########.#..........\n"
      ".##.###.####.######.#######.########.#..........\n"
      ".##.###.####.######.#######.########.#..........\n"
      ".....................................#..........\n"
      ".....................................#..........\n"
      ".....................................#..........\n")
      << "\n" << after;
}

}  // namespace
}  // namespace qubo
