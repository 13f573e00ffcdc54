/*
 * Tests RenderMediaFile, which plays a wave, Ogg or MIDI file from disk into a 44100 Hz 16-bit
 * stereo wave file, and DescribeMediaFile, which reports a file's kind, format and length. Files
 * writes one second of the test signal as wave and Ogg, and a 500 ms tune, into a temporary
 * directory. Each test renders into out.wav and reads it back with ReadRendered, comparing samples
 * with the signal or a reference Vorbis decode. MIDI goes through a recording MIDI output with a
 * constant audio source, or through FluidSynth when a SoundFont exists.
 */
#include "media/mediaman_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "authoring/smfwriter.h"
#include "authoring/wavwriter.h"
#include "media/wavefile.h"
#include "midifake.h"
#include "platform/fluidmidi.h"
#include "platform/mediadecode_fixtures.h"
#include "storage/rangestreams.h"
#include "support/errors.h"
#include "testkit/testkit.h"

namespace qubo {
namespace {

using testkit::TempDir;

// The samples of a rendered file, checking that it is 44100 Hz 16-bit stereo.
std::vector<int16_t> ReadRendered(const std::string& path) {
  TWaveFileDecoder d(std::make_unique<TFileRangeStream>(path, 0, 0));
  EXPECT_EQ(d.Format(), PcmFormat(2, 44100, 16));
  // Size is in bytes, two bytes a sample.
  std::vector<int16_t> s(static_cast<size_t>(d.Size() / 2));
  d.ReadAt(0, s.data(), d.Size());
  return s;
}

std::vector<uint8_t> Tune500() {
  authoring::SmfWriter w(0, 480);
  // One quarter note of 480 ticks at the standard default tempo of 120 beats a minute: 500 ms.
  w.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).EndOfTrack(480);
  return w.Bytes();
}

class ConstantSource : public platform::AudioSource {
 public:
  // Every sample is 7, so the rendered file shows this source's output at once.
  void Render(int16_t* out, size_t frames) override { std::fill(out, out + frames * 2, int16_t{7}); }
};

struct Files {
  TempDir dir;
  std::vector<int16_t> signal = testmedia::TestSignal(44100);  // one second
  std::string wav = dir / "a.wav", ogg = dir / "a.ogg", mid = dir / "a.mid", out = dir / "out.wav";
  Files() {
    const WaveFormat f = PcmFormat(2, 44100, 16);
    testkit::WriteFileBytes(wav, WriteWave(f, EncodePcm(f, signal)));
    testkit::WriteFileBytes(ogg, testmedia::EncodeVorbis(signal, 2, 44100));
    testkit::WriteFileBytes(mid, Tune500());
  }
};

TEST(MediaRender, WaveComesOutSampleForSample) {
  Files f;
  MediaRenderResult r = RenderMediaFile(f.wav, f.out, {});
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.lengthMs, 1000);
  std::vector<int16_t> got = ReadRendered(f.out);
  ASSERT_GE(got.size(), f.signal.size());
  // 4410 samples, 2205 frames: 50 ms past the end.
  EXPECT_LT(got.size(), f.signal.size() + 2 * 44100 / 20);  // stops within a tick or two of the end
  EXPECT_TRUE(std::equal(f.signal.begin(), f.signal.end(), got.begin()));

  // From a start position.
  MediaRenderOptions start;
  start.startMs = 500;
  RenderMediaFile(f.wav, f.out, start);
  got = ReadRendered(f.out);
  ASSERT_GE(got.size(), f.signal.size() / 2);
  // 500 ms is 22050 frames, so the output starts at sample 44100 of the signal.
  EXPECT_TRUE(std::equal(f.signal.begin() + 44100, f.signal.end(), got.begin()));

