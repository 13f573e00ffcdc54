/*
 * Tests the media library's sound, PCM-stream, positional-input and movie handles against a fake
 * clock and a headless audio device that records every mixed sample. Fixtures are encoded once
 * from one generated stereo signal and opened through range streams over memory. Each test adds a
 * handle, plays it, and mixes frames or ticks time, then compares the recorded output with a
 * reference decode. The rig moves the clock by as much as it mixes, so time-based positions and
 * end events agree with the samples. The last test checks that a voice can resume its stream while
 * the device's callback renders on another thread.
 */
#include "media/medialib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "platform/headlessaudio.h"
#include "platform/mediadecode_fixtures.h"
#include "storage/rangestreams.h"
#include "storage/scrambles.h"

namespace qubo {
namespace {

using testmedia::Bytes;

// Time moves only when a test adds to ms or calls Sleep, so positions and events depend on nothing
// but the test's own steps; it starts at 1000 ms rather than zero.
class FakeClock : public platform::Clock {
 public:
  uint64_t Milliseconds() override { return ms; }
  uint32_t SystemMilliseconds() override { return static_cast<uint32_t>(ms); }
  void Sleep(uint32_t d) override { ms += d; }
  platform::LocalDateTime Now() override { return {}; }
  uint64_t ms = 1000;
};

// The tests below treat a range of size 0 at offset 0 as all of the bytes: sounds opened this way
// play their whole length.
std::unique_ptr<TRangeStream> RangeOver(const Bytes& bytes) {
  return std::make_unique<TRangeStream>(std::make_unique<TKoMemoryStream>(bytes), 0, 0);
}

// 48421 frames is 1097.98 ms, not a whole number of seconds, so the length test checks rounding:
// (48421 × 1000 + 22050) / 44100 gives 1098.
constexpr int kFrames = 44100 + 4321;

// Built once and shared by every test; it is interleaved stereo, two samples a frame, as the
// indexing below assumes.
const std::vector<int16_t>& Signal() {
  static const auto s = testmedia::TestSignal(kFrames);
  return s;
}

// Vorbis is lossy, so Ogg results are compared with OggPcm rather than with Signal.
const Bytes& OggBytes() {
  static const Bytes b = testmedia::EncodeVorbis(Signal(), 2, 44100);
  return b;
}

// A wave keeps the samples exactly, so tests on it compare directly with Signal.
const Bytes& WaveBytes() {
  static const Bytes b = testmedia::MakeWave(Signal(), 2, 44100);
  return b;
}

// The whole decode of the Ogg fixture, as the library's decoder gives it.
const std::vector<int16_t>& OggPcm() {
  // Exact comparisons with the mixed output rely on this decode matching the library's own sample
  // for sample.
  static const auto pcm = testmedia::DecodeAll(*platform::OpenVorbisDecoder(testmedia::MemoryInput(OggBytes())));
  return pcm;
}

struct Rig {
  FakeClock clock;
  platform::HeadlessAudioDevice device;
  TQuboMediaLib lib{&device, clock, {false}};
  // Without KeepMixed the device would not record what it mixes, and Mixed() would have nothing to
  // compare.
  Rig() { device.KeepMixed(true); }
  // Mixes frames and advances the clock by as much.
  void Mix(uint64_t frames) {
    device.MixFrames(frames);
    // Integer division drops the fraction on each call: 4410 frames advance 100 ms exactly, but
    // 1000 frames advance only 22 ms.
    clock.ms += frames * 1000 / 44100;
  }
};

TEST(MediaLibSounds, OggPlaysItsDecodedSamplesAndEndsOnce) {
  Rig rig;
  auto stream = RangeOver(OggBytes());
  const uint32_t h = rig.lib.quboOggmanAdd(*stream, true);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(rig.lib.quboOggmanGetCount(), 1);
  // 1098 ms, the length rounded to the nearest millisecond.
  EXPECT_EQ(rig.lib.quboOggGetLen(h), (kFrames * 1000 + 22050) / 44100);
  EXPECT_FALSE(rig.lib.quboOggIsPlaying(h));
  rig.Mix(1000);  // nothing before Play
  EXPECT_EQ(rig.lib.quboOggGetPosition(h), 0);
  rig.lib.quboOggPlay(h);
  EXPECT_TRUE(rig.lib.quboOggIsPlaying(h));
  rig.Mix(kFrames + 500);
  const auto& mixed = rig.device.Mixed();
  // The 1000 frames mixed before Play are in the recording too, as silence.
  ASSERT_EQ(mixed.size(), size_t{2 * (1000 + kFrames + 500)});
  // The decode starts at sample 2000: two samples a frame for the 1000 frames mixed before Play.
  for (size_t i = 0; i < OggPcm().size(); ++i) ASSERT_EQ(mixed[2000 + i], OggPcm()[i]) << i;
  // Once the decoded frames run out, the 500 extra frames mix as silence.
  for (size_t i = 2000 + OggPcm().size(); i < mixed.size(); ++i) ASSERT_EQ(mixed[i], 0);
  EXPECT_TRUE(rig.lib.quboOggIsEnd(h));
  EXPECT_FALSE(rig.lib.quboOggIsPlaying(h));
  // The end is reported as a single event, drained by the first call; the Windows Media queue is
  // separate and stays empty.
  EXPECT_EQ(rig.lib.quboOggmanProcessEvent(), (std::vector<MediaEvent>{{MediaFamily::Ogg, h}}));
  EXPECT_TRUE(rig.lib.quboOggmanProcessEvent().empty());
  EXPECT_TRUE(rig.lib.quboWmpmanProcessEvent().empty());
  // The end flag survives a position change; Play starts again.
  rig.lib.quboOggSetPosition(h, 200);
  EXPECT_TRUE(rig.lib.quboOggIsEnd(h));
  rig.lib.quboOggPlay(h);
  EXPECT_FALSE(rig.lib.quboOggIsEnd(h));
  rig.device.ClearMixed();
  rig.Mix(10);
  // The first sample after restarting is the left sample of the frame at 200 ms, index
  // FramesOfMs(200) × 2 of the decode.
  EXPECT_EQ(rig.device.Mixed()[0], OggPcm()[FramesOfMs(200) * 2]);
  rig.lib.quboOggmanDel(h);
  // Deleting the handle closes its device stream, and queries on the deleted handle give 0.
  EXPECT_EQ(rig.device.OpenStreams(), 0u);
  EXPECT_EQ(rig.lib.quboOggGetLen(h), 0);
}

TEST(MediaLibSounds, RepeatRestartsAtTheRepeatPositionSampleExactly) {
  // 999999 ms lies far past the 1098 ms sound, to check the fall-back to the beginning.
  for (int32_t repeatMs : {0, 500, 999999}) {
    SCOPED_TRACE(repeatMs);
    Rig rig;
    auto stream = RangeOver(OggBytes());
    const uint32_t h = rig.lib.quboOggmanAdd(*stream, true);
    rig.lib.quboOggSetAutoRepeat(h, true);
    rig.lib.quboOggSetRepeatPos(h, repeatMs);
    EXPECT_EQ(rig.lib.quboOggGetRepeatPos(h), repeatMs);
    rig.lib.quboOggPlay(h);
    rig.Mix(2 * kFrames + 100);
    // A repeat position past the end restarts at the beginning.
    const size_t back = repeatMs >= 1000 ? 0 : static_cast<size_t>(FramesOfMs(repeatMs));
    const auto& mixed = rig.device.Mixed();
    const auto& pcm = OggPcm();
    const size_t n = pcm.size() / 2;
    // The first pass ends at frame n; the next 3000 left samples must come from frame back on,
    // with no gap or overlap.
    for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(mixed[(n + i) * 2], pcm[(back + i) * 2]) << i;
    // A repeat plays n − back frames, so the second restart falls at frame 2n − back; with back 0
    // that is 2n, inside the 2 × kFrames + 100 frames mixed. Here the right channel is checked.
    const size_t second = n + (n - back);
    for (size_t i = 0; i < 50; ++i) ASSERT_EQ(mixed[(second + i) * 2 + 1], pcm[(back + i) * 2 + 1]) << i;
    EXPECT_FALSE(rig.lib.quboOggIsEnd(h));
    // A repeating sound never sets its end flag or posts an event.
    EXPECT_TRUE(rig.lib.quboOggmanProcessEvent().empty());
  }
}

TEST(MediaLibSounds, VolumeAndPanScaleEachSide) {
  // Volume and pan are in hundredths of a decibel: -600 gives 32768 × 10^(-0.3) = 16423. A
  // positive pan attenuates only the left side and a negative one only the right, on top of the
  // volume, so -600/-600 gives right 32768 × 10^(-0.6) = 8231. Volume above 0 counts as 0, and
  // -10000 or less gives silence.
  struct Case {
    int32_t vol, pan;
    int32_t left, right;  // Q15 gains
  } cases[] = {
      {0, 0, 32768, 32768},         {-600, 0, 16423, 16423},      {-10000, 0, 0, 0},
      {-20000, 0, 0, 0},            {500, 0, 32768, 32768},       {0, 10000, 0, 32768},
      {0, -10000, 32768, 0},        {0, 600, 16423, 32768},       {-600, -600, 16423, 8231},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vol << " " << c.pan);
    Rig rig;
    auto stream = RangeOver(WaveBytes());
    const uint32_t h = rig.lib.quboOggmanAdd(*stream, false);
    ASSERT_NE(h, 0u);
    rig.lib.quboOggSetVol(h, c.vol);
    rig.lib.quboOggSetPan(h, c.pan);
    // The volume is stored clamped to [-10000, 0]; the pan is returned as set, even at ±10000.
    EXPECT_EQ(rig.lib.quboOggGetVol(h), std::clamp(c.vol, -10000, 0));
    EXPECT_EQ(rig.lib.quboOggGetPan(h), c.pan);
    rig.lib.quboOggPlay(h);
    rig.Mix(2000);
    const auto& m = rig.device.Mixed();
    for (size_t i = 0; i < 2000; ++i) {
      // Q15 scaling: the sample times the gain, shifted right 15 bits, so gain 32768 passes the
      // sample unchanged.
      ASSERT_EQ(m[i * 2], (int32_t{Signal()[i * 2]} * c.left) >> 15) << i;
      ASSERT_EQ(m[i * 2 + 1], (int32_t{Signal()[i * 2 + 1]} * c.right) >> 15) << i;
    }
  }
}

TEST(MediaLibSounds, PauseHoldsThePositionAndPlayContinues) {
  Rig rig;
  auto stream = RangeOver(WaveBytes());
  const uint32_t h = rig.lib.quboOggmanAdd(*stream, false);
  rig.lib.quboOggPlay(h);
  // 4410 frames at 44100 Hz are exactly 100 ms.
  rig.Mix(4410);
  EXPECT_EQ(rig.lib.quboOggGetPosition(h), 100);
  rig.lib.quboOggPause(h);
  EXPECT_TRUE(rig.lib.quboOggIsPaused(h));
  EXPECT_FALSE(rig.lib.quboOggIsPlaying(h));
  rig.Mix(4410);
  EXPECT_EQ(rig.lib.quboOggGetPosition(h), 100);
  rig.lib.quboOggPlay(h);
  rig.Mix(10);
  const auto& m = rig.device.Mixed();
  // While paused, 4410 frames of silence were mixed, so frame 8820 of the recording holds frame
  // 4410 of the signal: play continued where it paused.
  EXPECT_EQ(m[(4410 + 4410) * 2], Signal()[4410 * 2]);
  // One second of 44100 frames at 4 bytes a frame.
  EXPECT_EQ(rig.lib.quboOggGetBuffSize(h), 176400);
  // 4420 frames played, 4410 + 10, at 4 bytes each: 17680, wrapped by the buffer size.
  EXPECT_EQ(rig.lib.quboOggGetBuffPos(h), (4420 * 4) % 176400);
}

TEST(MediaLibSounds, WithoutADeviceSoundsKeepTimeByTheClock) {
  FakeClock clock;
  // With no device the handle is not mixed at all, and its position comes from the clock alone.
  TQuboMediaLib lib(nullptr, clock);
  auto stream = RangeOver(WaveBytes());
  const uint32_t h = lib.quboOggmanAdd(*stream, false);
  lib.quboOggPlay(h);
  clock.ms += 500;
  EXPECT_TRUE(lib.quboOggmanProcessEvent().empty());
  EXPECT_EQ(lib.quboOggGetPosition(h), 500);
  clock.ms += 1000;
  // 1500 ms after Play is past the 1098 ms length, so the end event comes.
  EXPECT_EQ(lib.quboOggmanProcessEvent(), (std::vector<MediaEvent>{{MediaFamily::Ogg, h}}));
  EXPECT_TRUE(lib.quboOggIsEnd(h));
}

TEST(MediaLibSounds, WindowsMediaSoundsPlayFromACopyOfTheFile) {
  Rig rig;
  uint32_t h = 0;
  {
    Bytes wma = testmedia::EncodeWma(Signal());
    // The encoded bytes are destroyed at the end of this block, before the sound plays.
    h = rig.lib.quboWmpmanAdd(wma.data(), static_cast<int64_t>(wma.size()));
  }  // the library keeps its own copy
  ASSERT_NE(h, 0u);
  // Windows Media is lossy, so the length is checked within 100 ms rather than exactly.
  EXPECT_NEAR(rig.lib.quboWmpGetLen(h), kFrames * 1000 / 44100, 100);
  rig.lib.quboWmpSetAutoRepeat(h, true);
  EXPECT_TRUE(rig.lib.quboWmpGetAutoRepeat(h));
  rig.lib.quboWmpSetAutoRepeat(h, false);
  rig.lib.quboWmpPlay(h);
  // 200 ms more than the sound, so it has surely ended.
  rig.Mix(kFrames + 44100 / 5);
  EXPECT_TRUE(rig.lib.quboWmpIsEnd(h));
  EXPECT_EQ(rig.lib.quboWmpmanProcessEvent(), (std::vector<MediaEvent>{{MediaFamily::Wmp, h}}));
  double energy = 0;
  for (size_t i = 0; i < 44100; ++i) energy += std::abs(rig.device.Mixed()[i * 2]);
  // With no reference decode for Windows Media, the check is only that the mean absolute left
  // sample over the first second is above 500, i.e. the sound is heard.
  EXPECT_GT(energy / 44100, 500);

  // Bytes that are not a Windows Media file: no handle, and an error is recorded.
  const Bytes junk(3000, 0x42);
  EXPECT_EQ(rig.lib.quboWmpmanAdd(junk.data(), static_cast<int64_t>(junk.size())), 0u);
  EXPECT_NE(rig.lib.quboGetErrorID(), "");
  // Null data gives no handle, whatever size is passed.
  EXPECT_EQ(rig.lib.quboWmpmanAdd(nullptr, 10), 0u);
}

TEST(MediaLibSounds, UndecodableDataGivesNoHandle) {
  Rig rig;
  // The first 60 bytes of the Ogg file; all of them are inverted below.
  const Bytes cut(OggBytes().begin(), OggBytes().begin() + 60);
  for (const Bytes* b : {&cut, &WaveBytes()}) {
    Bytes garbage = *b;
    // Only the first 64 bytes are inverted, enough to spoil each header.
    for (size_t i = 0; i < garbage.size() && i < 64; ++i) garbage[i] ^= 0xFF;
    auto stream = RangeOver(garbage);
    EXPECT_EQ(rig.lib.quboOggmanAdd(*stream, true), 0u);
    // Neither a sound handle nor a PCM-stream handle comes from the same bad data.
    EXPECT_EQ(rig.lib.quboOggStrmanAdd(*stream, false), 0u);
  }
  EXPECT_EQ(rig.lib.quboOggmanGetCount(), 0);
  // An unknown handle refuses to play.
  EXPECT_FALSE(rig.lib.quboOggPlay(12345));
}

// ---- decoder streams ----

TEST(MediaLibPcmStreams, ReadsInAnyPiecesGiveTheDecodedBytes) {
  Rig rig;
  auto stream = RangeOver(OggBytes());
  // A PCM stream hands out the decoded samples as bytes instead of mixing them.
  const uint32_t h = rig.lib.quboOggStrmanAdd(*stream, true);
  ASSERT_NE(h, 0u);
  TWaveFormat f;
  ASSERT_TRUE(rig.lib.quboOggStrGetFormat(h, f));
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.bitsPerSample, 16);
  // 4 bytes a frame: two channels of 16-bit samples.
  EXPECT_EQ(f.blockAlign, 4);
  const int64_t size = rig.lib.quboOggStrGetSize(h);
  // 48421 frames × 4 = 193684 bytes.
  EXPECT_EQ(size, kFrames * 4);
  Bytes all;
  // Odd sizes split samples and frames between reads, so the stream must carry partial frames
  // across calls.
  const int64_t pieces[] = {1, 3, 2, 7, 4096, 5, 1, 1, 1, 1, 10001};
  for (size_t k = 0; all.size() < static_cast<size_t>(size); ++k) {
    Bytes piece(static_cast<size_t>(pieces[k % std::size(pieces)]));
    const int64_t got = rig.lib.quboOggStrRead(h, piece.data(), static_cast<int64_t>(piece.size()));
    // Each read must return something until the end, or the loop would never finish.
    ASSERT_GT(got, 0);
    all.insert(all.end(), piece.begin(), piece.begin() + got);
    ASSERT_EQ(rig.lib.quboOggStrGetPos(h), static_cast<int64_t>(all.size()));
  }
  ASSERT_EQ(all.size(), static_cast<size_t>(size));
  EXPECT_EQ(std::memcmp(all.data(), OggPcm().data(), all.size()), 0);
  char byte;
  // At the end, and for a zero or negative size, a read gives 0 bytes.
  EXPECT_EQ(rig.lib.quboOggStrRead(h, &byte, 1), 0);
  EXPECT_EQ(rig.lib.quboOggStrRead(h, &byte, 0), 0);
  EXPECT_EQ(rig.lib.quboOggStrRead(h, &byte, -5), 0);

