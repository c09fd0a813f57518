// The triangle pair tests against exact geometry, over many seeded random pairs.
//
// Two families:
// - Generic pairs in double precision, at scales from 0.3 to 1000: kept only when they
//   are well away from touching (the exact answer survives any move of either triangle
//   by 1e-6 of its size) and from the coplanarity threshold (no plane distance anywhere
//   near EPSILON). There, rounding cannot change the answer, so all three forms must
//   give the exact answer in every vertex order and with the triangles swapped, and the
//   segment must be the exact intersection, to rounding.
// - Small integer coordinates: every product the division-free form and the coplanar
//   test take stays far below 2^53, so both compute without rounding and must agree with
//   exact geometry everywhere, touching pairs included (shared vertices, edges lying
//   on the other triangle, coplanar pairs).
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <CGAL/squared_distance_3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "geometry/tri_tri.h"
#include "support/exact_geometry.h"
#include "support/triangle_orders.h"

namespace collide3d {
namespace {

using testing_support::reorder;
using testing_support::describe_pair;
using testing_support::Rng;
using testing_support::Tri;

using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;
using Epeck = CGAL::Exact_predicates_exact_constructions_kernel;

template <class K>
typename K::Triangle_3 to_cgal(const Tri& t) {
  using P = typename K::Point_3;
  return {P(t.v[0][0], t.v[0][1], t.v[0][2]), P(t.v[1][0], t.v[1][1], t.v[1][2]),
          P(t.v[2][0], t.v[2][1], t.v[2][2])};
}


struct Outcome {
  double no_div;
  double with_div;
  int32_t with_segment;
  int32_t flag = -7;
  double s1[3] = {99, 99, 99};
  double s2[3] = {99, 99, 99};
};

Outcome run(const Tri& a, const Tri& b) {
  Outcome o;
  o.no_div = NoDivTriTriIsect(a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2]);
  o.with_div = tri_tri_intersect(a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2]);
  o.with_segment =
      tri_tri_intersect_with_isectline(a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2], &o.flag, o.s1, o.s2);
  return o;
}

void sub(double* out, const double* a, const double* b) {
  for (int c = 0; c < 3; ++c) out[c] = a[c] - b[c];
}
void cross(double* out, const double* a, const double* b) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normal(double* out, const Tri& t) {
  double e1[3], e2[3];
  sub(e1, t.v[1], t.v[0]);
  sub(e2, t.v[2], t.v[0]);
  cross(out, e1, e2);
}

// How far the two triangles overlap along n: positive when their projections share an
// interval of that length, zero when they only meet, negative when apart.
double overlap_along(const double* n, const Tri& a, const Tri& b) {
  double amin = dot(n, a.v[0]), amax = amin, bmin = dot(n, b.v[0]), bmax = bmin;
  for (int k = 1; k < 3; ++k) {
    amin = std::min(amin, dot(n, a.v[k]));
    amax = std::max(amax, dot(n, a.v[k]));
    bmin = std::min(bmin, dot(n, b.v[k]));
    bmax = std::max(bmax, dot(n, b.v[k]));
  }
  return std::min(amax - bmin, bmax - amin);
}

// The candidate separating directions of two triangles: both normals, the nine edge
// cross products, and the in-plane edge normals that coplanar pairs need. Zero
// vectors (parallel edges) are left out.
std::vector<std::vector<double>> separating_axes(const Tri& a, const Tri& b) {
  std::vector<std::vector<double>> axes;
  double na[3], nb[3];
  normal(na, a);
  normal(nb, b);
  auto add = [&](const double* n) {
    if (n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0) axes.push_back({n[0], n[1], n[2]});
  };
  add(na);
  add(nb);
  for (int i = 0; i < 3; ++i) {
    double ea[3], eb[3], n[3];
    sub(ea, a.v[(i + 1) % 3], a.v[i]);
    for (int j = 0; j < 3; ++j) {
      sub(eb, b.v[(j + 1) % 3], b.v[j]);
      cross(n, ea, eb);
      add(n);
    }
    cross(n, na, ea);
    add(n);
    sub(eb, b.v[(i + 1) % 3], b.v[i]);
    cross(n, nb, eb);
    add(n);
  }
  return axes;
}

// For intersecting triangles of non-zero area in general position: the smallest move
// of one that separates them (the least overlap over the candidate directions, each
// taken as a unit vector).
double penetration_depth(const Tri& a, const Tri& b) {
  double depth = INFINITY;
  for (const auto& n : separating_axes(a, b)) {
    const double len = std::sqrt(dot(n.data(), n.data()));
    depth = std::min(depth, overlap_along(n.data(), a, b) / len);
  }
  return depth;
}

constexpr int kGenericPairs = 3000;

