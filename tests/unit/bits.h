// Bit-for-bit assertions on doubles for the GoogleTest programs (unit, boundary, out of
// memory). Where a formula is fixed, the result is compared by its bits, so that -0.0
// differs from 0.0 and a wrong order of operations shows up in the last place.
#ifndef COLLIDE3D_TESTS_UNIT_BITS_H
#define COLLIDE3D_TESTS_UNIT_BITS_H

#include <gtest/gtest.h>

#include "support/bits.h"

namespace collide3d_test {

inline ::testing::AssertionResult same_bits(const char* actual_expr, const char* expected_expr, double actual,
                                            double expected) {
  if (bits_of(actual) == bits_of(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual_expr << " is " << describe(actual) << "\n"
                                       << expected_expr << " is " << describe(expected);
}

// For EXPECT_TRUE(same_bits(actual, expected)): the two values when they differ.
inline ::testing::AssertionResult same_bits(double actual, double expected) {
  if (bits_of(actual) == bits_of(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(actual) << " where " << describe(expected) << " was expected";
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
