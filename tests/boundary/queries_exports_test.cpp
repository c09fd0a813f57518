// The model queries and the bounce as a host reaches them: models defined through the
// exports, the queries called under every name they are exported by, the normal and
// the bounced direction read back through get_vector_buffer, and the rotation sets
// observed empty after every way out of a query.
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "library_fixture.h"
#include "support/bounce_cases.h"

namespace boundary {
namespace {

using CollisionFn = decltype(&::model_check_collision);
using RayFn = decltype(&::model_check_ray_collision);

// A point whose rotation by a zero set gives it back bit for bit.
constexpr double PX = 1.5, PY = -2.25, PZ = 3.0;

struct Vec {
  double x, y, z;
};

class QueriesTest : public LibraryTest {
 protected:
  // Both rotation sets are zero: apply_p_rotation reads set 0 and, with zero angles,
  // gives the point back exactly; rotate_my_point with set 1 does the same, leaving
  // the point in the result buffer (so this overwrites the buffer).
  void expect_sets_cleared() {
    const double p[3] = {PX, PY, PZ};
    for (int s = 0; s < 3; ++s) {
      EXPECT_TRUE(same_bits(lib.apply_p_rotation(PX, PY, PZ, 0.0, s), p[s])) << "set 0, coordinate " << s;
    }
    EXPECT_EQ(lib.rotate_my_point(PX, PY, PZ, 1.0), 1.0);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(lib.get_vector_buffer(k), p[k])) << "set 1, coordinate " << k;
  }

  // Files a model of whole triangles through the exports; returns its number.
  double file_model(std::initializer_list<std::vector<double>> triangles) {
    const double number = lib.begin_define_model();
    for (const std::vector<double>& t : triangles) {
      EXPECT_EQ(t.size(), 9u);
      EXPECT_EQ(lib.model_add_triangle(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]), 1.0);
    }
    EXPECT_EQ(lib.end_define_model(), 1.0);
    return number;
  }

  // Puts a known vector in the result buffer (rotation by set 0, which is zero here).
  void mark_buffer() {
    ASSERT_EQ(lib.rotate_my_point(PX, PY, PZ, 0.0), 1.0);
    expect_buffer({PX, PY, PZ});
  }
};

// FLAT lies in z = 0 within sqrt 2 of its origin, which it contains; two copies of it at
// the same place meet under any rotation. SHELL lies between 3 and 3.54 from its origin,
// where FLAT never reaches. PROBE is steep and crosses FLAT near the origin.
#define FLAT {-1, -1, 0, 1, -1, 0, 0, 1, 0}
#define SHELL {3, 0, 0, 3.5, 0, 0, 3, 0.5, 0}

struct CollisionCase {
  const char* name;
  double a;
  Vec pa;
  double b;
  Vec pb;
  double expected;
};

TEST_F(QueriesTest, ModelCheckCollisionUnderEveryNameClearsTheSetsOnEveryWayOut) {
  ASSERT_EQ(file_model({FLAT}), 0.0);
  ASSERT_EQ(file_model({SHELL}), 1.0);
  ASSERT_EQ(file_model({FLAT}), 2.0);
  ASSERT_EQ(file_model({}), 3.0);
  const Vec o = {0, 0, 0};
  const CollisionCase tested[] = {
      {"hit", 0, o, 2, o, 1.0},
      {"tested, no pair touches", 0, o, 1, o, 0.0},
      {"spheres apart", 0, o, 2, {10, 0, 0}, 0.0},
      {"empty model", 3, o, 0, o, 0.0},
      {"a = -0.5 is model 0", -0.5, o, 2, o, 1.0},
      {"b = 1.9 is model 1, not 2", 0, o, 1.9, o, 0.0},
      {"b = 2.9 is model 2", 0, o, 2.9, o, 1.0},
  };
  std::vector<CollisionCase> cases = {std::begin(tested), std::end(tested)};
  // Refused numbers, first as a, then as b; models 0 and 2 at the origin collide.
  for (const collide3d_test::RefusedNumber& r : collide3d_test::refused_numbers(4.0)) {
    cases.push_back({r.name, r.n, o, 2, o, 0.0});
    cases.push_back({r.name, 0, o, r.n, o, 0.0});
  }
  const auto names = named<CollisionFn>("model_check_collision", "model_check_collision@64");
  for (const auto& name : names) {
    for (double sw : {1.0, 0.0}) {
      for (const CollisionCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << name.first << ", switch " << sw << ": " << c.name);
        ASSERT_EQ(lib.set_rotations_enable(sw), sw);
        ASSERT_EQ(lib.set_rotations(10, -20, 30, 40, 50, -60), 1.0);
        EXPECT_TRUE(same_bits(name.second(c.a, c.pa.x, c.pa.y, c.pa.z, c.b, c.pb.x, c.pb.y, c.pb.z), c.expected));
        expect_sets_cleared();
        EXPECT_TRUE(same_bits(lib.get_rotations_enable(), sw));
      }
    }
  }
}

