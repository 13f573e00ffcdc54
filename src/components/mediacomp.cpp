/*
 * Implements the timer and property-motion components, plus the makers that create sound, video,
 * timer and motion objects in a scene. The timer compares the game clock with the time of its last
 * firing. It queues its notify event through the scene's event list and never queues a second one
 * while one still waits. Changing the event, the delay or the pause state restarts the interval.
 * The property motion looks up its target by name on its first tick and keeps the handle after
 * that; each tick it writes a float, taken along a curve, into one property. Both components store
 * their settings through TRecordSync and rebuild their clocks or handles on load.
 */
#include "components/mediacomp.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "components/imagecommon.h"
#include "components/kinds.h"
#include "media/mediaman.h"
#include "scene/baselist.h"
#include "scene/propfront.h"
#include "script/scripthost.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {


// ---- Timer

TQuboTimer::TQuboTimer(TQuboBaseList* scene) : TQuboComponent(scene), lastFire_(MediaGameClock(*this)) {}

void TQuboTimer::Restart() {
  // Dropping the waiting events keeps an event queued under the old script or delay from arriving
  // after the change.
  if (Scene() != nullptr) Scene()->Events().RemoveWaitingOf(Handle());
  lastFire_ = MediaGameClock(*this);
}

bool TQuboTimer::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_ONNOTIFY: out = StrValue(onNotify_); return true;
    case PR_DELAY: out = IntValue(interval_); return true;
    case PR_PAUSED: out = BoolValue(paused_); return true;
    case PR_AUTOSCRAP: out = BoolValue(once_); return true;
    default: return TQuboComponent::GetPropValue(id, out);
  }
}

bool TQuboTimer::SetPropValue(TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_ONNOTIFY:
      onNotify_ = v.s;
      Restart();
      return true;
    case PR_DELAY:
      interval_ = v.i;
      Restart();
      return true;
    case PR_PAUSED:
      // Writing the same pause state again does not restart the interval.
      if (paused_ == v.b) return true;
      paused_ = v.b;
      Restart();
      return true;
    case PR_AUTOSCRAP: once_ = v.b; return true;
    default: return TQuboComponent::SetPropValue(id, v);
  }
}

bool TQuboTimer::Tick() {
  TQuboBaseList* scene = Scene();
  if (scene == nullptr) return false;
  const bool queued = scene->Events().FindWaiting(Handle(), PR_ONNOTIFY) >= 0;
  // A one-shot timer that has fired does nothing more, and Tick returns true only after its event
  // has left the queue.
  if (fired_ && once_) return !queued;
  if (interval_ < 0 || paused_) return false;
  const uint32_t now = MediaGameClock(*this);
  // The unsigned subtraction survives the clock wrapping: with lastFire_ 4294967000 and now 200
  // the difference is 496. An interval of 0 passes every tick.
  if (interval_ > 0 && now - lastFire_ < static_cast<uint32_t>(interval_)) return false;
  // Advancing by the interval, not setting to now, keeps late ticks from drifting: with interval
  // 100, lastFire_ 1000 and now 1130, lastFire_ becomes 1100 and the next firing is due at 1200.
  lastFire_ += static_cast<uint32_t>(interval_);
  if (!queued) {
    scene->RaiseEvent(*this, PR_ONNOTIFY, {}, 0);
    fired_ = true;
  }
  return false;
}

void TQuboTimer::Sync(TRecordSync& s) {
  TQuboComponent::Sync(s);
  s.String(onNotify_);
  s.I32(interval_);
  s.Bool(paused_);
  s.Bool(once_, After(103));
  s.Bool(fired_, After(103));
  // lastFire_ is not stored, so a loaded timer starts a full interval from the current clock.
  if (s.Reading()) lastFire_ = MediaGameClock(*this);
}

// ---- Property motion

Real TQuboPropMotion::CurveValue(int32_t curve, Real start, Real target, int32_t e, int32_t t) {
  const Real quarter = std::numbers::pi_v<Real> / 2;
  const Real span = target - start;
  const Real T = t;
  switch (curve) {
    // This curve starts slowly and speeds up. With start 0, target 100 and t 10: e=1 gives about
    // 4.9, e=5 about 41.2 and e=8 about 84.4.
    case MT_INC: return target - std::sin((T - e - 1) * quarter / T) * span;
    // This curve starts fast and slows down. With start 0, target 100 and t 10, e=1 gives about
    // 15.6.
    case MT_DEC: return start + std::sin(e * quarter / T) * span;
    // This is a straight line: e=5 of t=10 between 0 and 100 gives 50.
    default: return start + span * e / T;
  }
}

