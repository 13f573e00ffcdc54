// The player in a real window on a virtual X server: the window opens on the game's frame,
// and for a static scene the picture the X server holds contains the frame the headless run
// presents, pixel for pixel. Skipped where Xvfb or xwd is not installed.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "authoring/pagebuilder.h"
#include "authoring/projectwriter.h"
#include "host/gamehost.h"
#include "platform/headless.h"
#include "render/pixelstore.h"
#include "render/pngdump.h"
#include "testkit/testkit.h"
#include "xdisplay.h"

namespace qubo {
namespace {

using namespace xtest;


uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The pixels (0x00RRGGBB) of an xwd dump of a 24/32-bit screen.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
Picture ReadXwd(const std::vector<uint8_t>& b) {
  Picture p;
  if (b.size() < 100) return p;
  const uint32_t headerSize = Be32(b, 0), width = Be32(b, 16), height = Be32(b, 20), byteOrder = Be32(b, 28);
  const uint32_t bitsPerPixel = Be32(b, 44), bpl = Be32(b, 48), ncolors = Be32(b, 76);
  const size_t data = size_t{headerSize} + size_t{ncolors} * 12;
  // Three or four bytes a pixel (a 24-bit visual, packed or padded to 32 bits).
  const uint32_t step = bitsPerPixel / 8;
  if ((step != 3 && step != 4) || width > 10000 || height > 10000 || bpl < width * step ||
      data + size_t{bpl} * height > b.size())
    return p;
  p.width = static_cast<int32_t>(width);
  p.height = static_cast<int32_t>(height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* q = b.data() + data + size_t{y} * bpl + size_t{x} * step;
      uint32_t v = 0;
      if (byteOrder == 0) {
        for (uint32_t k = step; k-- > 0;) v = v << 8 | q[k];
      } else {
        for (uint32_t k = 0; k < step; ++k) v = v << 8 | q[k];
      }
      p.pixels.push_back(v & 0xFFFFFF);
    }
  }
  return p;
}

bool Contains(const Picture& screen, const platform::FrameView& f) {
  for (int32_t oy = 0; oy + f.height <= screen.height; ++oy) {
    for (int32_t ox = 0; ox + f.width <= screen.width; ++ox) {
      bool all = true;
      for (int32_t y = 0; y < f.height && all; ++y) {
        for (int32_t x = 0; x < f.width && all; ++x) {
          all = screen.pixels[static_cast<size_t>(oy + y) * static_cast<size_t>(screen.width) + static_cast<size_t>(ox + x)] ==
                (f.At(x, y) & 0xFFFFFF);
        }
      }
      if (all) return true;
    }
  }
  return false;
}

TEST(WindowSmoke, TheWindowShowsTheHeadlessFrame) {
  if (!OnPath("Xvfb") || !OnPath("xwd")) GTEST_SKIP() << "Xvfb or xwd is not installed";
  const std::string player = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quboplayer").string();
  if (!std::filesystem::exists(player)) GTEST_SKIP() << "quboplayer is not built beside the test";
  testkit::TempDir dir;
  TProjectFile project;
  project.title = "w";
  project.startPage = "start.qsb";
  project.screenWidth = 64;
  project.screenHeight = 48;
  testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
  authoring::TPageBuilder start;
  start.Add(cmdWait, 0);
  testkit::WriteFileBytes(dir / "start.qsb", start.Bytes());

  // The headless frame.
  host::THostOptions o;
  o.games = {dir.Path().string()};
  o.maxTicks = 5;
  o.statusLine = false;
  auto headless = platform::MakeHeadlessPlatform();
  ASSERT_EQ(host::RunGameOn(o, *headless, headless.get()), 0);
  const platform::FrameView frame = headless->Shown();
  ASSERT_EQ(frame.width, 64);

  // The window on a virtual X server.
  // A white root: the black frame can only be the window.
  VirtualDisplay xvfb("320x240x24", true);
  ASSERT_FALSE(xvfb.Name().empty()) << "Xvfb did not start";
  const std::string name = xvfb.Name();
  const pid_t run = Spawn({player, "--window", dir.Path().string()},
                          {"DISPLAY=" + name, "XDG_RUNTIME_DIR=" + dir.Path().string()});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string dump = dir / "screen.xwd";
  const int rc = std::system(("xwd -root -silent -display " + name + " > " + dump).c_str());
  Stop(run);
  xvfb.Stop();
  ASSERT_EQ(rc, 0);
  const std::vector<uint8_t> bytes = testkit::ReadFileBytes(dump);
  const Picture screen = ReadXwd(bytes);
  ASSERT_GT(bytes.size(), 100u);
  ASSERT_EQ(screen.width, 320);
  EXPECT_TRUE(Contains(screen, frame));
}

// The demo's title, shown through its fade, stands in the window as in the headless run: the
// title waits twenty seconds for a click, so any moment after the fade shows the same frame.
TEST(WindowSmoke, TheDemoTitleShowsInTheWindow) {
  if (!OnPath("Xvfb") || !OnPath("xwd")) GTEST_SKIP() << "Xvfb or xwd is not installed";
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::string player = (bin / "quboplayer").string();
  const std::filesystem::path demo = bin.parent_path() / "demo";
  if (!std::filesystem::exists(player) || !std::filesystem::exists(demo / "title.brx"))
    GTEST_SKIP() << "quboplayer or the demo is not built beside the test";
  testkit::TempDir dir;

  host::THostOptions o;
  o.games = {demo.string()};
  o.maxTicks = 120;  // the fade ends after about 66 ticks
  o.statusLine = false;
  o.saveDir = dir / "headless-saves";
  auto headless = platform::MakeHeadlessPlatform();
  ASSERT_EQ(host::RunGameOn(o, *headless, headless.get()), 0);
  const platform::FrameView frame = headless->Shown();
  ASSERT_EQ(frame.width, 640);

  VirtualDisplay xvfb("800x600x24", true);
  ASSERT_FALSE(xvfb.Name().empty()) << "Xvfb did not start";
  const std::string name = xvfb.Name();
  const pid_t run = Spawn({player, "--window", "--save-dir", dir / "window-saves", demo.string()},
                          {"DISPLAY=" + name, "XDG_RUNTIME_DIR=" + dir.Path().string(), "SDL_AUDIODRIVER=dummy"});
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  const std::string dump = dir / "screen.xwd";
  const int rc = std::system(("xwd -root -silent -display " + name + " > " + dump).c_str());
  Stop(run);
  xvfb.Stop();
  ASSERT_EQ(rc, 0);
  const Picture screen = ReadXwd(testkit::ReadFileBytes(dump));
  ASSERT_EQ(screen.width, 800);
  const bool shown = Contains(screen, frame);
  EXPECT_TRUE(shown);
  if (!shown) {  // what the window showed, for the test's output
    TDIBSurface picture(screen.width, screen.height, 24);
    for (int32_t y = 0; y < screen.height; ++y)
      for (int32_t x = 0; x < screen.width; ++x)
        picture.SetPixel(x, y, screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(screen.width) + static_cast<size_t>(x)]);
    const std::string path = (std::filesystem::temp_directory_path() / "demo-window.png").string();
    DumpPng(picture, path);
    ADD_FAILURE() << "the window showed " << path;
  }
}

