#include "scene/kinds.h"

namespace qubo {

// Placeholder until the class exists: the scene makes nothing of these kinds.
TQuboObject* MakeSound(TQuboBaseList&) { return nullptr; }
TQuboObject* MakeVideo(TQuboBaseList&) { return nullptr; }
TQuboObject* MakeTimer(TQuboBaseList&) { return nullptr; }
TQuboObject* MakePropMotion(TQuboBaseList&) { return nullptr; }

}  // namespace qubo
