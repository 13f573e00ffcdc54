/*
 * Runs one movie as a clock-driven position plus a decoder filling three picture buffers: back_ is
 * written by decoding, ready_ holds the latest finished picture and front is what callers read.
 * While running, the position is baseMs_ plus the time since anchor_. Play, Pause, SetPosition,
 * Suspend and Resume keep these two values consistent. Tick and SetPosition call Request, which
 * decodes inline or hands the target to the worker through target_, lock_ and wake_. Decode swaps
 * finished pictures into ready_, and TakeFrame, called on the main thread from Update, NeedPaint
 * and GetDC, swaps them into front. The family functions map handles to movies and pass them the
 * clock's current milliseconds.
 */
#include "media/medialib_movie.h"

#include <algorithm>
#include <limits>

namespace qubo {

namespace {

int32_t ToI32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- one movie ----

TQuboMediaLib::Movie::Movie(std::string p, platform::MediaInput input, bool cap, bool threaded,
                            platform::AudioDevice* device)
    : path(std::move(p)), captured(cap), threaded_(threaded) {
  // quboVidmanAdd turns a MediaError thrown while the movie is built into handle 0.
  decoder_ = platform::VideoDecoder::Open(std::move(input));
  width = decoder_->Width();
  height = decoder_->Height();
  lengthMs = decoder_->LengthMs();
  if (decoder_->HasAudio()) {
    try {
      // A null end callback: the movie's own end is found by Tick, not by its sound.
      sound = std::make_unique<TMediaVoice>(decoder_->OpenAudio(), nullptr);
      sound->Attach(device);
    } catch (const platform::MediaError&) {
      sound.reset();  // a broken sound track leaves the movie silent
    }
  }
  // All three buffers get the same size, so swapping them never mixes sizes, and CopyCurrent
  // writes rows width * 4 bytes apart. For example, 640×480 gives 1,228,800 zeroed bytes each.
  for (TMovieFrame* f : {&front, &back_, &ready_}) {
    f->width = width;
    f->height = height;
    f->stride = width * 4;
    f->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  }
  // The worker exists before the first Request, so in threaded mode the first picture is decoded
  // there; otherwise Request(0) decodes it inline.
  if (threaded_) worker_ = std::thread([this] { Work(); });
  Request(0);
}

TQuboMediaLib::Movie::~Movie() {
  if (worker_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Set under the lock, so the worker's wait predicate cannot miss it.
      stop_ = true;
    }
    wake_.notify_all();
    // The worker uses the decoder and the buffers, so it is joined before any member is destroyed.
    worker_.join();
  }
  sound.reset();
}

// Frozen at baseMs_ unless running; otherwise elapsed time is added, clamped at 0 if the clock
// went back and capped at 2^40 ms. For example, base 1000, anchor 5000 and now 5250 give 1250.
int64_t TQuboMediaLib::Movie::Position(uint64_t now) const {
  if (!Running()) return baseMs_;
  const uint64_t passed = now > anchor_ ? now - anchor_ : 0;
  return baseMs_ + static_cast<int64_t>(std::min<uint64_t>(passed, uint64_t{1} << 40));
}

void TQuboMediaLib::Movie::Play(uint64_t now) {
  // A finished movie, or one positioned at its end, restarts from 0 with its sound rewound and the
  // first picture requested.
  if (ended || (lengthMs > 0 && baseMs_ >= lengthMs)) {
    ended = false;
    baseMs_ = 0;
    if (sound) sound->SetPositionFrames(0);
    Request(0);
  }
  if (Running()) return;
  playing = true;
  paused = false;
  anchor_ = now;
  // A suspended movie keeps its sound still; Resume starts it.
  if (sound && !suspended) sound->Play();
}

void TQuboMediaLib::Movie::Pause(uint64_t now) {
  // Only a playing, unpaused movie is paused; the position is frozen first so elapsed time stops
  // counting.
  if (!playing || paused) return;
  baseMs_ = Position(now);
  paused = true;
  if (sound) sound->Pause();
}

void TQuboMediaLib::Movie::SetPosition(int64_t ms, uint64_t now) {
  // With lengthMs 30000, 45000 becomes 30000 and -5 becomes 0; a length of 0 or less pins the
  // position to 0.
  baseMs_ = std::clamp<int64_t>(ms, 0, std::max<int64_t>(0, lengthMs));
  anchor_ = now;
  if (baseMs_ < lengthMs) ended = false;
  if (sound) sound->SetPositionFrames(FramesOfMs(baseMs_));
  Request(baseMs_);
}

void TQuboMediaLib::Movie::Suspend(uint64_t now) {
  if (suspended) return;
  baseMs_ = Position(now);
  suspended = true;
  // The sound is paused only if it was actually playing, so Resume does not start a paused movie's
  // sound.
  if (sound && playing && !paused) sound->Pause();
}

void TQuboMediaLib::Movie::Resume(uint64_t now) {
  if (!suspended) return;
  suspended = false;
  // Moving the anchor keeps the suspended time out of the position.
  anchor_ = now;
  if (sound && Running()) sound->Play();
}

// Returns true only on the tick that stops a non-repeating movie at its end, and the caller posts
// the Video event then. A length of 0 or less never ends.
bool TQuboMediaLib::Movie::Tick(uint64_t now) {
  if (!Running()) return false;
  int64_t pos = Position(now);
  if (lengthMs > 0 && pos >= lengthMs) {
    if (repeat) {
      // A repeat restarts at 0 and drops the overshoot: with length 10000 and position 10040, play
      // resumes at 0, not 40.
      baseMs_ = 0;
      anchor_ = now;
      pos = 0;
      if (sound) {
        sound->SetPositionFrames(0);
        sound->Play();
      }
    } else {
      baseMs_ = lengthMs;
      ended = true;
      playing = false;
      return true;
    }
  }
  Request(pos);
  return false;
}

void TQuboMediaLib::Movie::Request(int64_t ms) {
  // Asking again for the same ms does nothing, so paused or suspended ticks cost no decoding.
  if (ms == requested_) return;
  requested_ = ms;
  if (!threaded_) {
    Decode(ms);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the latest target is kept; if the worker is still busy, older targets are overwritten
    // and skipped.
    target_ = ms;
  }
  wake_.notify_one();
}

void TQuboMediaLib::Movie::Decode(int64_t ms) {
  // back_ is touched only here, and Decode runs either on the worker or inline on the main thread,
  // never both, so back_ is filled without the lock.
  if (decoder_->Advance(ms) != 1) return;  // the same picture, or none at ms
  if (!decoder_->CopyCurrent(back_.pixels.data(), back_.stride)) return;
  back_.timeMs = decoder_->CurrentFrameMs();
  std::lock_guard<std::mutex> hold(lock_);
  // Only the swap with ready_ needs the lock, because TakeFrame also swaps ready_.
  std::swap(back_, ready_);
  readyNew_ = true;
}

void TQuboMediaLib::Movie::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  while (true) {
    // target_ -1 means nothing is pending.
    wake_.wait(hold, [this] { return stop_ || target_ >= 0; });
    if (stop_) return;
    const int64_t ms = target_;
    target_ = -1;
    // The lock is released while decoding, so Request and TakeFrame never wait for a decode.
    hold.unlock();
    Decode(ms);
    hold.lock();
  }
}

