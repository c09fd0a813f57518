#include "queries/inside.h"

#include <cmath>

#include "queries/queries.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

constexpr double FOUR_PI = 12.566370614359172;

// The solid angle of triangle t seen from x, signed by t's winding: 2 atan2 of the triple
// product of the corners (relative to x) over the formula's denominator.
double solid_angle(const double* t, const double* x) {
  double a[3], b[3], c[3], bc[3];
  sub(a, t, x);
  sub(b, t + 3, x);
  sub(c, t + 6, x);
  cross(bc, b, c);
  const double la = vector_length(a[0], a[1], a[2]);
  const double lb = vector_length(b[0], b[1], b[2]);
  const double lc = vector_length(c[0], c[1], c[2]);
  const double num = dot(a, bc);
  const double den = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
  return 2.0 * std::atan2(num, den);
}

}  // namespace

double winding_number(const Model& m, const RotationState& rot, int set, const double* p, const double* x) {
  const RotationPlan plan = plan_rotation(rot.G_modelrot + 3 * set);
  const size_t len = whole_values(m);
  double sum = 0.0;
  double t[9];
  for (size_t i = 0; i < len; i += 9) {
    place_triangle(&m.values[i], rot.enabled, plan, p, t);
    sum += solid_angle(t, x);
  }
  return sum / FOUR_PI;
}

bool winding_holds(double w) { return std::fabs(w) > 0.5; }

bool model_check_inside(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch, bool walk, size_t a,
                        const double* pa, size_t b, const double* pb) {
  // The placement outlives the collision check, which clears the sets.
  const RotationState placed = rot;
  const Model& A = reg.model(a);
  const Model& B = reg.model(b);
  const bool apart = spheres_apart(pa, A.radius, pb, B.radius);
  const bool touching = walk ? accel_model_check_collision(reg, rot, scratch, a, pa, b, pb)
                             : model_check_collision(reg, rot, scratch.plain, a, pa, b, pb);
  if (apart || touching || whole_values(B) == 0) return false;
  double x[9];
  place_triangle(&B.values[0], placed.enabled, plan_rotation(placed.G_modelrot + 3), pb, x);
  return winding_holds(winding_number(A, placed, 0, pa, x));
}

}  // namespace collide3d
