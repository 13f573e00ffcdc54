#pragma once
// What the components that play a media item share: where items come from, the volume
// mapping, the volume fades and the playback member (play state, settings, pause rule, fades,
// the common properties and the common parts of their records).
//
// A component that plays an item derives from TPlaybackOwner, holds a TQuboPlayback built on
// itself (which attaches to it) and says how its item is made, stopped and faded out
// (EnterPlayState). The game clock is the scene's (Services().clock).

#include <cstdint>
#include <memory>
#include <string>

#include "components/scenecommandlinks.h"
#include "components/scenecommands.h"
#include "scene/object.h"

namespace qubo {

class TDMediaItem;
class TVideoItem;
class RecordReader;
class RecordWriter;
class TRecordSync;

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

// The backend of a scene's components: the scene's Services().mediaBackend, else its media
// managers with its file system (Services().media and files).
TMediaBackend& MediaBackendOf(const TQuboObject& object);

// The game clock (ms) the object's components time themselves by: its scene's
// Services().clock (0 without one).
uint32_t MediaGameClock(const TQuboObject& object);

// ---- Volumes

// The attenuation of a volume 0 ... 1000 (clamped to that range first): a MIDI item gets
// volume * 10 - 10000, any other -10000 at 0 and min(0, volume * 5 - 5000) above.
int32_t MapVolume(int32_t volume, bool midi);
// A balance held to -10000 ... 10000.
int32_t ClampBalance(int32_t balance);
// Whether a source name plays as MIDI.
bool IsMidiSource(const std::string& name);

// ---- Fades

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

// ---- Play state

enum class TPlayState : uint8_t { Playing = 0, FadingIn = 1, Stopped = 2, FadingOut = 3 };

// The number records store and commands read: 0 playing, 1 fading in, 2 stopped, 3 fading out.
constexpr int32_t PlayStateNumber(TPlayState s) { return static_cast<uint8_t>(s); }
// The state of such a number, taken as a byte. A byte other than 0-3 (only a damaged record
// holds one) is kept as it is, so that the record is written back unchanged; such a state
// plays nothing and fades nothing.
constexpr TPlayState PlayStateFromNumber(int32_t n) { return static_cast<TPlayState>(static_cast<uint8_t>(n)); }
// Playing or fading in: the states that make an item play.
constexpr bool IsSounding(TPlayState s) { return PlayStateNumber(s) < 2; }

// ---- The playback member

class TQuboPlayback;

// A component that plays a media item through its TQuboPlayback. The command links answer from
// the playback; the playback asks the component for its item.
class TPlaybackOwner : public TMediaLink, public TCreationSteps {
 public:
  // Sets the play state: frees the fade, makes or drops the item as the state asks.
  virtual void EnterPlayState(TPlayState s) = 0;
  // Stores a new source (on change): the item is dropped and the component stopped.
  virtual void SetSource(const std::string& source) = 0;
  // The item that plays (null when none; a movie's fading item is not it).
  virtual TDMediaItem* PlaybackItem() const = 0;
  // The animation pause flag (PR_ANIPAUSED).
  virtual bool PlaybackAniPaused() const = 0;
  // An item made only to read the source's length (null when the source cannot be played).
  virtual TDMediaItem* TemporaryItem() = 0;

  // The play state as a number (the stored one, 0-3).
  void SetPlayState(int32_t s) { EnterPlayState(PlayStateFromNumber(s)); }
  int32_t GetPlayState() const { return PlayState(); }
  // Plays again from the beginning, with a fade-in when the fade time is above 0 (MediaPlay).
  void StartPlayback();
  const TQuboMixer* Mixer() const;

  // TMediaLink
  std::string SourceName() const override;
  int32_t PlayState() const override;
  void FadeOut(int32_t ms) override;
  void StopPlayback() override { EnterPlayState(TPlayState::Stopped); }
  void Restart() override { StartPlayback(); }
  // TCreationSteps: playing starts once the properties are applied.
  void PropertiesApplied() override;

