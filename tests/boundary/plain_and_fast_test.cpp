// The library against its twin built with the plain all-pairs loops, both loaded by name
// and called as a host calls them: every query must answer alike, bit for bit. The cases
// sit at the edges of the accelerated queries' culls: the model query's node bounds
// (support/cull_cases.h) and rays at small triangles with short directions.
#include <string>
#include <vector>

#include "boundary/library_fixture.h"
#include "support/cull_cases.h"

namespace boundary {
namespace {

using namespace collide3d_test::cull_cases;

class PlainAndFast : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(plain_library_.open(library_file(COLLIDE3D_PLAIN_LIBRARY_NAME))) << plain_library_.error();
    const std::string missing = resolve_exports(plain_library_, &plain);
    ASSERT_EQ(missing, "") << missing << " is not exported by " << COLLIDE3D_PLAIN_LIBRARY_NAME;
  }
  void TearDown() override {
    plain_library_.close();
    LibraryTest::TearDown();
  }

  // Files the same models in both libraries; returns their numbers (alike in both).
  std::vector<double> define_both(const std::vector<const Values*>& models) {
    std::vector<double> numbers;
    for (const Exports* e : {&lib, &plain}) {
      numbers.clear();
      for (const Values* v : models) {
        const double n = e->begin_define_model();
        for (size_t i = 0; i + 9 <= v->size(); i += 9) {
          const double* t = v->data() + i;
          e->model_add_triangle(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
        }
        e->end_define_model();
        numbers.push_back(n);
      }
    }
    return numbers;
  }

  Exports plain;

 private:
  DynamicLibrary plain_library_;
};

TEST_F(PlainAndFast, ModelQueriesAtTheCullsEdges) {
  long hits = 0, misses = 0;
  for (const CullCase& c : cases()) {
    const std::vector<double> n = define_both({&c.a, &c.b});
    for (const Pose& pose : POSES) {
      for (int order = 0; order < 2; ++order) {
        const double* p1 = order == 0 ? c.pa : c.pb;
        const double* p2 = order == 0 ? c.pb : c.pa;
        SCOPED_TRACE(c.name + ", " + pose.name + (order ? ", models swapped" : ""));
        double answer[2];
        int k = 0;
        for (const Exports* e : {&lib, &plain}) {
          e->set_rotations_enable(pose.sw);
          e->set_rotations(pose.set[0], pose.set[1], pose.set[2], pose.set[3], pose.set[4], pose.set[5]);
          answer[k++] = e->model_check_collision(n[order], p1[0], p1[1], p1[2], n[1 - order], p2[0], p2[1], p2[2]);
        }
        EXPECT_TRUE(same_bits(answer[0], answer[1])) << "accelerated " << answer[0] << ", plain " << answer[1];
        if (pose.keeps_geometry && c.fact != NO_FACT) {
          EXPECT_EQ(answer[1], c.fact);
        }
        (answer[1] == 1.0 ? hits : misses)++;
      }
    }
  }
  EXPECT_GT(hits, 0);
  EXPECT_GT(misses, 0);
}

// Small triangles, needles whose legs are a thousand and a million times unequal, and
// directions from a per-frame step to a long one, from in front, behind and beside:
// the same t, the same normal bits, the buffer untouched on a miss.
TEST_F(PlainAndFast, RaysAtSmallTrianglesWithShortDirections) {
  long hits = 0;
  for (double size : {1e-5, 1e-3, 1.0}) {
    Values model;
    for (int k = 0; k < 24; ++k) {
      const double x = 2.0 * size * (k % 6), y = 2.0 * size * (k / 6);
      const double leg = size * (k % 3 == 0 ? 1.0 : k % 3 == 1 ? 1e-3 : 1e-6);
      model = concat({model, tri(x, y, 0.1 * size * (k % 4), x + size, y, 0, x, y + leg, 0.05 * size)});
    }
    const std::vector<double> n = define_both({&model});
    for (int k = 0; k < 24; ++k) {
      const double x = 2.0 * size * (k % 6) + 0.1 * size, y = 2.0 * size * (k / 6) + 1e-7 * size;
      for (double length : {1e-6, 1e-3, 1.0, 1e3}) {
        for (int way = 0; way < 3; ++way) {
          // Down onto the triangle, up from below it, and slanting past its corner.
          const double o[3] = {x, y, way == 1 ? -size : size};
          const double d[3] = {way == 2 ? length : 0.0, way == 2 ? 0.5 * length : 0.0, way == 1 ? length : -length};
          SCOPED_TRACE("size " + num(size) + ", triangle " + std::to_string(k) + ", direction " + num(length) +
                       ", way " + std::to_string(way));
          double t[2], normal[2][3];
          int e_index = 0;
          for (const Exports* e : {&lib, &plain}) {
            e->rotate_my_point(7.0, -8.5, 9.25, 0);  // a known buffer, kept on a miss
            e->set_rotations(k % 2 ? 0.001 * k : 0.0, 0, 0, 0, 0, 0);  // turned by a hair at times
            t[e_index] = e->model_check_ray_collision(n[0], 0.5, -0.25, 0.125, o[0] + 0.5, o[1] - 0.25,
                                                      o[2] + 0.125, d[0], d[1], d[2]);
            for (int c = 0; c < 3; ++c) normal[e_index][c] = e->get_vector_buffer(c);
            ++e_index;
          }
          EXPECT_TRUE(same_bits(t[0], t[1])) << "accelerated " << t[0] << ", plain " << t[1];
          for (int c = 0; c < 3; ++c) EXPECT_TRUE(same_bits(normal[0][c], normal[1][c])) << "component " << c;
          if (t[1] > 0.0) ++hits;
        }
      }
    }
  }
  EXPECT_GT(hits, 200);
}

}  // namespace
}  // namespace boundary
