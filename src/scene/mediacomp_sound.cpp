// The sound component: a media item of the manager its source names, with a play state and
// volume fades.

#include <algorithm>

#include "media/mediaman.h"
#include "scene/baselist.h"
#include "scene/imagecommon.h"
#include "scene/mediacomp.h"
#include "support/record.h"

namespace qubo {

using imagecommon::BoolOut;
using imagecommon::IntOut;
using imagecommon::StrOut;

namespace {

// Names beginning "CD_" skip the file existence check here and in Length.
bool IsCdSource(const std::string& name) { return name.compare(0, 3, "CD_") == 0; }

}  // namespace

TQuboSound::~TQuboSound() { DropItem(); }

void TQuboSound::DropItem() {
  // The mixer points at the item, so it goes before the item is freed.
  mixer_.reset();
  if (item_ != nullptr) MediaBackendOf(*this).Remove(item_);
  item_ = nullptr;
}

void TQuboSound::SetPlayState(int32_t s) {
  mixer_.reset();
  ended_ = false;
  // A fade-in without a fade time becomes plain play: SetPlayState(1) with fadeTime_ 0 sets state
  // 0.
  state_ = static_cast<uint8_t>(s == 1 && fadeTime_ <= 0 ? 0 : s);
  TMediaBackend& backend = MediaBackendOf(*this);
  if (state_ < 2) {
    if (item_ == nullptr) {
      if (!IsCdSource(source_) && !backend.SourceExists(source_)) {
        // A missing file leaves the requested state with no item; with autoScrap_ the sound also
        // scraps itself.
        if (autoScrap_) Scrap();
        return;
      }
      item_ = backend.AddSound(source_);
      // When no manager plays the source, the state stays as requested with no item.
      if (item_ == nullptr) return;
      item_->SetPan(balance_);
      if (startPos_ > 0) item_->SetPosition(startPos_);
    }
  } else if (state_ == 2) {
    // Stopping frees the item, forgets the start position and scraps the sound, but only when
    // there was an item.
    if (item_ != nullptr) {
      DropItem();
      startPos_ = 0;
      Scrap();
    }
  }
  // Cases 0 and 1 use item_ freely because a state below 2 without an item has already returned;
  // state 3 can arrive without one and then just scraps.
  switch (state_) {
    case 0:
      item_->SetAutoRepeat(repeat_);
      item_->SetRepeatPos(repeatPos_);
      item_->SetVol(Mapped());
      if (paused_) {
        item_->Pause();
      } else {
        item_->Play();
      }
      if (startPos_ > 0) item_->SetPosition(startPos_);
      break;
    case 1:
      item_->SetAutoRepeat(repeat_);
      item_->SetRepeatPos(repeatPos_);
      // A paused sound gets no fade-in here; ApplyPause makes one when it resumes.
      if (!paused_) mixer_ = std::make_unique<TQuboMixerFadein>(item_, Midi(), Mapped(), fadeTime_);
      break;
    case 3:
      if (item_ == nullptr) {
        Scrap();
        break;
      }
      mixer_ = std::make_unique<TQuboMixerFadeout>(item_, Midi(), fadeTime_);
      startPos_ = 0;
      // A new sound of the same name can be made while this one fades.
      if (!IsScrapped()) SetName(kScrapPrefix + Name());
      break;
    default: break;
  }
}

void TQuboSound::FadeOut(int32_t ms) {
  fadeTime_ = ms;
  SetPlayState(3);
}

void TQuboSound::StartPlayback() {
  // SetPlayState(1) makes the item if needed; the restart then replaces any fade-in it made and
  // starts the item from its beginning.
  startPos_ = 0;
  paused_ = false;
  ended_ = false;
  SetPlayState(1);
  if (item_ == nullptr) return;
  mixer_.reset();
  mixer_ = RestartMediaItem(*item_, Midi(), Mapped(), fadeTime_);
}

void TQuboSound::SetSource(const std::string& v) {
  if (v == source_) return;
  DropItem();
  source_ = v;
  // A new source is left stopped with no item: nothing plays until SetPlayState.
  state_ = 2;
  paused_ = false;
  startPos_ = 0;
  ended_ = false;
}

void TQuboSound::ApplyPause() {
  // Either pause flag pauses and silences the item; resuming in state 1 starts the fade-in over
  // from silence, any other state plays at once at the mapped volume.
  if (paused_ || aniPaused_) {
    if (item_ != nullptr) {
      item_->Pause();
      item_->SetVol(-10000);
    }
  } else if (state_ == 1) {
    if (item_ != nullptr) mixer_ = std::make_unique<TQuboMixerFadein>(item_, Midi(), Mapped(), fadeTime_);
  } else if (item_ != nullptr) {
    item_->SetVol(Mapped());
    item_->Play();
  }
}

int32_t TQuboSound::Length() {
  if (item_ != nullptr) return item_->GetLength();
  TMediaBackend& backend = MediaBackendOf(*this);
  // An empty, missing or unplayable source has length 0; otherwise a temporary item is made only
  // to read its length, then freed.
  if (source_.empty() || (!IsCdSource(source_) && !backend.SourceExists(source_))) return 0;
  TDMediaItem* temp = backend.AddSound(source_);
  if (temp == nullptr) return 0;
  const int32_t length = temp->GetLength();
  backend.Remove(temp);
  return length;
}

bool TQuboSound::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_SOURCE: out = StrOut(source_); return true;
    case PR_DELAY: out = IntOut(fadeTime_); return true;
    case PR_PAUSED: out = BoolOut(paused_); return true;
    case PR_VOLUME: out = IntOut(volume_); return true;
    case PR_REPEAT: out = BoolOut(repeat_); return true;
    case PR_BALANCE: out = IntOut(balance_); return true;
    case PR_ONPLAYEND: out = StrOut(onPlayEnd_); return true;
    // The index reads the item's live position, not startPos_, and 0 without an item.
    case PR_INDEX: out = IntOut(item_ != nullptr ? item_->GetPosition() : 0); return true;
    case PR_COUNT: out = IntOut(Length()); return true;
    case PR_AUTOSCRAP: out = BoolOut(autoScrap_); return true;
    case PR_ANIPAUSED: out = BoolOut(aniPaused_); return true;
    case PR_PLAYING: out = BoolOut(item_ != nullptr && item_->IsPlaying()); return true;
    case PR_REWINDONLOAD: out = BoolOut(rewindOnLoad_); return true;
    case PR_MUTEONLOAD: out = BoolOut(muteOnLoad_); return true;
    case PR_REPEATPOS: out = IntOut(repeatPos_); return true;
    default: return TQuboComponent::GetPropValue(id, out);
  }
}

