// The film file: every kind's record through the writer and the reader, the text form byte for
// byte, and damaged files (cut at every byte, counts and lengths past the end, unknown kinds).

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "authoring/qmttext.h"
#include "authoring/qmtwriter.h"
#include "film/qmtformat.h"
#include "support/errors.h"

namespace qubo {
namespace {

using authoring::MakeQmt;
using authoring::MakeQmtTrack;
using film::TQmtFile;
using film::TQmtReadResult;
using film::TQmtTrack;

// A film with one track of every kind, each with distinct values in its own fields.
TQmtFile EveryKind(const char* magic = film::kCinemaMagic) {
  // The tracks are built one per kind; the round-trip test below expects eight of them.
  std::vector<TQmtTrack> tracks;
  for (int k = 0; k < film::kTrackKindCount; ++k) {
    // The second and third arguments change with the kind, so no two records share these values.
    TQmtTrack t = MakeQmtTrack(k, 10 * k, 20 + k);
    // The first track has no link (-1); each later track links to the one before it.
    t.link = k == 0 ? -1 : k - 1;
    // A reserved byte that is not zero; the header test finds it at offset 51, so the writer keeps
    // reserved bytes rather than zeroing them.
    t.reserved[0] = 0xAB;
    // Negative priorities from the second track on exercise a signed field.
    t.priority = -k;
    t.flipH = 1, t.otherBase = 2;
    t.pivotX = 3, t.pivotY = -4, t.x0 = 5, t.y1 = 6, t.easeX = 1, t.easeY = 2;
    t.w0 = 7, t.h1 = 8;
    // Fractional and negative angles; they are read back and compared as doubles.
    t.angle0 = 12.5, t.angle1 = -720.25;
    t.zoomX1 = 2.5, t.zoomY0 = 0.125;
    // Alphas below zero and above 255, outside the range of a byte.
    t.alpha0 = -50, t.alpha1 = 300;
    t.clip = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2};
    t.tileClip = {8, 7, 6, 5, 4, 3, 2, 1, 2, 1};
    t.blurSpan1 = 90, t.blurDelay0 = 400;
    t.source.bytes = "pic\\logo" + std::to_string(k) + ".brx";
    t.scrollX1 = -33, t.distY = 9;
    t.text.bytes = "\x82\xa0\x5c caption";  // a double-byte character with a 0x5C-free trail, then '\'
    t.fontName.bytes = "\x82\x6c\x82\x72 Gothic";
    t.fontHeight = 24, t.fontColor = 0xFF00FF, t.halign = 2;
    t.color0 = 0xFF, t.color1 = 0xFF0000, t.border1 = 3;
    t.power = 77;
    t.motion = 3, t.warmup = 1000, t.repeat = 1;
    for (int i = 0; i < 12; ++i) t.ranges[i] = i * 11 - 40;
    t.params0[2] = 1.5, t.params1[0] = -2.75;
    t.wipeKind = 12, t.param0 = 4, t.param1 = -5, t.reverse = 1, t.option = 1;
    t.volume0 = 1000, t.volume1 = 0, t.balance0 = -100, t.easeBalance = 2;
    tracks.push_back(t);
  }
  TQmtFile f = MakeQmt(tracks, magic);
  // These header fields are the ones the offset test reads at 13, 21, 25 and 26.
  f.screenWidth = 800, f.screenHeight = 600, f.backColor = 0x123456, f.transitionFlip = 1;
  // The loop start of 30 sits at offset 34, and both the round-trip test and the header test check
  // it.
  f.offsetX = -7, f.offsetY = 9, f.loopStart = 30;
  return f;
}

// Returns whatever ReadQmt left in the file even when reading fails; the status is copied out only
// when the caller asks for it.
TQmtFile Read(const std::vector<uint8_t>& bytes, TQmtReadResult* result = nullptr) {
  TQmtFile f;
  const TQmtReadResult r = film::ReadQmt(bytes.data(), bytes.size(), f);
  if (result != nullptr) *result = r;
  return f;
}

TEST(QmtFormat, EveryKindReadsBackWhatWasWrittenInBothVersions) {
  // Each magic selects a format version, and every test step runs for both.
  for (const char* magic : {film::kCinemaMagic, film::kMotionMagic}) {
    const TQmtFile f = EveryKind(magic);
    const std::vector<uint8_t> bytes = film::WriteQmt(f);
    TQmtReadResult r;
    const TQmtFile back = Read(bytes, &r);
    ASSERT_TRUE(r.Ok()) << magic << " " << r.what;
    // Eight tracks, one per kind, so no record was dropped or merged.
    ASSERT_EQ(back.tracks.size(), 8u);
    EXPECT_EQ(back.loopStart, 30);
    EXPECT_EQ(back.tracks[1].text.bytes, f.tracks[1].text.bytes);
    EXPECT_EQ(back.tracks[5].tileClip, f.tracks[5].tileClip);
    EXPECT_EQ(back.tracks[6].ranges[11], f.tracks[6].ranges[11]);
    EXPECT_EQ(back.tracks[3].param1, -5);
    EXPECT_EQ(back.tracks[4].balance0, -100);
    EXPECT_DOUBLE_EQ(back.tracks[0].angle1, -720.25);
    // Rewriting what was read gives the same bytes, so the reader keeps every field the writer
    // emits.
    EXPECT_EQ(film::WriteQmt(back), bytes);
  }
  // Version 111 has no repeat byte in particle records.
  EXPECT_EQ(film::WriteQmt(EveryKind(film::kCinemaMagic)).size(),
            film::WriteQmt(EveryKind(film::kMotionMagic)).size() + 1);
}

TEST(QmtFormat, HeaderOffsetsAreThoseOfTheFile) {
  const std::vector<uint8_t> b = film::WriteQmt(EveryKind());
  // Reads four bytes in host byte order at any offset; memcpy avoids an unaligned access.
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  // The magic takes the first 13 bytes, so the header fields start at 13.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 13), "QuboCinema112");
  EXPECT_EQ(i32(13), 800);
  EXPECT_EQ(i32(21), 0x123456);
  EXPECT_EQ(b[25], 1);
  EXPECT_EQ(i32(26), -7);
  EXPECT_EQ(i32(34), 30);
  // The track count is at offset 38; the first record begins right after the header, at 42.
  EXPECT_EQ(i32(38), 8);
  EXPECT_EQ(b[42], 0);       // the first kind byte
  EXPECT_EQ(i32(43), -1);    // its link
  EXPECT_EQ(b[51], 0xAB);    // the reserved bytes, kept
}

// The text form is judged by the bytes it rebuilds, so NaN, negative zero and inexact doubles are
// checked bit for bit instead of by comparing values.
TEST(QmtFormat, TextFormBuildsBackTheSameBytes) {
  TQmtFile odd = EveryKind();
  odd.tracks[0].kindByte = 0x80;              // the top bit is ignored, but kept
  odd.tracks[1].source.emptyCount = -3;       // an empty string stored with a negative count
  odd.tracks[1].source.bytes.clear();
  odd.tracks[2].text.bytes = std::string("\xff\x01\x81", 3);  // bytes without a text form
  odd.tracks[0].angle0 = std::numeric_limits<double>::quiet_NaN();
  // 0.1 has no exact binary value; the text must carry enough digits to rebuild the same double.
  odd.tracks[0].zoomX0 = 0.1;
  odd.tracks[0].zoomY1 = -0.0;
  odd.trackCount = 99;                        // a count the tail does not fulfil
  odd.tail = {9, 1, 2, 3};                    // from a kind the reader stops at
  // The empty film checks that a header with no tracks also survives the text form.
  const std::vector<TQmtFile> fixtures = {EveryKind(), EveryKind(film::kMotionMagic), odd, MakeQmt({})};
  for (const TQmtFile& f : fixtures) {
    const std::vector<uint8_t> bytes = film::WriteQmt(f);
    const std::string text = authoring::QmtToText(f);
    EXPECT_EQ(authoring::QmtBytesFromText(text), bytes) << text;
  }
}

TEST(QmtFormat, TextFormTakesFieldsInAnyOrderWithDefaults) {
  // Fields may come in any order; any field that is left out takes its default.
  const TQmtFile f = authoring::ParseQmtText(
      "film QuboMotion111\n"
      "loop_start 5  # comment\n"
      "\n"
      "track box\n"
      "  color1 0xff0000\n"
      "  length 3\n"
      "track image\n"
      "  source \"a\\\\b #1.brx\"\n");
  ASSERT_EQ(f.tracks.size(), 2u);
  // The count is taken from the number of track blocks.
  EXPECT_EQ(f.trackCount, 2);
  EXPECT_EQ(f.loopStart, 5);
  EXPECT_EQ(f.tracks[0].color1, 0xFF0000);
  // Defaults that are not zero: no link, a border colour of -1 and a zoom of 1.
  EXPECT_EQ(f.tracks[0].link, -1);
  EXPECT_EQ(f.tracks[0].borderColor0, -1);
  EXPECT_EQ(f.tracks[1].zoomX0, 1.0);
  // Inside quotes a doubled backslash stands for one, and '#' does not start a comment.
  EXPECT_EQ(f.tracks[1].source.bytes, "a\\b #1.brx");
}

// Each case fails on one line: a wrong magic, a misspelt field, a value too big for a byte, an
// unknown numeric kind, a repeated field and an unclosed string.
TEST(QmtFormat, TextFormErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* where;
  } cases[] = {
      {"film Other000000\n", "line 1"},
      {"film QuboCinema112\ntrack image\n  lenght 3\n", "line 3"},
      {"film QuboCinema112\ntrack box\n  flip_h 256\n", "line 3"},
      {"film QuboCinema112\ntrack 0x09\n", "line 2"},
      {"film QuboCinema112\ntrack image\n  length 1\n  length 2\n", "line 4"},
      {"film QuboCinema112\ntrack image\n  source \"open\n", "line 3"},
  };
  for (const auto& c : cases) {
    try {
      authoring::ParseQmtText(c.text);
      // Reached only when no error is thrown.
      ADD_FAILURE() << c.text;
    } catch (const QuboError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
  }
}

// Cuts at every length below the whole file, from no bytes at all up to one byte short.
TEST(QmtFormat, AFilmCutAtAnyByteLoadsEmptyWithTheOffset) {
  const std::vector<uint8_t> whole = film::WriteQmt(EveryKind());
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    TQmtReadResult r;
    const TQmtFile f = Read(cut, &r);
    ASSERT_FALSE(r.Ok()) << n;
    EXPECT_TRUE(f.tracks.empty());
    // Below 13 bytes even the magic is incomplete, so only lengths of 13 and more count as damage.
    if (n >= 13) {
      EXPECT_EQ(r.status, TQmtReadResult::Damaged) << n;
      EXPECT_LE(r.offset, static_cast<int64_t>(n));
      EXPECT_GE(r.offset, 13);
    } else {
      EXPECT_EQ(r.status, TQmtReadResult::WrongMagic);
    }
  }
}

