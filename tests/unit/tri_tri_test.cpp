// The triangle-triangle tests: the coplanar overlap test, the pair test in its three
// forms (division-free, with division, with the segment) and what the segment form
// writes on each way out.
//
// Most coordinates are dyadic (0.25, 0.5, 3, 2^-21), so every product and quotient on
// the way is exact and a touching pair is decided without rounding; that lets one case
// run through all vertex orders and both argument orders and still expect one answer.
#include "geometry/tri_tri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "bits.h"
#include "support/triangle_orders.h"

namespace collide3d {
namespace {

using collide3d_test::bits_of;

const double NaN = std::numeric_limits<double>::quiet_NaN();

using testing_support::reorder;
using testing_support::Tri;

Tri moved(const Tri& t, double dx, double dy, double dz) {
  Tri r = t;
  for (auto& p : r.v) {
    p[0] += dx;
    p[1] += dy;
    p[2] += dz;
  }
  return r;
}

std::string describe(const Tri& t) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "(%.17g,%.17g,%.17g) (%.17g,%.17g,%.17g) (%.17g,%.17g,%.17g)", t.v[0][0],
                t.v[0][1], t.v[0][2], t.v[1][0], t.v[1][1], t.v[1][2], t.v[2][0], t.v[2][1], t.v[2][2]);
  return buf;
}

constexpr int32_t FLAG_UNTOUCHED = -7;
constexpr double SEGMENT_UNTOUCHED = 99.0;

// Everything the three pair forms say about one ordered pair. The segment form's
// outputs start as sentinels, so what it leaves alone shows.
struct Outcome {
  double no_div;
  double with_div;
  int32_t with_segment;
  int32_t flag = FLAG_UNTOUCHED;
  double s1[3] = {SEGMENT_UNTOUCHED, SEGMENT_UNTOUCHED, SEGMENT_UNTOUCHED};
  double s2[3] = {SEGMENT_UNTOUCHED, SEGMENT_UNTOUCHED, SEGMENT_UNTOUCHED};
};

Outcome run(const Tri& a, const Tri& b) {
  Outcome o;
  o.no_div = NoDivTriTriIsect(a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2]);
  o.with_div = tri_tri_intersect(a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2]);
  o.with_segment = tri_tri_intersect_with_isectline(a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2], &o.flag,
                                                    o.s1, o.s2);
  return o;
}

// All three forms give `expected` for `a` against `b`, in each of the 36 vertex orders.
void expect_pair(const Tri& a, const Tri& b, double expected) {
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const Tri ra = reorder(a, i), rb = reorder(b, j);
      SCOPED_TRACE("first " + describe(ra) + "  second " + describe(rb));
      const Outcome o = run(ra, rb);
      EXPECT_SAME_BITS(o.no_div, expected);
      EXPECT_SAME_BITS(o.with_div, expected);
      EXPECT_EQ(o.with_segment, expected == 1.0 ? 1 : 0);
    }
  }
}

struct PairCase {
  const char* name;
  Tri first, second;
  double expected;          // first against second
  double expected_swapped;  // second against first
};

void run_pair_cases(const PairCase* cases, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const PairCase& c = cases[k];
    SCOPED_TRACE(c.name);
    expect_pair(c.first, c.second, c.expected);
    {
      SCOPED_TRACE("swapped");
      expect_pair(c.second, c.first, c.expected_swapped);
    }
  }
}

// The unit right triangle in z = 0, the first triangle of most cases.
const Tri T = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};

// A dyadic height below EPSILON: snapped to the plane, yet products stay exact.
const double H = 0x1p-21;  // 4.76837158203125e-07

