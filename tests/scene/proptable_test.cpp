/*
 * Tests the property table and the helpers built on it. It checks the 171 entries looked up by id,
 * the order in which properties are applied, each entry's role and default, and the border cell
 * and parameter indexes. It also checks angle and zoom unit conversions that round halves to even,
 * and conversions between script values and property values. Every test reads one shared table
 * through PropTable, PropInfo or PropApplyOrder, so a change to the table means changing the ids,
 * counts and orders expected here.
 */
#include "scene/proptable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include "script/messages.h"
#include "support/errors.h"

namespace qubo {
namespace {

TEST(PropTable, EntriesAreInIdOrderWithKnownTypes) {
  const auto& table = PropTable();
  // ASSERT rather than EXPECT stops the test before the loop, which counts to kPropCount, can
  // index a shorter table.
  ASSERT_EQ(table.size(), 171u);
  std::set<std::string> names;
  for (int32_t i = 0; i < kPropCount; ++i) {
    // Index i must hold the entry whose id is i.
    const TPropInfo& p = table[static_cast<size_t>(i)];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.id, i);
    // rfind from position 0 can only match at the start, so this is a prefix check for "PR_".
    EXPECT_EQ(std::string(p.name).rfind("PR_", 0), 0u);
    // insert answers false for its second member on a repeat, so every name must be unique.
    EXPECT_TRUE(names.insert(p.name).second);
    EXPECT_NE(std::string(p.displayName), "");
    // Type codes are compared as numbers: each declared type must lie between PT_INT and PT_STR
    // inclusive.
    EXPECT_GE(p.type, PT_INT);
    EXPECT_LE(p.type, PT_STR);
    // The accessor kind follows the declared type except for the key flag.
    EXPECT_EQ(p.accessor, i == PR_HANDLEKEY ? uint8_t{PT_BOOL} : p.type);
    // Handlers are strings; no creating command applies a read-only or unreachable id.
    if (p.role == TPropRole::kEvent) {
      EXPECT_EQ(p.type, PT_STR);
    }
    if (p.role == TPropRole::kReadOnly || p.role == TPropRole::kUnreachable) {
      EXPECT_EQ(p.applied, TApplied::kNotApplied);
    }
  }
  EXPECT_STREQ(PropInfo(PR_NAME).name, "PR_NAME");
  EXPECT_STREQ(PropInfo(PR_CAPMASKLEVEL).name, "PR_CAPMASKLEVEL");
  // 名前, and a display name with a line break: マウスオーバー時の\r\nフォント色
  EXPECT_STREQ(PropInfo(PR_NAME).displayName, "\x96\xBC\x91O");
  // The text is compared byte for byte, so the line break is part of the stored display name.
  EXPECT_STREQ(PropInfo(PR_FONTHOVERCOLOR).displayName,
               "\x83}\x83\x45\x83X\x83I\x81[\x83o\x81[\x8E\x9E\x82\xCC\r\n\x83t\x83H\x83\x93\x83g\x90\x46");
  EXPECT_EQ(PropInfo(PR_PARAM1).type, PT_FLOAT);
  EXPECT_EQ(PropInfo(PR_VISIBLE).type, PT_BOOL);
  // Declared as an integer, while its accessor kind is boolean as checked in the loop.
  EXPECT_EQ(PropInfo(PR_HANDLEKEY).type, PT_INT);
}

TEST(PropTable, ApplicationOrderIsAPermutationWithRealFormsFirst) {
  const auto& order = PropApplyOrder();
  std::vector<int32_t> sorted(order.begin(), order.end());
  std::sort(sorted.begin(), sorted.end());
  // After sorting, index i must hold i for every i, which proves each id appears exactly once; a
  // repeated 5, for example, would leave 5 at index 6.
  for (int32_t i = 0; i < kPropCount; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], i);

