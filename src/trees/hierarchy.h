// A bounding-volume hierarchy per model, built once when the model is filed, in the
// model's own coordinates. Besides boxes, each node keeps what the accelerated queries'
// culls need: its triangles' smallest |N| (which bounds their reach) and longest edge.
// Triangles whose reach is large (slivers, tiny and zero-area triangles) and those with
// coordinates beyond MODERATE are kept in subtrees of their own, so that their reach or
// their coordinates never spread to the nodes above the well-shaped ones.
#ifndef COLLIDE3D_HIERARCHY_H
#define COLLIDE3D_HIERARCHY_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/tolerances.h"

namespace collide3d {

struct HierarchyNode {
  double min_n;         // smallest |N| = |(V1 - V0) x (V2 - V0)| (twice the area)
  double max_edge;      // longest edge
  uint32_t first;       // leaf: first position in `order`; inner: index of the left child
  uint32_t count;       // leaf: number of triangles (> 0); inner: 0, right child = first + 1
  bool wild;            // some coordinate is non-finite or beyond MODERATE
  bool flat;            // every triangle has N exactly zero in model coordinates
};

// An oriented box fitted to a node's vertices, in model coordinates, for the model
// query: the points centre + t0 axis[0] + t1 axis[1] + t2 axis[2] with |tk| <= half[k].
// The axes are orthonormal to rounding; every vertex lies in the box to rounding
// (docs/accel.md, "Boxes").
struct NodeBox {
  double centre[3];
  double axis[3][3];
  double half[3];
};

struct Hierarchy {
  std::vector<HierarchyNode> nodes;  // nodes[0] is the root; empty for a model with no triangle
  std::vector<NodeBox> boxes;        // parallel to nodes
  std::vector<uint32_t> order;       // triangle numbers (value offset / 9) in leaf order
  // Largest |coordinate| of the triangles that are not wild; +inf when every one is.
  double magnitude = HUGE_VAL;
};

// Builds the hierarchy of the whole triangles among `count` values (nine a triangle).
// Throws std::bad_alloc (or std::length_error) when memory runs out.
Hierarchy build_hierarchy(const double* values, size_t count);

}  // namespace collide3d

#endif
