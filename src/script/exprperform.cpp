/*
 * Carries out one expression operation on operands already resolved, and works out the type a new
 * temporary takes before anything is written into it. Perform switches on the code and the
 * destination's type: float arithmetic is checked the way an unmasked floating-point unit would
 * be, integer arithmetic goes through the arith helpers, and comparisons choose string, float,
 * flag or integer order from operand a. IntElement and FlagElement let integer and flag reads skip
 * the virtual conversions when the operand, or the variable it refers to, is exactly that class.
 * TemporaryType, FixedTemporaryType and CallResultType give the destination's type.
 */
#include "script/exprperform.h"

#include <cmath>
#include <string>
#include <typeinfo>

#include "script/arith.h"
#include "script/paramvar.h"
#include "script/sysfunctable.h"
#include "support/errors.h"

namespace qubo {

const char* const kMsgGetPropArgument = "GetProp\x82\xcc\x88\xf8\x90\x94\x82\xaa\x88\xe1\x82\xa2\x82\xdc\x82\xb7";

std::string BadOperationMessage(const TOpeData& op) {
  // 不正な式\r\n\r\n代入先: ... 演算タイプ: ...
  std::string m = "\x95\x73\x90\xb3\x82\xc8\x8e\xae\r\n\r\n\x91\xe3\x93\xfc\x90\xe6:";
  m += op.destination;
  m += "\x89\x89\x8e\x5a\x83\x5e\x83\x43\x83\x76:";
  m += OpeCodeName(op.code);
  for (const auto& operand : op.operands) m += "\r\n" + operand->AsStr();
  return m;
}

namespace expr {

namespace {

constexpr const char* kFloatZeroDivide = "Floating point division by zero";
constexpr const char* kFloatOverflow = "Floating point overflow";
constexpr const char* kFloatInvalid = "Invalid floating point operation";

// Codes that read operands 0 and 1: every code except the two assignments, calls and ocNone.
bool IsBinary(uint8_t code) { return code != ocTo && code != ocDimTo && code != ocFunc && code != ocNone; }

// What the floating-point unit reports with its exceptions unmasked: a NaN made from numbers
// is an invalid operation, an infinity made from finite numbers an overflow or a division by
// zero. Infinities and NaNs that came in pass through as the hardware lets them.
Real Checked(Real r, Real x, Real y, bool division) {
  // A NaN made from two non-NaN inputs raises, e.g. 0.0/0.0 or inf-inf; NaN+1 returns NaN
  // unchanged.
  if (std::isnan(r)) {
    if (!std::isnan(x) && !std::isnan(y)) throw QuboError(kFloatInvalid);
  } else if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) {
    // 1.0/0.0 raises the division message, 1e308*10 the overflow one; an infinite input such as
    // inf+1 passes through.
    throw QuboError(division && y == 0 ? kFloatZeroDivide : kFloatOverflow);
  }
  return r;
}

// One switch serves integers, floats, flags and the sign of a string compare; any code other than
// the five named comparisons answers inequality.
template <class T>
bool Compare(uint8_t code, const T& x, const T& y) {
  switch (code) {
    case ocEqual: return x == y;
    case ocBig: return x > y;
    case ocSmall: return x < y;
    case ocEBig: return x >= y;
    case ocESmall: return x <= y;
    default: return x != y;  // ocNEqual
  }
}

// The integer element a scalar read of p gives, without the virtual hops, when p is an
// integer value or a reference to an element of one inside its count; null otherwise (the
// read then goes the general way, which also raises what it raises).
// Classes are told apart by their type_info objects' addresses: equal means that class for
// sure, and a miss only costs the general way.
[[gnu::always_inline]] inline const int32_t* IntElement(const TCustomParam& p) {
  // An integer value used directly reads its first element; an empty one goes the general way.
  if (&typeid(p) == &typeid(TParamInt)) {
    const auto& e = static_cast<const TParamInt&>(p).Elements();
    return e.empty() ? nullptr : e.data();
  }
  if (&typeid(p) != &typeid(TParamVar)) return nullptr;
  const auto& ref = static_cast<const TParamVar&>(p);
  const TParamCollectionItem* target = ref.Target();
  // An unresolved reference goes the general way.
  if (target == nullptr) return nullptr;
  const TCustomParam& v = target->Value();
  if (&typeid(v) != &typeid(TParamInt)) return nullptr;
  const auto& e = static_cast<const TParamInt&>(v).Elements();
  const int32_t i = ref.Element();
  // An element outside the array, e.g. index 5 of three elements or -1, gives null, so ReadInt
  // falls back to AsInt.
  return i >= 0 && static_cast<size_t>(i) < e.size() ? e.data() + i : nullptr;
}

// The same for a flag element.
[[gnu::always_inline]] inline const uint8_t* FlagElement(const TCustomParam& p) {
  if (&typeid(p) == &typeid(TParamFlag)) {
    const auto& e = static_cast<const TParamFlag&>(p).Elements();
    return e.empty() ? nullptr : e.data();
  }
  // Only a reference to a flag variable can take the shortcut; any other class returns null here.
  if (&typeid(p) != &typeid(TParamVar)) return nullptr;
  const auto& ref = static_cast<const TParamVar&>(p);
  const TParamCollectionItem* target = ref.Target();
  if (target == nullptr) return nullptr;
  const TCustomParam& v = target->Value();
  if (&typeid(v) != &typeid(TParamFlag)) return nullptr;
  const auto& e = static_cast<const TParamFlag&>(v).Elements();
  const int32_t i = ref.Element();
  return i >= 0 && static_cast<size_t>(i) < e.size() ? e.data() + i : nullptr;
}

[[gnu::always_inline]] inline bool ReadBool(const TCustomParam& p) {
  const uint8_t* e = FlagElement(p);
  // A flag element answers directly; anything else, a reference to an integer included, converts
  // through AsBool.
  return e != nullptr ? *e != 0 : p.AsBool();
}

[[gnu::always_inline]] inline int32_t ReadInt(const TCustomParam& p) {
  const int32_t* e = IntElement(p);
  return e != nullptr ? *e : p.AsInt();
}

}  // namespace

void BadOperation(const TOpeData& op) { throw QuboError(BadOperationMessage(op)); }

bool HasOperands(const TOpeData& op) {
  // Assignments need only a source operand; ocFunc and ocNone pass here with any number of
  // operands.
  if (op.code == ocTo || op.code == ocDimTo) return !op.operands.empty();
  if (IsBinary(op.code)) return op.operands.size() >= 2;
  return true;
}

uint8_t TemporaryType(const TOpeData& op) {
  // ocNone, unknown codes and too few operands raise before operand 0 is read, so the indexing
  // below stays in range.
  if (op.code == ocNone || op.code > kLastOpeCode || !HasOperands(op)) BadOperation(op);
  if (op.code == ocDimTo) return PT_NONE;
  const TCustomParam& a = *op.operands[0];
  switch (op.code) {
    case ocTo:
      return a.ParamType();
    case ocPlus:
      // Plus on a string first operand makes a string; otherwise a float on either side makes a
      // float, so int+float gives PT_FLOAT and int+int PT_INT.
      if (a.ParamType() == PT_STR) return PT_STR;
      [[fallthrough]];
    case ocMinus:
    case ocMul:
    case ocDiv:
      return a.ParamType() == PT_FLOAT || op.operands[1]->ParamType() == PT_FLOAT ? PT_FLOAT : PT_INT;
    default:
      // ocFunc and any other code without a fixed type reach BadOperation and raise.
      if (const uint8_t fixed = FixedTemporaryType(op.code); fixed != kTypeOfOperands) return fixed;
      BadOperation(op);
  }
}

uint8_t FixedTemporaryType(uint8_t code) {
  switch (code) {
    case ocMod:
    case ocOr:
    case ocAnd:
    case ocXor:
    case ocShiftL:
    case ocShiftR:
      return PT_INT;
    case ocEqual:
    case ocBig:
    case ocSmall:
    case ocEBig:
    case ocESmall:
    case ocNEqual:
      return PT_BOOL;
    case ocComboStr:
      return PT_STR;
    case ocDimTo:
      return PT_NONE;
    default:
      return kTypeOfOperands;
  }
}

uint8_t CallResultType(const TOpeData& op, TPropertyReader& properties) {
  // Every function but GetProp has its result type in the system table.
  if (op.funcIndex != kSysFuncGetProp) return kSysFuncs[op.funcIndex].resultType;
  // The property id is the low byte of argument 2, so 0x101 names property 1; with fewer than two
  // operands it is 0.
  const int id = op.operands.size() >= 2 ? (op.operands[1]->AsInt() & 0xFF) : 0;
  if (id > kLastPropertyId) throw QuboError(kMsgGetPropArgument);
  return properties.PropertyType(id);
}

void Perform(uint8_t code, TCustomParam& dest, uint8_t destType, const TCustomParam& a, const TCustomParam& b) {
  switch (code) {
    case ocTo:
      // The source converts to the destination's own type; any other destination type leaves dest
      // unchanged.
      switch (destType) {
        case PT_INT: dest.SetInt(ReadInt(a)); break;
        case PT_FLOAT: dest.SetFloat(a.AsFloat()); break;
        case PT_BOOL: dest.SetBool(ReadBool(a)); break;
        case PT_STR: dest.SetStr(a.AsStr()); break;
        default: break;
      }
      return;
    case ocPlus:
    case ocMinus:
    case ocMul:
    case ocDiv:
      // The destination's type, not the operands', picks float or integer arithmetic.
      if (destType == PT_FLOAT) {
        const Real x = a.AsFloat(), y = b.AsFloat();
        Real r;
        switch (code) {
          case ocPlus: r = x + y; break;
          case ocMinus: r = x - y; break;
          case ocMul: r = x * y; break;
          default: r = x / y; break;
        }
        dest.SetFloat(Checked(r, x, y, code == ocDiv));
      } else {
        // Overflow and zero divisors of integer arithmetic are handled inside the arith helpers.
        const int32_t x = ReadInt(a), y = ReadInt(b);
        switch (code) {
          case ocPlus: dest.SetInt(arith::Add(x, y)); break;
          case ocMinus: dest.SetInt(arith::Sub(x, y)); break;
          case ocMul: dest.SetInt(arith::Mul(x, y)); break;
          default: dest.SetInt(arith::Div(x, y)); break;
        }
      }
      return;
    case ocMod: {
      // Mod and the bitwise codes read through AsInt, without the element shortcut.
      const int32_t x = a.AsInt(), y = b.AsInt();
      dest.SetInt(arith::Mod(x, y));
      return;
    }
    case ocOr: {
      const int32_t x = a.AsInt(), y = b.AsInt();
      dest.SetInt(x | y);
      return;
    }
    case ocAnd: {
      const int32_t x = a.AsInt(), y = b.AsInt();
      dest.SetInt(x & y);
      return;
    }
    case ocXor: {
      const int32_t x = a.AsInt(), y = b.AsInt();
      dest.SetInt(x ^ y);
      return;
    }
    case ocShiftL: {
      const auto x = static_cast<uint32_t>(a.AsInt());
      // The count keeps its low five bits, so 33 shifts by 1 and -1 by 31.
      const auto n = static_cast<uint32_t>(b.AsInt()) & 31u;
      dest.SetInt(static_cast<int32_t>(x << n));
      return;
    }
    case ocShiftR: {
      // Shifting unsigned fills with zeros: -8 shifted right by 1 gives 0x7FFFFFFC.
      const auto x = static_cast<uint32_t>(a.AsInt());
      const auto n = static_cast<uint32_t>(b.AsInt()) & 31u;
      dest.SetInt(static_cast<int32_t>(x >> n));
      return;
    }
    case ocComboStr: {
      std::string s = a.AsStr();
      s += b.AsStr();
      dest.SetStr(s);
      return;
    }
    case ocEqual:
    case ocBig:
    case ocSmall:
    case ocEBig:
    case ocESmall:
    case ocNEqual: {
      bool r;
      // An integer a, direct or a referenced element, compares with b read as an integer, before
      // the type switch.
      if (const int32_t* ea = IntElement(a)) {
        const int32_t x = *ea, y = ReadInt(b);
        dest.SetBool(Compare(code, x, y));
        return;
      }
      switch (a.ParamType()) {
        case PT_STR: {
          const std::string x = a.AsStr(), y = b.AsStr();
          // Strings order by std::string::compare, so "ab" is smaller than "b".
          r = Compare(code, x.compare(y), 0);
          break;
        }
        case PT_FLOAT: {
          const Real x = a.AsFloat(), y = b.AsFloat();
          // A NaN on either side raises the invalid-operation message instead of answering false.
          if (std::isnan(x) || std::isnan(y)) throw QuboError(kFloatInvalid);
          r = Compare(code, x, y);
          break;
        }
        case PT_BOOL: {
          const bool x = a.AsBool(), y = b.AsBool();
          r = Compare(code, x, y);
          break;
        }
        default: {
          // Any other type of a compares as integers.
          const int32_t x = a.AsInt(), y = b.AsInt();
          r = Compare(code, x, y);
          break;
        }
      }
      dest.SetBool(r);
      return;
    }
    default:
      return;  // ocNone: nothing to do on an existing destination
  }
}

}  // namespace expr
}  // namespace qubo
