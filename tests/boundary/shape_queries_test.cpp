// The sphere and capsule queries as a host reaches them: scenes filed through the exports,
// every query called by name, results, buffer and contacts read back through the exports.
// The expected answers are geometric facts of the scenes (a ball resting on a floor, sunk
// into it, caught in a corner, cast down onto it), not values taken from the code.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace boundary {
namespace {

struct Vec {
  double x, y, z;
};

// Rounding allowance for answers that pass through square roots and unit normals.
constexpr double ROUND = 1e-12;

class ShapeQueriesTest : public LibraryTest {
 protected:
  // A floor of 2 w h unit right triangles in z = 0 over [x0, x0 + w] x [y0, y0 + h].
  double file_floor(int x0, int y0, int w, int h) {
    const double n = lib.begin_define_model();
    for (int i = x0; i < x0 + w; ++i) {
      for (int j = y0; j < y0 + h; ++j) {
        EXPECT_EQ(lib.model_add_triangle(i, j, 0, i + 1, j, 0, i, j + 1, 0), 1.0);
        EXPECT_EQ(lib.model_add_triangle(i + 1, j, 0, i + 1, j + 1, 0, i, j + 1, 0), 1.0);
      }
    }
    EXPECT_EQ(lib.end_define_model(), 1.0);
    return n;
  }

  // Files the given triangles as one model.
  double file_triangles(const std::vector<std::vector<double>>& tris) { return define_model(lib, tris); }

  Vec buffer() { return {lib.get_vector_buffer(0), lib.get_vector_buffer(1), lib.get_vector_buffer(2)}; }

  void expect_buffer_near(Vec want, double tol = ROUND) {
    const Vec b = buffer();
    EXPECT_NEAR(b.x, want.x, tol);
    EXPECT_NEAR(b.y, want.y, tol);
    EXPECT_NEAR(b.z, want.z, tol);
  }

  // Puts a known vector in the buffer (rotate_my_point by a zero set).
  void mark_buffer() {
    ASSERT_EQ(lib.set_rotations(0, 0, 0, 0, 0, 0), 1.0);
    ASSERT_EQ(lib.rotate_my_point(7, -8, 9, 0), 1.0);
  }

  void expect_buffer_marked() {
    EXPECT_TRUE(same_bits(lib.get_vector_buffer(0), 7.0));
    EXPECT_TRUE(same_bits(lib.get_vector_buffer(1), -8.0));
    EXPECT_TRUE(same_bits(lib.get_vector_buffer(2), 9.0));
  }

  // Both rotation sets are zero: set 0 gives a point back unturned (read as radians).
  void expect_sets_cleared() {
    EXPECT_TRUE(same_bits(lib.apply_p_rotation(1.5, -2.25, 3, 0, 0), 1.5));
    EXPECT_TRUE(same_bits(lib.apply_p_rotation(1.5, -2.25, 3, 0, 1), -2.25));
    EXPECT_TRUE(same_bits(lib.apply_p_rotation(1.5, -2.25, 3, 0, 2), 3.0));
    double v[3] = {1.5, -2.25, 3};
    EXPECT_EQ(lib.apply_rotation2(v, 1), 1.0);
    EXPECT_TRUE(same_bits(v[0], 1.5) && same_bits(v[1], -2.25) && same_bits(v[2], 3.0));
  }

  double field(double k, double f) { return lib.get_contact_value(k, f); }

