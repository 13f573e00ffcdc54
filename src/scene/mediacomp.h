#pragma once
// The sound, movie, timer and property-motion components, and the volume fades of sounds and
// movies.
//
// TQuboSound (LT_SOUND) and TQuboVideo (LT_VIDEO, an image showing the movie's frames) hold a
// media item and a play state: 0 playing, 1 playing with a fade-in, 2 stopped, 3 fading out.
// Items come from a TMediaBackend: normally the scene's media managers (Services().media, null:
// nothing plays) and the game's file system; tests install a fake one.
//
// TQuboTimer (LT_TIMER) raises PR_ONNOTIFY at an interval of the game clock; TQuboPropMotion
// (LT_PROPMOTION) moves one property of a named object to a value over a time.
//
// The game clock is the script host's tick count (ScriptHost().TickCount()).

#include <cstdint>
#include <memory>
#include <string>

#include "scene/image.h"
#include "scene/object.h"
#include "scene/scenecommandlinks.h"
#include "scene/scenecommands.h"

namespace qubo {

class TDMediaItem;
class TVideoItem;

// ---- Where items come from

class TMediaBackend {
 public:
  virtual ~TMediaBackend() = default;
  // Whether the game has the file.
  virtual bool SourceExists(const std::string& name) = 0;
  // A sound item from the manager the name asks for; null when none plays it. May raise the
  // manager's errors (missing file, undecodable data).
  virtual TDMediaItem* AddSound(const std::string& name) = 0;
  virtual TVideoItem* AddVideo(const std::string& name, bool captured) = 0;
  // Whether a manager still holds item (items are checked before every use by a fade).
  virtual bool Holds(const TDMediaItem* item) = 0;
  // Frees item through its manager (nothing when no manager holds it).
  virtual void Remove(TDMediaItem* item) = 0;
};

// The backend of a scene's components: the installed override, else the scene's media
// managers with the game's file system.
TMediaBackend& MediaBackendOf(const TQuboObject& object);
// Tests: every component uses backend (null: back to the media managers).
void SetMediaBackendOverride(TMediaBackend* backend);

// The game clock (ms) the components time themselves by.
uint32_t MediaGameClock();

// ---- Volumes

// The attenuation of a volume 0 ... 1000 (clamped to that range first): a MIDI item gets
// volume * 10 - 10000, any other -10000 at 0 and min(0, volume * 5 - 5000) above.
int32_t MapVolume(int32_t volume, bool midi);
// A balance held to -10000 ... 10000.
int32_t ClampBalance(int32_t balance);
// Whether a source name plays as MIDI.
bool IsMidiSource(const std::string& name);

// A volume fade of one item. The item is not owned; its owner checks it with the backend
// before each Step.
class TQuboMixer {
 public:
  TQuboMixer(TDMediaItem* item, bool midi, int32_t target, int32_t duration)
      : item_(item), midi_(midi), target_(target), duration_(duration) {}
  virtual ~TQuboMixer() = default;
  TQuboMixer(const TQuboMixer&) = delete;
  TQuboMixer& operator=(const TQuboMixer&) = delete;

  // The attenuation at game clock now. A duration of 0 or less answers the target.
  int32_t Level(uint32_t now) const;
  // One fade step at now; true when the fade is complete. The first step starts the fade
  // (and completes it at once when the duration is 0 or less).
  virtual bool Step(uint32_t now) = 0;
  virtual bool FadesOut() const = 0;
  TDMediaItem* Item() const { return item_; }
  int32_t Target() const { return target_; }
  void SetTarget(int32_t v) { target_ = v; }
  bool Started() const { return started_; }

 protected:
  // Elapsed time since the start, and whether the fade's time is up.
  uint32_t Elapsed(uint32_t now) const { return now - startClock_; }
  bool Done(uint32_t now) const;

  TDMediaItem* item_;
  bool midi_;
  uint32_t startClock_ = 0;
  int32_t start_ = 0;
  bool started_ = false;
  int32_t target_;
  int32_t duration_;
};

// Starts the item silent and playing, then raises it to the target.
class TQuboMixerFadein : public TQuboMixer {
 public:
  using TQuboMixer::TQuboMixer;
  bool Step(uint32_t now) override;
  bool FadesOut() const override { return false; }
};

// Plays the item from its beginning: at once at the mapped volume, or (fade time above 0)
// paused and silent, answering the fade-in that raises it.
std::unique_ptr<TQuboMixer> RestartMediaItem(TDMediaItem& item, bool midi, int32_t mapped, int32_t fadeTime);

// Lowers the item from its volume to silence.
class TQuboMixerFadeout : public TQuboMixer {
 public:
  TQuboMixerFadeout(TDMediaItem* item, bool midi, int32_t duration) : TQuboMixer(item, midi, -10000, duration) {}
  bool Step(uint32_t now) override;
  bool FadesOut() const override { return true; }
};

// ---- Sound

class TQuboSound : public TQuboComponent, public TMediaLink, public TCreationSteps {
 public:
  // The name prefix a fading sound takes (first byte 0x01).
  static constexpr const char* kScrapPrefix = "\x01SCRAP_";