// A pair at scale s around a common centre: each vertex within s of its triangle's
// centre, the second triangle's centre within s / 4 of the first's, so that a fair share
// of the pairs intersect.
void random_pair(Rng& rng, Tri* a, Tri* b, double* scale) {
  const double s = std::pow(10.0, rng.uniform(-0.5, 3.0));
  double centre[3], offset[3];
  for (int c = 0; c < 3; ++c) {
    centre[c] = s * rng.uniform(-2, 2);
    offset[c] = s * rng.uniform(-0.25, 0.25);
  }
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) {
      a->v[k][c] = centre[c] + s * rng.uniform(-1, 1);
      b->v[k][c] = centre[c] + offset[c] + s * rng.uniform(-1, 1);
    }
  }
  *scale = s;
}

// The plane distances as the pair tests form them (|N| times the true distance) are
// all far from EPSILON, so nothing is snapped, and both triangles have a fair area.
bool clear_of_threshold(const Tri& a, const Tri& b, double s) {
  for (const auto& [t, other] : {std::pair<const Tri*, const Tri*>{&a, &b}, {&b, &a}}) {
    double n[3];
    normal(n, *t);
    if (std::sqrt(dot(n, n)) < 0.05 * s * s) return false;
    const double d = -dot(n, t->v[0]);
    for (const auto& p : other->v) {
      if (std::fabs(dot(n, p) + d) < 100 * EPSILON) return false;
    }
  }
  return true;
}

bool near_point(const double* p, const double* q, double tol) {
  const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  return std::sqrt(dot(d, d)) <= tol;
}

// The exact intersection of two crossing triangles, as a segment (a point counts as a
// segment of length zero), rounded to doubles.
bool exact_segment(const Tri& a, const Tri& b, double* e1, double* e2) {
  const auto result = CGAL::intersection(to_cgal<Epeck>(a), to_cgal<Epeck>(b));
  if (!result) return false;
  auto put = [](const Epeck::Point_3& p, double* out) {
    out[0] = CGAL::to_double(p.x());
    out[1] = CGAL::to_double(p.y());
    out[2] = CGAL::to_double(p.z());
  };
  if (const auto* seg = boost::get<Epeck::Segment_3>(&*result)) {
    put(seg->source(), e1);
    put(seg->target(), e2);
    return true;
  }
  if (const auto* pt = boost::get<Epeck::Point_3>(&*result)) {
    put(*pt, e1);
    put(*pt, e2);
    return true;
  }
  return false;
}

TEST(TriTriProperty, GenericPairsAgreeWithExactGeometry) {
  Rng rng(0x7c0111de3dULL);
  int accepted = 0, intersecting = 0, attempts = 0;
  double worst_off_triangle = 0.0;  // largest distance of an end point from a triangle, / scale
  while (accepted < kGenericPairs) {
    ASSERT_LT(++attempts, 20 * kGenericPairs) << "the sampler rejects almost everything";
    Tri a, b;
    double s;
    random_pair(rng, &a, &b, &s);
    if (!clear_of_threshold(a, b, s)) continue;
    const auto ta = to_cgal<Epick>(a), tb = to_cgal<Epick>(b);
    const bool exact = CGAL::do_intersect(ta, tb);
    const double margin = exact ? penetration_depth(a, b) : std::sqrt(CGAL::squared_distance(ta, tb));
    if (margin < 1e-6 * s) continue;
    ++accepted;
    intersecting += exact;

    const double expected = exact ? 1.0 : 0.0;
    const double tol = 1e-9 * s;
    double e1[3], e2[3];
    if (exact) {
      ASSERT_TRUE(exact_segment(a, b, e1, e2)) << describe_pair(a, b);
    }
    // The end points of the pair as given; every other order must give the same ones.
    const Outcome given = run(a, b);
    for (int swapped = 0; swapped < 2; ++swapped) {
      for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
          const Tri ra = reorder(swapped ? b : a, i), rb = reorder(swapped ? a : b, j);
          const Outcome o = run(ra, rb);
          SCOPED_TRACE(describe_pair(ra, rb));
          ASSERT_EQ(o.no_div, expected);
          ASSERT_EQ(o.with_div, expected);
          ASSERT_EQ(o.with_segment, exact ? 1 : 0);
          if (!exact) continue;
          ASSERT_EQ(o.flag, 0);
          // S1 and S2 are the low and high ends along one axis of the common line, the
          // same axis for every order (D only changes sign), so they keep their places.
          ASSERT_TRUE(near_point(o.s1, given.s1, tol) && near_point(o.s2, given.s2, tol));
        }
      }
    }
    if (!exact) continue;
    // The ends are the exact intersection's, in either order, and lie on both triangles.
    ASSERT_TRUE((near_point(given.s1, e1, tol) && near_point(given.s2, e2, tol)) ||
                (near_point(given.s1, e2, tol) && near_point(given.s2, e1, tol)))
        << describe_pair(a, b);
    for (const double* p : {given.s1, given.s2}) {
      const Epick::Point_3 q(p[0], p[1], p[2]);
      for (const auto& t : {ta, tb}) {
        const double d = std::sqrt(CGAL::squared_distance(q, t));
        ASSERT_LE(d, tol) << describe_pair(a, b);
        worst_off_triangle = std::max(worst_off_triangle, d / s);
      }
    }
    // Low to high along the axis where the line's direction D = N1 x N2 is largest.
    double na[3], nb[3], d[3];
    normal(na, a);
    normal(nb, b);
    cross(d, na, nb);
    const int axis = std::fabs(d[0]) >= std::fabs(d[1]) ? (std::fabs(d[0]) >= std::fabs(d[2]) ? 0 : 2)
                                                        : (std::fabs(d[1]) >= std::fabs(d[2]) ? 1 : 2);
    ASSERT_LE(given.s1[axis], given.s2[axis] + tol) << describe_pair(a, b);
  }
  // Both answers must be well represented, or the agreement above says little.
  EXPECT_GT(intersecting, kGenericPairs / 6);
  EXPECT_LT(intersecting, kGenericPairs * 5 / 6);
  std::printf("%d of %d pairs intersect (%d drawn); end points within %.3g x scale of both triangles\n",
              intersecting, accepted, attempts, worst_off_triangle);
}

