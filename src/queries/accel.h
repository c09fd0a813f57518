// The model query sped up by each model's hierarchy, with exactly the answers of the
// plain loop in queries.h: the same yes or no for pairs of models. Culls skip only work
// that provably cannot change the answer (derivations in docs/accel.md); anything they
// cannot bound is tested as the plain loop tests it. The ray query has its own tree
// (ray_tree.h, ray_query.h).
#ifndef COLLIDE3D_ACCEL_H
#define COLLIDE3D_ACCEL_H

#include <cstdint>
#include <vector>

#include "store/model_store.h"
#include "queries/contacts.h"
#include "queries/queries.h"
#include "trees/obb.h"
#include "geometry/rotation.h"

namespace collide3d {

// A triangle placed exactly as the plain loop places it.
struct PlacedTriangle {
  double v[9];
};

// Per-query working memory, kept between queries so that it is allocated once. Entries
// are valid for the query whose stamp they carry.
struct AccelScratch {
  struct Side {
    std::vector<uint32_t> node_stamp, tri_stamp;
    std::vector<PlacedNode> nodes;
    std::vector<PlacedTriangle> placed;
  };
  Side a, b;
  uint32_t stamp = 0;
  QueryScratch plain;  // for the cases handed to the plain loop
};

// The accelerated model query once spheres_surely_apart has not answered: the rest of
// the bounding-sphere test, then the walk.
bool accel_collide_near(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch, size_t a,
                        const double* pa, size_t b, const double* pb);

// Same contract as model_check_collision in queries.h. The quick half of the
// bounding-sphere test is inline, so that models far apart cost a few products and no
// call.
inline bool accel_model_check_collision(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch,
                                        size_t a, const double* pa, size_t b, const double* pb) {
  if (spheres_surely_apart(pa, reg.model(a).radius, pb, reg.model(b).radius)) {
    rot.clear_rotations();
    return false;
  }
  return accel_collide_near(reg, rot, scratch, a, pa, b, pb);
}

// The contact report of the same two placed models (plain_collision_contacts in
// contacts.h): the walk hands every touching pair it meets to `out`, which may end it, and
// the list is then sorted into the plain loop's order. With no limit the list is the plain
// loop's, bit for bit; with a limit it holds as many pairs, those the walk met first.
// Clears both rotation sets on every way out.
void accel_collision_contacts(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch, size_t a,
                              const double* pa, size_t b, const double* pb, ContactCollector& out);

}  // namespace collide3d

#endif
