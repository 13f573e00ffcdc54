// The property front: id checks, conversions and the rows every object answers.

#include "scene/propfront.h"

#include "scene/baselist.h"
#include "scene/object.h"
#include "support/errors.h"

namespace qubo {

// GetPropエラー
const char* const kMsgGetPropError = "GetProp\x83G\x83\x89\x81[";
// SetPropエラー
const char* const kMsgSetPropError = "SetProp\x83G\x83\x89\x81[";

namespace {

// The one-byte name under which scripts see the back base as a parent.
constexpr const char* kBackBaseParent = "\x01";
// Font styles keep bold, italic, underline and strike-out.
constexpr int32_t kFontStyleMask = 0x0F;

bool IsStyle(TPropId id) { return id == PR_FONTSTYLE || id == PR_FONTHOVERSTYLE; }

// The integer property a real zoom or angle form is answered from; -1 for other ids.
int32_t IntegerForm(TPropId id) {
  switch (id) {
    case PR_FLOATZOOMX:
      return PR_ZOOMX;
    case PR_FLOATZOOMY:
      return PR_ZOOMY;
    case PR_FLOATANGLE:
      return PR_ANGLE;
    default:
      return -1;
  }
}

Real IntegerToReal(TPropId id, int32_t v) { return id == PR_FLOATANGLE ? AngleToReal(v) : ZoomToReal(v); }
int32_t RealToInteger(TPropId id, Real v) { return id == PR_FLOATANGLE ? RealToAngle(v) : RealToZoom(v); }

std::string ParentName(const TQuboObject& object) {
  const TQuboControl* parent = object.GetParent();
  if (parent == nullptr) return {};
  if (const TQuboBaseList* scene = object.Scene()) {
    if (parent == scene->FrontBase()) return {};
    if (parent == scene->BackBase()) return kBackBaseParent;
  }
  return parent->Name();
}

// Reads id (already checked) into v in the accessor's kind; whether the object supports it.
bool Read(TQuboObject& object, TPropId id, TPropValue& v) {
  ResetPropValue(id, v);
  switch (id) {
    case PR_NAME:
      v.s = object.Name();
      return true;
    case PR_PARENT:
      v.s = ParentName(object);
      return object.IsControl();
    case PR_PRIORITY:
      v.i = object.Priority();
      return true;
    case PR_TAG:
      v.s = object.Tag();
      return true;
    case PR_COMPOTYPE:
      v.i = object.GetKind();
      return true;
    case PR_APPEARX:
    case PR_APPEARY:
      return false;
    default:
      break;
  }
  const bool supported = object.GetPropValue(id, v);
  // The class writes the field of the accessor's kind; nothing else of v counts.
  v.type = PropInfo(id).accessor;
  if (!supported) {
    const int32_t integer = IntegerForm(id);
    ResetPropValue(id, v);
    if (integer < 0) return false;
    // Every object answers the real forms from its integer ones.
    TPropValue iv;
    ResetPropValue(static_cast<TPropId>(integer), iv);
    if (!object.GetPropValue(static_cast<TPropId>(integer), iv)) iv.i = 0;
    v.f = IntegerToReal(id, iv.i);
    return true;
  }
  if (IsStyle(id)) v.i &= kFontStyleMask;
  return true;
}

// Writes v (in the accessor's kind of id, which is checked and writable).
bool Write(TQuboObject& object, TPropId id, const TPropValue& v) {
  switch (id) {
    case PR_NAME:
      object.SetName(v.s);
      return true;
    case PR_PARENT: {
      if (object.IsBase() || !object.IsControl()) return false;
      TQuboBaseList* scene = object.Scene();
      if (scene == nullptr) return false;
      // A name that finds nothing changes nothing; "" and "\x01" find the front and back base.
      if (TQuboControl* parent = scene->FindControl(v.s)) object.SetParent(parent);
      return true;
    }
    case PR_PRIORITY:
      object.SetPriority(v.i);
      return true;
    case PR_TAG:
      object.SetTag(v.s);
      return true;
    case PR_FONTSTYLE:
    case PR_FONTHOVERSTYLE: {
      TPropValue masked;
      masked.type = PT_INT;
      masked.i = v.i & kFontStyleMask;
      return object.SetPropValue(id, masked);
    }
    case PR_TEXT:
      // A message box drops what it still had to show before it takes new text.
      object.ClearPendingText();
      return object.SetPropValue(id, v);
    default:
      break;
  }
  if (object.SetPropValue(id, v)) return true;
  const int32_t integer = IntegerForm(id);
  if (integer < 0) return false;
  TPropValue iv;
  iv.type = PT_INT;
  iv.i = RealToInteger(id, v.f);
  object.SetPropValue(static_cast<TPropId>(integer), iv);
  return true;
}

// Checks a set of id: false for the read-only ids (ignored), raises for the others.
bool Writable(int32_t id) {
  if (!IsPropId(id)) throw QuboError(kMsgSetPropError);
  switch (PropInfo(static_cast<TPropId>(id)).role) {
    case TPropRole::kUnreachable:
      throw QuboError(kMsgSetPropError);
    case TPropRole::kReadOnly:
      return false;
    default:
      return true;
  }
}

}  // namespace

void ConvertPropValue(const TPropValue& v, uint8_t kind, TPropValue& out) {
  out.type = kind;
  switch (v.type) {
    case PT_INT:
      using I = ElementTraits<int32_t>;
      switch (kind) {
        case PT_INT:
          out.i = v.i;
          break;
        case PT_FLOAT:
          out.f = I::ToReal(v.i);
          break;
        case PT_BOOL:
          out.b = I::ToBool(v.i);
          break;
        case PT_STR:
          out.s = I::ToStr(v.i);
          break;
      }
      break;
    case PT_FLOAT:
      using F = ElementTraits<Real>;
      switch (kind) {
        case PT_INT:
          out.i = F::ToInt(v.f);
          break;
        case PT_FLOAT:
          out.f = v.f;
          break;
        case PT_BOOL:
          out.b = F::ToBool(v.f);
          break;
        case PT_STR:
          out.s = F::ToStr(v.f);
          break;
      }
      break;
    case PT_BOOL:
      switch (kind) {
        case PT_INT:
          out.i = v.b ? 1 : 0;
          break;
        case PT_FLOAT:
          out.f = v.b ? 1 : 0;
          break;
        case PT_BOOL:
          out.b = v.b;
          break;
        case PT_STR:
          out.s = v.b ? "TRUE" : "FALSE";
          break;
      }
      break;
    case PT_STR:
      using S = ElementTraits<std::string>;
      switch (kind) {
        case PT_INT:
          out.i = S::ToInt(v.s);
          break;
        case PT_FLOAT:
          out.f = S::ToReal(v.s);
          break;
        // The scalar rule of string values: "TRUE", "FALSE", else integer text other than 0.
        case PT_BOOL:
          out.b = v.s == "TRUE" ? true : v.s == "FALSE" ? false : S::ToInt(v.s) != 0;
          break;
        case PT_STR:
          out.s = v.s;
          break;
      }
      break;
    default:
      out.i = 0;
      out.f = 0;
      out.b = false;
      out.s.clear();
      break;
  }
}

void GetProp(TQuboObject& object, int32_t id, TCustomParam& out) {
  if (!IsPropId(id)) throw QuboError(kMsgGetPropError);
  TPropValue v;
  Read(object, static_cast<TPropId>(id), v);
  PropValueToParam(v, out);
}

void GetProp(TQuboObject& object, int32_t id, TFuncResult& out) {
  if (!IsPropId(id)) throw QuboError(kMsgGetPropError);
  TPropValue v;
  Read(object, static_cast<TPropId>(id), v);
  switch (v.type) {
    case PT_INT:
      out.SetInt(v.i);
      break;
    case PT_FLOAT:
      out.SetFloat(v.f);
      break;
    case PT_BOOL:
      out.SetBool(v.b);
      break;
    case PT_STR:
      out.SetStr(std::move(v.s));
      break;
    default:
      break;
  }
}

void SetProp(TQuboObject& object, int32_t id, const TCustomParam& value) {
  if (!Writable(id)) return;
  const TPropId pid = static_cast<TPropId>(id);
  TPropValue v;
  ParamToPropValue(value, PropInfo(pid).accessor, v);
  Write(object, pid, v);
}

bool GetPropValue(TQuboObject& object, TPropId id, TPropValue& out) {
  if (!IsPropId(id)) throw QuboError(kMsgGetPropError);
  return Read(object, id, out);
}

bool SetPropValue(TQuboObject& object, TPropId id, const TPropValue& value) {
  if (!Writable(id)) return false;
  const uint8_t kind = PropInfo(id).accessor;
  if (value.type == kind) return Write(object, id, value);
  TPropValue v;
  ConvertPropValue(value, kind, v);
  return Write(object, id, v);
}

void ApplyCreatingProp(TQuboObject& object, TPropId id, const TPropValue* given) {
  const TPropInfo& info = PropInfo(id);
  TPropValue v;
  if (given != nullptr) ConvertPropValue(*given, info.accessor, v);
  switch (info.applied) {
    case TApplied::kNotApplied:
      return;
    case TApplied::kOnlyWhenGiven:
      if (given != nullptr) SetPropValue(object, id, v);
      return;
    case TApplied::kAutoName:
      if (given != nullptr && !v.s.empty()) SetPropValue(object, id, v);
      return;
    case TApplied::kFrontBase: {
      TQuboBaseList* scene = object.Scene();
      if (scene == nullptr || object.IsBase()) return;
      TQuboControl* parent = given != nullptr && !v.s.empty() ? scene->FindControl(v.s) : nullptr;
      object.SetParent(parent != nullptr ? parent : scene->FrontBase());
      return;
    }
    default:
      SetPropValue(object, id, given != nullptr ? v : AppliedDefault(id));
      return;
  }
}

}  // namespace qubo
