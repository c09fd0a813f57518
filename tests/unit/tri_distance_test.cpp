// The distance between two triangles and the reach rule, on hand-worked cases with
// dyadic coordinates; exact geometry over random pairs is in the property tests.
#include "geometry/tri_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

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
    // Squares of differences near 1e200 overflow: the distance cannot be told.
    {"overflowing squares", {{{0, 0, 0}, {1e200, 0, 0}, {0, 1e200, 0}}}, {{{0, 0, 3e200}, {1e200, 0, 3e200}, {0, 1, 3e200}}},
     NaN},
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
