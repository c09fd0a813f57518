// Rotation sets and the rotation of points through the exports: rotate_my_point with the
// result buffer, apply_rotation2 on a caller's vector, apply_p_rotation's single
// coordinate, and the set indices that name no set.
#include <cmath>

#include "library_fixture.h"
#include "support/rotation_reference.h"

namespace boundary {
namespace {

using collide3d_test::reference_rotate;

// Same bits, or NaN where NaN is expected (a computed NaN's payload is not part of the
// contract).
::testing::AssertionResult same_value(double actual, double expected) {
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  return same_bits(actual, expected);
}

// About the result by hand, to check the reference itself. The 90 degree turns leave
// residues of about 6.7e-7 because 0.0174533 is a little more than pi/180.
constexpr double R = -6.7e-7;

struct RotationCase {
  const char* name;
  double sets[6];
  double k;
  double v[3];
  bool by_hand;     // whether `about` holds a hand-worked result
  double about[3];  // NaN where the result must be NaN
};

const RotationCase ROTATION_CASES[] = {
    {"x 90 turns +y towards -z", {90, 0, 0, 0, 0, 0}, 0.0, {0, 1, 0}, true, {0, R, -1}},
    {"y 90 turns +z towards -x", {0, 90, 0, 0, 0, 0}, 0.0, {0, 0, 1}, true, {-1, 0, R}},
    {"z 90 of set 1 turns +x towards -y", {0, 0, 0, 0, 0, 90}, 1.0, {1, 0, 0}, true, {R, -1, 0}},
    {"x then y", {90, 90, 0, 0, 0, 0}, 0.0, {1, 0, 0}, true, {R, 0, 1}},
    {"index 1.9 uses set 1", {0, 0, 90, 90, 0, 0}, 1.9, {0, 1, 0}, true, {0, R, -1}},
    {"index -0.5 uses set 0", {0, 0, 90, 90, 0, 0}, -0.5, {1, 0, 0}, true, {R, -1, 0}},
    {"all three axes", {30, 45, 60, 0, 0, 0}, 0.0, {1, 2, 3}, false, {0, 0, 0}},
    {"zero set keeps infinities and NaN", {0, 0, 0, 0, 0, 0}, 0.0, {INF, NaN, -0.0}, true, {INF, NaN, -0.0}},
    {"negative zero angles are skipped", {-0.0, -0.0, -0.0, 0, 0, 0}, 0.0, {INF, -INF, 1}, true, {INF, -INF, 1}},
    {"NaN angle is applied", {NaN, 0, 0, 0, 0, 0}, 0.0, {1, 2, 3}, true, {1, NaN, NaN}},
};

void expect_rotated(const RotationCase& c, const double* actual) {
  double expected[3] = {c.v[0], c.v[1], c.v[2]};
  reference_rotate(c.sets + 3 * static_cast<int>(c.k), expected);
  for (int a = 0; a < 3; ++a) {
    EXPECT_TRUE(same_value(actual[a], expected[a])) << "axis " << a;
    if (!c.by_hand) continue;
    if (std::isfinite(c.about[a])) {
      EXPECT_NEAR(actual[a], c.about[a], 1e-6) << "axis " << a;
    } else {
      EXPECT_TRUE(same_value(actual[a], c.about[a])) << "axis " << a;
    }
  }
}

using RotationTest = LibraryTest;

TEST_F(RotationTest, RotateMyPointLeavesTheTurnedPointInTheBuffer) {
  for (const RotationCase& c : ROTATION_CASES) {
    SCOPED_TRACE(c.name);
    // The switch is for the model queries only: points turn either way.
    for (double enable : {1.0, 0.0}) {
      SCOPED_TRACE(enable);
      lib.set_rotations_enable(enable);
      ASSERT_EQ(lib.set_rotations(c.sets[0], c.sets[1], c.sets[2], c.sets[3], c.sets[4], c.sets[5]), 1.0);
      EXPECT_TRUE(same_bits(lib.rotate_my_point(c.v[0], c.v[1], c.v[2], c.k), 1.0));
      const double buffer[3] = {lib.get_vector_buffer(0.0), lib.get_vector_buffer(1.0), lib.get_vector_buffer(2.0)};
      expect_rotated(c, buffer);
      // Indices that truncate to a component read the same values.
      EXPECT_TRUE(same_bits(lib.get_vector_buffer(-0.5), buffer[0]));
      EXPECT_TRUE(same_bits(lib.get_vector_buffer(2.9), buffer[2]));
    }
  }
}

TEST_F(RotationTest, ApplyRotation2TurnsTheVectorInPlace) {
  for (const RotationCase& c : ROTATION_CASES) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(lib.set_rotations(c.sets[0], c.sets[1], c.sets[2], c.sets[3], c.sets[4], c.sets[5]), 1.0);
    double v[3] = {c.v[0], c.v[1], c.v[2]};
    EXPECT_TRUE(same_bits(lib.apply_rotation2(v, c.k), 1.0));
    expect_rotated(c, v);
    // Reading the sets does not use them up: the same call turns the same way again.
    double again[3] = {c.v[0], c.v[1], c.v[2]};
    lib.apply_rotation2(again, c.k);
    for (int a = 0; a < 3; ++a) EXPECT_TRUE(same_value(again[a], v[a]));
  }
  // The buffer is rotate_my_point's, not apply_rotation2's.
  expect_buffer({0.0, 0.0, 0.0});
}

TEST_F(RotationTest, SetIndexNamingNoSetLeavesTheVectorAlone) {
  const double sets[6] = {90, 0, 0, 0, 90, 0};
  ASSERT_EQ(lib.set_rotations(sets[0], sets[1], sets[2], sets[3], sets[4], sets[5]), 1.0);
  for (const collide3d_test::RefusedNumber& c : collide3d_test::refused_numbers(2.0)) {
    SCOPED_TRACE(c.name);
    const double k = c.n;
    // rotate_my_point has stored the point before it looks at the index.
    EXPECT_TRUE(same_bits(lib.rotate_my_point(1.0, 2.0, 3.0, k), 0.0));
    expect_buffer({1.0, 2.0, 3.0});
    double v[3] = {4.0, -0.0, NaN};
    EXPECT_TRUE(same_bits(lib.apply_rotation2(v, k), 0.0));
    EXPECT_TRUE(same_bits(v[0], 4.0));
    EXPECT_TRUE(same_bits(v[1], -0.0));
    EXPECT_TRUE(same_bits(v[2], NaN));
  }
  // The sets are intact.
  for (int s = 0; s < 2; ++s) {
    double expected[3] = {1.0, 2.0, 3.0};
    reference_rotate(sets + 3 * s, expected);
    ASSERT_EQ(lib.rotate_my_point(1.0, 2.0, 3.0, s), 1.0);
    expect_buffer(expected);
  }
}

// apply_p_rotation's documented formula: set 0 read as radians, the positive sense,
// every step computed; the selector picks x3, y3 or z2.
double reference_p_rotation(const double* set, double x, double y, double z, int selector) {
  const double a = set[0], b = set[1], c = set[2];
  const double y1 = y * std::cos(a) - z * std::sin(a);
  const double z1 = y * std::sin(a) + z * std::cos(a);
  const double x2 = x * std::cos(b) + z1 * std::sin(b);
  const double z2 = z1 * std::cos(b) - x * std::sin(b);
  const double x3 = x2 * std::cos(c) - y1 * std::sin(c);
  const double y3 = x2 * std::sin(c) + y1 * std::cos(c);
  return selector == 0 ? x3 : selector == 1 ? y3 : z2;
}

const double HALF_PI = 1.5707963267948966;

struct PRotationCase {
  const char* name;
  double set0[3];
  double p[3];
  int selector;
  bool by_hand;
  double about;  // NaN where the result must be NaN
};

const PRotationCase P_ROTATION_CASES[] = {
    {"x by pi/2 turns +y to +z", {HALF_PI, 0, 0}, {0, 1, 0}, 2, true, 1.0},
    {"x by pi/2 leaves no y", {HALF_PI, 0, 0}, {0, 1, 0}, 1, true, 0.0},
    {"y by pi/2 turns +x to -z", {0, HALF_PI, 0}, {1, 0, 0}, 2, true, -1.0},
    {"y by pi/2 leaves no x", {0, HALF_PI, 0}, {1, 0, 0}, 0, true, 0.0},
    {"z by pi/2 turns +x to +y", {0, 0, HALF_PI}, {1, 0, 0}, 1, true, 1.0},
    {"all three axes, x", {0.5, -1.25, 2}, {1, 2, 3}, 0, false, 0.0},
    {"all three axes, y", {0.5, -1.25, 2}, {1, 2, 3}, 1, false, 0.0},
    {"all three axes, z", {0.5, -1.25, 2}, {1, 2, 3}, 2, false, 0.0},
    {"zero set, x", {0, 0, 0}, {1.5, -2.25, 3}, 0, true, 1.5},
    {"zero set, z", {0, 0, 0}, {1.5, -2.25, 3}, 2, true, 3.0},
    // Steps at angle zero are still computed, so inf * 0 reaches y and z.
    {"+inf x, selector 0", {0, 0, 0}, {INF, 0, 0}, 0, true, INF},
    {"+inf x, selector 1", {0, 0, 0}, {INF, 0, 0}, 1, true, NaN},
    {"+inf x, selector 2", {0, 0, 0}, {INF, 0, 0}, 2, true, NaN},
};

TEST_F(RotationTest, ApplyPRotationReturnsOneCoordinate) {
  for (const PRotationCase& c : P_ROTATION_CASES) {
    SCOPED_TRACE(c.name);
    // Set 1 plays no part.
    ASSERT_EQ(lib.set_rotations(c.set0[0], c.set0[1], c.set0[2], 7.0, -7.0, 7.0), 1.0);
    const double expected = reference_p_rotation(c.set0, c.p[0], c.p[1], c.p[2], c.selector);
    // The fourth value is accepted and not read.
    for (double w : {0.0, 1.0, -7.5, NaN, INF, 1e308}) {
      SCOPED_TRACE(w);
      const double got = lib.apply_p_rotation(c.p[0], c.p[1], c.p[2], w, c.selector);
      EXPECT_TRUE(same_value(got, expected));
      if (!c.by_hand) continue;
      if (std::isfinite(c.about)) {
        EXPECT_NEAR(got, c.about, 1e-15);
      } else {
        EXPECT_TRUE(same_value(got, c.about));
      }
    }
  }
}

TEST_F(RotationTest, ApplyPRotationSelectorIsComparedExactly) {
  ASSERT_EQ(lib.set_rotations(0.5, -1.25, 2.0, 0.0, 0.0, 0.0), 1.0);
  const double set0[3] = {0.5, -1.25, 2.0};
  EXPECT_TRUE(same_bits(lib.apply_p_rotation(1, 2, 3, 0, -0.0), reference_p_rotation(set0, 1, 2, 3, 0)));
  for (double s : {1.5, 0.5, -1.0, 3.0, 0.9999999999999999, 1e300, INF, NaN}) {
    EXPECT_TRUE(std::isnan(lib.apply_p_rotation(1, 2, 3, 0, s))) << s;
  }
}

TEST_F(RotationTest, ApplyPRotationChangesNothing) {
  ASSERT_EQ(lib.set_rotations(90, 0, 0, 0, 0, 90), 1.0);
  ASSERT_EQ(lib.rotate_my_point(0.5, 0.25, 3.0, 2.0), 0.0);  // fills the buffer as it is
  lib.apply_p_rotation(1, 2, 3, 1, 0);
  lib.apply_p_rotation(1, 2, 3, 0, 2);
  expect_buffer({0.5, 0.25, 3.0});
  const double sets[6] = {90, 0, 0, 0, 0, 90};
  for (int s = 0; s < 2; ++s) {
    double v[3] = {1, 2, 3}, expected[3] = {1, 2, 3};
    reference_rotate(sets + 3 * s, expected);
    lib.apply_rotation2(v, s);
    for (int a = 0; a < 3; ++a) EXPECT_TRUE(same_bits(v[a], expected[a]));
  }
}

}  // namespace
}  // namespace boundary
