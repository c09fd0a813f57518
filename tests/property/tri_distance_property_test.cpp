// The distance between two triangles against exact geometry from CGAL, over seeded random
// pairs: generic pairs at many scales, pairs that pierce or touch, nearly parallel faces a
// hair apart, slivers, triangles collapsed to segments or points, and tiny triangles far
// from the origin. The exact distance is 0 when the triangles meet (do_intersect) and
// otherwise the least of the vertex-triangle and edge-edge distances (a collapsed
// triangle taken as its edges); the computed one must match it to rounding: within
// DISTANCE_TOLERANCE ulps of the largest coordinate (docs/accel.md).
// GCC, with the sanitizers' instrumentation, takes CGAL's filtered predicates (default
// constructed results returned beside a flag) for reads of uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <CGAL/squared_distance_3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "geometry/tri_distance.h"
#include "support/triangle_orders.h"

namespace collide3d {
namespace {

using testing_support::reorder;
using testing_support::describe_pair;
using testing_support::Tri;

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using FT = K::FT;
using Point = K::Point_3;
using Segment = K::Segment_3;
using Triangle = K::Triangle_3;

// Rounding of the computed candidates, in units of the largest |coordinate| (u = 2^-53):
// every candidate point is formed by a few operations on coordinates of that size.
constexpr double DISTANCE_TOLERANCE = 64.0 * 0x1p-53;

Point point(const Tri& t, int i) { return Point(t.v[i][0], t.v[i][1], t.v[i][2]); }

// Squared distance from p to segment a-b, which may be a single point.
FT point_segment(const Point& p, const Point& a, const Point& b) {
  return a == b ? CGAL::squared_distance(p, a) : CGAL::squared_distance(p, Segment(a, b));
}

FT segment_segment(const Point& a, const Point& b, const Point& c, const Point& d) {
  if (a == b) return point_segment(a, c, d);
  if (c == d) return point_segment(c, a, b);
  return CGAL::squared_distance(Segment(a, b), Segment(c, d));
}

// Squared distance from p to triangle t, taken as its edges when it has no area.
FT point_triangle(const Point& p, const Tri& t) {
  const Triangle tri(point(t, 0), point(t, 1), point(t, 2));
  if (!tri.is_degenerate()) return CGAL::squared_distance(p, tri);
  FT best = point_segment(p, point(t, 0), point(t, 1));
  best = std::min(best, point_segment(p, point(t, 1), point(t, 2)));
  return std::min(best, point_segment(p, point(t, 2), point(t, 0)));
}

// Whether a (with area) meets b, which may have none.
bool meets(const Tri& a, const Tri& b) {
  const Triangle ta(point(a, 0), point(a, 1), point(a, 2));
  const Triangle tb(point(b, 0), point(b, 1), point(b, 2));
  if (!tb.is_degenerate()) return CGAL::do_intersect(ta, tb);
  for (int i = 0; i < 3; ++i) {
    const Point p = point(b, i), q = point(b, (i + 1) % 3);
    if (p == q ? ta.has_on(p) : CGAL::do_intersect(ta, Segment(p, q))) return true;
  }
  return false;
}

double exact_distance(const Tri& a, const Tri& b) {
  const bool a_flat = Triangle(point(a, 0), point(a, 1), point(a, 2)).is_degenerate();
  const bool b_flat = Triangle(point(b, 0), point(b, 1), point(b, 2)).is_degenerate();
  if ((!a_flat && meets(a, b)) || (!b_flat && meets(b, a))) return 0.0;
  // Apart (or both without area, where the edge pairs show any contact).
  FT best = point_triangle(point(a, 0), b);
  for (int i = 0; i < 3; ++i) {
    best = std::min(best, point_triangle(point(a, i), b));
    best = std::min(best, point_triangle(point(b, i), a));
    for (int j = 0; j < 3; ++j) {
      best = std::min(best, segment_segment(point(a, i), point(a, (i + 1) % 3), point(b, j), point(b, (j + 1) % 3)));
    }
  }
  return std::sqrt(CGAL::to_double(best));
}

class Rng {
 public:
  explicit Rng(uint64_t seed) : gen_(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }

