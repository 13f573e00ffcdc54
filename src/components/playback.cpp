/*
 * Holds the playback parts that sound and movie components share: the media backend that makes and
 * checks items, the game clock, the volume mapping, the fade mixers and the TQuboPlayback member
 * with its properties and records. A TPlaybackOwner reaches its TQuboPlayback through attached_,
 * which the playback's constructor sets. The owner enters play states and supplies the item, and
 * the playback sets the item's volume, position and pause. A running fade lives in mixer_ and
 * advances only through StepFade, which checks with the backend that a manager still holds the
 * item before each Step, since the mixer does not own it.
 */
#include "components/playback.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "media/mediaman.h"
#include "scene/baselist.h"
#include "script/scripthost.h"
#include "storage/vrfiles.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {


// ---- Backend

namespace {

// The scene's media managers and the game's file system.
class TManagerBackend : public TMediaBackend {
 public:
  TManagerBackend(TMediaManagers* media, TVrFileManager* files) : media_(media), files_(files) {}
  // With no file system (no scene, or no files service) every name counts as missing.
  bool SourceExists(const std::string& name) override { return files_ != nullptr && files_->Exists(name); }
  TDMediaItem* AddSound(const std::string& name) override {
    return media_ != nullptr ? media_->AddSound(name) : nullptr;
  }
  TVideoItem* AddVideo(const std::string& name, bool captured) override {
    return media_ != nullptr ? media_->Video().Add(name, captured) : nullptr;
  }
  // Asks each of the five managers in turn, so an item freed by any of them, or never made by one,
  // answers false.
  bool Holds(const TDMediaItem* item) override {
    if (media_ == nullptr || item == nullptr) return false;
    return media_->Wmp().Contains(item) || media_->Ogg().Contains(item) || media_->Cdda().Contains(item) ||
           media_->Midi().Contains(item) || media_->Video().Contains(item);
  }
  void Remove(TDMediaItem* item) override {
    // Checking first means an item no manager holds is left alone instead of being passed to
    // media_->Remove.
    if (Holds(item)) media_->Remove(item);
  }

 private:
  TMediaManagers* media_;
  TVrFileManager* files_;
};

}  // namespace

// A scene's own mediaBackend wins; otherwise a TManagerBackend is built lazily for the pair of
// manager and file-system addresses.
TMediaBackend& MediaBackendOf(const TQuboObject& object) {
  const TSceneServices* services = object.Scene() != nullptr ? &object.Scene()->Services() : nullptr;
  if (services != nullptr && services->mediaBackend != nullptr) return *services->mediaBackend;
  // One backend per pair of managers and file system (it holds nothing but their addresses):
  // the scene's managers may be installed or dropped at any time, and a reference handed out
  // stays good.
  thread_local std::map<std::pair<TMediaManagers*, TVrFileManager*>, std::unique_ptr<TManagerBackend>> backends;
  // An object without a scene maps to the pair {null, null}, whose backend finds no file, makes no
  // item and holds nothing.
  TMediaManagers* media = services != nullptr ? services->media : nullptr;
  TVrFileManager* files = services != nullptr ? services->files : nullptr;
  // operator[] inserts an empty slot on first use of a pair; entries are never erased, so the
  // returned reference stays valid for the thread's life.
  std::unique_ptr<TManagerBackend>& backend = backends[{media, files}];
  if (!backend) backend = std::make_unique<TManagerBackend>(media, files);
  return *backend;
}

uint32_t MediaGameClock(const TQuboObject& object) {
  TScriptHost* clock = object.Scene() != nullptr ? object.Scene()->Services().clock : nullptr;
  return clock != nullptr ? clock->TickCount() : 0;
}

// ---- Volumes

int32_t MapVolume(int32_t volume, bool midi) {
  volume = std::clamp(volume, 0, 1000);
  // MIDI is linear over the full range: 500 gives -5000, 0 gives -10000, 1000 gives 0.
  if (midi) return volume * 10 - 10000;
  if (volume <= 0) return -10000;
  // Other items use half the range, with 0 as full silence: 1 gives -4995, 500 gives -2500, 1000
  // gives 0.
  return std::min(0, volume * 5 - 5000);
}

int32_t ClampBalance(int32_t balance) { return std::clamp(balance, -10000, 10000); }

bool IsMidiSource(const std::string& name) { return MediaKindOf(name) == MediaKind::Midi; }

// ---- Mixer

