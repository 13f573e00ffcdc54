/*
 * Tests the property front end that script calls pass through before reaching an object's own
 * GetPropValue and SetPropValue. The front end checks the id against the property table, then maps
 * it: some ids are answered or refused on their own, some values are masked or converted, and some
 * real forms are derived from integer ones. Only then does the class see the call. Fake controls
 * record which ids reached their setters, so the tests can see what the front end dropped. The
 * PropFront fixture owns one 640x480 scene. Make creates, names and parents objects, and the Get
 * helpers read through GetProp into a parameter of the requested type, which decides the
 * conversion.
 */
#include "scene/propfront.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include "scene/baselist.h"
#include "scene/classsupport.h"
#include "scene/object.h"
#include "scene/propreader.h"
#include "script/messages.h"
#include "script/params.h"
#include "support/errors.h"

namespace qubo {
namespace {

// A control with a message box's text, caret and font style and an image's integer zoom and
// angle; it records what reached its setters.
class TFakeBox : public TQuboControl {
 public:
  using TQuboControl::TQuboControl;
  // This kind is what PR_COMPOTYPE reads back for the box.
  uint8_t GetKind() const override { return LT_MES; }
  // Records the count and the text at the moment of the call, so a test can tell the clear ran
  // before the new text was stored.
  void ClearPendingText() override {
    ++clears;
    textAtClear = text;
  }
  // The fixed caret values 11 and 22 let a test see that caret reads still reach the class even
  // though caret sets are refused earlier.
  bool GetPropValue(TPropId id, TPropValue& out) override {
    switch (id) {
      case PR_TEXT:
        out.s = text;
        return true;
      case PR_FONTSTYLE:
        out.i = style;
        return true;
      case PR_FONTHOVERSTYLE:
        out.i = hoverStyle;
        return true;
      case PR_ZOOMX:
        out.i = zoomX;
        return true;
      case PR_ANGLE:
        out.i = angle;
        return true;
      case PR_CARETX:
        out.i = 11;
        return true;
      case PR_CARETY:
        out.i = 22;
        return true;
      default:
        return TQuboControl::GetPropValue(id, out);
    }
  }
  // Every id that reaches the class is counted in sets, so an id the front end swallows shows up
  // as absent from the map.
  bool SetPropValue(TPropId id, const TPropValue& v) override {
    ++sets[id];
    switch (id) {
      case PR_TEXT:
        text = v.s;
        return true;
      case PR_FONTSTYLE:
        style = v.i;
        return true;
      case PR_FONTHOVERSTYLE:
        hoverStyle = v.i;
        return true;
      case PR_ZOOMX:
        zoomX = v.i;
        return true;
      case PR_ANGLE:
        angle = v.i;
        return true;
      case PR_CARETX:
      case PR_CARETY:
        return true;
      default:
        return TQuboControl::SetPropValue(id, v);
    }
  }

  std::string text, textAtClear;
  // A zoom of 256 stands for scale 1.0, as the real-zoom test shows when 384 reads back as 1.5.
  int32_t style = 0, hoverStyle = 0, zoomX = 256, angle = 0;
  int clears = 0;
  std::map<TPropId, int> sets;
};

// A control that keeps its real zoom itself.
class TFakeRealZoom : public TQuboControl {
 public:
  using TQuboControl::TQuboControl;
  // Answers 999 for the integer zoom, so a real read wrongly derived from the integer form would
  // show up as a wrong value.
  bool GetPropValue(TPropId id, TPropValue& out) override {
    if (id == PR_FLOATZOOMX) {
      out.f = zoom;
      return true;
    }
    if (id == PR_ZOOMX) {
      out.i = 999;  // must not be asked for the real form
      return true;
    }
    return TQuboControl::GetPropValue(id, out);
  }
  bool SetPropValue(TPropId id, const TPropValue& v) override {
    if (id == PR_FLOATZOOMX) {
      zoom = v.f;
      return true;
    }
    // integerSets counts integer zoom sets; the tests expect 0 when only the real form is written.
    if (id == PR_ZOOMX) {
      ++integerSets;
      return true;
    }
    return TQuboControl::SetPropValue(id, v);
  }
  Real zoom = 1;
  int integerSets = 0;
};

// A non-visual component, used where a test needs an object that has no parent or position.
class TFakeTimer : public TQuboComponent {
 public:
  using TQuboComponent::TQuboComponent;
  uint8_t GetKind() const override { return LT_TIMER; }
};

// Returns the message of a thrown QuboError, or "(no error)" when f returns normally; other
// exception types propagate.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const QuboError& e) {
    return e.what();
  }
  return "(no error)";
}

