#pragma once
// Property ids of scene objects and the property table, made from the one definition
// (propdefs.inc): names, display names, declared types, accessor kinds, applied defaults,
// roles, the order in which creating commands apply a property list, and the unit
// conversions between the integer and real zoom and angle forms.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "script/numbertext.h"
#include "script/params.h"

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

// Values of each kind, as getters answer them.
inline TPropValue IntValue(int32_t v) {
  TPropValue p;
  p.type = PT_INT, p.i = v;
  return p;
}
inline TPropValue BoolValue(bool v) {
  TPropValue p;
  p.type = PT_BOOL, p.b = v;
  return p;
}
inline TPropValue StrValue(std::string v) {
  TPropValue p;
  p.type = PT_STR, p.s = std::move(v);
  return p;
}
inline TPropValue RealValue(Real v) {
  TPropValue p;
  p.type = PT_FLOAT, p.f = v;
  return p;
}

// What a creating command applies when a property's expression is present but yields no
// value.
enum class TApplied : uint8_t {
  kValue,          // the table's value, in the accessor's kind
  kEmpty,          // the empty string
  kAutoName,       // nothing: the constructor's automatic name stays
  kFrontBase,      // the front base becomes the parent
  kOnlyWhenGiven,  // nothing: applied only when the expression yields a value
  kNotApplied,     // creating commands never apply this id
};

enum class TPropRole : uint8_t {
  kPlain,
  kEvent,        // holds a handler string; the id is the event id
  kReadOnly,     // a set is ignored without error
  kUnreachable,  // a get answers 0, a set fails
};

struct TPropInfo {
  TPropId id;
  const char* name;         // constant name, e.g. "PR_LEFT"
  const char* displayName;  // code page 932
  uint8_t type;             // declared type (what expressions see)
  uint8_t accessor;         // kind the getter answers and the setter takes
  TApplied applied;
  Real appliedValue;  // for TApplied::kValue
  TPropRole role;
};

// Whether id names a property (0..170).
constexpr bool IsPropId(int32_t id) { return id >= 0 && id < kPropCount; }

// The table, index = id.
extern const std::array<TPropInfo, kPropCount> kPropTable;
inline const std::array<TPropInfo, kPropCount>& PropTable() { return kPropTable; }
inline const TPropInfo& PropInfo(TPropId id) { return kPropTable[static_cast<size_t>(id)]; }

// The fixed order of ids in which creating commands apply their property lists.
const std::array<TPropId, kPropCount>& PropApplyOrder();

// Whether id is an event property (false for ids out of range).
bool IsEventProp(int32_t id);

// The applied default of a TApplied::kValue or kEmpty property, in its accessor's kind.
TPropValue AppliedDefault(TPropId id);

// A value of the accessor's kind of id holding 0, 0.0, false or the empty string.
void ResetPropValue(TPropId id, TPropValue& v);

// Index of a border-image cell (0..8) for ids 54..62, of the cell of a border alignment for
// ids 63..68, and of a particle parameter (0..2) for ids 95, 96, 102; -1 for any other id.
int BorderSourceCell(int32_t id);
int BorderAlignCell(int32_t id);
int ParamIndex(int32_t id);

// ---- Units of the real forms.

// Nearest integer, halves to the even neighbour. NaN, infinities and values whose rounding
// does not fit 64 bits raise the script's real-to-integer message; otherwise the low 32 bits.
int32_t RoundHalfEven(Real x);

// Zoom: 256 = 1.0.
Real ZoomToReal(int32_t zoom);
int32_t RealToZoom(Real zoom);
// Angle: 0..255 for one turn; the real form in radians.
Real AngleToReal(int32_t angle);
int32_t RealToAngle(Real radians);

// ---- Script values.

// value converted to the kind (PT_INT, PT_FLOAT, PT_BOOL, PT_STR) into out (type = kind).
void ParamToPropValue(const TCustomParam& value, uint8_t kind, TPropValue& out);
// v stored into dest with the setter of v's type.
void PropValueToParam(const TPropValue& v, TCustomParam& dest);

}  // namespace qubo
