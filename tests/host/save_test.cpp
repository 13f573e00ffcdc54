// Saved games and the status record: the slot list, the crash-safe save file under every
// failing file call, records read whole before the running game is touched, the after-load
// page, and a state saved, loaded and saved again byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <random>

#include "authoring/pagebuilder.h"
#include "components/kinds.h"
#include "data/dbs.h"
#include "data/meshistory.h"
#include "host/savedata.h"
#include "host/savefile.h"
#include "scene/baselist.h"
#include "components/label.h"
#include "components/listbox.h"
#include "components/mediacomp.h"
#include "components/mesbox.h"
#include "script/callman.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "storage/vrfiles.h"
#include "support/record.h"
#include "testkit/testkit.h"

namespace qubo::host {
namespace {

namespace fs = std::filesystem;
using authoring::Expr;
using authoring::Int;
using authoring::Str;
using authoring::TPageBuilder;

struct Shown {
  std::string caption, text;
  bool warning;
};

// A game without a window: scene, variables, tables, an engine over pages in a folder, the
// project with its save folder, and the save data over file calls that can be made to fail.
struct SaveWorld : testing::Test {
  testkit::TempDir dir;
  TVrFileManager files{std::vector<std::string>{}};
  TComponentScene scene{nullptr, 320, 240};
  TParamCollection vars;
  TDBManager tables;
  TExprContext context;
  TEngineHost engineHost{&files};
  std::unique_ptr<TCallMan> engine;
  platform::FaultySaveFileOps ops{platform::PosixSaveFileOps()};
  std::vector<Shown> shown;
  std::vector<int32_t> readList;  // a stand-in for the read state: its numbers are its record
  std::shared_ptr<TQuboHistoryFormatManager> histories = std::make_shared<TQuboHistoryFormatManager>();
  int abnormal = 0;
  std::unique_ptr<TQuboSaveData> data;
  std::unique_ptr<TProject> project;

  void SetUp() override {
    files.SetBaseFolder(dir.Path().string());
    context.vars = &vars;
    engine = std::make_unique<TCallMan>(engineHost, context);
    engine->Stack().SetVars(&vars);
    TSaveDataParts parts;
    parts.scene = &scene;
    parts.vars = &vars;
    parts.tables = &tables;
    parts.context = &context;
    parts.engine = [this] { return engine.get(); };
    parts.saveReadList = [this](RecordWriter& w) {
      w.I32(static_cast<int32_t>(readList.size()));
      for (int32_t v : readList) w.I32(v);
    };
    parts.loadReadList = [this](RecordReader& r, int32_t) {
      readList.clear();
      for (int32_t n = r.Count(4); n > 0; --n) readList.push_back(r.I32());
    };
    // The game's histories, as the player wires them.
    scene.Services().histories = histories;
    parts.saveHistory = [this](RecordWriter& w) { histories->SaveToStream(w.Stream()); };
    parts.loadHistory = [this](RecordReader& r, int32_t version, bool scratch) {
      if (!scratch) return histories->LoadGameRecord(r.Stream(), version);
      TQuboHistoryFormatManager throwaway;
      throwaway.LoadGameRecord(r.Stream(), version);
    };
    parts.setOldHistoryFormat = [this](const std::array<int32_t, 6>& settings) {
      histories->SetDefaultFormatSettings(settings);
    };
    parts.afterLoad = [](TQuboBaseList& loaded) {
      for (TQuboObject* o : loaded.Registry().Objects())
        if (auto* box = dynamic_cast<TQuboMes*>(o)) box->RestoreAfterLoad();
    };
    parts.show = [this](const std::string& c, const std::string& t, bool w) { shown.push_back({c, t, w}); };
    parts.abnormalEnd = [this] { ++abnormal; };
    parts.ops = &ops;
    data = std::make_unique<TQuboSaveData>(std::move(parts));
    TProjectHost ph;
    ph.files = &files;
    ph.saveData = data.get();
    project = std::make_unique<TProject>(std::move(ph));
    project->SetSaveDir(dir / "saves");
  }

