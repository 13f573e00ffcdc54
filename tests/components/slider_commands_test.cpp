// The creating commands of sliders, scroll bars and gauges run by the engine: the property list
// reaches the new control, the value reads clamped to the range, and a drag by the user queues the
// change handler with the new value (a script's set queues nothing).

#include <gtest/gtest.h>

#include "enginerig.h"
#include "slider_testkit.h"

namespace qubo {
namespace {

using authoring::TPageBuilder;
using testkit::Props;

int32_t IntProp(TQuboObject& o, TPropId id) {
  TPropValue v;
  o.GetPropValue(id, v);
  return v.type == PT_BOOL ? (v.b ? 1 : 0) : v.i;
}

std::string StrProp(TQuboObject& o, TPropId id) {
  TPropValue v;
  o.GetPropValue(id, v);
  return v.s;
}

TEST(ValueBarCommands, CreateApplyPropertiesClampAndQueueDragNotifications) {
  struct Case {
    const char* label;
    uint8_t code;
    uint8_t kind;
    bool draggable;  // sliders and scroll bars; a gauge takes no drag and has no change handler
  } cases[] = {
      {"slider", cmdSliderNew, LT_SLIDER, true},
      {"scroll bar", cmdScrollbarNew, LT_SCROLLBAR, true},
      {"gauge", cmdGaugeNew, LT_GAUGE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testkit::TSceneEngineRig rig(400, 300);
    std::map<std::string, std::vector<uint8_t>> files;
    files["bar.brx"] = slidertest::CellStrip(100, 6, {slidertest::kBarLeft, slidertest::kBarRight});
    files["thumb.brx"] = slidertest::CellStrip(
        10, 10, {slidertest::kThumb[0], slidertest::kThumb[1], slidertest::kThumb[2]});
    rig.scene.SetBrixFileSource([&files](const std::string& name, std::vector<uint8_t>& out) {
      const auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    });

    std::vector<std::pair<int, std::string>> props = {
        {PR_NAME, "\"v\""}, {PR_PARENT, "\"\""}, {PR_LEFT, "20"},   {PR_TOP, "30"},    {PR_SOURCE, "\"bar.brx\""},
        {PR_MIN, "-10"},    {PR_MAX, "90"},    {PR_VALUE, "150"},  // above the range: stored, read clamped
    };
    if (c.draggable) {
      props.push_back({PR_THUMBSOURCE, "\"thumb.brx\""});
      props.push_back({PR_SMALLCHANGE, "3"});
      props.push_back({PR_ONNOTIFY, "\"changed\""});
    } else {
      props.push_back({PR_REVERSE, "1"});
      props.push_back({PR_DELAY, "400"});
    }
    TPageBuilder b;
    b.Add(c.code, 0, {Props(b, c.code, props)});
    rig.Start(b);
    rig.host.clock += 16;
    rig.engine.Run();
    ASSERT_TRUE(rig.host.failures.empty()) << rig.host.failures.front();

    TQuboControl* v = rig.scene.FindControl("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetKind(), c.kind);
    EXPECT_EQ(v->Left(), 20);
    EXPECT_EQ(v->Top(), 30);
    EXPECT_EQ(StrProp(*v, PR_SOURCE), "bar.brx");
    EXPECT_EQ(IntProp(*v, PR_MIN), -10);
    EXPECT_EQ(IntProp(*v, PR_MAX), 90);
    EXPECT_EQ(IntProp(*v, PR_VALUE), 90);
    EXPECT_GT(v->Width(), 0);  // the strips were loaded and laid out
    if (!c.draggable) {
      auto* g = dynamic_cast<TQuboGauge*>(v);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->StoredValue(), 150);
      EXPECT_TRUE(g->Reverse());
      EXPECT_EQ(g->AnimationTime(), 400);
    } else {
      auto* s = dynamic_cast<TQuboSlider*>(v);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->StoredValue(), 150);
      EXPECT_EQ(s->SmallChange(), 3);
      EXPECT_EQ(StrProp(*v, PR_THUMBSOURCE), "thumb.brx");
      EXPECT_EQ(StrProp(*v, PR_ONNOTIFY), "changed");
    }
    EXPECT_TRUE(rig.scene.Events().Entries().empty());  // values set by the script raise nothing

    ASSERT_EQ(v->GetBase(), rig.scene.FrontBase());  // an empty parent: the front base
    // The user drags from the middle of the control toward its start.
    const int32_t y = v->Top() + v->Height() / 2;
    int32_t x = v->Left() + v->Width() - 1;
    if (c.draggable) {
      const TRect64 thumb = dynamic_cast<TQuboSlider*>(v)->ThumbRect();
      x = static_cast<int32_t>((thumb.left + thumb.right) / 2);
    }
    rig.scene.MouseMoveTo(x, y);
    rig.scene.DispatchInput(16);
    rig.scene.MouseButton(true, true);
    rig.scene.DispatchInput(16);
    rig.scene.MouseMoveTo(x - 40, y + 50);  // off the control: a captured drag still follows
    rig.scene.DispatchInput(16);
    rig.scene.MouseButton(true, false);
    rig.scene.DispatchInput(16);

    std::vector<const TTimerData*> notes;
    for (const TTimerData& e : rig.scene.Events().Entries())
      if (e.eventId == PR_ONNOTIFY) notes.push_back(&e);
    if (!c.draggable) {
      EXPECT_TRUE(notes.empty());
      EXPECT_EQ(IntProp(*v, PR_VALUE), 90);
      continue;
    }
    const int32_t after = IntProp(*v, PR_VALUE);
    EXPECT_LT(after, 90);
    EXPECT_GE(after, -10);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back()->handler, "changed");
    ASSERT_EQ(notes.back()->args.size(), 1u);
    EXPECT_EQ(notes.back()->args[0], std::to_string(after));  // the new value in decimal
    EXPECT_EQ(notes.back()->sender, v->Handle());
  }
}

}  // namespace
}  // namespace qubo
