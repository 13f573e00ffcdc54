// The persistent records of objects and controls, children included.

#include <stdexcept>

#include "scene/baselist.h"
#include "scene/object.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {

// ---- Object record

void TQuboObject::SaveToStream(RecordWriter& w) const {
  // Writing reads the fields only: the walk that also reads them into the object changes
  // nothing here.
  TRecordSync s(w);
  const_cast<TQuboObject*>(this)->Sync(s);
}

void TQuboObject::LoadFromStream(RecordReader& r, int32_t version) {
  TRecordSync s(r, version);
  Sync(s);
}

void TQuboObject::Sync(TRecordSync& s) {
  std::string name = s.Writing() ? name_ : std::string();
  s.String(name);
  if (s.Reading()) StoreName(name);
  s.I32(priority_);
  s.I32(subPriority_, After(103));
  s.String(tag_, Since(120));
}

// ---- Control record

void TQuboControl::Sync(TRecordSync& s) {
  // Controls are checked by reading them into a scene of their own: their children are
  // objects of that scene.
  if (s.Checking()) throw std::logic_error("a control's record is checked by reading it into a scratch scene");
  TQuboComponent::Sync(s);
  s.I32s({}, left_, top_, width_, height_, offsetX_, offsetY_);
  s.Bool(posZoomed_);
  s.I32s(Since(130), filmX_, filmY_, plusX_, plusY_);
  s.I32s(After(103), clipLeft_, clipTop_, clipWidth_, clipHeight_);
  s.Bool(aniPaused_, After(103));
  s.Bool(visible_);
  s.I32(color_);
  s.I32s({}, spare_.left, spare_.top, spare_.right, spare_.bottom);
  s.U8(mouseMask_);
  s.String(cursor_);
  s.String(handlers_[HS_MOUSEMOVE]);
  s.String(handlers_[HS_MOUSEIN], After(101));
  for (int h = HS_MOUSEOUT; h <= HS_WHEELUP; ++h) s.String(handlers_[h]);
  s.Bool(handleKey_, After(117));
  for (int h = HS_KEYDOWN; h <= HS_FOCUSOUT; ++h) s.String(handlers_[h], After(117));
  SyncChildren(s);
}

void TQuboControl::SyncChildren(TRecordSync& s) {
  if (s.Writing()) {
    std::vector<TQuboControl*> saved;
    for (TQuboControl* c : children_) {
      if (!c->IsScrapped() && c->GetKind() != LT_NONE && !c->IsReserved()) saved.push_back(c);
    }
    s.Count(static_cast<int32_t>(saved.size()), 0);
    for (TQuboControl* c : saved) {
      uint8_t kind = c->GetKind();
      s.U8(kind);
      c->SaveToStream(s.Writer());
    }
    return;
  }
  // A child is at least its kind byte, an empty name and a priority.
  const int32_t n = s.Count(0, 1 + 4 + 4);
  RecordReader& r = s.Reader();
  TQuboBaseList* scene = Scene();
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t kind = r.U8();
    TQuboObject* obj = scene != nullptr ? scene->CreateKind(kind) : nullptr;
    TQuboControl* child = obj != nullptr ? obj->AsControl() : nullptr;
    if (child == nullptr) {
      if (obj != nullptr) scene->Destroy(obj);
      r.Fail("Damaged data: unknown component kind " + std::to_string(kind) + " in a saved control");
    }
    child->SetParent(this);
    child->LoadFromStream(r, s.Version());
  }
  SortChildren();
}

}  // namespace qubo
