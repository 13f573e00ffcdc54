#include "media/mediaman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "authoring/smfwriter.h"
#include "authoring/wavwriter.h"
#include "media/midiplayv.h"
#include "platform/headlessaudio.h"
#include "support/errors.h"
#include "testkit/testkit.h"
#include "media/mediaman_render.h"
#include "midifake.h"
#include "platform/mediadecode_fixtures.h"

namespace qubo {
namespace {

using authoring::SmfWriter;
using testkit::TempDir;
using testmidi::MidiSent;
using testmidi::RecordingMidiOut;

// A stereo 44100 Hz 16-bit wave of frames frames, every sample value.
std::vector<uint8_t> ConstantWave(int frames, int16_t value) {
  const WaveFormat f = PcmFormat(2, 44100, 16);
  return WriteWave(f, EncodePcm(f, std::vector<int16_t>(static_cast<size_t>(frames) * 2, value)));
}

// A tune of 500 ms at the default tempo: channel volume 100, one note from 0 to 480 ticks.
std::vector<uint8_t> ShortTune() {
  SmfWriter w(0, 480);
  w.AddTrack().Control(0, 0, 7, 100).NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).EndOfTrack(480);
  return w.Bytes();
}

// A constant sound source standing in for a synthesizer's output.
class ConstantSource : public platform::AudioSource {
 public:
  explicit ConstantSource(int16_t v) : v_(v) {}
  void Render(int16_t* out, size_t frames) override { std::fill(out, out + frames * 2, v_); }

 private:
  int16_t v_;
};

// The managers over a game folder in a temporary directory, on a headless device and a
// virtual clock.
struct Rig {
  TempDir dir;
  TVirtualClock clock{5000};
  platform::HeadlessAudioDevice device;
  TVrFileManager vfs{std::vector<std::string>{}, dir.Path().string()};
  std::unique_ptr<TMediaManagers> mm;

  explicit Rig(bool useLibrary = true, platform::MidiOut* midi = nullptr, platform::AudioSource* midiAudio = nullptr,
               platform::AudioDevice* dev = nullptr) {
    vfs.SetBaseFolder(dir.Path().string());
    device.KeepMixed(true);
    TMediaManagers::Options o;
    o.device = dev ? dev : &device;
    o.midiOut = midi;
    o.midiAudio = midiAudio;
    o.vfs = &vfs;
    o.useLibrary = useLibrary;
    o.soundDelayMs = 100;
    o.deterministic = true;
    mm = std::make_unique<TMediaManagers>(clock, o);
  }
  ~Rig() { mm.reset(); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) { testkit::WriteFileBytes(dir / name, bytes); }
  // Ticks of 16 ms as the host runs them: managers, then the device, then the clock.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 16) {
      mm->Tick();
      device.Advance(16);
      clock.Advance(16);
    }
  }
  int16_t Peak() {
    int16_t p = 0;
    for (int16_t s : device.Mixed()) p = std::max<int16_t>(p, static_cast<int16_t>(std::abs(s)));
    return p;
  }
};

TEST(MediaManagers, VolumeCurveOfTheWaveOutput) {
  const struct {
    int32_t attenuation, volume;
  } cases[] = {{0, 256}, {-1, 255}, {-2500, 128}, {-5000, 0}, {-6000, 0}, {INT32_MIN, 0}, {1000, 307}};
  for (const auto& c : cases) EXPECT_EQ(WaveOutVolume(c.attenuation), c.volume) << c.attenuation;
}

TEST(MediaManagers, FileNamesChooseTheManager) {
  const struct {
    const char* name;
    MediaKind kind;
  } cases[] = {{"bgm\\a.MID", MediaKind::Midi}, {"a.sgt", MediaKind::Midi},   {"x.WMA", MediaKind::Wmp},
               {"x.asf", MediaKind::Wmp},       {"x.wmv", MediaKind::Wmp},    {"se.Ogg", MediaKind::Ogg},
               {"se.wav", MediaKind::Ogg},      {"CD_3", MediaKind::Cdda},    {"cd_3", MediaKind::None},
               {"dir.ogg\\x", MediaKind::None}, {"music.mp3", MediaKind::None}};
  for (const auto& c : cases) EXPECT_EQ(MediaKindOf(c.name), c.kind) << c.name;
}