  // Every contact has a unit normal, field 8 = -1 and fields 9-11 equal to 0-2.
  void expect_contacts_well_formed() {
    const double count = lib.get_contact_number();
    for (double k = 0; k < count; ++k) {
      SCOPED_TRACE(::testing::Message() << "contact " << k);
      const double nx = field(k, 3), ny = field(k, 4), nz = field(k, 5);
      EXPECT_NEAR(nx * nx + ny * ny + nz * nz, 1.0, ROUND);
      EXPECT_TRUE(same_bits(field(k, 8), -1.0));
      for (int f = 0; f < 3; ++f) EXPECT_TRUE(same_bits(field(k, 9 + f), field(k, f)));
      for (int f = 0; f < 12; ++f) EXPECT_TRUE(std::isfinite(field(k, f)));
    }
  }
};

// A unit ball over a floor of 128 triangles: resting, sunk, lifted. The push of a sunk
// ball is straight up by the depth; every triangle within reach is listed in order.
TEST_F(ShapeQueriesTest, BallOnAFloorTouchesAndIsPushedUpByItsDepth) {
  const double floor = file_floor(-4, -4, 8, 8);
  struct Case {
    const char* name;
    Vec c;
    double touch;
    Vec push;
  };
  const Case cases[] = {
      {"resting at distance 1", {0.3, 0.6, 1.0}, 1.0, {0, 0, 0}},
      {"sunk 0.25", {0.3, 0.6, 0.75}, 1.0, {0, 0, 0.25}},
      {"sunk 0.5 over a shared edge", {0.5, 0.5, 0.5}, 1.0, {0, 0, 0.5}},
      {"0.5 above the floor", {0.3, 0.6, 1.5}, 0.0, {0, 0, 0}},
      {"beside the floor's edge", {5.5, 0, 0}, 0.0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_bits(lib.model_check_sphere_collision(floor, 0, 0, 0, c.c.x, c.c.y, c.c.z, 1), c.touch));
    const double len = lib.model_push_sphere(floor, 0, 0, 0, c.c.x, c.c.y, c.c.z, 1);
    EXPECT_NEAR(len, std::sqrt(c.push.x * c.push.x + c.push.y * c.push.y + c.push.z * c.push.z), ROUND);
    expect_buffer_near(c.push);
    // Listed: every triangle the ball meets where it starts, in ascending order, with
    // depth 1 - distance of the centre to it.
    const double count = lib.get_contact_number();
    EXPECT_EQ(count > 0, c.touch == 1.0);
    for (double k = 0; k < count; ++k) {
      if (k > 0) {
        EXPECT_LT(field(k - 1, 7), field(k, 7));
      }
      const Vec p = {field(k, 0), field(k, 1), field(k, 2)};
      EXPECT_TRUE(same_bits(p.z, 0.0));
      const double d = std::sqrt((c.c.x - p.x) * (c.c.x - p.x) + (c.c.y - p.y) * (c.c.y - p.y) + c.c.z * c.c.z);
      EXPECT_NEAR(field(k, 6), 1.0 - d, ROUND);
      EXPECT_GE(field(k, 6), 0.0);
    }
    expect_contacts_well_formed();
    // Where the push leaves it, nothing holds the ball any more.
    const Vec b = buffer();
    EXPECT_TRUE(same_bits(lib.model_push_sphere(floor, 0, 0, 0, c.c.x + b.x, c.c.y + b.y, c.c.z + b.z, 1), 0.0));
  }
  // Resting over the middle of one triangle, exactly that triangle is met, at depth 0,
  // its normal straight up, its point under the centre.
  EXPECT_TRUE(same_bits(lib.model_push_sphere(floor, 0, 0, 0, 0.3, 0.6, 1, 1), 0.0));
  ASSERT_EQ(lib.get_contact_number(), 1.0);
  EXPECT_TRUE(same_bits(field(0, 6), 0.0));
  // The cell at (0, 0) is the 37th of the grid (4 * 8 + 4 from 0): triangles 72 and 73, and
  // (0.3, 0.6) lies in the first.
  EXPECT_TRUE(same_bits(field(0, 7), 72.0));
  EXPECT_NEAR(field(0, 0), 0.3, ROUND);
  EXPECT_NEAR(field(0, 1), 0.6, ROUND);
  EXPECT_NEAR(field(0, 5), 1.0, ROUND);
}

// A ball caught in the corner of two upright walls (x = 0 and y = 0, each of two
// triangles) is freed from both: pushed out of the deeper first, then the other.
TEST_F(ShapeQueriesTest, PushFreesABallAndACapsuleFromBothWallsOfACorner) {
  const double corner = file_triangles({{0, 0, -4, 0, 4, -4, 0, 0, 4},
                                        {0, 4, -4, 0, 4, 4, 0, 0, 4},
                                        {0, 0, -4, 4, 0, -4, 0, 0, 4},
                                        {4, 0, -4, 4, 0, 4, 0, 0, 4}});
  const double len = lib.model_push_sphere(corner, 0, 0, 0, 0.5, 0.75, 0, 1);
  EXPECT_NEAR(len, std::sqrt(0.5 * 0.5 + 0.25 * 0.25), ROUND);
  expect_buffer_near({0.5, 0.25, 0});
  EXPECT_GE(lib.get_contact_number(), 2.0);
  expect_contacts_well_formed();
  // An upright capsule in the same place: the same push.
  const double clen = lib.model_push_capsule(corner, 0, 0, 0, 0.5, 0.75, -1, 0.5, 0.75, 1, 1);
  EXPECT_NEAR(clen, len, ROUND);
  expect_buffer_near({0.5, 0.25, 0});
  // Moved by the push, the ball touches both walls and is held by neither.
  const Vec b = buffer();
  EXPECT_EQ(lib.model_check_sphere_collision(corner, 0, 0, 0, 0.5 + b.x, 0.75 + b.y, b.z, 1), 1.0);
  EXPECT_TRUE(same_bits(lib.model_push_sphere(corner, 0, 0, 0, 0.5 + b.x, 0.75 + b.y, b.z, 1), 0.0));
}

// Casts: straight down onto the floor, through a thin wall, past everything, touching at
// the start; the sphere and an upright capsule whose lower end plays the sphere.
TEST_F(ShapeQueriesTest, CastsStopAtTheFirstContact) {
  const double floor = file_floor(-4, -4, 8, 8);  // triangles 0 to 127
  // Two walls 1e-3 apart across the x axis, at x = 2 and x = 2.001.
  const double walls = file_triangles({{2.001, -4, -4, 2.001, 4, -4, 2.001, 0, 4}, {2, -4, -4, 2, 4, -4, 2, 0, 4}});
  struct Case {
    const char* name;
    double model;
    Vec c;
    Vec d;
    double t;  // -1 for a miss
    Vec normal;
    double triangle;
  };
  const Case cases[] = {
      {"down onto the floor from 3", floor, {0.3, 0.6, 3}, {0, 0, -4}, 0.5, {0, 0, 1}, 72},
      {"fast through a thin wall stops at the first", walls, {0, 0, 0}, {100, 0, 0}, 0.01, {-1, 0, 0}, 1},
      {"up and away", floor, {0.3, 0.6, 3}, {0, 0, 4}, -1, {}, 0},
      {"short of the floor", floor, {0.3, 0.6, 3}, {0, 0, -1.5}, -1, {}, 0},
      {"resting on the floor: t = 0", floor, {0.3, 0.6, 1}, {1, 0, 0}, 0, {0, 0, 1}, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool cap : {false, true}) {
      SCOPED_TRACE(cap ? "capsule" : "sphere");
      mark_buffer();
      // The capsule stands on the sphere's centre and reaches 2 up (the floor cases) or
      // stands upright (the wall case): its first contact is the sphere's.
      const double t = cap ? lib.model_cast_capsule(c.model, 0, 0, 0, c.c.x, c.c.y, c.c.z, c.c.x, c.c.y, c.c.z + 2, 1,
                                                    c.d.x, c.d.y, c.d.z)
                           : lib.model_cast_sphere(c.model, 0, 0, 0, c.c.x, c.c.y, c.c.z, 1, c.d.x, c.d.y, c.d.z);
      if (c.t < 0) {
        EXPECT_TRUE(same_bits(t, -1.0));
        expect_buffer_marked();
        EXPECT_TRUE(same_bits(lib.get_contact_number(), 0.0));
        continue;
      }
      EXPECT_NEAR(t, c.t, ROUND);
      expect_buffer_near(c.normal);
      ASSERT_EQ(lib.get_contact_number(), 1.0);
      EXPECT_TRUE(same_bits(field(0, 6), t));
      EXPECT_TRUE(same_bits(field(0, 7), c.triangle));
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(field(0, 3 + k), lib.get_vector_buffer(k)));
      expect_contacts_well_formed();
    }
  }
}

