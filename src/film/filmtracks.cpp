// The tracks of a film: key frames, objects held by handle, and each kind at a frame.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "film/filmmanager.h"
#include "film/interp.h"
#include "scene/baselist.h"
#include "scene/brixcache.h"
#include "scene/object.h"

namespace qubo::film {

// ---- TCustomFrameList

TCustomFrameList::TCustomFrameList(TFilmManager& film, const TQmtTrack& record)
    : film_(film), rec_(record), start_(record.start), length_(record.length), cycle_(std::max(record.cycle, 1)) {}

// Scraps the track's object first, then releases the image item with this list as the owner it was
// acquired under in LoadKeyFrames; the release needs the scene.
TCustomFrameList::~TCustomFrameList() {
  RemoveObject();
  if (item_ != nullptr && film_.Scene() != nullptr) ReleaseImageItem(*film_.Scene(), item_, this);
}

// One past the track's last frame: start 10 and length 5 give 15. The sum is taken in 64 bits, so
// a start near INT32_MAX saturates instead of wrapping.
int32_t TCustomFrameList::End() const { return Saturate32(int64_t{start_} + length_); }

// Follows link_ until it is null and returns that list's start; a track without a link returns its
// own start.
int32_t TCustomFrameList::ChainStart() const {
  const TCustomFrameList* t = this;
  while (t->link_ != nullptr) t = t->link_;
  return t->start_;
}

const TKeyFrame* TCustomFrameList::KeyFrameAt(int32_t t) const {
  if (keys_.empty()) return nullptr;
  // The frame's place in the cycle. C++ % keeps the sign of the dividend, so a frame before the
  // start gives a negative remainder, which the next line moves back into range: start 10 and
  // cycle 6 at t = 8 give −2, then 4.
  int64_t pos = (int64_t{t} - start_) % cycle_;
  if (pos < 0) pos += cycle_;
  // Walks the key durations: with keys of 2 and 4 frames, pos 4 passes the first key (4 ≥ 2,
  // leaving 2) and lands in the second. When the durations sum to less than the cycle, the last
  // key is kept.
  for (const TKeyFrame& k : keys_) {
    if (pos < k.duration) return &k;
    pos -= k.duration;
  }
  return &keys_.back();
}

void TCustomFrameList::LoadKeyFrames(const std::string& file) {
  TQuboBaseList* scene = film_.Scene();
  if (scene == nullptr || file.empty()) return;
  item_ = ImageCache(*scene).AcquireItem(this, file, false, true);
  if (item_ == nullptr) return;
  int64_t sum = 0;
  keys_.reserve(static_cast<size_t>(item_->Count()));
  for (int32_t i = 0; i < item_->Count(); ++i) {
    TBrixItemFrame& f = item_->Frame(i);
    // Frame durations are in milliseconds and become whole frames of at least 1: 50 ms gives 3
    // frames, and 5 ms rounds to 0 and becomes 1.
    const int32_t d = std::max(RoundSaturate(f.duration / kFrameMs), 1);
    keys_.push_back({&f, d});
    sum += d;
  }
  if (keys_.empty()) return;
  // The cycle becomes the summed key durations, replacing the record's cycle. The length is filled
  // in only when the record gave none.
  cycle_ = std::max(Saturate32(sum), 1);
  if (length_ <= 0) length_ = Saturate32(sum);
}

TQuboObject* TCustomFrameList::Object() const {
  // Sound tracks live in the film's sound scene and all others in its scene. The handle is
  // resolved on every call, so an object that is gone or scrapped reads as null.
  TQuboBaseList* scene = Kind() == kTrackSound ? film_.SoundScene() : film_.Scene();
  if (scene == nullptr) return nullptr;
  TQuboObject* o = scene->Resolve(object_);
  return o != nullptr && !o->IsScrapped() ? o : nullptr;
}

void TCustomFrameList::RemoveObject() {
  if (TQuboObject* o = Object()) o->Scrap();
  // The handle is cleared even when nothing resolved, so the next EnsureObject makes a new object.
  object_ = {};
}

// Reuses the live object, or asks the film's maker for a new one of the given kind, names it with
// a free sprite name and keeps only its handle. It returns null when there is no scene, no maker,
// or the maker refuses. Fire tracks call this on the chain's first list, so the kind passed in can
// differ from the list's own.
TQuboObject* TCustomFrameList::EnsureObject(int kind) {
  if (TQuboObject* o = Object()) return o;
  TQuboBaseList* scene = kind == kTrackSound ? film_.SoundScene() : film_.Scene();
  if (scene == nullptr || !film_.Maker()) return nullptr;
  TQuboObject* o = film_.Maker()(*scene, kind);
  if (o == nullptr) return nullptr;
  o->SetName(film_.FreeSpriteName(*scene));
  object_ = o->Handle();
  return o;
}

void TCustomFrameList::PlaceSprite(TQuboControl& c) {
  // The film's cinema control is the parent when there is one. Otherwise the parent is a scene
  // base picked by parity, and otherBase picks the other one: parity 0 with otherBase set gives
  // base 1.
  TQuboControl* parent = film_.Cinema();
  if (parent == nullptr && film_.Scene() != nullptr) {
    const int32_t parity = film_.Parity();
    parent = film_.Scene()->Base(rec_.otherBase != 0 ? 1 - parity : parity);
  }
  if (parent != nullptr) c.SetParent(parent);
  c.SetSubPriority(rec_.priority);
}

// ---- Shared interpolation

int32_t InterpAlpha(int32_t a0, int32_t a1, int64_t c, int64_t d) {
  // A zero alpha counts as opaque. Both ends zero give 255, and one zero end is interpolated as
  // 255.
  if (a0 == 0 && a1 == 0) return 255;
  const int32_t r = InterpInt(a0 == 0 ? 255 : a0, a1 == 0 ? 255 : a1, c, d, kCurveNormal);
  return r < 0 ? Saturate32(256 - int64_t{r}) : r;
}

int32_t InterpColor(int32_t c0, int32_t c1, int64_t c, int64_t d) {
  // Equal colours come back unchanged, top byte included. Otherwise each of the low three bytes is
  // interpolated linearly on its own and clamped, and the top byte is left 0: 0x0000FF to 0x00FF00
  // over c = 3 at d = 1 gives 0x007F80.
  if (c0 == c1) return c0;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const auto s = static_cast<int32_t>((static_cast<uint32_t>(c0) >> shift) & 0xFF);
    const auto e = static_cast<int32_t>((static_cast<uint32_t>(c1) >> shift) & 0xFF);
    const int32_t v = std::clamp(InterpInt(s, e, c, d, kCurveNormal), 0, 255);
    out |= static_cast<uint32_t>(v) << shift;
  }
  return static_cast<int32_t>(out);
}

