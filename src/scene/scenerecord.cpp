// The scene record and the event queue record.

#include "scene/baselist.h"

#include <stdexcept>

#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {

namespace {

// A sender stored by name: the base names name the base itself, whichever is in front.
TObjectHandle SenderByName(const TQuboBaseList& scene, const std::string& name) {
  if (name.empty()) return {};
  if (name == kBase0Name) return scene.Base(0)->Handle();
  if (name == kBase1Name) return scene.Base(1)->Handle();
  const TQuboObject* o = scene.FindObject(name);
  return o != nullptr ? o->Handle() : TObjectHandle{};
}

bool SavedComponent(const TQuboObject* o) {
  return !o->IsControl() && !o->IsScrapped() && o->GetKind() != LT_NONE && !o->IsReserved();
}

}  // namespace

void TQuboBaseList::SyncQueue(TRecordSync& s, TTimerList& q, const TQuboBaseList& scene) {
  if (s.Reading()) q.Clear();
  // handler, sender, id, state (a byte in old records), argument count
  const int32_t n = s.Count(q.Count(), 4 + 4 + 1 + 1 + 4);
  for (int32_t i = 0; i < n; ++i) {
    TTimerData read;
    TTimerData& e = s.Writing() ? q.Entries()[static_cast<size_t>(i)] : read;
    s.String(e.handler);
    const TQuboObject* from = s.Writing() ? scene.Resolve(e.sender) : nullptr;
    std::string sender = from != nullptr ? from->Name() : std::string();
    s.String(sender);
    if (s.Reading()) e.sender = SenderByName(scene, sender);
    uint8_t id = static_cast<uint8_t>(e.eventId);
    s.U8(id);
    if (s.Reading()) e.eventId = id;
    if (s.Has(After(113))) {
      s.I32(e.state);
    } else {
      uint8_t waiting = 0;
      s.U8(waiting);
      if (s.Reading()) e.state = waiting != 0 ? 1 : 0;
    }
    const int32_t argc = s.Count(static_cast<int32_t>(e.args.size()), 4);
    if (s.FromRecord()) e.args.resize(static_cast<size_t>(argc));
    for (std::string& a : e.args) s.String(a);
    if (s.Reading()) q.Entries().push_back(std::move(e));
  }
}

void TQuboBaseList::Sync(TRecordSync& s) {
  // The scene record is not an object record: a size, the front base, both bases, the
  // components, the event queue and the focused control. Its controls are checked by reading
  // them into a scene of their own.
  if (s.Checking()) throw std::logic_error("a scene's record is checked by reading it into a scratch scene");
  if (s.Writing()) {
    s.I32(width_);
    s.I32(height_);
    s.I32(front_);
    Base(0)->SaveToStream(s.Writer());
    Base(1)->SaveToStream(s.Writer());
    std::vector<TQuboObject*> saved;
    for (TQuboObject* o : registry_.Order()) {
      if (o != nullptr && SavedComponent(o)) saved.push_back(o);
    }
    s.Count(static_cast<int32_t>(saved.size()), 0);
    for (TQuboObject* o : saved) {
      uint8_t kind = o->GetKind();
      s.U8(kind);
      o->SaveToStream(s.Writer());
    }
    SyncQueue(s, queue_, *this);
    const TQuboControl* focused = Focused();
    std::string name = focused != nullptr ? focused->Name() : std::string();
    s.String(name);
    return;
  }
  Reset();
  // However the load ends, both bases are drawn whole next.
  struct Loading {
    TQuboBaseList& scene;
    explicit Loading(TQuboBaseList& s) : scene(s) { scene.loading_ = true; }
    ~Loading() {
      scene.loading_ = false;
      // Children that joined after their parent's record was read (or before a failure) are
      // put in order too.
      auto sort = [](TQuboControl* c) {
        if (c != nullptr && !c->ordered_ && !c->children_.empty()) c->SortChildren();
      };
      sort(scene.Base(0));
      sort(scene.Base(1));
      for (TQuboObject* o : scene.registry_.Order()) sort(o != nullptr ? o->AsControl() : nullptr);
      scene.Base(0)->InvalidateAll();
      scene.Base(1)->InvalidateAll();
    }
  } loading(*this);
  RecordReader& r = s.Reader();
  int32_t width = 0, height = 0, front = 0;
  s.I32(width);
  s.I32(height);
  s.I32(front);
  // A saved size makes surfaces: at most 8192 on a side and 16M pixels, so a damaged record
  // cannot ask for gigabytes.
  if (width < 0 || height < 0 || width > 8192 || height > 8192 || int64_t{width} * height > (int64_t{1} << 24) ||
      (front != 0 && front != 1))
    r.Fail("Damaged data: scene size or front base out of range");
  SetWidth(width);
  SetHeight(height);
  front_ = front;
  Base(0)->LoadFromStream(r, s.Version());
  Base(1)->LoadFromStream(r, s.Version());
  Base(0)->SetBounds(0, 0, width_, height_);  // a base always has the scene's size
  Base(1)->SetBounds(0, 0, width_, height_);
  const int32_t n = s.Count(0, 1 + 4 + 4);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t kind = 0;
    s.U8(kind);
    TQuboObject* o = CreateKind(kind);
    if (o == nullptr || o->IsControl()) {
      if (o != nullptr) Destroy(o);
      r.Fail("Damaged data: unknown component kind " + std::to_string(kind) + " in a saved scene");
    }
    o->LoadFromStream(r, s.Version());
  }
  SyncQueue(s, queue_, *this);
  if (s.Has(After(118))) {
    std::string name;
    s.String(name);
    TQuboControl* c = name.empty() ? nullptr : FindControl(name);
    focus_ = c != nullptr ? c->Handle() : TObjectHandle{};
    if (c != nullptr) c->FocusEntered();
    focusCheck_ = false;
  }
}

void TQuboBaseList::LoadControlTree(TQuboControl& control, RecordReader& r, int32_t version) {
  control.LoadFromStream(r, version);
}

}  // namespace qubo
