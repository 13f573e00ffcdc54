// The property table and the application order, built from propdefs.inc.

#include "scene/proptable.h"

#include <cmath>
#include <numbers>

#include "script/messages.h"
#include "support/errors.h"

namespace qubo {
namespace {

using enum TApplied;
using enum TPropRole;

}  // namespace

// Each QUBO_PROP line of propdefs.inc becomes one TPropInfo, its arguments reordered into the
// struct's field order: enum value, constant name as text, display name, type, accessor, applied
// rule, value as Real, role.
constexpr std::array<TPropInfo, kPropCount> kPropTable = {{
#define QUBO_PROP(id, name, display, type, applied, value, accessor, role) \
  {name, #name, display, type, accessor, applied, static_cast<Real>(value), role},
#include "scene/propdefs.inc"
#undef QUBO_PROP
}};

namespace {

// Names first (name, parent, source), then the real zoom before the integer zoom of each axis,
// the zoomed-position flag and the size before the position; the later additions sit next to
// their relatives.
// clang-format off
constexpr std::array<TPropId, kPropCount> kApplyOrder = {
    PR_NAME, PR_PARENT, PR_SOURCE, PR_FLOATZOOMX, PR_ZOOMX, PR_FLOATZOOMY, PR_ZOOMY, PR_POSZOOMED,
    PR_WIDTH, PR_HEIGHT, PR_LEFT, PR_TOP, PR_COLOR, PR_BARSIZE, PR_BORDERWIDTH, PR_BORDERCOLOR,
    PR_ALPHA, PR_PRIORITY, PR_OFFSETX, PR_OFFSETY, PR_PLUSX, PR_PLUSY, PR_FONTNAME, PR_FONTHEIGHT,
    PR_FONTSTYLE, PR_LINESPACE, PR_FONTCOLOR, PR_FONTLINKCOLOR, PR_FONTBORDERCOLOR, PR_FONTHOVERCOLOR,
    PR_FONTHOVERSTYLE, PR_HOVERCOLOR, PR_FONTHOVERBORDER, PR_FONTHOVERBORDERCOLOR, PR_FONTHOVERSHADOW,
    PR_FONTHOVERSHADOWCOLOR, PR_ANTIALIAS, PR_DELAY, PR_FONTCHANGEABLED, PR_PAUSED, PR_VOLUME,
    PR_REPEAT, PR_REPEATPOS, PR_BALANCE, PR_FLOATANGLE, PR_ANGLE, PR_ONPLAYING, PR_ONNOTIFY,
    PR_ONMOUSEMOVE, PR_ONMOUSEOUT, PR_ONLBTNDOWN, PR_ONLBTNUP, PR_ONRBTNDOWN, PR_ONRBTNUP,
    PR_ONWHEELDOWN, PR_ONWHEELUP, PR_BRIGHTNESS, PR_ONPLAYEND, PR_INDEX, PR_COUNT, PR_ONLINK,
    PR_VISIBLE, PR_COLCOUNT, PR_ROWCOUNT, PR_TEXT, PR_MARGINX, PR_MARGINY, PR_HALIGN, PR_BORDERSOURCETL,
    PR_BORDERSOURCETC, PR_BORDERSOURCETR, PR_BORDERSOURCECL, PR_BORDERSOURCECC, PR_BORDERSOURCECR,
    PR_BORDERSOURCEBL, PR_BORDERSOURCEBC, PR_BORDERSOURCEBR, PR_BORDERHALIGNT, PR_BORDERHALIGNC,
    PR_BORDERHALIGNB, PR_BORDERVALIGNL, PR_BORDERVALIGNC, PR_BORDERVALIGNR, PR_SCROLLSOURCE,
    PR_CHECKSOURCE, PR_AUTOSCRAP, PR_ONSELECT, PR_RCLICKSCRAP, PR_ONOPENING, PR_ONOPENED, PR_ONCLOSING,
    PR_ONCLOSED, PR_CARETX, PR_CARETY, PR_CARETHEIGHT, PR_IGNOREMOUSE, PR_TEXTPAUSED, PR_TEXTDELAY,
    PR_HOVERSOURCE, PR_PRESSEDSOURCE, PR_GROUPINDEX, PR_ALLOWALLUP, PR_SELECTED, PR_CAPTUREMASK,
    PR_CAPMASKLEVEL, PR_POWER, PR_ORIGWIDTH, PR_ORIGHEIGHT, PR_APPEARX, PR_APPEARY, PR_PARTMOTION,
    PR_PARAM1, PR_PARAM2, PR_TOPINDEX, PR_READONLY, PR_IMEMODE, PR_CURSOR, PR_ONPLAYSTART, PR_PARAM3,
    PR_ONMOUSEIN, PR_ONMAPIN, PR_ONMAPOUT, PR_MAPSOURCE, PR_AMP, PR_WAVELEN, PR_SCROLLX, PR_SCROLLY,
    PR_FLIPH, PR_FLIPV, PR_ONIDLE, PR_DISTANCEX, PR_DISTANCEY, PR_CLIPLEFT, PR_CLIPTOP, PR_CLIPWIDTH,
    PR_CLIPHEIGHT, PR_DURATION, PR_THUMBSOURCE, PR_BUTTONSOURCE, PR_MIN, PR_MAX, PR_VALUE,
    PR_ORIENTATION, PR_SMALLCHANGE, PR_LARGECHANGE, PR_MAPTEXT, PR_GLYPHWIDTH, PR_GLYPHHEIGHT,
    PR_CLICKEDSOURCE, PR_ANIPAUSED, PR_ONHOLD, PR_ONRELEASE, PR_REVERSE, PR_PLAYING, PR_REWINDONLOAD,
    PR_COMPOTYPE, PR_FONTSHADOWCOLOR, PR_FONTBORDER, PR_FONTSHADOW, PR_ONKEYDOWN, PR_ONKEYUP,
    PR_ONKEYREPEAT, PR_HANDLEKEY, PR_ONFOCUSIN, PR_ONFOCUSOUT, PR_OVERLAY, PR_TAG, PR_CAPTURELINK,
    PR_MUTEONLOAD, PR_BLURSPAN, PR_BLURDELAY,
};
// clang-format on

constexpr bool TableIsInIdOrder() {
  // Checked at compile time: PropInfo indexes the table by id with no lookup, so a line out of
  // order would answer another property's entry; this stops the build instead.
  for (int32_t i = 0; i < kPropCount; ++i)
    if (kPropTable[static_cast<size_t>(i)].id != i) return false;
  return true;
}
static_assert(TableIsInIdOrder(), "propdefs.inc lists the ids in order 0..170");

// One full turn in radians, the scale for the 0..255 angle form.
constexpr Real kTwoPi = 2 * std::numbers::pi_v<Real>;

}  // namespace

const std::array<TPropId, kPropCount>& PropApplyOrder() { return kApplyOrder; }

// The range check comes first so no out-of-range id ever indexes the table.
bool IsEventProp(int32_t id) { return IsPropId(id) && kPropTable[static_cast<size_t>(id)].role == kEvent; }

// Every field is cleared, not only the accessor's one, so a value reused across ids carries
// nothing over.
void ResetPropValue(TPropId id, TPropValue& v) {
  v.type = PropInfo(id).accessor;
  v.i = 0;
  v.f = 0;
  v.b = false;
  v.s.clear();
}

TPropValue AppliedDefault(TPropId id) {
  TPropValue v;
  ResetPropValue(id, v);
  const TPropInfo& p = PropInfo(id);
  // Only kValue rows carry a number; every other rule answers the zeroed value, which for a string
  // accessor is the empty string.
  if (p.applied != kValue) return v;
  switch (v.type) {
    case PT_INT:
      // For example an appliedValue of 255 gives v.i = 255; a bool is true for any nonzero value.
      v.i = static_cast<int32_t>(p.appliedValue);
      break;
    case PT_FLOAT:
      v.f = p.appliedValue;
      break;
    case PT_BOOL:
      v.b = p.appliedValue != 0;
      break;
    default:
      break;
  }
  return v;
}

int BorderSourceCell(int32_t id) {
  // The nine source ids map in order to cells 0..8.
  return id >= PR_BORDERSOURCETL && id <= PR_BORDERSOURCEBR ? id - PR_BORDERSOURCETL : -1;
}

int BorderAlignCell(int32_t id) {
  // With the six ids at 63..68 as the header gives, the horizontal ones answer (id-63)*3+1, that
  // is 1, 4, 7, and the vertical ones id-63, that is 3, 4, 5.
  if (id >= PR_BORDERHALIGNT && id <= PR_BORDERHALIGNB) return (id - PR_BORDERHALIGNT) * 3 + 1;
  if (id >= PR_BORDERVALIGNL && id <= PR_BORDERVALIGNR) return id - PR_BORDERHALIGNT;
  return -1;
}

// The three ids are not consecutive (95, 96, 102), so each is matched on its own.
int ParamIndex(int32_t id) {
  switch (id) {
    case PR_PARAM1:
      return 0;
    case PR_PARAM2:
      return 1;
    case PR_PARAM3:
      return 2;
    default:
      return -1;
  }
}

int32_t RoundHalfEven(Real x) {
  // NaN and infinities are refused first, since floor gives no usable integer for them.
  if (!std::isfinite(x)) throw QuboError(msg::kMsgRealToInt);
  Real r = std::floor(x);
  const Real d = x - r;
  // Rounds up past the half, and at exactly half only from an odd floor: 2.5 stays 2, 3.5 becomes
  // 4, -2.5 (floor -3) becomes -2.
  if (d > Real(0.5) || (d == Real(0.5) && std::fmod(r, Real(2)) != 0)) r += 1;
  constexpr Real kTwo63 = 9223372036854775808.0L;
  // Keeps r within int64 so the cast below is defined; 2^63 itself is already out of range.
  if (r < -kTwo63 || r >= kTwo63) throw QuboError(msg::kMsgRealToInt);
  // Passing through unsigned keeps the low 32 bits, wrapping instead of raising: 2^32 + 5 becomes
  // 5.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r))));
}

// 256 is 1.0: ZoomToReal(128) is 0.5 and RealToZoom(1.5) is 384.
Real ZoomToReal(int32_t zoom) { return static_cast<Real>(zoom) / 256; }
int32_t RealToZoom(Real zoom) { return RoundHalfEven(zoom * 256); }
// 255 is one turn: AngleToReal(255) is 2π, and RealToAngle(π) is 127.5, rounded half-even to 128.
Real AngleToReal(int32_t angle) { return static_cast<Real>(angle) / 255 * kTwoPi; }
int32_t RealToAngle(Real radians) { return RoundHalfEven(radians / kTwoPi * 255); }

void ParamToPropValue(const TCustomParam& value, uint8_t kind, TPropValue& out) {
  // The param's own As* conversion does the work; an unknown kind sets only type and leaves the
  // fields as they were.
  out.type = kind;
  switch (kind) {
    case PT_INT:
      out.i = value.AsInt();
      break;
    case PT_FLOAT:
      out.f = value.AsFloat();
      break;
    case PT_BOOL:
      out.b = value.AsBool();
      break;
    case PT_STR:
      out.s = value.AsStr();
      break;
    default:
      break;
  }
}

void PropValueToParam(const TPropValue& v, TCustomParam& dest) {
  // An unknown type leaves dest untouched.
  switch (v.type) {
    case PT_INT:
      dest.SetInt(v.i);
      break;
    case PT_FLOAT:
      dest.SetFloat(v.f);
      break;
    case PT_BOOL:
      dest.SetBool(v.b);
      break;
    case PT_STR:
      dest.SetStr(v.s);
      break;
    default:
      break;
  }
}

}  // namespace qubo
