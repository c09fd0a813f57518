// The host boundary: every exported function, converting the host's doubles (numbers to
// indices by host_numbers.h, yes or no to 1.0 or 0.0) and forwarding to the core, whose
// state lives in library.h.
// Nothing below lets a C++ exception out: the only operations that allocate catch the
// standard library's exceptions (memory exhausted, a request beyond its size limit)
// themselves and report 0.0, or, for the queries, take a path that needs no memory.
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "collide3d.h"
#include "collide3d_version.h"
#include "host/export_list.h"
#include "queries/accel.h"
#include "queries/contacts.h"
#include "queries/inside.h"
#include "host/host_numbers.h"
#include "host/library.h"
#include "queries/shape_tree_finder.h"
#include "queries/ray_query.h"
#include "queries/queries.h"
#include "queries/shape_queries.h"
#include "geometry/rotation.h"
#include "geometry/tri_tri.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

// The loader runs these at attach and detach (static initialisation and destruction on
// every platform).
struct LoadHooks {
  // Runs when the namespace-scope object load_hooks is constructed, before the host can call an
  // export. C++ does not fix the order of construction between source files, so library_load
  // cannot count on globals of other files being ready.
  LoadHooks() { library_load(); }
  // Runs when static objects are destroyed, in the reverse order of their construction.
  ~LoadHooks() { library_unload(); }
} load_hooks;

}  // namespace
}  // namespace collide3d