// Both ways of playing Ogg and wave sounds follow the sound-on switch and deactivation alike.
class OggPaths : public ::testing::TestWithParam<bool> {};

TEST_P(OggPaths, PlayWhileSwitchedOffStartsOnlyWhenSwitchedOn) {
  Rig rig(GetParam());
  rig.Write("se.wav", ConstantWave(44100, 1000));
  rig.mm->SetEnabled(false);
  TDMediaItem* item = rig.mm->AddSound("se.wav");
  item->Play();
  rig.Run(320);
  EXPECT_FALSE(item->IsPlaying());
  EXPECT_EQ(rig.Peak(), 0);
  rig.mm->SetEnabled(true);
  rig.Run(320);
  EXPECT_TRUE(item->IsPlaying());
  EXPECT_EQ(rig.Peak(), 1000);
}

TEST_P(OggPaths, DeactivationPausesOnlyWhatPlays) {
  Rig rig(GetParam());
  rig.Write("a.wav", ConstantWave(44100 * 3, 1000));
  TDMediaItem* playing = rig.mm->AddSound("a.wav");
  TDMediaItem* paused = rig.mm->AddSound("a.wav");
  playing->Play();
  paused->Play();
  rig.Run(160);
  paused->Pause();
  rig.mm->PauseAll();
  EXPECT_TRUE(playing->IsPaused());
  const int32_t at = playing->GetPosition();
  rig.Run(480);
  rig.mm->ResumeAll();
  EXPECT_TRUE(playing->IsPlaying());
  EXPECT_FALSE(paused->IsPlaying());
  EXPECT_TRUE(paused->IsPaused());
  EXPECT_NEAR(playing->GetPosition(), at, 120);  // the pause held the position
}

TEST_P(OggPaths, EndsAfterPlayingUnlessRepeating) {
  Rig rig(GetParam());
  rig.Write("a.wav", ConstantWave(44100 / 2, 1000));
  TDMediaItem* once = rig.mm->AddSound("a.wav");
  TDMediaItem* loop = rig.mm->AddSound("a.wav");
  EXPECT_EQ(once->GetLength(), 500);
  loop->SetAutoRepeat(true);
  once->Play();
  loop->Play();
  rig.Run(304);
  EXPECT_FALSE(once->IsEnd());
  rig.Run(800);
  EXPECT_TRUE(once->IsEnd());
  EXPECT_FALSE(once->IsPlaying());
  EXPECT_FALSE(loop->IsEnd());
  EXPECT_TRUE(loop->IsPlaying());
}

INSTANTIATE_TEST_SUITE_P(LibraryAndWaveOut, OggPaths, ::testing::Bool());