  const std::string& SavePath() { return project->SavePath(); }
  std::vector<uint8_t> SaveBytes() {
    std::error_code ec;
    return fs::exists(SavePath(), ec) ? testkit::ReadFileBytes(SavePath()) : std::vector<uint8_t>{};
  }
  void SetInt(const std::string& name, int32_t v) {
    TParamCollectionItem* var = vars.FindVar(name);
    if (var == nullptr) var = vars.Declare(name, PT_INT, VarScope::Global).var;
    var->Value().SetInt(v);
  }
  int32_t GetInt(const std::string& name) {
    const TParamCollectionItem* var = vars.FindVar(name);
    return var != nullptr ? var->Value().AsInt() : -999;
  }
  void Page(const std::string& name, const TPageBuilder& b) { testkit::WriteFileBytes(dir / name, b.Bytes()); }
  // A page that sets n and waits: the engine stands at pc 1, inside the Wait.
  void StartWaitingPage() {
    TPageBuilder main;
    main.Add(cmdCalc, 0, {Expr("m = 5")});
    main.Add(cmdWait, 0, {Expr(""), Expr("100000")});
    main.Add(cmdCalc, 0, {Expr("m = 6")});
    main.Add(cmdCalc, 0, {Expr("m = 7")});
    Page("main.qsb", main);
    TPageBuilder after;
    after.Add(cmdCalc, 0, {Expr("a = 1")});
    after.Add(cmdCalc, 0, {Expr("a = 2")});
    after.Add(cmdCalc, 0, {Expr("a = 3")});
    after.Add(cmdWait, 0, {Expr(""), Expr("100000")});
    Page("after.qsb", after);
    engine->Start("main.qsb");
    engine->Run();
  }
  std::vector<uint8_t> Member(const std::string& name) {
    const TSaveArchive a = TSaveArchive::Open(SavePath());
    const int i = a.Find(name);
    if (i < 0) return {};
    TKoMemoryStream m;
    a.Read(i, m);
    return m.Bytes();
  }
  bool Leftovers() {
    std::error_code ec;
    return fs::exists(SavePath() + ".new", ec) || fs::exists(SavePath() + ".old", ec);
  }
};

// Where two records part: the first differing offset and the bytes around it.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "equal";
  std::string out = "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
                    std::to_string(i) + ":";
  for (size_t k = i > 8 ? i - 8 : 0; k < i + 16; ++k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02x/%02x", k < a.size() ? a[k] : 0, k < b.size() ? b[k] : 0);
    out += buf;
  }
  return out;
}

TEST(SaveSlots, MemberNamesGiveTheirSlot) {
  const struct {
    const char* name;
    int32_t slot;
  } cases[] = {
      {"GAMESAVEDATA12", 12},         {"GAMESAVEDATA007", 7},
      {"GAMESAVEDATA0", 0},           {"GAMESAVEDATAx", -1},
      {"GAMESAVEDATA", -1},           {"GAMESAVEDATA-1", -1},
      {"GAMESAVEDATA 1", -1},         {"GAMESAVEDATA2147483647", 2147483647},
      {"GAMESAVEDATA2147483648", -1}, {"GAMESAVEDATA99999999999999999999", -1},
      {"gamesavedata3", -2},          {"STATUSSAVEDATA", -2},
  };
  for (const auto& c : cases) EXPECT_EQ(SlotOfMemberName(c.name), c.slot) << c.name;
  EXPECT_EQ(SlotMemberName(12), "GAMESAVEDATA12");
}

TEST_F(SaveWorld, SavingASlotTwiceKeepsOneMemberAndTheSecondCaption) {
  SetInt("n", 1);
  data->SaveGame(*project, 3, "first", "", 0);
  SetInt("n", 2);
  data->SaveGame(*project, 3, "second", "", 0);
  const TSaveArchive a = TSaveArchive::Open(SavePath());
  int slots = 0;
  for (int i = 0; i < a.Count(); ++i) slots += a.Name(i) == "GAMESAVEDATA3";
  EXPECT_EQ(slots, 1);
  ASSERT_EQ(project->SavedGames().size(), 1u);
  EXPECT_EQ(project->SaveCaption(3), "second");
  // The list read back from the file says the same.
  data->BuildSaveList(*project);
  ASSERT_EQ(project->SavedGames().size(), 1u);
  EXPECT_EQ(project->SaveCaption(3), "second");
  EXPECT_TRUE(shown.empty());
  // The status record went with the game.
  EXPECT_FALSE(Member(kStatusMemberName).empty());
}

TEST_F(SaveWorld, AnEmptyCaptionWritesNothing) {
  data->SaveGame(*project, 1, "", "", 0);
  EXPECT_TRUE(SaveBytes().empty());
  EXPECT_TRUE(project->SavedGames().empty());
  EXPECT_EQ(ops.Calls(), 0);
  EXPECT_TRUE(shown.empty());
}

TEST_F(SaveWorld, ANegativeSlotIsReportedNotWritten) {
  data->SaveGame(*project, -4, "c", "", 0);
  EXPECT_TRUE(SaveBytes().empty());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.rfind(kMsgSaveFailed, 0), 0u);
}

TEST_F(SaveWorld, TheListSkipsOtherNamesAndDamagedMembers) {
  data->SaveGame(*project, 1, "one", "", 0);
  TSaveArchive a = TSaveArchive::Open(SavePath());
  TKoMemoryStream m;
  a.Read(a.Find("GAMESAVEDATA1"), m);
  a.Put("GAMESAVEDATA007", m.Bytes());
  a.Put("GAMESAVEDATAx", m.Bytes());
  a.Put("save:notes", {1, 2, 3});
  a.Put("GAMESAVEDATA99999999999", m.Bytes());
  a.Put("GAMESAVEDATA5", {});  // too short to hold a caption
  std::string error;
  ASSERT_TRUE(a.WriteTo(platform::PosixSaveFileOps(), SavePath(), error)) << error;
  // A member whose stored bytes are no zlib stream.
  std::vector<uint8_t> bytes = testkit::ReadFileBytes(SavePath());
  TSaveArchive b = TSaveArchive::FromBytes(bytes);
  b.Put("GAMESAVEDATA6", m.Bytes());
  bytes = b.Build();
  bytes[bytes.size() - 10] ^= 0xFF;
  bytes[bytes.size() - 20] ^= 0xFF;
  testkit::WriteFileBytes(SavePath(), bytes);

  data->BuildSaveList(*project);
  std::vector<std::pair<int32_t, std::string>> list;
  for (const auto& g : project->SavedGames()) list.emplace_back(g.slot, g.caption);
  const std::vector<std::pair<int32_t, std::string>> want = {{1, "one"}, {7, "one"}};
  EXPECT_EQ(list, want);
  // Slot 7 loads from "GAMESAVEDATA7" only: "007" is listed but names another member.
  EXPECT_TRUE(shown.empty());
}

