// The host's sound: the recording of a headless run (--audio-out) is a WAVE of exactly the
// time of the ticks run, a muted run and a run with an unusable SoundFont go on, and options
// that cannot be served are refused before the game starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/pagebuilder.h"
#include "authoring/projectwriter.h"
#include "host/gamehost.h"
#include "platform/headless.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using authoring::Expr;
using authoring::TPageBuilder;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// A game that waits forever, so that the tick limit ends it.
struct WaitingGame {
  testkit::TempDir dir;
  host::THostOptions o;

  WaitingGame() {
    TProjectFile project;
    project.title = "t";
    project.startPage = "start.qsb";
    project.screenWidth = 32;
    project.screenHeight = 24;
    TPageBuilder start;
    start.Add(cmdWait, 0);
    testkit::WriteFileBytes(dir / "start.qsb", start.Bytes());
    testkit::WriteFileBytes(dir / "qubo.qpb", authoring::ProjectFileBytes(project));
    o.games = {dir.Path().string()};
    o.headless = true;
    o.statusLine = false;
    o.transcriptFile = dir / "transcript.txt";
  }
  // The exit code; what the run wrote on standard error goes to err.
  int Run(std::string* err = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = host::RunGame(o);
    testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return rc;
  }
};

// The frames of a 44100 Hz 16-bit stereo PCM WAVE file; fails the test on any other form.
int64_t WaveFrames(const std::string& path, std::vector<uint8_t>* data = nullptr) {
  const std::vector<uint8_t> b = testkit::ReadFileBytes(path);
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return -1;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(Le16(b, 20), 1);  // PCM
  EXPECT_EQ(Le16(b, 22), 2);
  EXPECT_EQ(Le32(b, 24), 44100u);
  EXPECT_EQ(Le32(b, 28), 44100u * 4);
  EXPECT_EQ(Le16(b, 32), 4);
  EXPECT_EQ(Le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  const uint32_t bytes = Le32(b, 40);
  EXPECT_EQ(bytes, b.size() - 44);
  EXPECT_EQ(bytes % 4, 0u);
  if (data) data->assign(b.begin() + 44, b.end());
  return bytes / 4;
}

TEST(HostSound, RecordingHoldsTheTimeOfTheTicksRun) {
  // 16 ms a tick is 705.6 frames, the fraction carried from tick to tick.
  struct Case {
    int64_t ticks;
    bool mute;
  };
  for (const Case c : {Case{25, false}, Case{7, false}, Case{1, false}, Case{10, true}}) {
    SCOPED_TRACE(testing::Message() << c.ticks << " ticks" << (c.mute ? ", muted" : ""));
    WaitingGame g;
    g.o.maxTicks = c.ticks;
    g.o.mute = c.mute;
    g.o.audioOutFile = g.dir / "out.wav";
    ASSERT_EQ(g.Run(), 0);
    std::vector<uint8_t> data;
    const int64_t frames = WaveFrames(g.o.audioOutFile, &data);
    EXPECT_LT(std::abs(static_cast<double>(frames) - 705.6 * static_cast<double>(c.ticks)), 1.0) << frames;
    if (c.ticks % 5 == 0) {
      EXPECT_EQ(frames, c.ticks * 7056 / 10);
    }
    // Nothing in this game sounds: silence, but for the synthesizer's dither of a step or two
    // when one was made.
    int peak = 0;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
      peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(data[i] | (data[i + 1] << 8)))));
    EXPECT_LE(peak, c.mute ? 0 : 2);
  }
}

TEST(HostSound, RunWithoutTicksLeavesAnEmptyValidRecording) {
  WaitingGame g;
  g.o.maxTicks = 0;
  g.o.audioOutFile = g.dir / "out.wav";
  ASSERT_EQ(g.Run(), 0);
  EXPECT_EQ(WaveFrames(g.o.audioOutFile), 0);
}

TEST(HostSound, UnusableSoundFontLeavesMidiSilentAndTheGameRuns) {
  WaitingGame g;
  g.o.maxTicks = 5;
  g.o.soundFont = g.dir / "missing.sf2";
  g.o.audioOutFile = g.dir / "out.wav";
  std::string err;
  EXPECT_EQ(g.Run(&err), 0);
  EXPECT_NE(err.find("missing.sf2"), std::string::npos) << err;
  EXPECT_EQ(WaveFrames(g.o.audioOutFile), 5 * 7056 / 10);
}

TEST(HostSound, SystemSoundFontIsMadeAndReleasedWithTheRun) {
  const char* font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "no SoundFont at " << font;
  WaitingGame g;
  g.o.maxTicks = 5;
  g.o.soundFont = font;
  g.o.audioOutFile = g.dir / "out.wav";
  std::string err;
  EXPECT_EQ(g.Run(&err), 0);
  EXPECT_EQ(err.find("SoundFont"), std::string::npos) << err;
  EXPECT_EQ(WaveFrames(g.o.audioOutFile), 5 * 7056 / 10);
}

TEST(HostSound, RecordingOptionsThatCannotBeServedAreRefused) {
  {
    // A path that cannot be created.
    WaitingGame g;
    g.o.maxTicks = 3;
    g.o.audioOutFile = g.dir / "no-such-folder/out.wav";
    std::string err;
    EXPECT_EQ(g.Run(&err), 2);
    EXPECT_NE(err.find("out.wav"), std::string::npos) << err;
  }
  {
    // Only a headless run has a clock to lock the recording to.
    WaitingGame g;
    g.o.maxTicks = 3;
    g.o.headless = false;
    g.o.audioOutFile = g.dir / "out.wav";
    platform::HeadlessPlatform p;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::RunGameOn(g.o, p, nullptr), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("--headless"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(g.o.audioOutFile));
  }
}

}  // namespace
}  // namespace qubo