  // Positions are clamped and fall to a whole frame.
  EXPECT_EQ(rig.lib.quboOggStrSetPos(h, 4003), 4000);
  int16_t s[2];
  ASSERT_EQ(rig.lib.quboOggStrRead(h, s, 4), 4);
  // Byte 4000 is frame 1000, whose left sample is element 2000 of the decode.
  EXPECT_EQ(s[0], OggPcm()[2000]);
  EXPECT_EQ(rig.lib.quboOggStrSetPos(h, -7), 0);
  // Positions below 0 clamp to 0, those past the end to the size.
  EXPECT_EQ(rig.lib.quboOggStrSetPos(h, size + 99), size);
  EXPECT_EQ(rig.lib.quboOggStrGetLen(h), rig.lib.quboOggStrGetLen(h));
  // The length in milliseconds matches the frame count converted back.
  EXPECT_EQ(rig.lib.quboOggStrGetLen(h), static_cast<int32_t>(MsOfFrames(kFrames)));
  rig.lib.quboOggStrmanDel(h);
  // After deletion the handle no longer resolves.
  EXPECT_FALSE(rig.lib.quboOggStrGetFormat(h, f));
}

// ---- positional reads ----

TEST(MediaLibInput, RangeStreamsReadAtPositionsFromSeveralThreads) {
  Bytes data(1 << 20);
  // Byte values change with position, so a read from a wrong offset gives different bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  // Bytes 1000 to 700999 of data, the 700000 bytes both windows must expose.
  const Bytes plain(data.begin() + 1000, data.begin() + 701000);
  // The same 700000 bytes as a plain window and as a scrambled block image in a window.
  TKoMemoryStream source{Bytes(data)};
  TKoMemoryStream scrambled{plain};
  Scramble(scrambled, 4099, 77);
  // 500 bytes of padding put the scrambled image at offset 500 inside its source, as plain sits at
  // 1000 inside data.
  Bytes image(500, 0xEE);
  image.insert(image.end(), scrambled.Bytes().begin(), scrambled.Bytes().end());
  TKoMemoryStream imageSource{std::move(image)};
  // 700000 bytes at offset 1000 of source.
  TRangeStream window(source, 700000, 1000);
  TScrambleRangeStream scrambledWindow(imageSource, static_cast<int64_t>(scrambled.Bytes().size()), 500);
  for (TRangeStream* range : {&window, static_cast<TRangeStream*>(&scrambledWindow)}) {
    SCOPED_TRACE(range == &window ? "plain" : "scrambled");
    // readAt is positional, so the two reader threads must not disturb the stream's own position,
    // which the main thread moves with Seek and Read at the same time.
    const platform::MediaInput in = InputOf(*range);
    EXPECT_EQ(in.size(), 700000);
    std::atomic<int> bad{0};
    auto reader = [&](int seed) {
      uint32_t x = static_cast<uint32_t>(seed);
      uint8_t buf[777];
      for (int k = 0; k < 2000; ++k) {
        x = x * 1664525u + 1013904223u;
        // Positions up to 700499 include some past the end, where a read must return 0.
        const int64_t pos = x % 700500;
        const int64_t got = in.readAt(pos, buf, sizeof buf);
        // Reads near the end are shortened: at 699500 only 500 of the 777 bytes exist.
        const int64_t want = std::clamp<int64_t>(700000 - pos, 0, sizeof buf);
        if (got != want || std::memcmp(buf, plain.data() + pos, static_cast<size_t>(got)) != 0) ++bad;
      }
    };
    std::thread t1(reader, 1), t2(reader, 2);
    // Meanwhile the stream's own position moves on with ordinary reads.
    range->Seek(0, SeekOrigin::Begin);
    uint8_t buf[1000];
    int64_t at = 0;
    // Read returns 0 at the end, which ends the loop.
    while (const int64_t got = range->Read(buf, sizeof buf)) {
      if (std::memcmp(buf, plain.data() + at, static_cast<size_t>(got)) != 0) ++bad;
      at += got;
    }
    t1.join();
    t2.join();
    EXPECT_EQ(at, 700000);
    EXPECT_EQ(bad.load(), 0);
    // A negative position reads nothing.
    EXPECT_EQ(in.readAt(-1, buf, 10), 0);
  }
}

