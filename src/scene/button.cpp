#include "scene/kinds.h"

namespace qubo {

// Placeholder until the class exists: the scene makes nothing of these kinds.
TQuboObject* MakeButton(TQuboBaseList&) { return nullptr; }

}  // namespace qubo
