/*
 * Runs script pages command by command on behalf of an engine host that supplies page bytes,
 * events, object names and error reporting. Pages are loaded through LoadPage into a cache kept in
 * most-recently-used order. Dispatching an event pushes a TStack frame holding the current page,
 * position, entered flag, arguments, sender and the entered command's state, then jumps to the
 * handler; when a page runs past its last command, Step pops the frame and restores all of it. Run
 * drives this through runState_ and eventLevel_. One Sync routine saves, loads and checks the
 * whole state, so all three read fields in one order.
 */
#include "script/callman.h"

#include <cinttypes>
#include <cstdio>

#include "script/commands.h"
#include "script/paramcollection.h"
#include "storage/vrfiles.h"
#include "support/encoding.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/recordsync.h"
#include "support/sjis.h"

namespace qubo {

const char* const kMsgStackError = "\x83\x58\x83\x5E\x83\x62\x83\x4E\x83\x47\x83\x89\x81\x5B";

// ---- TEngineHost defaults: the virtual file system and the standard error stream

bool TEngineHost::HasPage(const std::string& name) { return files_ != nullptr && files_->Exists(name); }

std::vector<uint8_t> TEngineHost::ReadPage(const std::string& name) {
  // Without a file system no page can be read, so the error names the missing file.
  if (files_ == nullptr) throw QuboError(MissingFileMessage(name));
  TKoMemoryStream s;
  files_->Read(s, name);
  return std::move(s.Bytes());
}

// Host text is CP932; it is converted to UTF-8 before it reaches stderr, and failures print as
// page(line): message.
void TEngineHost::ShowWarning(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", Cp932ToUtf8(caption).c_str(), Cp932ToUtf8(text).c_str());
}

void TEngineHost::ReportFailure(const TFailureReport& r) {
  std::fprintf(stderr, "%s(%d): %s\n", Cp932ToUtf8(r.page).c_str(), r.line, Cp932ToUtf8(r.message).c_str());
}

// ---- Frames

namespace {

// target := value, where target is any assignable text (a name, an array element). The value
// travels in a temporary variable, so no text of it is ever compiled.
void AssignValueTo(TExprContext& context, const std::string& target, const TCustomParam& value) {
  // With no variable collection there is nowhere to assign, so the result is dropped.
  if (context.vars == nullptr) return;
  TParamCollection& vars = *context.vars;
  // The temporary's name comes from the current count, e.g. ____ret12 when twelve variables exist.
  const std::string temp = "____ret" + std::to_string(vars.Count());
  // A value with no type goes into a string variable; a null from AddNamed skips the assignment.
  TParamCollectionItem* t = vars.AddNamed(value.ParamType() == PT_NONE ? uint8_t{PT_STR} : value.ParamType(), temp);
  if (t == nullptr) return;
  t->Value().AssignAll(value);
  RunText(context, target + " = " + temp);
  vars.Delete(t);
}

using SenderNameMap = std::function<std::string(TObjectHandle)>;
using SenderFindMap = std::function<TObjectHandle(const std::string&)>;

// A list of strings: its count, then each. Read whole before it replaces the list.
void SyncStrings(TRecordSync& s, std::vector<std::string>& list) {
  // Writing emits each string; reading and checking read n strings into a local list, and only
  // reading swaps it in, so a check never alters the list.
  const int32_t n = s.Count(static_cast<int32_t>(list.size()), 4);
  if (s.Writing()) {
    for (std::string& text : list) s.String(text);
    return;
  }
  std::vector<std::string> read;
  if (s.Reading()) read.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    std::string text;
    s.String(text);
    if (s.Reading()) read.push_back(std::move(text));
  }
  if (s.Reading()) list = std::move(read);
}

// A sender, stored by its name (empty: none).
void SyncSender(TRecordSync& s, TObjectHandle& sender, const TSenderNames& senders) {
  std::string name;
  // A null sender is written as an empty name, and an empty name reads back as a null handle.
  if (s.Writing() && !sender.IsNull()) name = senders.name(sender);
  s.String(name);
  if (s.Reading()) sender = name.empty() ? TObjectHandle{} : senders.find(name);
}

}  // namespace

