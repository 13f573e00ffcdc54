#include "scene/kinds.h"

namespace qubo {

// Placeholder until the class exists: the scene makes nothing of these kinds.
TQuboObject* MakeLabel(TQuboBaseList&) { return nullptr; }
TQuboObject* MakeCGLabel(TQuboBaseList&) { return nullptr; }

}  // namespace qubo
