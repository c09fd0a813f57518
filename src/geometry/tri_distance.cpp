#include "geometry/tri_distance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "geometry/tolerances.h"
#include "geometry/tri_tri.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

// The smallest candidate so far; a NaN candidate poisons the result, so that a pair whose
// distance cannot be told rejects nothing.
struct Nearest {
  double d2 = HUGE_VAL;
  bool nan = false;
  void offer(double c) {
    if (c != c) nan = true;
    else if (c < d2) d2 = c;
  }
};

inline double clamp01(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }  // NaN gives 0

// out = a + t e.
inline void along(double* out, const double* a, double t, const double* e) {
  out[0] = a[0] + t * e[0];
  out[1] = a[1] + t * e[1];
  out[2] = a[2] + t * e[2];
}

// Squared distance from x to triangle t: the least of point_triangle_candidates'.
double point_triangle_d2(const double* x, const double* t) {
  double points[4][3], d2[4];
  const int count = point_triangle_candidates(x, t, points, d2);
  Nearest n;
  for (int k = 0; k < count; ++k) n.offer(d2[k]);
  return n.nan ? NAN : n.d2;
}

// Where the edges of p cross the plane of q: the crossing, a point of the edge, against
// its nearest point of q. This finds the contact of triangles that pierce one another,
// which no vertex or edge pair need show.
void offer_crossings(Nearest& n, const double* p, const double* q) {
  double N[3];
  edge_cross(N, q, q + 3, q + 6);
  double h[3];
  for (int i = 0; i < 3; ++i) {
    double w[3];
    sub(w, p + 3 * i, q);
    h[i] = dot(N, w);
  }
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const double a = h[i], b = h[j];
    // Ends on both sides, or one in the plane; an edge lying in the plane is left to the
    // vertex and edge candidates.
    if (!((a <= 0.0 && b >= 0.0) || (a >= 0.0 && b <= 0.0)) || a == b) continue;
    double e[3], x[3];
    sub(e, p + 3 * j, p + 3 * i);
    along(x, p + 3 * i, clamp01(a / (a - b)), e);
    n.offer(point_triangle_d2(x, q));
  }
}

inline double largest_magnitude(const double* v, double m) {
  for (int k = 0; k < 9; ++k) {
    const double a = std::fabs(v[k]);
    if (a > m || a != a) m = a;  // NaN wins and stays, so that R becomes NaN
  }
  return m;
}

// The distance from the candidates, on coordinates as given. Its largest intermediate
// terms are fourth powers of the coordinates (N.N and a e - b b, at most 288 M^4), so it
// is used as it stands only for M within [DISTANCE_BAND_LOW, DISTANCE_BAND_HIGH].
double distance_as_given(const double* p, const double* q) {
  Nearest n;
  for (int i = 0; i < 3; ++i) {
    n.offer(point_triangle_d2(p + 3 * i, q));
    n.offer(point_triangle_d2(q + 3 * i, p));
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double x[3], y[3];
      n.offer(segment_segment_closest(p + 3 * i, p + 3 * ((i + 1) % 3), q + 3 * j, q + 3 * ((j + 1) % 3), x, y));
    }
  }
  offer_crossings(n, p, q);
  offer_crossings(n, q, p);
  if (n.nan || !(n.d2 < HUGE_VAL)) return NAN;
  return std::sqrt(n.d2);
}

// Within this band of M the fourth powers stay far inside the normal range: 288 M^4 at
// most 2^521, and the gradual underflow below 2^-1022 lies 2^510 under M^4, where it
// moves no candidate by a measurable fraction of u M (docs/accel.md). Outside it the
// coordinates are scaled to M in [1/2, 1).
constexpr double DISTANCE_BAND_LOW = 0x1p-128;
constexpr double DISTANCE_BAND_HIGH = 0x1p128;

}  // namespace

int point_triangle_candidates(const double* x, const double* t, double points[4][3], double d2[4]) {
  const double* const ends[3][2] = {{t, t + 3}, {t + 3, t + 6}, {t + 6, t}};
  for (int k = 0; k < 3; ++k) {
    const double *a = ends[k][0], *b = ends[k][1];
    double e[3], w[3];
    sub(e, b, a);
    sub(w, x, a);
    const double ee = dot(e, e), we = dot(w, e);
    const double s = we >= ee ? 1.0 : clamp01(we / ee);
    along(points[k], a, s, e);
    d2[k] = distance2(x, points[k]);
  }
  double e1[3], e2[3], w[3], N[3], c[3];
  sub(e1, t + 3, t);
  sub(e2, t + 6, t);
  sub(w, x, t);
  cross(N, e1, e2);
  const double nn = dot(N, N);
  if (!(nn > 0.0 && nn < HUGE_VAL)) return 3;
  // N.(w x e2) = s |N|^2 and N.(e1 x w) = r |N|^2 for the foot v0 + s e1 + r e2.
  cross(c, w, e2);
  const double s = dot(N, c) / nn;
  cross(c, e1, w);
  const double r = dot(N, c) / nn;
  if (!(s >= 0.0 && r >= 0.0 && s + r <= 1.0)) return 3;
  along(points[3], t, s, e1);
  along(points[3], points[3], r, e2);
  d2[3] = distance2(x, points[3]);
  return 4;
}