  // With repeat: twice the length, the second pass the same as the first.
  MediaRenderOptions loop;
  loop.repeat = true;
  r = RenderMediaFile(f.wav, f.out, loop);
  // A repeating render is not reported as ended.
  EXPECT_FALSE(r.ended);
  got = ReadRendered(f.out);
  // Exactly two passes of the one-second signal.
  ASSERT_EQ(got.size(), 2 * f.signal.size());
  EXPECT_TRUE(std::equal(f.signal.begin(), f.signal.end(), got.begin() + static_cast<ptrdiff_t>(f.signal.size())));
}

TEST(MediaRender, OggGivesTheDecodersSamples) {
  Files f;
  const auto bytes = testkit::ReadFileBytes(f.ogg);
  const auto want = testmedia::DecodeAll(*platform::OpenVorbisDecoder(testmedia::MemoryInput(bytes)));
  RenderMediaFile(f.ogg, f.out, {});
  const auto got = ReadRendered(f.out);
  ASSERT_GE(got.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
}

TEST(MediaRender, MidiRunsThroughTheSequencerWithARelease) {
  Files f;
  testmidi::RecordingMidiOut midi;
  ConstantSource synth;
  MediaRenderOptions o;
  o.midiOut = &midi;
  o.midiAudio = &synth;
  const MediaRenderResult r = RenderMediaFile(f.mid, f.out, o);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.lengthMs, 500);
  // 500 ms of tune and one second of release, to the tick.
  EXPECT_NEAR(static_cast<double>(r.frames), 1.5 * 44100, 44100 * 0.04);
  const auto got = ReadRendered(f.out);
  EXPECT_EQ(got.front(), 7);
  bool noteOn = false;
  // The note-on of Tune500: channel 0, key 60, velocity 100.
  for (const auto& m : midi.Messages()) noteOn |= m.bytes == std::vector<uint8_t>{0x90, 60, 100};
  EXPECT_TRUE(noteOn);
}

TEST(MediaRender, MidiThroughFluidSynthMakesSound) {
  if (!platform::FindSoundFont()) GTEST_SKIP() << "no SoundFont on this system";
  Files f;
  RenderMediaFile(f.mid, f.out, {});
  const auto got = ReadRendered(f.out);
  int peak = 0;
  // Only the first second is searched, where the note sounds.
  for (size_t i = 0; i < std::min<size_t>(got.size(), 44100); ++i) peak = std::max(peak, std::abs(int{got[i]}));
  EXPECT_GT(peak, 100);
}

TEST(MediaRender, RefusesWhatNoManagerPlays) {
  Files f;
  testkit::WriteFileBytes(f.dir / "a.mp3", {1, 2, 3});
  // No manager plays mp3, a missing input cannot be read, and the output folder does not exist:
  // each throws.
  EXPECT_THROW(RenderMediaFile(f.dir / "a.mp3", f.out, {}), QuboError);
  EXPECT_THROW(RenderMediaFile(f.dir / "missing.ogg", f.out, {}), QuboError);
  EXPECT_THROW(RenderMediaFile(f.wav, f.dir / "no-such-folder/out.wav", {}), QuboError);
}

TEST(MediaRender, DescribesKindFormatAndLength) {
  Files f;
  const std::string wma = f.dir / "a.wma";
  testkit::WriteFileBytes(wma, testmedia::EncodeWma(testmedia::TestSignal(44100 / 2)));
  const struct {
    std::string path, kind;
    int32_t lengthMs, tolerance;
  } cases[] = {{f.wav, "wave", 1000, 0}, {f.ogg, "ogg", 1000, 0}, {f.mid, "midi", 500, 0}, {wma, "windows-media", 500, 60}};
  for (const auto& c : cases) {
    const MediaFileInfo info = DescribeMediaFile(c.path);
    EXPECT_EQ(info.kind, c.kind) << c.path;
    EXPECT_NEAR(info.lengthMs, c.lengthMs, c.tolerance) << c.path;
    EXPECT_FALSE(info.details.empty());
  }
  EXPECT_EQ(DescribeMediaFile(f.wav).bitsPerSample, 16);
  EXPECT_EQ(DescribeMediaFile(f.ogg).sampleRate, 44100);
}

}  // namespace
}  // namespace qubo
