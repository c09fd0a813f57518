#include "geometry/tri_contact.h"

#include <cmath>
#include <cstdint>

#include "geometry/tri_distance.h"
#include "geometry/tri_tri.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

// The point of triangle t nearest x, to out: the first of point_triangle_candidates', then
// any nearer (the foot only when nearer than every edge's). Returns its squared distance.
double nearest_on_triangle(const double* x, const double* t, double* out) {
  double points[4][3], d2[4];
  const int count = point_triangle_candidates(x, t, points, d2);
  double best = HUGE_VAL;
  for (int k = 0; k < 3; ++k) {
    if (d2[k] < best || best == HUGE_VAL) {
      best = d2[k];
      copy3(out, points[k]);
    }
  }
  if (count == 4 && d2[3] < best) {
    best = d2[3];
    copy3(out, points[3]);
  }
  return best;
}

// The unit normal of t into out; false (out untouched) when it cannot be formed.
bool unit_normal(const double* t, double* out) {
  double n[3];
  edge_cross(n, t, t + 3, t + 6);
  const double len = vector_length(n[0], n[1], n[2]);
  if (!(len > 0.0 && len < HUGE_VAL)) return false;
  for (int k = 0; k < 3; ++k) out[k] = n[k] / len;
  return true;
}

// Twice the signed area of a, b, c in the coordinate plane (i0, i1).
inline double orient2(const double* a, const double* b, const double* c, int i0, int i1) {
  return (b[i0] - a[i0]) * (c[i1] - a[i1]) - (b[i1] - a[i1]) * (c[i0] - a[i0]);
}

// The coordinate plane that drops n's largest axis, ties to the lower axis.
void projection_of(const double* n, int* i0, int* i1) {
  const double a0 = std::fabs(n[0]), a1 = std::fabs(n[1]), a2 = std::fabs(n[2]);
  if (a0 >= a1 && a0 >= a2) {
    *i0 = 1, *i1 = 2;
  } else if (a1 >= a2) {
    *i0 = 0, *i1 = 2;
  } else {
    *i0 = 0, *i1 = 1;
  }
}

// The mean of the corners of p clipped by the three edges of q (Sutherland–Hodgman in the
// projection, the 3-D points carried along): false when nothing is left, or q has no
// area in the projection.
bool overlap_point(const double* p, const double* q, double* out) {
  double np[3], nq[3];
  edge_cross(np, p, p + 3, p + 6);
  edge_cross(nq, q, q + 3, q + 6);
  const bool p_flat = np[0] == 0.0 && np[1] == 0.0 && np[2] == 0.0;
  int i0, i1;
  projection_of(p_flat ? nq : np, &i0, &i1);
  const double winding = orient2(q, q + 3, q + 6, i0, i1);
  if (!(winding != 0.0) || !std::isfinite(winding)) return false;
  const double sense = winding > 0.0 ? 1.0 : -1.0;

  // At most one corner more per edge clipped: 3 + 3.
  double poly[2][6][3];
  int n = 3;
  for (int k = 0; k < 3; ++k) copy3(poly[0][k], p + 3 * k);
  int cur = 0;
  for (int e = 0; e < 3 && n > 0; ++e) {
    const double* a = q + 3 * e;
    const double* b = q + 3 * ((e + 1) % 3);
    int m = 0;
    for (int k = 0; k < n; ++k) {
      const double* x = poly[cur][k];
      const double* y = poly[cur][(k + 1) % n];
      const double sx = sense * orient2(a, b, x, i0, i1);
      const double sy = sense * orient2(a, b, y, i0, i1);
      if (sx >= 0.0 && m < 6) copy3(poly[1 - cur][m++], x);
      if (((sx > 0.0 && sy < 0.0) || (sx < 0.0 && sy > 0.0)) && m < 6) {
        const double t = sx / (sx - sy);
        for (int c = 0; c < 3; ++c) poly[1 - cur][m][c] = x[c] + t * (y[c] - x[c]);
        ++m;
      }
    }
    cur = 1 - cur;
    n = m;
  }
  if (n == 0) return false;
  double sum[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) sum[c] += poly[cur][k][c];
  }
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / n;
  return true;
}

}  // namespace

void triangle_nearest_points(const double* p, const double* q, double* out_p, double* out_q) {
  double best = HUGE_VAL;
  bool any = false;
  auto offer = [&](double d2, const double* x, const double* y) {
    if (!any || d2 < best) {
      any = true;
      best = d2;
      copy3(out_p, x);
      copy3(out_q, y);
    }
  };
  for (int i = 0; i < 3; ++i) {
    double c[3];
    offer(nearest_on_triangle(p + 3 * i, q, c), p + 3 * i, c);
    offer(nearest_on_triangle(q + 3 * i, p, c), c, q + 3 * i);
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double x[3], y[3];
      const double d2 =
          segment_segment_closest(p + 3 * i, p + 3 * ((i + 1) % 3), q + 3 * j, q + 3 * ((j + 1) % 3), x, y);
      offer(d2, x, y);
    }
  }
}

void triangle_contact(const double* p, const double* q, TriContact* out) {
  int32_t coplanar = 0;
  double s1[3], s2[3];
  const bool crossing = tri_tri_intersect_with_isectline(p, p + 3, p + 6, q, q + 3, q + 6, &coplanar, s1, s2);
  out->coplanar = coplanar != 0;
  if (crossing && !coplanar) {
    copy3(out->s1, s1);
    copy3(out->s2, s2);
  } else if (!(coplanar && overlap_point(p, q, out->s1))) {
    double x[3], y[3];
    triangle_nearest_points(p, q, x, y);
    for (int k = 0; k < 3; ++k) out->s1[k] = 0.5 * x[k] + 0.5 * y[k];
  }
  if (!(crossing && !coplanar)) copy3(out->s2, out->s1);
  double d[3];
  sub(d, out->s2, out->s1);
  out->length = vector_length(d[0], d[1], d[2]);
  if (!unit_normal(q, out->normal) && !unit_normal(p, out->normal)) {
    out->normal[0] = out->normal[1] = out->normal[2] = 0.0;
  }
}

}  // namespace collide3d