TEST(TriTriPair, TouchingCountsAndMovingApartByATenthOfAMicronDoesNot) {
  // Crossing (non-coplanar) cases use a large second triangle: its |N| is large, so the
  // move of 1e-7 changes T's distances to its plane by well over EPSILON. With a small
  // one they would be snapped back to zero and the pair would still touch.
  const Tri shared_vertex = {{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}};
  const Tri shared_edge = {{{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}}};
  const Tri vertex_on_edge = {{{0.5, 0.5, 0}, {2, 0.5, 0}, {0.5, 2, 0}}};
  Tri vertex_off_edge = vertex_on_edge;
  vertex_off_edge.v[0][0] += 1e-7;
  const Tri crossing_shared_vertex = {{{1, 0, 0}, {11, 0, 10}, {11, 10, 10}}};
  const Tri crossing_shared_edge = {{{-10, 0, 0}, {10, 0, 0}, {0, -10, 10}}};
  const Tri crossing_vertex_on_edge = {{{0.5, 0.5, 0}, {-9.5, 10.5, 10}, {10.5, -9.5, 10}}};
  const Tri vertex_on_face = {{{0.25, 0.25, 0}, {0.5, 0.25, 1}, {0.25, 0.5, 1}}};
  Tri vertex_above_face = vertex_on_face;
  vertex_above_face.v[0][2] = 1e-3;

  const PairCase cases[] = {
      {"identical", T, T, 1.0, 1.0},
      {"coplanar, one shared vertex", T, shared_vertex, 1.0, 1.0},
      {"coplanar, shared vertex moved 1e-7 away", T, moved(shared_vertex, 1e-7, 0, 0), 0.0, 0.0},
      {"coplanar, shared edge, other side", T, shared_edge, 1.0, 1.0},
      {"coplanar, shared edge moved 1e-7 away", T, moved(shared_edge, 0, -1e-7, 0), 0.0, 0.0},
      {"coplanar, vertex on the hypotenuse", T, vertex_on_edge, 1.0, 1.0},
      {"coplanar, that vertex 1e-7 outside", T, vertex_off_edge, 0.0, 0.0},
      {"crossing, one shared vertex", T, crossing_shared_vertex, 1.0, 1.0},
      {"crossing, shared vertex moved 1e-7 away", T, moved(crossing_shared_vertex, 1e-7, 0, 0), 0.0, 0.0},
      {"crossing, shared edge", T, crossing_shared_edge, 1.0, 1.0},
      {"crossing, shared edge moved 1e-7 away", T, moved(crossing_shared_edge, 0, -1e-7, 0), 0.0, 0.0},
      {"crossing, vertex on the hypotenuse", T, crossing_vertex_on_edge, 1.0, 1.0},
      {"crossing, that triangle moved 1e-7 outside", T, moved(crossing_vertex_on_edge, 1e-7, 0, 0), 0.0, 0.0},
      {"one vertex on the face, the rest above", T, vertex_on_face, 1.0, 1.0},
      {"that vertex raised to 1e-3", T, vertex_above_face, 0.0, 0.0},
  };
  run_pair_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(TriTriPair, CrossingContainmentAndSeparation) {
  const PairCase cases[] = {
      {"pierces the face", T, {{{0.2, 0.2, -1}, {0.2, 0.2, 1}, {0.3, 0.3, 1}}}, 1.0, 1.0},
      {"parallel plane z = 1", T, moved(T, 0, 0, 1), 0.0, 0.0},
      {"both planes cut, intervals [0, 0.8] and [2, 3] apart", T, {{{2, 0.2, -1}, {2, 0.2, 1}, {3, 0.2, 0}}}, 0.0, 0.0},
      {"first triangle wholly beside the second's plane", T, {{{2, 0, -1}, {2, 0, 1}, {4, 1, 0}}}, 0.0, 0.0},
      // The first triangle's edges from its lone vertex reach the other plane at 1/2 and
      // 1/4 of their length: [0, 2] along x. Swapping the two fractions would give [0, 1],
      // which misses the second triangle's [1.5, 2.67].
      {"edges cut the plane at different fractions",
       {{{0, 0, 1}, {4, 0, -1}, {0, 4, -3}}},
       {{{1.5, -1, 0}, {3, -1, 0}, {1.5, 2, 0}}},
       1.0,
       1.0},
      // Coplanar: edges cross while no vertex lies inside the other triangle, then each
      // triangle inside the other (one order needs V0-in-U, the other U0-in-V).
      {"coplanar star of David",
       {{{0, 0, 0}, {4, 0, 0}, {2, 3, 0}}},
       {{{0, 2, 0}, {4, 2, 0}, {2, -1, 0}}},
       1.0,
       1.0},
      {"coplanar, small one inside", T, {{{0.25, 0.25, 0}, {0.5, 0.25, 0}, {0.25, 0.5, 0}}}, 1.0, 1.0},
      {"coplanar, apart", T, {{{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}}, 0.0, 0.0},
      {"coplanar, overlapping only along collinear edges",
       {{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}},
       {{{1, 0, 0}, {3, 0, 0}, {2, -1, 0}}},
       1.0,
       1.0},
  };
  run_pair_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(TriTriPair, DistancesBelowEpsilonSnapToThePlane) {
  // For T, |N1| = 1, so the distances are the true ones. A copy at exactly EPSILON is
  // not snapped (the comparison is strict); the double just below it is.
  const Tri one_vertex_low = {{{0.25, 0.25, 5e-7}, {0.5, 0.25, 1}, {0.25, 0.5, 1}}};
  Tri one_vertex_higher = one_vertex_low;
  one_vertex_higher.v[0][2] = 2e-6;
  const double just_below = std::nextafter(EPSILON, 0.0);
  const PairCase cases[] = {
      {"copy 5e-7 above: coplanar", T, moved(T, 0, 0, 5e-7), 1.0, 1.0},
      {"copy 2e-6 above: apart", T, moved(T, 0, 0, 2e-6), 0.0, 0.0},
      {"copy exactly EPSILON above: apart", T, moved(T, 0, 0, EPSILON), 0.0, 0.0},
      {"copy just below EPSILON above: coplanar", T, moved(T, 0, 0, just_below), 1.0, 1.0},
      // Each distance is snapped on its own: one vertex 5e-7 above the face counts as
      // touching it, although all three vertices lie above.
      {"one vertex 5e-7 above the face, the rest above", T, one_vertex_low, 1.0, 1.0},
      {"that vertex 2e-6 above", T, one_vertex_higher, 0.0, 0.0},
  };
  run_pair_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(TriTriPair, ThresholdScalesWithTheTriangles) {
  // The distances are multiplied by |N1| = twice the area: 1e6 for the large triangle,
  // 1e-6 for the small one.
  const Tri large = {{{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}}};
  const Tri small = {{{0, 0, 0}, {1e-3, 0, 0}, {0, 1e-3, 0}}};
  // A triangle of size 1e-4 (|N| = 1e-8) and a large one square to it in the plane
  // x = 3e-5, either through it or passing 0.5 above it. The large one's distances to
  // the tiny plane all snap, so the pair goes to the coplanar test with the first
  // triangle's normal: x-y when the tiny one is first, where the passing triangle's
  // shadow crosses it, and y-z when the large one is first, where it does not.
  const Tri tiny = {{{0, 0, 0}, {1e-4, 0, 0}, {0, 1e-4, 0}}};
  const Tri through_tiny = {{{3e-5, -1, -1}, {3e-5, -1, 1}, {3e-5, 2, 0}}};
  const Tri above_tiny = {{{3e-5, -1, 0.5}, {3e-5, -1, 1}, {3e-5, 2, 0.75}}};
  const PairCase cases[] = {
      {"size 1000, copy 1e-9 above: apart", large, moved(large, 0, 0, 1e-9), 0.0, 0.0},
      {"size 1000, copy 1e-13 above: coplanar", large, moved(large, 0, 0, 1e-13), 1.0, 1.0},
      {"size 1e-3, copy 0.9 above: coplanar", small, moved(small, 0, 0, 0.9), 1.0, 1.0},
      {"size 1e-3, copy 1.1 above: apart", small, moved(small, 0, 0, 1.1), 0.0, 0.0},
      {"size 1e-4, a large triangle through it", tiny, through_tiny, 1.0, 1.0},
      {"size 1e-4, a large triangle passing above it", tiny, above_tiny, 1.0, 0.0},
  };
  run_pair_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(TriTriPair, ZeroAreaFirstTriangleProjectsOntoXZ) {
  // N1 = 0, so every distance of the second triangle is 0 and the coplanar test gets
  // the zero normal: the x-z projection. The order of the triangles decides.
  const Tri point = {{{0.2, 0.2, 0}, {0.2, 0.2, 0}, {0.2, 0.2, 0}}};
  const Tri segment = {{{0.2, 0.2, -1}, {0.2, 0.2, 1}, {0.2, 0.2, 1}}};
  const Tri lower_right = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
  const PairCase cases[] = {
      // x-z: T is the segment [0, 1] on the x axis, which does not hold the point
      // strictly. Reversed, T's own normal gives x-y, where the point is inside.
      {"point-like first", point, T, 0.0, 1.0},
      // x-z: the segment stands across the other triangle's shadow, the x axis from 0
      // to 1. Reversed, x-y: the segment is the point (0.2, 0.2) on the diagonal edge,
      // not strictly inside.
      {"segment-like first", segment, lower_right, 1.0, 0.0},
  };
  run_pair_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(TriTriPair, IntervalsAreMeasuredAlongTheLargestComponentOfTheLine) {
  // The planes meet in a line whose direction D has zero components; both intervals are
  // measured along the axis of D's largest component, ties going to the lower axis.
  // Along a zero component every point of the line has the same coordinate, so both
  // intervals would collapse to one value and these separated pairs would overlap.
  const PairCase cases[] = {
      // D along x: intervals [0, 0.75] and [2, 3].
      {"D along x", T, {{{2, 0.25, -1}, {2, 0.25, 1}, {3, 0.25, 0}}}, 0.0, 0.0},
      // The same pair with the axes turned (x, y, z) -> (y, z, x), then once more.
      {"D along y",
       {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
       {{{-1, 2, 0.25}, {1, 2, 0.25}, {0, 3, 0.25}}},
       0.0,
       0.0},
      {"D along z",
       {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}},
       {{{0.25, -1, 2}, {0.25, 1, 2}, {0.25, 0, 3}}},
       0.0,
       0.0},
      // D = (-2, -2, 0): x (or y), never z. Intervals [0, 0.5] and [2, 3].
      {"D along (1, 1, 0)", T, {{{2, 2, -1}, {2, 2, 1}, {3, 3, 0}}}, 0.0, 0.0},
      // The same pair with the axes turned (x, y, z) -> (y, z, x): D = (0, -2, -2).
      {"D along (0, 1, 1)",
       {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
       {{{-1, 2, 2}, {1, 2, 2}, {0, 3, 3}}},
       0.0,
       0.0},
      // Turned once more: D = (-2, 0, -2).
      {"D along (1, 0, 1)",
       {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}},
       {{{2, -1, 2}, {2, 1, 2}, {3, 0, 3}}},
       0.0,
       0.0},
  };
  run_pair_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(TriTriPair, TheFormsDifferOnlyByRoundingAtTheBoundary) {
  // Two triangles that touch in one point, where their common line is at y = -1/3 (y is
  // the axis of its largest component). The division-free form computes this pair
  // exactly, since all its products are small integers, and finds the touch. The form
  // with division takes the ends there as -12 / -18 + -1 and -4 / 12 + 0, and the
  // segment form as -1 + 2 (-6 / -18) and 0 + -1 (4 / 12): both pairs round to two
  // doubles one apart, so the intervals do not meet.
  ASSERT_LT(-12.0 / -18.0 + -1.0, -4.0 / 12.0 + 0.0);
  ASSERT_LT(-1.0 + 2.0 * (-6.0 / -18.0), 0.0 + -1.0 * (4.0 / 12.0));
  const Tri a = {{{1, -1, -2}, {-1, -1, -1}, {1, 1, -2}}};
  const Tri b = {{{1, -1, 0}, {-1, 0, -2}, {1, 1, 1}}};
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "as given");
    const Outcome o = swapped ? run(b, a) : run(a, b);
    EXPECT_SAME_BITS(o.no_div, 1.0);
    EXPECT_SAME_BITS(o.with_div, 0.0);
    EXPECT_EQ(o.with_segment, 0);
    EXPECT_EQ(o.flag, 0);
    const double untouched[3] = {SEGMENT_UNTOUCHED, SEGMENT_UNTOUCHED, SEGMENT_UNTOUCHED};
    EXPECT_SAME_BITS3(o.s1, untouched);
    EXPECT_SAME_BITS3(o.s2, untouched);
  }
}

struct CoplanarCase {
  const char* name;
  double N[3];
  Tri v, u;
  int32_t expected;
};

// coplanar_tri_tri gives `expected` in every vertex order, with either triangle first.
void expect_coplanar(const CoplanarCase& c) {
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const Tri a = reorder(c.v, i), b = reorder(c.u, j);
      SCOPED_TRACE("V " + describe(a) + "  U " + describe(b));
      EXPECT_EQ(coplanar_tri_tri(c.N, a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2]), c.expected);
      EXPECT_EQ(coplanar_tri_tri(c.N, b.v[0], b.v[1], b.v[2], a.v[0], a.v[1], a.v[2]), c.expected);
    }
  }
}

TEST(CoplanarTriTri, OverlapInTheProjection) {
  const Tri at_point_inside = {{{0.2, 0.2, 0}, {0.2, 0.2, 0}, {0.2, 0.2, 0}}};
  const Tri at_point_on_edge = {{{0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0}}};
  const CoplanarCase cases[] = {
      {"identical", {0, 0, 1}, T, T, 1},
      {"one shared vertex", {0, 0, 1}, T, {{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}}, 1},
      {"shared edge, other side", {0, 0, 1}, T, {{{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}}}, 1},
      {"vertex on the hypotenuse", {0, 0, 1}, T, {{{0.5, 0.5, 0}, {2, 0.5, 0}, {0.5, 2, 0}}}, 1},
      {"that vertex 1e-7 further in +x", {0, 0, 1}, T, {{{0.5 + 1e-7, 0.5, 0}, {2, 0.5, 0}, {0.5, 2, 0}}}, 0},
      {"small one strictly inside", {0, 0, 1}, T, {{{0.25, 0.25, 0}, {0.5, 0.25, 0}, {0.25, 0.5, 0}}}, 1},
      {"edges cross, no vertex inside",
       {0, 0, 1},
       {{{0, 0, 0}, {4, 0, 0}, {2, 3, 0}}},
       {{{0, 2, 0}, {4, 2, 0}, {2, -1, 0}}},
       1},
      {"apart", {0, 0, 1}, T, {{{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}}, 0},
      {"shared stretch of collinear edges",
       {0, 0, 1},
       {{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}},
       {{{1, 0, 0}, {3, 0, 0}, {2, -1, 0}}},
       1},
      {"point-like triangle strictly inside", {0, 0, 1}, T, at_point_inside, 1},
      {"point-like triangle on an edge", {0, 0, 1}, T, at_point_on_edge, 0},
      // The normal only chooses the projection: x-z and y-z squash T to segments.
      {"identical, zero normal", {0, 0, 0}, T, T, 0},
      {"identical, normal along x", {1, 0, 0}, T, T, 0},
      // Only the magnitudes count.
      {"identical, normal along -z", {0, 0, -1}, T, T, 1},
  };
  for (const CoplanarCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_coplanar(c);
  }
}

TEST(CoplanarTriTri, ProjectionDropsTheLargestNormalComponentWithFixedTieBreaks) {
  // One probe per projection: a triangle standing square to the dropped axis and a
  // point-like triangle inside it. In either other projection the triangle is a segment
  // that holds nothing strictly, so exactly one probe answers 1 and names the projection.
  const Tri probe_triangle[3] = {
      {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},  // x dropped: y-z
      {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}},  // y dropped: x-z
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},  // z dropped: x-y
  };
  const Tri probe_point[3] = {
      {{{0, 0.25, 0.25}, {0, 0.25, 0.25}, {0, 0.25, 0.25}}},
      {{{0.25, 0, 0.25}, {0.25, 0, 0.25}, {0.25, 0, 0.25}}},
      {{{0.25, 0.25, 0}, {0.25, 0.25, 0}, {0.25, 0.25, 0}}},
  };
  const struct {
    const char* name;
    double N[3];
    int dropped;
  } cases[] = {
      {"x largest", {3, 1, 2}, 0},
      {"y largest", {1, 3, 2}, 1},
      {"z largest", {1, 2, 3}, 2},
      {"x largest, negative", {-3, 1, -2}, 0},
      {"all equal", {1, 1, 1}, 1},
      {"zero normal", {0, 0, 0}, 1},
      {"x = y > z", {1, 1, 0.5}, 1},
      {"x = z > y", {1, 0.5, 1}, 2},
      {"y = z > x", {0.5, 1, 1}, 1},
      {"x = y < z", {1, 1, 2}, 2},
      {"x = z < y", {1, 2, 1}, 1},
      {"y = z < x", {2, 1, 1}, 0},
      {"x = -y > z", {-1, 1, 0.5}, 1},
      // A comparison with NaN is false.
      {"x NaN", {NaN, 1, 0}, 1},
      {"y NaN", {1, NaN, 0}, 1},
      {"z NaN", {2, 1, NaN}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 3; ++k) {
      const Tri& t = probe_triangle[k];
      const Tri& p = probe_point[k];
      const int32_t expected = k == c.dropped ? 1 : 0;
      EXPECT_EQ(coplanar_tri_tri(c.N, t.v[0], t.v[1], t.v[2], p.v[0], p.v[1], p.v[2]), expected) << "probe " << k;
      EXPECT_EQ(coplanar_tri_tri(c.N, p.v[0], p.v[1], p.v[2], t.v[0], t.v[1], t.v[2]), expected) << "probe " << k;
    }
  }
}

// A triangle, or a normal, with coordinate `axis` negated: exact, so every difference and
// product the coplanar test forms from the mirrored values is the original's or its
// negative, and each of its comparisons has a mirrored twin with the sides exchanged.
Tri mirrored(const Tri& t, int axis) {
  Tri r = t;
  for (auto& p : r.v) p[axis] = -p[axis];
  return r;
}

// coplanar_tri_tri on the pair as given and on its mirror image in `axis` (the normal
// mirrored too; only its magnitudes choose the projection), both argument orders.
// Returns how many of the two orders disagree.
int mirror_disagreements(const double* N, const Tri& v, const Tri& u, int axis) {
  double Nm[3] = {N[0], N[1], N[2]};
  Nm[axis] = -Nm[axis];
  const Tri vm = mirrored(v, axis), um = mirrored(u, axis);
  int n = 0;
  n += coplanar_tri_tri(N, v.v[0], v.v[1], v.v[2], u.v[0], u.v[1], u.v[2]) !=
       coplanar_tri_tri(Nm, vm.v[0], vm.v[1], vm.v[2], um.v[0], um.v[1], um.v[2]);
  n += coplanar_tri_tri(N, u.v[0], u.v[1], u.v[2], v.v[0], v.v[1], v.v[2]) !=
       coplanar_tri_tri(Nm, um.v[0], um.v[1], um.v[2], vm.v[0], vm.v[1], vm.v[2]);
  return n;
}

TEST(CoplanarTriTri, MirrorImageGivesTheSameAnswerAtAVertexOneUlpFromAnother) {
  // V's third vertex one ulp (in y) from U's first: the edge tests meet their end
  // values exactly there, where the two signs of f must treat d == f alike. A strict
  // comparison on one side only would hold the touching edges in one image and not in
  // the other.
  const double N[3] = {0, 0, 1};
  const Tri v = {{{-17.82209489853976, -16.634985991972336, 0},
                  {-2.7164205418384553, -39.890077011758095, 0},
                  {18.31321220596146, 35.83835945690493, 0}}};
  const Tri u = {{{18.31321220596146, 35.83835945690494, 0},
                  {52.598623188024575, 92.86605059942887, 0},
                  {51.90959086990321, 156.82008356692916, 0}}};
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const Tri a = reorder(v, i), b = reorder(u, j);
      SCOPED_TRACE("V " + describe(a) + "  U " + describe(b));
      for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(mirror_disagreements(N, a, b, axis), 0) << "axis " << axis;
    }
  }
}

