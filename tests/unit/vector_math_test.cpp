// The stateless primitives: normalisation, triangle normal, bounce, degree factor,
// absolute value and the bounding-sphere test.
#include "geometry/vector_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "bits.h"

namespace collide3d {
namespace {

using collide3d_test::bits_of;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

void expect_all_nan(const double* v) {
  EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]) && std::isnan(v[2]))
      << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
}

TEST(NormalizeVector, DividesEachComponentByTheLength) {
  double v[3] = {3.0, 4.0, 0.0};
  normalize_vector(v);
  // The length is exactly 5 and each division is correctly rounded, so the results are
  // the doubles nearest to 0.6 and 0.8.
  const double expected[3] = {0.6, 0.8, 0.0};
  EXPECT_SAME_BITS3(v, expected);

  // Length exactly 9: 7 / 9 and 7 * (1 / 9) differ in the last bit, so this catches a
  // multiplication by the reciprocal.
  double w[3] = {4.0, 4.0, 7.0};
  normalize_vector(w);
  const double expected_w[3] = {4.0 / 9.0, 4.0 / 9.0, 7.0 / 9.0};
  ASSERT_NE(bits_of(7.0 / 9.0), bits_of(7.0 * (1.0 / 9.0)));
  EXPECT_SAME_BITS3(w, expected_w);
}

TEST(NormalizeVector, ZeroVectorBecomesNaNAndStillReturnsOne) {
  double v[3] = {0.0, 0.0, 0.0};
  normalize_vector(v);
  expect_all_nan(v);
}

struct NormalCase {
  const char* name;
  double a[3], b[3], c[3];
  double expected[3];
};

std::ostream& operator<<(std::ostream& os, const NormalCase& c) {
  return os << c.name << ": a (" << c.a[0] << ", " << c.a[1] << ", " << c.a[2] << ") b (" << c.b[0] << ", " << c.b[1]
            << ", " << c.b[2] << ") c (" << c.c[0] << ", " << c.c[1] << ", " << c.c[2] << ")";
}

TEST(TriangleGetNormal, UnitNormalOnTheCounterClockwiseSide) {
  const NormalCase cases[] = {
      {"unit triangle in z = 0", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.0, 0.0, 1.0}},
      {"b and c exchanged", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0.0, 0.0, -1.0}},
      {"twice as large", {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.0, 0.0, 1.0}},
      {"moved away from the origin", {5, -3, 2}, {6, -3, 2}, {5, -2, 2}, {0.0, 0.0, 1.0}},
      // e1 = (2, 0, 0), e2 = (0, 0, 4): e1 x e2 = (0, -8, 0), so the normal is -y.
      {"in the plane y = 1", {1, 1, 1}, {3, 1, 1}, {1, 1, 5}, {0.0, -1.0, 0.0}},
  };
  for (const NormalCase& c : cases) {
    SCOPED_TRACE(c);
    double out[3] = {7, 7, 7};
    triangle_get_normal(out, c.a, c.b, c.c);
    EXPECT_SAME_BITS3(out, c.expected);
  }
}

