// Ray-triangle intersection: Moller-Trumbore (1997), two-sided, one division at the end.
#ifndef COLLIDE3D_RAY_TRI_H
#define COLLIDE3D_RAY_TRI_H

namespace collide3d {

// Whether the line O + t D crosses triangle (V0, V1, V2), edges and vertices included,
// with no bound on t: true with *t, *u, *v (the crossing is (1-u-v) V0 + u V1 + v V2), or
// false with the outputs meaningless. A determinant within EPSILON (unnormalised, so it
// scales with |D| and the edges) counts as parallel and writes nothing.
bool intersect_ray_triangle2(const double* O, const double* D, const double* V0, const double* V1,
                             const double* V2, double* t, double* u, double* v);

}  // namespace collide3d

#endif
