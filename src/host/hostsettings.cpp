/*
 * Reads and edits game.ini text through one line scanner that reports each line's extent and, for
 * headers and key lines, trimmed views into the text. ParseGameIni picks four keys out of those
 * lines, and SetIniValue splices a single line into the text. The rest settles small start-up
 * rules with std::filesystem: reading game.ini and replacing it through a temporary file, the
 * instance name of a game path, slash switches, missing game paths, the demo folder, a project
 * file standing for its folder, and the screen-size limit.
 */
#include "host/hostsettings.h"

#include <filesystem>
#include <fstream>

#include "support/errors.h"
#include "support/sjis.h"

namespace qubo::host {
namespace {

// Only blanks and tabs are trimmed; carriage returns never reach here because ForEachLine ends
// lines at them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Any other word, the empty one included, yields the fallback; ParseGameIni passes the current
// value, so an unknown word keeps the default.
bool ParseBool(std::string_view v, bool fallback) {
  for (const char* t : {"1", "true", "yes", "on"}) {
    if (sjis::EqualsNoCase(v, t)) return true;
  }
  for (const char* f : {"0", "false", "no", "off"}) {
    if (sjis::EqualsNoCase(v, f)) return false;
  }
  return fallback;
}

// One line of an ini text: its extent and, for a section header or a key line, its parts.
struct IniLine {
  size_t begin = 0, end = 0, next = 0;  // [begin, end) the line, next the following one
  bool isSection = false;
  std::string_view section, key, value;
};

template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  size_t pos = 0;
  // A line ends at LF, at a lone CR, or at CRLF taken as one end: in "a\r\nb" the first line spans
  // [0, 1) and next is 3, while "\n\n" gives two empty lines.
  while (pos < text.size()) {
    IniLine l;
    l.begin = pos;
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    l.end = end;
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    // A last line without an ending gets next equal to the text's size, which ends the loop.
    l.next = end + 1 > text.size() ? text.size() : end + 1;
    pos = l.next;
    const std::string_view line = Trim(text.substr(l.begin, l.end - l.begin));
    if (!line.empty() && line.front() == '[') {
      // A header missing its ']' takes the rest of the line as its name.
      const size_t close = sjis::FindChar(line, ']');
      l.isSection = true;
      l.section = Trim(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
    } else if (!line.empty() && line.front() != ';' && line.front() != '#') {
      const size_t eq = sjis::FindChar(line, '=');
      if (eq != std::string_view::npos) {
        l.key = Trim(line.substr(0, eq));
        l.value = Trim(line.substr(eq + 1));
      }
    }
    f(l);
  }
}

}  // namespace

// Example: 250 gives 200, 750 gives 500, and -50 floors to -100 and then rises to 100.
int32_t NormaliseDelayTime(int64_t ms) {
  // Floor division, so that negative values round down too.
  int64_t hundreds = ms / 100;
  // Integer division truncates toward zero, so a negative remainder means one hundred too many.
  if (ms % 100 < 0) --hundreds;
  const int64_t v = hundreds * 100;
  return static_cast<int32_t>(v < 100 ? 100 : v > 500 ? 500 : v);
}

TGameIni ParseGameIni(std::string_view text) {
  TGameIni ini;
  std::string_view section;
  // The section stays current until the next header; keys before any header have an empty section
  // and match nothing.
  ForEachLine(text, [&](const IniLine& l) {
    if (l.isSection) {
      section = l.section;
      return;
    }
    if (l.key.empty()) return;
    if (sjis::EqualsNoCase(section, "Sound") && sjis::EqualsNoCase(l.key, "DirectSound")) {
      ini.directSound = ParseBool(l.value, ini.directSound);
    } else if (sjis::EqualsNoCase(section, "Sound") && sjis::EqualsNoCase(l.key, "DelayTime")) {
      // Digits with an optional sign; anything else keeps the default. Long runs saturate.
      std::string_view v = l.value;
      bool negative = false;
      if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
      }
      // A bare sign, or an empty value, keeps the default.
      if (v.empty()) return;
      int64_t n = 0;
      for (char c : v) {
        if (c < '0' || c > '9') return;
        // Once n passes 1e9 further digits leave it as it is, so a long run cannot overflow and
        // normalises to 500, or to 100 when negative.
        n = n > 1000000000 ? n : n * 10 + (c - '0');
      }
      ini.delayTime = NormaliseDelayTime(negative ? -n : n);
    } else if (sjis::EqualsNoCase(section, "Video") && sjis::EqualsNoCase(l.key, "UseWMP")) {
      ini.useWmp = ParseBool(l.value, ini.useWmp);
    } else if (sjis::EqualsNoCase(section, "Font") && sjis::EqualsNoCase(l.key, "DefaultOnly")) {
      ini.defaultOnly = ParseBool(l.value, ini.defaultOnly);
    }
  });
  return ini;
}

