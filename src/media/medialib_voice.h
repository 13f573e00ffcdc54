#pragma once
// One playing sound of the media library: a decoder behind an audio source that the audio
// device pulls. Every operation takes the voice's lock; Render runs on the device's thread
// (or on the main thread, for the headless device and for voices without a device stream).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/audio.h"
#include "platform/mediadecode.h"

namespace qubo {

class TMediaVoice : public platform::AudioSource {
 public:
  // onEnd is called (under no lock of the voice) from whichever thread renders the last
  // frame of a sound that does not repeat.
  TMediaVoice(std::unique_ptr<platform::AudioDecoder> decoder, std::function<void()> onEnd);
  ~TMediaVoice() override;
  TMediaVoice(const TMediaVoice&) = delete;
  TMediaVoice& operator=(const TMediaVoice&) = delete;

  // Opens (again) the device stream; without a device the voice is advanced by Idle.
  void Attach(platform::AudioDevice* device);
  void Detach();
  bool HasStream() const { return stream_ != nullptr; }

  void Render(int16_t* out, size_t frames) override;
  // Renders frames into nothing (a voice without a device stream keeps time this way).
  void Idle(size_t frames);

  // Starts or continues; a sound at its end starts again from the beginning.
  void Play();
  void Pause();
  bool IsPlaying();
  bool IsPaused();
  bool IsEnd();

  int64_t LengthFrames();
  int64_t PositionFrames();
  // Moves playback (clamped to 0 ... length). The end flag stays as it is.
  void SetPositionFrames(int64_t frame);
  // Output frames decoded so far (ahead of what was heard by the decoder's block).
  int64_t DecodedFrames();

  bool AutoRepeat();
  void SetAutoRepeat(bool on);
  int64_t RepeatFrame();
  void SetRepeatFrame(int64_t frame);

  // Volume in hundredths of a decibel (0 full, -10000 silent); pan in hundredths of a
  // decibel of attenuation of the other side (negative: right quieter, positive: left).
  int32_t Volume();
  void SetVolume(int32_t v);
  int32_t Pan();
  void SetPan(int32_t p);

 private:
  void UpdateGains();  // lock held
  size_t Produce(int16_t* out, size_t frames, bool& ended);  // lock held

  std::mutex lock_;
  std::unique_ptr<platform::AudioDecoder> decoder_;
  std::function<void()> onEnd_;
  std::unique_ptr<platform::AudioStream> stream_;
  bool playing_ = false, paused_ = false, ended_ = false;
  bool repeat_ = false;
  int64_t repeatFrame_ = 0;
  int64_t heard_ = 0;  // the frame the next Render starts with
  int32_t volume_ = 0, pan_ = 0;
  int32_t gainL_ = 32768, gainR_ = 32768;  // Q15
};

// Milliseconds ↔ output frames at 44100 Hz, rounded to nearest, without overflow for any i64.
int64_t FramesOfMs(int64_t ms);
int64_t MsOfFrames(int64_t frames);

}  // namespace qubo
