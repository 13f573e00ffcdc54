// The FluidSynth device with the installed General MIDI SoundFont: it sounds when a note is
// played through the sequencer and falls silent after all notes off. Skipped where no
// SoundFont is installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "authoring/smfwriter.h"
#include "media/midiplayv.h"
#include "platform/fluidmidi.h"

using namespace qubo;
using namespace qubo::media;
using qubo::authoring::SmfWriter;
using qubo::platform::FluidMidiOut;

namespace {

struct Level {
  int peak = 0;
  double rms = 0;
};
Level Measure(const std::vector<int16_t>& s, size_t from = 0) {
  Level l;
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) {
    l.peak = std::max(l.peak, std::abs(int{s[i]}));
    sum += static_cast<double>(s[i]) * s[i];
  }
  if (s.size() > from) l.rms = std::sqrt(sum / static_cast<double>(s.size() - from));
  return l;
}

std::vector<int16_t> RenderMs(FluidMidiOut& synth, int ms) {
  std::vector<int16_t> out(static_cast<size_t>(platform::kAudioRate) * static_cast<size_t>(ms) / 1000 * 2, 12345);
  synth.Render(out.data(), out.size() / 2);
  return out;
}

// The synthesizer dithers its 16-bit output: silence is noise of one step at most.
constexpr int kSilent = 2;

std::unique_ptr<FluidMidiOut> MakeSynth() {
  auto synth = FluidMidiOut::Create();
  return synth;
}

TEST(MidiFluid, ANotePlayedThroughTheSequencerSoundsAndAllNotesOffSilencesIt) {
  if (!platform::FindSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  auto synth = MakeSynth();
  ASSERT_TRUE(synth) << "the SoundFont " << *platform::FindSoundFont() << " did not load";
  EXPECT_EQ(synth->PortNames(), (std::vector<std::string>{"FluidSynth"}));

  // Nothing played yet: every frame written, all silent.
  EXPECT_LE(Measure(RenderMs(*synth, 50)).peak, kSilent);

  SmfWriter w(0, 500);
  w.AddTrack().Program(0, 0, 16).Control(0, 0, 7, 127).NoteOn(0, 0, 60, 110).NoteOff(9000, 0, 60);  // an organ: it sounds as long as it is held
  uint32_t clock = 0;
  TMidiPlayV seq(*synth, TMidiPlayV::Timing::Manual, [&] { return clock; });
  seq.Load(w.Bytes());
  ASSERT_TRUE(seq.Open(-1));
  seq.GMReset();
  seq.Play(0);
  std::vector<int16_t> sound;
  for (int block = 0; block < 50; ++block) {  // half a second in 10 ms passes
    clock += 10;
    seq.Pump(clock);
    const auto part = RenderMs(*synth, 10);
    sound.insert(sound.end(), part.begin(), part.end());
  }
  const Level playing = Measure(sound);
  EXPECT_GT(playing.peak, 1000);
  EXPECT_GT(playing.rms, 100.0);

  seq.Stop();  // all notes off on every channel
  const auto tail = RenderMs(*synth, 3000);
  const size_t lastQuarter = tail.size() - tail.size() / 12;  // the last 250 ms
  EXPECT_LE(Measure(tail, lastQuarter).peak, kSilent) << "playing peak " << playing.peak;
}

TEST(MidiFluid, ClosedDeviceAndBadSoundFontsStaySilent) {
  EXPECT_FALSE(FluidMidiOut::Create("/nonexistent/nothing.sf2"));
  const auto notSf2 = testing::TempDir() + "/not-a-soundfont.sf2";
  {
    FILE* f = std::fopen(notSf2.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("RIFF? no", f);
    std::fclose(f);
  }
  EXPECT_FALSE(FluidMidiOut::Create(notSf2));

  if (!platform::FindSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  auto synth = MakeSynth();
  ASSERT_TRUE(synth);
  EXPECT_FALSE(synth->Open(1));  // one port only
  EXPECT_FALSE(synth->IsOpen());
  synth->ShortMessage(0x90, 60, 120);  // closed: ignored
  EXPECT_LE(Measure(RenderMs(*synth, 200)).peak, kSilent);

  ASSERT_TRUE(synth->Open(0));
  // Malformed long messages are refused without harm; a reset keeps the device usable.
  const uint8_t cut[] = {0xF0, 0x7E};
  synth->LongMessage(cut);
  synth->LongMessage({});
  synth->Reset();
  synth->ShortMessage(0x90, 64, 120);
  EXPECT_GT(Measure(RenderMs(*synth, 200)).peak, 1000);
  synth->Close();
  const auto after = RenderMs(*synth, 2000);  // the reverberation dies away
  EXPECT_LE(Measure(after, after.size() - after.size() / 4).peak, kSilent);  // closing silenced it
}

}  // namespace
