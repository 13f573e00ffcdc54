#pragma once
// Blocks of one size for the objects a game makes by the hundred thousand: its variables and
// their values. Each thread hands blocks out from a free list of its own, else from the rest of
// a 2 MiB chunk asked for large pages, so objects made together lie together and are reached
// with few page-table walks. A freed block goes on the freeing thread's list; a thread's blocks
// go to a store shared by all as the thread ends, and are handed out from there again. Chunks
// are kept for the life of the process.
//
// Under AddressSanitizer the blocks come from the global allocator instead, so that the
// sanitizer still watches every object made here.

#include <cstddef>
#include <new>

namespace qubo {

#if defined(__SANITIZE_ADDRESS__)
#define QUBO_BLOCK_POOL_ON 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUBO_BLOCK_POOL_ON 0
#endif
#endif
#ifndef QUBO_BLOCK_POOL_ON
#define QUBO_BLOCK_POOL_ON 1
#endif

namespace blockpool {

constexpr bool kOn = QUBO_BLOCK_POOL_ON != 0;

struct Node {
  Node* next;
};

// The blocks one thread may hand out: its free list, then the rest of a chunk [next, end).
struct Stock {
  Node* free = nullptr;
  size_t count = 0;  // on the free list
  char* next = nullptr;
  char* end = nullptr;
};

// A free list this long goes to the shared store, so blocks freed on one thread serve the
// others (a game's variables may be made on one thread and freed on another).
constexpr size_t kSpill = 4096;

// Fills a stock found empty, for blocks of size bytes: from the shared store, else from a new
// chunk. Raises std::bad_alloc when there is no memory.
void Restock(Stock& stock, size_t size);
// Hands a stock to the shared store of its size (a thread ending).
void Return(Stock& stock, size_t size) noexcept;
// Hands a stock's free list to the shared store.
void Spill(Stock& stock, size_t size) noexcept;
// How many chunks have been made for blocks of size bytes.
size_t ChunkCount(size_t size);

}  // namespace blockpool

template <size_t Size>
class TBlockPool {
  // Blocks lie at multiples of Size from a chunk's large-page start.
  static_assert(Size >= sizeof(blockpool::Node) && Size % alignof(void*) == 0);

 public:
  static void* Take() {
    if constexpr (!blockpool::kOn) {
      return ::operator new(Size);
    } else {
      blockpool::Stock& s = local_.stock;
      if (s.free == nullptr && s.next == s.end) blockpool::Restock(s, Size);
      if (s.free != nullptr) {
        blockpool::Node* n = s.free;
        s.free = n->next;
        --s.count;
        return n;
      }
      void* p = s.next;
      s.next += Size;
      return p;
    }
  }
  static void Give(void* p) noexcept {
    if constexpr (!blockpool::kOn) {
      ::operator delete(p);
    } else {
      blockpool::Stock& s = local_.stock;
      s.free = new (p) blockpool::Node{s.free};
      if (++s.count >= blockpool::kSpill) blockpool::Spill(s, Size);
    }
  }

 private:
  struct Local {
    blockpool::Stock stock;
    ~Local() { blockpool::Return(stock, Size); }
  };
  static thread_local Local local_;
};

template <size_t Size>
thread_local typename TBlockPool<Size>::Local TBlockPool<Size>::local_;

// A base that makes objects of class T come from the block pool of their size; objects of a
// derived class of another size come from the global allocator.
template <class T>
struct TBlockPooled {
  static void* operator new(size_t n) { return n == sizeof(T) ? TBlockPool<sizeof(T)>::Take() : ::operator new(n); }
  static void operator delete(void* p, size_t n) noexcept {
    if (n == sizeof(T)) {
      TBlockPool<sizeof(T)>::Give(p);
    } else {
      ::operator delete(p);
    }
  }
};

}  // namespace qubo
