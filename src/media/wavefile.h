#pragma once
// Wave data as the mixer sees it: the PCM format of a sound, a decoder that answers
// positional reads of its PCM bytes, and the RIFF WAVE reader that makes one over a stream.
//
// The reader walks the chunks of a RIFF "WAVE" file within the bytes that exist: "fmt "
// must come before "data"; chunks are padded to even sizes; a data chunk that claims more
// than the file holds is cut to what is there (and to whole sample frames). Only integer PCM
// is taken (format tag 1; 1 to 8 channels of 8, 16, 24 or 32 bits); a header with a zero
// rate, zero bytes per second or an inconsistent block align is refused. Every refusal
// raises FormatError with kSoundDataError.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "storage/rangestreams.h"
#include "support/stream.h"

namespace qubo {

// "サウンドデータが不正です"
inline constexpr const char* kSoundDataError =
    "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x66\x81\x5B\x83\x5E\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7";

inline constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
  uint16_t formatTag = kWaveFormatPcm;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 176400;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;

  // bits per sample × channels × samples per second / 8, as positions are converted with.
  int64_t BytesPerSecond() const {
    return static_cast<int64_t>(bitsPerSample) * channels * samplesPerSec / 8;
  }
  friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// Where the PCM bytes of a WAVE file lie.
struct WaveLayout {
  WaveFormat format;
  int64_t dataOffset = 0;  // from the start of the stream
  int64_t dataSize = 0;    // whole sample frames that exist
};

// Reads the layout of the WAVE file in stream (from its start; the position is left
// anywhere). Raises FormatError(kSoundDataError) when it is not a usable PCM WAVE file.
WaveLayout ReadWaveLayout(TStream& stream);

// Decoded PCM of one sound. ReadAt is called by the mixer's thread while the main thread
// asks Format, Size and LengthMs, which never change.
class WaveDecoder {
 public:
  virtual ~WaveDecoder() = default;
  virtual const WaveFormat& Format() const = 0;
  virtual int64_t Size() const = 0;  // PCM bytes
  // round(Size / BytesPerSecond × 1000).
  virtual int64_t LengthMs() const;
  // Up to n bytes of PCM from pos (clamped to the data); the bytes read, 0 at the end.
  virtual int64_t ReadAt(int64_t pos, void* buffer, int64_t n) = 0;
};

// The PCM of a WAVE file, read in place from a stream the decoder owns. A range stream is
// read with its positional reads; any other stream is sought and read under the decoder's
// own lock. Either way no reader disturbs another's position.
class TWaveFileDecoder : public WaveDecoder {
 public:
  // Raises FormatError(kSoundDataError) as ReadWaveLayout.
  explicit TWaveFileDecoder(std::unique_ptr<TStream> stream);
  const WaveFormat& Format() const override { return layout_.format; }
  int64_t Size() const override { return layout_.dataSize; }
  int64_t ReadAt(int64_t pos, void* buffer, int64_t n) override;
  const WaveLayout& Layout() const { return layout_; }

 private:
  std::unique_ptr<TStream> stream_;
  TRangeStream* range_ = nullptr;  // stream_ when it is a range stream
  WaveLayout layout_;
  std::mutex lock_;
};

// PCM bytes already in memory (decoded elsewhere, or made by tests).
class TWaveMemoryDecoder : public WaveDecoder {
 public:
  TWaveMemoryDecoder(const WaveFormat& format, std::vector<uint8_t> pcm);
  const WaveFormat& Format() const override { return format_; }
  int64_t Size() const override { return static_cast<int64_t>(pcm_.size()); }
  int64_t ReadAt(int64_t pos, void* buffer, int64_t n) override;

 private:
  WaveFormat format_;
  std::vector<uint8_t> pcm_;
};

}  // namespace qubo
