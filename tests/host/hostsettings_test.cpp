// The host's small rules: game.ini, instance names, switches, screen sizes, the loop's pacing
// and the scripted input of headless runs.

#include <gtest/gtest.h>

#include <filesystem>

#include "host/hostsettings.h"
#include "host/inputscript.h"
#include "host/looppacer.h"
#include "platform/system.h"
#include "support/errors.h"
#include "testkit/testkit.h"

namespace qubo::host {
namespace {

// Values round down to hundreds and are then held within 100..500. So 1234 gives 1200 and then
// 500, 250 gives 200, and 499 gives 400. The values 50, 0 and -50 rise to 100, and INT64_MAX/2 is
// held at 500.
TEST(GameIni, DelayTimeIsRoundedDownToHundredsAndHeldTo100Through500) {
  struct Case {
    int64_t in;
    int32_t out;
  } cases[] = {{1234, 500}, {50, 100}, {250, 200}, {500, 500}, {100, 100}, {499, 400}, {0, 100}, {-50, 100},
               {INT64_MAX / 2, 500}};
  for (const Case& c : cases) EXPECT_EQ(NormaliseDelayTime(c.in), c.out) << c.in;
}

TEST(GameIni, SettingsAreReadBySectionAndKeyWithoutRegardToCase) {
  // Empty text gives the defaults: sound on, 500 ms, and the other two flags off.
  const TGameIni d = ParseGameIni("");
  EXPECT_TRUE(d.directSound);
  EXPECT_EQ(d.delayTime, 500);
  EXPECT_FALSE(d.useWmp);
  EXPECT_FALSE(d.defaultOnly);
  // Section and key names match regardless of case. Lines may end in CRLF or LF, and a ";" line is
  // skipped. "true" counts as on. The DelayTime under [Other] does not replace the one under
  // [sound].
  const TGameIni ini = ParseGameIni(
      "; comment\r\n[sound]\r\ndirectsound = 0\r\nDelayTime=1234\r\n[Video]\nUseWMP=1\n[Font]\nDefaultOnly=true\n"
      "[Other]\nDelayTime=100\n");
  EXPECT_FALSE(ini.directSound);
  EXPECT_EQ(ini.delayTime, 500);
  EXPECT_TRUE(ini.useWmp);
  EXPECT_TRUE(ini.defaultOnly);
  // A value that is no number keeps the default.
  EXPECT_EQ(ParseGameIni("[Sound]\nDelayTime=abc\n").delayTime, 500);
  EXPECT_EQ(ParseGameIni("[Sound]\nDelayTime=250\n").delayTime, 200);
}

TEST(GameIni, SetValueReplacesInPlaceOrAddsToItsSection) {
  const std::string text = "[Sound]\r\nDirectSound=1\r\n[Font]\r\nDefaultOnly=0\r\n";
  // A key found in its section is replaced where it stands, taking the caller's spelling of the
  // key. The section header keeps its own.
  EXPECT_EQ(SetIniValue(text, "sound", "directsound", "0"), "[Sound]\r\ndirectsound=0\r\n[Font]\r\nDefaultOnly=0\r\n");
  // A key missing from an existing section is added as that section's last line, before the next
  // header.
  EXPECT_EQ(SetIniValue(text, "Sound", "DelayTime", "300"),
            "[Sound]\r\nDirectSound=1\r\nDelayTime=300\r\n[Font]\r\nDefaultOnly=0\r\n");
  // A missing section is appended at the end with CRLF line ends.
  EXPECT_EQ(SetIniValue(text, "Video", "UseWMP", "1"), text + "[Video]\r\nUseWMP=1\r\n");
  EXPECT_EQ(SetIniValue("", "Sound", "DelayTime", "200"), "[Sound]\r\nDelayTime=200\r\n");
  EXPECT_EQ(ParseGameIni(SetIniValue(text, "Sound", "DelayTime", "300")).delayTime, 300);
}

TEST(GameIni, FileRoundTripAndMissingFile) {
  testkit::TempDir dir;
  const std::string folder = dir.Path().string();
  // A missing game.ini reads as empty text and so gives the defaults.
  EXPECT_EQ(ReadGameIniText(folder), "");
  EXPECT_EQ(LoadGameIni(folder).delayTime, 500);
  ASSERT_TRUE(WriteGameIniText(folder, "[Sound]\r\nDelayTime=300\r\n"));
  EXPECT_EQ(LoadGameIni(folder).delayTime, 300);
  // No game.ini.new is left behind after writing.
  EXPECT_FALSE(std::filesystem::exists(dir / "game.ini.new"));
}

// The same folder written with trailing separators, a "./" segment or upper case gives one name. A
// different folder gives another.
TEST(Instance, NameIgnoresCaseTrailingSeparatorsAndDotSegments) {
  testkit::TempDir dir;
  std::filesystem::create_directories(dir / "Game");
  const std::string base = dir / "Game";
  const std::string name = InstanceName(base);
  EXPECT_EQ(InstanceName(base + "/"), name);
  EXPECT_EQ(InstanceName(base + "//"), name);
  EXPECT_EQ(InstanceName(dir.Path().string() + "/./Game"), name);
  std::string upper = base;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  EXPECT_EQ(InstanceName(upper), name);
  EXPECT_NE(InstanceName(dir.Path().string() + "/Other"), name);
}

TEST(Instance, SlashSwitchesAreNotGamePaths) {
  // Only the two switch words are accepted. A bare slash, real or missing paths, a name with an
  // extension, and "/D3D9" are not.
  EXPECT_TRUE(IsSlashSwitch("/d3d"));
  EXPECT_TRUE(IsSlashSwitch("/CONFIG"));
  EXPECT_FALSE(IsSlashSwitch("/"));
  EXPECT_FALSE(IsSlashSwitch("/tmp"));  // an existing folder is a path
  EXPECT_FALSE(IsSlashSwitch("/home/user/game"));
  EXPECT_FALSE(IsSlashSwitch("game"));
  EXPECT_FALSE(IsSlashSwitch("/d3d.dat"));
  EXPECT_FALSE(IsSlashSwitch("/nonexistent"));  // a missing game, reported as one
  EXPECT_FALSE(IsSlashSwitch("/D3D9"));
}

// 0×0 passes. Each side may go up to 16384, and anything above that, or negative, throws
// QuboError.
TEST(ScreenSize, SidesAbove16384AreRefusedAndZeroIsAGameWithoutScreen) {
  EXPECT_NO_THROW(CheckScreenSize(0, 0));
  EXPECT_NO_THROW(CheckScreenSize(16384, 16384));
  EXPECT_NO_THROW(CheckScreenSize(640, 480));
  EXPECT_THROW(CheckScreenSize(16385, 480), QuboError);
  EXPECT_THROW(CheckScreenSize(640, 100000), QuboError);
  EXPECT_THROW(CheckScreenSize(-1, 480), QuboError);
}

TEST(LoopPacer, ALongGapIsClampedForTheTickAndFollowedByAShortWait) {
  TLoopPacer p;
  // Trace with a 15 ms period. At 1015, 15 ms elapsed, so the wait is 15-15, raised to 1. At 1115,
  // the clock gains all 100 ms but the frame is clamped to 32. At 1120, the wait is 15-5=10. A
  // repeated or earlier time counts as 0 elapsed and leaves the clock alone.
  p.Start(1000);
  EXPECT_EQ(p.WaitMs(), 1u);
  p.Wake(1015);
  EXPECT_EQ(p.GameClock(), 15u);
  EXPECT_EQ(p.FrameElapsed(), 15);
  EXPECT_EQ(p.WaitMs(), 1u);  // 15 - 15 = 0, at least 1
  p.Wake(1115);  // a 100 ms stall
  EXPECT_EQ(p.GameClock(), 115u);
  EXPECT_EQ(p.FrameElapsed(), 32);
  EXPECT_EQ(p.WaitMs(), 1u);
  p.Wake(1120);
  EXPECT_EQ(p.FrameElapsed(), 5);
  EXPECT_EQ(p.WaitMs(), 10u);
  p.Wake(1120);  // no time: the full period
  EXPECT_EQ(p.WaitMs(), 15u);
  p.Wake(1000);  // a clock that went back counts as no time
  EXPECT_EQ(p.GameClock(), 120u);
  EXPECT_EQ(p.FrameElapsed(), 0);
}

TEST(LoopPacer, TheGameClockWrapsAt32Bits) {
  TLoopPacer p;
  // The first wake puts the clock at 0xFFFFFFF0, and the next adds 0x20, giving 0x10 after the
  // wrap. Both gaps clamp the frame to 32.
  p.Start(0);
  p.Wake(0xFFFFFFF0ull);
  p.Wake(0x100000010ull);
  EXPECT_EQ(p.GameClock(), 0x10u);
  EXPECT_EQ(p.FrameElapsed(), 32);
}

TEST(InputScript, EveryKindBecomesItsEventsAtItsTicks) {
  using platform::EventType;
  using platform::MouseButton;
  // Events come out ordered by tick, keeping line order within a tick. A click or rclick makes a
  // down at its tick and an up one tick later, and key does the same with KeyDown and KeyUp. Wheel
  // up is +1 and down is -1. Blank lines and "#" comments are skipped, and CRLF is accepted.
  const TInputScript s = ParseInputScript(
      "# comment\n\n5 click 10 20\n1 move 3 4  # trailing\r\n2 rclick 5 6\n3 wheel up\n3 wheel down\n"
      "4 key 13\n6 keydown 65\n7 keyup 65\n8 ldown 1 1\n9 lup 1 1\n8 rdown 2 2\n9 rup 2 2\n");
  ASSERT_TRUE(s.error.empty()) << s.error;
  struct Want {
    int64_t tick;
    EventType type;
    MouseButton button;
    int32_t x, y, wheel, vk;
  } want[] = {
      {1, EventType::MouseMove, MouseButton::None, 3, 4, 0, 0},
      {2, EventType::MouseDown, MouseButton::Right, 5, 6, 0, 0},
      {3, EventType::MouseUp, MouseButton::Right, 5, 6, 0, 0},
      {3, EventType::MouseWheel, MouseButton::None, 0, 0, 1, 0},
      {3, EventType::MouseWheel, MouseButton::None, 0, 0, -1, 0},
      {4, EventType::KeyDown, MouseButton::None, 0, 0, 0, 13},
      {5, EventType::MouseDown, MouseButton::Left, 10, 20, 0, 0},
      {5, EventType::KeyUp, MouseButton::None, 0, 0, 0, 13},
      {6, EventType::MouseUp, MouseButton::Left, 10, 20, 0, 0},
      {6, EventType::KeyDown, MouseButton::None, 0, 0, 0, 65},
      {7, EventType::KeyUp, MouseButton::None, 0, 0, 0, 65},
      {8, EventType::MouseDown, MouseButton::Left, 1, 1, 0, 0},
      {8, EventType::MouseDown, MouseButton::Right, 2, 2, 0, 0},
      {9, EventType::MouseUp, MouseButton::Left, 1, 1, 0, 0},
      {9, EventType::MouseUp, MouseButton::Right, 2, 2, 0, 0},
  };
  ASSERT_EQ(s.events.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& e = s.events[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e.tick, want[i].tick);
    EXPECT_EQ(e.event.type, want[i].type);
    EXPECT_EQ(e.event.button, want[i].button);
    // Coordinates are checked only for mouse button and move events.
    if (want[i].type != EventType::MouseWheel && want[i].vk == 0) {
      EXPECT_EQ(e.event.x, want[i].x);
      EXPECT_EQ(e.event.y, want[i].y);
    }
    EXPECT_EQ(e.event.wheel, want[i].wheel);
    EXPECT_EQ(e.event.vk, want[i].vk);
  }
}

TEST(InputScript, MalformedLinesAreRefusedWithTheirLineNumber) {
  const char* bad[] = {"0 move 1 1",    "x move 1 1", "1",          "1 move 1",     "1 fly 1 1",
                       "1 wheel left", "1 key 0",    "1 key 256",  "1 keydown A",  "1 click 1 2 3",
                       "1 move 99999999999 1"};
  for (const char* line : bad) {
    const TInputScript s = ParseInputScript(std::string("1 move 0 0\n") + line + "\n");
    EXPECT_TRUE(s.events.empty()) << line;
    EXPECT_EQ(s.error.rfind("line 2: ", 0), 0u) << line << " -> " << s.error;
  }
}

}  // namespace
}  // namespace qubo::host