bool TQuboMediaLib::Movie::TakeFrame() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!readyNew_) return false;
  // The old front moves into ready_, and a later Decode swaps it into back_ to be written over.
  std::swap(front, ready_);
  readyNew_ = false;
  needPaint = true;
  return true;
}

// ---- the family ----

TQuboMediaLib::Movie* TQuboMediaLib::FindMovie(uint32_t h) {
  auto it = movies_.find(h);
  return it == movies_.end() ? nullptr : it->second.get();
}

// The sound of a movie on a machine without sound moves by the same frame count as the other
// sounds.
void TQuboMediaLib::IdleMovieVoices(size_t frames) {
  for (auto& [h, m] : movies_)
    if (m->sound && !m->sound->HasStream()) m->sound->Idle(frames);
}

uint32_t TQuboMediaLib::quboVidmanAdd(const std::string& path, TStream& stream, bool captured) {
  try {
    auto movie = std::make_unique<Movie>(path, InputOf(stream), captured, options_.videoThreads, device_);
    const uint32_t h = NextHandle();
    movies_[h] = std::move(movie);
    lastError_.clear();
    return h;
  } catch (const platform::MediaError& e) {
    // Failures are prefixed with the path, which is used only here.
    lastError_ = path + ": " + e.what();
    return 0;
  }
}