TEST(MediaLibInput, SoundsPlayFromScrambledMembersAndPlainStreams) {
  TKoMemoryStream scrambled{OggBytes()};
  Scramble(scrambled, 1000, 5);
  // The member owns the memory stream holding the scrambled bytes.
  TScrambleRangeStream member(std::make_unique<TKoMemoryStream>(scrambled.Bytes()), 0, 0);
  TKoMemoryStream plain{OggBytes()};  // not a range stream: read under the shared lock
  for (TStream* s : {static_cast<TStream*>(&member), static_cast<TStream*>(&plain)}) {
    Rig rig;
    const uint32_t h = rig.lib.quboOggmanAdd(*s, true);
    ASSERT_NE(h, 0u);
    rig.lib.quboOggPlay(h);
    rig.Mix(kFrames);
    // Play came before any mixing, so the recording equals the decode from its very first sample.
    EXPECT_EQ(rig.device.Mixed(), OggPcm());
  }
}

// ---- movies ----

struct MovieRig : Rig {
  // 50 pictures of 160 × 120 at 25 a second: 40 ms each and 2000 ms in all, each picture carrying
  // its number for ReadNumber.
  const testmedia::MovieSpec movie{"mpeg4", 160, 120, 25, 50, 12, true};
  std::unique_ptr<TRangeStream> stream = RangeOver(testmedia::EncodeMovie(movie));
  // -1 when the handle has no picture to give.
  int Shown(uint32_t h) {
    const TMovieFrame* f = lib.quboVideoGetDC(h);
    return f ? testmedia::ReadNumber(f->pixels.data(), f->width, f->height) : -1;
  }
  // The device and clock move first, so quboVidmanUpdate sees the new time.
  void Tick(uint32_t ms) {
    device.Advance(ms);
    clock.ms += ms;
    lib.quboVidmanUpdate();
  }
};

