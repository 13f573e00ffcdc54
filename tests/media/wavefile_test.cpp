// The WAVE reader: every mixable format read back from the writer, chunk walking (odd
// padding, chunks before and between, the long format header), hostile files (truncation at
// every offset of the header, huge chunk sizes, missing or late format, zero rates, non-PCM),
// and positional reads over a range stream from two threads.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "authoring/wavwriter.h"
#include "media/wavefile.h"
#include "storage/rangestreams.h"
#include "support/errors.h"
#include "testkit/testkit.h"

using namespace qubo;

namespace {

std::unique_ptr<TStream> Mem(const std::vector<uint8_t>& bytes) { return std::make_unique<TKoMemoryStream>(bytes); }

WaveLayout Layout(const std::vector<uint8_t>& bytes) {
  TKoMemoryStream s(bytes);
  return ReadWaveLayout(s);
}

void ExpectRefused(const std::vector<uint8_t>& bytes, const std::string& what) {
  try {
    Layout(bytes);
    ADD_FAILURE() << what << ": accepted";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), kSoundDataError) << what;
  }
}

std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

void Patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(WaveFile, EveryMixableFormatReadsBackFromTheWriter) {
  for (uint16_t ch : {1, 2}) {
    for (uint32_t rate : {22050u, 44100u}) {
      for (uint16_t bits : {8, 16}) {
        const WaveFormat f = PcmFormat(ch, rate, bits);
        const std::vector<uint8_t> pcm = Ramp(f.blockAlign * 37u);
        TWaveFileDecoder d(Mem(WriteWave(f, pcm)));
        EXPECT_EQ(d.Format(), f);
        EXPECT_EQ(d.Layout().dataOffset, 44);
        ASSERT_EQ(d.Size(), static_cast<int64_t>(pcm.size()));
        std::vector<uint8_t> got(pcm.size());
        EXPECT_EQ(d.ReadAt(0, got.data(), static_cast<int64_t>(got.size())), d.Size());
        EXPECT_EQ(got, pcm);
      }
    }
  }
}

TEST(WaveFile, LengthIsRoundedMilliseconds) {
  // 22050 Hz mono 8-bit: 22050 bytes a second; 33 bytes are 1.4966 ms.
  TWaveFileDecoder d(Mem(WriteWave(PcmFormat(1, 22050, 8), Ramp(33))));
  EXPECT_EQ(d.LengthMs(), 1);
  TWaveFileDecoder e(Mem(WriteWave(PcmFormat(2, 44100, 16), Ramp(176400 * 2 + 4 * 66))));
  EXPECT_EQ(e.LengthMs(), 2001);  // 2001.497 ms
}

TEST(WaveFile, ChunksAreWalkedWithOddPaddingAndTheLongFormatHeader) {
  WaveFile file;
  file.format = PcmFormat(2, 44100, 16);
  file.format.extraSize = 0;
  file.formatExtra = true;  // 18-byte "fmt "
  file.pcm = Ramp(4 * 10);
  file.beforeFormat.push_back({"LIST", {1, 2, 3}});    // odd: a pad byte follows
  file.beforeData.push_back({"fact", {9, 9, 9, 9}});
  file.beforeData.push_back({"junk", {7}});            // odd again
  const std::vector<uint8_t> bytes = WriteWave(file);
  const WaveLayout l = Layout(bytes);
  EXPECT_EQ(l.format, file.format);
  EXPECT_EQ(l.dataSize, 40);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + l.dataOffset, bytes.begin() + l.dataOffset + 40), file.pcm);
}

TEST(WaveFile, TruncationAnywhereBeforeTheDataIsRefusedAndInsideItCutsToWholeFrames) {
  const std::vector<uint8_t> whole = WriteWave(PcmFormat(2, 44100, 16), Ramp(4 * 8));
  for (size_t cut = 0; cut < 44; ++cut) {
    ExpectRefused(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), "cut at " + std::to_string(cut));
  }
  // Inside the data: what is there, down to a whole frame of 4 bytes.
  for (size_t cut : {44u, 45u, 47u, 48u, 53u, 75u}) {
    const WaveLayout l = Layout(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    EXPECT_EQ(l.dataSize, static_cast<int64_t>((cut - 44) / 4 * 4)) << cut;
  }
}

