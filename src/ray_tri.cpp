#include "ray_tri.h"

#include "tri_tri.h"
#include "vector_math.h"

namespace collide3d {

// Moller-Trumbore, accepting both faces; the barycentric bounds are tested on the
// unscaled values against det, and the one division happens up front but is used only
// after a hit.
bool intersect_ray_triangle2(const double* O, const double* D, const double* V0, const double* V1,
                             const double* V2, double* t, double* u, double* v) {
  double E1[3], E2[3], P[3], T[3], Q[3];
  sub(E1, V1, V0);
  sub(E2, V2, V0);
  cross(P, D, E2);
  const double det = dot(E1, P);
  sub(T, O, V0);
  const double inv = 1.0 / det;

  double uu, vv;
  if (det > EPSILON) {
    uu = dot(T, P);
    *u = uu;
    if (uu < 0.0 || uu > det) return false;
    cross(Q, T, E1);
    vv = dot(D, Q);
    *v = vv;
    if (vv < 0.0 || uu + vv > det) return false;
  } else if (det < -EPSILON) {
    uu = dot(T, P);
    *u = uu;
    if (uu > 0.0 || uu < det) return false;
    cross(Q, T, E1);
    vv = dot(D, Q);
    *v = vv;
    if (vv > 0.0 || uu + vv < det) return false;
  } else {
    return false;  // parallel to the plane, or a degenerate triangle; nothing written
  }
  *t = dot(E2, Q) * inv;
  *u = uu * inv;
  *v = vv * inv;
  return true;
}

}  // namespace collide3d