TEST(MediaLibMovies, PicturesFollowTheClockWhilePlaying) {
  MovieRig rig;
  const uint32_t h = rig.lib.quboVidmanAdd("movie.avi", *rig.stream, true);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(rig.lib.quboVideoGetSourceWidth(h), 160);
  EXPECT_EQ(rig.lib.quboVideoGetSourceHeight(h), 120);
  EXPECT_EQ(rig.lib.quboVideoGetLen(h), 2000);
  EXPECT_TRUE(rig.lib.quboVideoNeedPaint(h));  // the first picture is there at once
  EXPECT_EQ(rig.Shown(h), 0);
  rig.lib.quboVideoReleaseDC(h);
  EXPECT_FALSE(rig.lib.quboVideoNeedPaint(h));
  rig.Tick(100);  // not playing: nothing moves
  EXPECT_FALSE(rig.lib.quboVideoNeedPaint(h));
  rig.lib.quboVideoPlay(h);
  EXPECT_TRUE(rig.lib.quboVideoIsPlaying(h));
  rig.Tick(20);
  // Picture 1 starts at 40 ms, so at 20 ms nothing new is due.
  EXPECT_FALSE(rig.lib.quboVideoNeedPaint(h));  // still picture 0 at 20 ms
  rig.Tick(30);
  EXPECT_TRUE(rig.lib.quboVideoNeedPaint(h));
  EXPECT_EQ(rig.Shown(h), 1);
  EXPECT_EQ(rig.lib.quboVideoGetPosition(h), 50);
  for (int i = 0; i < 10; ++i) rig.Tick(16);
  // 50 + 10 × 16 = 210 ms, which is picture 5.
  EXPECT_EQ(rig.Shown(h), (50 + 160) / 40);
  rig.lib.quboVideoPause(h);
  EXPECT_TRUE(rig.lib.quboVideoIsPaused(h));
  rig.Tick(500);
  EXPECT_EQ(rig.lib.quboVideoGetPosition(h), 210);
  rig.lib.quboVideoSetPosition(h, 1234);
  rig.lib.quboVidmanUpdate();
  // 1234 ms falls in picture 30 (1200 to 1239 ms), shown while paused after an update.
  EXPECT_EQ(rig.Shown(h), 30);
  rig.lib.quboVideoSetPosition(h, 85);  // backward
  rig.lib.quboVidmanUpdate();
  // 85 ms is picture 2.
  EXPECT_EQ(rig.Shown(h), 2);
  rig.lib.quboVideoPlay(h);
  rig.Tick(2000);
  EXPECT_TRUE(rig.lib.quboVideoIsEnd(h));
  EXPECT_FALSE(rig.lib.quboVideoIsPlaying(h));
  // Play from 85 ms for 2000 ms stops at the length, not beyond.
  EXPECT_EQ(rig.lib.quboVideoGetPosition(h), 2000);
  EXPECT_EQ(rig.lib.quboVidmanProcessEvent(), (std::vector<MediaEvent>{{MediaFamily::Video, h}}));
  EXPECT_TRUE(rig.lib.quboVidmanProcessEvent().empty());
  // Played again from the start.
  rig.lib.quboVideoPlay(h);
  EXPECT_FALSE(rig.lib.quboVideoIsEnd(h));
  rig.lib.quboVidmanUpdate();
  // A Play after the end starts again from picture 0.
  EXPECT_EQ(rig.Shown(h), 0);
}