namespace qubo::host {
namespace {

// The player's lock: one holder per game name; a lock file left behind by a process that
// ended does not block the next start.
TEST(Instance, OneHolderPerGameAndStaleLockFilesDoNotBlock) {
  // The runtime folder is pointed at a temporary folder, so the lock files land there. The old
  // value is restored at the end.
  testkit::TempDir runtime, games;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  std::filesystem::create_directories(games / "A");
  std::filesystem::create_directories(games / "B");
  auto shell = platform::MakeSystemShell();
  {
    // The lock is held while first lives. The same folder with a trailing slash or in upper case
    // is refused, while folder B can still be taken.
    auto first = shell->AcquireInstance(InstanceName(games / "A"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shell->AcquireInstance(InstanceName(games / "A/")), nullptr);
    std::string upper = games / "A";
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_EQ(shell->AcquireInstance(InstanceName(upper)), nullptr);
    EXPECT_NE(shell->AcquireInstance(InstanceName(games / "B")), nullptr);
  }
  // The file stays; nobody holds it.
  EXPECT_FALSE(std::filesystem::is_empty(runtime.Path()));
  // With the handles gone, the leftover file no longer blocks A.
  EXPECT_NE(shell->AcquireInstance(InstanceName(games / "A")), nullptr);
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace qubo::host
