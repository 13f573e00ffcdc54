#pragma once
// The keyboard of a scene: which of the 256 virtual keys are held, which were pushed since
// the last dispatch (the clicks of the tick), and the scene's own repeat of held keys (a
// first repeat kRepeatDelay ms after the press, then one every kRepeatInterval ms). The host
// reports keys through the scene; the scene's dispatch latches them once per tick and hands
// the focused control the codes pressed, repeated and released since the last one. Codes
// outside 0..255 are ignored.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qubo {

class TKeyState {
 public:
  static constexpr int32_t kRepeatDelay = 300;
  static constexpr int32_t kRepeatInterval = 50;

  // ---- From the host
  void SetDown(int32_t code, bool down);
  void Push(int32_t code);
  // Everything released and forgotten (the window lost the keyboard).
  void Reset();

  // ---- The tick's state
  bool IsDown(int32_t code) const;
  bool IsClicked(int32_t code) const;
  bool IsRepeated(int32_t code) const;

  // ---- The dispatch
  // The pushes and repeats gathered since the last dispatch become the tick's clicks and
  // repeats.
  void Latch();
  // Whether keys were pressed, repeated or released since the last dispatch, and their codes
  // as event arguments.
  bool AnyPressed() const { return pressed_; }
  bool AnyRepeated() const { return repeated_; }
  bool AnyReleased() const { return released_; }
  std::vector<std::string> PressedCodes() const { return Codes(pressedList_); }
  std::vector<std::string> RepeatedCodes() const { return Codes(repeatedList_); }
  std::vector<std::string> ReleasedCodes() const { return Codes(releasedList_); }
  // Forgets those codes and counts the held keys' repeat down by elapsedMs (below 0 counts as
  // 0); a key that comes due repeats once, reported at the next dispatch.
  void Advance(int32_t elapsedMs);

 private:
  static std::vector<std::string> Codes(const std::vector<int32_t>& list);

  std::array<uint8_t, 256> held_{}, pushed_{}, clicked_{}, pulse_{}, repeatedNow_{};
  std::array<int32_t, 256> counter_{};
  bool pressed_ = false, released_ = false, repeated_ = false;
  std::vector<int32_t> pressedList_, releasedList_, repeatedList_;
};

}  // namespace qubo