// The saved state and result value are rebuilt rather than shared, so each frame owns its own; the
// result gets a fresh parameter of the same type that then takes the whole value.
void TStack::CopyFrom(const TStack& o) {
  pageName = o.pageName;
  returnCounter = o.returnCounter;
  entered = o.entered;
  keepRunning = o.keepRunning;
  resultVariable = o.resultVariable;
  arguments = o.arguments;
  sender = o.sender;
  savedState.reset();
  if (o.savedState) savedState = std::make_unique<TKoMemoryStream>(o.savedState->Bytes());
  resultValue.reset();
  if (o.resultValue) {
    resultValue = NewParam(o.resultValue->ParamType());
    resultValue->AssignAll(*o.resultValue);
  }
}

// Writing, reading and checking all pass through this order, so a saved frame always reads back
// field for field.
void TStack::Sync(TRecordSync& s, const TSenderNames& senders) {
  s.String(pageName);
  s.I32(returnCounter);
  s.U8(entered);
  s.U8(keepRunning);
  s.String(resultVariable);
  SyncStrings(s, arguments);
  SyncSender(s, sender, senders);
  // The entered command's state, as its bytes.
  const int32_t n = s.I32Value(savedState ? static_cast<int32_t>(savedState->GetSize()) : 0);
  if (s.Writing()) {
    if (savedState) savedState->SaveToStream(s.Writer().Stream());
  } else {
    // Checking reads the bytes to step over them but keeps nothing.
    if (s.Reading()) savedState.reset();
    if (n > 0) {
      std::vector<uint8_t> bytes = s.Reader().Bytes(n);
      if (s.Reading()) savedState = std::make_unique<TKoMemoryStream>(std::move(bytes));
    }
  }
  // Type 0 marks no result; types above 4 are rejected before a parameter is made for them.
  const uint8_t type = s.U8Value(resultValue ? resultValue->ParamType() : 0);
  if (s.Writing()) {
    if (resultValue) resultValue->SaveToStream(s.Writer());
    return;
  }
  if (s.Reading()) resultValue.reset();
  if (type == 0) return;
  if (type > 4) throw FormatError("bad result value type");
  std::unique_ptr<TCustomParam> value = NewParam(type);
  value->LoadFromStream(s.Reader());
  if (s.Reading()) resultValue = std::move(value);
}

// Saving needs only the name map, and loading only the find map.
void TStack::Save(TStream& stream, const SenderNameMap& senderName) const {
  RecordWriter w(stream);
  TRecordSync s(w);
  // Writing reads the fields only.
  const_cast<TStack*>(this)->Sync(s, TSenderNames{senderName, {}});
}

void TStack::Load(TStream& stream, const SenderFindMap& findSender) {
  RecordReader r(stream);
  TRecordSync s(r, TRecordSync::kUnversioned);
  Sync(s, TSenderNames{{}, findSender});
}

// After every change to the frame count, SyncDepth sets the variables' current local id to that
// count: pushing onto two frames gives id 3.
TStack& TStackList::Push() {
  frames_.push_back(std::make_unique<TStack>());
  SyncDepth();
  return *frames_.back();
}

// The returned reference is the scratch frame, valid until the next Pop; the scratch frame's old
// contents leave in top and are destroyed with it.
TStack& TStackList::Pop() {
  if (frames_.empty()) throw QuboError(kMsgStackError);
  std::unique_ptr<TStack> top = std::move(frames_.back());
  frames_.pop_back();
  // The popped frame itself becomes the scratch frame: same content as a copy, no copying.
  std::swap(scratch_, *top);
  SyncDepth();
  return scratch_;
}

void TStackList::Clear() {
  frames_.clear();
  SyncDepth();
}

bool TStackList::Remove(int32_t i) {
  // An index out of range changes nothing and returns false.
  if (i < 0 || i >= Count()) return false;
  frames_.erase(frames_.begin() + i);
  SyncDepth();
  return true;
}

void TStackList::SyncDepth() {
  if (vars_ != nullptr) vars_->SetCurrentLocalId(Count());
}

// ---- TCallMan

TCallMan::TCallMan(TEngineHost& host, TExprContext& context, const TCommandFactory* commands)
    : host_(host), context_(context), commands_(commands), stack_(context.vars) {}

TCallMan::~TCallMan() = default;

// A page that fails to load leaves no current page and ends the game through Fail.
void TCallMan::Start(const std::string& page) {
  try {
    StartPage(page);
  } catch (const std::exception& e) {
    SetCurrent(nullptr);
    Fail(e.what());
  }
}

