/*
 * Plays one sound through a decoder, with every read of the decoder made under the voice's lock.
 * Render is driven by the device stream or, without one, by Idle. It lets Produce fill what it
 * can, applies the Q15 per-channel gains, zero-fills the rest and calls onEnd only after the lock
 * is released. Produce handles the end of the data: it either seeks back to the repeat frame or
 * marks the voice ended. Setters clamp their input and recompute the gains under the same lock.
 */
#include "media/medialib_voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qubo {

namespace {

// Frames per device buffer asked of OpenStream.
constexpr uint32_t kVoiceBufferFrames = 2048;

// 10^(hundredths of a decibel / 2000) as a Q15 factor; 0 dB is 32768.
int32_t GainOf(int32_t hundredthsDb) {
  // Example: -600 gives 32768 × 10^-0.3 ≈ 16423, about half amplitude; any boost clamps to unity.
  if (hundredthsDb >= 0) return 32768;
  if (hundredthsDb <= -10000) return 0;
  return static_cast<int32_t>(std::lround(32768.0 * std::pow(10.0, hundredthsDb / 2000.0)));
}

}  // namespace

int64_t FramesOfMs(int64_t ms) {
  if (ms <= 0) return 0;
  // ms × 44100 would overflow past this bound, so the result saturates instead.
  if (ms > INT64_MAX / 44100) return INT64_MAX / 1000;
  // Adds half the divisor to round to nearest: 1 ms → (44100 + 500) / 1000 = 44 frames, 1000 ms →
  // 44100.
  return (ms * 44100 + 500) / 1000;
}

int64_t MsOfFrames(int64_t frames) {
  if (frames <= 0) return 0;
  // Same saturation guard for frames × 1000; 44100 frames → 1000 ms.
  if (frames > INT64_MAX / 1000) return INT64_MAX / 44100;
  return (frames * 1000 + 22050) / 44100;
}

TMediaVoice::TMediaVoice(std::unique_ptr<platform::AudioDecoder> decoder, std::function<void()> onEnd)
    : decoder_(std::move(decoder)), onEnd_(std::move(onEnd)) {}

TMediaVoice::~TMediaVoice() { Detach(); }

void TMediaVoice::Attach(platform::AudioDevice* device) {
  // The old stream must stop pulling before a new one exists.
  Detach();
  // The stream pulls from another thread at once; it must not be made under our lock.
  auto s = device ? device->OpenStream(*this, kVoiceBufferFrames) : nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  stream_ = std::move(s);
}

void TMediaVoice::Detach() {
  // The stream is moved out under the lock but destroyed outside it: its teardown waits for a pull
  // in progress, and that pull may be in Render waiting for lock_.
  std::unique_ptr<platform::AudioStream> s;
  {
    std::lock_guard<std::mutex> hold(lock_);
    s = std::move(stream_);
  }
  s.reset();  // stops pulling before it returns
}

size_t TMediaVoice::Produce(int16_t* out, size_t frames, bool& ended) {
  size_t done = 0;
  int emptyRestarts = 0;
  // Stops early on pause or end; Render zero-fills whatever is left.
  while (done < frames && playing_ && !paused_ && !ended_) {
    const size_t got = decoder_->Read(out + done * 2, frames - done);
    done += got;
    if (done == frames) break;
    // The decoder has nothing more: the sound is over, or it starts again.
    if (repeat_ && emptyRestarts < 2) {
      const int64_t len = decoder_->LengthFrames();
      // A repeat frame past the length falls back to the start; a failed seek to it retries at 0.
      const int64_t back = repeatFrame_ < len ? repeatFrame_ : 0;
      if (!decoder_->Seek(back) && back != 0) decoder_->Seek(0);
      // Counts consecutive restarts that read nothing, so a decoder that never yields data ends
      // after two tries instead of spinning forever.
      emptyRestarts = got == 0 ? emptyRestarts + 1 : 0;
      continue;
    }
    ended_ = true;
    playing_ = false;
    ended = true;
  }
  // Keeps the reported position in step with what was actually rendered.
  heard_ = decoder_->Position();
  return done;
}

void TMediaVoice::Render(int16_t* out, size_t frames) {
  bool ended = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t done = Produce(out, frames, ended);
    // Example: sample 20000 at gain 16423 becomes (20000 × 16423) >> 15 = 10023; at unity both
    // channels skip the loop.
    if (gainL_ != 32768 || gainR_ != 32768) {
      for (size_t i = 0; i < done; ++i) {
        out[i * 2] = static_cast<int16_t>((int32_t{out[i * 2]} * gainL_) >> 15);
        out[i * 2 + 1] = static_cast<int16_t>((int32_t{out[i * 2 + 1]} * gainR_) >> 15);
      }
    }
    std::memset(out + done * 2, 0, (frames - done) * 2 * sizeof(int16_t));
  }
  if (ended && onEnd_) onEnd_();
}

