// The keyboard of a scene: held keys, clicks and the repeat of held keys.

#include "scene/keystate.h"

#include <algorithm>

namespace qubo {

namespace {

// Codes index the 256-entry arrays; every method ignores a code outside 0..255.
bool InRange(int32_t code) { return code >= 0 && code <= 255; }

}  // namespace

void TKeyState::SetDown(int32_t code, bool down) {
  if (!InRange(code)) return;
  const size_t k = static_cast<size_t>(code);
  // A report of the state the key is already in does nothing, so the host's repeated downs neither
  // press the key again nor restart its repeat count.
  if ((held_[k] != 0) == down) return;
  held_[k] = down ? 1 : 0;
  // The press also counts as a repeat at the next Latch.
  pulse_[k] = down ? 1 : 0;
  if (down) {
    counter_[k] = kRepeatDelay;
    pressed_ = true;
    repeated_ = true;
    pressedList_.push_back(code);
    repeatedList_.push_back(code);
  } else {
    released_ = true;
    releasedList_.push_back(code);
  }
}

void TKeyState::Push(int32_t code) {
  if (InRange(code)) pushed_[static_cast<size_t>(code)] = 1;
}

bool TKeyState::IsDown(int32_t code) const { return InRange(code) && held_[static_cast<size_t>(code)] != 0; }
bool TKeyState::IsClicked(int32_t code) const { return InRange(code) && clicked_[static_cast<size_t>(code)] != 0; }
bool TKeyState::IsRepeated(int32_t code) const {
  return InRange(code) && repeatedNow_[static_cast<size_t>(code)] != 0;
}

void TKeyState::Reset() {
  // The counters are cleared too, so a key pressed again starts its repeat from the full delay.
  held_.fill(0), pushed_.fill(0), clicked_.fill(0), pulse_.fill(0), repeatedNow_.fill(0);
  counter_.fill(0);
  pressed_ = released_ = repeated_ = false;
  pressedList_.clear(), releasedList_.clear(), repeatedList_.clear();
}

void TKeyState::Latch() {
  clicked_ = pushed_;
  pushed_.fill(0);
  repeatedNow_ = pulse_;
}

void TKeyState::Advance(int32_t elapsedMs) {
  pressed_ = released_ = repeated_ = false;
  pressedList_.clear(), releasedList_.clear(), repeatedList_.clear();
  const int32_t elapsed = std::max(elapsedMs, 0);
  for (size_t k = 0; k < 256; ++k) {
    if (held_[k] == 0) continue;
    // A key's counter drops by the elapsed time; when it reaches 0 the key repeats and the
    // interval is added back, e.g. 20 with 30 ms elapsed gives -10, a repeat, then 40.
    counter_[k] -= elapsed;
    pulse_[k] = counter_[k] <= 0 ? 1 : 0;
    if (counter_[k] <= 0) {
      counter_[k] += kRepeatInterval;
      // From 40, a 500 ms stall gives -460, and adding 50 still leaves -410, so the counter
      // restarts at the full interval.
      if (counter_[k] <= 0) counter_[k] = kRepeatInterval;  // a long stall repeats once, not in a burst
      repeated_ = true;
      repeatedList_.push_back(static_cast<int32_t>(k));
    }
  }
}

std::vector<std::string> TKeyState::Codes(const std::vector<int32_t>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (int32_t c : list) out.push_back(std::to_string(c));
  return out;
}

}  // namespace qubo
