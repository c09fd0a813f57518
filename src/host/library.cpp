#include "host/library.h"

#include <new>

namespace collide3d {

alignas(Library) unsigned char library_storage[sizeof(Library)];

namespace {

// Whether library_storage holds the state: constant-initialised, so it reads false
// before any static constructor runs, whichever order they run in.
bool loaded = false;

}  // namespace

void library_load() {
  library_unload();
  ::new (static_cast<void*>(library_storage)) Library();
  loaded = true;
}

void library_unload() {
  if (!loaded) return;
  loaded = false;
  library().~Library();
}

}  // namespace collide3d
