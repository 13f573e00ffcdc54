/*
 * Implements the devices that play without a sound card. Platform::GetAudio hands every caller one
 * shared SilentAudioDevice. HeadlessAudioDevice mixes only when the caller advances time.
 * OpenStream creates a Stream that adds itself to streams_ and removes itself when destroyed, so
 * the list holds only live streams. Advance turns milliseconds into whole frames for MixFrames,
 * which sums the streams that are not paused, saturates the sum to 16 bits and sends it to memory
 * and to the WAVE file. WriteWaveFile writes a header with zero sizes that FinishWaveFile later
 * rewrites with the real frame count.
 */
#include "platform/headlessaudio.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace qubo::platform {

// A platform that does not say otherwise has no sound.
AudioDevice& Platform::GetAudio() {
  // A function-local static: it is built on the first call and shared by every later caller.
  static SilentAudioDevice silent;
  return silent;
}

namespace {

// Bytes per frame: two 16-bit samples.
constexpr uint32_t kFrameBytes = 4;
// The largest data chunk a WAVE header can describe, in whole frames.
constexpr uint64_t kMaxFileFrames = (0xFFFFFFFFull - 36) / kFrameBytes;

// Least significant byte first, as RIFF fields require.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The 44-byte header of a 44100 Hz 16-bit stereo PCM file holding frames frames.
void WaveHeader(uint8_t (&h)[44], uint64_t frames) {
  // Callers pass at most kMaxFileFrames, so 36 + frames * 4 still fits a 32-bit size field.
  const uint32_t data = static_cast<uint32_t>(frames * kFrameBytes);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
  PutLe32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  // A 16-byte fmt body; format tag 1 is integer PCM, byte rate 44100 * 4 = 176400, block align 4,
  // 16 bits per sample.
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);
  PutLe16(h + 22, kAudioChannels);
  PutLe32(h + 24, kAudioRate);
  PutLe32(h + 28, kAudioRate * kFrameBytes);
  PutLe16(h + 32, kFrameBytes);
  PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, data);
}

}  // namespace

class HeadlessAudioDevice::Stream : public AudioStream {
 public:
  // A bufferFrames of 0 becomes 1, so MixFrames always makes progress when it pulls in parts.
  Stream(HeadlessAudioDevice& device, AudioSource& source, uint32_t bufferFrames)
      : device_(device), source_(source), bufferFrames_(std::max<uint32_t>(bufferFrames, 1)) {}
  // Unregistering here keeps destroyed streams out of the mix; the device must outlive every
  // stream.
  ~Stream() override { device_.Remove(this); }
  void Pause(bool paused) override { paused_ = paused; }

  HeadlessAudioDevice& device_;
  AudioSource& source_;
  uint32_t bufferFrames_;
  bool paused_ = false;
};

HeadlessAudioDevice::HeadlessAudioDevice() = default;

// The header is patched before closing, so the stated sizes match the frames written.
HeadlessAudioDevice::~HeadlessAudioDevice() {
  FinishWaveFile();
  if (file_) std::fclose(file_);
}

std::unique_ptr<AudioStream> HeadlessAudioDevice::OpenStream(AudioSource& source, uint32_t bufferFrames) {
  auto stream = std::make_unique<Stream>(*this, source, bufferFrames);
  streams_.push_back(stream.get());
  return stream;
}

void HeadlessAudioDevice::Remove(Stream* stream) {
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void HeadlessAudioDevice::Advance(uint64_t ms) {
  // ms * 44.1 frames: in thousandths of a frame, ms * 44100.
  const uint64_t total = carry_ + ms * static_cast<uint64_t>(kAudioRate);
  // Only whole frames are mixed; the remainder carries over. At 16 ms: 705600 gives 705 frames
  // with carry 600, then 706200 gives 706 with carry 200, then 705800 gives 705 with carry 800.
  carry_ = total % 1000;
  MixFrames(total / 1000);
}

void HeadlessAudioDevice::MixFrames(uint64_t frames) {
  if (frames == 0) return;
  // With no streams and nowhere to put the result, only the frame count advances, so the clock
  // stays in step without rendering.
  if (streams_.empty() && !keep_ && !file_) {
    framesMixed_ += frames;
    return;
  }
  // In pieces small enough to keep the scratch areas bounded.
  constexpr uint64_t kPiece = 4096;
  while (frames > 0) {
    const size_t n = static_cast<size_t>(std::min(frames, kPiece));
    // sum_ is 32-bit, so adding several streams does not wrap before the clamp below.
    mix_.assign(n * kAudioChannels, 0);
    sum_.assign(n * kAudioChannels, 0);
    // A copy: a source may close a stream while it renders.
    const std::vector<Stream*> streams = streams_;
    for (Stream* s : streams) {
      if (s->paused_) continue;
      size_t done = 0;
      while (done < n) {
        // Each source renders in parts no larger than its buffer size. For example, n = 4096 and
        // bufferFrames = 1024 give four Render calls.
        const size_t part = std::min<size_t>(n - done, s->bufferFrames_);
        // Cleared before each Render, so samples a source leaves unwritten count as silence.
        piece_.assign(part * kAudioChannels, 0);
        s->source_.Render(piece_.data(), part);
        for (size_t i = 0; i < part * kAudioChannels; ++i) sum_[done * kAudioChannels + i] += piece_[i];
        done += part;
      }
    }
    for (size_t i = 0; i < sum_.size(); ++i) {
      mix_[i] = static_cast<int16_t>(std::clamp<int32_t>(sum_[i], -32768, 32767));
    }
    if (keep_) mixed_.insert(mixed_.end(), mix_.begin(), mix_.end());
    if (file_) WriteToFile(mix_.data(), n);
    framesMixed_ += n;
    frames -= n;
  }
}

bool HeadlessAudioDevice::WriteWaveFile(const std::string& path) {
  // Any earlier file gets its header finished before it is replaced.
  FinishWaveFile();
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "wb");
  fileFrames_ = 0;
  if (!file_) return false;
  uint8_t h[44];
  // A placeholder with zero sizes; FinishWaveFile rewrites it with the true count.
  WaveHeader(h, 0);
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

void HeadlessAudioDevice::WriteToFile(const int16_t* samples, size_t frames) {
  // Once the file reaches the WAVE limit, further frames are left out of it while FramesMixed
  // still counts them.
  const uint64_t room = kMaxFileFrames - fileFrames_;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, room));
  if (n == 0) return;
  uint8_t bytes[4096 * kFrameBytes];
  size_t done = 0;
  while (done < n) {
    const size_t part = std::min<size_t>(n - done, sizeof bytes / kFrameBytes);
    for (size_t i = 0; i < part * kAudioChannels; ++i) {
      // The cast keeps the two's-complement bit pattern, which is then stored little-endian.
      PutLe16(bytes + 2 * i, static_cast<uint16_t>(samples[done * kAudioChannels + i]));
    }
    const size_t written = std::fwrite(bytes, kFrameBytes, part, file_);
    fileFrames_ += written;
    // fileFrames_ counts only frames actually written, so a short write leaves the header
    // consistent with the file.
    if (written != part) return;
    done += part;
  }
}

void HeadlessAudioDevice::FinishWaveFile() {
  if (!file_) return;
  uint8_t h[44];
  WaveHeader(h, fileFrames_);
  // The current end is remembered, so frames mixed after a mid-recording FinishWaveFile still
  // append after the earlier data.
  const long end = std::ftell(file_);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file_);
  std::fseek(file_, end, SEEK_SET);
  std::fflush(file_);
}

}  // namespace qubo::platform