// Each helper returns a parameter of fixed type, so a test chooses which script-side conversion
// the front end must perform.
std::unique_ptr<TCustomParam> Int(int32_t v) {
  auto p = NewParam(PT_INT);
  p->SetInt(v);
  return p;
}
std::unique_ptr<TCustomParam> Float(Real v) {
  auto p = NewParam(PT_FLOAT);
  p->SetFloat(v);
  return p;
}
std::unique_ptr<TCustomParam> Str(const std::string& v) {
  auto p = NewParam(PT_STR);
  p->SetStr(v);
  return p;
}

class PropFront : public ::testing::Test {
 protected:
  // With a null parent the object keeps whatever placement scene.New gave it.
  template <class T>
  T* Make(const std::string& name, TQuboControl* parent = nullptr) {
    T* c = scene.New<T>();
    c->SetName(name);
    if (parent != nullptr) c->SetParent(parent);
    return c;
  }
  // The PT_STR parameter makes GetProp convert the property's value to a string, whatever kind the
  // accessor uses.
  std::string GetStr(TQuboObject& o, int32_t id) {
    auto p = NewParam(PT_STR);
    GetProp(o, id, *p);
    return p->AsStr();
  }
  int32_t GetInt(TQuboObject& o, int32_t id) {
    auto p = NewParam(PT_INT);
    GetProp(o, id, *p);
    return p->AsInt();
  }
  Real GetFloat(TQuboObject& o, int32_t id) {
    auto p = NewParam(PT_FLOAT);
    GetProp(o, id, *p);
    return p->AsFloat();
  }

  TQuboBaseList scene{nullptr, 640, 480};
};

TEST_F(PropFront, IdsOutsideTheTableRaiseOnGetAndSet) {
  TFakeBox* box = Make<TFakeBox>("box", scene.FrontBase());
  auto var = Int(5);
  // Ids below zero, from 171 upward, and both int32 extremes are all outside the table.
  for (int32_t id : {-1, -171, INT32_MIN, 171, 255, 256, INT32_MAX}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ErrorOf([&] { GetProp(*box, id, *var); }), "GetProp\x83G\x83\x89\x81[");  // GetPropエラー
    EXPECT_EQ(ErrorOf([&] { SetProp(*box, id, *var); }), "SetProp\x83G\x83\x89\x81[");  // SetPropエラー
    // The function-result overload raises its own message and must leave the result without a
    // value.
    TFuncResult r;
    EXPECT_EQ(ErrorOf([&] { GetProp(*box, id, r); }), kMsgGetPropError);
    EXPECT_FALSE(r.HasValue());
  }
  // None of the failed gets above wrote into var.
  EXPECT_EQ(var->AsInt(), 5);  // a failed get leaves the variable alone
  EXPECT_EQ(ErrorOf([&] { SetPropValue(*box, static_cast<TPropId>(171), TPropValue{}); }), kMsgSetPropError);
  EXPECT_EQ(ErrorOf([&] {
              TPropValue v;
              GetPropValue(*box, static_cast<TPropId>(-1), v);
            }),
            kMsgGetPropError);
}

