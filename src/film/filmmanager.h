#pragma once
// The film player: TFilmManager loads a film (.qmt) into tracks (TCustomFrameList and its
// kinds) and applies it at a frame, either creating and driving sprites in a scene (film mode,
// a cinema's) or driving one bound control (motion mode, TQuboMotion's).
//
// Every object a track makes is held by a checked handle: when the scene removed it, the
// track makes a new one the next time it is active, and freeing the film scraps what is
// left. Links between tracks are checked once at load: a link outside the film, to the track
// itself, to a track of another kind or closing a cycle is no link. Frame arithmetic is done
// in 64 bits and held to the 32-bit range.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "film/filmtarget.h"
#include "film/qmtformat.h"
#include "scene/registry.h"

namespace qubo {

class TBrixItem;
class TQuboBaseList;
class TQuboControl;

namespace film {

class TFilmManager;

// One picture of a track and how many frames it shows.
struct TKeyFrame {
  TBrixItemFrame* frame = nullptr;
  int32_t duration = 1;
};

class TCustomFrameList {
 public:
  TCustomFrameList(TFilmManager& film, const TQmtTrack& record);
  virtual ~TCustomFrameList();
  TCustomFrameList(const TCustomFrameList&) = delete;
  TCustomFrameList& operator=(const TCustomFrameList&) = delete;

  int Kind() const { return rec_.Kind(); }
  // The record with a linked track's end values as start values.
  const TQmtTrack& Record() const { return rec_; }
  TCustomFrameList* Link() const { return link_; }
  // The first frame: the linked track's end, else the record's start frame.
  int32_t Start() const { return start_; }
  int32_t Length() const { return length_; }
  // start + length (held to 32 bits).
  int32_t End() const;
  // The start of the first track of the chain.
  int32_t ChainStart() const;
  bool Continued() const { return continued_; }
  bool ActiveAt(int32_t t) const { return t >= start_ && int64_t{t} < int64_t{start_} + length_; }
  int32_t CycleLength() const { return cycle_; }
  const std::vector<TKeyFrame>& KeyFrames() const { return keys_; }
  // The key frame shown at t (null: none).
  const TKeyFrame* KeyFrameAt(int32_t t) const;
  // The span of the interpolation (length, one more when continued) and the position in it.
  int64_t Span() const { return int64_t{length_} + (continued_ ? 1 : 0); }

  virtual void SetFrame(int32_t t) = 0;
  virtual void SetPaused(bool) {}
  // The object the track made, when it still exists.
  TQuboObject* Object() const;
  // Scraps the track's object (the sprite leaves the scene at the end of its tick).
  void RemoveObject();

 protected:
  friend class TFilmManager;
  // Loads the key frames of the track's source from the image cache.
  void LoadKeyFrames(const std::string& file);
  // The object of the kind, made and named on first use (or again after it was removed).
  TQuboObject* EnsureObject(int kind);
  // Places a film-mode control: its parent and sub-priority.
  void PlaceSprite(TQuboControl& c);

  TFilmManager& film_;
  TQmtTrack rec_;
  TCustomFrameList* link_ = nullptr;
  int32_t start_ = 0, length_ = 0, cycle_ = 1;
  bool continued_ = false;
  std::vector<TKeyFrame> keys_;
  TBrixItem* item_ = nullptr;
  TObjectHandle object_;
};

// Image, caption and tile tracks.
class TCustomImageFrameList : public TCustomFrameList {
 public:
  using TCustomFrameList::TCustomFrameList;
  void SetFrame(int32_t t) override;
};
// Box, particle and fire tracks.
class TRectFrameList : public TCustomFrameList {
 public:
  using TCustomFrameList::TCustomFrameList;
  void SetFrame(int32_t t) override;

 private:
  void SetBoxFrame(int32_t t);
  void SetFireFrame(int32_t t);
  void SetParticleFrame(int32_t t);
  // The fire of the chain (the first track's handle).
  TCustomFrameList& ChainRoot();
};
class TWipeFrameList : public TCustomFrameList {
 public:
  using TCustomFrameList::TCustomFrameList;
  void SetFrame(int32_t) override {}
};
class TSoundFrameList : public TCustomFrameList {
 public:
  using TCustomFrameList::TCustomFrameList;
  void SetFrame(int32_t t) override;
  void SetPaused(bool paused) override;
  // Makes the chain's sound when it has none (Prepare, first use).
  TFilmSoundTarget* EnsureSound();

 private:
  TFilmSoundTarget* Sound();
  int32_t lastT_ = INT32_MIN;
};

// The interpolated rectangle and look values shared by the track kinds.
struct TTrackAt {
  int32_t x = 0, y = 0, right = 0, bottom = 0;
  double zoomX = 1, zoomY = 1, angle = 0;
  int32_t alpha = 255;
  int32_t clipX = 0, clipY = 0, clipW = 0, clipH = 0;
  int32_t blurSpan = 0, blurDelay = 0;
};

class TFilmManager {
 public:
  // scene: where the tracks act (a film's sprites, a motion's bound control's scene); it
  // provides the film's file source and image cache. maker: the objects tracks make.
  TFilmManager(TQuboBaseList* scene, TFilmObjectMaker maker);
  ~TFilmManager();

