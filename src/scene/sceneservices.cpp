// The fallback services of scenes.

#include "scene/sceneservices.h"

#include <algorithm>

namespace qubo {
namespace {

int32_t g_defaultElapsed = 16;

}  // namespace

TSceneServices& DefaultSceneServices() {
  static TSceneServices services;
  return services;
}

int32_t DefaultFrameElapsed() { return g_defaultElapsed; }
void SetDefaultFrameElapsed(int32_t ms) { g_defaultElapsed = std::max(ms, 0); }

}  // namespace qubo
