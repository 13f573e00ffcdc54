#include "script/scripthost.h"

namespace qubo {
namespace {
TScriptHost* current = nullptr;
}  // namespace

TScriptHost& NullScriptHost() {
  static TScriptHost host;
  return host;
}

TScriptHost& ScriptHost() { return current != nullptr ? *current : NullScriptHost(); }
void SetScriptHost(TScriptHost* host) { current = host; }

}  // namespace qubo
