#include "geometry/vector_math.h"

#include <algorithm>
#include <cmath>

namespace collide3d {

void normalize_vector(double* in_out_v) {
  double len = std::sqrt(in_out_v[0] * in_out_v[0] + in_out_v[1] * in_out_v[1] + in_out_v[2] * in_out_v[2]);
  in_out_v[0] = in_out_v[0] / len;
  in_out_v[1] = in_out_v[1] / len;
  in_out_v[2] = in_out_v[2] / len;
}

void triangle_get_normal(double* out, const double* a, const double* b, const double* c) {
  double n[3];
  edge_cross(n, a, b, c);
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  out[0] = n[0] / len;
  out[1] = n[1] / len;
  out[2] = n[2] / len;
}

void vector_bounce(const double* v, const double* n, double* out) {
  double s = -(n[0] * v[0] + n[1] * v[1] + n[2] * v[2]);
  out[0] = (s + s) * n[0] + v[0];
  out[1] = (s + s) * n[1] + v[1];
  out[2] = (s + s) * n[2] + v[2];
}

namespace {

// Zero, or far enough from both ends of the double range that its square and a sum of
// three such squares are normal numbers.
inline bool plain_magnitude(double a) { return a == 0.0 || (a >= 0x1p-250 && a <= 0x1p250); }

}  // namespace

double vector_length(double x, double y, double z) {
  x = std::fabs(x);
  y = std::fabs(y);
  z = std::fabs(z);
  // Scaling by a power of two commutes with every correctly rounded step that stays in
  // the normal range, so for such components the plain formula gives the scaled one's bits.
  if (plain_magnitude(x) && plain_magnitude(y) && plain_magnitude(z)) return std::sqrt(x * x + y * y + z * z);
  if (std::isinf(x) || std::isinf(y) || std::isinf(z)) return HUGE_VAL;
  const double m = std::max(x, std::max(y, z));
  if (!(m > 0.0)) return (x != x || y != y || z != z) ? x + y + z : 0.0;
  int e;
  std::frexp(m, &e);
  x = std::ldexp(x, -e);
  y = std::ldexp(y, -e);
  z = std::ldexp(z, -e);
  return std::ldexp(std::sqrt(x * x + y * y + z * z), e);
}

double degtorad(double deg) { return deg * 0.0174533; }

double absolute_value(double x) { return x < 0 ? -x : x; }

bool sphere_sphere_intersect(double x1, double y1, double z1, double r1, double x2, double y2,
                             double z2, double r2) {
  // Squares through the library power function with exponent 2.0, and the comparison on
  // the distance itself, not on squares: the answer at the boundary is fixed to these bits.
  double d = std::sqrt(std::pow(x2 - x1, 2.0) + std::pow(y2 - y1, 2.0) + std::pow(z2 - z1, 2.0));
  return d >= r1 + r2;
}
}  // namespace collide3d