  // Reads the film through the scene's file source; false (empty film) when it is missing,
  // has another magic or is damaged. Relative names in it are taken from the file's folder.
  bool LoadFilm(const std::string& file);
  // The same from bytes, with the film's own name (for its folder).
  bool LoadFilmBytes(const std::vector<uint8_t>& bytes, const std::string& file);
  // Why the last load failed ("" after a success).
  const std::string& LoadError() const { return loadError_; }
  void Clear();

  void SetFrame(int32_t t);
  int32_t CurrentFrame() const { return current_; }
  int32_t Duration() const { return duration_; }
  int32_t LoopStart() const { return header_.loopStart; }
  bool UsesBothBases() const;
  const TQmtFile& Header() const { return header_; }
  int32_t TrackCount() const { return static_cast<int32_t>(tracks_.size()); }
  TCustomFrameList& Track(int32_t i) { return *tracks_[static_cast<size_t>(i)]; }

  // ---- Binding (before Prepare)
  TQuboBaseList* Scene() const { return scene_; }
  void SetScene(TQuboBaseList* scene) { scene_ = scene; }
  TQuboControl* Cinema() const { return cinema_; }
  void SetCinema(TQuboControl* cinema) { cinema_ = cinema; }
  // Motion mode: the tracks drive bound and make no sprites.
  bool MotionMode() const { return bound_ != nullptr; }
  TQuboControl* Bound() const { return bound_; }
  void BindControl(TQuboControl* bound) { bound_ = bound; }
  void SetBaseOffset(int32_t x, int32_t y) { offsetX_ = x, offsetY_ = y; }
  int32_t BaseOffsetX() const { return offsetX_; }
  int32_t BaseOffsetY() const { return offsetY_; }
  // The scene the sounds of the film play in (the main scene; default: the film's scene).
  void SetSoundScene(TQuboBaseList* scene) { soundScene_ = scene; }
  TQuboBaseList* SoundScene() const { return soundScene_ != nullptr ? soundScene_ : scene_; }
  // Whether the transition tracks decide the bases (unless a cinema does).
  void SetHandlesTransitions(bool v) { handlesTransitions_ = v; }
  // A film scene's size and colour from the film (outside cinemas and motions); every sound.
  // A screen size of 0 or less, or above 16384, is left alone.
  void Prepare();

  int32_t Volume() const { return volume_; }
  void SetVolume(int32_t v) { volume_ = v; }
  bool Active() const { return active_; }
  void SetActive(bool v);
  bool Paused() const { return paused_; }
  void SetPaused(bool v);

  // The base index the transition tracks put in front at t (parity of the ended ones).
  int32_t ParityAt(int32_t t) const;
  const TFilmObjectMaker& Maker() const { return maker_; }
  // A name no object of the scene has: byte 1, the cinema's name and byte 1 (or byte 1
  // alone), then a count.
  std::string FreeSpriteName(TQuboBaseList& scene) const;
  // The folder of the film file ("" or ending in a separator).
  std::string Resolve(const std::string& name) const;
  int32_t Parity() const { return parity_; }

 private:
  void ApplyTransitions(int32_t t);

  TQuboBaseList* scene_;
  TQuboBaseList* soundScene_ = nullptr;
  TFilmObjectMaker maker_;
  TQmtFile header_;
  std::vector<std::unique_ptr<TCustomFrameList>> tracks_;
  std::string folder_, loadError_;
  int32_t duration_ = 0, current_ = 0;
  TQuboControl* cinema_ = nullptr;
  TQuboControl* bound_ = nullptr;
  int32_t offsetX_ = 0, offsetY_ = 0;
  int32_t volume_ = 1000;
  bool active_ = true, paused_ = false, handlesTransitions_ = true;
  int32_t parity_ = 0;
  const TCustomFrameList* runningWipe_ = nullptr;
};

// The values every image-kind and rectangle track interpolates at t (position, zoom, angle,
// alpha, clip, afterimage).
TTrackAt InterpolateTrack(const TCustomFrameList& track, int32_t t, bool sized);
// The alpha of a pair at d over c: 0 counts as 255, both 0 is opaque, a negative result r is
// 256 − r (the additive range).
int32_t InterpAlpha(int32_t a0, int32_t a1, int64_t c, int64_t d);
// A colour pair: the start colour when both are equal, else each channel linearly.
int32_t InterpColor(int32_t c0, int32_t c1, int64_t c, int64_t d);

}  // namespace film
}  // namespace qubo
