#pragma once
// A stand-in audio device for tests and tools: it opens streams (or refuses, like a machine
// without sound) and is pulled by hand, so that every frame the mixer produces can be
// checked sample by sample.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio.h"

namespace qubo {

class FakeAudioDevice : public platform::AudioDevice {
 public:
  explicit FakeAudioDevice(bool refuse = false) : refuse_(refuse) {}
  ~FakeAudioDevice() override;

  std::unique_ptr<platform::AudioStream> OpenStream(platform::AudioSource& source, uint32_t bufferFrames) override;

  // Pulls frames frames from the first open stream that is not paused (silence when none):
  // interleaved left, right.
  std::vector<int16_t> Pull(size_t frames);

  size_t OpenStreams() const { return streams_.size(); }
  size_t StreamsOpened() const { return opened_; }
  uint32_t LastBufferFrames() const { return lastBufferFrames_; }

 private:
  class Stream;
  bool refuse_;
  std::vector<Stream*> streams_;
  size_t opened_ = 0;
  uint32_t lastBufferFrames_ = 0;
};

}  // namespace qubo