bool TQuboMixer::Done(uint32_t now) const {
  // Elapsed subtracts unsigned values, so a clock that wraps past 2^32 still gives the right
  // elapsed time.
  return duration_ <= 0 || Elapsed(now) >= static_cast<uint32_t>(duration_);
}

int32_t TQuboMixer::Level(uint32_t now) const {
  if (Done(now)) return target_;
  const int64_t t = Elapsed(now);
  const int64_t s = start_, g = target_, T = duration_;
  // Non-MIDI fades step over half the distance, matching the half-range mapping of MapVolume.
  const int64_t d = midi_ ? g - s : (g - s) / 2;
  int64_t level;
  // Falling and MIDI fades start at start_; a rising non-MIDI fade starts halfway. Fade-in from
  // -10000 to 0 over 1000 ms: d = 5000, so t = 0 gives -5000 and t = 500 gives -2500. Fade-out
  // from 0: t = 500 gives -2500; at t = 1000 Done answers the target, -10000.
  if (s > g || midi_) {
    // Computed in 64 bits so that t * d cannot overflow before the division.
    level = s + t * d / T;
  } else {
    level = s + d + t * d / T;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(level, INT32_MIN, INT32_MAX));
}

std::unique_ptr<TQuboMixer> RestartMediaItem(TDMediaItem& item, bool midi, int32_t mapped, int32_t fadeTime) {
  // Without a fade the item is rewound and set to its volume in place; an item already playing is
  // not restarted.
  if (fadeTime <= 0) {
    item.SetVol(mapped);
    item.SetPosition(0);
    if (!item.IsPlaying()) item.Play();
    return nullptr;
  }
  // With a fade the item waits paused and silent; the returned fade-in's first Step starts it
  // playing.
  item.Pause();
  item.SetVol(-10000);
  item.SetPosition(0);
  return std::make_unique<TQuboMixerFadein>(&item, midi, mapped, fadeTime);
}

bool TQuboMixerFadein::Step(uint32_t now) {
  if (!started_) {
    item_->SetVol(-10000);
    item_->Play();
    // start_ is fixed at silence rather than read from the item, so Level rises from -10000
    // whatever volume the item had.
    start_ = -10000;
    startClock_ = now;
    started_ = true;
    if (duration_ > 0) return false;
    item_->SetVol(target_);
    return true;
  }
  const bool done = Done(now);
  item_->SetVol(done ? target_ : Level(now));
  return done;
}

bool TQuboMixerFadeout::Step(uint32_t now) {
  if (!started_) {
    // A fade-out starts from whatever volume the item has now, which may be partway through a
    // fade-in.
    start_ = item_->GetVol();
    startClock_ = now;
    started_ = true;
    // A zero or negative duration completes on this first step and leaves the volume untouched; so
    // does the final step below, which does not set the target either.
    return duration_ <= 0;
  }
  if (Done(now)) return true;
  item_->SetVol(Level(now));
  return false;
}

// ---- Owner

void TPlaybackOwner::StartPlayback() {
  // attached_ must already be set, that is, a TQuboPlayback must have been built on this owner;
  // every method here dereferences it.
  TQuboPlayback& p = *attached_;
  p.startPos = 0;
  p.paused = false;
  p.ended = false;
  // The state is entered before RestartItem because RestartItem acts on the owner's PlaybackItem
  // and does nothing without one.
  EnterPlayState(TPlayState::FadingIn);
  p.RestartItem();
}

const TQuboMixer* TPlaybackOwner::Mixer() const { return attached_->Mixer(); }

std::string TPlaybackOwner::SourceName() const { return attached_->source; }

int32_t TPlaybackOwner::PlayState() const { return PlayStateNumber(attached_->State()); }

void TPlaybackOwner::FadeOut(int32_t ms) {
  // Stored before the state change so that the owner's fade-out, through FadeOutItem, uses this
  // duration.
  attached_->fadeTime = ms;
  EnterPlayState(TPlayState::FadingOut);
}

void TPlaybackOwner::PropertiesApplied() {
  // Any nonzero fade time, negative included, picks FadingIn; RestartMediaItem still plays at once
  // for values of 0 or less.
  EnterPlayState(attached_->fadeTime != 0 ? TPlayState::FadingIn : TPlayState::Playing);
}

// ---- Playback

TQuboPlayback::TQuboPlayback(TPlaybackOwner& owner, const TQuboObject& object, TMidiRule midi)
    : owner_(owner), object_(object), midi_(midi) {
  owner.attached_ = this;
}

TQuboPlayback::~TQuboPlayback() = default;

