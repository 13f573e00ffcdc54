// Saving and loading through the player: GameSave and GameLoad carried out after their tick,
// the loaded game running on from its saved place, and the tick of a load not drawn.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "authoring/pagebuilder.h"
#include "authoring/projectwriter.h"
#include "host/gamehost.h"
#include "host/savefile.h"
#include "host/savedata.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::Int;
using authoring::Str;
using authoring::TPageBuilder;

using testkit::ReadFileLines;

TEST(SavePlay, ALoadedGameRunsOnFromItsSavedPlaceAndItsTickIsNotDrawn) {
  testkit::TempDir dir;
  TProjectFile project;
  project.title = "t";
  project.startPage = "start.qsb";
  project.screenWidth = 64;
  project.screenHeight = 48;
  testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
  TPageBuilder start;
  // n has scope 0, an ordinary variable, so each load sets it back to the 1 it held when the game
  // was saved.
  start.Add(cmdVarNew, 0, {Str("n"), Int(PT_INT), Expr("0"), Int(0)});
  start.Add(cmdVarNew, 0, {Str("loads"), Int(PT_INT), Expr("0"), Int(3)});  // a status variable
  start.Add(cmdCalc, 0, {Expr("n = 1")});
  // The saved game resumes just after this command, so every load runs the wait, the two
  // calculations, the alert and the load again.
  start.Add(cmdGameSave, 0, {Expr("1"), Str(""), Int(0), Expr("\"first\"")});
  start.Add(cmdWait, 0, {Expr(""), Expr("50")});
  start.Add(cmdCalc, 0, {Expr("loads = loads + 1")});
  start.Add(cmdCalc, 0, {Expr("n = n + 10")});
  start.Add(cmdCalc, 0, {Expr("Alert(\"n=\" ++ IntToStr(n) ++ \" loads=\" ++ IntToStr(loads))")});
  // If the load did not take the page back, the run would stay in the long wait below and the
  // transcript would hold a single alert.
  start.Add(cmdGameLoad, 0, {Expr("1")});
  start.Add(cmdWait, 0, {Expr(""), Expr("100000")});
  testkit::WriteFileBytes(dir / "start.qsb", start.Bytes());

  host::THostOptions o;
  o.games = {dir.Path().string()};
  o.saveDir = dir / "saves";
  o.headless = true;
  // Fourteen ticks hold exactly two save, wait and load rounds; the expected alert list below
  // fixes that count.
  o.maxTicks = 14;
  o.statusLine = false;
  o.transcriptFile = dir / "transcript.txt";
  o.frameHashesFile = dir / "hashes.txt";
  // The player's standard output is captured only to keep it out of the test log and is then
  // thrown away.
  testing::internal::CaptureStdout();
  EXPECT_EQ(host::RunGame(o), 0);
  testing::internal::GetCapturedStdout();

  std::vector<std::string> alerts, loads;
  for (const std::string& line : ReadFileLines(o.transcriptFile)) {
    // A transcript line starts with its tick number; an alert's text follows the first ": ", and
    // for a load only that leading tick is kept.
    if (line.find(" alert ") != std::string::npos) alerts.push_back(line.substr(line.find(": ") + 2));
    if (line.find(" load ") != std::string::npos) loads.push_back(line.substr(0, line.find(' ')));
  }
  // n comes back as saved (1) before each run of the rest; the status variable counts on.
  EXPECT_EQ(alerts, (std::vector<std::string>{"n=11 loads=1", "n=11 loads=2"}));
  ASSERT_EQ(loads.size(), 2u);
  std::vector<std::string> drawn;
  // Each line of the frame hash file also starts with the tick number of a drawn frame.
  for (const std::string& line : ReadFileLines(o.frameHashesFile)) drawn.push_back(line.substr(0, line.find(' ')));
  for (const std::string& tick : loads) {
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), tick), 0) << "tick " << tick << " was drawn";
    // For a load at tick 7, "7" must be missing from the hashes and "8" must appear exactly once.
    const std::string next = std::to_string(std::stoi(tick) + 1);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), next), 1) << "tick " << next << " was not drawn";
  }
}

// Status variables outlive the run: written with every save and at shutdown, read at the next
// start; a project that turns status writing off keeps only its saved games.
TEST(SavePlay, StatusVariablesSurviveARestartUnlessTheProjectTurnsThemOff) {
  // The same game is built and run twice, first with status writing on (1) and then off (0).
  for (const uint8_t writeStatus : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE("write status " + std::to_string(writeStatus));
    testkit::TempDir dir;
    TProjectFile project;
    project.title = "t";
    project.startPage = "start.qsb";
    project.writeStatus = writeStatus;
    testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
    TPageBuilder start;
    // Scope 3 makes seen a status variable; each start adds one to whatever value was read back.
    start.Add(cmdVarNew, 0, {Str("seen"), Int(PT_INT), Expr("0"), Int(3)});
    start.Add(cmdCalc, 0, {Expr("seen = seen + 1")});
    start.Add(cmdCalc, 0, {Expr("Alert(\"seen=\" ++ IntToStr(seen))")});
    start.Add(cmdGameSave, 0, {Expr("2"), Str(""), Int(0), Expr("\"game\"")});
    start.Add(cmdWait, 0, {Expr(""), Expr("50")});
    testkit::WriteFileBytes(dir / "start.qsb", start.Bytes());
    std::vector<std::string> alerts;
    // Both runs share the game folder and the save folder, so the second run finds what the first
    // one left.
    for (int run = 0; run < 2; ++run) {
      host::THostOptions o;
      o.games = {dir.Path().string()};
      o.saveDir = dir / "saves";
      o.headless = true;
      o.statusLine = false;
      o.transcriptFile = dir / "transcript.txt";
      testing::internal::CaptureStdout();
      EXPECT_EQ(host::RunGame(o), 0);
      testing::internal::GetCapturedStdout();
      for (const std::string& line : ReadFileLines(o.transcriptFile))
        if (line.find(" alert ") != std::string::npos) alerts.push_back(line.substr(line.find(": ") + 2));
    }
    // Slot 2's game member exists in both modes, because saved games are written whatever
    // writeStatus says.
    const host::TSaveArchive saved = host::TSaveArchive::Open(dir / "saves/save.dat");
    EXPECT_GE(saved.Find("GAMESAVEDATA2"), 0);
    if (writeStatus == 1) {
      EXPECT_EQ(alerts, (std::vector<std::string>{"seen=1", "seen=2"}));
      EXPECT_GE(saved.Find(host::kStatusMemberName), 0);
    } else {
      // With status writing off, seen starts from 0 again, so both runs report 1 and no status
      // member appears.
      EXPECT_EQ(alerts, (std::vector<std::string>{"seen=1", "seen=1"}));
      EXPECT_EQ(saved.Find(host::kStatusMemberName), -1);
    }
  }
}

}  // namespace
}  // namespace qubo
