// The standard MIDI file reader: merging of tracks, times under tempo changes, classification,
// the channel-volume insertion, and damaged files.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "authoring/smfwriter.h"
#include "media/midiv.h"
#include "support/stream.h"

using namespace qubo;
using namespace qubo::media;
using qubo::authoring::SmfOptions;
using qubo::authoring::SmfWriter;

namespace {

std::vector<uint8_t> Bytes(const TMidiV& song, const TMidiMsgEvent& e) {
  const auto d = song.Data(e);
  return {d.begin(), d.end()};
}

// The events without the inserted channel volumes, as (time, bytes).
struct Seen {
  int32_t tick, time;
  std::vector<uint8_t> bytes;
  friend bool operator==(const Seen&, const Seen&) = default;
};
std::vector<Seen> Listing(const TMidiV& song) {
  std::vector<Seen> out;
  for (const auto& e : song.Events()) out.push_back({e.tick, e.time, Bytes(song, e)});
  return out;
}

TMidiV Parse(const std::vector<uint8_t>& bytes) {
  TMidiV song;
  song.Load(bytes);
  return song;
}

// Two tracks of a format-1 song with a volume controller, so nothing is inserted.
std::vector<uint8_t> TwoTrackSong(bool runningStatus = false) {
  SmfWriter w(1, 500);  // 500 ticks a quarter at 500000 us: one tick is one millisecond
  w.AddTrack().Control(0, 0, 7, 100).Text(0, 0x03, "lead").NoteOn(10, 0, 60, 90).NoteOff(20, 0, 60);
  w.AddTrack().Program(0, 1, 5).NoteOn(10, 1, 64, 80).NoteOn(10, 1, 67, 80).NoteOff(30, 1, 64).NoteOff(30, 1, 67);
  SmfOptions o;
  o.runningStatus = runningStatus;
  return w.Bytes(o);
}

TEST(MidiParse, MergesTracksByTickThenReadingOrder) {
  const TMidiV song = Parse(TwoTrackSong());
  EXPECT_EQ(song.Format(), 1);
  EXPECT_EQ(song.TrackCount(), 2);
  EXPECT_EQ(song.Division(), 500);
  EXPECT_FALSE(song.InsertedVolume());
  const std::vector<Seen> want = {
      {0, 0, {0xB0, 7, 100}},
      {0, 0, {0xFF, 0x03, 'l', 'e', 'a', 'd'}},
      {0, 0, {0xC1, 5}},
      {10, 10, {0x90, 60, 90}},
      {10, 10, {0x91, 64, 80}},
      {10, 10, {0x91, 67, 80}},
      {20, 20, {0x80, 60, 0}},
      {20, 20, {0xFF, 0x2F}},
      {30, 30, {0x81, 64, 0}},
      {30, 30, {0x81, 67, 0}},
      {30, 30, {0xFF, 0x2F}},
  };
  EXPECT_EQ(Listing(song), want);
  EXPECT_EQ(song.Length(), 30);
  // ids follow reading order, tracks and types are kept
  const auto& ev = song.Events();
  EXPECT_EQ(ev[2].track, 1);
  EXPECT_EQ(ev[2].type, kMtProgram);
  EXPECT_EQ(ev[3].delta, 10);
  EXPECT_LT(ev[7].id, ev[8].id);
  EXPECT_EQ(ev[7].type, kMtEndOfTrack);
}

TEST(MidiParse, RunningStatusReadsLikeFullStatus) {
  const auto full = TwoTrackSong(false), running = TwoTrackSong(true);
  ASSERT_LT(running.size(), full.size());
  EXPECT_EQ(Listing(Parse(running)), Listing(Parse(full)));
}

TEST(MidiParse, ClassifiesMessages) {
  struct Case {
    uint8_t kind;
    std::vector<uint8_t> data;
    uint8_t type;
  } cases[] = {
      {kMidiShort, {0x93, 60, 1}, kMtNoteOn},
      {kMidiShort, {0x93, 60, 0}, kMtNoteOff},
      {kMidiShort, {0x8F, 60, 64}, kMtNoteOff},
      {kMidiShort, {0xA0, 60, 10}, kMtKeyPressure},
      {kMidiShort, {0xB2, 7, 10}, kMtControl},
      {kMidiShort, {0xC9, 1}, kMtProgram},
      {kMidiShort, {0xD0, 1}, kMtChannelPressure},
      {kMidiShort, {0xEF, 0, 64}, kMtPitchBend},
      {kMidiSysEx, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, kMtGsReset},
      {kMidiSysEx, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x01, 0x41, 0xF7}, kMtOther},
      {kMidiSysEx, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, kMtOther},
      {kMidiMeta, {0xFF, 0x51, 7, 0xA1, 0x20}, kMtTempo},
      {kMidiMeta, {0xFF, 0x00, 0, 1}, kMtSequenceNumber},
      {kMidiMeta, {0xFF, 0x05, 'x'}, kMtLyric},
      {kMidiMeta, {0xFF, 0x07}, kMtCuePoint},
      {kMidiMeta, {0xFF, 0x2F}, kMtEndOfTrack},
      {kMidiMeta, {0xFF, 0x52}, kMtMeta52},
      {kMidiMeta, {0xFF, 0x58, 4, 2, 24, 8}, kMtTimeSignature},
      {kMidiMeta, {0xFF, 0x59, 0, 0}, kMtKeySignature},
      {kMidiMeta, {0xFF, 0x7F, 1}, kMtOther},
      {kMidiMeta, {0xFF, 0x08}, kMtOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyMidiMessage(c.kind, c.data), c.type) << "first bytes " << int(c.data[0]) << " " << int(c.data[1]);
  }
}

