// The MIDI manager: one sequencer, one current tune at a time, and the port selection.

#include <algorithm>

#include "media/mediaman.h"

namespace qubo {

namespace {

// A MIDI device that never opens: the sequencer still keeps time, so tunes end.
class TNoMidiOut : public platform::MidiOut {
 public:
  // Every operation does nothing and Open always fails, so tunes play without sound.
  std::vector<std::string> PortNames() override { return {}; }
  bool Open(int) override { return false; }
  void Close() override {}
  bool IsOpen() override { return false; }
  void ShortMessage(uint8_t, uint8_t, uint8_t) override {}
  void LongMessage(std::span<const uint8_t>) override {}
  void Reset() override {}
};

std::string LowerAsciiName(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

TMidiManager::TMidiManager(TVrFileManager* vfs, platform::MidiOut* out, media::TMidiPlayV::Timing timing,
                           media::TMidiPlayV::TimeSource now)
    : vfs_(vfs) {
  if (!out) {
    nullOut_ = std::make_unique<TNoMidiOut>();
    out = nullOut_.get();
  }
  seq_ = std::make_unique<media::TMidiPlayV>(*out, timing, std::move(now));
  // Index 0 of ports_ is the mapper, which is why every Open passes port_ - 1, giving -1 for the
  // mapper.
  ports_ = media::MidiPortList(seq_->Devices());
}

TMidiManager::~TMidiManager() {
  Clear();
  // Clear runs first so that Removing can stop and close the sequencer for the current item.
  seq_.reset();
}

TDMediaItem* TMidiManager::Add(const std::string& fileName) {
  // A missing file is reported here, not at Play.
  const bool empty = OpenMediaSource(vfs_, fileName)->GetSize() <= 0;
  return Append(std::make_unique<TMidiItem>(*this, fileName, empty));
}

std::string TMidiManager::PortName(int index) const {
  if (index < 0 || index >= PortCount()) return media::kMidiMapperName;
  return ports_[static_cast<size_t>(index)];
}

void TMidiManager::SetPort(int index) {
  // With three ports, index 7 becomes 2 and -1 becomes 0; an empty list gives 0. Only a playing
  // tune is moved to the new port, restarting at its current position.
  port_ = std::clamp(index, 0, std::max(0, PortCount() - 1));
  if (!seq_->IsPlaying()) return;
  const int32_t at = seq_->Position();
  seq_->Stop();
  seq_->Close();
  seq_->Open(port_ - 1);
  seq_->Play(at);
}

void TMidiManager::SetPortByName(const std::string& name) {
  auto it = std::find(ports_.begin(), ports_.end(), name);
  // A name that is not in the list selects index 0, the mapper.
  SetPort(it == ports_.end() ? 0 : static_cast<int>(it - ports_.begin()));
}

void TMidiManager::CloseDevice() {
  if (seq_->IsPlaying()) seq_->Stop();
  seq_->Close();
}

std::vector<uint8_t> TMidiManager::ReadFile(const std::string& fileName) {
  std::unique_ptr<TStream> source = OpenMediaSource(vfs_, fileName);
  // A negative size gives an empty vector. Seeking to the start first makes the read cover the
  // whole file.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, source->GetSize())));
  source->Seek(0, SeekOrigin::Begin);
  if (!bytes.empty()) source->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

int32_t TMidiManager::LengthOf(const std::string& fileName) {
  // Keys are lower-cased in ASCII, so "BGM.MID" and "bgm.mid" share one cached length.
  const std::string key = LowerAsciiName(fileName);
  if (auto it = lengths_.find(key); it != lengths_.end()) return it->second;
  media::TMidiV song;
  song.Load(ReadFile(fileName));
  lengths_[key] = song.Length();
  return song.Length();
}

void TMidiManager::Removing(TDMediaItem* item) {
  // Only the current item drives the sequencer, so removing any other item leaves the sequencer
  // alone.
  if (item != current_) return;
  seq_->Stop();
  seq_->Close();
  current_ = nullptr;
}

// ---- TMidiItem ----

bool TMidiItem::Load() {
  TMidiManager& m = Midi();
  const std::vector<uint8_t> bytes = m.ReadFile(fileName_);
  // The file is read again each time the item becomes current. If it is now empty, the item
  // reports its end and does not become current.
  empty_ = bytes.empty();
  if (empty_) return false;
  if (m.seq_->IsPlaying()) m.seq_->Stop();
  m.current_ = this;
  m.seq_->Load(bytes);
  m.seq_->SetRepeat(repeat_);
  length_ = m.seq_->Length();
  // The length is stored under the same key LengthOf uses.
  m.lengths_[LowerAsciiName(fileName_)] = length_;
  return true;
}

void TMidiItem::Play() {
  if (!manager_.Enabled()) {
    pauseMark = true;
    return;
  }
  if (!IsCurrent() && !Load()) return;
  media::TMidiPlayV& seq = *Midi().seq_;
  // Opens the device again lazily after CloseDevice or Removing closed it.
  if (!seq.IsOpen()) seq.Open(Midi().port_ - 1);
  seq.GMReset();
  // Playback starts at position_, the point left by Pause or by SetPosition while the item was not
  // playing.
  seq.Play(position_);
  seq.SetVolume(vol_);
  paused_ = false;
}

void TMidiItem::Pause() {
  if (IsCurrent()) {
    position_ = Midi().seq_->Position();
    Midi().seq_->Stop();
  }
  paused_ = true;
}

int32_t TMidiItem::GetPosition() { return IsCurrent() ? Midi().seq_->Position() : 0; }

void TMidiItem::SetPosition(int32_t ms) {
  if (IsCurrent() && !paused_)
    Midi().seq_->Play(std::max(0, ms));
  else
    position_ = std::max(0, ms);
}

// length_ stays 0 until the first Load, so the manager's parsed-once cache answers before that.
int32_t TMidiItem::GetLength() { return length_ != 0 ? length_ : Midi().LengthOf(fileName_); }

// While current, the sequencer's repeat flag is reported rather than the stored one.
bool TMidiItem::GetAutoRepeat() { return IsCurrent() ? Midi().seq_->Repeat() : repeat_; }

void TMidiItem::SetAutoRepeat(bool on) {
  repeat_ = on;
  if (IsCurrent()) Midi().seq_->SetRepeat(on);
}

void TMidiItem::SetVol(int32_t v) {
  vol_ = v;
  if (IsCurrent()) Midi().seq_->SetVolume(v);
}

bool TMidiItem::IsEnd() { return empty_ || (IsCurrent() && Midi().seq_->IsEnd()); }
bool TMidiItem::IsPlaying() { return IsCurrent() && Midi().seq_->IsPlaying(); }

}  // namespace qubo
