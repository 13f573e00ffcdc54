// Typing in the real window on a virtual X server: `xdotool type` reaches a focused edit field
// through the platform's text input, and Enter hands the typed text to the game, which shows
// it in a message (the run's transcript). Skipped where Xvfb or xdotool is not installed.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "authoring/pagetext.h"
#include "authoring/projectwriter.h"
#include "testkit/testkit.h"
#include "xdisplay.h"

namespace qubo {
namespace {

using namespace xtest;


TEST(EditWindow, XdotoolTypeReachesTheFocusedEdit) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  // The player is looked up beside the test executable, found through /proc/self/exe, so the test
  // works from wherever the build folder sits.
  const std::string player = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quboplayer").string();
  if (!std::filesystem::exists(player)) GTEST_SKIP() << "quboplayer is not built beside the test";
  testkit::TempDir dir;
  TProjectFile project;
  // The title must stay equal to the name that xdotool searches for below, or the window is never
  // found.
  project.title = "typing";
  project.startPage = "start.qsb";
  project.screenWidth = 320;
  project.screenHeight = 240;
  testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
  // The edit's notify handler stores @ParamStr[1] and sets done once @ParamStr[0] is "13". The
  // main flow waits while done is 0, then puts the typed text in "mes", where the transcript
  // records it, and terminates.
  const std::string page =
      "page 117\n"
      "masks auto\n"
      "VarNew name=\"typed\" type=str init={\"\"} scope=global continue\n"
      "VarNew name=\"done\" type=int init={0} scope=global continue\n"
      "MesNew PR_NAME={\"mes\"} PR_TOP={100} PR_WIDTH={300} PR_HEIGHT={40} continue\n"
      "EditNew PR_NAME={\"ed\"} PR_LEFT={10} PR_TOP={10} PR_WIDTH={300} PR_HEIGHT={24} PR_VISIBLE={1} "
      "PR_ONNOTIFY={\"start.qsb:onkey\"} continue\n"
      "Wait cond={done == 0}\n"
      "TextIns text=\"typed <VAR NAME=typed>\" box={\"mes\"} record={0} wait={0} continue\n"
      "Terminate\n"
      "Label name=\"onkey\" continue\n"
      "If cond={@ParamStr[0] == \"13\"}\n"
      "  Calc expr={typed = @ParamStr[1]} continue\n"
      "  Calc expr={done = 1} continue\n"
      "Exit cond={1}\n";
  testkit::WriteFileBytes(dir / "start.qsb", PageImageBytes(authoring::ParsePageText(page)));

  VirtualDisplay xvfb("640x480x24", false);
  ASSERT_FALSE(xvfb.Name().empty()) << "Xvfb did not start";
  const std::string display = "DISPLAY=" + xvfb.Name();
  const std::string transcript = dir / "transcript.txt";
  // The runtime folder points into the temporary folder. Audio uses the dummy driver. With ASan
  // leak detection off, a leak report cannot change the exit status checked below.
  const pid_t run = Spawn({player, "--window", "--save-dir", dir / "save", "--transcript", transcript,
                           dir.Path().string()},
                          {display, "XDG_RUNTIME_DIR=" + dir.Path().string(), "SDL_AUDIODRIVER=dummy",
                           "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  // Without a window manager the keyboard goes where the focus is put: on the player's window,
  // found by its title once it is mapped.
  auto xdotool = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t p = Spawn(argv, {display});
    int status = -1;
    waitpid(p, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  int found = -1;
  // Up to 100 tries, 100 ms apart (about 10 s). Each try searches for the mapped window by title
  // and focuses it, and --sync waits for the focus to take.
  for (int i = 0; i < 100 && found != 0; ++i) {
    found = xdotool({"search", "--onlyvisible", "--name", "typing", "windowfocus", "--sync"});
    if (found != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(found, 0) << "the window was not found";
  // The 40 ms delay puts a pause between keystrokes.
  EXPECT_EQ(xdotool({"type", "--delay", "40", "hello qubo"}), 0);
  EXPECT_EQ(xdotool({"key", "Return"}), 0);
  int status = -1;
  bool ended = false;
  // Polls without blocking, up to 200 times 100 ms apart (about 20 s), for the player to end by
  // itself after Enter.
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = waitpid(run, &status, WNOHANG) == run;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A player still running is stopped before the display goes away, so it never outlives the test.
  if (!ended) Stop(run);
  xvfb.Stop();
  ASSERT_TRUE(ended) << "the game did not see Enter";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> texts;
  // Keeps what follows the 6-character " text " marker. For example, "1 text mes: typed hello
  // qubo" becomes "mes: typed hello qubo".
  for (const std::string& line : testkit::ReadFileLines(transcript))
    if (line.find(" text ") != std::string::npos) texts.push_back(line.substr(line.find(" text ") + 6));
  EXPECT_EQ(texts, std::vector<std::string>{"mes: typed hello qubo"});
}

}  // namespace
}  // namespace qubo
