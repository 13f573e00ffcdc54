#include "host/gamehost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "components/edit.h"
#include "components/historylink.h"
#include "components/kinds.h"
#include "components/mesbox.h"
#include "components/scenecommands.h"
#include "data/dbfuncs.h"
#include "data/dbs.h"
#include "data/mescache.h"
#include "data/meshistory.h"
#include "host/gameservices.h"
#include "host/hostsettings.h"
#include "host/inputscript.h"
#include "host/looppacer.h"
#include "host/savedata.h"
#include "host/scriptbridge.h"
#include "host/toolbar.h"
#include "media/mediaman.h"
#include "platform/fluidmidi.h"
#include "platform/frames.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "render/dibx.h"
#include "render/pixelstore.h"
#include "render/screenmanager.h"
#include "render/wipe.h"
#include "scene/baselist.h"
#include "scene/propreader.h"
#include "scene/readlist.h"
#include "script/callman.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "script/project.h"
#include "script/sysfuncman.h"
#include "script/sysvars.h"
#include "storage/vrfiles.h"
#include "support/encoding.h"
#include "support/errors.h"
#include "support/recordsync.h"
#include "support/sjis.h"
#include "text/fontpixels.h"
#include "text/packfonts.h"

namespace qubo::host {
namespace {

// 情報
const char kInfoCaption[] = "\x8f\xee\x95\xf1";
// エラー
const char kErrorCaption[] = "\x83\x47\x83\x89\x81\x5b";

constexpr int32_t kVkReturn = 0x0D, kVkF1 = 0x70, kVkF12 = 0x7B;

// A value for people: strings in quotes, arrays as [a, b, ...] (at most 20 elements shown).
std::string ValueText(const TCustomParam& v) {
  auto one = [&](int32_t i) {
    const std::string s = v.GetStrAt(i);
    return v.ParamType() == PT_STR ? "\"" + s + "\"" : s;
  };
  if (v.DimCount() <= 1 && v.Count() == 1) return one(0);
  std::string out = "[";
  const int32_t n = v.Count();
  for (int32_t i = 0; i < n && i < 20; ++i) out += (i > 0 ? ", " : "") + one(i);
  if (n > 20) out += ", ...";
  return out + "]";
}

void PrintVars(std::FILE* out, const TParamCollection& vars) {
  for (int i = vars.SystemCount(); i < vars.Count(); ++i) {
    const TParamCollectionItem* v = vars.Var(i);
    if (v == nullptr || v->Name().empty()) continue;
    std::fprintf(out, "%s = %s\n", Cp932ToUtf8(v->Name()).c_str(), Cp932ToUtf8(ValueText(v->Value())).c_str());
  }
}

// The transcript file: "TICK KIND REST" lines in UTF-8, line breaks of the rest as "\n".
class FileTranscript : public platform::RunTranscript {
 public:
  FileTranscript(std::FILE* file, bool owned, const int64_t& tick) : file_(file), owned_(owned), tick_(tick) {}
  ~FileTranscript() override {
    if (owned_) std::fclose(file_);
    else std::fflush(file_);
  }
  void Write(std::string_view kind, std::string_view rest) override {
    std::string text = Cp932ToUtf8(std::string(rest));
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        escaped += "\\n";
      } else if (text[i] == '\n') {
        escaped += "\\n";
      } else {
        escaped += text[i];
      }
    }
    std::fprintf(file_, "%lld %.*s%s%s\n", static_cast<long long>(tick_), static_cast<int>(kind.size()), kind.data(),
                 escaped.empty() ? "" : " ", escaped.c_str());
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
  bool owned_;
  const int64_t& tick_;
};

void TranscriptAlert(platform::RunTranscript* transcript, const std::string& caption, const std::string& text) {
  if (transcript != nullptr) transcript->Write("alert", caption + ": " + text);
}

// Every system message box passes here: a transcript line, then the window's box, or in a
// headless run a line on the terminal and the answer of a box closed without a choice.
class HostDialogs : public platform::Dialogs {
 public:
  HostDialogs(platform::Dialogs& inner, bool terminal, std::FILE*& out) : inner_(inner), terminal_(terminal), out_(out) {}
  // Where each box is written as an "alert" line (null: nowhere); set while the run has one.
  platform::RunTranscript* transcript = nullptr;
  platform::MsgButton ShowMessage(const platform::MessageBoxRequest& r) override {
    TranscriptAlert(transcript, r.caption, r.text);
    if (!terminal_) return inner_.ShowMessage(r);
    std::fprintf(out_, "[%s] %s\n", Cp932ToUtf8(r.caption).c_str(), Cp932ToUtf8(r.text).c_str());
    std::fflush(out_);
    // A game that keeps asking (a disc that never comes) is stopped here.
    if (++shown_ > 1000) {
      std::fprintf(stderr, "quboplayer: too many message boxes, stopping\n");
      std::exit(1);
    }
    // The headless platform answers: scripted answers first, then as RunGame sets it up, as
    // if closed without a choice.
    return inner_.ShowMessage(r);
  }
  std::optional<std::string> SelectPath(const platform::FileDialogRequest& r) override {
    if (terminal_) return std::nullopt;
    return inner_.SelectPath(r);
  }

 private:
  platform::Dialogs& inner_;
  bool terminal_;
  std::FILE*& out_;
  int shown_ = 0;
};

// The platform the game sees: the host's dialogs in front of the given platform's.
class HostPlatform : public platform::Platform {
 public:
  HostPlatform(platform::Platform& base, platform::Dialogs& dialogs) : base_(base), dialogs_(dialogs) {}
  platform::Clock& GetClock() override { return base_.GetClock(); }
  platform::Dialogs& GetDialogs() override { return dialogs_; }
  platform::Shell& GetShell() override { return base_.GetShell(); }
  platform::Display& GetDisplay() override { return base_.GetDisplay(); }
  platform::Input& GetInput() override { return base_.GetInput(); }
  platform::FontSource& GetFonts() override { return base_.GetFonts(); }
  platform::GlyphService& GetGlyphs() override { return base_.GetGlyphs(); }
  platform::AudioDevice& GetAudio() override { return base_.GetAudio(); }

 private:
  platform::Platform& base_;
  platform::Dialogs& dialogs_;
};

bool EndsWithQb(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 2) return false;
  in.seekg(size - 2);
  char tail[2] = {};
  in.read(tail, 2);
  return in.gcount() == 2 && tail[0] == 'q' && tail[1] == 'b';
}

