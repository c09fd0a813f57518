// The per-triangle shape routines against exact geometry from CGAL, over seeded random
// scenes: generic triangles from 1e-5 to 1e5 in size, slivers, triangles collapsed to
// segments or points, tiny triangles far from the origin, and grazing motions (along the
// face's plane at about the radius, a capsule's axis along an edge).
//
// Nearest points: the distance within SHAPE_TOLERANCE of the exact one, the points on
// their shapes and as far apart as the distance says, all to the same tolerance.
// Casts: at a returned t > 0 the exact distance between the moved shape and the triangle
// is r to the tolerance (at most r plus it when t = 0); the exact least distance over the
// sweep before t (the segment the centre runs along, or the parallelogram the axis
// sweeps) is not below r by more than it; and for a miss, the least distance over the
// whole sweep is not below r by more than it. The tolerance is in ulps of M, the largest
// magnitude among the inputs. Scenes also run scaled by 2^+-500 and 2^+-900.
#include "support/exact_geometry.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "geometry/shape_tri.h"
#include "geometry/vector_math.h"
#include "support/triangle_orders.h"

namespace collide3d {
namespace {

using testing_support::ExactTri;
using testing_support::FT;
using testing_support::Point;
using testing_support::Rng;
using testing_support::Tri;
using testing_support::Vector;
using testing_support::exact;
using testing_support::make;
using testing_support::point;
using testing_support::point_segment;
using testing_support::point_triangle;
using testing_support::segment_triangle;
using testing_support::triangle_triangle;

// Rounding of the computed distances and times, in ulps of M (u = 2^-53): each result is
// formed in a few dozen operations on values no larger than a few M.
constexpr double SHAPE_TOLERANCE = 64.0;
constexpr double U = 0x1p-53;

double root(const FT& d2) { return std::sqrt(CGAL::to_double(d2)); }

struct Scene {
  Tri tri;
  double a[3], b[3], d[3];
  double r;
};

// FAR_SCALES draws a generic or sliver scene and hands it to the routines scaled by 2^k,
// k = +-500 or +-900, scaling their results back (exact both ways), so that the exact
// geometry is taken where CGAL's squares fit in a double.
enum Family { GENERIC, SLIVER, COLLAPSED, TINY_FAR, GRAZING, ALONG_EDGE, FAR_SCALES, FAMILIES };

const char* family_name(int f) {
  static const char* names[] = {"generic", "sliver", "collapsed", "tiny far", "grazing", "along an edge", "far scales"};
  return names[f];
}

// The scene scaled by 2^k.
Scene times(const Scene& s, int k) {
  Scene g = s;
  for (auto& v : g.tri.v) {
    for (double& x : v) x = std::ldexp(x, k);
  }
  for (int c = 0; c < 3; ++c) {
    g.a[c] = std::ldexp(s.a[c], k);
    g.b[c] = std::ldexp(s.b[c], k);
    g.d[c] = std::ldexp(s.d[c], k);
  }
  g.r = std::ldexp(s.r, k);
  return g;
}

void unscale(double* p, int k) {
  for (int c = 0; c < 3; ++c) p[c] = std::ldexp(p[c], -k);
}

// Draws a scene, and the power of two at which the routines are to see it.
void draw(Rng& rng, int family, Scene* s, int* power) {
  static const int FAR[] = {500, -500, 900, -900};
  *power = 0;
  if (family == FAR_SCALES) {
    *power = FAR[rng.integer(0, 3)];
    family = rng.integer(0, 1) ? GENERIC : SLIVER;
  }
  const double size = std::pow(10.0, rng.uniform(-5, 5));
  double c0[3];
  for (double& x : c0) x = size * rng.uniform(-3, 3);
  for (auto& v : s->tri.v) {
    for (int k = 0; k < 3; ++k) v[k] = c0[k] + size * rng.uniform(-1, 1);
  }
  Tri& t = s->tri;
  if (family == SLIVER) {
    for (int k = 0; k < 3; ++k) {
      t.v[2][k] = 0.5 * t.v[0][k] + 0.5 * t.v[1][k] + size * std::pow(10.0, rng.uniform(-15, -6)) * rng.uniform(-1, 1);
    }
  } else if (family == COLLAPSED) {
    for (int k = 0; k < 3; ++k) t.v[2][k] = t.v[rng.integer(0, 1)][k];
    if (rng.integer(0, 3) == 0) {
      for (int k = 0; k < 3; ++k) t.v[1][k] = t.v[0][k];
    }
  }
  // A target near a point of the triangle; the shape starts some way off and moves
  // toward it, often enough to reach it.
  const double w1 = rng.uniform(0, 1), w2 = rng.uniform(0, 1 - w1);
  double target[3];
  for (int k = 0; k < 3; ++k) {
    target[k] = t.v[0][k] + w1 * (t.v[1][k] - t.v[0][k]) + w2 * (t.v[2][k] - t.v[0][k]) + 0.3 * size * rng.uniform(-1, 1);
  }
  s->r = rng.integer(0, 7) == 0 ? 0.0 : size * std::pow(10.0, rng.uniform(-3, 0));
  const double reach = rng.uniform(0.6, 2.5);
  for (int k = 0; k < 3; ++k) {
    s->a[k] = target[k] + size * rng.uniform(-3, 3);
    s->d[k] = reach * (target[k] - s->a[k]);
    s->b[k] = s->a[k] + size * rng.uniform(-1, 1);
  }
  if (family == GRAZING) {
    // Moving along the face's plane at about r from it, the axis along an edge.
    double e1[3], e2[3], n[3];
    sub(e1, t.v[1], t.v[0]);
    sub(e2, t.v[2], t.v[0]);
    cross(n, e1, e2);
    const double len = vector_length(n[0], n[1], n[2]);
    if (len > 0.0) {
      const double lift = s->r * (1.0 + std::pow(10.0, rng.uniform(-14, -2)) * rng.uniform(-1, 1));
      const double alpha = rng.uniform(-2, 2), beta = rng.uniform(-2, 2);
      for (int k = 0; k < 3; ++k) {
        s->a[k] = target[k] + lift * n[k] / len - 0.5 * (alpha * e1[k] + beta * e2[k]);
        s->d[k] = alpha * e1[k] + beta * e2[k];
        s->b[k] = s->a[k] + rng.uniform(-1.5, 1.5) * e1[k];
      }
    }
  }
  if (family == ALONG_EDGE) {
    // The axis along an edge, tilted by a hair or not at all, moving toward its line.
    const int k = rng.integer(0, 2);
    const double* v = t.v[k];
    const double* w = t.v[(k + 1) % 3];
    const double from = rng.uniform(-0.5, 1), span = rng.uniform(0.3, 1.5);
    const double tilt = rng.integer(0, 2) == 0 ? 0.0 : size * std::pow(10.0, rng.uniform(-14, -3));
    for (int c = 0; c < 3; ++c) {
      const double off = size * rng.uniform(-1, 1);
      s->a[c] = v[c] + from * (w[c] - v[c]) + off;
      s->b[c] = s->a[c] + span * (w[c] - v[c]) + tilt * rng.uniform(-1, 1);
      s->d[c] = -reach * off;
    }
  }
  if (family == TINY_FAR) {
    const double far = 1e6 * size;
    for (double* p : {&t.v[0][0], &t.v[1][0], &t.v[2][0], s->a, s->b}) {
      p[0] += far;
      p[1] -= far;
      p[2] += far;
    }
  }
}

double magnitude(const Scene& s) {
  double m = s.r;
  for (const auto& v : s.tri.v) {
    for (double x : v) m = std::max(m, std::fabs(x));
  }
  for (int k = 0; k < 3; ++k) {
    m = std::max({m, std::fabs(s.a[k]), std::fabs(s.b[k]), std::fabs(s.d[k]), std::fabs(s.a[k]) + std::fabs(s.d[k]),
                  std::fabs(s.b[k]) + std::fabs(s.d[k])});
  }
  return m;
}

std::string describe(const Scene& s) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "tri (%a, %a, %a) (%a, %a, %a) (%a, %a, %a)\n  a (%a, %a, %a) b (%a, %a, %a) d (%a, %a, %a) r %a",
                s.tri.v[0][0], s.tri.v[0][1], s.tri.v[0][2], s.tri.v[1][0], s.tri.v[1][1], s.tri.v[1][2],
                s.tri.v[2][0], s.tri.v[2][1], s.tri.v[2][2], s.a[0], s.a[1], s.a[2], s.b[0], s.b[1], s.b[2], s.d[0],
                s.d[1], s.d[2], s.r);
  return buf;
}