TEST_F(QueriesTest, ModelCheckCollisionOnAnEmptyRegistry) {
  ASSERT_EQ(lib.set_rotations(10, -20, 30, 40, 50, -60), 1.0);
  EXPECT_TRUE(same_bits(lib.model_check_collision(-0.5, 0, 0, 0, -0.5, 0, 0, 0), 0.0));
  expect_sets_cleared();
  ASSERT_EQ(lib.set_rotations(10, -20, 30, 40, 50, -60), 1.0);
  EXPECT_TRUE(same_bits(lib.model_check_collision(0, 0, 0, 0, 0, 0, 0, 0), 0.0));
  expect_sets_cleared();
}

TEST_F(QueriesTest, ModelNumbersTruncateTowardZero) {
  ASSERT_EQ(file_model({FLAT}), 0.0);
  ASSERT_EQ(file_model({{-1, -1, 5, 1, -1, 5, 0, 1, 5}}), 1.0);  // FLAT raised to z = 5
  ASSERT_EQ(file_model({{-0.25, 0, -1, 0.25, 0, -1, 0, 0, 1}}), 2.0);  // steep, crosses FLAT
  const Vec o = {0, 0, 0}, low = {0, 0, -5};
  // Each pair of rows tells the truncated model from both neighbours: model 0 meets the
  // steep one only at the origin, model 1 only when lowered by 5, and model 2 (what
  // rounding 1.9 would give) coincides with the steep one at the origin.
  const CollisionCase cases[] = {
      {"a = -0.5 is model 0", -0.5, o, 2, o, 1.0},
      {"a = -0.5 is not model 1", -0.5, low, 2, o, 0.0},
      {"a = 1.9 is not model 2 nor model 0", 1.9, o, 2, o, 0.0},
      {"a = 1.9 is model 1", 1.9, low, 2, o, 1.0},
      {"b = -0.5 is model 0", 2, o, -0.5, o, 1.0},
      {"b = 1.9 is not model 2", 2, o, 1.9, o, 0.0},
      {"b = 1.9 is model 1", 2, o, 1.9, low, 1.0},
  };
  for (const CollisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_bits(lib.model_check_collision(c.a, c.pa.x, c.pa.y, c.pa.z, c.b, c.pb.x, c.pb.y, c.pb.z),
                          c.expected));
  }
}