// The normal by a given recipe: edges from `o` to `p` and `q`, right-handed cross product,
// then the length from the squares summed in `order`, divided (or multiplied by 1/length).
void normal_by(const double* o, const double* p, const double* q, const int order[3], bool reciprocal, double* out) {
  const double e1[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
  const double e2[3] = {q[0] - o[0], q[1] - o[1], q[2] - o[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double len =
      std::sqrt(n[order[0]] * n[order[0]] + n[order[1]] * n[order[1]] + n[order[2]] * n[order[2]]);
  const double inv = 1.0 / len;
  for (int k = 0; k < 3; ++k) out[k] = reciprocal ? n[k] * inv : n[k] / len;
}

bool same_bits3(const double* a, const double* b) {
  return bits_of(a[0]) == bits_of(b[0]) && bits_of(a[1]) == bits_of(b[1]) && bits_of(a[2]) == bits_of(b[2]);
}

TEST(TriangleGetNormal, KeepsItsFixedOrderOfOperations) {
  // Edges from a, the squares summed x, y, z, three divisions. The inputs are chosen so
  // that each other obvious recipe gives other bits, so a reordering cannot pass unseen.
  const double a[3] = {-1.274, -0.539, 1.308}, b[3] = {0.89, 0.546, -2.435}, c[3] = {-2.393, -1.607, 1.205};
  const int xyz[3] = {0, 1, 2}, zyx[3] = {2, 1, 0};
  double expected[3], from_b[3], reciprocal[3], summed_zyx[3];
  normal_by(a, b, c, xyz, false, expected);
  normal_by(b, c, a, xyz, false, from_b);
  normal_by(a, b, c, xyz, true, reciprocal);
  normal_by(a, b, c, zyx, false, summed_zyx);
  ASSERT_FALSE(same_bits3(expected, from_b));
  ASSERT_FALSE(same_bits3(expected, reciprocal));
  ASSERT_FALSE(same_bits3(expected, summed_zyx));

  double out[3];
  triangle_get_normal(out, a, b, c);
  EXPECT_SAME_BITS3(out, expected);
  EXPECT_NEAR(out[0] * out[0] + out[1] * out[1] + out[2] * out[2], 1.0, 1e-15);
}

TEST(TriangleGetNormal, DegenerateTrianglesGiveNaN) {
  const NormalCase cases[] = {
      {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {}},
      {"first two vertices equal", {1, 2, 3}, {1, 2, 3}, {0, 5, 1}, {}},
      {"last two vertices equal", {1, 2, 3}, {0, 5, 1}, {0, 5, 1}, {}},
      {"a single point", {4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {}},
  };
  for (const NormalCase& c : cases) {
    SCOPED_TRACE(c);
    double out[3] = {7, 7, 7};
    triangle_get_normal(out, c.a, c.b, c.c);
    expect_all_nan(out);
  }
}

TEST(VectorBounce, ReflectsAboutTheNormalAsGiven) {
  struct Case {
    const char* name;
    double v[3], n[3], expected[3];
  };
  const Case cases[] = {
      // s = -(v . n) = 1; out = 2 s n + v.
      {"unit normal", {1, -1, 0}, {0, 1, 0}, {1.0, 1.0, 0.0}},
      // Not normalised: s = 2, out.y = 4 * 2 - 1.
      {"normal of length 2", {1, -1, 0}, {0, 2, 0}, {1.0, 7.0, 0.0}},
      // Parallel to the plane: s = -0.0 (the negated +0.0 sum), so v comes back as it was.
      {"grazing", {3, 0, -2}, {0, 1, 0}, {3.0, 0.0, -2.0}},
      // s = -(0.5 + 0.5 + 0) = -1 with n = (0.5, 0.5, 0.5): out = -2 n + v.
      {"dyadic diagonal", {1, 1, 0}, {0.5, 0.5, 0.5}, {0.0, 0.0, -1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double out[3] = {7, 7, 7};
    vector_bounce(c.v, c.n, out);
    EXPECT_SAME_BITS3(out, c.expected);
  }
}

TEST(VectorBounce, KeepsItsFixedOrderOfOperations) {
  // s = -(n . v) summed x, y, z; out = (s + s) n + v. Only the sum's order can change the
  // bits, and on these inputs both other orders do.
  const double v[3] = {0.025, -0.041, -0.771}, n[3] = {0.083, -1.638, -1.304};
  auto bounce_with = [&](double s, double* out) {
    for (int k = 0; k < 3; ++k) out[k] = (s + s) * n[k] + v[k];
  };
  double expected[3], summed_zyx[3], summed_x_yz[3];
  bounce_with(-(n[0] * v[0] + n[1] * v[1] + n[2] * v[2]), expected);
  bounce_with(-(n[2] * v[2] + n[1] * v[1] + n[0] * v[0]), summed_zyx);
  bounce_with(-(n[0] * v[0] + (n[1] * v[1] + n[2] * v[2])), summed_x_yz);
  ASSERT_FALSE(same_bits3(expected, summed_zyx));
  ASSERT_FALSE(same_bits3(expected, summed_x_yz));

  double out[3];
  vector_bounce(v, n, out);
  EXPECT_SAME_BITS3(out, expected);
}

// The length scaled to the largest component's binade and back: the definition the
// library's result must match bit for bit, whatever shortcut it takes.
double scaled_length(double x, double y, double z) {
  x = std::fabs(x);
  y = std::fabs(y);
  z = std::fabs(z);
  const double m = std::max(x, std::max(y, z));
  if (m == 0.0) return 0.0;
  int e;
  std::frexp(m, &e);
  x = std::ldexp(x, -e);
  y = std::ldexp(y, -e);
  z = std::ldexp(z, -e);
  return std::ldexp(std::sqrt(x * x + y * y + z * z), e);
}

TEST(VectorLength, SameBitsAsTheScaledFormulaAcrossTheWholeRange) {
  // Components from the smallest subnormal to the largest double, around the ends of
  // the range where squares stay normal, with mantissas that round differently.
  std::vector<double> c = {0.0};
  for (int e : {-1074, -1060, -1022, -600, -520, -252, -251, -250, -249, -100, -1, 0, 1, 30, 249, 250, 251, 400, 511, 1000, 1023}) {
    for (double m : {1.0, 1.4142135623730951, 1.9999999999999998}) {
      const double v = std::ldexp(m, e);
      if (std::isfinite(v) && v > 0.0) c.push_back(v);
    }
  }
  for (double x : c) {
    for (double y : c) {
      for (double z : c) {
        const double got = vector_length(x, -y, z), want = scaled_length(x, y, z);
        ASSERT_EQ(bits_of(got), bits_of(want)) << x << " " << y << " " << z;
      }
    }
  }
}

TEST(Degtorad, MultipliesByTheDecimalFactor) {
  EXPECT_SAME_BITS(degtorad(180.0), 180.0 * 0.0174533);
  EXPECT_NE(degtorad(180.0), std::acos(-1.0));  // not pi
  EXPECT_NEAR(degtorad(180.0), 3.141594, 1e-12);
  EXPECT_NEAR(degtorad(360.0), 6.283188, 1e-12);
  EXPECT_SAME_BITS(degtorad(-90.0), -90.0 * 0.0174533);
  EXPECT_SAME_BITS(degtorad(0.0), 0.0);
  EXPECT_SAME_BITS(degtorad(-0.0), -0.0);
}

TEST(AbsoluteValue, NegatesOnlyWhatIsBelowZero) {
  const double negative_nan = std::copysign(NaN, -1.0);
  struct Case {
    const char* name;
    double x, expected;
  };
  const Case cases[] = {
      {"negative", -2.5, 2.5},
      {"positive", 3.0, 3.0},
      {"zero", 0.0, 0.0},
      {"negative zero keeps its sign", -0.0, -0.0},
      {"negative infinity", -INF, INF},
      {"smallest negative subnormal", -5e-324, 5e-324},
      {"NaN comes back as it was", NaN, NaN},
      {"NaN with the sign bit set keeps it", negative_nan, negative_nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_SAME_BITS(absolute_value(c.x), c.expected);
  }
}

struct SphereCase {
  const char* name;
  double x1, y1, z1, r1, x2, y2, z2, r2;
  double expected;
};

std::ostream& operator<<(std::ostream& os, const SphereCase& c) {
  return os << c.name << ": (" << c.x1 << ", " << c.y1 << ", " << c.z1 << ") r " << c.r1 << " and (" << c.x2 << ", "
            << c.y2 << ", " << c.z2 << ") r " << c.r2;
}

TEST(SphereSphereIntersect, OneWhenApartOrTouchingZeroWhenOverlapping) {
  const SphereCase cases[] = {
      {"touching", 0, 0, 0, 1, 2, 0, 0, 1, 1.0},
      {"overlapping", 0, 0, 0, 1, 1.5, 0, 0, 1, 0.0},
      {"apart", 0, 0, 0, 1, 3, 0, 0, 1, 1.0},
      // Distance exactly 3 along a diagonal: (1, 2, 2).
      {"touching on a diagonal", 0, 0, 0, 1, 1, 2, 2, 2, 1.0},
      {"just overlapping on a diagonal", 0, 0, 0, 1, 1, 2, 2, std::nextafter(2.0, 3.0), 0.0},
      {"same centre, zero radii", 4, 5, 6, 0, 4, 5, 6, 0, 1.0},
      {"negative radii sum", 0, 0, 0, -1, 0, 0, 0, -1, 1.0},
      {"NaN coordinate", 0, 0, 0, 1, NaN, 0, 0, 1, 0.0},
      {"NaN radius, far apart", 0, 0, 0, NaN, 100, 0, 0, 1, 0.0},
      {"infinite distance", 0, 0, 0, 1, INF, 0, 0, 1, 1.0},
  };
  for (const SphereCase& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_SAME_BITS(sphere_sphere_intersect(c.x1, c.y1, c.z1, c.r1, c.x2, c.y2, c.z2, c.r2), c.expected);
    // The centre distance does not depend on which sphere comes first.
    EXPECT_SAME_BITS(sphere_sphere_intersect(c.x2, c.y2, c.z2, c.r2, c.x1, c.y1, c.z1, c.r1), c.expected);
  }
}

}  // namespace
}  // namespace collide3d
