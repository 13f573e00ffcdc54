/*
 * Builds and runs the scene commands: MakeSceneCommand maps a code either to a creating command,
 * through a compile-time table of component kinds, or to the cabinet, Flip and property commands,
 * and hands any other code to MakeLinkedCommand. SceneCommands wraps that in one stateless
 * factory. Each Execute reaches the scene through the engine's host, and all except Flip advance
 * pc before doing anything else. Flip works in phases: Prepare evaluates its expressions once,
 * moves the selected front-base children to the back base behind a snapshot image, and starts the
 * scene's transition. Execute then waits on the game clock, and Finish, which Abort also reaches,
 * ends the transition and removes the snapshot. Only Flip's event-blocking and free-old flags go
 * into a saved state.
 */
#include "components/scenecommands.h"

#include <array>

#include "components/image.h"
#include "components/scenecommandlinks.h"
#include "render/dibx.h"
#include "render/wipe.h"
#include "scene/baselist.h"
#include "scene/object.h"
#include "scene/propfront.h"
#include "script/callman.h"
#include "script/paramcollection.h"
#include "support/errors.h"
#include "support/record.h"

namespace qubo {

const char* const kMsgBadPropSpec =
    "\x83\x76\x83\x8D\x83\x70\x83\x65\x83\x42\x8E\x77\x92\xE8\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7";

namespace {

// Field positions, as in the command table.
enum : size_t { kCabProps = 0, kCabInvert = 1, kCabNames = 2 };
// Flip's fields in table order; the unnamed ones follow on, so kFlipTime is 1 and kFlipOption is
// 10.
enum : size_t {
  kFlipKind = 0, kFlipTime, kFlipReverse, kFlipMode, kFlipNames, kFlipFreeOld,
  kFlipParam0, kFlipParam1, kFlipSource, kFlipBlocks, kFlipOption
};
enum : size_t { kPropObject = 0, kPropId = 1, kPropValue = 2 };

// Creating command code -> kind of the component it makes.
constexpr std::array<uint8_t, kCommandTypes> MakeKindTable() {
  // Value-initialized, so every code not set below keeps 0.
  std::array<uint8_t, kCommandTypes> t{};
  t[cmdBoxNew] = LT_BOX;
  t[cmdImgNew] = LT_IMAGES;
  t[cmdMesNew] = LT_MES;
  t[cmdTimer] = LT_TIMER;
  t[cmdMovie] = LT_VIDEO;
  t[cmdCinema] = LT_CINEMA;
  t[cmdCaption] = LT_LABEL;
  t[cmdMenu] = LT_MENU;
  t[cmdButton] = LT_BUTTON;
  t[cmdParticleNew] = LT_PARTICLE;
  t[cmdFireNew] = LT_FIRE;
  t[cmdSound] = LT_SOUND;
  t[cmdEditNew] = LT_EDIT;
  t[cmdMemoNew] = LT_MEMO;
  t[cmdMapImgNew] = LT_MAPIMG;
  t[cmdWaveNew] = LT_WAVE;
  t[cmdTileNew] = LT_TILE;
  t[cmdSliderNew] = LT_SLIDER;
  t[cmdScrollbarNew] = LT_SCROLLBAR;
  t[cmdGaugeNew] = LT_GAUGE;
  t[cmdCGCaption] = LT_CGLABEL;
  t[cmdPrevMenuNew] = LT_PREVMENU;
  return t;
}
constexpr std::array<uint8_t, kCommandTypes> kCreatedKind = MakeKindTable();

// The expressions a command hands to the component it makes, by code.
std::vector<TPropId> HandedExpressions(uint8_t code) {
  // Only these two creating codes hand copies of expressions to the component, and Execute gives
  // them before any property is applied.
  if (code == cmdImgNew) return {PR_DELAY};
  if (code == cmdParticleNew) return {PR_APPEARX, PR_APPEARY, PR_DELAY};
  return {};
}

std::unique_ptr<TCommand> MakeSceneCommand(TComList* list, uint8_t code) {
  // The table is checked first, so a creating code never reaches the switch; codes the switch does
  // not know go on to MakeLinkedCommand.
  if (kCreatedKind[code] != LT_NONE) return std::make_unique<TComComponent>(list, kCreatedKind[code]);
  switch (code) {
    case cmdSaveCabinet: return std::make_unique<TComCabinet>(list, true);
    case cmdLoadCabinet: return std::make_unique<TComCabinet>(list, false);
    case cmdFlip: return std::make_unique<TComFlip>(list);
    case cmdGetProp: return std::make_unique<TComGetProp>(list);
    case cmdSetProp: return std::make_unique<TComSetProp>(list);
    case cmdObjDel: return std::make_unique<TComObjDel>(list);
    default: return MakeLinkedCommand(list, code);
  }
}

// Null when the host has no scene, and every command checks for that before use.
TQuboBaseList* SceneOf(TCallMan& engine) { return engine.Host().Scene(); }

// Flip's picture of the front base: an image showing its own surface. Kind 0, so a saved
// scene never holds it.
class TFlipSnapshot final : public TQuboCustomImage {
 public:
  using TQuboCustomImage::TQuboCustomImage;
  // Kept out of automatic naming; Prepare gives it kFlipObjectName, the name Finish looks it up
  // by.
  bool WantsAutoName() const override { return false; }
};

}  // namespace

const TCommandFactory& SceneCommands() {
  class Factory final : public TCommandFactory {
   public:
    std::unique_ptr<TCommand> MakeCommand(TComList* list, uint8_t code) const override {
      return MakeSceneCommand(list, code);
    }
  };
  // A function-local static, built once on first call; the same object is answered to every
  // engine.
  static const Factory factory;
  return factory;
}

// Codes at or past kCommandTypes answer LT_NONE instead of indexing past the table.
uint8_t CreatedKind(uint8_t code) { return code < kCommandTypes ? kCreatedKind[code] : static_cast<uint8_t>(LT_NONE); }

// ---- Creating commands

std::unique_ptr<TQuboParser> TComComponent::CopyPropExpr(TPropId id) const {
  // The first slot holding id wins, with fields searched in order; within a field only positions
  // present in both propIds and exprs are looked at. The answer is a fresh parser, so the
  // component owns it apart from this command's own.
  for (const TFieldValue& f : record_.fields) {
    for (size_t j = 0; j < f.propIds.size() && j < f.exprs.size(); ++j) {
      if (f.propIds[j] != id) continue;
      auto p = std::make_unique<TQuboParser>();
      p->LoadFromStored(f.exprs[j]);
      return p;
    }
  }
  return nullptr;
}

void TComComponent::ApplyProperties(TCallMan& engine, TQuboObject& object) {
  // Properties are applied in PropApplyOrder's order, not the order of the fields. A property
  // marked not applied, or one without an expression, is skipped; when the expression yields no
  // value, ApplyCreatingProp receives null instead of a converted value.
  for (const TPropId id : PropApplyOrder()) {
    const TPropInfo& info = PropInfo(id);
    if (info.applied == TApplied::kNotApplied) continue;
    TQuboParser* e = PropExpr(id);
    if (e == nullptr) continue;
    const TCustomParam* v = Eval(engine, *e);
    TPropValue given;
    if (v != nullptr) ParamToPropValue(*v, info.accessor, given);
    // An image that sizes itself from its source has its size settled before it is placed.
    if (id == PR_LEFT) {
      if (auto* image = dynamic_cast<TQuboCustomImage*>(&object); image != nullptr && image->AutoSize()) {
        image->UpdateSize();
      }
    }
    ApplyCreatingProp(object, id, v != nullptr ? &given : nullptr);
  }
  // Once everything is set, the whole control is repainted.
  if (TQuboControl* c = object.AsControl()) c->Invalidate();
}

void TComComponent::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  // Advanced first, so every early return still moves on to the next command.
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;
  TQuboObject* object = scene->CreateKind(kind_);
  if (object == nullptr) return;  // a kind whose class is not built in
  // Null for classes that do not take part in the creation steps.
  auto* steps = dynamic_cast<TCreationSteps*>(object);
  for (const TPropId id : HandedExpressions(CommandType())) {
    std::unique_ptr<TQuboParser> copy = CopyPropExpr(id);
    if (!copy) continue;
    // A TCreationSteps class takes every handed expression; other images take only PR_DELAY, as
    // their end delay, and any other component drops the copy.
    if (steps != nullptr) {
      steps->TakeExpression(id, std::move(copy));
    } else if (auto* images = dynamic_cast<TQuboCustomImages*>(object); images != nullptr && id == PR_DELAY) {
      images->SetEndDelay(std::move(copy));
    }
  }
  ApplyProperties(engine, *object);
  // Called after the last property, so the component starts with its final settings.
  if (steps != nullptr) steps->PropertiesApplied();
}

