// The wave-out mixer: block sizes, the conversion of every source format sample by sample,
// volume, saturation, which buffers are mixed, repeat and the end, the heard position, reads
// made outside the output's lock, the device path (refused device, two queued blocks, reused
// block memories, the feeding thread, closing) and a whole run on the headless platform.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "authoring/wavwriter.h"
#include "media/waveout.h"
#include "media/wavesink.h"
#include "platform/headless.h"

using namespace qubo;

namespace {

class FakeClock : public platform::Clock {
 public:
  uint64_t Milliseconds() override { return now; }
  uint32_t SystemMilliseconds() override { return static_cast<uint32_t>(now.load()); }
  void Sleep(uint32_t ms) override { now += ms; }
  platform::LocalDateTime Now() override { return {}; }
  std::atomic<uint64_t> now{50000};
};

std::unique_ptr<WaveDecoder> Pcm(const WaveFormat& f, std::vector<uint8_t> bytes) {
  return std::make_unique<TWaveMemoryDecoder>(f, std::move(bytes));
}

std::vector<uint8_t> Le16(const std::vector<int16_t>& s) { return EncodePcm(PcmFormat(1, 44100, 16), s); }

// n stereo 44100 Hz 16-bit frames, every sample v.
std::vector<uint8_t> Constant(size_t frames, int16_t v) { return Le16(std::vector<int16_t>(frames * 2, v)); }

struct Mixer {
  explicit Mixer(int32_t delay = 100) : out(clock, delay), block(out.BlockBytes() / 2) {}
  bool Mix() { return out.MixBlock(block.data()); }
  FakeClock clock;
  TWavOut out;
  std::vector<int16_t> block;
};

}  // namespace

TEST(WavOut, BlockLengthFollowsTheSoundDelay) {
  struct Case {
    int32_t delay;
    int32_t used;
    uint32_t bytes, wake;
  };
  for (const Case& c : {Case{100, 100, 17640, 25}, Case{500, 500, 88200, 125}, Case{250, 250, 44096, 62},
                        Case{20, 100, 17640, 25}, Case{9000, 500, 88200, 125}}) {
    FakeClock clock;
    TWavOut out(clock, c.delay);
    EXPECT_EQ(out.SoundDelay(), c.used) << c.delay;
    EXPECT_EQ(out.BlockBytes(), c.bytes) << c.delay;  // 44100 from 250 ms, cut to whole frame pairs
    EXPECT_EQ(out.WakeInterval(), c.wake) << c.delay;
  }
}

TEST(WavOut, EveryTableFormatConvertsSampleBySample) {
  // 8-bit bytes and what they become; 16-bit samples stay.
  const std::vector<uint8_t> bytes8 = {0, 1, 127, 128, 255, 200};
  const std::vector<int32_t> as8 = {-32768, -32512, -256, 0, 32512, 18432};
  const std::vector<int16_t> s16 = {-32768, -1, 0, 1, 32767, 12345};
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  };
  for (const Case& c : {Case{2, 44100, 16}, Case{1, 44100, 16}, Case{2, 22050, 16}, Case{2, 44100, 8},
                        Case{1, 44100, 8}, Case{2, 22050, 8}, Case{1, 22050, 16}, Case{1, 22050, 8}}) {
    SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.rate << " Hz " << c.bits << " bit");
    const WaveFormat f = PcmFormat(c.channels, c.rate, c.bits);
    const std::vector<uint8_t> pcm = c.bits == 8 ? bytes8 : Le16(s16);
    std::vector<int32_t> values = c.bits == 8 ? as8 : std::vector<int32_t>(s16.begin(), s16.end());
    // Output frames: each source frame (a sample on both sides when mono), once at 44100 Hz
    // and twice at 22050 Hz.
    std::vector<int16_t> expected;
    const int repeat = c.rate == 22050 ? 2 : 1;
    for (size_t i = 0; i < values.size(); i += c.channels) {
      const int32_t l = values[i], r = c.channels == 2 ? values[i + 1] : values[i];
      for (int k = 0; k < repeat; ++k) {
        expected.push_back(static_cast<int16_t>(l));
        expected.push_back(static_cast<int16_t>(r));
      }
    }
    Mixer m;
    TWavBuffer* b = m.out.AddBuffer(Pcm(f, pcm));
    EXPECT_TRUE(b->Convertible());
    b->Play();
    ASSERT_TRUE(m.Mix());
    EXPECT_EQ(std::vector<int16_t>(m.block.begin(), m.block.begin() + expected.size()), expected);
    // A short read converts only what was read: the rest of the block is silence.
    EXPECT_TRUE(std::all_of(m.block.begin() + expected.size(), m.block.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(b->ReadPosition(), static_cast<int64_t>(pcm.size()));
  }
}