bool TQuboSound::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_SOURCE: SetSource(v.s); return true;
    case PR_DELAY: fadeTime_ = v.i; return true;
    case PR_PAUSED:
    case PR_ANIPAUSED: {
      bool& flag = id == PR_PAUSED ? paused_ : aniPaused_;
      // Setting a pause flag to its current value does nothing, so ApplyPause does not restart a
      // fade-in.
      if (flag == v.b) return true;
      flag = v.b;
      ApplyPause();
      return true;
    }
    case PR_VOLUME:
      volume_ = v.i;
      if (item_ != nullptr) item_->SetVol(Mapped());
      return true;
    case PR_REPEAT:
      repeat_ = v.b;
      if (item_ != nullptr) {
        item_->SetAutoRepeat(repeat_);
        // Turning repeat on at the end (position at or past length - 1, in 64 bits so the
        // subtraction cannot overflow) rewinds the item.
        if (repeat_ && !paused_ && int64_t{item_->GetPosition()} >= int64_t{item_->GetLength()} - 1) {
          item_->SetPosition(0);
          ended_ = false;
        }
      }
      return true;
    case PR_BALANCE:
      balance_ = ClampBalance(v.i);
      if (item_ != nullptr) item_->SetPan(balance_);
      return true;
    case PR_ONPLAYEND: onPlayEnd_ = v.s; return true;
    case PR_INDEX:
      // The position is also kept so an item made later starts there.
      startPos_ = v.i;
      if (item_ != nullptr) {
        item_->SetPosition(v.i);
        ended_ = false;
        if (!paused_ && !item_->IsPlaying()) item_->Play();
      }
      return true;
    case PR_AUTOSCRAP: autoScrap_ = v.b; return true;
    case PR_REWINDONLOAD: rewindOnLoad_ = v.b; return true;
    case PR_MUTEONLOAD: muteOnLoad_ = v.b; return true;
    case PR_REPEATPOS:
      repeatPos_ = v.i;
      if (item_ != nullptr) item_->SetRepeatPos(repeatPos_);
      return true;
    case PR_COUNT:
    // These read-only ids are accepted and ignored.
    case PR_PLAYING: return true;
    default: return TQuboComponent::SetPropValue(id, v);
  }
}

