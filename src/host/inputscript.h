#pragma once
// Scripted input of a run without a window: one event a line, "TICK KIND ARGS", where TICK
// (from 1) is the tick whose input dispatch first sees the event. Kinds:
//   move X Y   ldown X Y   lup X Y   click X Y (down at TICK, up at TICK+1)
//   rdown X Y  rup X Y     rclick X Y
//   wheel up|down
//   keydown VK   keyup VK   key VK (down at TICK, up at TICK+1)
//   text TEXT            committed text input (the rest of the line, UTF-8)
//   compose CURSOR [TEXT] an input-method composition in progress, its cursor in characters;
//                         without TEXT the composition ends
//   clipboard TEXT       the clipboard's text becomes TEXT
// X and Y are game-screen coordinates, VK a decimal virtual-key code (1-255). '#' starts a
// comment (except inside the TEXT of the three text kinds); blank lines are ignored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qubo::host {

struct TScriptedInput {
  int64_t tick = 1;
  platform::InputEvent event;
};

struct TInputScript {
  std::vector<TScriptedInput> events;  // in tick order (stable for equal ticks)
  std::string error;                   // "line N: ..." when the text is not valid
};

TInputScript ParseInputScript(std::string_view text);

}  // namespace qubo::host