// APPEARX and APPEARY read 0 and raise on set. The caret, playing, kind and caret-height ids are
// dropped silently on set and never reach the class.
TEST_F(PropFront, AppearPositionsReadZeroAndFailOnSetReadOnlyIdsAreIgnored) {
  TFakeBox* box = Make<TFakeBox>("box", scene.FrontBase());
  box->SetLeft(3);
  for (int32_t id : {PR_APPEARX, PR_APPEARY}) {
    EXPECT_EQ(GetInt(*box, id), 0);
    EXPECT_EQ(ErrorOf([&] { SetProp(*box, id, *Int(1)); }), kMsgSetPropError);
  }
  for (int32_t id : {PR_CARETX, PR_CARETY, PR_PLAYING, PR_COMPOTYPE, PR_CARETHEIGHT}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ErrorOf([&] { SetProp(*box, id, *Int(7)); }), "(no error)");
    // The aggregate fields are, in order: type, integer, real, flag, string. The typed form
    // reports the drop as false rather than raising.
    EXPECT_FALSE(SetPropValue(*box, static_cast<TPropId>(id), TPropValue{PT_INT, 7, 0, false, ""}));
  }
  EXPECT_EQ(box->sets.count(PR_CARETX), 0u);
  EXPECT_EQ(box->sets.count(PR_CARETY), 0u);
  // The caret is still read from the class; the kind is the class's.
  EXPECT_EQ(GetInt(*box, PR_CARETX), 11);
  EXPECT_EQ(GetInt(*box, PR_CARETY), 22);
  EXPECT_EQ(GetInt(*box, PR_COMPOTYPE), LT_MES);
  // Refused sets did not disturb other state.
  EXPECT_EQ(box->Left(), 3);
}

// Parents are read and written as names. The front base reads "" and the back base reads "\x01",
// so a value read from one control can be written to another.
TEST_F(PropFront, ParentNamesTheBasesByTheirScriptNames) {
  TQuboControl* front = Make<TQuboControl>("onFront", scene.FrontBase());
  TQuboControl* back = Make<TQuboControl>("onBack", scene.BackBase());
  TQuboControl* child = Make<TQuboControl>("child", front);
  TQuboControl* mover = Make<TQuboControl>("mover", scene.FrontBase());
  EXPECT_EQ(GetStr(*front, PR_PARENT), "");
  EXPECT_EQ(GetStr(*back, PR_PARENT), "\x01");
  EXPECT_EQ(GetStr(*child, PR_PARENT), "onFront");

  // The string read from a control on the back base moves another control there.
  SetProp(*mover, PR_PARENT, *Str(GetStr(*back, PR_PARENT)));
  EXPECT_EQ(mover->GetParent(), scene.BackBase());
  SetProp(*mover, PR_PARENT, *Str("onFront"));
  EXPECT_EQ(mover->GetParent(), front);
  SetProp(*mover, PR_PARENT, *Str(""));
  EXPECT_EQ(mover->GetParent(), scene.FrontBase());
  // A name that finds nothing, and a cycle, change nothing.
  SetProp(*mover, PR_PARENT, *Str("nobody"));
  EXPECT_EQ(mover->GetParent(), scene.FrontBase());
  // front is an ancestor of child, so this would make a cycle and is ignored.
  SetProp(*front, PR_PARENT, *Str("child"));
  EXPECT_EQ(front->GetParent(), scene.FrontBase());
  // A base keeps its place; a non-visual component has no parent.
  SetProp(*scene.BackBase(), PR_PARENT, *Str("onFront"));
  EXPECT_EQ(scene.BackBase()->GetParent(), nullptr);
  TFakeTimer* timer = scene.New<TFakeTimer>();
  SetProp(*timer, PR_PARENT, *Str("onFront"));
  EXPECT_EQ(GetStr(*timer, PR_PARENT), "");
}

TEST_F(PropFront, FontStylesKeepTheLowFourBits) {
  TFakeBox* box = Make<TFakeBox>("box", scene.FrontBase());
  struct Case {
    int32_t set, stored;
  };
  // Only value & 15 is stored: 17 gives 1, -1 gives 15, and 0x7FFFFFF6 gives 6. Both font-style
  // ids are masked.
  for (const Case& c : {Case{17, 1}, Case{15, 15}, Case{16, 0}, Case{-1, 15}, Case{0x7FFFFFF6, 6}}) {
    SetProp(*box, PR_FONTSTYLE, *Int(c.set));
    SetProp(*box, PR_FONTHOVERSTYLE, *Int(c.set));
    EXPECT_EQ(box->style, c.stored) << c.set;
    EXPECT_EQ(box->hoverStyle, c.stored) << c.set;
    EXPECT_EQ(GetInt(*box, PR_FONTSTYLE), c.stored);
  }
  // A class that stores more bits still reads back as the bit set.
  box->style = 0x31;
  EXPECT_EQ(GetInt(*box, PR_FONTSTYLE), 1);
}

