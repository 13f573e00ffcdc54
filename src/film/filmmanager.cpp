// TFilmManager: loading a film, its links and duration, applying a frame, transitions.

#include "film/filmmanager.h"

#include <algorithm>

#include "film/interp.h"
#include "scene/baselist.h"
#include "scene/brixcache.h"
#include "scene/object.h"

namespace qubo::film {

namespace {

// Both backslash and slash count as separators, so folder cutting and ".." stepping in Resolve
// accept either style.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Any kind not listed here, sound included, becomes a sound track.
std::unique_ptr<TCustomFrameList> MakeTrack(TFilmManager& film, const TQmtTrack& rec) {
  switch (rec.Kind()) {
    case kTrackImage:
    case kTrackCaption:
    case kTrackTile:
      return std::make_unique<TCustomImageFrameList>(film, rec);
    case kTrackBox:
    case kTrackParticle:
    case kTrackFire:
      return std::make_unique<TRectFrameList>(film, rec);
    case kTrackWipe:
      return std::make_unique<TWipeFrameList>(film, rec);
    default:
      return std::make_unique<TSoundFrameList>(film, rec);
  }
}

// A continuing track starts from where the track it continues ends.
void TakeStartValues(TQmtTrack& t, const TQmtTrack& from) {
  // Only end values of `from` are read and only start values of `t` are written, so the order in
  // which linked records are processed never changes the result.
  t.x0 = from.x1, t.y0 = from.y1;
  t.w0 = from.w1, t.h0 = from.h1;
  t.angle0 = from.angle1;
  t.zoomX0 = from.zoomX1, t.zoomY0 = from.zoomY1;
  t.alpha0 = from.alpha1;
  auto clip = [](TQmtClip& c, const TQmtClip& f) {
    c.x0 = f.x1, c.y0 = f.y1, c.w0 = f.w1, c.h0 = f.h1;
  };
  clip(t.clip, from.clip);
  clip(t.tileClip, from.tileClip);
  t.blurSpan0 = from.blurSpan1, t.blurDelay0 = from.blurDelay1;
  t.scrollX0 = from.scrollX1, t.scrollY0 = from.scrollY1;
  t.volume0 = from.volume1, t.balance0 = from.balance1;
  // Only these range slots take the linked track's values; the others keep the record's own.
  t.ranges[0] = from.ranges[1];
  t.ranges[2] = from.ranges[3];
  t.ranges[4] = from.ranges[6], t.ranges[5] = from.ranges[7];
  t.ranges[8] = from.ranges[10], t.ranges[9] = from.ranges[11];
  for (int i = 0; i < 3; ++i) t.params0[i] = from.params1[i];
}

}  // namespace

TFilmManager::TFilmManager(TQuboBaseList* scene, TFilmObjectMaker maker) : scene_(scene), maker_(std::move(maker)) {}

TFilmManager::~TFilmManager() { Clear(); }

// runningWipe_ points into tracks_, so it must be reset with them; folder_ and loadError_ are left
// for the loaders to set.
void TFilmManager::Clear() {
  tracks_.clear();
  header_ = TQmtFile{};
  duration_ = 0;
  current_ = 0;
  parity_ = 0;
  runningWipe_ = nullptr;
}

bool TFilmManager::LoadFilm(const std::string& file) {
  std::vector<uint8_t> bytes;
  // Fails when there is no scene, the scene has no file source, or the source cannot deliver the
  // file; the film is emptied either way.
  if (scene_ == nullptr || !scene_->Services().fileSource || !scene_->Services().fileSource(file, bytes)) {
    Clear();
    loadError_ = "no such file";
    return false;
  }
  return LoadFilmBytes(bytes, file);
}

bool TFilmManager::LoadFilmBytes(const std::vector<uint8_t>& bytes, const std::string& file) {
  Clear();
  loadError_.clear();
  // Keeps everything up to the last separator: "films\intro.qmt" gives folder "films\", a bare
  // name gives "".
  size_t cut = file.size();
  while (cut > 0 && !IsSeparator(file[cut - 1])) --cut;
  folder_ = file.substr(0, cut);

  TQmtFile f;
  const TQmtReadResult r = ReadQmt(bytes.data(), bytes.size(), f);
  if (!r.Ok()) {
    // The film was already emptied by Clear above; a damaged file reports its offset, e.g. what +
    // " at offset 128".
    loadError_ = r.status == TQmtReadResult::Damaged ? r.what + " at offset " + std::to_string(r.offset) : r.what;
    return false;
  }
  // The records are moved out so header_ keeps only the file-level settings; clear() leaves its
  // moved-from list defined and empty.
  std::vector<TQmtTrack> records = std::move(f.tracks);
  header_ = std::move(f);
  header_.tracks.clear();

  // Links: each accepted one points to an earlier-accepted chain that does not lead back, so
  // the chains stay finite.
  const auto n = static_cast<int32_t>(records.size());
  std::vector<int32_t> link(static_cast<size_t>(n), -1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = records[static_cast<size_t>(i)].link;
    if (j < 0 || j >= n || j == i || records[static_cast<size_t>(j)].Kind() != records[static_cast<size_t>(i)].Kind())
      continue;
    bool cycle = false;
    // Only accepted links are walked, and each acceptance keeps them acyclic, so this walk ends.
    // Example: 0→1 is accepted; for 1→0 the walk goes 0, then 1 == i, so it is rejected.
    for (int32_t k = j; k >= 0; k = link[static_cast<size_t>(k)]) {
      if (k == i) {
        cycle = true;
        break;
      }
    }
    if (!cycle) link[static_cast<size_t>(i)] = j;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = link[static_cast<size_t>(i)];
    if (j >= 0) TakeStartValues(records[static_cast<size_t>(i)], records[static_cast<size_t>(j)]);
  }
  tracks_.reserve(static_cast<size_t>(n));
  // Tracks are built from the adjusted records, so Record() shows a linked track's inherited start
  // values.
  for (int32_t i = 0; i < n; ++i) tracks_.push_back(MakeTrack(*this, records[static_cast<size_t>(i)]));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = link[static_cast<size_t>(i)];
    if (j < 0) continue;
    tracks_[static_cast<size_t>(i)]->link_ = tracks_[static_cast<size_t>(j)].get();
    // continued_ marks the target so its Span is one frame longer.
    tracks_[static_cast<size_t>(j)]->continued_ = true;
  }
  // Key frames give image and tile tracks their cycle (and a length when it is 0 or less).
  for (auto& t : tracks_) {
    // Runs before the starts are computed because key frames may set length_, which linked starts
    // depend on.
    if (t->Kind() == kTrackImage || t->Kind() == kTrackTile) t->LoadKeyFrames(Resolve(t->rec_.source.bytes));
  }
  // Starts: a chain's tracks follow one another; computed from the root without recursion.
  std::vector<int8_t> done(static_cast<size_t>(n), 0);
  std::vector<int32_t> path;
  for (int32_t i = 0; i < n; ++i) {
    path.clear();
    // Collects the chain from i up to the first track already done (or the root).
    for (int32_t k = i; k >= 0 && !done[static_cast<size_t>(k)]; k = link[static_cast<size_t>(k)]) path.push_back(k);
    // Processed root first so each link's start is ready. Example: 2→1→0, track 0 starting at 10
    // with length 5 and track 1 with length 3 give starts 10, 15 and 18.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      TCustomFrameList& p = *tracks_[static_cast<size_t>(*it)];
      p.start_ = p.link_ != nullptr ? Saturate32(int64_t{p.link_->start_} + p.link_->length_) : p.rec_.start;
      done[static_cast<size_t>(*it)] = 1;
    }
  }
  int64_t duration = 0;
  // The latest end over all tracks; an empty film lasts 0 frames.
  for (auto& t : tracks_) duration = std::max<int64_t>(duration, int64_t{t->start_} + t->length_);
  duration_ = Saturate32(duration);
  return true;
}

