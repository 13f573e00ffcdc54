// The read state with 100 000 read pages (200 page names x 500 pairs):
// - IsRead of read and unread pages, beside std::unordered_set of (name, sub, page);
// - marking: SetPending + MarkPendingRead of 100 000 new pages into an empty list, beside
//   inserting the same triples into std::unordered_set.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "scene/readlist.h"

using namespace qubo;

namespace {

// Together 200 x 500 = 100 000 distinct read pages, one per name and pair index.
constexpr int kNames = 200, kPairs = 500;

struct Triple {
  std::string key;
  int32_t sub, page;
  bool operator==(const Triple&) const = default;
};
// Mixes the name's hash with sub and page packed into one 64-bit value (sub in the high 32 bits,
// page in the low), e.g. sub 3, page 1 gives (3 << 32) | 1, scaled by 31 before the XOR.
struct TripleHash {
  size_t operator()(const Triple& t) const {
    return std::hash<std::string>()(t.key) ^ (std::hash<uint64_t>()((uint64_t(uint32_t(t.sub)) << 32) | uint32_t(t.page)) * 31);
  }
};

std::vector<std::string> Names() {
  std::vector<std::string> names;
  char buf[32];
  for (int i = 0; i < kNames; ++i) {
    // Names run from scenario000.qsb to scenario199.qsb, well inside the 32-byte buffer.
    std::snprintf(buf, sizeof buf, "scenario%03d.qsb", i);
    names.push_back(buf);
  }
  return names;
}

// The queries: every read page once, interleaved with as many unread ones.
std::vector<Triple> Queries(const std::vector<std::string>& names) {
  std::vector<Triple> q;
  for (int p = 0; p < kPairs; ++p)
    for (int n = 0; n < kNames; ++n) {
      // Marked subs are multiples of 3 and p * 3 + 1 never is, so of the 200 000 queries exactly
      // 100 000 hit.
      q.push_back({names[n], p * 3, p % 7});
      q.push_back({names[n], p * 3 + 1, p % 7});
    }
  return q;
}

void BM_ReadList_IsRead(benchmark::State& state) {
  const auto names = Names();
  TQuboReadList list;
  for (int n = 0; n < kNames; ++n)
    for (int p = 0; p < kPairs; ++p) list.MarkRead(names[n], p * 3, p % 7);
  const auto queries = Queries(names);
  for (auto _ : state) {
    int hits = 0;
    // Summing the results and passing the sum to DoNotOptimize keeps the lookups from being
    // dropped.
    for (const Triple& t : queries) hits += list.IsRead(t.key, t.sub, t.page);
    benchmark::DoNotOptimize(hits);
  }
  // Counts each query as one item, 200 000 per iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
}
BENCHMARK(BM_ReadList_IsRead)->Unit(benchmark::kMillisecond);

void BM_UnorderedSet_IsRead(benchmark::State& state) {
  const auto names = Names();
  std::unordered_set<Triple, TripleHash> set;
  for (int n = 0; n < kNames; ++n)
    for (int p = 0; p < kPairs; ++p) set.insert({names[n], p * 3, p % 7});
  const auto queries = Queries(names);
  for (auto _ : state) {
    int hits = 0;
    for (const Triple& t : queries) hits += set.count(t) != 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
}
BENCHMARK(BM_UnorderedSet_IsRead)->Unit(benchmark::kMillisecond);

void BM_ReadList_MarkPendingRead(benchmark::State& state) {
  const auto names = Names();
  const std::string box = "mes";
  for (auto _ : state) {
    // Built inside the loop so every iteration marks into an empty list; its teardown is timed
    // too.
    TQuboReadList list;
    for (int p = 0; p < kPairs; ++p)
      for (int n = 0; n < kNames; ++n) {
        list.SetPending(box, names[n], p % 7, p * 3);
        // Each pending page is marked at once, so one page is pending at a time.
        list.MarkPendingRead(box);
      }
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kNames * kPairs);
}
BENCHMARK(BM_ReadList_MarkPendingRead)->Unit(benchmark::kMillisecond);

void BM_UnorderedSet_Insert(benchmark::State& state) {
  const auto names = Names();
  for (auto _ : state) {
    // Rebuilt per iteration like the list above, so both sides pay construction and teardown.
    std::unordered_set<Triple, TripleHash> set;
    for (int p = 0; p < kPairs; ++p)
      for (int n = 0; n < kNames; ++n) set.insert({names[n], p * 3, p % 7});
    benchmark::DoNotOptimize(set.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kNames * kPairs);
}
BENCHMARK(BM_UnorderedSet_Insert)->Unit(benchmark::kMillisecond);

}  // namespace