// A triangle with small integer vertices: either anywhere in [-3, 3]^3, or on a lattice
// plane shared by both triangles of the pair (O + a e1 + b e2 with a, b in [-2, 2]), where
// touching and nested pairs are common. On a shared plane every distance is exactly zero,
// and the coplanar test's products of coordinate differences stay exact too.
struct LatticePlane {
  int o[3], e1[3], e2[3];
};

Tri lattice_triangle(Rng& rng, const LatticePlane* plane) {
  Tri t;
  for (auto& p : t.v) {
    if (plane) {
      const int a = rng.integer(-2, 2), b = rng.integer(-2, 2);
      for (int c = 0; c < 3; ++c) p[c] = plane->o[c] + a * plane->e1[c] + b * plane->e2[c];
    } else {
      for (double& x : p) x = rng.integer(-3, 3);
    }
  }
  return t;
}

bool zero_area(const Tri& t) {
  double n[3];
  normal(n, t);
  return n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
}

TEST(TriTriProperty, IntegerPairsAgreeExactlyTouchingIncluded) {
  Rng rng(0x1a771cedULL);
  int pairs = 0, coplanar = 0, touching = 0, intersecting = 0;
  while (pairs < 4000) {
    LatticePlane plane;
    const bool on_plane = rng.integer(0, 1) == 1;
    if (on_plane) {
      for (int c = 0; c < 3; ++c) {
        plane.o[c] = rng.integer(-1, 1);
        plane.e1[c] = rng.integer(-1, 1);
        plane.e2[c] = rng.integer(-1, 1);
      }
    }
    const Tri a = lattice_triangle(rng, on_plane ? &plane : nullptr);
    const Tri b = lattice_triangle(rng, on_plane ? &plane : nullptr);
    if (zero_area(a) || zero_area(b)) continue;
    ++pairs;
    const auto ca = to_cgal<Epick>(a), cb = to_cgal<Epick>(b);
    const bool exact = CGAL::do_intersect(ca, cb);
    bool in_one_plane = true;
    for (int k = 0; k < 3; ++k) in_one_plane = in_one_plane && CGAL::coplanar(ca[0], ca[1], ca[2], cb[k]);
    // Integer overlaps along integer directions: exactly zero when the pair only meets.
    bool touches = false;
    if (exact) {
      for (const auto& n : separating_axes(a, b)) touches = touches || overlap_along(n.data(), a, b) == 0.0;
    }
    coplanar += in_one_plane;
    touching += touches;
    intersecting += exact;

    for (int swapped = 0; swapped < 2; ++swapped) {
      for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
          const Tri ra = reorder(swapped ? b : a, i), rb = reorder(swapped ? a : b, j);
          SCOPED_TRACE(describe_pair(ra, rb));
          const Outcome o = run(ra, rb);
          ASSERT_EQ(o.no_div, exact ? 1.0 : 0.0);
          if (in_one_plane) {
            // Every plane distance is exactly zero: all three forms ask the coplanar test.
            double n[3];
            normal(n, ra);
            ASSERT_EQ(coplanar_tri_tri(n, ra.v[0], ra.v[1], ra.v[2], rb.v[0], rb.v[1], rb.v[2]), exact ? 1 : 0);
            ASSERT_EQ(o.with_div, exact ? 1.0 : 0.0);
            ASSERT_EQ(o.with_segment, exact ? 1 : 0);
            ASSERT_EQ(o.flag, 1);
          } else if (!touches) {
            // The forms that divide may round at a touching pair, nowhere else here.
            ASSERT_EQ(o.with_div, exact ? 1.0 : 0.0);
            ASSERT_EQ(o.with_segment, exact ? 1 : 0);
          }
        }
      }
    }
  }
  // The lattice must have produced the cases it is for.
  EXPECT_GT(coplanar, 500);
  EXPECT_GT(touching, 500);
  EXPECT_GT(intersecting, 1000);
  EXPECT_LT(intersecting, 3000);
  std::printf("%d pairs: %d intersect, %d of them only touching; %d coplanar\n", pairs, intersecting, touching,
              coplanar);
}

}  // namespace
}  // namespace collide3d
