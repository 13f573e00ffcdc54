// A save file that is not a readable archive at start-up: renamed aside (never over another
// file), one information box naming the new file, a fresh start, and saves that work
// afterwards without touching the files set aside. When the rename fails the file stays and
// the run saves elsewhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "authoring/pagebuilder.h"
#include "authoring/projectwriter.h"
#include "host/gamehost.h"
#include "host/savedata.h"
#include "host/savefile.h"
#include "storage/vrfiles.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

namespace fs = std::filesystem;
using authoring::Expr;
using authoring::Int;
using authoring::Str;
using authoring::TPageBuilder;

using testkit::ReadFileLines;

// A readable save file holding one saved game's member (its content need not be a record).
std::vector<uint8_t> GoodArchive() {
  host::TSaveArchive a;
  a.Put("GAMESAVEDATA1", std::vector<uint8_t>(300, 7));
  a.Put("save:notes.txt", {'h', 'i'});
  return a.Build();
}

// The alert's text as the transcript writes it (UTF-8, line breaks as \n).
std::string RenamedAlert(const std::string& keptAs) {
  return "0 alert 情報: セーブデータが壊れていたため、名前を変えて残しました：\\n" + keptAs +
         "\\nセーブデータなしで始めます。";
}

struct Case {
  const char* name;
  std::vector<uint8_t> save;        // save.dat's bytes
  std::vector<std::string> taken;   // names beside it already in use
  const char* keptAs;               // the name it should get; "" for none
};

TEST(DamagedSaveFile, IsSetAsideTheGameStartsFreshAndSavesAfterwards) {
  std::vector<uint8_t> random(4000);
  uint32_t x = 12345;
  for (uint8_t& b : random) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  random[0] = 'v';  // even with the archive's first letters
  random[1] = 'f';
  const std::vector<uint8_t> good = GoodArchive();
  const std::vector<uint8_t> cut(good.begin(), good.begin() + 12);
  std::vector<uint8_t> badMember = good;
  badMember[badMember.size() - 20] ^= 0xff;  // a member's bytes, the index intact

  const Case cases[] = {
      {"random bytes", random, {}, "save.dat.damaged"},
      {"cut inside its index", cut, {}, "save.dat.damaged"},
      {"damaged taken", random, {"save.dat.damaged"}, "save.dat.damaged.1"},
      {"damaged and .1 taken", cut, {"save.dat.damaged", "save.dat.damaged.1"}, "save.dat.damaged.2"},
      {"empty file", {}, {}, ""},
      {"a damaged member in a good archive", badMember, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    TProjectFile project;
    project.title = "t";
    project.startPage = "start.qsb";
    project.screenWidth = 64;
    project.screenHeight = 48;
    testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
    TPageBuilder start;
    start.Add(cmdCalc, 0, {Expr("Alert(\"slot1=\" ++ GetSaveCaption(1))")});
    start.Add(cmdGameSave, 0, {Expr("2"), Str(""), Int(0), Expr("\"after\"")});
    start.Add(cmdWait, 0, {Expr(""), Expr("50")});
    testkit::WriteFileBytes(dir / "start.qsb", start.Bytes());

    fs::create_directories(dir / "saves");
    const std::string save = dir / "saves/save.dat";
    testkit::WriteFileBytes(save, c.save);
    std::map<std::string, std::vector<uint8_t>> others;
    for (const std::string& name : c.taken) {
      others[name] = {'u', 's', 'e', 'r', static_cast<uint8_t>(name.size())};
      testkit::WriteFileBytes(dir / ("saves/" + name), others[name]);
    }

    host::THostOptions o;
    o.games = {dir.Path().string()};
    o.saveDir = dir / "saves";
    o.headless = true;
    o.statusLine = false;
    o.maxTicks = 10;
    o.transcriptFile = dir / "transcript.txt";
    testing::internal::CaptureStdout();
    EXPECT_EQ(host::RunGame(o), 0);
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = ReadFileLines(o.transcriptFile);

    const bool damaged = *c.keptAs != 0;
    std::vector<std::string> expected;
    if (damaged) expected.push_back(RenamedAlert(dir / ("saves/" + std::string(c.keptAs))));
    // No saved game: none in a fresh start, and a damaged member is left out of the list.
    expected.push_back("1 alert 情報: slot1=");
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);

    if (damaged) {
      EXPECT_EQ(testkit::ReadFileBytes(dir / ("saves/" + std::string(c.keptAs))), c.save);
    }
    for (const auto& [name, bytes] : others) EXPECT_EQ(testkit::ReadFileBytes(dir / ("saves/" + name)), bytes) << name;
    // The save after the start wrote a readable file (beside the members it already had).
    const host::TSaveArchive after = host::TSaveArchive::Open(save);
    EXPECT_GE(after.Find("GAMESAVEDATA2"), 0);
    EXPECT_GE(after.Find(host::kStatusMemberName), 0);
    EXPECT_EQ(after.Find("save:notes.txt") >= 0, !damaged && !c.save.empty());
    if (!damaged) {
      EXPECT_FALSE(fs::exists(dir / "saves/save.dat.damaged"));
    }
  }
}

