// The ray query sped up by each model's ray tree (ray_tree.h), with exactly the answers of
// the plain loop in queries.h: the same t and normal bits, ties to the triangle stored
// first, the normal untouched on a miss.
#ifndef COLLIDE3D_RAY_QUERY_H
#define COLLIDE3D_RAY_QUERY_H

#include "store/model_store.h"
#include "geometry/rotation.h"

namespace collide3d {

// What the ray query keeps between queries: the rotation of the last set 0 it was given,
// so that a host casting many rays at the same angles takes their sines and cosines once.
// The plan depends only on the angles' bits, so a kept plan gives the same bits as a
// fresh one.
struct RayScratch {
  bool valid = false;
  double angles[3] = {0.0, 0.0, 0.0};
  RotationPlan plan{};
  double R[3][3] = {};  // column j: the unit vector e_j as the plan turns it
  bool finite = false;  // every element of R is finite (no NaN or infinite angle)
};

// Same contract as model_check_ray_collision in queries.h. Rays or models it cannot bound
// (non-finite or huge values, a zero direction, a model without a whole triangle) are
// answered by that plain loop.
double tree_model_check_ray_collision(const ModelRegistry& reg, RotationState& rot, RayScratch& scratch, size_t n,
                                      const double* p, const double* o, const double* d, double* out_normal);

}  // namespace collide3d

#endif
