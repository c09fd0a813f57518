// The distance between two triangles and the reach rule, on hand-worked cases with
// dyadic coordinates, at ordinary scales and across the double range; exact geometry over
// random pairs is in the property tests.
#include "geometry/tri_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "bits.h"
#include "geometry/tolerances.h"
#include "support/triangle_orders.h"
#include "geometry/tri_tri.h"

namespace collide3d {
namespace {

using testing_support::reorder;
using testing_support::Tri;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct DistanceCase {
  const char* name;
  Tri a, b;
  double distance;  // exact; NaN where the distance cannot be told
};

std::ostream& operator<<(std::ostream& os, const DistanceCase& c) { return os << c.name; }

constexpr Tri UNIT = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};

const DistanceCase DISTANCE_CASES[] = {
    {"copy 0.5 above", UNIT, {{{0, 0, 0.5}, {1, 0, 0.5}, {0, 1, 0.5}}}, 0.5},
    {"vertex 0.75 above the face", UNIT, {{{0.25, 0.25, 0.75}, {0.25, 1, 2}, {1, 0.25, 2}}}, 0.75},
    {"coplanar, a vertex 1 beyond a vertex", UNIT, {{{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}}, 1.0},
    // a's top edge runs along x at z = 0, b's bottom edge along y at z = 0.5 over it:
    // no vertex is nearest, only the edges.
    {"skew edges 0.5 apart", {{{-1, 0, 0}, {1, 0, 0}, {0, 0, -1}}}, {{{0, -1, 0.5}, {0, 1, 0.5}, {0, 0, 1.5}}}, 0.5},
    {"piercing", UNIT, {{{0.25, 0.25, -1}, {0.25, 0.25, 1}, {0.5, 0.25, 1}}}, 0.0},
    // b's edge passes through a's interior although every vertex of each lies off the
    // other: only the crossing of an edge with the other's plane shows the contact.
    {"crossing, no vertex near", {{{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}}}, {{{-3, 0, -1}, {3, 0, -1}, {0, 0, 1}}}, 0.0},
    {"shared vertex", UNIT, {{{1, 0, 0}, {2, 0, 1}, {2, 1, 1}}}, 0.0},
    {"segment 0.75 above", UNIT, {{{0.25, 0.25, 0.75}, {0.5, 0.25, 0.75}, {0.5, 0.25, 0.75}}}, 0.75},
    {"segment crossing the face", UNIT, {{{0.25, 0.25, -1}, {0.25, 0.25, 1}, {0.25, 0.25, 1}}}, 0.0},
    {"point against point", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {{{3, 4, 0}, {3, 4, 0}, {3, 4, 0}}}, 5.0},
    {"point on an edge", UNIT, {{{0.5, 0, 0}, {0.5, 0, 0}, {0.5, 0, 0}}}, 0.0},
    {"NaN vertex", UNIT, {{{0, 0, NaN}, {1, 0, 1}, {0, 1, 1}}}, NaN},
    {"infinite vertex", UNIT, {{{0, 0, INF}, {1, 0, 1}, {0, 1, 1}}}, NaN},
    // Squares of differences near 1e200 would overflow; the pair is scaled first, and the
    // vertex straight above the corner is exactly the plane gap away.
    {"parallel faces 3e200 apart", {{{0, 0, 0}, {1e200, 0, 0}, {0, 1e200, 0}}},
     {{{0, 0, 3e200}, {1e200, 0, 3e200}, {0, 1, 3e200}}}, 3e200},
};

class TriangleDistance : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(TriangleDistance, InEveryVertexOrderAndBothArgumentOrders) {
  const DistanceCase& c = GetParam();
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const Tri a = reorder(c.a, i), b = reorder(c.b, j);
      for (const double d : {triangle_distance(&a.v[0][0], &b.v[0][0]), triangle_distance(&b.v[0][0], &a.v[0][0])}) {
        SCOPED_TRACE(::testing::Message() << "orders " << i << ", " << j);
        if (std::isnan(c.distance)) {
          EXPECT_TRUE(std::isnan(d)) << d;
        } else {
          // Dyadic inputs: everything but the square root is exact or nearly so.
          EXPECT_NEAR(d, c.distance, 1e-15) << d;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TriangleDistance, ::testing::ValuesIn(DISTANCE_CASES));

Tri scaled(const Tri& t, int e) {
  Tri r = t;
  for (auto& p : r.v) {
    for (double& x : p) x = std::ldexp(x, e);
  }
  return r;
}

double largest(const Tri& a, const Tri& b) {
  double m = 0.0;
  for (const Tri* t : {&a, &b}) {
    for (const auto& p : t->v) {
      for (double x : p) m = std::max(m, std::fabs(x));
    }
  }
  return m;
}

// The finite cases above, moved by a power of two from 1e-300 to 1e300, on both sides of
// 2^-128 and 2^128, where the routine starts to scale. Every step of the distance is
// homogeneous, so the result moves by exactly that power, bit for bit; and it stays within
// rounding of the exact distance scaled alike, where squares of the coordinates leave the
// double range (near 1e-160 and below, near 1e155 and above) and where only fourth powers
// do (2^254 and up, 2^-255 and down).
TEST(TriangleDistanceScaled, MovesByExactlyThePowerOfTwoAcrossTheRange) {
  const int exponents[] = {-997, -700, -532, -300, -130, -127, 126, 129, 300, 499, 515, 700, 997};
  for (const DistanceCase& c : DISTANCE_CASES) {
    if (std::isnan(c.distance) || largest(c.a, c.b) > 4.0) continue;
    const double base = triangle_distance(&c.a.v[0][0], &c.b.v[0][0]);
    for (const int e : exponents) {
      SCOPED_TRACE(::testing::Message() << c.name << ", scaled by 2^" << e);
      const Tri a = scaled(c.a, e), b = scaled(c.b, e);
      const double d = triangle_distance(&a.v[0][0], &b.v[0][0]);
      EXPECT_TRUE(collide3d_test::same_bits(d, std::ldexp(base, e)));
      EXPECT_TRUE(collide3d_test::same_bits(triangle_distance(&b.v[0][0], &a.v[0][0]), d));
      EXPECT_LE(std::fabs(d - std::ldexp(c.distance, e)), DISTANCE_ROUNDING * largest(a, b)) << d;
    }
  }
}

// At the ends of the double range, parallel faces a dyadic gap apart: the gap is the
// distance exactly. Beyond the largest double it is +inf, which is further than any finite
// reach, so the model query turns such a pair down as it must.
TEST(TriangleDistanceScaled, NearTheLargestDouble) {
  const double X = 0x1.ep1023;  // 1.875 2^1023, about 1.69e308
  struct Case {
    const char* name;
    Tri a, b;
    double distance;
  };
  const Case cases[] = {
      {"faces X apart", {{{-X, -X, 0}, {X, -X, 0}, {0, X, 0}}}, {{{-X, -X, X}, {X, -X, X}, {0, X, X}}}, X},
      // Scaled down, the gap falls below the smallest double: a loss of 2^-1074, far
      // below the rounding of M.
      {"faces 2^-1074 apart", {{{-X, -X, 0}, {X, -X, 0}, {0, X, 0}}},
       {{{-X, -X, 0x1p-1074}, {X, -X, 0x1p-1074}, {0, X, 0x1p-1074}}}, 0x1p-1074},
      {"crossing", {{{-X, -X, 0}, {X, -X, 0}, {0, X, 0}}}, {{{-X, 0, -X}, {X, 0, -X}, {0, 0, X}}}, 0.0},
      {"faces 2X apart: beyond the largest double", {{{-X, -X, -X}, {X, -X, -X}, {0, X, -X}}},
       {{{-X, -X, X}, {X, -X, X}, {0, X, X}}}, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 6; ++i) {
      const Tri a = reorder(c.a, i), b = reorder(c.b, 5 - i);
      for (const double d : {triangle_distance(&a.v[0][0], &b.v[0][0]), triangle_distance(&b.v[0][0], &a.v[0][0])}) {
        if (std::isinf(c.distance)) {
          EXPECT_EQ(d, c.distance);
        } else {
          EXPECT_LE(std::fabs(d - c.distance), DISTANCE_ROUNDING * X) << d;
        }
      }
    }
  }
}

TEST(PairReach, SnapDistancesOfBothTrianglesAndTheLargestCoordinate) {
  struct Case {
    const char* name;
    Tri a, b;
    double reach;
  };
  // |N| = 1 for UNIT, 4 for BIG (s = 2.5e-7), 0 for a segment (s = 0).
  const Tri BIG = {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};
  const Tri SEG = {{{0, 0, 8}, {1, 0, 8}, {1, 0, 8}}};
  const Case cases[] = {
      {"two unit triangles", UNIT, UNIT, 16.0 * (1e-6 + 1e-6) + 1e-9 * 2.0},
      {"unit and big", UNIT, BIG, 16.0 * (1e-6 + 2.5e-7) + 1e-9 * 3.0},
      {"segment: no snap of its own, M = 8", SEG, UNIT, 16.0 * (0.0 + 1e-6) + 1e-9 * 9.0},
      {"negative coordinates count by size", UNIT, {{{0, 0, -8}, {2, 0, -8}, {0, 2, -8}}}, 16.0 * (1e-6 + 2.5e-7) + 1e-9 * 9.0},
      // |N| = 1e-6 would give s = 1; a millionth of the longest edge, sqrt(2) 1e-3, is less.
      {"milli-sized: a millionth of the longest edge", {{{0, 0, 0}, {1e-3, 0, 0}, {0, 1e-3, 0}}}, UNIT,
       16.0 * (1e-6 * std::sqrt(2.0) * 1e-3 + 1e-6) + 1e-9 * 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(pair_reach(&c.a.v[0][0], &c.b.v[0][0]), c.reach);
    EXPECT_DOUBLE_EQ(pair_reach(&c.b.v[0][0], &c.a.v[0][0]), c.reach);
  }
  const Tri bad = {{{0, 0, 0}, {1, NaN, 0}, {0, 1, 0}}};
  EXPECT_TRUE(std::isnan(pair_reach(&bad.v[0][0], &UNIT.v[0][0])));
}

// The snap distance of one triangle scales with it by powers of two, from tiny to huge:
// EPSILON / |N| shrinks with the square of the size, a millionth of the longest edge
// with the size, and neither overflows into NaN.
TEST(SnapReach, ScalesWithTheTriangleAtAnyMagnitude) {
  const Tri base = {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};  // |N| = 4, longest edge 2 sqrt(2)
  for (int e : {-500, -100, 0, 100, 499, 501, 600, 1000}) {
    SCOPED_TRACE(e);
    Tri t = base;
    for (auto& v : t.v) {
      for (double& x : v) x = std::ldexp(x, e);
    }
    const double by_area = std::ldexp(EPSILON / 4.0, -2 * e);
    const double by_size = 1e-6 * std::ldexp(2.0 * std::sqrt(2.0), e);
    const double s = snap_reach(&t.v[0][0]);
    ASSERT_FALSE(std::isnan(s));
    EXPECT_DOUBLE_EQ(s, std::min(by_area, by_size));
  }
}

// The pair test calls each pair intersecting; the rule keeps those within reach.
TEST(PairCounts, PairsThePairTestCallsIntersectingCountOnlyWithinReach) {
  struct Case {
    const char* name;
    Tri a, b;
    bool counts;
  };
  const Case cases[] = {
      // Within the test's snap (|N| = 1): d = 5e-7, R = 3.2e-5.
      {"copy 5e-7 above", UNIT, {{{0, 0, 5e-7}, {1, 0, 5e-7}, {0, 1, 5e-7}}}, true},
      // |N| = 1e-6, so the test snaps a copy 0.9 above, but no triangle reaches beyond a
      // millionth of its longest edge: s = 1.4e-9, R = 4.6e-8.
      {"milli-sized copy 0.9 above", {{{0, 0, 0}, {1e-3, 0, 0}, {0, 1e-3, 0}}}, {{{0, 0, 0.9}, {1e-3, 0, 0.9}, {0, 1e-3, 0.9}}},
       false},
      {"milli-sized copy 4e-8 above", {{{0, 0, 0}, {1e-3, 0, 0}, {0, 1e-3, 0}}},
       {{{0, 0, 4e-8}, {1e-3, 0, 4e-8}, {0, 1e-3, 4e-8}}}, true},
      {"milli-sized copy 5e-8 above", {{{0, 0, 0}, {1e-3, 0, 0}, {0, 1e-3, 0}}},
       {{{0, 0, 5e-8}, {1e-3, 0, 5e-8}, {0, 1e-3, 5e-8}}}, false},
      {"segment crossing the face", {{{0.25, 0.25, -1}, {0.25, 0.25, 1}, {0.25, 0.25, 1}}}, UNIT, true},
      // The zero normal projects onto x and z, where the segment crosses: 49 away.
      {"segment 50 away along y", {{{0.2, 50, -1}, {0.2, 50, 1}, {0.2, 50, 1}}}, UNIT, false},
      {"resting face 0.05 along", {{{-1, -1, 0}, {1, -1, 0}, {0, 1.95, 0}}}, {{{-0.5, 2, 1e-7}, {0.5, 2, 1e-7}, {0, 3, 1e-6}}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double* a = &c.a.v[0][0];
    const double* b = &c.b.v[0][0];
    EXPECT_EQ(NoDivTriTriIsect(a, a + 3, a + 6, b, b + 3, b + 6), 1.0);
    EXPECT_EQ(pair_counts(a, b), c.counts);
  }
  // A pair the pair test turns down never counts, however near.
  const Tri lifted = {{{0, 0, 1e-3}, {1, 0, 1e-3}, {0, 1, 1e-3}}};
  EXPECT_FALSE(pair_counts(&UNIT.v[0][0], &lifted.v[0][0]));
}

}  // namespace
}  // namespace collide3d
