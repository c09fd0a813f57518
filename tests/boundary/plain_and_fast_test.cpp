// The library against its twin built with the plain all-pairs loops, both loaded by name
// and called as a host calls them: every query must answer alike, bit for bit. The cases
// sit at the edges of the accelerated queries' culls: the model query's node bounds
// (support/cull_cases.h) and rays at small triangles with short directions; the contact
// reports also on a scanned-style mesh overlapping itself deeply (thousands of pairs,
// coplanar faces among them) and grazing.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../../tools/mesh_file.h"
#include "boundary/library_fixture.h"
#include "support/cull_cases.h"
#include "support/grid_mesh.h"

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

// Both libraries' contact reports of the same query: result, buffer and every field of
// every contact (copied with get_contact_list) the same bits, and the inside test alike.
struct Report {
  double result, buffer[3], inside;
  std::vector<double> fields;
};

Report report_of(const Exports& e, double a, const double* pa, double b, const double* pb, double sw,
                 const double* angles) {
  Report r;
  e.rotate_my_point(7.0, -8.5, 9.25, 0);
  e.set_rotations_enable(sw);
  e.set_rotations(angles[0], angles[1], angles[2], angles[3], angles[4], angles[5]);
  r.result = e.model_collision_contacts(a, pa[0], pa[1], pa[2], b, pb[0], pb[1], pb[2], 0);
  for (int c = 0; c < 3; ++c) r.buffer[c] = e.get_vector_buffer(c);
  const double n = e.get_contact_number();
  r.fields.assign(static_cast<size_t>(n) * 12, 0.0);
  if (n > 0) {
    EXPECT_EQ(e.get_contact_list(r.fields.data(), n), n);
  }
  e.set_rotations(angles[0], angles[1], angles[2], angles[3], angles[4], angles[5]);
  r.inside = e.model_check_inside(a, pa[0], pa[1], pa[2], b, pb[0], pb[1], pb[2]);
  return r;
}

void expect_same_reports(const Report& fast, const Report& slow) {
  EXPECT_TRUE(same_bits(fast.result, slow.result)) << "accelerated " << fast.result << ", plain " << slow.result;
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(same_bits(fast.buffer[c], slow.buffer[c])) << "buffer component " << c;
  EXPECT_TRUE(same_bits(fast.inside, slow.inside)) << "inside: accelerated " << fast.inside << ", plain " << slow.inside;
  ASSERT_EQ(fast.fields.size(), slow.fields.size());
  for (size_t i = 0; i < fast.fields.size(); ++i) {
    if (!same_bits(fast.fields[i], slow.fields[i])) {
      ADD_FAILURE() << "contact " << i / 12 << " field " << i % 12 << ": accelerated " << fast.fields[i] << ", plain "
                    << slow.fields[i];
      break;
    }
  }
}

TEST_F(PlainAndFast, ModelQueriesAndContactReportsAtTheCullsEdges) {
  long hits = 0, misses = 0, contacts = 0;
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
        const Report fast = report_of(lib, n[order], p1, n[1 - order], p2, pose.sw, pose.set);
        const Report slow = report_of(plain, n[order], p1, n[1 - order], p2, pose.sw, pose.set);
        expect_same_reports(fast, slow);
        // A list exactly when the model query answers 1.
        EXPECT_EQ(slow.result > 0.0, answer[1] == 1.0);
        contacts += static_cast<long>(slow.fields.size() / 12);
      }
    }
  }
  EXPECT_GT(hits, 0);
  EXPECT_GT(misses, 0);
  EXPECT_GT(contacts, 0);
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

// A small deterministic generator, so that both libraries see the same queries.
struct Lcg {
  uint64_t s;
  double unit() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) * 0x1p-53;
  }
  double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// A sphere of rings and segments around the origin, radius 1, and a wavy floor of 16 x 16