// A text set calls ClearPendingText before storing the new text, every time, and no other property
// triggers it.
TEST_F(PropFront, TextClearsPendingTextFirst) {
  TFakeBox* box = Make<TFakeBox>("box", scene.FrontBase());
  box->text = "old";
  SetProp(*box, PR_TEXT, *Str("new"));
  EXPECT_EQ(box->clears, 1);
  EXPECT_EQ(box->textAtClear, "old");
  EXPECT_EQ(box->text, "new");
  SetProp(*box, PR_TEXT, *Str("new"));  // even when the text is the same
  EXPECT_EQ(box->clears, 2);
  SetProp(*box, PR_SOURCE, *Str("x"));
  EXPECT_EQ(box->clears, 2);
}

TEST_F(PropFront, RealFormsComeFromTheIntegerOnes) {
  constexpr Real kPi = std::numbers::pi_v<Real>;
  TFakeBox* box = Make<TFakeBox>("box", scene.FrontBase());
  // The integer angle maps 0..255 onto 0..2π, so 255 reads as exactly 2π.
  box->angle = 255;
  EXPECT_EQ(GetFloat(*box, PR_FLOATANGLE), 2 * kPi);
  // π scales to 127.5, which is stored as 128.
  SetProp(*box, PR_FLOATANGLE, *Float(kPi));
  EXPECT_EQ(box->angle, 128);
  box->zoomX = 384;
  // Real zoom is the integer divided by 256: 384 gives 1.5, "0.5" gives 128 and the integer 2
  // gives 512.
  EXPECT_EQ(GetFloat(*box, PR_FLOATZOOMX), 1.5L);
  SetProp(*box, PR_FLOATZOOMX, *Str("0.5"));
  EXPECT_EQ(box->zoomX, 128);
  // The typed form converts what it is given to the real kind first.
  EXPECT_TRUE(SetPropValue(*box, PR_FLOATZOOMX, TPropValue{PT_INT, 2, 0, false, ""}));
  EXPECT_EQ(box->zoomX, 512);
  // An infinite real cannot become an integer, so the set raises kMsgRealToInt and zoomX keeps
  // 512.
  EXPECT_EQ(ErrorOf([&] { SetProp(*box, PR_FLOATZOOMX, *Float(std::numeric_limits<Real>::infinity())); }),
            msg::kMsgRealToInt);
  EXPECT_EQ(box->zoomX, 512);

  // Without the integer form the real one reads 0 and a set changes nothing.
  TQuboControl* plain = Make<TQuboControl>("plain", scene.FrontBase());
  EXPECT_EQ(GetFloat(*plain, PR_FLOATZOOMY), 0);
  EXPECT_EQ(ErrorOf([&] { SetProp(*plain, PR_FLOATZOOMY, *Float(2)); }), "(no error)");

  // A class with its own real form keeps the exact value.
  TFakeRealZoom* real = Make<TFakeRealZoom>("real", scene.FrontBase());
  SetProp(*real, PR_FLOATZOOMX, *Float(1.0001L));
  EXPECT_EQ(real->zoom, 1.0001L);
  EXPECT_EQ(GetFloat(*real, PR_FLOATZOOMX), 1.0001L);
  EXPECT_EQ(real->integerSets, 0);
}

