// The accelerated query's caches across queries: whatever happens to a query's memory,
// an entry cached by an earlier query is never taken for one of the current query.
#include <gtest/gtest.h>

#include <vector>

#include "queries/accel.h"
#include "queries/queries.h"
#include "alloc_failure.h"

namespace collide3d {
namespace {

// An n x n floor of unit right triangles in the plane z = 0.
void file_floor(ModelRegistry& reg, int n) {
  reg.begin_define();
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double t[9] = {double(i), double(j), 0.0, i + 1.0, double(j), 0.0, double(i), j + 1.0, 0.0};
      reg.add_values(t, 9);
    }
  }
  reg.end_define();
}

TEST(AccelCache, StampWrapWithFailedAllocationKeepsNoStaleEntry) {
  ModelRegistry reg;
  file_floor(reg, 20);
  file_floor(reg, 20);
  file_floor(reg, 60);
  RotationState rot;
  AccelScratch scratch;
  const double origin[3] = {0.0, 0.0, 0.0}, lifted[3] = {0.0, 0.0, 3.0};

  // A query whose caches hold model 1 lifted by 3, under the stamp the wrap will reuse.
  scratch.stamp = 1;
  EXPECT_EQ(accel_model_check_collision(reg, rot, scratch, 0, origin, 1, lifted), 0.0);

  // The query at which the stamp wraps needs larger caches than memory allows.
  scratch.stamp = 0xFFFFFFFFu;
  alloc_failure::arm(0);
  const double with_failure = accel_model_check_collision(reg, rot, scratch, 0, origin, 2, origin);
  alloc_failure::disarm();
  EXPECT_EQ(with_failure, 1.0);

  // The floors now coincide: the lifted placement cached before must not be used.
  QueryScratch plain;
  const double expected = model_check_collision(reg, rot, plain, 0, origin, 1, origin);
  ASSERT_EQ(expected, 1.0);
  EXPECT_EQ(accel_model_check_collision(reg, rot, scratch, 0, origin, 1, origin), expected);
}

}  // namespace
}  // namespace collide3d
