/*
 * Serves big arrays from 2 MiB-aligned mappings or the ordinary heap by size alone, so allocation
 * and release must see the same byte count.
 */
#include "support/large_arrays.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace collide3d {

#if defined(__linux__) && defined(MADV_HUGEPAGE) && UINTPTR_MAX > 0xFFFFFFFFu
namespace {

constexpr uintptr_t BLOCK = uintptr_t(2) << 20;
// Work arrays below this size take the ordinary heap: they would not fill a block.
constexpr size_t MAPPED_SCRATCH = size_t(1) << 20;

uintptr_t round_up(uintptr_t a) { return (a + BLOCK - 1) & ~(BLOCK - 1); }

}  // namespace

void advise_large_pages(void* p, size_t bytes) {
  // Start rounds up and end rounds down, so neighbouring memory is left alone: 4 MiB starting at 1
  // MiB advises only 2 to 4 MiB.
  const uintptr_t begin = round_up(reinterpret_cast<uintptr_t>(p));
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(BLOCK - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* allocate_scratch(size_t bytes) {
  if (bytes < MAPPED_SCRATCH) return ::operator new(bytes);
  // Keeps both the rounding and the extra block below from wrapping around.
  if (bytes > SIZE_MAX - 2 * BLOCK) throw std::bad_alloc();
  // A block more than asked for, then the unaligned ends given back.
  const size_t size = round_up(bytes);
  void* const map = mmap(nullptr, size + BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t at = reinterpret_cast<uintptr_t>(map), aligned = round_up(at);
  // For 3 MiB mapped at 3 MiB, size is 4 and the mapping spans 3 to 9; trimming 1 MiB at each end
  // leaves 4 to 8.
  if (aligned > at) munmap(map, aligned - at);
  if (at + BLOCK > aligned) munmap(reinterpret_cast<void*>(aligned + size), at + BLOCK - aligned);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void free_scratch(void* p, size_t bytes) {
  if (bytes < MAPPED_SCRATCH) {
    ::operator delete(p);
  } else {
    // Repeats the rounding of the allocation, so the whole trimmed mapping goes.
    munmap(p, round_up(bytes));
  }
}
#else
void advise_large_pages(void*, size_t) {}

void* allocate_scratch(size_t bytes) { return ::operator new(bytes); }

void free_scratch(void* p, size_t) { ::operator delete(p); }
#endif

}  // namespace collide3d
