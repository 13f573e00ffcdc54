// The class x property support table and its checker.

#include "scene/classsupport.h"

#include "scene/object.h"
#include "scene/propfront.h"

namespace qubo {
namespace {

// Ids the front answers for every object whatever the class.
constexpr TPropId kFrontIds[] = {PR_NAME, PR_PARENT, PR_PRIORITY, PR_TAG, PR_COMPOTYPE, PR_APPEARX, PR_APPEARY};

// A linear search by exact name. If names were duplicated, the first entry would win. An unknown
// name gives null.
const TClassProps* FindClass(std::string_view name) {
  for (const TClassProps& c : ClassPropTable())
    if (name == c.name) return &c;
  return nullptr;
}

// The ids listed along the chain from className up to (not including) the root when
// withRoot is false.
bool Collect(std::string_view className, bool withRoot, TPropSet& out) {
  // The set is cleared even on failure, so an unknown class answers false with no ids.
  out.reset();
  const TClassProps* c = FindClass(className);
  if (c == nullptr) return false;
  // The walk follows base names upward. A base name missing from the table ends the walk early
  // instead of failing. For TQuboImage the chain is TQuboImage, TQuboCustomImage, TQuboControl,
  // TQuboComponent and then the root TQuboObject.
  for (; c != nullptr; c = c->base != nullptr ? FindClass(c->base) : nullptr) {
    // Without the root, TQuboObject's ids count only when a subclass lists them again. For
    // example, PR_FLOATANGLE counts for TQuboImage through TQuboCustomImage, but not for TQuboBox.
    if (c->base == nullptr && !withRoot) break;
    for (TPropId id : c->adds) out.set(static_cast<size_t>(id));
  }
  return true;
}

}  // namespace

const std::vector<TClassProps>& ClassPropTable() {
  // Each entry is a class name, its base name (null only for the root) and the ids it adds. Ids
  // already given by a base do not need repeating, and an entry with no adds supports exactly what
  // its base does. The table is built once on first use.
  static const std::vector<TClassProps> table = {
      {"TQuboObject",
       nullptr,
       {PR_NAME, PR_PRIORITY, PR_TAG, PR_COMPOTYPE, PR_FLOATANGLE, PR_FLOATZOOMX, PR_FLOATZOOMY}},
      {"TQuboComponent", "TQuboObject", {}},
      {"TQuboControl",
       "TQuboComponent",
       {PR_PARENT,      PR_LEFT,        PR_TOP,        PR_WIDTH,       PR_HEIGHT,     PR_COLOR,      PR_OFFSETX,
        PR_OFFSETY,     PR_ONMOUSEMOVE, PR_ONMOUSEOUT, PR_ONLBTNDOWN,  PR_ONLBTNUP,   PR_ONRBTNDOWN, PR_ONRBTNUP,
        PR_ONWHEELDOWN, PR_ONWHEELUP,   PR_VISIBLE,    PR_IGNOREMOUSE, PR_CURSOR,     PR_POSZOOMED,  PR_ONMOUSEIN,
        PR_CLIPLEFT,    PR_CLIPTOP,     PR_CLIPWIDTH,  PR_CLIPHEIGHT,  PR_ANIPAUSED,  PR_PLAYING,    PR_ONKEYDOWN,
        PR_ONKEYUP,     PR_ONKEYREPEAT, PR_HANDLEKEY,  PR_ONFOCUSIN,   PR_ONFOCUSOUT, PR_PLUSX,      PR_PLUSY}},
      {"TQuboBaseList", "TQuboComponent", {PR_WIDTH, PR_HEIGHT, PR_COLOR}},
      {"TQuboBox",
       "TQuboControl",
       {PR_SOURCE, PR_BORDERWIDTH, PR_BORDERCOLOR, PR_ALPHA, PR_PAUSED, PR_REPEAT, PR_ONPLAYEND, PR_AUTOSCRAP,
        PR_ONIDLE, PR_BLURSPAN, PR_BLURDELAY}},
      {"TQuboBlurBox", "TQuboBox", {PR_DELAY}},
      {"TQuboCustomImage",
       "TQuboControl",
       {PR_ZOOMX, PR_ALPHA, PR_ANTIALIAS, PR_ANGLE, PR_INDEX, PR_CAPTUREMASK, PR_ORIGWIDTH, PR_ORIGHEIGHT, PR_FLIPH,
        PR_FLIPV, PR_ZOOMY, PR_BLURSPAN, PR_BLURDELAY, PR_FLOATANGLE, PR_FLOATZOOMX, PR_FLOATZOOMY, PR_CAPMASKLEVEL}},
      {"TQuboImage", "TQuboCustomImage", {PR_SOURCE, PR_BRIGHTNESS}},
      {"TQuboCustomImages", "TQuboCustomImage", {PR_PAUSED, PR_BRIGHTNESS, PR_COUNT}},
      {"TQuboImages", "TQuboCustomImages", {PR_SOURCE, PR_REPEAT, PR_ONPLAYEND, PR_AUTOSCRAP, PR_ONIDLE}},
      {"TQuboButton",
       "TQuboImages",
       {PR_FONTNAME, PR_FONTHEIGHT, PR_FONTSTYLE, PR_FONTCOLOR, PR_ONNOTIFY, PR_TEXT, PR_HOVERSOURCE, PR_PRESSEDSOURCE,
        PR_GROUPINDEX, PR_ALLOWALLUP, PR_SELECTED, PR_CLICKEDSOURCE}},
      {"TQuboTile",
       "TQuboCustomImages",
       {PR_SOURCE, PR_REPEAT, PR_SCROLLX, PR_SCROLLY, PR_ONIDLE, PR_DISTANCEX, PR_DISTANCEY}},
      {"TQuboParticleImages", "TQuboCustomImages", {PR_REPEAT, PR_PARTMOTION, PR_PARAM1, PR_PARAM2, PR_PARAM3}},
      {"TQuboMapImage",
       "TQuboControl",
       {PR_SOURCE, PR_ALPHA, PR_PAUSED, PR_REPEAT, PR_BRIGHTNESS, PR_AUTOSCRAP, PR_ONSELECT, PR_RCLICKSCRAP,
        PR_HOVERSOURCE, PR_ONMAPIN, PR_ONMAPOUT, PR_MAPSOURCE, PR_ONIDLE}},
      {"TQuboFire",
       "TQuboControl",
       {PR_ZOOMX, PR_PAUSED, PR_POWER, PR_ORIGWIDTH, PR_ORIGHEIGHT, PR_ONIDLE, PR_ZOOMY, PR_FLOATZOOMX, PR_FLOATZOOMY}},
      {"TQuboWave", "TQuboControl", {PR_DELAY, PR_PAUSED, PR_AMP, PR_WAVELEN, PR_ONIDLE}},
      {"TQuboParticle",
       "TQuboControl",
       {PR_SOURCE, PR_ALPHA, PR_PAUSED, PR_INDEX, PR_PARTMOTION, PR_PARAM1, PR_PARAM2, PR_PARAM3, PR_ONIDLE,
        PR_DURATION}},
      {"TQuboCinema",
       "TQuboControl",
       {PR_SOURCE, PR_PAUSED, PR_VOLUME, PR_REPEAT, PR_ONPLAYEND, PR_INDEX, PR_COUNT, PR_AUTOSCRAP, PR_ONIDLE,
        PR_REWINDONLOAD, PR_MUTEONLOAD}},
      {"TQuboPrevMenu",
       "TQuboControl",
       {PR_SOURCE, PR_PAUSED, PR_ONPLAYEND, PR_COUNT, PR_TEXT, PR_AUTOSCRAP, PR_ONSELECT, PR_RCLICKSCRAP, PR_ONMAPIN,
        PR_ONMAPOUT, PR_ONIDLE}},
      {"TQuboLabel",
       "TQuboControl",
       {PR_SOURCE,    PR_ZOOMX,  PR_ALPHA,  PR_FONTNAME, PR_FONTHEIGHT, PR_FONTSTYLE,  PR_LINESPACE, PR_FONTCOLOR,
        PR_ANTIALIAS, PR_PAUSED, PR_REPEAT, PR_ANGLE,    PR_ONPLAYEND,  PR_TEXT,       PR_HALIGN,    PR_AUTOSCRAP,
        PR_FLIPH,     PR_FLIPV,  PR_ONIDLE, PR_ZOOMY,    PR_FLOATANGLE, PR_FLOATZOOMX, PR_FLOATZOOMY}},
      {"TQuboCGLabel",
       "TQuboControl",
       {PR_SOURCE, PR_ALPHA, PR_LINESPACE, PR_PAUSED, PR_TEXT, PR_HALIGN, PR_ORIGWIDTH, PR_ORIGHEIGHT, PR_ONIDLE,
        PR_MAPTEXT, PR_GLYPHWIDTH, PR_GLYPHHEIGHT}},
      {"TQuboMes",
       "TQuboControl",
       {PR_ALPHA,           PR_FONTNAME,        PR_FONTHEIGHT, PR_LINESPACE,  PR_FONTCOLOR,   PR_FONTLINKCOLOR,
        PR_FONTBORDERCOLOR, PR_FONTHOVERCOLOR,  PR_ANTIALIAS,  PR_DELAY,      PR_PAUSED,      PR_ONPLAYING,
        PR_ONNOTIFY,        PR_ONPLAYEND,       PR_INDEX,      PR_COUNT,      PR_ONLINK,      PR_TEXT,
        PR_CARETX,          PR_CARETY,          PR_TEXTPAUSED, PR_TEXTDELAY,  PR_ONPLAYSTART, PR_SCROLLY,
        PR_ONIDLE,          PR_FONTSHADOWCOLOR, PR_FONTBORDER, PR_FONTSHADOW, PR_CAPTURELINK, PR_CARETHEIGHT,
        PR_FONTCHANGEABLED}},
      {"TQuboEdit",
       "TQuboControl",
       {PR_FONTNAME, PR_FONTHEIGHT, PR_FONTSTYLE, PR_FONTCOLOR, PR_PAUSED, PR_ONNOTIFY, PR_TEXT, PR_READONLY,
        PR_IMEMODE}},
      {"TQuboMemo",
       "TQuboControl",
       {PR_FONTNAME, PR_FONTHEIGHT, PR_FONTSTYLE, PR_FONTCOLOR, PR_PAUSED, PR_ONNOTIFY, PR_TEXT, PR_HALIGN, PR_READONLY,
        PR_IMEMODE}},
      {"TQuboCustomListBox",
       "TQuboControl",
       {PR_BORDERWIDTH,
        PR_BORDERCOLOR,
        PR_ALPHA,
        PR_FONTNAME,
        PR_FONTHEIGHT,
        PR_FONTSTYLE,
        PR_LINESPACE,
        PR_FONTCOLOR,
        PR_FONTBORDERCOLOR,
        PR_ANTIALIAS,
        PR_PAUSED,
        PR_INDEX,
        PR_COUNT,
        PR_ROWCOUNT,
        PR_TEXT,
        PR_MARGINX,
        PR_MARGINY,
        PR_HALIGN,
        PR_BORDERSOURCETL,
        PR_BORDERSOURCETC,
        PR_BORDERSOURCETR,
        PR_BORDERSOURCECL,
        PR_BORDERSOURCECC,
        PR_BORDERSOURCECR,
        PR_BORDERSOURCEBL,
        PR_BORDERSOURCEBC,
        PR_BORDERSOURCEBR,
        PR_BORDERHALIGNT,
        PR_BORDERHALIGNC,
        PR_BORDERHALIGNB,
        PR_BORDERVALIGNL,
        PR_BORDERVALIGNC,
        PR_BORDERVALIGNR,
        PR_SCROLLSOURCE,
        PR_CHECKSOURCE,
        PR_ONSELECT,
        PR_TOPINDEX,
        PR_ONMAPIN,
        PR_ONMAPOUT,
        PR_ONIDLE,
        PR_FONTSHADOWCOLOR,
        PR_FONTBORDER,
        PR_FONTSHADOW,
        PR_FONTHOVERBORDER,
        PR_FONTHOVERBORDERCOLOR,
        PR_FONTHOVERSHADOW,
        PR_FONTHOVERSHADOWCOLOR,
        PR_CAPMASKLEVEL}},
      {"TQuboMenu",
       "TQuboCustomListBox",
       {PR_FONTHOVERCOLOR, PR_FONTHOVERSTYLE, PR_HOVERCOLOR, PR_DELAY, PR_AUTOSCRAP, PR_RCLICKSCRAP, PR_ONOPENING,
        PR_ONOPENED, PR_ONCLOSING, PR_ONCLOSED, PR_ORIGHEIGHT}},
      {"TQuboSlider",
       "TQuboControl",
       {PR_SOURCE, PR_ALPHA, PR_PAUSED, PR_ONNOTIFY, PR_CAPTUREMASK, PR_ONIDLE, PR_THUMBSOURCE, PR_BUTTONSOURCE, PR_MIN,
        PR_MAX, PR_VALUE, PR_ORIENTATION, PR_SMALLCHANGE, PR_ONHOLD, PR_ONRELEASE, PR_BARSIZE, PR_CAPMASKLEVEL}},
      {"TQuboScrollbar", "TQuboSlider", {PR_LARGECHANGE}},
      {"TQuboGauge",
       "TQuboControl",
       {PR_SOURCE, PR_ALPHA, PR_DELAY, PR_PAUSED, PR_ONIDLE, PR_DURATION, PR_MIN, PR_MAX, PR_VALUE, PR_ORIENTATION,
        PR_REVERSE, PR_BARSIZE}},
      {"TQuboVideo",
       "TQuboCustomImage",
       {PR_SOURCE, PR_DELAY, PR_PAUSED, PR_VOLUME, PR_REPEAT, PR_BALANCE, PR_ONPLAYEND, PR_COUNT, PR_AUTOSCRAP,
        PR_ONIDLE, PR_REWINDONLOAD, PR_OVERLAY, PR_MUTEONLOAD}},
      {"TQuboSound",
       "TQuboComponent",
       {PR_SOURCE, PR_DELAY, PR_PAUSED, PR_VOLUME, PR_REPEAT, PR_BALANCE, PR_ONPLAYEND, PR_INDEX, PR_COUNT,
        PR_AUTOSCRAP, PR_ANIPAUSED, PR_PLAYING, PR_REWINDONLOAD, PR_MUTEONLOAD, PR_REPEATPOS}},
      {"TQuboTimer", "TQuboComponent", {PR_DELAY, PR_PAUSED, PR_ONNOTIFY, PR_AUTOSCRAP}},
      {"TQuboPropMotion", "TQuboComponent", {PR_PAUSED, PR_PLAYING}},
      {"TQuboHttp", "TQuboComponent", {PR_SOURCE, PR_ONPLAYEND, PR_TEXT}},
      {"TQuboBase", "TQuboControl", {}},
      {"TQuboCabinet", "TQuboControl", {}},
      {"TQuboBlurImage", "TQuboCustomImage", {}},
      {"TQuboPrevImages", "TQuboImages", {}},
      {"TQuboBlurTile", "TQuboTile", {}},
  };
  return table;
}

// This is the full set answered through the front, inherited ids and root ids included.
bool ClassSupport(std::string_view className, TPropSet& out) { return Collect(className, true, out); }

bool ClassAccessorSupport(std::string_view className, TPropSet& out) {
  if (!Collect(className, false, out)) return false;
  // Front ids are answered for every object, so they are removed from the set expected of the
  // object's own accessors.
  for (TPropId id : kFrontIds) out.reset(static_cast<size_t>(id));
  return true;
}

std::vector<std::string> CheckClassSupport(TQuboObject& object, std::string_view className) {
  std::vector<std::string> problems;
  TPropSet all, own;
  // A class missing from the table gives a single problem line and no property checks.
  if (!ClassSupport(className, all) || !ClassAccessorSupport(className, own)) {
    problems.push_back(std::string(className) + ": not in the table");
    return problems;
  }
  // Each line names the class, the check, the property and what the object actually answered, so
  // an empty result means every answer matched the table.
  auto report = [&](const char* what, TPropId id, bool got) {
    problems.push_back(std::string(className) + ": " + what + " " + PropInfo(id).name + " answers " +
                       (got ? "supported" : "unsupported"));
  };
  TPropValue v;
  for (int32_t i = 0; i < kPropCount; ++i) {
    const TPropId id = static_cast<TPropId>(i);
    // Every property id is checked through the front and compared with the full set. This catches
    // both ids answered but not listed and ids listed but not answered.
    const bool viaFront = GetPropValue(object, id, v);
    if (viaFront != all.test(static_cast<size_t>(i))) report("front get", id, viaFront);
  }
  for (int32_t i = 0; i < kPropCount; ++i) {
    const TPropId id = static_cast<TPropId>(i);
    bool front = false;
    // Front ids are skipped in the accessor pass because the object's own accessors need not
    // answer them.
    for (TPropId f : kFrontIds) front = front || f == id;
    if (front) continue;
    const bool expected = own.test(static_cast<size_t>(i));
    // v is reset for each id so that a failed get does not carry an earlier property's value into
    // the comparison.
    ResetPropValue(id, v);
    const bool got = object.GetPropValue(id, v);
    if (got != expected) report("get", id, got);
    const TPropRole role = PropInfo(id).role;
    // Read-only and unreachable properties are checked for get only. Every other role must also
    // accept or refuse a set exactly as the table says.
    if (role == TPropRole::kReadOnly || role == TPropRole::kUnreachable) continue;
    // When the get failed, v is reset to the id's default. The type is then forced to the id's
    // accessor type, so the set sees a value of the expected kind.
    if (!got) ResetPropValue(id, v);
    v.type = PropInfo(id).accessor;
    const bool set = object.SetPropValue(id, v);
    if (set != expected) report("set", id, set);
  }
  return problems;
}

}  // namespace qubo