// The script bridge with the display answered from the screen manager and switched by the
// host.
class HostBridge : public TScriptBridge {
 public:
  TScreenManager* screen = nullptr;          // null: a game without a screen
  std::function<void(bool)> setFullScreen;  // the host's display switch
  std::function<void()> applyDisplayMode;   // the host's switch to the default mode
  TMediaManagers* media = nullptr;          // null before the media start and after shutdown
  TQuboSaveData* saves = nullptr;           // null: a run without a project

  // A script's "save:" file goes into the save file at once.
  bool StoreSaveEntry(const std::string& name, const std::vector<uint8_t>& bytes) override {
    if (saves == nullptr || project == nullptr) return false;
    return saves->StoreEntry(*project, name, bytes);
  }

  bool FullScreen() override { return screen != nullptr && screen->FullScreen(); }
  void SetFullScreen(bool on) override {
    if (setFullScreen) setFullScreen(on);
  }
  std::vector<platform::DisplayMode> DisplayModes() override {
    return screen != nullptr ? screen->DisplayModes() : std::vector<platform::DisplayMode>{};
  }
  int32_t DisplayModeIndex() override { return screen != nullptr ? screen->DefaultMode() : -1; }
  // The sound-on switch enables and disables every sound manager with the scene's flag.
  void SetSoundOn(bool on) override {
    TScriptBridge::SetSoundOn(on);
    if (media != nullptr) media->SetEnabled(on);
  }
  void SetDisplayModeIndex(int32_t index) override {
    if (screen == nullptr || !screen->SetDefaultMode(index)) return;
    if (applyDisplayMode) applyDisplayMode();
  }
};

class TGameHost;

class HostEngineHost : public TEngineHost {
 public:
  HostEngineHost(TGameHost& host) : host_(host) {}
  bool HasPage(const std::string& name) override;
  std::vector<uint8_t> ReadPage(const std::string& name) override;
  uint32_t GameClock() override;
  int32_t FrameElapsed() override;
  bool ObjectExists(const std::string& name) override;
  std::string ObjectName(TObjectHandle h) override;
  TObjectHandle FindObjectHandle(const std::string& name) override;
  TTimerList* Events() override;
  void ResetWorld() override;
  void ShowWarning(const std::string& caption, const std::string& text) override;
  void ReportFailure(const TFailureReport& r) override;
  void RequestClose() override;
  void RequestSave(int32_t slot, const std::string& caption, const std::string& page, int32_t pos) override;
  void RequestLoad(int32_t slot) override;
  TQuboBaseList* Scene() override;

 private:
  TGameHost& host_;
};

class TGameHost {
 public:
  TGameHost(const THostOptions& o, platform::Platform& platform, platform::HeadlessPlatform* headless)
      : o_(o),
        base_(platform),
        headless_(headless),
        dialogs_(platform.GetDialogs(), headless != nullptr, info_),
        platform_(platform, dialogs_),
        engineHost_(*this) {}

  int Run();

  // The game's single instances.
  TGameServices game;
  TLoopPacer pacer;
  bool terminated = false;
  bool abnormal = false;
  HostPlatform& Platform() { return platform_; }
  bool Windowed() const { return headless_ == nullptr; }
  std::FILE* Info() { return info_; }
  platform::RunTranscript* Transcript() const;

 private:
  bool OpenOutputs();
  // The screen a game asks for (0: none).
  struct TScreenSize {
    int32_t width = 640, height = 480, fullWidth = 0, fullHeight = 0;
  };
  int Start();
  bool OpenGameData(const std::string& gamePath);
  void MakeScript();
  std::unique_ptr<TCallMan> MakeEngine();
  bool MakeProject(const std::string& gamePath, TScreenSize& size);
  bool OpenWindow(TScreenSize size);
  // The shutdown's steps, in the order they run.
  bool EndProject();
  void EndScript();
  void CloseWindow();
  void RegisterGameData();
  void RegisterPixelFonts();
  void StartMedia();
  void StopMedia();
  void StartWaveFile();
  void RunTick();
  void WriteTickTimes();
  void Present();
  void HandleEvent(const platform::InputEvent& e);
  std::vector<TScriptedInput> scripted_;  // a window's scripted input, by tick time
  size_t nextScripted_ = 0;
  void SetFullScreen(bool on);
  struct TMidiHold {
    TMidiItem* item = nullptr;  // the tune that played, when one did
    int32_t position = 0;
    bool closed = false;
  };
  TMidiHold CloseMidi();
  void ReopenMidi(const TMidiHold& hold);
  void ApplyDisplayMode();
  void ShowToolbar(bool on);
  void ConfirmClose();
  void AfterTickOutputs();
  void WriteScreenshot(const std::string& path);
  void SaveScreenshotKey();
  void Fatal(const std::string& text);
  std::unique_ptr<TQuboSaveData> MakeSaveData();

  const THostOptions& o_;
  platform::Platform& base_;
  platform::HeadlessPlatform* headless_;
  std::FILE* info_ = stdout;
  HostDialogs dialogs_;
  HostPlatform platform_;
  HostEngineHost engineHost_;

  HostBridge bridge_;
  bool waveStarted_ = false;  // the --audio-out file records from the first tick
  std::unique_ptr<platform::InstanceLock> instance_;
  TGameIni ini_;

  int64_t tick_ = 0;  // ticks run (the transcript's tick: the one running)
  int64_t maxTicks_ = -1;
  std::vector<int64_t> tickMicros_;  // for o_.tickTimesFile
  uint32_t updateCount_ = 0;
  int32_t skipDraw_ = 0;
  bool active_ = true;
  bool paused_ = false;
  bool switching_ = false;
  bool closeRequested_ = false;
  std::string title_;
  bool windowOpen_ = false;
  TToolbarOverlay toolbar_;
  std::vector<TRect> presentRects_;

  std::unique_ptr<FileTranscript> transcript_;
  std::FILE* hashes_ = nullptr;
  size_t framesSeen_ = 0;
  std::vector<TScreenshotRequest> shots_;  // pending, in tick order
};

platform::RunTranscript* TGameHost::Transcript() const { return transcript_.get(); }

