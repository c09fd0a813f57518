// A bounding-volume hierarchy per model, built once when the model is filed, in the
// model's own coordinates. Besides boxes, each node keeps what the exact culls of the
// accelerated queries need: how small, thin or long its triangles get, and a cone
// holding their unit normals.
#ifndef COLLIDE3D_HIERARCHY_H
#define COLLIDE3D_HIERARCHY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tolerances.h"

namespace collide3d {

struct HierarchyNode {
  double lo[3], hi[3];  // box of the node's vertices
  double axis[3];       // unit axis of the normal cone
  double alpha;         // half-angle of the cone in radians; negative when there is no cone
  double min_n;         // smallest |N| = |(V1 - V0) x (V2 - V0)| (twice the area)
  double max_edge;      // longest edge
  double min_width;     // smallest |N| / longest edge of a triangle (its smallest altitude)
  uint32_t first;       // leaf: first position in `order`; inner: index of the left child
  uint32_t count;       // leaf: number of triangles (> 0); inner: 0, right child = first + 1
  bool wild;            // some coordinate is non-finite or beyond MODERATE
};

struct Hierarchy {
  std::vector<HierarchyNode> nodes;  // nodes[0] is the root; empty for a model with no triangle
  std::vector<uint32_t> order;       // triangle numbers (value offset / 9) in leaf order
};

// Builds the hierarchy of the whole triangles among `count` values (nine a triangle).
// Throws std::bad_alloc (or std::length_error) when memory runs out.
Hierarchy build_hierarchy(const double* values, size_t count);

}  // namespace collide3d

#endif
