// A process saving games in a loop, killed at random moments: the save file it leaves always
// opens and every slot in it loads.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "components/kinds.h"
#include "data/dbs.h"
#include "host/savedata.h"
#include "host/savefile.h"
#include "scene/baselist.h"
#include "script/paramcollection.h"
#include "support/record.h"
#include "testkit/testkit.h"

namespace qubo::host {
namespace {

TEST(SaveKill, ASaveKilledAtAnyMomentLeavesALoadableSaveFile) {
  testkit::TempDir dir;
  TComponentScene scene(nullptr, 64, 48);
  TParamCollection vars;
  TDBManager tables;
  TSaveDataParts parts;
  parts.scene = &scene;
  parts.vars = &vars;
  parts.tables = &tables;
  parts.saveReadList = [](RecordWriter& w) { w.I32(0); };
  std::vector<std::string> shown;
  parts.show = [&](const std::string&, const std::string& text, bool) { shown.push_back(text); };
  TQuboSaveData data(parts);
  TProject project{TProjectHost{}};
  project.SetSaveDir(dir / "saves");
  const std::string path = project.SavePath();

  // Variables enough for a file of some ten kilobytes, so a kill can land in a write.
  for (int i = 0; i < 1000; ++i) {
    vars.Declare("v" + std::to_string(i), PT_STR, VarScope::Global)
        .var->Value()
        .SetStr(std::string(40, static_cast<char>('a' + i % 26)) + std::to_string(i * 7919));
  }
  TParamCollectionItem* n = vars.Declare("n", PT_INT, VarScope::Global).var;
  auto save = [&](int i) {
    n->Value().SetInt(i);
    data.SaveGame(project, i % 5, "c" + std::to_string(i), "", 0);
  };
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) save(i);
  const auto each = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0) / 5;
  ASSERT_TRUE(shown.empty());

  std::mt19937 random(20261213);
  std::uniform_int_distribution<int64_t> delay(0, std::max<int64_t>(2 * each.count(), 200));
  int runs = 0;
  for (int run = 0; run < 200; ++run) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = run * 1000;; ++i) save(i);
    }
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ++runs;

    SCOPED_TRACE("run " + std::to_string(run));
    TSaveArchive archive;
    ASSERT_NO_THROW(archive = TSaveArchive::Open(path));
    int slots = 0;
    for (int i = 0; i < archive.Count(); ++i) {
      if (SlotOfMemberName(archive.Name(i)) < 0) continue;
      ++slots;
      TKoMemoryStream member;
      ASSERT_NO_THROW(archive.Read(i, member));
      ASSERT_NO_THROW(data.CheckGameRecord(member.Bytes())) << archive.Name(i);
    }
    EXPECT_EQ(slots, 5);
  }
  EXPECT_EQ(runs, 200);
  // What a killed save leaves behind does not stand in the way of the next one.
  save(7);
  EXPECT_TRUE(shown.empty());
  data.BuildSaveList(project);
  EXPECT_EQ(project.SaveCaption(2), "c7");
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(path + ".new", ec));
  EXPECT_FALSE(std::filesystem::exists(path + ".old", ec));
}

}  // namespace
}  // namespace qubo::host
