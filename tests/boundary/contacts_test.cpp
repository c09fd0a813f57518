// Where two models touch, and whether one lies inside another, as a host reaches them:
// models filed through the exports, the report and the inside test called by name, the
// list read back through get_contact_value and get_contact_list. Expected values are facts
// of the scenes (where two dyadic triangles cross, which cube holds which), or the model
// query's own answer on the pair of single triangles, which the report must agree with.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "support/grid_mesh.h"

namespace boundary {
namespace {

using Tri = std::vector<double>;
using Mesh = std::vector<Tri>;

constexpr double PI = 3.14159265358979323846;
constexpr int FIELDS = 12;

using ContactsFn = double(COLLIDE3D_STDCALL*)(double, double, double, double, double, double, double, double,
                                              double);
using InsideFn = double(COLLIDE3D_STDCALL*)(double, double, double, double, double, double, double, double);

// A closed cube of side 2 h centred on c, 12 triangles wound outward.
Mesh cube(double cx, double cy, double cz, double h) {
  Mesh m;
  auto quad = [&](const double* a, const double* b, const double* c, const double* d) {
    m.push_back({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
    m.push_back({a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]});
  };
  double v[8][3];
  for (int k = 0; k < 8; ++k) {
    v[k][0] = cx + ((k & 1) ? h : -h);
    v[k][1] = cy + ((k & 2) ? h : -h);
    v[k][2] = cz + ((k & 4) ? h : -h);
  }
  quad(v[0], v[2], v[3], v[1]);  // z low
  quad(v[4], v[5], v[7], v[6]);  // z high
  quad(v[0], v[1], v[5], v[4]);  // y low
  quad(v[2], v[6], v[7], v[3]);  // y high
  quad(v[0], v[4], v[6], v[2]);  // x low
  quad(v[1], v[3], v[7], v[5]);  // x high
  return m;
}

// A closed surface from a grid: each cell as two triangles; cells of zero area dropped.
template <class At>
Mesh grid_surface(int nu, int nv, At at) {
  Mesh m;
  collide3d_test::grid_quads(nu, nv, at, [&](int, int, const double* a, const double* b, const double* c,
                                             const double* d) {
    for (const Tri& t : {Tri{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]},
                         Tri{a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]}}) {
      const double e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
      const double e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
      const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      if (n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0) m.push_back(t);
    }
  });
  return m;
}

Mesh sphere(double r, int n = 12) {
  return grid_surface(2 * n, n, [&](int i, int j, double* out) {
    const double u = 2 * PI * (i % (2 * n)) / (2 * n), v = PI * j / n;
    out[0] = r * std::sin(v) * std::cos(u);
    out[1] = r * std::sin(v) * std::sin(u);
    out[2] = r * std::cos(v);
    if (j == 0 || j == n) out[0] = out[1] = 0.0;
  });
}

// A torus about the z axis: the tube's centre circle of radius R, the tube of radius r.
Mesh torus(double R, double r, int n = 24) {
  return grid_surface(n, n / 2, [&](int i, int j, double* out) {
    const double u = 2 * PI * (i % n) / n, v = 2 * PI * (j % (n / 2)) / (n / 2);
    out[0] = (R + r * std::cos(v)) * std::cos(u);
    out[1] = (R + r * std::cos(v)) * std::sin(u);
    out[2] = r * std::sin(v);
  });
}

class ContactsTest : public LibraryTest {
 protected:
  double file(const Mesh& m) { return define_model(lib, m); }

  double field(double k, int f) { return lib.get_contact_value(k, f); }

  // The list through get_contact_list, 12 doubles a contact.
  std::vector<double> copied_list() {
    const double n = lib.get_contact_number();
    std::vector<double> out(static_cast<size_t>(n) * FIELDS + 1, -7.0);
    EXPECT_EQ(lib.get_contact_list(out.data(), n), n);
    EXPECT_EQ(out.back(), -7.0) << "wrote past the capacity";
    out.pop_back();
    return out;
  }

