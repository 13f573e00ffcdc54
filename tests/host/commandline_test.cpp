// The command lines of the built quboplayer and qubo-tool run: a game path that names nothing
// fails at once (status 2, before any display), a folder without a game says so beside the
// project's alert, and every unusable option ends with status 2 and its name.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "testkit/testkit.h"

namespace qubo {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs a program beside this test without a display and with a user ini folder of the test's.
Outcome RunProgram(const testkit::TempDir& dir, const std::string& program, const std::vector<std::string>& args) {
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  std::string command = "cd '" + dir.Path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                        "XDG_CONFIG_HOME='" + (dir / "config") + "' '" + (bin / program).string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >'" + (dir / "out.txt") + "' 2>'" + (dir / "err.txt") + "' </dev/null";
  const int raw = std::system(command.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = ReadText(dir / "out.txt");
  o.err = ReadText(dir / "err.txt");
  return o;
}

bool Built(const std::string& program) {
  return fs::exists(fs::read_symlink("/proc/self/exe").parent_path() / program);
}

struct Case {
  const char* program;
  std::vector<std::string> args;  // "EMPTY": a folder without a game; "INI": the ini file below
  int status;
  const char* errLine;  // the first line on standard error
};

TEST(CommandLine, BadPathsAndOptionsEndWithTheirStatusAndName) {
  if (!Built("quboplayer") || !Built("qubo-tool")) GTEST_SKIP() << "quboplayer or qubo-tool is not built beside the test";
  const Case cases[] = {
      {"quboplayer", {"--headless", "--ticks", "5", "/nonexistent"}, 2, "quboplayer: /nonexistent: no such file or folder"},
      // In a window the path is refused before a display is looked for.
      {"quboplayer", {"/nonexistent"}, 2, "quboplayer: /nonexistent: no such file or folder"},
      {"quboplayer", {"--headless", "EMPTY", "no/such/game"}, 2, "quboplayer: no/such/game: no such file or folder"},
      {"quboplayer", {"--config", "/nonexistent"}, 2, "quboplayer: /nonexistent: no such file or folder"},
      {"quboplayer", {"--headless", "--ticks", "3", "EMPTY"}, 1, "quboplayer: EMPTY holds no game (qubo.qpb, game.dat or a program with an appended archive)"},
      {"quboplayer", {"--bogus", "EMPTY"}, 2, "quboplayer: The following argument was not expected: --bogus"},
      {"quboplayer", {"--headless", "--ticks"}, 2, "quboplayer: --ticks: 1 required INT:N missing"},
      {"quboplayer", {"--headless", "--ticks", "abc", "EMPTY"}, 2, "quboplayer: --ticks: takes a number of ticks from 0, not abc"},
      {"quboplayer", {"--seed", "-4", "EMPTY"}, 2, "quboplayer: --seed: Value -4 not in range 0 to 4294967295"},
      {"quboplayer", {"--ini", "INI", "--headless", "EMPTY"}, 2, "quboplayer: --ticks: takes a number of ticks from 0, not x"},
      {"quboplayer", {"--ini", "missing.ini", "EMPTY"}, 2, "quboplayer: missing.ini was not readable (missing?)"},
      {"quboplayer", {"--scale", "huge", "EMPTY"}, 2, "quboplayer: --scale takes auto, nearest, integer or linear"},
      {"qubo-tool", {"run", "/nonexistent"}, 2, "qubo-tool run: /nonexistent: no such file or folder"},
      {"qubo-tool", {"run", "--ticks", "3", "EMPTY"}, 1, "qubo-tool run: EMPTY holds no game (qubo.qpb, game.dat or a program with an appended archive)"},
      {"qubo-tool", {"run", "EMPTY", "--bogus"}, 2, "qubo-tool run: unknown option --bogus"},
      {"qubo-tool", {"run", "EMPTY", "--ticks"}, 2, "qubo-tool run: --ticks needs a value"},
      {"qubo-tool", {"run", "EMPTY", "--ticks", "x"}, 2, "qubo-tool run: --ticks takes a number from 0, not x"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    fs::create_directories(dir / "EMPTY");
    fs::create_directories(dir / "config");
    {
      std::ofstream ini(dir / "bad.ini");
      ini << "ticks=x\n";
    }
    std::vector<std::string> args;
    std::string shown = c.program;
    for (const std::string& a : c.args) {
      args.push_back(a == "INI" ? "bad.ini" : a);
      shown += " " + args.back();
    }
    SCOPED_TRACE(shown);
    const Outcome o = RunProgram(dir, c.program, args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.errLine) << o.err;
    EXPECT_EQ(o.err.find("no display"), std::string::npos) << o.err;
    // The folder without a game keeps the project's alert.
    if (c.status == 1) {
      EXPECT_NE(o.out.find("qubo.qpb:ファイルがありません"), std::string::npos) << o.out;
    }
  }
}

}  // namespace
}  // namespace qubo
