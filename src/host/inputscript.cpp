/*
 * Turns the text of an input script into timed platform input events, one line at a time: the tick
 * and kind words select a branch that checks the arguments and appends one event, or two for
 * click, rclick and key. The first bad line stops parsing, drops every event added so far and
 * leaves only a "line N:" error. At the end the events are stable-sorted by tick, so lines need
 * not be in tick order, and events of one tick keep their line order.
 */
#include "host/inputscript.h"

#include <algorithm>
#include <charconv>

#include "support/encoding.h"
#include "support/sjis.h"

namespace qubo::host {
namespace {

// Only blanks and tabs separate words; empty words are never produced.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The whole word must be the number: from_chars accepts no leading '+' and no trailing characters,
// so "+5" and "12x" fail, as does a value outside [lo, hi].
bool Number(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
  int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

TInputScript ParseInputScript(std::string_view text) {
  using platform::EventType;
  using platform::MouseButton;
  TInputScript script;
  constexpr int64_t kMaxCoord = 1 << 20;
  size_t pos = 0;
  int lineNo = 0;
  // The loop runs up to and including the text's size, so a last line without '\n' is still read;
  // a text ending in '\n' gives a final empty line that breaks out.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    std::string_view raw = line;  // the text kinds take the rest of the line, '#' and all
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    pos = end + 1;
    ++lineNo;
    // The comment is cut only for word splitting; the text kinds read from raw, so a '#' inside
    // their text stays.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto w = Words(line);
    if (w.empty()) {
      if (end == text.size()) break;
      continue;
    }
    // Clearing the events means an invalid script yields no events at all, only the error.
    auto fail = [&](const std::string& why) {
      script.events.clear();
      script.error = "line " + std::to_string(lineNo) + ": " + why;
      return script;
    };
    int64_t tick = 0;
    // Ticks run from 1 to 2^40.
    if (!Number(w[0], 1, int64_t{1} << 40, tick)) return fail("the tick must be a number from 1");
    if (w.size() < 2) return fail("an event kind is missing");
    const std::string_view kind = w[1];
    auto add = [&](int64_t t, platform::InputEvent e) { script.events.push_back({t, std::move(e)}); };

    struct Mouse {
      const char* name;
      EventType first;
      MouseButton button;
      bool pair;  // down at TICK, up at TICK+1
    };
    // Entries with pair set also add the matching up event one tick later.
    static const Mouse kMouse[] = {
        {"move", EventType::MouseMove, MouseButton::None, false},
        {"ldown", EventType::MouseDown, MouseButton::Left, false},
        {"lup", EventType::MouseUp, MouseButton::Left, false},
        {"click", EventType::MouseDown, MouseButton::Left, true},
        {"rdown", EventType::MouseDown, MouseButton::Right, false},
        {"rup", EventType::MouseUp, MouseButton::Right, false},
        {"rclick", EventType::MouseDown, MouseButton::Right, true},
    };
    const Mouse* mouse = nullptr;
    for (const Mouse& m : kMouse) {
      if (kind == m.name) mouse = &m;
    }
    if (mouse != nullptr) {
      int64_t x = 0, y = 0;
      // Coordinates are limited to ±2^20, so the casts to int32_t lose nothing.
      if (w.size() != 4 || !Number(w[2], -kMaxCoord, kMaxCoord, x) || !Number(w[3], -kMaxCoord, kMaxCoord, y))
        return fail(std::string(kind) + " takes X Y");
      platform::InputEvent e;
      e.type = mouse->first;
      e.button = mouse->button;
      e.x = static_cast<int32_t>(x);
      e.y = static_cast<int32_t>(y);
      add(tick, e);
      // The up event keeps the down event's button and position.
      if (mouse->pair) {
        e.type = EventType::MouseUp;
        add(tick + 1, e);
      }
      continue;
    }
    if (kind == "wheel") {
      if (w.size() != 3 || (w[2] != "up" && w[2] != "down")) return fail("wheel takes up or down");
      platform::InputEvent e;
      e.type = EventType::MouseWheel;
      // Up is +1 and down is -1.
      e.wheel = w[2] == "up" ? 1 : -1;
      add(tick, e);
      continue;
    }
    if (kind == "keydown" || kind == "keyup" || kind == "key") {
      int64_t vk = 0;
      if (w.size() != 3 || !Number(w[2], 1, 255, vk)) return fail(std::string(kind) + " takes a key code 1-255");
      platform::InputEvent e;
      e.type = kind == "keyup" ? EventType::KeyUp : EventType::KeyDown;
      e.vk = static_cast<int32_t>(vk);
      add(tick, e);
      if (kind == "key") {
        e.type = EventType::KeyUp;
        add(tick + 1, e);
      }
      continue;
    }
    if (kind == "text" || kind == "compose" || kind == "clipboard") {
      // What follows the word (and one separating blank) after the kind, or after the
      // compose's cursor, is the text: UTF-8 here, CP932 in the event.
      const size_t words = kind == "compose" ? 3 : 2;
      if (w.size() < words) return fail(std::string(kind) + (kind == "compose" ? " takes CURSOR [TEXT]" : " takes TEXT"));
      // line and raw start at the same character, so the end of the last fixed word in line is an
      // offset into raw: "5 text a # b" gives "a # b".
      std::string_view rest = raw.substr(static_cast<size_t>(w[words - 1].data() + w[words - 1].size() - raw.data()));
      // Only one separating blank is removed; further leading blanks belong to the text.
      if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
      const std::optional<std::string> cp932 = Utf8ToCp932(rest);
      if (!cp932) return fail("the text has characters without a CP932 form");
      platform::InputEvent e;
      e.text = *cp932;
      if (kind == "text") {
        // Only the text kind rejects empty text; an empty compose ends the composition and an
        // empty clipboard is allowed.
        if (e.text.empty()) return fail("text takes TEXT");
        e.type = EventType::TextInput;
      } else if (kind == "clipboard") {
        e.type = EventType::Clipboard;
      } else {
        int64_t cursor = 0;
        // The cursor is checked after the text's conversion, and a cursor past the end stops at
        // the text's byte length.
        if (!Number(w[2], 0, 1 << 20, cursor)) return fail("compose takes a cursor from 0 in characters");
        e.type = EventType::TextEditing;
        // The event's cursor counts bytes.
        size_t at = 0;
        // Characters are walked in CP932, so over two-byte characters a cursor of 1 gives byte 2.
        for (int64_t k = 0; k < cursor && at < e.text.size(); ++k) at += sjis::CharLen(e.text, at);
        e.cursor = static_cast<int32_t>(at);
      }
      add(tick, e);
      continue;
    }
    return fail("unknown event kind '" + std::string(kind) + "'");
  }
  std::stable_sort(script.events.begin(), script.events.end(),
                   [](const TScriptedInput& a, const TScriptedInput& b) { return a.tick < b.tick; });
  return script;
}

}  // namespace qubo::host