TEST_F(SaveWorld, EveryFailingFileCallLeavesTheSaveFileTheListAndTheOldSlot) {
  // A value that does not compress makes the file several writes long.
  std::mt19937 random(7);
  std::string noise(platform::kSaveWriteChunk * 2 + 1000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  vars.Declare("noise", PT_STR, VarScope::Global).var->Value().SetStr(noise);
  SetInt("n", 1);
  data->SaveGame(*project, 2, "kept", "", 0);  // copied from the old file by every later save
  data->SaveGame(*project, 1, "one", "", 0);
  ASSERT_TRUE(shown.empty());
  const std::vector<uint8_t> before = SaveBytes();
  ASSERT_FALSE(before.empty());

  int failed = 0;
  std::string kinds;  // the calls of the last failing save
  for (int k = 0; k < 50; ++k) {
    SetInt("n", 2);
    shown.clear();
    ops.FailAt(k);
    data->SaveGame(*project, 1, "two", "", 0);
    if (ops.Calls() <= k) break;  // every call ran: the save went through
    ++failed;
    SCOPED_TRACE("failing call " + std::to_string(k) + " of: " + ops.Log());
    EXPECT_EQ(SaveBytes(), before);
    EXPECT_EQ(project->SaveCaption(1), "one");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "\x8f\xee\x95\xf1");  // 情報
    EXPECT_EQ(shown[0].text.rfind(kMsgSaveFailed, 0), 0u);
    EXPECT_FALSE(Leftovers());
    ops.FailAt(-1);
    data->LoadGame(*project, 1);
    EXPECT_EQ(GetInt("n"), 1);
    kinds = ops.Log();
  }
  // Every call of a save failed once, each kind among them, copies and writes more than once.
  const std::string all = ops.Log();
  EXPECT_EQ(failed, static_cast<int>(std::count(all.begin(), all.end(), ' ')) + 1) << all;
  for (const char* kind : {"openread", "open", "write", "copy", "sync", "close", "link", "rename", "syncfolder"})
    EXPECT_NE((" " + all + " ").find(std::string(" ") + kind + " "), std::string::npos) << kind << " in " << all;
  EXPECT_GE(std::count(all.begin(), all.end(), 'w'), 3) << all;  // the writes
  EXPECT_EQ(project->SaveCaption(1), "two");
  EXPECT_EQ(project->SaveCaption(2), "kept");
  EXPECT_FALSE(Leftovers());
  data->LoadGame(*project, 1);
  EXPECT_EQ(GetInt("n"), 2);
}

