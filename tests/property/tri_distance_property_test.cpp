// The distance between two triangles against exact geometry from CGAL, over seeded random
// pairs: generic pairs at many scales, pairs that pierce or touch, nearly parallel faces a
// hair apart, slivers, triangles collapsed to segments or points, and tiny triangles far
// from the origin. The exact distance is 0 when the triangles meet and
// otherwise the least of the vertex-triangle and edge-edge distances (a collapsed
// triangle taken as its edges); the computed one must match it to rounding: within
// DISTANCE_TOLERANCE ulps of the largest coordinate (docs/accel.md), at ordinary scales
// and across the double range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "geometry/tri_distance.h"
#include "support/exact_geometry.h"
#include "support/triangle_orders.h"

namespace collide3d {
namespace {

using testing_support::reorder;
using testing_support::describe_pair;
using testing_support::Tri;

using testing_support::FT;
using testing_support::Rng;
using testing_support::exact;
using testing_support::triangle_triangle;

// Rounding of the computed candidates, in units of the largest |coordinate| (u = 2^-53):
// every candidate point is formed by a few operations on coordinates of that size.
constexpr double DISTANCE_TOLERANCE = 64.0 * 0x1p-53;

double largest(const Tri& a, const Tri& b);

// The exact distance at any magnitude: the exact squared distance is divided by the
// square of a power of two near the largest coordinate before it is rounded to a double,
// so it neither overflows nor underflows on the way.
double exact_distance(const Tri& a, const Tri& b) {
  const FT best = triangle_triangle(exact(a), exact(b));
  int e = 0;
  std::frexp(largest(a, b), &e);
  const double unit = std::ldexp(1.0, e - 1);  // at most the largest coordinate: a double
  // Rounded from the exact value: near the ends of the range the interval that CGAL keeps
  // beside it is wide (its products underflow), and its midpoint is not good enough.
  const FT scaled = best / (FT(unit) * FT(unit));
  return std::ldexp(std::sqrt(CGAL::to_double(scaled.exact())), e - 1);
}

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

// Checks the computed distance of a and b against the exact one in every vertex order of
// either triangle and both argument orders (a NaN or infinite result fails too); adds the
// largest error, in ulps of the largest coordinate, to *worst. False, with the failure
// reported, at the first miss.
bool matches_exact(const Tri& a, const Tri& b, int i, const std::string& what, long* checked, long* zero,
                   double* worst) {
  const double exact = exact_distance(a, b);
  const double m = largest(a, b);
  const double tol = DISTANCE_TOLERANCE * m;
  if (exact == 0.0) *zero += 12;
  for (int k = 0; k < 6; ++k) {
    const Tri ra = reorder(a, k), rb = reorder(b, (k + i) % 6);
    for (int swap = 0; swap < 2; ++swap) {
      const double d = swap ? triangle_distance(&rb.v[0][0], &ra.v[0][0]) : triangle_distance(&ra.v[0][0], &rb.v[0][0]);
      ++*checked;
      const double err = std::fabs(d - exact);
      *worst = std::max(*worst, err / (m * 0x1p-53));
      if (!(err <= tol)) {
        ADD_FAILURE() << what << " pair " << i << ", order " << k << (swap ? " swapped" : "") << ": computed " << d
                      << ", exact " << exact << ", largest coordinate " << m << "\n  " << describe_pair(ra, rb);
        return false;
      }
    }
  }
  return true;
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
      if (!matches_exact(a, b, i, family_name(f), &checked, &zero, &worst[f])) return;
    }
  }
  std::printf("[ triangle distance ] %ld computed distances checked against CGAL, %ld of them of pairs that meet\n",
              checked, zero);
  for (int f = 0; f < FAMILIES; ++f) {
    std::printf("[ triangle distance ] %-14s largest error %.3g ulps of the largest coordinate\n", family_name(f),
                worst[f]);
  }
}

Tri times(Tri t, double f) {
  for (auto& p : t.v) {
    for (double& x : p) x *= f;
  }
  return t;
}