TEST(CoplanarTriTri, MirrorImageGivesTheSameAnswerOnRandomNearVertexContacts) {
  // Random triangles of sizes 1 to 1e3, a vertex of V placed within three ulps (per
  // coordinate) of a vertex of U, the rest of V anywhere around it; the normal mostly
  // along z (the x-y projection, where both mirrors in x and y matter), otherwise random.
  std::mt19937_64 rng(0x3170c0u);
  auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  auto near = [&](double x) {
    const int steps = static_cast<int>(rng() % 7) - 3;
    for (int k = 0; k < steps; ++k) x = std::nextafter(x, HUGE_VAL);
    for (int k = 0; k > steps; --k) x = std::nextafter(x, -HUGE_VAL);
    return x;
  };
  constexpr int CONTACTS = 100000;
  long disagreements = 0, hits = 0;
  for (int c = 0; c < CONTACTS; ++c) {
    const double size = std::pow(10.0, 3.0 * unit());
    double N[3] = {0, 0, 1};
    const bool along_z = rng() % 4 != 0;  // then z = 0 for both, as the pair test's coplanar pairs lie
    if (!along_z) {
      for (double& n : N) n = 2.0 * unit() - 1.0;
    }
    Tri u, v;
    for (auto& p : u.v) {
      for (int a = 0; a < 3; ++a) p[a] = along_z && a == 2 ? 0.0 : size * (2.0 * unit() - 1.0);
    }
    const int k = static_cast<int>(rng() % 3), m = static_cast<int>(rng() % 3);
    for (int i = 0; i < 3; ++i) {
      for (int a = 0; a < 3; ++a) {
        v.v[i][a] = i == m ? near(u.v[k][a]) : u.v[k][a] + size * (2.0 * unit() - 1.0);
        if (along_z && a == 2) v.v[i][a] = 0.0;
      }
    }
    for (int axis = 0; axis < 3; ++axis) {
      const int n = mirror_disagreements(N, v, u, axis);
      if (n && disagreements < 5) {
        ADD_FAILURE() << "mirror in axis " << axis << " disagrees: N (" << N[0] << ", " << N[1] << ", " << N[2]
                      << "), V " << describe(v) << ", U " << describe(u);
      }
      disagreements += n;
    }
    hits += coplanar_tri_tri(N, v.v[0], v.v[1], v.v[2], u.v[0], u.v[1], u.v[2]);
  }
  EXPECT_EQ(disagreements, 0);
  // Contacts that touch and contacts that do not must both be common.
  EXPECT_GT(hits, CONTACTS / 10);
  EXPECT_LT(hits, CONTACTS - CONTACTS / 10);
}

