// The model query sped up by each model's hierarchy, with exactly the answers of the
// plain loop in queries.h: the same yes or no for pairs of models. Culls skip only work
// that provably cannot change the answer (see the comments in accel.cpp); anything they
// cannot bound is tested as the plain loop tests it. The ray query has its own tree
// (ray_tree.h, ray_query.h).
#ifndef COLLIDE3D_ACCEL_H
#define COLLIDE3D_ACCEL_H

#include <cstdint>
#include <vector>

#include "model_store.h"
#include "queries.h"
#include "rotation.h"

namespace collide3d {

// Per-query working memory, kept between queries so that it is allocated once.
struct AccelScratch {
  struct Side {
    std::vector<uint32_t> node_stamp, tri_stamp;
    std::vector<double> node_world;  // per node: centre 3, half extent 3, cone axis 3, max |coordinate|
    std::vector<double> placed;      // per triangle: nine placed values
  };
  Side a, b;
  uint32_t stamp = 0;
  QueryScratch plain;  // for the cases handed to the plain loop
};

// Same contract as model_check_collision in queries.h.
double accel_model_check_collision(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch,
                                   double a, const double* pa, double b, const double* pb);

}  // namespace collide3d

#endif
