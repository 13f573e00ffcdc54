#pragma once
// The message markup: the tokenizer, the tag record and the style state of one parse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qubo {

// The tokens of a markup text: their bytes one after another in one buffer.
class TMarkupTokens {
 public:
  size_t Count() const { return spans_.size(); }
  std::string_view operator[](size_t i) const {
    return std::string_view(bytes_).substr(spans_[i].first, spans_[i].second);
  }

 private:
  friend TMarkupTokens TokenizeMarkupSpans(std::string_view text);
  std::string bytes_;
  std::vector<std::pair<size_t, size_t>> spans_;  // offset, length
};

// Cuts markup into tokens: text runs, tags, comments. Never fails.
TMarkupTokens TokenizeMarkupSpans(std::string_view text);
std::vector<std::string> TokenizeMarkup(std::string_view text);

// One tag token split into its name and attributes. Views point into the token given to
// Parse, which must outlive the record.
class TTag {
 public:
  struct Attribute {
    std::string_view name;
    std::string_view value;
    bool hasValue = false;
  };

  void Parse(std::string_view token);

  // "<NAME>" for a tag (NAME + CR + VALUE when the name carried a value), the token itself
  // for text and comments.
  const std::string& TagText() const { return tagText_; }
  // The tag's name when the token is a tag ("" otherwise).
  bool IsTag() const { return isTag_; }
  const std::vector<Attribute>& Attributes() const { return attributes_; }
  // The first attribute of this name (letter case ignored), or null.
  const Attribute* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // The value, or fallback when the attribute is absent.
  std::string_view Value(std::string_view name, std::string_view fallback = {}) const;
  // The record as lines: each attribute "NAME" or "NAME" + CR + "VALUE".
  std::vector<std::string> Lines() const;

 private:
  std::string tagText_;
  bool isTag_ = false;
  std::vector<Attribute> attributes_;
};

// The tags of the table, in a fixed order; TagNone for text and ignored tags.
enum class TagKind : uint8_t {
  Text,
  None,
  A, EndA, B, EndB, I, EndI, U, EndU, S, EndS,
  Font, EndFont, NoBr, EndNoBr, Ruby, EndRuby, Div, EndDiv,
  Indent, Undent, Br, Clear, Event, Wait, EndWait, Var, Img, HistChar,
};
TagKind KindOfTag(const std::string& tagText);

// A stack of values with an empty value answered by Top when it holds none.
template <class T>
class TValueStack {
 public:
  explicit TValueStack(T empty = T{}) : empty_(std::move(empty)) {}
  const T& Top() const { return items_.empty() ? empty_ : items_.back(); }
  void Push(T v) { items_.push_back(std::move(v)); }
  void PushTop() { items_.push_back(Top()); }
  void Pop() {
    if (!items_.empty()) items_.pop_back();
  }
  size_t Size() const { return items_.size(); }

 private:
  T empty_;
  std::vector<T> items_;
};

struct TTagValList {
  explicit TTagValList(int32_t textDelay) : delay(textDelay) {}
  TValueStack<int32_t> size{0};
  TValueStack<int32_t> color{-1};
  TValueStack<int32_t> borderColor{-1};
  TValueStack<int32_t> shadowColor{-1};
  TValueStack<std::string> fontName{std::string()};
  uint8_t style = 0;
  bool noBreak = false;
  std::string ruby;
  TValueStack<uint8_t> align{1};
  std::string link;
  TValueStack<int32_t> delay;
  TValueStack<int32_t> border{-1};
  TValueStack<int32_t> shadow{-1};
};

namespace markup {

// A value read as a colour: "#" and up to six hex digits RRGGBB, answered as 0x00BBGGRR.
std::optional<int32_t> ParseColor(std::string_view value);
// Backslash escapes of link and event texts: \" \\ and \n (CR LF).
std::string Unescape(std::string_view value);
// Alignment code of a name (1 LEFT .. 5 BOTTOM), 0 for none.
uint8_t AlignCode(std::string_view name);
// The character code of the character of len bytes (1 or 2) at s[i]: the byte, or lead
// byte x 256 + trail byte.
inline uint16_t CharCodeAt(std::string_view s, size_t i, size_t len) {
  return len == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]))
                  : static_cast<uint8_t>(s[i]);
}

}  // namespace markup

}  // namespace qubo
