/*
 * Answers the script host interface by forwarding each query to the engine, the project or the
 * scene. Each of these is a plain pointer that may be null, and every method then returns a fixed
 * default such as empty text, 0, -1, false or a 640 by 480 screen. Scene objects reach scripts
 * through TSceneComponent adaptors cached in adaptors_ under their object handle. Adaptor creates
 * them on first use and ObjectOf maps them back. Because an adaptor resolves its handle on every
 * call, one whose object was destroyed answers with defaults instead of touching freed memory.
 */
#include "host/scriptbridge.h"

#include <algorithm>

#include "data/meshistory.h"
#include "render/brximage.h"
#include "render/dibx.h"
#include "scene/baselist.h"
#include "components/edit.h"
#include "components/listbox.h"
#include "scene/propfront.h"
#include "script/callman.h"
#include "script/project.h"

namespace qubo::host {

// A scene object as the functions see it, held by its checked handle.
class TSceneComponent : public TScriptComponent {
 public:
  // Only the scene reference and the handle are kept; Object and Control resolve the handle on
  // each call and give null once the object is gone.
  TSceneComponent(TQuboBaseList& scene, TObjectHandle h) : scene_(scene), handle_(h) {}
  TQuboObject* Object() const { return scene_.Resolve(handle_); }
  TQuboControl* Control() const { return scene_.Registry().ResolveControl(handle_); }

  std::string Name() const override {
    const TQuboObject* o = Object();
    return o != nullptr ? o->Name() : std::string();
  }
  int32_t TypeCode() const override {
    const TQuboObject* o = Object();
    return o != nullptr ? o->GetKind() : 0;
  }
  bool IsBaseLayer() const override {
    const TQuboObject* o = Object();
    return o != nullptr && o->IsBase();
  }
  bool InCabinet() const override {
    const TQuboObject* o = Object();
    return o != nullptr && o->IsInCabinet();
  }
  bool OnCurrentBase() const override {
    const TQuboControl* c = Control();
    return c != nullptr && c->GetBase() == scene_.FrontBase();
  }
  TScriptPoint ClientToScreen(TScriptPoint p) override {
    const TQuboControl* c = Control();
    if (c == nullptr) return p;
    // The sums are done in unsigned arithmetic so an overflow wraps instead of being signed
    // overflow; p.x 10 on a control at absolute left 100 gives 110.
    return {static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(c->GetAbsLeft())),
            static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(c->GetAbsTop()))};
  }
  bool ImeOpened() override {
    // Only text fields have an input-method state; any other object reports it closed and ignores
    // the setter.
    const auto* field = dynamic_cast<const TQuboTextField*>(Object());
    return field != nullptr && field->ImeOpened();
  }
  void SetImeOpened(bool on) override {
    if (auto* field = dynamic_cast<TQuboTextField*>(Object())) field->SetImeOpened(on);
  }
  TScriptPoint ScreenToClient(TScriptPoint p) override {
    const TQuboControl* c = Control();
    if (c == nullptr) return p;
    return {c->BaseToLocalX(p.x), c->BaseToLocalY(p.y)};
  }
  void GetProperty(int32_t id, TFuncResult& out) override {
    if (TQuboObject* o = Object()) GetProp(*o, id, out);
  }
  void SetProperty(int32_t id, const TCustomParam& value) override {
    if (TQuboObject* o = Object()) SetProp(*o, id, value);
  }
  // Check marks and items of list boxes and menus.
  bool GetCheck(int32_t i) override {
    // Objects that are not list boxes answer false or empty text, and setting their check does
    // nothing.
    auto* list = dynamic_cast<TQuboCustomListBox*>(Object());
    return list != nullptr && list->GetCheck(i);
  }
  void SetCheck(int32_t i, bool on) override {
    if (auto* list = dynamic_cast<TQuboCustomListBox*>(Object())) list->SetCheck(i, on);
  }
  std::string ItemText(int32_t i) override {
    auto* list = dynamic_cast<TQuboCustomListBox*>(Object());
    return list != nullptr ? list->GetItem(i) : std::string();
  }
  std::string MenuText() override {
    auto* list = dynamic_cast<TQuboCustomListBox*>(Object());
    return list != nullptr ? list->ItemsText() : std::string();
  }

 private:
  TQuboBaseList& scene_;
  TObjectHandle handle_;
};

TScriptBridge::TScriptBridge() = default;

// The histories of the scene's services; -1 / false without them or without that format.
int32_t TScriptBridge::HistoryCount(const std::string& format) {
  // -1 separates "no history service or no such format" from a real count of 0.
  return scene != nullptr && scene->Services().histories ? scene->Services().histories->HistorySize(format) : -1;
}
int32_t TScriptBridge::HistoryMaxCount(const std::string& format) {
  return scene != nullptr && scene->Services().histories ? scene->Services().histories->HistoryMaxCount(format) : -1;
}
bool TScriptBridge::SetHistoryMaxCount(const std::string& format, int32_t n) {
  return scene != nullptr && scene->Services().histories && scene->Services().histories->SetHistoryMaxCount(format, n);
}
TScriptBridge::~TScriptBridge() = default;

