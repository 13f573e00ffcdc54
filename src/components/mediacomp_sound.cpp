// The sound component: a media item of the manager its source names, with a play state and
// volume fades.

#include <algorithm>

#include "components/mediacomp.h"
#include "media/mediaman.h"
#include "scene/baselist.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {


namespace {

bool IsCdSource(const std::string& name) { return name.compare(0, 3, "CD_") == 0; }

}  // namespace

TQuboSound::~TQuboSound() { DropItem(); }

void TQuboSound::DropItem() {
  playback_.StopFade();
  if (item_ != nullptr) MediaBackendOf(*this).Remove(item_);
  item_ = nullptr;
}

void TQuboSound::EnterPlayState(TPlayState s) {
  TQuboPlayback& p = playback_;
  p.ended = false;
  // A fade-in without a fade time plays at once.
  p.Enter(s == TPlayState::FadingIn && p.fadeTime <= 0 ? TPlayState::Playing : s);
  TMediaBackend& backend = MediaBackendOf(*this);
  if (IsSounding(p.State())) {
    if (item_ == nullptr) {
      if (!IsCdSource(p.source) && !backend.SourceExists(p.source)) {
        if (p.autoScrap) Scrap();
        return;
      }
      item_ = backend.AddSound(p.source);
      if (item_ == nullptr) return;
      item_->SetPan(p.balance);
      if (p.startPos > 0) item_->SetPosition(p.startPos);
    }
  } else if (p.State() == TPlayState::Stopped) {
    if (item_ != nullptr) {
      DropItem();
      p.startPos = 0;
      Scrap();
    }
  }
  switch (p.State()) {
    case TPlayState::Playing:
      item_->SetAutoRepeat(p.repeat);
      item_->SetRepeatPos(repeatPos_);
      item_->SetVol(p.Mapped());
      if (p.paused) {
        item_->Pause();
      } else {
        item_->Play();
      }
      if (p.startPos > 0) item_->SetPosition(p.startPos);
      break;
    case TPlayState::FadingIn:
      item_->SetAutoRepeat(p.repeat);
      item_->SetRepeatPos(repeatPos_);
      if (!p.paused) p.FadeIn();
      break;
    case TPlayState::FadingOut:
      if (item_ == nullptr) {
        Scrap();
        break;
      }
      p.FadeOutItem(item_);
      // A new sound of the same name can be made while this one fades.
      if (!IsScrapped()) SetName(kScrapPrefix + Name());
      break;
    default: break;
  }
}

void TQuboSound::SetSource(const std::string& v) {
  if (v == playback_.source) return;
  DropItem();
  playback_.source = v;
  playback_.SetState(TPlayState::Stopped);
  playback_.paused = false;
  playback_.startPos = 0;
  playback_.ended = false;
}

TDMediaItem* TQuboSound::TemporaryItem() {
  TMediaBackend& backend = MediaBackendOf(*this);
  const std::string& source = playback_.source;
  if (source.empty() || (!IsCdSource(source) && !backend.SourceExists(source))) return nullptr;
  return backend.AddSound(source);
}

bool TQuboSound::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_ANIPAUSED: out = BoolValue(aniPaused_); return true;
    case PR_PLAYING: out = BoolValue(item_ != nullptr && item_->IsPlaying()); return true;
    case PR_REPEATPOS: out = IntValue(repeatPos_); return true;
    default: return playback_.GetProp(id, out) || TQuboComponent::GetPropValue(id, out);
  }
}

bool TQuboSound::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_ANIPAUSED:
      if (aniPaused_ == v.b) return true;
      aniPaused_ = v.b;
      playback_.ApplyPause();
      return true;
    case PR_REPEATPOS:
      repeatPos_ = v.i;
      if (item_ != nullptr) item_->SetRepeatPos(repeatPos_);
      return true;
    default: return playback_.SetProp(id, v) || TQuboComponent::SetPropValue(id, v);
  }
}

bool TQuboSound::Tick() {
  // An item its manager dropped (the managers cleared or replaced) is forgotten, not used.
  if (item_ != nullptr && !MediaBackendOf(*this).Holds(item_)) {
    item_ = nullptr;
    playback_.StopFade();
  }
  if (item_ != nullptr && item_->IsEnd()) {
    if (playback_.repeat) {
      item_->SetPosition(0);
    } else {
      playback_.ended = true;
      if (playback_.autoScrap) return true;
      // Not queued again while one of this sound's end events still waits.
      if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONPLAYEND);
    }
  }
  return playback_.StepFade() == TFadeStep::FadedOut;
}

// ---- Record

void TQuboSound::Sync(TRecordSync& s) {
  TQuboComponent::Sync(s);
  TPlaybackRecord saved;
  if (s.Writing()) {
    // A short sound that does not repeat is saved stopped: it has finished by the time the
    // game is loaded again.
    const TPlayState state = playback_.State();
    const bool keep = playback_.repeat || !IsSounding(state) || (item_ != nullptr && item_->GetLength() >= 3000);
    saved = playback_.Stored(keep ? state : TPlayState::Stopped);
  }
  playback_.SyncHead(s, saved);
  bool aniPaused = aniPaused_;
  s.Bool(aniPaused);
  s.Bool(saved.ended);
  playback_.SyncLevels(s, saved);
  s.Bool(playback_.rewindOnLoad, After(107), false);
  s.Bool(playback_.muteOnLoad, After(128), false);
  s.I32(repeatPos_, After(137), 0);
  if (!s.Reading()) return;
  aniPaused_ = aniPaused;
  playback_.Restore(saved);
}

}  // namespace qubo
