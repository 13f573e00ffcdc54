/*
 * Implements both halves of the record format, building and splitting little-endian values byte by
 * byte. A reader takes bytes in place from a memory stream whenever Take answers them, and
 * otherwise goes through Read. On a short read, Read either zero-fills the missing bytes or
 * raises, according to the truncation mode. Text, Bytes and Skip compare n with Remaining before
 * making any storage or moving.
 */
#include "support/record.h"

#include <bit>
#include <cstring>

#include "support/errors.h"

namespace qubo {

void RecordReader::Fail() const { throw FormatError(error_); }
void RecordReader::Fail(const std::string& message) const { throw FormatError(message); }

void RecordReader::Read(void* buffer, int64_t n) {
  if (n <= 0) return;
  // When Take answers null, the stream's own Read is tried instead.
  if (const uint8_t* p = memory_ != nullptr ? memory_->Take(n) : nullptr) {
    std::memcpy(buffer, p, static_cast<size_t>(n));
    return;
  }
  const int64_t got = s_.Read(buffer, n);
  if (got == n) return;
  if (truncation_ == Truncation::ZeroFill) {
    // got may be negative, so it is clamped at 0; with n 8 and got 3, bytes 3 to 7 become zero.
    std::memset(static_cast<uint8_t*>(buffer) + (got > 0 ? got : 0), 0, static_cast<size_t>(n - (got > 0 ? got : 0)));
    return;
  }
  Fail();
}

int32_t RecordReader::I32Slow() {
  uint8_t b[4];
  Read(b, 4);
  return Le32(b);
}

int16_t RecordReader::I16() {
  uint8_t b[2];
  Read(b, 2);
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
}

uint8_t RecordReader::U8Slow() {
  uint8_t b;
  Read(&b, 1);
  return b;
}

int64_t RecordReader::I64() {
  uint8_t b[8];
  Read(b, 8);
  uint64_t v = 0;
  // Built from the last byte down so b[0] ends lowest: bytes 01 00 00 00 00 00 00 00 give 1.
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  return static_cast<int64_t>(v);
}

// The eight bytes are the double's bit pattern, not an integer to convert.
double RecordReader::Double() { return std::bit_cast<double>(static_cast<uint64_t>(I64())); }

Extended80 RecordReader::ExtendedRaw() {
  Extended80 e{};
  Read(e.data(), 10);
  return e;
}

void RecordReader::CheckCount(int64_t count, int64_t minElementSize) {
  if (count < 0) Fail();
  // Sizes below 1 count as 1, so the division below is always defined.
  if (minElementSize < 1) minElementSize = 1;
  // In a lenient reader a count may still not promise more bytes than exist.
  if (count > Remaining() / minElementSize) Fail();
}

int32_t RecordReader::CountSlow(int64_t minElementSize) {
  const int32_t n = I32();
  CheckCount(n, minElementSize);
  return n;
}

std::string RecordReader::Text(int64_t n) {
  if (n <= 0) return {};
  if (n > Remaining()) {
    if (truncation_ == Truncation::Raise) Fail();
    // Lenient: what exists, then zeros, but never more than the stream could have held.
    std::string out(static_cast<size_t>(Remaining()), '\0');
    Read(out.data(), static_cast<int64_t>(out.size()));
    return out;
  }
  if (const uint8_t* p = memory_ != nullptr ? memory_->Take(n) : nullptr)
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n), '\0');
  Read(out.data(), n);
  return out;
}

std::vector<uint8_t> RecordReader::Bytes(int64_t n) {
  if (n <= 0) return {};
  // Unlike Text and Skip, this fails whatever the truncation mode.
  if (n > Remaining()) Fail();
  if (const uint8_t* p = memory_ != nullptr ? memory_->Take(n) : nullptr) return std::vector<uint8_t>(p, p + n);
  std::vector<uint8_t> out(static_cast<size_t>(n));
  Read(out.data(), n);
  return out;
}

void RecordReader::Skip(int64_t n) {
  if (n <= 0) return;
  if (n > Remaining()) {
    if (truncation_ == Truncation::Raise) Fail();
    n = Remaining();
  }
  // Lenient mode clamps n to what is left, so the seek cannot pass the end.
  s_.Seek(n, SeekOrigin::Current);
}

void RecordWriter::I32(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24)};
  s_.WriteBuffer(b, 4);
}

void RecordWriter::I16(int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  const uint8_t b[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
  s_.WriteBuffer(b, 2);
}

void RecordWriter::I64(int64_t v) {
  uint8_t b[8];
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i, u >>= 8) b[i] = static_cast<uint8_t>(u);
  s_.WriteBuffer(b, 8);
}

void RecordWriter::Double(double v) { I64(static_cast<int64_t>(std::bit_cast<uint64_t>(v))); }

void RecordWriter::String(const std::string& v) {
  // A length the i32 prefix cannot hold raises StreamError before any byte is written.
  if (v.size() > 0x7FFFFFFF) throw StreamError(kStreamWriteError);
  I32(static_cast<int32_t>(v.size()));
  s_.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}

}  // namespace qubo