TEST(WavOut, BlocksTakeTheTableBytesOfEachFormat) {
  // A long 22050 Hz mono 8-bit sound: one block of 100 ms takes 17640 / 8 = 2205 bytes, each
  // written four times (two frames): the pitch is right.
  std::vector<uint8_t> pcm(10000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i);
  Mixer m;
  TWavBuffer* b = m.out.AddBuffer(Pcm(PcmFormat(1, 22050, 8), pcm));
  b->Play();
  ASSERT_TRUE(m.Mix());
  EXPECT_EQ(b->ReadPosition(), 2205);
  const size_t last = m.block.size() - 1;
  EXPECT_EQ(m.block[last], (static_cast<int32_t>(pcm[2204]) - 128) * 256);
  ASSERT_TRUE(m.Mix());
  EXPECT_EQ(b->ReadPosition(), 4410);
  EXPECT_EQ(m.block[0], (static_cast<int32_t>(pcm[2205]) - 128) * 256);
  for (const auto& [f, bytes] : {std::pair{PcmFormat(2, 44100, 16), 17640}, std::pair{PcmFormat(1, 44100, 16), 8820},
                                 std::pair{PcmFormat(2, 22050, 8), 4410}, std::pair{PcmFormat(1, 22050, 16), 4410}}) {
    Mixer n;
    TWavBuffer* c = n.out.AddBuffer(Pcm(f, std::vector<uint8_t>(40000, 0x80)));
    c->Play();
    n.Mix();
    EXPECT_EQ(c->ReadPosition(), bytes) << f.channels << " " << f.samplesPerSec << " " << f.bitsPerSample;
  }
}

TEST(WavOut, FormatsOutsideTheTableAreSilent) {
  for (const WaveFormat& f : {PcmFormat(2, 11025, 16), PcmFormat(2, 48000, 16), PcmFormat(2, 44100, 24),
                              PcmFormat(4, 44100, 16)}) {
    Mixer m;
    TWavBuffer* b = m.out.AddBuffer(Pcm(f, std::vector<uint8_t>(6000, 0x40)));
    EXPECT_FALSE(b->Convertible());
    b->Play();
    EXPECT_FALSE(m.Mix());
    EXPECT_TRUE(std::all_of(m.block.begin(), m.block.end(), [](int16_t v) { return v == 0; }));
  }
}

TEST(WavOut, VolumeScalesBelow255) {
  struct Case {
    int32_t volume;
    int16_t in;
    int16_t out;
  };
  for (const Case& c : {Case{256, 1000, 1000}, Case{255, 1000, 1000}, Case{300, 1000, 1000}, Case{128, 1000, 500},
                        Case{128, -3, -2}, Case{128, -32768, -16384}, Case{254, 32767, 32511}, Case{64, 999, 249},
                        Case{0, 32767, 0}, Case{-100, 32767, 0}}) {
    Mixer m;
    TWavBuffer* b = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(4, c.in)));
    b->SetVolume(c.volume);
    EXPECT_EQ(b->Volume(), c.volume);
    b->Play();
    m.Mix();
    EXPECT_EQ(m.block[0], c.out) << "volume " << c.volume << " sample " << c.in;
    EXPECT_EQ(m.block[7], c.out);
  }
}

