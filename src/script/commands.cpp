/*
 * Runs the commands the engine handles itself and builds any command from its type byte. Each
 * Execute gets the engine, the current page reference and the program counter by reference. It
 * moves pc forward, points it at a target, swaps the page for a jump or call, or clears the page.
 * Calls save the caller's state in a stack frame before the new page is loaded. TComWait keeps a
 * countdown between ticks and saves it behind a versioned tag. Codes not handled here go to the
 * scene's command maker when there is one.
 */
#include "script/commands.h"

#include <cstring>

#include "script/callman.h"
#include "script/messages.h"
#include "script/paramcollection.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"

namespace qubo {

namespace {

// Field positions, as in the command table.
enum : size_t { kJumpPage = 0, kJumpTarget = 1, kJumpCond = 2 };
enum : size_t { kCallPage = 0, kCallTarget = 1, kCallResult = 2, kCallCond = 3, kCallArgs = 4 };
enum : size_t { kWaitCond = 0, kWaitTime = 1, kWaitBlocks = 2 };
enum : size_t { kVarName = 0, kVarType = 1, kVarInit = 2, kVarScope = 3 };
enum : size_t { kSaveSlot = 0, kSavePage = 1, kSavePosition = 2, kSaveCaption = 3 };
enum : size_t { kResetPage = 0, kResetTarget = 1, kResetAll = 2 };

// Seven characters, written without a terminator: "qubo" and a three-digit version that
// ReadStateTag parses back.
constexpr char kStateTag[] = "qubo100";

// "セーブ番号が不正です"
constexpr char kMsgBadSaveSlot[] =
    "\x83\x5A\x81\x5B\x83\x75\x94\xD4\x8D\x86\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7";

// Skips the commands of a block: those with a greater indent than the one that opened it.
void SkipBlock(const TPage& page, int32_t indent, int32_t& pc) {
  while (page.Contains(pc) && page.Command(pc)->Indent() > indent) ++pc;
}

}  // namespace

int32_t ReadStateTag(TStream& stream) {
  const int64_t start = stream.GetPosition();
  char tag[7];
  // The digits build the version one at a time, so "qubo100" gives 1, then 10, then 100.
  if (stream.Read(tag, 7) == 7 && std::memcmp(tag, "qubo", 4) == 0) {
    int32_t v = 0;
    for (int i = 4; i < 7; ++i) {
      if (tag[i] < '0' || tag[i] > '9') return 0;
      v = v * 10 + (tag[i] - '0');
    }
    return v;
  }
  // Rewinds so that an untagged record is read from its first byte, as version 0.
  stream.Seek(start, SeekOrigin::Begin);
  return 0;
}

// Exactly the seven bytes ReadStateTag reads.
void WriteStateTag(TStream& stream) { stream.WriteBuffer(kStateTag, 7); }

// ---- Conditions

void TComIf::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  // pc already points at the block's first command, so a true test enters the block.
  if (Test(engine)) return;
  const TPage& page = *Page();
  // Skips deeper commands, stops at a shallower one, tests each Elseif of the same indent and
  // steps past an Else into its block. Example: If at 10 (indent 1, false), body 11–12, false
  // Elseif at 13, body 14, Else at 15: pc ends at 16.
  while (page.Contains(pc)) {
    TCommand* c = page.Command(pc);
    if (c->Indent() > Indent()) {
      ++pc;
      continue;
    }
    if (c->Indent() < Indent()) return;
    if (c->CommandType() == cmdElseif) {
      ++pc;
      if (static_cast<TComElseif*>(c)->Test(engine)) return;
      continue;
    }
    if (c->CommandType() == cmdElse) ++pc;
    return;
  }
}

void TComElseif::Execute(TCallMan&, TPageRef&, int32_t& pc) {
  ++pc;
  // SkipBlock stops at the next command of the same indent, which may be another Elseif or Else;
  // each of those skips its own block in turn, so the rest of the chain is passed over.
  SkipBlock(*Page(), Indent(), pc);
}

void TComElse::Execute(TCallMan&, TPageRef&, int32_t& pc) {
  ++pc;
  SkipBlock(*Page(), Indent(), pc);
}

// ---- Jumps, calls, returns and loops

void TComJump::Execute(TCallMan& engine, TPageRef& page, int32_t& pc) {
  // Advancing first means a false condition, or a page the project lacks, simply moves on;
  // LoadPage is never asked for a missing page.
  ++pc;
  const std::string& name = Field(kJumpPage).text;
  if (!Condition(engine, Expr(kJumpCond)) || !engine.HasPage(name)) return;
  page = engine.LoadPage(name, true);
  // LoadPage resets the position, so the target is set after it.
  pc = Field(kJumpTarget).number;
}