// What the segment form leaves in its outputs, starting from the sentinels.
struct SegmentCase {
  const char* name;
  Tri first, second;
  int32_t result;
  int32_t flag;       // FLAG_UNTOUCHED when it must not be written
  bool written;       // S1 and S2 written; otherwise both must keep the sentinel
  double s1[3], s2[3];
  bool same_swapped;  // the swapped pair must give exactly the same outputs
};

void expect_segment(const SegmentCase& c, const Tri& a, const Tri& b) {
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const Tri ra = reorder(a, i), rb = reorder(b, j);
      SCOPED_TRACE("first " + describe(ra) + "  second " + describe(rb));
      const Outcome o = run(ra, rb);
      EXPECT_EQ(o.with_segment, c.result);
      EXPECT_EQ(o.flag, c.flag);
      const double untouched[3] = {SEGMENT_UNTOUCHED, SEGMENT_UNTOUCHED, SEGMENT_UNTOUCHED};
      EXPECT_SAME_BITS3(o.s1, c.written ? c.s1 : untouched);
      EXPECT_SAME_BITS3(o.s2, c.written ? c.s2 : untouched);
    }
  }
}

void run_segment_cases(const SegmentCase* cases, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const SegmentCase& c = cases[k];
    SCOPED_TRACE(c.name);
    expect_segment(c, c.first, c.second);
    if (c.same_swapped) {
      SCOPED_TRACE("swapped");
      expect_segment(c, c.second, c.first);
    }
  }
}

