#pragma once
// What film tracks drive. A track computes a TFilmLook at a frame and hands it to a control
// that implements TFilmTarget (image sprites, captions, boxes, tiles, fires; in motion mode the
// bound control). The film places the control itself (parent, position or film position,
// pivot, size, clip, sub-priority); the target takes the rest of the look.
//
// Particle emitters and sounds are driven through TFilmParticleTarget and TFilmSoundTarget.

#include <cstdint>
#include <functional>
#include <string>

namespace qubo {

class TQuboBaseList;
class TQuboControl;
class TQuboObject;
struct TBrixItemFrame;

namespace film {

struct TQmtTrack;

struct TFilmLook {
  int kind = 0;         // TTrackKind
  bool motion = false;  // the bound control of a motion
  // The key frame's picture (image and tile tracks; null: nothing to show).
  TBrixItemFrame* frame = nullptr;
  double zoomX = 1, zoomY = 1;
  double angle = 0;  // radians
  int32_t alpha = 255;
  bool flipH = false, flipV = false;
  int32_t blurSpan = 0, blurDelay = 0;
  // Box.
  int32_t color = 0, borderWidth = 0, borderColor = -1;
  // Tile.
  int32_t scrollX = 0, scrollY = 0, distX = 0, distY = 0;
  // Fire: the size of the burning area and its power.
  int32_t origWidth = 0, origHeight = 0, power = 0;
  // Caption: the record's text and font fields.
  const TQmtTrack* record = nullptr;
};

class TFilmTarget {
 public:
  virtual ~TFilmTarget() = default;
  virtual void ApplyFilmLook(const TFilmLook& look) = 0;
};

// An emitter of particles as a particle track drives it.
struct TFilmParticleLook {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t alpha = 255;
  std::string source;
  bool repeat = false;
  uint8_t motion = 0;
  int32_t warmup = 0;
  double params[3] = {0, 0, 0};
  int32_t baseX = 0, baseY = 0, rangeX = 0, rangeY = 0, intervalBase = 0, intervalRange = 0;
};
class TFilmParticleTarget {
 public:
  virtual ~TFilmParticleTarget() = default;
  virtual void ApplyParticleLook(const TFilmParticleLook& look) = 0;
};

// A sound as a sound track drives it (the PR_ properties of a sound component).
class TFilmSoundTarget {
 public:
  virtual ~TFilmSoundTarget() = default;
  virtual void SetFilmSource(const std::string& file) = 0;
  virtual void SetFilmVolume(int32_t v) = 0;
  virtual void SetFilmBalance(int32_t v) = 0;
  virtual void SetFilmRepeat(bool v) = 0;
  virtual void SetFilmPaused(bool v) = 0;
  virtual bool FilmPaused() const = 0;
  // The sound's length (PR_COUNT, ms), its position (PR_INDEX, ms) and play state.
  virtual int32_t FilmLength() const = 0;
  virtual int32_t FilmPosition() const = 0;
  virtual void SetFilmPosition(int32_t ms) = 0;
  virtual int32_t FilmPlayState() const = 0;
  virtual void SetFilmPlayState(int32_t state) = 0;
  // Playback from the beginning.
  virtual void StartFilmPlayback() = 0;
};

// What a film makes in a scene: a new registered object for a track kind, which implements
// the target of its kind (TFilmTarget; particles TFilmParticleTarget, sounds
// TFilmSoundTarget); null when the kind cannot be made.
using TFilmObjectMaker = std::function<TQuboObject*(TQuboBaseList& scene, int kind)>;

}  // namespace film
}  // namespace qubo