  // The model query's answer on triangle i of mesh a against triangle j of mesh b, each filed
  // alone, placed and turned alike: the pairs the report must list.
  std::vector<std::pair<int, int>> touching_pairs(const Mesh& a, const double* pa, const Mesh& b, const double* pb,
                                                  const double* angles) {
    std::vector<double> na, nb;
    for (const Tri& t : a) na.push_back(file({t}));
    for (const Tri& t : b) nb.push_back(file({t}));
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < na.size(); ++i) {
      for (size_t j = 0; j < nb.size(); ++j) {
        lib.set_rotations(angles[0], angles[1], angles[2], angles[3], angles[4], angles[5]);
        if (lib.model_check_collision(na[i], pa[0], pa[1], pa[2], nb[j], pb[0], pb[1], pb[2]) == 1.0) {
          out.emplace_back(static_cast<int>(i), static_cast<int>(j));
        }
      }
    }
    return out;
  }

  // Both rotation sets are zero.
  void expect_sets_cleared() {
    double v[3] = {1.5, -2.25, 3};
    for (double set : {0.0, 1.0}) {
      v[0] = 1.5, v[1] = -2.25, v[2] = 3;
      EXPECT_EQ(lib.apply_rotation2(v, set), 1.0);
      EXPECT_TRUE(same_bits(v[0], 1.5) && same_bits(v[1], -2.25) && same_bits(v[2], 3.0)) << "set " << set;
    }
  }

  void mark_buffer() {
    ASSERT_EQ(lib.set_rotations(0, 0, 0, 0, 0, 0), 1.0);
    ASSERT_EQ(lib.rotate_my_point(7, -8, 9, 0), 1.0);
  }
};

// Two dyadic triangles that cross: the first in z = 0, the second upright in y = 1. They
// meet along x from 1 to 1.5 at y = 1, z = 0; the second's normal is -y.
TEST_F(ContactsTest, CrossingTrianglesGiveTheirSegmentUnderEveryName) {
  const double a = file({{0, 0, 0, 4, 0, 0, 0, 4, 0}});
  const double b = file({{1, 1, -1, 2, 1, -1, 1, 1, 1}});
  for (const auto& name : named<ContactsFn>("model_collision_contacts", "model_collision_contacts@72")) {
    SCOPED_TRACE(name.first);
    mark_buffer();
    ASSERT_EQ(lib.set_rotations(10, 20, 30, 40, 50, 60), 1.0);
    ASSERT_EQ(lib.set_rotations_enable(0.0), 0.0);  // the angles play no part
    EXPECT_EQ(name.second(a, 0, 0, 0, b, 0, 0, 0, 0), 1.0);
    expect_sets_cleared();
    ASSERT_EQ(lib.get_contact_number(), 1.0);
    const double lo_x = std::min(field(0, 0), field(0, 9)), hi_x = std::max(field(0, 0), field(0, 9));
    EXPECT_EQ(lo_x, 1.0);
    EXPECT_EQ(hi_x, 1.5);
    for (int f : {1, 10}) EXPECT_EQ(field(0, f), 1.0);
    for (int f : {2, 11}) EXPECT_EQ(field(0, f), 0.0);
    EXPECT_EQ(field(0, 3), 0.0);
    EXPECT_EQ(field(0, 4), -1.0);
    EXPECT_EQ(field(0, 5), 0.0);
    EXPECT_EQ(field(0, 6), 0.5);
    EXPECT_EQ(field(0, 7), 0.0);
    EXPECT_EQ(field(0, 8), 0.0);
    // The buffer holds the mean of the ends.
    EXPECT_EQ(lib.get_vector_buffer(0), 1.25);
    EXPECT_EQ(lib.get_vector_buffer(1), 1.0);
    EXPECT_EQ(lib.get_vector_buffer(2), 0.0);
    ASSERT_EQ(lib.set_rotations_enable(1.0), 1.0);
  }
}

