#pragma once
// The sound, movie, timer and property-motion components.
//
// TQuboSound (LT_SOUND) and TQuboVideo (LT_VIDEO, an image showing the movie's frames) hold a
// media item and a playback member (components/playback.h: play state, settings and fades). Items
// come from a TMediaBackend: normally the scene's media managers (Services().media, null:
// nothing plays) and the game's file system (Services().files); a test puts a fake one in
// Services().mediaBackend.
//
// TQuboTimer (LT_TIMER) raises PR_ONNOTIFY at an interval of the game clock; TQuboPropMotion
// (LT_PROPMOTION) moves one property of a named object to a value over a time.
//
// The game clock is the scene's (Services().clock, MediaGameClock).

#include <cstdint>
#include <memory>
#include <string>

#include "components/image.h"
#include "components/playback.h"
#include "components/scenecommandlinks.h"
#include "components/scenecommands.h"
#include "scene/object.h"

namespace qubo {

// ---- Sound

class TQuboSound : public TQuboComponent, public TPlaybackOwner, public film::TFilmSoundTarget {
 public:
  // The name prefix a fading sound takes (first byte 0x01).
  static constexpr const char* kScrapPrefix = "\x01SCRAP_";

  explicit TQuboSound(TQuboBaseList* scene) : TQuboComponent(scene) {}
  ~TQuboSound() override;
  uint8_t GetKind() const override { return LT_SOUND; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return playback_.paused; }

  const std::string& Source() const { return playback_.source; }
  TDMediaItem* Item() const { return item_; }
  bool Ended() const { return playback_.ended; }

  bool Tick() override;
  void Sync(TRecordSync& s) override;

  // TPlaybackOwner
  void EnterPlayState(TPlayState s) override;
  void SetSource(const std::string& v) override;
  TDMediaItem* PlaybackItem() const override { return item_; }
  bool PlaybackAniPaused() const override { return aniPaused_; }
  TDMediaItem* TemporaryItem() override;

  // A film's sound track (filmlink.cpp): the properties of the same names.
  void SetFilmSource(const std::string& file) override;
  void SetFilmVolume(int32_t v) override;
  void SetFilmBalance(int32_t v) override;
  void SetFilmRepeat(bool v) override;
  void SetFilmPaused(bool v) override;
  bool FilmPaused() const override { return playback_.paused; }
  int32_t FilmLength() const override;
  int32_t FilmPosition() const override;
  void SetFilmPosition(int32_t ms) override;
  int32_t FilmPlayState() const override { return GetPlayState(); }
  void SetFilmPlayState(int32_t state) override { SetPlayState(state); }
  void StartFilmPlayback() override { StartPlayback(); }

 private:
  void DropItem();

  TQuboPlayback playback_{*this, *this, TQuboPlayback::kMidiBySource};
  TDMediaItem* item_ = nullptr;
  int32_t repeatPos_ = 0;  // PR_REPEATPOS
  bool aniPaused_ = false;  // PR_ANIPAUSED
};

// ---- Movie

class TQuboVideo : public TQuboCustomImage, public TPlaybackOwner {
 public:
  explicit TQuboVideo(TQuboBaseList* scene);
  ~TQuboVideo() override;
  uint8_t GetKind() const override { return LT_VIDEO; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return playback_.paused; }
  bool AutoSize() const override { return false; }

  const std::string& Source() const { return playback_.source; }
  TVideoItem* Item() const { return item_; }
  // The item a fade-out took over (null when none or it is gone).
  TDMediaItem* FadingItem() const;
  bool Overlay() const { return overlay_; }
  // The overlay rectangle of the current placement: destination (base coordinates, before
  // the display scale) and source; false when the item is to be hidden.
  bool OverlayRect(TRect& dest, TRect& src) const;
  // The scene's display scale in per cent (100 until set).
  static void SetDisplayScale(int32_t percent);

  bool Tick() override;
  void Paint(TCustomDIBX& surface) override;
  void PositionChanged() override;
  void SetVisible(bool v) override;
  void EnterCabinet() override;
  void LeaveCabinet() override;
  void ReleaseDevice() override;
  void RestoreDevice() override;
  void Sync(TRecordSync& s) override;

  // TPlaybackOwner
  void EnterPlayState(TPlayState s) override;
  void SetSource(const std::string& v) override;
  TDMediaItem* PlaybackItem() const override;
  bool PlaybackAniPaused() const override { return AniPaused(); }
  TDMediaItem* TemporaryItem() override;

 private:
  void MakeFrameSurface();
  void FreeFrameSurface();
  void UpdateOverlay();
  void DropFading();
  bool Playing();

  TQuboPlayback playback_{*this, *this, TQuboPlayback::kNeverMidi};
  TVideoItem* item_ = nullptr;
  std::unique_ptr<TDIBX> frame_;
  TDMediaItem* fading_ = nullptr;  // the item of a fade-out, removed when the fade ends
  std::string onIdle_;
  uint32_t startClock_ = 0;
  bool overlay_ = true;
  uint32_t lastFrameCheck_ = 0;
  bool cabinetPaused_ = false;
};

// ---- Timer

class TQuboTimer : public TQuboComponent {
 public:
  explicit TQuboTimer(TQuboBaseList* scene);
  uint8_t GetKind() const override { return LT_TIMER; }
  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return paused_; }
  bool Tick() override;
  void Sync(TRecordSync& s) override;
  bool Fired() const { return fired_; }
  uint32_t LastFire() const { return lastFire_; }

 private:
  // Drops this timer's waiting events and restarts the interval.
  void Restart();

  std::string onNotify_;
  int32_t interval_ = 0;
  bool paused_ = false;
  bool once_ = false;
  bool fired_ = false;
  uint32_t lastFire_ = 0;
};

// ---- Property motion

enum TMotionCurve : int32_t { MT_NORMAL = 0, MT_INC = 1, MT_DEC = 2 };

class TQuboPropMotion : public TQuboComponent, public TPropMotionLink {
 public:
  explicit TQuboPropMotion(TQuboBaseList* scene) : TQuboComponent(scene) {}
  uint8_t GetKind() const override { return LT_PROPMOTION; }
  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return paused_; }
  bool Tick() override;
  void Sync(TRecordSync& s) override;

  // The value of the curve at elapsed e of duration t between start and target.
  static Real CurveValue(int32_t curve, Real start, Real target, int32_t e, int32_t t);

  // TPropMotionLink
  void SetMotionTarget(const std::string& name) override { targetName_ = name; }
  void SetMotionProp(int32_t id) override { propId_ = id; }
  void SetMotionValue(Real value) override { targetValue_ = value; }
  void SetMotionDuration(int32_t ms) override { duration_ = ms; }
  void SetMotionCurve(int32_t curve) override { curve_ = curve; }
  void SetMotionPaused(bool on) override { paused_ = on; }

  int32_t Elapsed() const { return elapsed_; }
  Real StartValue() const { return startValue_; }

 private:
  Real targetValue_ = 0;
  int32_t duration_ = 0;
  std::string targetName_;
  TObjectHandle target_;
  bool resolved_ = false;
  bool startKnown_ = false;  // a loaded motion under way keeps its saved start value
  int32_t propId_ = 255;
  int32_t curve_ = MT_NORMAL;
  int32_t elapsed_ = 0;
  Real startValue_ = 0;
  bool paused_ = false;
};

}  // namespace qubo