// d counts frames from the track's start, and c is the track's span. With sized, the right and
// bottom edges are interpolated as the last inclusive pixel: x0 = 10 and w0 = 20 give 29, which
// SizeOf turns back into 20.
TTrackAt InterpolateTrack(const TCustomFrameList& track, int32_t t, bool sized) {
  const TQmtTrack& r = track.Record();
  const int64_t c = track.Span();
  const int64_t d = int64_t{t} - track.Start();
  TTrackAt a;
  a.x = InterpInt(r.x0, r.x1, c, d, r.easeX);
  a.y = InterpInt(r.y0, r.y1, c, d, r.easeY);
  if (sized) {
    a.right = InterpInt(Saturate32(int64_t{r.x0} + r.w0 - 1), Saturate32(int64_t{r.x1} + r.w1 - 1), c, d, r.easeX);
    a.bottom = InterpInt(Saturate32(int64_t{r.y0} + r.h0 - 1), Saturate32(int64_t{r.y1} + r.h1 - 1), c, d, r.easeY);
  }
  a.zoomX = InterpReal(r.zoomX0, r.zoomX1, c, d, r.easeZoomX);
  a.zoomY = InterpReal(r.zoomY0, r.zoomY1, c, d, r.easeZoomY);
  if (r.angle0 != 0 || r.angle1 != 0)
    a.angle = InterpReal(r.angle0, r.angle1, c, d, r.easeAngle) / 360 * 2 * std::numbers::pi;
  a.alpha = InterpAlpha(r.alpha0, r.alpha1, c, d);
  // Tile tracks read their clip from tileClip, and all other tracks read it from clip.
  const TQmtClip& k = track.Kind() == kTrackTile ? r.tileClip : r.clip;
  a.clipX = InterpInt(k.x0, k.x1, c, d, k.easeX);
  a.clipY = InterpInt(k.y0, k.y1, c, d, k.easeY);
  a.clipW = InterpInt(k.w0, k.w1, c, d, k.easeX);
  a.clipH = InterpInt(k.h0, k.h1, c, d, k.easeY);
  // A clip narrower or shorter than 1 pixel is cleared completely to mean no clip.
  if (a.clipW < 1 || a.clipH < 1) a.clipX = a.clipY = a.clipW = a.clipH = 0;
  // Blur values are interpolated linearly, and only when one of the two ends is non-zero.
  a.blurSpan = r.blurSpan0 != 0 || r.blurSpan1 != 0 ? InterpInt(r.blurSpan0, r.blurSpan1, c, d, kCurveNormal) : 0;
  a.blurDelay = r.blurDelay0 != 0 || r.blurDelay1 != 0 ? InterpInt(r.blurDelay0, r.blurDelay1, c, d, kCurveNormal) : 0;
  return a;
}

