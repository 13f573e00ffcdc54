// Ogg Vorbis through vorbisfile, which gives exact lengths and sample-exact seeks.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "platform/mediadecode.h"
#include "platform/mediadecode_resample.h"

namespace qubo::platform {
namespace {

// Source frames decoded before a seek target of resampled sound, to refill the converter.
constexpr int64_t kPreroll = 256;

// Decodes with vorbisfile into raw_, converts each block to 44100 Hz stereo through resampler_
// into pending_, and Read hands frames out of pending_; Seek moves vorbisfile and sets discard_ so
// that converted frames before the target are dropped.
class VorbisDecoder final : public AudioDecoder {
 public:
  explicit VorbisDecoder(MediaInput input) : input_(std::move(input)) {
    if (!input_.size || !input_.readAt) throw MediaError("no input");
    size_ = std::max<int64_t>(0, input_.size());
    // vorbisfile reads the input only through these static callbacks, which get this as their
    // source pointer; there is no close callback.
    const ov_callbacks callbacks{&VorbisDecoder::ReadCb, &VorbisDecoder::SeekCb, nullptr, &VorbisDecoder::TellCb};
    if (ov_open_callbacks(this, &vf_, nullptr, 0, callbacks) != 0) throw MediaError("not Ogg Vorbis data");
    open_ = true;
    const vorbis_info* info = ov_info(&vf_, -1);
    if (!info || info->channels <= 0 || info->rate <= 0 || info->rate > 1000000) {
      ov_clear(&vf_);
      // A constructor that throws runs no destructor, so the stream is cleared here and open_ is
      // reset.
      open_ = false;
      throw MediaError("bad Ogg Vorbis format");
    }
    source_.sampleRate = static_cast<int32_t>(info->rate);
    source_.channels = info->channels;
    MakeResampler(source_);
    const ogg_int64_t total = ov_pcm_total(&vf_, -1);
    // The length is in output frames: 22050 source frames at 22050 Hz give 44100.
    length_ = total > 0 ? ToOutput(total) : 0;
  }
  ~VorbisDecoder() override {
    if (open_) ov_clear(&vf_);
  }

  SourceFormat Source() const override { return source_; }
  int64_t LengthFrames() const override { return length_; }
  int64_t Position() const override { return pos_; }

  size_t Read(int16_t* out, size_t frames) override {
    size_t done = 0;
    while (done < frames) {
      if (pendingAt_ < pending_.size()) {
        // pending_ holds interleaved pairs, so the frames left are half the samples left, at 4
        // bytes a frame.
        const size_t take = std::min(frames - done, (pending_.size() - pendingAt_) / 2);
        std::memcpy(out + done * 2, pending_.data() + pendingAt_, take * 4);
        pendingAt_ += take * 2;
        done += take;
        pos_ += static_cast<int64_t>(take);
        continue;
      }
      // DecodeMore fails at the end of data or on an unusable link, and Read then returns fewer
      // frames than asked.
      if (!DecodeMore()) break;
    }
    return done;
  }

  bool Seek(int64_t frame) override {
    frame = std::clamp<int64_t>(frame, 0, length_);
    int64_t src = frame;
    if (source_.sampleRate != kOutputRate) {
      // Resampled sound: start a little early, on a source frame whose output position is
      // whole, so the converter runs in the same phase as a decode from the start and has
      // its filter filled again by the target; the frames before the target are dropped.
      const int64_t rate = source_.sampleRate;
      // step is the smallest source count that maps to whole output frames. At 48000 Hz the gcd is
      // 300 and step is 160. For target 44100: 48000 - 256 = 47744, rounded down to 47680, whose
      // output position is 43806, so discard_ becomes 294.
      const int64_t step = rate / std::gcd(rate, int64_t{kOutputRate});
      src = std::max<int64_t>(0, frame * rate / kOutputRate - kPreroll) / step * step;
    }
    if (ov_pcm_seek(&vf_, src) != 0) return false;
    // The converter must forget its history, or samples from before the jump would leak into the
    // output.
    resampler_->Reset();
    pending_.clear();
    pendingAt_ = 0;
    ended_ = false;
    discard_ = frame - ToOutput(src);
    pos_ = frame;
    return true;
  }

 private:
  int64_t ToOutput(int64_t sourceFrames) const {
    if (source_.sampleRate == kOutputRate) return sourceFrames;
    // The 128-bit product keeps large frame counts from overflowing.
    return static_cast<int64_t>(static_cast<__int128>(sourceFrames) * kOutputRate / source_.sampleRate);
  }