TEST(WavOut, LongSoundsFollowTheFormulaAtEveryVolume) {
  // Pseudo-random full-range samples over a loud bed: every sample is scaled, then added
  // with saturation, whatever path a run of samples takes.
  std::vector<int16_t> bed, noise;
  uint32_t x = 12345;
  for (int i = 0; i < 2 * 1001; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<int16_t>(x >> 16));
    bed.push_back(static_cast<int16_t>(i % 2 ? 20000 : -20000));
  }
  for (int32_t volume : {256, 255, 254, 200, 128, 3, 0}) {
    Mixer m;
    m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Le16(bed)))->Play();
    TWavBuffer* b = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Le16(noise)));
    b->SetVolume(volume);
    b->Play();
    m.Mix();
    for (size_t i = 0; i < noise.size(); ++i) {
      const int32_t v = volume < 255 ? (noise[i] * volume) >> 8 : noise[i];
      const int32_t want = std::clamp(bed[i] + v, -32768, 32767);
      ASSERT_EQ(m.block[i], want) << "volume " << volume << " sample " << i;
    }
  }
}

TEST(WavOut, BuffersAddWithSaturationInListOrder) {
  struct Case {
    std::vector<int16_t> levels;
    int16_t out;
  };
  const Case cases[] = {
      {{30000, 30000}, 32767},
      {{-30000, -30000}, -32768},
      {{20000, -5000, 100}, 15100},
      {{30000, 30000, -30000}, 2767},  // saturated after each buffer, not at the end
      {{-32768, -1}, -32768},
  };
  for (const Case& c : cases) {
    Mixer m;
    for (int16_t v : c.levels) m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(8, v)))->Play();
    m.Mix();
    EXPECT_EQ(m.block[0], c.out);
    EXPECT_EQ(m.block[15], c.out);
  }
}

TEST(WavOut, OnlyPlayingBuffersAreMixed) {
  Mixer m;
  TWavBuffer* playing = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(100, 1000)));
  TWavBuffer* unplayed = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(100, 7)));
  TWavBuffer* paused = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(100, 50)));
  EXPECT_FALSE(m.Mix());  // nothing plays yet
  playing->Play();
  paused->Play();
  paused->Pause();
  EXPECT_TRUE(paused->IsPaused());
  ASSERT_TRUE(m.Mix());
  EXPECT_EQ(m.block[0], 1000);
  EXPECT_EQ(unplayed->ReadPosition(), 0);
  EXPECT_EQ(paused->ReadPosition(), 0);
  // Played again, a paused buffer goes on where it stopped.
  paused->Play();
  EXPECT_FALSE(paused->IsPaused());
  m.Mix();
  EXPECT_EQ(m.block[0], 50);  // the first sound ended with the last block
  EXPECT_EQ(m.block[1], 50);
  m.out.RemoveBuffer(paused);
  EXPECT_EQ(m.out.BufferCount(), 2u);
}

TEST(WavOut, RepeatLoopsFromTheRepeatPositionAndNeverEnds) {
  // Ten frames valued 0..9; the loop restarts at frame 4.
  std::vector<int16_t> s;
  for (int16_t i = 0; i < 10; ++i) s.insert(s.end(), {i, static_cast<int16_t>(-i)});
  Mixer m;
  TWavBuffer* b = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Le16(s)));
  b->SetRepeat(true);
  b->SetRepeatPos(4 * 4 + 3);  // aligned down to frame 4
  EXPECT_EQ(b->RepeatPos(), 16);
  b->Play();
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(m.Mix());
    m.clock.now += 1000;
    EXPECT_FALSE(b->IsEnded());
  }
  // Frame k of the last block: the sequence 0..9 then 4..9 repeated, continued across blocks.
  const int64_t framesSoFar = 4 * static_cast<int64_t>(m.out.BlockFrames());
  for (int64_t k = 0; k < 50; ++k) {
    const int64_t n = framesSoFar + k;
    const int16_t want = static_cast<int16_t>(n < 10 ? n : 4 + (n - 10) % 6);
    ASSERT_EQ(m.block[2 * k], want) << k;
    ASSERT_EQ(m.block[2 * k + 1], -want) << k;
  }
}

