// The cull cases (support/cull_cases.h) through the plain all-pairs loop and the
// accelerated walk, which must answer alike.
#include "queries/accel.h"
#include "queries/queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/model_store.h"
#include "support/cull_cases.h"

namespace collide3d {
namespace {

using namespace collide3d_test::cull_cases;

TEST(AccelCullCases, AcceleratedAnswersAsThePlainLoop) {
  const std::vector<CullCase> table = cases();
  // Both scratches outlive the registry, which is rebuilt for each case, so whatever a query
  // leaves cached is still there when the next case files different models under the same numbers
  // 0 and 1.
  AccelScratch accel;
  QueryScratch plain;
  long hits = 0, misses = 0;
  for (const CullCase& c : table) {
    ModelRegistry reg;
    // Filing order fixes the numbers: a becomes model 0 and b model 1, which the index choice
    // below relies on.
    for (const Values* v : {&c.a, &c.b}) {
      reg.begin_define();
      ASSERT_TRUE(reg.add_values(v->data(), v->size())) << c.name;
      ASSERT_TRUE(reg.end_define()) << c.name;
    }
    for (const Pose& pose : POSES) {
      for (int order = 0; order < 2; ++order) {
        // Order 1 gives first = 1, second = 0 and swaps the positions too, so each model stays at
        // its own place.
        const size_t first = order == 0 ? 0 : 1, second = 1 - first;
        const double* p1 = order == 0 ? c.pa : c.pb;
        const double* p2 = order == 0 ? c.pb : c.pa;
        SCOPED_TRACE(c.name + ", " + pose.name + (order ? ", models swapped" : "") + ": first at " +
                     hex3(p1) + ", second at " + hex3(p2));
        RotationState rot;
        rot.enabled = pose.sw > 0.0;
        rot.set_rotations(pose.set[0], pose.set[1], pose.set[2], pose.set[3], pose.set[4], pose.set[5]);
        const bool slow = model_check_collision(reg, rot, plain, first, p1, second, p2);
        // A query clears both rotation sets, so without setting them again the accelerated one
        // would run unturned.
        rot.set_rotations(pose.set[0], pose.set[1], pose.set[2], pose.set[3], pose.set[4], pose.set[5]);
        const bool fast = accel_model_check_collision(reg, rot, accel, first, p1, second, p2);
        EXPECT_EQ(fast, slow);
        // The known answer holds only under poses that keep the geometry; other poses just compare
        // the two queries.
        if (pose.keeps_geometry && c.fact != NO_FACT) {
          EXPECT_EQ(slow, c.fact == 1);
        }
        (slow ? hits : misses)++;
      }
    }
  }
  // The table means little unless both answers occur.
  EXPECT_GT(hits, 0);
  EXPECT_GT(misses, 0);
}

}  // namespace
}  // namespace collide3d
