// Saving and loading a large game: 3 000 components, 100 000 variables, a table of 100 000
// rows and 5 000 history entries, in a save file of 50 such slots (QUBO_BENCH_VARIABLES=N in
// the environment: N variables).
//
// BM_SaveGame (the whole save: the record made, the save file read, the slot's member
// compressed, the file rebuilt with the other members' stored bytes, written, synced and
// renamed over) runs beside BM_SavePeer: level-2 compression of the same record and a raw
// write of a file of the same size with fsync and rename. Target: at most 1.3 times.
// BM_LoadGame (the file read, the member inflated, the record checked - the scene and the
// histories read into scratch objects, the variables and the rest read without keeping
// them - then read into the game's own) runs beside BM_InflatePeer, inflating the member
// alone. Target: at most 2 times. BM_CheckRecord is that check alone; BM_LoadSceneAlone and
// BM_LoadTablesAlone read the scene's and the tables' parts into fresh objects. Within it,
// BM_LoadVars reads the 100 000 variables beside BM_SaveVars writing them: at most 2 times.
// Each ratio is a counter of the second benchmark of its pair (run the pairs in order):
// x_peer against the peer's own run before it, x_paired against a peer round run after each
// iteration (the fairer figure when the machine's pace drifts).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "components/kinds.h"
#include "data/dbs.h"
#include "data/meshistory.h"
#include "host/savedata.h"
#include "host/savefile.h"
#include "scene/baselist.h"
#include "components/mesbox.h"
#include "script/paramcollection.h"
#include "storage/archive.h"
#include "storage/archivewriter.h"
#include "storage/zlibs.h"
#include "support/record.h"

using namespace qubo;
using namespace qubo::host;

namespace {

// QUBO_BENCH_VARIABLES sets another number of variables (a typical game holds a few thousand).
const int kVariables = [] {
  const char* n = std::getenv("QUBO_BENCH_VARIABLES");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}();
constexpr int kComponents = 3000, kRows = 100000, kHistory = 5000, kSlots = 50, kSlot = 7;

struct World {
  std::string dir;
  TQuboBaseList scene{nullptr, 800, 600};
  TParamCollection vars;
  TDBManager tables;
  TQuboHistoryFormatManager histories;
  std::unique_ptr<TQuboSaveData> data;
  std::unique_ptr<TProject> project;
  std::vector<uint8_t> record;  // the slot's record
  std::vector<uint8_t> stored;  // the slot's member as stored
  int64_t fileSize = 0;

