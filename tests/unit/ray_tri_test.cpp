// The ray-triangle test: hits with their parameter and barycentric coordinates, the
// inclusive bounds, the scale-dependent parallel threshold and what a miss writes.
#include "geometry/ray_tri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "bits.h"
#include "geometry/tri_tri.h"

namespace collide3d {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Written into the outputs before each call, so that an output left alone shows.
constexpr double UNTOUCHED = 12345.5;

// What a call may leave in each output.
enum class Out { untouched, unscaled, scaled };

struct RayCase {
  const char* name;
  double O[3], D[3], V0[3], V1[3], V2[3];
  int hit;
  double t, u, v;    // on a hit; on a miss, the unscaled values a written output holds
  Out t_out, u_out, v_out;
};

std::ostream& operator<<(std::ostream& os, const RayCase& c) {
  return os << c.name << ": O (" << c.O[0] << ", " << c.O[1] << ", " << c.O[2] << ") D (" << c.D[0] << ", "
            << c.D[1] << ", " << c.D[2] << ")";
}

// The unit right triangle in z = 0 and its scaled-down copy, whose edges are so short
// that the determinant with a unit direction falls inside EPSILON.
#define UNIT_TRI {0, 0, 0}, {1, 0, 0}, {0, 1, 0}
#define SMALL_TRI {0, 0, 0}, {0.0005, 0, 0}, {0, 0.0005, 0}

const Out S = Out::scaled, R = Out::unscaled, X = Out::untouched;

const RayCase CASES[] = {
    // det = 1, so scaled and unscaled values coincide.
    {"straight down onto the front face", {0.25, 0.25, 1}, {0, 0, -1}, UNIT_TRI, 1, 1.0, 0.25, 0.25, S, S, S},
    {"pointing away: the crossing behind the origin still counts", {0.25, 0.25, 1}, {0, 0, 1}, UNIT_TRI, 1,
     -1.0, 0.25, 0.25, S, S, S},
    {"from below through the back face", {0.25, 0.25, -1}, {0, 0, 1}, UNIT_TRI, 1, 1.0, 0.25, 0.25, S, S, S},
    // t is in lengths of D: half a unit per step needs two steps.
    {"short direction", {0.25, 0.25, 1}, {0, 0, -0.5}, UNIT_TRI, 1, 2.0, 0.25, 0.25, S, S, S},
    {"through vertex V0", {0, 0, 1}, {0, 0, -1}, UNIT_TRI, 1, 1.0, 0.0, 0.0, S, S, S},
    {"through vertex V1", {1, 0, 1}, {0, 0, -1}, UNIT_TRI, 1, 1.0, 1.0, 0.0, S, S, S},
    {"through vertex V2", {0, 1, 1}, {0, 0, -1}, UNIT_TRI, 1, 1.0, 0.0, 1.0, S, S, S},
    {"through edge V0-V1 (v = 0)", {0.5, 0, 1}, {0, 0, -1}, UNIT_TRI, 1, 1.0, 0.5, 0.0, S, S, S},
    {"through the middle of edge V1-V2 (u + v = det)", {0.5, 0.5, 1}, {0, 0, -1}, UNIT_TRI, 1, 1.0, 0.5, 0.5,
     S, S, S},
    {"edge V1-V2 from behind (u + v = det < 0)", {0.5, 0.5, 1}, {0, 0, 1}, UNIT_TRI, 1, -1.0, 0.5, 0.5, S, S,
     S},
    // det = 3: the outputs are the unscaled values times the one reciprocal 1/3, which
    // differs in the last bit from dividing each by det.
    {"one division, shared by t, u and v", {0.03, 0.25, 0.01}, {0, 0, -1}, {0, 0, 0}, {3, 0, 0}, {0, 1, 0}, 1,
     (0.01 * 3) * (1.0 / 3), 0.03 * (1.0 / 3), 0.75 * (1.0 / 3), S, S, S},
    // Rejected after v: both hold their unscaled values (det = 1: u = 0.6, v = 0.6).
    {"beyond edge V1-V2", {0.6, 0.6, 1}, {0, 0, -1}, UNIT_TRI, 0, 0, 0.6, 0.6, X, R, R},
    // det = -1: u = -0.6, v = -0.6 against the mirrored bounds.
    {"beyond edge V1-V2 from behind", {0.6, 0.6, 1}, {0, 0, 1}, UNIT_TRI, 0, 0, -0.6, -0.6, X, R, R},
    // Rejected on u alone: v is never computed.
    {"left of edge V0-V2 (u < 0)", {-0.25, 0.25, 1}, {0, 0, -1}, UNIT_TRI, 0, 0, -0.25, 0, X, R, X},
    {"beyond V1 (u > det)", {1.5, 0.0, 1}, {0, 0, -1}, UNIT_TRI, 0, 0, 1.5, 0, X, R, X},
    {"below edge V0-V1 (v < 0)", {0.25, -0.25, 1}, {0, 0, -1}, UNIT_TRI, 0, 0, 0.25, -0.25, X, R, R},
    {"parallel to the plane (det = 0)", {0.25, 0.25, 1}, {1, 0, 0}, UNIT_TRI, 0, 0, 0, 0, X, X, X},
    {"zero direction", {0.25, 0.25, 1}, {0, 0, 0}, UNIT_TRI, 0, 0, 0, 0, X, X, X},
    {"first two vertices equal", {0.25, 0.25, 1}, {0, 0, -1}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0, 0, 0, 0, X,
     X, X},
    // The same line: det = 2.5e-7 with a unit direction lies within EPSILON, while a
    // direction eight times as long makes det = 2e-6 and a hit at t = 1/8.
    {"small triangle, unit direction: treated as parallel", {0.0001, 0.0001, 1}, {0, 0, -1}, SMALL_TRI, 0, 0, 0,
     0, X, X, X},
    {"small triangle, direction scaled by 8: hit", {0.0001, 0.0001, 1}, {0, 0, -8}, SMALL_TRI, 1, 0.125, 0.2,
     0.2, S, S, S},
    // With E1 = (1, 0, 0) and E2 = (0, 1, 0), det = -D.z exactly: both comparisons with
    // EPSILON are strict, and the next double beyond it is no longer parallel.
    {"det exactly EPSILON", {0.25, 0.25, 1}, {0, 0, -EPSILON}, UNIT_TRI, 0, 0, 0, 0, X, X, X},
    {"det exactly -EPSILON", {0.25, 0.25, 1}, {0, 0, EPSILON}, UNIT_TRI, 0, 0, 0, 0, X, X, X},
    {"NaN direction: NaN det fails both comparisons", {0.25, 0.25, 1}, {0, 0, NaN}, UNIT_TRI, 0, 0, 0, 0, X, X,
     X},
    // A NaN reaching u while det is a number passes every bound: a "hit" with NaN
    // outputs, which the ray query's own t > 0 discards.
    {"NaN origin with a numeric det", {NaN, 0.25, 1}, {0, 0, -1}, UNIT_TRI, 1, NaN, NaN, NaN, S, S, S},
};

#undef UNIT_TRI
#undef SMALL_TRI

::testing::AssertionResult output_is(const char* what, Out kind, double actual, double expected) {
  const bool ok = kind == Out::untouched ? collide3d_test::bits_of(actual) == collide3d_test::bits_of(UNTOUCHED)
                  : std::isnan(expected) ? std::isnan(actual)
                                         : collide3d_test::bits_of(actual) == collide3d_test::bits_of(expected);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " is " << collide3d_test::describe(actual) << ", expected "
                                       << (kind == Out::untouched ? collide3d_test::describe(UNTOUCHED)
                                                                  : collide3d_test::describe(expected));
}

TEST(IntersectRayTriangle2, EdgeCases) {
  for (const RayCase& c : CASES) {
    SCOPED_TRACE(c);
    double t = UNTOUCHED, u = UNTOUCHED, v = UNTOUCHED;
    EXPECT_EQ(intersect_ray_triangle2(c.O, c.D, c.V0, c.V1, c.V2, &t, &u, &v), c.hit);
    EXPECT_TRUE(output_is("t", c.t_out, t, c.t));
    EXPECT_TRUE(output_is("u", c.u_out, u, c.u));
    EXPECT_TRUE(output_is("v", c.v_out, v, c.v));
  }
}

TEST(IntersectRayTriangle2, JustBeyondEpsilonIsAHit) {
  const double O[3] = {0.25, 0.25, 1}, V0[3] = {0, 0, 0}, V1[3] = {1, 0, 0}, V2[3] = {0, 1, 0};
  const double above = std::nextafter(EPSILON, 1.0);
  const double down[3] = {0, 0, -above}, up[3] = {0, 0, above};
  double t, u, v;
  EXPECT_EQ(intersect_ray_triangle2(O, down, V0, V1, V2, &t, &u, &v), 1);
  EXPECT_GT(t, 0.0);
  EXPECT_EQ(intersect_ray_triangle2(O, up, V0, V1, V2, &t, &u, &v), 1);
  EXPECT_LT(t, 0.0);
}

TEST(IntersectRayTriangle2, CrossingPointMatchesTheBarycentricCoordinates) {
  // A slanted triangle away from the axes: O + t D and (1 - u - v) V0 + u V1 + v V2 name
  // the same point up to rounding, and both faces agree on it.
  const double V0[3] = {1.0, -2.0, 0.5}, V1[3] = {3.0, 1.0, -1.0}, V2[3] = {-1.0, 2.0, 2.0};
  const double O[3] = {0.3, 0.1, 5.0};
  const double D[3] = {0.2, 0.1, -1.1};
  const double back[3] = {-D[0], -D[1], -D[2]};
  double t, u, v;
  ASSERT_EQ(intersect_ray_triangle2(O, D, V0, V1, V2, &t, &u, &v), 1);
  EXPECT_GT(t, 0.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(O[k] + t * D[k], (1 - u - v) * V0[k] + u * V1[k] + v * V2[k], 1e-12) << "axis " << k;
  }
  double tb, ub, vb;
  ASSERT_EQ(intersect_ray_triangle2(O, back, V0, V1, V2, &tb, &ub, &vb), 1);
  EXPECT_NEAR(tb, -t, 1e-12);
  EXPECT_NEAR(ub, u, 1e-12);
  EXPECT_NEAR(vb, v, 1e-12);
}

}  // namespace
}  // namespace collide3d