TEST_F(SaveWorld, AFailingStatusWriteLeavesTheSaveFile) {
  TParamCollectionItem* st = vars.Declare("st", PT_INT, VarScope::Status).var;
  st->Value().SetInt(1);
  data->SaveGame(*project, 1, "one", "", 0);
  ASSERT_TRUE(data->StoreEntry(*project, "save:x", {1, 2, 3}));
  const std::vector<uint8_t> before = SaveBytes();
  const std::vector<uint8_t> oldStatus = Member(kStatusMemberName);
  st->Value().SetInt(2);
  int failed = 0;
  for (int k = 0; k < 30; ++k) {
    ops.FailAt(k);
    shown.clear();
    data->SaveStatus(*project);
    if (ops.Calls() <= k) break;
    ++failed;
    SCOPED_TRACE("failing call " + std::to_string(k) + " of: " + ops.Log());
    EXPECT_EQ(SaveBytes(), before);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(Leftovers());
  }
  EXPECT_GE(failed, 8);
  EXPECT_NE(Member(kStatusMemberName), oldStatus);
  EXPECT_EQ(Member("save:x"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(Member("GAMESAVEDATA1").empty());
}

TEST_F(SaveWorld, AFailedFirstSaveLeavesNoFile) {
  // open, write (the index), write (the game), write (the status), sync, close, link (no old
  // file), rename, folder sync
  for (int k = 0; k < 9; ++k) {
    ops.FailAt(k);
    shown.clear();
    data->SaveGame(*project, 1, "one", "", 0);
    EXPECT_TRUE(SaveBytes().empty()) << ops.Log();
    EXPECT_EQ(shown.size(), 1u) << ops.Log();
    EXPECT_TRUE(project->SavedGames().empty());
  }
}

TEST_F(SaveWorld, OtherMembersKeepTheirStoredBytes) {
  data->SaveGame(*project, 1, "one", "", 0);
  ASSERT_TRUE(data->StoreEntry(*project, "save:a", {9, 9, 9}));
  const std::vector<uint8_t> file = SaveBytes();
  TKoMemoryStream index(file);
  const ArchiveIndex before = ReadArchiveIndex(index, 0, static_cast<int64_t>(file.size()));
  data->SaveGame(*project, 2, "two", "", 0);
  const std::vector<uint8_t> after = SaveBytes();
  // Slot 1's and the script file's stored bytes stand unchanged in the new file.
  for (const ArchiveEntry& e : before.entries) {
    if (e.name == kStatusMemberName) continue;
    const auto from = file.begin() + e.offset;
    EXPECT_NE(std::search(after.begin(), after.end(), from, from + e.size), after.end()) << e.name;
  }
  EXPECT_EQ(Member("save:a"), (std::vector<uint8_t>{9, 9, 9}));
  EXPECT_FALSE(Member("GAMESAVEDATA1").empty());
}

TEST_F(SaveWorld, ADamagedSaveFileIsNotWrittenOver) {
  fs::create_directories(fs::path(SavePath()).parent_path());
  const std::vector<uint8_t> junk = {'v', 'f', 102, 0, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f};
  testkit::WriteFileBytes(SavePath(), junk);
  data->SaveGame(*project, 1, "one", "", 0);
  EXPECT_EQ(SaveBytes(), junk);
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_TRUE(project->SavedGames().empty());
}

TEST_F(SaveWorld, ABadRecordWarnsAndKeepsTheRunningGame) {
  StartWaitingPage();
  SetInt("n", 1);
  data->SaveGame(*project, 1, "one", "", 0);
  const std::vector<uint8_t> good = Member("GAMESAVEDATA1");
  auto put = [&](int32_t slot, std::vector<uint8_t> record) {
    TSaveArchive a = TSaveArchive::Open(SavePath());
    a.Put(SlotMemberName(slot), record);
    std::string error;
    ASSERT_TRUE(a.WriteTo(platform::PosixSaveFileOps(), SavePath(), error));
  };
  std::vector<uint8_t> v106 = good;
  v106[0] = 106;
  put(2, v106);
  std::vector<uint8_t> future = good;
  future[0] = 145;
  put(3, future);
  for (size_t cut : {size_t{3}, size_t{12}, good.size() / 2, good.size() - 1}) {
    put(10 + static_cast<int32_t>(cut % 1000),
        std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)));
  }
  SetInt("n", 2);
  scene.CreateKind(LT_IMAGES)->SetName("keep");
  TSaveArchive a = TSaveArchive::Open(SavePath());
  for (int i = 0; i < a.Count(); ++i) {
    const int32_t slot = SlotOfMemberName(a.Name(i));
    if (slot < 2) continue;
    SCOPED_TRACE(a.Name(i));
    shown.clear();
    data->LoadGame(*project, slot);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, kMsgSaveUnusable);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_EQ(GetInt("n"), 2);
    EXPECT_NE(scene.FindObject("keep"), nullptr);
    EXPECT_EQ(engine->CurrentPage()->Name(), "main.qsb");
    EXPECT_EQ(abnormal, 0);
  }
  // A slot that is not there changes nothing and says nothing.
  shown.clear();
  data->LoadGame(*project, 77);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(GetInt("n"), 2);
  data->LoadGame(*project, 1);
  EXPECT_EQ(GetInt("n"), 1);
  EXPECT_EQ(scene.FindObject("keep"), nullptr);
}

TEST_F(SaveWorld, TheAfterLoadPageRunsBeforeTheSavedPlace) {
  StartWaitingPage();
  ASSERT_EQ(engine->Pc(), 1);
  data->SaveGame(*project, 1, "plain", "", 0);
  data->SaveGame(*project, 2, "page", "after.qsb", 0);
  data->SaveGame(*project, 3, "page at 2", "after.qsb", 2);
  data->SaveGame(*project, 4, "missing page", "nowhere.qsb", 0);

  engine->Start("after.qsb");
  data->LoadGame(*project, 1);
  EXPECT_EQ(engine->CurrentPage()->Name(), "main.qsb");
  EXPECT_EQ(engine->Pc(), 1);
  EXPECT_TRUE(engine->Entered());
  EXPECT_EQ(engine->Stack().Count(), 0);

  data->LoadGame(*project, 2);
  EXPECT_EQ(engine->CurrentPage()->Name(), "after.qsb");
  EXPECT_EQ(engine->Pc(), 1);  // position 0 keeps the restored counter
  EXPECT_FALSE(engine->Entered());
  ASSERT_EQ(engine->Stack().Count(), 1);
  EXPECT_EQ(engine->Stack().Frame(0).pageName, "main.qsb");
  EXPECT_EQ(engine->Stack().Frame(0).returnCounter, 1);

  data->LoadGame(*project, 3);
  EXPECT_EQ(engine->CurrentPage()->Name(), "after.qsb");
  EXPECT_EQ(engine->Pc(), 2);
  // The page runs on from there to its own Wait.
  SetInt("a", 0);
  engine->Run();
  EXPECT_EQ(GetInt("a"), 3);
  EXPECT_EQ(engine->CurrentPage()->Name(), "after.qsb");

  shown.clear();
  data->LoadGame(*project, 4);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(engine->CurrentPage()->Name(), "after.qsb");
}