TEST_F(QueriesTest, RotationSetsTurnTheModelsForOneQuery) {
  // An arm out at x = 2.5 and a steep sliver across it; a quarter turn about z by set 0
  // carries the arm to near (0, -2.5, 0), away from the sliver.
  const double arm = file_model({{2, -0.5, 0, 3, -0.5, 0, 2.5, 0.5, 0}});
  const double sliver = file_model({{2.45, -0.05, -1, 2.55, -0.05, 1, 2.5, 0.05, 1}});
  EXPECT_EQ(lib.model_check_collision(arm, 0, 0, 0, sliver, 0, 0, 0), 1.0);
  lib.set_rotations(0, 0, 90, 0, 0, 0);
  EXPECT_EQ(lib.model_check_collision(arm, 0, 0, 0, sliver, 0, 0, 0), 0.0);
  // The angles were used up.
  EXPECT_EQ(lib.model_check_collision(arm, 0, 0, 0, sliver, 0, 0, 0), 1.0);
  lib.set_rotations(0, 0, 90, 0, 0, 0);
  EXPECT_EQ(lib.model_check_collision(arm, 0, 0, 0, sliver, -2.5, -2.5, 0), 1.0);
  // Set 1 turns the second model.
  lib.set_rotations(0, 0, 0, 0, 0, 90);
  EXPECT_EQ(lib.model_check_collision(arm, 0, 0, 0, sliver, 2.5, 2.5, 0), 1.0);
  // With the switch off the angles play no part.
  ASSERT_EQ(lib.set_rotations_enable(0.0), 0.0);
  lib.set_rotations(0, 0, 90, 0, 0, 0);
  EXPECT_EQ(lib.model_check_collision(arm, 0, 0, 0, sliver, 0, 0, 0), 1.0);
  expect_sets_cleared();
  EXPECT_EQ(lib.get_rotations_enable(), 0.0);
}

// Pairs of one-triangle models at the origin, both argument orders. The division-free
// pair test calls every one of them intersecting; the model query counts a pair only
// within its reach R = 16 (s1 + s2) + 1e-9 (1 + M), s = 1e-6 / |N|. The exported pair
// test GMVarnock (the form with division) keeps its own answer whatever the reach.
struct ReachCase {
  const char* name;
  std::vector<double> a, b;
  double expected;  // the model query, a first and b first alike
  double varnock;   // GMVarnock with a stored as triangle 1 and b as triangle 2
};

TEST_F(QueriesTest, ModelQueryCountsAPairOnlyWithinItsReach) {
  const double s = 2e24;
  const ReachCase cases[] = {
      // The segment's zero normal sends the pair to the coplanar test in x and z, which
      // ignores y: the pair test sees a crossing 49 away. R = 1.6e-5 + 5.1e-8.
      {"zero-area triangle 50 away along y", {0.2, 50, -1, 0.2, 50, 1, 0.2, 50, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, 0.0,
       1.0},
      // The face's near vertices snap into the floor's plane and the floor's apex into
      // the face's; the planes meet along x, where the intervals overlap. d = 0.05,
      // R = 1.9e-5.
      {"near-parallel face 1e-7 above and 0.05 along", {-1, -1, 0, 1, -1, 0, 0, 1.95, 0},
       {-0.5, 2, 1e-7, 0.5, 2, 1e-7, 0, 3, 1e-6}, 0.0, 1.0},
      // Each plane cuts the other triangle, apart along their common line by 4.4e24; the
      // pair test's interval products overflow and it answers 1. R = 8e15. The form
      // with division keeps the interval ends near s and sees the gap: 0.0.
      {"planes crossing 4e24 apart", {0, 0, 0, s, 0, 0, 0, s, 0},
       {3 * s, 0.25 * s, -s, 4 * s, 0.25 * s, -s, 3.5 * s, 0.25 * s, s}, 0.0, 0.0},
      // Touching for real, and touching within the pair test's snap (|N| = 1: the copy's
      // distances 5e-7 snap to 0, d = 5e-7, R = 3.2e-5).
      {"piercing pair", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0.2, 0.2, -1, 0.2, 0.2, 1, 0.3, 0.3, 1}, 1.0, 1.0},
      {"vertex resting on the face", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0.25, 0.25, 0, 0.25, 1, 1, 1, 0.25, 1}, 1.0, 1.0},
      {"copy 5e-7 above", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 5e-7, 1, 0, 5e-7, 0, 1, 5e-7}, 1.0, 1.0},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double na = file_model({c.a}), nb = file_model({c.b});
    EXPECT_TRUE(same_bits(lib.model_check_collision(na, 0, 0, 0, nb, 0, 0, 0), c.expected));
    EXPECT_TRUE(same_bits(lib.model_check_collision(nb, 0, 0, 0, na, 0, 0, 0), c.expected));
    EXPECT_TRUE(same_bits(lib.SetTriangle1(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5], c.a[6], c.a[7], c.a[8]), 0.0));
    EXPECT_TRUE(same_bits(lib.SetTriangle2(c.b[0], c.b[1], c.b[2], c.b[3], c.b[4], c.b[5], c.b[6], c.b[7], c.b[8]), 0.0));
    EXPECT_TRUE(same_bits(lib.GMVarnock(), c.varnock)) << "the exported pair test";
  }
}