void TQuboPlayback::Enter(TPlayState s) {
  // Any running fade, in or out, is dropped whenever the state changes.
  mixer_.reset();
  state_ = s;
}

int32_t TQuboPlayback::Mapped() const { return MapVolume(volume, Midi()); }

bool TQuboPlayback::Midi() const { return midi_ == kMidiBySource && IsMidiSource(source); }

void TQuboPlayback::ApplyPause() {
  TDMediaItem* item = owner_.PlaybackItem();
  // The pause wins over every state: the item is paused and silenced even mid-fade; the running
  // mixer is kept but overwrites the volume on its next step.
  if (paused || owner_.PlaybackAniPaused()) {
    if (item != nullptr) {
      item->Pause();
      item->SetVol(-10000);
    }
  } else if (state_ == TPlayState::FadingIn) {
    // A fade-in is rebuilt, so resuming restarts it from silence rather than continuing the old
    // one.
    FadeIn();
  } else if (item != nullptr) {
    item->SetVol(Mapped());
    item->Play();
  }
}

void TQuboPlayback::FadeIn() {
  if (TDMediaItem* item = owner_.PlaybackItem()) {
    mixer_ = std::make_unique<TQuboMixerFadein>(item, Midi(), Mapped(), fadeTime);
  }
}

void TQuboPlayback::FadeOutItem(TDMediaItem* item) {
  mixer_ = std::make_unique<TQuboMixerFadeout>(item, Midi(), fadeTime);
  startPos = 0;
}

void TQuboPlayback::RestartItem() {
  TDMediaItem* item = owner_.PlaybackItem();
  if (item == nullptr) return;
  mixer_.reset();
  mixer_ = RestartMediaItem(*item, Midi(), Mapped(), fadeTime);
}

void TQuboPlayback::RetargetFadeIn() {
  if (mixer_ != nullptr && !mixer_->FadesOut()) mixer_->SetTarget(Mapped());
}

void TQuboPlayback::StopFadeOf(const TDMediaItem* item) {
  if (mixer_ != nullptr && mixer_->Item() == item) mixer_.reset();
}

TFadeStep TQuboPlayback::StepFade() {
  if (mixer_ == nullptr) return TFadeStep::Idle;
  // The mixer holds a raw item pointer, so a freed item is caught here before Step could touch it.
  if (!MediaBackendOf(object_).Holds(mixer_->Item())) {
    mixer_.reset();
    return TFadeStep::Lost;
  }
  // A false Step means the fade goes on and is reported as Idle, the same as no fade.
  if (!mixer_->Step(MediaGameClock(object_))) return TFadeStep::Idle;
  // FadesOut is read before reset frees the mixer.
  const bool fadedOut = mixer_->FadesOut();
  mixer_.reset();
  return fadedOut ? TFadeStep::FadedOut : TFadeStep::FadedIn;
}

int32_t TQuboPlayback::Length() {
  if (TDMediaItem* item = owner_.PlaybackItem()) return item->GetLength();
  TDMediaItem* temp = owner_.TemporaryItem();
  if (temp == nullptr) return 0;
  const int32_t length = temp->GetLength();
  // The temporary item exists only to be measured and is freed right after its length is read.
  MediaBackendOf(object_).Remove(temp);
  return length;
}

// ---- Properties

bool TQuboPlayback::GetProp(TPropId id, TPropValue& out) {
  TDMediaItem* item = owner_.PlaybackItem();
  switch (id) {
    case PR_SOURCE: out = StrValue(source); return true;
    case PR_DELAY: out = IntValue(fadeTime); return true;
    case PR_PAUSED: out = BoolValue(paused); return true;
    case PR_VOLUME: out = IntValue(volume); return true;
    case PR_REPEAT: out = BoolValue(repeat); return true;
    case PR_BALANCE: out = IntValue(balance); return true;
    case PR_ONPLAYEND: out = StrValue(onPlayEnd); return true;
    // Without an item the index reads 0, not startPos.
    case PR_INDEX: out = IntValue(item != nullptr ? item->GetPosition() : 0); return true;
    // May make and free a temporary item when none plays.
    case PR_COUNT: out = IntValue(Length()); return true;
    case PR_AUTOSCRAP: out = BoolValue(autoScrap); return true;
    case PR_REWINDONLOAD: out = BoolValue(rewindOnLoad); return true;
    case PR_MUTEONLOAD: out = BoolValue(muteOnLoad); return true;
    default: return false;
  }
}

