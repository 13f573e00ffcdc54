/*
 * Checks each built-in call before any family sees it: the index lies in the table, the argument
 * count fits the function's limits, and no argument is null. Table functions go to the injected
 * dispatcher. Every other index goes through the family list, and the family that takes it is
 * cached per index, so repeat calls skip the search. The sysfunc helpers read arguments: TextOf
 * views a string element without copying it, and VarArg and RequireVar pick out arguments that are
 * resolved variable references.
 */
#include "script/sysfuncman.h"

#include <array>
#include <atomic>

#include "script/paramcollection.h"
#include "script/paramvar.h"
#include "script/scripthost.h"
#include "script/sysfunctable.h"
#include "support/errors.h"

namespace qubo {

namespace {

// The table functions, handed to the injected dispatcher.
bool IsTableFunction(int index) { return (index >= 87 && index <= 124) || index == 159 || index == 160; }

}  // namespace

TSysFuncMan::TSysFuncMan(TParamCollection& vars, TExprFunctions* tables, TScriptHost* host)
    : vars_(vars), tables_(tables), host_(host) {
  own_.vars = &vars_;
  own_.functions = this;
}

// Falls back to the null host, so the families never have to test for a missing host.
TScriptHost& TSysFuncMan::Host() { return host_ != nullptr ? *host_ : NullScriptHost(); }

TExprContext& TSysFuncMan::Context() { return context_ != nullptr ? *context_ : own_; }

void TSysFuncMan::Call(int index, TCustomParam* const* args, int argCount, TFuncResult& result) {
  if (index < 0 || index >= kSysFuncCount) throw QuboError(sysfunc::kMsgInternal);
  const SysFuncInfo& info = kSysFuncs[static_cast<size_t>(index)];
  if (argCount < 0 || !info.AcceptsArgCount(argCount)) {
    throw QuboError(std::string(info.name) + sysfunc::kMsgArgCountTail);
  }
  for (int k = 0; k < argCount; ++k) {
    if (args[k] == nullptr) throw QuboError(sysfunc::kMsgInternal);
  }
  if (IsTableFunction(index)) {
    if (tables_ == nullptr) throw QuboError(sysfunc::kMsgInternal);
    tables_->Call(index, args, argCount, result);
    return;
  }
  TFuncCall call{args, argCount, result, vars_, Host(), *this};
  // The family that took an index is remembered, so later calls go straight to it.
  using Family = bool (*)(int, TFuncCall&);
  static constexpr Family kFamilies[] = {CallTextFunction, CallNumberFunction,    CallVarFunction,
                                         CallFileFunction, CallComponentFunction, CallOtherFunction};
  // Shared by every manager: 0 means no family is known yet, otherwise the family's position plus
  // one. Relaxed order is enough because a stale or missing hint only costs a full search.
  static std::array<std::atomic<uint8_t>, kSysFuncCount> owner{};
  std::atomic<uint8_t>& known = owner[static_cast<size_t>(index)];
  // A cached family that declines the index falls through to the full search.
  if (const uint8_t f = known.load(std::memory_order_relaxed); f != 0 && kFamilies[f - 1](index, call)) return;
  for (size_t f = 0; f < std::size(kFamilies); ++f) {
    if (kFamilies[f](index, call)) {
      known.store(static_cast<uint8_t>(f + 1), std::memory_order_relaxed);
      return;
    }
  }
  throw QuboError(sysfunc::kMsgInternal);
}

namespace sysfunc {

void ThrowTooLong() { throw QuboError(kMsgTooLong); }

std::string_view TextOf(const TCustomParam& p, std::string& scratch) {
  int32_t element = 0;
  // A reference (stored type PT_NONE) carries the element it points at; any other value reads
  // element 0.
  if (p.StoredType() == PT_NONE) element = static_cast<const TParamVar&>(p).Element();
  if (const auto* str = dynamic_cast<const TParamArray<std::string>*>(p.Resolve())) {
    const std::vector<std::string>& items = str->Elements();
    if (element >= 0 && static_cast<size_t>(element) < items.size()) return items[static_cast<size_t>(element)];
  }
  scratch = p.AsStr();
  return scratch;
}

TCustomParam* VarArg(const TFuncCall& c, int k) {
  if (!HasArg(c, k)) return nullptr;
  TCustomParam* p = c.args[k - 1];
  // Constants have a stored type of their own, so only references with a target pass.
  if (p->StoredType() != PT_NONE || p->Resolve() == nullptr) return nullptr;
  return p;
}

TCustomParam& RequireVar(const TFuncCall& c, int k, const char* name) {
  TCustomParam* p = VarArg(c, k);
  if (p == nullptr) throw QuboError(std::string(name) + kMsgNoVariableTail);
  return *p;
}

}  // namespace sysfunc
}  // namespace qubo
