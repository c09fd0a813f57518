// The per-triangle shape routines on hand-worked cases with dyadic coordinates, whose
// distances, times, points and normals are exact, in every vertex order of the triangle,
// and scaled far up and down by powers of two. Exact geometry over random cases is in the
// property tests.
#include "geometry/shape_tri.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>

#include "geometry/vector_math.h"
#include "support/triangle_orders.h"
#include "unit/bits.h"

namespace collide3d {
namespace {

using testing_support::reorder;
using testing_support::Tri;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

constexpr Tri UNIT = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
// Zero area: the segment from the origin to (2, 0, 0), its midpoint repeated.
constexpr Tri FLAT = {{{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}};
constexpr Tri DOT = {{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}};

Tri scaled(const Tri& t, int k) {
  Tri s;
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) s.v[i][c] = std::ldexp(t.v[i][c], k);
  }
  return s;
}

void scale3(double* out, const double* v, int k) {
  for (int c = 0; c < 3; ++c) out[c] = std::ldexp(v[c], k);
}

// Powers of two the cases are also run at: plain, past both ends of the plain range, and
// near both ends of the double range.
const int SCALES[] = {0, 300, -300, 900, -900};

struct PointCase {
  const char* name;
  Tri tri;
  double x[3];
  double distance;  // NaN where it cannot be told
  double nearest[3];
};

std::ostream& operator<<(std::ostream& os, const PointCase& c) { return os << c.name; }

const PointCase POINT_CASES[] = {
    {"over the face", UNIT, {0.25, 0.25, 0.75}, 0.75, {0.25, 0.25, 0}},
    {"under the face", UNIT, {0.25, 0.5, -2}, 2, {0.25, 0.5, 0}},
    {"on the face", UNIT, {0.25, 0.25, 0}, 0, {0.25, 0.25, 0}},
    {"beyond a vertex", UNIT, {-3, -4, 0}, 5, {0, 0, 0}},
    {"beyond an edge", UNIT, {0.5, -3, 4}, 5, {0.5, 0, 0}},
    {"beyond the long edge", UNIT, {1, 1, 0}, std::sqrt(0.5), {0.5, 0.5, 0}},
    {"zero area, off the middle", FLAT, {1, 3, 4}, 5, {1, 0, 0}},
    {"zero area, past an end", FLAT, {5, 4, 0}, 5, {2, 0, 0}},
    {"a point", DOT, {1, 5, 7}, 5, {1, 2, 3}},
    {"NaN", UNIT, {0.25, NaN, 1}, NaN, {}},
    {"infinite vertex", {{{0, 0, 0}, {INF, 0, 0}, {0, 1, 0}}}, {0.25, 0.25, 1}, NaN, {}},
};

class PointTriangleClosest : public ::testing::TestWithParam<PointCase> {};

TEST_P(PointTriangleClosest, ExactInEveryVertexOrderAndScale) {
  const PointCase& c = GetParam();
  for (const int k : SCALES) {
    for (int o = 0; o < 6; ++o) {
      SCOPED_TRACE(::testing::Message() << "scale 2^" << k << ", order " << o);
      const Tri t = scaled(reorder(c.tri, o), k);
      double x[3], nearest[3], out[3] = {7, 7, 7};
      scale3(x, c.x, k);
      scale3(nearest, c.nearest, k);
      const double d = point_triangle_closest(x, &t.v[0][0], out);
      if (std::isnan(c.distance)) {
        EXPECT_TRUE(std::isnan(d)) << d;
        const double untouched[3] = {7, 7, 7};
        EXPECT_SAME_BITS3(out, untouched);
      } else {
        EXPECT_SAME_BITS(d, std::ldexp(c.distance, k));
        EXPECT_SAME_BITS3(out, nearest);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shape, PointTriangleClosest, ::testing::ValuesIn(POINT_CASES));

struct SegmentCase {
  const char* name;
  Tri tri;
  double a[3], b[3];
  double distance;
  bool unique;  // one nearest pair, given below
  double on_segment[3], on_triangle[3];
};

std::ostream& operator<<(std::ostream& os, const SegmentCase& c) { return os << c.name; }

const SegmentCase SEGMENT_CASES[] = {
    {"piercing the face", UNIT, {0.25, 0.25, -1}, {0.25, 0.25, 1}, 0, true, {0.25, 0.25, 0}, {0.25, 0.25, 0}},
    {"an end over the face", UNIT, {0.25, 0.25, 0.5}, {0.25, 0.25, 3}, 0.5, true, {0.25, 0.25, 0.5}, {0.25, 0.25, 0}},
    {"skew to an edge", UNIT, {0.5, -1, -1}, {0.5, -1, 1}, 1, true, {0.5, -1, 0}, {0.5, 0, 0}},
    {"parallel over the face", UNIT, {0.125, 0.25, 1}, {0.5, 0.25, 1}, 1, false, {}, {}},
    {"across the face in its plane", UNIT, {-1, 0.25, 0}, {2, 0.25, 0}, 0, false, {}, {}},
    {"a point over the face", UNIT, {0.25, 0.25, 0.5}, {0.25, 0.25, 0.5}, 0.5, true, {0.25, 0.25, 0.5},
     {0.25, 0.25, 0}},
    {"through a zero-area triangle", FLAT, {1, -1, 1}, {1, 1, -1}, 0, true, {1, 0, 0}, {1, 0, 0}},
    {"a point against a point", DOT, {1, 5, 7}, {1, 5, 7}, 5, true, {1, 5, 7}, {1, 2, 3}},
    {"NaN", UNIT, {0.25, 0.25, 1}, {NaN, 0.25, 1}, NaN, false, {}, {}},
};

class SegmentTriangleClosest : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentTriangleClosest, ExactInEveryVertexOrderEndOrderAndScale) {
  const SegmentCase& c = GetParam();
  for (const int k : SCALES) {
    for (int o = 0; o < 6; ++o) {
      for (int flip = 0; flip < 2; ++flip) {
        SCOPED_TRACE(::testing::Message() << "scale 2^" << k << ", order " << o << (flip ? ", ends swapped" : ""));
        const Tri t = scaled(reorder(c.tri, o), k);
        double a[3], b[3], ps[3], pt[3], p[3] = {7, 7, 7}, q[3] = {7, 7, 7};
        scale3(a, flip ? c.b : c.a, k);
        scale3(b, flip ? c.a : c.b, k);
        const double d = segment_triangle_closest(a, b, &t.v[0][0], p, q);
        if (std::isnan(c.distance)) {
          EXPECT_TRUE(std::isnan(d)) << d;
          const double untouched[3] = {7, 7, 7};
          EXPECT_SAME_BITS3(p, untouched);
          EXPECT_SAME_BITS3(q, untouched);
          continue;
        }
        EXPECT_SAME_BITS(d, std::ldexp(c.distance, k));
        if (c.unique) {
          scale3(ps, c.on_segment, k);
          scale3(pt, c.on_triangle, k);
          EXPECT_SAME_BITS3(p, ps);
          EXPECT_SAME_BITS3(q, pt);
        } else {
          // Any nearest pair: its points as far apart as the distance says.
          const double g[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
          EXPECT_SAME_BITS(vector_length(g[0], g[1], g[2]), d);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shape, SegmentTriangleClosest, ::testing::ValuesIn(SEGMENT_CASES));

// A cast of a sphere (a = b) or a capsule; each sphere case also runs as a capsule of
// zero length and must give the same bits.
struct CastCase {
  const char* name;
  Tri tri;
  double a[3], b[3];
  double r;
  double d[3];
  bool hit;
  double t, point[3], normal[3];
};

std::ostream& operator<<(std::ostream& os, const CastCase& c) { return os << c.name; }

const CastCase SPHERE_CASES[] = {
    {"down onto the face", UNIT, {0.25, 0.25, 2}, {}, 0.5, {0, 0, -4}, true, 0.375, {0.25, 0.25, 0}, {0, 0, 1}},
    {"up onto the face", UNIT, {0.25, 0.25, -2}, {}, 0.5, {0, 0, 4}, true, 0.375, {0.25, 0.25, 0}, {0, 0, -1}},
    {"onto an edge", UNIT, {0.5, -2, 0}, {}, 0.5, {0, 4, 0}, true, 0.375, {0.5, 0, 0}, {0, -1, 0}},
    {"onto a vertex", UNIT, {-2, 0, 0}, {}, 0.5, {4, 0, 0}, true, 0.375, {0, 0, 0}, {-1, 0, 0}},
    {"touching at the start", UNIT, {0.25, 0.25, 0.5}, {}, 0.5, {0, 0, -1}, true, 0, {0.25, 0.25, 0}, {0, 0, 1}},
    {"touching at the end", UNIT, {0.25, 0.25, 2}, {}, 0.5, {0, 0, -1.5}, true, 1, {0.25, 0.25, 0}, {0, 0, 1}},
    {"short of the face", UNIT, {0.25, 0.25, 2}, {}, 0.5, {0, 0, -1}, false, 0, {}, {}},
    {"away from the face", UNIT, {0.25, 0.25, 2}, {}, 0.5, {0, 0, 4}, false, 0, {}, {}},
    {"passing by", UNIT, {3, 3, 3}, {}, 0.5, {1, 0, 0}, false, 0, {}, {}},
    {"standing still apart", UNIT, {0.25, 0.25, 2}, {}, 0.5, {0, 0, 0}, false, 0, {}, {}},
    // A point cast: no direction between the contact and the centre, so the face's normal
    // on the side the point comes from.
    {"a point through the face", UNIT, {0.25, 0.25, 1}, {}, 0, {0, 0, -2}, true, 0.5, {0.25, 0.25, 0}, {0, 0, 1}},
    {"a point up through the face", UNIT, {0.25, 0.25, -1}, {}, 0, {0, 0, 2}, true, 0.5, {0.25, 0.25, 0}, {0, 0, -1}},
    {"down onto a zero-area triangle", FLAT, {1, 0, 2}, {}, 0.5, {0, 0, -4}, true, 0.375, {1, 0, 0}, {0, 0, 1}},
    // No face and no direction: against the motion.
    {"a point onto a zero-area triangle", FLAT, {1, 0, 2}, {}, 0, {0, 0, -4}, true, 0.5, {1, 0, 0}, {0, 0, 1}},
    {"negative radius", UNIT, {0.25, 0.25, 0.25}, {}, -0.5, {0, 0, -1}, false, 0, {}, {}},
    {"NaN radius", UNIT, {0.25, 0.25, 0.25}, {}, NaN, {0, 0, -1}, false, 0, {}, {}},
    {"NaN motion", UNIT, {0.25, 0.25, 2}, {}, 0.5, {0, NaN, -4}, false, 0, {}, {}},
    {"infinite motion", UNIT, {0.25, 0.25, 2}, {}, 0.5, {0, 0, -INF}, false, 0, {}, {}},
};

const CastCase CAPSULE_CASES[] = {
    {"lower end onto the face", UNIT, {0.25, 0.25, 2}, {0.5, 0.25, 3}, 0.5, {0, 0, -4}, true, 0.375, {0.25, 0.25, 0},
     {0, 0, 1}},
    {"axis across an edge", UNIT, {0.5, -2, -1}, {0.5, -2, 1}, 0.5, {0, 4, 0}, true, 0.375, {0.5, 0, 0}, {0, -1, 0}},
    {"axis onto a vertex", UNIT, {3, 0, -1}, {3, 0, 1}, 0.5, {-4, 0, 0}, true, 0.375, {1, 0, 0}, {1, 0, 0}},
    // Its axis pierces the face: the direction is lost, so the face's normal on the side
    // of the axis' midpoint.
    {"piercing at the start", UNIT, {0.25, 0.25, -1}, {0.25, 0.25, 3}, 0.5, {1, 0, 0}, true, 0, {0.25, 0.25, 0},
     {0, 0, 1}},
    {"axis passing under", UNIT, {0.5, -2, -1}, {0.5, -2, -0.75}, 0.5, {0, 4, 0}, false, 0, {}, {}},
    {"negative radius", UNIT, {0.25, 0.25, -1}, {0.25, 0.25, 3}, -1, {1, 0, 0}, false, 0, {}, {}},
    {"NaN end", UNIT, {0.25, 0.25, 2}, {NaN, 0.25, 3}, 0.5, {0, 0, -4}, false, 0, {}, {}},
};

void run_cast(const CastCase& c, bool capsule) {
  for (const int k : SCALES) {
    for (int o = 0; o < 6; ++o) {
      for (int flip = 0; flip < (capsule ? 2 : 1); ++flip) {
        SCOPED_TRACE(::testing::Message() << "scale 2^" << k << ", order " << o << (flip ? ", ends swapped" : ""));
        const Tri t = scaled(reorder(c.tri, o), k);
        double a[3], b[3], d[3], point[3];
        scale3(a, flip ? c.b : c.a, k);
        scale3(b, flip ? c.a : c.b, k);
        scale3(d, c.d, k);
        scale3(point, c.point, k);
        const double r = std::ldexp(c.r, k);
        double ts = 7, ps[3] = {7, 7, 7}, ns[3] = {7, 7, 7};
        double tc = 7, pc[3] = {7, 7, 7}, nc[3] = {7, 7, 7};
        const bool sphere_hit = capsule ? false : sphere_cast_triangle(a, r, d, &t.v[0][0], &ts, ps, ns);
        const bool capsule_hit = capsule_cast_triangle(a, capsule ? b : a, r, d, &t.v[0][0], &tc, pc, nc);
        ASSERT_EQ(capsule_hit, c.hit);
        const double untouched[3] = {7, 7, 7};
        if (!c.hit) {
          EXPECT_SAME_BITS(tc, 7.0);
          EXPECT_SAME_BITS3(pc, untouched);
          EXPECT_SAME_BITS3(nc, untouched);
        } else {
          EXPECT_SAME_BITS(tc, c.t);
          EXPECT_SAME_BITS3(pc, point);
          EXPECT_SAME_BITS3(nc, c.normal);
        }
        if (!capsule) {
          // The sphere cast and the capsule of zero length agree to the bit.
          EXPECT_EQ(sphere_hit, capsule_hit);
          EXPECT_SAME_BITS(ts, tc);
          EXPECT_SAME_BITS3(ps, pc);
          EXPECT_SAME_BITS3(ns, nc);
        }
      }
    }
  }
}

class SphereCastTriangle : public ::testing::TestWithParam<CastCase> {};

TEST_P(SphereCastTriangle, ExactInEveryVertexOrderAndScale) { run_cast(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(Shape, SphereCastTriangle, ::testing::ValuesIn(SPHERE_CASES));

class CapsuleCastTriangle : public ::testing::TestWithParam<CastCase> {};

TEST_P(CapsuleCastTriangle, ExactInEveryVertexOrderEndOrderAndScale) { run_cast(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Shape, CapsuleCastTriangle, ::testing::ValuesIn(CAPSULE_CASES));

// Inputs drawn from extreme values (signed zeros, subnormals, 1e150, the largest double,
// NaN and the infinities), mixed at random: finite inputs give finite points, a distance
// of at least 0 (+inf only past the double range, between coordinates near +-DBL_MAX), a
// time in [0, 1] and a unit normal; anything else gives NaN or no hit and leaves every
// output as it was.
TEST(ShapeExtremeInputs, FiniteAnswersOrUntouchedOutputs) {
  const double VALUES[] = {0.0,    -0.0,    1.0,   -0.75, 3.0,     1e-300, -1e-300, 4.9e-324, 0x1p-1022,
                           1e150, -1e150, 1e300, -1e300, DBL_MAX, -DBL_MAX, NaN,  INF,      -INF};
  constexpr int COUNT = sizeof VALUES / sizeof VALUES[0];
  std::mt19937 gen(0xe47e);
  auto pick = [&](bool finite) {
    const int n = finite ? COUNT - 3 : COUNT;
    return VALUES[std::uniform_int_distribution<int>(0, n - 1)(gen)];
  };
  auto finite3 = [](const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); };
  for (int i = 0; i < 6000; ++i) {
    // Mostly finite inputs; one in four may hold NaN or an infinity.
    const bool finite = i % 4 != 0;
    double in[19];
    for (double& x : in) x = pick(finite);
    const double* a = in;
    const double* b = in + 3;
    const double* d = in + 6;
    const double* tri = in + 9;
    const double r = std::fabs(in[18]);
    bool moderate = true;
    for (const double x : in) moderate = moderate && std::fabs(x) <= 1e300;
    // Whether the values a routine reads are all finite: a, b, d, the triangle, r.
    auto finite_inputs = [&](bool with_b, bool with_d, bool with_r) {
      bool ok = finite3(a) && (!with_b || finite3(b)) && (!with_d || finite3(d)) && (!with_r || std::isfinite(r));
      for (int k = 0; k < 9; ++k) ok = ok && std::isfinite(tri[k]);
      return ok;
    };
    SCOPED_TRACE(::testing::Message() << "draw " << i);

    double p[3] = {7, 7, 7}, q[3] = {7, 7, 7}, n[3] = {7, 7, 7}, t = 7;
    const double untouched[3] = {7, 7, 7};
    const double dp = point_triangle_closest(a, tri, q);
    if (finite_inputs(false, false, false)) {
      ASSERT_TRUE(dp >= 0.0 && (std::isfinite(dp) || !moderate)) << dp;
      ASSERT_TRUE(finite3(q));
    } else {
      ASSERT_TRUE(std::isnan(dp));
      EXPECT_SAME_BITS3(q, untouched);
    }
    copy3(q, untouched);
    const double ds = segment_triangle_closest(a, b, tri, p, q);
    if (finite_inputs(true, false, false)) {
      ASSERT_TRUE(ds >= 0.0 && (std::isfinite(ds) || !moderate)) << ds;
      ASSERT_TRUE(finite3(p) && finite3(q));
    } else {
      ASSERT_TRUE(std::isnan(ds));
      EXPECT_SAME_BITS3(p, untouched);
      EXPECT_SAME_BITS3(q, untouched);
    }
    for (int capsule = 0; capsule < 2; ++capsule) {
      copy3(q, untouched);
      t = 7;
      const bool hit = capsule ? capsule_cast_triangle(a, b, r, d, tri, &t, q, n) : sphere_cast_triangle(a, r, d, tri, &t, q, n);
      if (hit) {
        ASSERT_TRUE(finite_inputs(capsule == 1, true, true));
        ASSERT_TRUE(t >= 0.0 && t <= 1.0) << t;
        ASSERT_TRUE(finite3(q));
        EXPECT_NEAR(vector_length(n[0], n[1], n[2]), 1.0, 1e-15);
      } else {
        EXPECT_SAME_BITS(t, 7.0);
        EXPECT_SAME_BITS3(q, untouched);
      }
    }
  }
  // A negative radius never hits, even through the face.
  double t = 7, q[3], n[3];
  const double c[3] = {0.25, 0.25, 1}, down[3] = {0, 0, -2};
  EXPECT_FALSE(sphere_cast_triangle(c, -0.5, down, &UNIT.v[0][0], &t, q, n));
  EXPECT_FALSE(capsule_cast_triangle(c, c, -0.5, down, &UNIT.v[0][0], &t, q, n));
}

}  // namespace
}  // namespace collide3d
