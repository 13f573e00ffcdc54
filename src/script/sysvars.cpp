/*
 * Exposes the built-in system variables (mouse, keys, clock, screen, fonts, selection and others)
 * as TCustomParam values, each TParamSystem holding its index into kSysVars and the collection
 * that owns it. Reads go through the typed Read helpers, which query the script host, the platform
 * or the collection's Globals; the As and Get-at methods convert those raw values to the type the
 * caller asks for. Writes go through the Write helpers and are dropped for any variable or element
 * that does not accept them. When Forwards() holds, each operation is passed to a target value
 * instead, and busy_ breaks forwarding cycles. AddSystemVars registers one instance per table
 * entry.
 */
#include "script/sysvars.h"

#include <algorithm>
#include <numbers>

#include "script/arith.h"
#include "script/numbertext.h"
#include "script/scripthost.h"
#include "script/sysfunctable.h"
#include "support/errors.h"

namespace qubo {
namespace {

// 内部エラー
constexpr const char* kMsgInternal = "\x93\xE0\x95\x94\x83G\x83\x89\x81[";

// The order of these names must match kSysVars, because number_ indexes both this enum and that
// table.
enum Var {
  vResult = 0, vLClick, vRClick, vLPush, vRPush, vMouseX, vMouseY, vTextDelay, vHistoryCount, vParamCount,
  vParamStr, vSender, vScrWidth, vScrHeight, vTickCount, vPCTickCount, vUpdateCount, vYear, vMonth, vDay,
  vWeek, vHour, vMin, vSec, vFonts, vFixedFonts, vFullScr, vCursor, vSelStr, vSelIndex,
  vPi, vCGDither, v1Hour, v1Min, v1Sec, vKeyPush, vKeyClick, vDisplayModeCount, vDisplayModeIndex, vTitle,
  vSoundON, vActiveCompo, vKeyRepeat, vHistoryMaxCount, vTemp, vMidiPort, vMidiPorts, vWheelDown, vWheelUp,
  vIsDebug, vStackCount
};
// Stops the enum and the table from drifting apart: vStackCount must be the last entry.
static_assert(vStackCount == kSysVarCount - 1);

// Length of each of the three key arrays; ReadFlagAt and Count both use it as the element bound.
constexpr int32_t kKeyCount = 258;

// A float as an integer: truncated, the low 32 bits (NaN, infinities and values beyond 64
// bits raise, as they do for float variables).
int32_t TruncInt(Real x) { return arith::RealToInt(x); }

// The scalar flag rule of string values: "TRUE" true, "FALSE" false, else integer text that
// is not 0.
bool TextFlag(const std::string& s) {
  // Only these two exact spellings are special; any other text goes by its integer value, so "7"
  // gives true and "0" gives false.
  if (s == "TRUE") return true;
  if (s == "FALSE") return false;
  return numtext::IntOrZero(s) != 0;
}

// Without a platform this returns a default-constructed LocalDateTime, so the date and time
// variables read its default fields and do not raise.
platform::LocalDateTime Now(TScriptHost& host) {
  platform::Platform* p = host.Platform();
  return p != nullptr ? p->GetClock().Now() : platform::LocalDateTime{};
}

// Joins the font family names with CR LF, the separator StringToArray splits on by default; with
// fixedOnly set, proportional families are skipped.
std::string FontList(TScriptHost& host, bool fixedOnly) {
  platform::Platform* p = host.Platform();
  if (p == nullptr) return {};
  std::string out;
  for (const platform::FontFamily& f : p->GetFonts().Families()) {
    if (fixedOnly && !f.fixedPitch) continue;
    if (!out.empty()) out += "\r\n";
    out += f.name;
  }
  return out;
}

// The three key variables share one reader, and this picks the host key state from the variable
// number; any number other than KeyPush or KeyClick maps to Repeat.
TScriptHost::KeyState KeyKind(int n) {
  return n == vKeyPush ? TScriptHost::KeyState::Push
                       : n == vKeyClick ? TScriptHost::KeyState::Click : TScriptHost::KeyState::Repeat;
}

}  // namespace

// Rejects numbers outside the table, since every later kSysVars lookup indexes by number_ without
// checking.
TParamSystem::TParamSystem(int number, TParamCollection* table) : number_(number), table_(table) {
  if (number < 0 || number >= kSysVarCount) throw QuboError(kMsgInternal);
}

// Falls back to NullScriptHost when there is no collection or no host, so every reader below can
// call the host unconditionally.
TScriptHost& TParamSystem::Host() const {
  TScriptHost* host = table_ != nullptr ? table_->SystemHost() : nullptr;
  return host != nullptr ? *host : NullScriptHost();
}

// Picks the value that forwarded operations reach: Result goes to the host's result value, and any
// other variable goes to the variable whose name is stored in Globals().tempTarget. While a
// forward is running this returns null, so a nested call gets the fallback.
TCustomParam* TParamSystem::Target() const {
  if (busy_) return nullptr;
  if (number_ == vResult) return Host().ResultValue();
  if (table_ == nullptr) return nullptr;
  // AssignTemp stores this name only after FindVar has found it, but the variable can still be
  // missing later, so the lookup runs again on every access.
  const std::string& name = table_->Globals().tempTarget;
  if (name.empty()) return nullptr;
  TParamCollectionItem* item = table_->FindVar(name);
  return item != nullptr ? &item->Value() : nullptr;
}

template <class R, class F>
R TParamSystem::Forward(R none, F f) const {
  TCustomParam* t = Target();
  // A missing target, or a temp target that names this same variable, yields the caller's default
  // instead of recursing forever.
  if (t == nullptr || t == this) return none;
  // The guard clears busy_ when f returns or throws, so an error inside the target leaves this
  // variable able to forward again.
  busy_ = true;
  struct Reset {
    bool& b;
    ~Reset() { b = false; }
  } reset{busy_};
  return f(*t);
}

// ---- Native reads and writes

int32_t TParamSystem::ReadInt() const {
  TScriptHost& h = Host();
  switch (number_) {
    case vMouseX: return h.MousePos().x;
    case vMouseY: return h.MousePos().y;
    // Without a collection there are no Globals, so the text delay reads as 50 and writes to it
    // are dropped.
    case vTextDelay: return table_ ? table_->Globals().textDelay : 50;
    // A negative count from the host is clamped to zero.
    case vHistoryCount: return std::max(0, h.HistoryCount(std::string()));
    case vParamCount: return h.ArgCount();
    case vScrWidth: return h.ScreenWidth();
    case vScrHeight: return h.ScreenHeight();
    case vTickCount: return static_cast<int32_t>(h.TickCount());
    case vPCTickCount: {
      platform::Platform* p = h.Platform();
      return p ? static_cast<int32_t>(p->GetClock().SystemMilliseconds()) : 0;
    }
    case vUpdateCount: return static_cast<int32_t>(h.UpdateCount());
    case vYear: return Now(h).year;
    case vMonth: return Now(h).month;
    case vDay: return Now(h).day;
    // The weekday field is shifted up by one, so the script sees the 1-based value.
    case vWeek: return Now(h).weekday + 1;
    case vHour: return Now(h).hour;
    case vMin: return Now(h).minute;
    case vSec: return Now(h).second;
    case vSelIndex: return table_ ? table_->Globals().selIndex : 0;
    case vDisplayModeCount: return static_cast<int32_t>(h.DisplayModes().size());
    case vDisplayModeIndex: return h.DisplayModeIndex();
    case vHistoryMaxCount: return std::max(0, h.HistoryMaxCount(std::string()));
    case vStackCount: return h.FrameCount();
    default: return 0;
  }
}

Real TParamSystem::ReadFloat() const {
  switch (number_) {
    case vPi: return std::numbers::pi_v<Real>;
    // These three constants are fractions of a day, matching date-time values counted in days: one
    // hour is 1/24, one minute is 1/1440 and one second is 1/86400.
    case v1Hour: return 1.0L / 24;
    case v1Min: return 1.0L / 1440;
    case v1Sec: return 1.0L / 86400;
    default: return 0;
  }
}

bool TParamSystem::ReadFlag() const {
  TScriptHost& h = Host();
  using M = TScriptHost::MouseFlag;
  switch (number_) {
    case vLClick: return h.GetMouseFlag(M::LClick);
    case vRClick: return h.GetMouseFlag(M::RClick);
    case vLPush: return h.GetMouseFlag(M::LPush);
    case vRPush: return h.GetMouseFlag(M::RPush);
    case vWheelDown: return h.GetMouseFlag(M::WheelDown);
    case vWheelUp: return h.GetMouseFlag(M::WheelUp);
    case vFullScr: return h.FullScreen();
    case vCGDither: return h.Dither();
    case vSoundON: return h.SoundOn();
    default: return false;  // the key arrays read as scalars, @IsDebug
  }
}

std::string TParamSystem::ReadStr() const {
  TScriptHost& h = Host();
  switch (number_) {
    case vSender: return h.Sender();
    case vFonts: return FontList(h, false);
    case vFixedFonts: return FontList(h, true);
    case vCursor: return table_ ? table_->Globals().cursor : std::string();
    case vSelStr: return table_ ? table_->Globals().selStr : std::string();
    case vTitle: return h.Title();
    case vActiveCompo: return h.ActiveComponent();
    case vMidiPort: return h.MidiPort();
    // Read as a scalar, the port list gives its first port, or an empty string when there are no
    // ports.
    case vMidiPorts: return ReadStrAt(0);
    default: return {};  // @ParamStr as a scalar
  }
}

bool TParamSystem::ReadFlagAt(int32_t i) const {
  // An index outside 0 to 257 reads false instead of raising.
  if (i < 0 || i >= kKeyCount) return false;
  return Host().GetKey(KeyKind(number_), i);
}

std::string TParamSystem::ReadStrAt(int32_t i) const {
  TScriptHost& h = Host();
  // Argument text is bounds-checked against ArgCount, and out-of-range indexes give an empty
  // string.
  if (number_ == vParamStr) return i >= 0 && i < h.ArgCount() ? h.ArgText(i) : std::string();
  if (number_ == vMidiPorts) {
    // The port list is fetched again on each element read, so a loop over the ports queries the
    // host once per element.
    std::vector<std::string> ports = h.MidiPorts();
    return i >= 0 && static_cast<size_t>(i) < ports.size() ? ports[static_cast<size_t>(i)] : std::string();
  }
  return i == 0 ? ReadStr() : std::string();
}

void TParamSystem::WriteInt(int32_t v) {
  TScriptHost& h = Host();
  switch (number_) {
    // Writing one coordinate moves the mouse and keeps the current value of the other coordinate.
    case vMouseX: h.MoveMouse({v, h.MousePos().y}); break;
    case vMouseY: h.MoveMouse({h.MousePos().x, v}); break;
    case vTextDelay:
      if (table_) table_->Globals().textDelay = v;
      break;
    case vSelIndex:
      if (table_) table_->Globals().selIndex = v;
      break;
    case vDisplayModeIndex: h.SetDisplayModeIndex(v); break;
    case vHistoryMaxCount: h.SetHistoryMaxCount(std::string(), v); break;
    default: break;
  }
}

void TParamSystem::WriteFlag(bool v) {
  TScriptHost& h = Host();
  using M = TScriptHost::MouseFlag;
  switch (number_) {
    // Only the two click flags can be cleared or set; the push and wheel flags are read-only.
    case vLClick: h.SetMouseFlag(M::LClick, v); break;
    case vRClick: h.SetMouseFlag(M::RClick, v); break;
    case vFullScr: h.SetFullScreen(v); break;
    case vCGDither: h.SetDither(v); break;
    case vSoundON: h.SetSoundOn(v); break;
    default: break;
  }
}

void TParamSystem::WriteStr(const std::string& v) {
  TScriptHost& h = Host();
  switch (number_) {
    case vCursor:
      if (table_) table_->Globals().cursor = v;
      break;
    case vSelStr:
      if (table_) table_->Globals().selStr = v;
      break;
    case vActiveCompo: h.SetActiveComponent(v); break;
    case vMidiPort: h.SetMidiPort(v); break;
    default: break;
  }
}

// ---- Value operations

uint8_t TParamSystem::ParamType() const {
  // The value type is the target's while forwarding, and PT_INT if the target is missing;
  // otherwise it is fixed by the table entry.
  if (Forwards()) return Forward<uint8_t>(PT_INT, [](TCustomParam& t) { return t.ParamType(); });
  return kSysVars[static_cast<size_t>(number_)].type;
}

int32_t TParamSystem::Count() const {
  if (Forwards()) return Forward<int32_t>(1, [](TCustomParam& t) { return t.Count(); });
  switch (number_) {
    case vKeyPush:
    case vKeyClick:
    // Each key array reports its full length, kKeyCount, regardless of which keys are down.
    case vKeyRepeat: return kKeyCount;
    case vParamStr: return std::max(0, Host().ArgCount());
    case vMidiPorts: return static_cast<int32_t>(Host().MidiPorts().size());
    default: return 1;
  }
}

void TParamSystem::SetCount(int32_t n) {
  // Outside forwarding, a system variable's size cannot change, so this does nothing.
  if (Forwards()) Forward<int>(0, [n](TCustomParam& t) { return t.SetCount(n), 0; });
}

int32_t TParamSystem::DimCount() const {
  if (Forwards()) return Forward<int32_t>(1, [](TCustomParam& t) { return t.DimCount(); });
  return 1;
}

int32_t TParamSystem::Dim(int32_t k) const {
  if (Forwards()) return Forward<int32_t>(1, [k](TCustomParam& t) { return t.Dim(k); });
  // Acts as a one-dimensional list: dimension 0 is Count(), and any other dimension reports 1.
  return k == 0 ? Count() : 1;
}

bool TParamSystem::AsBool() const {
  if (Forwards()) return Forward<bool>(false, [](TCustomParam& t) { return t.AsBool(); });
  switch (ParamType()) {
    case PT_INT: return ReadInt() != 0;
    case PT_FLOAT: return ReadFloat() != 0;
    case PT_BOOL: return ReadFlag();
    // A string variable as a scalar flag is true when its text is non-empty; GetBoolAt uses the
    // text rule instead.
    default: return !ReadStr().empty();
  }
}

Real TParamSystem::AsFloat() const {
  if (Forwards()) return Forward<Real>(0, [](TCustomParam& t) { return t.AsFloat(); });
  switch (ParamType()) {
    case PT_INT: return ReadInt();
    case PT_FLOAT: return ReadFloat();
    case PT_BOOL: return ReadFlag() ? 1 : 0;
    // String variables convert to numbers through IntOrZero, so AsFloat and AsInt give the same
    // value for them.
    default: return numtext::IntOrZero(ReadStr());
  }
}

int32_t TParamSystem::AsInt() const {
  if (Forwards()) return Forward<int32_t>(0, [](TCustomParam& t) { return t.AsInt(); });
  switch (ParamType()) {
    case PT_INT: return ReadInt();
    // TruncInt raises on NaN, infinities and values beyond 64 bits, and keeps the low 32 bits of
    // anything else.
    case PT_FLOAT: return TruncInt(ReadFloat());
    case PT_BOOL: return ReadFlag() ? 1 : 0;
    default: return numtext::IntOrZero(ReadStr());
  }
}

std::string TParamSystem::AsStr() const {
  if (Forwards()) return Forward<std::string>({}, [](TCustomParam& t) { return t.AsStr(); });
  switch (ParamType()) {
    case PT_INT: return numtext::IntToText(ReadInt());
    case PT_FLOAT: return numtext::FloatToText(ReadFloat());
    case PT_BOOL: return ReadFlag() ? "TRUE" : "FALSE";
    default: return ReadStr();
  }
}

void TParamSystem::SetInt(int32_t n) {
  if (Forwards()) return (void)Forward<int>(0, [n](TCustomParam& t) { return t.SetInt(n), 0; });
  switch (ParamType()) {
    case PT_INT: WriteInt(n); break;
    case PT_BOOL: WriteFlag(n != 0); break;
    case PT_STR: WriteStr(numtext::IntToText(n)); break;
    default: break;  // no float variable takes writes
  }
}

void TParamSystem::SetFloat(Real x) {
  if (Forwards()) return (void)Forward<int>(0, [x](TCustomParam& t) { return t.SetFloat(x), 0; });
  switch (ParamType()) {
    case PT_INT: WriteInt(TruncInt(x)); break;
    case PT_BOOL: WriteFlag(x != 0); break;
    case PT_STR: WriteStr(numtext::FloatToText(x)); break;
    default: break;
  }
}

void TParamSystem::SetBool(bool b) {
  if (Forwards()) return (void)Forward<int>(0, [b](TCustomParam& t) { return t.SetBool(b), 0; });
  switch (ParamType()) {
    case PT_INT: WriteInt(b ? 1 : 0); break;
    case PT_BOOL: WriteFlag(b); break;
    case PT_STR: WriteStr(b ? "TRUE" : "FALSE"); break;
    default: break;
  }
}

void TParamSystem::SetStr(const std::string& s) {
  if (Forwards()) return (void)Forward<int>(0, [&s](TCustomParam& t) { return t.SetStr(s), 0; });
  switch (ParamType()) {
    case PT_INT:
      // Text that does not parse as an integer leaves the variable unchanged instead of writing
      // zero.
      if (auto v = numtext::ParseInt(s)) WriteInt(*v);
      break;
    case PT_BOOL:
      if (auto v = numtext::ParseInt(s)) WriteFlag(*v != 0);
      break;
    case PT_STR: WriteStr(s); break;
    default: break;
  }
}

// Element access: the arrays read per element; the scalars have element 0 only.
int32_t TParamSystem::GetIntAt(int32_t i) const {
  if (Forwards()) return Forward<int32_t>(0, [i](TCustomParam& t) { return t.GetIntAt(i); });
  if (kSysVars[static_cast<size_t>(number_)].isArray) {
    // A flag array element reads as 0 or 1, and the elements of the string arrays go through
    // IntOrZero.
    return ParamType() == PT_BOOL ? (ReadFlagAt(i) ? 1 : 0) : numtext::IntOrZero(ReadStrAt(i));
  }
  // Scalars have element 0 only, so any other index raises.
  if (i != 0) ThrowBadIndex(i);
  return AsInt();
}

Real TParamSystem::GetFloatAt(int32_t i) const {
  if (Forwards()) return Forward<Real>(0, [i](TCustomParam& t) { return t.GetFloatAt(i); });
  if (kSysVars[static_cast<size_t>(number_)].isArray) {
    return ParamType() == PT_BOOL ? (ReadFlagAt(i) ? 1 : 0) : numtext::IntOrZero(ReadStrAt(i));
  }
  if (i != 0) ThrowBadIndex(i);
  return AsFloat();
}

bool TParamSystem::GetBoolAt(int32_t i) const {
  if (Forwards()) return Forward<bool>(false, [i](TCustomParam& t) { return t.GetBoolAt(i); });
  if (kSysVars[static_cast<size_t>(number_)].isArray) {
    return ParamType() == PT_BOOL ? ReadFlagAt(i) : TextFlag(ReadStrAt(i));
  }
  if (i != 0) ThrowBadIndex(i);
  // An element of a string variable read as a flag follows the text rule ("TRUE", "FALSE",
  // integer text), not the scalar one (non-empty).
  return ParamType() == PT_STR ? TextFlag(ReadStr()) : AsBool();
}

std::string TParamSystem::GetStrAt(int32_t i) const {
  if (Forwards()) return Forward<std::string>({}, [i](TCustomParam& t) { return t.GetStrAt(i); });
  if (kSysVars[static_cast<size_t>(number_)].isArray) {
    if (ParamType() == PT_BOOL) return ReadFlagAt(i) ? "TRUE" : "FALSE";
    return ReadStrAt(i);
  }
  if (i != 0) ThrowBadIndex(i);
  return AsStr();
}

void TParamSystem::SetIntAt(int32_t i, int32_t n) {
  if (Forwards()) return (void)Forward<int>(0, [i, n](TCustomParam& t) { return t.SetIntAt(i, n), 0; });
  if (WritableAt(i)) SetInt(n);
}
void TParamSystem::SetFloatAt(int32_t i, Real x) {
  if (Forwards()) return (void)Forward<int>(0, [i, x](TCustomParam& t) { return t.SetFloatAt(i, x), 0; });
  if (WritableAt(i)) SetFloat(x);
}
void TParamSystem::SetBoolAt(int32_t i, bool b) {
  if (Forwards()) return (void)Forward<int>(0, [i, b](TCustomParam& t) { return t.SetBoolAt(i, b), 0; });
  if (WritableAt(i)) SetBool(b);
}
void TParamSystem::SetStrAt(int32_t i, const std::string& s) {
  if (Forwards()) return (void)Forward<int>(0, [i, &s](TCustomParam& t) { return t.SetStrAt(i, s), 0; });
  if (WritableAt(i)) SetStr(s);
}

// A write into element i: a scalar has element 0 only; the array variables (keys, arguments,
// ports) are read-only, so their writes end here.
bool TParamSystem::WritableAt(int32_t i) const {
  if (kSysVars[static_cast<size_t>(number_)].isArray) return false;
  if (i != 0) ThrowBadIndex(i);
  return true;
}

void TParamSystem::AssignAll(const TCustomParam& other) {
  if (Forwards()) return (void)Forward<int>(0, [&other](TCustomParam& t) { return t.AssignAll(other), 0; });
  // Dispatches on the source's type, not this variable's, so the matching setter then converts it;
  // PT_INT and any other type go through SetInt.
  switch (other.ParamType()) {
    case PT_FLOAT: SetFloat(other.AsFloat()); break;
    case PT_BOOL: SetBool(other.AsBool()); break;
    case PT_STR: SetStr(other.AsStr()); break;
    default: SetInt(other.AsInt()); break;
  }
}

void TParamSystem::SetDims(const std::vector<int32_t>& dims) {
  // Reshaping, filling, copying and the uniqueness and removal operations all act only on a
  // forwarded target; on a plain system variable they are no-ops.
  if (Forwards()) Forward<int>(0, [&dims](TCustomParam& t) { return t.SetDims(dims), 0; });
}
void TParamSystem::FillInt(int32_t n) {
  if (Forwards()) Forward<int>(0, [n](TCustomParam& t) { return t.FillInt(n), 0; });
}
void TParamSystem::FillFloat(Real x) {
  if (Forwards()) Forward<int>(0, [x](TCustomParam& t) { return t.FillFloat(x), 0; });
}
void TParamSystem::FillBool(bool b) {
  if (Forwards()) Forward<int>(0, [b](TCustomParam& t) { return t.FillBool(b), 0; });
}
void TParamSystem::FillStr(const std::string& s) {
  if (Forwards()) Forward<int>(0, [&s](TCustomParam& t) { return t.FillStr(s), 0; });
}
void TParamSystem::CopyValue(const TCustomParam& other) {
  if (Forwards()) Forward<int>(0, [&other](TCustomParam& t) { return t.CopyValue(other), 0; });
}
void TParamSystem::MakeScalar() {
  if (Forwards()) Forward<int>(0, [](TCustomParam& t) { return t.MakeScalar(), 0; });
}
void TParamSystem::Unique() {
  if (Forwards()) Forward<int>(0, [](TCustomParam& t) { return t.Unique(), 0; });
}
void TParamSystem::RemoveValue(const TCustomParam* v) {
  if (Forwards()) Forward<int>(0, [v](TCustomParam& t) { return t.RemoveValue(v), 0; });
}
int32_t TParamSystem::FindStr(std::string_view s, bool caseSensitive, bool partial) const {
  if (Forwards()) {
    return Forward<int32_t>(-1, [&](TCustomParam& t) { return t.FindStr(s, caseSensitive, partial); });
  }
  // Without a target, the base search runs over this variable's own elements.
  return TCustomParam::FindStr(s, caseSensitive, partial);
}

const TCustomParam* TParamSystem::Resolve() const {
  // With Forwards() true but no target, this gives null, and Snapshot in the variable functions
  // then returns null, so CopyArray and the sorts leave their variables untouched.
  if (Forwards()) return Forward<const TCustomParam*>(nullptr, [](TCustomParam& t) { return t.Resolve(); });
  return this;
}

void AddSystemVars(TParamCollection& table) {
  for (int n = 0; n < kSysVarCount; ++n) {
    // Each entry is registered under its table name with its own index, which the constructor
    // range-checks.
    table.AddSystem(std::string(kSysVars[static_cast<size_t>(n)].name), std::make_unique<TParamSystem>(n, &table));
  }
}


}  // namespace qubo
