#pragma once
// The media library: movies, Windows-Media-class audio, Ogg Vorbis and wave sounds, and
// decoder streams over Ogg and wave data, offered as the function families the media
// managers call. Add calls answer 32-bit handles (0 = failure); every other call names its
// handle and answers 0, false or nothing for an unknown one.
//
// Sounds are audio sources pulled by the audio device (each playing sound one stream; a
// machine without sound keeps them in time by the clock instead, so ends still come).
// Movies follow the clock while they play; with the decoding thread on, pictures are
// decoded on a worker per movie and handed back through a queue that Update drains, with it
// off (headless runs) Update decodes in place, so a run is the same every time.
//
// The library reads game data only through the streams it is given (positional reads, see
// InputOf), from the device's thread and its movie workers; the caller keeps each stream
// alive until the handle reading it is deleted. Ends of sounds and movies are queued as
// events and handed out by the ProcessEvent calls, once per tick. Everything else runs on
// the main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/medialib_voice.h"
#include "platform/audio.h"
#include "platform/mediadecode.h"
#include "platform/platform.h"
#include "support/geometry.h"
#include "support/stream.h"

namespace qubo {

// Positional reads over a stream: range streams read at their own positions; any other
// stream is read under one process-wide lock around its seek and read.
platform::MediaInput InputOf(TStream& stream);

enum class MediaFamily { Wmp, Ogg, Video };

struct MediaEvent {
  MediaFamily family;
  uint32_t handle;
  friend bool operator==(const MediaEvent&, const MediaEvent&) = default;
};

// The wave format of decoded sound (always 44100 Hz 16-bit stereo PCM here).
struct TWaveFormat {
  uint16_t formatTag = 1;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 176400;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;
};

// The latest picture of a movie: 32-bit BGRA rows, stride bytes apart.
struct TMovieFrame {
  int32_t width = 0, height = 0;
  int32_t stride = 0;
  std::vector<uint8_t> pixels;
  int64_t timeMs = -1;  // presentation time; -1 before the first picture
};

class TQuboMediaLib {
 public:
  struct Options {
    bool videoThreads = true;  // decode movies on workers (off: in Update, deterministic)
  };
  // device may be null (no sound); the clock must outlive the library.
  TQuboMediaLib(platform::AudioDevice* device, platform::Clock& clock, Options options);
  TQuboMediaLib(platform::AudioDevice* device, platform::Clock& clock) : TQuboMediaLib(device, clock, Options{}) {}
  ~TQuboMediaLib();
  TQuboMediaLib(const TQuboMediaLib&) = delete;
  TQuboMediaLib& operator=(const TQuboMediaLib&) = delete;

  // ---- Ogg and wave sounds (isOgg false: wave data) ----
  uint32_t quboOggmanAdd(TStream& stream, bool isOgg);
  void quboOggmanDel(uint32_t h);
  // The end events of Ogg sounds since the last call; voices without a device advance here.
  std::vector<MediaEvent> quboOggmanProcessEvent();
  // Reopens every sound's device stream (after the device was lost and restored).
  void quboOggmanRestore();
  int32_t quboOggmanGetCount() const { return static_cast<int32_t>(ogg_.size()); }
  // Kept for the callers: sounds always decode on the device's pulls.
  void quboOggmanSetUseThread(bool on) { useThread_ = on; }
  // Keeps device-less voices in time (also done by ProcessEvent).
  void quboOggmanUpdate() { IdleVoices(); }

  bool quboOggPlay(uint32_t h);
  bool quboOggPause(uint32_t h);
  int32_t quboOggGetLen(uint32_t h);
  int32_t quboOggGetPosition(uint32_t h);
  void quboOggSetPosition(uint32_t h, int32_t ms);
  int32_t quboOggGetBuffPos(uint32_t h);
  int32_t quboOggGetBuffSize(uint32_t h);
  int32_t quboOggGetWritePos(uint32_t h);
  int32_t quboOggGetPan(uint32_t h);
  void quboOggSetPan(uint32_t h, int32_t pan);
  int32_t quboOggGetVol(uint32_t h);
  void quboOggSetVol(uint32_t h, int32_t vol);
  bool quboOggGetAutoRepeat(uint32_t h);
  void quboOggSetAutoRepeat(uint32_t h, bool on);
  int32_t quboOggGetRepeatPos(uint32_t h);
  void quboOggSetRepeatPos(uint32_t h, int32_t ms);
  bool quboOggIsEnd(uint32_t h);
  bool quboOggIsPaused(uint32_t h);
  bool quboOggIsPlaying(uint32_t h);

  // ---- Windows-Media-class sounds, from a copy of the whole file ----
  uint32_t quboWmpmanAdd(const void* data, int64_t size);
  void quboWmpmanDel(uint32_t h);
  std::vector<MediaEvent> quboWmpmanProcessEvent();
  void quboWmpmanRestore();