const int32_t NOT_WRITTEN = FLAG_UNTOUCHED;
#define NO_SEGMENT false, {0, 0, 0}, {0, 0, 0}

TEST(TriTriIsectline, EachWayOutWritesOnlyItsOutputs) {
  const Tri tiny = {{{0, 0, 0}, {1e-4, 0, 0}, {0, 1e-4, 0}}};
  const Tri through_tiny = {{{3e-5, -1, -1}, {3e-5, -1, 1}, {3e-5, 2, 0}}};
  const Tri above_tiny = {{{3e-5, -1, 0.5}, {3e-5, -1, 1}, {3e-5, 2, 0.75}}};
  const Tri collinear_points = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  const Tri across_x_axis = {{{0.5, -1, -1}, {0.5, -1, 1}, {0.5, 1, 0}}};
  const SegmentCase cases[] = {
      {"parallel plane: first rejection", T, moved(T, 0, 0, 1), 0, NOT_WRITTEN, NO_SEGMENT, true},
      {"first triangle beside the second's plane: second rejection", T, {{{2, 0, -1}, {2, 0, 1}, {4, 1, 0}}}, 0,
       NOT_WRITTEN, NO_SEGMENT, true},
      {"copy 2e-6 above: rejected", T, moved(T, 0, 0, 2e-6), 0, NOT_WRITTEN, NO_SEGMENT, true},
      {"intervals [0, 0.8] and [2, 3] disjoint", T, {{{2, 0.2, -1}, {2, 0.2, 1}, {3, 0.2, 0}}}, 0, 0, NO_SEGMENT,
       true},
      {"coplanar, inside", T, {{{0.1, 0.1, 0}, {0.2, 0.1, 0}, {0.1, 0.2, 0}}}, 1, 1, NO_SEGMENT, true},
      {"coplanar, apart", T, {{{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}}, 0, 1, NO_SEGMENT, true},
      {"copy 4e-7 above: coplanar", T, moved(T, 0, 0, 4e-7), 1, 1, NO_SEGMENT, true},
      // The large triangle's distances to the tiny plane all snap to zero: coplanar when
      // the second interval is sought, or, swapped, already at the first.
      {"tiny triangle, large one through it", tiny, through_tiny, 1, 1, NO_SEGMENT, true},
      // Decided in the tiny triangle's x-y projection, where the shadow crosses it ...
      {"tiny triangle, large one passing above", tiny, above_tiny, 1, 1, NO_SEGMENT, false},
      // ... and, swapped, in the large one's y-z projection, where it does not.
      {"large one passing above a tiny triangle", above_tiny, tiny, 0, 1, NO_SEGMENT, false},
      // N1 = 0: every distance of the second triangle is zero, coplanar in x-z, where
      // the two cross at (0.5, 0). Swapped, the other's normal gives y-z, where the
      // collinear points all fall on (0, 0), inside it.
      {"zero-area first triangle", collinear_points, across_x_axis, 1, 1, NO_SEGMENT, true},
  };
  run_segment_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(TriTriIsectline, SegmentRunsAlongTheChosenAxisFromLowToHigh) {
  const SegmentCase cases[] = {
      // From the face point where the vertical edge pierces T to the vertex on T.
      {"pierced from the face to a vertex on it", T, {{{0.2, 0.2, -1}, {0.2, 0.2, 1}, {0.6, 0.2, 0}}}, 1, 0,
       true, {0.2, 0.2, 0}, {0.6, 0.2, 0}, true},
      {"cut right across: T's chord", T, {{{-1, 0.25, -1}, {-1, 0.25, 1}, {2, 0.25, 0}}}, 1, 0, true,
       {0, 0.25, 0}, {0.75, 0.25, 0}, true},
      {"touched by one vertex: a single point", T, {{{0.25, 0.25, 0}, {0.25, 0.25, 1}, {0.5, 0.25, 1}}}, 1, 0,
       true, {0.25, 0.25, 0}, {0.25, 0.25, 0}, true},
      // The chord of T on x + y = 0.5. D = (-12, 12, 0): x and y tie and x is taken, so
      // S1 is the end with the lower x; along y the two would come the other way round.
      {"D ties x and y: x", T, {{{-2, 2.5, -1}, {-2, 2.5, 1}, {4, -3.5, 1}}}, 1, 0, true, {0, 0.5, 0},
       {0.5, 0, 0}, true},
      // The same pair with the axes turned (x, y, z) -> (y, z, x): y and z tie, y is
      // taken (the old x), and the ends are turned likewise.
      {"D ties y and z: y",
       {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
       {{{-1, -2, 2.5}, {1, -2, 2.5}, {1, 4, -3.5}}},
       1,
       0,
       true,
       {0, 0, 0.5},
       {0, 0.5, 0},
       true},
      // Turned once more: z and x tie, x is taken, which is the old y, so S1 is now the
      // end that was S2.
      {"D ties z and x: x",
       {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}},
       {{{2.5, -1, -2}, {2.5, 1, -2}, {-3.5, 1, 4}}},
       1,
       0,
       true,
       {0, 0, 0.5},
       {0.5, 0, 0},
       true},
  };
  run_segment_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(TriTriIsectline, EqualEndsAreSettledByStrictComparisons) {
  // The second triangle's vertex at height H is snapped onto T's plane, so its end along
  // x equals T's while its point stays H above: the two candidate points differ.
  const SegmentCase cases[] = {
      // Upper ends equal with b0 < a0: the first triangle's point; swapped, b0 >= a0 and
      // the second's, which is again T's.
      {"equal upper ends, second starts lower", T, {{{-1, 0.25, -1}, {-1, 0.25, 1}, {0.75, 0.25, H}}}, 1, 0, true,
       {0, 0.25, 0}, {0.75, 0.25, 0}, true},
      // Upper ends equal with b0 >= a0: the second triangle's point; swapped, b0 < a0 and
      // the first's, which is again the same triangle's.
      {"equal upper ends, second starts higher", T, {{{0.25, 0.25, -1}, {0.25, 0.25, 1}, {0.75, 0.25, H}}}, 1, 0,
       true, {0.25, 0.25, 0}, {0.75, 0.25, H}, true},
      // Equal lower ends: always the second triangle's point.
      {"equal lower ends", T, {{{0, 0.25, H}, {2, 0.25, -1}, {2, 0.25, 1}}}, 1, 0, true, {0, 0.25, H},
       {0.75, 0.25, 0}, false},
      {"equal lower ends, swapped", {{{0, 0.25, H}, {2, 0.25, -1}, {2, 0.25, 1}}}, T, 1, 0, true, {0, 0.25, 0},
       {0.75, 0.25, 0}, false},
  };
  run_segment_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(TriTriIsectline, EndPointsKeepTheirFixedOrderOfOperations) {
  // Coordinates with five decimals, so every step rounds. The first triangle's edges
  // from V0 cut the large second triangle inside it, so the segment is the first
  // triangle's own interval; D is mostly along x, so S1 is the end with the lower x,
  // the one on the edge V0-V2. The expected ends follow the written formula:
  // N2 = (U1 - U0) x (U2 - U0), d2 = -(N2 . U0), dv = N2 . V + d2 (dot products summed
  // x, y, z), t = dv0 / (dv0 - dvk), and V0 + (Vk - V0) t, component by component.
  const Tri V = {{{0.27025, -0.07414, -0.73198}, {0.98549, 0.31482, 0.65086}, {0.11229, 0.71075, 0.4916}}};
  const Tri Ut = {{{-3.10007, -2.7973, -0.23582}, {3.10577, -2.60619, 0.04194}, {-0.08428, 3.09449, 0.08119}}};
  const auto& u = Ut.v;
  const auto& v = V.v;
  const double e1[3] = {u[1][0] - u[0][0], u[1][1] - u[0][1], u[1][2] - u[0][2]};
  const double e2[3] = {u[2][0] - u[0][0], u[2][1] - u[0][1], u[2][2] - u[0][2]};
  const double n2[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  auto dist = [&](const double* p, const double* on_plane) {
    const double d2 = -(n2[0] * on_plane[0] + n2[1] * on_plane[1] + n2[2] * on_plane[2]);
    return n2[0] * p[0] + n2[1] * p[1] + n2[2] * p[2] + d2;
  };
  // The end on the edge V0-Vk, with the plane taken through `on_plane`; `blend` uses
  // the algebraically equal V0 (1 - t) + Vk t instead.
  auto end_point = [&](int k, const double* on_plane, bool blend, double* out) {
    const double f0 = dist(v[0], on_plane);
    const double t = f0 / (f0 - dist(v[k], on_plane));
    for (int c = 0; c < 3; ++c) out[c] = blend ? v[0][c] * (1 - t) + v[k][c] * t : v[0][c] + (v[k][c] - v[0][c]) * t;
  };
  double s1[3], s2[3];
  end_point(2, u[0], false, s1);
  end_point(1, u[0], false, s2);
  ASSERT_LT(s1[0], s2[0]);
  // The case tells the fixed order from its algebraic equals: the plane through U1
  // or U2 instead of U0, and the blended form, give other bits for both ends.
  auto differs = [](const double* a, const double* b) {
    return bits_of(a[0]) != bits_of(b[0]) || bits_of(a[1]) != bits_of(b[1]) || bits_of(a[2]) != bits_of(b[2]);
  };
  double other[3];
  end_point(2, u[1], false, other);
  ASSERT_TRUE(differs(other, s1));
  end_point(1, u[1], false, other);
  ASSERT_TRUE(differs(other, s2));
  end_point(2, u[2], false, other);
  ASSERT_TRUE(differs(other, s1));
  end_point(1, u[2], false, other);
  ASSERT_TRUE(differs(other, s2));
  end_point(2, u[0], true, other);
  ASSERT_TRUE(differs(other, s1));
  end_point(1, u[0], true, other);
  ASSERT_TRUE(differs(other, s2));

  // Swapped, the same distances are taken to the first triangle's plane, and the
  // segment is the second triangle's interval: the same bits again.
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "as given");
    const Outcome o = swapped ? run(Ut, V) : run(V, Ut);
    EXPECT_EQ(o.with_segment, 1);
    EXPECT_EQ(o.flag, 0);
    EXPECT_SAME_BITS3(o.s1, s1);
    EXPECT_SAME_BITS3(o.s2, s2);
    EXPECT_SAME_BITS(o.no_div, 1.0);
    EXPECT_SAME_BITS(o.with_div, 1.0);
  }
}

#undef NO_SEGMENT

}  // namespace
}  // namespace collide3d