// squares of side 0.25 with a sliver and a zero-area triangle among them.
Values ball() {
  Values v;
  const int rings = 10, segments = 16;
  auto at = [&](int i, int j, double* out) {
    const double th = 3.141592653589793 * i / rings, ph = 2 * 3.141592653589793 * j / segments;
    out[0] = std::sin(th) * std::cos(ph);
    out[1] = std::sin(th) * std::sin(ph);
    out[2] = std::cos(th);
  };
  collide3d_test::grid_quads(rings, segments, at, [&](int, int, const double* a, const double* b, const double* c,
                                                        const double* d) {
    v = concat({v, tri(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]),
                tri(a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2])});
  });
  return v;
}

Values floor_grid() {
  Values v;
  auto h = [](double x, double y) { return 0.05 * std::sin(3 * x) * std::cos(2 * y); };
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      const double x = -2 + 0.25 * i, y = -2 + 0.25 * j, X = x + 0.25, Y = y + 0.25;
      v = concat({v, tri(x, y, h(x, y), X, y, h(X, y), X, Y, h(X, Y)),
                  tri(x, y, h(x, y), X, Y, h(X, Y), x, Y, h(x, Y))});
    }
  }
  return concat({v, tri(-1, 0.5, 0.3, 1, 0.5, 0.3, 0, 0.5 + 1e-12, 0.3), tri(0, -1, 0.2, 0.5, -1, 0.2, 1, -1, 0.2)});
}

// What a shape query leaves: its result, the result buffer and every field of every contact.
struct ShapeAnswer {
  double result, buffer[3];
  std::vector<double> fields;
};

// Asks `query` of library e, a known buffer stored first, and reads what it leaves.
template <class Query>
ShapeAnswer shape_answer(const Exports& e, Query query) {
  ShapeAnswer a;
  e.rotate_my_point(7.0, -8.5, 9.25, 0);
  a.result = query(e);
  for (int c = 0; c < 3; ++c) a.buffer[c] = e.get_vector_buffer(c);
  for (double k = 0; k < e.get_contact_number(); ++k) {
    for (int f = 0; f < 12; ++f) a.fields.push_back(e.get_contact_value(k, f));
  }
  return a;
}

void expect_same_answers(const ShapeAnswer& fast, const ShapeAnswer& slow) {
  EXPECT_TRUE(same_bits(fast.result, slow.result)) << "accelerated " << fast.result << ", plain " << slow.result;
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(same_bits(fast.buffer[c], slow.buffer[c])) << "buffer component " << c;
  ASSERT_EQ(fast.fields.size(), slow.fields.size());
  for (size_t i = 0; i < fast.fields.size(); ++i) {
    EXPECT_TRUE(same_bits(fast.fields[i], slow.fields[i])) << "contact " << i / 12 << " field " << i % 12;
  }
}

