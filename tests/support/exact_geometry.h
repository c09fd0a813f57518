// Squared distances in exact arithmetic (CGAL's exact kernel) for the property tests,
// between points, segments and triangles, any of which may have collapsed (a segment to
// a point, a triangle to a segment or a point), and the seeded random numbers those
// tests draw their scenes from.
#ifndef COLLIDE3D_TESTS_EXACT_GEOMETRY_H
#define COLLIDE3D_TESTS_EXACT_GEOMETRY_H

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <CGAL/squared_distance_3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "support/triangle_orders.h"

namespace collide3d {
namespace testing_support {

using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;
using FT = ExactKernel::FT;
using Point = ExactKernel::Point_3;
using Vector = ExactKernel::Vector_3;
using Segment = ExactKernel::Segment_3;
using Triangle = ExactKernel::Triangle_3;

inline Point point(const double* v) { return Point(v[0], v[1], v[2]); }

// A triangle and whether it lacks area (then it is taken as its edges).
struct ExactTri {
  Point v[3];
  bool flat;
};

inline ExactTri make(const Point& a, const Point& b, const Point& c) {
  ExactTri e{{a, b, c}, false};
  e.flat = Triangle(a, b, c).is_degenerate();
  return e;
}

inline ExactTri exact(const Tri& t) { return make(point(t.v[0]), point(t.v[1]), point(t.v[2])); }

// Segment a-b, which may be a single point.
inline FT point_segment(const Point& p, const Point& a, const Point& b) {
  return a == b ? CGAL::squared_distance(p, a) : CGAL::squared_distance(p, Segment(a, b));
}

inline FT segment_segment(const Point& a, const Point& b, const Point& c, const Point& d) {
  if (a == b) return point_segment(a, c, d);
  if (c == d) return point_segment(c, a, b);
  return CGAL::squared_distance(Segment(a, b), Segment(c, d));
}

inline FT point_triangle(const Point& p, const ExactTri& t) {
  if (!t.flat) return CGAL::squared_distance(p, Triangle(t.v[0], t.v[1], t.v[2]));
  FT best = point_segment(p, t.v[0], t.v[1]);
  best = std::min(best, point_segment(p, t.v[1], t.v[2]));
  return std::min(best, point_segment(p, t.v[2], t.v[0]));
}

inline FT segment_triangle(const Point& a, const Point& b, const ExactTri& t) {
  if (!t.flat) {
    const Triangle tri(t.v[0], t.v[1], t.v[2]);
    if (a == b ? tri.has_on(a) : CGAL::do_intersect(tri, Segment(a, b))) return FT(0);
  }
  FT best = std::min(point_triangle(a, t), point_triangle(b, t));
  for (int i = 0; i < 3; ++i) best = std::min(best, segment_segment(a, b, t.v[i], t.v[(i + 1) % 3]));
  return best;
}

// 0 when a triangle with area meets an edge of the other (every contact of two closed
// triangles shows so), else the least of the vertex-triangle and edge-edge distances.
inline FT triangle_triangle(const ExactTri& p, const ExactTri& q) {
  for (const ExactTri* s : {&p, &q}) {
    const ExactTri& o = s == &p ? q : p;
    if (s->flat) continue;
    const Triangle tri(s->v[0], s->v[1], s->v[2]);
    for (int i = 0; i < 3; ++i) {
      const Point& x = o.v[i];
      const Point& y = o.v[(i + 1) % 3];
      if (x == y ? tri.has_on(x) : CGAL::do_intersect(tri, Segment(x, y))) return FT(0);
    }
  }
  FT best = point_triangle(p.v[0], q);
  for (int i = 0; i < 3; ++i) {
    best = std::min(best, point_triangle(p.v[i], q));
    best = std::min(best, point_triangle(q.v[i], p));
    for (int j = 0; j < 3; ++j) {
      best = std::min(best, segment_segment(p.v[i], p.v[(i + 1) % 3], q.v[j], q.v[(j + 1) % 3]));
    }
  }
  return best;
}

class Rng {
 public:
  explicit Rng(uint64_t seed) : gen_(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }

 private:
  std::mt19937_64 gen_;
};

}  // namespace testing_support
}  // namespace collide3d

#endif
