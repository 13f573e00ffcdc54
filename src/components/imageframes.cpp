// Frames of image components: TQuboCustomImages (frame index, animation, brightness, end
// delay), TQuboImages (sources and their frames or film), TQuboImage; the film seam and the
// image kinds of the scene's factory.

#include <algorithm>
#include <cmath>

#include "components/box.h"
#include "components/image.h"
#include "components/imagecommon.h"
#include "scene/baselist.h"
#include "script/expreval.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {

using namespace imagecommon;

// With no scene, or a scene whose services have no film factory, the result is null; SetSource
// then leaves the image with neither frames nor film.
std::unique_ptr<TImageFilm> MakeImageFilm(TQuboControl& control, const std::string& file) {
  const TQuboBaseList* scene = control.Scene();
  if (scene == nullptr || !scene->Services().filmFactory) return nullptr;
  return scene->Services().filmFactory(control, file);
}

TQuboObject* CreateImageKind(TQuboBaseList& scene, uint8_t kind) {
  // Only the low seven bits select the kind, so a kind with bit 7 set creates the same object as
  // without it.
  switch (kind & 0x7F) {
    case LT_BOX:
      return scene.New<TQuboBox>();
    case LT_IMAGES:
      return scene.New<TQuboImages>();
    default:
      return nullptr;
  }
}

void SetImageDither(TQuboBaseList& scene, bool on) { scene.SetDither(on); }

// ---- TQuboCustomImages

TQuboCustomImages::TQuboCustomImages(TQuboBaseList* scene) : TQuboCustomImage(scene) {}
TQuboCustomImages::~TQuboCustomImages() = default;

// Frames is a non-const virtual, hence the const_cast; with no list the count is 0.
int32_t TQuboCustomImages::FrameCount() const {
  if (film_) return film_->FrameCount();
  auto* self = const_cast<TQuboCustomImages*>(this);
  TQuboImageList* list = self->Frames();
  return list != nullptr ? list->Count() : 0;
}

void TQuboCustomImages::SetEndDelay(std::unique_ptr<TQuboParser> expr) { endDelay_ = std::move(expr); }

// An equal index returns at once. That is why AdvanceFrames cannot restart a single frame through
// SetIndex(0).
void TQuboCustomImages::SetIndex(int32_t i) {
  if (i == index_) return;
  if (film_) {
    // A film is indexed by time at 60 frames a second, and index_ is left unchanged. For example,
    // index 3 gives llround(3 * 16.67) = 50 ms.
    film_->SetTime(static_cast<int32_t>(std::llround(static_cast<double>(i) * 16.666666666666668)));
    return;
  }
  // Leaving a shown frame repaints it. Coming from no valid frame clears remaining_, so the new
  // frame gets its whole duration.
  if (index_ >= 0 && index_ < FrameCount())
    Invalidate();
  else
    remaining_ = 0;
  index_ = i;
  TQuboImageList* list = Frames();
  const int32_t n = list != nullptr ? list->Count() : 0;
  if (i >= 0 && i < n) {
    TQuboImageData& d = list->Data(i);
    d.SetBrightness(brightness_);
    current_ = d.Surface();
    currentMask_ = d.Mask();
    // The duration is added rather than assigned, so time overshot in the last tick carries over.
    // For example, -20 ms left entering a 100 ms frame gives 80 ms. Frame data without a frame
    // counts as 1 ms.
    remaining_ = AddClamped(remaining_, d.Frame() != nullptr ? d.Frame()->duration : 1);
    TExprContext* context = Scene() != nullptr ? Scene()->Services().exprContext : nullptr;
    // The end delay runs only on entering the last frame of a list of two or more frames. It needs
    // a non-empty expression and the scene's expression context, and its integer result extends
    // that frame.
    if (i == n - 1 && n > 1 && endDelay_ && !endDelay_->Empty() && context != nullptr) {
      endDelay_->Execute(*context);
      if (const TCustomParam* v = endDelay_->Result()) remaining_ = AddClamped(remaining_, v->AsInt());
    }
  } else {
    current_ = nullptr;
    currentMask_ = nullptr;
  }
  if (AutoSize()) UpdateSize();
  Invalidate();
}

