/*
 * Returns one shared base host, built on first use, to every caller.
 */
#include "script/scripthost.h"

namespace qubo {
TScriptHost& NullScriptHost() {
  static TScriptHost host;
  return host;
}

}  // namespace qubo
