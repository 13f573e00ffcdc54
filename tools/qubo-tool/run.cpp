// qubo-tool run: the player's headless run (quboplayer --headless) under the tool's name,
// with the options of a script run: from the project file or from a given page, trace lines
// and the variables at the end.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "command.h"
#include "host/gamehost.h"
#include "support/encoding.h"

namespace qubo::tool {
namespace {

// Prefix of Fail messages and the registered name; it also forms the program name given to the
// host.
const char* const kName = "run";

int Usage() {
  std::fprintf(stderr,
               "usage: qubo-tool run GAME_DIR [--page START.qsb] [--ticks N] [--trace] [--vars]\n"
               "                     [--input FILE] [--transcript FILE] [--screenshot TICK:FILE]\n"
               "                     [--frame-hashes FILE] [--seed N] [--save-dir DIR] [--audio-out FILE.wav]\n"
               "Runs the game in GAME_DIR as quboplayer --headless does: from the project file's start\n"
               "page, or from START.qsb when given. Ticks are 16 ms of a virtual clock; it stops when the\n"
               "script has ended with no event pending, when it terminates, or after N ticks (default\n"
               "100000). Message boxes are printed and answered as if closed.\n"
               "  --trace  print a line for every command entered (clock, page, source line)\n"
               "  --vars   print the variables when it stops\n"
               "  the other options are those of quboplayer --headless (see quboplayer --help)\n");
  return 2;
}

// Parses base 10 with std::strtoll. It fails when no digits are read, when characters follow the
// number, or when the result is below lo. For example "12x" and "" both fail, and "0" passes with
// lo 0.
bool Number(const std::string& s, long long lo, long long& out) {
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, 10);
  return end != s.c_str() && *end == 0 && out >= lo;
}

// An unusable argument: named, with a pointer to the usage; status 2.
int Unusable(const std::string& message) {
  // Fail is called with status 2, and its return value is ignored because 2 is returned anyway
  // after the short usage line.
  Fail(kName, message, 2);
  std::fprintf(stderr, "usage: qubo-tool run GAME_DIR [OPTIONS] ('qubo-tool run --help' lists them)\n");
  return 2;
}

// Fills host options for a headless run from the arguments and hands them to the host, whose
// status becomes the exit status.
int RunMain(const Args& args) {
  host::THostOptions o;
  o.headless = true;
  o.programName = std::string("qubo-tool ") + kName;
  std::string game;
  // Options that take a value, so that one given last gets a "needs a value" message instead of
  // being taken as GAME_DIR or as unknown.
  static const char* const kValued[] = {"--page",   "--ticks",        "--seed",      "--input",     "--transcript",
                                        "--frame-hashes", "--save-dir", "--audio-out", "--screenshot"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Computed before any ++i, so it refers to the word after the current option.
    const bool hasValue = i + 1 < args.size();
    long long n = 0;
    // Help is honoured at any position, but only if no earlier argument has already failed.
    if (a == "--help" || a == "-h") return Usage();
    if (!hasValue && std::find(std::begin(kValued), std::end(kValued), a) != std::end(kValued))
      return Unusable(a + " needs a value");
    if (a == "--trace") {
      o.trace = true;
    } else if (a == "--vars") {
      o.printVars = true;
    } else if (a == "--page" && hasValue) {
      // Page names are passed to the host in code page 932.
      o.startPage = Utf8ToCp932Lossy(args[++i]);
    } else if (a == "--ticks" && hasValue) {
      if (!Number(args[++i], 0, n)) return Unusable("--ticks takes a number from 0, not " + args[i]);
      o.maxTicks = n;
    } else if (a == "--seed" && hasValue) {
      // The upper bound keeps the value within uint32_t for the cast below.
      if (!Number(args[++i], 0, n) || n > 0xFFFFFFFFll)
        return Unusable("--seed takes a number from 0 to 4294967295, not " + args[i]);
      o.randomSeed = static_cast<uint32_t>(n);
    } else if (a == "--input" && hasValue) {
      o.inputFile = args[++i];
    } else if (a == "--transcript" && hasValue) {
      o.transcriptFile = args[++i];
    } else if (a == "--frame-hashes" && hasValue) {
      o.frameHashesFile = args[++i];
    } else if (a == "--save-dir" && hasValue) {
      o.saveDir = args[++i];
    } else if (a == "--audio-out" && hasValue) {
      o.audioOutFile = args[++i];
    } else if (a == "--screenshot" && hasValue) {
      const std::string& s = args[++i];
      const size_t colon = s.find(':');
      // The text is split at the first colon, the tick must be at least 1, and the file name must
      // not be empty. For example "50:shot.png" gives tick 50 and file shot.png, while "0:a" and
      // "50:" are refused.
      if (colon == std::string::npos || !Number(s.substr(0, colon), 1, n) || colon + 1 >= s.size())
        return Unusable("--screenshot takes TICK:FILE with TICK from 1, not " + s);
      o.screenshots.push_back({n, s.substr(colon + 1)});
    } else if (game.empty() && !a.starts_with("-")) {
      game = a;
    } else if (a.starts_with("-")) {
      return Unusable("unknown option " + a);
    } else {
      return Unusable("one GAME_DIR only, not also " + a);
    }
  }
  if (game.empty()) return Unusable("GAME_DIR is missing");
  // The host is given exactly one game directory.
  o.games = {game};
  return host::RunGame(o);
}

const Registration reg{kName, "run a game headlessly, as quboplayer --headless does", &RunMain};

}  // namespace
}  // namespace qubo::tool