// While a command runs, the page being replaced is parked in retired_, not released; the outermost
// command's return clears it.
void TCallMan::SetCurrent(TPageRef page) {
  if (commandDepth_ > 0 && current_) retired_.push_back(std::move(current_));
  current_ = std::move(page);
}

void TCallMan::StartPage(const std::string& page) {
  // The page is loaded first, so a load that throws leaves position, stack and events untouched;
  // after it, events of states 1 through eventLevel_ are removed and the level restarts at 2.
  SetCurrent(LoadPage(page, true));
  pc_ = 0;
  entered_ = false;
  arguments_.clear();
  runState_ = 0;
  stack_.Clear();
  sender_ = {};
  RemoveEvents(1, eventLevel_);
  eventLevel_ = 2;
}

TPageRef TCallMan::LoadPage(const std::string& name, bool toFront) {
  // Loading to the front resets the position even when the page is already cached.
  if (toFront) pc_ = 0;
  for (size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i]->Name() != name) continue;
    TPageRef page = cache_[i];
    // A cache hit moves to the front only when loading to the front; otherwise the order is kept.
    if (toFront && i > 0) {
      cache_.erase(cache_.begin() + static_cast<ptrdiff_t>(i));
      cache_.insert(cache_.begin(), page);
    }
    return page;
  }
  auto page = std::make_shared<TPage>(commands_);
  const TPage::LoadResult loaded = page->LoadFromBytes(name, host_.ReadPage(name));
  if (loaded == TPage::LoadResult::TooNew) {
    // Running nothing in silence would leave the game frozen: say which page and why.
    throw QuboError(name + ": page version " + std::to_string(page->Version()) +
                    " is newer than this player reads (" + std::to_string(kNewestPageVersion) + ")");
  }
  // A page that is too old is still cached and returned; the game is marked ended and the host
  // asked to close.
  if (loaded == TPage::LoadResult::TooOld) {
    // A page from an older authoring tool cannot run: warn and end the game.
    terminated_ = true;
    abnormalEnd_ = true;
    host_.ShowWarning(kCaptionWarning, name + "\r\n" + kMsgRebuildPage);
    host_.RequestClose();
  }
  if (toFront) {
    cache_.insert(cache_.begin(), page);
    // Walks back from the last entry, erasing every index at or past kCachedPages except the
    // current page; so the cache can hold one page over the limit.
    for (size_t i = cache_.size(); i-- > static_cast<size_t>(kCachedPages);) {
      if (cache_[i] != current_) cache_.erase(cache_.begin() + static_cast<ptrdiff_t>(i));
    }
  } else {
    // Pages not loaded to the front go at the back and do not trim the cache.
    cache_.push_back(page);
  }
  return page;
}

std::string TCallMan::Argument(int32_t i) const {
  return i >= 0 && i < ArgumentCount() ? arguments_[static_cast<size_t>(i)] : std::string();
}

// The sender is named only while an event handler runs (runState_ nonzero).
std::string TCallMan::SenderName() { return runState_ != 0 && !sender_.IsNull() ? host_.ObjectName(sender_) : std::string(); }

// Only the top frame's result is exposed; with no frames there is none.
TCustomParam* TCallMan::CallResult() { return stack_.Count() > 0 ? stack_.Top().resultValue.get() : nullptr; }

// Idle only with no handler running, no frames, no command left at pc_ in the current page, and no
// event waiting.
bool TCallMan::Idle() {
  if (runState_ != 0 || stack_.Count() != 0) return false;
  if (current_ && current_->Contains(pc_)) return false;
  TTimerList* q = host_.Events();
  return q == nullptr || q->NextWaiting() == nullptr;
}

void TCallMan::RemoveEvents(int32_t fromState, int32_t toState) {
  if (TTimerList* q = host_.Events()) q->RemoveStates(fromState, toState);
}

void TCallMan::DeleteLocals(int32_t depth) {
  if (Vars() != nullptr) Vars()->DeleteLocal(depth);
}