TEST(MediaLibMovies, RepeatSuspendAndManagerPause) {
  MovieRig rig;
  const uint32_t h = rig.lib.quboVidmanAdd("movie.avi", *rig.stream, false);
  rig.lib.quboVideoSetAutoRepeat(h, true);
  rig.lib.quboVideoPlay(h);
  rig.Tick(1990);
  // At 2010 ms the movie starts again; the 10 ms past the end are dropped, as the 90 ms position
  // after the next 90 ms tick shows.
  rig.Tick(20);  // past the end: starts again
  EXPECT_FALSE(rig.lib.quboVideoIsEnd(h));
  EXPECT_TRUE(rig.lib.quboVidmanProcessEvent().empty());
  rig.Tick(90);
  // 90 ms is picture 2.
  EXPECT_EQ(rig.Shown(h), 2);
  rig.lib.quboVidmanSuspend();
  rig.Tick(400);
  // While suspended, 400 ms pass without moving the position.
  EXPECT_EQ(rig.lib.quboVideoGetPosition(h), 90);
  rig.lib.quboVidmanResume();
  rig.Tick(40);
  // After resuming, only the 40 ms tick counts: 90 + 40.
  EXPECT_EQ(rig.lib.quboVideoGetPosition(h), 130);
  // The manager-wide pause resumes only what it paused.
  const uint32_t other = rig.lib.quboVidmanAdd("b.avi", *rig.stream, false);
  rig.lib.quboVidmanPause();
  EXPECT_TRUE(rig.lib.quboVideoIsPaused(h));
  rig.lib.quboVidmanRestart();
  EXPECT_TRUE(rig.lib.quboVideoIsPlaying(h));
  // other was never playing, so the manager-wide restart leaves it stopped.
  EXPECT_FALSE(rig.lib.quboVideoIsPlaying(other));
  TRect d{1, 2, 3, 4}, c{5, 6, 7, 8}, d2, c2;
  rig.lib.quboVideoSetRect(h, d, c);
  ASSERT_TRUE(rig.lib.quboVideoGetRect(h, d2, c2));
  EXPECT_EQ(d2.left, 1);
  EXPECT_EQ(c2.bottom, 8);
  rig.lib.quboVideoSetVisible(h, false);
  EXPECT_FALSE(rig.lib.quboVideoGetVisible(h));
}