// Two overlapping triangles in one plane: one point of their overlap, as both ends.
TEST_F(ContactsTest, CoplanarOverlapGivesAPointOfTheOverlap) {
  const double a = file({{0, 0, 0, 4, 0, 0, 0, 4, 0}});
  const double b = file({{1, 1, 0, 5, 1, 0, 1, 5, 0}});
  ASSERT_EQ(lib.model_collision_contacts(a, 0, 0, 0, b, 0, 0, 0, 0), 1.0);
  const double x = field(0, 0), y = field(0, 1);
  EXPECT_GE(x, 1.0);
  EXPECT_GE(y, 1.0);
  EXPECT_LE(x + y, 4.0);
  EXPECT_EQ(field(0, 2), 0.0);
  for (int f = 0; f < 3; ++f) EXPECT_TRUE(same_bits(field(0, f), field(0, 9 + f)));
  EXPECT_EQ(field(0, 5), 1.0);
  EXPECT_EQ(field(0, 6), 0.0);
}

// Models that do not touch, and refused numbers: 0.0, an empty list, the buffer kept,
// both sets cleared.
TEST_F(ContactsTest, NothingTouchingOrRefusedGivesZeroAndAnEmptyList) {
  const double a = file(cube(0, 0, 0, 1));
  const double b = file(cube(0, 0, 0, 1));
  struct Case {
    const char* name;
    double a, b, bx;
  };
  std::vector<Case> cases = {{"spheres apart", a, b, 10}, {"spheres overlap, no pair touches", a, b, 3}};
  for (const collide3d_test::RefusedNumber& r : collide3d_test::refused_numbers(2.0)) {
    cases.push_back({r.name, r.n, b, 0});
    cases.push_back({r.name, a, r.n, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A list to empty first.
    ASSERT_GT(lib.model_collision_contacts(a, 0, 0, 0, b, 0.5, 0, 0, 0), 0.0);
    ASSERT_GT(lib.get_contact_number(), 0.0);
    mark_buffer();
    ASSERT_EQ(lib.set_rotations(0, 0, 45, 0, 0, 45), 1.0);
    EXPECT_TRUE(same_bits(lib.model_collision_contacts(c.a, 0, 0, 0, c.b, c.bx, 0.25, 0, 0), 0.0));
    EXPECT_EQ(lib.get_contact_number(), 0.0);
    EXPECT_EQ(lib.get_vector_buffer(0), 7.0);
    EXPECT_EQ(lib.get_vector_buffer(1), -8.0);
    EXPECT_EQ(lib.get_vector_buffer(2), 9.0);
    expect_sets_cleared();
  }
}

struct Scene {
  const char* name;
  std::function<Mesh()> a, b;
  double pa[3], pb[3];
  double angles[6];
};

// The report lists exactly the pairs the model query counts, each once, in order of the
// first triangle then the second; the ends lie on both triangles; the count and the copy
// agree with the list.
TEST_F(ContactsTest, ListsExactlyThePairsTheModelQueryCounts) {
  const Scene scenes[] = {
      {"cubes sunk into one another, turned", [] { return cube(0, 0, 0, 1); }, [] { return cube(0, 0, 0, 1); },
       {0, 0, 0}, {0.75, 0.5, 0.25}, {0, 0, 30, 20, 10, 0}},
      {"cube resting on a cube, faces in one plane", [] { return cube(0, 0, 0, 1); }, [] { return cube(0, 0, 0, 1); },
       {0, 0, 0}, {0.5, 0.5, 2}, {0, 0, 0, 0, 0, 0}},
      {"spheres overlapping deeply", [] { return sphere(1, 8); }, [] { return sphere(0.75, 6); }, {0, 0, 0},
       {0.5, 0.25, 0}, {0, 0, 0, 15, 25, 35}},
      {"torus through a cube", [] { return torus(1, 0.25, 16); }, [] { return cube(0, 0, 0, 0.5); }, {0, 0, 0},
       {1, 0, 0}, {5, 10, 0, 0, 0, 0}},
  };
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    reload();
    const Mesh ma = s.a(), mb = s.b();
    const auto expected = touching_pairs(ma, s.pa, mb, s.pb, s.angles);
    ASSERT_FALSE(expected.empty());
    const double a = file(ma), b = file(mb);
    ASSERT_EQ(lib.set_rotations(s.angles[0], s.angles[1], s.angles[2], s.angles[3], s.angles[4], s.angles[5]), 1.0);
    const double n = lib.model_collision_contacts(a, s.pa[0], s.pa[1], s.pa[2], b, s.pb[0], s.pb[1], s.pb[2], 0);
    expect_sets_cleared();
    ASSERT_EQ(n, static_cast<double>(expected.size()));
    ASSERT_EQ(lib.get_contact_number(), n);
    const std::vector<double> copy = copied_list();
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "contact " << i);
      const double k = static_cast<double>(i);
      EXPECT_EQ(field(k, 7), expected[i].first);
      EXPECT_EQ(field(k, 8), expected[i].second);
      for (int f = 0; f < FIELDS; ++f) EXPECT_TRUE(same_bits(copy[i * FIELDS + f], field(k, f))) << "field " << f;
      const double nx = field(k, 3), ny = field(k, 4), nz = field(k, 5);
      EXPECT_NEAR(nx * nx + ny * ny + nz * nz, 1.0, 1e-12);
      const double d[3] = {field(k, 9) - field(k, 0), field(k, 10) - field(k, 1), field(k, 11) - field(k, 2)};
      EXPECT_NEAR(field(k, 6), std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-12);
      for (int f = 0; f < 3; ++f) sum[f] += field(k, f) + field(k, 9 + f);
    }
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(lib.get_vector_buffer(f), sum[f] / (2.0 * n), 1e-12);
  }
}