// The largest error seen in each check, in ulps of M.
struct Worst {
  double point = 0, segment = 0, on_shapes = 0, sphere_at_t = 0, sphere_before = 0, capsule_at_t = 0,
         capsule_before = 0;
};

constexpr int PER_FAMILY = 150;

TEST(ShapeProperty, NearestPointsMatchExactGeometry) {
  Worst w;
  long checked = 0;
  for (int f = 0; f < FAMILIES; ++f) {
    Rng rng(0x5a4e0u + static_cast<uint64_t>(f));
    for (int i = 0; i < PER_FAMILY; ++i) {
      Scene s;
      int power;
      draw(rng, f, &s, &power);
      const Scene g = times(s, power);
      const double ulp = U * magnitude(s), tol = SHAPE_TOLERANCE * ulp;
      const ExactTri et = exact(s.tri);
      const Point a = point(s.a), b = point(s.b);
      SCOPED_TRACE(::testing::Message() << family_name(f) << " scene " << i << " at 2^" << power << "\n  " << describe(s));
      double q[3], p[3];
      const double dp = std::ldexp(point_triangle_closest(g.a, &g.tri.v[0][0], q), -power);
      unscale(q, power);
      const double ep = root(point_triangle(a, et));
      w.point = std::max(w.point, std::fabs(dp - ep) / ulp);
      ASSERT_LE(std::fabs(dp - ep), tol) << "point: computed " << dp << ", exact " << ep;
      const double on_tri = root(point_triangle(point(q), et));
      const double apart = std::fabs(vector_length(s.a[0] - q[0], s.a[1] - q[1], s.a[2] - q[2]) - dp);
      w.on_shapes = std::max({w.on_shapes, on_tri / ulp, apart / ulp});
      ASSERT_LE(on_tri, tol) << "the nearest point lies off the triangle";
      ASSERT_LE(apart, tol) << "the nearest point is not as far as the distance says";

      const double ds = std::ldexp(segment_triangle_closest(g.a, g.b, &g.tri.v[0][0], p, q), -power);
      unscale(p, power);
      unscale(q, power);
      const double es = root(segment_triangle(a, b, et));
      w.segment = std::max(w.segment, std::fabs(ds - es) / ulp);
      ASSERT_LE(std::fabs(ds - es), tol) << "segment: computed " << ds << ", exact " << es;
      const double on_seg = root(point_segment(point(p), a, b));
      const double on_tri2 = root(point_triangle(point(q), et));
      const double apart2 = std::fabs(vector_length(p[0] - q[0], p[1] - q[1], p[2] - q[2]) - ds);
      w.on_shapes = std::max({w.on_shapes, on_seg / ulp, on_tri2 / ulp, apart2 / ulp});
      ASSERT_LE(on_seg, tol) << "the nearest point lies off the segment";
      ASSERT_LE(on_tri2, tol) << "the nearest point lies off the triangle";
      ASSERT_LE(apart2, tol) << "the nearest points are not as far apart as the distance says";
      checked += 2;
    }
  }
  std::printf("[ shapes ] %ld nearest-point results checked against CGAL\n", checked);
  std::printf("[ shapes ] largest errors in ulps of M: point %.3g, segment %.3g, points off their shapes %.3g\n",
              w.point, w.segment, w.on_shapes);
}