bool TFilmManager::UsesBothBases() const {
  return std::any_of(tracks_.begin(), tracks_.end(),
                     [](const auto& t) { return t->Kind() == kTrackWipe || t->rec_.otherBase != 0; });
}

std::string TFilmManager::Resolve(const std::string& name) const {
  if (name.empty()) return name;
  std::string folder = folder_;
  std::string rest = name;
  // Each leading "..\" drops one folder level: folder "a\b\" with "..\x.png" gives "a\x.png". Once
  // the folder is empty, further ".." prefixes are simply stripped.
  while (rest.size() >= 3 && rest[0] == '.' && rest[1] == '.' && IsSeparator(rest[2])) {
    rest.erase(0, 3);
    if (!folder.empty()) folder.pop_back();
    while (!folder.empty() && !IsSeparator(folder.back())) folder.pop_back();
  }
  return folder + rest;
}

std::string TFilmManager::FreeSpriteName(TQuboBaseList& scene) const {
  std::string prefix = "\x01";
  if (cinema_ != nullptr) prefix += cinema_->Name() + "\x01";
  // Tries counts from 0 and returns the first name the scene does not have.
  for (int64_t i = 0;; ++i) {
    std::string name = prefix + std::to_string(i);
    if (scene.FindObject(name) == nullptr) return name;
  }
}