// The same rule where the squares of the coordinates leave the double range: one-triangle
// models built at scale 1 and scaled by 2^e (exactly), at the origin. Touching pairs near
// 1e150..1e158 count; pairs near 1e305 further apart than their reach (about 1e-9 of the
// coordinates) do not. Either way the pair test's products overflow and it says 1, so the
// distance decides.
TEST_F(QueriesTest, ModelQueryReachHoldsAtHugeCoordinates) {
  struct Case {
    const char* name;
    std::vector<double> a, b;
    int e;
    double expected;
  };
  const Case cases[] = {
      {"crossing, no vertex near, at 3e150", {-2, -2, 0, 2, -2, 0, 0, 2, 0}, {-3, 0, -1, 3, 0, -1, 0, 0, 1}, 500, 1.0},
      {"vertex resting on the face, at 2e152", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0.25, 0.25, 0, 0.25, 1, 1, 1, 0.25, 1}, 505,
       1.0},
      {"piercing pair, at 3e153", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0.25, 0.25, -1, 0.25, 0.25, 1, 0.5, 0.25, 1}, 510, 1.0},
      {"crossing, no vertex near, at 5e157", {-2, -2, 0, 2, -2, 0, 0, 2, 0}, {-3, 0, -1, 3, 0, -1, 0, 0, 1}, 524, 1.0},
      {"copy 0.5 above, at 1e305", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0.5, 1, 0, 0.5, 0, 1, 0.5}, 1013, 0.0},
      {"planes crossing 2.2 apart, at 1e305", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 0.25, -1, 4, 0.25, -1, 3.5, 0.25, 1},
       1013, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = c.a, b = c.b;
    for (double& x : a) x = std::ldexp(x, c.e);
    for (double& x : b) x = std::ldexp(x, c.e);
    const double na = file_model({a}), nb = file_model({b});
    EXPECT_TRUE(same_bits(lib.model_check_collision(na, 0, 0, 0, nb, 0, 0, 0), c.expected));
    EXPECT_TRUE(same_bits(lib.model_check_collision(nb, 0, 0, 0, na, 0, 0, 0), c.expected));
  }
}

struct RayCase {
  const char* name;
  double model;
  Vec p, o, d;
  double t;
  bool writes;  // whether the buffer then holds the normal below
  double normal[3];
};

TEST_F(QueriesTest, RayQueryUnderEveryNameLeavesTheNormalInTheBuffer) {
  // The unit triangle (normal +z); the two-triangle model adds its copy with the last
  // two vertices exchanged (normal -z) half a unit above.
  ASSERT_EQ(file_model({{0, 0, 0, 1, 0, 0, 0, 1, 0}}), 0.0);
  ASSERT_EQ(file_model({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0.5, 0, 1, 0.5, 1, 0, 0.5}}), 1.0);
  const Vec o = {0, 0, 0}, above = {0.25, 0.25, 1}, down = {0, 0, -1};
  const RayCase named_cases[] = {
      {"straight down", 0, o, above, down, 1.0, true, {0, 0, 1}},
      {"t in lengths of the direction", 0, o, above, {0, 0, -0.5}, 2.0, true, {0, 0, 1}},
      {"model moved down by 3", 0, {0, 0, -3}, above, down, 4.0, true, {0, 0, 1}},
      {"from below", 0, o, {0.25, 0.25, -1}, {0, 0, 1}, 1.0, true, {0, 0, 1}},
      {"nearest of two", 1, o, above, down, 0.5, true, {0, 0, -1}},
      {"index 0.7 is model 0", 0.7, o, above, down, 1.0, true, {0, 0, 1}},
      {"index -0.5 is model 0", -0.5, o, above, down, 1.0, true, {0, 0, 1}},
      {"index 1.9 is model 1", 1.9, o, above, down, 0.5, true, {0, 0, -1}},
      {"behind the origin: miss", 0, o, above, {0, 0, 1}, 0.0, false, {}},
      {"origin on the triangle: t = 0 is a miss", 0, o, {0.25, 0.25, 0}, down, 0.0, false, {}},
  };
  std::vector<RayCase> cases = {std::begin(named_cases), std::end(named_cases)};
  for (const collide3d_test::RefusedNumber& r : collide3d_test::refused_numbers(2.0)) {
    cases.push_back({r.name, r.n, o, above, down, 0.0, false, {}});
  }
  const auto names = named<RayFn>("model_check_ray_collision", "model_check_ray_collision@80");
  for (const auto& name : names) {
    for (const RayCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << name.first << ": " << c.name);
      ASSERT_NO_FATAL_FAILURE(mark_buffer());
      // Set 1 never turns the ray query's model; both sets are cleared all the same.
      ASSERT_EQ(lib.set_rotations(0, 0, 0, 40, 50, 60), 1.0);
      EXPECT_TRUE(same_bits(name.second(c.model, c.p.x, c.p.y, c.p.z, c.o.x, c.o.y, c.o.z, c.d.x, c.d.y, c.d.z), c.t));
      if (c.writes) {
        expect_buffer(c.normal);
      } else {
        expect_buffer({PX, PY, PZ});
      }
      expect_sets_cleared();
    }
  }
}