// Slides: along a floor of many triangles with a diagonal move (no bump: z stays), into a
// wall (stops there and runs along it), into a corner (stops in it).
TEST_F(ShapeQueriesTest, SlidesRunAlongFloorsAndWalls) {
  const double floor = file_floor(-8, -8, 16, 16);
  const double wall = file_triangles({{3, -8, -8, 3, 8, -8, 3, 0, 8}});
  const double corner = file_triangles({{3, -8, -8, 3, 8, -8, 3, 0, 8}, {-8, 3, -8, 8, 3, -8, 0, 3, 8}});
  struct Case {
    const char* name;
    double model;
    Vec c;
    Vec d;
    Vec moved;
    double contacts;
  };
  const Case cases[] = {
      {"diagonal along the floor", floor, {0.3, 0.6, 1}, {2.5, 1.75, 0}, {2.5, 1.75, 0}, 0},
      {"long diagonal along the floor", floor, {-5.1, -4.3, 1}, {9.5, 7.25, 0}, {9.5, 7.25, 0}, 0},
      {"into the wall, then along it", wall, {0, 0, 0}, {4, 2, 0}, {2, 2, 0}, 1},
      {"parallel to the wall", wall, {2, 0, 0}, {0, 3, 0}, {0, 3, 0}, 0},
      {"into the corner", corner, {0, 0, 0}, {4, 4, 0}, {2, 2, 0}, 2},
      {"down into the floor: a push", floor, {0.3, 0.6, 0.75}, {0, 0, 0}, {0, 0, 0.25}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool cap : {false, true}) {
      SCOPED_TRACE(cap ? "capsule" : "sphere");
      // The capsule's lower end is the sphere's centre; upright, 1.5 long.
      const double n = cap ? lib.model_slide_capsule(c.model, 0, 0, 0, c.c.x, c.c.y, c.c.z, c.c.x, c.c.y,
                                                     c.c.z + 1.5, 1, c.d.x, c.d.y, c.d.z)
                           : lib.model_slide_sphere(c.model, 0, 0, 0, c.c.x, c.c.y, c.c.z, 1, c.d.x, c.d.y, c.d.z);
      expect_buffer_near(c.moved);
      expect_contacts_well_formed();
      if (c.d.x == 0 && c.d.y == 0 && c.d.z == 0) {
        EXPECT_GT(n, 0.0) << "a push lists the triangles met";
      } else {
        EXPECT_TRUE(same_bits(n, c.contacts));
      }
      EXPECT_TRUE(same_bits(lib.get_contact_number(), n));
    }
  }
  // On the floor the move is exactly level: no contact was met, nothing pushed.
  lib.model_slide_sphere(floor, 0, 0, 0, 0.3, 0.6, 1, 1, 2.5, 1.75, 0);
  EXPECT_TRUE(same_bits(lib.get_vector_buffer(2), 0.0));
  // The stop at the wall is at t = 0.5 of the move, with the wall's normal.
  lib.model_slide_sphere(wall, 0, 0, 0, 0, 0, 0, 1, 4, 2, 0);
  EXPECT_NEAR(field(0, 6), 0.5, ROUND);
  EXPECT_NEAR(field(0, 3), -1.0, ROUND);
  EXPECT_NEAR(field(0, 0), 3.0, ROUND);
}