// The shape queries through the tree finder and through the plain loops: the same
// results, buffers and contacts, bit for bit, for spheres and capsules placed around and
// inside models, at rest, touching and moving, under turns and with the switch off.
TEST_F(PlainAndFast, ShapeQueriesAgreeBitForBit) {
  const Values models[2] = {ball(), floor_grid()};
  const std::vector<double> n = define_both({&models[0], &models[1]});
  Lcg rng{20261217};
  long met = 0, contacts = 0;
  for (int q = 0; q < 1500; ++q) {
    const int m = q % 2;
    const double p[3] = {rng.between(-1, 1), rng.between(-1, 1), rng.between(-1, 1)};
    const double r = q % 13 == 0 ? 0.0 : std::pow(10.0, rng.between(-3, 0));
    double a[3], b[3], d[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = p[k] + rng.between(-1.3, 1.3);
      b[k] = q % 3 == 0 ? a[k] : a[k] + rng.between(-0.5, 0.5);
      d[k] = q % 7 == 0 ? 0.0 : rng.between(-1.5, 1.5);
    }
    const double sw = q % 11 == 0 ? 0.0 : 1.0;
    const double angles[3] = {rng.between(-180, 180), rng.between(-180, 180), rng.between(-180, 180)};
    const int kind = q % 9;
    SCOPED_TRACE("query " + std::to_string(q) + ", kind " + std::to_string(kind));
    auto query = [&](const Exports& e) {
      e.set_rotations_enable(sw);
      e.set_rotations(angles[0], angles[1], angles[2], 0, 0, 0);
      const double N = n[m];
      switch (kind) {
        case 0: return e.model_check_sphere_collision(N, p[0], p[1], p[2], a[0], a[1], a[2], r);
        case 1: return e.model_check_capsule_collision(N, p[0], p[1], p[2], a[0], a[1], a[2], b[0], b[1], b[2], r);
        case 2: return e.model_nearest_point(N, p[0], p[1], p[2], a[0], a[1], a[2], q % 4 == 0 ? INF : 4 * r);
        case 3: return e.model_push_sphere(N, p[0], p[1], p[2], a[0], a[1], a[2], r);
        case 4: return e.model_push_capsule(N, p[0], p[1], p[2], a[0], a[1], a[2], b[0], b[1], b[2], r);
        case 5: return e.model_cast_sphere(N, p[0], p[1], p[2], a[0], a[1], a[2], r, d[0], d[1], d[2]);
        case 6:
          return e.model_cast_capsule(N, p[0], p[1], p[2], a[0], a[1], a[2], b[0], b[1], b[2], r, d[0], d[1], d[2]);
        case 7: return e.model_slide_sphere(N, p[0], p[1], p[2], a[0], a[1], a[2], r, d[0], d[1], d[2]);
        default:
          return e.model_slide_capsule(N, p[0], p[1], p[2], a[0], a[1], a[2], b[0], b[1], b[2], r, d[0], d[1], d[2]);
      }
    };
    const ShapeAnswer fast = shape_answer(lib, query), slow = shape_answer(plain, query);
    expect_same_answers(fast, slow);
    if (slow.result > 0.0) ++met;
    contacts += static_cast<long>(slow.fields.size() / 12);
  }
  // Both answers must be common for the comparison to mean anything.
  EXPECT_GT(met, 300);
  EXPECT_GT(contacts, 300);
}

// The nearest point query walks the tree nearer boxes first, passing over what lies beyond
// the least distance found so far. Whatever order it meets the triangles in, the point,
// distance and contact must be those of the plain loop: from the ball's centre (every triangle as near,
// so the tie goes to the lowest number), from just off the surfaces, and from far away in
// every direction (the bound then reaches across much of the model), with and without a
// limit, turned and moved.
TEST_F(PlainAndFast, NearestPointAgreesBitForBitFromNearAndFar) {
  const Values models[2] = {ball(), floor_grid()};
  const std::vector<double> n = define_both({&models[0], &models[1]});
  Lcg rng{777};
  long found = 0;
  for (int q = 0; q < 600; ++q) {
    const int m = q % 2;
    const double p[3] = {rng.between(-1, 1), rng.between(-1, 1), rng.between(-1, 1)};
    double u[3] = {rng.between(-1, 1), rng.between(-1, 1), rng.between(-1, 1)};
    const double scale = (q / 2) % 3 == 0 ? 0.0 : std::pow(10.0, rng.between(-6, 3));
    double at[3];
    for (int k = 0; k < 3; ++k) at[k] = p[k] + scale * u[k];
    const double limit = q % 5 == 0 ? std::pow(10.0, rng.between(-2, 3)) : INF;
    const double angles[3] = {rng.between(-180, 180), rng.between(-180, 180), rng.between(-180, 180)};
    SCOPED_TRACE("query " + std::to_string(q) + ", distance scale " + num(scale));
    auto query = [&](const Exports& e) {
      e.set_rotations(angles[0], angles[1], angles[2], 0, 0, 0);
      return e.model_nearest_point(n[m], p[0], p[1], p[2], at[0], at[1], at[2], limit);
    };
    const ShapeAnswer fast = shape_answer(lib, query), slow = shape_answer(plain, query);
    expect_same_answers(fast, slow);
    found += slow.result >= 0.0;
  }
  EXPECT_GT(found, 450);
}

