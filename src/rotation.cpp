/*
 * Turns stored angles into rotated points by two routes: cosines and sines planned per angle set
 * for rotate_point to apply, or a single coordinate worked out directly from the first set.
 */
#include "rotation.h"

#include <cmath>
#include <limits>

#include "vector_math.h"

namespace collide3d {

double RotationState::set_rotations_enable(double e) {
  // A NaN compares false and so disables; the ray query tests for exactly 1.0.
  G_rotations_enabled = e > 0.0 ? 1.0 : 0.0;
  return G_rotations_enabled;
}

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

bool rotation_set_index(double k, int* out_set) {
  // Only (-1, 2) truncates to 0 or 1; the comparisons also turn NaN away.
  if (!(k > -1.0 && k < 2.0)) return false;
  *out_set = k >= 1.0 ? 1 : 0;
  return true;
}

double apply_rotation2(const RotationState& rot, double* v, double k) {
  int set;
  // A refused k leaves v untouched; k = 1.9 gives set 1, whose angles start at element 3.
  if (!rotation_set_index(k, &set)) return 0.0;
  rotate_point(plan_rotation(rot.G_modelrot + 3 * set), v);
  return 1.0;
}

double apply_p_rotation(const RotationState& rot, double x, double y, double z, double selector) {
  const double a = rot.G_modelrot[0], b = rot.G_modelrot[1], c = rot.G_modelrot[2];
  // Turns about x, then y, then z, taking the angles as radians, without plan_rotation's negation
  // and degree conversion: (0, 0, pi/2) carries (1, 0, 0) to about (0, 1, 0).
  double y1 = y * std::cos(a) - z * std::sin(a);
  double z1 = y * std::sin(a) + z * std::cos(a);
  double x2 = x * std::cos(b) + z1 * std::sin(b);
  double z2 = z1 * std::cos(b) - x * std::sin(b);
  double x3 = x2 * std::cos(c) - y1 * std::sin(c);
  double y3 = x2 * std::sin(c) + y1 * std::cos(c);
  if (selector == 0.0) return x3;
  if (selector == 1.0) return y3;
  if (selector == 2.0) return z2;
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace collide3d
