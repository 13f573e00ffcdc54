/*
 * Builds sound and movie bytes in memory for decoder tests and wraps bytes back up as decoder
 * input. Every FFmpeg fixture follows one order: a MemoryOutput supplies the AVIOContext, each
 * stream is added and its encoder opened before avformat_write_header, frames go through Drain, a
 * nullptr Drain flushes each encoder, then the trailer is written and avio_flush pushes the last
 * buffered bytes into the output. The result is copied out before the MemoryOutput goes away.
 * MemoryInput turns such bytes into a platform::MediaInput, and DecodeAll pulls all remaining
 * samples from an AudioDecoder.
 */
#pragma once
// Sound and movie fixtures made in the test itself: Ogg Vorbis through libvorbisenc, wave
// files by hand, Windows-Media audio in ASF and movies in AVI through FFmpeg's encoders. A
// movie's picture n shows n in binary as eight vertical strips (bit k set: strip k white).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "platform/mediadecode.h"

namespace qubo::testmedia {

using Bytes = std::vector<uint8_t>;

// A stereo test signal: two tones whose loudness changes over time, so that any two nearby
// positions differ.
inline std::vector<int16_t> TestSignal(int frames, int rate = 44100) {
  // Interleaved stereo, so two int16 values per frame.
  std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The envelope swings between 0.1 and 0.5, so peaks stay near 6000 on the left and 4500 on the
    // right, well inside int16; at t = 0 the right channel is about 9000 × 0.3 × sin(0.5) ≈ 1294.
    const double env = 0.3 + 0.2 * std::sin(t * 3.1);
    s[i * 2] = static_cast<int16_t>(12000 * env * std::sin(2 * M_PI * 440 * t));
    s[i * 2 + 1] = static_cast<int16_t>(9000 * env * std::sin(2 * M_PI * 660 * t + 0.5));
  }
  return s;
}

inline Bytes EncodeVorbis(const std::vector<int16_t>& samples, int channels, int rate) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Variable bitrate at quality 0.3; any failure to set up the encoder throws.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) throw std::runtime_error("vorbisenc");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  Bytes out;
  ogg_page og;
  auto put = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  ogg_packet h, hc, hcode;
  // The three header packets are flushed at once, so their pages are complete before the first
  // audio page.
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  while (ogg_stream_flush(&os, &og)) put(og);
  const int frames = static_cast<int>(samples.size()) / channels;
  const int chunk = 1024;
  // Frames go in 1024 at a time; 2500 frames give chunks of 1024, 1024 and 452, then n = -572
  // takes the end-of-stream branch.
  for (int at = 0;; at += chunk) {
    const int n = std::min(chunk, frames - at);
    if (n <= 0) {
      // Writing zero frames marks the end of input, so the encoder can emit its last blocks before
      // the loop breaks.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = samples[(at + i) * channels + c] / 32768.0f;
      vorbis_analysis_wrote(&vd, n);
    }
    // Each ready block is analysed and passed through bitrate management, and every packet it
    // yields is added to the stream; pageout only returns full pages.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) put(og);
      }
    }
    if (n <= 0) break;
  }
  while (ogg_stream_flush(&os, &og)) put(og);
  // The Ogg stream is cleared first, then the block, the DSP state, the comment and the info.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// A 16-bit PCM wave file.