 private:
  std::mt19937_64 gen_;
};

void random_triangle(Rng& rng, const double* centre, double size, Tri* t) {
  for (auto& p : t->v) {
    for (int c = 0; c < 3; ++c) p[c] = centre[c] + size * rng.uniform(-1, 1);
  }
}

// Moves every vertex of t by (dx, dy, dz).
Tri moved(Tri t, double dx, double dy, double dz) {
  for (auto& p : t.v) {
    p[0] += dx;
    p[1] += dy;
    p[2] += dz;
  }
  return t;
}

// The families of pairs; each draws one pair.
enum Family { GENERIC, PIERCING, NEAR_PARALLEL, SLIVER, COLLAPSED, TINY_FAR, SHARED_VERTEX, FAMILIES };

const char* family_name(int f) {
  static const char* names[] = {"generic",  "piercing", "near-parallel",  "sliver",
                                "collapsed", "tiny far", "shared vertex"};
  return names[f];
}

void draw(Rng& rng, int family, Tri* a, Tri* b) {
  const double s = std::pow(10.0, rng.uniform(-3, 3));
  double c[3] = {s * rng.uniform(-3, 3), s * rng.uniform(-3, 3), s * rng.uniform(-3, 3)};
  random_triangle(rng, c, s, a);
  double cb[3] = {c[0] + s * rng.uniform(-1.5, 1.5), c[1] + s * rng.uniform(-1.5, 1.5), c[2] + s * rng.uniform(-1.5, 1.5)};
  random_triangle(rng, cb, s, b);
  switch (family) {
    case PIERCING:
      // b's first edge runs through a point inside a.
      for (int k = 0; k < 3; ++k) {
        const double x = 0.3 * a->v[0][k] + 0.3 * a->v[1][k] + 0.4 * a->v[2][k];
        const double d = s * rng.uniform(-1, 1);
        b->v[0][k] = x + d;
        b->v[1][k] = x - d;
      }
      break;
    case NEAR_PARALLEL: {
      // b a copy of a lifted by a hair along z and slid along its plane.
      const double lift = s * std::pow(10.0, rng.uniform(-12, -1)) * (rng.integer(0, 1) ? 1 : -1);
      *b = moved(*a, s * rng.uniform(-2, 2), s * rng.uniform(-2, 2), lift);
      if (rng.integer(0, 1)) b->v[2][2] += s * std::pow(10.0, rng.uniform(-12, -4));
      break;
    }
    case SLIVER:
      // a's last vertex a hair off the line of its first two.
      for (int k = 0; k < 3; ++k) {
        a->v[2][k] = 0.5 * a->v[0][k] + 0.5 * a->v[1][k] + s * std::pow(10.0, rng.uniform(-15, -6)) * rng.uniform(-1, 1);
      }
      break;
    case COLLAPSED:
      // a a segment (a repeated vertex) or a point; b at times a segment too.
      for (int k = 0; k < 3; ++k) a->v[2][k] = a->v[rng.integer(0, 1)][k];
      if (rng.integer(0, 3) == 0) {
        for (int k = 0; k < 3; ++k) a->v[1][k] = a->v[0][k];
      }
      if (rng.integer(0, 2) == 0) {
        for (int k = 0; k < 3; ++k) b->v[1][k] = b->v[0][k];
      }
      break;
    case TINY_FAR: {
      // Triangles 1e-6 of their distance from the origin in size.
      const double far = 1e6 * s;
      *a = moved(*a, far, -far, far);
      *b = moved(*b, far, -far, far);
      break;
    }
    case SHARED_VERTEX:
      for (int k = 0; k < 3; ++k) b->v[rng.integer(0, 2)][k] = a->v[rng.integer(0, 2)][k];
      break;
    default:
      break;
  }
}

double largest(const Tri& a, const Tri& b) {
  double m = 0.0;
  for (const Tri* t : {&a, &b}) {
    for (const auto& p : t->v) {
      for (double x : p) m = std::max(m, std::fabs(x));
    }
  }
  return m;
}

TEST(TriangleDistanceProperty, MatchesExactGeometryToRounding) {
  constexpr int PER_FAMILY = 1500;
  long checked = 0, zero = 0;
  double worst[FAMILIES] = {};
  for (int f = 0; f < FAMILIES; ++f) {
    Rng rng(0xd157u + static_cast<uint64_t>(f));
    for (int i = 0; i < PER_FAMILY; ++i) {
      Tri a, b;
      draw(rng, f, &a, &b);
      const double exact = exact_distance(a, b);
      const double tol = DISTANCE_TOLERANCE * largest(a, b);
      if (exact == 0.0) ++zero;
      // Every vertex order of either triangle and both argument orders.
      for (int k = 0; k < 6; ++k) {
        const Tri ra = reorder(a, k), rb = reorder(b, (k + i) % 6);
        for (int swap = 0; swap < 2; ++swap) {
          const double d = swap ? triangle_distance(&rb.v[0][0], &ra.v[0][0]) : triangle_distance(&ra.v[0][0], &rb.v[0][0]);
          ++checked;
          const double err = std::fabs(d - exact);
          worst[f] = std::max(worst[f], err / (largest(a, b) * 0x1p-53));
          if (!(err <= tol)) {
            ADD_FAILURE() << family_name(f) << " pair " << i << ", order " << k << (swap ? " swapped" : "")
                          << ": computed " << d << ", exact " << exact << "\n  " << describe_pair(ra, rb);
            return;
          }
        }
      }
    }
  }
  std::printf("[ triangle distance ] %ld computed distances checked against CGAL, %ld of them of pairs that meet\n",
              checked, zero * 12);
  for (int f = 0; f < FAMILIES; ++f) {
    std::printf("[ triangle distance ] %-14s largest error %.3g ulps of the largest coordinate\n", family_name(f),
                worst[f]);
  }
}

}  // namespace
}  // namespace collide3d