// ---- Cabinets

void TComCabinet::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;
  std::string name;
  if (TQuboParser* e = PropExpr(PR_NAME)) EvalStr(engine, *e, name);
  TQuboCabinet* cabinet = nullptr;
  // LoadCabinet needs a non-empty name, while SaveCabinet looks up whatever name it got. A found
  // object that is not a cabinet counts as none.
  if (save_ || !name.empty()) cabinet = dynamic_cast<TQuboCabinet*>(scene->FindObject(name));
  if (cabinet == nullptr) {
    if (!save_) return;
    // Only SaveCabinet creates: a new cabinet, named when a name was given and placed under scene
    // base 0.
    cabinet = static_cast<TQuboCabinet*>(scene->CreateKind(LT_CABINET));
    if (!name.empty()) cabinet->SetName(name);
    cabinet->SetParent(scene->Base(0));
  }
  bool invert = false;
  EvalBool(engine, Expr(kCabInvert), invert);
  std::vector<std::string> names;
  for (size_t i = 0; i < ExprCount(kCabNames); ++i) {
    std::string s;
    if (EvalStr(engine, Expr(kCabNames, i), s)) names.push_back(std::move(s));
  }
  // The whole string of each name expression is compared, exactly.
  const auto selected = [&](const TQuboControl& c) {
    bool listed = false;
    for (const std::string& n : names) listed = listed || n == c.Name();
    // Listed XOR invert: with names {"a", "b"} and invert true, every child except a and b is
    // selected.
    return listed != invert;
  };
  // Saving moves children from the back base into the cabinet, and loading moves them back out.
  TQuboControl* from = save_ ? static_cast<TQuboControl*>(scene->BackBase()) : cabinet;
  TQuboControl* to = save_ ? cabinet : static_cast<TQuboControl*>(scene->BackBase());
  const std::vector<TQuboControl*> children = from->Children();
  // Walks a copy of the child list from its end, because SetParent changes the live list; the
  // cabinet is never moved into itself.
  for (size_t i = children.size(); i-- > 0;) {
    if (children[i] != cabinet && selected(*children[i])) children[i]->SetParent(to);
  }
  // A cabinet left empty is removed, whether a load emptied it or a save selected nothing.
  if (cabinet->ChildCount() == 0) cabinet->Scrap();
}

