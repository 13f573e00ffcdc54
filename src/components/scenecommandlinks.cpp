/*
 * Implements script commands that act on scene objects through link interfaces found by
 * dynamic_cast: message boxes, media components, the history service, menus and property motions,
 * plus the factory mapping command codes to them. TextIns and MovieStop prepare their work in
 * Prepare and may hold the script in Execute by stopping the engine's run without advancing pc,
 * for as long as their target still shows text or is not scrapped. Their saved state stores the
 * target by name; LoadState keeps that name, and the next Execute resolves it to a handle once.
 * The other commands advance pc before acting, so every early return still moves on.
 */
#include "components/scenecommandlinks.h"

#include "components/scenecommands.h"
#include "scene/baselist.h"
#include "script/callman.h"
#include "support/errors.h"
#include "support/record.h"

namespace qubo {

namespace {

// Expression slot indices of each command's fields.
enum : size_t { kTextText = 0, kTextBox, kTextRecord, kTextWait, kTextBlocks };
enum : size_t { kStopObject = 0, kStopFade, kStopWait, kStopBlocks };
enum : size_t { kHistBox = 0, kHistFirst, kHistCount, kHistOption, kHistFormat };

TQuboBaseList* SceneOf(TCallMan& engine) { return engine.Host().Scene(); }

// The history link of the engine's scene (null: none).
THistoryLink* HistoryOf(TCallMan& engine) {
  TQuboBaseList* scene = SceneOf(engine);
  return scene != nullptr ? scene->Services().historyLink : nullptr;
}

template <class Link>
Link* LinkOf(TQuboObject* o) {
  // Answers null both for a null object and for one that does not implement Link.
  return dynamic_cast<Link*>(o);
}

std::string NameOf(TCallMan* engine, TObjectHandle h) {
  // Empty when the command never ran (no engine), has no target, or its object no longer resolves.
  if (engine == nullptr || h.IsNull()) return {};
  TQuboBaseList* scene = SceneOf(*engine);
  const TQuboObject* o = scene != nullptr ? scene->Resolve(h) : nullptr;
  return o != nullptr ? o->Name() : std::string();
}

}  // namespace

int32_t HistoryWindow(int32_t entries, int32_t& first, int32_t count) {
  if (first < 0) first = 0;
  // Shrinks count to the entries left from first, in 64 bits so first + count cannot overflow.
  // With 10 entries, first 8 and count 5 the answer is 2; first -3 becomes 0; first 12 gives -2,
  // which callers treat as nothing to show.
  if (static_cast<int64_t>(first) + count > entries) count = static_cast<int32_t>(static_cast<int64_t>(entries) - first);
  return count;
}

// ---- TextIns

void TComTextIns::Prepare(TCallMan& engine) {
  engine_ = &engine;
  target_ = {};
  loadedName_.clear();
  wait_ = false;
  blocksEvents_ = false;
  // Evaluated before any early return, so the blocking flag is set even when no box is found.
  EvalBool(engine, Expr(kTextBlocks), blocksEvents_);
  TQuboBaseList* scene = SceneOf(engine);
  if (Field(kTextText).text.empty() || scene == nullptr) return;
  std::string name;
  EvalStr(engine, Expr(kTextBox), name);
  TQuboControl* control = scene->FindControl(name);
  auto* box = LinkOf<TMessageBoxLink>(control);
  if (box == nullptr) return;
  target_ = control->Handle();
  const std::string page = Page() != nullptr ? Page()->Name() : std::string();
  const int32_t index = Page() != nullptr ? Page()->IndexOf(this) : -1;
  // The record mark is cleared first and set again only when the record condition holds, so a mark
  // from an earlier message never carries over.
  box->SetRecordMark(false, {}, 0);
  box->ClearHistoryDisplay();
  if (Condition(engine, Expr(kTextRecord))) box->SetRecordMark(true, page, index);
  box->SetMessageSource(page, index);
  box->ClearHistoryDisplay();
  box->LayoutText();
  if (box->TextPageCount() > 0) box->ShowTextPage(0);
  // Only reached with a box; otherwise wait_ stays false and Execute moves on at once.
  EvalBool(engine, Expr(kTextWait), wait_);
}

void TComTextIns::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  engine_ = &engine;
  TQuboBaseList* scene = SceneOf(engine);
  // A name restored by LoadState is resolved once, and only if it still names a message box; it is
  // cleared either way.
  if (scene != nullptr && !loadedName_.empty()) {
    TQuboControl* c = scene->FindControl(loadedName_);
    if (LinkOf<TMessageBoxLink>(c) != nullptr) target_ = c->Handle();
    loadedName_.clear();
  }
  TQuboObject* o = scene != nullptr && !target_.IsNull() ? scene->Resolve(target_) : nullptr;
  auto* box = LinkOf<TMessageBoxLink>(o);
  // Waiting keeps pc on this command and stops the engine's run, so the next run executes it again
  // until the box has no text pages.
  if (box != nullptr && wait_ && box->TextPageCount() > 0) {
    engine.SetKeepRunning(false);
    return;
  }
  ++pc;
}

