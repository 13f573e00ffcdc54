#pragma once
// Sound output as the player sees it: sources that produce 44100 Hz 16-bit stereo frames,
// pulled by streams of an audio device. The real device is SDL2's audio; the headless
// device pulls every open stream in step with the virtual clock and can write what it
// mixes to a WAVE file. A device that cannot open (no sound card) answers no stream, and
// the player stays silent instead of failing.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qubo::platform {

inline constexpr int kAudioRate = 44100;
inline constexpr int kAudioChannels = 2;

// A producer of interleaved 16-bit stereo frames (left, right). Render runs on the audio
// thread of the device (or on the main thread for the headless device) and must fill every
// frame asked for (silence when it has nothing).
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual void Render(int16_t* out, size_t frames) = 0;
};

class AudioStream {
 public:
  virtual ~AudioStream() = default;  // stops pulling before it returns
  virtual void Pause(bool paused) = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Opens a stream that pulls from source (not owned: it must outlive the stream), in
  // blocks of about bufferFrames frames. Null when there is no device.
  virtual std::unique_ptr<AudioStream> OpenStream(AudioSource& source, uint32_t bufferFrames) = 0;
};

}  // namespace qubo::platform
