// The film text form: dumping through the walk of film/qmtformat.h, and parsing by letting the
// same walk ask each field of a block by name.

#include "authoring/qmttext.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "authoring/textform.h"
#include "support/encoding.h"
#include "support/errors.h"

namespace qubo::authoring {

namespace {

using film::TQmtText;

std::string Quote(const std::string& cp932) {
  std::string out = "\"";
  // Byte by byte would split double-byte characters: convert the whole text, escaping the
  // bytes that have no UTF-8 form.
  const std::string utf8 = Cp932ToUtf8(cp932);
  const auto back = Utf8ToCp932(utf8);
  if (back && *back == cp932) {
    for (char c : utf8) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(c));
            out += b;
          } else {
            out += c;
          }
      }
    }
  } else {
    // Here nothing is converted, so each code-page-932 byte is written either as itself or as a
    // hex escape.
    for (char c : cp932) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
        out += c;
      } else {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02x", u);
        out += b;
      }
    }
  }
  return out + "\"";
}

// Uses the shortest of 15, 16 or 17 significant digits that reads back to the same bits, for
// example 90.5 gives "90.5" at 15 digits. NaN and infinities, whose text holds an n or N, and any
// value that never reads back exactly are written as "bits:" followed by 16 hex digits of the
// double.
std::string RealText(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  char b[64];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    const double back = std::strtod(b, nullptr);
    uint64_t backBits = 0;
    std::memcpy(&backBits, &back, 8);
    if (backBits == bits && std::strchr(b, 'n') == nullptr && std::strchr(b, 'N') == nullptr) return b;
  }
  std::snprintf(b, sizeof b, "bits:%016" PRIx64, bits);
  return b;
}

// Lower-case, two digits per byte, with no separators.
std::string Hex(const uint8_t* p, size_t n) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

// The walk calls these in field order, and each call appends one "name value" line after the
// indent.
class TDumper {
 public:
  explicit TDumper(std::string indent) : indent_(std::move(indent)) {}
  std::string out;
  void Line(const char* name, const std::string& value) { out += indent_ + name + " " + value + "\n"; }
  void I32(const char* name, int32_t v) { Line(name, std::to_string(v)); }
  void U8(const char* name, uint8_t v) { Line(name, std::to_string(v)); }
  void F64(const char* name, double v) { Line(name, RealText(v)); }
  void Str(const char* name, const TQmtText& v) {
    // An empty text with a nonzero stored count is dumped as empty(N) so the count survives; with
    // count 0 it is dumped as "".
    if (v.bytes.empty() && v.emptyCount != 0)
      Line(name, "empty(" + std::to_string(v.emptyCount) + ")");
    else
      Line(name, Quote(v.bytes));
  }
  void Raw4(const char* name, const uint8_t (&v)[4]) { Line(name, Hex(v, 4)); }

 private:
  std::string indent_;
};

// The value text, its source line for error messages, and whether the walk asked for it.
struct TField {
  std::string value;
  int line = 0;
  bool used = false;
};

// The fields of one block by name; the walk takes each one it knows.
class TBlockParser {
 public:
  std::map<std::string, TField> fields;

