#pragma once
// Codec wrappers for compressed sound and movies. The rest of the player never sees a codec
// library: it hands a decoder a MediaInput (size and positional reads over a stream of its
// own) and receives 44100 Hz 16-bit stereo PCM or 32-bit BGRA frames.
//
// Sound: OpenVorbisDecoder reads Ogg Vorbis (exact lengths, sample-exact seeks);
// OpenFFmpegAudioDecoder reads whatever FFmpeg's demuxers take (wave files, Windows-Media
// audio, the sound track of a movie). Every decoder converts to 44100 Hz 16-bit stereo:
// mono is written on both sides, a 44100 Hz source keeps its samples as they are, any other
// rate is resampled.
//
// Movies: VideoDecoder decodes the picture showing at a given time into a BGRA buffer.
//
// Decoders are not shared between threads: one decoder belongs to one thread at a time.
// Several decoders may read one input at once, since every read names its own position.
// Opening raises MediaError with a plain reason for data no decoder can read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace qubo::platform {

class MediaError : public std::runtime_error {
 public:
  explicit MediaError(const std::string& what) : std::runtime_error(what) {}
};

// The bytes a decoder reads. readAt reads up to count bytes at position and answers how many
// it delivered (0 at or past the end, negative for a failure); it may be called from any
// thread, so it must not depend on a shared stream position.
struct MediaInput {
  std::function<int64_t()> size;
  std::function<int64_t(int64_t position, void* buffer, int64_t count)> readAt;
};

// The stored format of a sound before conversion.
struct SourceFormat {
  int32_t sampleRate = 0;
  int32_t channels = 0;
};

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  virtual SourceFormat Source() const = 0;
  // Length in output frames (44100 per second).
  virtual int64_t LengthFrames() const = 0;
  // Fills up to frames interleaved stereo frames; answers how many were written (fewer only
  // at the end of the data or after a decoding failure).
  virtual size_t Read(int16_t* out, size_t frames) = 0;
  // Moves to output frame frame (clamped to 0 ... length); the next Read starts with the
  // frame a whole decode from the start gives there. False when the data cannot be sought.
  virtual bool Seek(int64_t frame) = 0;
  // The output frame the next Read starts with.
  virtual int64_t Position() const = 0;
};

std::unique_ptr<AudioDecoder> OpenVorbisDecoder(MediaInput input);
std::unique_ptr<AudioDecoder> OpenFFmpegAudioDecoder(MediaInput input);

class VideoDecoder {
 public:
  static std::unique_ptr<VideoDecoder> Open(MediaInput input);
  virtual ~VideoDecoder() = default;

  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Frames per second as the container states it (0 when unknown).
  virtual double FrameRate() const = 0;
  virtual int64_t LengthMs() const = 0;
  virtual bool HasAudio() const = 0;

  // Makes the picture showing at ms current: moving forward decodes on from the current
  // picture, moving backward or far ahead seeks. Answers 1 when another picture became
  // current, 0 when it stayed the same, -1 when there is no picture at ms (before the first
  // call that finds one, past the end, or undecodable data).
  virtual int Advance(int64_t ms) = 0;
  // Writes the current picture into bgra (Height() rows of Width() × 4 bytes, stride bytes
  // apart; alpha 255). False when there is none.
  virtual bool CopyCurrent(uint8_t* bgra, ptrdiff_t stride) = 0;
  // Advance and CopyCurrent; false (buffer untouched) when there is no picture at ms.
  bool FrameAt(int64_t ms, uint8_t* bgra, ptrdiff_t stride) { return Advance(ms) >= 0 && CopyCurrent(bgra, stride); }
  // Presentation time in ms of the current picture (-1 before the first).
  virtual int64_t CurrentFrameMs() const = 0;

  // A decoder for the movie's sound track (a second reader over the same input).
  virtual std::unique_ptr<AudioDecoder> OpenAudio() const = 0;
};

}  // namespace qubo::platform