// Times: ms per tick is (1 / division) * tempo / 1000 in single precision and every event
// adds its own rounded step, so rounding accumulates per event.
TEST(MidiParse, TimesAccumulatePerEventRoundingAcrossTempoChanges) {
  SmfWriter w(0, 3);  // 166.67 ms a tick at the default tempo
  auto& t = w.AddTrack();
  t.Control(0, 0, 7, 100);
  for (int tick = 1; tick <= 3; ++tick) t.NoteOn(tick, 0, 60, 1);
  t.Tempo(3, 1000000);  // from tick 3 on: 333.33 ms a tick
  for (int tick = 4; tick <= 6; ++tick) t.NoteOn(tick, 0, 60, 1);
  t.Tempo(6, 250000);  // 83.33 ms a tick
  t.NoteOn(9, 0, 60, 1);
  const TMidiV song = Parse(w.Bytes());
  std::vector<int32_t> times;
  for (const auto& e : song.Events()) times.push_back(e.time);
  // 167 per tick (not 166.67), then 333 per tick, then 3 ticks of 83.33 in one step: 250.
  const std::vector<int32_t> want = {0, 167, 334, 501, 501, 834, 1167, 1500, 1500, 1750, 1750};
  EXPECT_EQ(times, want);
  EXPECT_EQ(song.Length(), 1750);
}

// The ticks before a tempo event ran at the tempo before it, also when other tracks have
// events between the previous change and this one.
TEST(MidiParse, TempoChangeTakesEffectFromItsOwnTick) {
  SmfWriter w(1, 480);
  w.AddTrack().Tempo(0, 500000).Tempo(960, 1000000);
  w.AddTrack().Control(0, 0, 7, 100).NoteOn(480, 0, 60, 64).NoteOn(960, 0, 62, 64).NoteOn(1440, 0, 64, 64);
  const TMidiV song = Parse(w.Bytes());
  std::vector<std::pair<int32_t, int32_t>> at;  // (tick, time) of the notes and tempo events
  for (const auto& e : song.Events())
    if (e.type == kMtNoteOn || e.type == kMtTempo) at.emplace_back(e.tick, e.time);
  const std::vector<std::pair<int32_t, int32_t>> want = {{0, 0}, {480, 500}, {960, 1000}, {960, 1000}, {1440, 2000}};
  EXPECT_EQ(at, want);
}

