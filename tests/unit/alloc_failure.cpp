// Replaces the global allocation functions of the unit test binary; the shipped library is
// linked without this file and keeps the runtime's own. Every plain, array, sized and
// nothrow form is replaced, all on malloc and free, so that no block taken here is ever
// given back to a delete of the runtime's (or a sanitizer's) own.
#include "alloc_failure.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

long g_allowed = -1;  // -1: off
long g_attempts = 0;

void* allocate(std::size_t size) {
  if (g_allowed >= 0) {
    ++g_attempts;
    if (g_allowed == 0) throw std::bad_alloc();
    --g_allowed;
  }
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* allocate_nothrow(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace alloc_failure {

void arm(long allowed) {
  g_attempts = 0;
  g_allowed = allowed < 0 ? 0 : allowed;
}

void disarm() { g_allowed = -1; }

long attempts() { return g_attempts; }

}  // namespace alloc_failure

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
