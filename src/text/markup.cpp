/*
 * Cuts message markup into tokens and reads tag tokens. TokenizeMarkupSpans walks the text once,
 * minding Shift JIS trail bytes, and appends each token's bytes to one buffer while recording
 * (offset, length) spans. Comments, SCRIPT and STYLE blocks nest and are copied nearly raw, and
 * tags are bracketed stretches. Text has its blanks and line ends folded, except inside PRE or
 * TEXTAREA. TTag::Parse then splits one tag token into the tag, its optional value and its
 * attributes, and KindOfTag maps the tag's name to a TagKind through a packed table.
 */
#include "text/markup.h"

#include <array>
#include <cstring>

#include "support/sjis.h"
#include "support/textutils.h"

namespace qubo {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether s at pos starts with pattern (upper case), ASCII letters compared without case.
bool StartsNoCase(std::string_view s, size_t pos, std::string_view pattern) {
  // The first test keeps the subtraction from wrapping when pos lies past the end; pattern must
  // already be upper case, since only the bytes of s are upper-cased.
  if (pos > s.size() || s.size() - pos < pattern.size()) return false;
  for (size_t k = 0; k < pattern.size(); ++k) {
    if (Upper(s[pos + k]) != pattern[k]) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 3> kOpeners{"<!--", "<SCRIPT", "<STYLE"};
constexpr std::array<std::string_view, 3> kClosers{"-->", "</SCRIPT>", "</STYLE>"};

// Answers the length of the first listed pattern found at pos, or 0; "<script" matches "<SCRIPT"
// and gives 7.
size_t MatchOf(std::string_view s, size_t pos, const std::array<std::string_view, 3>& list) {
  for (std::string_view p : list) {
    if (StartsNoCase(s, pos, p)) return p.size();
  }
  return 0;
}

// Bytes a backslash makes literal: the byte is kept and the backslash dropped.
bool IsEscapable(char c) {
  return c == '"' || c == '%' || c == '<' || c == '>' || c == '\\' || c == '{' || c == '}';
}

// Bytes the tokenizer looks at; all others are appended as they come.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (char c : {'<', '-', '>', '\\', '\r', '\x14', '\t', '"', ' '}) t[static_cast<uint8_t>(c)] = true;
  return t;
}();

}  // namespace

TMarkupTokens TokenizeMarkupSpans(std::string_view t) {
  TMarkupTokens out;
  std::string& buf = out.bytes_;
  auto& spans = out.spans_;
  buf.reserve(t.size() + 16);
  // The current token is buf from `start` on.
  size_t start = 0;
  int tagDepth = 0, commentDepth = 0;
  bool quote = false, pre = false, textArea = false;
  const size_t n = t.size();

  // Trail-byte test over increasing positions: `boundary` is the last character start seen.
  size_t boundary = 0;
  // i must not decrease between calls, as boundary only moves forward and stays at or before i.
  // Example: with a two-byte character at 0 and 1, isTrail(1) sees 0 + 2 > 1 and answers true, so
  // that byte is never read as a backslash or quote.
  auto isTrail = [&](size_t i) {
    while (boundary < i) {
      const size_t len = sjis::CharLen(t, boundary);
      if (boundary + len > i) return true;
      boundary += len;
    }
    return false;
  };
  auto empty = [&] { return buf.size() == start; };
  auto endsInBlank = [&] { return buf.size() > start && buf.back() == ' '; };
  auto add = [&] {
    spans.emplace_back(start, buf.size() - start);
    start = buf.size();
  };
  auto addText = [&](std::string_view s) {
    buf.append(s);
    add();
  };
  auto last = [&] { return std::string_view(buf).substr(spans.back().first, spans.back().second); };
  // Drops a "<BR>" token right before the closing tag just added.
  auto dropBreakBefore = [&] {
    if (spans.size() < 2) return;
    const auto& before = spans[spans.size() - 2];
    // Only the span is removed; its bytes stay in buf, referenced by no token.
    if (std::string_view(buf).substr(before.first, before.second) == "<BR>") spans.erase(spans.end() - 2);
  };

  size_t i = 0;
  while (i < n) {
    const char c = t[i];
    // Inside a quoted stretch every byte but CR, LF and tab is copied, so brackets, blanks and
    // backslashes lose their meaning until a quote that is not a trail byte.
    if (quote) {
      if (c != '\r' && c != '\n' && c != '\t') buf += c;
      if (c == '"' && !isTrail(i)) quote = false;
      ++i;
      continue;
    }
    // The listed bytes are exactly the kSpecial ones and fall through to the tests below.
    switch (c) {
      case '<':
      case '-':
      case '>':
      case '\\':
      case '\r':
      case 0x14:
      case '\t':
      case '"':
      case ' ': break;
      default: {
        // A run of ordinary bytes, also inside comments.
        size_t j = i + 1;
        while (j < n && !kSpecial[static_cast<uint8_t>(t[j])]) ++j;
        buf.append(t.data() + i, j - i);
        i = j;
        continue;
      }
    }
    if (c == '<') {
      // A comment, SCRIPT or STYLE opener ends a pending token only at comment depth 0, so nested
      // openers stay inside the outer token; the opener is copied as written.
      if (const size_t len = MatchOf(t, i, kOpeners)) {
        if (commentDepth == 0 && !empty()) add();
        buf.append(t.substr(i, len));
        ++commentDepth;
        i += len;
        continue;
      }
    }
    if (c == '-' || c == '<') {
      // A closer with no comment open is still copied and ends the current token: "ab-->" gives
      // the one token "ab-->".
      if (const size_t len = MatchOf(t, i, kClosers)) {
        if (commentDepth > 0) --commentDepth;
        buf.append(t.substr(i, len));
        if (commentDepth == 0) add();
        i += len;
        continue;
      }
    }
    // Inside a comment the special bytes have no meaning and are copied.
    if (commentDepth > 0) {
      buf += c;
      if (c == '\r') buf += '\n';
      ++i;
      continue;
    }
    if (c == '<') {
      // A '<' ends the pending text token only at tag depth 0; a nested '<' stays inside the tag
      // and raises the depth.
      if (tagDepth == 0 && !empty()) add();
      buf += '<';
      ++tagDepth;
      ++i;
      continue;
    }
    // Only the '>' closing the outermost '<' is written: "<A<B>>" gives the token "<A<B>". A '>'
    // outside any tag falls through and is kept as text.
    if (c == '>' && tagDepth > 0) {
      ++i;
      if (--tagDepth > 0) continue;
      buf += '>';
      add();
      const std::string_view finished = last();
      // The one CR right after <PRE or <TEXTAREA is skipped so it makes no leading break; PRE is
      // not recognised inside TEXTAREA, nor TEXTAREA inside PRE. A closing tag drops the <BR> its
      // preceding CR made.
      if (!textArea && StartsNoCase(finished, 0, "<PRE")) {
        pre = true;
        if (i < n && t[i] == '\r') ++i;
      } else if (!textArea && StartsNoCase(finished, 0, "</PRE")) {
        pre = false;
        dropBreakBefore();
      } else if (!pre && StartsNoCase(finished, 0, "<TEXTAREA")) {
        textArea = true;
        if (i < n && t[i] == '\r') ++i;
      } else if (!pre && StartsNoCase(finished, 0, "</TEXTAREA")) {
        textArea = false;
        dropBreakBefore();
      }
      continue;
    }
    // An escaped '<' or '>' ends the token right after it, so "ab\<c" gives "ab<" and "c". A
    // backslash that is the last byte or a trail byte falls through as text.
    if (c == '\\' && i + 1 < n && !isTrail(i)) {
      const char next = t[i + 1];
      if (IsEscapable(next)) {
        buf += next;
        i += 2;
        if (next == '<' || next == '>') add();
      } else {
        ++i;  // the backslash is dropped, the next byte walked as usual
      }
      continue;
    }
    if (c == '\r') {
      // In PRE or TEXTAREA outside a tag a CR ends the token, and in PRE it becomes a "<BR>" token
      // of its own. Elsewhere it becomes one blank, except at the start of a token or after a
      // blank in the input.
      if (tagDepth == 0 && (pre || textArea)) {
        if (!empty()) add();
        if (pre) addText("<BR>");
      } else if (!empty() && i > 0 && t[i - 1] != ' ') {
        buf += ' ';
      }
      ++i;
      continue;
    }
    if (c == 0x14) {
      // Byte 0x14 is a blank: always kept in PRE or TEXTAREA, elsewhere not after a blank.
      if (pre || textArea || !endsInBlank()) buf += ' ';
      ++i;
      continue;
    }
    if (c == '\t') {
      // A tab is eight blanks in PRE or TEXTAREA and is dropped elsewhere.
      if (pre || textArea) buf.append(8, ' ');
      ++i;
      continue;
    }
    if (c == '"' && !isTrail(i)) {
      buf += '"';
      quote = true;
      ++i;
      continue;
    }
    // Blanks fold: a blank right after a blank of the same token is dropped. Other special bytes,
    // such as a lone '-', land here as text.
    if (!(c == ' ' && endsInBlank())) buf += c;
    ++i;
  }
  // An unclosed tag or comment is still emitted as the last token.
  if (!empty()) add();
  return out;
}

std::vector<std::string> TokenizeMarkup(std::string_view text) {
  const TMarkupTokens tokens = TokenizeMarkupSpans(text);
  std::vector<std::string> out;
  out.reserve(tokens.Count());
  for (size_t i = 0; i < tokens.Count(); ++i) out.emplace_back(tokens[i]);
  return out;
}

// ---- tag record ----

void TTag::Parse(std::string_view token) {
  // Reset first so one record can serve token after token; tagText_ is overwritten on every path.
  attributes_.clear();
  isTag_ = false;
  if (token.size() <= 1 || token.front() != '<' || token.back() != '>' || token.starts_with("<!--") ||
      token.starts_with("<SCRIPT") || token.starts_with("<STYLE")) {
    tagText_.assign(token);
    return;
  }
  std::string_view rest = token.substr(1, token.size() - 2);
  auto isTrim = [](char c) { return static_cast<uint8_t>(c) <= 0x20; };
  // Each pass trims bytes up to 0x20 at both ends and cuts one attribute, a name ending at a
  // one-byte blank or '=', then an optional value. Example: <FONT SIZE=3 COLOR="#ff0000"> yields
  // FONT, SIZE with 3 and COLOR with #ff0000.
  for (;;) {
    while (!rest.empty() && isTrim(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && isTrim(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) break;
    size_t p = 0;
    while (p < rest.size()) {
      const size_t len = sjis::CharLen(rest, p);
      if (len == 1 && (rest[p] == ' ' || rest[p] == '=')) break;
      p += len;
    }
    Attribute a;
    a.name = rest.substr(0, p);
    rest.remove_prefix(p);
    if (!rest.empty() && rest.front() == '=') {
      rest.remove_prefix(1);
      a.hasValue = true;
      size_t end = std::string_view::npos;
      // A quoted value runs to the matching quote; without one it runs from after the opening
      // quote to the next blank, or to the end. The remove_prefix below skips the closing quote or
      // blank.
      if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        const char q = rest.front();
        rest.remove_prefix(1);
        end = sjis::FindChar(rest, q);
      }
      if (end == std::string_view::npos) end = sjis::FindChar(rest, ' ');
      if (end == std::string_view::npos) {
        a.value = rest;
        rest = {};
      } else {
        a.value = rest.substr(0, end);
        rest.remove_prefix(end + 1);
      }
    }
    if (a.name.empty() && !a.hasValue) continue;
    attributes_.push_back(a);
  }
  if (attributes_.empty()) {
    // Nothing but blanks between the brackets: the token stays text.
    tagText_.assign(token);
    return;
  }
  // The first attribute is the tag itself: <FONT SIZE=3> becomes TagText "<FONT>" with SIZE left
  // as the only attribute, and <A=x> becomes "<A", CR, "x>".
  const Attribute& first = attributes_.front();
  tagText_.assign("<");
  tagText_.append(first.name);
  if (first.hasValue) tagText_.append("\r").append(first.value);
  tagText_.append(">");
  attributes_.erase(attributes_.begin());
  isTag_ = true;
}

const TTag::Attribute* TTag::Find(std::string_view name) const {
  for (const Attribute& a : attributes_) {
    if (a.name.size() == name.size() && sjis::EqualsNoCase(a.name, name)) return &a;
  }
  return nullptr;
}

std::string_view TTag::Value(std::string_view name, std::string_view fallback) const {
  const Attribute* a = Find(name);
  // An attribute present without a value answers an empty view, not the fallback.
  return a ? a->value : fallback;
}

std::vector<std::string> TTag::Lines() const {
  std::vector<std::string> lines;
  for (const Attribute& a : attributes_) {
    std::string line(a.name);
    if (a.hasValue) line.append("\r").append(a.value);
    lines.push_back(std::move(line));
  }
  return lines;
}

TagKind KindOfTag(const std::string& tagText) {
  // Two characters or fewer, or not bracketed: text.
  size_t chars = 0;
  // Counting stops at three characters, enough to tell "<>" and one-character texts from tags; a
  // two-byte character counts once.
  for (size_t k = 0; k < tagText.size() && chars <= 2; k = sjis::Next(tagText, k)) ++chars;
  if (chars <= 2 || tagText.front() != '<' || tagText.back() != '>') return TagKind::Text;
  const std::string_view name(tagText.data() + 1, tagText.size() - 2);
  // A longer name would not fit the 64-bit key, and no table name is that long.
  if (name.size() > 8) return TagKind::None;
  // The upper-cased name packed into one integer, compared with the packed table names.
  auto pack = [](std::string_view n) {
    uint64_t v = 0;
    // Byte k goes to bits 8k upwards, so "BR" packs to 0x5242 and "br" to the same key.
    for (size_t k = 0; k < n.size(); ++k) v |= uint64_t{static_cast<uint8_t>(Upper(n[k]))} << (8 * k);
    return v;
  };
  struct Entry {
    uint64_t name;
    TagKind kind;
  };
  // Built once, on the first call; the 28 names fill the array in order, so the size must match
  // the list.
  static const std::array<Entry, 28> kTable = [&pack] {
    const std::pair<std::string_view, TagKind> names[] = {
        {"A", TagKind::A},           {"/A", TagKind::EndA},        {"B", TagKind::B},
        {"/B", TagKind::EndB},       {"I", TagKind::I},            {"/I", TagKind::EndI},
        {"U", TagKind::U},           {"/U", TagKind::EndU},        {"S", TagKind::S},
        {"/S", TagKind::EndS},       {"FONT", TagKind::Font},      {"/FONT", TagKind::EndFont},
        {"NOBR", TagKind::NoBr},     {"/NOBR", TagKind::EndNoBr},  {"RUBY", TagKind::Ruby},
        {"/RUBY", TagKind::EndRuby}, {"DIV", TagKind::Div},        {"/DIV", TagKind::EndDiv},
        {"INDENT", TagKind::Indent}, {"UNDENT", TagKind::Undent},  {"BR", TagKind::Br},
        {"CLEAR", TagKind::Clear},   {"EVENT", TagKind::Event},    {"WAIT", TagKind::Wait},
        {"/WAIT", TagKind::EndWait}, {"VAR", TagKind::Var},        {"IMG", TagKind::Img},
        {"HISTCHAR", TagKind::HistChar},
    };
    std::array<Entry, 28> t{};
    for (size_t k = 0; k < t.size(); ++k) t[k] = {pack(names[k].first), names[k].second};
    return t;
  }();
  // A NUL inside the name would pack like a shorter name: such names are no tag.
  if (name.find('\0') != std::string_view::npos) return TagKind::None;
  const uint64_t key = pack(name);
  for (const Entry& e : kTable) {
    if (e.name == key) return e.kind;
  }
  return TagKind::None;
}

namespace markup {

std::optional<int32_t> ParseColor(std::string_view value) {
  // Digits past the sixth are ignored, any other byte among the first six makes the value
  // unreadable, and "#" alone is unreadable.
  if (value.empty() || value.front() != '#') return std::nullopt;
  const std::string_view digits = value.substr(1, 6);
  if (digits.empty()) return std::nullopt;
  uint32_t n = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    n = n * 16 + static_cast<uint32_t>(d);
  }
  // Fewer than six digits read right-aligned: "#ff8000" gives 0x0080FF, and "#fff" gives n =
  // 0xFFF, red 0, green 0x0F, blue 0xFF, so 0xFF0F00.
  const uint32_t r = (n >> 16) & 0xFF, g = (n >> 8) & 0xFF, b = n & 0xFF;
  return static_cast<int32_t>(b << 16 | g << 8 | r);
}

std::string Unescape(std::string_view value) { return UnescapeText(value); }

uint8_t AlignCode(std::string_view name) {
  static constexpr std::string_view kNames[] = {"LEFT", "RIGHT", "CENTER", "TOP", "BOTTOM"};
  // Whole names only, letter case ignored: "center" gives 3, "CENT" gives 0.
  for (uint8_t k = 0; k < 5; ++k) {
    if (name.size() == kNames[k].size() && sjis::EqualsNoCase(name, kNames[k])) return static_cast<uint8_t>(k + 1);
  }
  return 0;
}

}  // namespace markup
}  // namespace qubo