inline Bytes MakeWave(const std::vector<int16_t>& samples, int channels, int rate) {
  Bytes out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  // Sixteen-bit samples, so the data chunk holds two bytes per value.
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after these eight bytes: 4 for "WAVE", 24 for the fmt chunk, 8
  // for the data header, plus the data.
  u32(36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  // Format tag 1 is uncompressed PCM.
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  // Byte rate is rate × channels × 2, so 44100 Hz stereo gives 176400; the next field is the bytes
  // per frame.
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(data);
  const auto* p = reinterpret_cast<const uint8_t*>(samples.data());
  out.insert(out.end(), p, p + data);
  return out;
}

// A seekable in-memory output for FFmpeg's muxers.
class MemoryOutput {
 public:
  // The context has a write callback and a seek callback but no read callback. It keeps this as
  // its opaque pointer, so the object must stay at its address while a muxer writes.
  MemoryOutput() {
    buffer_ = static_cast<uint8_t*>(av_malloc(4096));
    io_ = avio_alloc_context(buffer_, 4096, 1, this, nullptr, &Write, &Seek);
  }
  ~MemoryOutput() {
    // The context's current buffer is freed rather than buffer_, because avio may have swapped in
    // a buffer of its own.
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  AVIOContext* Io() { return io_; }
  Bytes& Data() { return data_; }

 private:
  // Writes land at pos_, growing data_ when they reach past its end. With pos_ 100, size 50 and
  // 120 bytes held, data_ grows to 150 and bytes 100 to 149 are written, which lets a muxer seek
  // back and patch headers.
  static int Write(void* o, uint8_t* buf, int size) {
    auto* self = static_cast<MemoryOutput*>(o);
    if (self->pos_ + size > static_cast<int64_t>(self->data_.size())) self->data_.resize(self->pos_ + size);
    std::memcpy(self->data_.data() + self->pos_, buf, size);
    self->pos_ += size;
    return size;
  }
  // An AVSEEK_SIZE query returns the byte count. Otherwise the force flag is dropped, the offset
  // is taken from the start, the current position or the end, and the new position is returned.
  static int64_t Seek(void* o, int64_t offset, int whence) {
    auto* self = static_cast<MemoryOutput*>(o);
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(self->data_.size());
    whence &= ~AVSEEK_FORCE;
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self->pos_ : static_cast<int64_t>(self->data_.size());
    self->pos_ = base + offset;
    return self->pos_;
  }
  uint8_t* buffer_ = nullptr;
  AVIOContext* io_ = nullptr;
  Bytes data_;
  // The write position may sit below data_.size() after a seek back.
  int64_t pos_ = 0;
};

// An encoder context paired with the muxer stream it feeds; Drain converts between their two time
// bases.
struct EncodeStream {
  AVCodecContext* ctx = nullptr;
  AVStream* st = nullptr;
};

// Sending nullptr starts the encoder's flush. Every packet ready afterwards has its timestamps
// moved from codec to stream time base and is written through the interleaving muxer. A rejected
// frame throws.
inline void Drain(AVFormatContext* fmt, EncodeStream& s, AVFrame* frame) {
  if (avcodec_send_frame(s.ctx, frame) < 0) throw std::runtime_error("encode");
  AVPacket* pkt = av_packet_alloc();
  while (avcodec_receive_packet(s.ctx, pkt) == 0) {
    av_packet_rescale_ts(pkt, s.ctx->time_base, s.st->time_base);
    pkt->stream_index = s.st->index;
    av_interleaved_write_frame(fmt, pkt);
  }
  av_packet_free(&pkt);
}

inline EncodeStream AddAudioStream(AVFormatContext* fmt, const char* codecName, int rate) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
  if (!codec) throw std::runtime_error("no encoder");
  EncodeStream s;
  s.st = avformat_new_stream(fmt, nullptr);
  s.ctx = avcodec_alloc_context3(codec);
  s.ctx->sample_rate = rate;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&s.ctx->ch_layout, &stereo);
  // Uses the encoder's first listed sample format, or packed 16-bit when it lists none.
  s.ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  s.ctx->bit_rate = 128000;
  // A time base of 1/rate makes pts count samples.
  s.ctx->time_base = AVRational{1, rate};
  // Must be set before avcodec_open2 so that the encoder produces global extradata when the
  // container wants it.
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) s.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(s.ctx, codec, nullptr) < 0) throw std::runtime_error("open encoder");
  // Parameters are copied only after opening, so they include what the opened encoder filled in.
  avcodec_parameters_from_context(s.st->codecpar, s.ctx);
  s.st->time_base = s.ctx->time_base;
  return s;
}

