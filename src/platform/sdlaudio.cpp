/*
 * Mixes any number of AudioSource streams into one SDL output device. The device opens lazily on
 * the first OpenStream; after that SDL's audio thread calls Callback, which hands the work to Mix.
 * Under mutex_, Mix renders each unpaused stream into piece_, adds it into the wider sum_ and
 * clamps the total into the output. A Stream registers itself when opened and unregisters in its
 * destructor under the same mutex, so the callback never reaches a destroyed stream. If the audio
 * subsystem or the device fails, every OpenStream answers null.
 */
#include "platform/sdlaudio.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace qubo::platform {
namespace {

// The frames SDL asks for per callback: a power of two near what the first stream wants.
uint16_t CallbackFrames(uint32_t wanted) {
  // Asking for 1000 frames gives 256, then 512, then 1024; 0 gives 256; anything above 8192 stops
  // at 8192, which still fits in uint16_t.
  uint32_t n = 256;
  while (n < wanted && n < 8192) n *= 2;
  return static_cast<uint16_t>(n);
}

class SdlAudioDevice : public AudioDevice {
 public:
  // A failed init is recorded, not thrown; Open then refuses every time.
  SdlAudioDevice() { initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
  ~SdlAudioDevice() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  std::unique_ptr<AudioStream> OpenStream(AudioSource& source, uint32_t bufferFrames) override {
    // bufferFrames matters only on the first call, which opens the device.
    if (!Open(bufferFrames)) return nullptr;
    auto stream = std::make_unique<Stream>(*this, source);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      streams_.push_back(stream.get());
    }
    // An opened SDL device starts paused; this starts playback, and later calls repeat it
    // harmlessly.
    SDL_PauseAudioDevice(device_, 0);
    return stream;
  }

 private:
  class Stream : public AudioStream {
   public:
    Stream(SdlAudioDevice& device, AudioSource& source) : device_(device), source_(source) {}
    // Taking the device's lock waits for a callback that may be rendering this stream.
    ~Stream() override { device_.Remove(this); }
    void Pause(bool paused) override {
      std::lock_guard<std::mutex> lock(device_.mutex_);
      paused_ = paused;
    }

    SdlAudioDevice& device_;
    AudioSource& source_;
    bool paused_ = false;
  };

  bool Open(uint32_t bufferFrames) {
    if (device_ != 0) return true;
    // failed_ keeps one failed open from being retried on every later stream.
    if (!initialised_ || failed_) return false;
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = kAudioChannels;
    want.samples = CallbackFrames(bufferFrames);
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      failed_ = true;
      return false;
    }
    // Sized for the larger of the granted and the requested callback, in samples: frames times
    // channels.
    const size_t samples = static_cast<size_t>(std::max<Uint16>(have.samples, want.samples)) * kAudioChannels;
    sum_.resize(samples);
    piece_.resize(samples);
    return true;
  }

  void Remove(Stream* stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
  }

  static void SDLCALL Callback(void* userdata, Uint8* bytes, int length) {
    // The byte count becomes frames at 4 bytes each; a negative length counts as 0.
    static_cast<SdlAudioDevice*>(userdata)->Mix(reinterpret_cast<int16_t*>(bytes),
                                                static_cast<size_t>(std::max(length, 0)) / 4);
  }

  void Mix(int16_t* out, size_t frames) {
    const size_t samples = frames * kAudioChannels;
    std::lock_guard<std::mutex> lock(mutex_);
    // Grows when SDL asks for more than was planned; this runs on the audio thread while the lock
    // is held.
    if (sum_.size() < samples) {
      sum_.resize(samples);
      piece_.resize(samples);
    }
    std::fill(sum_.begin(), sum_.begin() + static_cast<ptrdiff_t>(samples), 0);
    for (Stream* s : streams_) {
      if (s->paused_) continue;
      // Cleared for each stream, so a source that writes fewer samples adds silence for the rest.
      std::fill(piece_.begin(), piece_.begin() + static_cast<ptrdiff_t>(samples), int16_t{0});
      s->source_.Render(piece_.data(), frames);
      for (size_t i = 0; i < samples; ++i) sum_[i] += piece_[i];
    }
    // Two streams at 20000 each sum to 40000, which is clamped to 32767 instead of wrapping.
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(std::clamp<int32_t>(sum_[i], -32768, 32767));
  }

  bool initialised_ = false;
  bool failed_ = false;
  SDL_AudioDeviceID device_ = 0;
  std::mutex mutex_;  // guards streams_ and their paused flags against the callback
  std::vector<Stream*> streams_;
  // 32-bit, so adding several 16-bit streams cannot overflow before the clamp.
  std::vector<int32_t> sum_;
  std::vector<int16_t> piece_;
};

}  // namespace

std::unique_ptr<AudioDevice> MakeSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }

}  // namespace qubo::platform
