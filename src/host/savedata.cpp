#include "host/savedata.h"

#include <cstring>
#include <filesystem>
#include <limits>

#include "components/kinds.h"
#include "data/dbs.h"
#include "host/savefile.h"
#include "scene/baselist.h"
#include "script/callman.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "script/sysvars.h"
#include "storage/vrfiles.h"
#include "support/encoding.h"
#include "support/errors.h"
#include "support/record.h"
#include "support/sjis.h"

namespace qubo::host {

const char* const kMsgSaveUnusable =
    "\x82\xb1\x82\xcc\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xcd\x8e\x67\x97\x70\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb9\x82\xf1";
const char* const kMsgSaveUnusableQuit =
    "\x82\xb1\x82\xcc\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xcd\x8e\x67\x97\x70\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb9\x82\xf1\r\n\x8f\x49\x97\xb9\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";
const char* const kMsgSaveFailed =
    "\x83\x5a\x81\x5b\x83\x75\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";

namespace {

// "セーブデータが壊れていたため、名前を変えて残しました："
const char kMsgSaveFileRenamed[] =
    "\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xbd\x82\xbd"
    "\x82\xdf\x81\x41\x96\xbc\x91\x4f\x82\xf0\x95\xcf\x82\xa6\x82\xc4\x8e\x63\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x46";
// "セーブデータなしで始めます。"
const char kMsgStartFresh[] =
    "\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xc8\x82\xb5\x82\xc5\x8e\x6e\x82\xdf\x82\xdc\x82\xb7\x81\x42";
// "セーブデータが壊れていますが、名前を変えられませんでした："
const char kMsgSaveFileNotRenamed[] =
    "\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7"
    "\x82\xaa\x81\x41\x96\xbc\x91\x4f\x82\xf0\x95\xcf\x82\xa6\x82\xe7\x82\xea\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
    "\x82\xbd\x81\x46";
// "このファイルには書き込まずに、セーブデータなしで始めます。今回のセーブは残りません。"
const char kMsgStartFreshElsewhere[] =
    "\x82\xb1\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc9\x82\xcd\x8f\x91\x82\xab\x8d\x9e\x82\xdc\x82\xb8"
    "\x82\xc9\x81\x41\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xc8\x82\xb5\x82\xc5\x8e\x6e\x82\xdf\x82\xdc"
    "\x82\xb7\x81\x42\x8d\xa1\x89\xf1\x82\xcc\x83\x5a\x81\x5b\x83\x75\x82\xcd\x8e\x63\x82\xe8\x82\xdc\x82\xb9\x82\xf1"
    "\x81\x42";

const char kCaptionInfo[] = "\x8f\xee\x95\xf1";     // 情報
const char kCaptionWarning[] = "\x8c\x78\x8d\x90";  // 警告
constexpr char kStatusPrefix[] = "Status";

// Reads pages through the game's engine host and finds senders in a scratch scene. A page
// too old to run, or any failure reported, makes the record unusable.
class ScratchEngineHost : public TEngineHost {
 public:
  ScratchEngineHost(TEngineHost* live, TQuboBaseList& scene) : live_(live), scene_(scene) {}
  bool HasPage(const std::string& name) override { return live_ ? live_->HasPage(name) : TEngineHost::HasPage(name); }
  std::vector<uint8_t> ReadPage(const std::string& name) override {
    return live_ ? live_->ReadPage(name) : TEngineHost::ReadPage(name);
  }
  bool ObjectExists(const std::string& name) override { return !name.empty() && scene_.FindObject(name) != nullptr; }
  std::string ObjectName(TObjectHandle h) override {
    const TQuboObject* o = scene_.Resolve(h);
    return o != nullptr ? o->Name() : std::string();
  }
  TObjectHandle FindObjectHandle(const std::string& name) override {
    const TQuboObject* o = name.empty() ? nullptr : scene_.FindObject(name);
    return o != nullptr ? o->Handle() : TObjectHandle{};
  }
  TTimerList* Events() override { return &scene_.Events(); }
  TQuboBaseList* Scene() override { return &scene_; }
  void ShowWarning(const std::string&, const std::string& text) override { failure_ = text; }
  void ReportFailure(const TFailureReport& r) override { failure_ = r.message; }
  void RequestClose() override { failure_ = "close requested"; }
  const std::string& Failure() const { return failure_; }

