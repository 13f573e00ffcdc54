/*
 * Tests the sound and movie decoders on media that the test fixtures build in memory. Each decoder
 * is opened on a MemoryInput and decoded whole with DecodeAll. That whole decode is the reference
 * for stated lengths, positions after seeks and the samples or pictures read afterwards. Sound
 * cases run over three formats and movie cases over several codecs. Damaged inputs must either
 * decode to a bounded result or throw a MediaError that carries a message.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/mediadecode_fixtures.h"

namespace qubo::platform {
namespace {

using testmedia::Bytes;
using testmedia::DecodeAll;
using testmedia::MemoryInput;

// 3 × 44100 + 123 = 132423 stereo frames, so an interleaved decode holds twice that many samples.
constexpr int kFrames = 3 * 44100 + 123;  // not a whole number of codec blocks

// Function-local static: the signal is built on first use and shared by every case.
const std::vector<int16_t>& Signal() {
  static const auto s = testmedia::TestSignal(kFrames);
  return s;
}

// A shared buffer lets several decoders, including ones on other threads, open the same bytes.
std::shared_ptr<const Bytes> SharedBytes(Bytes b) { return std::make_shared<const Bytes>(std::move(b)); }

// make builds the encoded bytes and open is the decoder entry point under test. exactLength
// selects whether lengths must equal kFrames exactly or only within 0.1 s.
struct SoundCase {
  const char* name;
  std::shared_ptr<const Bytes> (*make)();
  std::unique_ptr<AudioDecoder> (*open)(MediaInput);
  bool exactLength;
};

const SoundCase kSounds[] = {
    {"vorbis", [] { return SharedBytes(testmedia::EncodeVorbis(Signal(), 2, 44100)); }, OpenVorbisDecoder, true},
    {"wave", [] { return SharedBytes(testmedia::MakeWave(Signal(), 2, 44100)); }, OpenFFmpegAudioDecoder, true},
    {"wma", [] { return SharedBytes(testmedia::EncodeWma(Signal())); }, OpenFFmpegAudioDecoder, false},
};

class SoundDecoders : public ::testing::TestWithParam<SoundCase> {};

// The length is read before decoding and again after decoding, so both the header's figure and the
// final figure are checked.
TEST_P(SoundDecoders, LengthMatchesWhatAWholeDecodeDelivers) {
  const auto bytes = GetParam().make();
  auto d = GetParam().open(MemoryInput(bytes));
  EXPECT_EQ(d->Source().sampleRate, 44100);
  EXPECT_EQ(d->Source().channels, 2);
  const int64_t stated = d->LengthFrames();
  const auto all = DecodeAll(*d);
  // Samples are interleaved left and right, so frames are half the sample count.
  const int64_t decoded = static_cast<int64_t>(all.size() / 2);
  if (GetParam().exactLength) {
    EXPECT_EQ(stated, kFrames);
    EXPECT_EQ(decoded, kFrames);
  } else {
    // The container states the length in milliseconds; the codec pads its last block.
    EXPECT_NEAR(static_cast<double>(stated), kFrames, 44100 * 0.1);
    EXPECT_NEAR(static_cast<double>(decoded), kFrames, 44100 * 0.1);
  }
  // After DecodeAll reaches the end, the position must equal the number of frames delivered.
  EXPECT_EQ(d->Position(), decoded);
  EXPECT_EQ(d->LengthFrames(), decoded);  // known exactly once the end was reached
}

// Every seek must land on the same samples that the whole decode produced at that frame.
TEST_P(SoundDecoders, FrameAfterASeekEqualsTheFrameOfAWholeDecode) {
  const auto bytes = GetParam().make();
  auto whole = GetParam().open(MemoryInput(bytes));
  const auto all = DecodeAll(*whole);
  const int64_t n = static_cast<int64_t>(all.size() / 2);
  auto d = GetParam().open(MemoryInput(bytes));
  // Forward, backward, block edges, the very end, and a seek right after reading.
  for (int64_t at : {int64_t{44100}, int64_t{1}, int64_t{0}, int64_t{4095}, int64_t{4096}, int64_t{100000}, int64_t{22050},
                     n - 300, n - 1}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(d->Seek(at));
    EXPECT_EQ(d->Position(), at);
    std::vector<int16_t> got(256 * 2);
    const size_t m = d->Read(got.data(), 256);
    // Expected count: 256, or whatever remains before the end. For example, at = n - 1 gives 1.
    ASSERT_EQ(static_cast<int64_t>(m), std::min<int64_t>(256, n - at));
    // Frame at starts at interleaved sample index at × 2.
    for (size_t i = 0; i < m * 2; ++i) ASSERT_EQ(got[i], all[static_cast<size_t>(at) * 2 + i]) << "sample " << i;
  }
  // A seek past the end still succeeds, and the following Read must return nothing.
  ASSERT_TRUE(d->Seek(n + 1000));  // clamped to the end
  int16_t none[4];
  EXPECT_EQ(d->Read(none, 2), 0u);
}

// Compares summed absolute left-channel samples per 4410-frame block. The decoded to source ratio
// must stay within 15%.
TEST_P(SoundDecoders, DecodedSoundFollowsTheSource) {
  auto d = GetParam().open(MemoryInput(GetParam().make()));
  const auto all = DecodeAll(*d);
  // Lossy codecs and codec delay aside, the decoded sound carries the source's energy where
  // the source has it: compare the loudness of each tenth of a second.
  const size_t n = std::min(all.size(), Signal().size()) / 2;
  // Only whole blocks are compared; a tail shorter than 4410 frames is skipped.
  for (size_t block = 0; block + 4410 <= n; block += 4410) {
    double a = 0, b = 0;
    for (size_t i = block; i < block + 4410; ++i) {
      a += std::abs(all[i * 2]);
      b += std::abs(Signal()[i * 2]);
    }
    ASSERT_NEAR(a / b, 1.0, 0.15) << "block at " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundDecoders, ::testing::ValuesIn(kSounds),
                         [](const auto& info) { return std::string(info.param.name); });

// The source is 22050 mono samples at 22050 Hz, which is one second. It must come out as 44100
// stereo frames.
TEST(SoundDecoders, MonoAndOtherRatesComeOutAs44100Stereo) {
  std::vector<int16_t> mono(22050);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  for (auto* open : {OpenVorbisDecoder, OpenFFmpegAudioDecoder}) {
    const Bytes data = open == OpenVorbisDecoder ? testmedia::EncodeVorbis(mono, 1, 22050) : testmedia::MakeWave(mono, 1, 22050);
    auto d = open(MemoryInput(data));
    EXPECT_EQ(d->Source().sampleRate, 22050);
    EXPECT_EQ(d->Source().channels, 1);
    EXPECT_EQ(d->LengthFrames(), 44100);
    const auto all = DecodeAll(*d);
    // The whole decode may differ from 44100 frames by up to 64.
    EXPECT_NEAR(static_cast<double>(all.size() / 2), 44100, 64);
    // Mono is duplicated, so left and right must match sample for sample.
    for (size_t i = 0; i < all.size(); i += 2) ASSERT_EQ(all[i], all[i + 1]);
    // Seeks into resampled sound land in the converter's phase of a whole decode.
    for (int64_t at : {int64_t{0}, int64_t{1}, int64_t{301}, int64_t{30000}, int64_t{700}}) {
      SCOPED_TRACE(at);
      ASSERT_TRUE(d->Seek(at));
      std::vector<int16_t> got(128 * 2);
      // The largest seek target, 30000, plus 128 frames still fits inside 44100, so a full read is
      // always expected.
      ASSERT_EQ(d->Read(got.data(), 128), 128u);
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], all[static_cast<size_t>(at) * 2 + i]) << i;
    }
  }
}

// Both decoders are fed every case, including other formats' bytes. Each run must either finish or
// throw a MediaError with a non-empty message.
TEST(SoundDecoders, HostileDataFailsClearlyOrEndsEarly) {
  const Bytes ogg = testmedia::EncodeVorbis(Signal(), 2, 44100);
  const Bytes wma = testmedia::EncodeWma(Signal());
  const Bytes wav = testmedia::MakeWave(Signal(), 2, 44100);
  // Empty input, 5000 filler bytes, and only the first 30 bytes of the Ogg stream.
  std::vector<Bytes> cases = {{}, Bytes(5000, 0xAB), Bytes(ogg.begin(), ogg.begin() + 30)};
  for (const Bytes* whole : {&ogg, &wma, &wav}) {
    for (size_t cut : {size_t{4}, size_t{44}, size_t{200}, size_t{5000}, whole->size() / 2}) {
      // Cuts longer than the file are clamped to its size.
      cases.emplace_back(whole->begin(), whole->begin() + static_cast<ptrdiff_t>(std::min(cut, whole->size())));
    }
    Bytes flipped = *whole;  // damage in the middle of the data
    // 400 bytes starting a third of the way in are XORed, so the header stays intact.
    for (size_t i = flipped.size() / 3; i < flipped.size() / 3 + 400; ++i) flipped[i] ^= 0x5A;
    cases.push_back(std::move(flipped));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    for (auto* open : {OpenVorbisDecoder, OpenFFmpegAudioDecoder}) {
      SCOPED_TRACE(i);
      try {
        auto d = open(MemoryInput(cases[i]));
        const auto all = DecodeAll(*d);
        // Damage must not inflate the output beyond the source plus one second.
        EXPECT_LE(all.size() / 2, static_cast<size_t>(kFrames) + 44100);
        // Results are ignored here; the point is that seeking and decoding again on damaged data
        // neither crashes nor throws anything but MediaError.
        d->Seek(d->LengthFrames() / 2);
        DecodeAll(*d);
      } catch (const MediaError& e) {
        EXPECT_STRNE(e.what(), "");
      }
    }
  }
}

// Vorbis output under threads must equal the single-threaded decode exactly.
TEST(SoundDecoders, TwoDecodersReadOneInputFromTwoThreads) {
  const auto bytes = SharedBytes(testmedia::EncodeVorbis(Signal(), 2, 44100));
  const auto expected = DecodeAll(*OpenVorbisDecoder(MemoryInput(bytes)));
  std::vector<int16_t> a, b;
  std::thread t1([&] { a = DecodeAll(*OpenVorbisDecoder(MemoryInput(bytes))); });
  std::thread t2([&] { b = DecodeAll(*OpenFFmpegAudioDecoder(MemoryInput(bytes))); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, expected);
  // The FFmpeg decode of the same bytes may differ by 8820 samples, which is 4410 frames or 0.1 s.
  EXPECT_NEAR(static_cast<double>(b.size()), static_cast<double>(expected.size()), 2 * 4410);
}

// ---- movies ----

struct MovieCase {
  const char* name;
  testmedia::MovieSpec movie;
};

// mjpeg runs 50 frames at 25 fps, which is 2000 ms with 40 ms per frame.
const MovieCase kMovies[] = {
    {"mjpeg", {"mjpeg", 160, 120, 25, 50, 1, false}},
    {"mpeg4", {"mpeg4", 160, 120, 25, 50, 12, false}},
    {"mpeg4_sound", {"mpeg4", 176, 144, 20, 40, 10, true}},
};

class MovieDecoders : public ::testing::TestWithParam<MovieCase> {};

// Each picture is expected to carry its frame number, read back by ReadNumber. Time t maps to
// frame t / frameMs, and CurrentFrameMs rounds t down to a frame boundary.
TEST_P(MovieDecoders, PictureAtATimeShowsItsFrameNumber) {
  const auto& movie = GetParam().movie;
  auto v = VideoDecoder::Open(MemoryInput(testmedia::EncodeMovie(movie)));
  EXPECT_EQ(v->Width(), movie.width);
  EXPECT_EQ(v->Height(), movie.height);
  EXPECT_DOUBLE_EQ(v->FrameRate(), movie.fps);
  // For example, 50 × 1000 / 25 = 2000 ms, and 40 frames at 20 fps also gives 2000 ms.
  const int64_t length = int64_t{movie.frames} * 1000 / movie.fps;
  EXPECT_EQ(v->LengthMs(), length);
  EXPECT_EQ(v->HasAudio(), movie.sound);
  std::vector<uint8_t> pic(static_cast<size_t>(movie.width) * movie.height * 4);
  const int64_t frameMs = 1000 / movie.fps;
  // Forward in small steps, a jump ahead past the seek distance, and backward.
  const int64_t times[] = {0, 1, frameMs - 1, frameMs, 3 * frameMs + 5, 5 * frameMs, length - 1, 2 * frameMs,
                           0, length / 2, 2100 % length, frameMs * 7 + 1};
  for (int64_t t : times) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(v->FrameAt(t, pic.data(), movie.width * 4));
    EXPECT_EQ(testmedia::ReadNumber(pic.data(), movie.width, movie.height), static_cast<int>(t / frameMs));
    EXPECT_EQ(v->CurrentFrameMs(), t / frameMs * frameMs);
    // Byte 3 of the first 4-byte pixel must be 255.
    EXPECT_EQ(pic[3], 255);
  }
  // Valid times are 0 up to length - 1; the length itself and negative times are refused.
  EXPECT_FALSE(v->FrameAt(length, pic.data(), movie.width * 4));
  EXPECT_FALSE(v->FrameAt(-1, pic.data(), movie.width * 4));
}

// Advance returns 1 when a new frame becomes current and 0 when the same frame remains, including
// a repeated call at the same time.
TEST_P(MovieDecoders, AdvanceTellsWhetherThePictureChanged) {
  const auto& movie = GetParam().movie;
  auto v = VideoDecoder::Open(MemoryInput(testmedia::EncodeMovie(movie)));
  const int64_t frameMs = 1000 / movie.fps;
  EXPECT_EQ(v->Advance(0), 1);
  EXPECT_EQ(v->Advance(frameMs / 2), 0);
  EXPECT_EQ(v->Advance(frameMs), 1);
  EXPECT_EQ(v->Advance(frameMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieDecoders, ::testing::ValuesIn(kMovies),
                         [](const auto& info) { return std::string(info.param.name); });

// The movie's 40 frames at 20 fps last 2 s, so the track holds 2 × 44100 frames and must equal the
// test signal exactly.
TEST(MovieDecoders, SoundTrackDecodesThroughTheSoundPath) {
  testmedia::MovieSpec movie{"mpeg4", 160, 120, 20, 40, 10, true};
  auto v = VideoDecoder::Open(MemoryInput(testmedia::EncodeMovie(movie)));
  auto a = v->OpenAudio();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->LengthFrames(), 2 * 44100);
  const auto all = DecodeAll(*a);
  const auto expected = testmedia::TestSignal(2 * 44100);
  ASSERT_EQ(all, expected);
  movie.sound = false;
  // Without a sound track, OpenAudio returns an empty pointer.
  EXPECT_FALSE(VideoDecoder::Open(MemoryInput(testmedia::EncodeMovie(movie)))->OpenAudio());
}

TEST(MovieDecoders, HostileMoviesFailClearly) {
  const Bytes movie = testmedia::EncodeMovie({"mpeg4", 160, 120, 25, 30, 10, false});
  // A wave file stands in for data that is not a movie.
  std::vector<Bytes> cases = {{}, Bytes(3000, 0x11), testmedia::MakeWave(Signal(), 2, 44100)};
  for (size_t cut : {size_t{12}, size_t{300}, movie.size() / 2, movie.size() - 10}) cases.emplace_back(movie.begin(), movie.begin() + static_cast<ptrdiff_t>(cut));
  Bytes flipped = movie;
  // 2000 bytes in the middle are overwritten with a running pattern.
  for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 2000; ++i) flipped[i] = static_cast<uint8_t>(i * 7);
  cases.push_back(flipped);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      auto v = VideoDecoder::Open(MemoryInput(cases[i]));
      std::vector<uint8_t> pic(static_cast<size_t>(v->Width()) * v->Height() * 4);
      // Steps of 97 ms walk forward through the movie, then the call below jumps back to 10 ms.
      // Return values are ignored; only exceptions are checked.
      for (int64_t t = 0; t < 1500; t += 97) v->FrameAt(t, pic.data(), v->Width() * 4);
      v->FrameAt(10, pic.data(), v->Width() * 4);
    } catch (const MediaError& e) {
      EXPECT_STRNE(e.what(), "");
    }
  }
}

}  // namespace
}  // namespace qubo::platform
