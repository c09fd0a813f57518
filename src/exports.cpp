// The host boundary: every exported function, converting the host's doubles and
// forwarding to the core, whose state lives in library.h.
// Nothing below lets a C++ exception out: the only operations that allocate catch the
// standard library's exceptions (memory exhausted, a request beyond its size limit)
// themselves and report 0.0, or, for the queries, take a path that needs no memory.
#include "collide3d.h"
#include "export_list.h"
#include "accel.h"
#include "library.h"
#include "ray_query.h"
#include "queries.h"
#include "rotation.h"
#include "tri_tri.h"
#include "vector_math.h"

namespace collide3d {
namespace {

// The loader runs these at attach and detach (static initialisation and destruction on
// every platform).
struct LoadHooks {
  // The order of initialisation between translation units is not fixed, so library_load must not
  // lean on dynamically initialised objects of other source files, nor library_unload on such
  // objects still being alive.
  LoadHooks() { library_load(); }
  ~LoadHooks() { library_unload(); }
} load_hooks;

}  // namespace
}  // namespace collide3d

namespace {

// The exports that need state reach it through this one handle. The const covers the handle only:
// the functions below still write the triangles and the vector buffer through it.
const collide3d::StateAccess G;

void store3(double* out, double x, double y, double z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

}  // namespace

extern "C" {

// Whatever non-zero value the core uses for yes, the host sees exactly 1.
COLLIDE3D_API int32_t COLLIDE3D_STDCALL coplanar_tri_tri(const double* N, const double* V0, const double* V1,
                                                         const double* V2, const double* U0, const double* U1,
                                                         const double* U2) {
  return collide3d::coplanar_tri_tri(N, V0, V1, V2, U0, U1, U2) ? 1 : 0;
}

// The three output pointers go to the core as they came; only the hit flag is converted here, so
// what they hold after a miss is decided by the core.
COLLIDE3D_API int32_t COLLIDE3D_STDCALL tri_tri_intersect_with_isectline(const double* V0, const double* V1,
                                                                         const double* V2, const double* U0,
                                                                         const double* U1, const double* U2,
                                                                         int32_t* coplanar, double* isectpt1,
                                                                         double* isectpt2) {
  const bool hit = collide3d::tri_tri_intersect_with_isectline(V0, V1, V2, U0, U1, U2, coplanar, isectpt1, isectpt2);
  return hit ? 1 : 0;
}

// Stores only; the test itself is GMVarnock. The triangle stays in the shared state, so a host can
// set this one once and call SetTriangle2 and GMVarnock repeatedly against it. The 0.0 returned
// carries no status.
COLLIDE3D_API double COLLIDE3D_STDCALL SetTriangle1(double x1, double y1, double z1, double x2, double y2,
                                                    double z2, double x3, double y3, double z3) {
  store3(G->TRI1P1, x1, y1, z1);
  store3(G->TRI1P2, x2, y2, z2);
  store3(G->TRI1P3, x3, y3, z3);
  return 0.0;
}

COLLIDE3D_API double COLLIDE3D_STDCALL SetTriangle2(double x1, double y1, double z1, double x2, double y2,
                                                    double z2, double x3, double y3, double z3) {
  store3(G->TRI2P1, x1, y1, z1);
  store3(G->TRI2P2, x2, y2, z2);
  store3(G->TRI2P3, x3, y3, z3);
  return 0.0;
}

// Takes no arguments: it tests whatever the two setters stored last, so both must have been called
// first, and no unrelated setter call may come between them and this one.
COLLIDE3D_API double COLLIDE3D_STDCALL GMVarnock(void) {
  const bool hit = collide3d::tri_tri_intersect(G->TRI1P1, G->TRI1P2, G->TRI1P3, G->TRI2P1, G->TRI2P2, G->TRI2P3);
  return hit ? 1.0 : 0.0;
}

COLLIDE3D_API double COLLIDE3D_CDECL get_vector_buffer(double i) {
  // Only (-1, 3) truncates to a component; comparisons also turn NaN away.
  if (!(i > -1.0 && i < 3.0)) return 0.0;
  // The cast drops the fraction towards zero, so 2.9 reads component 2 and -0.5 reads component 0.
  // The range check has to come first, because converting NaN or a double too large for int is
  // undefined behaviour.
  return G->G_buffervector[static_cast<int>(i)];
}

COLLIDE3D_API double COLLIDE3D_CDECL absolute_value(double x) { return collide3d::absolute_value(x); }

COLLIDE3D_API double COLLIDE3D_CDECL sphere_sphere_intersect(double x1, double y1, double z1, double r1,
                                                             double x2, double y2, double z2, double r2) {
  return collide3d::sphere_sphere_intersect(x1, y1, z1, r1, x2, y2, z2, r2);
}

// Defining a model takes several calls: begin, then the add functions, then end. No order is
// enforced at this level; the registry's return value goes back to the host unchanged. Model
// numbers also stay doubles here, as the registry looks them up in that form.
COLLIDE3D_API double COLLIDE3D_STDCALL begin_define_model(void) { return G->registry.begin_define_model(); }

COLLIDE3D_API double COLLIDE3D_STDCALL begin_replace_model(double n) { return G->registry.begin_replace_model(n); }

COLLIDE3D_API double COLLIDE3D_STDCALL model_add_triangle(double x1, double y1, double z1, double x2, double y2,
                                                          double z2, double x3, double y3, double z3) {
  const double v[9] = {x1, y1, z1, x2, y2, z2, x3, y3, z3};
  return G->registry.add_values(v, 9);
}

// Three of these calls with a triangle's corners in order hand add_values the same nine doubles as
// one model_add_triangle call. The queries read nine values per triangle, so points have to come
// in threes to form whole ones.
COLLIDE3D_API double COLLIDE3D_STDCALL model_add_point(double x, double y, double z) {
  const double v[3] = {x, y, z};
  return G->registry.add_values(v, 3);
}

COLLIDE3D_API double COLLIDE3D_STDCALL end_define_model(void) { return G->registry.end_define_model(); }

COLLIDE3D_API double COLLIDE3D_STDCALL end_replace_model(void) { return G->registry.end_replace_model(); }

COLLIDE3D_API double COLLIDE3D_STDCALL get_model_number(void) { return G->registry.get_model_number(); }

COLLIDE3D_API double COLLIDE3D_STDCALL model_get_triangles(double n) { return G->registry.model_get_triangles(n); }

COLLIDE3D_API double COLLIDE3D_CDECL model_get_radius(double n) { return G->registry.model_get_radius(n); }

// plan_rotation, which the accelerated model query uses, takes the stored angles as degrees, so a
// stored 90.0 is a quarter turn; rotate_by_radians feeds the same stored values straight to cos
// and sin.
COLLIDE3D_API double COLLIDE3D_CDECL set_rotations(double x0, double y0, double z0, double x1, double y1,
                                                   double z1) {
  return G->rotation.set_rotations(x0, y0, z0, x1, y1, z1);
}

COLLIDE3D_API double COLLIDE3D_CDECL set_rotations_enable(double e) { return G->rotation.set_rotations_enable(e); }

// The accelerated model query compares this value with exactly 1.0, so any other number, even
// another non-zero one, leaves the models unturned there.
COLLIDE3D_API double COLLIDE3D_CDECL get_rotations_enable(void) { return G->rotation.G_rotations_enabled; }

COLLIDE3D_API double COLLIDE3D_CDECL apply_rotation2(double* v, double k) {
  return collide3d::apply_rotation2(G->rotation, v, k);
}

// Works on the shared buffer instead of host memory, so the host fetches the coordinates
// afterwards with get_vector_buffer(0) to get_vector_buffer(2). It must do so before another call
// that writes the buffer.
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

// The first model is turned by the first three stored angles and the second by the next three. The
// accelerated query calls clear_rotations before giving its own answer, so angles belong to one
// query and are set again ahead of the next.
COLLIDE3D_API double COLLIDE3D_STDCALL model_check_collision(double a, double xa, double ya, double za, double b,
                                                             double xb, double yb, double zb) {
  const double pa[3] = {xa, ya, za};
  const double pb[3] = {xb, yb, zb};
#ifdef COLLIDE3D_PLAIN_QUERIES
  return collide3d::model_check_collision(G->registry, G->rotation, G->scratch.plain, a, pa, b, pb);
#else
  // The whole scratch is passed because placed nodes and triangles are cached in it under a
  // per-query stamp. Two queries running at once on this state would overwrite each other's
  // entries, so calls must be made one at a time.
  return collide3d::accel_model_check_collision(G->registry, G->rotation, G->scratch, a, pa, b, pb);
#endif
}

COLLIDE3D_API double COLLIDE3D_STDCALL model_check_ray_collision(double n, double px, double py, double pz,
                                                                 double ox, double oy, double oz, double dx,
                                                                 double dy, double dz) {
  const double p[3] = {px, py, pz};
  const double o[3] = {ox, oy, oz};
  const double d[3] = {dx, dy, dz};
#ifdef COLLIDE3D_PLAIN_QUERIES
  return collide3d::model_check_ray_collision(G->registry, G->rotation, n, p, o, d, G->G_buffervector);
#else
  // The ray query has its own scratch, so it leaves the stamps and placements of the pair query
  // alone.
  return collide3d::tree_model_check_ray_collision(G->registry, G->rotation, G->ray_scratch, n, p, o, d,
                                                   G->G_buffervector);
#endif
}

// The vectors are copied into locals, so components read earlier through get_vector_buffer can be
// passed straight back in, although the core is handed that same buffer.
COLLIDE3D_API double COLLIDE3D_CDECL ray_bounce_triangle(double vx, double vy, double vz, double nx, double ny,
                                                         double nz) {
  const double v[3] = {vx, vy, vz};
  const double n[3] = {nx, ny, nz};
  return collide3d::ray_bounce_triangle(v, n, G->G_buffervector);
}

}  // extern "C"

// Every definition above must have exactly the type the export list gives it (and so the
// header), calling convention included.
#include <type_traits>
// The leading :: picks the exported function, not the one of the same name inside collide3d, such
// as model_check_collision. Pointer types are compared, so changing one parameter from double to
// int32_t stops the build. The contract argument is not used in this expansion.
#define COLLIDE3D_CHECK_SIGNATURE(name, conv, result, params, contract)      \
  static_assert(std::is_same<decltype(&::name), result(COLLIDE3D_##conv*) params>::value, \
                #name " differs from the export list");
// Expands to one assertion per list entry, so a new export is checked only once it has been added
// to the list.
COLLIDE3D_EXPORTS(COLLIDE3D_CHECK_SIGNATURE)
#undef COLLIDE3D_CHECK_SIGNATURE
