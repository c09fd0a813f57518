// Small vector helpers and the stateless primitives shared by the queries.
// A vector is three consecutive doubles; every formula keeps one fixed order of
// operations, because callers compare results bit for bit across platforms.
#ifndef COLLIDE3D_VECTOR_MATH_H
#define COLLIDE3D_VECTOR_MATH_H

namespace collide3d {

inline void sub(double* out, const double* a, const double* b) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

// Summed x, then y, then z.
inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// |a - b|^2, summed x, then y, then z.
inline double distance2(const double* a, const double* b) {
  double d[3];
  sub(d, a, b);
  return dot(d, d);
}

// Right-handed; out must not alias a or b.
inline void cross(double* out, const double* a, const double* b) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The edge cross product (b - a) x (c - a) of triangle (a, b, c): twice its area along its
// normal. Every routine that needs a triangle's normal takes it from here, so all of them
// agree to the bit. out must not alias a, b or c.
inline void edge_cross(double* out, const double* a, const double* b, const double* c) {
  double e1[3], e2[3];
  sub(e1, b, a);
  sub(e2, c, a);
  cross(out, e1, e2);
}

inline void copy3(double* out, const double* a) {
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
}

// Divides v by its length in place (three divisions, not a reciprocal). The zero
// vector becomes three NaNs.
void normalize_vector(double* in_out_v);

// Unit normal of (a, b, c), facing the side from which they run counter-clockwise.
// A triangle whose edge cross product is zero gives three NaNs.
void triangle_get_normal(double* out, const double* a, const double* b, const double* c);

// out = v - 2 (v.n) n with n used as given (a true mirror only for a unit n).
void vector_bounce(const double* v, const double* n, double* out);

// Euclidean length of (x, y, z) without overflow or underflow on the way, from exact
// power-of-two scaling and a correctly rounded square root, so every platform gives the
// same bits (a C runtime's hypot need not). Within two ulps of the true length; NaN in,
// NaN out, unless a component is infinite, which gives +inf.
double vector_length(double x, double y, double z);

// deg * 0.0174533: a fixed decimal factor, slightly larger than pi/180, so that every
// platform turns by the same bits; rotations by 90 degrees leave residues of about 6.7e-7.
double degtorad(double deg);

// -x when x < 0; -0.0 and NaN come back unchanged.
double absolute_value(double x);

// True when the centres are at least r1 + r2 apart (apart or touching); NaN anywhere
// gives false.
bool sphere_sphere_intersect(double x1, double y1, double z1, double r1, double x2, double y2,
                             double z2, double r2);

}  // namespace collide3d

#endif