// Root mean square of one side (0 left, 1 right) of frames [from, from + n) of interleaved
// stereo samples.
double SideRms(const std::vector<int16_t>& stereo, size_t from, size_t n, int side) {
  double sum = 0;
  for (size_t i = from; i < from + n; ++i) {
    const double v = stereo[i * 2 + static_cast<size_t>(side)];
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

// A mono sound is heard on both sides at the level it has in the file, whether the media
// library decodes it (wave data through FFmpeg, Ogg through Vorbis) or the wave output mixes
// it, at either rate and sample size, from the start and after a seek.
TEST(MediaManagers, MonoSoundsKeepTheirLevelOnBothSides) {
  const struct {
    const char* name;
    uint32_t rate;
    uint16_t bits;  // 0: Ogg Vorbis
  } cases[] = {{"m16_44100.wav", 44100, 16}, {"m16_22050.wav", 22050, 16}, {"m8_44100.wav", 44100, 8},
               {"m8_22050.wav", 22050, 8},   {"m_44100.ogg", 44100, 0},    {"m_22050.ogg", 22050, 0}};
  for (const bool library : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (library ? " through the library" : " through the wave output"));
      // One second of a full-scale 441 Hz sine; its level as stored (8 bits keep the high byte).
      std::vector<int16_t> sine(c.rate);
      double sum = 0;
      for (size_t i = 0; i < sine.size(); ++i) {
        sine[i] = static_cast<int16_t>(std::lround(32767 * std::sin(2 * M_PI * 441 * static_cast<double>(i) / c.rate)));
        const double stored = c.bits == 8 ? (sine[i] >> 8) * 256 : sine[i];
        sum += stored * stored;
      }
      const double level = std::sqrt(sum / static_cast<double>(sine.size()));
      Rig rig(library);
      const WaveFormat f = PcmFormat(1, c.rate, c.bits == 0 ? 16 : c.bits);
      rig.Write(c.name, c.bits == 0 ? testmedia::EncodeVorbis(sine, 1, static_cast<int>(c.rate))
                                    : WriteWave(f, EncodePcm(f, sine)));
      for (const int32_t start : {0, 300}) {
        SCOPED_TRACE(start);
        rig.device.ClearMixed();
        TDMediaItem* item = rig.mm->AddSound(c.name);
        item->SetPosition(start);
        item->Play();
        rig.Run(1200 - start);
        // 200 ms (88 whole periods) from 50 ms after the sound sets in.
        const std::vector<int16_t>& mixed = rig.device.Mixed();
        size_t first = 0;
        while (first * 2 < mixed.size() && mixed[first * 2] == 0 && mixed[first * 2 + 1] == 0) ++first;
        const size_t from = first + 2205, n = 8800;
        ASSERT_LE((from + n) * 2, mixed.size());
        EXPECT_NEAR(SideRms(mixed, from, n, 0) / level, 1.0, 0.03);
        EXPECT_NEAR(SideRms(mixed, from, n, 1) / level, 1.0, 0.03);
        rig.mm->Remove(item);
      }
    }
  }
}

TEST(MediaManagers, WaveOutputItemsScaleByTheVolumeCurve) {
  Rig rig(false);
  rig.Write("a.wav", ConstantWave(44100, 10000));
  TDMediaItem* item = rig.mm->AddSound("a.wav");
  ASSERT_NE(dynamic_cast<TOggWaveItem*>(item), nullptr);
  item->SetVol(-2500);
  EXPECT_EQ(item->GetVol(), -2500);
  item->Play();
  rig.Run(320);
  EXPECT_EQ(rig.Peak(), 5000);
  item->SetVol(-6000);
  rig.Run(320);  // the blocks queued before the change are heard first
  rig.device.ClearMixed();
  rig.Run(160);
  EXPECT_EQ(rig.Peak(), 0);
}

TEST(MediaManagers, WaveOutputRefusesUndecodableSound) {
  Rig rig(false);
  WaveFormat f = PcmFormat(2, 44100, 16);
  f.samplesPerSec = 0;
  f.avgBytesPerSec = 0;
  rig.Write("zero.wav", WriteWave(f, std::vector<uint8_t>(400)));
  rig.Write("junk.ogg", std::vector<uint8_t>(300, 7));
  for (const char* name : {"zero.wav", "junk.ogg"}) {
    try {
      rig.mm->AddSound(name);
      ADD_FAILURE() << name;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), kSoundDataError) << name;
    }
  }
  EXPECT_EQ(rig.mm->Ogg().Count(), 0);
  EXPECT_THROW(rig.mm->AddSound("missing.ogg"), QuboError);
}

