#pragma once
// Audio devices without a sound card.
//
// HeadlessAudioDevice pulls every open stream in step with a virtual clock: Advance(ms)
// renders exactly ms * 44.1 frames from each stream that is not paused, carrying the
// fraction of a frame to the next call (16 ms is 705.6 frames: 705, 706, 705, ...), adds them
// with saturation and, when asked, appends the mix to a WAVE file (44100 Hz, 16-bit,
// stereo). Everything runs on the caller's thread.
//
// SilentAudioDevice answers no stream, as a machine without sound does.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace qubo::platform {

class SilentAudioDevice : public AudioDevice {
 public:
  std::unique_ptr<AudioStream> OpenStream(AudioSource&, uint32_t) override { return nullptr; }
};

class HeadlessAudioDevice : public AudioDevice {
 public:
  HeadlessAudioDevice();
  ~HeadlessAudioDevice() override;  // finishes the WAVE file; streams must be gone by then
  HeadlessAudioDevice(const HeadlessAudioDevice&) = delete;
  HeadlessAudioDevice& operator=(const HeadlessAudioDevice&) = delete;

  // Streams pull in pieces of at most bufferFrames (at least 1) frames.
  std::unique_ptr<AudioStream> OpenStream(AudioSource& source, uint32_t bufferFrames) override;

  // Mixes the frames of ms milliseconds (see above).
  void Advance(uint64_t ms);
  // Mixes exactly frames frames, leaving the carried fraction alone.
  void MixFrames(uint64_t frames);

  // Every mixed frame from now on is appended to a WAVE file at path (host path), whose
  // header is brought up to date by FinishWaveFile and on destruction. False when the file
  // cannot be created (nothing is written then).
  bool WriteWaveFile(const std::string& path);
  void FinishWaveFile();

  // Keeps every mixed frame in memory (interleaved left, right), for tests.
  void KeepMixed(bool on) { keep_ = on; }
  const std::vector<int16_t>& Mixed() const { return mixed_; }
  void ClearMixed() { mixed_.clear(); }

  uint64_t FramesMixed() const { return framesMixed_; }
  size_t OpenStreams() const { return streams_.size(); }

 private:
  class Stream;
  friend class Stream;

  void Remove(Stream* stream);
  void WriteToFile(const int16_t* samples, size_t frames);

  std::vector<Stream*> streams_;
  uint64_t carry_ = 0;  // thousandths of a frame left over by Advance
  uint64_t framesMixed_ = 0;
  std::vector<int16_t> mix_, piece_;
  std::vector<int32_t> sum_;
  bool keep_ = false;
  std::vector<int16_t> mixed_;
  std::FILE* file_ = nullptr;
  uint64_t fileFrames_ = 0;
};

}  // namespace qubo::platform