TEST_F(SaveWorld, ALoadAndASaveInOneTickSaveTheLoadedState) {
  SetInt("n", 1);
  data->SaveGame(*project, 1, "one", "", 0);
  SetInt("n", 2);
  project->RequestLoad(1);
  project->RequestSave(2, "two", "", 0);
  EXPECT_TRUE(project->AfterTick());
  EXPECT_EQ(project->LoadRequest(), -1);
  EXPECT_EQ(project->SaveRequest(), -1);
  std::vector<uint8_t> one = Member("GAMESAVEDATA1"), two = Member("GAMESAVEDATA2");
  // Equal but for the caption ("one" / "two", same length).
  ASSERT_EQ(one.size(), two.size());
  for (size_t i = 8; i < 11; ++i) one[i] = two[i];
  EXPECT_EQ(one, two);
  EXPECT_EQ(GetInt("n"), 1);
  // A load of a slot that is not there still answers true (the tick is not drawn).
  project->RequestLoad(9);
  EXPECT_TRUE(project->AfterTick());
}

TEST_F(SaveWorld, ARichStateSavesLoadsAndSavesToTheSameBytes) {
  StartWaitingPage();
  for (int i = 0; i < 20; ++i) {
    TQuboObject* o = scene.CreateKind(i % 2 ? LT_IMAGES : LT_BOX);
    ASSERT_NE(o, nullptr);
    o->SetName("c" + std::to_string(i));
    if (o->IsControl()) static_cast<TQuboControl*>(o)->SetParent(i < 10 ? scene.FrontBase() : scene.BackBase());
    TPropValue v;
    v.type = PT_INT;
    v.i = i * 3;
    o->SetPropValue(PR_LEFT, v);
    v.i = 100 + i;
    o->SetPropValue(PR_ALPHA, v);
  }
  // A message box in the middle of revealing its text.
  auto* box = dynamic_cast<TQuboMes*>(scene.CreateKind(LT_MES));
  ASSERT_NE(box, nullptr);
  box->SetName("mes");
  box->SetParent(scene.FrontBase());
  box->SetBounds(10, 10, 200, 100);
  box->SetText("first line of the message\r\nsecond line, still revealing");
  for (int i = 0; i < 5; ++i) scene.Tick();
  // Two pages in its history, one still pending, and a second history format.
  histories->FindOrAdd("log").width = 0;
  for (int32_t page = 0; page < 3; ++page) {
    histories->Register(*box, "main.qsb", page == 1 ? "extra" : "", page, page * 10, page * 10 + 7, page + 1);
    if (page < 2) histories->Commit("mes");
  }
  // One component of every kind the scene makes.
  int kinds = 0;
  for (int kind = 1; kind < kKindCount; ++kind) {
    TQuboObject* o = scene.CreateKind(static_cast<uint8_t>(kind));
    if (o == nullptr) continue;
    ++kinds;
    o->SetName(std::string("kind ") + KindName(kind));
    o->SetTag("tag" + std::to_string(kind));
    if (o->IsControl()) {
      auto* c = static_cast<TQuboControl*>(o);
      c->SetParent(scene.FrontBase());
      // Placed only: several kinds take their size from what they show.
      c->SetLeft(kind);
      c->SetTop(2 * kind);
      if (auto* caption = dynamic_cast<TQuboCGLabel*>(o)) caption->SetText("ab");
      if (auto* label = dynamic_cast<TQuboLabel*>(o)) label->SetText("ab");
      if (auto* list = dynamic_cast<TQuboCustomListBox*>(o)) list->SetText("a\r\nb"), list->LayoutItems();
    }
  }
  EXPECT_GE(kinds, 10);
  for (int i = 0; i < 50; ++i) SetInt("v" + std::to_string(i), i * i);
  vars.Declare("s", PT_STR, VarScope::Global).var->Value().SetStr("\x82\xa0text");
  tables.CreateTable("t", false);
  TDBTable* t = tables.Find("t");
  ASSERT_NE(t, nullptr);
  t->AddField("x", DB_INT, 4);
  t->AddField("y", DB_STR, 20);
  for (int i = 0; i < 10; ++i) {
    t->Append();
    t->SetInt("x", i);
    t->SetStr("y", "row" + std::to_string(i));
  }
  // Saved, everything changed, loaded, saved again: twice round, because the variable record
  // is written newest first and read back appending, so each load turns their order over.
  std::vector<uint8_t> records[3];
  for (int round = 0; round < 3; ++round) {
    records[round] = data->GameRecord("rich", "", 0);
    data->SaveGame(*project, 1, "rich", "", 0);
    scene.Reset();
    vars.ClearVars();
    tables.Clear();
    engine->Start("after.qsb");
    data->LoadGame(*project, 1);
    ASSERT_TRUE(shown.empty());
  }
  EXPECT_TRUE(records[2] == records[0]) << FirstDifference(records[0], records[2]);
  EXPECT_EQ(records[1].size(), records[0].size());
  EXPECT_EQ(GetInt("v7"), 49);
  EXPECT_NE(scene.FindObject("c19"), nullptr);
  EXPECT_NE(scene.FindObject("kind LT_TIMER"), nullptr);
  EXPECT_EQ(histories->HistorySize(""), 2);
  EXPECT_EQ(histories->Count(), 2);
  EXPECT_EQ(engine->CurrentPage()->Name(), "main.qsb");
}