// Through the media library, a file that cannot be decoded gives an item that makes no
// sound and is at its end at once, so a sound waiting for it ends instead of staying silent
// for ever.
TEST(MediaManagers, UndecodableSoundsEndAtOnce) {
  RecordingMidiOut midi;
  Rig rig(true, &midi);
  const WaveFormat f = PcmFormat(1, 22050, 16);
  const std::vector<uint8_t> wav = WriteWave(f, EncodePcm(f, std::vector<int16_t>(22050, 3000)));
  const std::vector<uint8_t> ogg = testmedia::EncodeVorbis(std::vector<int16_t>(22050, 3000), 1, 22050);
  const std::vector<uint8_t> junk(300, 7);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"empty.wav", {}},         {"cut.wav", {wav.begin(), wav.begin() + 20}},
               {"junk.wav", junk},        {"empty.ogg", {}},
               {"cut.ogg", {ogg.begin(), ogg.begin() + 30}}, {"junk.ogg", junk},
               {"empty.wma", {}},         {"junk.wma", junk},
               {"empty.mid", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig.Write(c.name, c.bytes);
    TDMediaItem* item = rig.mm->AddSound(c.name);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Undecodable());
    item->SetVol(0);
    item->Play();
    rig.Run(48);
    EXPECT_TRUE(item->IsEnd());
    EXPECT_FALSE(item->IsPlaying());
    rig.mm->Remove(item);
  }
  EXPECT_EQ(rig.Peak(), 0);
  EXPECT_TRUE(midi.Sent().empty());
  // Sound that decodes is not taken for undecodable.
  rig.Write("good.wav", wav);
  EXPECT_FALSE(rig.mm->AddSound("good.wav")->Undecodable());
}

TEST(MediaManagers, WithoutASoundDeviceSoundsStillEnd) {
  platform::SilentAudioDevice silent;
  Rig rig(false, nullptr, nullptr, &silent);
  rig.Write("a.wav", ConstantWave(44100 / 4, 1000));
  TDMediaItem* item = rig.mm->AddSound("a.wav");
  item->Play();
  rig.Run(400);
  EXPECT_TRUE(item->IsEnd());
}

TEST(MediaManagers, LibraryEndFlags) {
  Rig rig(true);
  const auto signal = testmedia::TestSignal(44100 / 2);
  rig.Write("a.ogg", testmedia::EncodeVorbis(signal, 2, 44100));
  rig.Write("a.wma", testmedia::EncodeWma(signal));
  TDMediaItem* ogg = rig.mm->AddSound("a.ogg");
  TDMediaItem* wma = rig.mm->AddSound("a.wma");
  ogg->Play();
  wma->Play();
  rig.Run(800);
  // The Windows-Media item tells its end once, and again after a new position.
  EXPECT_TRUE(wma->IsEnd());
  EXPECT_FALSE(wma->IsEnd());
  wma->SetPosition(-100);
  EXPECT_EQ(wma->GetPosition(), 0);
  EXPECT_TRUE(wma->IsEnd());
  // The Ogg item keeps its end flag through a new position.
  EXPECT_TRUE(ogg->IsEnd());
  ogg->SetPosition(100);
  EXPECT_TRUE(ogg->IsEnd());
}

TEST(MediaManagers, HeadlessDeviceGetsEverySoundOfThePlayer) {
  RecordingMidiOut midi;
  ConstantSource synth(100);
  Rig rig(false, &midi, &synth);
  rig.Write("a.wav", ConstantWave(44100, 1000));
  TDMediaItem* item = rig.mm->AddSound("a.wav");
  item->Play();
  rig.Run(160);  // ten ticks: 7056 frames, the fraction carried
  EXPECT_EQ(rig.device.FramesMixed(), 7056u);
  const auto& mixed = rig.device.Mixed();
  EXPECT_EQ(mixed.front(), 1100);
  EXPECT_EQ(mixed.back(), 1100);
}

TEST(MediaManagers, WaveOutputPositionsInMilliseconds) {
  Rig rig(false);
  const WaveFormat f = PcmFormat(1, 22050, 8);  // 22050 bytes a second
  rig.Write("a.wav", WriteWave(f, std::vector<uint8_t>(22050 * 2, 200)));
  TDMediaItem* item = rig.mm->AddSound("a.wav");
  EXPECT_EQ(item->GetLength(), 2000);
  item->SetRepeatPos(1500);
  EXPECT_EQ(item->GetRepeatPos(), 1500);
  EXPECT_EQ(static_cast<TOggWaveItem*>(item)->Buffer()->RepeatPos(), 33075);
  item->SetPosition(1000);
  EXPECT_EQ(item->GetPosition(), 1000);
  item->Play();
  rig.Run(480);
  // Heard position: the mixer keeps up to two blocks (2 × 100 ms) ahead of the device.
  EXPECT_GE(item->GetPosition(), 1440);
  EXPECT_LE(item->GetPosition(), 1620);
}

// ---- CD audio ----

