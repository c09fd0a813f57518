// The model queries (model against model, ray against model) and the bounce.
#ifndef COLLIDE3D_QUERIES_H
#define COLLIDE3D_QUERIES_H

#include <cfloat>
#include <cmath>
#include <exception>
#include <vector>

#include "store/model_store.h"
#include "geometry/rotation.h"
#include "geometry/tolerances.h"
#include "geometry/tri_distance.h"
#include "geometry/vector_math.h"

namespace collide3d {

// Working memory a query reuses between calls, so a query allocates only when a model
// larger than any before is placed.
struct QueryScratch {
  std::vector<double> placed;
};

// Turns (when asked) and moves the nine values of one triangle, vertex by vertex: the
// rotation about the model's origin first, the position second.
inline void place_triangle(const double* src, bool turn, const RotationPlan& plan, const double* pos,
                           double* out) {
  for (int k = 0; k < 9; k += 3) {
    out[k] = src[k];
    out[k + 1] = src[k + 1];
    out[k + 2] = src[k + 2];
    if (turn) rotate_point(plan, out + k);
    out[k] = out[k] + pos[0];
    out[k + 1] = out[k + 1] + pos[1];
    out[k + 2] = out[k + 2] + pos[2];
  }
}

// True when the edge cross product (V1 - V0) x (V2 - V0) is exactly the zero vector: such
// a triangle has no normal, and the ray query never reports a hit on it.
inline bool zero_area(const double* v) {
  double c[3];
  edge_cross(c, v, v + 3, v + 6);
  return c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0;
}

// True only when the two bounding spheres are apart by more than rounding can explain:
// the distance between the positions exceeds ra + rb by a relative 1e-9 of the
// magnitudes involved (SPHERE_SLACK). NaN never counts as apart. Touching spheres are
// not apart.
bool spheres_apart_exact(const double* pa, double ra, const double* pb, double rb);

// True only where spheres_apart_exact is true, at the cost of a few products: the squared
// distance, narrowed, against a square that bounds the exact test's threshold from above
// (docs/accel.md, "Far apart"). False says nothing.
inline bool spheres_surely_apart(const double* pa, double ra, const double* pb, double rb) {
  const double dx = pb[0] - pa[0], dy = pb[1] - pa[1], dz = pb[2] - pa[2];
  const double d2 = dx * dx + dy * dy + dz * dz;
  // |pa| + |pb| <= 2 |pa| + d, and |pa| <= |pa_x| + |pa_y| + |pa_z|: the slack's share
  // needs neither the radii nor pb, so only a product and a sum follow the radii before
  // the square. The floor keeps the square in the normal range, where its rounding is
  // relative. That bound needs d finite: an infinite pb makes the exact threshold
  // infinite too.
  const double la = std::fabs(pa[0]) + std::fabs(pa[1]) + std::fabs(pa[2]);
  const double far = (ra + rb) * SPHERE_FAR_REACH + (la * SPHERE_FAR_PLACE + SPHERE_FAR_FLOOR);
  const double narrowed = d2 * SPHERE_FAR_SHRINK;
  return narrowed > far * far && narrowed <= DBL_MAX;
}

// The same answer as spheres_apart_exact, bit for bit: the exact computation decides only
// where neither spheres_surely_apart nor a comparison of squares showing the spheres
// overlap can.
inline bool spheres_apart(const double* pa, double ra, const double* pb, double rb) {
  // Apart first: a host asks most often about models that are far apart.
  if (spheres_surely_apart(pa, ra, pb, rb)) return true;
  const double dx = pb[0] - pa[0], dy = pb[1] - pa[1], dz = pb[2] - pa[2];
  const double d2 = dx * dx + dy * dy + dz * dz;
  const double reach = ra + rb;
  const double r2 = reach * reach;
  if (d2 < r2 * (1.0 - SPHERE_MARGIN) && r2 > SPHERE_NORMAL) return false;
  return spheres_apart_exact(pa, ra, pb, rb);
}

// The first step of a model query: false, with both rotation sets cleared, when the
// bounding spheres of models a and b (both below reg.count()) are apart, as the query
// then answers no.
inline bool spheres_to_test(const ModelRegistry& reg, RotationState& rot, size_t a, const double* pa, size_t b,
                            const double* pb) {
  if (spheres_apart(pa, reg.model(a).radius, pb, reg.model(b).radius)) {
    rot.clear_rotations();
    return false;
  }
  return true;
}

// Whole triangles only: an incomplete trailing group of three or six values is skipped.
inline size_t whole_values(const Model& m) { return m.triangles() * 9; }

// The plain loop of the model query: every pair of whole triangles of model a, turned by
// set 0 (while the switch is on) and moved by pa, and of model b, turned by set 1 and moved
// by pb (a and b below reg.count()), that counts as touching (pair_counts), in storage order
// of the first model and, for each of its triangles, of the second. Each such pair goes to
// visit(i, j, P, Q): the two triangles' numbers and their placed values; a visit that
// returns true ends the loop, and the result is then true. Nothing is visited when the
// bounding spheres are apart. Clears both rotation sets on every way out.
template <class Visit>
bool for_each_touching_pair(const ModelRegistry& reg, RotationState& rot, QueryScratch& scratch, size_t a,
                            const double* pa, size_t b, const double* pb, Visit&& visit) {
  if (!spheres_to_test(reg, rot, a, pa, b, pb)) return false;
  const Model* A = &reg.model(a);
  const Model* B = &reg.model(b);

  const bool turn = rot.enabled;
  const RotationPlan plan_a = plan_rotation(rot.G_modelrot);
  const RotationPlan plan_b = plan_rotation(rot.G_modelrot + 3);
  const size_t la = whole_values(*A);
  const size_t lb = whole_values(*B);

  // Each triangle of the second model is placed once per query rather than once per
  // pair: the placement depends only on the stored values, the position and the set,
  // so the pair test sees the same bits. Without memory for that, place per pair.
  const double* placed_b = nullptr;
  try {
    if (scratch.placed.size() < lb) scratch.placed.resize(lb);
    for (size_t j = 0; j < lb; j += 9) place_triangle(&B->values[j], turn, plan_b, pb, &scratch.placed[j]);
    placed_b = scratch.placed.data();
  } catch (const std::exception&) {
    placed_b = nullptr;
  }

  double P[9], Q[9];
  for (size_t i = 0; i < la; i += 9) {
    place_triangle(&A->values[i], turn, plan_a, pa, P);
    for (size_t j = 0; j < lb; j += 9) {
      const double* q = placed_b ? placed_b + j : Q;
      if (!placed_b) place_triangle(&B->values[j], turn, plan_b, pb, Q);
      if (pair_counts(P, q) && visit(i / 9, j / 9, static_cast<const double*>(P), q)) {
        rot.clear_rotations();
        return true;
      }
    }
  }
  rot.clear_rotations();
  return false;
}

// Whether a whole triangle of model a, turned by set 0 (while the switch is on) and
// moved by pa, intersects one of model b, turned by set 1 and moved by pb (a and b below
// reg.count()). A pair intersects when the division-free pair
// test says so and the two placed triangles lie within its reach of one another
// (pair_counts in tri_distance.h), so faces that are plainly apart never collide
// however the test's absolute coplanarity threshold treats them. Clears both rotation
// sets on every way out.
bool model_check_collision(const ModelRegistry& reg, RotationState& rot, QueryScratch& scratch, size_t a,
                           const double* pa, size_t b, const double* pb);

// The parameter t > 0 of the nearest crossing of the ray o + t d with model n (below
// reg.count()), turned by set 0 (while the switch is on) and moved by p; ties go to the
// triangle stored first. On a hit the unit normal of that triangle (from its placed
// vertices in stored order) goes to out_normal; on a miss 0.0 and out_normal is
// untouched. Triangles whose edge cross product is exactly zero are never hit. Clears
// both rotation sets on every way out.
double model_check_ray_collision(const ModelRegistry& reg, RotationState& rot, size_t n, const double* p,
                                 const double* o, const double* d, double* out_normal);

// out = the reflection of v about n (n used as given), scaled to unit length.
void ray_bounce_triangle(const double* v, const double* n, double* out);

}  // namespace collide3d

#endif