namespace {

// Fills the fields that every kind shares. The look points at the track's own record, which
// captions need for their text and font.
TFilmLook BaseLook(const TCustomFrameList& track, const TTrackAt& a, bool motion) {
  TFilmLook look;
  look.kind = track.Kind();
  look.motion = motion;
  look.zoomX = a.zoomX;
  look.zoomY = a.zoomY;
  look.angle = a.angle;
  look.alpha = a.alpha;
  look.flipH = track.Record().flipH != 0;
  look.flipV = track.Record().flipV != 0;
  look.blurSpan = a.blurSpan;
  look.blurDelay = a.blurDelay;
  look.record = &track.Record();
  return look;
}

// Inclusive bounds become a size: 10 to 29 gives 20. When last comes before first, the result is 0
// or negative.
int32_t SizeOf(int32_t first, int32_t last) { return Saturate32(int64_t{last} - first + 1); }

}  // namespace

// ---- Image, caption and tile tracks

void TCustomImageFrameList::SetFrame(int32_t t) {
  const bool motion = film_.MotionMode();
  // Outside the track, a scene sprite is scrapped. In motion mode the bound control belongs to the
  // motion and is left alone.
  if (!ActiveAt(t)) {
    if (!motion) RemoveObject();
    return;
  }
  const bool tile = Kind() == kTrackTile;
  const TTrackAt a = InterpolateTrack(*this, t, tile);
  TFilmLook look = BaseLook(*this, a, motion);
  // Captions take no key-frame picture; they draw from the record that the look carries.
  const TKeyFrame* key = Kind() == kTrackCaption ? nullptr : KeyFrameAt(t);
  look.frame = key != nullptr ? key->frame : nullptr;
  if (tile) {
    const int64_t c = Span(), d = int64_t{t} - start_;
    look.scrollX = InterpInt(rec_.scrollX0, rec_.scrollX1, c, d, rec_.easeScrollX);
    look.scrollY = InterpInt(rec_.scrollY0, rec_.scrollY1, c, d, rec_.easeScrollY);
    look.distX = rec_.distX;
    look.distY = rec_.distY;
  }
  // In motion mode the look goes to the film's bound control; otherwise it goes to the track's own
  // object, made on first use.
  TQuboControl* c = motion ? film_.Bound() : nullptr;
  if (!motion) {
    TQuboObject* o = EnsureObject(Kind());
    c = o != nullptr ? o->AsControl() : nullptr;
  }
  auto* target = dynamic_cast<TFilmTarget*>(c);
  // A control that does not implement TFilmTarget is left untouched, not even placed.
  if (c == nullptr || target == nullptr) return;
  // The control's offset is the pivot less the key frame's own offset: pivot 16 and frame offset 4
  // give 12.
  const int32_t offX = look.frame != nullptr ? look.frame->offsetX : 0;
  const int32_t offY = look.frame != nullptr ? look.frame->offsetY : 0;
  target->ApplyFilmLook(look);
  c->SetOffsetX(Saturate32(int64_t{rec_.pivotX} - offX));
  c->SetOffsetY(Saturate32(int64_t{rec_.pivotY} - offY));
  if (tile) {
    c->SetWidth(SizeOf(a.x, a.right));
    c->SetHeight(SizeOf(a.y, a.bottom));
  } else if (motion && look.frame != nullptr && Kind() == kTrackImage) {
    c->SetWidth(RoundSaturate(a.zoomX * look.frame->surface->Width()));
    c->SetHeight(RoundSaturate(a.zoomY * look.frame->surface->Height()));
  }
  c->SetClip(a.clipX, a.clipY, a.clipW, a.clipH);
  c->SetSubPriority(rec_.priority);
  // Motion positions are film positions moved by the base offset. Scene sprites are parented again
  // each frame and placed by left and top.
  if (motion) {
    c->SetFilmPos(Saturate32(int64_t{a.x} + film_.BaseOffsetX()), Saturate32(int64_t{a.y} + film_.BaseOffsetY()));
  } else {
    PlaceSprite(*c);
    c->SetLeft(a.x);
    c->SetTop(a.y);
  }
}

