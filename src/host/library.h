// The library's process-wide state, in one place: what a host builds up through the
// exports (the registry of models, the rotation sets and switch, the result buffer, the
// stored triangle pair) and the queries' working memory. It exists between load and
// unload; the loader's hooks, the Windows entry point and the tests all go through the
// same two functions.
#ifndef COLLIDE3D_LIBRARY_H
#define COLLIDE3D_LIBRARY_H

#include "queries/accel.h"
#include "store/model_store.h"
#include "queries/ray_query.h"
#include "queries/shape_queries.h"
#include "geometry/rotation.h"

#include <new>

namespace collide3d {

struct Library {
  // Created in this order at load (the registry with its model list and model under
  // construction, then the rotation sets), destroyed in reverse at unload.
  ModelRegistry registry;
  RotationState rotation;
  // The host's result buffer, read back with get_vector_buffer.
  double G_buffervector[3] = {0.0, 0.0, 0.0};
  // The stored triangle pair of SetTriangle1, SetTriangle2 and GMVarnock; each triangle is
  // the point (0, 0, 0) until the host stores one.
  double TRI1P1[3] = {0.0, 0.0, 0.0}, TRI1P2[3] = {0.0, 0.0, 0.0}, TRI1P3[3] = {0.0, 0.0, 0.0};
  double TRI2P1[3] = {0.0, 0.0, 0.0}, TRI2P2[3] = {0.0, 0.0, 0.0}, TRI2P3[3] = {0.0, 0.0, 0.0};
  AccelScratch scratch;
  RayScratch ray_scratch;
  // The contacts of the last shape query that writes them, read with get_contact_value.
  ContactList contacts;
  ShapeScratch shape_scratch;

  Library() { rotation.clear_rotations(); }
};

// Makes the state anew (dropping any there was), as a fresh load does.
void library_load();
// Drops the state, as unload does.
void library_unload();

// Where the state lives: raw static storage that library_load builds it in and
// library_unload tears it down from. Its address is fixed at link time, so an export
// reaches the state without a call; hidden, so that on ELF that address is not looked up
// through the global offset table either (Windows has no such indirection to avoid).
#if defined(__GNUC__) && !defined(_WIN32)
#define COLLIDE3D_HIDDEN __attribute__((visibility("hidden")))
#else
#define COLLIDE3D_HIDDEN
#endif
alignas(Library) extern COLLIDE3D_HIDDEN unsigned char library_storage[sizeof(Library)];
#undef COLLIDE3D_HIDDEN

// The state; valid only between library_load and library_unload.
inline Library& library() { return *std::launder(reinterpret_cast<Library*>(library_storage)); }

// Reads the state as G->registry, G->rotation, ... wherever a test that checks the
// boundary declares `const StateAccess G;`.
struct StateAccess {
  Library* operator->() const { return &library(); }
};

}  // namespace collide3d

#endif