  // The range runs up to UINT32_MAX, so a hex form such as 0xffffffff is accepted and narrows to
  // -1.
  void I32(const char* name, int32_t& v) {
    if (TField* f = Take(name)) v = static_cast<int32_t>(Integer(*f, INT32_MIN, UINT32_MAX));
  }
  void U8(const char* name, uint8_t& v) {
    if (TField* f = Take(name)) v = static_cast<uint8_t>(Integer(*f, 0, 255));
  }
  void F64(const char* name, double& v) {
    TField* f = Take(name);
    if (f == nullptr) return;
    const std::string& s = f->value;
    // "bits:" with exactly 16 hex digits is the raw double; anything else must be a complete
    // strtod number.
    if (s.rfind("bits:", 0) == 0 && s.size() == 21) {
      uint64_t bits = 0;
      for (size_t i = 5; i < s.size(); ++i) {
        const int h = textform::HexValue(s[i]);
        if (h < 0) textform::LineError(f->line, "bad real " + s);
        bits = bits << 4 | static_cast<uint64_t>(h);
      }
      std::memcpy(&v, &bits, 8);
      return;
    }
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0') textform::LineError(f->line, "bad real " + s);
  }
  void Str(const char* name, TQmtText& v) {
    TField* f = Take(name);
    if (f == nullptr) return;
    const std::string& s = f->value;
    // Resetting first means neither old bytes nor an old empty count remain.
    v = TQmtText{};
    // empty(N) gives an empty text with stored count N, which must be 0 or below; empty(-3) gives
    // count -3.
    if (s.rfind("empty(", 0) == 0 && s.back() == ')') {
      TField inner{s.substr(6, s.size() - 7), f->line};
      v.emptyCount = static_cast<int32_t>(Integer(inner, INT32_MIN, 0));
      return;
    }
    size_t pos = 0;
    std::string error;
    // The value must be a single quoted string that ends the field, with no trailing text.
    if (s.empty() || s[0] != '"' || !textform::ReadQuoted(s, pos, v.bytes, error) || pos != s.size())
      textform::LineError(f->line, error.empty() ? "bad string " + s : error);
  }
  void Raw4(const char* name, uint8_t (&v)[4]) {
    TField* f = Take(name);
    if (f == nullptr) return;
    const std::vector<uint8_t> b = HexBytes(*f);
    if (b.size() != 4) textform::LineError(f->line, std::string(name) + " takes 8 hexadecimal digits");
    std::memcpy(v, b.data(), 4);
  }

  // A field that the walk never took is reported as unknown, at its own line.
  void CheckAllUsed() const {
    for (const auto& [name, f] : fields)
      if (!f.used) textform::LineError(f.line, "unknown field " + name);
  }
  // Accepts decimal with an optional sign, or 0x/0X hex read as unsigned. The whole text must be
  // used and the value must lie in [lo, hi]. errno is cleared first so that an out-of-range result
  // from strtoll or strtoull is caught. A bare "0x" goes the decimal way and fails on the x.
  static int64_t Integer(const TField& f, int64_t lo, int64_t hi) {
    const std::string& s = f.value;
    char* end = nullptr;
    errno = 0;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const long long v = hex ? static_cast<long long>(std::strtoull(s.c_str() + 2, &end, 16)) : std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
      textform::LineError(f.line, "bad number " + s);
    return v;
  }
  // Two hex digits per byte; an odd digit count or a non-hex digit is an error, and an empty value
  // gives no bytes.
  static std::vector<uint8_t> HexBytes(const TField& f) {
    const std::string& s = f.value;
    if (s.size() % 2 != 0) textform::LineError(f.line, "odd number of hexadecimal digits");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size(); i += 2) {
      const int a = textform::HexValue(s[i]), b = textform::HexValue(s[i + 1]);
      if (a < 0 || b < 0) textform::LineError(f.line, "bad hexadecimal " + s);
      out.push_back(static_cast<uint8_t>(a << 4 | b));
    }
    return out;
  }

 private:
  // Marks the field as used so CheckAllUsed passes it. Returns null when the text lacks the field,
  // which leaves the walk's default in place.
  TField* Take(const char* name) {
    auto it = fields.find(name);
    if (it == fields.end()) return nullptr;
    it->second.used = true;
    return &it->second;
  }
};

// The line without its comment (a '#' outside quotes) and surrounding blanks.
std::string_view Strip(std::string_view line) {
  // Inside quotes a backslash skips the next character, so an escaped quote does not end the
  // quoted part and a # after it stays text.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      line = line.substr(0, i);
      break;
    }
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string QmtToText(const film::TQmtFile& file) {
  // A mutable copy is walked because the same walk functions also fill fields when parsing.
  film::TQmtFile f = file;
  std::string out = "film " + f.magic + "\n";
  TDumper header("");
  film::WalkQmtHeader(header, f);
  out += header.out;
  out += "tracks " + std::to_string(f.trackCount) + "\n";
  // Tracks are walked with the film's version, or with 112 when that version is 0.
  const int version = f.Version() != 0 ? f.Version() : 112;
  for (film::TQmtTrack& t : f.tracks) {
    // Known kinds are written by name; any other byte is written in hex, so 200 becomes 0xc8.
    const char* name = t.kindByte < film::kTrackKindCount ? film::TrackKindName(t.kindByte) : nullptr;
    char kind[8];
    std::snprintf(kind, sizeof kind, "0x%02x", t.kindByte);
    out += std::string("\ntrack ") + (name != nullptr ? name : kind) + "\n";
    TDumper d("  ");
    film::WalkQmtTrack(d, t, version);
    out += d.out;
  }
  if (!f.tail.empty()) out += "\ntail " + Hex(f.tail.data(), f.tail.size()) + "\n";
  return out;
}