  // Answers the offset of id in the order; an id that is absent gives order.size().
  auto pos = [&](TPropId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  EXPECT_EQ(pos(PR_NAME), 0);
  EXPECT_EQ(pos(PR_PARENT), 1);
  EXPECT_EQ(pos(PR_SOURCE), 2);
  // A list with both forms ends with the integer one.
  EXPECT_LT(pos(PR_FLOATZOOMX), pos(PR_ZOOMX));
  EXPECT_LT(pos(PR_FLOATZOOMY), pos(PR_ZOOMY));
  EXPECT_LT(pos(PR_FLOATANGLE), pos(PR_ANGLE));
  // Size and zoom before position, so self-sizing and zoomed positions see their inputs.
  EXPECT_LT(pos(PR_ZOOMY), pos(PR_POSZOOMED));
  EXPECT_LT(pos(PR_POSZOOMED), pos(PR_LEFT));
  EXPECT_LT(pos(PR_HEIGHT), pos(PR_LEFT));
  // PR_BLURDELAY must be applied after every other property.
  EXPECT_EQ(order.back(), PR_BLURDELAY);
}

TEST(PropTable, RolesNameTheEventReadOnlyAndUnreachableIds) {
  // The 29 expected handler ids are listed by number, so renumbering the table means updating this
  // set and the two sets below.
  const std::set<int32_t> events = {32, 33, 34,  35,  36,  37,  38,  39,  40,  41,  43,  46,  72,  74, 75,
                                    76, 77, 101, 103, 104, 105, 113, 135, 136, 144, 145, 146, 148, 149};
  std::set<int32_t> got, readOnly, unreachable;
  for (const TPropInfo& p : PropTable()) {
    if (IsEventProp(p.id)) got.insert(p.id);
    if (p.role == TPropRole::kReadOnly) readOnly.insert(p.id);
    if (p.role == TPropRole::kUnreachable) unreachable.insert(p.id);
  }
  EXPECT_EQ(got, events);
  EXPECT_EQ(readOnly, (std::set<int32_t>{78, 79, 138, 140, 161}));
  EXPECT_EQ(unreachable, (std::set<int32_t>{92, 93}));
  // -1 and 171, one past the last id, are out of range and must answer false.
  EXPECT_FALSE(IsEventProp(-1));
  EXPECT_FALSE(IsEventProp(171));
  EXPECT_FALSE(IsEventProp(PR_TEXT));
}

TEST(PropTable, AppliedDefaultsInTheAccessorKind) {
  struct Case {
    TPropId id;
    uint8_t type;
    int32_t i;
    Real f;
    bool b;
  };
  // Each default comes in the accessor kind: PR_HANDLEKEY is declared an integer but defaults to
  // boolean false, and the float zoom defaults to 1.0.
  const Case cases[] = {
      {PR_COLOR, PT_INT, -1, 0, false},         {PR_ALPHA, PT_INT, 255, 0, false},
      {PR_FONTHEIGHT, PT_INT, 16, 0, false},    {PR_VOLUME, PT_INT, 1000, 0, false},
      {PR_TEXTDELAY, PT_INT, 256, 0, false},    {PR_IMEMODE, PT_INT, 3, 0, false},
      {PR_CAPMASKLEVEL, PT_INT, 128, 0, false}, {PR_VISIBLE, PT_BOOL, 0, 0, true},
      {PR_OVERLAY, PT_BOOL, 0, 0, true},        {PR_FONTCHANGEABLED, PT_BOOL, 0, 0, true},
      {PR_HANDLEKEY, PT_BOOL, 0, 0, false},     {PR_FLOATZOOMX, PT_FLOAT, 0, 1.0, false},
      {PR_FLOATANGLE, PT_FLOAT, 0, 0.0, false}, {PR_SOURCE, PT_STR, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PropInfo(c.id).name);
    // Fields other than the one for the kind must stay zero, false or empty, as each case checks.
    const TPropValue v = AppliedDefault(c.id);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.i, c.i);
    EXPECT_EQ(v.f, c.f);
    EXPECT_EQ(v.b, c.b);
    EXPECT_EQ(v.s, "");
  }
  EXPECT_EQ(PropInfo(PR_NAME).applied, TApplied::kAutoName);
  EXPECT_EQ(PropInfo(PR_PARENT).applied, TApplied::kFrontBase);
  // The integer zoom and angle forms are applied only when a value is given, unlike their float
  // forms, whose defaults are tested above.
  for (TPropId id : {PR_ZOOMX, PR_ZOOMY, PR_ANGLE}) EXPECT_EQ(PropInfo(id).applied, TApplied::kOnlyWhenGiven);
  for (TPropId id :
       {PR_CARETX, PR_CARETY, PR_APPEARX, PR_APPEARY, PR_PLAYING, PR_COMPOTYPE, PR_PLUSX, PR_PLUSY, PR_CARETHEIGHT})
    EXPECT_EQ(PropInfo(id).applied, TApplied::kNotApplied);
}