// ---- Box, fire and particle tracks

void TRectFrameList::SetFrame(int32_t t) {
  // Any kind other than box or fire goes to the particle path.
  switch (Kind()) {
    case kTrackBox:
      return SetBoxFrame(t);
    case kTrackFire:
      return SetFireFrame(t);
    default:
      return SetParticleFrame(t);
  }
}

TCustomFrameList& TRectFrameList::ChainRoot() {
  TCustomFrameList* t = this;
  while (t->Link() != nullptr) t = t->Link();
  return *t;
}

namespace {

// Places a rectangle: its bounds (motion: size and film position).
void PlaceRect(TQuboControl& c, const TFilmManager& film, int32_t left, int32_t top, int32_t width, int32_t height) {
  // In motion mode the control gets its size and a film position moved by the base offset;
  // otherwise it gets plain bounds.
  if (film.MotionMode()) {
    c.SetWidth(width);
    c.SetHeight(height);
    c.SetFilmPos(Saturate32(int64_t{left} + film.BaseOffsetX()), Saturate32(int64_t{top} + film.BaseOffsetY()));
  } else {
    c.SetBounds(left, top, width, height);
  }
}

}  // namespace

void TRectFrameList::SetBoxFrame(int32_t t) {
  const bool motion = film_.MotionMode();
  if (!ActiveAt(t)) {
    if (!motion) RemoveObject();
    return;
  }
  // The box size comes from the inclusive interpolated edges.
  const TTrackAt a = InterpolateTrack(*this, t, true);
  const int64_t c = Span(), d = int64_t{t} - start_;
  TFilmLook look = BaseLook(*this, a, motion);
  look.color = InterpColor(rec_.color0, rec_.color1, c, d);
  // The border width is interpolated only when its two ends differ. The fill and border colours go
  // through InterpColor byte by byte.
  look.borderWidth = rec_.border0 == rec_.border1 ? rec_.border0 : InterpInt(rec_.border0, rec_.border1, c, d, kCurveNormal);
  look.borderColor = InterpColor(rec_.borderColor0, rec_.borderColor1, c, d);
  TQuboControl* ctl = motion ? film_.Bound() : nullptr;
  if (!motion) {
    TQuboObject* o = EnsureObject(kTrackBox);
    ctl = o != nullptr ? o->AsControl() : nullptr;
  }
  auto* target = dynamic_cast<TFilmTarget*>(ctl);
  if (ctl == nullptr || target == nullptr) return;
  // Here the control is placed before the look is applied, which is the reverse of the image
  // tracks.
  if (!motion) PlaceSprite(*ctl);
  PlaceRect(*ctl, film_, a.x, a.y, SizeOf(a.x, a.right), SizeOf(a.y, a.bottom));
  ctl->SetSubPriority(rec_.priority);
  ctl->SetClip(a.clipX, a.clipY, a.clipW, a.clipH);
  target->ApplyFilmLook(look);
}