 private:
  TEngineHost* live_;
  TQuboBaseList& scene_;
  std::string failure_;
};

// The record of an engine that runs nothing.
void WriteIdleEngine(TStream& s) {
  RecordWriter w(s);
  w.String({});
  w.I32(0);
  w.U8(0);
  w.U8(0);
  w.I32(0);
  w.String({});
  w.I32(0);
  TStack().Save(s, [](TObjectHandle) { return std::string(); });
  w.I32(0);
  w.I32(2);
}

bool FolderExists(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() || std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::string SlotMemberName(int32_t slot) { return kGameSaveMemberPrefix + std::to_string(slot); }

int32_t SlotOfMemberName(const std::string& name) {
  const std::string_view prefix = kGameSaveMemberPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return -2;
  const std::string_view digits = std::string_view(name).substr(prefix.size());
  if (digits.empty()) return -1;
  int64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<int32_t>::max()) return -1;
  }
  return static_cast<int32_t>(v);
}

// What a record is read into: the game's own objects, or scratch ones.
struct TQuboSaveData::TTargets {
  TQuboBaseList& scene;
  TCallMan* engine;
  TParamCollection& vars;
  TDBManager& tables;
  bool scratch;
};

void TQuboSaveData::Show(const std::string& caption, const std::string& text, bool warning) {
  if (parts_.show) parts_.show(caption, text, warning);
}

// ---- Writing

std::vector<uint8_t> TQuboSaveData::GameRecord(const std::string& caption, const std::string& afterLoadPage,
                                               int32_t afterLoadPosition) {
  if (parts_.scene == nullptr || parts_.vars == nullptr) throw QuboError("no game to save");
  TKoMemoryStream s;
  RecordWriter w(s);
  w.I32(kSaveVersion);
  w.String(caption);
  w.String(afterLoadPage);
  w.I32(afterLoadPosition);
  parts_.scene->SaveToStream(w);
  if (parts_.saveHistory) parts_.saveHistory(w);
  TCallMan* engine = parts_.engine ? parts_.engine() : nullptr;
  if (engine != nullptr)
    engine->Save(s);
  else
    WriteIdleEngine(s);
  parts_.vars->SaveGameVars(s);
  if (parts_.tables != nullptr) {
    parts_.tables->SaveTables(s, false);
  } else {
    TDBManager().SaveTables(s, false);
  }
  return std::move(s.Bytes());
}

std::vector<uint8_t> TQuboSaveData::StatusRecord() {
  if (parts_.vars == nullptr || parts_.scene == nullptr || parts_.tables == nullptr || !parts_.saveReadList) return {};
  TKoMemoryStream s;
  s.WriteBuffer(kStatusPrefix, 6);
  const std::string version = std::to_string(kStatusVersion);
  s.WriteBuffer(version.data(), 3);
  parts_.vars->SaveStatusVars(s);
  RecordWriter w(s);
  parts_.saveReadList(w);
  w.U8(parts_.scene->Dither() ? 1 : 0);
  parts_.tables->SaveTables(s, true);
  return std::move(s.Bytes());
}

bool TQuboSaveData::StatusWritable(TProject& project) {
  if (project.File().writeStatus != 1) return false;
  try {
    return FolderExists(project.SavePath());
  } catch (const std::exception&) {
    return false;  // no save folder can be made: nothing to write into
  }
}

bool TQuboSaveData::WriteArchive(TProject& project, TSaveArchive& archive) {
  std::string error;
  try {
    if (archive.WriteTo(Ops(), project.SavePath(), error)) return true;
  } catch (const std::exception& e) {
    // The player's own message (code page 932): no save folder can be made.
    lastError_ = e.what();
    Show(kCaptionInfo, std::string(kMsgSaveFailed) + "\r\n" + e.what(), false);
    return false;
  }
  lastError_ = error;
  Show(kCaptionInfo, std::string(kMsgSaveFailed) + "\r\n" + Utf8ToCp932Lossy(error), false);
  return false;
}

void TQuboSaveData::SaveGame(TProject& project, int32_t slot, const std::string& caption,
                             const std::string& afterLoadPage, int32_t afterLoadPosition) {
  lastError_.clear();
  if (caption.empty()) return;
  TSaveArchive archive;
  std::vector<uint8_t> record, status;
  try {
    if (slot < 0) throw QuboError("slot " + std::to_string(slot) + " is not a save slot");
    record = GameRecord(caption, afterLoadPage, afterLoadPosition);
    if (StatusWritable(project)) status = StatusRecord();
    // A save file that cannot be read is not written over: the games in it stay.
    archive = TSaveArchive::Open(project.SavePath());
  } catch (const std::exception& e) {
    lastError_ = e.what();
    Show(kCaptionInfo, std::string(kMsgSaveFailed) + "\r\n" + e.what(), false);
    return;
  }
  archive.Put(SlotMemberName(slot), record);
  // The status record goes with the game in the same write.
  if (!status.empty()) archive.Put(kStatusMemberName, status);
  if (!WriteArchive(project, archive)) return;
  project.SetSaveCaption(slot, caption);
}

void TQuboSaveData::SaveStatus(TProject& project) {
  lastError_.clear();
  if (!StatusWritable(project)) return;
  TSaveArchive archive;
  std::vector<uint8_t> status;
  try {
    status = StatusRecord();
    if (status.empty()) return;
    archive = TSaveArchive::Open(project.SavePath());
  } catch (const std::exception& e) {
    lastError_ = e.what();
    Show(kCaptionInfo, std::string(kMsgSaveFailed) + "\r\n" + e.what(), false);
    return;
  }
  archive.Put(kStatusMemberName, status);
  WriteArchive(project, archive);
}

bool TQuboSaveData::StoreEntry(TProject& project, const std::string& name, const std::vector<uint8_t>& bytes) {
  lastError_.clear();
  TSaveArchive archive;
  try {
    archive = TSaveArchive::Open(project.SavePath());
  } catch (const std::exception& e) {
    lastError_ = e.what();
    Show(kCaptionInfo, std::string(kMsgSaveFailed) + "\r\n" + e.what(), false);
    return false;
  }
  archive.Put(name, bytes);
  return WriteArchive(project, archive);
}

// ---- Reading

void TQuboSaveData::LoadStatus(TProject&, TStream& stream, int32_t version) {
  if (parts_.vars != nullptr) parts_.vars->LoadStatusVars(stream);
  // The fields after the read list can only be found by reading it.
  if (!parts_.loadReadList) return;
  RecordReader r(stream);
  parts_.loadReadList(r, version);
  if (version > 100) {
    const bool dither = r.U8() != 0;
    if (parts_.scene != nullptr) parts_.scene->SetDither(dither);
  }
  if (version >= 103 && parts_.tables != nullptr) parts_.tables->LoadTables(stream, true);
}

void TQuboSaveData::ReadGameRecord(TKoMemoryStream& record, TTargets& t) {
  record.SetPosition(0);
  RecordReader header(record);
  const int32_t version = header.I32();
  if (version < kOldestSaveVersion || version > kSaveVersion)
    throw FormatError("saved game version " + std::to_string(version) + " cannot be read");
  header.String();  // the caption
  const std::string afterLoadPage = header.String();
  const int32_t afterLoadPosition = header.I32();
  TKoMemoryStream& s = record;
  RecordReader r(s);
  t.scene.LoadFromStream(r, version);
  if (parts_.loadHistory) parts_.loadHistory(r, version, t.scratch);
  if (t.engine != nullptr) {
    t.engine->Load(s, version);
    if (!afterLoadPage.empty()) {
      TKoMemoryStream state;
      t.engine->Save(state);
      TKoMemoryStream patched(EngineRecordWithAfterLoadPage(state.Bytes(), afterLoadPage, afterLoadPosition));
      t.engine->Load(patched, kSaveVersion);
    }
  } else {
    // Without an engine the record is walked over all the same.
    TCallMan::CheckRecord(r, version);
  }
  // The scratch pass checks the variables without building a table of them.
  const TGameVarsExtras extras =
      t.scratch ? TParamCollection::CheckGameVars(s, version) : t.vars.LoadGameVars(s, version);
  if (version >= 123) {
    if (t.scratch) {
      TDBManager::CheckTables(record, false);
    } else {
      t.tables.LoadTables(record, false);
    }
  }
  if (!t.scratch && extras.hasHistoryFormat && parts_.setOldHistoryFormat)
    parts_.setOldHistoryFormat(extras.historyFormat);
  if (!t.scratch && parts_.afterLoad) parts_.afterLoad(t.scene);
}

void TQuboSaveData::CheckGameRecord(const std::vector<uint8_t>& record) {
  TKoMemoryStream s(record);
  CheckRecordStream(s);
}

void TQuboSaveData::CheckRecordStream(TKoMemoryStream& record) {
  TQuboBaseList* live = parts_.scene;
  TQuboBaseList scene(nullptr, live ? live->Width() : 640, live ? live->Height() : 480, false);
  if (live != nullptr) scene.Services() = live->Services();
  // The record's components are read into objects of their classes whatever the live scene makes.
  if (!scene.Services().kinds) InstallComponentKinds(scene);
  // The scratch scene draws nothing, plays nothing, decodes no image and records no message.
  scene.Services().media = nullptr;
  scene.Services().histories.reset();
  scene.Services().readList.reset();
  scene.Services().historyLink = nullptr;
  scene.Services().filmFactory = nullptr;
  scene.Services().fileSource = [](const std::string&, std::vector<uint8_t>&) { return false; };
  TParamCollection vars(&AddSystemVars);
  if (parts_.vars != nullptr) vars.SetSystemHost(parts_.vars->SystemHost());
  TDBManager tables;
  TCallMan* liveEngine = parts_.engine ? parts_.engine() : nullptr;
  ScratchEngineHost host(liveEngine ? &liveEngine->Host() : nullptr, scene);
  TExprContext context = parts_.context ? *parts_.context : TExprContext{};
  context.vars = &vars;
  scene.Services().exprContext = &context;
  TCallMan engine(host, context, liveEngine ? liveEngine->Commands() : nullptr);
  engine.Stack().SetVars(&vars);
  TTargets t{scene, liveEngine ? &engine : nullptr, vars, tables, true};
  ReadGameRecord(record, t);
  if (!host.Failure().empty()) throw QuboError(host.Failure());
}

void TQuboSaveData::LoadGame(TProject& project, int32_t slot) {
  lastError_.clear();
  if (parts_.scene == nullptr || parts_.vars == nullptr) return;
  // Both passes read the member where it was read into.
  TKoMemoryStream record;
  try {
    TSaveArchive archive = TSaveArchive::Open(project.SavePath());
    const int i = archive.Find(SlotMemberName(slot));
    if (i < 0) return;
    archive.Read(i, record);
    CheckRecordStream(record);
  } catch (const std::exception& e) {
    // Nothing of the running game was touched: it goes on.
    lastError_ = e.what();
    Show(kCaptionWarning, kMsgSaveUnusable, true);
    return;
  }
  TDBManager noTables;
  TTargets t{*parts_.scene, parts_.engine ? parts_.engine() : nullptr, *parts_.vars,
             parts_.tables ? *parts_.tables : noTables, false};
  try {
    ReadGameRecord(record, t);
  } catch (const std::exception& e) {
    // The record read whole into scratch objects, yet failed in the game's own: the game is
    // half replaced and cannot go on.
    lastError_ = e.what();
    if (parts_.abnormalEnd) parts_.abnormalEnd();
    Show(kCaptionWarning, kMsgSaveUnusableQuit, true);
  }
}

void TQuboSaveData::BuildSaveList(TProject& project) {
  project.ClearSavedGames();
  TSaveArchive archive;
  try {
    archive = TSaveArchive::Open(project.SavePath());
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return;
  }
  for (int i = 0; i < archive.Count(); ++i) {
    const int32_t slot = SlotOfMemberName(archive.Name(i));
    if (slot < 0) continue;
    try {
      TKoMemoryStream member;
      archive.Read(i, member);
      RecordReader r(member);
      r.I32();
      const std::string caption = r.String();
      project.SetSaveCaption(slot, caption);
    } catch (const std::exception& e) {
      // A damaged member is left out of the list; the others stay usable.
      lastError_ = e.what();
    }
  }
}

// ---- A save file that cannot be read at start-up

TSetAsideSaveFile SetAsideSaveFileIfDamaged(const std::string& path, platform::SaveFileOps& ops) {
  namespace fs = std::filesystem;
  TSetAsideSaveFile r;
  r.path = path;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return r;
  try {
    // The reader the project opens it with, so that what passes here opens there.
    TVrFileCollection probe;
    probe.OpenFile(path, true);
    return r;
  } catch (const FormatError&) {
    // Not an archive, or one whose index is damaged or cut short.
  } catch (const std::exception&) {
    return r;  // not read at all (no permission, a failing disk): not known to be damaged
  }
  for (int n = 0; n < 1000; ++n) {
    const std::string to = path + ".damaged" + (n == 0 ? std::string() : "." + std::to_string(n));
    // A name in use, whatever it is, is the user's: never renamed over.
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) continue;
    if (const int err = ops.Rename(path, to)) {
      r.outcome = TSetAsideSaveFile::Outcome::Kept;
      r.error = std::strerror(err);
      return r;
    }
    r.outcome = TSetAsideSaveFile::Outcome::Renamed;
    r.keptAs = to;
    return r;
  }
  r.outcome = TSetAsideSaveFile::Outcome::Kept;
  r.error = "no free name beside it";
  return r;
}