// Each end of every segment lies on both triangles of its pair: its distance to each,
// asked of the library's nearest-point query on the triangle filed alone, is rounding.
TEST_F(ContactsTest, SegmentEndsLieOnBothTriangles) {
  const Mesh ma = sphere(1, 8), mb = cube(0, 0, 0, 0.6);
  const double a = file(ma), b = file(mb);
  ASSERT_EQ(lib.set_rotations(0, 0, 0, 10, 20, 30), 1.0);
  const double n = lib.model_collision_contacts(a, 0, 0, 0, b, 0.3, 0.1, 0, 0);
  ASSERT_GT(n, 0.0);
  const std::vector<double> list = copied_list();
  // The placed triangles: the cube turned as set 1 turns it.
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
    const double* c = &list[k * FIELDS];
    Tri ta = ma[static_cast<size_t>(c[7])];
    Tri tb = mb[static_cast<size_t>(c[8])];
    for (int v = 0; v < 9; v += 3) {
      ASSERT_EQ(lib.set_rotations(0, 0, 0, 10, 20, 30), 1.0);
      ASSERT_EQ(lib.apply_rotation2(&tb[v], 1), 1.0);
      tb[v] += 0.3;
      tb[v + 1] += 0.1;
    }
    const double na = file({ta}), nb = file({tb});
    for (int end : {0, 9}) {
      for (double m : {na, nb}) {
        ASSERT_EQ(lib.set_rotations(0, 0, 0, 0, 0, 0), 1.0);
        const double d = lib.model_nearest_point(m, 0, 0, 0, c[end], c[end + 1], c[end + 2], 1.0);
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, 1e-12) << "contact " << k << ", end " << end << ", model " << m;
      }
    }
  }
}

