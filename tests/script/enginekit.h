/*
 * Stands in for the engine's host in script tests. FakeEngineHost serves pages from an in-memory
 * map and answers object queries from a name list. It owns the event queue and records warnings,
 * failure reports and close, save, load and reset requests so tests can check them afterwards.
 * EngineRig wires a variable table and an expression context to a TCallMan over that host. Each
 * Tick moves the hand-driven clock by the frame time and then runs the engine once, and Post puts
 * handler calls into the host's queue with a sender handle.
 */
#pragma once
// A headless engine for tests: pages held in memory, a game clock advanced by hand, an event
// queue, and the requests and reports the engine makes, recorded.

#include <map>
#include <string>
#include <vector>

#include "authoring/pagebuilder.h"
#include "script/callman.h"
#include "script/paramcollection.h"
#include "support/errors.h"

namespace qubo::testkit {

class FakeEngineHost : public TEngineHost {
 public:
  // Page bytes by name; ReadPage returns a copy and throws QuboError for a name that is not here.
  std::map<std::string, std::vector<uint8_t>> pages;
  std::vector<std::string> objects;  // the names of the objects that exist
  TTimerList queue;
  // Every sender name ever posted; a sender's handle is its index here + 1.
  std::vector<std::string> senderNames;
  uint32_t clock = 0;
  // Returned by FrameElapsed and added to clock on each Tick; with the default of 16, three ticks
  // move clock from 0 to 48.
  int32_t elapsed = 16;
  std::vector<TFailureReport> failures;
  std::vector<std::string> warnings;
  int closeRequests = 0;
  // Save and load requests as text, such as "save 1 cap p 3" or "load 2", in the order they were
  // made.
  std::vector<std::string> requests;
  int resets = 0;

  bool HasPage(const std::string& name) override { return pages.count(name) != 0; }
  std::vector<uint8_t> ReadPage(const std::string& name) override {
    const auto it = pages.find(name);
    if (it == pages.end()) throw QuboError(name + ": missing");
    return it->second;
  }
  uint32_t GameClock() override { return clock; }
  int32_t FrameElapsed() override { return elapsed; }
  bool ObjectExists(const std::string& name) override {
    for (const auto& o : objects) {
      if (o == name) return true;
    }
    return false;
  }
  // Handles are {index + 1, generation 1}, so slot 0 stays free for the empty handle that an empty
  // name gets. An unseen name is appended: the first posted sender gets slot 1, and a repeated
  // name gets its old slot back.
  TObjectHandle Handle(const std::string& name) {
    if (name.empty()) return {};
    for (size_t i = 0; i < senderNames.size(); ++i) {
      if (senderNames[i] == name) return {static_cast<uint32_t>(i + 1), 1};
    }
    senderNames.push_back(name);
    return {static_cast<uint32_t>(senderNames.size()), 1};
  }
  std::string ObjectName(TObjectHandle h) override {
    // Refuses any handle Handle did not issue. A registered sender that is not listed in objects
    // also gives an empty name.
    if (h.generation != 1 || h.slot == 0 || h.slot > senderNames.size()) return {};
    const std::string& name = senderNames[h.slot - 1];
    return ObjectExists(name) ? name : std::string();
  }
  TObjectHandle FindObjectHandle(const std::string& name) override {
    // Registers the name only when the object exists, so lookups of missing objects leave
    // senderNames unchanged.
    return ObjectExists(name) ? Handle(name) : TObjectHandle{};
  }
  TTimerList* Events() override { return &queue; }
  void ShowWarning(const std::string& caption, const std::string& text) override {
    warnings.push_back(caption + "|" + text);
  }
  void ReportFailure(const TFailureReport& r) override { failures.push_back(r); }
  void RequestClose() override { ++closeRequests; }
  void RequestSave(int32_t slot, const std::string& caption, const std::string& page, int32_t pos) override {
    requests.push_back("save " + std::to_string(slot) + " " + caption + " " + page + " " + std::to_string(pos));
  }
  void RequestLoad(int32_t slot) override { requests.push_back("load " + std::to_string(slot)); }
  void ResetWorld() override { ++resets; }
};

struct EngineRig {
  TParamCollection vars;
  TExprContext ctx;
  FakeEngineHost host;
  // Declared after vars, ctx and host, so they are already constructed when the engine takes them.
  // The constructor body then points ctx and the engine's stack at vars.
  TCallMan engine{host, ctx};
  std::vector<std::string> trace;

  EngineRig() {
    ctx.vars = &vars;
    engine.Stack().SetVars(&vars);
  }
  void AddPage(const std::string& name, const authoring::TPageBuilder& b) { host.pages[name] = b.Bytes(); }
  // One tick: the clock moves by the frame time, then the engine runs.
  void Tick() {
    host.clock += static_cast<uint32_t>(host.elapsed);
    engine.Run();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
  int32_t Int(const std::string& name) {
    TParamCollectionItem* v = vars.FindVar(name);
    return v != nullptr ? v->Value().AsInt() : -999999;
  }
  std::string Str(const std::string& name) {
    TParamCollectionItem* v = vars.FindVar(name);
    return v != nullptr ? v->Value().AsStr() : "<none>";
  }
  void Post(const std::string& handler, const std::string& sender = "btn", std::vector<std::string> args = {}) {
    TTimerData e;
    e.handler = handler;
    // The sender need not be in objects. It gets a handle anyway, but ObjectName answers empty for
    // it until it is added there.
    e.sender = host.Handle(sender);
    e.args = std::move(args);
    host.queue.Post(std::move(e));
  }
};

}  // namespace qubo::testkit