void TComCall::Execute(TCallMan& engine, TPageRef& page, int32_t& pc) {
  // The incremented pc is stored as the return position, so the caller resumes at the command
  // after the call.
  ++pc;
  const std::string& name = Field(kCallPage).text;
  if (!Condition(engine, Expr(kCallCond)) || !engine.HasPage(name)) return;
  // Arguments without a value are left out; later ones move forward.
  std::vector<std::string> args;
  for (size_t i = 0; i < ExprCount(kCallArgs); ++i) {
    // Example: values "a", none, "c" give Argument(0) = "a" and Argument(1) = "c".
    if (const TCustomParam* v = Eval(engine, Expr(kCallArgs, i))) args.push_back(v->AsStr());
  }
  TStack& frame = engine.Stack().Push();
  frame.pageName = Page()->Name();
  frame.returnCounter = pc;
  frame.resultVariable = Field(kCallResult).text;
  frame.keepRunning = engine.KeepRunning() ? 1 : 0;
  frame.sender = engine.Sender();
  // The caller's arguments move into the frame before the callee's replace them, so they come back
  // on return.
  frame.arguments = std::move(engine.Arguments());
  engine.Arguments() = std::move(args);
  page = engine.LoadPage(name, true);
  pc = Field(kCallTarget).number;
  // Created after the load, because its type comes from the called page.
  frame.resultValue = NewParam(page->ResultType(), engine.Vars());
}

void TComExit::Execute(TCallMan& engine, TPageRef& page, int32_t& pc) {
  // Clears the page without advancing pc; a false condition just moves on.
  if (Condition(engine, Expr(0))) {
    page.reset();
  } else {
    ++pc;
  }
}

void TComBreak::Execute(TCallMan& engine, TPageRef& page, int32_t& pc) {
  if (!Condition(engine, Expr(0))) {
    ++pc;
    return;
  }
  const int32_t target = Field(1).number;
  // A negative target ends the page like Exit; otherwise pc goes to the stored position.
  if (target < 0) {
    page.reset();
  } else {
    pc = target;
  }
}

void TComContinue::Execute(TCallMan& engine, TPageRef& page, int32_t& pc) {
  ++pc;
  if (!Condition(engine, Expr(0))) return;
  const int32_t target = Field(1).number;
  if (target < 0) {
    page.reset();
  } else {
    pc = target;
  }
}

void TComWhile::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  // A true condition enters the body at the next command; a false one goes to the position in
  // field 1.
  if (!Condition(engine, Expr(0))) pc = Field(1).number;
}

void TComWhileInit::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  // Evaluated only for its effect; the value is discarded.
  Eval(engine, Expr(0));
}

void TComWhileLoop::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  // The position is set before the expression runs, so nothing the expression does can change
  // where control goes.
  pc = Field(1).number;
  Eval(engine, Expr(0));
}

// ---- Waits

void TComWait::Prepare(TCallMan& engine) {
  remaining_ = 0;
  int32_t time = 0;
  // With no integer value the time stays 0; such a wait never counts down and ends only when its
  // condition is false.
  if (EvalInt(engine, Expr(kWaitTime), time)) remaining_ = time;
  // The first Execute after Prepare uses up this skip instead of subtracting time.
  framesToSkip_ = 1;
  blocksEvents_ = false;
  EvalBool(engine, Expr(kWaitBlocks), blocksEvents_);
}

void TComWait::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  // A condition with no value does not end the wait.
  const TCustomParam* cond = Eval(engine, Expr(kWaitCond));
  if (cond != nullptr && !cond->AsBool()) {
    ++pc;
    return;
  }
  if (remaining_ != 0) {
    // The first execution after Prepare never counts time.
    if (framesToSkip_ <= 0) {
      // Example: 50 ms at 16 ms a frame: skip, then 34, 18, 2, −14, so the wait advances on its
      // fifth execution. A negative time ends right after the skipped frame.
      remaining_ = static_cast<int32_t>(static_cast<int64_t>(remaining_) - engine.Host().FrameElapsed());
      if (remaining_ <= 0) {
        ++pc;
        return;
      }
    } else {
      --framesToSkip_;
    }
  }
  // pc stays on the wait, so the next execution tests it again.
  engine.SetKeepRunning(false);
}