TEST(WavOut, ARepeatingSoundOfWholeBlocksDoesNotEndAtABlockBoundary) {
  Mixer m;
  TWavBuffer* b = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(m.out.BlockFrames(), 77)));
  b->SetRepeat(true);
  b->Play();
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(m.Mix()) << i;
    EXPECT_EQ(b->ReadPosition(), 0);
    EXPECT_EQ(m.block.back(), 77);
    m.clock.now += 1000;
    EXPECT_FALSE(b->IsEnded());
  }
}

TEST(WavOut, ARepeatPositionAtTheEndPlaysOnceWithoutLoopingForEver) {
  Mixer m;
  TWavBuffer* b = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(10, 100)));
  b->SetRepeat(true);
  b->SetRepeatPos(1 << 20);  // clamped to the end
  b->Play();
  ASSERT_TRUE(m.Mix());
  EXPECT_EQ(m.block[19], 100);
  EXPECT_EQ(m.block[20], 0);
}

TEST(WavOut, TheEndIsReportedOnlyAfterTheQueuedAudioWasHeard) {
  for (int32_t delay : {100, 500}) {
    SCOPED_TRACE(delay);
    Mixer m(delay);  // heard 2 × delay + 10 ms after the last mix
    // 1.36 blocks of sound.
    const size_t frames = m.out.BlockFrames() * 136 / 100;
    TWavBuffer* b = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(frames, 5)));
    b->Play();
    EXPECT_TRUE(b->IsPlaying());
    m.Mix();
    EXPECT_FALSE(b->IsEnded());
    m.Mix();  // reaches the end
    const uint64_t mixedAt = m.clock.now;
    m.clock.now = mixedAt + 2 * delay + 10;
    EXPECT_FALSE(b->IsEnded());
    m.clock.now = mixedAt + 2 * delay + 11;
    EXPECT_TRUE(b->IsEnded());
    // Ended buffers are not mixed again; Play starts them from where they are (the end).
    EXPECT_FALSE(m.Mix());
    b->Seek(0);
    EXPECT_TRUE(b->IsEnded());
    b->Play();
    EXPECT_FALSE(b->IsEnded());
    EXPECT_TRUE(m.Mix());
  }
}

TEST(WavOut, PlayPositionLagsOneDelayBehindTheReadPosition) {
  Mixer m;
  TWavBuffer* b = m.out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(44100, 1)));
  EXPECT_EQ(b->PlayPosition(), 0);
  b->Seek(4 * 1000 + 2);
  EXPECT_EQ(b->PlayPosition(), 4000);  // aligned down, and never mixed: the read position
  b->Seek(0);
  b->Play();
  m.Mix();
  m.Mix();
  const uint64_t t = m.clock.now;
  ASSERT_EQ(b->ReadPosition(), 2 * 17640);
  EXPECT_EQ(b->PlayPosition(), 17640);  // read position − one delay of source bytes
  m.clock.now = t + 50;
  EXPECT_EQ(b->PlayPosition(), 17640 + 8820);
  m.clock.now = t + 200;
  EXPECT_EQ(b->PlayPosition(), 17640 + 35280);
  m.clock.now = t + 201;
  EXPECT_EQ(b->PlayPosition(), 2 * 17640);  // all heard: the read position
  b->Seek(-5);
  EXPECT_EQ(b->ReadPosition(), 0);
  b->Seek(int64_t{1} << 40);
  EXPECT_EQ(b->ReadPosition(), 44100 * 4);
}

