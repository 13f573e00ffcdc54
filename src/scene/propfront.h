#pragma once
// The property front: every read and write of a scene object's properties by id goes through
// here (the GetProp/SetProp commands and functions, the creating commands, property motions,
// the expression reader). It checks the id, converts between script values and the accessor's
// kind, answers the properties every object has (name, parent, priority, tag, kind, the real
// zoom and angle forms) and hands the rest to the object's class.
//
// Reading a property the class does not support answers 0, 0.0, false or the empty string;
// writing one changes nothing.
//
// What a class's GetPropValue/SetPropValue see: ids other than name, parent, priority, tag,
// kind and the appear positions, with the value's type set to the accessor's kind (the getter
// fills that field). The front masks font styles to their four bits both ways, calls
// ClearPendingText before a PR_TEXT set, never sets the read-only ids (a message box answers
// PR_CARETX and PR_CARETY from its caret position on get), and answers PR_FLOATZOOMX,
// PR_FLOATZOOMY and PR_FLOATANGLE from PR_ZOOMX, PR_ZOOMY and PR_ANGLE when the class does
// not answer the real forms itself. Cell and parameter properties arrive under their own ids
// (BorderSourceCell, BorderAlignCell and ParamIndex give the index).

#include <cstdint>

#include "scene/proptable.h"
#include "script/exprfunc.h"
#include "script/params.h"

namespace qubo {

class TQuboObject;

// "GetPropエラー", "SetPropエラー"
extern const char* const kMsgGetPropError;
extern const char* const kMsgSetPropError;

// Reads property id of object into out (stored with the setter of the accessor's kind, so out
// keeps its own type). An id outside 0..170 raises kMsgGetPropError.
void GetProp(TQuboObject& object, int32_t id, TCustomParam& out);
// The same into a call result (type = the accessor's kind).
void GetProp(TQuboObject& object, int32_t id, TFuncResult& out);
// Converts value to the accessor's kind and writes it. An id outside 0..170, PR_APPEARX and
// PR_APPEARY raise kMsgSetPropError; the read-only ids are ignored.
void SetProp(TQuboObject& object, int32_t id, const TCustomParam& value);

// Typed forms for internal callers. GetPropValue fills out in the accessor's kind and answers
// whether the object supports the property. SetPropValue takes a value of any kind (converted
// as script values convert) and answers whether it reached a setter; it raises as SetProp.
bool GetPropValue(TQuboObject& object, TPropId id, TPropValue& out);
bool SetPropValue(TQuboObject& object, TPropId id, const TPropValue& value);

// One entry of a creating command's property list, applied as the command applies it: given
// is what the entry's expression yielded (null: no value). Ids creating commands never apply
// are skipped; the name is set only when the string is not empty; the parent becomes the
// control the string names, else the front base; the integer zoom and angle are set only
// when given; every other id takes the given value or the table's applied default. Callers
// go through PropApplyOrder() and skip the ids without an expression.
void ApplyCreatingProp(TQuboObject& object, TPropId id, const TPropValue* given);

// v converted to kind (PT_INT ... PT_STR) into out, by the conversion rules of script values.
void ConvertPropValue(const TPropValue& v, uint8_t kind, TPropValue& out);

}  // namespace qubo
