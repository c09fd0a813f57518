#include "geometry/tri_tri.h"

#include <cmath>

#include "geometry/vector_math.h"

namespace collide3d {
namespace {

// Steps every pair test shares: both planes, the signed distances with their snap to
// zero, the two one-side rejections and the axis of the planes' common line.
struct PairSetup {
  double N1[3];
  double du[3], du0du1, du0du2;
  double dv[3], dv0dv1, dv0dv2;
  int axis;
};

// Snaps a distance below the threshold to exactly 0. NaN stays NaN.
inline double snap(double d) { return std::fabs(d) < EPSILON ? 0.0 : d; }

// False when one triangle lies strictly on one side of the other's plane.
inline bool pair_setup(const double* V0, const double* V1, const double* V2, const double* U0,
                       const double* U1, const double* U2, PairSetup* s) {
  edge_cross(s->N1, V0, V1, V2);
  double d1 = -dot(s->N1, V0);

  s->du[0] = snap(dot(s->N1, U0) + d1);
  s->du[1] = snap(dot(s->N1, U1) + d1);
  s->du[2] = snap(dot(s->N1, U2) + d1);
  s->du0du1 = s->du[0] * s->du[1];
  s->du0du2 = s->du[0] * s->du[2];
  if (s->du0du1 > 0.0 && s->du0du2 > 0.0) return false;

  // The second plane only once the first has failed to reject.
  double N2[3];
  edge_cross(N2, U0, U1, U2);
  double d2 = -dot(N2, U0);

  s->dv[0] = snap(dot(N2, V0) + d2);
  s->dv[1] = snap(dot(N2, V1) + d2);
  s->dv[2] = snap(dot(N2, V2) + d2);
  s->dv0dv1 = s->dv[0] * s->dv[1];
  s->dv0dv2 = s->dv[0] * s->dv[2];
  if (s->dv0dv1 > 0.0 && s->dv0dv2 > 0.0) return false;

  // The common line is never built: the axis where its direction is largest stands in
  // for it. Strict comparisons send ties, and parallel planes, to the lower axis.
  double D[3];
  cross(D, s->N1, N2);
  double max = std::fabs(D[0]);
  s->axis = 0;
  double b = std::fabs(D[1]);
  double c = std::fabs(D[2]);
  if (b > max) {
    max = b;
    s->axis = 1;
  }
  if (c > max) s->axis = 2;
  return true;
}

// Picks the vertex that lies alone on its side of the other plane (p) and the other two
// (q, r). False when all three distances are zero: the coplanar case. A NaN counts as
// nonzero and fails every "> 0".
inline bool pick_pivot(const double* e, double e0e1, double e0e2, int* p, int* q, int* r) {
  if (e0e1 > 0.0) {
    *p = 2, *q = 0, *r = 1;
  } else if (e0e2 > 0.0) {
    *p = 1, *q = 0, *r = 2;
  } else if (e[1] * e[2] > 0.0 || e[0] != 0.0) {
    *p = 0, *q = 1, *r = 2;
  } else if (e[1] != 0.0) {
    *p = 1, *q = 0, *r = 2;
  } else if (e[2] != 0.0) {
    *p = 2, *q = 0, *r = 1;
  } else {
    return false;
  }
  return true;
}

// Where the edges p-q and p-r cross the other plane, as a + b/x0 and a + c/x1 along
// the chosen axis, kept as numerators and denominators.
struct IntervalTerms {
  double a, b, c, x0, x1;
};

inline IntervalTerms interval_terms(const double* proj, const double* e, int p, int q, int r) {
  IntervalTerms t;
  t.a = proj[p];
  t.b = (proj[q] - proj[p]) * e[p];
  t.c = (proj[r] - proj[p]) * e[p];
  t.x0 = e[p] - e[q];
  t.x1 = e[p] - e[r];
  return t;
}

inline void sort2(double* v) {
  if (v[0] > v[1]) {
    double t = v[0];
    v[0] = v[1];
    v[1] = t;
  }
}

// One edge (P, Q) of the first triangle against the three edges of the second, in the
// projection (i0, i1). Without division: the line parameters d/f and e/f are checked
// against [0, 1] through their numerators, ends included, so touching edges cross.
inline bool edge_against_edges(const double* P, const double* Q, const double* U0, const double* U1,
                               const double* U2, int i0, int i1) {
  const double Ax = Q[i0] - P[i0];
  const double Ay = Q[i1] - P[i1];
  const double* edges[3][2] = {{U0, U1}, {U1, U2}, {U2, U0}};
  for (const auto& edge : edges) {
    const double* R = edge[0];
    const double* S = edge[1];
    double Bx = R[i0] - S[i0];
    double By = R[i1] - S[i1];
    double Cx = P[i0] - R[i0];
    double Cy = P[i1] - R[i1];
    double f = Ay * Bx - Ax * By;
    double d = By * Cx - Bx * Cy;
    if ((f > 0.0 && d >= 0.0 && d <= f) || (f < 0.0 && d <= 0.0 && d >= f)) {
      double e = Ax * Cy - Ay * Cx;
      if (f > 0.0) {
        if (e >= 0.0 && e <= f) return true;
      } else {
        if (e <= 0.0 && e >= f) return true;
      }
    }
  }
  return false;
}

// Strictly inside, either winding: a point on an edge, or on an edge's line, is not.
inline bool point_in_triangle(const double* P, const double* T0, const double* T1, const double* T2,
                              int i0, int i1) {
  const double* edges[3][2] = {{T0, T1}, {T1, T2}, {T2, T0}};
  double s[3];
  for (int k = 0; k < 3; ++k) {
    const double* Ta = edges[k][0];
    const double* Tb = edges[k][1];
    double a = Tb[i1] - Ta[i1];
    double b = -(Tb[i0] - Ta[i0]);
    double c = -a * Ta[i0] - b * Ta[i1];
    s[k] = a * P[i0] + b * P[i1] + c;
  }
  return s[0] * s[1] > 0.0 && s[0] * s[2] > 0.0;
}

}  // namespace

// Interval overlap, coplanar case (Moller 1997), step for step in double precision.
bool coplanar_tri_tri(const double* N, const double* V0, const double* V1, const double* V2,
                      const double* U0, const double* U1, const double* U2) {
  // Drop the axis where the normal is largest; the strict comparisons below settle ties
  // (all equal, the zero normal included, drop y). NaN compares false.
  const double A0 = std::fabs(N[0]), A1 = std::fabs(N[1]), A2 = std::fabs(N[2]);
  int i0, i1;
  if (A0 > A1) {
    if (A0 > A2) {
      i0 = 1, i1 = 2;
    } else {
      i0 = 0, i1 = 1;
    }
  } else {
    if (A2 > A1) {
      i0 = 0, i1 = 1;
    } else {
      i0 = 0, i1 = 2;
    }
  }

  if (edge_against_edges(V0, V1, U0, U1, U2, i0, i1)) return true;
  if (edge_against_edges(V1, V2, U0, U1, U2, i0, i1)) return true;
  if (edge_against_edges(V2, V0, U0, U1, U2, i0, i1)) return true;

  // No edges cross: either one triangle holds the other, or they are apart, so one
  // vertex of each decides.
  if (point_in_triangle(V0, U0, U1, U2, i0, i1)) return true;
  if (point_in_triangle(U0, V0, V1, V2, i0, i1)) return true;
  return false;
}

namespace {

// The steps the two interval forms share after the planes: the interval terms of the first
// triangle, then of the second. False when one triangle's distances are all zero: the
// coplanar case.
bool interval_setup(const double* V0, const double* V1, const double* V2, const double* U0, const double* U1,
                    const double* U2, const PairSetup& s, IntervalTerms* t1, IntervalTerms* t2) {
  const int k = s.axis;
  const double vp[3] = {V0[k], V1[k], V2[k]};
  const double up[3] = {U0[k], U1[k], U2[k]};
  int p, q, r;
  if (!pick_pivot(s.dv, s.dv0dv1, s.dv0dv2, &p, &q, &r)) return false;
  *t1 = interval_terms(vp, s.dv, p, q, r);
  if (!pick_pivot(s.du, s.du0du1, s.du0du2, &p, &q, &r)) return false;
  *t2 = interval_terms(up, s.du, p, q, r);
  return true;
}

// Strict: intervals meeting in one value overlap. A NaN fails both comparisons and so
// counts as an intersection.
inline bool overlap(double* isect1, double* isect2) {
  sort2(isect1);
  sort2(isect2);
  return !(isect1[1] < isect2[0] || isect2[1] < isect1[0]);
}

}  // namespace

// Interval overlap, division-free form (Moller 1997): both intervals are scaled by one
// common factor instead of divided.
bool NoDivTriTriIsect(const double* V0, const double* V1, const double* V2, const double* U0,
                        const double* U1, const double* U2) {
  PairSetup s;
  if (!pair_setup(V0, V1, V2, U0, U1, U2, &s)) return false;
  IntervalTerms t1, t2;
  if (!interval_setup(V0, V1, V2, U0, U1, U2, s, &t1, &t2))
    return coplanar_tri_tri(s.N1, V0, V1, V2, U0, U1, U2);

  // Products left to right: each end is the true end times xx * yy.
  const double xx = t1.x0 * t1.x1;
  const double yy = t2.x0 * t2.x1;
  const double xxyy = xx * yy;
  double tmp = t1.a * xxyy;
  double isect1[2] = {tmp + t1.b * t1.x1 * yy, tmp + t1.c * t1.x0 * yy};
  tmp = t2.a * xxyy;
  double isect2[2] = {tmp + t2.b * xx * t2.x1, tmp + t2.c * xx * t2.x0};
  return overlap(isect1, isect2);
}

// Interval overlap, first form with division (Moller 1997).
bool tri_tri_intersect(const double* V0, const double* V1, const double* V2, const double* U0,
                         const double* U1, const double* U2) {
  PairSetup s;
  if (!pair_setup(V0, V1, V2, U0, U1, U2, &s)) return false;
  IntervalTerms t1, t2;
  if (!interval_setup(V0, V1, V2, U0, U1, U2, s, &t1, &t2))
    return coplanar_tri_tri(s.N1, V0, V1, V2, U0, U1, U2);
  double isect1[2] = {t1.b / t1.x0 + t1.a, t1.c / t1.x1 + t1.a};
  double isect2[2] = {t2.b / t2.x0 + t2.a, t2.c / t2.x1 + t2.a};
  return overlap(isect1, isect2);
}

namespace {

// The two edges of the pivot W0 cut by the other plane: the interval ends along the
// chosen axis (interpolated from the projections) and the points themselves.
void isect2(const double* W0, const double* W1, const double* W2, double q0, double q1, double q2,
            double f0, double f1, double f2, double* end0, double* end1, double* point0,
            double* point1) {
  double t = f0 / (f0 - f1);
  *end0 = q0 + (q1 - q0) * t;
  for (int k = 0; k < 3; ++k) point0[k] = W0[k] + (W1[k] - W0[k]) * t;
  t = f0 / (f0 - f2);
  *end1 = q0 + (q2 - q0) * t;
  for (int k = 0; k < 3; ++k) point1[k] = W0[k] + (W2[k] - W0[k]) * t;
}

// True (nothing written) when all three distances are zero, else false with the interval.
bool compute_intervals_isectline(const double* T0, const double* T1, const double* T2, double p0, double p1,
                                double p2, double e0, double e1, double e2, double e0e1, double e0e2,
                                double* end0, double* end1, double* point0, double* point1) {
  const double* T[3] = {T0, T1, T2};
  const double proj[3] = {p0, p1, p2};
  const double e[3] = {e0, e1, e2};
  int p, q, r;
  if (!pick_pivot(e, e0e1, e0e2, &p, &q, &r)) return true;
  isect2(T[p], T[q], T[r], proj[p], proj[q], proj[r], e[p], e[q], e[r], end0, end1, point0, point1);
  return false;
}

}  // namespace

// Interval overlap with the intersection segment (Moller 1997).
bool tri_tri_intersect_with_isectline(const double* V0, const double* V1, const double* V2,
                                      const double* U0, const double* U1, const double* U2,
                                      int32_t* coplanar, double* out_s1, double* out_s2) {
  PairSetup s;
  if (!pair_setup(V0, V1, V2, U0, U1, U2, &s)) return false;
  const int k = s.axis;

  double a[2], b[2];
  double P[2][3], Q[2][3];
  const bool flat = compute_intervals_isectline(V0, V1, V2, V0[k], V1[k], V2[k], s.dv[0], s.dv[1], s.dv[2],
                                                s.dv0dv1, s.dv0dv2, &a[0], &a[1], P[0], P[1]);
  *coplanar = flat ? 1 : 0;
  if (flat) return coplanar_tri_tri(s.N1, V0, V1, V2, U0, U1, U2);
  if (compute_intervals_isectline(U0, U1, U2, U0[k], U1[k], U2[k], s.du[0], s.du[1], s.du[2], s.du0du1,
                                  s.du0du2, &b[0], &b[1], Q[0], Q[1])) {
    *coplanar = 1;
    return coplanar_tri_tri(s.N1, V0, V1, V2, U0, U1, U2);
  }

  // Sort each interval and keep each end's point with it.
  int lowA = 0, lowB = 0;
  if (a[0] > a[1]) {
    double t = a[0];
    a[0] = a[1];
    a[1] = t;
    lowA = 1;
  }
  if (b[0] > b[1]) {
    double t = b[0];
    b[0] = b[1];
    b[1] = t;
    lowB = 1;
  }
  const double* a_low = P[lowA];
  const double* a_high = P[1 - lowA];
  const double* b_low = Q[lowB];
  const double* b_high = Q[1 - lowB];

  if (a[1] < b[0] || b[1] < a[0]) return false;

  // From the larger lower end to the smaller upper end; ties settled by these strict
  // comparisons, so equal ends always yield the same point.
  if (b[0] < a[0]) {
    copy3(out_s1, a_low);
    copy3(out_s2, b[1] < a[1] ? b_high : a_high);
  } else {
    copy3(out_s1, b_low);
    copy3(out_s2, b[1] > a[1] ? a_high : b_high);
  }
  return 1;
}

}  // namespace collide3d