TEST(PropTable, CellAndParameterIndexes) {
  // The three source cells 0, 4 and 8 fit a 3x3 grid numbered row by row.
  EXPECT_EQ(BorderSourceCell(PR_BORDERSOURCETL), 0);
  EXPECT_EQ(BorderSourceCell(PR_BORDERSOURCECC), 4);
  EXPECT_EQ(BorderSourceCell(PR_BORDERSOURCEBR), 8);
  EXPECT_EQ(BorderSourceCell(PR_BORDERHALIGNT), -1);
  // In that grid, 1, 4 and 7 are the middle column and 3, 4 and 5 the middle row.
  const int halign[] = {1, 4, 7}, valign[] = {3, 4, 5};
  for (int k = 0; k < 3; ++k) {
    // Adding k relies on the three ids of each alignment group being consecutive.
    EXPECT_EQ(BorderAlignCell(PR_BORDERHALIGNT + k), halign[k]);
    EXPECT_EQ(BorderAlignCell(PR_BORDERVALIGNL + k), valign[k]);
  }
  // Ids outside a group answer -1 rather than a cell.
  EXPECT_EQ(BorderAlignCell(PR_BORDERSOURCEBR), -1);
  EXPECT_EQ(BorderAlignCell(PR_SCROLLSOURCE), -1);
  EXPECT_EQ(ParamIndex(PR_PARAM1), 0);
  EXPECT_EQ(ParamIndex(PR_PARAM2), 1);
  EXPECT_EQ(ParamIndex(PR_PARAM3), 2);
  EXPECT_EQ(ParamIndex(PR_TOPINDEX), -1);
}

TEST(PropUnits, AngleAndZoomRoundToNearestWithHalvesToEven) {
  constexpr Real kPi = std::numbers::pi_v<Real>;
  // 255 maps to 2π, so π gives 127.5, which rounds half to even to 128; -π gives -127.5 and so
  // -128.
  EXPECT_EQ(AngleToReal(255), 2 * kPi);
  EXPECT_EQ(AngleToReal(0), 0);
  EXPECT_EQ(RealToAngle(kPi), 128);  // 127.5
  EXPECT_EQ(RealToAngle(2 * kPi), 255);
  EXPECT_EQ(RealToAngle(-kPi), -128);
  // Each angle must survive the round trip through a real.
  for (int32_t a : {0, 1, 64, 127, 128, 200, 255}) EXPECT_EQ(RealToAngle(AngleToReal(a)), a) << a;

  // 256 is a zoom of 1.0, so one unit is 1/256.
  EXPECT_EQ(ZoomToReal(256), 1.0L);
  EXPECT_EQ(ZoomToReal(128), 0.5L);
  EXPECT_EQ(RealToZoom(2.0L), 512);
  EXPECT_EQ(RealToZoom(1.5L), 384);
  // Exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.51 is not a half
  // and gives 3.
  EXPECT_EQ(RealToZoom(2.5L / 256), 2);
  EXPECT_EQ(RealToZoom(3.5L / 256), 4);
  EXPECT_EQ(RealToZoom(-2.5L / 256), -2);
  EXPECT_EQ(RealToZoom(-3.5L / 256), -4);
  EXPECT_EQ(RealToZoom(2.51L / 256), 3);

  EXPECT_EQ(RoundHalfEven(0.5L), 0);
  EXPECT_EQ(RoundHalfEven(1.5L), 2);
  EXPECT_EQ(RoundHalfEven(-0.5L), 0);
  EXPECT_EQ(RoundHalfEven(-1.4L), -1);
  EXPECT_EQ(RoundHalfEven(4294967296.0L + 7), 7);  // the low 32 bits, as every real-to-integer conversion
}