// The replacement keeps the old line's ending, since the copy resumes at l.end; only the first
// matching key of a matching section is replaced, and the rest of the text is kept as it was.
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
  const std::string line = std::string(key) + "=" + std::string(value);
  bool inSection = false, sectionSeen = false;
  size_t sectionEnd = std::string_view::npos;  // where a new key of the section goes
  std::string out;
  bool done = false;
  ForEachLine(text, [&](const IniLine& l) {
    if (done) return;
    if (l.isSection) {
      // sectionEnd is the start of the header after the wanted section, and is cleared when the
      // section appears again, so a new key goes at the end of that section's last occurrence.
      if (inSection) sectionEnd = l.begin;
      inSection = sjis::EqualsNoCase(l.section, section);
      if (inSection) sectionSeen = true;
      if (inSection) sectionEnd = std::string_view::npos;
      return;
    }
    if (inSection && !l.key.empty() && sjis::EqualsNoCase(l.key, key)) {
      out = std::string(text.substr(0, l.begin)) + line + std::string(text.substr(l.end));
      done = true;
    }
  });
  if (done) return out;
  out.assign(text);
  // When the wanted section runs to the end of the text, sectionEnd stays npos and the key is
  // appended below instead.
  if (sectionSeen && sectionEnd != std::string_view::npos) {
    out.insert(sectionEnd, line + "\r\n");
    return out;
  }
  // An empty text gets no leading blank line; a text without a final line end gets CRLF before the
  // addition.
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  if (!sectionSeen) out += "[" + std::string(section) + "]\r\n";
  out += line + "\r\n";
  return out;
}

// At most 1 MiB is read, so a longer file is cut there; gcount gives the bytes actually read.
std::string ReadGameIniText(const std::string& folder) {
  std::ifstream in(std::filesystem::path(folder.empty() ? "." : folder) / "game.ini", std::ios::binary);
  if (!in) return {};
  std::string text(1 << 20, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

TGameIni LoadGameIni(const std::string& folder) { return ParseGameIni(ReadGameIniText(folder)); }

// The text goes to game.ini.new first and is then renamed over game.ini; the inner block closes
// the stream before the rename.
bool WriteGameIniText(const std::string& folder, const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(folder.empty() ? "." : folder) / "game.ini";
  const std::filesystem::path temp = path.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}

// If making the path absolute fails, the path is used as given; weakly_canonical resolves the part
// that exists, and the lexical form is used when it fails.
std::string InstanceName(const std::string& gamePath) {
  std::error_code ec;
  std::filesystem::path p = gamePath.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(gamePath);
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  if (ec) abs = p;
  // Symbolic links and "..", where the path exists; the lexical form otherwise.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(abs, ec);
  std::string s = (ec ? abs.lexically_normal() : resolved.lexically_normal()).string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// A file or folder that really exists under the name "/config" is taken as a path; a failed
// existence check counts as not existing.
bool IsSlashSwitch(std::string_view a) {
  // Only the switches the other platform knows: any other "/word" is a path, and one that
  // does not exist is reported as such, not passed over.
  if (!sjis::EqualsNoCase(a, "/config") && !sjis::EqualsNoCase(a, "/d3d")) return false;
  std::error_code ec;
  return !std::filesystem::exists(std::filesystem::path(std::string(a)), ec);
}

const std::string* FirstMissingGamePath(const std::vector<std::string>& games) {
  for (const std::string& g : games) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(g, ec);
    // Only not_found counts as missing, so a path whose status fails for another reason, such as
    // permissions, passes; an empty path is always missing.
    if (st.type() == std::filesystem::file_type::not_found || g.empty()) return &g;
  }
  return nullptr;
}

// The installed folder is only tried for a non-empty dataFromBin. For "/p/bin/quboplayer" and a
// hypothetical "../share/q", "/p/bin/../share/q/demo" is returned if it is a folder, else
// "/p/bin/../demo", unchecked.
std::string FindDemoFolder(const std::string& programPath, const std::string& dataFromBin) {
  const size_t slash = programPath.rfind('/');
  if (slash == std::string::npos) return "demo";
  const std::string bin = programPath.substr(0, slash);
  const std::string built = bin + "/../demo";
  std::error_code ec;
  if (!dataFromBin.empty()) {
    const std::string installed = bin + "/" + dataFromBin + "/demo";
    if (std::filesystem::is_directory(installed, ec)) return installed;
  }
  return built;
}

std::string GameFolderOfProjectFile(const std::string& game) {
  namespace fs = std::filesystem;
  const fs::path path(game);
  // A folder named qubo.qpb is not a regular file and is returned unchanged.
  if (!sjis::EqualsNoCase(path.filename().string(), "qubo.qpb")) return game;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return game;
  const std::string folder = path.parent_path().string();
  // "qubo.qpb" alone has an empty parent, so the current folder "." is returned.
  return folder.empty() ? std::string(".") : folder;
}

void CheckScreenSize(int32_t width, int32_t height) {
  constexpr int32_t kMaxSide = 16384;
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
    // 画面サイズが大きすぎます
    throw QuboError("\x89\xe6\x96\xca\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7 (" +
                    std::to_string(width) + "x" + std::to_string(height) + ")");
  }
}

}  // namespace qubo::host
