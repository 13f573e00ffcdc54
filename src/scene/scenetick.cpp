// The scene's per-tick steps: input dispatch (keys, mouse with capture, hover, focus and
// wheel), the tick walk over the objects, and painting the dirty rectangles.

#include <algorithm>

#include "platform/platform.h"
#include "render/wipe.h"
#include "scene/baselist.h"

namespace qubo {

// ---- Mouse input from the host

void TQuboBaseList::MouseMoveTo(int32_t x, int32_t y) {
  // Each base keeps its own mouse state. moved is set only when the position actually changes, so
  // a repeated position causes no MouseMove in MouseDispatch.
  for (auto& base : bases_) {
    TBaseMouse& m = base->Mouse();
    if (m.x == x && m.y == y) continue;
    m.x = x, m.y = y;
    m.moved = true;
  }
}

void TQuboBaseList::MouseButton(bool left, bool down) {
  (left ? lDown_ : rDown_) = down;
  for (auto& base : bases_) {
    base->Mouse().leftHeld = lDown_;
    base->Mouse().rightHeld = rDown_;
  }
  if (down) (left ? FrontBase()->Mouse().lClickPending : FrontBase()->Mouse().rClickPending) = true;
}

void TQuboBaseList::MouseWheel(int32_t notches) {
  // Only the sign counts: three notches up set the same single flag as one notch, and zero sets
  // nothing.
  if (notches > 0) FrontBase()->Mouse().wheelUpPending = true;
  else if (notches < 0) FrontBase()->Mouse().wheelDownPending = true;
}

void TQuboBaseList::HandleInput(const platform::InputEvent& e) {
  using platform::EventType;
  if (e.type == EventType::KeyDown || e.type == EventType::KeyUp || e.type == EventType::TextInput ||
      e.type == EventType::TextEditing) {
    // When the focused control takes a key or text event, the scene's own key state never sees
    // that event.
    if (TQuboControl* f = Focused(); f != nullptr && f->TakeInput(e)) return;
  }
  switch (e.type) {
    case EventType::MouseMove: MouseMoveTo(e.x, e.y); break;
    case EventType::MouseDown:
    case EventType::MouseUp:
      // The position is updated before the button, so the press or release lands at the event's
      // coordinates. Buttons other than left and right only move the mouse.
      MouseMoveTo(e.x, e.y);
      if (e.button == platform::MouseButton::Left || e.button == platform::MouseButton::Right)
        MouseButton(e.button == platform::MouseButton::Left, e.type == EventType::MouseDown);
      break;
    case EventType::MouseWheel: MouseWheel(e.wheel); break;
    case EventType::KeyDown:
      if (e.repeat) break;  // the scene repeats held keys itself
      keys_.SetDown(e.vk, true);
      keys_.Push(e.vk);
      break;
    case EventType::KeyUp: keys_.SetDown(e.vk, false); break;
    case EventType::Deactivate: keys_.Reset(); break;
    default: break;
  }
}

// ---- Dispatch

void TQuboBaseList::SetCursorFile(TBaseMouse& m, const std::string& file) {
  if (file == m.cursorFile) return;
  // A file that failed is skipped, so the loader is not called for it on every dispatch. A
  // different file is still tried.
  if (!file.empty() && file == failedCursor_) return;  // a file that failed is not retried
  if (file.empty()) {
    if (cursorLoader_) cursorLoader_(std::string());
    m.cursorFile.clear();
    return;
  }
  // Without a loader, any file is accepted as the current cursor; with one, the loader's answer
  // decides.
  if (!cursorLoader_ || cursorLoader_(file)) {
    m.cursorFile = file;
    return;
  }
  // The load failed: the default cursor stays.
  failedCursor_ = file;
  // The failed file is never made current, and any previous custom cursor is dropped so that the
  // default shows.
  if (!m.cursorFile.empty()) {
    cursorLoader_(std::string());
    m.cursorFile.clear();
  }
}

void TQuboBaseList::MouseDispatch(TQuboBase& base) {
  TBaseMouse& m = base.Mouse();
  // Pending flags become this dispatch's click and wheel flags and are cleared, so each press is
  // seen by one dispatch only.
  m.lClick = m.lClickPending, m.lClickPending = false;
  m.rClick = m.rClickPending, m.rClickPending = false;
  m.wheelDown = m.wheelDownPending, m.wheelDownPending = false;
  m.wheelUp = m.wheelUpPending, m.wheelUpPending = false;

  if (m.rClick && !rightClick_.empty()) {
    // The list is copied so the loop is unaffected if handlers change rightClick_. The first
    // control that takes the right click swallows it for the rest of this dispatch.
    const std::vector<TObjectHandle> list = rightClick_;
    for (TObjectHandle h : list) {
      TQuboControl* c = registry_.ResolveControl(h);
      if (c == nullptr || !c->RClickScrapEnabled() || !c->GetVisible() || c->GetBase() != &base || c->IsPaused() ||
          c->IsInCabinet() || (c->MouseMask() != IM_NONE && c->MouseMask() != IM_LCLICK))
        continue;
      if (c->RightClickScrap()) {
        m.rClick = false;
        break;
      }
    }
  }

  TQuboControl* hover = registry_.ResolveControl(m.hover);
  // While a button is captured and its control lives, that control gets every event and hit
  // testing is skipped. At most one release is handled per dispatch, with the left button checked
  // first.
  if (m.capture != 0 && hover != nullptr) {
    if ((m.capture & kCaptureLeft) != 0 && !m.leftHeld) {
      hover->LeftUp();
      m.capture &= static_cast<uint8_t>(~kCaptureLeft);  // released whatever LeftUp did
    } else if ((m.capture & kCaptureRight) != 0 && !m.rightHeld) {
      hover->RightUp();
      m.capture &= static_cast<uint8_t>(~kCaptureRight);
    }
    // The control is resolved again because LeftUp or RightUp may have destroyed it.
    if ((hover = registry_.ResolveControl(m.hover)) != nullptr) {
      if (m.moved) hover->MouseMove();
      hover->Drag();
    }
    m.moved = false;
    return;
  }

  // A left click asks for left-click targets, otherwise a right click asks for right-click
  // targets, otherwise hover targets. Left wins when both are pressed.
  const uint32_t mask = m.lClick ? kHitLeftClick : m.rClick ? kHitRightClick : kHitHover;
  TQuboControl* target = base.HitTest(m.x, m.y, mask);
  m.capture = 0;

  // The target's own cursor comes first; with no target, or a target without one, the scene-wide
  // cursor is used.
  if (target != nullptr && !target->GetEffectiveCursor().empty()) SetCursorFile(m, target->GetEffectiveCursor());
  else SetCursorFile(m, globalCursor_);

  if (target != nullptr) {
    const TObjectHandle th = target->Handle();
    if (m.lClick) {
      target->LeftDown();
      // LeftDown may destroy the target, so the target is looked up again by handle before
      // focusing. RightDown is guarded the same way.
      TQuboControl* still = registry_.ResolveControl(th);
      if (still != nullptr && !still->IsPaused() && still->HandleKey()) SetFocus(still);
    }
    if (m.rClick) {
      if (TQuboControl* still = registry_.ResolveControl(th)) still->RightDown();
    } else if (!m.lClick) {
      if (m.wheelDown) RaiseEvent(*target, PR_ONWHEELDOWN);
      else if (m.wheelUp) RaiseEvent(*target, PR_ONWHEELUP);
    }
    // target becomes null if the handlers above destroyed it, so MouseIn and MouseMove never reach
    // a destroyed control.
    target = registry_.ResolveControl(th);
  }

  TQuboControl* previous = registry_.ResolveControl(m.hover);
  // The old control gets MouseOut first, then the new one gets MouseIn and MouseMove. A control
  // that stays hovered gets MouseMove only when the mouse moved.
  if (previous != nullptr && previous != target) previous->MouseOut();
  if (target != nullptr && (m.moved || target != previous)) {
    if (target != previous) target->MouseIn();
    target->MouseMove();
  }
  m.hover = target != nullptr ? target->Handle() : TObjectHandle{};
  m.moved = false;
}

void TQuboBaseList::DispatchInput(int32_t elapsedMs) {
  SetFrameElapsed(elapsedMs);
  // When flagged, focus is recomputed from the front base before any key is delivered this tick.
  if (focusCheck_) {
    SetFocus(FrontBase()->FindFocusCandidate());
    focusCheck_ = false;
  }
  keys_.Latch();

  // Only the front base is dispatched; the back base's mouse state is updated by input but never
  // dispatched here.
  MouseDispatch(*FrontBase());

  if (TQuboControl* f = Focused(); f != nullptr && f->HandleKey()) {
    // The control is resolved again between KeyDown, KeyRepeat and KeyUp, since each call may
    // destroy it.
    const TObjectHandle fh = f->Handle();
    if (keys_.AnyPressed()) f->KeyDown(keys_.PressedCodes());
    if (keys_.AnyRepeated() && (f = registry_.ResolveControl(fh)) != nullptr) f->KeyRepeat(keys_.RepeatedCodes());
    if (keys_.AnyReleased() && (f = registry_.ResolveControl(fh)) != nullptr) f->KeyUp(keys_.ReleasedCodes());
  }
  keys_.Advance(elapsedMs);
}

// ---- Tick

bool TQuboBaseList::Tick() {
  for (auto& base : bases_) base->Tick();
  registry_.BeginWalk();
  const std::vector<TQuboObject*>& order = registry_.Order();
  // order.size() is read on every pass, so objects added during the walk are also reached in this
  // tick.
  for (size_t i = 0; i < order.size(); ++i) {
    TQuboObject* o = order[i];
    if (o == nullptr) continue;
    const bool inCabinet = o->IsInCabinet();
    // ONIDLE is raised for every object outside a cabinet, even a paused or scrapped one; only the
    // Tick call is skipped for those.
    if (!inCabinet) RaiseEvent(*o, PR_ONIDLE, {}, RC_CLOSING | RC_QUEUED);
    if (o->IsPaused() || o->IsScrapped() || inCabinet) continue;
    if (!o->Tick()) continue;
    // The object asks to go: destroyed now; its children leave tombstones, so the walk
    // still reaches every object after it.
    if (i < order.size() && order[i] == o) Destroy(o);
  }
  registry_.EndWalk();
  // Destructors may scrap more objects: drain until empty.
  while (registry_.HasScrap()) {
    // A handle whose object is already gone resolves to null and is skipped.
    if (TQuboObject* o = registry_.Resolve(registry_.TakeScrap())) Destroy(o);
  }
  return false;
}

// ---- Paint

namespace {

// Whether the base colour under area would be painted over whole by the base's children:
// the first child that paints anything within dirty (children whose extent misses it are
// not painted at all) must be an opaque cover of area. A later cover is not taken, since a
// child before it might read the pixels beneath.
bool ChildrenCover(const TQuboBase& base, const TCustomDIBX& target, const TRect& dirty, const TRect& area) {
  const TQuboControl::TChildOrigin origin = base.ChildOrigin();
  for (const TQuboControl* child : base.Children()) {
    // Unnamed and hidden children are passed over as if they painted nothing.
    if (child->Name().empty() || !child->GetVisible()) continue;
    const TRect bounds = child->BoundsIn(origin);
    if (IntersectRect(dirty, child->PaintExtent(bounds)).IsEmpty()) continue;
    // Only the first child reaching the dirty rectangle decides. If it does not cover the area,
    // the fill stays.
    return child->CoversOpaquely(bounds, target, area);
  }
  return false;
}

}  // namespace

void TQuboBaseList::Paint(TCustomDIBX& screen) {
  // The wipe is built anew when a restart is asked for or when it draws to a different screen. Its
  // duration, elapsed time and parameter come from the scene.
  if (transitionKind_ != 0 && (wipeRestart_ || (transition_ && transition_->Dest() != &screen))) {
    TCustomDIBX* from = &FrontBase()->OwnSurface();
    TCustomDIBX* to = &BackBase()->OwnSurface();
    transition_ = wipeFactory_ ? wipeFactory_(transitionKind_, &screen, from, to)
                               : CreateWipe(transitionKind_, &screen, from, to);
    if (transition_) {
      transition_->Duration = wipeDuration_;
      transition_->Elapsed = wipeElapsed_;
      transition_->SetParam(0, wipeParam_);
      if (wipeSetup_) wipeSetup_(*transition_);
    }
    wipeRestart_ = false;
  }
  for (int32_t i = 0; i < 2; ++i) {
    TQuboBase& base = *Base(i);
    if (!base.GetVisible()) continue;
    // The front base draws straight to the screen only without a transition and when it does not
    // ask for its own surface. Otherwise each base paints into its own surface.
    const bool direct = &base == FrontBase() && transitionKind_ == 0 && !base.DrawOnOwnSurface();
    TCustomDIBX& target = direct ? screen : base.OwnSurface();
    if (target.Width() <= 0 || target.Height() <= 0) continue;
    const TCustomDIBX::ClipState saved = target.SaveClip();
    // A negative Color means no fill, and then fill is unused.
    const uint32_t fill = base.Color() >= 0 ? static_cast<uint32_t>(target.ColorToPixel(base.Color())) : 0;
    const TRect baseClip = base.GetClipRect();
    // Each dirty rectangle is painted under its own clip, so a child spanning two rectangles
    // paints once per rectangle.
    for (const TRect& r : base.Dirty().Rects()) {
      target.SetClipRect(r);
      if (base.Color() >= 0) {
        TRect area = base.GetBounds();
        // An empty base clip means no clipping. The fill area is the base bounds cut to the clip
        // and then to this rectangle.
        if (!baseClip.IsEmpty()) area = IntersectRect(area, baseClip);
        area = IntersectRect(area, r);
        // A full-screen opaque picture hides the base colour: its fill is left out.
        if (!area.IsEmpty() && !ChildrenCover(base, target, r, area)) target.FillRect(area, fill);
      }
      base.PaintChildren(target);
    }
    target.RestoreClip(saved);
  }
  if (transition_) {
    // ChangedRect is taken before Step runs, and Elapsed is refreshed from the scene first.
    transitionRect_ = transition_->ChangedRect;
    transition_->Elapsed = wipeElapsed_;
    transition_->Step();
  }
}

void TQuboBaseList::ClearDirty() {
  // Paint never clears the dirty lists itself; this empties them on both bases.
  for (auto& base : bases_) base->Dirty().Clear();
}

}  // namespace qubo