// PropApplyOrder applies PR_ZOOMX after PR_FLOATZOOMX, so the real 2.0 first gives 512 and the
// integer 128 then overwrites it.
TEST_F(PropFront, ApplicationOrderLetsTheIntegerZoomWin) {
  TFakeBox* box = Make<TFakeBox>("box", scene.FrontBase());
  const std::map<TPropId, TPropValue> given = {{PR_FLOATZOOMX, TPropValue{PT_FLOAT, 0, 2.0L, false, ""}},
                                               {PR_ZOOMX, TPropValue{PT_INT, 128, 0, false, ""}}};
  for (TPropId id : PropApplyOrder())
    if (auto it = given.find(id); it != given.end()) SetPropValue(*box, id, it->second);
  EXPECT_EQ(box->zoomX, 128);
}

TEST_F(PropFront, CreatingListsApplyDefaultsAndTheirExceptions) {
  // Walks PropApplyOrder, applying each given value and passing null for each id listed in empty;
  // null marks an expression that yielded nothing.
  auto apply = [](TQuboObject& o, const std::map<TPropId, TPropValue>& given, std::initializer_list<TPropId> empty) {
    for (TPropId id : PropApplyOrder()) {
      if (auto it = given.find(id); it != given.end()) {
        ApplyCreatingProp(o, id, &it->second);
      } else if (std::find(empty.begin(), empty.end(), id) != empty.end()) {
        ApplyCreatingProp(o, id, nullptr);
      }
    }
  };
  // An empty name leaves the automatic name in place, and the box starts on the back base so the
  // parent fallback is visible.
  TFakeBox* box = Make<TFakeBox>("", scene.BackBase());
  const std::string autoName = box->Name();
  box->zoomX = 300;
  box->SetColor(5);
  // Expressions that yield nothing: colour takes -1, zoom and name stay, the parent falls
  // back to the front base, the caret is never applied.
  apply(*box, {}, {PR_NAME, PR_PARENT, PR_COLOR, PR_ZOOMX, PR_VISIBLE, PR_CARETX, PR_COMPOTYPE});
  EXPECT_EQ(box->Name(), autoName);
  EXPECT_EQ(box->GetParent(), scene.FrontBase());
  EXPECT_EQ(box->Color(), -1);
  EXPECT_EQ(box->zoomX, 300);
  EXPECT_TRUE(box->GetVisible());
  EXPECT_EQ(box->sets.count(PR_CARETX), 0u);

  // Given values: an empty name keeps the automatic one, a parent that does not exist is the
  // front base, the integer zoom after the real one wins, a string converts to the kind.
  TQuboControl* holder = Make<TQuboControl>("holder", scene.BackBase());
  // The string "12" for PR_LEFT is converted to the accessor's integer kind.
  apply(*box,
        {{PR_NAME, TPropValue{PT_STR, 0, 0, false, ""}},
         {PR_PARENT, TPropValue{PT_STR, 0, 0, false, "holder"}},
         {PR_FLOATZOOMX, TPropValue{PT_FLOAT, 0, 2.0L, false, ""}},
         {PR_ZOOMX, TPropValue{PT_INT, 128, 0, false, ""}},
         {PR_LEFT, TPropValue{PT_STR, 0, 0, false, "12"}}},
        {});
  EXPECT_EQ(box->Name(), autoName);
  EXPECT_EQ(box->GetParent(), holder);
  EXPECT_EQ(box->zoomX, 128);
  EXPECT_EQ(box->Left(), 12);
  // A parent name that finds nothing puts the box on the front base instead of leaving it where it
  // was.
  apply(*box,
        {{PR_NAME, TPropValue{PT_STR, 0, 0, false, "named"}}, {PR_PARENT, TPropValue{PT_STR, 0, 0, false, "gone"}}},
        {});
  EXPECT_EQ(box->Name(), "named");
  EXPECT_EQ(box->GetParent(), scene.FrontBase());
}

