// The host boundary: every exported function, the value conventions (numbers passed as
// doubles and truncated where used), the result buffer and the process-wide state.
// Nothing below lets a C++ exception out: the only operations that allocate catch
// bad_alloc themselves and report 0.0.
#include <new>
#include <optional>

#include "collide3d.h"
#include "export_list.h"
#include "model_store.h"
#include "rotation.h"
#include "vector_math.h"

namespace collide3d {
namespace {

struct Library {
  // Declared in the order of creation at load (the model list and radii, then the
  // rotation sets, then the model under construction); destroyed in reverse at unload.
  ModelRegistry registry;
  RotationState rotation;
  double G_buffervector[3] = {0.0, 0.0, 0.0};

  Library() { rotation.clear_rotations(); }
};

std::optional<Library> G;

}  // namespace

// Load and unload, run by the loader when the library is attached to and detached from
// a process (static initialisation and destruction on every platform).
void library_load() { G.emplace(); }
void library_unload() { G.reset(); }

namespace {
struct LoadHooks {
  LoadHooks() { library_load(); }
  ~LoadHooks() { library_unload(); }
} load_hooks;
}  // namespace

}  // namespace collide3d

using collide3d::G;

extern "C" {

COLLIDE3D_API double COLLIDE3D_CDECL get_vector_buffer(double i) {
  // Only (-1, 3) truncates to a component; comparisons also turn NaN away.
  if (!(i > -1.0 && i < 3.0)) return 0.0;
  return G->G_buffervector[static_cast<int>(i)];
}

COLLIDE3D_API double COLLIDE3D_CDECL absolute_value(double x) { return collide3d::absolute_value(x); }

COLLIDE3D_API double COLLIDE3D_CDECL sphere_sphere_intersect(double x1, double y1, double z1, double r1,
                                                             double x2, double y2, double z2, double r2) {
  return collide3d::sphere_sphere_intersect(x1, y1, z1, r1, x2, y2, z2, r2);
}

COLLIDE3D_API double COLLIDE3D_STDCALL begin_define_model(void) { return G->registry.begin_define_model(); }

COLLIDE3D_API double COLLIDE3D_STDCALL begin_replace_model(double n) { return G->registry.begin_replace_model(n); }

COLLIDE3D_API double COLLIDE3D_STDCALL model_add_triangle(double x1, double y1, double z1, double x2, double y2,
                                                          double z2, double x3, double y3, double z3) {
  const double v[9] = {x1, y1, z1, x2, y2, z2, x3, y3, z3};
  return G->registry.add_values(v, 9);
}

COLLIDE3D_API double COLLIDE3D_STDCALL model_add_point(double x, double y, double z) {
  const double v[3] = {x, y, z};
  return G->registry.add_values(v, 3);
}

COLLIDE3D_API double COLLIDE3D_STDCALL end_define_model(void) { return G->registry.end_define_model(); }

COLLIDE3D_API double COLLIDE3D_STDCALL end_replace_model(void) { return G->registry.end_replace_model(); }

COLLIDE3D_API double COLLIDE3D_STDCALL get_model_number(void) { return G->registry.get_model_number(); }

COLLIDE3D_API double COLLIDE3D_STDCALL model_get_triangles(double n) { return G->registry.model_get_triangles(n); }

COLLIDE3D_API double COLLIDE3D_CDECL model_get_radius(double n) { return G->registry.model_get_radius(n); }

COLLIDE3D_API double COLLIDE3D_CDECL set_rotations(double x0, double y0, double z0, double x1, double y1,
                                                   double z1) {
  return G->rotation.set_rotations(x0, y0, z0, x1, y1, z1);
}

COLLIDE3D_API double COLLIDE3D_CDECL set_rotations_enable(double e) { return G->rotation.set_rotations_enable(e); }

COLLIDE3D_API double COLLIDE3D_CDECL get_rotations_enable(void) { return G->rotation.G_rotations_enabled; }

COLLIDE3D_API double COLLIDE3D_CDECL apply_rotation2(double* v, double k) {
  return collide3d::apply_rotation2(G->rotation, v, k);
}

COLLIDE3D_API double COLLIDE3D_CDECL rotate_my_point(double x, double y, double z, double k) {
  double* b = G->G_buffervector;
  b[0] = x;
  b[1] = y;
  b[2] = z;
  return collide3d::apply_rotation2(G->rotation, b, k);
}

COLLIDE3D_API double COLLIDE3D_CDECL apply_p_rotation(double x, double y, double z, double w, double s) {
  (void)w;  // accepted so that the selector stays the fifth argument; never read
  return collide3d::apply_p_rotation(G->rotation, x, y, z, s);
}

}  // extern "C"

// Every definition above must have exactly the type the export list gives it (and so the
// header), calling convention included.
#include <type_traits>
#define COLLIDE3D_CHECK_SIGNATURE(name, conv, result, params, contract)      \
  static_assert(std::is_same<decltype(&::name), result(COLLIDE3D_##conv*) params>::value, \
                #name " differs from the export list");
COLLIDE3D_EXPORTS(COLLIDE3D_CHECK_SIGNATURE)
#undef COLLIDE3D_CHECK_SIGNATURE