void TQuboMediaLib::quboVidmanDel(uint32_t h) { movies_.erase(h); }

// Ends are queued by quboVidmanUpdate's Tick calls, so nothing is idled here.
std::vector<MediaEvent> TQuboMediaLib::quboVidmanProcessEvent() { return Take(MediaFamily::Video); }

void TQuboMediaLib::quboVidmanUpdate() {
  IdleVoices();
  // Read once so that every movie in this pass uses the same time.
  const uint64_t now = clock_.Milliseconds();
  for (auto& [h, m] : movies_) {
    if (m->Tick(now)) Post(MediaFamily::Video, h);
    // Taken after Tick, so a picture decoded inline by this tick's Request shows in the same tick.
    m->TakeFrame();
  }
}

void TQuboMediaLib::quboVidmanPause() {
  const uint64_t now = clock_.Milliseconds();
  for (auto& [h, m] : movies_) {
    // Only running movies are marked, so Restart does not start movies that were already paused or
    // stopped.
    if (!m->Running()) continue;
    m->pauseMark = true;
    m->Pause(now);
  }
}

void TQuboMediaLib::quboVidmanRestart() {
  const uint64_t now = clock_.Milliseconds();
  for (auto& [h, m] : movies_) {
    if (m->pauseMark) m->Play(now);
    // Every mark is cleared, whether or not the movie was restarted.
    m->pauseMark = false;
  }
}

void TQuboMediaLib::quboVidmanSuspend() {
  const uint64_t now = clock_.Milliseconds();
  for (auto& [h, m] : movies_) m->Suspend(now);
}

void TQuboMediaLib::quboVidmanResume() {
  const uint64_t now = clock_.Milliseconds();
  for (auto& [h, m] : movies_) m->Resume(now);
}

bool TQuboMediaLib::quboVideoPlay(uint32_t h) {
  Movie* m = FindMovie(h);
  if (m) m->Play(clock_.Milliseconds());
  return m != nullptr;
}

bool TQuboMediaLib::quboVideoPause(uint32_t h) {
  Movie* m = FindMovie(h);
  if (m) m->Pause(clock_.Milliseconds());
  return m != nullptr;
}

bool TQuboMediaLib::quboVideoIsPaused(uint32_t h) {
  Movie* m = FindMovie(h);
  return m && m->paused;
}

bool TQuboMediaLib::quboVideoIsPlaying(uint32_t h) {
  Movie* m = FindMovie(h);
  // Paused and ended movies are not counted as playing even while playing is still set.
  return m && m->playing && !m->paused && !m->ended;
}

bool TQuboMediaLib::quboVideoIsEnd(uint32_t h) {
  Movie* m = FindMovie(h);
  return m && m->ended;
}

int32_t TQuboMediaLib::quboVideoGetLen(uint32_t h) {
  Movie* m = FindMovie(h);
  return m ? ToI32(m->lengthMs) : 0;
}

int32_t TQuboMediaLib::quboVideoGetPosition(uint32_t h) {
  Movie* m = FindMovie(h);
  if (!m) return 0;
  const int64_t pos = m->Position(clock_.Milliseconds());
  // Position keeps growing past the end until the next Tick stops the movie, so it is capped here:
  // with length 10000, 10030 is reported as 10000.
  return ToI32(m->lengthMs > 0 ? std::min(pos, m->lengthMs) : pos);
}