void TComTextIns::SaveState(TStream& stream) {
  WriteStateTag(stream);
  RecordWriter w(stream);
  // A name loaded but not yet resolved is written back as it is, so saving twice before Execute
  // keeps the target.
  w.String(loadedName_.empty() ? NameOf(engine_, target_) : loadedName_);
  w.U8(wait_ ? 1 : 0);
  w.U8(blocksEvents_ ? 1 : 0);
}

void TComTextIns::LoadState(TStream& stream) {
  const int32_t version = ReadStateTag(stream);
  RecordReader r(stream);
  target_ = {};
  loadedName_ = r.String();
  wait_ = r.U8() != 0;
  // Older records lack the blocking byte; blocksEvents_ then keeps its current value.
  if (version > 99) blocksEvents_ = r.U8() != 0;
}

// ---- MovieStop

void TComMovieStop::Prepare(TCallMan& engine) {
  engine_ = &engine;
  blocksEvents_ = false;
  EvalBool(engine, Expr(kStopBlocks), blocksEvents_);
  waiting_ = false;
  target_ = {};
  loadedName_.clear();
  std::string name;
  EvalStr(engine, Expr(kStopObject), name);
  TQuboBaseList* scene = SceneOf(engine);
  if (name.empty() || scene == nullptr) return;
  TQuboObject* o = scene->FindObject(name);
  if (o == nullptr) return;
  int32_t fade = 0;
  EvalInt(engine, Expr(kStopFade), fade);
  auto* media = LinkOf<TMediaLink>(o);
  if (fade > 0) {
    if (media != nullptr) {
      const std::string source = media->SourceName();
      // With a fade, a source that neither starts with "CD_" nor names a page of the engine is
      // left alone: only the wait flag is read, and with no target Execute never waits.
      if (source.compare(0, 3, "CD_") != 0 && !engine.HasPage(source)) {
        EvalBool(engine, Expr(kStopWait), waiting_);
        return;
      }
      // Only playing (0) or fading in (1) items fade; only then does target_ get set, so Execute
      // waits just for a fade that was started.
      if (media->PlayState() == 0 || media->PlayState() == 1) {
        media->FadeOut(fade);
        target_ = o->Handle();
      }
    }
  } else {
    if (media != nullptr) media->StopPlayback();
    // Without a fade the object is scrapped at once and target_ stays empty, so there is nothing
    // to wait for.
    o->Scrap();
  }
  EvalBool(engine, Expr(kStopWait), waiting_);
}

void TComMovieStop::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  engine_ = &engine;
  TQuboBaseList* scene = SceneOf(engine);
  if (scene != nullptr && !loadedName_.empty()) {
    if (TQuboObject* o = scene->FindObject(loadedName_)) target_ = o->Handle();
    loadedName_.clear();
  }
  const TQuboObject* o = scene != nullptr && !target_.IsNull() ? scene->Resolve(target_) : nullptr;
  // Waits while the faded object still exists and is not scrapped.
  if (o != nullptr && !o->IsScrapped() && waiting_) {
    engine.SetKeepRunning(false);
    return;
  }
  ++pc;
}

void TComMovieStop::SaveState(TStream& stream) {
  WriteStateTag(stream);
  RecordWriter w(stream);
  w.String(loadedName_.empty() ? NameOf(engine_, target_) : loadedName_);
  w.U8(waiting_ ? 1 : 0);
  w.U8(blocksEvents_ ? 1 : 0);
}

void TComMovieStop::LoadState(TStream& stream) {
  const int32_t version = ReadStateTag(stream);
  RecordReader r(stream);
  target_ = {};
  loadedName_ = r.String();
  waiting_ = r.U8() != 0;
  if (version > 99) blocksEvents_ = r.U8() != 0;
}

// ---- The others

void TComTextClr::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;
  std::string name;
  EvalStr(engine, Expr(0), name);
  if (auto* box = LinkOf<TMessageBoxLink>(scene->FindControl(name))) box->ClearMessage();
}