// The failure location comes from the given command's page and line, else from the current page
// and the command at pc_ if pc_ lies inside it.
void TCallMan::Fail(const std::string& message, const TCommand* command) {
  terminated_ = true;
  abnormalEnd_ = true;
  TFailureReport report;
  report.message = message;
  if (command != nullptr && command->Page() != nullptr) {
    report.page = command->Page()->Name();
    report.line = command->SourceLine();
  } else if (current_) {
    report.page = current_->Name();
    if (current_->Contains(pc_)) report.line = current_->Command(pc_)->SourceLine();
  }
  host_.ReportFailure(report);
}

void TCallMan::Trace(const std::string& page, const TCommand& c, bool event) {
  char clock[16];
  std::snprintf(clock, sizeof clock, "%.8" PRIx32, host_.GameClock());
  trace_(std::string(clock) + (event ? " : <Event>" : " : ") + page + "(" + std::to_string(c.SourceLine()) + ")");
}

// runState_ 0 steps the main script unless a level-1 event is dispatched; 1 steps a level-1
// handler; 2 tries an event at eventLevel_; higher states step a nested handler. The loop stops
// when terminated, or when the main script stops asking to continue and no handler runs.
void TCallMan::Run() {
  do {
    switch (runState_) {
      case 0:
        if (DispatchEvent(1) == 0) Step();
        break;
      case 1: {
        const int r = Step();
        // Step returning 1 means a frame was popped and the restored sender is null: the handler
        // has ended, so level-1 events are cleared and the main script resumes.
        if (r == 1) {
          RemoveEvents(1, 1);
          runState_ = 0;
          keepRunning_ = true;
        } else if (r == 2) {
          eventLevel_ = 2;
          runState_ = 2;
          return;
        } else if (runState_ != 1) {
          keepRunning_ = true;
        }
        break;
      }
      case 2:
        // With nothing to dispatch, control returns to the handler being run: state 3 above level
        // 2, state 1 at level 2.
        if (DispatchEvent(eventLevel_) == 0) {
          runState_ = eventLevel_ > 2 ? 3 : 1;
        } else {
          ++eventLevel_;
          runState_ = 3;
        }
        break;
      default: {
        const int r = Step();
        // A handler return (1 or -1) lowers the level and clears events of that level; at level 2
        // or below, event checks resume.
        if (r == 1 || r == -1) {
          --eventLevel_;
          RemoveEvents(eventLevel_, eventLevel_);
          if (eventLevel_ <= 2) runState_ = 2;
        } else if (r == 2) {
          runState_ = 2;
          return;
        }
        break;
      }
    }
  } while ((keepRunning_ || runState_ != 0) && !terminated_);
}

void TCallMan::ExecuteCurrent(TPageRef& page, bool& yield) {
  // pc_ past the page's end clears page, which Step reads as the page having ended.
  if (!current_->Contains(pc_)) {
    page.reset();
    return;
  }
  // A page replaced while its command runs is kept (SetCurrent) until the command has
  // returned, so the command cannot free itself.
  TCommand* c = current_->Command(pc_);
  // Counts nested commands; when the outermost one returns, pages retired meanwhile are released.
  struct Running {
    TCallMan& m;
    explicit Running(TCallMan& engine) : m(engine) { ++m.commandDepth_; }
    ~Running() {
      if (--m.commandDepth_ == 0) m.retired_.clear();
    }
  } running{*this};
  try {
    if (trace_ && c != lastTraced_) {
      Trace(current_->Name(), *c, false);
      lastTraced_ = c;
    }
    // A command is prepared once on entry; a disabled one is skipped by advancing pc_ without
    // entering it.
    if (!entered_) {
      if (c->Disabled()) {
        ++pc_;
        return;
      }
      c->Prepare(*this);
      entered_ = true;
    }
    keepRunning_ = c->Continues();
    yield = c->Yields(*this);
    const int32_t oldPc = pc_;
    const TPage* oldPage = page.get();
    c->Execute(*this, page, pc_);
    // A command that stayed at the same pc_ on the same page stays entered and runs again next
    // step; one that moved is left, so the next command is prepared fresh.
    if (page.get() != oldPage || pc_ != oldPc) entered_ = false;
  } catch (const std::exception& e) {
    Fail(e.what(), c);
  }
}

