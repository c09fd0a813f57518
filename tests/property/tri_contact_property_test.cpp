// The contact of two crossing triangles (tri_contact.h) against CGAL's exact intersection:
// on random pairs that cross at a clear angle, the segment's ends lie on both triangles
// and match the ends of the exact segment, and its length matches, to rounding of the
// largest coordinate (the crossing points are interpolated along edges, so their error
// grows as the planes turn parallel; the angle is kept clear of that here).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "geometry/tri_contact.h"
#include "geometry/tri_distance.h"
#include "geometry/vector_math.h"
#include "support/exact_geometry.h"

namespace collide3d {
namespace {

using namespace testing_support;

// Allowed error, in units of the largest coordinate: thousands of ulps, far below any
// geometric feature of these scenes (triangles of size about 1).
constexpr double TOLERANCE = 1e-12;

void random_triangle(Rng& rng, const double* centre, double size, double* t) {
  for (int v = 0; v < 3; ++v) {
    for (int k = 0; k < 3; ++k) t[3 * v + k] = centre[k] + size * rng.uniform(-1, 1);
  }
}

double sine_between(const double* p, const double* q) {
  double np[3], nq[3], c[3];
  edge_cross(np, p, p + 3, p + 6);
  edge_cross(nq, q, q + 3, q + 6);
  cross(c, np, nq);
  return std::sqrt(dot(c, c) / (dot(np, np) * dot(nq, nq)));
}

double squared(const Point& a, const Point& b) { return CGAL::to_double(CGAL::squared_distance(a, b)); }

TEST(TriContactProperty, CrossingSegmentsMatchExactGeometry) {
  Rng rng(0xc0417ac7u);
  long checked = 0;
  double worst = 0.0;
  for (int i = 0; i < 4000 && checked < 1500; ++i) {
    double p[9], q[9];
    const double origin[3] = {0, 0, 0};
    const double near[3] = {rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5)};
    random_triangle(rng, origin, 1.0, p);
    random_triangle(rng, near, 1.0, q);
    if (!pair_counts(p, q) || !(sine_between(p, q) > 0.2)) continue;
    const Triangle tp(point(p), point(p + 3), point(p + 6)), tq(point(q), point(q + 3), point(q + 6));
    if (tp.is_degenerate() || tq.is_degenerate()) continue;
    const auto exact = CGAL::intersection(tp, tq);
    ASSERT_TRUE(exact) << "pair " << i << ": counted as touching, but the triangles do not meet";
    Point e1, e2;
    if (const Segment* s = boost::get<Segment>(&*exact)) {
      e1 = s->source();
      e2 = s->target();
    } else if (const Point* x = boost::get<Point>(&*exact)) {
      e1 = e2 = *x;
    } else {
      continue;  // an overlap in one plane: not this test's case
    }
    TriContact c;
    triangle_contact(p, q, &c);
    ASSERT_FALSE(c.coplanar) << "pair " << i;
    double m = 0.0;
    for (int k = 0; k < 9; ++k) m = std::max({m, std::fabs(p[k]), std::fabs(q[k])});
    const double tol = TOLERANCE * m;
    const Point s1 = point(c.s1), s2 = point(c.s2);
    // The ends, either way round, against the exact ends.
    const double forward = std::max(squared(s1, e1), squared(s2, e2));
    const double backward = std::max(squared(s1, e2), squared(s2, e1));
    const double end_error = std::sqrt(std::min(forward, backward));
    EXPECT_LE(end_error, tol) << "pair " << i;
    // Each end on both triangles.
    for (const Point& s : {s1, s2}) {
      EXPECT_LE(std::sqrt(CGAL::to_double(CGAL::squared_distance(s, tp))), tol) << "pair " << i;
      EXPECT_LE(std::sqrt(CGAL::to_double(CGAL::squared_distance(s, tq))), tol) << "pair " << i;
    }
    EXPECT_LE(std::fabs(c.length - std::sqrt(squared(e1, e2))), 2 * tol) << "pair " << i;
    worst = std::max(worst, end_error / m);
    ++checked;
  }
  EXPECT_GT(checked, 500);
  std::printf("[ triangle contact ] %ld crossing pairs checked against CGAL, largest end error %.3g of the largest "
              "coordinate\n", checked, worst);
}

}  // namespace
}  // namespace collide3d