TEST(WavOut, PlayPositionRoundsSourceBytesAndClampsAtZero) {
  // 22050 Hz mono 8-bit: 22.05 bytes a millisecond.
  Mixer m;
  TWavBuffer* b = m.out.AddBuffer(Pcm(PcmFormat(1, 22050, 8), std::vector<uint8_t>(22050, 0x90)));
  b->Play();
  m.Mix();  // read position 2205, one delay is 2205 bytes
  const uint64_t t = m.clock.now;
  EXPECT_EQ(b->PlayPosition(), 0);
  m.clock.now = t + 30;
  EXPECT_EQ(b->PlayPosition(), 662);  // 661.5 rounds up
  m.clock.now = t + 1;
  EXPECT_EQ(b->PlayPosition(), 22);
}

namespace {

// A decoder that runs a hook in the middle of every read, as the main thread would act while
// the mixer decodes.
class HookedDecoder : public TWaveMemoryDecoder {
 public:
  using TWaveMemoryDecoder::TWaveMemoryDecoder;
  int64_t ReadAt(int64_t pos, void* buffer, int64_t n) override {
    if (hook) {
      auto h = std::move(hook);
      hook = nullptr;
      h();
    }
    return TWaveMemoryDecoder::ReadAt(pos, buffer, n);
  }
  std::function<void()> hook;
};

}  // namespace

TEST(WavOut, DecodingRunsOutsideTheOutputLockAndASeekMeanwhileWins) {
  Mixer m;
  auto decoder = std::make_unique<HookedDecoder>(PcmFormat(2, 44100, 16), Constant(20000, 300));
  HookedDecoder* d = decoder.get();
  TWavBuffer* b = m.out.AddBuffer(std::move(decoder));
  b->Play();
  bool lockFree = false;
  d->hook = [&] {
    // Another thread asks for the volume: it must not wait for the read to end.
    auto asked = std::async(std::launch::async, [&] { return b->Volume(); });
    lockFree = asked.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    asked.wait();
    b->Seek(400);
  };
  const bool contributed = m.Mix();
  EXPECT_TRUE(lockFree);
  // The read made before the seek is dropped; the next block starts at the new position.
  EXPECT_FALSE(contributed);
  EXPECT_EQ(b->ReadPosition(), 400);
  EXPECT_TRUE(m.Mix());
  EXPECT_EQ(b->ReadPosition(), 400 + 17640);
}

TEST(WavOut, ARefusedDeviceLeavesTheOutputClosedAndSilent) {
  FakeClock clock;
  FakeAudioDevice device(/*refuse=*/true);
  TWavOut out(clock, 100);
  EXPECT_FALSE(out.Open(device, TWavOut::Feed::OnRender));
  EXPECT_FALSE(out.IsOpen());
  TWavBuffer* b = out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(100, 9)));
  b->Play();
  out.Fill();
  EXPECT_EQ(out.QueuedBlocks(), 0u);
  EXPECT_EQ(b->ReadPosition(), 0);
}

