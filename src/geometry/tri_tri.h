// Triangle-triangle intersection: Moller's interval-overlap test (1997) in double
// precision, in its three forms, and its coplanar case. Touching counts as intersecting.
#ifndef COLLIDE3D_TRI_TRI_H
#define COLLIDE3D_TRI_TRI_H

#include <cstdint>

#include "geometry/tolerances.h"

namespace collide3d {

// Whether two triangles taken to lie in one plane overlap, in the coordinate plane that
// drops N's largest axis. N may have any length (zero selects x and z); it only chooses
// the projection.
bool coplanar_tri_tri(const double* N, const double* V0, const double* V1, const double* V2,
                      const double* U0, const double* U1, const double* U2);

// The division-free form, run for every placed pair by the model query. The first
// triangle's normal chooses the projection when the pair is coplanar.
bool NoDivTriTriIsect(const double* V0, const double* V1, const double* V2, const double* U0,
                      const double* U1, const double* U2);

// The form with division; same question, differs only by rounding at the boundary.
bool tri_tri_intersect(const double* V0, const double* V1, const double* V2, const double* U0,
                       const double* U1, const double* U2);

// The form that also gives the segment where two crossing triangles meet. Writes the
// caller's 32-bit flag *coplanar (1 when decided by the coplanar test, 0 once the first
// interval is found) and, only for a non-coplanar intersection, the segment's ends: out_s1 at the
// low end along the chosen axis, out_s2 at the high end. Rejections by either plane
// write nothing.
bool tri_tri_intersect_with_isectline(const double* V0, const double* V1, const double* V2,
                                      const double* U0, const double* U1, const double* U2,
                                      int32_t* coplanar, double* out_s1, double* out_s2);

}  // namespace collide3d

#endif
