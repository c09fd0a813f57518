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
// s = EPSILON / |N| of each triangle (0 for an exactly zero N), M the largest |coordinate|
// of the six vertices. REACH_FACTOR is many times the distance at which the pair test
// snaps a vertex into a plane (s), so every pair that touches within the test's own
// tolerance keeps its answer (docs/accel.md, "The reach rule").
constexpr double REACH_FACTOR = 16.0;
// Far above the rounding of placement and of the distance itself (a few ulps of M), so
// touching pairs whose vertices rounding moved apart still count.
constexpr double REACH_FLOOR = 1e-9;

// Coordinates beyond this (or non-finite) take no part in any cull: the pair test's
// products stay far from overflow below it, and every rounding bound of the culls
// assumes it.
constexpr double MODERATE = 1e15;

}  // namespace collide3d

#endif