TEST(MediaManagers, CdTracksPlayFromTrackFiles) {
  Rig rig;
  rig.Write("track02.wav", ConstantWave(44100 / 2, 800));
  TCddaManager& cd = rig.mm->Cdda();
  TDMediaItem* two = rig.mm->AddSound("CD_2");
  EXPECT_EQ(cd.TrackCount(), 2);  // track 1 (the data track of a disc) is absent
  EXPECT_EQ(two->GetLength(), 500);
  two->Play();
  rig.Run(160);
  EXPECT_TRUE(two->IsPlaying());
  EXPECT_EQ(rig.Peak(), 800);
  rig.Run(480);
  EXPECT_TRUE(two->IsEnd());

  // Missing, beyond the disc or not a number: silent, never playing, never ending.
  for (const char* name : {"CD_1", "CD_3", "CD_x", "CD_"}) {
    TDMediaItem* item = rig.mm->AddSound(name);
    item->Play();
    rig.Run(32);
    EXPECT_FALSE(item->IsPlaying()) << name;
    EXPECT_FALSE(item->IsEnd()) << name;
    EXPECT_EQ(item->GetLength(), 0) << name;
  }
}

TEST(MediaManagers, CdPlaylistNamesTheTracks) {
  Rig rig;
  std::filesystem::create_directory(rig.dir.Path() / "music");
  rig.Write("music/first.wav", ConstantWave(44100, 300));
  rig.Write("second.wav", ConstantWave(44100, 600));
  const std::string list = "# tracks\r\n\r\n  music\\first.wav\r\nsecond.wav\n";
  rig.Write(TCddaManager::kPlaylistName, std::vector<uint8_t>(list.begin(), list.end()));
  EXPECT_EQ(rig.mm->Cdda().TrackCount(), 2);
  TDMediaItem* one = rig.mm->AddSound("CD_1");
  TDMediaItem* two = rig.mm->AddSound("CD_2");
  one->Play();
  rig.Run(160);
  EXPECT_EQ(rig.Peak(), 300);
  // Only one track sounds: playing another stops the first.
  two->Play();
  rig.device.ClearMixed();
  rig.Run(160);
  EXPECT_EQ(rig.Peak(), 600);
  EXPECT_FALSE(one->IsPlaying());
  // A volume of -2500 gives half the level.
  two->SetVol(-2500);
  rig.device.ClearMixed();
  rig.Run(160);
  EXPECT_NEAR(rig.Peak(), 300, 3);
}

TEST(MediaManagers, CdPauseResumesASecondEarlier) {
  Rig rig;
  rig.Write("track01.wav", ConstantWave(44100 * 5, 500));
  TDMediaItem* item = rig.mm->AddSound("CD_1");
  item->Play();
  rig.Run(2512);
  EXPECT_EQ(item->GetPosition(), 2000);  // whole seconds, as a disc reports them
  item->Pause();
  EXPECT_TRUE(item->IsPaused());
  EXPECT_FALSE(item->IsPlaying());
  EXPECT_FALSE(item->IsEnd());
  item->Play();
  EXPECT_EQ(item->GetPosition(), 1000);
  // A position set while paused is where the next Play starts.
  item->Pause();
  item->SetPosition(3999);
  item->Play();
  EXPECT_EQ(item->GetPosition(), 3000);
  rig.Run(2100);
  EXPECT_TRUE(item->IsEnd());
}

TEST(MediaManagers, CdWithoutTrackFilesStaysSilent) {
  Rig rig;
  TDMediaItem* item = rig.mm->AddSound("CD_2");
  item->Play();
  rig.Run(160);
  EXPECT_EQ(rig.mm->Cdda().TrackCount(), 0);
  EXPECT_FALSE(item->IsPlaying());
  EXPECT_EQ(rig.Peak(), 0);
}

TEST(MediaManagers, CdTrackLengthsAreReadOnce) {
  Rig rig;
  rig.Write("track01.ogg", testmedia::EncodeVorbis(testmedia::TestSignal(44100), 2, 44100));
  EXPECT_EQ(rig.mm->AddSound("CD_1")->GetLength(), 1000);
  std::filesystem::remove(rig.dir.Path() / "track01.ogg");
  EXPECT_EQ(rig.mm->AddSound("CD_1")->GetLength(), 1000);
}