// ---- Flip

int32_t TComFlip::KindOf(int32_t value) {
  // The low byte of the value: 258 gives 2, and 300 gives 44 and so 0.
  const int32_t kind = static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFF);
  return kind > 38 ? 0 : kind;
}

bool FlipSelects(const std::vector<std::string>& lists, int32_t mode, const std::string& name) {
  // Any mode other than 0 or 1 selects nothing, even for listed names.
  if (mode != 0 && mode != 1) return false;
  bool listed = false;
  for (const std::string& list : lists) {
    // Lines end at CR or LF; neither byte occurs inside a double-byte character.
    size_t start = 0;
    while (!listed && start <= list.size()) {
      size_t end = list.find_first_of("\r\n", start);
      if (end == std::string::npos) end = list.size();
      // Each line is compared whole, and a CR followed by LF counts as one break. For "a\r\nb" the
      // first line ends at 1, end moves to 2, and the next line starts at 3 and is "b".
      listed = list.compare(start, end - start, name) == 0;
      if (end < list.size() && list[end] == '\r' && end + 1 < list.size() && list[end + 1] == '\n') ++end;
      start = end + 1;
    }
    if (listed) break;
  }
  return mode == 1 ? listed : !listed;
}

void TComFlip::Prepare(TCallMan& engine) {
  // Every run starts at phase 0; phase 3 is set below when there is a mode but no positive time.
  phase_ = 0;
  int32_t kindValue = 0;
  EvalInt(engine, Expr(kFlipKind), kindValue);
  const int32_t kind = KindOf(kindValue);
  int32_t timeValue = 0;
  const bool hasTime = EvalInt(engine, Expr(kFlipTime), timeValue);
  // The transition lasts at least 1. A time of 500 gives 500 and yields, a time of 0 gives 1 and
  // does not yield, and no time at all also does not yield.
  const int32_t time = hasTime && timeValue > 1 ? timeValue : 1;
  yields_ = hasTime && timeValue > 0;
  reverse_ = false;
  EvalBool(engine, Expr(kFlipReverse), reverse_);
  blocksEvents_ = false;
  EvalBool(engine, Expr(kFlipBlocks), blocksEvents_);
  freeOld_ = false;
  EvalBool(engine, Expr(kFlipFreeOld), freeOld_);
  int32_t mode = 0;
  const bool hasMode = EvalInt(engine, Expr(kFlipMode), mode);
  std::vector<std::string> lists;
  for (size_t i = 0; i < ExprCount(kFlipNames); ++i) {
    std::string s;
    if (EvalStr(engine, Expr(kFlipNames, i), s)) lists.push_back(std::move(s));
  }
  // All expressions are evaluated before the scene check, so they run even without a scene.
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;

  if (hasMode) {
    TQuboControl* snapshot = nullptr;
    // Without a positive time, no snapshot is taken and no transition starts; the children still
    // move, and Execute finishes at once.
    if (!hasTime || timeValue <= 0) {
      phase_ = 3;
    } else {
      // The picture the front base shows now, held by a component on top of it while its
      // other children may leave.
      auto* image = scene->New<TFlipSnapshot>();
      image->SetName(std::string(kFlipObjectName));
      TDIBX& surface = image->OwnImageSurface();
      // The snapshot's depth follows the front base's own surface, or 32 bits when that surface's
      // bit count is not positive.
      surface.SetSize(scene->Width(), scene->Height(), scene->FrontBase()->OwnSurface().BitCount() > 0
                                                           ? scene->FrontBase()->OwnSurface().BitCount()
                                                           : 32);
      TQuboBase& front = *scene->FrontBase();
      front.PaintInto(surface);
      image->SetParent(&front);
      image->SetCurrentSurface(nullptr);
      // Sized from the surface just painted, after it has been placed on the front base.
      image->UpdateSize();
      image->SetMouseMask(IM_ALL);
      snapshot = image;
    }
    // The snapshot is skipped, so it stays on the front base; the other children are moved
    // last-first from a copy of the list.
    const std::vector<TQuboControl*> children = scene->FrontBase()->Children();
    for (size_t i = children.size(); i-- > 0;) {
      TQuboControl* c = children[i];
      if (c != snapshot && FlipSelects(lists, mode, c->Name())) c->SetParent(scene->BackBase());
    }
  }
  if (phase_ == 3) return;
  int32_t param0 = 0;
  if (!EvalInt(engine, Expr(kFlipParam0), param0)) {
    // The scene hands the effect one parameter: without a value it is the kind's default.
    TDIBX none;
    // A throwaway effect over empty images, made only to read the kind's default first parameter;
    // a kind that makes no effect gives 0.
    std::unique_ptr<TCustomWipe> probe = CreateWipe(kind, &none, &none, &none);
    param0 = probe ? probe->GetParam(0) : 0;
  }
  // Kept for Execute, because the effect object exists only after the scene paints.
  hasParam1_ = EvalInt(engine, Expr(kFlipParam1), param1_);
  hasSource_ = EvalStr(engine, Expr(kFlipSource), source_);
  hasOption_ = EvalBool(engine, Expr(kFlipOption), option_);
  // Starts from the current front index with kind, param0 and time; Finish later starts a
  // transition to the other index.
  scene->StartTransition(scene->FrontIndex(), kind, param0, true, 0, time);
  // The effect is made when the scene next paints; the settings follow then.
  settingsApplied_ = false;
}