  void MakeResampler(const SourceFormat& f) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, f.channels);
    // ov_read is asked for signed 16-bit interleaved samples, so the converter takes S16 with the
    // default layout for the channel count.
    resampler_ = std::make_unique<Resampler>(layout, AV_SAMPLE_FMT_S16, f.sampleRate);
    av_channel_layout_uninit(&layout);
    current_ = f;
  }

  bool DecodeMore() {
    pending_.clear();
    pendingAt_ = 0;
    while (pending_.empty()) {
      if (ended_) return false;
      int link = 0;
      // got is in bytes; the arguments ask for little-endian, 2-byte, signed words; link receives
      // the index of the chained stream.
      const long got = ov_read(&vf_, reinterpret_cast<char*>(raw_.data()), static_cast<int>(raw_.size() * 2), 0, 2, 1, &link);
      if (got == OV_HOLE) continue;  // a gap in the data: vorbisfile carries on after it
      if (got <= 0) {
        ended_ = true;
        // The converter's tail is flushed so the last frames are kept, and Discard still trims it
        // when the seek target lies inside it.
        resampler_->Flush(pending_);
        Discard();
        continue;
      }
      const vorbis_info* info = ov_info(&vf_, link);
      if (!info || info->channels <= 0 || info->rate <= 0 || info->rate > 1000000) {
        // An unusable link ends decoding without flushing the converter.
        ended_ = true;
        continue;
      }
      const SourceFormat f{static_cast<int32_t>(info->rate), info->channels};
      if (f.sampleRate != current_.sampleRate || f.channels != current_.channels) {
        // A chained stream may change its format from one link to the next.
        resampler_->Flush(pending_);
        Discard();
        MakeResampler(f);
      }
      // 2 bytes per sample times the channel count gives bytes per frame.
      const int frames = static_cast<int>(got / (2 * f.channels));
      resampler_->Convert(reinterpret_cast<const uint8_t*>(raw_.data()), frames, pending_);
      Discard();
    }
    return true;
  }

  // Drops converted frames that lie before a seek target.
  void Discard() {
    if (discard_ <= 0) return;
    // When a block holds fewer frames than discard_, the rest carries over to the next block;
    // DecodeMore keeps decoding while pending_ is empty.
    const int64_t drop = std::min<int64_t>(discard_, static_cast<int64_t>(pending_.size() / 2));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(drop * 2));
    discard_ -= drop;
  }

  static size_t ReadCb(void* ptr, size_t size, size_t nmemb, void* source) {
    auto* self = static_cast<VorbisDecoder*>(source);
    if (size == 0 || nmemb == 0 || self->pos_in_ >= self->size_) return 0;
    // Each request is capped at about 1 GiB, rounded to whole elements.
    const int64_t want = static_cast<int64_t>(std::min<size_t>(nmemb, (1u << 30) / size) * size);
    const int64_t got = self->input_.readAt(self->pos_in_, ptr, want);
    if (got <= 0) return 0;
    self->pos_in_ += got;
    // Whole elements are reported, as fread does.
    return static_cast<size_t>(got) / size;
  }
  static int SeekCb(void* source, ogg_int64_t offset, int whence) {
    auto* self = static_cast<VorbisDecoder*>(source);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self->pos_in_ : whence == SEEK_END ? self->size_ : -1;
    if (base < 0) return -1;
    // Positions that overflow or fall before the start are refused; positions past the end are
    // accepted, and ReadCb then returns 0.
    if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base + offset < 0)) return -1;
    self->pos_in_ = base + offset;
    return 0;
  }
  static long TellCb(void* source) { return static_cast<long>(static_cast<VorbisDecoder*>(source)->pos_in_); }

  MediaInput input_;
  int64_t size_ = 0;
  int64_t pos_in_ = 0;
  OggVorbis_File vf_{};
  bool open_ = false;
  SourceFormat source_, current_;
  std::unique_ptr<Resampler> resampler_;
  int64_t length_ = 0;
  int64_t pos_ = 0;
  bool ended_ = false;
  int64_t discard_ = 0;  // converted frames still to drop after a seek
  // 4096 samples, that is 8192 bytes, for each ov_read.
  std::vector<int16_t> raw_ = std::vector<int16_t>(4096);
  std::vector<int16_t> pending_;
  // An index in samples, not frames.
  size_t pendingAt_ = 0;
};

}  // namespace

// The constructor throws MediaError when the input is missing or is not usable Ogg Vorbis.
std::unique_ptr<AudioDecoder> OpenVorbisDecoder(MediaInput input) { return std::make_unique<VorbisDecoder>(std::move(input)); }

}  // namespace qubo::platform