void TFilmManager::Prepare() {
  if (cinema_ == nullptr && !MotionMode() && scene_ != nullptr) {
    const int32_t w = header_.screenWidth, h = header_.screenHeight;
    // The size is applied only when both sides are in range; the colour is set regardless.
    if (w > 0 && w <= 16384 && h > 0 && h <= 16384) {
      scene_->SetWidth(w);
      scene_->SetHeight(h);
    }
    scene_->SetColor(header_.backColor);
  }
  for (auto& t : tracks_)
    if (t->Kind() == kTrackSound) static_cast<TSoundFrameList&>(*t).EnsureSound();
}

void TFilmManager::SetActive(bool v) {
  if (v == active_) return;
  active_ = v;
  if (v) return;
  // Only deactivation reaches the sounds: each sound track's object that is a TFilmSoundTarget is
  // paused.
  for (auto& t : tracks_)
    if (t->Kind() == kTrackSound) {
      if (TQuboObject* o = t->Object())
        if (auto* s = dynamic_cast<TFilmSoundTarget*>(o)) s->SetFilmPaused(true);
    }
}

void TFilmManager::SetPaused(bool v) {
  if (v == paused_) return;
  paused_ = v;
  for (auto& t : tracks_) t->SetPaused(v);
}

int32_t TFilmManager::ParityAt(int32_t t) const {
  int32_t parity = 0;
  for (const auto& w : tracks_)
    if (w->Kind() == kTrackWipe && int64_t{t} >= int64_t{w->start_} + w->length_ - 1) parity ^= 1;
  return parity;
}

void TFilmManager::SetFrame(int32_t t) {
  // Parity is set before the tracks run so they see the value for t; transitions follow the
  // tracks.
  parity_ = ParityAt(t);
  for (auto& track : tracks_) track->SetFrame(t);
  if (!MotionMode() && handlesTransitions_) ApplyTransitions(t);
  current_ = t;
}

void TFilmManager::ApplyTransitions(int32_t t) {
  if (scene_ == nullptr) return;
  const TCustomFrameList* active = nullptr;
  for (const auto& w : tracks_)
    if (w->Kind() == kTrackWipe && w->ActiveAt(t)) active = w.get();
  bool any = false;
  for (const auto& w : tracks_) any = any || w->Kind() == kTrackWipe;
  // A film without wipe tracks leaves the scene's transition untouched.
  if (!any) return;
  if (active != nullptr) {
    // A wipe is restarted only when it differs from the one applied on the previous frame.
    const bool restart = active != runningWipe_;
    const TQmtTrack& r = active->Record();
    scene_->StartTransition(parity_, r.wipeKind, r.reverse, restart, Saturate32(int64_t{t} - active->Start()),
                            active->Length());
    if (restart) {
      std::string source = r.source.bytes;
      // A leading backslash or a drive colon counts as absolute; any other name is resolved
      // against the film's folder.
      const bool absolute = (!source.empty() && source[0] == '\\') || (source.size() > 1 && source[1] == ':');
      if (!absolute) source = Resolve(source);
      // The setup copies its values, so it does not depend on the track living on.
      scene_->SetTransitionSetup([p0 = r.param0, p1 = r.param1, source, option = r.option != 0](TCustomWipe& w) {
        w.SetParam(0, p0);
        w.SetParam(1, p1);
        w.SetSource(source);
        w.Option = option;
      });
    }
  } else {
    // With no wipe active, an empty transition is set at the current parity.
    scene_->StartTransition(parity_, 0, 0, false, 0, 0);
  }
  runningWipe_ = active;
  scene_->FrontBase()->SortChildren();
}

}  // namespace qubo::film
