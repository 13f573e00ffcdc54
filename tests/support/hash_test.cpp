#include "support/hash.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qubo {
namespace {

TEST(NameHash, ShortNames) {
  struct Case {
    std::string name;
    int hash;
  };
  const Case cases[] = {
      {"", 0},
      {"A", 16},
      {"a", 16},
      {"ab", 226},  // 32 + 0x61 + 0x61
      {"AB", 226},  // lowered first
      {"abc", (48 + 'a' + 'b') & 0xFF},
      {"\x83\x41", (32 + 0x83 + 0x83) & 0xFF},   // b[n-2] is a lead byte
      {"\x83\x41x", (48 + 0x83 + 0x41) & 0xFF},  // trail byte 'A' is not lowered
      {"x\x83\x41", (48 + 'x' + 0x83) & 0xFF},
      {"Q\x83\x5CZz", (80 + 'q' + 'z') & 0xFF},  // b[n-2] is a single-byte 'Z'
      // Longer names, all single-byte up to b[n-2] or not.
      {"Variable_Name_X1", (256 + 'v' + 'x') & 0xFF},
      {"Variable_Name_X\xB1", (256 + 'v' + 'x') & 0xFF},  // a kana last: b[n-2] still single
      {"Variable_Name\x83\x58\xB1", (256 + 'v' + 0x58) & 0xFF},  // b[n-2] a trail 'X'
      {"Variable_Nam\x83\x58" "ab", (256 + 'v' + 'a') & 0xFF},
  };
  for (const auto& c : cases) EXPECT_EQ(THashCollection::NameHash(c.name), c.hash) << c.name;
}

TEST(HashCollection, CaseInsensitiveNamesShareBucketAndNewerWins) {
  THashCollection c;
  auto* older = c.AddNamed("Score");
  auto* newer = c.AddNamed("SCORE");
  c.AddNamed("other");
  EXPECT_EQ(older->BucketIndex(), newer->BucketIndex());
  EXPECT_EQ(c.IndexOf("score"), 1);
  EXPECT_EQ(c.Find("sCoRe"), newer);
  EXPECT_EQ(c.IndexOf("scor"), -1);
  EXPECT_EQ(c.IndexOf(""), -1);  // no item has the empty name

  // The chain runs newest to oldest and the links agree in both directions.
  THashCollectionItem* head = c.Bucket(newer->BucketIndex());
  ASSERT_EQ(head, newer);
  EXPECT_EQ(head->PrevInBucket(), nullptr);
  EXPECT_EQ(head->NextInBucket(), older);
  EXPECT_EQ(older->PrevInBucket(), newer);

  c.Delete(1);
  EXPECT_EQ(c.IndexOf("score"), 0);
  EXPECT_EQ(c.Bucket(older->BucketIndex()), older);
}

TEST(HashCollection, FullWidthLettersAreNotFolded) {
  THashCollection c;
  c.AddNamed("\x82\x60");  // full-width A
  EXPECT_EQ(c.IndexOf("\x82\x60"), 0);
  EXPECT_EQ(c.IndexOf("\x82\x81"), -1);  // full-width a
}

TEST(HashCollection, DeletingFirstOfThreeKeepsIndexesAndLookups) {
  THashCollection c;
  c.AddNamed("a");
  c.AddNamed("b");
  c.AddNamed("c");
  c.Delete(0);
  ASSERT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Item(0)->CachedIndex(), 0);
  EXPECT_EQ(c.Item(1)->CachedIndex(), 1);
  EXPECT_EQ(c.IndexOf("a"), -1);
  EXPECT_EQ(c.IndexOf("b"), 0);
  EXPECT_EQ(c.IndexOf("C"), 1);
  c.Delete(5);  // ignored
  c.Delete(-1);
  EXPECT_EQ(c.Count(), 2);
}

