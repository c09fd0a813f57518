// Stateless routines of a sphere or a capsule against one closed triangle: nearest points,
// and the first time of contact along a straight motion. One function per feature pair
// inside (Ericson, Real-Time Collision Detection, 2005, 5.1 and 5.5); these are the pieces
// that mesh queries (touch, nearest point, push out, cast, slide) run per triangle.
//
// A triangle is nine doubles (three vertices x, y, z); a triangle of zero area is taken as
// the segments or the point it is. Every routine works on inputs scaled by a power of two
// when their largest magnitude M leaves [2^-200, 2^200] (SHAPE_SCALE_LIMIT), so any finite
// input gives finite points, times and normals, and a finite distance unless the distance
// itself passes the largest double (coordinates of both signs near it). Distances, and the
// distance at a returned time, are within a few ulps of M of the exact ones (the property
// tests measure about 2 against exact arithmetic and allow 64).
#ifndef COLLIDE3D_SHAPE_TRI_H
#define COLLIDE3D_SHAPE_TRI_H

namespace collide3d {

// Euclidean distance from x to the closed triangle tri, with the nearest point of the
// triangle in out_point (a point of the triangle up to rounding). NaN, with out_point
// untouched, when any input is NaN or infinite.
double point_triangle_closest(const double* x, const double* tri, double* out_point);

// Euclidean distance between segment a-b (a point when a = b) and the closed triangle,
// with a nearest pair: out_on_segment on the segment, out_on_triangle on the triangle (up
// to rounding). When the segment crosses the triangle the distance is 0 and both points
// are the crossing. NaN, with both outputs untouched, for NaN or infinite input.
double segment_triangle_closest(const double* a, const double* b, const double* tri, double* out_on_segment,
                                double* out_on_triangle);

// First contact of the ball of radius r centred at c + t d, t in [0, 1], with the closed
// triangle. True with out_t (0 when the ball already touches at the start: distance <= r),
// out_point (the nearest point of the triangle to the centre at out_t) and out_normal (unit,
// from out_point toward that centre). Where that direction is lost in rounding (a zero or
// tiny radius reaching the face), out_normal is the face normal turned toward the side the
// centre starts on (against d when it starts in the plane); for a triangle of zero area it
// is -d / |d|, or (0, 0, 1) when d = 0. r = 0 casts a point (a segment c to c + d).
// False, with every output untouched, for a miss, a negative r, or NaN or infinite input.
bool sphere_cast_triangle(const double* c, double r, const double* d, const double* tri, double* out_t,
                          double* out_point, double* out_normal);

// The same for the capsule of radius r around segment a-b moving by t d, t in [0, 1]:
// out_point the nearest point of the triangle to the moved axis at out_t, out_normal from
// it toward the axis (fallbacks as above, the side taken from the axis midpoint at the
// start). a = b casts a sphere. False, with every output untouched, for a miss, a negative
// r, or NaN or infinite input.
bool capsule_cast_triangle(const double* a, const double* b, double r, const double* d, const double* tri,
                           double* out_t, double* out_point, double* out_normal);

}  // namespace collide3d

#endif