// Thousands of variables are read on a second thread while the scene and the engine load
// from the same record: the game comes back as it was saved, over one with other variables.
TEST_F(SaveWorld, AGameOfManyVariablesLoadsThemBesideTheScene) {
  StartWaitingPage();
  for (int i = 0; i < 30; ++i) {
    TQuboObject* o = scene.CreateKind(i % 3 ? LT_IMAGES : LT_BOX);
    o->SetName("c" + std::to_string(i));
    static_cast<TQuboControl*>(o)->SetParent(i % 2 ? scene.FrontBase() : scene.BackBase());
  }
  for (int i = 0; i < 6000; ++i) {
    auto* v = vars.Declare("w" + std::to_string(i), i % 2 ? PT_INT : PT_STR, VarScope::Global).var;
    if (i % 2) {
      v->Value().SetInt(i);
    } else {
      v->Value().SetStr("text " + std::to_string(i));
    }
  }
  vars.SetCurrentLocalId(1);
  vars.Declare("local", PT_INT, VarScope::Local).var->Value().SetInt(-4);
  vars.SetCurrentLocalId(0);
  vars.Declare("kept", PT_INT, VarScope::Status).var->Value().SetInt(8);
  tables.CreateTable("t", false);
  tables.Find("t")->AddField("x", DB_INT, 4);
  tables.Find("t")->Append();
  tables.Find("t")->SetInt("x", 12);
  SetInt("n", 1);

  std::vector<uint8_t> records[3];
  for (int round = 0; round < 3; ++round) {
    records[round] = data->GameRecord("many", "", 0);
    data->SaveGame(*project, 1, "many", "", 0);
    // Another game in between: other components, other variables (some of the same names).
    scene.Reset();
    scene.CreateKind(LT_IMAGES)->SetName("other");
    for (int i = 0; i < 7000; ++i) vars.Declare("o" + std::to_string(i % 5000), PT_FLOAT, VarScope::Global);
    SetInt("w1", 99);
    tables.Clear();
    engine->Start("after.qsb");
    data->LoadGame(*project, 1);
    ASSERT_TRUE(shown.empty());
    EXPECT_EQ(abnormal, 0);
  }
  EXPECT_TRUE(records[2] == records[0]) << FirstDifference(records[0], records[2]);
  EXPECT_EQ(GetInt("w1"), 1);
  EXPECT_EQ(GetInt("w5999"), 5999);
  EXPECT_EQ(vars.FindVar("w42")->Value().AsStr(), "text 42");
  EXPECT_EQ(vars.FindVar("o1"), nullptr);
  EXPECT_EQ(GetInt("kept"), 8);
  EXPECT_EQ(scene.FindObject("other"), nullptr);
  EXPECT_NE(scene.FindObject("c29"), nullptr);
  ASSERT_NE(tables.Find("t"), nullptr);
  EXPECT_EQ(engine->CurrentPage()->Name(), "main.qsb");
  EXPECT_EQ(engine->Pc(), 1);
  EXPECT_EQ(GetInt("n"), 1);
}

// A game saved by an older version (130): the history of the default format alone in its
// single form, the default format's settings among the variables, no pushed variable sets,
// and the game tables (present from 123 on).
TEST_F(SaveWorld, AnOlderRecordReadsTheHistoryAndFormatOfItsVersion) {
  StartWaitingPage();
  tables.CreateTable("old", false);
  tables.Find("old")->AddField("f", DB_INT, 4);
  TKoMemoryStream s;
  RecordWriter w(s);
  w.I32(130);
  w.String("old game");
  w.String("");
  w.I32(0);
  scene.SaveToStream(w);
  TQuboNewHistory().SaveToStream(s);
  engine->Save(s);
  TParamCollection source;
  source.Declare("kept", PT_INT, VarScope::Global).var->Value().SetInt(77);
  w.I32(1);
  w.U8(PT_INT);
  TParamCollection::SaveVarRecord(w, *source.FindVar("kept"));
  w.I32(50);     // text delay
  w.String("");  // cursor
  w.String("sel");
  w.I32(3);
  for (int32_t v : {24, 1, 2, 300, 200, 4}) w.I32(v);  // the default history format
  w.String("");                                        // temp target
  tables.SaveTables(s, false);
  ASSERT_TRUE(data->StoreEntry(*project, SlotMemberName(5), s.Bytes()));

  tables.Clear();
  histories->FindOrAdd("other");
  data->LoadGame(*project, 5);
  ASSERT_TRUE(shown.empty()) << data->LastError();
  EXPECT_EQ(GetInt("kept"), 77);
  EXPECT_EQ(vars.Globals().selStr, "sel");
  EXPECT_NE(tables.Find("old"), nullptr);
  ASSERT_EQ(histories->Count(), 1);  // the old form holds the default format alone
  const TQuboHistoryFormat* f = histories->Find("");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->fontHeight, 24);
  EXPECT_EQ(f->width, 300);
  EXPECT_EQ(engine->CurrentPage()->Name(), "main.qsb");
}