TEST(MidiParse, SmpteDivisionTimesByFrames) {
  // 25 frames a second, 40 ticks a frame: one tick is one millisecond whatever the tempo.
  SmfWriter w(0, static_cast<uint16_t>((256 - 25) << 8 | 40));
  w.AddTrack().Control(0, 0, 7, 1).Tempo(0, 2000000).NoteOn(250, 0, 60, 1).NoteOn(1000, 0, 60, 1);
  const TMidiV song = Parse(w.Bytes());
  ASSERT_EQ(song.Events().size(), 5u);
  EXPECT_EQ(song.Events()[2].time, 250);
  EXPECT_EQ(song.Events()[3].time, 1000);
}

TEST(MidiParse, InsertsChannelVolumesBeforeTheFirstNoteWhenTheSongHasNone) {
  SmfWriter w(0, 500);
  w.AddTrack().Program(0, 0, 3).Control(0, 0, 10, 64).NoteOn(40, 0, 60, 64).NoteOff(80, 0, 60);
  const TMidiV song = Parse(w.Bytes());
  EXPECT_TRUE(song.InsertedVolume());
  const auto& ev = song.Events();
  ASSERT_EQ(ev.size(), 5u + 16u);
  EXPECT_EQ(Bytes(song, ev[1]), (std::vector<uint8_t>{0xB0, 10, 64}));
  for (int ch = 0; ch < 16; ++ch) {
    const auto& v = ev[2 + static_cast<size_t>(ch)];
    EXPECT_EQ(Bytes(song, v), (std::vector<uint8_t>{static_cast<uint8_t>(0xB0 | ch), 7, 127}));
    EXPECT_EQ(v.type, kMtControl);
    EXPECT_EQ(v.time, 40);  // where the note is: the list stays ordered by time
  }
  EXPECT_EQ(Bytes(song, ev[18]), (std::vector<uint8_t>{0x90, 60, 64}));

  // Without any note the volumes go to the end; with a volume controller on any channel
  // nothing is inserted.
  SmfWriter quiet(0, 500);
  quiet.AddTrack().Program(0, 0, 3);
  const TMidiV q = Parse(quiet.Bytes());
  ASSERT_EQ(q.Events().size(), 2u + 16u);
  EXPECT_EQ(q.Events()[1].type, kMtEndOfTrack);
  EXPECT_EQ(Bytes(q, q.Events().back()), (std::vector<uint8_t>{0xBF, 7, 127}));

  SmfWriter has(0, 500);
  has.AddTrack().NoteOn(0, 0, 60, 1).Control(10, 9, 7, 50);
  EXPECT_FALSE(Parse(has.Bytes()).InsertedVolume());
}

TEST(MidiParse, KeepsSysExAndMetaBytes) {
  const uint8_t gs[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  SmfWriter w(0, 500);
  w.AddTrack().SysEx(0, gs).Tempo(0, 400000).Control(0, 0, 7, 1);
  const TMidiV song = Parse(w.Bytes());
  const auto& ev = song.Events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].kind, kMidiSysEx);
  EXPECT_EQ(ev[0].type, kMtGsReset);
  EXPECT_EQ(Bytes(song, ev[0]), std::vector<uint8_t>(std::begin(gs), std::end(gs)));
  EXPECT_EQ(ev[1].kind, kMidiMeta);
  EXPECT_EQ(Bytes(song, ev[1]), (std::vector<uint8_t>{0xFF, 0x51, 0x06, 0x1A, 0x80}));
  EXPECT_EQ(ev[1].size, 5);
}

TEST(MidiParse, LoadsFromAStreamPosition) {
  std::vector<uint8_t> bytes = {1, 2, 3};
  const auto song = TwoTrackSong();
  bytes.insert(bytes.end(), song.begin(), song.end());
  TKoMemoryStream s(bytes);
  s.SetPosition(3);
  TMidiV parsed;
  parsed.Load(s);
  EXPECT_EQ(Listing(parsed), Listing(Parse(song)));
}