bool HostEngineHost::HasPage(const std::string& name) {
  return host_.game.project ? host_.game.project->HasFile(name) : host_.game.files.Exists(name);
}
std::vector<uint8_t> HostEngineHost::ReadPage(const std::string& name) {
  TKoMemoryStream s;
  host_.game.files.Read(s, name);
  return std::move(s.Bytes());
}
uint32_t HostEngineHost::GameClock() { return host_.pacer.GameClock(); }
int32_t HostEngineHost::FrameElapsed() { return host_.pacer.FrameElapsed(); }
bool HostEngineHost::ObjectExists(const std::string& name) {
  return !name.empty() && host_.game.scene.FindObject(name) != nullptr;
}
std::string HostEngineHost::ObjectName(TObjectHandle h) {
  const TQuboObject* o = host_.game.scene.Resolve(h);
  return o != nullptr ? o->Name() : std::string();
}
TObjectHandle HostEngineHost::FindObjectHandle(const std::string& name) {
  const TQuboObject* o = name.empty() ? nullptr : host_.game.scene.FindObject(name);
  return o != nullptr ? o->Handle() : TObjectHandle{};
}
TTimerList* HostEngineHost::Events() { return &host_.game.scene.Events(); }
TQuboBaseList* HostEngineHost::Scene() { return &host_.game.scene; }
void HostEngineHost::ResetWorld() {
  host_.game.scene.Reset();
  host_.game.tables.DropGameTables();
  if (host_.game.histories) host_.game.histories->Reset();
}
void HostEngineHost::ShowWarning(const std::string& caption, const std::string& text) {
  platform::MessageBoxRequest r;
  r.caption = caption;
  r.text = text;
  r.icon = platform::MsgIcon::Warning;
  host_.Platform().GetDialogs().ShowMessage(r);
}
void HostEngineHost::ReportFailure(const TFailureReport& r) {
  const std::string text = r.page + "(" + std::to_string(r.line) + "): " + r.message;
  std::fprintf(host_.Info(), "error: %s\n", Cp932ToUtf8(text).c_str());
  std::fflush(host_.Info());
  if (host_.Windowed()) {
    platform::MessageBoxRequest box;
    box.caption = kErrorCaption;
    box.text = text;
    box.icon = platform::MsgIcon::Error;
    host_.Platform().GetDialogs().ShowMessage(box);
  } else {
    TranscriptAlert(host_.Transcript(), kErrorCaption, text);
  }
}
void HostEngineHost::RequestClose() { host_.terminated = true; }
void HostEngineHost::RequestSave(int32_t slot, const std::string& caption, const std::string& page, int32_t pos) {
  if (host_.game.project) host_.game.project->RequestSave(slot, caption, page, pos);
}
void HostEngineHost::RequestLoad(int32_t slot) {
  if (host_.game.project) host_.game.project->RequestLoad(slot);
}

platform::FrameView SurfaceView(TDIBX* s) {
  if (s == nullptr || s->IsEmpty()) return {};
  const TDIBSurface& st = s->Storage();
  return {reinterpret_cast<const uint32_t*>(st.TopRow()), st.Width(), st.Height(), st.Pitch()};
}

bool TGameHost::OpenOutputs() {
  if (o_.transcriptFile == "-") {
    info_ = stderr;
    transcript_ = std::make_unique<FileTranscript>(stdout, false, tick_);
  } else if (!o_.transcriptFile.empty()) {
    std::FILE* f = std::fopen(o_.transcriptFile.c_str(), "wb");
    if (f == nullptr) {
      std::fprintf(stderr, "quboplayer: cannot write the transcript %s\n", o_.transcriptFile.c_str());
      return false;
    }
    transcript_ = std::make_unique<FileTranscript>(f, true, tick_);
  }
  if (!o_.frameHashesFile.empty()) {
    hashes_ = std::fopen(o_.frameHashesFile.c_str(), "wb");
    if (hashes_ == nullptr) {
      std::fprintf(stderr, "quboplayer: cannot write the frame hashes %s\n", o_.frameHashesFile.c_str());
      return false;
    }
  }
  if (!o_.inputFile.empty()) {
    std::ifstream in(o_.inputFile, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "quboplayer: cannot read the input %s\n", o_.inputFile.c_str());
      return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TInputScript script = ParseInputScript(text);
    if (!script.error.empty()) {
      std::fprintf(stderr, "quboplayer: %s: %s\n", o_.inputFile.c_str(), script.error.c_str());
      return false;
    }
    // Tick t sees what the clock has reached at its start: t ticks of the virtual clock. In a
    // window the events are handed in at those times of the real clock, beside the user's own.
    const uint64_t frame = static_cast<uint64_t>(o_.frameMs > 0 ? o_.frameMs : 16);
    if (headless_ != nullptr) {
      for (const TScriptedInput& e : script.events) headless_->QueueEvent(e.event, static_cast<uint64_t>(e.tick) * frame);
    } else {
      scripted_ = script.events;
    }
  }
  if (!o_.audioOutFile.empty()) {
    if (headless_ == nullptr) {
      std::fprintf(stderr, "quboplayer: --audio-out needs --headless\n");
      return false;
    }
    // Made now to report an unwritable path before the game starts; it records from the
    // first tick (StartWaveFile).
    if (!headless_->GetAudio().WriteWaveFile(o_.audioOutFile)) {
      std::fprintf(stderr, "quboplayer: cannot write the sound %s\n", o_.audioOutFile.c_str());
      return false;
    }
  }
  shots_ = o_.screenshots;
  std::stable_sort(shots_.begin(), shots_.end(),
                   [](const TScreenshotRequest& a, const TScreenshotRequest& b) { return a.tick < b.tick; });
  return true;
}

void TGameHost::RegisterGameData() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string first = o_.games.empty() ? std::string(".") : o_.games.front();
  std::string base = first;
  if (!fs::is_directory(first, ec)) {
    base = fs::path(first).parent_path().string();
    if (base.empty()) base = ".";
  }
  game.files.SetBaseFolder(base);
  for (const std::string& g : o_.games) {
    if (fs::is_directory(g, ec)) {
      const fs::path dat = fs::path(g) / "game.dat";
      if (fs::is_regular_file(dat, ec)) game.files.AddArchiveFile(dat.string());
    } else if (fs::is_regular_file(g, ec)) {
      std::string name = fs::path(g).filename().string();
      for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (name == "game.dat" || EndsWithQb(g)) game.files.AddArchiveFile(g);
    }
  }
}

