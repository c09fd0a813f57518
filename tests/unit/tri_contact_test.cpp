// The contact of one pair of triangles (tri_contact.h): dyadic scenes whose crossing
// segments, overlap points, normals and nearest points follow from the geometry.
#include "geometry/tri_contact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "geometry/tri_distance.h"

namespace collide3d {
namespace {

struct Segment {
  double a[3], b[3];
};

struct CrossingCase {
  const char* name;
  double p[9], q[9];
  Segment expected;  // either way round
  double normal[3];
};

std::ostream& operator<<(std::ostream& o, const CrossingCase& c) { return o << c.name; }

bool same_point(const double* x, const double* y) { return x[0] == y[0] && x[1] == y[1] && x[2] == y[2]; }

class CrossingTriangles : public ::testing::TestWithParam<CrossingCase> {};

// Crossing pairs: the segment is where the two triangles overlap along their planes'
// common line, exact for these values; the normal is the second triangle's.
TEST_P(CrossingTriangles, GiveTheSegmentWhereTheyMeet) {
  const CrossingCase& c = GetParam();
  ASSERT_TRUE(pair_counts(c.p, c.q));
  TriContact out;
  triangle_contact(c.p, c.q, &out);
  EXPECT_FALSE(out.coplanar);
  const bool forward = same_point(out.s1, c.expected.a) && same_point(out.s2, c.expected.b);
  const bool backward = same_point(out.s1, c.expected.b) && same_point(out.s2, c.expected.a);
  EXPECT_TRUE(forward || backward) << "got (" << out.s1[0] << ", " << out.s1[1] << ", " << out.s1[2] << ") - ("
                                   << out.s2[0] << ", " << out.s2[1] << ", " << out.s2[2] << ")";
  const double d[3] = {c.expected.b[0] - c.expected.a[0], c.expected.b[1] - c.expected.a[1],
                       c.expected.b[2] - c.expected.a[2]};
  EXPECT_EQ(out.length, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.normal[k], c.normal[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrossingTriangles,
    ::testing::Values(
        // Upright in y = 1, through the floor triangle: x from 1 to 1.5.
        CrossingCase{"upright through the floor",
                     {0, 0, 0, 4, 0, 0, 0, 4, 0},
                     {1, 1, -1, 2, 1, -1, 1, 1, 1},
                     {{1, 1, 0}, {1.5, 1, 0}},
                     {0, -1, 0}},
        // The same with the roles swapped: the floor's normal, +z.
        CrossingCase{"floor through the upright",
                     {1, 1, -1, 2, 1, -1, 1, 1, 1},
                     {0, 0, 0, 4, 0, 0, 0, 4, 0},
                     {{1, 1, 0}, {1.5, 1, 0}},
                     {0, 0, 1}},
        // Upright in x = 0.25, wider than the floor triangle: the floor's own extent,
        // y from 0 to 0.75, bounds the segment.
        CrossingCase{"wide upright, the floor's edge bounds it",
                     {0, 0, 0, 1, 0, 0, 0, 1, 0},
                     {0.25, -1, -1, 0.25, -1, 1, 0.25, 2, 0},
                     {{0.25, 0, 0}, {0.25, 0.75, 0}},
                     {-1, 0, 0}}));

// A corner of the second resting on the first's face: a single point, and the second's
// normal (1, 0, 2) x (0, 1, 2) = (-2, -2, 1) over its length 3.
TEST(TriContact, ACornerOnAFaceGivesThatPoint) {
  const double p[9] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
  const double q[9] = {1, 1, 0, 2, 1, 2, 1, 2, 2};
  TriContact out;
  triangle_contact(p, q, &out);
  EXPECT_NEAR(out.normal[0], -2.0 / 3.0, 1e-16);
  EXPECT_NEAR(out.normal[1], -2.0 / 3.0, 1e-16);
  EXPECT_NEAR(out.normal[2], 1.0 / 3.0, 1e-16);
  const double corner[3] = {1, 1, 0};
  EXPECT_TRUE(same_point(out.s1, corner));
  EXPECT_TRUE(same_point(out.s2, corner));
  EXPECT_EQ(out.length, 0.0);
}

// Overlapping triangles in one plane: one point of the overlap, both ends alike.
TEST(TriContact, CoplanarOverlapGivesAPointOfBoth) {
  struct Case {
    const char* name;
    double p[9], q[9];
  } cases[] = {
      {"shifted copy", {0, 0, 0, 4, 0, 0, 0, 4, 0}, {1, 1, 0, 5, 1, 0, 1, 5, 0}},
      {"the second inside the first", {0, 0, 0, 4, 0, 0, 0, 4, 0}, {1, 1, 0, 2, 1, 0, 1, 2, 0}},
      {"the first inside the second", {1, 1, 0, 2, 1, 0, 1, 2, 0}, {0, 0, 0, 4, 0, 0, 0, 4, 0}},
      {"the second wound the other way", {0, 0, 0, 4, 0, 0, 0, 4, 0}, {1, 1, 0, 1, 5, 0, 5, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pair_counts(c.p, c.q));
    TriContact out;
    triangle_contact(c.p, c.q, &out);
    EXPECT_TRUE(out.coplanar);
    EXPECT_TRUE(same_point(out.s1, out.s2));
    EXPECT_EQ(out.length, 0.0);
    // In both triangles: distance zero to each, as a degenerate triangle at the point.
    const double x[9] = {out.s1[0], out.s1[1], out.s1[2], out.s1[0], out.s1[1], out.s1[2],
                         out.s1[0], out.s1[1], out.s1[2]};
    EXPECT_LE(triangle_distance(x, c.p), 1e-15);
    EXPECT_LE(triangle_distance(x, c.q), 1e-15);
    EXPECT_EQ(std::fabs(out.normal[2]), 1.0);
  }
}

// A face resting a hair above another counts by the test's tolerance: the point lies
// between the two faces, over both.
TEST(TriContact, AHairAboveGivesAPointBetweenTheFaces) {
  const double p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const double q[9] = {0, 0, 5e-7, 1, 0, 5e-7, 0, 1, 5e-7};
  ASSERT_TRUE(pair_counts(p, q));
  TriContact out;
  triangle_contact(p, q, &out);
  EXPECT_TRUE(same_point(out.s1, out.s2));
  EXPECT_GE(out.s1[2], 0.0);
  EXPECT_LE(out.s1[2], 5e-7);
  EXPECT_GE(out.s1[0], 0.0);
  EXPECT_GE(out.s1[1], 0.0);
  EXPECT_LE(out.s1[0] + out.s1[1], 1.0);
  EXPECT_EQ(out.normal[2], 1.0);
}

// Without area the second triangle gives no normal: the first's is taken, and with
// neither, zero.
TEST(TriContact, NormalFallsBackToTheFirstThenToZero) {
  const double floor[9] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
  const double needle[9] = {1, 1, -1, 1, 1, 1, 1, 1, 1};  // a segment through the floor
  TriContact out;
  triangle_contact(floor, needle, &out);
  EXPECT_EQ(out.normal[0], 0.0);
  EXPECT_EQ(out.normal[1], 0.0);
  EXPECT_EQ(out.normal[2], 1.0);
  const double point[9] = {1, 1, 0, 1, 1, 0, 1, 1, 0};
  triangle_contact(point, needle, &out);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.normal[k], 0.0);
}

// Nearest points: a vertex over a face, and parallel faces one apart.
TEST(TriContact, NearestPointsOfApartTriangles) {
  struct Case {
    const char* name;
    double p[9], q[9];
    double on_p[3], on_q[3];
  } cases[] = {
      {"vertex over a face", {0, 0, 0, 4, 0, 0, 0, 4, 0}, {1, 0.5, 1, 3, 3, 3, 1, 3, 3}, {1, 0.5, 0}, {1, 0.5, 1}},
      {"face under a vertex", {1, 0.5, 1, 3, 3, 3, 1, 3, 3}, {0, 0, 0, 4, 0, 0, 0, 4, 0}, {1, 0.5, 1}, {1, 0.5, 0}},
      {"crossed edges", {0, -1, 0, 0, 1, 0, -1, 0, -2}, {-1, 0, 1, 1, 0, 1, 0, 1, 3}, {0, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double x[3], y[3];
    triangle_nearest_points(c.p, c.q, x, y);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(x[k], c.on_p[k]) << k;
      EXPECT_EQ(y[k], c.on_q[k]) << k;
    }
  }
}

}  // namespace
}  // namespace collide3d
