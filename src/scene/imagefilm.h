#pragma once
// The seam through which a film drives one control (an image, a box, a button state): the
// control owns a TImageFilm made by the film factory of its scene's services
// (TSceneServices::filmFactory) and steps it from its tick. The film player implements it.

#include <cstdint>

namespace qubo {

class TImageFilm {
 public:
  virtual ~TImageFilm() = default;
  // One step of the film; it sets the control's current surface, mask and film position.
  virtual void Step() = 0;
  // Back to the film's first frame, keeping what the player learnt of the control.
  virtual void Rewind() = 0;
  virtual bool Ended() const = 0;
  // Back to the start as if just attached.
  virtual void Restart() = 0;
  // The film's length in frames.
  virtual int32_t FrameCount() const = 0;
  virtual void SetTime(int32_t ms) = 0;
  // The control's tick: advances the film by the tick's time; true once after the film ended.
  virtual bool TakeEnd() = 0;
};

}  // namespace qubo