bool TQuboPlayback::SetProp(TPropId id, const TPropValue& v) {
  TDMediaItem* item = owner_.PlaybackItem();
  switch (id) {
    case PR_SOURCE: owner_.SetSource(v.s); return true;
    case PR_DELAY: fadeTime = v.i; return true;
    case PR_PAUSED:
      // A repeated value returns early, so a running fade-in is not restarted by ApplyPause.
      if (paused == v.b) return true;
      paused = v.b;
      ApplyPause();
      return true;
    case PR_VOLUME:
      volume = v.i;
      // A running fade overwrites this on its next step; a fade-in reaches the new level only
      // after RetargetFadeIn.
      if (item != nullptr) item->SetVol(Mapped());
      return true;
    case PR_REPEAT:
      repeat = v.b;
      if (item != nullptr) {
        item->SetAutoRepeat(repeat);
        // Repeat set at the end plays again from the beginning.
        if (repeat && !paused && int64_t{item->GetPosition()} >= int64_t{item->GetLength()} - 1) {
          item->SetPosition(0);
          ended = false;
        }
      }
      return true;
    case PR_BALANCE:
      balance = ClampBalance(v.i);
      if (item != nullptr) item->SetPan(balance);
      return true;
    case PR_ONPLAYEND: onPlayEnd = v.s; return true;
    case PR_INDEX:
      // startPos is kept even with an item, so the index survives until an item is next made.
      startPos = v.i;
      if (item != nullptr) {
        item->SetPosition(v.i);
        ended = false;
        if (!paused && !item->IsPlaying()) item->Play();
      }
      return true;
    case PR_AUTOSCRAP: autoScrap = v.b; return true;
    case PR_REWINDONLOAD: rewindOnLoad = v.b; return true;
    case PR_MUTEONLOAD: muteOnLoad = v.b; return true;
    case PR_COUNT:
    // Accepted and ignored, so a script writing them gets true rather than an unknown property.
    case PR_PLAYING: return true;  // read only
    default: return false;
  }
}

// ---- Records

TPlaybackRecord TQuboPlayback::Stored(TPlayState stored) const {
  TPlaybackRecord r;
  r.source = source;
  r.paused = paused;
  r.ended = ended;
  r.fadeTime = fadeTime;
  TDMediaItem* item = owner_.PlaybackItem();
  // The position comes only from a live item; with none, 0 is stored, not startPos.
  r.position = item != nullptr ? item->GetPosition() : 0;
  r.state = stored;
  return r;
}

void TQuboPlayback::SyncHead(TRecordSync& s, TPlaybackRecord& saved) {
  // One function both reads and writes, so the field order here is the record layout and must
  // match in both directions.
  s.String(saved.source);
  s.Bool(repeat);
  s.Bool(autoScrap);
  s.Bool(saved.paused);
}

void TQuboPlayback::SyncLevels(TRecordSync& s, TPlaybackRecord& saved) {
  s.I32(volume);
  // Balance passes through a local so that a loaded value is clamped, while writing stores the
  // current value as it is.
  int32_t b = balance;
  s.I32(b);
  if (s.Reading()) balance = ClampBalance(b);
  s.I32(saved.fadeTime);
  s.I32(saved.position);
  // Written as one byte; a byte outside 0-3 comes back as an unnamed TPlayState value, as
  // PlayStateFromNumber keeps it.
  uint8_t state = static_cast<uint8_t>(PlayStateNumber(saved.state));
  s.U8(state);
  saved.state = PlayStateFromNumber(state);
  s.String(onPlayEnd);
}

void TQuboPlayback::Restore(const TPlaybackRecord& saved) {
  // Done before the state is entered, so any item made on load takes the muted volume.
  if (muteOnLoad) volume = 0;
  owner_.SetSource(saved.source);
  startPos = rewindOnLoad ? 0 : saved.position;
  paused = saved.paused;
  // A saved fade-out plays first (without a fade-in), then fades out again.
  fadeTime = 0;
  if (saved.state == TPlayState::FadingOut) owner_.EnterPlayState(TPlayState::Playing);
  fadeTime = saved.fadeTime;
  if (saved.ended) {
    // An ended sound only takes the state, so no item is made or played.
    state_ = saved.state;
  } else {
    owner_.EnterPlayState(saved.state);
  }
  // Assigned after the state is entered, so the record's value is what remains.
  ended = saved.ended;
  if (paused || owner_.PlaybackAniPaused()) ApplyPause();
}

}  // namespace qubo
