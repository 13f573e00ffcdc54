// CD audio from track files of the game folder, played through the media library.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "media/mediaman.h"

namespace qubo {

namespace {

// Compares the last four characters, with ASCII letters lower-cased, against ".ogg": "TRACK02.OGG"
// gives true and "track02.flac" false. Names shorter than four characters are never Ogg. The
// result is the isOgg flag handed to quboOggmanAdd.
bool IsOggTrack(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".ogg";
}

// "CD_" followed by a decimal track number; 0 when the rest is not one.
int TrackNumberOf(const std::string& name) {
  // Allows at most nine digits after the three-character prefix, so n stays below 1,000,000,000
  // and fits an int. "CD_05" gives 5, while "CD_" alone or "CD_5a" gives 0.
  if (name.size() <= 3 || name.size() > 3 + 9) return 0;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

// Clear runs first so that Removing can stop the current item's track while that item still
// exists. StopPlayer then releases whatever sound and stream are left.
TCddaManager::~TCddaManager() {
  Clear();
  StopPlayer();
}

TDMediaItem* TCddaManager::Add(const std::string& fileName) {
  // Track 0 keeps length 0. For a valid number, TrackLengthMs reaches FindTracks through
  // TrackFile, so the first Add is what searches the tracks.
  auto* item = static_cast<TCddaItem*>(Append(std::make_unique<TCddaItem>(*this, TrackNumberOf(fileName))));
  if (item->track_ > 0) item->length_ = TrackLengthMs(item->track_);
  return item;
}

void TCddaManager::FindTracks() {
  // The search happens once; files added to vfs later are not seen.
  if (searched_) return;
  searched_ = true;
  if (!vfs_) return;
  // When the playlist exists it decides alone, and no trackNN files are looked for.
  if (vfs_->Exists(kPlaylistName)) {
    TKoMemoryStream list;
    vfs_->Read(list, kPlaylistName);
    const auto* p = reinterpret_cast<const char*>(list.Memory());
    const std::string text(p, p + list.GetSize());
    size_t at = 0;
    // Only kept lines count: the n-th non-empty, non-comment line is track n, and anything past
    // the 99th is ignored.
    while (at < text.size() && tracks_.size() < static_cast<size_t>(kMaxTracks)) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      // On a last line without '\n', at becomes size + 1, which ends the loop.
      at = end + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
      size_t lead = 0;
      while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
      line.erase(0, lead);
      if (line.empty() || line[0] == '#') continue;
      tracks_.push_back(line);
    }
    return;
  }
  // Track 1 of a game disc is often its data track, so any track may be missing.
  static const char* const kExtensions[] = {".ogg", ".flac", ".wav"};
  for (int n = 1; n <= kMaxTracks; ++n) {
    std::string found;
    for (const char* ext : kExtensions) {
      char name[32];
      std::snprintf(name, sizeof name, "track%02d%s", n, ext);
      if (vfs_->Exists(name)) {
        found = name;
        break;
      }
    }
    if (!found.empty()) {
      // Resizing leaves empty names for missing lower tracks. With only track03.ogg and
      // track05.wav, tracks_ is {"", "", "track03.ogg", "", "track05.wav"} and TrackCount is 5,
      // while tracks 1, 2 and 4 stay silent.
      tracks_.resize(static_cast<size_t>(n));
      tracks_.back() = found;
    }
  }
}

int TCddaManager::TrackCount() {
  FindTracks();
  return static_cast<int>(tracks_.size());
}

const std::string& TCddaManager::TrackFile(int track) {
  static const std::string kNone;
  // TrackCount runs the search if it has not happened yet.
  if (track < 1 || track > TrackCount()) return kNone;
  return tracks_[static_cast<size_t>(track - 1)];
}

// The length is read from a temporary library sound that is deleted at once. Every result is
// cached, 0 included, so a broken track is probed only once.
int32_t TCddaManager::TrackLengthMs(int track) {
  if (auto it = lengths_.find(track); it != lengths_.end()) return it->second;
  int32_t length = 0;
  const std::string& file = TrackFile(track);
  if (!file.empty()) {
    try {
      std::unique_ptr<TStream> stream = OpenMediaSource(vfs_, file);
      const uint32_t h = lib_.quboOggmanAdd(*stream, IsOggTrack(file));
      length = lib_.quboOggGetLen(h);
      lib_.quboOggmanDel(h);
    } catch (const std::exception&) {
      // A track that cannot be read is silent, as a damaged disc would be.
    }
  }
  lengths_[track] = length;
  return length;
}

void TCddaManager::StopPlayer() {
  if (h_) lib_.quboOggmanDel(h_);
  h_ = 0;
  stream_.reset();
}

bool TCddaManager::MakeCurrent(TCddaItem* item) {
  StopPlayer();
  // Clearing current_ before opening the new track means that after a failure no item is current,
  // and every IsCurrent is false.
  current_ = nullptr;
  const std::string& file = TrackFile(item->track_);
  if (file.empty()) return false;
  try {
    stream_ = OpenMediaSource(vfs_, file);
    h_ = lib_.quboOggmanAdd(*stream_, IsOggTrack(file));
  } catch (const std::exception&) {
    h_ = 0;
  }
  if (h_ == 0) {
    stream_.reset();
    return false;
  }
  current_ = item;
  // The new sound takes the item's stored repeat flag. Its live length then replaces both the
  // item's length and the cached probe.
  lib_.quboOggSetAutoRepeat(h_, item->repeat_);
  item->length_ = lib_.quboOggGetLen(h_);
  lengths_[item->track_] = item->length_;
  return true;
}

void TCddaManager::Removing(TDMediaItem* item) {
  if (item != current_) return;
  StopPlayer();
  current_ = nullptr;
}

// ---- TCddaItem ----

void TCddaItem::ApplyVolume() {
  if (!IsCurrent()) return;
  // The track is heard at the line's level scaled by (v + 5000) / 5000, expressed as the
  // library's attenuation.
  const double f = std::clamp((static_cast<double>(std::max(vol_, -5000)) + 5000.0) / 5000.0, 0.0, 1.0);
  const int32_t db = f <= 0.0 ? -10000 : static_cast<int32_t>(std::lround(std::max(-10000.0, 2000.0 * std::log10(f))));
  Cd().lib_.quboOggSetVol(Cd().h_, db);
}

void TCddaItem::Play() {
  if (!manager_.Enabled()) {
    pauseMark = true;
    return;
  }
  // Playing an item that is not current takes over the single player and stops whichever track was
  // playing before.
  if (!IsCurrent() && !Cd().MakeCurrent(this)) return;
  TQuboMediaLib& lib = Cd().lib_;
  // resumeSec_ holds a whole-second start point set by Pause or SetPosition; it is used once and
  // then cleared.
  if (resumeSec_ > 0) lib.quboOggSetPosition(Cd().h_, resumeSec_ * 1000);
  resumeSec_ = 0;
  lib.quboOggPlay(Cd().h_);
  ApplyVolume();
  paused_ = false;
}

void TCddaItem::Pause() {
  if (IsCurrent() && IsPlaying()) {
    // Resume starts one second before the paused second. A position of 7400 ms reads as 7000, so
    // the resume is at 6 s; it never goes below 0.
    resumeSec_ = std::max(0, GetPosition() / 1000 - 1);
    Cd().lib_.quboOggPause(Cd().h_);
  }
  paused_ = true;
}

// Positions are rounded down to whole seconds.
int32_t TCddaItem::GetPosition() { return IsCurrent() ? Cd().lib_.quboOggGetPosition(Cd().h_) / 1000 * 1000 : 0; }

void TCddaItem::SetPosition(int32_t ms) {
  // 2500 ms becomes 2 s, and negative values become 0. When the item is paused or not current, the
  // second is kept for the next Play.
  const int32_t sec = std::max(0, ms / 1000);
  if (IsCurrent() && !paused_)
    Cd().lib_.quboOggSetPosition(Cd().h_, sec * 1000);
  else
    resumeSec_ = sec;
}

void TCddaItem::SetAutoRepeat(bool on) {
  repeat_ = on;
  if (IsCurrent()) Cd().lib_.quboOggSetAutoRepeat(Cd().h_, on);
}

void TCddaItem::SetVol(int32_t v) {
  vol_ = v;
  ApplyVolume();
}

bool TCddaItem::IsEnd() { return IsCurrent() && Cd().lib_.quboOggIsEnd(Cd().h_); }

bool TCddaItem::IsPlaying() {
  // A sound that the library has paused does not count as playing.
  return IsCurrent() && Cd().lib_.quboOggIsPlaying(Cd().h_) && !Cd().lib_.quboOggIsPaused(Cd().h_);
}

}  // namespace qubo