double segment_segment_closest(const double* p0, const double* p1, const double* q0, const double* q1, double* out_p,
                               double* out_q) {
  double d1[3], d2[3], r[3];
  sub(d1, p1, p0);
  sub(d2, q1, q0);
  sub(r, p0, q0);
  const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
  double s = 0.0, t = 0.0;
  if (a == 0.0 && e == 0.0) {
    // Two points.
  } else if (a == 0.0) {
    t = clamp01(f / e);
  } else {
    const double c = dot(d1, r);
    if (e == 0.0) {
      s = clamp01(-c / a);
    } else {
      const double b = dot(d1, d2);
      const double denom = a * e - b * b;
      // Parallel segments (denom 0) take any s; the clamps below settle t.
      s = denom > 0.0 ? clamp01((b * f - c * e) / denom) : 0.0;
      t = (b * s + f) / e;
      if (!(t >= 0.0)) {
        t = 0.0;
        s = clamp01(-c / a);
      } else if (t > 1.0) {
        t = 1.0;
        s = clamp01((b - c) / a);
      }
    }
  }
  along(out_p, p0, s, d1);
  along(out_q, q0, t, d2);
  return distance2(out_p, out_q);
}

double triangle_distance(const double* p, const double* q) {
  const double m = largest_magnitude(q, largest_magnitude(p, 0.0));
  // NaN and infinite input, zero, and every ordinary scale take the formulas as given.
  const bool huge = m > DISTANCE_BAND_HIGH && m <= DBL_MAX;
  const bool tiny = m < DISTANCE_BAND_LOW && m > 0.0;
  if (!huge && !tiny) return distance_as_given(p, q);
  // Every step of the formulas is homogeneous in the coordinates, so a power-of-two scale
  // commutes with each correctly rounded operation that stays in the normal range: the
  // scaled pair gives the bits the formulas would give with an unbounded exponent. The
  // scale is exact except where it takes a small coordinate of a huge pair below 2^-1022,
  // which rounds it by at most 2^-1075 of the scaled unit, 2^-1074 M.
  int e = 0;
  std::frexp(m, &e);  // m = f 2^e, f in [1/2, 1)
  double sp[9], sq[9];
  for (int k = 0; k < 9; ++k) {
    sp[k] = std::ldexp(p[k], -e);
    sq[k] = std::ldexp(q[k], -e);
  }
  // Exact back, unless the distance itself leaves the double range: +inf then, beyond
  // every finite reach, or rounded to the subnormal grid.
  return std::ldexp(distance_as_given(sp, sq), e);
}

double snap_reach(const double* t) {
  double N[3];
  edge_cross(N, t, t + 3, t + 6);
  // Edges beyond 2^500 would overflow N's products (to infinity, or NaN through inf - inf):
  // N is then formed from the edges scaled by a power of two, and the snap distance scaled
  // back, so that huge triangles reach as little as their size says rather than NaN.
  int shift = 0;
  double m = 0.0;
  for (int k = 0; k < 3; ++k) {
    m = std::max(m, std::fabs(t[3 + k] - t[k]));
    m = std::max(m, std::fabs(t[6 + k] - t[k]));
  }
  if (m > 0x1p500 && m <= DBL_MAX) {
    std::frexp(m, &shift);
    double e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
      e1[k] = std::ldexp(t[3 + k] - t[k], -shift);
      e2[k] = std::ldexp(t[6 + k] - t[k], -shift);
    }
    cross(N, e1, e2);
  }
  if (N[0] == 0.0 && N[1] == 0.0 && N[2] == 0.0) return 0.0;
  const double by_area = std::ldexp(EPSILON / vector_length(N[0], N[1], N[2]), -2 * shift);
  // The snap reaches EPSILON / |N|, which grows without bound as a triangle shrinks (|N|
  // goes with the square of its size); a millionth of the triangle's own longest edge
  // bounds it, so that a scene answers alike in any unit of length.
  double e[3];
  sub(e, t + 3, t);
  double L = vector_length(e[0], e[1], e[2]);
  sub(e, t + 6, t);
  L = std::max(L, vector_length(e[0], e[1], e[2]));
  sub(e, t + 6, t + 3);
  L = std::max(L, vector_length(e[0], e[1], e[2]));
  const double by_size = SNAP_SIZE_FRACTION * L;
  // A NaN on either side gives NaN, which rejects nothing.
  if (by_area != by_area || by_size != by_size) return NAN;
  return by_size < by_area ? by_size : by_area;
}

double pair_reach(const double* p, const double* q) {
  const double m = largest_magnitude(q, largest_magnitude(p, 0.0));
  return REACH_FACTOR * (snap_reach(p) + snap_reach(q)) + REACH_FLOOR * (1.0 + m);
}

bool pair_counts(const double* p, const double* q) {
  if (!NoDivTriTriIsect(p, p + 3, p + 6, q, q + 3, q + 6)) return false;
  return !(triangle_distance(p, q) > pair_reach(p, q));
}

}  // namespace collide3d