TEST(HashCollection, RenameMovesBetweenChains) {
  THashCollection c;
  auto* a = c.Add();
  EXPECT_EQ(a->BucketIndex(), 0);
  EXPECT_EQ(c.Bucket(0), a);
  a->SetName("alpha");
  EXPECT_EQ(c.Bucket(0), nullptr);
  EXPECT_EQ(c.IndexOf("ALPHA"), 0);
  auto* b = c.AddNamed("beta");
  b->Assign(*a);
  EXPECT_EQ(b->Name(), "alpha");
  EXPECT_EQ(c.IndexOf("alpha"), 1);
  EXPECT_EQ(c.IndexOf("beta"), -1);
  EXPECT_EQ(a->DisplayName(), "alpha");
  EXPECT_EQ(c.Add()->DisplayName(), "THashCollectionItem");
}

// A subclass with its own item type, made by the factory and passed in directly.
struct CountedItem : THashCollectionItem {
  explicit CountedItem(int* live) : live_(live) { ++*live_; }
  ~CountedItem() override { --*live_; }
  int* live_;
};
struct CountedCollection : THashCollection {
  int live = 0;
  std::unique_ptr<THashCollectionItem> NewItem() override { return std::make_unique<CountedItem>(&live); }
};

TEST(HashCollection, SubclassItemsAreOwnedAndFreed) {
  int outside = 0;
  {
    CountedCollection c;
    c.AddNamed("x");
    c.AddNamed("y");
    EXPECT_EQ(c.live, 2);
    auto item = std::make_unique<CountedItem>(&outside);
    item->SetName("preset");  // named before it joins: linked under that name on Add
    c.Add(std::move(item));
    EXPECT_EQ(c.IndexOf("PRESET"), 2);
    EXPECT_NE(dynamic_cast<CountedItem*>(c.Item(0)), nullptr);
    c.Delete(0);
    EXPECT_EQ(c.live, 1);
    c.Clear();
    EXPECT_EQ(c.live, 0);
    EXPECT_EQ(outside, 0);
    c.AddNamed("z");
  }
}

// Random adds, renames and deletes checked against a plain model: every cached index equals
// the position, and every chain holds exactly the items hashed to it.
TEST(HashCollection, RandomOperationsKeepChainsConsistent) {
  std::mt19937 rng(7);
  THashCollection c;
  const char* names[] = {"a", "A", "ab", "Ab", "abc", "x", "xy", "Q\x83\x5C", "q\x83\x5C", ""};
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(rng() % 4);
    if (op <= 1 || c.Count() == 0) {
      c.AddNamed(names[rng() % 10]);
    } else if (op == 2) {
      c.Item(static_cast<int>(rng() % c.Count()))->SetName(names[rng() % 10]);
    } else {
      c.Delete(static_cast<int>(rng() % c.Count()));
    }
  }
  int linked = 0;
  for (int b = 0; b < THashCollection::kBucketCount; ++b) {
    const THashCollectionItem* prev = nullptr;
    for (auto* p = c.Bucket(b); p != nullptr; p = p->NextInBucket()) {
      EXPECT_EQ(p->BucketIndex(), b);
      EXPECT_EQ(THashCollection::NameHash(p->Name()), b);
      EXPECT_EQ(p->PrevInBucket(), prev);
      prev = p;
      ++linked;
    }
  }
  EXPECT_EQ(linked, c.Count());
  for (int i = 0; i < c.Count(); ++i) EXPECT_EQ(c.Item(i)->CachedIndex(), i);
}

}  // namespace
}  // namespace qubo

