// The ray query's own tree: four children a node, their boxes stored as floats rounded
// outward, so that one node test reads two cache lines and checks four boxes at once with
// SSE2. Built once when a model is filed, in the model's own coordinates, next to the
// model query's hierarchy. Leaves point into the list of triangle numbers in leaf order.
// The rounding allowances that make its culls exact are derived in docs/accel.md (Rays).
#ifndef COLLIDE3D_RAY_TREE_H
#define COLLIDE3D_RAY_TREE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace collide3d {

// Children of a node.
constexpr int RAY_WIDTH = 4;
// A leaf holds at most this many triangles: each costs a placement and an exact test, far
// more than a node's four box tests, so leaves stay small.
constexpr uint32_t RAY_LEAF_MAX = 4;
// Four-wide levels built by surface-area splits; below this depth the splits halve the
// count, so no tree is deeper than RAY_MAX_DEPTH and the traversal's stack is bounded.
constexpr int RAY_SAH_DEPTH = 24;
// Deepest possible tree: RAY_SAH_DEPTH levels, then at most 32 halvings of a 32-bit count.
constexpr int RAY_MAX_DEPTH = RAY_SAH_DEPTH + 34;
// Coordinates beyond this (or non-finite) leave the query to the plain loop: far inside
// float's range, and products of the ray test stay far from overflow.
constexpr double RAY_MODERATE = 1e15;

// Sides of a node box: bounds[RAY_LO] is rounded toward -inf, bounds[RAY_HI] toward +inf.
constexpr int RAY_LO = 0;
constexpr int RAY_HI = 1;

// Four child boxes, side by side and axis by axis, and what each child is: 128 bytes. An
// unused slot has the empty box lo = +inf, hi = -inf, which no slab test passes.
struct RayNode {
  float bounds[2][3][RAY_WIDTH];  // [side][axis][child]
  uint32_t child[RAY_WIDTH];      // inner child: node index; leaf: first position in `order`
  uint32_t count[RAY_WIDTH];      // 0: inner child (or unused slot); otherwise the leaf's triangle count
};

struct RayTree {
  std::vector<RayNode> nodes;   // nodes[0] is the root; empty for a model with no whole triangle
  std::vector<uint32_t> order;  // triangle numbers (value offset / 9) in leaf order
  double extent = 0.0;          // largest |coordinate| of any vertex
  double max_edge = 0.0;        // longest edge of any triangle
  // Of the triangles whose legs e1 = V1 - V0 and e2 = V2 - V0 are both nonzero (the others
  // are never hit: their determinant is exactly zero): the shortest leg (0 when a leg is
  // too short to square) and the largest ratio of the longer leg to the shorter. A hit
  // on a small triangle is as uncertain as its legs are unequal (docs/accel.md, Rays).
  double min_leg = HUGE_VAL;
  double leg_ratio = 0.0;
  bool wild = false;            // some coordinate is non-finite or beyond RAY_MODERATE
};

// Builds the tree over the whole triangles among `count` values (nine a triangle). Throws
// std::bad_alloc (or std::length_error) when memory runs out.
RayTree build_ray_tree(const double* values, size_t count);

// The float next to f toward +inf (up) or -inf (down), for finite f: one step of its bit
// pattern, a step from either zero to the smallest subnormal.
inline float float_step(float f, bool up) {
  if (f == 0.0f) return up ? std::numeric_limits<float>::denorm_min() : -std::numeric_limits<float>::denorm_min();
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  bits = (f > 0.0f) == up ? bits + 1 : bits - 1;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Rounds toward -inf and +inf: the float nearest below (above) x, for finite x within
// float's range (so the conversion is defined). They keep a box a box: the float box holds
// the double one.
inline float round_down_to_float(double x) {
  const float f = static_cast<float>(x);
  return static_cast<double>(f) > x ? float_step(f, false) : f;
}
inline float round_up_to_float(double x) {
  const float f = static_cast<float>(x);
  return static_cast<double>(f) < x ? float_step(f, true) : f;
}

}  // namespace collide3d

#endif
