#pragma once
// The player's own settings and the small rules of its start: game.ini, the instance name of
// a game, which command-line words are switches, and the screen size a game may ask for.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qubo::host {

// game.ini beside the game. Missing keys keep these defaults.
struct TGameIni {
  bool directSound = true;  // [Sound] DirectSound
  int32_t delayTime = 500;  // [Sound] DelayTime, ms (normalised by NormaliseDelayTime)
  bool useWmp = false;      // [Video] UseWMP
  bool defaultOnly = false; // [Font] DefaultOnly
};

// Rounded down to a multiple of 100, then held to 100 ... 500.
int32_t NormaliseDelayTime(int64_t ms);

// Reads the settings from the text of a game.ini (code page 932, any line ends; sections and
// keys without regard to case). Booleans are 1/0, true/false, yes/no, on/off.
TGameIni ParseGameIni(std::string_view text);
// The text with [section] key=value set: the key's line replaced where it stands, else added
// at the end of its section, else a new section at the end. The rest is kept as it was.
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

// game.ini of a folder: its text ("" when missing or unreadable, at most 1 MiB) and its
// settings.
std::string ReadGameIniText(const std::string& folder);
TGameIni LoadGameIni(const std::string& folder);
// Writes the text as folder/game.ini; false when it cannot be written.
bool WriteGameIniText(const std::string& folder, const std::string& text);

// The name under which one player runs a game: the absolute, normalised game path (the
// current folder for none), without trailing separators, ASCII letters in upper case. So
// "/games/a", "/GAMES/A/" and "/games/./a//" are one instance.
std::string InstanceName(const std::string& gamePath);

// A switch of the other platform's form: "/d3d" or "/config" (any letter case) that is not an
// existing path. Such words never name the game; any other word starting with '/' is a path.
bool IsSlashSwitch(std::string_view argument);

// The first of the game paths that names nothing at all (no file or folder, a link to
// nothing, a path through a file), or nullptr. A path that cannot be looked at
// (no permission) is not called missing: opening it says what is wrong.
const std::string* FirstMissingGamePath(const std::vector<std::string>& games);

// The demo game of the player at programPath (its absolute path): the installed one,
// <program folder>/<dataFromBin>/demo (dataFromBin: the install's data folder relative to its
// program folder), else the build folder's <build>/bin/../demo. The first of the two that is a
// folder; the build folder's when neither is (opening it then says what is missing). "demo" for
// a program path without a folder.
std::string FindDemoFolder(const std::string& programPath, const std::string& dataFromBin);

// A GAME that is a project file (qubo.qpb, any letter case) stands for its folder, so that
// opening the file from a file manager runs its game; any other path is returned as it is.
std::string GameFolderOfProjectFile(const std::string& game);

// Refuses a game screen the player cannot make: sides above 16384, or negative ones. A size
// of 0 is valid (a game without a screen). Raises QuboError with the message shown to the
// user.
void CheckScreenSize(int32_t width, int32_t height);

}  // namespace qubo::host
