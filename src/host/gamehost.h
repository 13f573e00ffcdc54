#pragma once
// The player: a game's data opened through the virtual file system, the variable table, the
// built-in functions, the scene and the project made in start-up order, then the frame loop
// driving them tick by tick until the game or the user ends it, and the shutdown in order.
//
// One code path serves the window and the headless run: the same scene, paint and present;
// only the clock (real and paced, or virtual with 16 ms a tick), the input (the window's
// events, or a script of them) and the display (a window, or the headless one that records
// frames) differ.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qubo::platform {
class HeadlessPlatform;
}

namespace qubo::host {

struct TScreenshotRequest {
  int64_t tick = 0;
  std::string file;  // host path of the PNG
};

struct THostOptions {
  // Host paths: game folders, game.dat archives or programs carrying an archive. Empty: the
  // current folder.
  std::vector<std::string> games;
  std::string startPage;  // CP932; empty: the project's start page (no project is read otherwise)
  std::string saveDir;    // host path; empty: the user's data folder
  bool headless = true;
  // Stop after this many ticks; < 0: none in a window, 100000 headless.
  int64_t maxTicks = -1;
  bool trace = false;      // a line per command entered
  bool printVars = false;  // the variables when the run stops
  int32_t frameMs = 16;    // the virtual clock's tick
  bool realClock = false;  // headless, but paced by the real clock (measurements)
  std::optional<uint32_t> randomSeed;
  bool singleInstance = true;  // refuse a second player of the same game

  // The headless contract.
  std::string inputFile;       // scripted input (host/inputscript.h)
  std::string transcriptFile;  // "-": standard output
  std::string frameHashesFile;
  std::vector<TScreenshotRequest> screenshots;
  // Everything the run sounds, as a 44100 Hz 16-bit stereo WAVE file locked to the virtual
  // clock: from the first tick, 16 ms a tick (705.6 frames, the fraction carried).
  std::string audioOutFile;

  // The window.
  bool fullScreen = false;
  platform::ScaleMode scale = platform::ScaleMode::Auto;
  bool exclusive = false;
  bool mute = false;
  std::string soundFont;  // host path of a General MIDI SoundFont; empty: found automatically

  // "stopped after N ticks: WHY" when the run ends (headless).
  bool statusLine = true;
  // Measurements: the wall time of every tick run (input, engine, scene, paint and present)
  // in microseconds, a line each, written here when the run ends.
  std::string tickTimesFile;
  // Headless: every present also scales the whole picture to a window of this size, the work
  // a window's present does (0 x 0: not scaled).
  int32_t presentWidth = 0, presentHeight = 0;
  // The name the start-up's messages on standard error begin with.
  std::string programName = "quboplayer";
};

// The transcript's reason for the end of a run.
enum class TEndReason { Terminated, ScriptEnded, TickLimit, Closed, Error };
const char* EndReasonName(TEndReason r);

// Runs a game on a platform made here (the real one, or headless). Exit code: 0 when the game
// ended or the tick limit was reached, 1 on a fatal error, 2 for unusable options (a message
// on standard error).
int RunGame(const THostOptions& options);
// Runs a game on a given platform; headless, when not null, is that platform (frames,
// screenshots and scripted input come from it).
int RunGameOn(const THostOptions& options, platform::Platform& platform, platform::HeadlessPlatform* headless);

}  // namespace qubo::host
