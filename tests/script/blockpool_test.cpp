#include "script/blockpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "script/paramcollection.h"

namespace qubo {
namespace {

// A size no class of the player uses, so that these tests see their own store.
constexpr size_t kSize = 200;
using Pool = TBlockPool<kSize>;

TEST(BlockPool, BlocksAreDistinctAlignedAndTakenAgainOnceGiven) {
  std::vector<void*> blocks;
  std::set<uintptr_t> seen;
  for (int i = 0; i < 20000; ++i) {  // more than one chunk holds
    void* p = Pool::Take();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void*), 0u);
    std::memset(p, i & 0xFF, kSize);
    EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(p)).second);
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t*>(blocks[i])[kSize - 1], static_cast<uint8_t>(i & 0xFF));
  }
  for (void* p : blocks) Pool::Give(p);
  if (!blockpool::kOn) return;  // the global allocator answers as it likes
  // The last block given is the first taken again.
  void* again = Pool::Take();
  EXPECT_EQ(again, blocks.back());
  Pool::Give(again);
}

TEST(BlockPool, ThreadsThatEndHandTheirBlocksOn) {
  if (!blockpool::kOn) GTEST_SKIP() << "blocks come from the global allocator here";
  // Each short-lived thread takes blocks and gives some back; what it holds at its end goes to
  // the shared store, so a thread after it needs no chunk of its own.
  auto work = [] {
    std::vector<void*> blocks;
    for (int i = 0; i < 3000; ++i) blocks.push_back(Pool::Take());
    for (size_t i = 0; i < blocks.size(); i += 2) Pool::Give(blocks[i]);
    // The others are given back on another thread (this one's caller), as a loaded game's
    // variables are.
    return std::vector<void*>(blocks.begin() + 1, blocks.end());
  };
  std::vector<void*> kept;
  std::thread([&] { kept = work(); }).join();
  const size_t chunks = blockpool::ChunkCount(kSize);
  for (int round = 0; round < 50; ++round) {
    std::vector<void*> more;
    std::thread([&] { more = work(); }).join();
    for (size_t i = 0; i < more.size(); i += 2) Pool::Give(more[i]);
  }
  // Fifty threads, each holding 3000 blocks at a time: the stores of the first and of this
  // thread serve them all (a chunk per thread would make fifty).
  EXPECT_LE(blockpool::ChunkCount(kSize), chunks + 2);
  for (size_t i = 0; i < kept.size(); i += 2) Pool::Give(kept[i]);
}

TEST(BlockPool, VariablesAndValuesComeFromTheirPools) {
  // Made and destroyed on two threads, as a game load does: nothing is lost or freed twice
  // (the sanitizer build checks the same through the global allocator).
  std::vector<std::unique_ptr<TParamCollectionItem>> items;
  std::thread([&] {
    for (int i = 0; i < 5000; ++i) items.push_back(std::make_unique<TParamCollectionItem>(NewParam(PT_INT + i % 4)));
  }).join();
  for (size_t i = 0; i < items.size(); i += 3) items[i].reset();
  std::thread([&] { items.clear(); }).join();
  auto v = std::make_unique<TParamCollectionItem>(NewParam(PT_STR));
  v->Value().SetStr("still usable");
  EXPECT_EQ(v->Value().AsStr(), "still usable");
}

}  // namespace
}  // namespace qubo
