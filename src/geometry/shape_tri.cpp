#include "geometry/shape_tri.h"

#include <cfloat>
#include <cmath>

#include "geometry/tolerances.h"
#include "geometry/tri_distance.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

inline double clamp01(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

// out = a + t e.
inline void along(double* out, const double* a, double t, const double* e) {
  out[0] = a[0] + t * e[0];
  out[1] = a[1] + t * e[1];
  out[2] = a[2] + t * e[2];
}

inline void scale3(double* out, const double* v, double s) {
  out[0] = v[0] * s;
  out[1] = v[1] * s;
  out[2] = v[2] * s;
}

// The unit vector v / len for len = |v| > 0. A vector shorter than 1 / SHAPE_SCALE_LIMIT is
// first scaled by a power of two to near 1, since its subnormal components carry too few
// bits to give a unit vector to rounding.
inline void unit3(double* out, const double* v, double len) {
  if (len >= 1.0 / SHAPE_SCALE_LIMIT) {
    out[0] = v[0] / len;
    out[1] = v[1] / len;
    out[2] = v[2] / len;
    return;
  }
  int e;
  std::frexp(len, &e);
  double w[3] = {std::ldexp(v[0], -e), std::ldexp(v[1], -e), std::ldexp(v[2], -e)};
  const double wl = std::sqrt(dot(w, w));
  out[0] = w[0] / wl;
  out[1] = w[1] / wl;
  out[2] = w[2] / wl;
}

// The rounding error of p = a b (Dekker, 1971, without a fused multiply-add): a b = p + the
// result exactly, for products in the normal range. 2^27 + 1 splits a double into two
// halves whose products are exact.
inline double product_error(double a, double b, double p) {
  const double SPLIT = 134217729.0;
  const double ca = SPLIT * a, cb = SPLIT * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// a b - c d to nearly full relative precision, even when the two products almost cancel:
// the difference of the rounded products is split exactly (Knuth's two-sum) and the
// products' own errors are added back.
inline double difference_of_products(double a, double b, double c, double d) {
  const double p = a * b, q = c * d;
  const double s = p - q;
  const double z = s - p;
  const double es = (p - (s - z)) + (-q - z);
  return s + (es + (product_error(a, b, p) - product_error(c, d, q)));
}

// a x b with each component nearly correctly rounded. A plain cross product of two nearly
// parallel vectors (a sliver's edges, a capsule axis along a triangle edge) can lean by u
// over the sine of their angle, out of the plane the vectors span; this one leans by about
// u, so heights measured along it stay within rounding of the true ones.
inline void cross_accurate(double* out, const double* a, const double* b) {
  out[0] = difference_of_products(a[1], b[2], a[2], b[1]);
  out[1] = difference_of_products(a[2], b[0], a[0], b[2]);
  out[2] = difference_of_products(a[0], b[1], a[1], b[0]);
}

// Raises *m to the largest |v[k]| of n values; false when one of them is NaN or infinite.
inline bool gather(const double* v, int n, double* m) {
  for (int k = 0; k < n; ++k) {
    const double a = std::fabs(v[k]);
    if (!(a <= DBL_MAX)) return false;
    if (a > *m) *m = a;
  }
  return true;
}

// The power of two, as an exponent, that brings a largest magnitude m outside the plain
// range to [1/2, 1); 0 inside it. Scaling by a power of two is exact away from the
// subnormals, so only parts below u m of the result can change.
inline int scale_exponent(double m) {
  if (m == 0.0 || (m >= 1.0 / SHAPE_SCALE_LIMIT && m <= SHAPE_SCALE_LIMIT)) return 0;
  int e;
  std::frexp(m, &e);
  return -e;
}

inline void scaled(double* out, const double* v, int n, int k) {
  for (int i = 0; i < n; ++i) out[i] = k == 0 ? v[i] : std::ldexp(v[i], k);
}

// The unit normal of a triangle, (v1 - v0) x (v2 - v0) over its length; has is false for
// a triangle of zero area (or one whose normal underflows), which has no face of its own.
struct Face {
  double n[3];
  bool has;
};

Face face_of(const double* tri) {
  Face f{{0.0, 0.0, 0.0}, false};
  double e1[3], e2[3], N[3];
  sub(e1, tri + 3, tri);
  sub(e2, tri + 6, tri);
  cross_accurate(N, e1, e2);
  const double len = vector_length(N[0], N[1], N[2]);
  if (len > 0.0) {
    f.has = true;
    unit3(f.n, N, len);
  }
  return f;
}

// Whether the foot of p on the face's plane lies in the closed triangle: on the inner side
// of each edge, n . (e_k x (p - v_k)) >= 0. Each test measures the distance of p from one
// edge's line, so its error is u |p - v_k| whatever the triangle's shape.
bool over_face(const Face& f, const double* tri, const double* p) {
  for (int k = 0; k < 3; ++k) {
    const double* v = tri + 3 * k;
    const double* w = tri + 3 * ((k + 1) % 3);
    double e[3], q[3], c[3];
    sub(e, w, v);
    sub(q, p, v);
    cross(c, e, q);
    if (dot(f.n, c) < 0.0) return false;
  }
  return true;
}

// Point against segment (Ericson 5.1.2): |x - nearest|^2, the nearest point of a-b in out.
double point_segment(const double* x, const double* a, const double* b, double* out) {
  double e[3], w[3];
  sub(e, b, a);
  sub(w, x, a);
  const double ee = dot(e, e), we = dot(w, e);
  if (we <= 0.0) {
    copy3(out, a);
  } else if (we >= ee) {
    copy3(out, b);
  } else {
    along(out, a, we / ee, e);
  }
  return distance2(x, out);
}

// Point against closed triangle: the three edges and, when the foot of x falls inside, the
// foot, x moved along the unit normal by its height. |x - nearest|^2, the point in out.
double point_triangle(const double* x, const double* tri, const Face& f, double* out) {
  double best = point_segment(x, tri, tri + 3, out);
  for (int k = 1; k < 3; ++k) {
    double c[3];
    const double d2 = point_segment(x, tri + 3 * k, tri + 3 * ((k + 1) % 3), c);
    if (d2 < best) {
      best = d2;
      copy3(out, c);
    }
  }
  if (f.has && best > 0.0) {
    double w[3];
    sub(w, x, tri);
    const double h = dot(f.n, w);
    if (h * h < best && over_face(f, tri, x)) {
      best = h * h;
      along(out, x, -h, f.n);
    }
  }
  return best;
}

// Segment against closed triangle: the segment's ends against the triangle, the segment
// against each edge, and where the segment crosses the plane with the crossing over the
// face, that crossing (distance 0). |p - q|^2 of the nearest pair found.
double segment_triangle(const double* a, const double* b, const double* tri, const Face& f, double* out_s,
                        double* out_t) {
  double best = point_triangle(a, tri, f, out_t);
  copy3(out_s, a);
  double p[3], q[3];
  double d2 = point_triangle(b, tri, f, q);
  if (d2 < best) {
    best = d2;
    copy3(out_s, b);
    copy3(out_t, q);
  }
  for (int k = 0; k < 3; ++k) {
    d2 = segment_segment_closest(a, b, tri + 3 * k, tri + 3 * ((k + 1) % 3), p, q);
    if (d2 < best) {
      best = d2;
      copy3(out_s, p);
      copy3(out_t, q);
    }
  }
  if (f.has && best > 0.0) {
    double wa[3], wb[3];
    sub(wa, a, tri);
    sub(wb, b, tri);
    const double ha = dot(f.n, wa), hb = dot(f.n, wb);
    // Ends on both sides, or one in the plane; a segment lying in the plane meets the
    // triangle only through an end or an edge, found above.
    if (((ha <= 0.0 && hb >= 0.0) || (ha >= 0.0 && hb <= 0.0)) && ha != hb) {
      double e[3], x[3];
      sub(e, b, a);
      along(x, a, clamp01(ha / (ha - hb)), e);
      if (over_face(f, tri, x)) {
        best = 0.0;
        copy3(out_s, x);
        copy3(out_t, x);
      }
    }
  }
  return best;
}

// Point against plane, moving: the first t at which c + t d comes to height r over the
// face's plane on the side it starts on, with its foot then over the face. Lowers *best.
void face_time(const double* c, double r, const double* d, const double* tri, const Face& f, double* best) {
  if (!f.has) return;
  double w[3];
  sub(w, c, tri);
  const double h = dot(f.n, w), hd = dot(f.n, d);
  double t;
  if (h > r && hd < 0.0) {
    t = (h - r) / -hd;
  } else if (h < -r && hd > 0.0) {
    t = (-h - r) / hd;
  } else {
    return;  // already within r of the plane, or not approaching it
  }
  if (!(t < *best)) return;
  double p[3];
  along(p, c, t, d);
  if (over_face(f, tri, p)) *best = t;
}

// The first t at which |m + t dm| comes down to r, for an m further than r from the origin
// and moving toward it; +inf when it passes wide or moves away. Measured along the unit
// motion u: the start is s0 = m . u along it and h = |m x u| across it, and the contact
// (-s0 - sqrt(r^2 - h^2)) / |dm|. Each length is an error of about u |m| in the path's
// place, so a tangent approach keeps its time to rounding, where the roots of the
// expanded quadratic lose half the digits to the cancellation in B^2 - A C.
double approach_time(const double* m, const double* dm, double r) {
  const double len = vector_length(dm[0], dm[1], dm[2]);
  if (!(len > 0.0) || !(vector_length(m[0], m[1], m[2]) > r)) return HUGE_VAL;
  double u[3], c[3];
  unit3(u, dm, len);
  const double s0 = dot(m, u);
  if (!(s0 < 0.0)) return HUGE_VAL;
  cross(c, m, u);
  const double h = vector_length(c[0], c[1], c[2]);
  if (h > r) return HUGE_VAL;
  const double t = (-s0 - std::sqrt((r - h) * (r + h))) / len;
  return t > 0.0 ? t : 0.0;
}

// Point against sphere, moving: the first t at which m + t dm comes within r of the
// origin, approaching from outside. Lowers *best.
void sphere_time(const double* m, const double* dm, double r, double* best) {
  const double t = approach_time(m, dm, r);
  if (t < *best) *best = t;
}

// Point against cylinder, moving: the first t at which m + t dm comes within r of the line
// through the origin along the unit axis, approaching from outside the infinite cylinder,
// with its foot then in [0, len] along the axis. Crossing with the axis keeps the parts
// across it (turned a quarter round, lengths unchanged), where this is a sphere's time. A
// start inside the infinite cylinder is left to the end spheres. Lowers *best.
void cylinder_time(const double* m, const double* dm, const double* axis, double len, double r, double* best) {
  double mx[3], dx[3];
  cross(mx, m, axis);
  cross(dx, dm, axis);
  const double t = approach_time(mx, dx, r);
  if (!(t < *best)) return;
  double p[3];
  along(p, m, t, dm);
  const double s = dot(p, axis);
  if (s >= 0.0 && s <= len) *best = t;
}

// Line against line, moving: the first t at which the line a + t d + s u comes within r of
// the line p + w e. Their distance is |n . (a + t d - p)| for the unit n along u x e, which
// is linear in t; the nearest points must then lie on both segments (s, w in [0, 1]).
// Parallel lines are left to the ends. Lowers *best.
void lines_time(const double* a, const double* u, const double* d, const double* p, const double* e, double r,
                double* best) {
  double n[3];
  cross_accurate(n, u, e);
  const double len = vector_length(n[0], n[1], n[2]);
  if (!(len > 0.0)) return;
  unit3(n, n, len);
  double w[3];
  sub(w, a, p);
  const double g = dot(n, w), gd = dot(n, d);
  double t;
  if (g > r && gd < 0.0) {
    t = (g - r) / -gd;
  } else if (g < -r && gd > 0.0) {
    t = (-g - r) / gd;
  } else {
    return;
  }
  if (!(t < *best)) return;
  // With q = p - (a + t d): s = ((q x e) . n) / |u x e| and w = ((q x u) . n) / |u x e|.
  double at[3], q[3], c[3];
  along(at, a, t, d);
  sub(q, p, at);
  cross(c, q, e);
  const double s = dot(c, n) / len;
  cross(c, q, u);
  const double v = dot(c, n) / len;
  if (s >= 0.0 && s <= 1.0 && v >= 0.0 && v <= 1.0) *best = t;
}

// The first t in [0, 1] at which the ball of radius r at c + t d touches the triangle,
// over its face, edges and vertices, for a ball that starts apart; above 1 when none is
// found. The search starts just past 1, so no candidate beyond the motion is followed
// (such a t can be huge, and the point it places overflow).
double sphere_first_time(const double* c, double r, const double* d, const double* tri, const Face& f) {
  double best = std::nextafter(1.0, 2.0);
  face_time(c, r, d, tri, f, &best);
  for (int k = 0; k < 3; ++k) {
    const double* v = tri + 3 * k;
    double m[3];
    sub(m, c, v);
    sphere_time(m, d, r, &best);
    double e[3];
    sub(e, tri + 3 * ((k + 1) % 3), v);
    const double len = vector_length(e[0], e[1], e[2]);
    if (len > 0.0) {
      double axis[3];
      unit3(axis, e, len);
      cylinder_time(m, d, axis, len, r, &best);
    }
  }
  return best;
}

// The unit direction from q toward p, or where that is lost in rounding (|p - q| at most
// CONTACT_DIRECTION_FLOOR m), the face normal turned toward side (against d when side is
// 0), and for a triangle without a face -d / |d| or (0, 0, 1).
void contact_normal(const double* p, const double* q, double m, const Face& f, double side, const double* d,
                    double* out) {
  double v[3];
  sub(v, p, q);
  const double len = vector_length(v[0], v[1], v[2]);
  if (len > CONTACT_DIRECTION_FLOOR * m) {
    unit3(out, v, len);
  } else if (f.has) {
    const double s = side > 0.0 ? 1.0 : side < 0.0 ? -1.0 : (dot(f.n, d) > 0.0 ? -1.0 : 1.0);
    scale3(out, f.n, s);
  } else {
    const double dl = vector_length(d[0], d[1], d[2]);
    if (dl > 0.0) {
      unit3(out, d, dl);
      scale3(out, out, -1.0);
    } else {
      out[0] = 0.0;
      out[1] = 0.0;
      out[2] = 1.0;
    }
  }
  // Adding 0 turns a -0 component (a zero turned around) into 0, so that a normal has
  // one set of bits whatever the vertex order.
  for (int k = 0; k < 3; ++k) out[k] = out[k] + 0.0;
}

}  // namespace

double point_triangle_closest(const double* x, const double* tri, double* out_point) {
  double m = 0.0;
  if (!gather(x, 3, &m) || !gather(tri, 9, &m)) return NAN;
  const int k = scale_exponent(m);
  double sx[3], st[9], q[3];
  scaled(sx, x, 3, k);
  scaled(st, tri, 9, k);
  const double d2 = point_triangle(sx, st, face_of(st), q);
  scaled(out_point, q, 3, -k);
  return std::ldexp(std::sqrt(d2), -k);
}

double segment_triangle_closest(const double* a, const double* b, const double* tri, double* out_on_segment,
                                double* out_on_triangle) {
  double m = 0.0;
  if (!gather(a, 3, &m) || !gather(b, 3, &m) || !gather(tri, 9, &m)) return NAN;
  const int k = scale_exponent(m);
  double sa[3], sb[3], st[9], p[3], q[3];
  scaled(sa, a, 3, k);
  scaled(sb, b, 3, k);
  scaled(st, tri, 9, k);
  const double d2 = segment_triangle(sa, sb, st, face_of(st), p, q);
  scaled(out_on_segment, p, 3, -k);
  scaled(out_on_triangle, q, 3, -k);
  return std::ldexp(std::sqrt(d2), -k);
}

bool sphere_cast_triangle(const double* c, double r, const double* d, const double* tri, double* out_t,
                          double* out_point, double* out_normal) {
  double m = 0.0;
  if (!gather(c, 3, &m) || !gather(d, 3, &m) || !gather(tri, 9, &m) || !gather(&r, 1, &m) || !(r >= 0.0)) {
    return false;
  }
  const int k = scale_exponent(m);
  double sc[3], sd[3], st[9], sr;
  scaled(sc, c, 3, k);
  scaled(sd, d, 3, k);
  scaled(st, tri, 9, k);
  scaled(&sr, &r, 1, k);
  const double sm = k == 0 ? m : std::ldexp(m, k);
  const Face f = face_of(st);
  double q[3];
  double t = 0.0;
  if (!(std::sqrt(point_triangle(sc, st, f, q)) <= sr)) {
    t = sphere_first_time(sc, sr, sd, st, f);
    if (!(t <= 1.0)) return false;
  }
  double p[3], w[3];
  along(p, sc, t, sd);
  if (t > 0.0) point_triangle(p, st, f, q);
  sub(w, sc, st);
  contact_normal(p, q, sm, f, dot(f.n, w), sd, out_normal);
  *out_t = t;
  scaled(out_point, q, 3, -k);
  return true;
}

bool capsule_cast_triangle(const double* a, const double* b, double r, const double* d, const double* tri,
                           double* out_t, double* out_point, double* out_normal) {
  double m = 0.0;
  if (!gather(a, 3, &m) || !gather(b, 3, &m) || !gather(d, 3, &m) || !gather(tri, 9, &m) || !gather(&r, 1, &m) ||
      !(r >= 0.0)) {
    return false;
  }
  const int k = scale_exponent(m);
  double sa[3], sb[3], sd[3], st[9], sr;
  scaled(sa, a, 3, k);
  scaled(sb, b, 3, k);
  scaled(sd, d, 3, k);
  scaled(st, tri, 9, k);
  scaled(&sr, &r, 1, k);
  const double sm = k == 0 ? m : std::ldexp(m, k);
  const Face f = face_of(st);
  double p[3], q[3];
  double t = 0.0;
  if (!(std::sqrt(segment_triangle(sa, sb, st, f, p, q)) <= sr)) {
    t = sphere_first_time(sa, sr, sd, st, f);
    const double tb = sphere_first_time(sb, sr, sd, st, f);
    if (tb < t) t = tb;
    double u[3];
    sub(u, sb, sa);
    const double len = vector_length(u[0], u[1], u[2]);
    if (len > 0.0) {
      // The axis against the triangle's vertices (a vertex moving by -d against the still
      // axis) and against its edges.
      double axis[3], back[3];
      unit3(axis, u, len);
      scale3(back, sd, -1.0);
      for (int i = 0; i < 3; ++i) {
        const double* v = st + 3 * i;
        double mv[3], e[3];
        sub(mv, v, sa);
        cylinder_time(mv, back, axis, len, sr, &t);
        sub(e, st + 3 * ((i + 1) % 3), v);
        lines_time(sa, u, sd, v, e, sr, &t);
      }
    }
    if (!(t <= 1.0)) return false;
  }
  double ta[3], tb[3], wa[3], wb[3];
  along(ta, sa, t, sd);
  along(tb, sb, t, sd);
  if (t > 0.0) segment_triangle(ta, tb, st, f, p, q);
  sub(wa, sa, st);
  sub(wb, sb, st);
  contact_normal(p, q, sm, f, dot(f.n, wa) + dot(f.n, wb), sd, out_normal);
  *out_t = t;
  scaled(out_point, q, 3, -k);
  return true;
}

}  // namespace collide3d
