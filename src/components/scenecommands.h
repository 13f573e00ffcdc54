#pragma once
// The commands that act on the scene: the component-creating commands with their property
// lists, the cabinet commands, Flip with its transition, and the property commands GetProp,
// SetProp and ObjDel. SceneCommands() makes them for the pages an engine loads (the host
// hands it to the engine); they reach the scene through TEngineHost::Scene() and only
// advance without one.
//
// Components made by later classes take part in creation through TCreationSteps: a class
// that derives from it receives copies of the expressions it evaluates itself and is told
// when its properties are all applied (media start playing, menus open).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/proptable.h"
#include "script/commands.h"

namespace qubo {

class TQuboBaseList;
class TQuboObject;
class TQuboControl;
class TQuboParser;

// The maker of the scene commands (it holds nothing: one serves every engine).
const TCommandFactory& SceneCommands();

// The kind of component a creating command makes (LT_NONE for other codes); the table.
uint8_t CreatedKind(uint8_t code);

// Steps of creation a component class takes part in.
class TCreationSteps {
 public:
  virtual ~TCreationSteps() = default;
  // Before the properties: a copy of the expression of id (PR_DELAY, PR_APPEARX, PR_APPEARY),
  // for the classes the command gives one to.
  virtual void TakeExpression(TPropId, std::unique_ptr<TQuboParser>) {}
  // After the last property (start playback, open the menu).
  virtual void PropertiesApplied() {}
};

// The base of the creating commands: makes the component of its kind and applies its
// property list in the table's order.
class TComComponent : public TCommand {
 public:
  TComComponent(TComList* list, uint8_t kind) : TCommand(list), kind_(kind) {}
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;

  // Applies the property slots to object (exposed for the cabinet command and tests).
  void ApplyProperties(TCallMan& engine, TQuboObject& object);

 protected:
  // A new parser holding the stored expression of property id; null without a slot.
  std::unique_ptr<TQuboParser> CopyPropExpr(TPropId id) const;
  uint8_t kind_;
};

// SaveCabinet and LoadCabinet: move children of the back base into a cabinet and back.
class TComCabinet : public TComComponent {
 public:
  TComCabinet(TComList* list, bool save) : TComComponent(list, 0), save_(save) {}
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;

 private:
  bool save_;
};

class TComFlip : public TCommand {
 public:
  using TCommand::TCommand;
  bool BlocksEvents() const override { return blocksEvents_; }
  // Whether the time expression's value was above 0 when prepared (evaluated once).
  bool Yields(TCallMan&) override { return yields_; }
  void Prepare(TCallMan& engine) override;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
  void SaveState(TStream& stream) override;
  void LoadState(TStream& stream) override;
  void Abort(TCallMan& engine) override;

  int32_t Phase() const { return phase_; }
  // The kind of a kind expression's integer value: its low byte, 0 above 38.
  static int32_t KindOf(int32_t value);

 private:
  void Finish(TQuboBaseList& scene, bool cabinetsToo);

  int32_t phase_ = 0;
  uint32_t start_ = 0;
  bool blocksEvents_ = false;
  bool freeOld_ = false;
  bool yields_ = false;
  // Transition settings the scene's effect takes once it exists.
  bool reverse_ = false;
  bool hasParam1_ = false, hasSource_ = false, hasOption_ = false;
  int32_t param1_ = 0;
  std::string source_;
  bool option_ = false;
  bool settingsApplied_ = true;
};

class TComGetProp : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

class TComSetProp : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

class TComObjDel : public TCommand {
 public:
  using TCommand::TCommand;
  void Execute(TCallMan& engine, TPageRef& page, int32_t& pc) override;
};

// "プロパティ指定が不正です"
extern const char* const kMsgBadPropSpec;

// Whether a child named name is selected by Flip's name lists: each string is split into
// lines; mode 1 selects listed names, mode 0 unlisted ones, any other mode nothing.
bool FlipSelects(const std::vector<std::string>& lists, int32_t mode, const std::string& name);

}  // namespace qubo
