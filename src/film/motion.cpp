/*
 * Plays a film on one control, in the film's motion mode, by turning tick time into film frames.
 * Tick adds the scene's frame time, wraps to the loop start or stops at the last frame, and
 * redraws only when the frame or the base offset changes. A settle counter from Restart makes the
 * first tick take the base offset and draw without advancing, and forces a draw on the second
 * tick.
 */
#include "film/motion.h"

#include <algorithm>

#include "film/interp.h"
#include "scene/baselist.h"
#include "scene/object.h"

namespace qubo::film {

TQuboMotion::TQuboMotion(TQuboControl& control, TFilmObjectMaker maker)
    : control_(control), film_(control.Scene(), std::move(maker)) {
  // Binding the control is what puts the film in motion mode, so its tracks drive this control.
  film_.BindControl(&control);
}

TQuboMotion::~TQuboMotion() {
  control_.SetFilmPos(0, 0);
  control_.SetSubPriority(0);
}

bool TQuboMotion::Start(const std::string& file) {
  const bool ok = film_.LoadFilm(file);
  Restart();
  return ok;
}

bool TQuboMotion::StartBytes(const std::vector<uint8_t>& bytes, const std::string& file) {
  const bool ok = film_.LoadFilmBytes(bytes, file);
  Restart();
  return ok;
}

void TQuboMotion::Restart() {
  time_ = 0;
  // A settle value of 2 makes the next tick take the base offset and draw frame 0 without
  // advancing time.
  settle_ = 2;
  ended_ = false;
  lastFrame_ = -1;
}

void TQuboMotion::TakeBaseOffset() {
  if (film_.Header().transitionFlip != 0)
    film_.SetBaseOffset(control_.Left(), control_.Top());
  else
    film_.SetBaseOffset(0, 0);
}

bool TQuboMotion::Tick() {
  bool offsetChanged = false;
  const bool moved = control_.Left() != lastLeft_ || control_.Top() != lastTop_;
  // Moves are followed only once settling is over, and only for films with the offset flag. A
  // changed offset forces a redraw even on the same frame.
  if (settle_ <= 0 && moved && film_.Header().transitionFlip != 0) {
    TakeBaseOffset();
    offsetChanged = true;
  }
  if (ended_) return false;
  if (settle_ == 2) TakeBaseOffset();
  const TQuboBaseList* scene = control_.Scene();
  // Time stands still on the first tick and while the control's animation is paused.
  if (settle_ < 2 && !control_.AniPaused())
    time_ += scene != nullptr ? scene->FrameElapsed() : kDefaultFrameElapsed;
  int32_t frame = MsToFrame(time_);
  const int32_t duration = film_.Duration();
  bool endedNow = false;
  if (frame >= duration) {
    TPropValue repeat;
    if (control_.GetPropValue(PR_REPEAT, repeat) && repeat.b) {
      const int32_t loop = std::max(film_.LoopStart(), 0);
      // Repeat wraps into the loop, capped at the last frame: duration 100, loop start 20 and
      // frame 105 give 25. The time is reset to match.
      frame = duration > 0 ? static_cast<int32_t>(std::min<int64_t>(int64_t{frame % duration} + loop, duration - 1)) : 0;
      time_ = FrameToMs(frame);
    } else {
      // Without repeat the film holds its last frame, and endedNow is true only on this tick.
      frame = duration - 1;
      ended_ = true;
      endedNow = true;
    }
  }
  if (frame >= 0 && (settle_ > 0 || frame != lastFrame_ || offsetChanged)) film_.SetFrame(frame);
  lastFrame_ = frame;
  // Settle counts 2, 1, 0, −1 and stays at −1; draws are forced while it is above 0.
  if (settle_ > -1) --settle_;
  lastLeft_ = control_.Left();
  lastTop_ = control_.Top();
  return endedNow;
}

}  // namespace qubo::film