void TGameHost::RegisterPixelFonts() {
  // Every ".qft" member of the archives, then the ".qft" files directly in the base folder.
  // The folder is only read: nothing in it is changed.
  auto isQft = [](std::string_view n) { return n.size() >= 4 && sjis::EqualsNoCase(n.substr(n.size() - 4), ".qft"); };
  auto offer = [&](const std::string& name) {
    try {
      game.pixelFonts->LoadGameFont(game.files, name);
    } catch (const QuboError& e) {
      std::fprintf(stderr, "quboplayer: %s: %s\n", Cp932ToUtf8(name).c_str(), Cp932ToUtf8(e.what()).c_str());
    }
  };
  for (int i = 0; i < game.files.Count(); ++i) {
    const TVrFileCollection* c = game.files.Collection(i);
    if (c == nullptr) continue;
    for (int j = 0; j < c->FileCount(); ++j) {
      const TVrFile* f = c->File(j);
      if (f != nullptr && isQft(f->Name())) offer(f->Name());
    }
  }
  std::error_code ec;
  const std::string& base = game.files.BaseFolder();
  if (base.empty()) return;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    const std::string name = Utf8ToCp932Lossy(it->path().filename().string());
    if (isQft(name)) offer(name);
  }
}

void TGameHost::StartMedia() {
  // The platform's sound device (one without sound answers no stream), none when muted.
  platform::AudioDevice* device = o_.mute ? nullptr : &platform_.GetAudio();
  // MIDI through the synthesizer when a SoundFont loads. A headless run makes one only when
  // its sound is recorded or a SoundFont is named: nobody hears it otherwise.
  const bool wantSynth = !o_.mute && (headless_ == nullptr || !o_.audioOutFile.empty() || !o_.soundFont.empty());
  if (wantSynth) {
    try {
      game.synth = platform::FluidMidiOut::Create(o_.soundFont);
    } catch (const std::exception&) {
      game.synth.reset();
    }
    if (!game.synth && !o_.soundFont.empty())
      std::fprintf(stderr, "quboplayer: the SoundFont %s cannot be loaded; MIDI music stays silent\n",
                   o_.soundFont.c_str());
  }
  TMediaManagers::Options mo;
  mo.device = device;
  mo.midiOut = game.synth.get();
  mo.midiAudio = game.synth.get();
  mo.vfs = &game.files;
  mo.useLibrary = ini_.directSound;
  mo.soundDelayMs = NormaliseDelayTime(ini_.delayTime);
  mo.deterministic = headless_ != nullptr;
  game.media = std::make_unique<TMediaManagers>(platform_.GetClock(), mo);
  bridge_.media = game.media.get();
  game.scene.Services().media = game.media.get();
}

void TGameHost::StopMedia() {
  // The managers go before the synthesizer they play through; the device is the platform's.
  bridge_.media = nullptr;
  game.scene.Services().media = nullptr;
  game.media.reset();
  game.synth.reset();
}

void TGameHost::StartWaveFile() {
  waveStarted_ = true;
  if (o_.audioOutFile.empty() || headless_ == nullptr) return;
  // Opened again, so that the file holds the time of the ticks run and nothing before them.
  if (!headless_->GetAudio().WriteWaveFile(o_.audioOutFile))
    std::fprintf(stderr, "quboplayer: cannot write the sound %s\n", o_.audioOutFile.c_str());
}

// The saved games: the scene, the engine, the variables and the tables of this host; a failed
// save is shown and the game goes on, a load that fails half-way ends it.
std::unique_ptr<TQuboSaveData> TGameHost::MakeSaveData() {
  TSaveDataParts parts;
  parts.scene = &game.scene;
  parts.vars = game.vars.get();
  parts.tables = &game.tables;
  parts.context = &game.context;
  parts.engine = [this] { return game.engine; };
  parts.saveHistory = [this](RecordWriter& w) { game.histories->SaveToStream(w.Stream()); };
  parts.loadHistory = [this](RecordReader& r, int32_t version, bool scratch) {
    // The scratch pass checks the record: the histories are not changed.
    TRecordSync s(r, version, scratch ? TRecordSync::Direction::Check : TRecordSync::Direction::Read);
    game.histories->SyncGameRecord(s);
  };
  parts.setOldHistoryFormat = [this](const std::array<int32_t, 6>& settings) {
    game.histories->SetDefaultFormatSettings(settings);
  };
  parts.saveReadList = [this](RecordWriter& w) { game.readList->SaveToStream(w); };
  parts.loadReadList = [this](RecordReader& r, int32_t version) { game.readList->LoadFromStream(r, version); };
  // Message boxes lay their text out again once every object they may refer to exists.
  parts.afterLoad = [](TQuboBaseList& loaded) {
    for (TQuboObject* o : loaded.Registry().Objects()) {
      if (o->GetKind() != LT_MES) continue;
      if (auto* box = dynamic_cast<TQuboMes*>(o)) box->RestoreAfterLoad();
    }
  };
  parts.show = [this](const std::string& caption, const std::string& text, bool warning) {
    platform::MessageBoxRequest r;
    r.caption = caption;
    r.text = text;
    r.icon = warning ? platform::MsgIcon::Warning : platform::MsgIcon::Information;
    platform_.GetDialogs().ShowMessage(r);
  };
  parts.abnormalEnd = [this] { terminated = abnormal = true; };
  return std::make_unique<TQuboSaveData>(std::move(parts));
}

void TGameHost::Fatal(const std::string& text) {
  terminated = true;
  abnormal = true;
  platform::MessageBoxRequest r;
  r.caption = kInfoCaption;
  r.text = text;
  r.icon = platform::MsgIcon::Information;
  platform_.GetDialogs().ShowMessage(r);
}

// Start-up, in four steps, each making what the later ones and the frame loop use: 1 when
// the game cannot start (its message was shown), 0 when another player runs it, -1 to run.
int TGameHost::Start() {
  const std::string gamePath = o_.games.empty() ? std::string() : o_.games.front();
  if (!headless_ && o_.singleInstance) {
    instance_ = base_.GetShell().AcquireInstance(InstanceName(gamePath));
    if (!instance_) return 0;  // another player runs this game: end silently
  }
  if (!OpenGameData(gamePath)) return 1;
  MakeScript();
  TScreenSize size;
  if (!MakeProject(gamePath, size)) return 1;
  RegisterPixelFonts();
  if (!OpenWindow(size)) return 1;
  return -1;
}

