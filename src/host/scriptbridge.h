#pragma once
// What the built-in functions and system variables reach, answered from the player's own
// pieces: the engine's call stack, the project, the clocks, the platform and the scene. The
// screen and the media answer as absent until they exist.
//
// Scene objects reach the functions through adaptors that hold checked handles: an adaptor
// whose object was destroyed answers as an absent component.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "script/eventqueue.h"
#include "script/scripthost.h"

namespace qubo {
class TCallMan;
class TProject;
class TQuboBaseList;
class TQuboObject;
}  // namespace qubo

namespace qubo::host {

class TSceneComponent;

class TScriptBridge : public TScriptHost {
 public:
  TScriptBridge();
  ~TScriptBridge() override;
  TCallMan* engine = nullptr;
  TProject* project = nullptr;
  platform::Platform* platform = nullptr;
  TQuboBaseList* scene = nullptr;
  std::function<uint32_t()> tickCount;    // the game clock
  std::function<uint32_t()> updateCount;  // frames drawn

  TVrFileManager* files = nullptr;

  platform::Platform* Platform() override { return platform; }
  TVrFileManager* Files() override { return files; }

  TCustomParam* ResultValue() override;
  int32_t ArgCount() override;
  std::string ArgText(int32_t i) override;
  std::string Sender() override;
  int32_t FrameCount() override;
  bool RemoveFrame(int32_t n) override;

  uint32_t TickCount() override { return tickCount ? tickCount() : 0; }
  uint32_t UpdateCount() override { return updateCount ? updateCount() : 0; }

  std::vector<SaveCaption> SaveCaptions() override;
  std::string SaveCaptionOf(int32_t slot) override;
  std::string Title() override;
  int32_t ScreenWidth() override;
  int32_t ScreenHeight() override;

  // ---- Scene
  // The front (or back) base drawn into a layered image of the requested size.
  bool WriteSnapshot(TStream& out, const TSnapshotRequest& request) override;
  // A file the script rewrote is read again by the next image that names it.
  void DropImage(const std::string& name) override;
  TScriptComponent* FindComponent(std::string_view name) override;
  std::vector<TScriptComponent*> Components(TScriptComponent* parent) override;
  bool CreateComponent(int32_t kind, const std::string& name, TScriptComponent* parent) override;
  bool DeleteComponent(TScriptComponent* component) override;
  std::string ActiveComponent() override;
  void SetActiveComponent(const std::string& name) override;
  bool SoundOn() override;
  void SetSoundOn(bool on) override;
  bool GetMouseFlag(MouseFlag flag) override;
  void SetMouseFlag(MouseFlag flag, bool on) override;
  TScriptPoint MousePos() override;
  bool GetKey(KeyState state, int32_t k) override;
  int32_t HistoryCount(const std::string& format) override;
  int32_t HistoryMaxCount(const std::string& format) override;
  bool SetHistoryMaxCount(const std::string& format, int32_t n) override;

  // The adaptor of a scene object (one per object, kept while the bridge lives).
  TScriptComponent* Adaptor(TQuboObject* object);
  // The scene object behind an adaptor, or null when it is gone.
  TQuboObject* ObjectOf(TScriptComponent* component);

 private:
  struct THandleHash {
    size_t operator()(const TObjectHandle& h) const { return (size_t{h.slot} << 20) ^ h.generation; }
  };
  std::unordered_map<TObjectHandle, std::unique_ptr<TSceneComponent>, THandleHash> adaptors_;
};

}  // namespace qubo::host