// Runs in two passes. First, lines are sorted into the header block and one block per track line.
// Then each block is handed to the same walks the dump uses, which take their fields by name.
film::TQmtFile ParseQmtText(const std::string& text) {
  film::TQmtFile f;
  TBlockParser header;
  std::vector<std::pair<film::TQmtTrack, TBlockParser>> tracks;
  bool haveMagic = false, haveCount = false;
  TField count, tail;
  textform::ForEachLine(text, [&](std::string_view raw, int number) {
    const std::string_view line = Strip(raw);
    if (line.empty()) return;
    const size_t space = line.find_first_of(" \t");
    const std::string name(line.substr(0, space));
    std::string value;
    if (space != std::string_view::npos) value = std::string(Strip(line.substr(space)));
    // The first nonblank line must be the magic line; comment-only lines before it strip to empty
    // and are skipped.
    if (!haveMagic) {
      if (name != "film" || (value != film::kCinemaMagic && value != film::kMotionMagic))
        textform::LineError(number, "a film text begins with \"film QuboCinema112\" or \"film QuboMotion111\"");
      f.magic = value;
      haveMagic = true;
      return;
    }
    if (name == "track") {
      film::TQmtTrack t;
      // A kind is either a kind name, or a number from 0 to 255 whose low 7 bits are a known kind.
      // 0x80 therefore passes as kind 0, and the whole byte is stored.
      const int kind = film::TrackKindOfName(value);
      if (kind >= 0) {
        t.kindByte = static_cast<uint8_t>(kind);
      } else {
        const auto v = TBlockParser::Integer(TField{value, number}, 0, 255);
        if ((v & 0x7F) >= film::kTrackKindCount)
          textform::LineError(number, "track kind " + value + " has no record (write such bytes as the tail)");
        t.kindByte = static_cast<uint8_t>(v);
      }
      tracks.emplace_back(t, TBlockParser{});
      return;
    }
    if (name == "tail") {
      tail = TField{value, number};
      return;
    }
    // "tracks" is the count only before the first track block; after that it is treated as a field
    // of the current track.
    if (name == "tracks" && tracks.empty()) {
      count = TField{value, number};
      haveCount = true;
      return;
    }
    // Lines before any track go to the header and later lines to the latest track; a name repeated
    // within one block is an error.
    auto& fields = tracks.empty() ? header.fields : tracks.back().second.fields;
    if (fields.count(name) != 0) textform::LineError(number, "field " + name + " given twice");
    fields[name] = TField{value, number};
  });
  if (!haveMagic) textform::LineError(1, "empty film text");
  // The header is filled before the tracks, so f.Version() below is read after the header walk.
  film::WalkQmtHeader(header, f);
  header.CheckAllUsed();
  for (auto& [t, p] : tracks) {
    film::WalkQmtTrack(p, t, f.Version());
    p.CheckAllUsed();
    f.tracks.push_back(t);
  }
  // Without a tracks line the stored count is the number of track blocks; a tracks line may set a
  // different count.
  f.trackCount = haveCount ? static_cast<int32_t>(TBlockParser::Integer(count, INT32_MIN, INT32_MAX))
                           : static_cast<int32_t>(f.tracks.size());
  // tail.line is nonzero only if a tail line was seen.
  if (tail.line != 0) f.tail = TBlockParser::HexBytes(tail);
  return f;
}

}  // namespace qubo::authoring
