// FFmpeg side of the codec wrappers: custom I/O over a MediaInput, the sound decoder (wave
// files, Windows-Media audio, sound tracks) and the movie decoder.

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/mediadecode.h"
#include "platform/mediadecode_resample.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace qubo::platform {
namespace {

constexpr int kIoBufferSize = 32768;
constexpr AVRational kOutRate{1, kOutputRate};

// An opened container over a MediaInput: the AVIOContext keeps its own position and reads
// through the input's positional reads.
class Container {
 public:
  explicit Container(MediaInput input) : input_(std::move(input)) {
    // Damaged game data is answered by our own errors; the library's console chatter about
    // it would only be noise.
    static const bool quiet = (av_log_set_level(AV_LOG_FATAL), true);
    (void)quiet;
    if (!input_.size || !input_.readAt) throw MediaError("no input");
    size_ = std::max<int64_t>(0, input_.size());
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) throw MediaError("out of memory");
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &Container::ReadPacket, nullptr, &Container::SeekTo);
    if (!io_) {
      av_free(buffer);
      throw MediaError("out of memory");
    }
    fmt_ = avformat_alloc_context();
    if (!fmt_) {
      Release();
      throw MediaError("out of memory");
    }
    fmt_->pb = io_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&fmt_, nullptr, nullptr, nullptr) < 0) {
      fmt_ = nullptr;  // freed by avformat_open_input
      Release();
      throw MediaError("unrecognised media data");
    }
    if (avformat_find_stream_info(fmt_, nullptr) < 0) {
      Release();
      throw MediaError("unreadable media data");
    }
  }
  ~Container() { Release(); }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  AVFormatContext* Fmt() const { return fmt_; }
  const MediaInput& Input() const { return input_; }

 private:
  static int ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<Container*>(opaque);
    if (size <= 0 || self->pos_ >= self->size_) return AVERROR_EOF;
    const int64_t got = self->input_.readAt(self->pos_, buf, size);
    if (got <= 0) return got == 0 ? AVERROR_EOF : AVERROR(EIO);
    self->pos_ += got;
    return static_cast<int>(std::min<int64_t>(got, size));
  }
  static int64_t SeekTo(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<Container*>(opaque);
    if (whence & AVSEEK_SIZE) return self->size_;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = self->pos_; break;
      case SEEK_END: base = self->size_; break;
      default: return -1;
    }
    if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset)) return -1;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    self->pos_ = target;
    return target;
  }
  void Release() {
    if (fmt_) avformat_close_input(&fmt_);
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }

  MediaInput input_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* fmt_ = nullptr;
};

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

CodecPtr OpenCodec(AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) throw MediaError("no decoder for the stored codec");
  CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) throw MediaError("out of memory");
  if (avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) throw MediaError("bad codec parameters");
  ctx->pkt_timebase = stream->time_base;
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) throw MediaError("decoder refused the stream");
  return ctx;
}

// Duration of a stream in its time base, or from the container; 0 when unknown.
int64_t StreamDuration(AVFormatContext* fmt, AVStream* s) {
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return s->duration;
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
    return av_rescale_q(fmt->duration, AVRational{1, AV_TIME_BASE}, s->time_base);
  return 0;
}

int64_t StartTime(AVStream* s) { return s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time; }

// ---- sound ----

