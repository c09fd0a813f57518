// Every tolerance of the library in one place, each with the reason for its value. The
// bounds used by the accelerated model query are derived in docs/accel.md.
#ifndef COLLIDE3D_TOLERANCES_H
#define COLLIDE3D_TOLERANCES_H

namespace collide3d {

// The coplanarity threshold of the pair tests and the parallel threshold of the ray test.
// It is compared with unnormalised quantities (a plane distance times twice the area of
// the triangle whose plane is used; the unnormalised determinant), so its effect depends
// on the size of the triangles.
constexpr double EPSILON = 1e-6;

// Unit roundoff of double (2^-53): one rounding moves a value by at most this fraction.
constexpr double UNIT_ROUNDOFF = 0x1p-53;

// The reach rule of the model query: a pair the pair test calls intersecting counts only
// when the distance d between the two placed triangles is at most
//   R = REACH_FACTOR (s1 + s2) + REACH_FLOOR (1 + M),
// s = min(EPSILON / |N|, SNAP_SIZE_FRACTION L) of each triangle (0 for an exactly zero N;
// L its longest edge), M the largest |coordinate| of the six vertices. REACH_FACTOR is many times the distance at which the pair test
// snaps a vertex into a plane (s), so every pair that touches within the test's own
// tolerance keeps its answer (docs/accel.md, "The reach rule").
constexpr double REACH_FACTOR = 16.0;
// Far above the rounding of placement and of the distance itself (a few ulps of M), so
// touching pairs whose vertices rounding moved apart still count.
constexpr double REACH_FLOOR = 1e-9;
// The snap distance EPSILON / |N| grows as a triangle shrinks; no triangle reaches further
// than this fraction of its own longest edge, so answers do not depend on the unit of
// length. At |N| L >= 1 (triangles of size 1 and larger) the first term is the smaller.
constexpr double SNAP_SIZE_FRACTION = 1e-6;
// The ray query passes a triangle over as parallel only when |det| <= EPSILON and also
// det^2 <= RAY_PARALLEL_SINE2 |e1|^2 |e2|^2 |d|^2: a hit needs the ray and the triangle's
// edges at a sine of at least 1e-6 to one another, whatever their lengths.
constexpr double RAY_PARALLEL_SINE2 = 1e-12;

// The bounding-sphere test of the model query skips the triangles only when the
// positions are further apart than ra + rb by this fraction of the magnitudes involved
// (ra + rb + |pa| + |pb|): rotation and placement round a vertex by a few ulps of its
// magnitude, and this covers that many times over, so touching models are still tested.
constexpr double SPHERE_SLACK = 1e-9;
// The quick forms of that test compare squares, each widened or narrowed by this
// fraction: far more than the dozen roundings of either side (docs/accel.md, "Far apart").
constexpr double SPHERE_MARGIN = 1e-12;
// Squares below this are too near the subnormal range for relative margins to hold.
constexpr double SPHERE_NORMAL = 1e-280;
// The quick "apart" compares d^2 SPHERE_FAR_SHRINK with the square of (ra + rb)
// SPHERE_FAR_REACH + |pa|_1 SPHERE_FAR_PLACE + SPHERE_FAR_FLOOR, an upper bound of the
// threshold with the margin (d (1 - SLACK) stands for the SLACK d that |pb| <= |pa| + d adds).
constexpr double SPHERE_FAR_REACH = (1.0 + SPHERE_SLACK) * (1.0 + 2.0 * SPHERE_MARGIN);
constexpr double SPHERE_FAR_PLACE = 2.0 * SPHERE_SLACK * (1.0 + 2.0 * SPHERE_MARGIN);
constexpr double SPHERE_FAR_SHRINK = (1.0 - SPHERE_SLACK) * (1.0 - SPHERE_SLACK);
// Keeps that square at or above SPHERE_NORMAL whatever the radii.
constexpr double SPHERE_FAR_FLOOR = 1e-140;

// The model query's node culls (docs/accel.md, "Node pairs"). Every bound below is in units
// of u = UNIT_ROUNDOFF and of M, a bound on every magnitude the query meets.
//
// A relative widening for quantities formed in a few roundings (a reach, a limit, |N|).
constexpr double RELATIVE_SLACK = 1e-12;
// A placed edge differs from the turned model edge by at most this many u M: two placed
// vertices, each within 16 u M of its exact image, and the subtraction.
constexpr double EDGE_ROUNDING = 64.0 * UNIT_ROUNDOFF;
// |N| of a placed triangle is at least the model |N| less NORMAL_ROUNDING (M L + L^2), L
// the longest edge widened by EDGE_ROUNDING M: the edges' errors times the other edge and
// the rounding of the cross product.
constexpr double NORMAL_ROUNDING = 128.0 * UNIT_ROUNDOFF;
// All the rounding a node cull can meet, in units of M: placement of both triangles
// (16 u M each), the distance itself (DISTANCE_ROUNDING below), the boxes' hold on their
// vertices (40 u M each) and the box test in the first model's frame (the relative
// rotation's departure from a rigid one and the test's own arithmetic, together below
// 256 u M): about 450 u M, doubled.
constexpr double CULL_ROUNDING = 1024.0 * UNIT_ROUNDOFF;
// The computed distance between two triangles is within this many u M of the true one
// (measured: 3.1).
constexpr double DISTANCE_ROUNDING = 64.0 * UNIT_ROUNDOFF;
// M from the largest model coordinate m and the largest position coordinate p:
// 1.75 m + 3.5 p bounds a turned vertex (sqrt 3 m), a placed one (sqrt 3 m + p) and a
// centre of the second model in the first's frame (sqrt 3 m + 2 sqrt 3 p).
constexpr double MAGNITUDE_MODEL = 1.75;
constexpr double MAGNITUDE_POSITION = 3.5;

// The shape queries' node cull (docs/accel.md, "Shapes"): a node is passed over when a
// lower bound of the distance between the region's segment, taken into the model's
// coordinates, and the node's box exceeds the reach plus SHAPE_CULL_ROUNDING M plus
// SHAPE_CULL_FLOOR, M bounding every magnitude the bound meets.
//
// All the rounding between that bound and the distance a query computes, in units of M:
// the computed distance (64 u M), placement (28 u M a point), the region's change of
// coordinates (128 u M), the box's hold on its vertices (40 u M) and the bound's own
// arithmetic (64 u M): about 324 u M, tripled.
constexpr double SHAPE_CULL_ROUNDING = 1024.0 * UNIT_ROUNDOFF;
// Where M is so small that operations round in the subnormal range, their errors are
// absolute (a few 2^-1074 each); this covers any number of them.
constexpr double SHAPE_CULL_FLOOR = 1e-300;
// The cross product L of the segment's direction (unit to rounding) and a box axis serves
// as a separating axis only when |L|^2 is at least this: the gap along L is divided by |L|,
// which would magnify absolute rounding without bound, and a segment nearly along a box
// axis is bounded by the box's own axes.
constexpr double SHAPE_CROSS_AXIS_MIN2 = 1e-4;

// The ray query's culls (bounds on the rounding of the ray test, in accel.cpp): each of
// the test's products (u, v, the determinant, t times it) is formed in a few operations
// on magnitudes that the culls bound, within this many u of them;
constexpr double RAY_ROUNDING = 48.0 * UNIT_ROUNDOFF;
// the parameter t itself, once divided, within this many u more;
constexpr double RAY_T_ROUNDING = 8.0 * UNIT_ROUNDOFF;
// a hit whose determinant is within EPSILON but above 1e-6 |e1| |e2| |d| (the square root
// of RAY_PARALLEL_SINE2) has its crossing within about 400 u 1e6 (|T| (1 + leg ratio) +
// |e|) of its triangle and its t within about 100 u 1e6 (|T| / |d| + t): twice the larger;
constexpr double RAY_SMALL_DET_ROUNDING = 1024.0 * UNIT_ROUNDOFF * 1e6;
// and boxes are widened by at least this much, so that a box of one point is not empty.
constexpr double TINY_WIDENING = 1e-300;

// Coordinates beyond this (or non-finite) take no part in any cull: the pair test's
// products stay far from overflow below it, and every rounding bound of the culls
// assumes it.
constexpr double MODERATE = 1e15;

// The per-triangle shape routines (shape_tri.cpp).
//
// Inputs whose largest magnitude M lies outside [1 / SHAPE_SCALE_LIMIT, SHAPE_SCALE_LIMIT]
// are scaled by a power of two first: the routines form products of up to four
// coordinates, which stay normal numbers inside that range. A vector shorter than
// 1 / SHAPE_SCALE_LIMIT is scaled likewise before it is made a unit vector.
constexpr double SHAPE_SCALE_LIMIT = 0x1p200;
// A contact direction shorter than this many u M is rounding, not geometry (a point cast
// touching the face): the face normal stands in for it.
constexpr double CONTACT_DIRECTION_FLOOR = 256.0 * UNIT_ROUNDOFF;

// The mesh shape queries (shape_queries.cpp).
//
// A shape counts as inside a triangle, and is pushed, only when r - distance exceeds this
// fraction of r + M (M the largest |coordinate| of the shape's axis and of the placed
// triangle): distances are within a few ulps of M (shape_tri.h), so a shape pushed out to
// touching distance is never taken as still inside, and the push cannot loop on rounding.
constexpr double SHAPE_PENETRATION_SLACK = 1e-12;
// Once a slide has stopped on two surfaces, what is left of its move runs along their
// crease, unless it runs into one of them by more than this cosine (rounding of unit
// normals is far below it, so a move along a surface is never taken as entering it).
constexpr double SLIDE_BLOCK_COSINE = 1e-9;
// A region handed to a candidate finder reaches this fraction of (reach + M) beyond what
// the query decides on, so no rounding of a distance can call for a triangle left out.
constexpr double SHAPE_REGION_SLACK = 1e-9;

}  // namespace collide3d

#endif
