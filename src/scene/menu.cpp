#include "scene/kinds.h"

namespace qubo {

// Placeholder until the class exists: the scene makes nothing of these kinds.
TQuboObject* MakeMenu(TQuboBaseList&) { return nullptr; }

}  // namespace qubo