TEST(PropUnits, RealsWithoutAnIntegerRaise) {
  // NaN, infinity and 1e30 have no 32-bit integer value, so each conversion must throw.
  for (Real x : {std::numeric_limits<Real>::quiet_NaN(), std::numeric_limits<Real>::infinity(), 1e30L}) {
    try {
      RealToZoom(x);
      ADD_FAILURE() << "no error for " << static_cast<double>(x);
    } catch (const QuboError& e) {
      EXPECT_STREQ(e.what(), msg::kMsgRealToInt);
    }
  }
}

TEST(PropValues, ScriptValuesConvertToTheAccessorKind) {
  struct Case {
    uint8_t from;
    const char* text;  // set through SetStr, so the value's own text rule applies
    uint8_t kind;
    int32_t i;
    Real f;
    bool b;
    const char* s;
  };
  // "$10" reads as hexadecimal 16 and "abc" as 0; float 2.75 becomes 2, not the 3 that nearest
  // rounding would give.
  const Case cases[] = {
      {PT_STR, "12", PT_INT, 12, 0, false, ""},    {PT_STR, "$10", PT_INT, 16, 0, false, ""},
      {PT_STR, "abc", PT_INT, 0, 0, false, ""},    {PT_STR, "1.25", PT_FLOAT, 0, 1.25, false, ""},
      {PT_STR, "TRUE", PT_BOOL, 0, 0, true, ""},   {PT_STR, "1", PT_BOOL, 0, 0, true, ""},
      {PT_STR, "0", PT_BOOL, 0, 0, false, ""},     {PT_INT, "5", PT_BOOL, 0, 0, true, ""},
      {PT_INT, "-7", PT_STR, 0, 0, false, "-7"},   {PT_INT, "3", PT_FLOAT, 0, 3, false, ""},
      {PT_FLOAT, "2.75", PT_INT, 2, 0, false, ""}, {PT_FLOAT, "2.5", PT_STR, 0, 0, false, "2.5"},
      {PT_BOOL, "TRUE", PT_INT, 1, 0, false, ""},  {PT_BOOL, "TRUE", PT_STR, 0, 0, false, "TRUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " -> " + std::to_string(c.kind));
    auto p = NewParam(c.from);
    p->SetStr(c.text);
    TPropValue v;
    // Only string targets check s, so "stale" proves the conversion overwrites any earlier text.
    v.s = "stale";
    ParamToPropValue(*p, c.kind, v);
    EXPECT_EQ(v.type, c.kind);
    // Only the field that matches the target kind is checked.
    switch (c.kind) {
      case PT_INT:
        EXPECT_EQ(v.i, c.i);
        break;
      case PT_FLOAT:
        EXPECT_EQ(v.f, c.f);
        break;
      case PT_BOOL:
        EXPECT_EQ(v.b, c.b);
        break;
      default:
        EXPECT_EQ(v.s, c.s);
        break;
    }
  }
}

TEST(PropValues, PropertyValuesStoreIntoAnyScriptValue) {
  // The initialisers give type, i, f, b and s in that order.
  TPropValue i{PT_INT, 42, 0, false, ""}, f{PT_FLOAT, 0, 0.5, false, ""}, b{PT_BOOL, 0, 0, true, ""},
      s{PT_STR, 0, 0, false, "7"};
  auto intVar = NewParam(PT_INT), strVar = NewParam(PT_STR), flagVar = NewParam(PT_BOOL);
  PropValueToParam(i, *strVar);
  EXPECT_EQ(strVar->AsStr(), "42");
  PropValueToParam(f, *strVar);
  EXPECT_EQ(strVar->AsStr(), "0.5");
  PropValueToParam(s, *intVar);
  EXPECT_EQ(intVar->AsInt(), 7);
  // Boolean true is stored into an integer variable as 1.
  PropValueToParam(b, *intVar);
  EXPECT_EQ(intVar->AsInt(), 1);
  PropValueToParam(i, *flagVar);
  EXPECT_TRUE(flagVar->AsBool());
  // A value of no kind leaves the variable alone.
  PropValueToParam(TPropValue{}, *intVar);
  // It still holds 1 from the boolean stored above.
  EXPECT_EQ(intVar->AsInt(), 1);
}

}  // namespace
}  // namespace qubo
