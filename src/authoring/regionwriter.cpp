// Region files: the writer and the text form.

#include "authoring/regionwriter.h"

#include <charconv>

#include "authoring/projecttext.h"
#include "authoring/textform.h"
#include "support/errors.h"

namespace qubo::authoring {

namespace {

// Little-endian, low byte first: -4 gives fc ff ff ff.
void PutI32(std::vector<uint8_t>& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(u >> (8 * k)));
}

// Any kind above 1 gives the word polygon; RegionsToText appends :kind for kinds above 2.
const char* KindWord(uint8_t kind) { return kind == 0 ? "rect" : kind == 1 ? "ellipse" : "polygon"; }

struct Token {
  bool quoted = false;
  std::string text;
};

// Splits a line into bare words and quoted strings. A # outside a quote ends the line, even
// directly after a word. The quoted flag lets a name be told apart from a keyword such as count.
std::vector<Token> Tokenize(std::string_view line, int lineNo) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token t;
    if (c == '"') {
      std::string error;
      t.quoted = true;
      if (!textform::ReadQuoted(line, i, t.text, error)) textform::LineError(lineNo, error);
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
      t.text.assign(line.substr(start, i - start));
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// The word must be exactly one int32 in decimal. from_chars takes a leading minus but not a plus
// or spaces, and overflow is an error.
int32_t Number(const std::string& w, int line, const char* what) {
  int32_t v = 0;
  const char* end = w.data() + w.size();
  const auto r = std::from_chars(w.data(), end, v);
  if (w.empty() || r.ec != std::errc() || r.ptr != end)
    textform::LineError(line, std::string("bad ") + what + " \"" + w + "\"");
  return v;
}

}  // namespace

// Writes the region count, then for each region the name length, name bytes, kind byte, and either
// four bounds or a point count followed by x,y pairs, then the tail. Empty lists store their
// separate counts instead, so a file with no regions and emptyCount -3 begins fc ff ff ff.
std::vector<uint8_t> WriteRegionFile(const TRegionFile& file) {
  std::vector<uint8_t> out;
  PutI32(out, file.regions.empty() ? file.emptyCount : static_cast<int32_t>(file.regions.size()));
  for (const TMapRegion& r : file.regions) {
    PutI32(out, r.name.empty() ? r.emptyNameCount : static_cast<int32_t>(r.name.size()));
    out.insert(out.end(), r.name.begin(), r.name.end());
    out.push_back(r.kind);
    if (!r.IsPolygon()) {
      for (int32_t v : {r.left, r.top, r.right, r.bottom}) PutI32(out, v);
    } else {
      PutI32(out, static_cast<int32_t>(r.points.size()));
      for (const TRegionPoint& p : r.points) PutI32(out, p.x), PutI32(out, p.y);
    }
  }
  out.insert(out.end(), file.tail.begin(), file.tail.end());
  return out;
}

// Mirrors the writer: "count" appears only for an empty region list with a nonzero stored count,
// and namecount= only for an empty name with a nonzero count.
std::string RegionsToText(const TRegionFile& file) {
  std::string out;
  if (file.regions.empty() && file.emptyCount != 0) out += "count " + std::to_string(file.emptyCount) + "\n";
  for (const TMapRegion& r : file.regions) {
    out += KindWord(r.kind);
    // Kind 2 prints as plain polygon, and kind 7 as polygon:7.
    if (r.kind > 2) out += ":" + std::to_string(r.kind);
    out += " " + QuoteCp932(r.name);
    if (!r.IsPolygon()) {
      for (int32_t v : {r.left, r.top, r.right, r.bottom}) out += " " + std::to_string(v);
    } else {
      for (const TRegionPoint& p : r.points) out += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    }
    if (r.name.empty() && r.emptyNameCount != 0) out += " namecount=" + std::to_string(r.emptyNameCount);
    out += "\n";
  }
  if (!file.tail.empty()) {
    static const char* const kHex = "0123456789abcdef";
    out += "tail ";
    for (uint8_t b : file.tail) out += kHex[b >> 4], out += kHex[b & 15];
    out += "\n";
  }
  return out;
}

TRegionFile RegionsFromText(std::string_view text) {
  TRegionFile file;
  bool counted = false;
  textform::ForEachLine(text, [&](std::string_view line, int n) {
    const std::vector<Token> t = Tokenize(line, n);
    if (t.empty()) return;
    const std::string& head = t[0].text;
    if (t[0].quoted) textform::LineError(n, "a line starts with a word");
    if (head == "count") {
      if (t.size() != 2) textform::LineError(n, "count takes one number");
      file.emptyCount = Number(t[1].text, n, "count");
      // Only a count of 0 or below is accepted, since a positive count would need regions.
      if (file.emptyCount > 0) textform::LineError(n, "count is for files without regions: 0 or below");
      counted = true;
      return;
    }
    if (head == "tail") {
      // Tail bytes may span several hex words and several tail lines, and all of them are appended
      // in order.
      for (size_t k = 1; k < t.size(); ++k) {
        const std::string& h = t[k].text;
        if (h.size() % 2 != 0) textform::LineError(n, "tail needs pairs of hexadecimal digits");
        for (size_t i = 0; i < h.size(); i += 2) {
          const int hi = textform::HexValue(h[i]), lo = textform::HexValue(h[i + 1]);
          if (hi < 0 || lo < 0) textform::LineError(n, "bad hexadecimal digit in tail");
          file.tail.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
      }
      return;
    }
    TMapRegion r;
    std::string word = head;
    int kind = -1;
    // polygon:N needs N from 2 to 255; any other word with a colon is rejected.
    if (const size_t colon = word.find(':'); colon != std::string::npos) {
      kind = Number(word.substr(colon + 1), n, "kind");
      word.resize(colon);
      if (word != "polygon" || kind < 2 || kind > 255) textform::LineError(n, "only polygon takes a kind, 2 to 255");
    }
    if (word == "rect") kind = 0;
    else if (word == "ellipse") kind = 1;
    else if (word == "polygon") kind = kind < 0 ? 2 : kind;
    else textform::LineError(n, "unknown line \"" + head + "\"");
    r.kind = static_cast<uint8_t>(kind);
    if (t.size() < 2 || !t[1].quoted) textform::LineError(n, "a region needs a quoted name");
    r.name = t[1].text;
    std::vector<std::string> values;
    for (size_t k = 2; k < t.size(); ++k) {
      if (t[k].quoted) textform::LineError(n, "one name per region");
      if (t[k].text.rfind("namecount=", 0) == 0) {
        r.emptyNameCount = Number(t[k].text.substr(10), n, "namecount");
        // namecount is allowed only with the empty name "" and a value of 0 or below.
        if (!r.name.empty() || r.emptyNameCount > 0) textform::LineError(n, "namecount is for empty names: 0 or below");
      } else {
        values.push_back(t[k].text);
      }
    }
    // IsPolygon follows the kind set above. Rect and ellipse need exactly four bounds, while a
    // polygon takes any number of x,y points, including none.
    if (!r.IsPolygon()) {
      if (values.size() != 4) textform::LineError(n, std::string(word) + " takes left top right bottom");
      r.left = Number(values[0], n, "left"), r.top = Number(values[1], n, "top");
      r.right = Number(values[2], n, "right"), r.bottom = Number(values[3], n, "bottom");
    } else {
      for (const std::string& v : values) {
        const size_t comma = v.find(',');
        if (comma == std::string::npos) textform::LineError(n, "a point is x,y: \"" + v + "\"");
        r.points.push_back({Number(v.substr(0, comma), n, "x"), Number(v.substr(comma + 1), n, "y")});
      }
    }
    file.regions.push_back(std::move(r));
  });
  // Checked only after all lines are read, because count and regions may appear in either order.
  if (counted && !file.regions.empty()) throw QuboError("count is only for files without regions");
  return file;
}

}  // namespace qubo::authoring