TEST(ShapeProperty, CastsTouchFirstAtTheReturnedTime) {
  Worst w;
  long hits[2] = {0, 0}, misses[2] = {0, 0}, at_start[2] = {0, 0};
  for (int f = 0; f < FAMILIES; ++f) {
    Rng rng(0xca57u + static_cast<uint64_t>(f));
    for (int i = 0; i < PER_FAMILY; ++i) {
      Scene s;
      int power;
      draw(rng, f, &s, &power);
      const Scene g = times(s, power);
      const double ulp = U * magnitude(s), tol = SHAPE_TOLERANCE * ulp;
      const ExactTri et = exact(s.tri);
      const Point a = point(s.a), b = point(s.b);
      const Vector d(s.d[0], s.d[1], s.d[2]);
      SCOPED_TRACE(::testing::Message() << family_name(f) << " scene " << i << " at 2^" << power << "\n  " << describe(s));
      for (int capsule = 0; capsule < 2; ++capsule) {
        double t = -1, q[3], n[3];
        const bool hit = capsule ? capsule_cast_triangle(g.a, g.b, g.r, g.d, &g.tri.v[0][0], &t, q, n)
                                 : sphere_cast_triangle(g.a, g.r, g.d, &g.tri.v[0][0], &t, q, n);
        if (hit) unscale(q, power);
        const double tt = hit ? t : 1.0;
        const Point at = a + FT(tt) * d, bt = b + FT(tt) * d;
        // The least distance over the sweep up to tt.
        const double swept =
            capsule ? root(std::min(triangle_triangle(make(a, b, bt), et), triangle_triangle(make(a, bt, at), et)))
                    : root(segment_triangle(a, at, et));
        double& before = capsule ? w.capsule_before : w.sphere_before;
        // A shape that touches at the start may overlap the triangle at will.
        const bool starts_apart = !(hit && t == 0.0);
        if (starts_apart) before = std::max(before, (s.r - swept) / ulp);
        ASSERT_TRUE(!starts_apart || swept >= s.r - tol) << (capsule ? "capsule" : "sphere") << (hit ? " hit at " : " missed, ") << t
                                    << ": the sweep comes within " << swept << " of the triangle, r " << s.r;
        if (!hit) {
          ++misses[capsule];
          continue;
        }
        ASSERT_TRUE(t >= 0.0 && t <= 1.0) << t;
        const double now = capsule ? root(segment_triangle(at, bt, et)) : root(point_triangle(at, et));
        if (t == 0.0) {
          ++at_start[capsule];
          ASSERT_LE(now, s.r + tol) << "a contact at the start, " << now << " apart, r " << s.r;
        } else {
          ++hits[capsule];
          double& err = capsule ? w.capsule_at_t : w.sphere_at_t;
          err = std::max(err, std::fabs(now - s.r) / ulp);
          ASSERT_LE(std::fabs(now - s.r), tol) << (capsule ? "capsule" : "sphere") << " at t " << t << " is " << now
                                               << " from the triangle, r " << s.r;
        }
        // The contact point on the triangle, within r of the shape, and a unit normal
        // from it toward the shape.
        const double on_tri = root(point_triangle(point(q), et));
        const double reach = capsule ? root(point_segment(point(q), at, bt)) : root(CGAL::squared_distance(point(q), at));
        w.on_shapes = std::max(w.on_shapes, on_tri / ulp);
        ASSERT_LE(on_tri, tol) << "the contact point lies off the triangle";
        ASSERT_LE(reach, s.r + tol) << "the contact point is further than r from the shape";
        ASSERT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-15);
        if (!capsule) {
          // The normal leans no further from the centre's direction than rounding allows.
          double c[3];
          for (int k = 0; k < 3; ++k) c[k] = s.a[k] + t * s.d[k] - q[k];
          const double len = vector_length(c[0], c[1], c[2]);
          ASSERT_GE(n[0] * c[0] + n[1] * c[1] + n[2] * c[2], len - tol) << "a normal that does not face the centre";
        }
      }
    }
  }
  std::printf("[ shapes ] sphere casts: %ld hits, %ld at the start, %ld misses; capsule casts: %ld, %ld, %ld\n",
              hits[0], at_start[0], misses[0], hits[1], at_start[1], misses[1]);
  std::printf("[ shapes ] largest errors in ulps of M: sphere at t %.3g, before t %.3g; capsule at t %.3g, before t "
              "%.3g; contact points off the triangle %.3g\n",
              w.sphere_at_t, w.sphere_before, w.capsule_at_t, w.capsule_before, w.on_shapes);
}

}  // namespace
}  // namespace collide3d