// A pair whose triangles have unrelated sizes sa and sb, each from 1e-300 to 1e300 (or sb
// up to 1e-20 of sa): both around the origin; or the first well shaped in a coordinate
// plane round the origin, and the second either across that plane near the origin (they
// meet when the second is the smaller) or above a point inside the first, a gap of about
// its own size away. The well-shaped first triangle keeps its foot formula well
// conditioned: the foot of a point deep inside a thin triangle is good to hundreds of u M
// at any scale (docs/accel.md), which is not what this family measures.
void draw_mixed(Rng& rng, Tri* a, Tri* b) {
  const double sa = std::pow(10.0, rng.uniform(-300, 300));
  const int kind = rng.integer(0, 2);
  const double sb = kind == 2 && rng.integer(0, 1) ? sa * std::pow(10.0, rng.uniform(-20, 0))
                                                   : std::pow(10.0, rng.uniform(-300, 300));
  const double origin[3] = {0, 0, 0};
  random_triangle(rng, origin, sa, a);
  random_triangle(rng, origin, sb, b);
  if (kind == 0) return;
  const int k = rng.integer(0, 2), i = (k + 1) % 3, j = (k + 2) % 3;
  const double corners[3][2] = {{-1, -1}, {1, -1}, {0, 1}};
  for (int v = 0; v < 3; ++v) {
    a->v[v][k] = 0.0;
    a->v[v][i] = sa * corners[v][0] * rng.uniform(0.5, 1);
    a->v[v][j] = sa * corners[v][1] * rng.uniform(0.5, 1);
  }
  if (kind == 1) {
    b->v[0][k] = -std::fabs(b->v[0][k]);
    b->v[1][k] = std::fabs(b->v[1][k]);
    return;
  }
  const double s = rng.uniform(0, 1), t = rng.uniform(0, 1 - s);
  double x[3];
  for (int c = 0; c < 3; ++c) x[c] = a->v[0][c] + s * (a->v[1][c] - a->v[0][c]) + t * (a->v[2][c] - a->v[0][c]);
  x[k] = 1.5 * sb;
  random_triangle(rng, x, 0.5 * sb, b);
}

// The same check across the double range: every family above moved by an arbitrary factor
// (not a power of two, so the coordinates round anew) to a largest coordinate between
// 1e-300 and 1e300, where the squares of the coordinates overflow or underflow, and pairs
// of unrelated magnitudes, where the smaller triangle's coordinates can fall below the
// smallest normal double once the pair is scaled. Touching pairs must come out within the
// same rounding of 0.
TEST(TriangleDistanceProperty, MatchesExactGeometryAcrossTheDoubleRange) {
  constexpr int PER_FAMILY = 800, MIXED = FAMILIES;
  long checked = 0, zero = 0;
  double worst[FAMILIES + 1] = {};
  for (int f = 0; f <= MIXED; ++f) {
    Rng rng(0x5ca1eu + static_cast<uint64_t>(f));
    for (int i = 0; i < PER_FAMILY; ++i) {
      Tri a, b;
      std::string what = f == MIXED ? "mixed magnitudes" : family_name(f);
      if (f == MIXED) {
        draw_mixed(rng, &a, &b);
      } else {
        draw(rng, f, &a, &b);
        const double m = largest(a, b), target = std::pow(10.0, rng.uniform(-300, 300));
        if (m > 0.0) {
          a = times(a, target / m);
          b = times(b, target / m);
        }
        char buf[48];
        std::snprintf(buf, sizeof buf, " at %.3g", target);
        what += buf;
      }
      if (!matches_exact(a, b, i, what, &checked, &zero, &worst[f])) return;
    }
  }
  std::printf("[ triangle distance ] %ld computed distances from 1e-300 to 1e300 checked, %ld of pairs that meet\n",
              checked, zero);
  for (int f = 0; f <= MIXED; ++f) {
    std::printf("[ triangle distance ] %-16s largest error %.3g ulps of the largest coordinate\n",
                f == MIXED ? "mixed magnitudes" : family_name(f), worst[f]);
  }
}

}  // namespace
}  // namespace collide3d
