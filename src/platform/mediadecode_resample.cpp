#include "platform/mediadecode_resample.h"

#include <climits>

namespace qubo::platform {

Resampler::Resampler(const AVChannelLayout& layout, AVSampleFormat format, int rate) : format_(format), rate_(rate) {
  if (rate <= 0 || layout.nb_channels <= 0 || layout.nb_channels > 64) throw MediaError("bad sound format");
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&layout_, &layout) < 0)
    av_channel_layout_default(&layout_, layout.nb_channels);
  Open();
}

Resampler::~Resampler() {
  swr_free(&swr_);
  av_channel_layout_uninit(&layout_);
}

void Resampler::Open() {
  swr_free(&swr_);
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, kOutputRate, &layout_, format_, rate_, 0, nullptr) < 0 ||
      !SetExactMatrix() || swr_init(swr_) < 0) {
    swr_free(&swr_);
    throw MediaError("sound format cannot be converted");
  }
}

// Mono goes to both sides and stereo side to side, each at full level: the converter's own
// matrix would put a mono (centre) channel at -3 dB on each side. Other layouts are mixed
// down by the converter's defaults.
bool Resampler::SetExactMatrix() {
  static constexpr double kMono[2] = {1.0, 1.0};            // left, right from the one channel
  static constexpr double kStereo[4] = {1.0, 0.0, 0.0, 1.0};  // left from left, right from right
  switch (layout_.nb_channels) {
    case 1: return swr_set_matrix(swr_, kMono, 1) >= 0;
    case 2: return swr_set_matrix(swr_, kStereo, 2) >= 0;
    default: return true;
  }
}

void Resampler::Reset() {
  // Reinitialising drops the filter history and any buffered samples.
  swr_close(swr_);
  if (swr_init(swr_) < 0) Open();
}

void Resampler::Run(const uint8_t** in, int frames, std::vector<int16_t>& out) {
  const int room = swr_get_out_samples(swr_, frames);
  if (room <= 0) return;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(room) * 2);
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
  const int got = swr_convert(swr_, &dst, room, in, frames);
  out.resize(at + static_cast<size_t>(got > 0 ? got : 0) * 2);
}

void Resampler::Convert(const AVFrame* frame, int skip, std::vector<int16_t>& out) {
  const int frames = frame->nb_samples - skip;
  if (frames <= 0 || skip < 0) return;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  if (channels != layout_.nb_channels || format != format_) return;  // not the stream's format
  const int bytes = av_get_bytes_per_sample(format);
  const uint8_t* planes[64];
  if (av_sample_fmt_is_planar(format)) {
    for (int c = 0; c < channels; ++c) planes[c] = frame->extended_data[c] + static_cast<size_t>(skip) * bytes;
  } else {
    planes[0] = frame->extended_data[0] + static_cast<size_t>(skip) * bytes * channels;
  }
  Run(planes, frames, out);
}

void Resampler::Convert(const uint8_t* interleaved, int frames, std::vector<int16_t>& out) {
  if (frames <= 0) return;
  const uint8_t* planes[1] = {interleaved};
  Run(planes, frames, out);
}

void Resampler::Flush(std::vector<int16_t>& out) { Run(nullptr, 0, out); }

}  // namespace qubo::platform