  World() {
    InstallComponentKinds(scene);
    char templ[] = "/tmp/qubo-bench-save-XXXXXX";
    dir = mkdtemp(templ);
    for (int i = 0; i < kComponents; ++i) {
      TQuboObject* o = scene.CreateKind(i % 3 == 0 ? LT_BOX : LT_IMAGES);
      o->SetName("obj" + std::to_string(i));
      static_cast<TQuboControl*>(o)->SetParent(i % 2 ? scene.FrontBase() : scene.BackBase());
      TPropValue v;
      v.type = PT_INT;
      v.i = i % 640;
      o->SetPropValue(PR_LEFT, v);
      v.i = i % 480;
      o->SetPropValue(PR_TOP, v);
    }
    for (int i = 0; i < kVariables; ++i) {
      TParamCollectionItem* var =
          vars.Declare("var" + std::to_string(i), i % 2 ? PT_INT : PT_STR, VarScope::Global).var;
      if (i % 2)
        var->Value().SetInt(i * 31);
      else
        var->Value().SetStr("value " + std::to_string(i));
    }
    tables.CreateTable("rows", false);
    TDBTable* t = tables.Find("rows");
    t->AddField("id", DB_INT, 4);
    t->AddField("name", DB_STR, 24);
    for (int i = 0; i < kRows; ++i) {
      t->Append();
      t->SetInt("id", i);
      t->SetStr("name", "row " + std::to_string(i));
    }
    // The message box whose pages the history holds.
    auto* box = static_cast<TQuboMes*>(scene.CreateKind(LT_MES));
    box->SetName("mes");
    box->SetParent(scene.FrontBase());
    box->SetBounds(0, 400, 800, 200);
    for (int i = 0; i < kHistory; ++i) {
      histories.Register(*box, "page" + std::to_string(i / 50) + ".qsb", "", i % 3, 0, 40, i % 50);
      histories.Commit("mes");
    }
    TSaveDataParts parts;
    parts.saveHistory = [this](RecordWriter& w) { histories.SaveToStream(w.Stream()); };
    parts.loadHistory = [this](RecordReader& r, int32_t version, bool scratch) {
      if (!scratch) return histories.LoadGameRecord(r.Stream(), version);
      TQuboHistoryFormatManager throwaway;
      throwaway.LoadGameRecord(r.Stream(), version);
    };
    parts.scene = &scene;
    parts.vars = &vars;
    parts.tables = &tables;
    parts.saveReadList = [](RecordWriter& w) { w.I32(0); };
    parts.show = [](const std::string&, const std::string& text, bool) {
      std::fprintf(stderr, "save failed: %s\n", text.c_str());
    };
    data = std::make_unique<TQuboSaveData>(std::move(parts));
    project = std::make_unique<TProject>(TProjectHost{});
    project->SetSaveDir(dir);
    record = data->GameRecord("bench", "", 0);
    TSaveArchive a;
    for (int s = 0; s < kSlots; ++s) a.Put(SlotMemberName(s), record);
    std::string error;
    a.WriteTo(platform::PosixSaveFileOps(), project->SavePath(), error);
    const TSaveArchive b = TSaveArchive::Open(project->SavePath());
    fileSize = static_cast<int64_t>(b.Build().size());
    TKoMemoryStream m(record);
    Compress(m, kArchiveCompressionLevel);
    stored = m.Bytes();
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

World& TheWorld() {
  static World w;
  return w;
}

double gSavePeer = 0, gInflatePeer = 0, gSaveVars = 0;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One round of the save's peer: the record compressed, a file of the save file's size written
// raw, synced and renamed over, the folder synced. Seconds.
double PeerSaveOnce(World& w, const std::vector<uint8_t>& file) {
  const std::string path = w.dir + "/peer.dat", temp = path + ".tmp";
  const auto t0 = std::chrono::steady_clock::now();
  TKoMemoryStream m(w.record);
  Compress(m, kArchiveCompressionLevel);
  benchmark::DoNotOptimize(m.Memory());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t done = 0; done < file.size();) {
    const ssize_t n = ::write(fd, file.data() + done, file.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(temp.c_str(), path.c_str());
  const int dfd = ::open(w.dir.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(dfd);
  ::close(dfd);
  return Seconds(std::chrono::steady_clock::now() - t0);
}

// One round of the load's peer: the member inflated. Seconds.
double InflateOnce(World& w) {
  const auto t0 = std::chrono::steady_clock::now();
  TKoMemoryStream m(w.stored);
  Decompress(m);
  benchmark::DoNotOptimize(m.Memory());
  return Seconds(std::chrono::steady_clock::now() - t0);
}

void BM_SavePeer(benchmark::State& state) {
  World& w = TheWorld();
  const std::vector<uint8_t> file(static_cast<size_t>(w.fileSize), 0x5A);
  double total = 0;
  for (auto _ : state) total += PeerSaveOnce(w, file);
  gSavePeer = total / static_cast<double>(state.iterations());
  state.counters["file_MB"] = static_cast<double>(w.fileSize) / 1e6;
}
BENCHMARK(BM_SavePeer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SaveGame(benchmark::State& state) {
  World& w = TheWorld();
  const std::vector<uint8_t> file(static_cast<size_t>(w.fileSize), 0x5A);
  double total = 0, peer = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    w.data->SaveGame(*w.project, kSlot, "bench", "", 0);
    total += Seconds(std::chrono::steady_clock::now() - t0);
    // A peer round after each save, untimed here, so that the disk's changing pace weighs on
    // both sides of x_paired alike.
    state.PauseTiming();
    peer += PeerSaveOnce(w, file);
    state.ResumeTiming();
  }
  if (gSavePeer > 0) state.counters["x_peer"] = total / static_cast<double>(state.iterations()) / gSavePeer;
  if (peer > 0) state.counters["x_paired"] = total / peer;
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_InflatePeer(benchmark::State& state) {
  World& w = TheWorld();
  double total = 0;
  for (auto _ : state) total += InflateOnce(w);
  gInflatePeer = total / static_cast<double>(state.iterations());
  state.counters["record_MB"] = static_cast<double>(w.record.size()) / 1e6;
  state.counters["history"] = w.histories.HistorySize("");
}
BENCHMARK(BM_InflatePeer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoadGame(benchmark::State& state) {
  World& w = TheWorld();
  double total = 0, peer = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    w.data->LoadGame(*w.project, kSlot);
    total += Seconds(std::chrono::steady_clock::now() - t0);
    state.PauseTiming();
    peer += InflateOnce(w);
    state.ResumeTiming();
  }
  if (gInflatePeer > 0) state.counters["x_peer"] = total / static_cast<double>(state.iterations()) / gInflatePeer;
  if (peer > 0) state.counters["x_paired"] = total / peer;
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The part of a load that checks the record before reading it into the game's own objects.
void BM_CheckRecord(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) w.data->CheckGameRecord(w.record);
}
BENCHMARK(BM_CheckRecord)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The load's parts, each into a fresh object as the scratch pass reads them.
void BM_LoadSceneAlone(benchmark::State& state) {
  World& w = TheWorld();
  TKoMemoryStream s;
  RecordWriter wr(s);
  w.scene.SaveToStream(wr);
  for (auto _ : state) {
    TQuboBaseList scene(nullptr, 800, 600);
    InstallComponentKinds(scene);
    s.SetPosition(0);
    RecordReader r(s);
    scene.LoadFromStream(r, kSaveVersion);
  }
}
BENCHMARK(BM_LoadSceneAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoadTablesAlone(benchmark::State& state) {
  World& w = TheWorld();
  TKoMemoryStream s;
  w.tables.SaveTables(s, false);
  for (auto _ : state) {
    TDBManager tables;
    s.SetPosition(0);
    tables.LoadTables(s, false);
  }
}
BENCHMARK(BM_LoadTablesAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SaveVars(benchmark::State& state) {
  World& w = TheWorld();
  double total = 0;
  TKoMemoryStream s;
  for (auto _ : state) {
    s.Clear();
    const auto t0 = std::chrono::steady_clock::now();
    w.vars.SaveGameVars(s);
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  gSaveVars = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SaveVars)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_LoadVars(benchmark::State& state) {
  World& w = TheWorld();
  TKoMemoryStream s;
  w.vars.SaveGameVars(s);
  double total = 0;
  for (auto _ : state) {
    s.SetPosition(0);
    const auto t0 = std::chrono::steady_clock::now();
    w.vars.LoadGameVars(s, kSaveVersion);
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  if (gSaveVars > 0) state.counters["x_save"] = total / static_cast<double>(state.iterations()) / gSaveVars;
}
BENCHMARK(BM_LoadVars)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
