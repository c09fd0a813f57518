// Bit-for-bit comparison of doubles for the unit tests. Where a formula is fixed, the
// result is compared by its bits, so that -0.0 differs from 0.0 and a wrong order of
// operations shows up in the last place.
#ifndef COLLIDE3D_TESTS_UNIT_BITS_H
#define COLLIDE3D_TESTS_UNIT_BITS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace collide3d_test {

inline std::uint64_t bits_of(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// "1.5 [3ff8000000000000]": the value to 17 digits and its raw bits.
inline std::string describe(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g [%016llx]", d, static_cast<unsigned long long>(bits_of(d)));
  return buf;
}

inline ::testing::AssertionResult same_bits(const char* actual_expr, const char* expected_expr, double actual,
                                            double expected) {
  if (bits_of(actual) == bits_of(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual_expr << " is " << describe(actual) << "\n"
                                       << expected_expr << " is " << describe(expected);
}

// Three doubles against three doubles, component by component.
inline ::testing::AssertionResult same_bits3(const char* actual_expr, const char* expected_expr, const double* actual,
                                             const double* expected) {
  for (int k = 0; k < 3; ++k) {
    if (bits_of(actual[k]) != bits_of(expected[k])) {
      return ::testing::AssertionFailure()
             << actual_expr << " = (" << describe(actual[0]) << ", " << describe(actual[1]) << ", "
             << describe(actual[2]) << ")\n"
             << expected_expr << " = (" << describe(expected[0]) << ", " << describe(expected[1]) << ", "
             << describe(expected[2]) << ")\ndiffer first in component " << k;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace collide3d_test

#define EXPECT_SAME_BITS(actual, expected) EXPECT_PRED_FORMAT2(::collide3d_test::same_bits, actual, expected)
#define EXPECT_SAME_BITS3(actual, expected) EXPECT_PRED_FORMAT2(::collide3d_test::same_bits3, actual, expected)

#endif