// Feeds interleaved stereo 16-bit samples to an audio encoder in its own sample format.
inline void EncodeAudio(AVFormatContext* fmt, EncodeStream& s, const std::vector<int16_t>& samples) {
  const int total = static_cast<int>(samples.size() / 2);
  // Encoders with a fixed frame size get exactly that many samples per frame; the others get 1024.
  const int chunk = s.ctx->frame_size > 0 ? s.ctx->frame_size : 1024;
  AVFrame* f = av_frame_alloc();
  // With 2500 frames and chunk 1024, frames start at 0, 1024 and 2048, the last holding 452.
  for (int at = 0; at < total; at += chunk) {
    const int n = std::min(chunk, total - at);
    f->nb_samples = n;
    f->format = s.ctx->sample_fmt;
    // av_frame_unref at the end of each pass clears format, layout, rate and buffer, so each pass
    // sets them again and reallocates.
    av_channel_layout_copy(&f->ch_layout, &s.ctx->ch_layout);
    f->sample_rate = s.ctx->sample_rate;
    av_frame_get_buffer(f, 0);
    for (int i = 0; i < n; ++i) {
      const int16_t l = samples[(at + i) * 2], r = samples[(at + i) * 2 + 1];
      // Planar float gets one plane per channel; every other sample format is filled as packed
      // interleaved 16-bit.
      if (s.ctx->sample_fmt == AV_SAMPLE_FMT_FLTP) {
        reinterpret_cast<float*>(f->data[0])[i] = l / 32768.0f;
        reinterpret_cast<float*>(f->data[1])[i] = r / 32768.0f;
      } else {
        reinterpret_cast<int16_t*>(f->data[0])[i * 2] = l;
        reinterpret_cast<int16_t*>(f->data[0])[i * 2 + 1] = r;
      }
    }
    // pts is the index of the frame's first sample, matching the 1/rate time base.
    f->pts = at;
    Drain(fmt, s, f);
    av_frame_unref(f);
  }
  av_frame_free(&f);
  Drain(fmt, s, nullptr);
}

inline Bytes EncodeWma(const std::vector<int16_t>& samples) {
  MemoryOutput out;
  AVFormatContext* fmt = nullptr;
  avformat_alloc_output_context2(&fmt, nullptr, "asf", nullptr);
  fmt->pb = out.Io();
  EncodeStream s = AddAudioStream(fmt, "wmav2", 44100);
  if (avformat_write_header(fmt, nullptr) < 0) throw std::runtime_error("asf header");
  EncodeAudio(fmt, s, samples);
  av_write_trailer(fmt);
  // Without this flush, bytes still in the context's buffer would be missing from Data().
  avio_flush(out.Io());
  avcodec_free_context(&s.ctx);
  avformat_free_context(fmt);
  return out.Data();
}

// Sets every pixel of the Y plane in strip k (of eight) to white when bit k of n is set.
inline void PaintNumber(AVFrame* f, int n) {
  // The strip is x × 8 / width: at width 160, columns 0 to 19 are strip 0 and 140 to 159 are strip
  // 7. For n = 5, strips 0 and 2 get luma 235 and the rest get 16.
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) f->data[0][y * f->linesize[0] + x] = ((n >> (x * 8 / f->width)) & 1) ? 235 : 16;
  // Both chroma planes are half width and half height and set to 128, so the picture has no
  // colour.
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < f->height / 2; ++y) std::memset(f->data[p] + y * f->linesize[p], 128, f->width / 2);
}

// Reads the number painted by PaintNumber back from a BGRA picture.
inline int ReadNumber(const uint8_t* bgra, int width, int height) {
  int n = 0;
  for (int k = 0; k < 8; ++k) {
    // Samples the middle column of strip k on the middle row. At width 160 this is x = 10 for k =
    // 0 and x = 150 for k = 7.
    const int x = (2 * k + 1) * width / 16;
    const uint8_t* p = bgra + (static_cast<size_t>(height / 2) * width + x) * 4;
    // Byte 1 of a BGRA pixel is green; 128 splits the bright strips from the dark ones.
    if (p[1] > 128) n |= 1 << k;
  }
  return n;
}

// The defaults give a 160 × 120 MJPEG movie of 50 pictures at 25 per second, two seconds long,
// with a keyframe interval of 12 and no sound.
struct MovieSpec {
  const char* codec = "mjpeg";
  int width = 160, height = 120;
  int fps = 25;
  int frames = 50;
  int gop = 12;
  bool sound = false;
  // Paints picture n (planar YUV 4:2:0); the frame number strips when not given.
  void (*paint)(AVFrame* f, int n) = nullptr;
};

