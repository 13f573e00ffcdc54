// Face name aliases and user font overrides.

#include "platform/fontalias.h"

#include <fstream>

#include "support/encoding.h"
#include "support/sjis.h"

namespace qubo::platform {
namespace {

// Strips spaces and tabs at both ends, and also a carriage return at the end.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Settings of the [Font] section that are not face names.
bool IsFontSetting(std::string_view key) { return sjis::EqualsNoCase(key, "DefaultOnly"); }

std::string JoinPath(const std::string& base, const std::string& file) {
  // An empty base, an empty file or an absolute file comes back unchanged; base "games/x" and
  // "a.ttf" give "games/x/a.ttf", and a base ending in '/' gets no second slash.
  if (base.empty() || file.empty() || file.front() == '/') return file;
  return base.back() == '/' ? base + file : base + "/" + file;
}

}  // namespace

const std::vector<FontAlias>& StandardFontAliases() {
  // The first four entries are the code page 932 names that StandardFaceNames returns; the four
  // ASCII spellings after them map to the same families.
  static const std::vector<FontAlias> table = {
      {"\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", "IPAGothic"},           // ＭＳ ゴシック
      {"\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", "IPAPGothic"},  // ＭＳ Ｐゴシック
      {"\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9", "IPAMincho"},                           // ＭＳ 明朝
      {"\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9", "IPAPMincho"},                  // ＭＳ Ｐ明朝
      {"MS Gothic", "IPAGothic"},
      {"MS PGothic", "IPAPGothic"},
      {"MS Mincho", "IPAMincho"},
      {"MS PMincho", "IPAPMincho"},
  };
  return table;
}

const char* AliasFamilyOf(std::string_view nameCp932) {
  for (const auto& a : StandardFontAliases()) {
    // The first matching entry wins.
    if (sjis::EqualsNoCase(a.nameCp932, nameCp932)) return a.family;
  }
  return nullptr;
}

std::vector<std::string> StandardFaceNames() {
  std::vector<std::string> out;
  // Relies on the code page 932 names being the first four entries of the table.
  for (size_t i = 0; i < 4; ++i) out.emplace_back(StandardFontAliases()[i].nameCp932);
  return out;
}

std::optional<FontOverride> ParseFontOverride(std::string_view utf8Argument) {
  const size_t eq = utf8Argument.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // Only the name is trimmed and converted; a name with no code page 932 form yields nullopt.
  auto name = Utf8ToCp932(Trim(utf8Argument.substr(0, eq)));
  const std::string_view file = utf8Argument.substr(eq + 1);
  if (!name || name->empty() || file.empty()) return std::nullopt;
  // The file is kept exactly as typed, spaces included, and is not joined to any folder.
  return FontOverride{std::move(*name), std::string(file)};
}

std::vector<FontOverride> ReadIniFontOverrides(std::string_view ini, const std::string& baseFolder) {
  std::vector<FontOverride> out;
  bool inFont = false;
  size_t pos = 0;
  while (pos < ini.size()) {
    size_t end = pos;
    while (end < ini.size() && ini[end] != '\n' && ini[end] != '\r') ++end;
    const std::string_view line = Trim(ini.substr(pos, end - pos));
    pos = end + 1;
    // Lines starting with ';' or '#' are comments.
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const size_t close = sjis::FindChar(line, ']');
      // Any header ends the Font section unless its name, trimmed and compared without case, is
      // "Font"; a '[' with no ']' ends it as well.
      inFont = close != std::string_view::npos && sjis::EqualsNoCase(Trim(line.substr(1, close - 1)), "Font");
      continue;
    }
    if (!inFont) continue;
    // The key ends at the first '=' outside a double-byte character.
    const size_t eq = sjis::FindChar(line, '=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    // One pair of enclosing quotes is removed; a value of just "" becomes empty and is skipped.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (key.empty() || value.empty() || IsFontSetting(key)) continue;
    // The key stays in code page 932 as written; the value becomes UTF-8 for the host before
    // joining. Repeated keys are all kept, and FindFontOverride takes the last.
    out.push_back({std::string(key), JoinPath(baseFolder, Cp932ToUtf8(value))});
  }
  return out;
}

std::vector<FontOverride> LoadGameIniFontOverrides(const std::string& gameFolder) {
  // An empty folder reads ./game.ini, while relative font files from it stay as written because
  // the base passed on is still empty.
  std::ifstream in(JoinPath(gameFolder.empty() ? std::string(".") : gameFolder, "game.ini"), std::ios::binary);
  if (!in) return {};
  // An ini file is a few lines; anything past a megabyte is not one.
  std::string text;
  // At most 1 << 20 bytes are read; a longer file is cut at that size and the rest ignored.
  text.resize(1 << 20);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return ReadIniFontOverrides(text, gameFolder);
}

std::vector<FontOverride>& UserFontOverrides() {
  // One list for the whole process, made on first use.
  static std::vector<FontOverride> overrides;
  return overrides;
}

const FontOverride* FindFontOverride(const std::vector<FontOverride>& overrides, std::string_view nameCp932) {
  // Searched from the back so the entry added last wins.
  for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
    if (sjis::EqualsNoCase(it->nameCp932, nameCp932)) return &*it;
  }
  return nullptr;
}

}  // namespace qubo::platform