void TComCallHist::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  THistoryLink* history = HistoryOf(engine);
  if (scene == nullptr || history == nullptr) return;
  std::string name;
  EvalStr(engine, Expr(kHistBox), name);
  TQuboControl* control = scene->FindControl(name);
  auto* box = LinkOf<TMessageBoxLink>(control);
  if (box == nullptr) return;
  int32_t first = 0;
  // The first entry is required; count defaults to 1 when its expression does not evaluate.
  if (!EvalInt(engine, Expr(kHistFirst), first)) return;
  int32_t count = 1;
  EvalInt(engine, Expr(kHistCount), count);
  std::string format;
  EvalStr(engine, Expr(kHistFormat), format);
  const int32_t entries = history->FormatEntries(format);
  // A negative entry count from the history means the format could not be applied, and nothing is
  // shown.
  if (entries < 0) return;
  bool option = false;
  EvalBool(engine, Expr(kHistOption), option);
  count = HistoryWindow(entries, first, count);
  if (count <= 0) return;
  // The display option is set only when there is something to show.
  box->SetDisplayOption(option);
  history->ShowEntries(format, *control, first, count);
}

void TComClrHist::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  if (THistoryLink* history = HistoryOf(engine)) history->ClearHistories();
}

void TComClrRead::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  if (THistoryLink* history = HistoryOf(engine)) history->ClearReadState();
}

void TComFormatHist::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  std::string templName;
  EvalStr(engine, Expr(0), templName);
  // An empty name finds nothing here (the scene would answer the front base).
  TQuboObject* templ = scene != nullptr && !templName.empty() ? scene->FindObject(templName) : nullptr;
  std::string format;
  EvalStr(engine, Expr(1), format);
  // The format is set even when no template object is found; templ is then null.
  if (THistoryLink* history = HistoryOf(engine)) history->SetFormat(format, templ);
}

void TComMediaPlay::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;
  std::string name;
  EvalStr(engine, Expr(0), name);
  // For a TPlaybackOwner, Restart plays again from the beginning through StartPlayback.
  if (auto* media = LinkOf<TMediaLink>(scene->FindObject(name))) media->Restart();
}

void TComMenuClose::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  last_ = {};
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;
  std::string name;
  EvalStr(engine, Expr(0), name);
  TQuboObject* o = scene->FindObject(name);
  if (o == nullptr) return;
  // last_ records any object found by name, whether or not it is a menu; it is cleared on every
  // run.
  last_ = o->Handle();
  if (auto* menu = LinkOf<TMenuLink>(o)) menu->CloseMenu();
}

void TComPropMotion::Execute(TCallMan& engine, TPageRef&, int32_t& pc) {
  ++pc;
  TQuboBaseList* scene = SceneOf(engine);
  if (scene == nullptr) return;
  // The object is created before any field is checked, so it exists even when the motion link is
  // missing or the property id fails.
  TQuboObject* object = scene->CreateKind(LT_PROPMOTION);
  auto* motion = LinkOf<TPropMotionLink>(object);
  std::string text;
  if (EvalStr(engine, Expr(0), text) && !text.empty() && object != nullptr) object->SetName(text);
  text.clear();
  if (EvalStr(engine, Expr(1), text) && !text.empty() && motion != nullptr) motion->SetMotionTarget(text);
  int32_t id = 0;
  // A property id that cannot be evaluated raises an error, after the object has been made and
  // perhaps named.
  if (!EvalInt(engine, Expr(2), id)) throw QuboError(kMsgBadPropSpec);
  if (motion == nullptr) return;
  motion->SetMotionProp(id);
  // Each remaining field is applied only when its expression evaluates; n is reused for duration
  // and curve.
  if (const TCustomParam* v = Eval(engine, Expr(3))) motion->SetMotionValue(v->AsFloat());
  int32_t n = 0;
  if (EvalInt(engine, Expr(4), n)) motion->SetMotionDuration(n);
  if (EvalInt(engine, Expr(5), n)) motion->SetMotionCurve(n);
  bool paused = false;
  if (EvalBool(engine, Expr(6), paused)) motion->SetMotionPaused(paused);
}

std::unique_ptr<TCommand> MakeLinkedCommand(TComList* list, uint8_t code) {
  switch (code) {
    case cmdTextIns: return std::make_unique<TComTextIns>(list);
    case cmdMovieStop: return std::make_unique<TComMovieStop>(list);
    case cmdTextClr: return std::make_unique<TComTextClr>(list);
    case cmdCallHist: return std::make_unique<TComCallHist>(list);
    case cmdClrHist: return std::make_unique<TComClrHist>(list);
    case cmdClrRead: return std::make_unique<TComClrRead>(list);
    case cmdFormatHist: return std::make_unique<TComFormatHist>(list);
    case cmdMediaPlay: return std::make_unique<TComMediaPlay>(list);
    case cmdMenuClose: return std::make_unique<TComMenuClose>(list);
    case cmdPropMotion: return std::make_unique<TComPropMotion>(list);
    // Codes that are not link commands answer null.
    default: return nullptr;
  }
}

}  // namespace qubo