// A saved game as the system of each version wrote it, field by field: the scene (its bases
// as plain controls, a timer, a property motion, an event waiting for the timer, the focus),
// the histories, the engine standing in main.qsb, one variable, the globals and the game
// tables. Every field a version lacks holds the value the newer form writes for it, so each
// fixture, loaded and saved, gives the version-144 fixture's bytes.
std::vector<uint8_t> GameFixture(int32_t version, const TDBManager& tables) {
  TKoMemoryStream s;
  RecordWriter w(s);
  w.I32(version);
  w.String("fixture");
  w.String("");  // after-load page
  w.I32(0);
  // The scene: size, front base, the two bases.
  w.I32(320), w.I32(240), w.I32(0);
  auto object = [&](const std::string& name, int32_t priority) {
    w.String(name);
    w.I32(priority);
    if (version > 103) w.I32(0);     // sub-priority
    if (version >= 120) w.String("");  // tag
  };
  for (const char* base : {"\x01" "BASE0", "\x01" "BASE1"}) {
    object(base, 0);
    w.I32(0), w.I32(0), w.I32(320), w.I32(240);  // place and size
    w.I32(0), w.I32(0);                          // offsets
    w.Bool(false);                               // zoomed placement
    if (version >= 130) w.I32(0), w.I32(0), w.I32(0), w.I32(0);  // film and plus offsets
    w.I32(0), w.I32(0), w.I32(0), w.I32(0);  // clip
    w.Bool(false);                           // animation paused
    w.Bool(true), w.I32(0);                  // visible, colour
    w.I32(0), w.I32(0), w.I32(0), w.I32(0);  // spare
    w.U8(IM_NONE), w.String("");             // mouse mask, cursor
    for (int h = HS_MOUSEMOVE; h <= HS_WHEELUP; ++h) w.String("");
    if (version > 117) {
      w.Bool(false);
      for (int h = HS_KEYDOWN; h <= HS_FOCUSOUT; ++h) w.String("");
    }
    w.I32(0);  // children
  }
  w.I32(2);  // components
  w.U8(LT_TIMER);
  object("tick", 7);
  w.String("notify.qsb"), w.I32(250), w.Bool(false);
  if (version > 103) w.Bool(true), w.Bool(false);  // once, fired
  w.U8(LT_PROPMOTION);
  object("slide", 0);
  w.String("pic"), w.I32(PR_LEFT), w.Extended(100), w.I32(1000), w.I32(MT_DEC), w.Extended(20), w.I32(400);
  if (version > 125) w.Bool(false);  // paused
  w.I32(1);  // the event queue: the timer's event, waiting
  w.String("notify.qsb"), w.String("tick"), w.U8(PR_ONNOTIFY);
  if (version <= 113) {
    w.U8(0);
  } else {
    w.I32(0);
  }
  w.I32(1), w.String("arg");
  if (version > 118) w.String("");  // focus
  // The histories: from 135 a list of formats; before, the default format's history alone.
  auto pending = [&] { w.String(""), w.I32(0), w.I32(0), w.I32(0), w.I32(0), w.String(""); };
  if (version >= 135) {
    w.I32(1);
    w.String("");
    for (int i = 0; i < 6; ++i) w.I32(0);
  }
  if (version < 113) {
    w.String("");  // unused
    w.I32(1);      // entries, column by column
    w.String("main.qsb"), w.I32(3), w.I32(0), w.I32(200), w.I32(40);
    pending();
  } else {
    w.I32(1);
    w.String("main.qsb"), w.I32(3), w.I32(0), w.I32(200), w.I32(40);
    pending();
    w.I32(0);                                // maximum count
    for (int i = 0; i < 6; ++i) w.I32(0);    // layout settings
    w.I32(0), w.I32(0), w.I32(0);            // pending start and end, pages
    if (version >= 124) w.String("");        // pending extra text
  }
  // The engine: in main.qsb before its third command, nothing called.
  w.String("main.qsb"), w.I32(2), w.U8(1), w.U8(0), w.I32(0), w.String(""), w.I32(0);
  TStack().Save(s, [](TObjectHandle) { return std::string(); });
  w.I32(0);
  if (version >= 116) w.I32(2);  // event level
  // The variables and the globals.
  TParamCollection source;
  source.Declare("kept", PT_INT, VarScope::Global).var->Value().SetInt(77);
  w.I32(1);
  w.U8(PT_INT);
  TParamCollection::SaveVarRecord(w, *source.FindVar("kept"));
  w.I32(40), w.String("");                  // text delay, cursor
  if (version >= 103) w.String("sel"), w.I32(3);
  if (version >= 113 && version < 135)
    for (int i = 0; i < 6; ++i) w.I32(0);   // the default history format
  if (version >= 121) w.String("");         // temp target
  if (version >= 139) w.I32(0);             // pushed variable sets
  if (version >= 123) tables.SaveTables(s, false);
  return std::move(s.Bytes());
}