// A limit keeps that many contacts, each one of the full list, still in order; no limit
// (below 1, or NaN) keeps them all.
TEST_F(ContactsTest, ALimitKeepsThatManyPairsOfTheFullList) {
  const double a = file(sphere(1, 8)), b = file(sphere(1, 8));
  const double all = lib.model_collision_contacts(a, 0, 0, 0, b, 0.5, 0, 0, 0);
  ASSERT_GT(all, 10.0);
  const std::vector<double> full = copied_list();
  auto in_full = [&](const double* c) {
    for (size_t k = 0; k < full.size(); k += FIELDS) {
      bool same = true;
      for (int f = 0; f < FIELDS; ++f) same = same && same_bits(full[k + f], c[f]);
      if (same) return true;
    }
    return false;
  };
  for (double max : {1.0, 1.9, 3.0, all - 1, all, all + 5, 1e300, HUGE_VAL}) {
    SCOPED_TRACE(max);
    const double want = std::min(std::floor(max), all);
    EXPECT_EQ(lib.model_collision_contacts(a, 0, 0, 0, b, 0.5, 0, 0, max), want);
    const std::vector<double> part = copied_list();
    ASSERT_EQ(part.size(), static_cast<size_t>(want) * FIELDS);
    for (size_t k = 0; k < part.size(); k += FIELDS) {
      EXPECT_TRUE(in_full(&part[k])) << "contact " << k / FIELDS;
      if (k > 0) {
        const bool ordered = part[k - FIELDS + 7] < part[k + 7] ||
                             (part[k - FIELDS + 7] == part[k + 7] && part[k - FIELDS + 8] < part[k + 8]);
        EXPECT_TRUE(ordered) << "contact " << k / FIELDS;
      }
    }
  }
  for (double max : {0.0, 0.5, -1.0, -HUGE_VAL, NaN}) {
    SCOPED_TRACE(max);
    EXPECT_EQ(lib.model_collision_contacts(a, 0, 0, 0, b, 0.5, 0, 0, max), all);
    EXPECT_EQ(copied_list(), full);
  }
}

// The copy: as many contacts as the capacity allows, never more than the list holds;
// refused capacities and a null address copy nothing.
TEST_F(ContactsTest, CopyTakesAWholeCapacityAndWritesNoFurther) {
  const double a = file(cube(0, 0, 0, 1)), b = file(cube(0, 0, 0, 1));
  const double n = lib.model_collision_contacts(a, 0, 0, 0, b, 0.5, 0.25, 0, 0);
  ASSERT_GT(n, 2.0);
  std::vector<double> out(static_cast<size_t>(n + 2) * FIELDS, -7.0);
  EXPECT_EQ(lib.get_contact_list(out.data(), 2), 2.0);
  for (size_t k = 0; k < out.size(); ++k) {
    if (k < 2 * FIELDS) {
      EXPECT_TRUE(same_bits(out[k], field(static_cast<double>(k / FIELDS), static_cast<int>(k % FIELDS))));
    } else {
      EXPECT_EQ(out[k], -7.0) << "value " << k;
    }
  }
  EXPECT_EQ(lib.get_contact_list(out.data(), n + 2), n);
  EXPECT_EQ(out[static_cast<size_t>(n) * FIELDS], -7.0);
  for (double bad : {-1.0, 1.5, NaN, HUGE_VAL, 0.0}) {
    std::fill(out.begin(), out.end(), -7.0);
    EXPECT_EQ(lib.get_contact_list(out.data(), bad), 0.0) << bad;
    EXPECT_EQ(out[0], -7.0);
  }
  EXPECT_EQ(lib.get_contact_list(nullptr, 3), 0.0);
}

struct InsideCase {
  const char* name;
  std::function<Mesh()> outer, inner;
  double pb[3];
  double angles[6];
  double expected;
};