// A tick that is not finished returns with SetKeepRunning(false) and without advancing pc, so the
// command runs again on a later tick.
void TComFlip::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) {
    ++pc;
    return;
  }
  // Retried each tick until the scene's effect exists, then applied once.
  if (!settingsApplied_) {
    if (TCustomWipe* wipe = scene->Transition()) {
      wipe->SetReverse(reverse_);
      if (hasParam1_) wipe->SetParam(1, param1_);
      if (hasSource_) wipe->SetSource(source_);
      if (hasOption_) wipe->Option = option_;
      settingsApplied_ = true;
    }
  }
  switch (phase_) {
    case 0:
      phase_ = 1;  // the first tick shows the start
      engine.SetKeepRunning(false);
      return;
    case 1:
      // Timing starts on the second tick, once the first tick has shown the start.
      start_ = engine.Host().GameClock();
      phase_ = 2;
      engine.SetKeepRunning(false);
      return;
    default:
      break;
  }
  // The scene's own duration decides: a game loaded in mid-Flip has no transition (0) and
  // finishes here at once.
  const uint32_t elapsed = engine.Host().GameClock() - start_;
  const int32_t duration = scene->TransitionDuration();
  // Phase 3, or a duration of 0, skips the wait and finishes here.
  if (phase_ == 2 && duration > 0 && elapsed < static_cast<uint32_t>(duration)) {
    scene->SetTransitionElapsed(static_cast<int32_t>(elapsed));
    engine.SetKeepRunning(false);
    return;
  }
  Finish(*scene, false);
  ++pc;
}

