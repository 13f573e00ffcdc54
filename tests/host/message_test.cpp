// Messages of a whole game in a headless run: the transcript shows each text as its box shows
// it, variables read from the game's own table, lines of a stored text joined by a blank, and
// a markup error of a TextIns ending the script.

#include <gtest/gtest.h>

#include <fstream>

#include "authoring/pagetext.h"
#include "authoring/projectwriter.h"
#include "host/gamehost.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using testkit::ReadFileLines;

// Runs the start page (text form) to its end; the transcript's lines.
std::vector<std::string> Play(const std::string& pageText, int* code = nullptr) {
  // Builds a 320×240 game from the page text and runs it headless for up to 50 ticks with no
  // status line. It discards stdout and returns the transcript's lines, passing the exit code
  // through code when one is given.
  testkit::TempDir dir;
  TProjectFile project;
  project.title = "t";
  project.startPage = "start.qsb";
  project.screenWidth = 320;
  project.screenHeight = 240;
  testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
  testkit::WriteFileBytes(dir / "start.qsb", PageImageBytes(authoring::ParsePageText(pageText)));
  host::THostOptions o;
  o.games = {dir.Path().string()};
  o.saveDir = dir / "saves";
  o.headless = true;
  o.maxTicks = 50;
  o.statusLine = false;
  o.transcriptFile = dir / "transcript.txt";
  testing::internal::CaptureStdout();
  const int rc = host::RunGame(o);
  testing::internal::GetCapturedStdout();
  if (code != nullptr) *code = rc;
  return ReadFileLines(o.transcriptFile);
}

// The page header and the box "mes" that every TextIns below writes to.
constexpr const char* kBox =
    "page 117\n"
    "masks auto\n"
    "MesNew PR_NAME={\"mes\"} PR_WIDTH={300} PR_HEIGHT={200} continue\n";

// The text is put between the quotes as given, so "\\r\\n" in C++ reaches the page parser as
// backslash escapes.
std::string TextIns(const std::string& text) {
  return "TextIns text=\"" + text + "\" box={\"mes\"} record={0} wait={0} continue\n";
}

TEST(GameMessages, TheTranscriptShowsTheTextAsTheBoxShowsIt) {
  // Trace: gN is -15, so gN+20 shows 5. The CR LF in t shows as "\n". A break in plain text joins
  // with a blank, but inside <B> with none. <BR> and <CLEAR> each break a line. <PRE> keeps inner
  // breaks and drops the outer ones, and the RUBY, A, EVENT and DIV tags leave only their text
  // "kmn".
  const std::string page = std::string(kBox) +
                           "VarNew name=\"gN\" type=int init={-15} scope=global continue\n"
                           "VarNew name=\"t\" type=str init={\"ソ\" ++ Chr(13) ++ Chr(10) ++ \"表\"} scope=global "
                           "continue\n" +
                           TextIns("値は<VAR NAME=gN>です") + TextIns("<VAR NAME=gN+20>") + TextIns("<VAR NAME=t>") +
                           TextIns("abc\\r\\ndef") + TextIns("abc<B>\\r\\ndef</B>") + TextIns("a<BR>b<CLEAR>c") +
                           TextIns("<PRE>\\rx\\ry\\r</PRE>") +
                           TextIns("<RUBY VALUE=r>k</RUBY><A HREF=go>m</A><EVENT VALUE=e><DIV ALIGN=RIGHT>n");
  int code = -1;
  EXPECT_EQ(Play(page, &code), (std::vector<std::string>{
                                   "1 text mes: 値は-15です",
                                   "1 text mes: 5",
                                   "1 text mes: ソ\\n表",
                                   "1 text mes: abc def",
                                   "1 text mes: abcdef",
                                   "1 text mes: a\\nb\\nc",
                                   "1 text mes: x\\ny",
                                   "1 text mes: kmn",
                                   "1 end script-end",
                               }));
  EXPECT_EQ(code, 0);
}

TEST(GameMessages, AnAnchorWithoutHrefEndsTheScript) {
  // Three anchors with no HREF or an empty one.
  for (const char* anchor : {"<A>x</A>", "<A HREF=>x</A>", "<A HREF=''>x</A>"}) {
    const std::string page = std::string(kBox) + TextIns("ok") + TextIns(std::string("a") + anchor) +
                             "Calc expr={Alert(\"after\")} continue\n";
    int code = -1;
    const std::vector<std::string> lines = Play(page, &code);
    // Exactly three lines: the first text, an alert with the error at start.qsb(0), and the end
    // marked as an error. Neither the text containing the anchor nor the later Alert("after")
    // produces a line, so the script stops at that TextIns and the run returns 1.
    ASSERT_EQ(lines.size(), 3u) << anchor;
    EXPECT_EQ(lines[0], "1 text mes: ok");
    EXPECT_NE(lines[1].find(" alert "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("start.qsb(0): <A>タグにHREF値がありません"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "1 end error") << anchor;
    EXPECT_EQ(code, 1) << anchor;
  }
}

}  // namespace
}  // namespace qubo
