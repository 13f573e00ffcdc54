/*
 * Implements windows onto part of another stream. The plain range maps its positions onto a fixed
 * start and size within its source. The scrambled range reads an 8-byte header, then serves a
 * payload whose fixed-size blocks are stored in a permuted order. Every source access goes through
 * ReadWindow, which seeks and then reads. Read and ReadAt hold the stream's mutex around that
 * pair, and ReadAt leaves the stream's own position unchanged. The file and resource variants open
 * their source themselves and own it.
 */
#include "storage/rangestreams.h"

#include <algorithm>
#include <limits>

#include "support/errors.h"
#include "support/record.h"

namespace qubo {

// ---- TRangeStream ----

TRangeStream::TRangeStream(TStream& source, int64_t size, int64_t start) : source_(source) {
  // Start is clamped into [0, source size], and a size of 0 means everything after start. With a
  // 1000-byte source, start 900 and size 500 give a 100-byte window.
  const int64_t total = std::max<int64_t>(0, source_.GetSize());
  start_ = std::clamp<int64_t>(start, 0, total);
  const int64_t room = total - start_;
  size_ = size == 0 ? room : std::clamp<int64_t>(size, 0, room);
}

TRangeStream::TRangeStream(std::unique_ptr<TStream> source, int64_t size, int64_t start)
    : TRangeStream(*source, size, start) {
  // The delegated constructor has already bound source_ to this stream; storing it in owned_ makes
  // it live as long as the range does.
  owned_ = std::move(source);
}

int64_t TRangeStream::Seek(int64_t offset, SeekOrigin origin) {
  std::lock_guard<std::mutex> hold(lock_);
  const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : size_;
  pos_ = ClampedSeekTarget(base, offset, size_);
  return pos_;
}

int64_t TRangeStream::ReadWindow(int64_t offset, void* buffer, int64_t n) {
  if (offset < 0 || offset >= size_ || n <= 0) return 0;
  // Reads are cut at the window's end, so bytes of the source past the range never appear.
  n = std::min(n, size_ - offset);
  // Window offsets are shifted by start_. A seek that does not land there reads nothing.
  if (source_.Seek(start_ + offset, SeekOrigin::Begin) != start_ + offset) return 0;
  return std::max<int64_t>(0, source_.Read(buffer, n));
}

int64_t TRangeStream::Read(void* buffer, int64_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  const int64_t got = ReadWindow(pos_, buffer, count);
  pos_ += got;
  return got;
}

int64_t TRangeStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  return ReadWindow(position, buffer, count);
}

int64_t TRangeStream::Write(const void*, int64_t) {
  std::lock_guard<std::mutex> hold(lock_);
  return 0;
}

TFileRangeStream::TFileRangeStream(const std::string& path, int64_t size, int64_t start)
    : TRangeStream(std::make_unique<TKoBigFileStream>(path, TKoBigFileStream::Mode::OpenRead), size, start) {}

TResourceRangeStream::TResourceRangeStream(ResourceSource* source, const std::string& type, int64_t size,
                                           int64_t start, const std::string& name)
    : TRangeStream(std::make_unique<TKoBigResourceStream>(source, name, type), size, start) {}

// ---- TScrambleRangeStream ----

TScrambleRangeStream::TScrambleRangeStream(TStream& source, int64_t size, int64_t start)
    : TRangeStream(source, size, start) {
  ReadHeader();
}

TScrambleRangeStream::TScrambleRangeStream(std::unique_ptr<TStream> source, int64_t size, int64_t start)
    : TRangeStream(std::move(source), size, start) {
  ReadHeader();
}

void TScrambleRangeStream::ReadHeader() {
  uint8_t header[8];
  // The header is the first 8 bytes of the window: the block size, then the seed, each read as a
  // 32-bit integer by RecordReader.
  if (TRangeStream::GetSize() < 8 || ReadWindow(0, header, 8) != 8)
    throw FormatError("Damaged data: scrambled header is truncated");
  TKoMemoryStream bytes(std::vector<uint8_t>(header, header + 8));
  RecordReader r(bytes);
  blockSize_ = r.I32();
  const int32_t seed = r.I32() ^ kScrambleSeedMask;
  if (blockSize_ < 1) throw FormatError("Damaged data: invalid scrambled block size");
  // Callers see the window minus the header, and their positions count from just after it.
  logicalSize_ = TRangeStream::GetSize() - 8;
  const int64_t blocks = ScrambleBlockCount(logicalSize_, blockSize_);
  if (blocks > kMaxScrambleBlocks) throw FormatError("Damaged data: too many scrambled blocks");
  // inverse_ is built from the seed over block numbers 0..blocks-1, and ReadLogical looks up each
  // logical block's stored block in it. With no blocks, MakeInverse is skipped.
  inverse_ = TScrambleInts(seed);
  if (blocks > 0) inverse_.MakeInverse(0, static_cast<int32_t>(blocks - 1));
}

int64_t TScrambleRangeStream::Seek(int64_t offset, SeekOrigin origin) {
  std::lock_guard<std::mutex> hold(Lock());
  const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? logicalPos_ : logicalSize_;
  logicalPos_ = ClampedSeekTarget(base, offset, logicalSize_);
  return logicalPos_;
}

int64_t TScrambleRangeStream::Read(void* buffer, int64_t count) {
  std::lock_guard<std::mutex> hold(Lock());
  const int64_t done = ReadLogical(logicalPos_, buffer, count);
  logicalPos_ += done;
  return done;
}

int64_t TScrambleRangeStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  std::lock_guard<std::mutex> hold(Lock());
  return ReadLogical(position, buffer, count);
}

int64_t TScrambleRangeStream::ReadLogical(int64_t pos, void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  if (pos < 0) return 0;
  while (count - done > 0 && pos < logicalSize_) {
    // With block size 4 and logical position 9, the read lands in block 2 at offset 1. If inverse_
    // gives stored block 0, it reads window offset 8 + 0*4 + 1 = 9 and takes at most 3 bytes
    // before moving on to block 3.
    const int64_t block = pos / blockSize_;
    const int64_t within = pos % blockSize_;
    const int32_t stored = inverse_.Item(block);
    // A negative item ends the read with what has been gathered so far.
    if (stored < 0) break;
    const int64_t want = std::min({count - done, blockSize_ - within, logicalSize_ - pos});
    const int64_t got = ReadWindow(8 + int64_t{stored} * blockSize_ + within, out + done, want);
    if (got <= 0) break;
    done += got;
    pos += got;
    if (got < want) break;
  }
  return done;
}

int64_t TScrambleRangeStream::Write(const void*, int64_t) {
  std::lock_guard<std::mutex> hold(Lock());
  return 0;
}

// Opening through a read-only TKoBigFileStream lets the range span a segmented file.
TFileScrambleRangeStream::TFileScrambleRangeStream(const std::string& path, int64_t size, int64_t start)
    : TScrambleRangeStream(std::make_unique<TKoBigFileStream>(path, TKoBigFileStream::Mode::OpenRead), size, start) {}

TResourceScrambleRangeStream::TResourceScrambleRangeStream(ResourceSource* source, const std::string& type,
                                                           int64_t size, int64_t start, const std::string& name)
    : TScrambleRangeStream(std::make_unique<TKoBigResourceStream>(source, name, type), size, start) {}

}  // namespace qubo