// The game's archives and folder, and its settings file.
bool TGameHost::OpenGameData(const std::string& gamePath) {
  try {
    RegisterGameData();
  } catch (const QuboError& e) {
    Fatal(e.what());
    return false;
  }
  ini_ = LoadGameIni(game.files.BaseFolder());
  if (o_.startPage.empty() && !game.files.Exists("qubo.qpb")) {
    // The project's alert follows; this says it in the user's terms.
    std::fprintf(stderr, "%s: %s holds no game (qubo.qpb, game.dat or a program with an appended archive)\n",
                 o_.programName.c_str(), (gamePath.empty() ? game.files.BaseFolder() : gamePath).c_str());
  }
  return true;
}

// The variable table, the functions and the expression context, and the scene's services.
void TGameHost::MakeScript() {
  // The game's variable table holds the system variables.
  game.vars = std::make_unique<TParamCollection>(&AddSystemVars);
  game.vars->SetSystemHost(&bridge_);
  game.context.vars = game.vars.get();
  game.tableFunctions = std::make_unique<TDBFunctions>(&game.tables, &game.files);
  game.functions = std::make_unique<TSysFuncMan>(*game.vars, game.tableFunctions.get(), &bridge_);
  game.functions->SetContext(&game.context);
  game.context.functions = game.functions.get();
  game.functions->SetRandomSeed(o_.randomSeed ? *o_.randomSeed : platform::MakeSystemClock()->RandomSeed());
  game.propertyReader = std::make_unique<TScenePropertyReader>(game.scene);
  game.context.properties = game.propertyReader.get();
  bridge_.platform = &platform_;
  bridge_.files = &game.files;
  bridge_.tickCount = [this] { return pacer.GameClock(); };
  bridge_.updateCount = [this] { return updateCount_; };
  bridge_.scene = &game.scene;
  bridge_.setFullScreen = [this](bool on) { SetFullScreen(on); };
  bridge_.applyDisplayMode = [this] { ApplyDisplayMode(); };
  game.pixelFonts = std::make_unique<TPixelFontManager>();

  game.scene.Services().histories = game.histories;
  game.scene.Services().readList = game.readList;
  // What the variables of message texts show and menus write @SelStr and @SelIndex in: the
  // game's own variables.
  game.scene.Services().exprContext = &game.context;
  game.scene.Services().files = &game.files;
  game.scene.Services().clock = &bridge_;
  game.histories->SetExprContext(&game.context);
  game.historyLink = std::make_unique<TSceneHistoryLink>(game.scene);
}

// The running engine, made by the project or for the start page: it makes the scene
// commands of its pages, and message boxes and histories read their texts through it.
std::unique_ptr<TCallMan> TGameHost::MakeEngine() {
  // The commands that create and change components reach the scene through the engine host.
  auto e = std::make_unique<TCallMan>(engineHost_, game.context, &SceneCommands());
  e->Stack().SetVars(game.vars.get());
  if (o_.trace) {
    std::FILE* out = info_;
    e->SetTraceSink([out](std::string_view line) { std::fprintf(out, "%s\n", Cp932ToUtf8(std::string(line)).c_str()); });
  }
  game.engine = e.get();
  bridge_.engine = game.engine;
  game.mesPages = std::make_unique<TEngineMesPageSource>(*e);
  game.scene.Services().mesPages = game.mesPages.get();
  game.histories->SetPageSource(game.mesPages.get());
  return e;
}

// The project (its file, the start page, the saved games), or the engine of a start page;
// size: the screen the project asks for.
bool TGameHost::MakeProject(const std::string& gamePath, TScreenSize& size) {
  if (o_.startPage.empty()) {
    TProjectHost ph;
    ph.dialogs = &platform_.GetDialogs();
    ph.files = &game.files;
    ph.vars = game.vars.get();
    ph.args = {gamePath.empty() ? game.files.BaseFolder() : gamePath};
    ph.programFolder = game.files.BaseFolder();
    ph.makeEngine = [this](TProject&) -> std::unique_ptr<TProjectEngine> { return MakeEngine(); };
    ph.abnormalEnd = [this] { return abnormal || (game.engine != nullptr && game.engine->AbnormalEnd()); };
    ph.setTerminated = [this](bool on) { terminated = on; };
    ph.requestClose = [this] { closeRequested_ = true; };
    game.saves = MakeSaveData();
    bridge_.saves = game.saves.get();
    ph.saveData = game.saves.get();
    ph.setTitle = [this](const std::string& title) {
      title_ = title;
      if (windowOpen_) base_.GetDisplay().SetTitle(title);
    };
    game.project = std::make_unique<TProject>(std::move(ph));
    if (!o_.saveDir.empty()) game.project->SetSaveDir(o_.saveDir);
    bridge_.project = game.project.get();
    game.tableFunctions->fileAvailable = [this](std::string_view name) { return game.project->HasFile(std::string(name)); };
    if (game.project->Create() != TProject::StartResult::Started) {
      abnormal = true;
      return false;
    }
    // Images are read like every game file: through the project, which may ask for a disc.
    game.scene.SetBrixFileSource(
        [this](const std::string& file, std::vector<uint8_t>& bytes) {
          if (!engineHost_.HasPage(file)) return false;
          try {
            bytes = engineHost_.ReadPage(file);
          } catch (const QuboError&) {
            return false;
          }
          return true;
        },
        TBrixReadSettings{game.project->File().identification, {}});
    size.width = game.project->File().screenWidth;
    size.height = game.project->File().screenHeight;
    size.fullWidth = game.project->File().fullScreenWidth;
    size.fullHeight = game.project->File().fullScreenHeight;
  } else {
    game.ownEngine = MakeEngine();
    game.engine->Start(o_.startPage);
  }
  return true;
}

