#pragma once
// Conversion of decoded sound blocks to 44100 Hz 16-bit stereo for the codec wrappers (not
// part of the platform's interface). A source already at 44100 Hz keeps every sample: the
// output has exactly as many frames as the input. Levels are kept: a mono sample is written
// to both sides as it is, a stereo one to its own side.

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "platform/mediadecode.h"

namespace qubo::platform {

inline constexpr int kOutputRate = 44100;

class Resampler {
 public:
  // layout may hold an unspecified order; a default layout of its channel count is used then.
  Resampler(const AVChannelLayout& layout, AVSampleFormat format, int rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends the converted frames of a decoded block (interleaved left, right), leaving out
  // its first skip frames.
  void Convert(const AVFrame* frame, int skip, std::vector<int16_t>& out);
  // The same for interleaved samples in the source layout and format.
  void Convert(const uint8_t* interleaved, int frames, std::vector<int16_t>& out);
  // Appends what the converter still holds at the end of the data.
  void Flush(std::vector<int16_t>& out);
  // Forgets the converter's state (after a seek).
  void Reset();

 private:
  void Open();
  // Gives the converter the channel map of a mono or stereo source (before it is started).
  bool SetExactMatrix();
  void Run(const uint8_t** in, int frames, std::vector<int16_t>& out);

  AVChannelLayout layout_{};
  AVSampleFormat format_;
  int rate_;
  SwrContext* swr_ = nullptr;
};

}  // namespace qubo::platform
