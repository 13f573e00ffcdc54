#pragma once
// Property ids of scene objects, made from the one property table (propdefs.inc).

#include <cstdint>
#include <string>

#include "script/numbertext.h"

namespace qubo {

enum TPropId : int32_t {
#define QUBO_PROP(id, name, ...) name = id,
#include "scene/propdefs.inc"
#undef QUBO_PROP
};

inline constexpr int32_t kPropCount = 171;

// A property value in its accessor's kind: type is PT_INT, PT_FLOAT, PT_BOOL or PT_STR and
// names the one field that counts.
struct TPropValue {
  uint8_t type = 0;
  int32_t i = 0;
  Real f = 0;
  bool b = false;
  std::string s;
};

}  // namespace qubo