int TCallMan::Step() {
  if (!current_ || terminated_) return 0;
  // A step run from inside a command (a nested run) keeps its page in a reference of its own.
  TPageRef nested;
  // A top-level step uses next_, which outlives the step; a nested step must not overwrite it, so
  // it gets its own.
  TPageRef& page = commandDepth_ == 0 ? next_ : nested;
  if (page.get() != current_.get()) page = current_;
  bool yield = false;
  ExecuteCurrent(page, yield);
  if (terminated_) {
    page.reset();
    return 0;
  }
  int result = yield ? 2 : 0;
  if (page) {
    // The command may have switched pages through page; the switch is adopted here.
    if (current_.get() != page.get()) current_ = page;
    return result;
  }
  if (stack_.Count() == 0) {
    keepRunning_ = false;  // the top-level script has ended; later ticks only dispatch events
    return result;
  }
  try {
    // Returning from a handler: locals of the depth being left go first, then the frame is popped,
    // its result assigned and its page, position, flags, arguments and sender restored.
    DeleteLocals(stack_.Count());
    TStack& frame = stack_.Pop();
    AssignResult(frame);
    // LoadPage to the front resets pc_, so the saved position must be restored after it.
    current_ = frame.pageName.empty() ? nullptr : LoadPage(frame.pageName, true);
    pc_ = frame.returnCounter;
    entered_ = frame.entered != 0;
    keepRunning_ = frame.keepRunning != 0;
    arguments_ = frame.arguments;
    sender_ = frame.sender;
    // The entered command's state is loaded back only if the restored position still lies within
    // the page.
    if (frame.savedState && current_ && current_->Contains(pc_)) {
      frame.savedState->Seek(0, SeekOrigin::Begin);
      current_->Command(pc_)->LoadState(*frame.savedState);
    }
  } catch (const std::exception& e) {
    Fail(e.what());
    return 0;
  }
  // Returns 1 when the restored sender is null, even after a yield; otherwise 2 after a yield and
  // -1 without one.
  if (sender_.IsNull()) return 1;
  return result == 0 ? -1 : result;
}

void TCallMan::AssignResult(const TStack& frame) {
  // No target name, no value or no variable collection means nothing to assign.
  if (frame.resultVariable.empty() || !frame.resultValue || Vars() == nullptr) return;
  // The value is handed over as a value: a variable of that name takes it directly, any
  // other target (an array element) through an assignment whose operand is the value itself,
  // never through text with the value pasted in.
  if (TParamCollectionItem* var = Vars()->FindVar(frame.resultVariable)) {
    var->Value().AssignAll(*frame.resultValue);
    return;
  }
  AssignValueTo(context_, frame.resultVariable, *frame.resultValue);
}

int TCallMan::DispatchEvent(int32_t level) {
  // The queue first: it is empty on nearly every step, and asking the command costs more.
  TTimerList* queue = host_.Events();
  if (queue == nullptr) return 0;
  TTimerData* ev = queue->NextWaiting();
  if (ev == nullptr) return 0;
  return DispatchWaiting(level, ev);
}

int TCallMan::DispatchWaiting(int32_t level, TTimerData* ev) {
  // An entered command that blocks events holds them back; so does a handler page the host lacks,
  // and the event stays waiting.
  if (current_ && current_->Contains(pc_) && entered_ && current_->Command(pc_)->BlocksEvents()) return 0;
  std::string page, label;
  SplitHandler(ev->handler, page, label);
  if (!host_.HasPage(page)) return 0;
  try {
    TStack& f = stack_.Push();
    f.pageName = current_ ? current_->Name() : std::string();
    f.returnCounter = pc_;
    f.entered = entered_ ? 1 : 0;
    f.arguments = arguments_;
    f.sender = sender_;
    f.keepRunning = keepRunning_ ? 1 : 0;
    if (entered_ && current_ && current_->Contains(pc_)) {
      f.savedState = std::make_unique<TKoMemoryStream>();
      current_->Command(pc_)->SaveState(*f.savedState);
    }
    // The frame is filled before the handler page loads; a failed load ends the game through Fail
    // and returns 0.
    SetCurrent(LoadPage(page, true));
  } catch (const std::exception& e) {
    Fail(e.what());
    return 0;
  }
  // A missing label (negative index) starts the handler at 0, as an empty label does.
  pc_ = label.empty() ? 0 : std::max(current_->FindLabel(label), 0);
  if (trace_ && current_->Contains(pc_)) {
    Trace(current_->Name(), *current_->Command(pc_), true);
    lastTraced_ = current_->Command(pc_);
  }
  entered_ = false;
  // The event is tagged with its level; Run later removes events by that level as the state range.
  ev->state = level;
  arguments_ = ev->args;
  sender_ = ev->sender;
  runState_ = 1;
  return 1;
}