void TQuboCustomImages::SetBrightness(int32_t v) {
  if (v == brightness_) return;
  brightness_ = v;
  TQuboImageList* list = Frames();
  if (list == nullptr || index_ < 0 || index_ >= list->Count()) return;
  TQuboImageData& d = list->Data(index_);
  d.SetBrightness(v);
  current_ = d.Surface();
  Invalidate();
}

bool TQuboCustomImages::AdvanceFrames() {
  const int32_t n = FrameCount();
  // Elapsed time is taken only from a positive remaining time. A frame already at or below 0 is
  // advanced without subtracting this tick again.
  if (remaining_ > 0) remaining_ = AddClamped(remaining_, -int64_t{FrameElapsedOf(*this)});
  // Every step adds at least 1 ms; a remaining time far in the past is caught up in bounded work.
  for (int guard = 0; remaining_ < 1; ++guard) {
    // The bound grows with the frame count. For example, 10 frames allow 105 steps; the frame then
    // holds 1 ms and the rest is dropped.
    if (guard > 4 * n + 64) {
      remaining_ = 1;
      break;
    }
    if (index_ < n - 1) {
      // In lists of one or two frames, overshoot is discarded instead of carried into the next
      // frame.
      if (n <= 2) remaining_ = 0;
      SetIndex(index_ + 1);
    } else if (Repeat()) {
      remaining_ = 0;
      // Index 0 being the last index means a single frame. SetIndex(0) would return unchanged and
      // loop, so the duration is set here instead.
      if (index_ == 0) {
        // A single repeating frame: its own duration again.
        TQuboImageList* list = Frames();
        remaining_ = list != nullptr && list->Count() > 0 && list->Data(0).Frame() != nullptr
                         ? list->Data(0).Frame()->duration
                         : 1;
        break;
      }
      SetIndex(0);
    } else {
      // remaining_ stays below 1 at this point, so every later tick reports the end again until
      // the index or repeat changes.
      return true;
    }
  }
  return false;
}

bool TQuboCustomImages::AnimateFrames() {
  if (!AdvanceFrames()) return false;
  // With auto-scrap on, no play-end event is raised; the caller destroys the image instead.
  if (AutoScrapOn()) return true;
  // Once per wait: not again while an earlier one from this image is still queued.
  if (Scene() != nullptr) Scene()->RaiseEvent(*this, PR_ONPLAYEND, {}, RC_STANDARD | RC_QUEUED);
  return false;
}

bool TQuboCustomImages::Tick() {
  AfterimageTick();
  bool destroy = false;
  // Films are not advanced here. Lists advance only while a valid frame is shown, the image is
  // visible and neither pause applies.
  if (!film_ && index_ >= 0 && index_ < FrameCount() && GetVisible() && !paused_ && !AniPaused())
    destroy = AnimateFrames();
  // A stale size, set when zoomed placement changes, is measured once here and then cleared.
  if (sizeStale_) {
    UpdateSize();
    sizeStale_ = false;
  }
  return destroy || TQuboControl::Tick();
}

void TQuboCustomImages::ReleaseDevice() {
  TQuboCustomImage::ReleaseDevice();
  if (TQuboImageList* list = Frames()) list->ReleaseDevice();
}

void TQuboCustomImages::RestoreDevice() {
  TQuboCustomImage::RestoreDevice();
  TQuboImageList* list = Frames();
  if (list == nullptr) return;
  // The list is restored first. The frame's surface and mask are then fetched again with its
  // brightness forced, so current_ and currentMask_ point into the restored data.
  list->RestoreDevice();
  if (index_ >= 0 && index_ < list->Count()) {
    TQuboImageData& d = list->Data(index_);
    d.SetBrightness(brightness_, true);
    current_ = d.Surface();
    currentMask_ = d.Mask();
  }
  Invalidate();
}

