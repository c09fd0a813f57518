// The model query's node cull: whether two oriented boxes are further apart than a limit,
// and the second model's boxes placed in the first model's coordinates.
#ifndef COLLIDE3D_OBB_H
#define COLLIDE3D_OBB_H

#include "trees/hierarchy.h"

// Four double lanes (AVX2) where the compiler can build them for a processor chosen at
// run time: 64-bit GCC and Clang outside Windows (where the compiler does not keep the
// stack aligned for 32-byte vectors). Elsewhere two lanes (SSE2) only.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define COLLIDE3D_WIDE_BOXES 1
#else
#define COLLIDE3D_WIDE_BOXES 0
#endif

namespace collide3d {

// A node's box as the model query tests it, in the first model's coordinates (its centre,
// axes and half extents, and the squared half diagonal, by which the walk orders pairs),
// and the largest snap distance s (snap_reach) any of its placed triangles can have
// (+inf when unbounded, NaN for a node that takes no part in culls).
// Each array has a fourth entry, zero, so that the box tests can load whole vectors.
struct PlacedNode {
  double axes[3][4];  // axes[k][i]: component k of axis i, so that one load takes the same
                      // component of several axes
  double centre[4];
  double half[4];
  double diagonal2;
  double reach;
};

// Whether boxes a and b (in the same coordinates) are further apart than `limit` along one
// of the 15 separating axes of two boxes: the three axes of each and the nine cross
// products of one axis of each (Gottschalk, Lin and Manocha's OBB test). Each axis L has
// |L| <= 1, so a gap along it bounds the distance between the boxes from below. Both
// forms form every gap with the operations written out in obb.cpp, so they give the same
// answers.
bool boxes_apart_sse2(const PlacedNode& a, const PlacedNode& b, double limit);
#if COLLIDE3D_WIDE_BOXES
bool boxes_apart_wide(const PlacedNode& a, const PlacedNode& b, double limit);
#endif

// A change of coordinates x' = rot x + shift. The columns of rot and the shift are kept
// with a fourth entry, zero, for vector loads.
struct RelativeFrame {
  double rot[3][3];
  double columns[3][4];  // columns[j][k] = rot[k][j]
  double shift[4];
};

// out's centre and axes: those of the model box turned by f.rot and moved by f.shift,
// each coordinate formed as (rot[k][0] x_0 + rot[k][1] x_1) + rot[k][2] x_2 (plus
// shift[k] for the centre); the fourth entries zero. Half extents are left to the caller.
// One coordinate at a time, or three in four lanes.
void place_box_plain(const RelativeFrame& f, const NodeBox& box, PlacedNode& out);
#if COLLIDE3D_WIDE_BOXES
void place_box_wide(const RelativeFrame& f, const NodeBox& box, PlacedNode& out);
#endif

// Whether this build and processor run boxes_apart_wide and place_box_wide.
bool wide_boxes_available();

// The form to run: the four-lane one when `wide` (wide_boxes_available()), else the other.
inline bool boxes_apart(const PlacedNode& a, const PlacedNode& b, double limit, bool wide) {
#if COLLIDE3D_WIDE_BOXES
  if (wide) return boxes_apart_wide(a, b, limit);
#endif
  static_cast<void>(wide);
  return boxes_apart_sse2(a, b, limit);
}

inline void place_box(const RelativeFrame& f, const NodeBox& box, PlacedNode& out, bool wide) {
#if COLLIDE3D_WIDE_BOXES
  if (wide) {
    place_box_wide(f, box, out);
    return;
  }
#endif
  static_cast<void>(wide);
  place_box_plain(f, box, out);
}

}  // namespace collide3d

#endif