// ---- MIDI ----

std::vector<MidiSent> Shorts(RecordingMidiOut& out) {
  std::vector<MidiSent> s;
  for (const auto& m : out.Messages())
    if (m.kind == MidiSent::Short) s.push_back(m);
  return s;
}

bool HasShort(RecordingMidiOut& out, uint8_t status, uint8_t d1, uint8_t d2) {
  for (const auto& m : Shorts(out))
    if (m.bytes == std::vector<uint8_t>{status, d1, d2}) return true;
  return false;
}

TEST(MediaManagers, MidiTunePlaysScaledAndEnds) {
  RecordingMidiOut midi;
  Rig rig(true, &midi);
  rig.Write("bgm.mid", ShortTune());
  TDMediaItem* item = rig.mm->AddSound("bgm.mid");
  EXPECT_EQ(item->GetLength(), 500);
  item->SetVol(-2000);
  item->Play();
  rig.Run(96);
  const auto sent = midi.Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().kind, MidiSent::Open);
  EXPECT_EQ(sent.front().port, -1);  // the mapper
  const auto msgs = midi.Messages();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.front().bytes, std::vector<uint8_t>(std::begin(media::TMidiPlayV::kGmSystemOn),
                                                     std::end(media::TMidiPlayV::kGmSystemOn)));
  EXPECT_TRUE(HasShort(midi, 0xB0, 7, 80));  // 100 at 80 %
  EXPECT_TRUE(HasShort(midi, 0x90, 60, 100));
  EXPECT_TRUE(item->IsPlaying());
  EXPECT_FALSE(item->IsEnd());
  rig.Run(560);
  EXPECT_TRUE(HasShort(midi, 0x80, 60, 0));
  EXPECT_TRUE(item->IsEnd());
}

TEST(MediaManagers, MidiPauseKeepsThePlaceAndSwitchingOffHolds) {
  RecordingMidiOut midi;
  Rig rig(true, &midi);
  SmfWriter w(0, 480);
  w.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(1920, 0, 60).EndOfTrack(1920);  // 2 s
  rig.Write("a.mid", w.Bytes());
  TDMediaItem* item = rig.mm->AddSound("a.mid");
  item->Play();
  rig.Run(400);
  rig.mm->SetEnabled(false);
  EXPECT_TRUE(item->IsPaused());
  const int32_t at = item->GetPosition();
  EXPECT_NEAR(at, 400, 20);
  rig.Run(1600);
  EXPECT_FALSE(HasShort(midi, 0x80, 60, 0));  // the note off did not come while paused
  EXPECT_FALSE(item->IsEnd());
  rig.mm->SetEnabled(true);
  EXPECT_NEAR(item->GetPosition(), at, 20);
  rig.Run(1700);
  EXPECT_TRUE(item->IsEnd());
}

TEST(MediaManagers, MidiPorts) {
  RecordingMidiOut midi(nullptr, {"Synth A", "Synth B"});
  Rig rig(true, &midi);
  TMidiManager& m = rig.mm->Midi();
  ASSERT_EQ(m.PortCount(), 3);
  EXPECT_EQ(m.PortName(0), media::kMidiMapperName);
  EXPECT_EQ(m.PortName(2), "Synth B");
  EXPECT_EQ(m.PortName(3), media::kMidiMapperName);
  EXPECT_EQ(m.PortName(-1), media::kMidiMapperName);
  m.SetPortByName("Synth B");
  EXPECT_EQ(m.Port(), 2);
  m.SetPortByName("nothing like it");
  EXPECT_EQ(m.Port(), 0);
  EXPECT_EQ(m.CurrentPortName(), media::kMidiMapperName);
  m.SetPort(99);
  EXPECT_EQ(m.Port(), 2);

  // Changing the port while a tune plays reopens the device there and goes on.
  rig.Write("a.mid", ShortTune());
  TDMediaItem* item = rig.mm->AddSound("a.mid");
  item->Play();
  rig.Run(96);
  midi.ClearSent();
  m.SetPort(1);
  const auto sent = midi.Sent();
  auto open = std::find_if(sent.begin(), sent.end(), [](const MidiSent& s) { return s.kind == MidiSent::Open; });
  ASSERT_NE(open, sent.end());
  EXPECT_EQ(open->port, 0);
  EXPECT_TRUE(item->IsPlaying());
}