namespace {

using collide3d::host_answer;
using collide3d::Library;
using collide3d::library;
using collide3d::model_index;

// Takes the coordinates by value, so out may be the very place they were read from. out needs room
// for three doubles.
void store3(double* out, double x, double y, double z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// The model a query names, or false with both rotation sets cleared: every way out of a
// query clears them, a refused number's included.
bool query_model(Library& L, double n, size_t* k) {
  // On success the sets are left as they are, because the core query called next still has to read
  // them from L.rotation. Only the refused path clears them here.
  if (model_index(n, L.registry.count(), k)) return true;
  L.rotation.clear_rotations();
  return false;
}

// The finder of candidate triangles for the shape queries: null looks at every whole
// triangle of the model (the plain loops). A finder that walks the model's hierarchy
// plugs in here and nowhere else.
#ifdef COLLIDE3D_PLAIN_QUERIES
constexpr collide3d::CandidateFinder SHAPE_FINDER = nullptr;
// Defined under the same condition as SHAPE_FINDER, so a target never pairs a plain search with a
// tree search.
constexpr collide3d::NearFinder NEAR_FINDER = nullptr;
#else
// The macro tested here also picks the branch in the collision, ray, contact and inside exports,
// so a build uses either the plain loops or the hierarchy throughout.
constexpr collide3d::CandidateFinder SHAPE_FINDER = collide3d::tree_candidates;
constexpr collide3d::NearFinder NEAR_FINDER = collide3d::tree_nearest;
#endif

// The model of a shape query, or false when the number is refused. Either way the rotation
// sets are cleared before the query runs (the target keeps its own copy of set 0), so that
// every way out leaves them cleared; a refused number also empties the contact list.
bool shape_target(Library& L, double n, double px, double py, double pz, collide3d::ShapeTarget* out) {
  // Left without a value on purpose: it is read only after model_index has accepted n.
  size_t k;
  if (!model_index(n, L.registry.count(), &k)) {
    L.rotation.clear_rotations();
    L.contacts.clear();
    return false;
  }
  // Borrows the model from the registry, so the target is good only while that model stays in
  // place. The exports build the target on their stack and drop it before returning, with no
  // registry change in between.
  out->model = &L.registry.model(k);
  // Has to come before the clear_rotations call below. With the two swapped, the target would copy
  // cleared sets and the model would be tested without its rotation.
  out->rot = L.rotation;
  out->p[0] = px;
  out->p[1] = py;
  out->p[2] = pz;
  out->finder = SHAPE_FINDER;
  out->near = NEAR_FINDER;
  // Points at working memory held by the Library, which all shape queries share and reuse from
  // call to call. Only one target can be worked on at a time.
  out->scratch = &L.shape_scratch;
  L.rotation.clear_rotations();
  return true;
}

// The centre is stored as both ends, so code that looks at a and b, such as the finiteness test in
// check_answer, needs no separate case for a ball.
collide3d::Shape sphere(double cx, double cy, double cz, double r) {
  return collide3d::Shape{{cx, cy, cz}, {cx, cy, cz}, r, false};
}

// The last member alone tells a capsule from a ball when its ends coincide: capsule(1,2,3, 1,2,3,
// r) and sphere(1,2,3, r) hold the same points and radius and differ only in that flag.
collide3d::Shape capsule(double ax, double ay, double az, double bx, double by, double bz, double r) {
  return collide3d::Shape{{ax, ay, az}, {bx, by, bz}, r, true};
}

// A check that answers no on bad input also empties the contact list, as every shape query
// does on bad input; an answered check leaves the list as it is.
double check_answer(Library& L, const collide3d::ShapeTarget& t, const collide3d::Shape& s) {
  // Ten numbers are tested: the model's position, both ends and the radius. One NaN or infinity
  // among them makes the input bad.
  const bool valid = std::isfinite(t.p[0]) && std::isfinite(t.p[1]) && std::isfinite(t.p[2]) &&
                     std::isfinite(s.a[0]) && std::isfinite(s.a[1]) && std::isfinite(s.a[2]) &&
                     std::isfinite(s.b[0]) && std::isfinite(s.b[1]) && std::isfinite(s.b[2]) && std::isfinite(s.r);
  // shape_touches is given no contact list, so the emptying has to happen here.
  if (!valid) L.contacts.clear();
  return host_answer(collide3d::shape_touches(t, s));
}

}  // namespace

extern "C" {

// The collide3d:: prefix in the body is needed: the exported function has the same name and
// parameters, and without the prefix it would call itself. The same holds for the other exports
// that share a name with a core function.
COLLIDE3D_API int32_t COLLIDE3D_STDCALL coplanar_tri_tri(const double* N, const double* V0, const double* V1,
                                                         const double* V2, const double* U0, const double* U1,
                                                         const double* U2) {
  return collide3d::coplanar_tri_tri(N, V0, V1, V2, U0, U1, U2) ? 1 : 0;
}

// The flag and the two points are written straight into the caller's memory, and not on every
// path. A caller reads the points only when the result is 1 and *coplanar is 0; an overlap within
// one plane gives 1 with *coplanar 1 and leaves both points as they were. After a rejection by
// either plane, even the flag keeps its earlier value.
COLLIDE3D_API int32_t COLLIDE3D_STDCALL tri_tri_intersect_with_isectline(const double* V0, const double* V1,
                                                                         const double* V2, const double* U0,
                                                                         const double* U1, const double* U2,
                                                                         int32_t* coplanar, double* isectpt1,
                                                                         double* isectpt2) {
  const bool hit = collide3d::tri_tri_intersect_with_isectline(V0, V1, V2, U0, U1, U2, coplanar, isectpt1, isectpt2);
  return hit ? 1 : 0;
}

// The triangle stays stored until the next call of this function, so one triangle can be tested
// against many by changing only the other.
COLLIDE3D_API double COLLIDE3D_STDCALL SetTriangle1(double x1, double y1, double z1, double x2, double y2,
                                                    double z2, double x3, double y3, double z3) {
  Library& L = library();
  store3(L.TRI1P1, x1, y1, z1);
  store3(L.TRI1P2, x2, y2, z2);
  store3(L.TRI1P3, x3, y3, z3);
  // Here 0.0 is no sign of failure: storing cannot fail, and this is the sole result.
  return 0.0;
}

// Fills the second half of the pair that GMVarnock reads. The two setters are independent and may
// be called in either order.
COLLIDE3D_API double COLLIDE3D_STDCALL SetTriangle2(double x1, double y1, double z1, double x2, double y2,
                                                    double z2, double x3, double y3, double z3) {
  Library& L = library();
  store3(L.TRI2P1, x1, y1, z1);
  store3(L.TRI2P2, x2, y2, z2);
  store3(L.TRI2P3, x3, y3, z3);
  return 0.0;
}

// Only reads the stored pair, so repeated calls give the same answer. It uses the form with
// division, while the model query uses the division-free one; for triangles that barely touch,
// rounding can make the two disagree.
COLLIDE3D_API double COLLIDE3D_STDCALL GMVarnock(void) {
  Library& L = library();
  return host_answer(collide3d::tri_tri_intersect(L.TRI1P1, L.TRI1P2, L.TRI1P3, L.TRI2P1, L.TRI2P2,
                                                  L.TRI2P3));
}

// The buffer is a single one, overwritten by rotate_my_point, the bounce, and the ray, nearest
// point, push, cast, slide and contact queries. A result has to be read before the next of these
// calls. Since 0.0 is also a valid component, it does not prove that the index was bad.
COLLIDE3D_API double COLLIDE3D_CDECL get_vector_buffer(double i) {
  int k;
  if (!collide3d::buffer_component(i, &k)) return 0.0;
  return library().G_buffervector[k];
}

COLLIDE3D_API double COLLIDE3D_CDECL absolute_value(double x) { return collide3d::absolute_value(x); }

// The answer is 1.0 for spheres that do not overlap. With radii 1 and 1 the sum is 2: centres 3
// apart give 1.0, exactly 2 apart still 1.0, and 1 apart 0.0.
COLLIDE3D_API double COLLIDE3D_CDECL sphere_sphere_intersect(double x1, double y1, double z1, double r1,
                                                             double x2, double y2, double z2, double r2) {
  return host_answer(collide3d::sphere_sphere_intersect(x1, y1, z1, r1, x2, y2, z2, r2));
}

// Models are numbered from 0, so the count is also the next free number: 0.0 when none is filed,
// 3.0 after three. The number becomes usable only once end_define_model has filed the model.
COLLIDE3D_API double COLLIDE3D_STDCALL begin_define_model(void) {
  Library& L = library();
  L.registry.begin_define();
  return static_cast<double>(L.registry.count());
}

COLLIDE3D_API double COLLIDE3D_STDCALL begin_replace_model(double n) {
  Library& L = library();
  size_t k;
  if (!model_index(n, L.registry.count(), &k)) {
    // A refused number also ends a replacement opened earlier. Otherwise, after
    // begin_replace_model(1) and a failed second call, end_replace_model would still overwrite
    // model 1.
    L.registry.close_replacement();
    return -1.0;
  }
  L.registry.begin_replace(k);
  // Gives back the host's own number rather than k, so the host can compare it directly with what
  // it passed.
  return n;
}

// The nine values go to the registry in one call, so running out of memory cannot leave one or two
// vertices of a triangle behind.
COLLIDE3D_API double COLLIDE3D_STDCALL model_add_triangle(double x1, double y1, double z1, double x2, double y2,
                                                          double z2, double x3, double y3, double z3) {
  const double v[9] = {x1, y1, z1, x2, y2, z2, x3, y3, z3};
  return host_answer(library().registry.add_values(v, 9));
}

// Three calls make one triangle, since triangles are simply cut from the value list nine at a
// time. Five points are 15 values, and 15 / 9 gives one whole triangle with two points left over.
// A triangle added after a single point is shifted as well: the point and the triangle's first two
// vertices form the first triangle.
COLLIDE3D_API double COLLIDE3D_STDCALL model_add_point(double x, double y, double z) {
  const double v[3] = {x, y, z};
  return host_answer(library().registry.add_values(v, 3));
}

// A count of 0 adds nothing and is accepted whatever the address, null included; any
// other refusal (a bad count, a null address, a bad index, memory) adds nothing at all.
COLLIDE3D_API double COLLIDE3D_CDECL model_add_triangles(const double* values, double count) {
  // Counts triangles, not doubles: for 10 triangles, 90 doubles are read from values.
  size_t n;
  if (!collide3d::item_count(count, 9 * sizeof(double), &n)) return 0.0;
  if (n == 0) return 1.0;
  // Has to follow the test for 0, or an empty call with a null address would be refused.
  if (!values) return 0.0;
  return host_answer(library().registry.add_values(values, 9 * n));
}

// The indices are resolved while adding, so the model keeps only plain coordinates. A cube given
// as 8 vertices and 12 triangles arrives as 24 doubles and 36 indices and is stored as 12 * 9 =
// 108 doubles. The caller's arrays are not needed for later queries.
COLLIDE3D_API double COLLIDE3D_CDECL model_add_indexed_triangles(const double* vertices, double nv,
                                                                 const int32_t* indices, double nt) {
  size_t vertex_count, triangle_count;
  // A triangle becomes nine doubles in the model, more than its three indices take.
  if (!collide3d::item_count(nv, 3 * sizeof(double), &vertex_count) ||
      !collide3d::item_count(nt, 9 * sizeof(double), &triangle_count)) {
    return 0.0;
  }
  // Both counts have been checked by now, so a bad nv is refused even when there is no triangle to
  // add.
  if (triangle_count == 0) return 1.0;
  // A null vertices pointer is let through when nv is 0, because nothing can be read from it:
  // every index is then out of range, and the registry refuses the call as it does for any bad
  // index.
  if (!indices || (vertex_count != 0 && !vertices)) return 0.0;
  return host_answer(library().registry.add_indexed_triangles(vertices, vertex_count, indices, triangle_count));
}

// Version 1.2.3 would read 10203, so later versions compare as larger numbers while minor and
// patch stay below 100.
COLLIDE3D_API double COLLIDE3D_CDECL get_library_version(void) { return COLLIDE3D_VERSION_NUMBER; }

// The model gets the number that begin_define_model returned, provided no other model was filed in
// between.
COLLIDE3D_API double COLLIDE3D_STDCALL end_define_model(void) {
  return host_answer(library().registry.end_define());
}

// The model keeps its old number, so numbers the host already holds stay valid.
COLLIDE3D_API double COLLIDE3D_STDCALL end_replace_model(void) {
  return host_answer(library().registry.end_replace());
}

// Valid model numbers run from 0 to one less than this result.
COLLIDE3D_API double COLLIDE3D_STDCALL get_model_number(void) {
  return static_cast<double>(library().registry.count());
}

COLLIDE3D_API double COLLIDE3D_STDCALL model_get_triangles(double n) {
  Library& L = library();
  size_t k;
  // A model without a whole triangle also gives 0.0, so the result alone does not show that the
  // number was bad.
  if (!model_index(n, L.registry.count(), &k)) return 0.0;
  return static_cast<double>(L.registry.model(k).triangles());
}

COLLIDE3D_API double COLLIDE3D_CDECL model_get_radius(double n) {
  Library& L = library();
  size_t k;
  if (!model_index(n, L.registry.count(), &k)) return 0.0;
  // Computed afresh from the values, the same rule as the radius kept at filing.
  const std::vector<double>& v = L.registry.model(k).values;
  // Gets every stored value, including points that never completed a triangle, which
  // model_get_triangles does not count. The time taken grows with the size of the model.
  return collide3d::bounding_radius(v.data(), v.size());
}

// The sets last for one model query, and a refused query uses them up too. Two queries with the
// same rotation need two calls.
COLLIDE3D_API double COLLIDE3D_CDECL set_rotations(double x0, double y0, double z0, double x1, double y1,
                                                   double z1) {
  library().rotation.set_rotations(x0, y0, z0, x1, y1, z1);
  return 1.0;
}

// Any positive number switches rotation on, 0.5 included; zero and negative numbers switch it off.
COLLIDE3D_API double COLLIDE3D_CDECL set_rotations_enable(double e) {
  Library& L = library();
  L.rotation.enabled = e > 0.0;  // NaN switches it off
  return host_answer(L.rotation.enabled);
}

COLLIDE3D_API double COLLIDE3D_CDECL get_rotations_enable(void) {
  return host_answer(library().rotation.enabled);
}

COLLIDE3D_API double COLLIDE3D_CDECL apply_rotation2(double* v, double k) {
  int set;
  // A refused set returns before v is touched, so the caller's point is unchanged. An accepted one
  // needs three doubles at v.
  if (!collide3d::rotation_set_index(k, &set)) return 0.0;
  collide3d::rotate_by_set(library().rotation, set, v);
  return 1.0;
}

COLLIDE3D_API double COLLIDE3D_CDECL rotate_my_point(double x, double y, double z, double k) {
  Library& L = library();
  // The point is stored before the set is looked at: a refused set leaves it unturned.
  store3(L.G_buffervector, x, y, z);
  int set;
  // The result 0.0 is the only sign that the buffer holds the point as given and not a rotated
  // one.
  if (!collide3d::rotation_set_index(k, &set)) return 0.0;
  collide3d::rotate_by_set(L.rotation, set, L.G_buffervector);
  return 1.0;
}

// One call gives one coordinate, so a full point takes three calls with s = 0, 1 and 2, each
// turning the point again.
COLLIDE3D_API double COLLIDE3D_CDECL apply_p_rotation(double x, double y, double z, double w, double s) {
  (void)w;  // accepted so that the selector stays the fifth argument; never read
  double out[3];
  collide3d::rotate_by_radians(library().rotation, x, y, z, out);
  // The selector is compared exactly and not truncated as the set and buffer indices are: 1.5
  // selects nothing and falls through to NaN.
  if (s == 0.0) return out[0];
  if (s == 1.0) return out[1];
  if (s == 2.0) return out[2];
  // Any ordinary number could be a real coordinate, so only NaN can mark a bad selector.
  return std::numeric_limits<double>::quiet_NaN();
}

COLLIDE3D_API double COLLIDE3D_STDCALL model_check_collision(double a, double xa, double ya, double za, double b,
                                                             double xb, double yb, double zb) {
  Library& L = library();
  size_t ka, kb;
  // When a is refused, b is not looked at; either refusal has cleared both sets by then. The host
  // sees the same 0.0 as for models that do not touch.
  if (!query_model(L, a, &ka) || !query_model(L, b, &kb)) return 0.0;
  const double pa[3] = {xa, ya, za};
  const double pb[3] = {xb, yb, zb};
#ifdef COLLIDE3D_PLAIN_QUERIES
  // The plain loops need only their own part of the scratch memory, while the accelerated query
  // below takes all of it.
  return host_answer(collide3d::model_check_collision(L.registry, L.rotation, L.scratch.plain, ka, pa, kb, pb));
#else
  return host_answer(collide3d::accel_model_check_collision(L.registry, L.rotation, L.scratch, ka, pa, kb, pb));
#endif
}

COLLIDE3D_API double COLLIDE3D_STDCALL model_check_ray_collision(double n, double px, double py, double pz,
                                                                 double ox, double oy, double oz, double dx,
                                                                 double dy, double dz) {
  Library& L = library();
  size_t k;
  // A refused number leaves the result buffer alone, so it still holds what an earlier call put
  // there.
  if (!query_model(L, n, &k)) return 0.0;
  const double p[3] = {px, py, pz};
  const double o[3] = {ox, oy, oz};
  const double d[3] = {dx, dy, dz};
#ifdef COLLIDE3D_PLAIN_QUERIES
  return collide3d::model_check_ray_collision(L.registry, L.rotation, k, p, o, d, L.G_buffervector);
#else
  // The result is measured in lengths of d, not in units of distance. With d = (0, 0, 2), a result
  // of 3 puts the hit at o + (0, 0, 6).
  return collide3d::tree_model_check_ray_collision(L.registry, L.rotation, L.ray_scratch, k, p, o, d,
                                                   L.G_buffervector);
#endif
}

// For v = (1, -1, 0) and n = (0, 1, 0) the reflection is (1, 1, 0), scaled to about (0.707, 0.707,
// 0). The length of n matters: with n = (0, 2, 0) the reflection is (1, 7, 0), which points in
// another direction even after scaling.
COLLIDE3D_API double COLLIDE3D_CDECL ray_bounce_triangle(double vx, double vy, double vz, double nx, double ny,
                                                         double nz) {
  const double v[3] = {vx, vy, vz};
  const double n[3] = {nx, ny, nz};
  collide3d::ray_bounce_triangle(v, n, library().G_buffervector);
  return 1.0;
}

COLLIDE3D_API double COLLIDE3D_STDCALL model_check_sphere_collision(double n, double px, double py, double pz,
                                                                    double cx, double cy, double cz, double r) {
  Library& L = library();
  collide3d::ShapeTarget t;
  // By this point the rotation sets are cleared whatever the outcome; the target carries the copy
  // the test needs.
  if (!shape_target(L, n, px, py, pz, &t)) return 0.0;
  return check_answer(L, t, sphere(cx, cy, cz, r));
}

COLLIDE3D_API double COLLIDE3D_STDCALL model_check_capsule_collision(double n, double px, double py, double pz,
                                                                     double ax, double ay, double az, double bx,
                                                                     double by, double bz, double r) {
  Library& L = library();
  collide3d::ShapeTarget t;
  if (!shape_target(L, n, px, py, pz, &t)) return 0.0;
  // Goes through the same check as the ball, so the contact list follows the same rule for both
  // shapes.
  return check_answer(L, t, capsule(ax, ay, az, bx, by, bz, r));
}

COLLIDE3D_API double COLLIDE3D_STDCALL model_nearest_point(double n, double px, double py, double pz, double qx,
                                                           double qy, double qz, double maxd) {
  Library& L = library();
  collide3d::ShapeTarget t;
  // The host cannot tell this from finding nothing within maxd, which gives -1.0 too. 0.0 is kept
  // for a point lying on the model.
  if (!shape_target(L, n, px, py, pz, &t)) return -1.0;
  const double q[3] = {qx, qy, qz};
  return collide3d::nearest_point(t, q, maxd, L.G_buffervector, L.contacts);
}

// The push is a vector to add to the centre: c plus the three buffer components is the freed
// position. The shape itself is passed by value from the host, so nothing moves until the host
// applies the push.
COLLIDE3D_API double COLLIDE3D_STDCALL model_push_sphere(double n, double px, double py, double pz, double cx,
                                                         double cy, double cz, double r) {
  Library& L = library();
  collide3d::ShapeTarget t;
  if (!shape_target(L, n, px, py, pz, &t)) return -1.0;
  return collide3d::push_shape(t, sphere(cx, cy, cz, r), L.G_buffervector, L.contacts);
}

// One push applies to both ends alike, so the capsule keeps its length and direction.
COLLIDE3D_API double COLLIDE3D_STDCALL model_push_capsule(double n, double px, double py, double pz, double ax,
                                                          double ay, double az, double bx, double by, double bz,
                                                          double r) {
  Library& L = library();
  collide3d::ShapeTarget t;
  if (!shape_target(L, n, px, py, pz, &t)) return -1.0;
  return collide3d::push_shape(t, capsule(ax, ay, az, bx, by, bz, r), L.G_buffervector, L.contacts);
}

// t is a fraction of the move. With d = (8, 0, 0) and a result of 0.25, the ball first touches
// with its centre at c + (2, 0, 0). A result of 0.0 means contact at the start, which is why a
// miss has to be -1.0.
COLLIDE3D_API double COLLIDE3D_STDCALL model_cast_sphere(double n, double px, double py, double pz, double cx,
                                                         double cy, double cz, double r, double dx, double dy,
                                                         double dz) {
  Library& L = library();
  collide3d::ShapeTarget t;
  if (!shape_target(L, n, px, py, pz, &t)) return -1.0;
  const double d[3] = {dx, dy, dz};
  return collide3d::cast_shape(t, sphere(cx, cy, cz, r), d, L.G_buffervector, L.contacts);
}

// Both ends travel by the same t d, so the capsule does not turn on the way.
COLLIDE3D_API double COLLIDE3D_STDCALL model_cast_capsule(double n, double px, double py, double pz, double ax,
                                                          double ay, double az, double bx, double by, double bz,
                                                          double r, double dx, double dy, double dz) {
  Library& L = library();
  collide3d::ShapeTarget t;
  if (!shape_target(L, n, px, py, pz, &t)) return -1.0;
  const double d[3] = {dx, dy, dz};
  return collide3d::cast_shape(t, capsule(ax, ay, az, bx, by, bz, r), d, L.G_buffervector, L.contacts);
}

// Unlike a cast, the result is a number of contacts and not a fraction of the move. The host finds
// the new centre by adding the buffer to c, since the move made can differ from d once the ball
// has met the model.
COLLIDE3D_API double COLLIDE3D_STDCALL model_slide_sphere(double n, double px, double py, double pz, double cx,
                                                          double cy, double cz, double r, double dx, double dy,
                                                          double dz) {
  Library& L = library();
  collide3d::ShapeTarget t;
  if (!shape_target(L, n, px, py, pz, &t)) return -1.0;
  const double d[3] = {dx, dy, dz};
  return collide3d::slide_shape(t, sphere(cx, cy, cz, r), d, L.G_buffervector, L.contacts);
}

// The move in the buffer is added to both a and b to place the capsule after the slide.
COLLIDE3D_API double COLLIDE3D_STDCALL model_slide_capsule(double n, double px, double py, double pz, double ax,
                                                           double ay, double az, double bx, double by, double bz,
                                                           double r, double dx, double dy, double dz) {
  Library& L = library();
  collide3d::ShapeTarget t;
  if (!shape_target(L, n, px, py, pz, &t)) return -1.0;
  const double d[3] = {dx, dy, dz};
  return collide3d::slide_shape(t, capsule(ax, ay, az, bx, by, bz, r), d, L.G_buffervector, L.contacts);
}

// A sphere or capsule check that was answered does not change this number, so contacts can still
// be read after one. A shape query with a refused model number resets it to 0.
COLLIDE3D_API double COLLIDE3D_CDECL get_contact_number(void) {
  return static_cast<double>(library().contacts.size());
}

COLLIDE3D_API double COLLIDE3D_CDECL get_contact_value(double k, double f) {
  const collide3d::ContactList& list = library().contacts;
  size_t contact, field;
  // Both indices are checked before the list is read. With an empty list no k is in range, so
  // every field reads 0.0.
  if (!collide3d::list_index(k, list.size(), &contact) || !collide3d::list_index(f, collide3d::CONTACT_FIELDS, &field)) {
    return 0.0;
  }
  return list[contact].f[field];
}

COLLIDE3D_API double COLLIDE3D_STDCALL model_collision_contacts(double a, double xa, double ya, double za, double b,
                                                                double xb, double yb, double zb, double max) {
  Library& L = library();
  size_t ka, kb;
  if (!query_model(L, a, &ka) || !query_model(L, b, &kb)) {
    // query_model clears only the rotation sets. Without this line, contacts of an earlier query
    // would look like the result of this one.
    L.contacts.clear();
    return 0.0;
  }
  const double pa[3] = {xa, ya, za};
  const double pb[3] = {xb, yb, zb};
  // A limit is a count from 1 up; anything else, NaN included, asks for every pair.
  size_t limit = 0;
  // The upper bound is 2 to the 32nd, so the conversion is defined even where size_t has 32 bits.
  // 2.9 becomes 2; 0.5 and 5e9 fail the test and leave 0, which means no limit. NaN fails both
  // comparisons.
  if (max >= 1.0 && max < 4294967296.0) limit = static_cast<size_t>(max);
  collide3d::ContactCollector report(L.contacts, limit);
#ifdef COLLIDE3D_PLAIN_QUERIES
  collide3d::plain_collision_contacts(L.registry, L.rotation, L.scratch.plain, ka, pa, kb, pb, report);
#else
  collide3d::accel_collision_contacts(L.registry, L.rotation, L.scratch, ka, pa, kb, pb, report);
#endif
  // Runs before the memory test below, so the buffer gets the mean of the contacts that were kept
  // even when the answer is -1.0.
  collide3d::contact_mean(L.contacts, L.G_buffervector);
  // A list cut short by memory says so: what it holds is valid, but not every pair.
  if (report.out_of_memory()) return -1.0;
  // When this equals the limit asked for, there may be more touching pairs than were listed.
  return static_cast<double>(L.contacts.size());
}

// The order of the models matters: swapping a and b asks whether a lies inside b. A refused number
// gives 0.0 and, unlike in model_collision_contacts, leaves the contact list alone.
COLLIDE3D_API double COLLIDE3D_STDCALL model_check_inside(double a, double xa, double ya, double za, double b,
                                                          double xb, double yb, double zb) {
  Library& L = library();
  size_t ka, kb;
  if (!query_model(L, a, &ka) || !query_model(L, b, &kb)) return 0.0;
  const double pa[3] = {xa, ya, za};
  const double pb[3] = {xb, yb, zb};
#ifdef COLLIDE3D_PLAIN_QUERIES
  // One core function serves both builds here and takes the choice as an argument, where the other
  // queries call different functions.
  constexpr bool walk = false;
#else
  constexpr bool walk = true;
#endif
  return host_answer(collide3d::model_check_inside(L.registry, L.rotation, L.scratch, walk, ka, pa, kb, pb));
}

COLLIDE3D_API double COLLIDE3D_CDECL get_contact_list(double* contacts, double capacity) {
  const collide3d::ContactList& list = library().contacts;
  size_t n;
  // capacity counts contacts and not doubles: 10 contacts need room for 120 doubles.
  if (!collide3d::item_count(capacity, collide3d::CONTACT_FIELDS * sizeof(double), &n)) return 0.0;
  if (n > list.size()) n = list.size();
  // An empty list or a capacity of 0 ends here, so contacts is dereferenced only when there is
  // something to copy.
  if (n == 0) return 0.0;
  if (!contacts) return 0.0;
  for (size_t k = 0; k < n; ++k) {
    // Contacts lie one after another without gaps. Field 3 of contact 2 lands at 2 * 12 + 3 = 27.
    for (size_t f = 0; f < collide3d::CONTACT_FIELDS; ++f) contacts[k * collide3d::CONTACT_FIELDS + f] = list[k].f[f];
  }
  // Comparing this with get_contact_number shows whether the capacity cut the list short.
  return static_cast<double>(n);
}

}  // extern "C"

// Every definition above must have exactly the type the export list gives it (and so the
// header), calling convention included.
#include <type_traits>
// Builds the function pointer type from the row and compares it with the definition's. For
// model_add_point this is double (COLLIDE3D_STDCALL*)(double x, double y, double z). The leading
// :: picks the exported function and not a core function of the same name. Where a compiler treats
// both conventions as one type, a wrong convention goes unnoticed, so a build for 32-bit Windows
// is the one that tests it.
#define COLLIDE3D_CHECK_SIGNATURE(name, conv, result, params, contract)      \
  static_assert(std::is_same<decltype(&::name), result(COLLIDE3D_##conv*) params>::value, \
                #name " differs from the export list");
// Makes one assertion for each row, so a mismatch stops the build and names the function. A
// function defined above but left out of the list is not checked by this.
COLLIDE3D_EXPORTS(COLLIDE3D_CHECK_SIGNATURE)
#undef COLLIDE3D_CHECK_SIGNATURE