// A push lists the triangles near the shape once and keeps the list while its moves stay
// within a small margin. Between a floor and a ceiling closer than the shape is wide, the
// push out of the floor carries it into the ceiling, whose triangles (finer than the shape)
// were out of reach where it started: the moves must see them as the plain loop does.
TEST_F(PlainAndFast, PushesBetweenFloorAndCeilingAgreeBitForBit) {
  Values room;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const double x = -4 + i, y = -4 + j;
      room = concat({room, tri(x, y, 0, x + 1, y, 0, x + 1, y + 1, 0), tri(x, y, 0, x + 1, y + 1, 0, x, y + 1, 0)});
    }
  }
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) {
      const double x = -4 + 0.2 * i, y = -4 + 0.2 * j, X = x + 0.2, Y = y + 0.2;
      room = concat({room, tri(x, y, 1.9, X, Y, 1.9, X, y, 1.9), tri(x, y, 1.9, x, Y, 1.9, X, Y, 1.9)});
    }
  }
  const std::vector<double> n = define_both({&room});
  Lcg rng{1902};
  long ceiling_met = 0;
  for (int q = 0; q < 300; ++q) {
    const double x = rng.between(-2, 2), y = rng.between(-2, 2), z = rng.between(0.2, 1.7);
    const double r = rng.between(0.8, 1.2), half = q % 2 ? 0.5 : 0.0;
    SCOPED_TRACE("query " + std::to_string(q));
    auto query = [&](const Exports& e) {
      return q % 4 < 2 ? e.model_push_capsule(n[0], 0, 0, 0, x - half, y, z, x + half, y, z, r)
                       : e.model_slide_capsule(n[0], 0, 0, 0, x - half, y, z, x + half, y, z, r, 0, 0, 0);
    };
    expect_same_answers(shape_answer(lib, query), shape_answer(plain, query));
    // Sunk into the floor, clear of the ceiling, and wider than the gap: pushed out of the
    // floor into the ceiling, the case the kept list must not miss.
    ceiling_met += z < r && z + r < 1.9 && 2 * r > 1.9;
  }
  EXPECT_GT(ceiling_met, 30);
}

// The teapot of examples/ against a copy of itself: in the same place (every face lies on
// its copy), moved a little and turned a little (deep overlaps), and coming in until it
// grazes; the reports of both libraries alike, with thousands of contacts among them.
TEST_F(PlainAndFast, ContactReportsOnAMeshOverlappingItself) {
  const Values teapot = mesh_file::read_mesh(std::string(COLLIDE3D_EXAMPLES_DIR) + "/teapot.off");
  ASSERT_GT(teapot.size(), 9u * 900);
  const std::vector<double> n = define_both({&teapot});
  struct Scene {
    const char* name;
    double pb[3];
    double angles[6];
  } scenes[] = {
      {"in the same place", {0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {"in the same place, both turned alike", {0, 0, 0}, {30, 45, 60, 30, 45, 60}},
      {"moved a little", {0.125, -0.0625, 0.25}, {0, 0, 0, 0, 0, 0}},
      {"moved and turned a little", {0.5, 0.25, -0.25}, {0, 0, 0, 1, -2, 3}},
      {"half across", {8, 3, 1}, {20, 35, 50, -40, 15, 70}},
      {"grazing", {19.5, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {"apart", {40, 0, 0}, {0, 0, 0, 0, 0, 0}},
  };
  const double origin[3] = {0, 0, 0};
  long most = 0;
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    const Report fast = report_of(lib, n[0], origin, n[0], s.pb, 1.0, s.angles);
    const Report slow = report_of(plain, n[0], origin, n[0], s.pb, 1.0, s.angles);
    expect_same_reports(fast, slow);
    most = std::max(most, static_cast<long>(slow.fields.size() / 12));
  }
  EXPECT_GT(most, 2000);
}

}  // namespace
}  // namespace boundary