void TQuboMediaLib::quboVideoSetPosition(uint32_t h, int32_t ms) {
  if (Movie* m = FindMovie(h)) m->SetPosition(ms, clock_.Milliseconds());
}

void TQuboMediaLib::quboVideoSetRect(uint32_t h, const TRect& dest, const TRect& clip) {
  if (Movie* m = FindMovie(h)) {
    m->dest = dest;
    m->clip = clip;
  }
}

bool TQuboMediaLib::quboVideoGetRect(uint32_t h, TRect& dest, TRect& clip) {
  Movie* m = FindMovie(h);
  if (!m) return false;
  dest = m->dest;
  clip = m->clip;
  return true;
}

bool TQuboMediaLib::quboVideoGetVisible(uint32_t h) {
  Movie* m = FindMovie(h);
  return m && m->visible;
}

void TQuboMediaLib::quboVideoSetVisible(uint32_t h, bool on) {
  if (Movie* m = FindMovie(h)) m->visible = on;
}

int32_t TQuboMediaLib::quboVideoGetVol(uint32_t h) {
  Movie* m = FindMovie(h);
  return m && m->sound ? m->sound->Volume() : 0;
}

void TQuboMediaLib::quboVideoSetVol(uint32_t h, int32_t vol) {
  if (Movie* m = FindMovie(h); m && m->sound) m->sound->SetVolume(vol);
}

int32_t TQuboMediaLib::quboVideoGetPan(uint32_t h) {
  Movie* m = FindMovie(h);
  return m && m->sound ? m->sound->Pan() : 0;
}

void TQuboMediaLib::quboVideoSetPan(uint32_t h, int32_t pan) {
  if (Movie* m = FindMovie(h); m && m->sound) m->sound->SetPan(pan);
}

bool TQuboMediaLib::quboVideoGetAutoRepeat(uint32_t h) {
  Movie* m = FindMovie(h);
  return m && m->repeat;
}

void TQuboMediaLib::quboVideoSetAutoRepeat(uint32_t h, bool on) {
  if (Movie* m = FindMovie(h)) m->repeat = on;
}

int32_t TQuboMediaLib::quboVideoGetSourceWidth(uint32_t h) {
  Movie* m = FindMovie(h);
  return m ? m->width : 0;
}

int32_t TQuboMediaLib::quboVideoGetSourceHeight(uint32_t h) {
  Movie* m = FindMovie(h);
  return m ? m->height : 0;
}

void TQuboMediaLib::quboVideoSuspend(uint32_t h) {
  if (Movie* m = FindMovie(h)) m->Suspend(clock_.Milliseconds());
}

void TQuboMediaLib::quboVideoResume(uint32_t h) {
  if (Movie* m = FindMovie(h)) m->Resume(clock_.Milliseconds());
}

bool TQuboMediaLib::quboVideoNeedPaint(uint32_t h) {
  Movie* m = FindMovie(h);
  if (!m) return false;
  // Takes any picture decoded since the last Update first, so it counts as new.
  m->TakeFrame();
  return m->needPaint;
}

const TMovieFrame* TQuboMediaLib::quboVideoGetDC(uint32_t h) {
  Movie* m = FindMovie(h);
  if (!m) return nullptr;
  m->TakeFrame();
  // Null until the first picture arrives, because the buffers start with timeMs -1. The pixels
  // behind the pointer change at the next TakeFrame that swaps in a new picture.
  return m->front.timeMs >= 0 ? &m->front : nullptr;
}

void TQuboMediaLib::quboVideoReleaseDC(uint32_t h) {
  // Only the flag is cleared; the next TakeFrame that swaps in a picture sets it again.
  if (Movie* m = FindMovie(h)) m->needPaint = false;
}

}  // namespace qubo