void TRectFrameList::SetFireFrame(int32_t t) {
  const bool motion = film_.MotionMode();
  // A chain of fire tracks shares one object, held by the chain's first list, so a fire keeps
  // burning across linked tracks.
  TCustomFrameList& root = ChainRoot();
  if (!ActiveAt(t)) {
    // The chain's fire stays while the chain runs on (or for a motion's bound control).
    if (motion || continued_) return;
    // Between the chain's first start and this track's end, a gap leaves the fire as it is.
    if (t >= root.Start() && t < End()) return;
    // The object is removed through the list that holds it.
    if (&root == this) RemoveObject();
    else static_cast<TRectFrameList&>(root).RemoveObject();
    return;
  }
  const TTrackAt a = InterpolateTrack(*this, t, false);
  const int64_t c = Span(), d = int64_t{t} - start_;
  // The burning area is interpolated from the record's w and h, apart from the clip. The control
  // is sized by zoom, so w = 100 at zoom 0.5 gives a 50-pixel control while origWidth stays 100.
  const int32_t w = InterpInt(rec_.w0, rec_.w1, c, d, rec_.easeX);
  const int32_t h = InterpInt(rec_.h0, rec_.h1, c, d, rec_.easeY);
  TFilmLook look = BaseLook(*this, a, motion);
  look.origWidth = w;
  look.origHeight = h;
  look.power = rec_.power;
  TQuboControl* ctl = motion ? film_.Bound() : nullptr;
  if (!motion) {
    auto& owner = static_cast<TRectFrameList&>(root);
    TQuboObject* o = owner.EnsureObject(kTrackFire);
    ctl = o != nullptr ? o->AsControl() : nullptr;
  }
  auto* target = dynamic_cast<TFilmTarget*>(ctl);
  if (ctl == nullptr || target == nullptr) return;
  if (!motion) PlaceSprite(*ctl);
  PlaceRect(*ctl, film_, a.x, a.y, RoundSaturate(w * a.zoomX), RoundSaturate(h * a.zoomY));
  ctl->SetSubPriority(rec_.priority);
  ctl->SetClip(a.clipX, a.clipY, a.clipW, a.clipH);
  target->ApplyFilmLook(look);
}

void TRectFrameList::SetParticleFrame(int32_t t) {
  const bool motion = film_.MotionMode();
  if (!ActiveAt(t)) {
    if (!motion) RemoveObject();
    return;
  }
  const TTrackAt a = InterpolateTrack(*this, t, true);
  const int64_t c = Span(), d = int64_t{t} - start_;
  // The record's ranges hold pairs of start and end values: interval centre (0, 1), interval
  // spread (2, 3), base x and y at the start (4, 5) and end (6, 7), and range x and y at the start
  // (8, 9) and end (10, 11).
  const int32_t* v = rec_.ranges;
  TFilmParticleLook p;
  p.left = a.x;
  p.top = a.y;
  p.width = SizeOf(a.x, a.right);
  p.height = SizeOf(a.y, a.bottom);
  p.alpha = a.alpha;
  p.source = film_.Resolve(rec_.source.bytes);
  // The source counts as a film only with a lower-case or an upper-case extension; mixed case does
  // not match.
  const bool isFilm = p.source.size() >= 4 && (p.source.compare(p.source.size() - 4, 4, ".qmt") == 0 ||
                                                p.source.compare(p.source.size() - 4, 4, ".QMT") == 0);
  // From header version 112 on, repeat comes from the record. Older films repeat unless the source
  // is a film.
  p.repeat = film_.Header().Version() >= 112 ? rec_.repeat != 0 : !isFilm;
  p.motion = rec_.motion;
  p.warmup = rec_.warmup;
  for (int i = 0; i < 3; ++i) p.params[i] = InterpReal(rec_.params0[i], rec_.params1[i], c, d, kCurveNormal);
  const int32_t centre = InterpInt(v[0], v[1], c, d, kCurveNormal);
  const int32_t spread = InterpInt(v[2], v[3], c, d, kCurveNormal);
  // The interval is centred: centre 100 and spread 40 give a base of 80 and a range of 40.
  p.intervalBase = Saturate32(int64_t{centre} - spread / 2);
  p.intervalRange = spread;
  p.baseX = InterpInt(v[4], v[6], c, d, rec_.easeEmitX);
  p.baseY = InterpInt(v[5], v[7], c, d, rec_.easeEmitY);
  p.rangeX = InterpInt(v[8], v[10], c, d, kCurveNormal);
  p.rangeY = InterpInt(v[9], v[11], c, d, kCurveNormal);
  TQuboControl* ctl = motion ? film_.Bound() : nullptr;
  if (!motion) {
    TQuboObject* o = EnsureObject(kTrackParticle);
    ctl = o != nullptr ? o->AsControl() : nullptr;
  }
  if (ctl == nullptr) return;
  // A bound control in motion mode is only sized, placed and given its sub-priority; no particle
  // look is applied to it.
  if (motion) {
    PlaceRect(*ctl, film_, p.left, p.top, p.width, p.height);
    ctl->SetSubPriority(rec_.priority);
    return;
  }
  auto* target = dynamic_cast<TFilmParticleTarget*>(ctl);
  if (target == nullptr) return;
  PlaceSprite(*ctl);
  ctl->SetBounds(p.left, p.top, p.width, p.height);
  ctl->SetClip(a.clipX, a.clipY, a.clipW, a.clipH);
  target->ApplyParticleLook(p);
}