void TComWait::SyncState(TRecordSync& s) {
  s.I32(remaining_);
  s.I32(framesToSkip_);
  // Passes Since(100), so the flag belongs to records of version 100 and later; an untagged record
  // reads as version 0.
  s.Bool(blocksEvents_, Since(100));
}

void TComWait::SaveState(TStream& stream) {
  WriteStateTag(stream);
  RecordWriter w(stream);
  TRecordSync s(w);
  SyncState(s);
}

void TComWait::LoadState(TStream& stream) {
  // 0 for an untagged record, which the reader then syncs without the newer fields.
  const int32_t version = ReadStateTag(stream);
  RecordReader r(stream);
  TRecordSync s(r, version);
  SyncState(s);
}

// ---- Variables and calculations

void TComCalc::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  Eval(engine, Expr(0));
}

void TComVarNew::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  const std::string& name = Field(kVarName).text;
  // An empty name raises an error; with no variable table the command only advances.
  if (name.empty()) throw QuboError(msg::kMsgNoName);
  TParamCollection* vars = engine.Vars();
  if (vars == nullptr) return;
  const uint8_t type = static_cast<uint8_t>(Field(kVarType).number);
  const int32_t scopeByte = Field(kVarScope).number;
  // A scope byte outside 0–3, for example 7, falls back to Global.
  const VarScope scope = scopeByte >= 0 && scopeByte <= 3 ? static_cast<VarScope>(scopeByte) : VarScope::Global;
  const TParamCollection::Declared d = vars->Declare(name, type, scope);
  if (d.keepValue) return;  // a status variable keeps its value
  const TCustomParam* value = Eval(engine, Expr(kVarInit));
  if (value == nullptr) return;
  // The expression may have deleted or replaced the variable: look it up again.
  TParamCollectionItem* var = vars->Find(name, scope == VarScope::Local);
  if (var != nullptr) TParamCollection::StoreAs(var->Value(), type, *value);
}

void TComVarDel::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  const std::string& name = Field(0).text;
  // An empty name, a missing table or an unknown variable each leave things unchanged.
  if (name.empty() || engine.Vars() == nullptr) return;
  if (TParamCollectionItem* var = engine.Vars()->FindVar(name)) engine.Vars()->Delete(var);
}

// ---- Save and load requests, redirection, reset, the end

void TComGameSave::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  int32_t slot = 0;
  // Without an integer value the slot stays 0.
  EvalInt(engine, Expr(kSaveSlot), slot);
  std::string caption;
  EvalStr(engine, Expr(kSaveCaption), caption);
  // A negative slot would read as "no request": say so rather than drop the save unseen.
  if (slot < 0) {
    engine.Host().ShowWarning(kCaptionWarning, std::string(kMsgBadSaveSlot) + " (" + std::to_string(slot) + ")");
    return;
  }
  engine.Host().RequestSave(slot, caption, Field(kSavePage).text, Field(kSavePosition).number);
}

void TComGameLoad::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  int32_t slot = 0;
  EvalInt(engine, Expr(0), slot);
  // The slot defaults to 0; the host carries out the request.
  engine.Host().RequestLoad(slot);
}

void TComPCReset::Execute(TCallMan& engine, TPageRef& page, int32_t& pc) {
  const std::string& name = Field(kResetPage).text;
  const int32_t target = Field(kResetTarget).number;
  TStackList& stack = engine.Stack();
  TEventQueue* events = engine.Host().Events();
  // Releases the locals of the running depth before any frame is touched.
  engine.DeleteLocals(stack.Count());

  if (Field(kResetAll).number != 0) {
    // Goes from the top frame down, releasing each depth's locals. A main-script frame that was
    // inside a command has that command aborted on its own page, so a wait in progress ends before
    // the restart. The queue pointer was fetched first and is cleared last.
    for (int32_t i = stack.Count() - 1; i >= 0; --i) {
      engine.DeleteLocals(i);
      TStack& f = stack.Frame(i);
      if (f.sender.empty() && f.entered != 0) {
        // The main script was inside a command when the handler started: end it now.
        page = engine.LoadPage(f.pageName, true);
        if (page->Contains(f.returnCounter)) page->Command(f.returnCounter)->Abort(engine);
      }
    }
    engine.StartPage(name);
    page = engine.CurrentPage();
    pc = target;
    if (events != nullptr) events->Clear();
    return;
  }

  // Redirect the main script: rewrite the frame it will resume from.
  int32_t outer = -1;
  // Finds the lowest handler frame; the frames below it belong to the main script. With no handler
  // frame while a sender is set, the running handler sits directly above the whole stack.
  for (int32_t i = 0; i < stack.Count(); ++i) {
    if (!stack.Frame(i).sender.empty()) {
      outer = i;
      break;
    }
  }
  if (outer < 0 && !engine.Sender().empty()) outer = stack.Count();
  bool rewritten = false;
  // Rewrites the nearest main-script frame below the handler, so the main script resumes at the
  // new page and target when the handler returns. Example: frames 0 (main) and 1 (handler): outer
  // is 1 and frame 0 is rewritten.
  for (int32_t i = outer - 1; i >= 0; --i) {
    TStack& f = stack.Frame(i);
    if (!f.sender.empty()) continue;
    engine.DeleteLocals(i + 1);
    f.pageName = name;
    f.returnCounter = target;
    f.entered = 0;
    f.resultVariable.clear();
    f.arguments.clear();
    f.savedState.reset();
    ++pc;  // the handler itself continues
    rewritten = true;
    break;
  }
  if (!rewritten) {
    // No main-script frame to rewrite: the running code jumps there itself.
    page = engine.LoadPage(name, true);
    pc = target;
  }
  // Entries already dispatched go; waiting ones stay queued.
  if (events != nullptr) events->RemoveDispatched();
}