// The deferred initialisation: the window, the screen, the sound and the glyphs.
bool TGameHost::OpenWindow(TScreenSize size) {
  int32_t& width = size.width;
  int32_t& height = size.height;
  try {
    CheckScreenSize(width, height);
    if (width > 0 && height > 0) {
      game.scene.SetWidth(width);
      game.scene.SetHeight(height);
    }
    platform::Display& display = base_.GetDisplay();
    platform::WindowOptions wo;
    wo.title = title_.empty() ? std::string("QuboPlayer") : title_;
    wo.clientWidth = width > 0 ? width : 640;
    wo.clientHeight = height > 0 ? height : 480;
    if (!display.OpenWindow(wo)) throw QuboError("QuboPlayer: the window cannot be opened");
    windowOpen_ = true;
    if (width > 0 && height > 0) {
      TScreenOptions so;
      so.scale = o_.scale;
      so.exclusive = o_.exclusive;
      game.screen = std::make_unique<TScreenManager>(display, width, height, size.fullWidth, size.fullHeight, so);
      bridge_.screen = game.screen.get();
    }
    StartMedia();
    game.glyphs = std::make_unique<TFontPixelManager>(&platform_.GetGlyphs(), game.pixelFonts.get());
    game.histories->SetTextServices(game.glyphs.get(), nullptr);
    game.scene.Services().glyphs = game.glyphs.get();
    game.scene.Services().input = &platform_.GetInput();
    if (ini_.defaultOnly) game.glyphs->KeepStandardFonts();
    if (o_.fullScreen) SetFullScreen(true);
  } catch (const std::exception& e) {
    Fatal(e.what());
    return false;
  }
  return true;
}

// The project's end (exit page, status save) and the engine; false when it failed (told on
// standard error).
bool TGameHost::EndProject() {
  bool ok = true;
  try {
    if (game.project) game.project->Destroy();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quboplayer: %s\n", Cp932ToUtf8(e.what()).c_str());
    ok = false;
  }
  game.project.reset();
  game.scene.Services().mesPages = nullptr;
  game.histories->SetPageSource(nullptr);
  game.mesPages.reset();
  game.ownEngine.reset();
  game.engine = nullptr;
  return ok;
}

// What MakeScript and OpenWindow linked into the scene's services and the histories.
void TGameHost::EndScript() {
  game.historyLink.reset();
  game.context.properties = nullptr;
  game.histories->SetTextServices(nullptr, nullptr);
  game.histories->SetExprContext(nullptr);
  game.scene.Services().glyphs = nullptr;
  game.scene.Services().input = nullptr;
  game.scene.Services().clock = nullptr;
  game.scene.Services().files = nullptr;
}

// The glyphs, the screen and the sound.
void TGameHost::CloseWindow() {
  game.glyphs.reset();
  game.screen.reset();
  StopMedia();
}

void TGameHost::ShowToolbar(bool on) {
  if (on == toolbar_.Visible() || !game.screen) return;
  toolbar_.SetVisible(on);
  // Hidden, what it covered is the game's again; shown, it is drawn with the next frame.
  game.scene.FrontBase()->InvalidateRect(toolbar_.Strip(game.scene.Width()));
}

void TGameHost::ConfirmClose() {
  // No tick runs while the question is open.
  const bool was = terminated;
  terminated = true;
  const std::string title = game.project ? game.project->Title() : std::string("QuboPlayer");
  platform::MessageBoxRequest r;
  r.caption = title;
  // 「%s」を終了しますか？
  r.text = base_.GetShell().IsJapaneseLanguage()
               ? "\x81\x75" + title + "\x81\x76\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48"
               : "Do you want to exit " + title + "?";
  r.buttons = platform::MsgButtons::YesNo;
  r.icon = platform::MsgIcon::Question;
  const platform::MsgButton answer = platform_.GetDialogs().ShowMessage(r);
  terminated = was;
  if (answer == platform::MsgButton::Yes) closeRequested_ = true;
}

// The MIDI device is closed across a display switch: the tune that plays is stopped and
// remembered with its position.
TGameHost::TMidiHold TGameHost::CloseMidi() {
  TMidiHold hold;
  if (!game.media) return hold;
  TMidiManager& midi = game.media->Midi();
  if (!midi.Sequencer().IsOpen()) return hold;
  TMidiItem* current = midi.Current();
  if (current != nullptr && current->IsPlaying()) {
    hold.item = current;
    hold.position = current->GetPosition();
  }
  midi.CloseDevice();
  hold.closed = true;
  return hold;
}

// Opens the device closed by CloseMidi again, resets it to General MIDI and plays the
// remembered tune on from where it stopped.
void TGameHost::ReopenMidi(const TMidiHold& hold) {
  if (!game.media || !hold.closed) return;
  TMidiManager& midi = game.media->Midi();
  midi.Sequencer().Open(midi.Port() - 1);
  midi.Sequencer().GMReset();
  if (hold.item != nullptr && midi.Current() == hold.item) {
    hold.item->SetPosition(hold.position);
    hold.item->SetVol(hold.item->GetVol());
  }
}

void TGameHost::SetFullScreen(bool on) {
  if (!game.screen || switching_ || on == game.screen->FullScreen()) return;
  if (on && game.screen->DefaultMode() < 0) return;
  if (on) ShowToolbar(false);
  switching_ = true;
  const TMidiHold midi = CloseMidi();
  game.scene.ReleaseDevice();
  if (game.media) game.media->Video().Suspend();
  game.screen->ReleaseAll();
  try {
    game.screen->SetMode(on ? game.screen->DefaultMode() : -1);
  } catch (const std::exception&) {
    terminated = abnormal = closeRequested_ = true;
    switching_ = false;
    return;
  }
  ReopenMidi(midi);
  game.scene.RestoreDevice();
  if (game.media) game.media->Video().Resume();
  switching_ = false;
}

void TGameHost::ApplyDisplayMode() {
  if (!game.screen || switching_ || !game.screen->FullScreen()) return;
  const int32_t want = game.screen->DefaultMode();
  if (want < 0 || want == game.screen->ModeIndex()) return;
  switching_ = true;
  game.scene.ReleaseDevice();
  if (game.media) game.media->Video().Suspend();
  game.screen->ReleaseAll();
  try {
    game.screen->SetMode(want);
  } catch (const std::exception&) {
    terminated = abnormal = closeRequested_ = true;
    switching_ = false;
    return;
  }
  game.scene.RestoreDevice();
  if (game.media) game.media->Video().Resume();
  switching_ = false;
}