TCustomParam* TScriptBridge::ResultValue() { return engine != nullptr ? engine->CallResult() : nullptr; }
int32_t TScriptBridge::ArgCount() { return engine != nullptr ? engine->ArgumentCount() : 0; }
std::string TScriptBridge::ArgText(int32_t i) { return engine != nullptr ? engine->Argument(i) : std::string(); }
std::string TScriptBridge::Sender() { return engine != nullptr ? engine->SenderName() : std::string(); }
int32_t TScriptBridge::FrameCount() { return engine != nullptr ? engine->Stack().Count() : 0; }
bool TScriptBridge::RemoveFrame(int32_t n) { return engine != nullptr && engine->Stack().Remove(n); }

std::vector<TScriptHost::SaveCaption> TScriptBridge::SaveCaptions() {
  std::vector<SaveCaption> out;
  if (project == nullptr) return out;
  for (const TProject::SavedGame& g : project->SavedGames()) out.push_back({g.slot, g.caption});
  return out;
}

std::string TScriptBridge::SaveCaptionOf(int32_t slot) {
  return project != nullptr ? project->SaveCaption(slot) : std::string();
}
std::string TScriptBridge::Title() { return project != nullptr ? project->Title() : std::string(); }
// Without a project the screen is taken to be 640 by 480.
int32_t TScriptBridge::ScreenWidth() { return project != nullptr ? project->File().screenWidth : 640; }
int32_t TScriptBridge::ScreenHeight() { return project != nullptr ? project->File().screenHeight : 480; }

// ---- Scene

TScriptComponent* TScriptBridge::Adaptor(TQuboObject* object) {
  if (object == nullptr || scene == nullptr) return nullptr;
  // The lookup inserts an empty slot for a new handle, so the same object always maps to the same
  // adaptor.
  auto& slot = adaptors_[object->Handle()];
  if (!slot) {
    // Adaptors of destroyed objects are dropped now and then, so the map stays small.
    if (adaptors_.size() > 4096) {
      std::erase_if(adaptors_, [](const auto& kv) { return kv.second && kv.second->Object() == nullptr; });
      return Adaptor(object);
    }
    slot = std::make_unique<TSceneComponent>(*scene, object->Handle());
  }
  return slot.get();
}

TQuboObject* TScriptBridge::ObjectOf(TScriptComponent* component) {
  // A component not made by this bridge fails the cast and maps to null.
  auto* adaptor = dynamic_cast<TSceneComponent*>(component);
  return adaptor != nullptr && scene != nullptr ? adaptor->Object() : nullptr;
}

TScriptComponent* TScriptBridge::FindComponent(std::string_view name) {
  return scene != nullptr ? Adaptor(scene->FindObject(name)) : nullptr;
}

std::vector<TScriptComponent*> TScriptBridge::Components(TScriptComponent* parent) {
  std::vector<TScriptComponent*> out;
  if (scene == nullptr) return out;
  // Without a parent, every object in the registry that is not scrapped is listed; a parent that
  // is not a control gives an empty list.
  if (parent == nullptr) {
    for (TQuboObject* o : scene->Registry().Objects()) {
      if (!o->IsScrapped()) out.push_back(Adaptor(o));
    }
    return out;
  }
  TQuboObject* p = ObjectOf(parent);
  if (TQuboControl* c = p != nullptr ? p->AsControl() : nullptr) {
    for (TQuboControl* child : c->Children()) {
      if (!child->IsScrapped()) out.push_back(Adaptor(child));
    }
  }
  return out;
}

bool TScriptBridge::CreateComponent(int32_t kind, const std::string& name, TScriptComponent* parent) {
  // The kind has to fit in a byte because CreateKind takes a uint8_t.
  if (scene == nullptr || kind < 0 || kind > 255) return false;
  TQuboObject* o = scene->CreateKind(static_cast<uint8_t>(kind));
  if (o == nullptr) return false;
  if (!name.empty()) o->SetName(name);
  if (TQuboControl* c = o->AsControl()) {
    TQuboObject* p = ObjectOf(parent);
    TQuboControl* pc = p != nullptr ? p->AsControl() : nullptr;
    // A control goes under the parent's control when there is one, else under the front base.
    c->SetParent(pc != nullptr ? pc : scene->FrontBase());
  }
  return true;
}

bool TScriptBridge::DeleteComponent(TScriptComponent* component) {
  TQuboObject* o = ObjectOf(component);
  // Bases and objects already scrapped are refused; deletion marks the object through Scrap.
  if (o == nullptr || o->IsBase() || o->IsScrapped()) return false;
  o->Scrap();
  return true;
}

