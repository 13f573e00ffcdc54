// The variable table's name index under many names coming and going: every lookup answers
// the oldest variable of the name, ASCII case ignored, as long as it lives.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "script/paramcollection.h"

namespace qubo {
namespace {

TEST(ParamNameIndex, ManyNamesAddedAndDeletedStayFound) {
  std::mt19937 rng(3);
  TParamCollection t;
  const int first = t.Count();
  std::map<std::string, std::vector<TParamCollectionItem*>> ref;  // lower-case name, oldest first
  // Names that share their hash's low bits, ASCII in either case and double-byte ones.
  auto nameOf = [](uint32_t k, bool upper) {
    std::string n = (k % 5 == 0) ? "\x83\x41v" : "v";
    n += std::to_string(k);
    if (upper) std::transform(n.begin(), n.end(), n.begin(), [](char c) { return c == 'v' ? 'V' : c; });
    return n;
  };
  for (int step = 0; step < 60000; ++step) {
    const uint32_t k = rng() % 3000;
    if (rng() % 3 != 0 || t.Count() == first) {
      TParamCollectionItem* v = t.AddNamed(PT_INT, nameOf(k, rng() % 2 == 0));
      ref[nameOf(k, false)].push_back(v);
    } else {
      // Mostly the newest (as a load's clearing goes), now and then any.
      const int i = rng() % 4 ? t.Count() - 1 : first + static_cast<int>(rng() % static_cast<uint32_t>(t.Count() - first));
      TParamCollectionItem* v = t.Var(i);
      std::string lower = v->Name();
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c == 'V' ? 'v' : c; });
      std::erase(ref[lower], v);
      if (ref[lower].empty()) ref.erase(lower);
      ASSERT_TRUE(t.Delete(v));
    }
    if (step % 997 == 0 || step == 59999) {
      for (uint32_t q = 0; q < 3000; ++q) {
        const auto it = ref.find(nameOf(q, false));
        TParamCollectionItem* want = it == ref.end() ? nullptr : it->second.front();
        ASSERT_EQ(t.FindVar(nameOf(q, q % 2 == 0)), want) << "step " << step << " name " << q;
      }
    }
  }
}

// Names that differ only in the case of their single-byte letters are one name, whatever
// their length and wherever double-byte characters sit among eight-byte runs; a trail byte that
// looks like a letter keeps its case.
TEST(ParamNameIndex, CaseIsFoldedOnlyOnSingleByteLetters) {
  struct Case {
    const char* declared;
    const char* looked;
    bool same;
  };
  const Case cases[] = {
      {"a", "A", true},
      {"abcdefg", "ABCDEFG", true},
      {"abcdefgh", "AbCdEfGh", true},
      {"abcdefghi", "ABCDEFGHI", true},
      {"longer_name_of_twenty", "LONGER_NAME_OF_TWENTY", true},
      {"@[`{az", "@[`{AZ", true},  // the characters next to the letters are not letters
      {"@[`{", "@{`[", false},
      {"abc\x83\x41" "defghijk", "ABC\x83\x41" "DEFGHIJK", true},
      {"abcdefg\x83\x41hij", "ABCDEFG\x83\x41HIJ", true},  // a double-byte character across eight
      {"\x83\x41", "\x83\x61", false},                        // trail bytes 'A' and 'a'
      {"abcdefg\x83\x41", "abcdefg\x83\x61", false},
      {"\xB1" "abc", "\xB1" "ABC", true},  // a single-byte kana, then letters
      {"name1", "name2", false},
      {"name", "name ", false},
  };
  for (const Case& c : cases) {
    TParamCollection t;
    TParamCollectionItem* v = t.AddNamed(PT_INT, c.declared);
    EXPECT_EQ(t.FindVar(c.looked), c.same ? v : nullptr) << c.declared << " / " << c.looked;
    if (c.same) {
      EXPECT_EQ(TParamNameIndex::Hash(c.declared), TParamNameIndex::Hash(c.looked)) << c.declared;
    }
  }
}

}  // namespace
}  // namespace qubo
