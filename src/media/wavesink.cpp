/*
 * Implements the hand-pulled test device. OpenStream hands out Stream objects that add themselves
 * to streams_ and take themselves out when destroyed, so the list holds only live streams. Pull
 * renders from the first unpaused one into a zeroed buffer.
 */
#include "media/wavesink.h"

#include <algorithm>

namespace qubo {

class FakeAudioDevice::Stream : public platform::AudioStream {
 public:
  Stream(FakeAudioDevice& device, platform::AudioSource& source) : device_(device), source_(source) {}
  ~Stream() override {
    auto& list = device_.streams_;
    // The device must outlive every stream it opened, since this reaches back into its list.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  void Pause(bool paused) override { paused_ = paused; }

  FakeAudioDevice& device_;
  platform::AudioSource& source_;
  bool paused_ = false;
};

FakeAudioDevice::~FakeAudioDevice() = default;

std::unique_ptr<platform::AudioStream> FakeAudioDevice::OpenStream(platform::AudioSource& source,
                                                                   uint32_t bufferFrames) {
  // A refusing device still counts nothing as opened and leaves LastBufferFrames as it was.
  if (refuse_) return nullptr;
  auto stream = std::make_unique<Stream>(*this, source);
  streams_.push_back(stream.get());
  ++opened_;
  lastBufferFrames_ = bufferFrames;
  return stream;
}

std::vector<int16_t> FakeAudioDevice::Pull(size_t frames) {
  // Zero-filled, so with no unpaused stream the caller gets frames stereo frames of silence.
  std::vector<int16_t> out(frames * 2, 0);
  for (Stream* s : streams_) {
    if (s->paused_) continue;
    s->source_.Render(out.data(), frames);
    // Only one stream is rendered; the others are not mixed in.
    break;
  }
  return out;
}

}  // namespace qubo