TEST(QmtFormat, HostileCountsAndLengthsAreRefusedBeforeAllocating) {
  std::vector<uint8_t> b = film::WriteQmt(EveryKind());
  auto put = [&](std::vector<uint8_t>& v, size_t at, int32_t x) { std::memcpy(v.data() + at, &x, 4); };
  {
    std::vector<uint8_t> v = b;
    // The largest count must be refused at the count itself, before any storage is made for it.
    put(v, 38, std::numeric_limits<int32_t>::max());
    TQmtReadResult r;
    Read(v, &r);
    EXPECT_EQ(r.status, TQmtReadResult::Damaged);
    EXPECT_EQ(r.offset, 38);
  }
  {
    // The image track's source length, made huge.
    TQmtFile one = MakeQmt({MakeQmtTrack(film::kTrackImage, 0, 1)});
    one.tracks[0].source.bytes = "x.brx";
    std::vector<uint8_t> v = film::WriteQmt(one);
    // "x.brx" is the last field of the file: its four-byte length plus five bytes is nine from the
    // end.
    put(v, v.size() - 9, 0x7FFFFFF0);
    TQmtReadResult r;
    Read(v, &r);
    EXPECT_EQ(r.status, TQmtReadResult::Damaged);
    // The reported offset is where the claimed string would start, just after its length.
    EXPECT_EQ(r.offset, static_cast<int64_t>(v.size()) - 5);
  }
  {
    // A negative count: no tracks, kept as stored.
    std::vector<uint8_t> v = b;
    // A negative count reads as no tracks, and the stored value survives a rewrite.
    put(v, 38, -4);
    TQmtReadResult r;
    const TQmtFile f = Read(v, &r);
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(f.tracks.empty());
    EXPECT_EQ(film::WriteQmt(f), v);
  }
}

