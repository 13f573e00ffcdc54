#pragma once
// TQuboMotion: a film played by one control (an image, a box, a button state). It owns a film
// manager in motion mode bound to the control and is the control's TImageFilm: the control's
// tick advances it by the tick's time (TakeEnd).
//
// The film's offset flag (the header byte after the background colour) makes the film's
// positions relative to the control: the base offset is then the control's left and top,
// taken when the film starts and again whenever the control moves; without it the offset is
// (0, 0).

#include <cstdint>
#include <string>

#include "film/filmmanager.h"
#include "scene/imagefilm.h"

namespace qubo {

class TQuboControl;

namespace film {

class TQuboMotion : public TImageFilm {
 public:
  TQuboMotion(TQuboControl& control, TFilmObjectMaker maker);
  // The control's film position and sub-priority go back to 0.
  ~TQuboMotion() override;

  // Loads the film (an empty film when it cannot be read) and starts from time 0.
  bool Start(const std::string& file);
  bool StartBytes(const std::vector<uint8_t>& bytes, const std::string& file);
  // One tick; true once when a film without repeat ends.
  bool Tick();
  TFilmManager& Film() { return film_; }
  int64_t Time() const { return time_; }

  void Step() override { Tick(); }
  void Rewind() override { Restart(); }
  bool Ended() const override { return ended_; }
  void Restart() override;
  int32_t FrameCount() const override { return film_.Duration(); }
  void SetTime(int32_t ms) override { time_ = ms; }
  bool TakeEnd() override { return Tick(); }

 private:
  void TakeBaseOffset();

  TQuboControl& control_;
  TFilmManager film_;
  int64_t time_ = 0;
  int32_t settle_ = 2;
  bool ended_ = false;
  int32_t lastFrame_ = -1;
  int32_t lastLeft_ = 0, lastTop_ = 0;
};

}  // namespace film
}  // namespace qubo
