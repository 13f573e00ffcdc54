#pragma once
// Memory for allocators of our own: chunks the kernel is asked to back with large pages, so
// that walking many small objects spread over them costs few page-table walks.

#include <cstddef>

namespace qubo::platform {

// The alignment of the chunks AllocateLargeChunk gives (one large page).
constexpr size_t kLargeChunkAlign = size_t{2} << 20;

// A chunk of bytes (a multiple of kLargeChunkAlign) aligned to kLargeChunkAlign, its pages
// asked for as large ones where the system has them (a plain chunk otherwise); freed with
// std::free. Raises std::bad_alloc when there is no memory.
void* AllocateLargeChunk(size_t bytes);

}  // namespace qubo::platform