TEST(WaveFile, HostileHeadersAreRefused) {
  const WaveFormat f = PcmFormat(2, 44100, 16);
  const std::vector<uint8_t> good = WriteWave(f, Ramp(16));
  struct Case {
    const char* what;
    size_t at;  // offset of a 32-bit or 16-bit field to change
    uint32_t value;
    int width;
  };
  const Case cases[] = {
      {"not RIFF", 0, 0x46464952u + 1, 4},
      {"not WAVE", 8, 0x45564157u + 1, 4},
      {"format size below 16", 16, 14, 4},
      {"format size past the end", 16, 0xFFFFFFF0u, 4},
      {"not PCM", 20, 2, 2},
      {"no channels", 22, 0, 2},
      {"nine channels", 22, 9, 2},
      {"zero rate", 24, 0, 4},
      {"zero bytes per second", 28, 0, 4},
      {"block align wrong", 32, 3, 2},
      {"12-bit samples", 34, 12, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    if (c.width == 4) {
      Patch32(b, c.at, c.value);
    } else {
      b[c.at] = static_cast<uint8_t>(c.value);
      b[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
    }
    ExpectRefused(b, c.what);
  }
}

TEST(WaveFile, ChunkOrderAndSizesAreBounded) {
  const WaveFormat f = PcmFormat(1, 22050, 8);
  // Data before the format.
  {
    testkit::Bytes b;
    b.raw("RIFF").i32(0).raw("WAVE").raw("data").i32(2).u8(1).u8(2);
    const std::vector<uint8_t> fmt = WriteWave(f, {});
    b.b.insert(b.b.end(), fmt.begin() + 12, fmt.begin() + 36);
    ExpectRefused(b.b, "data before fmt ");
  }
  // No format at all, no data at all.
  {
    testkit::Bytes b;
    b.raw("RIFF").i32(0).raw("WAVE").raw("data").i32(2).u8(1).u8(2);
    ExpectRefused(b.b, "no fmt ");
    const std::vector<uint8_t> plain = WriteWave(f, {});
    const std::vector<uint8_t> noData(plain.begin(), plain.begin() + 36);
    ExpectRefused(noData, "no data");
  }
  // A huge unknown chunk before the format: nothing after it can be reached.
  {
    WaveFile file;
    file.format = f;
    file.pcm = Ramp(10);
    file.beforeFormat.push_back({"LIST", {1, 2}});
    std::vector<uint8_t> b = WriteWave(file);
    Patch32(b, 16, 0xFFFFFFFEu);
    ExpectRefused(b, "huge chunk");
  }
  // A data chunk claiming 4 GiB holds what the file has.
  {
    std::vector<uint8_t> b = WriteWave(f, Ramp(10));
    Patch32(b, 40, 0xFFFFFFFFu);
    EXPECT_EQ(Layout(b).dataSize, 10);
  }
  // Thousands of empty chunks are not walked for ever.
  {
    testkit::Bytes b;
    b.raw("RIFF").i32(0).raw("WAVE");
    for (int i = 0; i < 5000; ++i) b.raw("pad ").i32(0);
    const std::vector<uint8_t> tail = WriteWave(f, Ramp(2));
    b.b.insert(b.b.end(), tail.begin() + 12, tail.end());
    ExpectRefused(b.b, "endless chunks");
  }
}

namespace {

// Two threads read at positions of their own; every byte must be the one asked for.
void ReadFromTwoThreads(TWaveFileDecoder& d, const std::vector<uint8_t>& pcm) {
  auto reader = [&](int64_t base, bool& ok) {
    ok = true;
    std::vector<uint8_t> got(256);
    for (int i = 0; i < 3000 && ok; ++i) {
      const int64_t pos = (base + i * 260) % (d.Size() - 256);
      if (d.ReadAt(pos, got.data(), 256) != 256) ok = false;
      for (int k = 0; k < 256 && ok; ++k) ok = got[k] == pcm[pos + k];
    }
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(reader, 0, std::ref(ok1));
  std::thread t2(reader, 7777, std::ref(ok2));
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

}  // namespace

TEST(WaveFile, PositionalReadsFromTwoThreadsLeaveTheStreamPositionAlone) {
  const WaveFormat f = PcmFormat(2, 44100, 16);
  const std::vector<uint8_t> pcm = Ramp(4 * 4096);
  std::vector<uint8_t> file(100, 0xEE);  // the window starts 100 bytes into its source
  const std::vector<uint8_t> wave = WriteWave(f, pcm);
  file.insert(file.end(), wave.begin(), wave.end());
  file.insert(file.end(), 50, 0xDD);
  auto range = std::make_unique<TRangeStream>(std::make_unique<TKoMemoryStream>(file),
                                              static_cast<int64_t>(wave.size()), 100);
  TRangeStream* window = range.get();
  TWaveFileDecoder d(std::move(range));
  ASSERT_EQ(d.Size(), static_cast<int64_t>(pcm.size()));

  // Reads past the end are cut; reads at or after the end and negative ones give nothing.
  uint8_t small[8];
  EXPECT_EQ(d.ReadAt(d.Size() - 4, small, 8), 4);
  EXPECT_EQ(d.ReadAt(d.Size(), small, 8), 0);
  EXPECT_EQ(d.ReadAt(-4, small, 8), 0);

  window->SetPosition(5);
  ReadFromTwoThreads(d, pcm);
  EXPECT_EQ(window->GetPosition(), 5);

  // Any other stream: sought and read under the decoder's lock.
  TWaveFileDecoder plain(Mem(wave));
  ReadFromTwoThreads(plain, pcm);
}