// Rendered samples are discarded, but the decoder still advances and end or repeat handling still
// runs. Chunks are at most 4096 frames, so the scratch buffer stays small.
void TMediaVoice::Idle(size_t frames) {
  static thread_local std::vector<int16_t> scratch;
  while (frames > 0) {
    const size_t n = std::min<size_t>(frames, 4096);
    scratch.resize(n * 2);
    Render(scratch.data(), n);
    frames -= n;
  }
}

void TMediaVoice::Play() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only a known length counts as reaching the end.
    if (ended_ || (decoder_->Position() >= decoder_->LengthFrames() && decoder_->LengthFrames() > 0)) {
      ended_ = false;
      // An ended voice whose position was moved back before the end resumes from there rather than
      // from 0.
      if (decoder_->Position() >= decoder_->LengthFrames()) decoder_->Seek(0);
      heard_ = decoder_->Position();
    }
    playing_ = true;
    paused_ = false;
  }
  // Not under the voice's lock: the device takes its own lock to resume the stream, and its
  // callback holds that lock while it renders this voice, which takes the voice's lock.
  if (stream_) stream_->Pause(false);
}

void TMediaVoice::Pause() {
  std::lock_guard<std::mutex> hold(lock_);
  // The stream keeps pulling while paused; Produce returns nothing, so Render outputs silence.
  if (playing_) paused_ = true;
}

bool TMediaVoice::IsPlaying() {
  std::lock_guard<std::mutex> hold(lock_);
  return playing_ && !paused_ && !ended_;
}

bool TMediaVoice::IsPaused() {
  std::lock_guard<std::mutex> hold(lock_);
  return paused_;
}

bool TMediaVoice::IsEnd() {
  std::lock_guard<std::mutex> hold(lock_);
  return ended_;
}

int64_t TMediaVoice::LengthFrames() {
  std::lock_guard<std::mutex> hold(lock_);
  return decoder_->LengthFrames();
}

int64_t TMediaVoice::PositionFrames() {
  std::lock_guard<std::mutex> hold(lock_);
  return heard_;
}

void TMediaVoice::SetPositionFrames(int64_t frame) {
  std::lock_guard<std::mutex> hold(lock_);
  // A decoder that does not know its length clamps for itself.
  const int64_t len = decoder_->LengthFrames();
  frame = len > 0 ? std::clamp<int64_t>(frame, 0, len) : std::max<int64_t>(0, frame);
  decoder_->Seek(frame);
  // Uses the position the decoder reports after the seek, not the requested frame.
  heard_ = decoder_->Position();
}

int64_t TMediaVoice::DecodedFrames() {
  std::lock_guard<std::mutex> hold(lock_);
  return decoder_->Position();
}

bool TMediaVoice::AutoRepeat() {
  std::lock_guard<std::mutex> hold(lock_);
  return repeat_;
}

void TMediaVoice::SetAutoRepeat(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  repeat_ = on;
}

int64_t TMediaVoice::RepeatFrame() {
  std::lock_guard<std::mutex> hold(lock_);
  return repeatFrame_;
}

void TMediaVoice::SetRepeatFrame(int64_t frame) {
  std::lock_guard<std::mutex> hold(lock_);
  // Values past the length are accepted here and fall back to 0 at restart.
  repeatFrame_ = std::max<int64_t>(0, frame);
}

int32_t TMediaVoice::Volume() {
  std::lock_guard<std::mutex> hold(lock_);
  return volume_;
}

void TMediaVoice::SetVolume(int32_t v) {
  std::lock_guard<std::mutex> hold(lock_);
  volume_ = std::clamp<int32_t>(v, -10000, 0);
  UpdateGains();
}

int32_t TMediaVoice::Pan() {
  std::lock_guard<std::mutex> hold(lock_);
  return pan_;
}

void TMediaVoice::SetPan(int32_t p) {
  std::lock_guard<std::mutex> hold(lock_);
  pan_ = std::clamp<int32_t>(p, -10000, 10000);
  UpdateGains();
}

void TMediaVoice::UpdateGains() {
  // Attenuations add in decibels; the sum is clamped at silence.
  const int32_t left = volume_ - std::max<int32_t>(0, pan_);
  const int32_t right = volume_ + std::min<int32_t>(0, pan_);
  gainL_ = GainOf(left);
  gainR_ = GainOf(right);
}

}  // namespace qubo
