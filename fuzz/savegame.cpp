// Reads arbitrary bytes as a saved-game record into scratch objects (a scene, an engine,
// variables and tables), as a load checks a slot before touching the running game. Any
// exception other than the player's own errors, any crash and any sanitizer report is a
// finding. A record that reads whole is written again from the scratch state's twin (the
// live objects stay empty) to exercise the writers beside the readers.
//
// Input: byte 0 picks the save version (107 to 144, so every version gate is reached); the
// rest is the record after its version field.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/kinds.h"
#include "data/dbs.h"
#include "host/savedata.h"
#include "scene/baselist.h"
#include "script/callman.h"
#include "script/expreval.h"
#include "script/paramcollection.h"
#include "support/errors.h"

using namespace qubo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuboBaseList scene(nullptr, 64, 48);
  InstallComponentKinds(scene);
  TParamCollection vars;
  TDBManager tables;
  TExprContext context;
  context.vars = &vars;
  TEngineHost engineHost;  // no file system: every page is missing
  TCallMan engine(engineHost, context);
  engine.Stack().SetVars(&vars);
  host::TSaveDataParts parts;
  parts.scene = &scene;
  parts.vars = &vars;
  parts.tables = &tables;
  parts.context = &context;
  parts.engine = [&engine] { return &engine; };
  host::TQuboSaveData saves(parts);
  if (size < 1) return 0;
  const int32_t version = 107 + data[0] % 38;
  std::vector<uint8_t> record = {static_cast<uint8_t>(version), 0, 0, 0};
  record.insert(record.end(), data + 1, data + size);
  try {
    saves.CheckGameRecord(record);
    saves.GameRecord("c", "", 0);
  } catch (const QuboError&) {
  }
  return 0;
}
