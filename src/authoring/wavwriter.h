#pragma once
// Writer of RIFF WAVE files holding integer PCM, in every format the wave output mixes
// (mono or stereo, 8 or 16 bits, 22050 or 44100 Hz) and any other PCM layout, with optional
// extra chunks for fixtures.

#include <cstdint>
#include <string>
#include <vector>

#include "media/wavefile.h"

namespace qubo {

// A PCM format with consistent block align and bytes per second.
WaveFormat PcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);

// Samples (interleaved by channel, full 16-bit range) stored as format's PCM: 16 bits little
// endian, 8 bits as (s >> 8) + 128.
std::vector<uint8_t> EncodePcm(const WaveFormat& format, const std::vector<int16_t>& samples);

struct WaveChunk {
  std::string id;  // four characters
  std::vector<uint8_t> body;  // an odd size gets its pad byte
};

struct WaveFile {
  WaveFormat format;
  std::vector<uint8_t> pcm;
  std::vector<WaveChunk> beforeFormat;  // chunks written between "WAVE" and "fmt "
  std::vector<WaveChunk> beforeData;    // chunks written between "fmt " and "data"
  bool formatExtra = false;             // an 18-byte "fmt " with its extra size field
};

std::vector<uint8_t> WriteWave(const WaveFile& file);
// The plain file: "fmt " then "data".
std::vector<uint8_t> WriteWave(const WaveFormat& format, const std::vector<uint8_t>& pcm);

}  // namespace qubo