bool TQuboCustomImages::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_PAUSED:
      out = BoolValue(paused_);
      return true;
    case PR_BRIGHTNESS:
      out = IntValue(brightness_);
      return true;
    case PR_COUNT:
      out = IntValue(FrameCount());
      return true;
    case PR_PLAYING:
      if (film_)
        out = BoolValue(!film_->Ended() && !paused_ && !AniPaused());
      else
        out = BoolValue(!(!Repeat() && index_ >= FrameCount() - 1 && remaining_ < 1) && !paused_);
      return true;
    default:
      return TQuboCustomImage::GetPropValue(id, out);
  }
}

bool TQuboCustomImages::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_PAUSED:
      paused_ = v.b;
      return true;
    case PR_BRIGHTNESS:
      SetBrightness(v.i);
      return true;
    case PR_COUNT:
      // Writes to the count are accepted and ignored.
      return true;  // read-only
    default:
      return TQuboCustomImage::SetPropValue(id, v);
  }
}

void TQuboCustomImages::Sync(TRecordSync& s) {
  TQuboCustomImage::Sync(s);
  // The order is remaining time, index, brightness, paused, then the end-delay expression. Reading
  // must keep this order.
  s.I32s({}, remaining_, index_, brightness_);
  s.Bool(paused_);
  // The end delay is a stored expression of its own (an empty one: none).
  if (s.Writing()) {
    if (endDelay_)
      endDelay_->SaveToStream(s.Writer().Stream());
    else
      TQuboParser().SaveToStream(s.Writer().Stream());
    return;
  }
  auto expr = std::make_unique<TQuboParser>();
  // The expression is read from the stream whenever not writing, but it is kept only when reading.
  expr->LoadFromStream(s.Reader().Stream());
  if (s.Reading()) endDelay_ = expr->Empty() ? nullptr : std::move(expr);
}

// ---- TQuboImages

TQuboImages::TQuboImages(TQuboBaseList* scene) : TQuboCustomImages(scene) {
  // Exactly one list is made here. SetSource and Frames rely on lists_[0] existing.
  lists_.push_back(std::make_unique<TQuboImageList>(scene, this));
}

TQuboImages::~TQuboImages() = default;

void TQuboImages::SetSource(const std::string& name) {
  if (name == source_) return;
  source_ = name;
  Invalidate();
  // Any new source first drops the frame, list and film. A name with neither extension leaves the
  // image empty and resizes it.
  index_ = -1;
  current_ = nullptr;
  currentMask_ = nullptr;
  lists_[0]->Clear();
  film_.reset();
  if (HasExtension(name, ".brx")) {
    lists_[0]->Load(name, false, false);
  } else if (HasExtension(name, ".qmt")) {
    film_ = MakeImageFilm(*this, name);
    if (film_) {
      // A new film is stepped once and then rewound before use.
      film_->Step();
      film_->Rewind();
    }
  }
  // index_ was set to -1 above, so SetIndex(0) cannot return early and frame 0's duration starts
  // fresh.
  if (lists_[0]->Count() > 0)
    SetIndex(0);
  else if (!film_)
    UpdateSize();
  Invalidate();
}

void TQuboImages::SetRepeat(bool v) {
  if (v == repeat_) return;
  repeat_ = v;
  // Turning repeat off changes nothing else. Turning it on restarts an ended film, or a list whose
  // index is outside its frames.
  if (!v) return;
  if (film_) {
    if (film_->Ended()) film_->Restart();
  } else if (index_ < 0 || index_ >= FrameCount()) {
    SetIndex(0);
  }
}

bool TQuboImages::GetPropValue(TPropId id, TPropValue& out) {
  // The playback properties are tried first; any other id falls through to the frame properties.
  return GetPlaybackProp(id, out, {source_, repeat_, onPlayEnd_, autoScrap_, onIdle_}) ||
         TQuboCustomImages::GetPropValue(id, out);
}

bool TQuboImages::SetPropValue(TPropId id, const TPropValue& v) {
  return SetPlaybackProp(*this, id, v, {source_, repeat_, onPlayEnd_, autoScrap_, onIdle_}) ||
         TQuboCustomImages::SetPropValue(id, v);
}

