/*
 * A test sets public fields on the fake host, and the host answers every query from them. Calls
 * with side effects are logged in vectors the test reads afterwards: created components,
 * snapshots, bitmaps, dropped images, delete-on-exit paths, install names and save entries. The
 * host owns each component through a unique_ptr. Parent links are raw pointers between those
 * components. The Caller owns a variable table, a host and a function manager built over both.
 * Operands it makes stay alive until the Caller is destroyed, so their pointers can be passed to
 * any number of calls.
 */
#pragma once
// A script host for tests: scene components as plain records, the rest as fields the test
// sets and reads back, the platform through the headless back end. Plus a caller that runs
// one built-in function of a family with constants and variables as arguments.

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "script/paramcollection.h"
#include "script/paramvar.h"
#include "script/scripthost.h"
#include "script/sysfuncfamilies.h"
#include "script/sysfuncman.h"
#include "support/stream.h"

namespace qubo::testing {

class FakeComponent : public TScriptComponent {
 public:
  // The name and type are fixed here; Name() and TypeCode() only report them.
  FakeComponent(std::string name, int32_t type) : name_(std::move(name)), type_(type) {}
  std::string Name() const override { return name_; }
  int32_t TypeCode() const override { return type_; }
  bool IsBaseLayer() const override { return baseLayer; }
  bool InCabinet() const override { return inCabinet; }
  bool OnCurrentBase() const override { return onCurrentBase; }

  // Every entry accessor goes through Entry. A setter on an index the test never made writes into
  // the scratch slot and is lost: SetCheck(7, true) with no entry 7, then GetCheck(7), answers
  // false.
  bool GetCheck(int32_t i) override { return Entry(i).check; }
  void SetCheck(int32_t i, bool v) override { Entry(i).check = v; }
  bool GetEnabled(int32_t i) override { return Entry(i).enabled; }
  void SetEnabled(int32_t i, bool v) override { Entry(i).enabled = v; }
  bool GetVisible(int32_t i) override { return Entry(i).visible; }
  void SetVisible(int32_t i, bool v) override { Entry(i).visible = v; }
  bool GetSelected(int32_t i) override { return Entry(i).selected; }
  void SetSelected(int32_t i, bool v) override { Entry(i).selected = v; }
  int32_t GroupIndex(int32_t i) override { return Entry(i).group; }
  std::string ItemText(int32_t i) override { return Entry(i).text; }
  std::string MenuText() override { return menuText; }
  // Scans the entries in ascending index order and returns the first exact, case-sensitive text
  // match.
  int32_t FindEntry(std::string_view name) override {
    for (const auto& [i, e] : entries) {
      if (e.text == name) return i;
    }
    return -1;
  }
  // The client origin is (left, top). With left 10 and top 20, client (1, 2) maps to screen (11,
  // 22) and back again.
  TScriptPoint ClientToScreen(TScriptPoint p) override { return {p.x + left, p.y + top}; }
  TScriptPoint ScreenToClient(TScriptPoint p) override { return {p.x - left, p.y - top}; }
  bool ImeOpened() override { return ime; }
  // With imeWorks false, the request is dropped and ImeOpened keeps its old answer.
  void SetImeOpened(bool v) override {
    if (imeWorks) ime = v;
  }
  void GetProperty(int32_t id, TFuncResult& out) override {
    // An absent id leaves out untouched. Values are held as text, since SetProperty stores AsStr
    // of what it is given.
    if (auto it = props.find(id); it != props.end()) out.SetStr(it->second);
  }
  void SetProperty(int32_t id, const TCustomParam& v) override { props[id] = v.AsStr(); }

  struct EntryState {
    bool check = false, enabled = true, visible = true, selected = false;
    int32_t group = 0;
    std::string text;
  };
  // Entries exist where the test made them; others answer the defaults and keep nothing.
  EntryState& Entry(int32_t i) {
    if (auto it = entries.find(i); it != entries.end()) return it->second;
    // The scratch slot is reset on each miss, so a write through an earlier miss cannot show up as
    // a default later.
    scratch = EntryState{};
    return scratch;
  }