TEST(MediaLibMovies, SoundTrackPlaysAlongAtTheMovieVolume) {
  MovieRig rig;
  const uint32_t h = rig.lib.quboVidmanAdd("movie.avi", *rig.stream, true);
  rig.lib.quboVideoSetVol(h, -600);
  EXPECT_EQ(rig.lib.quboVideoGetVol(h), -600);
  rig.lib.quboVideoPlay(h);
  rig.Tick(100);
  const auto track = testmedia::TestSignal(2 * 44100);
  const auto& m = rig.device.Mixed();
  ASSERT_GE(m.size(), size_t{4410 * 2});
  // The first 100 ms, 4410 frames, must be the sound track scaled by 16423, the gain of -600 in
  // the sound tests.
  for (size_t i = 0; i < 4410 * 2; ++i) ASSERT_EQ(m[i], (int32_t{track[i]} * 16423) >> 15) << i;
  rig.lib.quboVidmanDel(h);
  // Deleting the movie closes its sound track's device stream.
  EXPECT_EQ(rig.device.OpenStreams(), 0u);
}

TEST(MediaLibMovies, DecodingThreadHandsPicturesBack) {
  FakeClock clock;
  // No device, and the option set to true, unlike the false the other rigs pass; pictures then
  // arrive only after some wall-clock time.
  TQuboMediaLib lib(nullptr, clock, {true});
  const Bytes movie = testmedia::EncodeMovie({"mjpeg", 160, 120, 25, 50, 1, false});
  auto stream = RangeOver(movie);
  const uint32_t h = lib.quboVidmanAdd("m.avi", *stream, true);
  ASSERT_NE(h, 0u);
  lib.quboVideoPlay(h);
  for (int step = 1; step <= 4; ++step) {
    // 400 ms moves ten pictures of 40 ms, so step k expects picture 10k.
    clock.ms += 400;
    lib.quboVidmanUpdate();
    const int want = step * 10;
    int shown = -1;
    // Waits up to about 2000 polls of 1 ms for the picture to be handed back.
    for (int wait = 0; wait < 2000 && shown != want; ++wait) {
      lib.quboVidmanUpdate();
      if (lib.quboVideoNeedPaint(h)) {
        const TMovieFrame* f = lib.quboVideoGetDC(h);
        shown = testmedia::ReadNumber(f->pixels.data(), f->width, f->height);
        lib.quboVideoReleaseDC(h);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_EQ(shown, want);
  }
  lib.quboVidmanDel(h);
}

TEST(MediaLibMovies, DamagedMoviesGiveNoHandle) {
  Rig rig;
  const Bytes movie = testmedia::EncodeMovie({"mpeg4", 160, 120, 25, 20, 10, false});
  // Empty data, a 100-byte prefix of a movie, 4000 bytes of filler and a wave file: none of them
  // gives a movie.
  for (const Bytes& b : {Bytes{}, Bytes(movie.begin(), movie.begin() + 100), Bytes(4000, 0x33), WaveBytes()}) {
    auto stream = RangeOver(b);
    EXPECT_EQ(rig.lib.quboVidmanAdd("bad.avi", *stream, true), 0u);
    // The error names the file that failed.
    EXPECT_NE(rig.lib.quboGetErrorID().find("bad.avi"), std::string::npos);
  }
  // Unknown handles give no picture and ask for no paint.
  EXPECT_EQ(rig.lib.quboVideoGetDC(99), nullptr);
  EXPECT_FALSE(rig.lib.quboVideoNeedPaint(99));
}

}  // namespace
}  // namespace qubo