 private:
  friend class TQuboPlayback;
  // The playback member; it attaches itself when it is made.
  TQuboPlayback* attached_ = nullptr;
};

// The fields both records keep that loading applies only after the whole record is read.
struct TPlaybackRecord {
  std::string source;
  bool paused = false;
  bool ended = false;  // sounds only
  int32_t fadeTime = 0;
  int32_t position = 0;
  TPlayState state = TPlayState::Stopped;
};

// How a fade step ended (Idle: no fade, or it goes on).
enum class TFadeStep { Idle, Lost, FadedIn, FadedOut };

class TQuboPlayback {
 public:
  // Whether the item's volume maps as MIDI: by the source's extension (sounds) or never
  // (movies).
  enum TMidiRule : bool { kNeverMidi = false, kMidiBySource = true };
  // owner is the component object: its items come from MediaBackendOf(object).
  TQuboPlayback(TPlaybackOwner& owner, const TQuboObject& object, TMidiRule midi);
  ~TQuboPlayback();
  TQuboPlayback(const TQuboPlayback&) = delete;
  TQuboPlayback& operator=(const TQuboPlayback&) = delete;

  TPlayState State() const { return state_; }
  // Frees the fade and takes the state; the owner makes or drops the item.
  void Enter(TPlayState s);
  // The state alone (a loaded sound that had ended keeps its state without playing).
  void SetState(TPlayState s) { state_ = s; }
  // The owner's volume as the attenuation its item takes.
  int32_t Mapped() const;
  bool Midi() const;

  // The pause rule: paused (or animation paused) pauses the item silent; otherwise a fade-in
  // starts again, or the item plays at the mapped volume.
  void ApplyPause();
  // A fade-in of the owner's item towards the mapped volume over the fade time (none without
  // item).
  void FadeIn();
  // A fade-out of item over the fade time; the start position goes back to 0.
  void FadeOutItem(TDMediaItem* item);
  // StartPlayback's end: the owner's item from its beginning (see RestartMediaItem).
  void RestartItem();
  // A running fade-in now rises to the mapped volume.
  void RetargetFadeIn();
  const TQuboMixer* Mixer() const { return mixer_.get(); }
  void StopFade() { mixer_.reset(); }
  // Frees the fade when it works on item.
  void StopFadeOf(const TDMediaItem* item);
  // One step of the running fade; a fade whose item its manager dropped is freed (Lost).
  TFadeStep StepFade();

  // The properties both components answer alike; false for other ids.
  bool GetProp(TPropId id, TPropValue& out);
  bool SetProp(TPropId id, const TPropValue& v);

  // Records: what a record keeps of the playback, with the state written as stored (how
  // the owner saves it); then the head (source, repeat, auto scrap, paused) and, later, the
  // levels (volume, balance, fade time, the item's position, the state, the end handler),
  // read into saved (the fields applied later by Restore) or written from it.
  TPlaybackRecord Stored(TPlayState stored) const;
  void SyncHead(TRecordSync& s, TPlaybackRecord& saved);
  void SyncLevels(TRecordSync& s, TPlaybackRecord& saved);
  // Applies a loaded record: the source, the position (unless rewound), the state (a saved
  // fade-out plays first, so that it fades out again) and the pause rule.
  void Restore(const TPlaybackRecord& saved);

  // Settings, read and written by the owner as they are.
  std::string source;  // PR_SOURCE
  bool repeat = false;  // PR_REPEAT
  bool paused = false;  // PR_PAUSED
  int32_t volume = 1000;  // PR_VOLUME
  int32_t balance = 0;  // PR_BALANCE
  int32_t fadeTime = 0;  // PR_DELAY
  int32_t startPos = 0;  // ms; PR_INDEX while there is no item
  bool autoScrap = false;  // PR_AUTOSCRAP
  std::string onPlayEnd;  // PR_ONPLAYEND
  bool ended = false;  // the item reached its end (kept by sounds)
  bool rewindOnLoad = false;  // PR_REWINDONLOAD
  bool muteOnLoad = false;  // PR_MUTEONLOAD

 private:
  // The item's length, through a temporary item when there is none.
  int32_t Length();

  TPlaybackOwner& owner_;
  const TQuboObject& object_;
  TMidiRule midi_;
  TPlayState state_ = TPlayState::Stopped;
  std::unique_ptr<TQuboMixer> mixer_;
};

}  // namespace qubo