void TGameHost::HandleEvent(const platform::InputEvent& e) {
  using platform::EventType;
  const bool pauses = game.project == nullptr || game.project->File().pauseWhenInactive != 0;
  switch (e.type) {
    case EventType::Quit:
      closeRequested_ = true;
      return;
    case EventType::Activate:
      active_ = true;
      if (pauses) {
        if (paused_ && game.media) game.media->ResumeAll();
        paused_ = false;
      }
      return;
    case EventType::Deactivate:
      if (pauses) {
        if (!paused_ && game.media) game.media->PauseAll();
        paused_ = true;
        active_ = false;
        game.scene.Keys().Reset();
      }
      return;
    case EventType::Expose:
      if (game.screen) game.screen->PresentWhole();
      return;
    case EventType::Clipboard:
      platform_.GetInput().SetClipboardText(e.text);
      return;
    case EventType::KeyDown:
      // The system's auto-repeat is not a press: the scene repeats held keys itself; only a
      // text field holding the keyboard takes the system's repeats.
      if (e.repeat) {
        if (active_) game.scene.HandleInput(e);
        return;
      }
      if (e.vk == kVkReturn && (e.mods & platform::kModAlt) != 0) {
        SetFullScreen(!(game.screen && game.screen->FullScreen()));
        return;
      }
      if (e.vk == kVkF12) {
        SaveScreenshotKey();
        return;
      }
      if (e.vk == kVkF1) {
        if (!(game.screen && game.screen->FullScreen())) ShowToolbar(!toolbar_.Visible());
        return;
      }
      if (!active_) return;
      break;
    case EventType::MouseMove:
      // In full screen the toolbar shows while the pointer touches the top edge.
      if (game.screen && game.screen->FullScreen()) {
        if (e.y <= 0) ShowToolbar(true);
        else if (e.y >= TToolbarOverlay::kHeight) ShowToolbar(false);
      }
      break;
    case EventType::MouseDown:
      if (!active_) return;
      if (e.button == platform::MouseButton::Left) {
        const TToolbarOverlay::Button b = toolbar_.HitTest(e.x, e.y);
        if (b == TToolbarOverlay::Button::Close) {
          ConfirmClose();
          return;
        }
        if (b == TToolbarOverlay::Button::Switch) {
          SetFullScreen(!(game.screen && game.screen->FullScreen()));
          return;
        }
      }
      break;
    default:
      break;
  }
  game.scene.HandleInput(e);
}

void TGameHost::Present() {
  if (!game.screen) {
    game.scene.ClearDirty();
    return;
  }
  TDIBX* surface = game.screen->ScreenSurface();
  if (surface == nullptr) return;
  game.scene.Paint(*surface);
  // Edit and memo fields lie over the composed screen, like windows of their own.
  PaintTextFields(game.scene, *surface);
  TRect transition{};
  if (const TCustomWipe* w = game.scene.Transition()) {
    transition = w->ChangedRect;
    if (transition.IsEmpty()) transition = TRect{0, 0, surface->Width(), surface->Height()};
  }
  if (toolbar_.Visible()) {
    toolbar_.Draw(*surface, game.glyphs.get());
    presentRects_ = game.scene.FrontBase()->Dirty().Rects();
    presentRects_.push_back(toolbar_.Strip(surface->Width()));
    game.screen->Present(presentRects_, transition, 100);
  } else {
    game.screen->Present(game.scene.FrontBase()->Dirty().Rects(), transition, 100);
  }
  game.scene.ClearDirty();
}

void TGameHost::WriteTickTimes() {
  if (o_.tickTimesFile.empty()) return;
  std::FILE* f = std::fopen(o_.tickTimesFile.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "quboplayer: cannot write the tick times %s\n", o_.tickTimesFile.c_str());
    return;
  }
  for (const int64_t us : tickMicros_) std::fprintf(f, "%lld\n", static_cast<long long>(us));
  std::fclose(f);
}

void TGameHost::RunTick() {
  if (game.project == nullptr && game.engine == nullptr) return;
  if (terminated || switching_) return;
  DeleteTemporaryFiles();
  game.scene.DispatchInput(pacer.FrameElapsed());
  if (game.project) game.project->Run();
  else game.engine->Run();
  if (terminated || game.engine == nullptr || game.engine->Terminated()) return;
  if (game.media) game.media->Tick();
  game.scene.Tick();
  ++updateCount_;
  if (game.project) {
    const int32_t save = game.project->SaveRequest(), load = game.project->LoadRequest();
    const bool loaded = game.project->AfterTick();
    platform::RunTranscript* t = transcript_.get();
    if (loaded) {
      skipDraw_ = 1;
      if (t) t->Write("load", std::to_string(load));
    }
    if (save >= 0 && game.project->SaveRequest() < 0 && t) t->Write("save", std::to_string(save));
  }
  if (skipDraw_ > 0) {
    --skipDraw_;
    return;
  }
  Present();
  if (game.media) game.media->UpdateVideo();
}

void TGameHost::WriteScreenshot(const std::string& path) {
  platform::FrameView v = headless_ ? headless_->Shown() : platform::FrameView{};
  if (!platform::IsValidFrame(v) && game.screen) v = SurfaceView(game.screen->ScreenSurface());
  if (!platform::IsValidFrame(v) || !platform::WriteFramePng(v, path))
    std::fprintf(stderr, "quboplayer: no screenshot written to %s\n", path.c_str());
}

