#pragma once
// Which font file a face name means. Games ask for the standard Japanese desktop faces by
// name; they are served by metric-compatible free fonts through a fixed alias table, and the
// user may point any face name at a font file of their own:
//   - on the command line: --font NAME=FILE (NAME as typed, UTF-8; FILE a host path);
//   - in game.ini beside the game, section [Font], lines NAME=FILE (the file is code page 932
//     like the rest of the file; FILE is a host path, relative ones from the game folder).
//     Keys that are settings of the section (DefaultOnly) are not fonts.
// Precedence: command line, then game.ini, then the alias table, then the font system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qubo::platform {

struct FontOverride {
  std::string nameCp932;  // the face name it replaces
  std::string file;       // host path of the font file
  friend bool operator==(const FontOverride&, const FontOverride&) = default;
};

// The standard faces and the families that serve them (UTF-8 family names as the font system
// knows them).
struct FontAlias {
  const char* nameCp932;
  const char* family;
};
const std::vector<FontAlias>& StandardFontAliases();

// The family the alias table gives a face name (compared without regard to ASCII case),
// nullptr when the name is not in the table.
const char* AliasFamilyOf(std::string_view nameCp932);

// The four Japanese standard face names, in the order the alias table lists them.
std::vector<std::string> StandardFaceNames();

// "NAME=FILE" from the command line. nullopt when there is no '=', the name or the file is
// empty, or the name has no code page 932 form.
std::optional<FontOverride> ParseFontOverride(std::string_view utf8Argument);

// The font lines of the [Font] section of a game.ini text (code page 932, any line ends).
// Relative files are taken from baseFolder (host path; empty: as written).
std::vector<FontOverride> ReadIniFontOverrides(std::string_view iniCp932, const std::string& baseFolder);

// ReadIniFontOverrides of gameFolder/game.ini; empty when the file is missing or unreadable.
std::vector<FontOverride> LoadGameIniFontOverrides(const std::string& gameFolder);

// The overrides the user gave this process (the command line, then the game's ini), consulted
// by the real platform's glyph service when it is made. Later entries win over earlier ones.
std::vector<FontOverride>& UserFontOverrides();

// The override for a face name (compared without regard to ASCII case; the last one given
// wins), nullptr when none.
const FontOverride* FindFontOverride(const std::vector<FontOverride>& overrides, std::string_view nameCp932);

}  // namespace qubo::platform