  std::map<int32_t, EntryState> entries;
  std::map<int32_t, std::string> props;
  std::string menuText;
  bool baseLayer = false, inCabinet = false, onCurrentBase = true;
  bool ime = false, imeWorks = true;
  int32_t left = 0, top = 0;
  // Set by Add. Components(parent) filters on it.
  FakeComponent* parent = nullptr;

 private:
  std::string name_;
  int32_t type_;
  // This is one slot shared by all missing indexes. The reference Entry returns for a miss is only
  // good until the next miss.
  EntryState scratch;
};

class FakeHost : public TScriptHost {
 public:
  // The headless platform lives as long as the host. Platform() hides it when withPlatform is
  // false, but Headless() still reaches it.
  explicit FakeHost(platform::HeadlessOptions options = {}) : platform_(platform::MakeHeadlessPlatform(options)) {}

  platform::HeadlessPlatform& Headless() { return *platform_; }
  platform::Platform* Platform() override { return withPlatform ? platform_.get() : nullptr; }
  TVrFileManager* Files() override { return files; }

  // ---- Call stack
  TCustomParam* ResultValue() override { return result.get(); }
  int32_t ArgCount() override { return static_cast<int32_t>(args.size()); }
  // at() throws std::out_of_range for an index outside args.
  std::string ArgText(int32_t i) override { return args.at(static_cast<size_t>(i)); }
  std::string Sender() override { return sender; }
  int32_t FrameCount() override { return frames; }