// ---- A voice and a device whose callback holds the device's lock while it renders

namespace qubo {
namespace {

class SilenceDecoder : public platform::AudioDecoder {
 public:
  platform::SourceFormat Source() const override { return {}; }
  int64_t LengthFrames() const override { return 44100; }
  size_t Read(int16_t* out, size_t frames) override {
    // Never more than what is left of the 44100 frames, so reads at the end return 0.
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(frames), 44100 - position_));
    std::fill(out, out + n * 2, int16_t{0});
    position_ += static_cast<int64_t>(n);
    return n;
  }
  bool Seek(int64_t frame) override {
    // Seeks clamp into [0, 44100] and always succeed.
    position_ = std::clamp<int64_t>(frame, 0, 44100);
    return true;
  }
  int64_t Position() const override { return position_; }

 private:
  int64_t position_ = 0;
};

// Resuming a stream takes the device's lock, as a real device does; while it is held, a render
// of the source runs on another thread, as the device's callback would. The render must finish:
// the voice may not hold its own lock while it resumes its stream.
class LockingDevice : public platform::AudioDevice {
 public:
  bool renderFinished = false;
  bool resumed = false;
  std::unique_ptr<platform::AudioStream> OpenStream(platform::AudioSource& source, uint32_t) override {
    return std::make_unique<Stream>(*this, source);
  }

