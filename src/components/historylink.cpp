// The scene's history link.

#include "components/historylink.h"

#include "data/meshistory.h"
#include "scene/baselist.h"
#include "scene/propfront.h"
#include "scene/readlist.h"

namespace qubo {

// Registers itself in the scene's services on construction. A second link made for the same scene
// replaces the first one there.
TSceneHistoryLink::TSceneHistoryLink(TQuboBaseList& scene) : scene_(scene) { scene_.Services().historyLink = this; }

TSceneHistoryLink::~TSceneHistoryLink() { Uninstall(); }

void TSceneHistoryLink::Uninstall() {
  // The service is cleared only when it still points here. Destroying an older link therefore
  // leaves a newer link installed.
  if (scene_.Services().historyLink == this) scene_.Services().historyLink = nullptr;
}

void TSceneHistoryLink::ClearHistories() {
  // Does nothing when the scene has no histories service; ClearReadState behaves the same way
  // without a read list.
  if (auto* h = scene_.Services().histories.get()) h->ClearAll();
}

void TSceneHistoryLink::ClearReadState() {
  if (auto* r = scene_.Services().readList.get()) r->Clear();
}

int32_t TSceneHistoryLink::FormatEntries(const std::string& format) {
  auto* h = scene_.Services().histories.get();
  const TQuboHistoryFormat* f = h != nullptr ? h->Find(format) : nullptr;
  // Returns -1 when there is no histories service or no format of that name, which keeps it
  // distinct from an empty history of size 0.
  return f != nullptr ? f->History().Size() : -1;
}

void TSceneHistoryLink::ShowEntries(const std::string& format, TQuboObject& box, int32_t first, int32_t count) {
  auto* h = scene_.Services().histories.get();
  TQuboHistoryFormat* f = h != nullptr ? h->Find(format) : nullptr;
  // The box must really be a THistoryBox. Otherwise, or when the format is unknown, nothing is
  // shown.
  auto* target = dynamic_cast<THistoryBox*>(&box);
  if (f != nullptr && target != nullptr) f->History().Show(first, count, *target);
}

void TSceneHistoryLink::SetFormat(const std::string& format, TQuboObject* templ) {
  auto* h = scene_.Services().histories.get();
  if (h == nullptr) return;
  // FindOrAdd creates the format on first use. A null template then resets it to its defaults
  // instead of copying values.
  TQuboHistoryFormat& f = h->FindOrAdd(format);
  if (templ == nullptr) {
    f.ResetSettings();
    return;
  }
  // Each property is converted to an integer, so a template that holds a string or real property
  // still yields a number.
  auto read = [&](TPropId id) {
    TPropValue v;
    GetPropValue(*templ, id, v);
    TPropValue i;
    ConvertPropValue(v, PT_INT, i);
    return i.i;
  };
  f.fontHeight = read(PR_FONTHEIGHT);
  f.fontBorder = read(PR_FONTBORDER);
  f.fontShadow = read(PR_FONTSHADOW);
  f.width = read(PR_WIDTH);
  f.height = read(PR_HEIGHT);
  f.lineSpace = read(PR_LINESPACE);
}

}  // namespace qubo
