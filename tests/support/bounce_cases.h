// Bounces whose unit results are known exactly, for the tests of ray_bounce_triangle in the
// core and through the exports: the reflection 2 s n + v with s = -(n . v), the normal used
// as given, then the result divided by its length.
#ifndef COLLIDE3D_TESTS_SUPPORT_BOUNCE_CASES_H
#define COLLIDE3D_TESTS_SUPPORT_BOUNCE_CASES_H

#include <cmath>

namespace collide3d_test {

struct BounceCase {
  const char* name;
  double v[3], n[3], expected[3];
};

inline const BounceCase* bounce_cases(int* count) {
  static const double r2 = std::sqrt(2.0), r50 = std::sqrt(50.0);
  static const BounceCase cases[] = {
      // Reflection (1, 1, 0), then three divisions by its length sqrt 2.
      {"off a floor", {1, -1, 0}, {0, 1, 0}, {1 / r2, 1 / r2, 0}},
      {"straight back up", {0, 0, -5}, {0, 0, 1}, {0, 0, 1}},
      {"parallel to the surface", {1, 0, 0}, {0, 0, 1}, {1, 0, 0}},
      {"long direction, same result", {4, -4, 0}, {0, 1, 0}, {1 / r2, 1 / r2, 0}},
      // The normal is used as given: (1, 7, 0), not the mirror image.
      {"normal of length 2", {1, -1, 0}, {0, 2, 0}, {1 / r50, 7 / r50, 0}},
  };
  *count = static_cast<int>(sizeof cases / sizeof cases[0]);
  return cases;
}

}  // namespace collide3d_test

#endif