 private:
  class Stream : public platform::AudioStream {
   public:
    Stream(LockingDevice& device, platform::AudioSource& source) : device_(device), source_(source) {}
    // The device's mutex is held for the whole call, including the wait for the render below.
    void Pause(bool paused) override {
      std::lock_guard<std::mutex> lock(device_.mutex_);
      if (paused) return;
      device_.resumed = true;
      // Kept by the device, so that a render still waiting does not hold this call up.
      device_.render = std::async(std::launch::async, [this] {
        int16_t block[64 * 2];
        source_.Render(block, 64);
      });
      // If the voice still holds its own lock here and the render needs it, the wait times out
      // after 2 s and renderFinished stays false.
      device_.renderFinished = device_.render.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    }
    LockingDevice& device_;
    platform::AudioSource& source_;
  };
  std::mutex mutex_;
  std::future<void> render;
};

TEST(MediaVoice, ResumingItsStreamLetsTheDeviceRenderIt) {
  LockingDevice device;
  TMediaVoice voice(std::make_unique<SilenceDecoder>(), nullptr);
  voice.Attach(&device);
  // Play must resume the stream, which runs LockingDevice's check.
  voice.Play();
  EXPECT_TRUE(device.resumed);
  EXPECT_TRUE(device.renderFinished) << "the render waited for the voice's lock while it resumed its stream";
  voice.Detach();
}

}  // namespace
}  // namespace qubo