// The writer the fixtures come from, byte for byte.
TEST(MidiParse, WriterProducesStandardBytes) {
  struct Vlq {
    uint32_t value;
    std::vector<uint8_t> bytes;
  } vlqs[] = {{0, {0x00}},
              {0x7F, {0x7F}},
              {0x80, {0x81, 0x00}},
              {0x3FFF, {0xFF, 0x7F}},
              {0x4000, {0x81, 0x80, 0x00}},
              {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
  for (const auto& v : vlqs) {
    std::vector<uint8_t> out;
    qubo::authoring::AppendVlq(out, v.value);
    EXPECT_EQ(out, v.bytes) << v.value;
  }

  SmfWriter w(0, 96);
  // Added out of order: written by tick, same-tick events in the order added.
  w.AddTrack().NoteOff(200, 0, 60).NoteOn(0, 0, 60, 100).NoteOn(0, 0, 64, 100).Tempo(0, 500000);
  SmfOptions o;
  o.runningStatus = true;
  const std::vector<uint8_t> want = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,                 // header
      'M', 'T', 'r', 'k', 0, 0, 0, 23,                                   // 23 bytes of events
      0x00, 0x90, 60, 100,                                               // note on
      0x00, 64, 100,                                                     // running status
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                          // tempo
      0x81, 0x48, 0x80, 60, 0,                                           // delta 200, full status after the meta
      0x00, 0xFF, 0x2F, 0x00};                                           // end of track added
  EXPECT_EQ(w.Bytes(o), want);
}

// ---------------------------------------------------------------------------------------
// Damaged files

std::vector<uint8_t> Header(uint16_t format, uint16_t tracks, uint16_t division) {
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8),
          uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)};
}
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body, int64_t claimed = -1) {
  const auto n = static_cast<uint32_t>(claimed < 0 ? static_cast<int64_t>(body.size()) : claimed);
  std::vector<uint8_t> c(id, id + 4);
  c.insert(c.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  c.insert(c.end(), body.begin(), body.end());
  return c;
}
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Channel bytes of the events that were read, inserted volumes left out.
std::vector<std::vector<uint8_t>> ShortMessages(const TMidiV& song) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& e : song.Events())
    if (e.kind == kMidiShort && !(Bytes(song, e)[1] == 7 && Bytes(song, e)[2] == 127)) out.push_back(Bytes(song, e));
  return out;
}

TEST(MidiParse, EveryTruncationReadsAPrefixWithoutFailing) {
  const auto full = TwoTrackSong(true);
  const size_t fullCount = Parse(full).Events().size();
  for (size_t n = 0; n < full.size(); ++n) {
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
    const TMidiV song = Parse(cut);
    // a cut file never has more events than the whole one (besides the inserted volumes)
    size_t count = song.Events().size() - (song.InsertedVolume() ? 16 : 0);
    EXPECT_LE(count, fullCount) << "cut at " << n;
    for (size_t i = 1; i < song.Events().size(); ++i) EXPECT_LE(song.Events()[i - 1].time, song.Events()[i].time);
  }
}

TEST(MidiParse, DamagedTracksEndWhereTheDamageStarts) {
  const std::vector<uint8_t> note = {0x00, 0x90, 60, 100};
  const std::vector<uint8_t> eot = {0x00, 0xFF, 0x2F, 0x00};
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    size_t notes;  // channel messages read before the damage
  } cases[] = {
      {"delta of five bytes", Cat({note, {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 61, 1}}), 1},
      {"data byte with no status before it", {0x00, 60, 100, 0x00, 0x90, 61, 1}, 0},
      {"status byte inside a channel message", Cat({note, {0x00, 0x90, 61, 0x90}}), 1},
      {"system exclusive longer than the chunk", Cat({note, {0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 1, 2}}), 1},
      {"meta longer than the chunk", Cat({note, {0x00, 0xFF, 0x01, 0x7F, 'a'}}), 1},
      {"meta without its type", Cat({note, {0x00, 0xFF}}), 1},
      {"system common byte", Cat({note, {0x00, 0xF2, 1, 2, 0x00, 0x90, 61, 1}}), 1},
      {"delta at the end", Cat({note, {0x00}}), 1},
      {"channel message cut short", Cat({note, {0x00, 0x90, 61}}), 1},
      {"events after the end of track", Cat({note, eot, note}), 1},
      {"running status across a meta event", Cat({note, {0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 61, 1}}), 2},
  };
  for (const auto& c : cases) {
    const TMidiV song = Parse(Cat({Header(0, 1, 480), Chunk("MTrk", c.body)}));
    EXPECT_EQ(ShortMessages(song).size(), c.notes) << c.what;
  }
}

