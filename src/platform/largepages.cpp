#include "platform/largepages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace qubo::platform {

void* AllocateLargeChunk(size_t bytes) {
  if (bytes == 0 || bytes % kLargeChunkAlign != 0) throw std::bad_alloc();
  void* chunk = std::aligned_alloc(kLargeChunkAlign, bytes);
  if (chunk == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only advice: where large pages are off or short, the chunk is an ordinary one.
  ::madvise(chunk, bytes, MADV_HUGEPAGE);
#endif
  return chunk;
}

}  // namespace qubo::platform
