#pragma once
// The frame loop's pacing: after each wake-up the game clock grows by the real time since the
// previous one, the tick is credited at most 32 ms of it, and the next wait is 15 ms less the
// gap (at least 1 ms), so a late wake-up is followed by a short wait.

#include <algorithm>
#include <cstdint>

namespace qubo::host {

class TLoopPacer {
 public:
  static constexpr int64_t kPeriodMs = 15;
  static constexpr int32_t kMaxElapsedMs = 32;

  // The loop begins at nowMs with a first wait of 1 ms.
  void Start(uint64_t nowMs) {
    previous_ = nowMs;
    wait_ = 1;
  }
  // How long to wait before the next wake-up.
  uint32_t WaitMs() const { return static_cast<uint32_t>(std::max<int64_t>(1, wait_)); }
  // A wake-up at nowMs (a clock that went back counts as no time).
  void Wake(uint64_t nowMs) {
    const uint64_t gap = nowMs > previous_ ? nowMs - previous_ : 0;
    clock_ += static_cast<uint32_t>(gap);  // wraps as the 32-bit game clock does
    elapsed_ = static_cast<int32_t>(std::min<uint64_t>(kMaxElapsedMs, gap));
    wait_ = kPeriodMs - static_cast<int64_t>(std::min<uint64_t>(gap, uint64_t{1} << 40));
    previous_ = nowMs;
  }
  // A tick of the virtual clock: exactly ms of game time.
  void Step(int32_t ms) {
    clock_ += static_cast<uint32_t>(ms);
    elapsed_ = std::min(kMaxElapsedMs, ms);
  }

  uint32_t GameClock() const { return clock_; }
  int32_t FrameElapsed() const { return elapsed_; }

 private:
  uint64_t previous_ = 0;
  int64_t wait_ = 1;
  uint32_t clock_ = 0;
  int32_t elapsed_ = 0;
};

}  // namespace qubo::host
