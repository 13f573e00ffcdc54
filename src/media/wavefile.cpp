/*
 * Reads the RIFF WAVE header of a stream into a layout, which is the PCM format plus where the PCM
 * bytes lie, and serves positional reads of those bytes either from the stream in place or from a
 * vector. ReadWaveLayout walks the chunks with ReadExact and hands the fmt body to ParseFormat,
 * refusing anything it cannot use. TWaveFileDecoder runs it once at construction and afterwards
 * reads only within dataOffset to dataOffset + dataSize.
 */
#include "media/wavefile.h"

#include <algorithm>
#include <cstring>

#include "support/errors.h"

namespace qubo {
namespace {

// A file of many tiny chunks is refused rather than walked for ever.
constexpr int kMaxChunks = 4096;

// Little-endian: the bytes 44 AC 00 00 give 0xAC44 = 44100.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

[[noreturn]] void Refuse() { throw FormatError(kSoundDataError); }

// Exactly n bytes at pos, or a refusal.
void ReadExact(TStream& s, int64_t pos, void* buffer, int64_t n) {
  // A seek that lands elsewhere and a short read are both refused, so callers never see partial
  // bytes.
  if (s.Seek(pos, SeekOrigin::Begin) != pos || s.Read(buffer, n) != n) Refuse();
}

WaveFormat ParseFormat(const uint8_t* p, uint32_t size) {
  WaveFormat f;
  f.formatTag = Le16(p);
  f.channels = Le16(p + 2);
  f.samplesPerSec = Le32(p + 4);
  f.avgBytesPerSec = Le32(p + 8);
  f.blockAlign = Le16(p + 12);
  f.bitsPerSample = Le16(p + 14);
  // A 16-byte fmt chunk has no extra-size field, so it stays 0.
  f.extraSize = size >= 18 ? Le16(p + 16) : 0;
  if (f.formatTag != kWaveFormatPcm) Refuse();
  if (f.channels < 1 || f.channels > 8) Refuse();
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 && f.bitsPerSample != 32) Refuse();
  if (f.samplesPerSec == 0 || f.avgBytesPerSec == 0) Refuse();
  // Two channels of 16 bits need a block align of 4; a header saying 3 is refused.
  if (f.blockAlign != f.channels * (f.bitsPerSample / 8)) Refuse();
  return f;
}

}  // namespace

WaveLayout ReadWaveLayout(TStream& stream) {
  const int64_t end = stream.GetSize();
  uint8_t head[12];
  if (end < 12) Refuse();
  ReadExact(stream, 0, head, 12);
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) Refuse();

  WaveLayout layout;
  bool haveFormat = false;
  int64_t pos = 12;
  // Each pass consumes one chunk header, so a file of tiny chunks ends in a refusal after
  // kMaxChunks rather than a long walk.
  for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
    if (end - pos < 8) break;
    uint8_t ch[8];
    ReadExact(stream, pos, ch, 8);
    const uint32_t size = Le32(ch + 4);
    const int64_t body = pos + 8;
    const int64_t left = end - body;
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      // Unlike data, a fmt chunk claiming more bytes than remain is refused, as is a second fmt
      // chunk.
      if (haveFormat || size < 16 || size > left) Refuse();
      uint8_t f[18] = {};
      // Only the first 16 or 18 bytes are read; the rest of a longer fmt body is skipped by the
      // pos step below.
      ReadExact(stream, body, f, size >= 18 ? 18 : 16);
      layout.format = ParseFormat(f, size);
      haveFormat = true;
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (!haveFormat) Refuse();
      const int64_t present = std::min<int64_t>(size, left);
      layout.dataOffset = body;
      // Data claiming 10000 bytes with 9003 left and block align 4 gives 9003 - 3 = 9000.
      layout.dataSize = present - present % layout.format.blockAlign;
      return layout;
    } else if (size > left) {
      break;  // a chunk running past the end: nothing after it can be read
    }
    // Odd chunk sizes are followed by a pad byte: a 7-byte chunk moves pos by 8 + 8.
    pos = body + static_cast<int64_t>(size) + (size & 1);
  }
  // Reached when no data chunk came before the end, the chunk limit, or an overrunning chunk.
  Refuse();
}

int64_t WaveDecoder::LengthMs() const {
  const int64_t bps = Format().BytesPerSecond();
  if (bps <= 0) return 0;
  // Size < 2^62 and 1000 × size fits when size < 9.2e15; real data is far smaller, but clamp.
  const int64_t size = std::min<int64_t>(Size(), int64_t{1} << 50);
  // Rounded to the nearest ms: 88200 bytes at 176400 bytes per second give 500.
  return (size * 1000 + bps / 2) / bps;
}

TWaveFileDecoder::TWaveFileDecoder(std::unique_ptr<TStream> stream) : stream_(std::move(stream)) {
  if (!stream_) Refuse();
  layout_ = ReadWaveLayout(*stream_);
  // Null for any other stream, which then takes the locked seek-and-read path in ReadAt.
  range_ = dynamic_cast<TRangeStream*>(stream_.get());
}

int64_t TWaveFileDecoder::ReadAt(int64_t pos, void* buffer, int64_t n) {
  if (pos < 0 || n <= 0 || pos >= layout_.dataSize) return 0;
  n = std::min(n, layout_.dataSize - pos);
  const int64_t at = layout_.dataOffset + pos;
  if (range_) {
    const int64_t got = range_->ReadAt(at, buffer, n);
    return got > 0 ? got : 0;
  }
  // The lock keeps each seek and its read together when several threads read the same stream.
  std::lock_guard<std::mutex> lock(lock_);
  if (stream_->Seek(at, SeekOrigin::Begin) != at) return 0;
  const int64_t got = stream_->Read(buffer, n);
  return got > 0 ? got : 0;
}

TWaveMemoryDecoder::TWaveMemoryDecoder(const WaveFormat& format, std::vector<uint8_t> pcm)
    : format_(format), pcm_(std::move(pcm)) {}

int64_t TWaveMemoryDecoder::ReadAt(int64_t pos, void* buffer, int64_t n) {
  const int64_t size = Size();
  if (pos < 0 || n <= 0 || pos >= size) return 0;
  n = std::min(n, size - pos);
  // No lock: pcm_ never changes after construction.
  std::memcpy(buffer, pcm_.data() + pos, static_cast<size_t>(n));
  return n;
}

}  // namespace qubo
