// Load and unload: a fresh load is in the starting state, and nothing a host did
// survives freeing the library and loading it again.
#include "library_fixture.h"

namespace boundary {
namespace {

using LifecycleTest = LibraryTest;

// What a host sees right after load. Only reads, apart from begin_define_model, which
// discards an empty model under construction.
void expect_start_state(const Exports& lib) {
  EXPECT_TRUE(same_bits(lib.get_model_number(), 0.0));
  EXPECT_TRUE(same_bits(lib.model_get_triangles(0.0), 0.0));
  EXPECT_TRUE(same_bits(lib.model_get_radius(0.0), 0.0));
  EXPECT_TRUE(same_bits(lib.get_rotations_enable(), 1.0));
  for (double k : {0.0, 1.0, 2.0}) EXPECT_TRUE(same_bits(lib.get_vector_buffer(k), 0.0)) << "component " << k;
  // Set 0 holds zeros: read as radians and every step computed, it still returns the
  // point unchanged (cos 0 = 1 and sin 0 = 0 exactly).
  const double p[3] = {1.5, -2.25, 3.0};
  for (int s = 0; s < 3; ++s) EXPECT_TRUE(same_bits(lib.apply_p_rotation(p[0], p[1], p[2], 0.0, s), p[s]));
  EXPECT_TRUE(same_bits(lib.begin_define_model(), 0.0));
}

TEST_F(LifecycleTest, FreshLoadIsInTheStartingState) { expect_start_state(lib); }

TEST_F(LifecycleTest, NothingSurvivesUnload) {
  define_model(lib, {{0, 0, 0, 1, 0, 0, 0, 1, 0}});
  define_model(lib, {{0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 0, 0, 0, 0, 2, 0, 2, 0}});
  define_model(lib, {});
  ASSERT_EQ(lib.get_model_number(), 3.0);
  // Leave something in every other piece of state: an open replacement with values
  // under construction, both rotation sets, the switch and the result buffer.
  ASSERT_EQ(lib.begin_replace_model(1.0), 1.0);
  ASSERT_EQ(lib.model_add_point(5.0, 5.0, 5.0), 1.0);
  ASSERT_EQ(lib.set_rotations(10.0, 20.0, 30.0, 40.0, 50.0, 60.0), 1.0);
  ASSERT_EQ(lib.set_rotations_enable(0.0), 0.0);
  ASSERT_EQ(lib.rotate_my_point(1.0, 2.0, 3.0, 0.0), 1.0);
  ASSERT_NE(lib.get_vector_buffer(0.0), 0.0);

  ASSERT_NO_FATAL_FAILURE(reload());
  expect_start_state(lib);
  // No replacement is open after load: this end files nothing, and the model under
  // construction is empty, so the next model has no values.
  EXPECT_TRUE(same_bits(lib.end_replace_model(), 0.0));
  EXPECT_EQ(lib.get_model_number(), 0.0);
  EXPECT_EQ(lib.end_define_model(), 1.0);
  EXPECT_EQ(lib.get_model_number(), 1.0);
  EXPECT_TRUE(same_bits(lib.model_get_triangles(0.0), 0.0));
  EXPECT_TRUE(same_bits(lib.model_get_radius(0.0), 0.0));
}

TEST_F(LifecycleTest, RepeatedLoadsStartAlike) {
  // Many cycles with models of growing size: each load starts from nothing, and under
  // the sanitizers any storage an unload failed to free is reported as a leak.
  for (int cycle = 0; cycle < 5; ++cycle) {
    SCOPED_TRACE(cycle);
    expect_start_state(lib);
    for (int m = 0; m <= cycle; ++m) {
      lib.begin_define_model();
      for (int t = 0; t < 100 * (m + 1); ++t) lib.model_add_triangle(t, 0, 0, 0, t, 0, 0, 0, t);
      lib.end_define_model();
    }
    lib.begin_define_model();
    lib.model_add_point(1.0, 1.0, 1.0);  // left under construction
    EXPECT_EQ(lib.get_model_number(), cycle + 1.0);
    ASSERT_NO_FATAL_FAILURE(reload());
  }
}

}  // namespace
}  // namespace boundary