bool TQuboSound::Tick() {
  // An item its manager dropped (the managers cleared or replaced) is forgotten, not used.
  if (item_ != nullptr && !MediaBackendOf(*this).Holds(item_)) {
    item_ = nullptr;
    mixer_.reset();
  }
  if (item_ != nullptr && item_->IsEnd()) {
    if (repeat_) {
      item_->SetPosition(0);
    } else {
      ended_ = true;
      // With autoScrap_, an ended sound answers true at once and raises no end event.
      if (autoScrap_) return true;
      // Not queued again while one of this sound's end events still waits.
      if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONPLAYEND);
    }
  }
  if (mixer_ != nullptr) {
    if (!MediaBackendOf(*this).Holds(mixer_->Item())) {
      mixer_.reset();
    } else if (mixer_->Step(MediaGameClock())) {
      const bool fadedOut = mixer_->FadesOut();
      mixer_.reset();
      if (fadedOut) return true;
    }
  }
  return false;
}

// ---- Record

void TQuboSound::SaveToStream(RecordWriter& w) const {
  TQuboComponent::SaveToStream(w);
  w.String(source_);
  w.Bool(repeat_);
  w.Bool(autoScrap_);
  w.Bool(paused_);
  w.Bool(aniPaused_);
  w.Bool(ended_);
  w.I32(volume_);
  w.I32(balance_);
  w.I32(fadeTime_);
  w.I32(item_ != nullptr ? item_->GetPosition() : 0);
  // A short sound that does not repeat is saved stopped: it has finished by the time the
  // game is loaded again.
  const bool keep = repeat_ || state_ > 1 || (item_ != nullptr && item_->GetLength() >= 3000);
  w.U8(keep ? state_ : 2);
  w.String(onPlayEnd_);
  w.Bool(rewindOnLoad_);
  w.Bool(muteOnLoad_);
  w.I32(repeatPos_);
}

void TQuboSound::LoadFromStream(RecordReader& r, int32_t version) {
  TQuboComponent::LoadFromStream(r, version);
  const std::string source = r.String();
  repeat_ = r.Bool();
  autoScrap_ = r.Bool();
  const bool paused = r.Bool();
  const bool aniPaused = r.Bool();
  const bool ended = r.Bool();
  volume_ = r.I32();
  balance_ = ClampBalance(r.I32());
  const int32_t fadeTime = r.I32();
  const int32_t position = r.I32();
  const uint8_t state = r.U8();
  onPlayEnd_ = r.String();
  // These fields exist only in newer records; older versions take the defaults.
  rewindOnLoad_ = version > 107 ? r.Bool() : false;
  muteOnLoad_ = version > 128 ? r.Bool() : false;
  repeatPos_ = version > 137 ? r.I32() : 0;

  // Muting on load changes the stored volume itself, not just the playback.
  if (muteOnLoad_) volume_ = 0;
  SetSource(source);
  startPos_ = rewindOnLoad_ ? 0 : position;
  paused_ = paused;
  aniPaused_ = aniPaused;
  // With the fade time at 0, a saved fade-out first plays its item at once; SetPlayState below,
  // with the fade time restored, then starts the fade-out over the saved time.
  fadeTime_ = 0;
  if (state == 3) SetPlayState(0);
  fadeTime_ = fadeTime;
  if (ended) {
    // An ended sound gets back its state without SetPlayState, so no item is made and nothing
    // plays.
    state_ = state;
  } else {
    SetPlayState(state);
  }
  ended_ = ended;
  // SetPlayState(0) alone pauses only for paused_, not aniPaused_; ApplyPause also pauses and
  // silences the item for either flag.
  if (paused_ || aniPaused_) ApplyPause();
}

}  // namespace qubo