void TComFlip::Finish(TQuboBaseList& scene, bool cabinetsToo) {
  // A zero-length transition to the other base index. settingsApplied_ is set so that no later
  // tick touches an effect.
  scene.StartTransition(1 - scene.FrontIndex(), 0, 0, true, 0, 0);
  settingsApplied_ = true;
  phase_ = 0;
  // The snapshot is found by its fixed name.
  if (TQuboObject* snapshot = scene.FindObject(kFlipObjectName)) snapshot->Scrap();
  // With freeOld_, the back base's children are scrapped from a copy of the list. Cabinets are
  // kept on a normal finish and are scrapped too when Abort ends the Flip.
  if (!freeOld_) return;
  const std::vector<TQuboControl*> children = scene.BackBase()->Children();
  for (TQuboControl* c : children) {
    if (cabinetsToo || c->GetKind() != LT_CABINET) c->Scrap();
  }
}

void TComFlip::Abort(TCallMan& engine) {
  if (TQuboBaseList* scene = SceneOf(engine)) Finish(*scene, true);
}

void TComFlip::SaveState(TStream& stream) {
  // Only the two flags are written; the phase, the timing and the effect settings are not.
  WriteStateTag(stream);
  RecordWriter w(stream);
  w.U8(blocksEvents_ ? 1 : 0);
  w.U8(freeOld_ ? 1 : 0);
}

void TComFlip::LoadState(TStream& stream) {
  const int32_t version = ReadStateTag(stream);
  // States tagged below 100 carry no flags and leave both flags as they were.
  if (version < 100) return;
  RecordReader r(stream);
  blocksEvents_ = r.U8() != 0;
  freeOld_ = r.U8() != 0;
}

// ---- Properties

void TComGetProp::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;
  std::string name;
  EvalStr(engine, Expr(kPropObject), name);
  TQuboObject* object = scene->FindObject(name);
  if (object == nullptr) return;
  int32_t id = 0;
  // The id must evaluate as an integer or the command throws the kMsgBadPropSpec error; a missing
  // object has already returned quietly before this check.
  if (!EvalInt(engine, Expr(kPropId), id)) throw QuboError(kMsgBadPropSpec);
  // Field 2 is the variable's name as written, not an expression; a name with no variable leaves
  // everything unchanged.
  const std::string& var = Field(2).text;
  if (var.empty() || engine.Vars() == nullptr) return;
  if (TParamCollectionItem* item = engine.Vars()->FindVar(var)) GetProp(*object, id, item->Value());
}

void TComSetProp::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;
  std::string name;
  EvalStr(engine, Expr(kPropObject), name);
  TQuboObject* object = scene->FindObject(name);
  if (object == nullptr) return;
  int32_t id = 0;
  if (!EvalInt(engine, Expr(kPropId), id)) throw QuboError(kMsgBadPropSpec);
  // When the expression yields no value, nothing is set.
  if (const TCustomParam* v = Eval(engine, Expr(kPropValue))) SetProp(*object, id, *v);
}

void TComObjDel::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;
  std::string name;
  EvalStr(engine, Expr(0), name);
  // Unknown names are ignored.
  if (TQuboObject* object = scene->FindObject(name)) object->Scrap();
}

}  // namespace qubo
