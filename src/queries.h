// The model queries (model against model, ray against model) and the bounce.
#ifndef COLLIDE3D_QUERIES_H
#define COLLIDE3D_QUERIES_H

#include <vector>

#include "model_store.h"
#include "rotation.h"

namespace collide3d {

// Working memory a query reuses between calls, so a query allocates only when a model
// larger than any before is placed.
struct QueryScratch {
  std::vector<double> placed;
};

// False only when the two bounding spheres are apart by more than rounding can explain:
// the distance between the positions exceeds ra + rb by a relative 1e-9 of the
// magnitudes involved. NaN never counts as apart. Touching spheres are not apart.
bool spheres_apart(const double* pa, double ra, const double* pb, double rb);

// 1.0 when a whole triangle of model a, turned by set 0 (while the switch is 1.0) and
// moved by pa, intersects one of model b, turned by set 1 and moved by pb; otherwise
// 0.0, also when a number names no model. Clears both rotation sets on every way out.
double model_check_collision(const ModelRegistry& reg, RotationState& rot, QueryScratch& scratch, double a,
                             const double* pa, double b, const double* pb);

// The parameter t > 0 of the nearest crossing of the ray o + t d with model n, turned
// by set 0 (while the switch is 1.0) and moved by p; ties go to the triangle stored
// first. On a hit the unit normal of that triangle (from its placed vertices in stored
// order) goes to out_normal; on a miss, or when n names no model, 0.0 and out_normal is
// untouched. Triangles whose edge cross product is exactly zero are never hit. Clears
// both rotation sets on every way out.
double model_check_ray_collision(const ModelRegistry& reg, RotationState& rot, double n, const double* p,
                                 const double* o, const double* d, double* out_normal);

// out = the reflection of v about n (n used as given), scaled to unit length. Always 1.0.
double ray_bounce_triangle(const double* v, const double* n, double* out);

}  // namespace collide3d

#endif