// ---- Sound tracks

TFilmSoundTarget* TSoundFrameList::Sound() {
  // The sound belongs to the chain's first list, so every linked track drives the same sound. The
  // result is null when that list has no live sound object.
  TCustomFrameList* root = this;
  while (root->Link() != nullptr) root = root->Link();
  return dynamic_cast<TFilmSoundTarget*>(root->Object());
}

// Makes and sets up the chain's sound once. Its volume is scaled by the film volume in
// thousandths: 800 with a film volume of 500 gives 400.
TFilmSoundTarget* TSoundFrameList::EnsureSound() {
  TCustomFrameList* root = this;
  while (root->Link() != nullptr) root = root->Link();
  auto& owner = static_cast<TSoundFrameList&>(*root);
  if (TFilmSoundTarget* s = dynamic_cast<TFilmSoundTarget*>(owner.Object())) return s;
  auto* s = dynamic_cast<TFilmSoundTarget*>(owner.EnsureObject(kTrackSound));
  if (s == nullptr) return nullptr;
  s->SetFilmSource(film_.Resolve(rec_.source.bytes));
  s->SetFilmVolume(Saturate32(int64_t{rec_.volume0} * film_.Volume() / 1000));
  const int64_t lengthMs = static_cast<int64_t>(static_cast<double>(length_) * kFrameMs);
  const int32_t duration = film_.Duration();
  const int32_t loop = film_.LoopStart();
  // The sound repeats when it is shorter than the track in milliseconds: 120 frames make 2000 ms,
  // so a 1500 ms sound repeats. It also repeats when the track reaches the film's end and holds a
  // loop start that lies strictly inside the film.
  bool repeat = s->FilmLength() < lengthMs;
  if (!repeat)
    repeat = int64_t{start_} + length_ >= duration && start_ <= loop && int64_t{loop} < int64_t{start_} + length_ &&
             0 < loop && int64_t{loop} < int64_t{duration} - 1;
  s->SetFilmRepeat(repeat);
  s->SetFilmBalance(rec_.balance0);
  // The sound starts paused at play state 0; SetFrame starts playback.
  s->SetFilmPaused(true);
  s->SetFilmPlayState(0);
  return s;
}

void TSoundFrameList::SetPaused(bool paused) {
  if (TFilmSoundTarget* s = Sound()) s->SetFilmPaused(paused);
}

void TSoundFrameList::SetFrame(int32_t t) {
  TFilmSoundTarget* s = Sound();
  // A step back in time on an active film pauses the sound, so the next frame inside the track
  // starts it again.
  if (s != nullptr && t < lastT_ && film_.Active()) s->SetFilmPaused(true);
  lastT_ = t;
  // The track's end is cut to the film's last frame, which never plays sound: start 100, length 50
  // and duration 120 give 119.
  const int64_t spanEnd = std::min<int64_t>(int64_t{start_} + length_, int64_t{film_.Duration()} - 1);
  if (t >= start_ && t < spanEnd) {
    if (s == nullptr) s = EnsureSound();
    if (s == nullptr) return;
    const int64_t c = Span(), d = int64_t{t} - start_;
    const int32_t volume = InterpInt(rec_.volume0, rec_.volume1, c, d, rec_.easeVolume);
    const int32_t balance = InterpInt(rec_.balance0, rec_.balance1, c, d, rec_.easeBalance);
    s->SetFilmVolume(Saturate32(int64_t{volume} * film_.Volume() / 1000));
    s->SetFilmBalance(balance);
    if (!film_.Active()) {
      s->SetFilmPaused(true);
      return;
    }
    if (!s->FilmPaused() && s->FilmPlayState() != 2) {
      // The expected position counts from the chain's start at 60 frames a second: 300 frames give
      // 5000 ms. The sound is moved only when it drifts 3000 ms or more.
      const int64_t p = (int64_t{t} - ChainStart()) * 1000 / 60;
      if (std::llabs(int64_t{s->FilmPosition()} - p) >= 3000) s->SetFilmPosition(Saturate32(p));
    } else {
      s->StartFilmPlayback();
    }
    return;
  }
  // A continued track, or a frame in the chain before this track's start, leaves the sound
  // playing. Otherwise the sound is paused.
  if (s == nullptr || continued_) return;
  if (t >= ChainStart() && t < spanEnd) return;
  s->SetFilmPaused(true);
}

}  // namespace qubo::film