// Every object, from a timer to the base list itself, supports tag, priority and kind through the
// front end. Kind reads the object's own GetKind.
TEST_F(PropFront, NamePriorityTagAndKindOfEveryObject) {
  TFakeTimer* timer = scene.New<TFakeTimer>();
  TQuboControl* control = Make<TQuboControl>("c", scene.FrontBase());
  TQuboCabinet* cabinet = scene.New<TQuboCabinet>();
  TQuboObject* objects[] = {timer, control, cabinet, scene.FrontBase(), &scene};
  int n = 0;
  for (TQuboObject* o : objects) {
    // The tag holds a double-byte character, which must round-trip byte for byte.
    const std::string tag = "tag \x82\xA0 " + std::to_string(n++);  // あ
    SetProp(*o, PR_TAG, *Str(tag));
    EXPECT_EQ(GetStr(*o, PR_TAG), tag);
    SetProp(*o, PR_PRIORITY, *Str("7"));
    EXPECT_EQ(GetInt(*o, PR_PRIORITY), 7);
    EXPECT_EQ(GetInt(*o, PR_COMPOTYPE), o->GetKind());
  }
  EXPECT_EQ(GetInt(*timer, PR_COMPOTYPE), LT_TIMER);
  EXPECT_EQ(GetInt(*cabinet, PR_COMPOTYPE), LT_CABINET);
  // Naming through the property registers the name with the scene's lookup.
  SetProp(*timer, PR_NAME, *Str("t1"));
  EXPECT_EQ(timer->Name(), "t1");
  EXPECT_EQ(GetStr(*timer, PR_NAME), "t1");
  EXPECT_EQ(scene.FindObject("t1"), timer);
}

// Script values are converted to the accessor's kind on set and back to the requested kind on get.
TEST_F(PropFront, ScriptValuesConvertToAndFromTheAccessorKind) {
  TQuboControl* c = Make<TQuboControl>("c", scene.FrontBase());
  SetProp(*c, PR_LEFT, *Str("42"));
  EXPECT_EQ(c->Left(), 42);
  EXPECT_EQ(GetStr(*c, PR_LEFT), "42");
  EXPECT_EQ(GetFloat(*c, PR_LEFT), 42);
  // A real converts to an integer by truncation toward zero, so -3.75 becomes -3.
  SetProp(*c, PR_TOP, *Float(-3.75L));
  EXPECT_EQ(c->Top(), -3);
  SetProp(*c, PR_VISIBLE, *Int(0));
  EXPECT_FALSE(c->GetVisible());
  EXPECT_EQ(GetStr(*c, PR_VISIBLE), "FALSE");
  SetProp(*c, PR_VISIBLE, *Str("TRUE"));
  EXPECT_TRUE(c->GetVisible());
  SetProp(*c, PR_CURSOR, *Int(12));
  EXPECT_EQ(c->Cursor(), "12");
  // The key flag is declared an integer and kept as a flag.
  SetProp(*c, PR_HANDLEKEY, *Int(5));
  EXPECT_TRUE(c->HandleKey());
  EXPECT_EQ(GetInt(*c, PR_HANDLEKEY), 1);
  EXPECT_EQ(GetStr(*c, PR_HANDLEKEY), "TRUE");
  TFuncResult r;
  GetProp(*c, PR_HANDLEKEY, r);
  EXPECT_EQ(r.type, PT_BOOL);
  EXPECT_TRUE(r.flagValue);
  // Unsupported properties read as the typed zero and ignore sets.
  auto s = Str("stale");
  GetProp(*c, PR_SOURCE, *s);
  EXPECT_EQ(s->AsStr(), "");
  EXPECT_EQ(GetInt(*c, PR_ALPHA), 0);
  GetProp(*c, PR_PARAM1, r);
  EXPECT_EQ(r.type, PT_FLOAT);
  EXPECT_EQ(r.floatValue, 0);
  TPropValue v;
  // The typed form still sets v.type to the property's type while returning false.
  EXPECT_FALSE(GetPropValue(*c, PR_ALPHA, v));
  EXPECT_EQ(v.type, PT_INT);
  EXPECT_FALSE(SetPropValue(*c, PR_ALPHA, TPropValue{PT_INT, 3, 0, false, ""}));
}