TEST_F(QueriesTest, RayQueryUsesSetZeroOnceAndKeepsTheBufferAfterAMiss) {
  const double tri = file_model({{0, 0, 0, 1, 0, 0, 0, 1, 0}});
  // A quarter turn about z carries the triangle to y <= 0.
  lib.set_rotations(0, 0, 90, 0, 0, 0);
  const double t = lib.model_check_ray_collision(tri, 0, 0, 0, 0.25, -0.25, 1, 0, 0, -1);
  EXPECT_NEAR(t, 1.0, 1e-12);
  EXPECT_EQ(lib.get_vector_buffer(2), 1.0);
  const double normal[3] = {lib.get_vector_buffer(0), lib.get_vector_buffer(1), lib.get_vector_buffer(2)};
  // The angles were used up: the unturned triangle is missed, and the buffer keeps the
  // normal of the last hit.
  EXPECT_TRUE(same_bits(lib.model_check_ray_collision(tri, 0, 0, 0, 0.25, -0.25, 1, 0, 0, -1), 0.0));
  expect_buffer(normal);
  expect_sets_cleared();
}

TEST_F(QueriesTest, BounceLeavesTheUnitReflectionInTheBuffer) {
  int count = 0;
  const collide3d_test::BounceCase* cases = collide3d_test::bounce_cases(&count);
  for (int k = 0; k < count; ++k) {
    const collide3d_test::BounceCase& c = cases[k];
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_bits(lib.ray_bounce_triangle(c.v[0], c.v[1], c.v[2], c.n[0], c.n[1], c.n[2]), 1.0));
    expect_buffer(c.expected);
  }
  EXPECT_TRUE(same_bits(lib.ray_bounce_triangle(0, 0, 0, 0, 0, 1), 1.0));
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isnan(lib.get_vector_buffer(k))) << "component " << k;
}

TEST_F(QueriesTest, CastAndBounce) {
  // The host's round trip: cast, read the normal, bounce on it, read the new direction.
  const double floor = file_model({{-4, -4, 0, 4, -4, 0, 0, 4, 0}});
  const double t = lib.model_check_ray_collision(floor, 0, 0, 0, -1, 0, 1, 1, 0, -1);
  EXPECT_EQ(t, 1.0);
  const double n[3] = {lib.get_vector_buffer(0), lib.get_vector_buffer(1), lib.get_vector_buffer(2)};
  expect_buffer({0, 0, 1});
  EXPECT_EQ(lib.ray_bounce_triangle(1, 0, -1, n[0], n[1], n[2]), 1.0);
  const double r2 = std::sqrt(2.0);
  expect_buffer({1 / r2, 0, 1 / r2});
}

#undef FLAT
#undef SHELL

}  // namespace
}  // namespace boundary
