#include "script/blockpool.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/largepages.h"

namespace qubo::blockpool {
namespace {

constexpr size_t kChunk = platform::kLargeChunkAlign;

// What the threads that ended left, for one block size.
struct Store {
  std::vector<std::pair<Node*, size_t>> lists;  // free lists and their lengths, each handed out whole
  std::vector<std::pair<char*, char*>> rests;   // unused ends of chunks
  std::vector<void*> chunks;                    // every chunk made, kept to the end
};

// The stores live as long as the process: threads may end, and give their blocks back, while
// static objects are already being destroyed.
std::mutex& StoreLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

Store& StoreOf(size_t size) {
  static auto* stores = new std::map<size_t, Store>;
  return (*stores)[size];
}

}  // namespace

void Restock(Stock& stock, size_t size) {
  std::lock_guard<std::mutex> hold(StoreLock());
  Store& store = StoreOf(size);
  if (!store.lists.empty()) {
    stock.free = store.lists.back().first;
    stock.count = store.lists.back().second;
    store.lists.pop_back();
    return;
  }
  if (!store.rests.empty()) {
    stock.next = store.rests.back().first;
    stock.end = store.rests.back().second;
    store.rests.pop_back();
    return;
  }
  store.chunks.reserve(store.chunks.size() + 1);
  char* chunk = static_cast<char*>(platform::AllocateLargeChunk(kChunk));
  store.chunks.push_back(chunk);
  stock.next = chunk;
  stock.end = chunk + kChunk / size * size;
}

void Return(Stock& stock, size_t size) noexcept {
  if (stock.free == nullptr && stock.next == stock.end) return;
  try {
    std::lock_guard<std::mutex> hold(StoreLock());
    Store& store = StoreOf(size);
    if (stock.free != nullptr) store.lists.emplace_back(stock.free, stock.count);
    if (stock.next != stock.end) store.rests.emplace_back(stock.next, stock.end);
  } catch (...) {
    // No room to note them: the blocks stay unused.
  }
  stock = Stock{};
}

void Spill(Stock& stock, size_t size) noexcept {
  try {
    std::lock_guard<std::mutex> hold(StoreLock());
    StoreOf(size).lists.emplace_back(stock.free, stock.count);
  } catch (...) {
    // No room to note them: the thread keeps them.
    return;
  }
  stock.free = nullptr;
  stock.count = 0;
}

size_t ChunkCount(size_t size) {
  std::lock_guard<std::mutex> hold(StoreLock());
  return StoreOf(size).chunks.size();
}

}  // namespace qubo::blockpool