  bool quboWmpPlay(uint32_t h);
  bool quboWmpPause(uint32_t h);
  int32_t quboWmpGetLen(uint32_t h);
  int32_t quboWmpGetPosition(uint32_t h);
  void quboWmpSetPosition(uint32_t h, int32_t ms);
  int32_t quboWmpGetBuffPos(uint32_t h);
  int32_t quboWmpGetBuffSize(uint32_t h);
  int32_t quboWmpGetWritePos(uint32_t h);
  int32_t quboWmpGetPan(uint32_t h);
  void quboWmpSetPan(uint32_t h, int32_t pan);
  int32_t quboWmpGetVol(uint32_t h);
  void quboWmpSetVol(uint32_t h, int32_t vol);
  bool quboWmpGetAutoRepeat(uint32_t h);
  void quboWmpSetAutoRepeat(uint32_t h, bool on);
  bool quboWmpIsEnd(uint32_t h);
  bool quboWmpIsPaused(uint32_t h);
  bool quboWmpIsPlaying(uint32_t h);

  // ---- decoder streams: the decoded PCM of Ogg or wave data as bytes ----
  uint32_t quboOggStrmanAdd(TStream& stream, bool isOgg);
  void quboOggStrmanDel(uint32_t h);
  int64_t quboOggStrGetSize(uint32_t h);                    // bytes of decoded PCM
  int64_t quboOggStrRead(uint32_t h, void* buffer, int64_t n);  // bytes delivered
  int64_t quboOggStrGetPos(uint32_t h);
  int64_t quboOggStrSetPos(uint32_t h, int64_t pos);  // clamped, whole frames; the new position
  int32_t quboOggStrGetLen(uint32_t h);               // ms
  bool quboOggStrGetFormat(uint32_t h, TWaveFormat& format);

  // ---- movies ----
  // path names the movie in messages only; the pictures come from stream.
  uint32_t quboVidmanAdd(const std::string& path, TStream& stream, bool captured);
  void quboVidmanDel(uint32_t h);
  std::vector<MediaEvent> quboVidmanProcessEvent();
  void quboVidmanPause();    // pauses every playing movie (remembered)
  void quboVidmanRestart();  // plays the movies quboVidmanPause paused
  void quboVidmanSuspend();  // stops every movie's clock and decoding, display switch
  void quboVidmanResume();
  // Once per tick: advances the movies' clocks, queues ends and takes decoded pictures.
  void quboVidmanUpdate();

  bool quboVideoPlay(uint32_t h);
  bool quboVideoPause(uint32_t h);
  bool quboVideoIsPaused(uint32_t h);
  bool quboVideoIsPlaying(uint32_t h);
  bool quboVideoIsEnd(uint32_t h);
  int32_t quboVideoGetLen(uint32_t h);
  int32_t quboVideoGetPosition(uint32_t h);
  void quboVideoSetPosition(uint32_t h, int32_t ms);
  void quboVideoSetRect(uint32_t h, const TRect& dest, const TRect& clip);
  bool quboVideoGetRect(uint32_t h, TRect& dest, TRect& clip);
  bool quboVideoGetVisible(uint32_t h);
  void quboVideoSetVisible(uint32_t h, bool on);
  int32_t quboVideoGetVol(uint32_t h);
  void quboVideoSetVol(uint32_t h, int32_t vol);
  int32_t quboVideoGetPan(uint32_t h);
  void quboVideoSetPan(uint32_t h, int32_t pan);
  bool quboVideoGetAutoRepeat(uint32_t h);
  void quboVideoSetAutoRepeat(uint32_t h, bool on);
  int32_t quboVideoGetSourceWidth(uint32_t h);
  int32_t quboVideoGetSourceHeight(uint32_t h);
  void quboVideoSuspend(uint32_t h);
  void quboVideoResume(uint32_t h);
  // A new picture waits to be drawn.
  bool quboVideoNeedPaint(uint32_t h);
  // The latest picture (null for an unknown handle or before the first).
  const TMovieFrame* quboVideoGetDC(uint32_t h);
  // The picture was drawn: NeedPaint stays false until the next one.
  void quboVideoReleaseDC(uint32_t h);

  // The reason the last failing Add gave (empty after a success).
  const std::string& quboGetErrorID() const { return lastError_; }

 private:
  struct Sound;
  struct PcmStream;
  class Movie;

  std::unique_ptr<platform::AudioDecoder> OpenSound(platform::MediaInput input, bool isOgg);
  uint32_t AddSound(std::map<uint32_t, std::unique_ptr<Sound>>& family, MediaFamily kind,
                    std::unique_ptr<platform::AudioDecoder> decoder, std::shared_ptr<const std::vector<uint8_t>> keep);
  Sound* FindOgg(uint32_t h);
  Sound* FindWmp(uint32_t h);
  Movie* FindMovie(uint32_t h);
  void Post(MediaFamily family, uint32_t h);
  std::vector<MediaEvent> Take(MediaFamily family);
  void IdleVoices();
  void IdleMovieVoices(size_t frames);
  uint32_t NextHandle() { return next_ == 0 ? ++next_ : next_++; }

  platform::AudioDevice* device_;
  platform::Clock& clock_;
  Options options_;
  bool useThread_ = true;
  uint32_t next_ = 1;
  std::string lastError_;
  uint64_t idleAt_ = 0;
  uint64_t idleCarry_ = 0;  // thousandths of a frame

  std::map<uint32_t, std::unique_ptr<Sound>> ogg_, wmp_;
  std::map<uint32_t, std::unique_ptr<PcmStream>> pcm_;
  std::map<uint32_t, std::unique_ptr<Movie>> movies_;

  // Filled from the device's thread; drained on the main thread.
  std::mutex eventsLock_;
  std::vector<MediaEvent> events_;
};

}  // namespace qubo
