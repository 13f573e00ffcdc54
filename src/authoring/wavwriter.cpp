/*
 * Builds RIFF WAVE bytes in memory. PcmFormat derives consistent format fields, and EncodePcm
 * turns 16-bit samples into the format's sample bytes. WriteWave lays out the header, any extra
 * chunks, "fmt " and "data" through the little-endian helpers, and patches the RIFF size once
 * every chunk is written.
 */
#include "authoring/wavwriter.h"

namespace qubo {
namespace {

// Little endian, lowest byte first.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutId(std::vector<uint8_t>& out, const std::string& id) {
  // Ids shorter than four characters are padded with spaces; longer ones are cut to four.
  for (size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
}
void PutChunk(std::vector<uint8_t>& out, const WaveChunk& c) {
  PutId(out, c.id);
  Put32(out, static_cast<uint32_t>(c.body.size()));
  out.insert(out.end(), c.body.begin(), c.body.end());
  // The size field counts the body only; the pad byte keeps the next chunk on an even offset.
  if (c.body.size() & 1) out.push_back(0);
}

}  // namespace

WaveFormat PcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
  WaveFormat f;
  f.formatTag = kWaveFormatPcm;
  f.channels = channels;
  f.samplesPerSec = samplesPerSec;
  f.bitsPerSample = bitsPerSample;
  // Stereo 16-bit gives 2 * 2 = 4 bytes a block, so at 44100 Hz the rate is 176400 bytes a second.
  f.blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
  f.avgBytesPerSec = samplesPerSec * f.blockAlign;
  f.extraSize = 0;
  return f;
}

std::vector<uint8_t> EncodePcm(const WaveFormat& format, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 2);
  for (int16_t s : samples) {
    if (format.bitsPerSample == 8) {
      // Unsigned 8-bit output: -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
      out.push_back(static_cast<uint8_t>((s >> 8) + 128));
    } else {
      Put16(out, static_cast<uint16_t>(s));
    }
  }
  return out;
}

std::vector<uint8_t> WriteWave(const WaveFile& file) {
  std::vector<uint8_t> out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const WaveChunk& c : file.beforeFormat) PutChunk(out, c);
  WaveChunk fmt{"fmt ", {}};
  const WaveFormat& f = file.format;
  Put16(fmt.body, f.formatTag);
  Put16(fmt.body, f.channels);
  Put32(fmt.body, f.samplesPerSec);
  Put32(fmt.body, f.avgBytesPerSec);
  Put16(fmt.body, f.blockAlign);
  Put16(fmt.body, f.bitsPerSample);
  if (file.formatExtra) Put16(fmt.body, f.extraSize);
  PutChunk(out, fmt);
  for (const WaveChunk& c : file.beforeData) PutChunk(out, c);
  PutChunk(out, WaveChunk{"data", file.pcm});
  // The RIFF size leaves out its own eight bytes of id and size field.
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}

std::vector<uint8_t> WriteWave(const WaveFormat& format, const std::vector<uint8_t>& pcm) {
  WaveFile file;
  file.format = format;
  file.pcm = pcm;
  return WriteWave(file);
}

}  // namespace qubo