class FFmpegAudioDecoder final : public AudioDecoder {
 public:
  explicit FFmpegAudioDecoder(MediaInput input) : box_(std::move(input)) {
    AVFormatContext* fmt = box_.Fmt();
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) throw MediaError("no sound in the data");
    stream_ = fmt->streams[index];
    codec_ = OpenCodec(stream_);
    if (codec_->sample_rate <= 0 || codec_->ch_layout.nb_channels <= 0) throw MediaError("bad sound format");
    source_.sampleRate = codec_->sample_rate;
    source_.channels = codec_->ch_layout.nb_channels;
    resampler_ = std::make_unique<Resampler>(codec_->ch_layout, codec_->sample_fmt, codec_->sample_rate);
    const int64_t d = StreamDuration(fmt, stream_);
    length_ = d > 0 ? std::max<int64_t>(0, av_rescale_q(d, stream_->time_base, kOutRate)) : 0;
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) throw MediaError("out of memory");
    // The first block fixes the clock's origin before any seek can need it.
    DecodeMore();
  }

  SourceFormat Source() const override { return source_; }
  int64_t LengthFrames() const override { return length_; }
  int64_t Position() const override { return pos_; }

  size_t Read(int16_t* out, size_t frames) override {
    size_t done = 0;
    while (done < frames) {
      if (pendingAt_ < pending_.size()) {
        const size_t take = std::min(frames - done, (pending_.size() - pendingAt_) / 2);
        std::memcpy(out + done * 2, pending_.data() + pendingAt_, take * 4);
        pendingAt_ += take * 2;
        done += take;
        pos_ += static_cast<int64_t>(take);
        continue;
      }
      if (!DecodeMore()) break;
    }
    // At the natural end the length is known exactly: what the container stated included
    // the codec's padding, or was missing.
    if (done < frames && naturalEnd_ && pendingAt_ >= pending_.size()) length_ = pos_;
    return done;
  }

  bool Seek(int64_t frame) override {
    frame = std::clamp<int64_t>(frame, 0, std::max(length_, pos_));
    // Land a little early: codecs with overlapping blocks need the block before the target
    // to rebuild it exactly; the surplus is decoded and dropped.
    const int64_t margin = kOutputRate / 2;
    const int64_t ts = (originKnown_ ? originPts_ : StartTime(stream_)) +
                       av_rescale_q_rnd(std::max<int64_t>(0, frame - margin), kOutRate, stream_->time_base, AV_ROUND_DOWN);
    if (av_seek_frame(box_.Fmt(), stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(box_.Fmt(), stream_->index, StartTime(stream_), AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    avcodec_flush_buffers(codec_.get());
    resampler_->Reset();
    pending_.clear();
    pendingAt_ = 0;
    ended_ = drained_ = naturalEnd_ = damaged_ = false;
    clockKnown_ = false;
    retried_ = false;
    discardUntil_ = frame;
    pos_ = frame;
    return true;
  }

 private:
  // Decodes the next block into pending_ (after dropping what lies before a seek target).
  // False at the end of the data.
  bool DecodeMore() {
    pending_.clear();
    pendingAt_ = 0;
    while (pending_.empty()) {
      if (drained_) return false;
      const int r = avcodec_receive_frame(codec_.get(), frame_.get());
      if (r == 0) {
        Accept(frame_.get());
        av_frame_unref(frame_.get());
        continue;
      }
      if (r == AVERROR_EOF) {
        drained_ = true;
        naturalEnd_ = !damaged_;
        resampler_->Flush(pending_);
        Trim(0);
        ended_ = true;
        continue;
      }
      if (r != AVERROR(EAGAIN)) {
        drained_ = ended_ = true;
        return !pending_.empty();
      }
      if (ended_) {
        avcodec_send_packet(codec_.get(), nullptr);
        continue;
      }
      const int rr = av_read_frame(box_.Fmt(), packet_.get());
      if (rr < 0) {
        ended_ = true;
        damaged_ = rr != AVERROR_EOF;
        avcodec_send_packet(codec_.get(), nullptr);
        continue;
      }
      if (packet_->stream_index == stream_->index) {
        // A damaged packet is skipped; the decoder resynchronises on the next one.
        avcodec_send_packet(codec_.get(), packet_.get());
      }
      av_packet_unref(packet_.get());
    }
    return true;
  }

  void Accept(AVFrame* f) {
    const int64_t pts = f->best_effort_timestamp;
    if (!originKnown_) {
      // Output frame 0 is the first block a decode from the start gives; codecs that prime
      // themselves drop blocks before it, so its time stamp is the origin of the clock.
      originPts_ = pts == AV_NOPTS_VALUE ? StartTime(stream_) : pts;
      originKnown_ = true;
    }
    if (!clockKnown_) {
      // The first block after a seek fixes the output clock from its time stamp, counted in
      // source frames. Containers that stamp in coarser units than samples (milliseconds,
      // say) are off by a fraction of a unit; blocks of one fixed size lie on whole
      // multiples of it, so the count snaps to the nearest multiple.
      const int64_t rate = source_.sampleRate;
      int64_t src = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts - originPts_, stream_->time_base, AVRational{1, source_.sampleRate});
      const bool coarse = stream_->time_base.num > 0 && int64_t{stream_->time_base.den} < rate * stream_->time_base.num;
      if (coarse && f->nb_samples > 0 && src > 0) src = (src + f->nb_samples / 2) / f->nb_samples * f->nb_samples;
      src = std::max<int64_t>(0, src);
      // Resampled sound: the converter starts on a source frame whose output position is
      // whole, so it runs in the same phase as a decode from the start.
      const int64_t step = rate / std::gcd(rate, int64_t{kOutputRate});
      skipSource_ = (step - src % step) % step;
      clock_ = (src + skipSource_) * kOutputRate / rate;
      clockKnown_ = true;
      if (discardUntil_ >= 0 && clock_ > discardUntil_ && !retried_) {
        // The container's seek landed past the target: go back to the very start instead.
        retried_ = true;
        if (av_seek_frame(box_.Fmt(), stream_->index, originPts_, AVSEEK_FLAG_BACKWARD) >= 0) {
          avcodec_flush_buffers(codec_.get());
          resampler_->Reset();
          clockKnown_ = false;
          ended_ = false;
          return;
        }
      }
    }
    int offset = 0;
    if (skipSource_ > 0) {
      if (skipSource_ >= f->nb_samples) {
        skipSource_ -= f->nb_samples;
        return;
      }
      offset = static_cast<int>(skipSource_);
      skipSource_ = 0;
    }
    const size_t before = pending_.size();
    resampler_->Convert(f, offset, pending_);
    Trim(before);
  }

  // Advances the output clock over the frames appended since before and drops those that
  // lie before the seek target.
  void Trim(size_t before) {
    const int64_t added = static_cast<int64_t>((pending_.size() - before) / 2);
    const int64_t start = clock_;
    clock_ += added;
    if (discardUntil_ > start) {
      const int64_t drop = std::min(added, discardUntil_ - start);
      pending_.erase(pending_.begin() + static_cast<ptrdiff_t>(before),
                     pending_.begin() + static_cast<ptrdiff_t>(before + static_cast<size_t>(drop) * 2));
      if (start + drop >= discardUntil_) discardUntil_ = -1;
    }
  }

  Container box_;
  AVStream* stream_ = nullptr;
  CodecPtr codec_;
  PacketPtr packet_;
  FramePtr frame_;
  std::unique_ptr<Resampler> resampler_;
  SourceFormat source_;
  int64_t length_ = 0;
  int64_t pos_ = 0;
  int64_t clock_ = 0;
  bool clockKnown_ = true;  // a fresh decoder starts at 0
  bool originKnown_ = false;
  bool retried_ = false;  // the current seek already fell back to the start
  int64_t skipSource_ = 0;  // source frames to leave out before converting, after a seek
  int64_t originPts_ = 0;
  int64_t discardUntil_ = -1;
  bool ended_ = false, drained_ = false;
  bool naturalEnd_ = false;  // the decoder drained after reading the data to its end
  bool damaged_ = false;     // the data stopped on a read failure
  std::vector<int16_t> pending_;
  size_t pendingAt_ = 0;
};

// ---- movies ----

class FFmpegVideoDecoder final : public VideoDecoder {
 public:
  explicit FFmpegVideoDecoder(MediaInput input) : input_(input), box_(std::move(input)) {
    AVFormatContext* fmt = box_.Fmt();
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) throw MediaError("no picture in the data");
    stream_ = fmt->streams[index];
    codec_ = OpenCodec(stream_);
    width_ = codec_->width;
    height_ = codec_->height;
    // Pictures are kept whole several times over: sizes beyond any screen are refused.
    if (width_ <= 0 || height_ <= 0 || width_ > 4096 || height_ > 4096 || int64_t{width_} * height_ > 4096 * 2304)
      throw MediaError("bad picture size");
    const AVRational r = stream_->avg_frame_rate.num > 0 ? stream_->avg_frame_rate : stream_->r_frame_rate;
    rate_ = r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
    const int64_t d = StreamDuration(fmt, stream_);
    lengthMs_ = d > 0 ? av_rescale_q(d, stream_->time_base, AVRational{1, 1000}) : 0;
    hasAudio_ = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    packet_.reset(av_packet_alloc());
    cur_.reset(av_frame_alloc());
    next_.reset(av_frame_alloc());
    if (!packet_ || !cur_ || !next_) throw MediaError("out of memory");
  }
  ~FFmpegVideoDecoder() override { sws_freeContext(sws_); }

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  double FrameRate() const override { return rate_; }
  int64_t LengthMs() const override { return lengthMs_; }
  bool HasAudio() const override { return hasAudio_; }
  int64_t CurrentFrameMs() const override { return haveCur_ ? curMs_ : -1; }

  std::unique_ptr<AudioDecoder> OpenAudio() const override {
    if (!hasAudio_) return nullptr;
    return OpenFFmpegAudioDecoder(input_);
  }

  int Advance(int64_t ms) override {
    if (ms < 0 || (lengthMs_ > 0 && ms >= lengthMs_)) return -1;
    // Going back seeks, unless the current picture is already the first one a seek reaches.
    const bool back = haveCur_ && ms < curMs_ && !(curMs_ == landedMs_ && landedFor_ <= ms);
    const bool farAhead = haveCur_ ? ms > curMs_ + kSeekAheadMs : (failed_ || ms > kSeekAheadMs);
    bool changed = false;
    if (back || farAhead) {
      Restart(ms);
      changed = true;
    }
    while (true) {
      if (!haveNext_ && !NextPicture()) break;
      if (haveCur_ && nextMs_ > ms) break;
      std::swap(cur_, next_);
      if (!haveCur_) landedMs_ = nextMs_;
      curMs_ = nextMs_;
      haveCur_ = true;
      haveNext_ = false;
      changed = true;
    }
    if (!haveCur_) return -1;
    return changed ? 1 : 0;
  }

  bool CopyCurrent(uint8_t* bgra, ptrdiff_t stride) override {
    if (!haveCur_ || !bgra) return false;
    sws_ = sws_getCachedContext(sws_, cur_->width, cur_->height, static_cast<AVPixelFormat>(cur_->format), width_,
                                height_, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    uint8_t* dst[4] = {bgra, nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
    sws_scale(sws_, cur_->data, cur_->linesize, 0, cur_->height, dst, dstStride);
    // A converter either writes opaque alpha everywhere or leaves it alone: fill it only then.
    if (bgra[3] == 255) return true;
    for (int32_t y = 0; y < height_; ++y) {
      uint8_t* p = bgra + y * stride;
      for (int32_t x = 0; x < width_; ++x) p[x * 4 + 3] = 255;
    }
    return true;
  }

 private:
  static constexpr int64_t kSeekAheadMs = 2000;

  void Restart(int64_t ms) {
    const int64_t ts = StartTime(stream_) + av_rescale_q_rnd(ms, AVRational{1, 1000}, stream_->time_base, AV_ROUND_DOWN);
    if (av_seek_frame(box_.Fmt(), stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0)
      av_seek_frame(box_.Fmt(), stream_->index, StartTime(stream_), AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec_.get());
    haveCur_ = haveNext_ = false;
    ended_ = drained_ = failed_ = false;
    landedFor_ = ms;
  }

  // Decodes the next picture into next_. False at the end.
  bool NextPicture() {
    while (true) {
      if (drained_) return false;
      const int r = avcodec_receive_frame(codec_.get(), next_.get());
      if (r == 0) {
        if (next_->width != width_ || next_->height != height_) {
          av_frame_unref(next_.get());
          continue;  // a picture of another size cannot go into the caller's buffer
        }
        const int64_t pts = next_->best_effort_timestamp;
        nextMs_ = pts == AV_NOPTS_VALUE ? (haveCur_ ? curMs_ + 1 : 0)
                                        : av_rescale_q(pts - StartTime(stream_), stream_->time_base, AVRational{1, 1000});
        haveNext_ = true;
        return true;
      }
      if (r == AVERROR_EOF) {
        drained_ = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        drained_ = failed_ = true;
        return false;
      }
      if (ended_) {
        avcodec_send_packet(codec_.get(), nullptr);
        continue;
      }
      if (av_read_frame(box_.Fmt(), packet_.get()) < 0) {
        ended_ = true;
        avcodec_send_packet(codec_.get(), nullptr);
        continue;
      }
      if (packet_->stream_index == stream_->index) avcodec_send_packet(codec_.get(), packet_.get());
      av_packet_unref(packet_.get());
    }
  }

  MediaInput input_;
  Container box_;
  AVStream* stream_ = nullptr;
  CodecPtr codec_;
  PacketPtr packet_;
  FramePtr cur_, next_;
  SwsContext* sws_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  double rate_ = 0;
  int64_t lengthMs_ = 0;
  bool hasAudio_ = false;
  bool haveCur_ = false, haveNext_ = false;
  int64_t curMs_ = 0, nextMs_ = 0;
  int64_t landedMs_ = 0, landedFor_ = 0;  // first picture after the last open or seek, and its target
  bool ended_ = false, drained_ = false, failed_ = false;
};

}  // namespace

std::unique_ptr<AudioDecoder> OpenFFmpegAudioDecoder(MediaInput input) {
  return std::make_unique<FFmpegAudioDecoder>(std::move(input));
}

std::unique_ptr<VideoDecoder> VideoDecoder::Open(MediaInput input) {
  return std::make_unique<FFmpegVideoDecoder>(std::move(input));
}

}  // namespace qubo::platform
