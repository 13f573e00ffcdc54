// The persistent records of objects and controls, children included.

#include "scene/baselist.h"
#include "scene/object.h"
#include "support/record.h"

namespace qubo {

// ---- Object record

void TQuboObject::SaveToStream(RecordWriter& w) const {
  w.String(name_);
  w.I32(priority_);
  w.I32(subPriority_);
  w.String(tag_);
}

void TQuboObject::LoadFromStream(RecordReader& r, int32_t version) {
  StoreName(r.String());
  priority_ = r.I32();
  if (version > 103) subPriority_ = r.I32();
  if (version >= 120) tag_ = r.String();
}

// ---- Records

void TQuboControl::SaveToStream(RecordWriter& w) const {
  TQuboComponent::SaveToStream(w);
  w.I32(left_), w.I32(top_), w.I32(width_), w.I32(height_);
  w.I32(offsetX_), w.I32(offsetY_);
  w.Bool(posZoomed_);
  w.I32(filmX_), w.I32(filmY_), w.I32(plusX_), w.I32(plusY_);
  w.I32(clipLeft_), w.I32(clipTop_), w.I32(clipWidth_), w.I32(clipHeight_);
  w.Bool(aniPaused_);
  w.Bool(visible_);
  w.I32(color_);
  w.I32(spare_.left), w.I32(spare_.top), w.I32(spare_.right), w.I32(spare_.bottom);
  w.U8(mouseMask_);
  w.String(cursor_);
  for (int h = HS_MOUSEMOVE; h <= HS_WHEELUP; ++h) w.String(handlers_[h]);
  w.Bool(handleKey_);
  for (int h = HS_KEYDOWN; h <= HS_FOCUSOUT; ++h) w.String(handlers_[h]);
  std::vector<const TQuboControl*> saved;
  for (const TQuboControl* c : children_) {
    if (!c->IsScrapped() && c->GetKind() != LT_NONE && !c->IsReserved()) saved.push_back(c);
  }
  w.I32(static_cast<int32_t>(saved.size()));
  for (const TQuboControl* c : saved) {
    w.U8(c->GetKind());
    c->SaveToStream(w);
  }
}

void TQuboControl::LoadFromStream(RecordReader& r, int32_t version) {
  TQuboComponent::LoadFromStream(r, version);
  left_ = r.I32(), top_ = r.I32(), width_ = r.I32(), height_ = r.I32();
  offsetX_ = r.I32(), offsetY_ = r.I32();
  posZoomed_ = r.Bool();
  if (version >= 130) filmX_ = r.I32(), filmY_ = r.I32(), plusX_ = r.I32(), plusY_ = r.I32();
  if (version > 103) {
    clipLeft_ = r.I32(), clipTop_ = r.I32(), clipWidth_ = r.I32(), clipHeight_ = r.I32();
    aniPaused_ = r.Bool();
  }
  visible_ = r.Bool();
  color_ = r.I32();
  spare_.left = r.I32(), spare_.top = r.I32(), spare_.right = r.I32(), spare_.bottom = r.I32();
  mouseMask_ = r.U8();
  cursor_ = r.String();
  handlers_[HS_MOUSEMOVE] = r.String();
  if (version > 101) handlers_[HS_MOUSEIN] = r.String();
  for (int h = HS_MOUSEOUT; h <= HS_WHEELUP; ++h) handlers_[h] = r.String();
  if (version > 117) {
    handleKey_ = r.Bool();
    for (int h = HS_KEYDOWN; h <= HS_FOCUSOUT; ++h) handlers_[h] = r.String();
  }
  // A child is at least its kind byte, an empty name and a priority.
  const int32_t n = r.Count(1 + 4 + 4);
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
    child->LoadFromStream(r, version);
  }
  SortChildren();
}

}  // namespace qubo
