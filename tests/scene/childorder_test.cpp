// Sibling order kept as controls join, are renamed, re-prioritised, moved and destroyed:
// every list must read exactly as if the parent's children were re-sorted whole at each
// join and priority change, and left as they were otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scene/baselist.h"
#include "scenekit.h"
#include "support/record.h"
#include "support/stream.h"

namespace qubo {
namespace {

using testkit::TTestControl;

// An afterimage copy as the player makes them: its source held by a checked handle, so it
// sorts at its own place once the source is gone.
class TCopyControl : public TTestControl {
 public:
  TCopyControl(TQuboBaseList* scene, const TQuboControl& source, int32_t order)
      : TTestControl(scene), source_(source.Handle()) {
    afterimageOrder = order;
  }
  const TQuboControl* AfterimageSource() const override { return Scene()->Registry().ResolveControl(source_); }

 private:
  TObjectHandle source_;
};

// The scene saved and read into a new one (at the current saved-game version).
std::unique_ptr<TQuboBaseList> Reloaded(const TQuboBaseList& scene) {
  TKoMemoryStream s;
  RecordWriter w(s);
  scene.SaveToStream(w);
  auto loaded = std::make_unique<TQuboBaseList>(nullptr, 64, 48);
  testkit::InstallTestFactory(*loaded);
  s.SetPosition(0);
  RecordReader r(s);
  loaded->LoadFromStream(r, 144);
  return loaded;
}

// A control's children, theirs in brackets after each, in order.
std::string Tree(const TQuboControl& c) {
  std::string out;
  for (const TQuboControl* child : c.Children()) {
    out += child->Name() + (child->Children().empty() ? " " : "[" + Tree(*child) + "] ");
  }
  return out;
}

std::vector<std::string> Names(const std::vector<TQuboControl*>& list) {
  std::vector<std::string> out;
  for (const TQuboControl* c : list) out.push_back(c->Name());
  return out;
}

// What each parent's children must read: appended and re-sorted whole on a join or a
// priority change, untouched by a rename or a destruction.
struct Reference {
  std::map<const TQuboControl*, std::vector<TQuboControl*>> lists;

  void Sort(const TQuboControl* parent) {
    auto& l = lists[parent];
    std::stable_sort(l.begin(), l.end(), TQuboControl::SiblingLess);
  }
  void Leave(TQuboControl* c, const TQuboControl* parent) {
    if (parent != nullptr) std::erase(lists[parent], c);
  }
  void Join(TQuboControl* c, const TQuboControl* parent) {
    lists[parent].push_back(c);
    Sort(parent);
  }
  // A destroyed control leaves its parent; its subtree goes with it.
  void Destroyed(TQuboControl* c) {
    for (TQuboControl* child : std::vector<TQuboControl*>(lists[c])) Destroyed(child);
    lists.erase(c);
    for (auto& [parent, l] : lists) std::erase(l, c);
  }
};

TEST(ChildOrder, EveryChangeLeavesTheOrderOfAWholeResort) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    TQuboBaseList scene(nullptr, 64, 48);
    Reference ref;
    std::vector<TQuboControl*> live;  // created controls still registered
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Few distinct names and priorities, so ties fall through to the later keys.
    auto randomName = [&]() -> std::string {
      switch (pick(8)) {
        case 0: return "";
        case 1: return "\x01sys" + std::to_string(pick(3));
        case 2: return std::string(kFlipObjectName);
        default: return "n" + std::to_string(pick(6));
      }
    };
    auto randomParent = [&]() -> TQuboControl* {
      const size_t k = pick(live.size() + 3);
      if (k == 0) return scene.BackBase();
      if (k >= live.size() + 1) return scene.FrontBase();  // most children share one list
      return live[k - 1];
    };
    auto check = [&](int step) {
      for (TQuboControl* p : {static_cast<TQuboControl*>(scene.FrontBase()), static_cast<TQuboControl*>(scene.BackBase())})
        ASSERT_EQ(Names(p->Children()), Names(ref.lists[p])) << "seed " << seed << " step " << step << " base";
      for (TQuboControl* c : live)
        ASSERT_EQ(Names(c->Children()), Names(ref.lists[c])) << "seed " << seed << " step " << step;
      for (TQuboControl* p : {static_cast<TQuboControl*>(scene.FrontBase()), static_cast<TQuboControl*>(scene.BackBase())})
        ASSERT_EQ(p->Children(), ref.lists[p]) << "seed " << seed << " step " << step << " (same names, other objects)";
    };
    for (int step = 0; step < 600; ++step) {
      const size_t op = live.empty() ? 0 : pick(10);
      if (op <= 2) {
        // A new control (now and then an afterimage copy of a live one) joins a parent.
        TTestControl* c = nullptr;
        if (op == 2 && !live.empty()) {
          c = scene.New<TCopyControl>(*live[pick(live.size())], static_cast<int32_t>(rng() % 0x300));
        } else {
          c = scene.New<TTestControl>();
        }
        c->SetName(randomName());
        TQuboControl* parent = randomParent();
        c->SetParent(parent);
        ref.Join(c, parent);
        live.push_back(c);
      } else if (op == 3 || op == 4) {
        live[pick(live.size())]->SetName(randomName());  // order left as it was
      } else if (op == 5) {
        TQuboControl* c = live[pick(live.size())];
        const int32_t before = c->Priority();
        c->SetPriority(static_cast<int32_t>(pick(3)) - 1);
        if (c->Priority() != before) ref.Sort(c->GetParent());
      } else if (op == 6) {
        TQuboControl* c = live[pick(live.size())];
        const int32_t before = c->SubPriority();
        c->SetSubPriority(static_cast<int32_t>(pick(3)));
        if (c->SubPriority() != before) ref.Sort(c->GetParent());
      } else if (op == 7 || op == 8) {
        TQuboControl* c = live[pick(live.size())];
        TQuboControl* old = c->GetParent();
        TQuboControl* parent = randomParent();
        c->SetParent(parent);
        if (c->GetParent() != old) {
          ref.Leave(c, old);
          ref.Join(c, parent);
        }
      } else {
        TQuboControl* c = live[pick(live.size())];
        // Whatever goes with it is found by handle afterwards, never through a pointer that
        // may dangle.
        std::vector<TObjectHandle> handles;
        for (TQuboControl* o : live) handles.push_back(o->Handle());
        ref.Destroyed(c);
        scene.Destroy(c);
        std::vector<TQuboControl*> kept;
        for (size_t i = 0; i < live.size(); ++i)
          if (scene.Resolve(handles[i]) == live[i]) kept.push_back(live[i]);
        live = std::move(kept);
      }
      check(step);
      if (HasFatalFailure()) return;
    }
  }
}

