// Ray-triangle intersection: Moller-Trumbore (1997), two-sided, one division at the end.
#ifndef COLLIDE3D_RAY_TRI_H
#define COLLIDE3D_RAY_TRI_H

#include "geometry/tolerances.h"
#include "geometry/vector_math.h"

namespace collide3d {

// Whether the line O + t D crosses triangle (V0, V1, V2), edges and vertices included,
// with no bound on t: true with *t, *u, *v (the crossing is (1-u-v) V0 + u V1 + v V2),
// or false with the outputs meaningless. A determinant within EPSILON (unnormalised, so it
// scales with |D| and the edges) counts as parallel and writes nothing.
// Accepts both faces; the barycentric bounds are tested on the unscaled values against
// det, and the one division happens up front but is used only after a hit. Inline, since
// the ray queries run it for every triangle they reach.
inline bool intersect_ray_triangle2(const double* O, const double* D, const double* V0, const double* V1,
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

#endif
