#pragma once
// A game run without a window, as `qubo-tool run` and the tests start it: the player's own
// host (host/gamehost.h) on the headless platform, with the options of a script run.

#include <cstdint>
#include <optional>
#include <string>

namespace qubo::host {

struct THeadlessOptions {
  std::string gameDir;     // host path of the game folder
  std::string startPage;   // CP932; empty: the project file's start page
  std::string saveDir;     // host path; empty: the user's data folder
  int64_t maxTicks = 100000;
  bool trace = false;      // a line per command entered
  bool printVars = false;  // the variables when the run stops
  int32_t frameMs = 16;
  std::optional<uint32_t> randomSeed;  // none: the time of day, as the player seeds it
};

// Runs the game and prints why it stopped. Exit code: 0 when it ended normally, 1 when it
// could not start or a command failed.
int RunHeadless(const THeadlessOptions& options);

}  // namespace qubo::host
