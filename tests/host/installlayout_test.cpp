// Where the player looks for its demo, installed or in a build folder, and a project file
// named as the game.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/hostsettings.h"
#include "testkit/testkit.h"

namespace qubo::host {
namespace {

namespace fs = std::filesystem;

TEST(DemoFolder, TheInstalledDemoWinsAndTheBuildFolderIsTheFallback) {
  testkit::TempDir dir;
  const std::string prefix = dir / "usr";
  fs::create_directories(prefix + "/bin");
  const std::string program = prefix + "/bin/quboplayer";
  // Nothing installed: the build folder's place, so that opening it names what is missing.
  EXPECT_EQ(FindDemoFolder(program, "../share/quboplayer"), prefix + "/bin/../demo");
  fs::create_directories(prefix + "/demo");
  EXPECT_EQ(FindDemoFolder(program, "../share/quboplayer"), prefix + "/bin/../demo");
  // Installed beside the program: taken, even where a build folder's demo is there too.
  fs::create_directories(prefix + "/share/quboplayer/demo");
  EXPECT_EQ(FindDemoFolder(program, "../share/quboplayer"), prefix + "/bin/../share/quboplayer/demo");
  // A file of that name is not a demo folder.
  fs::create_directories(prefix + "/lib/quboplayer");
  std::ofstream(prefix + "/lib/quboplayer/demo") << "x";
  EXPECT_EQ(FindDemoFolder(program, "../lib/quboplayer"), prefix + "/bin/../demo");
  // Without a data folder, or without a program folder.
  EXPECT_EQ(FindDemoFolder(program, ""), prefix + "/bin/../demo");
  EXPECT_EQ(FindDemoFolder("", "../share/quboplayer"), "demo");
  EXPECT_EQ(FindDemoFolder("quboplayer", "../share/quboplayer"), "demo");
}

TEST(ProjectFile, AProjectFileStandsForItsFolderAndOtherPathsStayAsTheyAre) {
  testkit::TempDir dir;
  const std::string game = dir / "game";
  fs::create_directories(game + "/sub/qubo.qpb");  // a folder of that name
  std::ofstream(game + "/qubo.qpb") << "x";
  std::ofstream(game + "/game.dat") << "x";
  std::ofstream(game + "/other.qpb") << "x";
  fs::create_directories(dir / "upper");
  std::ofstream(dir / "upper/QUBO.QPB") << "x";
  EXPECT_EQ(GameFolderOfProjectFile(game + "/qubo.qpb"), game);
  EXPECT_EQ(GameFolderOfProjectFile(dir / "upper/QUBO.QPB"), dir / "upper");
  EXPECT_EQ(GameFolderOfProjectFile(game), game);
  EXPECT_EQ(GameFolderOfProjectFile(game + "/game.dat"), game + "/game.dat");
  EXPECT_EQ(GameFolderOfProjectFile(game + "/other.qpb"), game + "/other.qpb");
  EXPECT_EQ(GameFolderOfProjectFile(game + "/sub/qubo.qpb"), game + "/sub/qubo.qpb");
  EXPECT_EQ(GameFolderOfProjectFile(dir / "missing/qubo.qpb"), dir / "missing/qubo.qpb");
  // A bare name is in the current folder.
  const fs::path here = fs::current_path();
  fs::current_path(game);
  EXPECT_EQ(GameFolderOfProjectFile("qubo.qpb"), ".");
  fs::current_path(here);
}

}  // namespace
}  // namespace qubo::host