  explicit TQuboSound(TQuboBaseList* scene) : TQuboComponent(scene) {}
  ~TQuboSound() override;
  uint8_t GetKind() const override { return LT_SOUND; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return paused_; }

  void SetPlayState(int32_t s);
  int32_t GetPlayState() const { return state_; }
  void StartPlayback();
  void SetSource(const std::string& v);
  const std::string& Source() const { return source_; }
  TDMediaItem* Item() const { return item_; }
  const TQuboMixer* Mixer() const { return mixer_.get(); }
  bool Ended() const { return ended_; }

  bool Tick() override;
  void SaveToStream(RecordWriter& w) const override;
  void LoadFromStream(RecordReader& r, int32_t version) override;

  // TMediaLink
  std::string SourceName() const override { return source_; }
  int32_t PlayState() const override { return state_; }
  void FadeOut(int32_t ms) override;
  void StopPlayback() override { SetPlayState(2); }
  void Restart() override { StartPlayback(); }
  // TCreationSteps: playing starts once the properties are applied.
  void PropertiesApplied() override { SetPlayState(fadeTime_ != 0 ? 1 : 0); }

 private:
  int32_t Mapped() const { return MapVolume(volume_, IsMidiSource(source_)); }
  bool Midi() const { return IsMidiSource(source_); }
  void ApplyPause();
  void DropItem();
  // The item's length, through a temporary item when there is none.
  int32_t Length();

  std::string source_;
  uint8_t state_ = 2;
  TDMediaItem* item_ = nullptr;
  bool repeat_ = false;
  int32_t repeatPos_ = 0;
  bool paused_ = false;
  int32_t volume_ = 1000;
  int32_t balance_ = 0;
  int32_t fadeTime_ = 0;
  int32_t startPos_ = 0;
  bool autoScrap_ = false;
  std::unique_ptr<TQuboMixer> mixer_;
  std::string onPlayEnd_;
  bool aniPaused_ = false;
  bool ended_ = false;
  bool rewindOnLoad_ = false;
  bool muteOnLoad_ = false;
};

// ---- Movie

class TQuboVideo : public TQuboCustomImage, public TMediaLink, public TCreationSteps {
 public:
  explicit TQuboVideo(TQuboBaseList* scene);
  ~TQuboVideo() override;
  uint8_t GetKind() const override { return LT_VIDEO; }

  bool GetPropValue(TPropId id, TPropValue& out) override;
  bool SetPropValue(TPropId id, const TPropValue& value) override;
  bool IsPaused() const override { return paused_; }
  bool AutoSize() const override { return false; }

  void SetPlayState(int32_t s);
  int32_t GetPlayState() const { return state_; }
  void StartPlayback();
  void SetSource(const std::string& v);
  const std::string& Source() const { return source_; }
  TVideoItem* Item() const { return item_; }
  // The item a fade-out took over (null when none or it is gone).
  TDMediaItem* FadingItem() const;
  const TQuboMixer* Mixer() const { return mixer_.get(); }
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
  void SaveToStream(RecordWriter& w) const override;
  void LoadFromStream(RecordReader& r, int32_t version) override;

  // TMediaLink
  std::string SourceName() const override { return source_; }
  int32_t PlayState() const override { return state_; }
  void FadeOut(int32_t ms) override;
  void StopPlayback() override { SetPlayState(2); }
  void Restart() override { StartPlayback(); }
  void PropertiesApplied() override { SetPlayState(fadeTime_ != 0 ? 1 : 0); }

 private:
  int32_t Mapped() const { return MapVolume(volume_, false); }
  void ApplyPause();
  void MakeFrameSurface();
  void FreeFrameSurface();
  void UpdateOverlay();
  void DropFading();
  bool Playing();

  std::string source_;
  uint8_t state_ = 2;
  TVideoItem* item_ = nullptr;
  std::unique_ptr<TDIBX> frame_;
  bool repeat_ = false;
  bool paused_ = false;
  int32_t volume_ = 1000;
  int32_t balance_ = 0;
  std::unique_ptr<TQuboMixer> mixer_;
  TDMediaItem* fading_ = nullptr;  // the item of a fade-out, removed when the fade ends
  int32_t fadeTime_ = 0;
  int32_t startPos_ = 0;
  bool autoScrap_ = false;
  std::string onPlayEnd_, onIdle_;
  uint32_t startClock_ = 0;
  bool rewindOnLoad_ = false;
  bool muteOnLoad_ = false;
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
  void SaveToStream(RecordWriter& w) const override;
  void LoadFromStream(RecordReader& r, int32_t version) override;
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
  void SaveToStream(RecordWriter& w) const override;
  void LoadFromStream(RecordReader& r, int32_t version) override;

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