TEST(QmtFormat, AnUnknownKindEndsTheFilmKeepingEarlierTracks) {
  TQmtFile f = EveryKind();
  std::vector<uint8_t> b = film::WriteQmt(MakeQmt({f.tracks[2], f.tracks[0]}));
  // Turn the second track's kind into 9: its record cannot be skipped.
  const size_t second = 42 + 1 + film::WriteQmt(MakeQmt({f.tracks[2]})).size() - 42 - 1;
  b[second] = 9;
  TQmtReadResult r;
  const TQmtFile back = Read(b, &r);
  ASSERT_TRUE(r.Ok());
  ASSERT_EQ(back.tracks.size(), 1u);
  EXPECT_EQ(back.tracks[0].Kind(), film::kTrackBox);
  // The tail holds everything from the unknown kind byte to the end of the file.
  EXPECT_EQ(back.tail.size(), b.size() - second);
  // Keeping the tail lets the rewrite reproduce the file exactly.
  EXPECT_EQ(film::WriteQmt(back), b);
}

TEST(QmtFormat, AnotherMagicIsNoFilm) {
  std::vector<uint8_t> b = film::WriteQmt(EveryKind());
  // Flips one bit in the first, tenth and last bytes of the magic.
  for (size_t at : {0u, 9u, 12u}) {
    std::vector<uint8_t> v = b;
    v[at] ^= 0x20;
    TQmtReadResult r;
    EXPECT_TRUE(Read(v, &r).tracks.empty());
    EXPECT_EQ(r.status, TQmtReadResult::WrongMagic) << at;
  }
}

}  // namespace
}  // namespace qubo
