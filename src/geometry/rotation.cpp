/*
 * Turns stored angles into cosines and sines and applies them to points. plan_rotation does the
 * trigonometry once, so that one plan can serve many points, and rotate_by_set goes through it.
 * rotate_by_radians stands apart, using the first three angles neither converted nor negated.
 */
#include "geometry/rotation.h"

#include <cmath>

#include "geometry/vector_math.h"

namespace collide3d {

RotationPlan plan_rotation(const double* angles) {
  RotationPlan p;
  for (int k = 0; k < 3; ++k) {
    // -0.0 compares equal to 0.0 and is skipped too; a NaN angle is applied.
    p.turn[k] = !(angles[k] == 0.0);
    if (p.turn[k]) {
      double t = degtorad(-angles[k]);
      p.c[k] = std::cos(t);
      p.s[k] = std::sin(t);
    } else {
      p.c[k] = 1.0;
      p.s[k] = 0.0;
    }
  }
  return p;
}

void rotate_by_set(const RotationState& rot, int set, double* v) {
  // Each set is three consecutive angles, so set 1 starts at G_modelrot[3].
  rotate_point(plan_rotation(rot.G_modelrot + 3 * set), v);
}

void rotate_by_radians(const RotationState& rot, double x, double y, double z, double* out) {
  const double a = rot.G_modelrot[0], b = rot.G_modelrot[1], c = rot.G_modelrot[2];
  // Turns about x, then y, then z, each step taking the previous one's results; reordering them
  // changes the outcome.
  double y1 = y * std::cos(a) - z * std::sin(a);
  double z1 = y * std::sin(a) + z * std::cos(a);
  double x2 = x * std::cos(b) + z1 * std::sin(b);
  double z2 = z1 * std::cos(b) - x * std::sin(b);
  double x3 = x2 * std::cos(c) - y1 * std::sin(c);
  double y3 = x2 * std::sin(c) + y1 * std::cos(c);
  out[0] = x3;
  out[1] = y3;
  out[2] = z2;
}

}  // namespace collide3d