void TQuboImages::Sync(TRecordSync& s) {
  TQuboCustomImages::Sync(s);
  s.Bool(repeat_), s.Bool(autoScrap_);
  // The source is written only when writing; on reading, the local string receives the stored
  // name.
  std::string source = s.Writing() ? source_ : std::string();
  s.String(source);
  s.String(onPlayEnd_);
  s.String(onIdle_, After(103));
  if (!s.Reading()) return;
  // The source loads anew; the stored frame and its remaining time are then shown again.
  const int32_t index = index_, remaining = remaining_;
  // Clearing index_ and source_ keeps SetSource and SetIndex from returning early on equal values.
  // remaining_ is restored after SetIndex because SetIndex adds the frame's duration.
  index_ = -1;
  source_.clear();
  SetSource(source);
  SetIndex(index);
  remaining_ = remaining;
}

// ---- TQuboImage

TQuboImage::TQuboImage(TQuboBaseList* scene) : TQuboCustomImage(scene) {}

TCustomDIBX* TQuboImage::ShownSurface() const {
  if (current_ != nullptr) return current_;
  // The own copy is shown only for a non-empty source that loaded into a non-empty surface.
  return source_.empty() || own_.IsEmpty() ? nullptr : &own_;
}

void TQuboImage::Reload() {
  Invalidate();
  // The copy starts as a 1x1 surface with no transparent colour, keeping its depth or taking 32
  // bits. A source with no frames stays that way.
  own_.SetSize(1, 1, own_.BitCount() > 0 ? own_.BitCount() : 32);
  own_.TransparentColor = -1;
  TQuboBaseList* scene = Scene();
  if (!source_.empty() && scene != nullptr) {
    TBrixCollection& cache = ImageCache(*scene);
    // The cache item is held only while its first frame is copied, and then released.
    TBrixItem* item = cache.AcquireItem(this, source_, false, false);
    if (item->Count() > 0) {
      TDIBX& first = *item->Frame(0).surface;
      own_.SetSize(first.Width(), first.Height(), first.BitCount());
      own_.Assign(first);
      own_.TransparentColor = first.TransparentColor;
      own_.DrawRects = first.DrawRects;
    }
    ReleaseImageItem(*scene, item, this);
    // Brightness below full darkens by the shortfall. For example, 200 applies -55, keeping the
    // transparent colour.
    if (brightness_ < 255) ApplyBrightness(own_, -(255 - brightness_), own_.TransparentColor);
  }
  if (AutoSize()) UpdateSize();
  Invalidate();
}

void TQuboImage::SetSource(const std::string& name) {
  if (name == source_) return;
  source_ = name;
  Reload();
}

void TQuboImage::SetBrightness(int32_t v) {
  // Values are clamped, so 300 becomes 255 and -4 becomes 0. Each change reloads the whole copy.
  v = std::clamp(v, 0, 255);
  if (v == brightness_) return;
  brightness_ = v;
  Reload();
}

void TQuboImage::RestoreDevice() {
  TQuboCustomImage::RestoreDevice();
  // The own copy is rebuilt from the cache after the device returns.
  Reload();
}

bool TQuboImage::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_SOURCE:
      out = StrValue(source_);
      return true;
    case PR_BRIGHTNESS:
      out = IntValue(brightness_);
      return true;
    default:
      return TQuboCustomImage::GetPropValue(id, out);
  }
}

bool TQuboImage::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_SOURCE:
      SetSource(v.s);
      return true;
    case PR_BRIGHTNESS:
      SetBrightness(v.i);
      return true;
    default:
      return TQuboCustomImage::SetPropValue(id, v);
  }
}

void TQuboImage::Sync(TRecordSync& s) {
  TQuboCustomImage::Sync(s);
  std::string source = s.Writing() ? source_ : std::string();
  int32_t brightness = brightness_;
  s.String(source);
  s.I32(brightness);
  if (!s.Reading()) return;
  // Each setter reloads only if its value differs, so a stored source and brightness equal to the
  // current ones cause no reload.
  SetSource(source);
  SetBrightness(brightness);
}

}  // namespace qubo
