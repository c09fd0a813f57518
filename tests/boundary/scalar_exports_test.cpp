// The exports that take and give plain numbers: absolute_value, sphere_sphere_intersect,
// the rotation switch, and get_vector_buffer with good and bad indices.
#include "library_fixture.h"

namespace boundary {
namespace {

using ScalarTest = LibraryTest;

// A quiet NaN with a payload, so that "comes back as it was" is checked bit for bit.
double payload_nan(bool negative) {
  const uint64_t b = (negative ? 0xfff8000000000000ull : 0x7ff8000000000000ull) | 0x123;
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

TEST_F(ScalarTest, AbsoluteValue) {
  const struct {
    const char* name;
    double x, expected;
  } cases[] = {
      {"negative", -2.5, 2.5},
      {"positive", 3.0, 3.0},
      {"zero", 0.0, 0.0},
      {"negative zero stays negative", -0.0, -0.0},
      {"NaN stays as it was", payload_nan(false), payload_nan(false)},
      {"negative NaN stays as it was", payload_nan(true), payload_nan(true)},
      {"-inf", -INF, INF},
      {"smallest subnormal", -4.9406564584124654e-324, 4.9406564584124654e-324},
  };
  for (const auto& c : cases) EXPECT_TRUE(same_bits(lib.absolute_value(c.x), c.expected)) << c.name;
}

TEST_F(ScalarTest, SphereSphereIntersectAnswersOneWhenApartOrTouching) {
  const struct {
    const char* name;
    double s1[4], s2[4];
    double expected;
  } cases[] = {
      {"touching", {0, 0, 0, 1}, {2, 0, 0, 1}, 1.0},
      {"touching on a diagonal", {0, 0, 0, 2.5}, {3, 4, 0, 2.5}, 1.0},
      {"overlapping", {0, 0, 0, 1}, {1.5, 0, 0, 1}, 0.0},
      {"apart", {0, 0, 0, 1}, {3, 0, 0, 1}, 1.0},
      {"same centre", {1, 2, 3, 0.5}, {1, 2, 3, 0.5}, 0.0},
      {"negative radii", {0, 0, 0, -1}, {0, 0, 0, -1}, 1.0},
      {"infinitely far", {-INF, 0, 0, 1}, {0, 0, 0, 1}, 1.0},
      {"NaN coordinate", {0, NaN, 0, 1}, {3, 0, 0, 1}, 0.0},
      {"NaN radius", {0, 0, 0, 1}, {3, 0, 0, NaN}, 0.0},
      {"both at the same infinity", {INF, 0, 0, 1}, {INF, 0, 0, 1}, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same_bits(lib.sphere_sphere_intersect(c.s1[0], c.s1[1], c.s1[2], c.s1[3], c.s2[0], c.s2[1],
                                                      c.s2[2], c.s2[3]),
                          c.expected))
        << c.name;
    // The test is symmetric in the two spheres.
    EXPECT_TRUE(same_bits(lib.sphere_sphere_intersect(c.s2[0], c.s2[1], c.s2[2], c.s2[3], c.s1[0], c.s1[1],
                                                      c.s1[2], c.s1[3]),
                          c.expected))
        << c.name << ", swapped";
  }
}

TEST_F(ScalarTest, RotationSwitchIsOnOnlyAboveZero) {
  // In an order that flips the switch each time, so a call that stored nothing fails.
  const struct {
    const char* name;
    double e, expected;
  } cases[] = {
      {"0", 0.0, 0.0},     {"0.5", 0.5, 1.0},    {"-2", -2.0, 0.0},   {"1", 1.0, 1.0},
      {"NaN", NaN, 0.0},   {"+inf", INF, 1.0},   {"-0.0", -0.0, 0.0}, {"smallest subnormal", 4.9e-324, 1.0},
      {"-inf", -INF, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same_bits(lib.set_rotations_enable(c.e), c.expected)) << c.name;
    EXPECT_TRUE(same_bits(lib.get_rotations_enable(), c.expected)) << c.name;
  }
}

TEST_F(ScalarTest, VectorBufferIndexTruncatesToAComponent) {
  // With both sets zero, rotate_my_point stores the point unchanged.
  ASSERT_EQ(lib.rotate_my_point(1.5, -2.25, 3.0, 0.0), 1.0);
  const struct {
    double i, expected;
  } good[] = {{0.0, 1.5}, {1.0, -2.25}, {2.0, 3.0}, {2.9, 3.0}, {-0.5, 1.5}, {-0.0, 1.5}, {1.999, -2.25}, {0.5, 1.5}};
  for (const auto& c : good) EXPECT_TRUE(same_bits(lib.get_vector_buffer(c.i), c.expected)) << c.i;
}

TEST_F(ScalarTest, VectorBufferIndexOutsideTheBufferGivesZero) {
  ASSERT_EQ(lib.rotate_my_point(1.5, -2.25, 3.0, 0.0), 1.0);
  for (const collide3d_test::RefusedNumber& c : collide3d_test::refused_numbers(3.0)) {
    EXPECT_TRUE(same_bits(lib.get_vector_buffer(c.n), 0.0)) << c.name;
  }
  expect_buffer({1.5, -2.25, 3.0});
}

}  // namespace
}  // namespace boundary