TEST(WavOut, TheDeviceGetsTheMixedBlocksWithAtMostTwoQueued) {
  FakeClock clock;
  FakeAudioDevice device;
  TWavOut out(clock, 100);
  ASSERT_TRUE(out.Open(device, TWavOut::Feed::OnRender));
  EXPECT_TRUE(out.Open(device, TWavOut::Feed::OnRender));  // already open: nothing new
  EXPECT_EQ(device.StreamsOpened(), 1u);
  EXPECT_EQ(device.LastBufferFrames(), 4410u);
  EXPECT_GE(out.BlockMemories(), 4u);
  // A counting sound of 3 s: frame i holds i mod 30000.
  std::vector<int16_t> s;
  for (int i = 0; i < 3 * 44100; ++i) s.insert(s.end(), {static_cast<int16_t>(i % 30000), static_cast<int16_t>(-(i % 30000))});
  TWavBuffer* b = out.AddBuffer(Pcm(PcmFormat(2, 44100, 16), Le16(s)));
  EXPECT_EQ(device.Pull(10)[0], 0);  // nothing plays: silence, nothing queued
  EXPECT_EQ(out.QueuedBlocks(), 0u);
  b->Play();
  size_t frame = 0;
  for (int i = 0; i < 200; ++i) {
    const size_t n = 705 + i % 2;  // pieces that do not line up with the blocks
    const std::vector<int16_t> got = device.Pull(n);
    for (size_t k = 0; k < n && frame + k < 3u * 44100; ++k) {
      ASSERT_EQ(got[2 * k], static_cast<int16_t>((frame + k) % 30000)) << frame + k;
      ASSERT_EQ(got[2 * k + 1], static_cast<int16_t>(-((frame + k) % 30000)));
    }
    frame += n;
    EXPECT_LE(out.QueuedBlocks(), 2u);
    clock.now += 16;
  }
  EXPECT_LE(out.BlockMemories(), 4u);  // reused, never grown
  out.Close();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(device.OpenStreams(), 0u);
  EXPECT_EQ(out.QueuedBlocks(), 0u);
}

TEST(WavOut, TheFeedingThreadKeepsTwoBlocksQueuedAndStopsOnClose) {
  FakeClock clock;
  FakeAudioDevice device;
  auto out = std::make_unique<TWavOut>(clock, 100);
  TWavBuffer* b = out->AddBuffer(Pcm(PcmFormat(2, 44100, 16), Constant(44100, 1234)));
  b->Play();
  ASSERT_TRUE(out->Open(device, TWavOut::Feed::Thread));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out->QueuedBlocks() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(out->QueuedBlocks(), 2u);
  const std::vector<int16_t> got = device.Pull(100);
  EXPECT_EQ(got[0], 1234);
  EXPECT_EQ(got[199], 1234);
  // Main-thread operations while the thread runs.
  for (int i = 0; i < 50; ++i) {
    b->SetVolume(200);
    (void)b->PlayPosition();
    device.Pull(441);
  }
  const auto t0 = std::chrono::steady_clock::now();
  out.reset();  // closes: the thread stops, queued blocks are dropped
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(device.OpenStreams(), 0u);
}

TEST(WavOut, AWholeSoundOnTheHeadlessPlatform) {
  auto p = platform::MakeHeadlessPlatform();
  p->GetAudio().KeepMixed(true);
  // 22050 Hz mono 8-bit, 0.25 s: 5512 bytes counting up.
  std::vector<uint8_t> pcm(5512);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 3);
  {
    TWavOut out(p->GetClock(), 100);
    ASSERT_TRUE(out.Open(p->GetAudio(), TWavOut::Feed::OnRender));
    TWavBuffer* b = out.AddBuffer(std::make_unique<TWaveFileDecoder>(
        std::make_unique<TKoMemoryStream>(WriteWave(PcmFormat(1, 22050, 8), pcm))));
    b->Play();
    int ticks = 0;
    while (!b->IsEnded() && ticks < 200) {
      p->AdvanceClock(16);
      ++ticks;
    }
    EXPECT_TRUE(b->IsEnded());
    // The sound lasts 250 ms and is heard 2 × 100 + 10 ms after its last mix.
    EXPECT_GE(ticks * 16, 250);
    EXPECT_LE(ticks * 16, 250 + 2 * 100 + 10 + 100 + 32);
  }
  const std::vector<int16_t>& mixed = p->GetAudio().Mixed();
  ASSERT_GE(mixed.size(), 4 * pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) {
    const int16_t want = static_cast<int16_t>((static_cast<int32_t>(pcm[i]) - 128) * 256);
    ASSERT_EQ(mixed[4 * i], want) << i;
    ASSERT_EQ(mixed[4 * i + 3], want) << i;
  }
  EXPECT_TRUE(std::all_of(mixed.begin() + 4 * pcm.size(), mixed.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(p->GetAudio().OpenStreams(), 0u);
}