std::string TScriptBridge::ActiveComponent() {
  const TQuboControl* c = scene != nullptr ? scene->Focused() : nullptr;
  return c != nullptr ? c->Name() : std::string();
}

void TScriptBridge::SetActiveComponent(const std::string& name) {
  if (scene == nullptr || name.empty()) return;
  TQuboControl* c = scene->FindControl(name);
  // Focus goes only to a control that is not a base, handles keys, is visible and is not paused;
  // other names are ignored without error.
  if (c != nullptr && !c->IsBase() && c->HandleKey() && c->GetVisible() && !c->IsPaused()) scene->SetFocus(c);
}

// With no scene, sound reports as on.
bool TScriptBridge::SoundOn() { return scene == nullptr || scene->SoundOn(); }
void TScriptBridge::SetSoundOn(bool on) {
  if (scene != nullptr) scene->SetSoundOn(on);
}

bool TScriptBridge::GetMouseFlag(MouseFlag flag) {
  if (scene == nullptr) return false;
  const TBaseMouse& m = scene->FrontBase()->Mouse();
  switch (flag) {
    case MouseFlag::LClick: return m.lClick;
    case MouseFlag::RClick: return m.rClick;
    case MouseFlag::LPush: return m.leftHeld;
    case MouseFlag::RPush: return m.rightHeld;
    case MouseFlag::WheelDown: return m.wheelDown;
    case MouseFlag::WheelUp: return m.wheelUp;
  }
  return false;
}

void TScriptBridge::SetMouseFlag(MouseFlag flag, bool on) {
  if (scene == nullptr) return;
  TBaseMouse& m = scene->FrontBase()->Mouse();
  switch (flag) {
    case MouseFlag::LClick: m.lClick = on; break;
    case MouseFlag::RClick: m.rClick = on; break;
    case MouseFlag::LPush: m.leftHeld = on; break;
    case MouseFlag::RPush: m.rightHeld = on; break;
    case MouseFlag::WheelDown: m.wheelDown = on; break;
    case MouseFlag::WheelUp: m.wheelUp = on; break;
  }
}

TScriptPoint TScriptBridge::MousePos() {
  if (scene == nullptr) return {};
  return {scene->FrontBase()->Mouse().x, scene->FrontBase()->Mouse().y};
}

bool TScriptBridge::GetKey(KeyState state, int32_t k) {
  if (scene == nullptr) return false;
  // Codes 256 and 257 stand for the wheel and answer the same for every key state.
  if (k == 256) return scene->FrontBase()->Mouse().wheelDown;
  if (k == 257) return scene->FrontBase()->Mouse().wheelUp;
  switch (state) {
    case KeyState::Push: return scene->Keys().IsDown(k);
    case KeyState::Click: return scene->Keys().IsClicked(k);
    case KeyState::Repeat: return scene->Keys().IsRepeated(k);
  }
  return false;
}

bool TScriptBridge::WriteSnapshot(TStream& out, const TSnapshotRequest& request) {
  // A script names the size: anything beyond a few screens' worth is refused, not allocated.
  constexpr int32_t kMaxSide = 8192;
  // The requested size is checked before any surface is sized from it.
  if (scene == nullptr || request.width <= 0 || request.height <= 0 || request.width > kMaxSide ||
      request.height > kMaxSide)
    return false;
  TQuboBase* base = request.backLayer ? scene->BackBase() : scene->FrontBase();
  const int32_t w = scene->Width(), h = scene->Height();
  if (base == nullptr || w <= 0 || h <= 0) return false;
  TDIBX screen;
  // The base is painted at the scene's own size and stretched only when the request differs from
  // that size.
  screen.SetSize(w, h, 32);
  base->PaintInto(screen);
  TDIBX scaled;
  TDIBX* shot = &screen;
  if (request.width != w || request.height != h) {
    scaled.SetSize(request.width, request.height, 32);
    scaled.StretchDraw(TRect{0, 0, request.width, request.height}, screen, 255, false, false, false,
                       TRect{0, 0, w, h});
    shot = &scaled;
  }
  // One 24-bit frame without a transparent colour, as screen captures are stored.
  TBrixFrameList image;
  TBrixFrame& frame = image.AddFrame();
  frame.Image.CopyFrom(shot->Storage());
  // Lowering the bit count drops the fourth byte of each 32-bit pixel.
  frame.Image.SetBitCount(24);
  image.SaveToStream(out);
  return true;
}

void TScriptBridge::DropImage(const std::string& name) {
  // Forgetting the cached entry makes the next image that names the file load it again.
  if (scene != nullptr) scene->ImageCacheStore().Forget(name);
}

}  // namespace qubo::host