  // ---- Scene
  FakeComponent& Add(const std::string& name, int32_t type, FakeComponent* parent = nullptr) {
    // Names are not checked for duplicates here; FindComponent returns the earliest one added
    // under a name. The returned reference stays valid while the component remains in the vector.
    components.push_back(std::make_unique<FakeComponent>(name, type));
    components.back()->parent = parent;
    return *components.back();
  }
  TScriptComponent* FindComponent(std::string_view name) override {
    for (auto& c : components) {
      if (c->Name() == name) return c.get();
    }
    return nullptr;
  }
  std::vector<TScriptComponent*> Components(TScriptComponent* parent) override {
    std::vector<TScriptComponent*> out;
    // A null parent returns every component at every depth, not only the top-level ones.
    for (auto& c : components) {
      if (parent == nullptr || c->parent == parent) out.push_back(c.get());
    }
    return out;
  }
  bool CreateComponent(int32_t type, const std::string& name, TScriptComponent* parent) override {
    // The call is logged before it is validated, so refused calls appear in created too. The
    // parent is stored as its name, or as an empty string for null.
    created.push_back({type, name, parent ? parent->Name() : std::string()});
    if (type <= 0 || FindComponent(name)) return false;
    // The parent must be a FakeComponent of this host for the cast to hold.
    Add(name, type, static_cast<FakeComponent*>(parent));
    return true;
  }
  bool DeleteComponent(TScriptComponent* c) override {
    for (size_t i = 0; i < components.size(); ++i) {
      if (components[i].get() == c) {
        // Erasing the unique_ptr destroys the component. A pointer not owned here gives false.
        components.erase(components.begin() + static_cast<ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }
  std::string ActiveComponent() override { return active; }
  void SetActiveComponent(const std::string& name) override {
    // An unknown name is ignored and the active component stays as it was.
    if (FindComponent(name)) active = name;
  }
  bool SoundOn() override { return soundOn; }
  void SetSoundOn(bool v) override { soundOn = v; }

  // ---- Mouse and keys
  bool GetMouseFlag(MouseFlag f) override { return mouseFlags[static_cast<int>(f)]; }
  void SetMouseFlag(MouseFlag f, bool v) override { mouseFlags[static_cast<int>(f)] = v; }
  TScriptPoint MousePos() override { return mouse; }
  void MoveMouse(TScriptPoint p) override {
    mouse = p;
    ++mouseMoves;
  }
  // A key counts as down in state s only when the pair (s, k) is in keys.
  bool GetKey(KeyState s, int32_t k) override { return keys.count({static_cast<int>(s), k}) != 0; }

  // ---- Screen
  bool FullScreen() override { return fullScreen; }
  void SetFullScreen(bool v) override { fullScreen = v; }
  std::vector<platform::DisplayMode> DisplayModes() override { return modes; }
  int32_t DisplayModeIndex() override { return modeIndex; }
  void SetDisplayModeIndex(int32_t i) override { modeIndex = i; }
  bool WriteSnapshot(TStream& out, const TSnapshotRequest& r) override {
    // The request is logged even when screen is false. On success the stream gets "BRX WxH": a 320
    // by 200 request writes "BRX 320x200", which is 11 bytes.
    snapshots.push_back(r);
    if (!screen) return false;
    const std::string bytes = "BRX " + std::to_string(r.width) + "x" + std::to_string(r.height);
    out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return true;
  }
  bool WriteBitmap(const std::string& image, const std::string& path) override;

  // ---- Clocks, history, media, image cache, project
  uint32_t TickCount() override { return ticks; }
  uint32_t UpdateCount() override { return updates; }
  int32_t HistoryCount(const std::string& name) override {
    auto it = history.find(name);
    // -1 marks an unknown name, so it cannot be confused with a count of zero.
    return it == history.end() ? -1 : it->second.first;
  }
  int32_t HistoryMaxCount(const std::string& name) override {
    auto it = history.find(name);
    return it == history.end() ? -1 : it->second.second;
  }
  bool SetHistoryMaxCount(const std::string& name, int32_t n) override {
    auto it = history.find(name);
    // Only existing names are updated; no entry is created.
    if (it == history.end()) return false;
    it->second.second = n;
    return true;
  }
  std::vector<std::string> MidiPorts() override { return ports; }
  std::string MidiPort() override { return port; }
  void SetMidiPort(const std::string& p) override { port = p; }
  bool Dither() override { return dither; }
  void SetDither(bool v) override { dither = v; }
  void DropImage(const std::string& name) override { dropped.push_back(name); }
  std::vector<SaveCaption> SaveCaptions() override { return captions; }
  std::string SaveCaptionOf(int32_t slot) override {
    for (const auto& c : captions) {
      // The first caption with that slot wins; an empty string is returned when none matches.
      if (c.slot == slot) return c.caption;
    }
    return {};
  }
  std::string Title() override { return title; }
  int32_t ScreenWidth() override { return width; }
  int32_t ScreenHeight() override { return height; }
  void AddDeleteOnExit(const std::string& path) override { deleteOnExit.push_back(path); }
  bool AddInstallName(const std::string& name) override {
    installNames.push_back(name);
    return true;
  }
  std::string WallpaperFolder() override { return wallpaperFolder; }
  bool StoreSaveEntry(const std::string& name, const std::vector<uint8_t>& bytes) override {
    // The bytes are kept even when saveArchive is false. This lets a test see what was attempted
    // while the call still reports failure.
    saveEntries[name] = bytes;
    return saveArchive;
  }

  bool withPlatform = true;
  TVrFileManager* files = nullptr;  // what Files() answers
  std::unique_ptr<TCustomParam> result;
  std::vector<std::string> args;
  std::string sender;
  int32_t frames = 0;
  std::vector<std::unique_ptr<FakeComponent>> components;
  struct Created {
    int32_t type;
    std::string name, parent;
  };
  std::vector<Created> created;
  std::string active;
  bool soundOn = true;
  bool mouseFlags[6] = {};
  TScriptPoint mouse{};
  int mouseMoves = 0;
  std::set<std::pair<int, int32_t>> keys;
  bool fullScreen = false;
  std::vector<platform::DisplayMode> modes{{800, 600, 32, 60}, {640, 480, 16, 0}};
  int32_t modeIndex = 0;
  bool screen = true;
  std::vector<TSnapshotRequest> snapshots;
  std::vector<std::pair<std::string, std::string>> bitmaps;  // image, path
  uint32_t ticks = 0, updates = 0;
  std::map<std::string, std::pair<int32_t, int32_t>> history;  // count, maximum
  std::vector<std::string> ports;
  std::string port;
  bool dither = false;
  std::vector<std::string> dropped;
  std::vector<SaveCaption> captions;
  std::string title = "Game";
  int32_t width = 640, height = 480;
  std::vector<std::string> deleteOnExit;
  std::vector<std::string> installNames;
  std::string wallpaperFolder;
  std::map<std::string, std::vector<uint8_t>> saveEntries;
  bool saveArchive = true;

 private:
  std::unique_ptr<platform::HeadlessPlatform> platform_;
};

inline bool FakeHost::WriteBitmap(const std::string& image, const std::string& path) {
  // The call is logged before screen is checked. When screen is true, a file is created at path
  // holding the two bytes "BM".
  bitmaps.emplace_back(image, path);
  if (!screen) return false;
  TFileStream out(path, TFileStream::Mode::Create);
  out.WriteBuffer("BM", 2);
  return true;
}

using Family = bool (*)(int, TFuncCall&);

// Runs built-in functions over one table and one host. Arguments are made with Str, Int,
// Float, Flag (constants) and Ref (a variable of the table written by name).
struct Caller {
  TParamCollection vars;
  FakeHost host;
  // Members are built in declaration order, so vars and host exist before the manager receives
  // them.
  TSysFuncMan functions{vars, nullptr, &host};
  std::vector<std::unique_ptr<TCustomParam>> operands;

  explicit Caller(platform::HeadlessOptions options = {}) : host(std::move(options)) {}

  // The comma operator sets the value on the param Keep just pushed, then returns that same param.
  TCustomParam* Str(const std::string& s) { return Keep(PT_STR)->SetStr(s), operands.back().get(); }
  TCustomParam* Int(int32_t n) { return Keep(PT_INT)->SetInt(n), operands.back().get(); }
  TCustomParam* Flag(bool b) { return Keep(PT_BOOL)->SetBool(b), operands.back().get(); }
  TCustomParam* Float(Real x) { return Keep(PT_FLOAT)->SetFloat(x), operands.back().get(); }
  // A variable written by name: declared (as type) when missing, then referenced.
  TCustomParam* Ref(const std::string& name, uint8_t type = PT_STR) {
    // Declares the variable only when it is missing. An existing variable keeps its own type
    // whatever type is passed.
    if (vars.FindVar(name) == nullptr) vars.AddNamed(type, name);
    auto ref = std::make_unique<TParamVar>(&vars);
    ref->SetName(name);
    // This binds the reference to the variable found by name. The declaration above ensures the
    // name resolves.
    vars.ResolveReference(*ref);
    operands.push_back(std::move(ref));
    return operands.back().get();
  }
  // The name must already exist; a missing one dereferences the null from FindVar.
  TCustomParam& Var(const std::string& name) { return vars.FindVar(name)->Value(); }

  // The function's result; handled is false when the family does not own the index.
  TFuncResult Call(Family family, int index, std::vector<TCustomParam*> args, bool* handled = nullptr) {
    TFuncResult result;
    // The call holds args' buffer and a reference to result. Both live in this frame only until
    // the family returns.
    TFuncCall call{args.data(), static_cast<int>(args.size()), result, vars, host, functions};
    const bool took = family(index, call);
    // When the family does not own the index, the result is returned as default-constructed.
    if (handled) *handled = took;
    return result;
  }

 private:
  TCustomParam* Keep(uint8_t type) {
    // Each call makes a fresh param of that type, owned by operands.
    operands.push_back(NewParam(type));
    return operands.back().get();
  }
};

}  // namespace qubo::testing
