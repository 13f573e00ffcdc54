// The MIDI sequencer on a recording device: when events go out under tempo changes, the
// channel-volume scale, chasing on a jump, repeat and the end, resets, and the timer thread.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "authoring/smfwriter.h"
#include "media/midifake.h"
#include "media/midiplayv.h"

using namespace qubo;
using namespace qubo::media;
using qubo::authoring::SmfWriter;
using qubo::testmidi::FakeMidiClock;
using qubo::testmidi::MidiSent;
using qubo::testmidi::RecordingMidiOut;

namespace {

using Msg = std::vector<uint8_t>;

// A sequencer in manual timing on a recording device, both on one fake clock.
struct Rig {
  explicit Rig(uint32_t start = 100000) { clock.now = start; }
  FakeMidiClock clock;
  RecordingMidiOut out{&clock.now};
  TMidiPlayV seq{out, TMidiPlayV::Timing::Manual, [this] { return clock.now; }};

  // Moves the clock by ms, with a timer pass every 10 ms.
  void Run(uint32_t ms) {
    while (ms > 0) {
      const uint32_t step = std::min<uint32_t>(ms, 10);
      clock.now += step;
      seq.Pump(clock.now);
      ms -= step;
    }
  }
  void Start(const std::vector<uint8_t>& song, int32_t from = 0) {
    seq.Load(song);
    EXPECT_TRUE(seq.Open(-1));
    out.ClearSent();
    seq.Play(from);
  }
  // Short and long messages since the last ClearSent, as bytes.
  std::vector<Msg> Bytes() {
    std::vector<Msg> m;
    for (const auto& s : out.Messages()) m.push_back(s.bytes);
    return m;
  }
  // The messages with a status in [low, high], with the clock relative to start.
  std::vector<std::pair<uint32_t, Msg>> Timed(uint32_t start, uint8_t low = 0x80, uint8_t high = 0x9F) {
    std::vector<std::pair<uint32_t, Msg>> m;
    for (const auto& s : out.Messages())
      if (s.bytes[0] >= low && s.bytes[0] <= high) m.emplace_back(s.at - start, s.bytes);
    return m;
  }
};

Msg AllOff(int ch) { return {static_cast<uint8_t>(0xB0 | ch), 0x7B, 0}; }
std::vector<Msg> AllNotesOffBurst() {
  std::vector<Msg> m;
  for (int ch = 0; ch < 16; ++ch) m.push_back(AllOff(ch));
  return m;
}
size_t Count(const std::vector<Msg>& all, const Msg& m) { return static_cast<size_t>(std::count(all.begin(), all.end(), m)); }

TEST(MidiPlay, EventsGoOutOnThePassAfterTheirTimeUnderTempoChanges) {
  // Starts just below the wrap of the system timer.
  Rig rig(0xFFFFFF00u);
  SmfWriter w(0, 480);
  w.AddTrack()
      .Control(0, 0, 7, 100)
      .NoteOn(0, 0, 60, 90)
      .Tempo(480, 1000000)  // from 500 ms on, a quarter lasts a second
      .NoteOff(480, 0, 60)
      .NoteOn(480, 0, 62, 90)
      .NoteOff(960, 0, 62);
  const uint32_t t0 = rig.clock.now;
  rig.Start(w.Bytes());
  rig.Run(250);
  EXPECT_EQ(rig.seq.Position(), 250);
  EXPECT_DOUBLE_EQ(rig.seq.Bpm(), 120.0);
  rig.Run(1250);
  EXPECT_FALSE(rig.seq.IsEnd());
  EXPECT_DOUBLE_EQ(rig.seq.Bpm(), 60.0);
  rig.Run(10);
  EXPECT_TRUE(rig.seq.IsEnd());
  EXPECT_TRUE(rig.seq.IsPlaying());  // the timer runs on after the end
  const std::vector<std::pair<uint32_t, Msg>> want = {
      {10, {0x90, 60, 90}}, {510, {0x80, 60, 0}}, {510, {0x90, 62, 90}}, {1510, {0x80, 62, 0}}};
  EXPECT_EQ(rig.Timed(t0), want);
  EXPECT_EQ(rig.seq.Length(), 1500);
  // Once at the end the position stands still.
  const int32_t end = rig.seq.Position();
  rig.Run(500);
  EXPECT_EQ(rig.seq.Position(), end);
}

TEST(MidiPlay, OnePassMovesAtMostOneSecond) {
  Rig rig;
  SmfWriter w(0, 500);
  w.AddTrack().NoteOn(0, 0, 60, 1).NoteOff(5000, 0, 60);
  rig.Start(w.Bytes());
  rig.clock.now += 7000;
  rig.seq.Pump(rig.clock.now);
  EXPECT_EQ(rig.seq.Position(), 1000);
  // Manual timing without moving the clock: Advance makes the passes by itself.
  rig.seq.Advance(25);
  EXPECT_EQ(rig.seq.Position(), 1025);
}

// The last event of the merged list can be a note off of another track than the one whose
// end-of-track came first: it is sent before the end is reported.
TEST(MidiPlay, TheLastEventIsSentBeforeTheEnd) {
  Rig rig;
  SmfWriter w(1, 500);
  w.AddTrack().Control(0, 0, 7, 100).EndOfTrack(200);
  w.AddTrack().NoteOn(0, 1, 60, 90).NoteOff(200, 1, 60);
  qubo::authoring::SmfOptions o;
  o.addEndOfTrack = false;  // the second track simply stops at the end of its chunk
  rig.Start(w.Bytes(o));
  ASSERT_EQ(rig.seq.Song().Events().back().type, kMtNoteOff);
  rig.Run(200);
  EXPECT_FALSE(rig.seq.IsEnd());
  rig.Run(10);
  EXPECT_TRUE(rig.seq.IsEnd());
  EXPECT_EQ(rig.Bytes().back(), (Msg{0x81, 60, 0}));
}

TEST(MidiPlay, ChannelVolumeIsScaledAndClamped) {
  struct Case {
    int32_t attenuation;
    int fileVolume;  // -1: the file has none, 127 is inserted
    uint8_t sent;
  } cases[] = {
      {-2000, 100, 80}, {0, 100, 100},    {-10000, 100, 0}, {-20000, 100, 0},
      {5000, 100, 127}, {-2000, -1, 101}, {-50, 100, 100},  {-5000, 127, 63},
  };
  for (const auto& c : cases) {
    Rig rig;
    SmfWriter w(0, 500);
    auto& t = w.AddTrack();
    if (c.fileVolume >= 0) t.Control(0, 0, 7, c.fileVolume);
    t.NoteOn(5, 0, 60, 90).NoteOff(50, 0, 60);
    rig.seq.SetVolume(c.attenuation);
    rig.Start(w.Bytes());
    rig.Run(20);
    const auto all = rig.Bytes();
    EXPECT_EQ(Count(all, Msg{0xB0, 7, c.sent}), 1u) << c.attenuation << " on " << c.fileVolume;
    EXPECT_EQ(rig.seq.ControllerValue(0, 7), c.fileVolume >= 0 ? c.fileVolume : 127);
  }
}

TEST(MidiPlay, ChangingAScaleWhilePlayingResendsTheControllerOnEveryChannel) {
  Rig rig;
  SmfWriter w(0, 500);
  w.AddTrack().Control(0, 3, 7, 100).NoteOn(0, 3, 60, 90).NoteOff(1000, 3, 60);
  rig.Start(w.Bytes());
  rig.Run(20);
  rig.out.ClearSent();
  rig.seq.SetVolume(-5000);
  std::vector<Msg> want;
  for (int ch = 0; ch < 16; ++ch) want.push_back({static_cast<uint8_t>(0xB0 | ch), 7, static_cast<uint8_t>(ch == 3 ? 50 : 63)});
  EXPECT_EQ(rig.Bytes(), want);
  EXPECT_EQ(rig.seq.ControllerScale(9, 7), 50);

  // Stopped: the scale is kept for later but nothing is sent.
  rig.seq.Stop();
  rig.out.ClearSent();
  rig.seq.SetScale(7, 100);
  EXPECT_TRUE(rig.Bytes().empty());
  EXPECT_EQ(rig.seq.ControllerScale(0, 7), 100);
}

// A song with state changes between notes, one tick a millisecond.
std::vector<uint8_t> ChaseSong() {
  const uint8_t gs[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  SmfWriter w(0, 500);
  w.AddTrack()
      .Control(0, 0, 7, 100)
      .Program(0, 0, 1)
      .NoteOn(0, 0, 60, 90)
      .Program(100, 0, 5)
      .NoteOff(150, 0, 60)
      .NoteOn(150, 0, 62, 90)
      .Control(200, 0, 10, 20)
      .PitchBend(250, 0, 0x2345)
      .SysEx(300, gs)
      .NoteOn(350, 0, 64, 90)
      .NoteOff(400, 0, 62)
      .NoteOff(400, 0, 64);
  return w.Bytes();
}

TEST(MidiPlay, AJumpForwardChasesTheStateButNoNotes) {
  Rig rig;
  const uint32_t t0 = rig.clock.now;
  rig.Start(ChaseSong(), 320);
  std::vector<Msg> want = AllNotesOffBurst();
  want.insert(want.end(), {{0xB0, 7, 100}, {0xC0, 1, 0}, {0xC0, 5, 0}, {0xB0, 10, 20}, {0xE0, 0x45, 0x46}});
  EXPECT_EQ(rig.Bytes(), want);
  EXPECT_EQ(rig.seq.Position(), 320);
  // The system-exclusive event at 300 is the one just before the time: it goes out on the
  // first pass; the note at 350 keeps its distance from the place jumped to.
  rig.Run(10);
  EXPECT_EQ(rig.Bytes().back(),
            (Msg{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));
  rig.Run(30);
  const std::vector<std::pair<uint32_t, Msg>> notes = {{40, {0x90, 64, 90}}};
  EXPECT_EQ(rig.Timed(t0), notes);
}

TEST(MidiPlay, AJumpBackSilencesAndChasesFromTheStart) {
  Rig rig;
  rig.Start(ChaseSong());
  rig.Run(380);
  rig.out.ClearSent();
  const uint32_t t1 = rig.clock.now;
  rig.seq.Play(150);  // exactly the time of a note: that note is played, not chased
  std::vector<Msg> want = AllNotesOffBurst();
  want.insert(want.end(), {{0xB0, 7, 100}, {0xC0, 1, 0}, {0xC0, 5, 0}});
  EXPECT_EQ(rig.Bytes(), want);
  rig.Run(10);
  const std::vector<std::pair<uint32_t, Msg>> notes = {{10, {0x80, 60, 0}}, {10, {0x90, 62, 90}}};
  EXPECT_EQ(rig.Timed(t1), notes);
}

TEST(MidiPlay, PauseAndResumeKeepsTheDistanceToTheNextEvent) {
  Rig rig;
  SmfWriter w(0, 500);
  w.AddTrack().Control(0, 0, 7, 100).NoteOn(0, 0, 60, 90).NoteOn(2000, 0, 62, 90).NoteOn(8000, 0, 64, 90);
  rig.Start(w.Bytes());
  rig.Run(5000);
  const int32_t paused = rig.seq.Position();
  EXPECT_EQ(paused, 5000);
  rig.seq.Stop();
  EXPECT_EQ(rig.Bytes().back(), AllOff(15));
  EXPECT_FALSE(rig.seq.IsPlaying());
  rig.Run(1000);  // no pass while stopped
  EXPECT_EQ(rig.seq.Position(), paused);

  rig.out.ClearSent();
  const uint32_t t1 = rig.clock.now;
  rig.seq.Play(paused);
  rig.Run(3010);
  // The note sounding at the pause is struck again, the next one comes 3 s after resuming.
  const std::vector<std::pair<uint32_t, Msg>> notes = {{10, {0x90, 62, 90}}, {3010, {0x90, 64, 90}}};
  EXPECT_EQ(rig.Timed(t1), notes);
}

TEST(MidiPlay, PlayingAfterTheEndStartsOver) {
  for (const int32_t from : {0, 999999}) {
    Rig rig;
    SmfWriter w(0, 500);
    w.AddTrack().Program(0, 0, 7).NoteOn(0, 0, 60, 90).NoteOff(100, 0, 60);
    rig.Start(w.Bytes());
    rig.Run(200);
    ASSERT_TRUE(rig.seq.IsEnd());
    rig.out.ClearSent();
    rig.seq.Play(from);
    EXPECT_EQ(rig.seq.Position(), 0) << from;
    EXPECT_FALSE(rig.seq.IsEnd());
    rig.Run(10);
    const auto sent = rig.Bytes();
    ASSERT_GE(sent.size(), 18u);
    EXPECT_EQ(std::vector<Msg>(sent.begin(), sent.begin() + 16), AllNotesOffBurst());
    EXPECT_EQ(sent[16], (Msg{0xC0, 7, 0})) << from;
    EXPECT_EQ(sent.back(), (Msg{0x90, 60, 90})) << from;
  }
}

TEST(MidiPlay, RepeatSilencesAndContinuesFromTheFirstEvent) {
  Rig rig;
  SmfWriter w(0, 500);
  w.AddTrack().Control(0, 0, 7, 100).NoteOn(0, 0, 60, 90).NoteOff(100, 0, 60);
  rig.seq.SetRepeat(true);
  const uint32_t t0 = rig.clock.now;
  rig.Start(w.Bytes());
  rig.Run(230);
  EXPECT_FALSE(rig.seq.IsEnd());
  const auto timed = rig.Timed(t0, 0x80, 0xBF);
  std::vector<std::pair<uint32_t, Msg>> want = {{10, {0xB0, 7, 100}}, {10, {0x90, 60, 90}}, {110, {0x80, 60, 0}}};
  for (int ch = 0; ch < 16; ++ch) want.push_back({110, AllOff(ch)});
  want.insert(want.end(), {{120, {0xB0, 7, 100}}, {120, {0x90, 60, 90}}, {220, {0x80, 60, 0}}});
  ASSERT_GE(timed.size(), want.size());
  EXPECT_EQ(std::vector(timed.begin(), timed.begin() + static_cast<ptrdiff_t>(want.size())), want);

  rig.seq.SetRepeat(false);
  rig.Run(200);
  EXPECT_TRUE(rig.seq.IsEnd());
}

TEST(MidiPlay, ResetsGoOutWhole) {
  Rig rig;
  rig.seq.GMReset();  // closed: nothing
  EXPECT_TRUE(rig.Bytes().empty());
  ASSERT_TRUE(rig.seq.Open(0));
  rig.out.ClearSent();
  rig.seq.GMReset();
  rig.seq.AllNotesOff();
  std::vector<Msg> want = {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}};
  for (const auto& m : AllNotesOffBurst()) want.push_back(m);
  EXPECT_EQ(rig.Bytes(), want);
}

TEST(MidiPlay, AClosedOrFailedDeviceGetsNothingWhileTimeGoesOn) {
  Rig rig;
  rig.out.FailOpen(true);
  SmfWriter w(0, 500);
  w.AddTrack().NoteOn(0, 0, 60, 90).NoteOff(100, 0, 60);
  rig.seq.Load(w.Bytes());
  EXPECT_FALSE(rig.seq.Open(-1));
  EXPECT_FALSE(rig.seq.IsOpen());
  rig.seq.Play(0);
  rig.Run(150);
  EXPECT_TRUE(rig.Bytes().empty());
  EXPECT_TRUE(rig.seq.IsEnd());
  EXPECT_EQ(rig.seq.ControllerValue(0, 7), 127);
}

TEST(MidiPlay, CloseStopsResetsAndClosesTheDevice) {
  Rig rig;
  SmfWriter w(0, 500);
  w.AddTrack().NoteOn(0, 0, 60, 90).NoteOff(1000, 0, 60);
  rig.Start(w.Bytes());
  rig.Run(20);
  rig.out.ClearSent();
  rig.seq.Close();
  const auto sent = rig.out.Sent();
  ASSERT_EQ(sent.size(), 18u);
  EXPECT_EQ(sent[15].bytes, AllOff(15));
  EXPECT_EQ(sent[16].kind, MidiSent::Reset);
  EXPECT_EQ(sent[17].kind, MidiSent::Close);
  EXPECT_FALSE(rig.seq.IsOpen());
  EXPECT_FALSE(rig.seq.IsPlaying());

  // Loading another song while playing stops the first.
  ASSERT_TRUE(rig.seq.Open(-1));
  rig.seq.Play(0);
  rig.seq.Load(w.Bytes());
  EXPECT_FALSE(rig.seq.IsPlaying());
  EXPECT_EQ(rig.seq.Position(), 0);
}

TEST(MidiPlay, EmptySongEndsAtOnce) {
  Rig rig;
  rig.Start({'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'});
  rig.Run(50);
  EXPECT_TRUE(rig.seq.IsEnd());
  EXPECT_EQ(rig.seq.Length(), 0);
  rig.seq.SetRepeat(true);
  rig.Run(50);  // nothing to repeat: no endless loop
  EXPECT_FALSE(rig.seq.IsEnd());
}

TEST(MidiPlay, PortListStartsWithTheDefaultPort) {
  const auto list = MidiPortList({"FluidSynth"});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], "MIDI\x83\x7d\x83\x62\x83\x70\x81\x5b");  // MIDIマッパー
  EXPECT_EQ(list[1], "FluidSynth");
  EXPECT_EQ(MidiPortList({}).size(), 1u);
  RecordingMidiOut out(nullptr, {"A", "B"});
  TMidiPlayV seq(out, TMidiPlayV::Timing::Manual);
  EXPECT_EQ(seq.Devices(), (std::vector<std::string>{"A", "B"}));
}

