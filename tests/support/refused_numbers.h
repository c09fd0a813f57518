// Doubles that name no position among `count` (models filed, rotation sets, buffer
// components): NaN, the infinities, huge values, the count and beyond, anything that
// truncates below zero, and values whose 32-bit wrap-around would land on a valid
// position. Every lookup, replacement and query that takes a position refuses each of
// them; one table, so that a case added here is tried everywhere.
#ifndef COLLIDE3D_TESTS_SUPPORT_REFUSED_NUMBERS_H
#define COLLIDE3D_TESTS_SUPPORT_REFUSED_NUMBERS_H

#include <limits>
#include <vector>

namespace collide3d_test {

struct RefusedNumber {
  const char* name;
  double n;
};

inline std::vector<RefusedNumber> refused_numbers(double count) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"NaN", nan},
      {"+inf", inf},
      {"-inf", -inf},
      {"1e308", 1e308},
      {"-1e308", -1e308},
      {"1e300", 1e300},
      {"-1e300", -1e300},
      {"the count", count},
      {"above the count", count + 0.5},
      {"2^32 + 0.5", 4294967296.5},
      {"2^32 + 1", 4294967297.0},
      {"2^32 + 1.5", 4294967297.5},
      {"-(2^32 - 1)", -4294967295.0},
      {"-(2^32 - 0.5)", -4294967295.5},
      {"-1", -1.0},
      {"-1.5", -1.5},
  };
}

}  // namespace collide3d_test

#endif