// E.g. "sub.txt:go": the colon after the '.' gives label "go" and base "sub.txt", whose last three
// characters are replaced to give "sub.qsb". In "a:b.c" the '.' after the colon cancels it, so
// there is no label.
void SplitHandler(std::string_view handler, std::string& page, std::string& label) {
  // The label separator is the last single-byte ':' with no '.' or '\' after it; a ':' that
  // is the trail byte of a double-byte character never counts.
  size_t colon = std::string_view::npos;
  for (size_t i = 0; i < handler.size(); i = sjis::Next(handler, i)) {
    if (sjis::CharLen(handler, i) != 1) continue;
    const char c = handler[i];
    if (c == ':') colon = i;
    else if (c == '.' || c == '\\') colon = std::string_view::npos;
  }
  const std::string_view base = colon == std::string_view::npos ? handler : handler.substr(0, colon);
  label = colon == std::string_view::npos ? std::string() : std::string(handler.substr(colon + 1));
  // The extension is replaced by "qsb": the last three characters go.
  std::vector<size_t> starts;
  for (size_t i = 0; i < base.size(); i = sjis::Next(base, i)) starts.push_back(i);
  // Characters are counted by SJIS character, not by byte; a base shorter than three characters
  // leaves only "qsb".
  const size_t keep = starts.size() >= 3 ? starts[starts.size() - 3] : 0;
  page = std::string(base.substr(0, keep)) + "qsb";
}

// ---- Stored state

void TCallMan::Sync(TRecordSync& s) {
  const TSenderNames live{[this](TObjectHandle h) { return host_.ObjectName(h); },
                          [this](const std::string& n) { return host_.FindObjectHandle(n); }};
  std::string page = current_ ? current_->Name() : std::string();
  s.String(page);
  // The page is loaded before the position is read: loading it to the front resets the
  // position, and a page that cannot be loaded ends the load here.
  if (s.Reading()) SetCurrent(page.empty() ? nullptr : LoadPage(page, true));
  s.I32(pc_);
  s.Bool(keepRunning_);
  s.Bool(entered_);
  s.I32(runState_);
  SyncSender(s, sender_, live);
  SyncStrings(s, arguments_);
  // Reading drops the live frames before the stored ones are pushed; the scratch frame is stored
  // and restored too.
  if (s.Reading()) stack_.Clear();
  stack_.Scratch().Sync(s, live);
  TStack probe;  // checking walks the frames through a frame of its own
  const int32_t n = s.Count(stack_.Count(), 4 + 4 + 1 + 1 + 4 + 4 + 4 + 4 + 1);
  for (int32_t i = 0; i < n; ++i) {
    // Writing walks the live frames, reading pushes new ones, and checking reads each into probe.
    TStack& frame = s.Writing() ? stack_.Frame(i) : s.Reading() ? stack_.Push() : probe;
    frame.Sync(s, live);
  }
  // eventLevel_ is synced with Since(116) and 2, the level StartPage sets.
  s.I32(eventLevel_, Since(116), 2);
  // The entered command's state comes last, only if a command is entered at pc_; checking skips
  // it.
  if (s.Checking() || !entered_ || !current_ || !current_->Contains(pc_)) return;
  if (s.Writing()) {
    current_->Command(pc_)->SaveState(s.Writer().Stream());
  } else {
    current_->Command(pc_)->LoadState(s.Reader().Stream());
  }
}

void TCallMan::Save(TStream& stream) {
  RecordWriter w(stream);
  TRecordSync s(w);
  Sync(s);
}

void TCallMan::Load(TStream& stream, int32_t saveVersion) {
  RecordReader r(stream);
  TRecordSync s(r, saveVersion);
  Sync(s);
}

// Checking walks the same Sync as Save and Load, so the record is read field by field in save
// order.
void TCallMan::CheckRecord(RecordReader& r, int32_t saveVersion) {
  // An engine of its own with no pages: checking changes nothing of it.
  TEngineHost host;
  TExprContext context;
  TCallMan engine(host, context);
  TRecordSync s(r, saveVersion, TRecordSync::Direction::Check);
  engine.Sync(s);
}

}  // namespace qubo