// Nearest points on one triangle: its face, an edge, a vertex; maxd cuts off.
TEST_F(ShapeQueriesTest, NearestPointOnFaceEdgeAndVertex) {
  const double tri = file_triangles({{0, 0, 0, 4, 0, 0, 0, 4, 0}});
  struct Case {
    const char* name;
    Vec q;
    double maxd;
    double distance;  // -1 beyond maxd
    Vec point, normal;
  };
  const double INFD = INF;
  const Case cases[] = {
      {"over the face", {1, 1, 2}, INFD, 2, {1, 1, 0}, {0, 0, 1}},
      {"under the face", {1, 1, -2}, 10, 2, {1, 1, 0}, {0, 0, -1}},
      {"beside an edge", {2, -3, 0}, 3, 3, {2, 0, 0}, {0, -1, 0}},
      {"past the hypotenuse", {3, 3, 0}, 5, std::sqrt(2.0), {2, 2, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0}},
      {"off a vertex", {-3, -4, 0}, INFD, 5, {0, 0, 0}, {-0.6, -0.8, 0}},
      {"on the face, maxd 0", {1, 1, 0}, 0, 0, {1, 1, 0}, {0, 0, 1}},
      {"beyond maxd", {1, 1, 2}, 1.5, -1, {}, {}},
      {"maxd NaN", {1, 1, 2}, NaN, -1, {}, {}},
      {"maxd negative", {1, 1, 2}, -1, -1, {}, {}},
      {"q NaN", {NaN, 1, 2}, INFD, -1, {}, {}},
      {"q infinite", {1, INF, 2}, INFD, -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark_buffer();
    const double d = lib.model_nearest_point(tri, 0, 0, 0, c.q.x, c.q.y, c.q.z, c.maxd);
    if (c.distance < 0) {
      EXPECT_TRUE(same_bits(d, -1.0));
      expect_buffer_marked();
      EXPECT_TRUE(same_bits(lib.get_contact_number(), 0.0));
      continue;
    }
    EXPECT_NEAR(d, c.distance, ROUND);
    expect_buffer_near(c.point);
    ASSERT_EQ(lib.get_contact_number(), 1.0);
    EXPECT_NEAR(field(0, 3), c.normal.x, ROUND);
    EXPECT_NEAR(field(0, 4), c.normal.y, ROUND);
    EXPECT_NEAR(field(0, 5), c.normal.z, ROUND);
    EXPECT_TRUE(same_bits(field(0, 6), d));
    EXPECT_TRUE(same_bits(field(0, 7), 0.0));
    expect_contacts_well_formed();
  }
}

// Ties: two copies of one triangle (numbers 1 and 2, after a far one): nearest point and
// cast name the lower, the push lists both in order.
TEST_F(ShapeQueriesTest, TiesGoToTheLowestTriangleNumber) {
  const double m = file_triangles({{50, 50, 50, 51, 50, 50, 50, 51, 50},
                                   {-2, -2, 0, 2, -2, 0, 0, 2, 0},
                                   {2, -2, 0, 0, 2, 0, -2, -2, 0}});
  EXPECT_NEAR(lib.model_nearest_point(m, 0, 0, 0, 0, 0, 3, INF), 3.0, ROUND);
  EXPECT_TRUE(same_bits(field(0, 7), 1.0));
  EXPECT_NEAR(lib.model_cast_sphere(m, 0, 0, 0, 0, 0, 3, 1, 0, 0, -4), 0.5, ROUND);
  EXPECT_TRUE(same_bits(field(0, 7), 1.0));
  EXPECT_NEAR(lib.model_push_sphere(m, 0, 0, 0, 0, 0, 0.5, 1), 0.5, ROUND);
  ASSERT_EQ(lib.get_contact_number(), 2.0);
  EXPECT_TRUE(same_bits(field(0, 7), 1.0));
  EXPECT_TRUE(same_bits(field(1, 7), 2.0));
}

// Every query, refused or fed bad input: the documented answer, the buffer as it was, no
// contacts left, both rotation sets cleared; and a radius of zero is a point or segment.
TEST_F(ShapeQueriesTest, RefusedNumbersAndBadInputChangeNothingButTheSetsAndTheList) {
  const double floor = file_floor(-2, -2, 4, 4);
  struct Query {
    const char* name;
    double refused;  // the answer to a refused number or bad input
    bool takes_radius, takes_move;
    std::function<double(double n, double x, double r, double d)> call;  // x: a coordinate, d: a move's
  };
  const Query queries[] = {
      {"model_check_sphere_collision", 0.0, true, false,
       [&](double n, double x, double r, double) { return lib.model_check_sphere_collision(n, 0, 0, 0, x, 0, 0.5, r); }},
      {"model_check_capsule_collision", 0.0, true, false,
       [&](double n, double x, double r, double) {
         return lib.model_check_capsule_collision(n, 0, 0, 0, x, 0, 0.5, 0, x, 1, r);
       }},
      {"model_nearest_point", -1.0, false, false,
       [&](double n, double x, double, double) { return lib.model_nearest_point(n, 0, 0, 0, x, 0, 0.5, INF); }},
      {"model_push_sphere", -1.0, true, false,
       [&](double n, double x, double r, double) { return lib.model_push_sphere(n, 0, 0, 0, x, 0, 0.5, r); }},
      {"model_push_capsule", -1.0, true, false,
       [&](double n, double x, double r, double) { return lib.model_push_capsule(n, 0, 0, 0, x, 0, 0.5, 0, x, 1, r); }},
      {"model_cast_sphere", -1.0, true, true,
       [&](double n, double x, double r, double d) { return lib.model_cast_sphere(n, 0, 0, 0, x, 0, 0.5, r, 0, d, -1); }},
      {"model_cast_capsule", -1.0, true, true,
       [&](double n, double x, double r, double d) {
         return lib.model_cast_capsule(n, 0, 0, 0, x, 0, 0.5, 0, x, 1, r, 0, d, -1);
       }},
      {"model_slide_sphere", -1.0, true, true,
       [&](double n, double x, double r, double d) { return lib.model_slide_sphere(n, 0, 0, 0, x, 0, 0.5, r, 0, d, -1); }},
      {"model_slide_capsule", -1.0, true, true,
       [&](double n, double x, double r, double d) {
         return lib.model_slide_capsule(n, 0, 0, 0, x, 0, 0.5, 0, x, 1, r, 0, d, -1);
       }},
  };
  struct Bad {
    const char* name;
    double n, x, r, d;
    char what;  // what is bad: the model number, a coordinate, the radius or the move
  };
  std::vector<Bad> bad = {{"NaN coordinate", floor, NaN, 1, 0, 'x'}, {"infinite coordinate", floor, INF, 1, 0, 'x'},
                          {"NaN radius", floor, 0, NaN, 0, 'r'},     {"infinite radius", floor, 0, INF, 0, 'r'},
                          {"NaN move", floor, 0, 1, NaN, 'd'},       {"infinite move", floor, 0, 1, -INF, 'd'}};
  for (const collide3d_test::RefusedNumber& r : collide3d_test::refused_numbers(1.0)) {
    bad.push_back({r.name, r.n, 0, 1, 0, 'n'});
  }
  for (const Query& q : queries) {
    for (const Bad& b : bad) {
      if ((b.what == 'r' && !q.takes_radius) || (b.what == 'd' && !q.takes_move)) continue;
      SCOPED_TRACE(::testing::Message() << q.name << ", " << b.name);
      // Leave a contact in the list first, so that emptying it shows.
      ASSERT_GT(lib.model_push_sphere(floor, 0, 0, 0, 0.3, 0.6, 0.5, 1), 0.0);
      ASSERT_GT(lib.get_contact_number(), 0.0);
      mark_buffer();
      ASSERT_EQ(lib.set_rotations(10, 20, 30, 40, 50, 60), 1.0);
      EXPECT_TRUE(same_bits(q.call(b.n, b.x, b.r, b.d), q.refused));
      expect_buffer_marked();
      EXPECT_TRUE(same_bits(lib.get_contact_number(), 0.0));
      expect_sets_cleared();
    }
  }
  // A negative radius meets nothing: no touch, no push, no cast, the whole move.
  EXPECT_TRUE(same_bits(lib.model_check_sphere_collision(floor, 0, 0, 0, 0, 0, 0, -1), 0.0));
  EXPECT_TRUE(same_bits(lib.model_push_sphere(floor, 0, 0, 0, 0, 0, 0, -1), 0.0));
  expect_buffer_near({0, 0, 0}, 0);
  EXPECT_TRUE(same_bits(lib.model_cast_capsule(floor, 0, 0, 0, 0, 0, 1, 0, 0, 2, -1, 0, 0, -4), -1.0));
  EXPECT_TRUE(same_bits(lib.model_slide_sphere(floor, 0, 0, 0, 0.3, 0.6, 1, -1, 0, 0, -4), 0.0));
  expect_buffer_near({0, 0, -4}, 0);
  // r = 0: a point on the floor meets it, one above does not; a segment through it does.
  EXPECT_EQ(lib.model_check_sphere_collision(floor, 0, 0, 0, 0.3, 0.6, 0, 0), 1.0);
  EXPECT_EQ(lib.model_check_sphere_collision(floor, 0, 0, 0, 0.3, 0.6, 1e-9, 0), 0.0);
  EXPECT_EQ(lib.model_check_capsule_collision(floor, 0, 0, 0, 0.3, 0.6, -1, 0.3, 0.6, 1, 0), 1.0);
  EXPECT_NEAR(lib.model_cast_sphere(floor, 0, 0, 0, 0.3, 0.6, 2, 0, 0, 0, -4), 0.5, ROUND);
  EXPECT_TRUE(same_bits(lib.model_push_sphere(floor, 0, 0, 0, 0.3, 0.6, 0, 0), 0.0));
}

// The model is placed as the other model queries place it: set 0 (while the switch is
// on), then the position; and every way out clears both sets.
TEST_F(ShapeQueriesTest, ModelsArePlacedBySetZeroAndThePosition) {
  // One floor triangle around the origin; turned 90 degrees about x it stands in y = 0.
  const double tri = file_triangles({{-2, -2, 0, 2, -2, 0, 0, 2, 0}});
  // Moved to z = 5: a ball at z = 5.5 meets it, one at the origin does not.
  EXPECT_EQ(lib.model_check_sphere_collision(tri, 0, 0, 5, 0, 0, 5.5, 1), 1.0);
  EXPECT_EQ(lib.model_check_sphere_collision(tri, 0, 0, 5, 0, 0, 0, 1), 0.0);
  // Turned upright: a ball at (0, 0.5, 0) touches it, and is pushed along y.
  ASSERT_EQ(lib.set_rotations(90, 0, 0, 0, 0, 0), 1.0);
  EXPECT_EQ(lib.model_check_sphere_collision(tri, 0, 0, 0, 0, 0.5, 0, 1), 1.0);
  expect_sets_cleared();
  ASSERT_EQ(lib.set_rotations(90, 0, 0, 0, 0, 0), 1.0);
  EXPECT_NEAR(lib.model_push_sphere(tri, 0, 0, 0, 0, 0.5, 0, 1), 0.5, 1e-6);
  EXPECT_NEAR(lib.get_vector_buffer(1), 0.5, 1e-6);
  expect_sets_cleared();
  // The switch off: set 0 is ignored and the triangle lies flat.
  ASSERT_EQ(lib.set_rotations_enable(0), 0.0);
  ASSERT_EQ(lib.set_rotations(90, 0, 0, 0, 0, 0), 1.0);
  EXPECT_TRUE(same_bits(lib.model_push_sphere(tri, 0, 0, 0, 0, 0.5, 0, 1), 1.0));
  expect_buffer_near({0, 0, 1}, 0);
  expect_sets_cleared();
}

// The contact list: its fields, and positions truncated as model numbers are.
TEST_F(ShapeQueriesTest, ContactValuesOutsideTheListAreZero) {
  const double floor = file_floor(-2, -2, 4, 4);
  ASSERT_EQ(lib.get_contact_number(), 0.0);
  EXPECT_TRUE(same_bits(field(0, 0), 0.0));
  ASSERT_NEAR(lib.model_push_sphere(floor, 0, 0, 0, 0.3, 0.6, 0.75, 1), 0.25, ROUND);
  const double count = lib.get_contact_number();
  ASSERT_GT(count, 1.0);
  const double last = count - 1;
  struct Case {
    const char* name;
    double k, f, want;
  };
  const Case cases[] = {
      {"k -0.5 is contact 0", -0.5, 7, field(0, 7)},
      {"k 0.9 is contact 0", 0.9, 6, field(0, 6)},
      {"f 11.5 is field 11", last, 11.5, field(last, 11)},
      {"k = count", count, 0, 0.0},
      {"k NaN", NaN, 0, 0.0},
      {"k -1", -1, 0, 0.0},
      {"k 2^32", 4294967296.0, 0, 0.0},
      {"f 12", 0, 12, 0.0},
      {"f NaN", 0, NaN, 0.0},
      {"f -1", 0, -1, 0.0},
      {"f inf", 0, INF, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_bits(field(c.k, c.f), c.want));
  }
  // The checks leave the list as it is.
  EXPECT_EQ(lib.model_check_sphere_collision(floor, 0, 0, 0, 0.3, 0.6, 0.75, 1), 1.0);
  EXPECT_TRUE(same_bits(lib.get_contact_number(), count));
}

}  // namespace
}  // namespace boundary
