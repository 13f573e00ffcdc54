// An engine with the scene commands running pages a test builds over a scene of components:
// the pages host, the property lists of creating commands, and a rig holding them together.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "authoring/pagebuilder.h"
#include "components/kinds.h"
#include "components/scenecommands.h"
#include "scene/baselist.h"
#include "script/callman.h"
#include "script/paramcollection.h"
#include "support/errors.h"

namespace qubo::testkit {

// Pages by name, a clock the test moves, and what the engine reported.
class TTestPagesHost : public TEngineHost {
 public:
  TQuboBaseList* scene = nullptr;
  std::map<std::string, std::vector<uint8_t>> pages;
  uint32_t clock = 0;
  std::vector<std::string> failures, warnings, requests;

  bool HasPage(const std::string& name) override { return pages.count(name) != 0; }
  std::vector<uint8_t> ReadPage(const std::string& name) override {
    const auto it = pages.find(name);
    if (it == pages.end()) throw QuboError(name + ": missing");
    return it->second;
  }
  uint32_t GameClock() override { return clock; }
  TTimerList* Events() override { return scene != nullptr ? &scene->Events() : nullptr; }
  TQuboBaseList* Scene() override { return scene; }
  void ReportFailure(const TFailureReport& r) override { failures.push_back(r.message); }
  void ShowWarning(const std::string& caption, const std::string& text) override {
    warnings.push_back(caption + "|" + text);
  }
  void RequestSave(int32_t slot, const std::string&, const std::string&, int32_t) override {
    requests.push_back("save " + std::to_string(slot));
  }
};

// A creating command's property list holding exactly these (id, expression source) entries; the
// page's mask for code is set to them (one mask per command code and page).
inline TFieldValue Props(authoring::TPageBuilder& b, uint8_t code, std::vector<std::pair<int, std::string>> entries) {
  std::sort(entries.begin(), entries.end());
  std::vector<uint8_t>& mask = b.Image().maskEntries[code];
  std::fill(mask.begin(), mask.end(), 0);
  TFieldValue f;
  for (const auto& [id, source] : entries) {
    mask[static_cast<size_t>(id / 8)] |= static_cast<uint8_t>(1u << (id % 8));
    f.propIds.push_back(static_cast<uint8_t>(id));
    f.exprs.push_back(authoring::Expr(source).exprs[0]);
  }
  return f;
}

// A scene of components, the variables and an engine running the page "t.qsb" over it. The
// scene is made first and goes last.
struct TSceneEngineRig {
  TComponentScene scene;
  TParamCollection vars;
  TExprContext ctx;
  TTestPagesHost host;
  TCallMan engine{host, ctx, &SceneCommands()};

  TSceneEngineRig(int32_t width, int32_t height) : scene(nullptr, width, height) {
    ctx.vars = &vars;
    engine.Stack().SetVars(&vars);
    host.scene = &scene;
  }
  void Start(const authoring::TPageBuilder& b) {
    host.pages["t.qsb"] = b.Bytes();
    engine.Start("t.qsb");
  }
};

}  // namespace qubo::testkit
