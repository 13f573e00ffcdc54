// Reads arbitrary bytes as the status record of a save file (after its "Status" prefix, with
// the version the prefix would give) into variables, a read list stand-in, the scene's image
// setting and tables, then writes the status record again. Any exception other than the
// player's own errors, any crash and any sanitizer report is a finding.
//
// Input: byte 0 picks the version (0, 100, 101, 102, 103 by its value modulo 5); the rest is
// the record.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/kinds.h"
#include "data/dbs.h"
#include "host/savedata.h"
#include "scene/baselist.h"
#include "script/paramcollection.h"
#include "support/errors.h"
#include "support/record.h"

using namespace qubo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int32_t kVersions[] = {0, 100, 101, 102, 103};
  const int32_t version = kVersions[data[0] % 5];
  TQuboBaseList scene(nullptr, 64, 48);
  InstallComponentKinds(scene);
  TParamCollection vars;
  TDBManager tables;
  std::vector<int32_t> readList;
  host::TSaveDataParts parts;
  parts.scene = &scene;
  parts.vars = &vars;
  parts.tables = &tables;
  parts.saveReadList = [&](RecordWriter& w) {
    w.I32(static_cast<int32_t>(readList.size()));
    for (int32_t v : readList) w.I32(v);
  };
  parts.loadReadList = [&](RecordReader& r, int32_t v) {
    readList.clear();
    if (v < 100) return;
    for (int32_t n = r.Count(4); n > 0; --n) readList.push_back(r.I32());
  };
  host::TQuboSaveData saves(parts);
  TProject project{TProjectHost{}};
  TKoMemoryStream s(std::vector<uint8_t>(data + 1, data + size));
  try {
    saves.LoadStatus(project, s, version);
    saves.StatusRecord();
  } catch (const QuboError&) {
  }
  return 0;
}
