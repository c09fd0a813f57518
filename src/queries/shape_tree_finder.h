// The shape queries' candidates from the model's hierarchy: the whole triangles that may
// come within reach of a segment, found by walking the model query's tree of oriented
// boxes with the region taken into the model's coordinates. A node is passed over only
// when a rigorous lower bound of its distance to the segment exceeds the reach by every
// rounding involved (docs/accel.md, "Shapes"), so every triangle whose computed distance
// (segment_triangle_closest on the placed triangle) is within reach is listed.
#ifndef COLLIDE3D_SHAPE_TREE_FINDER_H
#define COLLIDE3D_SHAPE_TREE_FINDER_H

#include <cstdint>
#include <vector>

#include "queries/shape_candidates.h"
#include "store/model_store.h"
#include "geometry/rotation.h"

namespace collide3d {

// Candidates from the model's hierarchy: every whole triangle whose placed copy (place_triangle
// with rotation set 0 when rot.enabled, then position p — exactly as queries.h places it) may have
// a point within region.reach of segment region.a-b; ascending. False when it cannot bound
// (non-finite or huge values, a model without a hierarchy, memory): the caller then uses all.
// A CandidateFinder (shape_candidates.h).
bool tree_candidates(const Model& m, const RotationState& rot, const double* p, const ShapeRegion& region,
                     ShapeScratch& scratch, std::vector<uint32_t>& out);

// The nearest point query's walk over the model's hierarchy (a NearFinder, shape_candidates.h):
// depth first, the child whose box is nearer to q first, starting from `reach`.
bool tree_nearest(const Model& m, const RotationState& rot, const double* p, const double* q, double reach,
                  ShapeScratch& scratch, NearVisit visit, void* context);

}  // namespace collide3d

#endif
