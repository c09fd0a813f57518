// Large arrays of a model and of its builds. Filing writes tens of MiB of fresh memory,
// and on some virtual machines each 4 KiB page costs microseconds to fault in, as much as
// filing a triangle. So, on a 64-bit Linux host, large arrays ask the kernel for 2 MiB
// pages before they are first written (as Embree's allocator does); elsewhere these are
// plain allocations.
#ifndef COLLIDE3D_LARGE_ARRAYS_H
#define COLLIDE3D_LARGE_ARRAYS_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace collide3d {

// Asks for 2 MiB pages on the whole 2 MiB blocks inside [p, p + bytes); does nothing
// where the system has no such request or the range holds no whole block.
void advise_large_pages(void* p, size_t bytes);

// v.reserve(n), then the storage advised as above. Called on an empty v, as for every
// array of a model being filed, nothing has been written to the storage yet.
template <class T>
void reserve_large(std::vector<T>& v, size_t n) {
  v.reserve(n);
  advise_large_pages(v.data(), v.capacity() * sizeof(T));
}

// Storage for a build's work arrays and the model under construction, both given back
// when the model is filed. Blocks of a MiB or more get mappings of their own, aligned to
// and rounded up to whole 2 MiB pages, all advised: the rounding costs at most one large
// page an array, for the short time it lives. Throws std::bad_alloc.
void* allocate_scratch(size_t bytes);
void free_scratch(void* p, size_t bytes);

template <class T>
struct ScratchAllocator {
  using value_type = T;
  ScratchAllocator() = default;
  template <class U>
  ScratchAllocator(const ScratchAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_scratch(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { free_scratch(p, n * sizeof(T)); }
  friend bool operator==(const ScratchAllocator&, const ScratchAllocator&) { return true; }
  friend bool operator!=(const ScratchAllocator&, const ScratchAllocator&) { return false; }
};

template <class T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

}  // namespace collide3d

#endif
