// The ray query sped up by each model's ray tree (ray_tree.h), with exactly the answers of
// the plain loop in queries.h: the same t and normal bits, ties to the triangle stored
// first, the normal untouched on a miss.
#ifndef COLLIDE3D_RAY_QUERY_H
#define COLLIDE3D_RAY_QUERY_H

#include "model_store.h"
#include "rotation.h"

namespace collide3d {

// Same contract as model_check_ray_collision in queries.h. Rays or models it cannot bound
// (non-finite or huge values, a zero direction, a model without a whole triangle) are
// answered by that plain loop.
double tree_model_check_ray_collision(const ModelRegistry& reg, RotationState& rot, double n, const double* p,
                                      const double* o, const double* d, double* out_normal);

}  // namespace collide3d

#endif
