// The scene record and the event queue record.

#include "scene/baselist.h"
#include "support/errors.h"
#include "support/record.h"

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

void TQuboBaseList::SaveQueue(RecordWriter& w, const TTimerList& q, const TQuboBaseList& scene) {
  w.I32(q.Count());
  for (const TTimerData& e : q.Entries()) {
    w.String(e.handler);
    const TQuboObject* sender = scene.Resolve(e.sender);
    w.String(sender != nullptr ? sender->Name() : std::string());
    w.U8(static_cast<uint8_t>(e.eventId));
    w.I32(e.state);
    w.I32(static_cast<int32_t>(e.args.size()));
    for (const std::string& a : e.args) w.String(a);
  }
}

void TQuboBaseList::LoadQueue(RecordReader& r, int32_t version, TTimerList& q, const TQuboBaseList& scene) {
  q.Clear();
  // handler, sender, id, state (a byte in old records), argument count
  const int32_t n = r.Count(4 + 4 + 1 + 1 + 4);
  for (int32_t i = 0; i < n; ++i) {
    TTimerData e;
    e.handler = r.String();
    e.sender = SenderByName(scene, r.String());
    e.eventId = r.U8();
    if (version <= 113) e.state = r.U8() != 0 ? 1 : 0;
    else e.state = r.I32();
    const int32_t argc = r.Count(4);
    e.args.reserve(static_cast<size_t>(argc));
    for (int32_t k = 0; k < argc; ++k) e.args.push_back(r.String());
    q.Entries().push_back(std::move(e));
  }
}

void TQuboBaseList::SaveToStream(RecordWriter& w) const {
  w.I32(width_);
  w.I32(height_);
  w.I32(front_);
  Base(0)->SaveToStream(w);
  Base(1)->SaveToStream(w);
  std::vector<const TQuboObject*> saved;
  for (const TQuboObject* o : objects_) {
    if (o != nullptr && SavedComponent(o)) saved.push_back(o);
  }
  w.I32(static_cast<int32_t>(saved.size()));
  for (const TQuboObject* o : saved) {
    w.U8(o->GetKind());
    o->SaveToStream(w);
  }
  SaveQueue(w, queue_, *this);
  const TQuboControl* focused = Focused();
  w.String(focused != nullptr ? focused->Name() : std::string());
}

void TQuboBaseList::LoadFromStream(RecordReader& r, int32_t version) {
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
      for (TQuboObject* o : scene.objects_) sort(o != nullptr ? o->AsControl() : nullptr);
      scene.Base(0)->InvalidateAll();
      scene.Base(1)->InvalidateAll();
    }
  } loading(*this);
  const int32_t width = r.I32();
  const int32_t height = r.I32();
  const int32_t front = r.I32();
  // A saved size makes surfaces: at most 8192 on a side and 16M pixels, so a damaged record
  // cannot ask for gigabytes.
  if (width < 0 || height < 0 || width > 8192 || height > 8192 || int64_t{width} * height > (int64_t{1} << 24) ||
      (front != 0 && front != 1))
    r.Fail("Damaged data: scene size or front base out of range");
  SetWidth(width);
  SetHeight(height);
  front_ = front;
  Base(0)->LoadFromStream(r, version);
  Base(1)->LoadFromStream(r, version);
  Base(0)->SetBounds(0, 0, width_, height_);  // a base always has the scene's size
  Base(1)->SetBounds(0, 0, width_, height_);
  const int32_t n = r.Count(1 + 4 + 4);
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t kind = r.U8();
    TQuboObject* o = CreateKind(kind);
    if (o == nullptr || o->IsControl()) {
      if (o != nullptr) Destroy(o);
      r.Fail("Damaged data: unknown component kind " + std::to_string(kind) + " in a saved scene");
    }
    o->LoadFromStream(r, version);
  }
  LoadQueue(r, version, queue_, *this);
  if (version > 118) {
    const std::string name = r.String();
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
