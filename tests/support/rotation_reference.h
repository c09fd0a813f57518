// The rotation of a point by one rotation set, written out independently of the library as
// the expectation of the rotation tests (unit and through the exports): x, then y, then z;
// an axis whose angle compares equal to 0.0 is skipped; each axis turns by
// -angle * DEGREE radians.
#ifndef COLLIDE3D_TESTS_SUPPORT_ROTATION_REFERENCE_H
#define COLLIDE3D_TESTS_SUPPORT_ROTATION_REFERENCE_H

#include <cmath>

namespace collide3d_test {

// The library's degree factor, written out here rather than taken from the code under test.
constexpr double DEGREE = 0.0174533;

// Sine and cosine taken at run time from the C runtime the library uses. With a constant
// argument the compiler would put in its own correctly rounded value, and a runtime's cos
// near pi/2 may differ from that in more than the last bit.
inline double runtime_cos(double t) {
  volatile double v = t;
  return std::cos(v);
}
inline double runtime_sin(double t) {
  volatile double v = t;
  return std::sin(v);
}

inline void reference_rotate(const double* angles, double* v) {
  double x = v[0], y = v[1], z = v[2];
  if (angles[0] != 0.0) {
    const double t = -angles[0] * DEGREE, c = runtime_cos(t), s = runtime_sin(t);
    const double y1 = y * c - z * s;
    const double z1 = y * s + z * c;
    y = y1;
    z = z1;
  }
  if (angles[1] != 0.0) {
    const double t = -angles[1] * DEGREE, c = runtime_cos(t), s = runtime_sin(t);
    const double x1 = x * c + z * s;
    const double z1 = -x * s + z * c;
    x = x1;
    z = z1;
  }
  if (angles[2] != 0.0) {
    const double t = -angles[2] * DEGREE, c = runtime_cos(t), s = runtime_sin(t);
    const double x1 = x * c - y * s;
    const double y1 = x * s + y * c;
    x = x1;
    y = y1;
  }
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

}  // namespace collide3d_test

#endif