// For every class in the table, the full support set includes the common ids, excludes APPEARX,
// and is a superset of its base class's set.
TEST(PropSupport, TheTableCoversTheClassTree) {
  for (const TClassProps& c : ClassPropTable()) {
    SCOPED_TRACE(c.name);
    TPropSet all;
    ASSERT_TRUE(ClassSupport(c.name, all));
    for (TPropId id : {PR_NAME, PR_PRIORITY, PR_TAG, PR_COMPOTYPE, PR_FLOATANGLE, PR_FLOATZOOMX, PR_FLOATZOOMY})
      EXPECT_TRUE(all.test(id));
    EXPECT_FALSE(all.test(PR_APPEARX));
    if (c.base != nullptr) {
      TPropSet base;
      ASSERT_TRUE(ClassSupport(c.base, base)) << c.base;
      EXPECT_EQ((all & base), base);
    }
  }
  TPropSet s;
  EXPECT_FALSE(ClassSupport("TQuboNothing", s));
  ASSERT_TRUE(ClassSupport("TQuboScrollbar", s));
  EXPECT_TRUE(s.test(PR_LARGECHANGE) && s.test(PR_BARSIZE) && s.test(PR_LEFT));
  // ClassAccessorSupport lists only what the class answers itself. Parent, name and real zoom come
  // from the front end for TQuboControl, but TQuboLabel answers its own real zoom.
  ASSERT_TRUE(ClassAccessorSupport("TQuboControl", s));
  EXPECT_FALSE(s.test(PR_PARENT) || s.test(PR_NAME) || s.test(PR_FLOATZOOMX));
  ASSERT_TRUE(ClassAccessorSupport("TQuboLabel", s));
  EXPECT_TRUE(s.test(PR_FLOATZOOMX));
}

TEST_F(PropFront, ClassesAnswerTheirPropertiesExactly) {
  struct Case {
    const char* name;
    TQuboObject* object;
  };
  TQuboControl* control = Make<TQuboControl>("c", scene.FrontBase());
  TQuboCabinet* cabinet = scene.New<TQuboCabinet>();
  const Case cases[] = {{"TQuboControl", control},
                        {"TQuboBase", scene.FrontBase()},
                        {"TQuboBaseList", &scene},
                        {"TQuboCabinet", cabinet}};
  for (const Case& c : cases) {
    // Each class must answer exactly the ids its table entry gives it, and every mismatch becomes
    // a separate failure.
    for (const std::string& problem : CheckClassSupport(*c.object, c.name)) ADD_FAILURE() << problem;
  }
  // The checker notices a class that answers what the table does not give it.
  const auto problems = CheckClassSupport(*control, "TQuboBaseList");
  EXPECT_FALSE(problems.empty());
}

TEST_F(PropFront, ExpressionReaderFindsObjectsByName) {
  TScenePropertyReader reader(scene);
  // HANDLEKEY is declared PT_INT here although GetProp returns a PT_BOOL result, and an id outside
  // the table is reported as PT_INT.
  EXPECT_EQ(reader.PropertyType(PR_HANDLEKEY), PT_INT);
  EXPECT_EQ(reader.PropertyType(PR_FLOATZOOMX), PT_FLOAT);
  EXPECT_EQ(reader.PropertyType(PR_VISIBLE), PT_BOOL);
  EXPECT_EQ(reader.PropertyType(PR_TEXT), PT_STR);
  EXPECT_EQ(reader.PropertyType(171), PT_INT);
  TQuboControl* c = Make<TQuboControl>("pic", scene.BackBase());
  c->SetLeft(-9);
  TFuncResult r;
  ASSERT_TRUE(reader.GetProp("pic", PR_LEFT, r));
  EXPECT_EQ(r.type, PT_INT);
  EXPECT_EQ(r.intValue, -9);
  // The reader finds a control on the back base by name and reports that base's script name.
  ASSERT_TRUE(reader.GetProp("pic", PR_PARENT, r));
  EXPECT_EQ(r.strValue, "\x01");
  r.Clear();
  // A name with different case finds nothing, returns false and leaves the result empty.
  EXPECT_FALSE(reader.GetProp("Pic", PR_LEFT, r));  // names compare exactly
  EXPECT_FALSE(r.HasValue());
  EXPECT_EQ(ErrorOf([&] { reader.GetProp("pic", 171, r); }), kMsgGetPropError);
}

}  // namespace
}  // namespace qubo
