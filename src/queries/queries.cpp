#include "queries/queries.h"

#include <cmath>
#include <exception>
#include <new>

#include "geometry/ray_tri.h"
#include "geometry/tri_distance.h"
#include "geometry/tri_tri.h"
#include "geometry/vector_math.h"

namespace collide3d {
bool spheres_apart_exact(const double* pa, double ra, const double* pb, double rb) {
  const double d = vector_length(pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]);
  const double reach = ra + rb;
  // Rotation and placement round each vertex by a few ulps of its magnitude; the
  // allowance covers that many times over.
  const double slack =
      SPHERE_SLACK * (reach + vector_length(pa[0], pa[1], pa[2]) + vector_length(pb[0], pb[1], pb[2]));
  return d > reach + slack;
}

bool model_check_collision(const ModelRegistry& reg, RotationState& rot, QueryScratch& scratch, size_t a,
                           const double* pa, size_t b, const double* pb) {
  // The first pair that counts ends the query.
  return for_each_touching_pair(reg, rot, scratch, a, pa, b, pb,
                                [](size_t, size_t, const double*, const double*) { return true; });
}

double model_check_ray_collision(const ModelRegistry& reg, RotationState& rot, size_t n, const double* p,
                                 const double* o, const double* d, double* out_normal) {
  const Model* M = &reg.model(n);
  const bool turn = rot.enabled;
  const RotationPlan plan = plan_rotation(rot.G_modelrot);
  const size_t len = whole_values(*M);

  double best = 0.0;
  double V[9], winner[9];
  for (size_t r = 0; r < len; r += 9) {
    place_triangle(&M->values[r], turn, plan, p, V);
    // A triangle with no area has no normal: rounding can still let the ray test
    // report a hit on it, which would leave NaN in the normal.
    if (zero_area(V)) continue;
    double t, u, v;
    if (ray_hits_triangle(o, d, V, V + 3, V + 6, &t, &u, &v) && t > 0.0 && (best == 0.0 || t < best)) {
      best = t;
      for (int k = 0; k < 9; ++k) winner[k] = V[k];
    }
  }
  // The normal depends only on the winner's placed vertices, so it is computed once.
  if (best != 0.0) triangle_get_normal(out_normal, winner, winner + 3, winner + 6);
  rot.clear_rotations();
  return best;
}

void ray_bounce_triangle(const double* v, const double* n, double* out) {
  vector_bounce(v, n, out);
  normalize_vector(out);
}

}  // namespace collide3d
