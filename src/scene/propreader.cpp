// The expression property reader over a scene.

#include "scene/propreader.h"

#include "scene/baselist.h"
#include "scene/propfront.h"
#include "scene/proptable.h"

namespace qubo {

// An id outside the table answers PT_INT without indexing it, since PropInfo does no range check.
uint8_t TScenePropertyReader::PropertyType(int id) const {
  return IsPropId(id) ? PropInfo(static_cast<TPropId>(id)).type : uint8_t{PT_INT};
}

// An unknown name answers false before the id is checked; a bad id raises only once an object is
// found.
bool TScenePropertyReader::GetProp(std::string_view component, int id, TFuncResult& out) {
  TQuboObject* object = scene_.FindObject(component);
  if (object == nullptr) return false;
  qubo::GetProp(*object, id, out);
  return true;
}

}  // namespace qubo