// A saved scene's children come back in the order they were saved in, whatever order the
// records put them through while loading.
TEST(ChildOrder, LoadedChildrenKeepTheirOrder) {
  TQuboBaseList scene(nullptr, 64, 48);
  testkit::InstallTestFactory(scene);
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    TQuboObject* o = scene.CreateKind(LT_IMAGES);
    ASSERT_NE(o, nullptr);
    o->SetName("c" + std::to_string(rng() % 50));
    static_cast<TQuboControl*>(o)->SetParent(i % 3 ? scene.FrontBase() : scene.BackBase());
    o->SetPriority(static_cast<int32_t>(rng() % 5) - 2);
    if (i % 7 == 0) o->SetSubPriority(static_cast<int32_t>(rng() % 3));
  }
  auto reloaded = Reloaded(scene);
  TQuboBaseList& loaded = *reloaded;
  EXPECT_EQ(Names(loaded.FrontBase()->Children()), Names(scene.FrontBase()->Children()));
  EXPECT_EQ(Names(loaded.BackBase()->Children()), Names(scene.BackBase()->Children()));
  // One more child lands where a whole re-sort puts it.
  TQuboObject* extra = loaded.CreateKind(LT_IMAGES);
  extra->SetName("c25");
  static_cast<TQuboControl*>(extra)->SetParent(loaded.FrontBase());
  std::vector<TQuboControl*> expect = loaded.FrontBase()->Children();
  std::stable_sort(expect.begin(), expect.end(), TQuboControl::SiblingLess);
  EXPECT_EQ(loaded.FrontBase()->Children(), expect);
}

// Children nested a few levels deep come back in order at every level, those of each control
// sorted once their records are all read.
TEST(ChildOrder, LoadedNestedChildrenComeBackInOrder) {
  TQuboBaseList scene(nullptr, 64, 48);
  testkit::InstallTestFactory(scene);
  std::mt19937 rng(11);
  std::vector<TQuboControl*> made;
  for (int i = 0; i < 200; ++i) {
    auto* c = static_cast<TQuboControl*>(scene.CreateKind(LT_IMAGES));
    c->SetName("n" + std::to_string(rng() % 1000) + "_" + std::to_string(i));
    c->SetParent(i % 3 == 2 && !made.empty() ? made[rng() % made.size()] : i % 2 ? scene.FrontBase() : scene.BackBase());
    c->SetPriority(static_cast<int32_t>(rng() % 4));
    made.push_back(c);
  }
  auto loaded = Reloaded(scene);
  for (int b = 0; b < 2; ++b) {
    ASSERT_FALSE(scene.Base(b)->Children().empty());
    EXPECT_EQ(Tree(*loaded->Base(b)), Tree(*scene.Base(b))) << b;
  }
}

}  // namespace
}  // namespace qubo