TEST(MediaManagers, MidiWithoutADeviceStillEnds) {
  Rig rig;
  rig.Write("a.mid", ShortTune());
  TDMediaItem* item = rig.mm->AddSound("a.mid");
  EXPECT_EQ(rig.mm->Midi().PortCount(), 1);
  item->Play();
  rig.Run(640);
  EXPECT_TRUE(item->IsEnd());
}

TEST(MediaManagers, MidiLengthsAreReadOncePerFile) {
  Rig rig;
  rig.Write("a.mid", ShortTune());
  TDMediaItem* first = rig.mm->AddSound("a.mid");
  TDMediaItem* second = rig.mm->AddSound("A.MID");
  EXPECT_EQ(first->GetLength(), 500);
  std::filesystem::remove(rig.dir.Path() / "a.mid");
  EXPECT_EQ(second->GetLength(), 500);
}

TEST(MediaManagers, RemovingTheCurrentTuneFreesTheSequencer) {
  RecordingMidiOut midi;
  Rig rig(true, &midi);
  rig.Write("a.mid", ShortTune());
  TDMediaItem* item = rig.mm->AddSound("a.mid");
  item->Play();
  rig.Run(48);
  rig.mm->Remove(item);
  EXPECT_EQ(rig.mm->Midi().Current(), nullptr);
  EXPECT_FALSE(rig.mm->Midi().Sequencer().IsPlaying());
  EXPECT_FALSE(midi.IsOpen());
  rig.mm->Remove(item);  // no longer in the list: nothing happens
  EXPECT_EQ(rig.mm->Midi().Count(), 0);
}

TEST(MediaManagers, MissingAndEmptyTunes) {
  RecordingMidiOut midi;
  Rig rig(true, &midi);
  EXPECT_THROW(rig.mm->AddSound("missing.mid"), QuboError);
  rig.Write("empty.mid", {});
  TDMediaItem* item = rig.mm->AddSound("empty.mid");
  item->Play();
  rig.Run(32);
  EXPECT_FALSE(item->IsPlaying());
  EXPECT_TRUE(item->IsEnd());  // silent, and over at once
  EXPECT_EQ(item->GetLength(), 0);
  EXPECT_TRUE(midi.Sent().empty());
}

// ---- Movies ----

TEST(MediaManagers, MoviesThroughTheVideoManager) {
  Rig rig;
  testmedia::MovieSpec clip;
  clip.frames = 25;  // one second
  rig.Write("op.avi", testmedia::EncodeMovie(clip));
  EXPECT_THROW(rig.mm->Video().Add("missing.avi", true), QuboError);
  TVideoItem* movie = rig.mm->Video().Add("op.avi", true);
  EXPECT_EQ(movie->GetSourceWidth(), 160);
  EXPECT_EQ(movie->GetSourceHeight(), 120);
  EXPECT_NEAR(movie->GetLength(), 1000, 40);
  movie->Play();
  int lastNumber = -1;
  for (int t = 0; t < 1200 && !movie->IsEnd(); t += 16) {
    rig.Run(16);
    if (movie->NeedPaint()) {  // the paint of a drawn tick, then the per-frame update
      const TMovieFrame* f = movie->GetDC();
      ASSERT_NE(f, nullptr);
      const int n = testmedia::ReadNumber(f->pixels.data(), f->width, f->height);
      EXPECT_GE(n, lastNumber);
      lastNumber = n;
    }
    rig.mm->UpdateVideo();
  }
  EXPECT_TRUE(movie->IsEnd());
  EXPECT_GE(lastNumber, 20);
  // Switching sound off leaves movies alone.
  rig.mm->SetEnabled(false);
  EXPECT_TRUE(rig.mm->Video().Enabled());
}

}  // namespace
}  // namespace qubo
