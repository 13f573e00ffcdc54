#pragma once
// A movie of the media library (see medialib.h): its clock, its sound track and the
// pictures, decoded on a worker of its own or in place.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/medialib.h"

namespace qubo {

class TQuboMediaLib::Movie {
 public:
  // Opens the decoders (MediaError when the data is no movie) and shows the first picture.
  Movie(std::string path, platform::MediaInput input, bool captured, bool threaded, platform::AudioDevice* device);
  ~Movie();
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  void Play(uint64_t now);
  void Pause(uint64_t now);
  void SetPosition(int64_t ms, uint64_t now);
  int64_t Position(uint64_t now) const;
  void Suspend(uint64_t now);
  void Resume(uint64_t now);
  bool Running() const { return playing && !paused && !ended && !suspended; }
  // Advances the clock; true when the movie reached its end (and does not repeat) now.
  bool Tick(uint64_t now);
  // Takes a decoded picture that waits; true when one did.
  bool TakeFrame();

  std::string path;
  bool captured = false;
  bool playing = false, paused = false, ended = false, suspended = false;
  bool repeat = false, visible = true;
  bool pauseMark = false;  // paused by the manager-wide pause
  int32_t width = 0, height = 0;
  int64_t lengthMs = 0;
  TRect dest{}, clip{};
  std::unique_ptr<TMediaVoice> sound;  // null without a sound track
  TMovieFrame front;
  bool needPaint = false;

 private:
  void Request(int64_t ms);
  void Decode(int64_t ms);  // on the worker, or in place
  void Work();

  std::unique_ptr<platform::VideoDecoder> decoder_;
  bool threaded_;
  int64_t baseMs_ = 0;    // position when the clock was last anchored
  uint64_t anchor_ = 0;   // clock reading at that moment
  int64_t requested_ = -1;

  std::mutex lock_;  // guards what follows, shared with the worker
  std::condition_variable wake_;
  bool stop_ = false;
  int64_t target_ = -1;
  TMovieFrame back_, ready_;
  bool readyNew_ = false;
  std::thread worker_;
};

}  // namespace qubo
