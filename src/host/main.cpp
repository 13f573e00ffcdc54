// quboplayer: plays a game from its folder, its game.dat or a program carrying its archive,
// in a window or headless.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/gamehost.h"
#include "host/hostsettings.h"
#include "platform/fontalias.h"
#include "platform/frames.h"
#include "platform/system.h"
#include "qubo_paths.h"
#include "qubo_version.h"
#include "support/encoding.h"

namespace {

// The demo game is installed beside the program (<prefix>/bin/quboplayer,
// <prefix>/share/quboplayer/demo) or built beside it (<build>/bin/quboplayer, <build>/demo).
std::string DemoFolder() {
  return qubo::host::FindDemoFolder(qubo::platform::MakeSystemShell()->ProgramPath(), QUBO_DATA_FROM_BIN);
}

// XDG_CONFIG_HOME is used only when it is an absolute path, else $HOME/.config; with neither the
// result is empty and no ini option is added.
std::string UserIniPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string folder = config && *config == '/' ? std::string(config)
                       : home && *home == '/'   ? std::string(home) + "/.config"
                                                : std::string();
  return folder.empty() ? std::string() : folder + "/quboplayer/quboplayer.ini";
}

// Prints the game.ini settings of a folder and applies "Section.Key=Value" edits first.
int ConfigMode(const std::string& folder, const std::vector<std::string>& edits) {
  using namespace qubo::host;
  // Edits apply to the text in memory in command-line order, so a later edit of the same key wins,
  // and the file is written once.
  std::string text = ReadGameIniText(folder);
  for (const std::string& e : edits) {
    const size_t dot = e.find('.'), eq = e.find('=');
    // Rejects a missing '.' or '=', an '=' before the first '.', or an empty section or key; an
    // empty value is allowed. "Sound.DelayTime=250" gives section "Sound", key "DelayTime" and
    // value "250".
    if (dot == std::string::npos || eq == std::string::npos || dot > eq || dot == 0 || eq == dot + 1) {
      std::fprintf(stderr, "quboplayer: --set takes Section.Key=Value, not %s\n", e.c_str());
      return 2;
    }
    const std::string section = e.substr(0, dot), key = e.substr(dot + 1, eq - dot - 1);
    std::string value = e.substr(eq + 1);
    // This match is case-sensitive, unlike SetIniValue; the stored value is the normalised one, so
    // "250" is written as 200, and a non-number parses as 0 and becomes 100.
    if (section == "Sound" && key == "DelayTime") {
      value = std::to_string(NormaliseDelayTime(std::strtoll(value.c_str(), nullptr, 10)));
    }
    text = SetIniValue(text, section, key, value);
  }
  // Without edits nothing is written; the settings are only printed.
  if (!edits.empty() && !WriteGameIniText(folder, text)) {
    std::fprintf(stderr, "quboplayer: cannot write %s/game.ini\n", folder.c_str());
    return 1;
  }
  // The printout comes from the edited text, so it shows what ParseGameIni reads, defaults
  // included for missing keys.
  const TGameIni ini = ParseGameIni(text);
  std::printf("%s/game.ini\n[Sound]\nDirectSound=%d\nDelayTime=%d\n[Video]\nUseWMP=%d\n[Font]\nDefaultOnly=%d\n",
              folder.c_str(), ini.directSound ? 1 : 0, ini.delayTime, ini.useWmp ? 1 : 0, ini.defaultOnly ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using qubo::host::THostOptions;
  // Switches of the other platform's form ("/d3d", "/config") are never the game; "/config"
  // first asks for the settings.
  std::vector<std::string> args;
  bool slashConfig = false;
  // Slash switches are dropped wherever they stand, but only "/config" as the first argument asks
  // for config mode.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (qubo::host::IsSlashSwitch(a)) {
      std::string lower = a;
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (i == 1 && lower == "/config") slashConfig = true;
      continue;
    }
    args.push_back(a);
  }

  CLI::App app{"QuboPlayer " QUBO_VERSION ": plays a game from its folder, its game.dat or a program carrying its archive.",
               "quboplayer"};
  THostOptions o;
  o.headless = false;
  std::vector<std::string> games, fonts, shots, edits;
  std::string scale = "auto";
  std::string soundFont;
  bool windowFlag = false, configFlag = false, printVars = false;
  // -1 means no seed; the range check keeps any given seed within 0 to 0xFFFFFFFF, so the later
  // cast to uint32_t is exact.
  int64_t seed = -1;
  std::string page;
  app.add_option("GAME", games, "game folders, game.dat files or programs with an appended archive (none: the demo)");
  app.add_flag("--fullscreen", o.fullScreen, "start in full screen");
  app.add_flag("--window", windowFlag, "start in a window (the default)");
  app.add_option("--scale", scale, "scaling to the window: auto, nearest, integer or linear");
  app.add_flag("--exclusive", o.exclusive, "full screen switches the display mode instead of fitting the picture");
  app.add_option("--save-dir", o.saveDir, "keep the game's saves in DIR instead of the user's data folder");
  app.add_option("--soundfont", soundFont, "the General MIDI SoundFont for MIDI music");
  app.add_option("--font", fonts, "draw the face NAME with the font file FILE (NAME=FILE, repeatable)")->allow_extra_args(false);
  app.add_flag("--mute", o.mute, "no sound");
  app.add_flag("--config", configFlag, "print the game's game.ini settings (and apply --set edits)");
  app.add_option("--set", edits, "with --config: set Section.Key=Value in game.ini (repeatable)")->allow_extra_args(false);
  bool versionFlag = false;
  app.add_flag("--version", versionFlag, "print the version");
  app.add_flag("--headless", o.headless, "no window and no sound device; a virtual clock of 16 ms a tick");
  // A count of ticks: digits only (the parser's own check would print the range of a double).
  const CLI::Validator tickCount(
      [](std::string& v) {
        // At most 18 digits always fits an int64_t.
        const bool digits = !v.empty() && v.size() <= 18 && v.find_first_not_of("0123456789") == std::string::npos;
        return digits ? std::string() : "takes a number of ticks from 0, not " + v;
      },
      "N");
  app.add_option("--ticks", o.maxTicks, "stop after N ticks (headless default 100000)")->check(tickCount);
  app.add_option("--input", o.inputFile, "scripted input, one 'TICK KIND ARGS' a line (in a window: by tick count)");
  app.add_option("--transcript", o.transcriptFile, "write the run's transcript to FILE ('-': standard output)");
  app.add_option("--screenshot", shots, "headless: TICK:FILE, the frame presented at the end of tick TICK as PNG")->allow_extra_args(false);
  app.add_option("--frame-hashes", o.frameHashesFile, "headless: 'TICK HEX' per presented frame into FILE");
  app.add_option("--audio-out", o.audioOutFile, "headless: everything the game sounds as a 44100 Hz 16-bit stereo WAVE FILE");
  app.add_flag("--trace", o.trace, "print a line for every script command entered");
  app.add_flag("--vars", printVars, "print the variables when the run stops");
  app.add_option("--page", page, "start this page instead of the project's start page");
  app.add_option("--seed", seed, "seed of the script's random numbers")->check(CLI::Range(int64_t{0}, int64_t{0xFFFFFFFF}));
  app.add_flag("--real-clock", o.realClock, "headless, but paced by the real clock");
  const std::string userIni = UserIniPath();
  // The last argument makes the ini file optional, so a missing user ini is no error.
  if (!userIni.empty()) app.set_config("--ini", userIni, "read options from this ini file", false);

  // CLI11's vector form of parse takes the arguments in reverse order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // --help and its kin end well; every other error is an unusable option: status 2, with
    // the parser's message, which names the option (or the ini file) at fault.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "quboplayer: %s\nRun with --help for the options.\n", e.what());
    return 2;
  }
  // A game path that names nothing fails before anything is opened.
  if (const std::string* missing = qubo::host::FirstMissingGamePath(games)) {
    std::fprintf(stderr, "quboplayer: %s: no such file or folder\n", missing->c_str());
    return 2;
  }
  if (versionFlag) {
    std::printf("QuboPlayer %s\n", QUBO_VERSION);
    return 0;
  }
  // --window overrides --fullscreen, whatever their order.
  if (windowFlag) o.fullScreen = false;
  const auto mode = qubo::platform::ParseScaleMode(scale);
  if (!mode) {
    std::fprintf(stderr, "quboplayer: --scale takes auto, nearest, integer or linear\n");
    return 2;
  }
  o.scale = *mode;
  for (const std::string& s : shots) {
    const size_t colon = s.find(':');
    char* end = nullptr;
    // The tick must end exactly at the colon and be at least 1, and the file must not be empty:
    // "120:a.png" gives tick 120, while "x:a.png" fails because parsing stops at the start.
    const long long tick = colon == std::string::npos ? 0 : std::strtoll(s.c_str(), &end, 10);
    if (colon == std::string::npos || end != s.c_str() + colon || tick < 1 || colon + 1 >= s.size()) {
      std::fprintf(stderr, "quboplayer: --screenshot takes TICK:FILE with TICK from 1\n");
      return 2;
    }
    o.screenshots.push_back({tick, s.substr(colon + 1)});
  }
  // The frame and audio recordings exist only on the headless platform, so a windowed run refuses
  // them.
  if (!o.headless && (!o.screenshots.empty() || !o.frameHashesFile.empty() || !o.audioOutFile.empty())) {
    std::fprintf(stderr, "quboplayer: --screenshot, --frame-hashes and --audio-out need --headless\n");
    return 2;
  }
  if (seed >= 0) o.randomSeed = static_cast<uint32_t>(seed);
  o.printVars = printVars;
  // The page is given in UTF-8 and converted to CP932; characters without a CP932 form are lost,
  // not refused.
  if (!page.empty()) o.startPage = qubo::Utf8ToCp932Lossy(page);
  o.soundFont = soundFont;
  std::vector<qubo::platform::FontOverride> fontOverrides;
  for (const std::string& f : fonts) {
    auto font = qubo::platform::ParseFontOverride(f);
    if (!font) {
      std::fprintf(stderr, "quboplayer: --font takes NAME=FILE\n");
      return 2;
    }
    fontOverrides.push_back(std::move(*font));
  }
  // Project files are turned into their folders before the first game is chosen, so config mode
  // and the font overrides use the folder.
  for (std::string& g : games) g = qubo::host::GameFolderOfProjectFile(g);
  o.games = games.empty() ? std::vector<std::string>{DemoFolder()} : games;
  const std::string& first = o.games.front();
  // Config mode uses only the first game and never runs it.
  if (configFlag || slashConfig || !edits.empty()) return ConfigMode(first, edits);

  // The command line wins over game.ini (later overrides win).
  auto& userFonts = qubo::platform::UserFontOverrides();
  // The font overrides from game.ini replace whatever the list held, and the command line's follow
  // them, so they win where both name a face.
  userFonts = qubo::platform::LoadGameIniFontOverrides(first);
  userFonts.insert(userFonts.end(), fontOverrides.begin(), fontOverrides.end());
  return qubo::host::RunGame(o);
}
