// Audio devices: the headless device's sample-exact pacing (the fraction of a frame carried
// over many ticks), its pieces, pausing, closing and saturated mixing, the WAVE file it
// writes, the headless platform driving it from its clock, the silent default, and the SDL
// device on SDL's dummy driver.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/headlessaudio.h"
#include "platform/sdlaudio.h"
#include "testkit/testkit.h"

using namespace qubo::platform;

namespace {

// Frames counted from 0: frame i is (i, -i) modulo 2^15; remembers the size of every pull.
class CountingSource : public AudioSource {
 public:
  // Each call first records its frame count in pulls, then continues the counter next, so
  // back-to-back calls form one unbroken sequence. The right channel is negated as int32_t, giving
  // values from -32767 to 0, which all fit in int16_t.
  void Render(int16_t* out, size_t frames) override {
    pulls.push_back(frames);
    for (size_t i = 0; i < frames; ++i, ++next) {
      out[2 * i] = static_cast<int16_t>(next % 32768);
      out[2 * i + 1] = static_cast<int16_t>(-static_cast<int32_t>(next % 32768));
    }
  }
  // Total frames rendered so far, so tests compare it with how many frames the device should have
  // pulled.
  uint64_t next = 0;
  // Frame count of each Render call in order, to check how one mix is cut into pieces.
  std::vector<size_t> pulls;
};

// Writes one value to both channels of every frame; two such sources at 30000 sum past the int16_t
// range.
class ConstantSource : public AudioSource {
 public:
  explicit ConstantSource(int16_t v) : v_(v) {}
  void Render(int16_t* out, size_t frames) override { std::fill(out, out + 2 * frames, v_); }

 private:
  int16_t v_;
};

// Reads an unsigned little-endian 32-bit value at byte offset at, which needs at + 3 inside b. The
// top byte is cast first so that a byte of 0x80 or more is not shifted into the sign bit of int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

// At 44.1 frames a millisecond, ticks of 16 ms give running totals of 705.6, 1411.2, 2116.8,
// 2822.4 and 3528 frames. Whole frames are mixed up to each total and the fraction is kept, so the
// steps come out as 705, 706, 705, 706, 706.
TEST(AudioHeadless, AdvanceMixesExactlyMsTimes44Point1FramesCarryingTheFraction) {
  HeadlessAudioDevice device;
  CountingSource source;
  // The piece size of 100000 frames is larger than any single advance in this test.
  auto stream = device.OpenStream(source, 100000);
  std::vector<uint64_t> perTick;
  for (int i = 0; i < 5; ++i) {
    const uint64_t before = source.next;
    device.Advance(16);
    perTick.push_back(source.next - before);
  }
  EXPECT_EQ(perTick, (std::vector<uint64_t>{705, 706, 705, 706, 706}));  // 705.6 on average
  // Over many ticks of varied lengths nothing is lost or gained.
  uint64_t ms = 80;
  // ms starts at 80 because the five ticks above already advanced 5 × 16 ms.
  for (int i = 0; i < 10000; ++i) {
    // Steps run from 1 to 33 ms, and most of them are not whole frames, so the kept fraction is
    // exercised.
    const uint64_t step = 1 + static_cast<uint64_t>(i * 7) % 33;
    device.Advance(step);
    ms += step;
  }
  // Both totals equal the floor of the whole elapsed time times 44.1, so no rounding error builds
  // up over 10000 ticks.
  EXPECT_EQ(source.next, ms * 44100 / 1000);
  EXPECT_EQ(device.FramesMixed(), ms * 44100 / 1000);
  device.Advance(0);
  EXPECT_EQ(source.next, ms * 44100 / 1000);
}

TEST(AudioHeadless, StreamsArePulledInPiecesAndMixedWithSaturation) {
  HeadlessAudioDevice device;
  device.KeepMixed(true);
  CountingSource counting;
  ConstantSource loud(30000), louder(30000);
  auto a = device.OpenStream(counting, 300);
  device.MixFrames(1000);
  // 1000 frames in pieces of at most 300 give three full pulls and a remainder of 100.
  EXPECT_EQ(counting.pulls, (std::vector<size_t>{300, 300, 300, 100}));
  EXPECT_EQ(device.Mixed()[2 * 999], 999);
  EXPECT_EQ(device.Mixed()[2 * 999 + 1], -999);

  a->Pause(true);
  auto b = device.OpenStream(loud, 512);
  auto c = device.OpenStream(louder, 512);
  EXPECT_EQ(device.OpenStreams(), 3u);
  device.ClearMixed();
  device.MixFrames(10);
  EXPECT_EQ(counting.next, 1000u);  // a paused stream is not pulled
  // 30000 + 30000 = 60000 is clamped to 32767.
  EXPECT_EQ(device.Mixed()[0], 32767);
  // Dropping a stream handle closes that stream; the paused stream a still counts as open.
  c.reset();
  device.ClearMixed();
  device.MixFrames(10);
  // Index 19 is the right sample of the tenth frame; only loud is mixed now.
  EXPECT_EQ(device.Mixed()[19], 30000);
  EXPECT_EQ(device.OpenStreams(), 2u);
}

TEST(AudioHeadless, WritesWhatItMixesToAWaveFile) {
  qubo::testkit::TempDir dir;
  const std::string path = dir / "out.wav";
  {
    HeadlessAudioDevice device;
    device.KeepMixed(true);
    CountingSource source;
    auto stream = device.OpenStream(source, 4096);
    // Recording starts before any advance, so the file holds every frame from here on.
    ASSERT_TRUE(device.WriteWaveFile(path));
    // Ten ticks of 16 ms make 160 ms, and 160 × 44.1 = 7056 frames of 4 bytes.
    for (int i = 0; i < 10; ++i) device.Advance(16);  // 7056 frames
    // Finishing writes the lengths into the header, so the file can be read while the device still
    // lives.
    device.FinishWaveFile();
    const std::vector<uint8_t> b = qubo::testkit::ReadFileBytes(path);
    ASSERT_EQ(b.size(), 44u + 7056 * 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    EXPECT_EQ(Le32(b, 4), 36u + 7056 * 4);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le32(b, 20), 1u | 2u << 16);  // PCM, stereo
    EXPECT_EQ(Le32(b, 24), 44100u);
    // Byte rate: 44100 frames × 4 bytes.
    EXPECT_EQ(Le32(b, 28), 176400u);
    EXPECT_EQ(Le32(b, 32), 4u | 16u << 16);  // block align 4, 16 bits
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Le32(b, 40), 7056u * 4);
    for (size_t i = 0; i < device.Mixed().size(); ++i) {
      // Samples are little-endian; the cast to int16_t brings back the negative values.
      ASSERT_EQ(static_cast<int16_t>(b[44 + 2 * i] | b[45 + 2 * i] << 8), device.Mixed()[i]) << i;
    }
    stream.reset();
    // 10 ms more is 441 frames of silence, because no stream is open.
    device.Advance(10);  // silence is written too: the file keeps time
  }
  // Finished again when the device goes.
  const std::vector<uint8_t> b = qubo::testkit::ReadFileBytes(path);
  // Destroying the device finished the file again, so the header and size now cover 7056 + 441
  // frames.
  EXPECT_EQ(b.size(), 44u + (7056 + 441) * 4);
  EXPECT_EQ(Le32(b, 40), (7056u + 441) * 4);
  EXPECT_EQ(b.back(), 0);