TEST(MidiParse, TrackReadsStayInsideTheirChunk) {
  const std::vector<uint8_t> first = {0x00, 0x90, 60, 100, 0x00, 0x90, 61, 100};
  const std::vector<uint8_t> second = {0x00, 0x91, 70, 100, 0x00, 0xFF, 0x2F, 0x00};
  // The first chunk claims 4 bytes: its second note lies outside and is not an event; the
  // next chunk is found where the claimed length ends, so that is where the reader looks.
  const auto file = Cat({Header(1, 2, 480), Chunk("MTrk", {0x00, 0x90, 60, 100}),
                         Chunk("MTrk", second)});
  const auto lying = Cat({Header(1, 2, 480), Chunk("MTrk", first, 4), Chunk("MTrk", second)});
  EXPECT_EQ(ShortMessages(Parse(file)), (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}, {0x91, 70, 100}}));
  // In the lying file the reader lands on the stray note, which is no chunk: the second
  // track is lost, and nothing is read beyond the bytes the chunks own.
  EXPECT_EQ(ShortMessages(Parse(lying)), (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}}));

  // A length past the end of the file reads what is there.
  const auto huge = Cat({Header(0, 1, 480), Chunk("MTrk", first, 0xFFFFFFFF)});
  EXPECT_EQ(ShortMessages(Parse(huge)).size(), 2u);
  // A track count larger than the chunks there, and a zero-length track.
  const auto many = Cat({Header(1, 60000, 480), Chunk("MTrk", {}), Chunk("MTrk", first)});
  EXPECT_EQ(ShortMessages(Parse(many)).size(), 2u);
}

TEST(MidiParse, SkipsForeignChunksAndLongerHeaders) {
  const std::vector<uint8_t> body = {0x00, 0x90, 60, 100};
  auto header = Header(1, 2, 480);
  header[7] = 8;  // two bytes more than usual
  header.insert(header.end(), {0xAA, 0xBB});
  const auto file = Cat({header, Chunk("XFIH", {1, 2, 3}), Chunk("MTrk", body)});
  // The foreign chunk takes one of the two track places.
  EXPECT_EQ(ShortMessages(Parse(file)).size(), 1u);
}

TEST(MidiParse, FilesWithoutATimeBaseAreEmpty) {
  const std::vector<uint8_t> body = {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"no header", Cat({Chunk("MTrk", body)})},
      {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}},
      {"division 0", Cat({Header(0, 1, 0), Chunk("MTrk", body)})},
      {"SMPTE without ticks per frame", Cat({Header(0, 1, 0xE700), Chunk("MTrk", body)})},
      {"SMPTE with an unknown frame rate", Cat({Header(0, 1, 0xF010), Chunk("MTrk", body)})},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    const TMidiV song = Parse(c.file);
    EXPECT_TRUE(song.Events().empty()) << c.what;
    EXPECT_EQ(song.Length(), 0) << c.what;
  }
}

TEST(MidiParse, HugeDeltasSaturateInsteadOfWrapping) {
  // Deltas of 2^28 - 1 ticks at one tick a millisecond add up past 2^31.
  std::vector<uint8_t> body;
  for (int i = 0; i < 12; ++i) body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1});
  const TMidiV song = Parse(Cat({Header(0, 1, 500), Chunk("MTrk", body)}));
  int32_t previous = 0;
  for (const auto& e : song.Events()) {
    EXPECT_GE(e.time, previous);
    EXPECT_GE(e.tick, 0);
    previous = e.time;
  }
  EXPECT_EQ(song.Length(), INT32_MAX);
}

}  // namespace