void TComReset::Execute(TCallMan& engine, TPageRef& page, int32_t& pc) {
  // The world is reset before the variables are cleared and the start page is loaded.
  engine.Host().ResetWorld();
  if (engine.Vars() != nullptr) engine.Vars()->ClearVars();
  engine.StartPage(Field(kResetPage).text);
  page = engine.CurrentPage();
  pc = Field(kResetTarget).number;
}

void TComTerminate::Execute(TCallMan& engine, TPageRef&, int32_t&) {
  // pc is left as is; the engine is only flagged and the window asked to close.
  engine.SetTerminated(true);
  engine.Host().RequestClose();
}

// ---- The factory

std::unique_ptr<TCommand> CreateCommand(TComList* list, uint8_t typeByte, const TCommandFactory* sceneCommands) {
  // The high bit is masked off, so 0x85 and 0x05 make the same command.
  const int code = typeByte & 0x7F;
  switch (code) {
    case cmdIf: return std::make_unique<TComIf>(list);
    case cmdElseif: return std::make_unique<TComElseif>(list);
    case cmdElse: return std::make_unique<TComElse>(list);
    case cmdLabel: return std::make_unique<TComLabel>(list);
    case cmdJump: return std::make_unique<TComJump>(list);
    case cmdCall: return std::make_unique<TComCall>(list);
    case cmdExit: return std::make_unique<TComExit>(list);
    case cmdWait: return std::make_unique<TComWait>(list);
    case cmdCalc: return std::make_unique<TComCalc>(list);
    case cmdVarNew: return std::make_unique<TComVarNew>(list);
    case cmdVarDel: return std::make_unique<TComVarDel>(list);
    case cmdComment: return std::make_unique<TComComment>(list);
    case cmdWhile: return std::make_unique<TComWhile>(list);
    case cmdWhileInit: return std::make_unique<TComWhileInit>(list);
    case cmdWhileLoop: return std::make_unique<TComWhileLoop>(list);
    case cmdBreak: return std::make_unique<TComBreak>(list);
    case cmdContinue: return std::make_unique<TComContinue>(list);
    case cmdGameSave: return std::make_unique<TComGameSave>(list);
    case cmdGameLoad: return std::make_unique<TComGameLoad>(list);
    case cmdPCReset: return std::make_unique<TComPCReset>(list);
    case cmdReset: return std::make_unique<TComReset>(list);
    case cmdTerminate: return std::make_unique<TComTerminate>(list);
    case cmdDoEvent: return std::make_unique<TComDoEvent>(list);
    case cmdIfdef: return std::make_unique<TComIfdef>(list);
    case cmdIfndef: return std::make_unique<TComIfndef>(list);
    case cmdEndif: return std::make_unique<TComEndif>(list);
    default:
      // Codes at or beyond kCommandTypes raise an error. Lower codes not listed go to the scene
      // maker, and a null result falls back to a plain TCommand.
      if (code >= kCommandTypes) throw QuboError(kMsgBadCommand);
      if (sceneCommands != nullptr) {
        if (std::unique_ptr<TCommand> c = sceneCommands->MakeCommand(list, static_cast<uint8_t>(code))) return c;
      }
      // Scene commands without a maker only advance.
      return std::make_unique<TCommand>(list);
  }
}

}  // namespace qubo
