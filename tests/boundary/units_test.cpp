// One scene in metres, in millimetres or in kilometres gives the same answers: a triangle
// reaches no further than a millionth of its own size, and a ray hits a small triangle as
// it hits a large one, whatever the length of its direction. Each scene runs as stated
// and scaled so that its triangles are of size 1 and 1000, through the exports as a host
// calls them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "boundary/library_fixture.h"
#include "mesh_file.h"

namespace boundary {
namespace {

using Triangles = std::vector<std::vector<double>>;

Triangles scaled(const Triangles& tris, double k) {
  Triangles out = tris;
  for (auto& t : out) {
    for (double& x : t) x *= k;
  }
  return out;
}

// A right triangle with legs `size` in the plane z = height.
std::vector<double> flat(double size, double height) { return {0, 0, height, size, 0, height, 0, size, height}; }

class UnitsTest : public LibraryTest {};

TEST_F(UnitsTest, ModelQueriesAnswerAlikeAtEveryScale) {
  struct Row {
    const char* name;
    double size;  // the triangles' size as the scene states it
    Triangles a, b;
    double touch;
  };
  const Row rows[] = {
      // The pair test snaps both of these into one plane (their |N| is below 1e-4).
      {"0.1 mm triangles 0.2 mm apart", 1e-4, {flat(1e-4, 0)}, {flat(1e-4, 2e-4)}, 0.0},
      {"1 cm triangles 2 mm apart", 1e-2, {flat(1e-2, 0)}, {flat(1e-2, 2e-3)}, 0.0},
      {"1 cm triangles a micrometre apart", 1e-2, {flat(1e-2, 0)}, {flat(1e-2, 1e-6)}, 0.0},
      {"0.1 mm triangles, one through the other", 1e-4, {flat(1e-4, 0)},
       {{2.5e-5, 2.5e-5, -5e-5, 2.5e-5, 2.5e-5, 5e-5, 5e-5, 5e-5, 5e-5}}, 1.0},
      {"0.1 mm triangles sharing an edge at an angle", 1e-4, {flat(1e-4, 0)}, {{0, 0, 0, 1e-4, 0, 0, 0, 0, 1e-4}},
       1.0},
      {"0.1 mm triangles in one plane, overlapping", 1e-4, {flat(1e-4, 0)},
       {{5e-5, 5e-5, 0, 1.5e-4, 5e-5, 0, 5e-5, 1.5e-4, 0}}, 1.0},
  };
  for (const Row& row : rows) {
    for (const double target : {row.size, 1.0, 1000.0}) {
      SCOPED_TRACE(std::string(row.name) + " at size " + std::to_string(target));
      const double k = target / row.size;
      const double a = define_model(lib, scaled(row.a, k));
      const double b = define_model(lib, scaled(row.b, k));
      EXPECT_EQ(lib.model_check_collision(a, 0, 0, 0, b, 0, 0, 0), row.touch);
      EXPECT_EQ(lib.model_check_collision(b, 0, 0, 0, a, 0, 0, 0), row.touch);
      // Placed away from the origin, turned as a whole.
      const double p[3] = {3.25 * k, -1.5 * k, 0.75 * k};
      lib.set_rotations(0, 0, 90, 0, 0, 90);
      EXPECT_EQ(lib.model_check_collision(a, p[0], p[1], p[2], b, p[0], p[1], p[2]), row.touch);
    }
  }
}

TEST_F(UnitsTest, RaysHitSmallTrianglesWhateverTheDirectionsLength) {
  // A 0.1 mm triangle, and a ray 1 above it straight down onto it, with a unit direction,
  // one a thousand times longer, and one of a per-frame step of 1e-4.
  const double up[3] = {0, 0, 1};
  struct Row {
    const char* name;
    double length;  // of the direction, as the scene states it
  };
  const Row rows[] = {{"unit direction", 1.0}, {"direction 1000 long", 1000.0}, {"direction 1e-4 long", 1e-4}};
  for (const Row& row : rows) {
    for (const double k : {1.0, 1e4, 1e7}) {  // the triangle at sizes 1e-4, 1 and 1000
      SCOPED_TRACE(std::string(row.name) + " scaled by " + std::to_string(k));
      const double n = define_model(lib, {{0, 0, 0, 1e-4 * k, 0, 0, 0, 1e-4 * k, 0}});
      const double t = lib.model_check_ray_collision(n, 0, 0, 0, 1e-5 * k, 1e-5 * k, k, 0, 0, -row.length * k);
      EXPECT_NEAR(t, 1.0 / row.length, 1e-12 / row.length);
      expect_buffer(up);
      // From below, the same: the normal follows the triangle, not the ray.
      const double t_below =
          lib.model_check_ray_collision(n, 0, 0, 0, 1e-5 * k, 1e-5 * k, -k, 0, 0, row.length * k);
      EXPECT_NEAR(t_below, 1.0 / row.length, 1e-12 / row.length);
      // Beside the triangle it misses, and a ray along its plane passes it by.
      EXPECT_EQ(lib.model_check_ray_collision(n, 0, 0, 0, 2e-4 * k, 1e-5 * k, k, 0, 0, -row.length * k), 0.0);
      EXPECT_EQ(lib.model_check_ray_collision(n, 0, 0, 0, -k, 1e-5 * k, 0, row.length * k, 0, 0), 0.0);
    }
  }
}

// The teapot's triangles are small against its size; two copies side by side first touch
// at the same fraction of its length whether it is 1 long or 1024 long.
TEST_F(UnitsTest, TeapotsTouchAtTheSameOffsetInAnyUnit) {
  std::vector<double> teapot;
  try {
    teapot = mesh_file::read_mesh(COLLIDE3D_EXAMPLES_DIR "/teapot.off");
  } catch (const mesh_file::MeshError& e) {
    FAIL() << e.message;
  }
  ASSERT_GT(teapot.size(), 9u * 100);
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (size_t i = 0; i < teapot.size(); i += 3) {
    lo = std::min(lo, teapot[i]);
    hi = std::max(hi, teapot[i]);
  }
  // Where the second copy, moved along x, first stops touching: the answers at 0 and at
  // twice the length are known, and bisection keeps one of each.
  auto first_apart = [&](double length) {
    const double k = length / (hi - lo);
    double number = lib.begin_define_model();
    for (size_t i = 0; i + 9 <= teapot.size(); i += 9) {
      const double* v = &teapot[i];
      lib.model_add_triangle(v[0] * k, v[1] * k, v[2] * k, v[3] * k, v[4] * k, v[5] * k, v[6] * k, v[7] * k,
                             v[8] * k);
    }
    lib.end_define_model();
    double touching = 0.0, apart = 2.0 * length;
    EXPECT_EQ(lib.model_check_collision(number, 0, 0, 0, number, touching, 0, 0), 1.0);
    EXPECT_EQ(lib.model_check_collision(number, 0, 0, 0, number, apart, 0, 0), 0.0);
    for (int step = 0; step < 60; ++step) {
      const double mid = 0.5 * (touching + apart);
      (lib.model_check_collision(number, 0, 0, 0, number, mid, 0, 0) == 1.0 ? touching : apart) = mid;
    }
    return apart / length;
  };
  const double at_1 = first_apart(1.0), at_1024 = first_apart(1024.0), at_20 = first_apart(20.0);
  // Touching triangles count within 16 times the two snap distances, each at most a
  // millionth of a triangle's longest edge (plus 1e-9 (1 + M), below the tolerance here):
  // that, in units of the length, is all the offsets may differ by. A snap reaching far
  // beyond the triangles would leave a gap of 1e-4 of the length at size 1.
  double longest = 0.0;
  for (size_t i = 0; i + 9 <= teapot.size(); i += 9) {
    for (int a = 0; a < 3; ++a) {
      const double* p = &teapot[i + 3 * a];
      const double* q = &teapot[i + 3 * ((a + 1) % 3)];
      longest = std::max(longest, std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                                            (q[2] - p[2]) * (q[2] - p[2])));
    }
  }
  const double reach = 32e-6 * longest / (hi - lo) + 1e-8;
  std::printf("[ teapots ] last touching offset over the length: %.7f at 1, %.7f at 20, %.7f at 1024\n", at_1, at_20,
              at_1024);
  EXPECT_NEAR(at_1, at_1024, reach);
  EXPECT_NEAR(at_20, at_1024, reach);
  EXPECT_LT(reach, 1e-5);
  EXPECT_GT(at_1, 0.5);
}

}  // namespace
}  // namespace boundary
