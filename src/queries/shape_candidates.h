// src/queries/shape_candidates.h
#ifndef COLLIDE3D_SHAPE_CANDIDATES_H
#define COLLIDE3D_SHAPE_CANDIDATES_H
#include <cstdint>
#include <vector>
#include "store/model_store.h"
namespace collide3d {
// A region of world space: the points within `reach` of segment a-b.
struct ShapeRegion { double a[3], b[3], reach; };
// Candidates: triangle numbers, ascending, that include every whole triangle of the placed
// model that has a point in the region (others may be included). The plain form lists all.
void all_candidates(const Model& m, std::vector<uint32_t>& out);
}  // namespace collide3d
#endif