// The timer thread: plays a short song to its end on its own and gives way to the main
// thread's commands at any moment.
TEST(MidiPlay, TimerThreadPlaysToTheEnd) {
  RecordingMidiOut out;
  SmfWriter w(0, 500);
  auto& t = w.AddTrack();
  t.Control(0, 0, 7, 100);
  for (int i = 0; i < 10; ++i) t.NoteOn(i * 15, 0, 60 + i, 90).NoteOff(i * 15 + 10, 0, 60 + i);
  std::vector<Msg> want = {{0xB0, 7, 100}};
  for (int i = 0; i < 10; ++i) {
    want.push_back({0x90, static_cast<uint8_t>(60 + i), 90});
    want.push_back({0x80, static_cast<uint8_t>(60 + i), 0});
  }
  TMidiPlayV seq(out, TMidiPlayV::Timing::Thread);
  seq.Load(w.Bytes());
  ASSERT_TRUE(seq.Open(-1));
  seq.Play(0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!seq.IsEnd() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(seq.IsEnd());
  std::vector<Msg> got;
  for (const auto& s : out.Messages()) got.push_back(s.bytes);
  EXPECT_EQ(got, want);

  // Commands from this thread while the timer runs, then destruction while playing.
  seq.SetRepeat(true);
  seq.Play(0);
  for (int i = 0; i < 20; ++i) {
    seq.SetVolume(-100 * i);
    (void)seq.Position();
    if (i % 5 == 0) seq.Play(i * 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_TRUE(seq.IsPlaying());
}

}  // namespace