inline Bytes EncodeMovie(const MovieSpec& movie) {
  MemoryOutput out;
  AVFormatContext* fmt = nullptr;
  avformat_alloc_output_context2(&fmt, nullptr, "avi", nullptr);
  fmt->pb = out.Io();
  const AVCodec* codec = avcodec_find_encoder_by_name(movie.codec);
  if (!codec) throw std::runtime_error("no video encoder");
  EncodeStream v;
  v.st = avformat_new_stream(fmt, nullptr);
  v.ctx = avcodec_alloc_context3(codec);
  v.ctx->width = movie.width;
  v.ctx->height = movie.height;
  v.ctx->time_base = AVRational{1, movie.fps};
  v.ctx->framerate = AVRational{movie.fps, 1};
  v.ctx->gop_size = movie.gop;
  // Without B-frames, packets leave the encoder in display order.
  v.ctx->max_b_frames = 0;
  // The mjpeg encoder gets the full-range YUVJ420P format; every other codec gets YUV420P.
  v.ctx->pix_fmt = std::strcmp(movie.codec, "mjpeg") == 0 ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  v.ctx->bit_rate = 2000000;
  if (avcodec_open2(v.ctx, codec, nullptr) < 0) throw std::runtime_error("open video encoder");
  avcodec_parameters_from_context(v.st->codecpar, v.ctx);
  v.st->time_base = v.ctx->time_base;
  EncodeStream a;
  std::vector<int16_t> sound;
  if (movie.sound) {
    a = AddAudioStream(fmt, "pcm_s16le", 44100);
    // One stereo sample frame per 1/44100 s for the movie's length; 50 pictures at 25 per second
    // give 88200.
    sound = TestSignal(44100 * movie.frames / movie.fps);
  }
  if (avformat_write_header(fmt, nullptr) < 0) throw std::runtime_error("avi header");
  AVFrame* f = av_frame_alloc();
  f->format = v.ctx->pix_fmt;
  f->width = movie.width;
  f->height = movie.height;
  for (int i = 0; i < movie.frames; ++i) {
    av_frame_get_buffer(f, 0);
    if (movie.paint != nullptr)
      movie.paint(f, i);
    else
      PaintNumber(f, i);
    f->pts = i;
    Drain(fmt, v, f);
    av_frame_unref(f);
    // av_frame_unref reset these fields, and the next av_frame_get_buffer needs them.
    f->format = v.ctx->pix_fmt;
    f->width = movie.width;
    f->height = movie.height;
  }
  av_frame_free(&f);
  // Video is flushed completely before any audio is encoded.
  Drain(fmt, v, nullptr);
  if (movie.sound) EncodeAudio(fmt, a, sound);
  av_write_trailer(fmt);
  avio_flush(out.Io());
  avcodec_free_context(&v.ctx);
  // a.ctx stays null when the movie has no sound.
  if (a.ctx) avcodec_free_context(&a.ctx);
  avformat_free_context(fmt);
  return out.Data();
}

// A MediaInput over shared bytes.
inline platform::MediaInput MemoryInput(std::shared_ptr<const Bytes> bytes) {
  platform::MediaInput in;
  // Both lambdas hold the shared_ptr, so the bytes live as long as any copy of the input.
  in.size = [bytes] { return static_cast<int64_t>(bytes->size()); };
  in.readAt = [bytes](int64_t pos, void* buf, int64_t n) -> int64_t {
    const int64_t size = static_cast<int64_t>(bytes->size());
    // Positions outside the data and non-positive lengths read nothing.
    if (pos < 0 || pos >= size || n <= 0) return 0;
    // Reads are clipped at the end: with 100 bytes, pos 90 and n 20, 10 bytes are copied.
    n = std::min(n, size - pos);
    std::memcpy(buf, bytes->data() + pos, static_cast<size_t>(n));
    return n;
  };
  return in;
}

// Moves the bytes into shared storage, then defers to the shared overload.
inline platform::MediaInput MemoryInput(Bytes bytes) { return MemoryInput(std::make_shared<const Bytes>(std::move(bytes))); }

// Decodes everything from the current position.
inline std::vector<int16_t> DecodeAll(platform::AudioDecoder& d) {
  std::vector<int16_t> all;
  // Room for 4096 stereo frames, 8192 values.
  std::vector<int16_t> buf(4096 * 2);
  while (true) {
    // Read returns frames, so got × 2 values are kept.
    const size_t got = d.Read(buf.data(), 4096);
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got * 2));
    // A short read ends decoding: 10000 remaining frames come as 4096, 4096 and 1808. An exact
    // multiple of 4096 takes one more call that returns 0.
    if (got < 4096) break;
  }
  return all;
}

}  // namespace qubo::testmedia
