// The distance between two triangles and the reach rule of the model query.
#ifndef COLLIDE3D_TRI_DISTANCE_H
#define COLLIDE3D_TRI_DISTANCE_H

namespace collide3d {

// Euclidean distance between two closed triangles p and q (nine values each, three
// vertices x, y, z), 0 when they meet. Every candidate is the distance between two
// computed points that lie on the triangles up to rounding (vertex against triangle,
// edge against edge, and where an edge crosses the other's plane, that crossing against
// its nearest point of the other triangle), so the result misses the true distance only
// by rounding (docs/accel.md): by at most a few ulps of the largest |coordinate| M, for
// every finite input. Degenerate triangles are handled as the segments or points they
// are. Pairs with M far from 1 (beyond 2^128 or below 2^-128) are scaled by a power of two
// to M near 1 and the result scaled back, so no intermediate square overflows or
// underflows; a distance beyond the largest double comes back +inf. Finite input never
// gives NaN; a NaN candidate (NaN or infinite input) makes the result NaN.
double triangle_distance(const double* p, const double* q);

// The candidates for the point of triangle t (nine values) nearest x, in this order: the
// nearest point of each edge, V0-V1, V1-V2, V2-V0 (an edge's first end when it has no
// length), and when the foot of x on the triangle's plane falls inside, that foot, written
// as V0 + s e1 + r e2 with s, r >= 0 and s + r <= 1, so that it is a point of the triangle
// whatever rounding did to s and r. Each point to `points`, its squared distance from x to
// `d2`; returns how many: 3, or 4 with the foot. Which one a caller keeps (and what a NaN
// distance means) is its own rule.
int point_triangle_candidates(const double* x, const double* t, double points[4][3], double d2[4]);

// |p - q|^2 for a nearest pair of points of segments p0-p1 and q0-q1 (a point when its ends
// coincide), p in out_p and q in out_q (Ericson, Real-Time Collision Detection, 5.1.9):
// each parameter is clamped to [0, 1], so both points lie on their segments.
double segment_segment_closest(const double* p0, const double* p1, const double* q0, const double* q1, double* out_p,
                               double* out_q);

// The reach of a pair: R = REACH_FACTOR (s_p + s_q) + REACH_FLOOR (1 + M) with
// s = snap_reach of each triangle and M the largest
// |coordinate| of the six vertices (tolerances.h). NaN or +inf for non-finite input.
double pair_reach(const double* p, const double* q);

// s = min(EPSILON / |N|, SNAP_SIZE_FRACTION L) of one triangle as pair_reach takes it,
// N = (V1 - V0) x (V2 - V0) and L its longest edge: 0 when N is exactly zero; NaN when
// either term is (NaN input, or edges beyond the largest double). Huge triangles get N
// from their edges scaled by a power of two, so no product overflows.
double snap_reach(const double* t);

// The model query's test of one pair of placed triangles: the division-free pair test,
// and for a pair it calls intersecting, the reach rule: the pair counts unless
// triangle_distance > pair_reach (a NaN on either side rejects nothing).
bool pair_counts(const double* p, const double* q);

}  // namespace collide3d

#endif
