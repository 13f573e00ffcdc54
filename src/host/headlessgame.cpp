/*
 * Copies the script run's options into host options, always headless with the game folder as the
 * only game, and runs that host.
 */
#include "host/headlessgame.h"

#include "host/gamehost.h"

namespace qubo::host {

int RunHeadless(const THeadlessOptions& o) {
  THostOptions h;
  h.games = {o.gameDir};
  h.startPage = o.startPage;
  h.saveDir = o.saveDir;
  h.headless = true;
  h.maxTicks = o.maxTicks;
  h.trace = o.trace;
  h.printVars = o.printVars;
  h.frameMs = o.frameMs;
  h.randomSeed = o.randomSeed;
  return RunGame(h);
}

}  // namespace qubo::host