  HeadlessAudioDevice other;
  // A path inside a folder that does not exist cannot be opened for writing.
  EXPECT_FALSE(other.WriteWaveFile(dir / "missing-folder/out.wav"));
}

// AdvanceClock(1000) mixes 44100 frames. With sleeping set to advance, Sleep(10) adds 441 more;
// once SetSleepAdvances(false) is set, Sleep no longer drives the device.
TEST(AudioHeadless, ThePlatformClockDrivesItsDevice) {
  auto p = MakeHeadlessPlatform();
  CountingSource source;
  auto stream = p->GetAudio().OpenStream(source, 1024);
  p->AdvanceClock(1000);
  EXPECT_EQ(source.next, 44100u);
  p->GetClock().Sleep(10);
  EXPECT_EQ(source.next, 44541u);
  p->SetSleepAdvances(false);
  p->GetClock().Sleep(10);
  EXPECT_EQ(source.next, 44541u);
}

// Bare overrides every getter except GetAudio, so the test relies on Platform's own GetAudio,
// which is expected to open no stream, just as SilentAudioDevice does.
TEST(AudioDevices, APlatformWithoutSoundAnswersNoStream) {
  class Bare : public Platform {
   public:
    Clock& GetClock() override { return p->GetClock(); }
    Dialogs& GetDialogs() override { return p->GetDialogs(); }
    Shell& GetShell() override { return p->GetShell(); }
    Display& GetDisplay() override { return p->GetDisplay(); }
    Input& GetInput() override { return p->GetInput(); }
    FontSource& GetFonts() override { return p->GetFonts(); }
    // Bare borrows its other services from a headless platform it owns.
    std::unique_ptr<HeadlessPlatform> p = MakeHeadlessPlatform();
  } bare;
  ConstantSource source(1);
  EXPECT_EQ(bare.GetAudio().OpenStream(source, 1024), nullptr);
  SilentAudioDevice silent;
  EXPECT_EQ(silent.OpenStream(source, 1024), nullptr);
}

TEST(AudioDevices, SdlDeviceOnTheDummyDriverPullsOrAnswersNoStream) {
  // The variable is set before the device is made so that SDL picks its dummy driver when audio
  // starts.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  class Flagging : public AudioSource {
   public:
    void Render(int16_t* out, size_t frames) override {
      std::fill(out, out + 2 * frames, int16_t{0});
      frames_ += frames;
    }
    // Atomic because Render runs on SDL's audio thread while the test polls the count.
    std::atomic<uint64_t> frames_{0};
  } source;
  auto device = MakeSdlAudioDevice();
  auto stream = device->OpenStream(source, 1024);
  // A machine where even the dummy driver gives no stream skips the test instead of failing it.
  if (!stream) GTEST_SKIP() << "no SDL audio driver here";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (source.frames_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(source.frames_.load(), 0u);
  // The first stream is paused before a second one is opened on the same device.
  stream->Pause(true);
  auto second = device->OpenStream(source, 1024);
  EXPECT_NE(second, nullptr);
  second.reset();
  stream.reset();  // waits for a callback in progress
  device.reset();
  // Restores the environment for later tests in the same process.
  unsetenv("SDL_AUDIODRIVER");
}