TEST_F(SaveWorld, FixturesOfEachVersionGateLoadAndSaveAsTheCurrentForm) {
  StartWaitingPage();
  TDBManager fixtureTables;
  fixtureTables.CreateTable("t", false);
  TDBTable* t = fixtureTables.Find("t");
  t->AddField("x", DB_INT, 4);
  t->Append();
  t->SetInt("x", 5);
  const std::vector<uint8_t> current = GameFixture(144, fixtureTables);
  for (int32_t version : {107, 123, 135, 144}) {
    SCOPED_TRACE("version " + std::to_string(version));
    // The running game has tables of its own, which a record before 123 leaves as they are.
    tables.Clear();
    tables.CreateTable("live", false);
    ASSERT_TRUE(data->StoreEntry(*project, SlotMemberName(version), GameFixture(version, fixtureTables)));
    histories->FindOrAdd("other");
    data->LoadGame(*project, version);
    ASSERT_TRUE(shown.empty()) << data->LastError();
    EXPECT_EQ(GetInt("kept"), 77);
    EXPECT_EQ(vars.Globals().selStr, "sel");
    auto* timer = dynamic_cast<TQuboTimer*>(scene.FindObject("tick"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->Priority(), 7);
    EXPECT_TRUE(dynamic_cast<TQuboPropMotion*>(scene.FindObject("slide")) != nullptr);
    ASSERT_EQ(scene.Events().Count(), 1);
    EXPECT_EQ(scene.Resolve(scene.Events().Entries()[0].sender), timer);
    EXPECT_EQ(engine->CurrentPage()->Name(), "main.qsb");
    EXPECT_EQ(engine->Pc(), 2);
    ASSERT_EQ(histories->Count(), 1);
    ASSERT_EQ(histories->DefaultHistory().Entries().size(), 1u);
    EXPECT_EQ(histories->DefaultHistory().Entries()[0].pageName, "main.qsb");
    EXPECT_EQ(tables.Find("t") != nullptr, version >= 123);
    EXPECT_EQ(tables.Find("live") != nullptr, version < 123);
    const std::vector<uint8_t> again = data->GameRecord("fixture", "", 0);
    const std::vector<uint8_t> want = version >= 123 ? current : GameFixture(144, tables);
    EXPECT_TRUE(again == want) << FirstDifference(want, again);
  }
}

TEST_F(SaveWorld, TheStatusRecordKeepsStatusVariablesReadStateDitherAndStatusTables) {
  vars.Declare("st", PT_INT, VarScope::Status).var->Value().SetInt(42);
  readList = {3, 1, 4};
  scene.SetDither(true);
  tables.CreateTable("keep", true);
  tables.Find("keep")->AddField("f", DB_INT, 4);
  data->SaveStatus(*project);
  const std::vector<uint8_t> status = Member(kStatusMemberName);
  ASSERT_GE(status.size(), 9u);
  EXPECT_EQ(std::string(status.begin(), status.begin() + 9), "Status103");

  TComponentScene otherScene(nullptr, 320, 240);
  TParamCollection otherVars;
  TDBManager otherTables;
  readList.clear();
  TSaveDataParts p = data->Parts();
  p.scene = &otherScene;
  p.vars = &otherVars;
  p.tables = &otherTables;
  TQuboSaveData other(p);
  TKoMemoryStream s(status);
  s.SetPosition(9);
  other.LoadStatus(*project, s, 103);
  EXPECT_EQ(otherVars.FindVar("st")->Value().AsInt(), 42);
  EXPECT_TRUE(otherVars.FindVar("st")->IsStatus());
  EXPECT_EQ(readList, (std::vector<int32_t>{3, 1, 4}));
  EXPECT_TRUE(otherScene.Dither());
  EXPECT_NE(otherTables.Find("keep"), nullptr);
}

TEST_F(SaveWorld, ScriptFilesGoIntoTheSaveFile) {
  ASSERT_TRUE(data->StoreEntry(*project, "save:a.txt", {1, 2}));
  ASSERT_TRUE(data->StoreEntry(*project, "save:a.txt", {3}));
  EXPECT_EQ(Member("save:a.txt"), (std::vector<uint8_t>{3}));
  ops.FailAt(0);
  EXPECT_FALSE(data->StoreEntry(*project, "save:a.txt", {4}));
  EXPECT_EQ(Member("save:a.txt"), (std::vector<uint8_t>{3}));
}

}  // namespace
}  // namespace qubo::host