namespace qubo {
namespace {

struct TakingCollection : THashCollection {
  using THashCollection::TakeWhere;
};

// Every item's name, index and chain position, and every chain from its head.
std::string Layout(const THashCollection& c) {
  std::string out;
  for (int i = 0; i < c.Count(); ++i) out += c.Item(i)->Name() + "@" + std::to_string(c.Item(i)->CachedIndex()) + " ";
  for (int b = 0; b < THashCollection::kBucketCount; ++b) {
    const THashCollectionItem* prev = nullptr;
    for (auto* p = c.Bucket(b); p != nullptr; p = p->NextInBucket()) {
      EXPECT_EQ(p->PrevInBucket(), prev);
      EXPECT_EQ(p->BucketIndex(), b);
      out += "|" + std::to_string(b) + ":" + std::to_string(p->CachedIndex());
      prev = p;
    }
  }
  return out;
}

// Taking items out in one pass leaves the collection exactly as deleting them one by one:
// the same list, indexes and chain orders (renames move older items to their chain's head,
// so chain order is not list order), and the items come out detached, in list order.
TEST(HashCollection, TakingOutItemsLeavesWhatDeletingThemWould) {
  const char* names[] = {"a", "A", "ab", "Ab", "abc", "x", "xy", "Q\x83\x5C", "q\x83\x5C", "", "k1", "k2"};
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    TakingCollection taken, deleted;
    std::mt19937 rng(seed);
    for (int step = 0; step < 400; ++step) {
      const uint32_t op = rng() % 4, pick = rng(), name = rng() % 12;
      for (THashCollection* c : {static_cast<THashCollection*>(&taken), static_cast<THashCollection*>(&deleted)}) {
        if (op <= 1 || c->Count() == 0) {
          c->AddNamed(names[name]);
        } else if (op == 2) {
          c->Item(static_cast<int>(pick % static_cast<uint32_t>(c->Count())))->SetName(names[name]);
        } else {
          c->Delete(static_cast<int>(pick % static_cast<uint32_t>(c->Count())));
        }
      }
    }
    ASSERT_EQ(Layout(taken), Layout(deleted));
    // Seeds differ in how much goes: nothing, everything, or every second, third... item.
    const int n = taken.Count();
    std::vector<bool> chosen(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      chosen[static_cast<size_t>(i)] = seed == 1 ? false : seed == 2 ? true : (i * 7 + static_cast<int>(seed)) % (seed % 4 + 2) == 0;
    }
    std::map<const THashCollectionItem*, bool> pickOf;
    std::vector<const THashCollectionItem*> expectOut;
    for (int i = 0; i < n; ++i) {
      pickOf[taken.Item(i)] = chosen[static_cast<size_t>(i)];
      if (chosen[static_cast<size_t>(i)]) expectOut.push_back(taken.Item(i));
    }
    std::vector<std::unique_ptr<THashCollectionItem>> out;
    taken.TakeWhere([&](const THashCollectionItem& item) { return pickOf.at(&item); },
                    [&](std::unique_ptr<THashCollectionItem> item) { out.push_back(std::move(item)); });
    for (int i = n - 1; i >= 0; --i) {
      if (chosen[static_cast<size_t>(i)]) deleted.Delete(i);
    }
    EXPECT_EQ(Layout(taken), Layout(deleted)) << "seed " << seed;
    ASSERT_EQ(out.size(), expectOut.size());
    for (size_t k = 0; k < out.size(); ++k) {
      EXPECT_EQ(out[k].get(), expectOut[k]);
      EXPECT_EQ(out[k]->Collection(), nullptr);
      EXPECT_EQ(out[k]->BucketIndex(), -1);
      EXPECT_EQ(out[k]->CachedIndex(), -1);
      EXPECT_EQ(out[k]->NextInBucket(), nullptr);
      EXPECT_EQ(out[k]->PrevInBucket(), nullptr);
    }
    // What stays goes on working: renamed, deleted, joined by new items.
    if (taken.Count() > 0) {
      taken.Item(0)->SetName("renamed");
      deleted.Item(0)->SetName("renamed");
      taken.Delete(taken.Count() - 1);
      deleted.Delete(deleted.Count() - 1);
    }
    taken.AddNamed("ab");
    deleted.AddNamed("ab");
    EXPECT_EQ(Layout(taken), Layout(deleted)) << "seed " << seed;
    EXPECT_EQ(taken.IndexOf("AB"), deleted.IndexOf("AB"));
  }
}

}  // namespace
}  // namespace qubo