void TGameHost::SaveScreenshotKey() {
  if (!game.screen) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = game.project ? fs::path(game.project->SavePath()).parent_path() : fs::path(game.files.BaseFolder());
  if (folder.empty()) folder = ".";
  fs::create_directories(folder, ec);
  const platform::LocalDateTime t = base_.GetClock().Now();
  char name[64];
  std::snprintf(name, sizeof name, "screenshot-%04d%02d%02d-%02d%02d%02d-%03d.png", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  const std::string path = (folder / name).string();
  if (platform::WriteFramePng(SurfaceView(game.screen->ScreenSurface()), path)) std::fprintf(info_, "screenshot: %s\n", path.c_str());
}

void TGameHost::AfterTickOutputs() {
  if (!headless_) return;
  const auto& frames = headless_->Frames();
  for (; framesSeen_ < frames.size(); ++framesSeen_) {
    if (hashes_) std::fprintf(hashes_, "%lld %016llx\n", static_cast<long long>(tick_),
                              static_cast<unsigned long long>(frames[framesSeen_].hash));
  }
  while (!shots_.empty() && shots_.front().tick <= tick_) {
    WriteScreenshot(shots_.front().file);
    shots_.erase(shots_.begin());
  }
}

int TGameHost::Run() {
  maxTicks_ = o_.maxTicks >= 0 ? o_.maxTicks : (headless_ ? 100000 : -1);
  if (!OpenOutputs()) return 2;
  dialogs_.transcript = transcript_.get();
  game.scene.Services().transcript = transcript_.get();
  const int started = Start();
  TEndReason why = TEndReason::Error;
  if (started == 0 && !game.project && !game.engine) {
    // Another player runs this game.
    dialogs_.transcript = nullptr;
    game.scene.Services().transcript = nullptr;
    return 0;
  }
  if (started < 0) {
    const bool virtualClock = headless_ != nullptr && !o_.realClock;
    std::unique_ptr<platform::Clock> realClock = virtualClock || !headless_ ? nullptr : platform::MakeSystemClock();
    platform::Clock& clock = realClock ? *realClock : base_.GetClock();
    const int32_t frame = o_.frameMs > 0 ? o_.frameMs : 16;
    // The virtual clock is paced like the real one, so a pause shows in the game clock.
    pacer.Start(clock.Milliseconds());
    const uint64_t scriptStartMs = clock.Milliseconds();
    int64_t pausedSteps = 0;
    for (;;) {
      if (!virtualClock) clock.Sleep(pacer.WaitMs());
      if (headless_) {
        headless_->AdvanceClock(static_cast<uint64_t>(frame));
        if (!waveStarted_) StartWaveFile();
      }
      platform::InputEvent ev;
      while (platform_.GetInput().Poll(ev)) HandleEvent(ev);
      // A window's scripted input comes when the real clock has run as long as the virtual
      // clock of a headless run would have at that tick (the game clock is the real one
      // here), and acts as the user at the window would, focused or not.
      if (nextScripted_ < scripted_.size()) {
        const int64_t ranMs = static_cast<int64_t>(clock.Milliseconds()) - static_cast<int64_t>(scriptStartMs);
        for (; nextScripted_ < scripted_.size() && scripted_[nextScripted_].tick * frame <= ranMs; ++nextScripted_) {
          active_ = true;
          HandleEvent(scripted_[nextScripted_].event);
        }
      }
      if (closeRequested_ && !terminated) {
        why = TEndReason::Closed;
        break;
      }
      if (terminated || game.engine == nullptr || game.engine->Terminated()) {
        why = abnormal ? TEndReason::Error : TEndReason::Terminated;
        break;
      }
      if (headless_ && game.engine->Idle()) {
        why = TEndReason::ScriptEnded;
        break;
      }
      // Paused steps of the virtual clock count towards the limit, so a run never waits
      // forever for an activation.
      if (maxTicks_ >= 0 && tick_ + (virtualClock ? pausedSteps : 0) >= maxTicks_) {
        why = TEndReason::TickLimit;
        break;
      }
      if (paused_) {
        ++pausedSteps;
        continue;
      }
      ++tick_;
      pacer.Wake(clock.Milliseconds());
      const auto tickStart = std::chrono::steady_clock::now();
      try {
        RunTick();
      } catch (const std::exception& e) {
        // Whatever escapes a tick ends the game visibly instead of freezing it.
        Fatal(e.what());
      }
      if (!o_.tickTimesFile.empty())
        tickMicros_.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - tickStart)
                                  .count());
      if (game.screen) game.screen->MeasureTick(clock.Milliseconds());
      AfterTickOutputs();
    }
  }
  if (game.engine != nullptr && game.engine->AbnormalEnd()) abnormal = true;
  if (abnormal) why = TEndReason::Error;
  int code = why == TEndReason::Error ? 1 : 0;
  if (o_.printVars && game.vars) PrintVars(info_, *game.vars);
  WriteTickTimes();
  if (o_.statusLine && headless_) {
    const char* text = why == TEndReason::Error         ? "the game failed"
                       : why == TEndReason::Terminated  ? "the game terminated"
                       : why == TEndReason::ScriptEnded ? "the script ended"
                       : why == TEndReason::TickLimit   ? "the tick limit was reached"
                                                        : "the window was closed";
    std::fprintf(info_, "stopped after %lld ticks: %s\n", static_cast<long long>(tick_), text);
    std::fflush(info_);
  }
  // Screenshots asked for ticks the run did not reach show its last frame.
  while (!shots_.empty()) {
    WriteScreenshot(shots_.front().file);
    shots_.erase(shots_.begin());
  }
  // Shutdown: the project first (its exit page and status save still run with the window and
  // the sound), then what the script step linked, then the window.
  terminated = true;
  if (!EndProject()) code = 1;
  EndScript();
  CloseWindow();
  if (headless_ && !o_.audioOutFile.empty()) {
    if (!waveStarted_) StartWaveFile();
    headless_->GetAudio().FinishWaveFile();
  }
  if (hashes_) std::fclose(hashes_);
  hashes_ = nullptr;
  if (transcript_) transcript_->Write("end", EndReasonName(why));
  dialogs_.transcript = nullptr;
  game.scene.Services().transcript = nullptr;
  transcript_.reset();
  return code;
}

}  // namespace

const char* EndReasonName(TEndReason r) {
  switch (r) {
    case TEndReason::Terminated: return "terminate";
    case TEndReason::ScriptEnded: return "script-end";
    case TEndReason::TickLimit: return "tick-limit";
    case TEndReason::Closed: return "closed";
    case TEndReason::Error: return "error";
  }
  return "error";
}

int RunGameOn(const THostOptions& options, platform::Platform& platform, platform::HeadlessPlatform* headless) {
  auto host = std::make_unique<TGameHost>(options, platform, headless);
  return host->Run();
}

int RunGame(const THostOptions& options) {
  // Before any display: a game path that names nothing is an unusable argument.
  if (const std::string* missing = FirstMissingGamePath(options.games)) {
    std::fprintf(stderr, "%s: %s: no such file or folder\n", options.programName.c_str(), missing->c_str());
    return 2;
  }
  if (options.headless) {
    platform::HeadlessOptions ho;
    ho.hashFrames = true;
    ho.unansweredMessageEscapes = true;
    ho.presentWidth = options.presentWidth;
    ho.presentHeight = options.presentHeight;
    auto p = platform::MakeHeadlessPlatform(std::move(ho));
    return RunGameOn(options, *p, p.get());
  }
  std::unique_ptr<platform::Platform> p;
  try {
    p = platform::MakeRealPlatform();
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "quboplayer: no display can be opened (%s).\n"
                 "Run the game without a window with --headless.\n",
                 e.what());
    return 3;
  }
  return RunGameOn(options, *p, nullptr);
}

}  // namespace qubo::host