// A scripted branch of the demo played in the real window (with SDL's silent audio driver)
// says the same lines as the headless run committed beside its input: the window hands the
// scripted events in at the real-clock times of their ticks, so only the tick numbers differ.
TEST(WindowSmoke, TheDemoPlaysItsEveningBranchInTheWindowAsHeadless) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::string player = (bin / "quboplayer").string();
  const std::filesystem::path demo = bin.parent_path() / "demo";
  const std::filesystem::path play = std::filesystem::path(QUBO_SOURCE_DIR) / "demo" / "play";
  if (!std::filesystem::exists(player) || !std::filesystem::exists(demo / "start.qsb"))
    GTEST_SKIP() << "quboplayer or the demo is not built beside the test";
  testkit::TempDir dir;
  VirtualDisplay xvfb("800x600x24", false);
  ASSERT_FALSE(xvfb.Name().empty()) << "Xvfb did not start";
  const std::string name = xvfb.Name();
  const std::string transcript = dir / "evening.transcript";
  // A sanitizer build's leak check at exit is left to the headless runs of the same code: the
  // system libraries SDL loads for a window (D-Bus, the display's) keep allocations past exit.
  const pid_t run = Spawn({player, "--window", "--save-dir", dir / "save", "--input", (play / "evening.input").string(),
                           "--transcript", transcript, demo.string()},
                          {"DISPLAY=" + name, "XDG_RUNTIME_DIR=" + dir.Path().string(), "SDL_AUDIODRIVER=dummy",
                           "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  // The branch lasts about a minute of real time.
  int status = -1;
  bool ended = false;
  for (int i = 0; i < 3000 && !ended; ++i) {
    ended = waitpid(run, &status, WNOHANG) == run;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ended) Stop(run);
  xvfb.Stop();
  ASSERT_TRUE(ended) << "the windowed run did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "the windowed run ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto lines = [](const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  };
  const std::vector<std::string> headless = lines((play / "evening.transcript").string());
  ASSERT_FALSE(headless.empty());
  EXPECT_EQ(lines(transcript), headless);
}

}  // namespace
}  // namespace qubo