// Nested closed models, turned and placed: inside, poking through (the surfaces touch),
// beside, and in a torus's hole (outside the solid though within its bounding sphere).
TEST_F(ContactsTest, InsideHoldsForNestedClosedModelsOnly) {
  const InsideCase cases[] = {
      {"small cube in a big cube", [] { return cube(0, 0, 0, 2); }, [] { return cube(0, 0, 0, 1); },
       {0.125, 0, 0.0625}, {10, 20, 30, 40, 50, 60}, 1.0},
      {"small cube poking through", [] { return cube(0, 0, 0, 2); }, [] { return cube(0, 0, 0, 1); }, {1.5, 0, 0},
       {0, 0, 0, 0, 0, 0}, 0.0},
      {"small cube beside", [] { return cube(0, 0, 0, 2); }, [] { return cube(0, 0, 0, 1); }, {3.5, 0, 0},
       {0, 0, 0, 0, 0, 0}, 0.0},
      {"big cube around a small one, asked the other way", [] { return cube(0, 0, 0, 1); },
       [] { return cube(0, 0, 0, 2); }, {0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0.0},
      {"ball in a ball", [] { return sphere(2); }, [] { return sphere(1, 6); }, {0.5, -0.25, 0.125},
       {0, 0, 0, 30, 60, 90}, 1.0},
      {"ball in a torus's tube", [] { return torus(2, 0.5); }, [] { return sphere(0.25, 6); }, {0, 2, 0},
       {0, 0, 0, 0, 0, 0}, 1.0},
      {"ball in a torus's hole", [] { return torus(2, 0.5); }, [] { return sphere(0.5, 6); }, {0, 0, 0},
       {0, 0, 0, 0, 0, 0}, 0.0},
      {"ball above the torus", [] { return torus(2, 0.5); }, [] { return sphere(0.25, 6); }, {2, 0, 1},
       {0, 0, 0, 0, 0, 0}, 0.0},
      {"ball in a tube turned upright", [] { return torus(2, 0.5); }, [] { return sphere(0.25, 6); }, {0, 0, 2},
       {90, 0, 0, 0, 0, 0}, 1.0},
  };
  for (const auto& name : named<InsideFn>("model_check_inside", "model_check_inside@64")) {
    for (const InsideCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << name.first << ": " << c.name);
      reload();
      const double a = file(c.outer()), b = file(c.inner());
      ASSERT_EQ(lib.set_rotations(c.angles[0], c.angles[1], c.angles[2], c.angles[3], c.angles[4], c.angles[5]), 1.0);
      auto& fn = name.second;
      EXPECT_TRUE(same_bits(fn(a, 0, 0, 0, b, c.pb[0], c.pb[1], c.pb[2]), c.expected));
      expect_sets_cleared();
    }
  }
}

// An open model holds a point when it covers more than half of the directions around
// it: a square tube (a cube without its faces at z = -1 and z = +1) covers two thirds of
// them from its centre, and less than half from a point just inside one of its ends.
TEST_F(ContactsTest, AnOpenModelHoldsWhatItMostlySurrounds) {
  Mesh tube = cube(0, 0, 0, 1);
  tube.erase(tube.begin(), tube.begin() + 4);
  const double a = file(tube), b = file(cube(0, 0, 0, 0.125));
  // The first vertex of the small cube, (-0.125, -0.125, -0.125) from its centre, decides.
  EXPECT_EQ(lib.model_check_inside(a, 0, 0, 0, b, 0, 0, 0.125), 1.0);
  EXPECT_EQ(lib.model_check_inside(a, 0, 0, 0, b, 0, 0, 1.0625), 0.0);
}

// Refused numbers and empty models answer 0.0 and clear both sets.
TEST_F(ContactsTest, InsideRefusesWhatNamesNoModel) {
  const double a = file(cube(0, 0, 0, 2));
  const double empty = file({});
  const double b = file(cube(0, 0, 0, 1));
  ASSERT_EQ(lib.model_check_inside(a, 0, 0, 0, b, 0, 0, 0), 1.0);
  std::vector<std::pair<double, double>> pairs = {{a, empty}, {empty, b}};
  for (const collide3d_test::RefusedNumber& r : collide3d_test::refused_numbers(3.0)) {
    pairs.emplace_back(r.n, b);
    pairs.emplace_back(a, r.n);
  }
  for (const auto& p : pairs) {
    SCOPED_TRACE(::testing::Message() << p.first << ", " << p.second);
    ASSERT_EQ(lib.set_rotations(1, 2, 3, 4, 5, 6), 1.0);
    EXPECT_EQ(lib.model_check_inside(p.first, 0, 0, 0, p.second, 0, 0, 0), 0.0);
    expect_sets_cleared();
  }
}

}  // namespace
}  // namespace boundary