TQuboSaveData::~TQuboSaveData() {
  if (freshSaveDir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(freshSaveDir_, ec);
}

void TQuboSaveData::BeforeSaveFileOpened(TProject& project) { SetAsideDamagedSaveFile(project, project.SaveDir()); }

TSetAsideSaveFile TQuboSaveData::SetAsideDamagedSaveFile(TProject& project, const std::string& saveDir) {
  namespace fs = std::filesystem;
  // The save file the project will open (TProject::SavePath), resolved here before the
  // project keeps its path, so that a file which stays can still be stepped around.
  const TProjectHost& host = project.Host();
  SavePathRequest request;
  request.titleCp932 = project.Title();
  request.projectBytes = project.FileBytes();
  request.saveDirOverride = saveDir;
  request.gameFolder = !host.args.empty() && !sjis::EqualsNoCase(host.args.front(), "/config") ? host.args.front()
                                                                                              : host.programFolder;
  std::string path;
  try {
    path = ResolveSavePath(request, host.env);
  } catch (const std::exception&) {
    return {};  // no save folder: the project says so when it asks for it
  }
  TSetAsideSaveFile r = SetAsideSaveFileIfDamaged(path, Ops());
  std::error_code ec;
  if (r.outcome == TSetAsideSaveFile::Outcome::Renamed) {
    // A save.dat lying beside the game is copied into a missing save file: the file just set
    // aside may be that copy. An empty save file starts fresh as well and keeps it out.
    if (!request.gameFolder.empty() && fs::is_regular_file(fs::path(request.gameFolder) / "save.dat", ec))
      platform::CreateEmptyFileIfMissing(path);
    Show(kCaptionInfo, std::string(kMsgSaveFileRenamed) + "\r\n" + Utf8ToCp932Lossy(r.keptAs) + "\r\n" + kMsgStartFresh,
         false);
  } else if (r.outcome == TSetAsideSaveFile::Outcome::Kept) {
    // The project would open the file again: this run saves into a folder of its own.
    const std::string folder = platform::MakePrivateTempFolder("quboplayer-save-");
    if (!folder.empty()) {
      freshSaveDir_ = folder;
      // Kept empty, so that no save.dat beside the game is copied in either.
      platform::CreateEmptyFileIfMissing((fs::path(folder) / "save.dat").string());
      project.SetSaveDir(folder);
    }
    lastError_ = r.error;
    Show(kCaptionInfo,
         std::string(kMsgSaveFileNotRenamed) + "\r\n" + Utf8ToCp932Lossy(path) + " (" + Utf8ToCp932Lossy(r.error) +
             ")\r\n" + kMsgStartFreshElsewhere,
         false);
  }
  return r;
}

// ---- The after-load page

std::vector<uint8_t> EngineRecordWithAfterLoadPage(const std::vector<uint8_t>& record, const std::string& page,
                                                   int32_t position) {
  TKoMemoryStream in(record);
  RecordReader r(in);
  const std::string current = r.String();
  const int32_t pc = r.I32();
  const uint8_t keepRunning = r.U8();
  const uint8_t entered = r.U8();
  const int32_t runState = r.I32();
  const std::string sender = r.String();
  std::vector<std::string> arguments;
  for (int32_t n = r.Count(4); n > 0; --n) arguments.push_back(r.String());
  // The scratch frame and the frames, kept as their bytes.
  const auto noSender = [](const std::string&) { return TObjectHandle{}; };
  TStack walker;
  const int64_t scratchStart = r.Position();
  walker.Load(in, noSender);
  const int64_t framesStart = r.Position();
  const int32_t frames = r.Count(4 + 4 + 1 + 1 + 4 + 4 + 4 + 4 + 1);
  const int64_t firstFrame = r.Position();
  for (int32_t i = 0; i < frames; ++i) walker.Load(in, noSender);
  const int64_t framesEnd = r.Position();
  const int32_t eventLevel = r.I32();
  const int64_t stateStart = r.Position();

  TKoMemoryStream out;
  RecordWriter w(out);
  w.String(page);
  w.I32(position > 0 ? position : pc);
  w.U8(keepRunning);
  w.U8(0);
  w.I32(runState);
  w.String(sender);  // a call keeps the sender
  w.I32(0);          // and starts without arguments
  out.WriteBuffer(record.data() + scratchStart, framesStart - scratchStart);
  if (!current.empty()) {
    w.I32(frames + 1);
    out.WriteBuffer(record.data() + firstFrame, framesEnd - firstFrame);
    TStack frame;
    frame.pageName = current;
    frame.returnCounter = pc;
    frame.entered = entered;
    frame.keepRunning = keepRunning;
    frame.arguments = std::move(arguments);
    if (!sender.empty()) frame.sender = TObjectHandle{1, 1};
    if (entered != 0 && stateStart < static_cast<int64_t>(record.size())) {
      frame.savedState =
          std::make_unique<TKoMemoryStream>(std::vector<uint8_t>(record.begin() + stateStart, record.end()));
    }
    frame.Save(out, [&](TObjectHandle) { return sender; });
  } else {
    w.I32(frames);
    out.WriteBuffer(record.data() + firstFrame, framesEnd - firstFrame);
  }
  w.I32(eventLevel);
  return std::move(out.Bytes());
}

}  // namespace qubo::host
