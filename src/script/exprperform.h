#pragma once
// The arithmetic of one operation: the type a new temporary gets, and the operation itself on
// values already resolved. Shared by both ways of running an expression.

#include <cstdint>

#include "script/arith.h"
#include "script/expreval.h"
#include "script/params.h"

namespace qubo::expr {

// Raises the invalid-operation message for an operation that has too few operands for its
// code, or whose code cannot make a temporary.
[[noreturn]] void BadOperation(const TOpeData& op);
// True when op has the operands its code needs (a, or a and b).
bool HasOperands(const TOpeData& op);

// Type of a temporary that op creates; a is operand 0, b operand 1 (null when absent).
// ocFunc and ocDimTo are decided by the caller; raises for ocNone and unknown codes.
uint8_t TemporaryType(const TOpeData& op);
// The temporary's type for the codes whose type does not depend on the operands (ocMod,
// comparisons, ocComboStr, ocDimTo...); kTypeOfOperands for the others.
inline constexpr uint8_t kTypeOfOperands = 0xFF;
uint8_t FixedTemporaryType(uint8_t code);
// The type of a call's temporary: the function's result type, or for GetProp the declared
// type of the property named by the low byte of argument 2.
uint8_t CallResultType(const TOpeData& op, TPropertyReader& properties);

// Performs codes 1-9 and 12-20 into dest, whose ParamType is destType.
void Perform(uint8_t code, TCustomParam& dest, uint8_t destType, const TCustomParam& a, const TCustomParam& b);

// Whether IntOperation covers the code: every code whose operands and result can all be
// integers or flags (all but ocNone, ocDimTo, ocFunc and ocComboStr).
constexpr bool IsIntOperation(uint8_t code) {
  return code != ocNone && code != ocDimTo && code != ocFunc && code != ocComboStr && code <= kLastOpeCode;
}

// What Perform stores for code on integer and flag values already read: x and y as ReadInt
// gives them (a flag as 0 or 1), flagA set when operand a is a flag (a comparison then
// compares both sides as flags). A comparison answers 0 or 1; ocTo answers x.
inline int32_t IntOperation(uint8_t code, int32_t x, int32_t y, bool flagA) {
  switch (code) {
    case ocTo: return x;
    case ocPlus: return arith::Add(x, y);
    case ocMinus: return arith::Sub(x, y);
    case ocMul: return arith::Mul(x, y);
    case ocDiv: return arith::Div(x, y);
    case ocMod: return arith::Mod(x, y);
    case ocOr: return x | y;
    case ocAnd: return x & y;
    case ocXor: return x ^ y;
    case ocShiftL: return static_cast<int32_t>(static_cast<uint32_t>(x) << (static_cast<uint32_t>(y) & 31u));
    case ocShiftR: return static_cast<int32_t>(static_cast<uint32_t>(x) >> (static_cast<uint32_t>(y) & 31u));
    default: break;
  }
  if (flagA) {
    x = x != 0;
    y = y != 0;
  }
  switch (code) {
    case ocEqual: return x == y;
    case ocBig: return x > y;
    case ocSmall: return x < y;
    case ocEBig: return x >= y;
    case ocESmall: return x <= y;
    default: return x != y;  // ocNEqual
  }
}

}  // namespace qubo::expr