// A damaged save.dat beside the game is copied to the user's save folder at every start where
// none is there: the copy set aside is not replaced by a second copy in the same start.
TEST(DamagedSaveFile, ACopyFromBesideTheGameIsSetAsideOnce) {
  testkit::TempDir dir;
  TProjectFile project;
  project.title = "t";
  project.startPage = "start.qsb";
  testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
  TPageBuilder start;
  start.Add(cmdGameSave, 0, {Expr("1"), Str(""), Int(0), Expr("\"after\"")});
  start.Add(cmdWait, 0, {Expr(""), Expr("50")});
  testkit::WriteFileBytes(dir / "start.qsb", start.Bytes());
  const std::vector<uint8_t> junk = {'v', 'f', 102, 0, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f};
  testkit::WriteFileBytes(dir / "save.dat", junk);

  host::THostOptions o;
  o.games = {dir.Path().string()};
  o.saveDir = dir / "saves";
  o.headless = true;
  o.statusLine = false;
  o.maxTicks = 5;
  o.transcriptFile = dir / "transcript.txt";
  testing::internal::CaptureStdout();
  EXPECT_EQ(host::RunGame(o), 0);
  testing::internal::GetCapturedStdout();
  const std::vector<std::string> lines = ReadFileLines(o.transcriptFile);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], RenamedAlert(dir / "saves/save.dat.damaged"));
  EXPECT_EQ(lines.back(), "5 end tick-limit");
  EXPECT_EQ(testkit::ReadFileBytes(dir / "save.dat"), junk);
  EXPECT_EQ(testkit::ReadFileBytes(dir / "saves/save.dat.damaged"), junk);
  EXPECT_GE(host::TSaveArchive::Open(dir / "saves/save.dat").Find("GAMESAVEDATA1"), 0);
}

// The rename fails: the file stays as it was, the box says so, and the saves of the run go to a
// folder of their own, removed with the run.
TEST(DamagedSaveFile, WhenTheRenameFailsTheFileStaysAndTheRunSavesElsewhere) {
  testkit::TempDir dir;
  TVrFileManager files{std::vector<std::string>{}};
  files.SetBaseFolder(dir.Path().string());
  platform::FaultySaveFileOps ops{platform::PosixSaveFileOps(), 0};  // the first call: the rename
  std::vector<std::string> shown;
  host::TSaveDataParts parts;
  parts.show = [&](const std::string&, const std::string& text, bool) { shown.push_back(text); };
  parts.ops = &ops;
  auto data = std::make_unique<host::TQuboSaveData>(std::move(parts));
  TProjectHost ph;
  ph.files = &files;
  ph.saveData = data.get();
  auto owned = std::make_unique<TProject>(std::move(ph));
  TProject& project = *owned;
  project.SetSaveDir(dir / "saves");
  fs::create_directories(dir / "saves");
  const std::string save = dir / "saves/save.dat";
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
  testkit::WriteFileBytes(save, junk);

  const host::TSetAsideSaveFile r = data->SetAsideDamagedSaveFile(project, dir / "saves");
  EXPECT_EQ(r.outcome, host::TSetAsideSaveFile::Outcome::Kept);
  EXPECT_EQ(ops.Log(), "rename");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(save), std::string::npos) << shown[0];
  // The project now opens an empty save file elsewhere: a fresh start.
  const std::string elsewhere = project.SavePath();
  EXPECT_NE(elsewhere, save);
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_EQ(fs::file_size(elsewhere), 0u);
  EXPECT_FALSE(fs::exists(save + ".damaged"));
  // A save of the run cannot reach the kept file.
  ops.FailAt(-1);
  EXPECT_TRUE(data->StoreEntry(project, "save:x", {'x'}));
  EXPECT_EQ(testkit::ReadFileBytes(save), junk);
  EXPECT_GE(host::TSaveArchive::Open(elsewhere).Find("save:x"), 0);
  owned.reset();
  data.reset();
  EXPECT_FALSE(fs::exists(fs::path(elsewhere).parent_path()));
  EXPECT_EQ(testkit::ReadFileBytes(save), junk);
}

}  // namespace
}  // namespace qubo