bool TQuboPropMotion::GetPropValue(TPropId id, TPropValue& out) {
  switch (id) {
    case PR_PAUSED: out = BoolValue(paused_); return true;
    case PR_PLAYING: out = BoolValue(!paused_); return true;
    default: return TQuboComponent::GetPropValue(id, out);
  }
}

bool TQuboPropMotion::SetPropValue(TPropId id, const TPropValue& v) {
  if (id == PR_PAUSED) {
    paused_ = v.b;
    return true;
  }
  return TQuboComponent::SetPropValue(id, v);
}

bool TQuboPropMotion::Tick() {
  if (paused_) return false;
  TQuboBaseList* scene = Scene();
  if (scene == nullptr) return true;
  TQuboObject* target = nullptr;
  if (resolved_) {
    target = scene->Resolve(target_);
    if (target == nullptr || target->IsScrapped()) return true;
  } else {
    // A target that is not found ends the motion, and so does an unusable property id.
    target = scene->FindObject(targetName_);
    // The id is checked whole: a stored id beyond the table ends the motion.
    if (target == nullptr || !IsPropId(propId_)) return true;
    target_ = target->Handle();
    resolved_ = true;
    // The start value is the property's current value, converted to float, unless a loaded motion
    // that is already under way kept its saved start value.
    if (!startKnown_) {
      TPropValue now, real;
      qubo::GetPropValue(*target, static_cast<TPropId>(propId_), now);
      ConvertPropValue(now, PT_FLOAT, real);
      startValue_ = real.f;
    }
  }
  // The values are widened to 64 bits so that T - 1 cannot overflow.
  const int64_t e = elapsed_, T = duration_;
  bool end = false;
  Real value;
  // The first step writes the start value and the step at e >= T - 1 writes the exact target and
  // ends the motion. With duration 0, the first tick writes the start value and the next one
  // writes the target.
  if (e == 0) {
    value = startValue_;
  } else if (e < T - 1) {
    value = CurveValue(curve_, startValue_, targetValue_, elapsed_, duration_);
  } else {
    value = targetValue_;
    end = true;
  }
  TPropValue v;
  v.type = PT_FLOAT;
  v.f = value;
  try {
    qubo::SetPropValue(*target, static_cast<TPropId>(propId_), v);
  } catch (const std::exception&) {
    // A value the property cannot take (or a property that cannot be set) ends the motion.
    return true;
  }
  // The clock advances after the write, so each tick writes the value for the elapsed time before
  // that tick's advance.
  elapsed_ = imagecommon::AdvanceClock(elapsed_, *this);
  return end;
}

void TQuboPropMotion::Sync(TRecordSync& s) {
  TQuboComponent::Sync(s);
  std::string name;
  if (s.Writing()) {
    name = targetName_;
    // The name saved is the resolved target's current name, or empty when the target is gone.
    if (resolved_) {
      const TQuboObject* target = Scene() != nullptr ? Scene()->Resolve(target_) : nullptr;
      name = target != nullptr && !target->IsScrapped() ? target->Name() : std::string();
    }
  }
  s.String(name);
  s.I32(propId_);
  s.Extended(targetValue_);
  s.I32(duration_);
  s.I32(curve_);
  s.Extended(startValue_);
  s.I32(elapsed_);
  s.Bool(paused_, After(125));
  if (!s.Reading()) return;
  targetName_ = name;
  // Handles are not stored: a loaded motion finds its target by name again on its next tick.
  resolved_ = false;
  target_ = {};
  startKnown_ = elapsed_ != 0;
}

// ---- Makers

TQuboObject* MakeSound(TQuboBaseList& scene) { return scene.New<TQuboSound>(); }
TQuboObject* MakeVideo(TQuboBaseList& scene) { return scene.New<TQuboVideo>(); }
TQuboObject* MakeTimer(TQuboBaseList& scene) { return scene.New<TQuboTimer>(); }
TQuboObject* MakePropMotion(TQuboBaseList& scene) { return scene.New<TQuboPropMotion>(); }

}  // namespace qubo
