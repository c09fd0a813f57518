// Ray-triangle intersection: Moller-Trumbore (1997), two-sided, one division at the end.
#ifndef COLLIDE3D_RAY_TRI_H
#define COLLIDE3D_RAY_TRI_H

#include "geometry/tolerances.h"
#include "geometry/vector_math.h"

namespace collide3d {

// Moller-Trumbore (1997), two-sided: whether the line O + t D crosses triangle (V0, V1, V2),
// edges and vertices included, with no bound on t: true with *t, *u, *v (the crossing is
// (1-u-v) V0 + u V1 + v V2), or false with the outputs meaningless. The barycentric
// bounds are tested on the unscaled values against det, and the one division happens up
// front but is used only after a hit. Inline, since the ray queries run it for every
// triangle they reach.
//
// A determinant within EPSILON counts as parallel and writes nothing. That threshold is
// unnormalised: det = E1 . (D x E2) scales with |D| and the edges. With `relative`, a
// determinant within EPSILON still counts when det^2 > RAY_PARALLEL_SINE2 |E1|^2 |E2|^2
// |D|^2, so that a short direction or a small triangle is hit as a long or large one is;
// those products are formed only when |det| <= EPSILON. det = 0 and NaN stay parallel.
template <bool relative>
inline bool ray_triangle_crossing(const double* O, const double* D, const double* V0, const double* V1,
                                  const double* V2, double* t, double* u, double* v) {
  double E1[3], E2[3], P[3], T[3], Q[3];
  sub(E1, V1, V0);
  sub(E2, V2, V0);
  cross(P, D, E2);
  const double det = dot(E1, P);
  sub(T, O, V0);
  const double inv = 1.0 / det;

  bool front;
  if (det > EPSILON) {
    front = true;
  } else if (det < -EPSILON) {
    front = false;
  } else if (relative && det != 0.0 &&
             det * det > dot(E1, E1) * dot(E2, E2) * dot(D, D) * RAY_PARALLEL_SINE2) {
    front = det > 0.0;
  } else {
    return false;  // parallel to the plane, or a degenerate triangle; nothing written
  }
  double uu, vv;
  uu = dot(T, P);
  *u = uu;
  if (front ? (uu < 0.0 || uu > det) : (uu > 0.0 || uu < det)) return false;
  cross(Q, T, E1);
  vv = dot(D, Q);
  *v = vv;
  if (front ? (vv < 0.0 || uu + vv > det) : (vv > 0.0 || uu + vv < det)) return false;
  *t = dot(E2, Q) * inv;
  *u = uu * inv;
  *v = vv * inv;
  return true;
}

// The ray-triangle test with the absolute parallel threshold only.
inline bool intersect_ray_triangle2(const double* O, const double* D, const double* V0, const double* V1,
                                    const double* V2, double* t, double* u, double* v) {
  return ray_triangle_crossing<false>(O, D, V0, V1, V2, t, u, v);
}

// The form the ray queries use: a determinant within EPSILON still counts when it is not
// small for the triangle's edges and the direction (the relative test above).
inline bool ray_hits_triangle(const double* O, const double* D, const double* V0, const double* V1,
                              const double* V2, double* t, double* u, double* v) {
  return ray_triangle_crossing<true>(O, D, V0, V1, V2, t, u, v);
}

}  // namespace collide3d

#endif
