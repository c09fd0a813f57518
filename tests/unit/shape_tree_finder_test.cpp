// The shape queries' candidate finder (shape_tree_finder.h) against the property the queries
// rely on: every triangle whose computed distance to the region's segment
// (segment_triangle_closest on the triangle placed as the queries place it) is at most the
// reach is listed, the list is ascending without repeats, and the finder declines (false)
// exactly where it cannot bound. Scenes come from fixed seeds, so every run checks the same
// cases. For a longer hunt: COLLIDE3D_SHAPE_FINDER_SCENES=20000.
#include "queries/shape_tree_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "queries/queries.h"
#include "queries/shape_candidates.h"
#include "store/model_store.h"
#include "support/grid_mesh.h"
#include "trees/hierarchy.h"
#include "geometry/rotation.h"
#include "geometry/shape_tri.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

using Values = std::vector<double>;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();
const double PI = 3.141592653589793;

// Seeded draws from the engine's bits with exact operations, the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : engine_(seed) {}
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(double p) { return unit() < p; }
  double sign() { return chance(0.5) ? 1.0 : -1.0; }
  // 2^e times a mantissa in [1, 2), e in [lo, hi].
  double magnitude(int lo, int hi) { return std::ldexp(1.0 + unit(), between(lo, hi)); }
  void direction(double* out) {
    for (;;) {
      const double x = uniform(-1, 1), y = uniform(-1, 1), z = uniform(-1, 1);
      const double r2 = x * x + y * y + z * z;
      if (r2 > 1e-4 && r2 <= 1.0) {
        const double r = std::sqrt(r2);
        out[0] = x / r;
        out[1] = y / r;
        out[2] = z / r;
        return;
      }
    }
  }

 private:
  std::mt19937_64 engine_;
};

void push_tri(Values& v, const double* a, const double* b, const double* c) {
  v.insert(v.end(), a, a + 3);
  v.insert(v.end(), b, b + 3);
  v.insert(v.end(), c, c + 3);
}

void push_quad(Values& v, const double* a, const double* b, const double* c, const double* d) {
  push_tri(v, a, b, c);
  push_tri(v, a, c, d);
}

// Rings of latitude; the poles give zero-area triangles and slivers as they fall.
Values uv_sphere(int rings, int segments, double r) {
  auto at = [&](int i, int j, double* out) {
    const double th = PI * i / rings, ph = 2 * PI * j / segments;
    out[0] = r * std::sin(th) * std::cos(ph);
    out[1] = r * std::sin(th) * std::sin(ph);
    out[2] = r * std::cos(th);
  };
  Values v;
  collide3d_test::grid_quads(rings, segments, at,
                             [&](int, int, const double* a, const double* b, const double* c, const double* d) {
                               push_quad(v, a, b, c, d);
                             });
  return v;
}

Values torus(double R, double r, int nu, int nv) {
  auto at = [&](int i, int j, double* out) {
    const double u = 2 * PI * i / nu, w = 2 * PI * j / nv;
    out[0] = (R + r * std::cos(w)) * std::cos(u);
    out[1] = (R + r * std::cos(w)) * std::sin(u);
    out[2] = r * std::sin(w);
  };
  Values v;
  collide3d_test::grid_quads(nu, nv, at, [&](int, int, const double* a, const double* b, const double* c,
                                             const double* d) { push_quad(v, a, b, c, d); });
  return v;
}

// An n x n grid of unit squares in z = 0.
Values flat_grid(int n) {
  Values v;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double a[3] = {double(i), double(j), 0}, b[3] = {i + 1.0, double(j), 0};
      const double c[3] = {i + 1.0, j + 1.0, 0}, d[3] = {double(i), j + 1.0, 0};
      push_quad(v, a, b, c, d);
    }
  }
  return v;
}

// Triangles of every size and shape in a cube of side 2: well-shaped ones, slivers (a
// vertex 1e-9 to 1e-16 off the opposite edge), triangles with two or three coincident
// vertices, and tiny ones.
Values soup(Rng& rng, int count) {
  Values v;
  for (int t = 0; t < count; ++t) {
    double p[3][3];
    const double size = std::ldexp(1.0, -rng.between(0, 30));
    const double c[3] = {rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)};
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) p[i][k] = c[k] + size * rng.uniform(-1, 1);
    }
    switch (rng.below(5)) {
      case 0: {  // sliver
        const double s = rng.unit(), off = std::ldexp(1.0, -rng.between(30, 53));
        for (int k = 0; k < 3; ++k) p[2][k] = p[0][k] + s * (p[1][k] - p[0][k]) + off * (k == 2 ? 1 : 0);
        break;
      }
      case 1:  // two vertices coincide
        for (int k = 0; k < 3; ++k) p[2][k] = p[rng.below(2)][k];
        break;
      case 2:  // one point
        for (int k = 0; k < 3; ++k) p[1][k] = p[2][k] = p[0][k];
        break;
      default:
        break;
    }
    push_tri(v, p[0], p[1], p[2]);
  }
  return v;
}

// Every vertex scaled by s about the model's origin, then moved by `offset`.
void scale_and_move(Values& v, double s, const double* offset) {
  for (size_t i = 0; i < v.size(); ++i) v[i] = v[i] * s + offset[i % 3];
}

Model make_model(const Values& v) {
  Model m;
  m.values = v;
  m.hierarchy = build_hierarchy(v.data(), v.size());
  return m;
}

double random_angle(Rng& rng) {
  const double r = rng.unit();
  if (r < 0.2) return 0.0;
  if (r < 0.4) return 90.0 * rng.between(-4, 4);
  if (r < 0.5) return rng.uniform(-1e-4, 1e-4);
  if (r < 0.95) return rng.uniform(-360.0, 360.0);
  return rng.uniform(-1e6, 1e6);
}

RotationState random_rotation(Rng& rng) {
  RotationState rot;
  rot.enabled = rng.chance(0.8);
  rot.set_rotations(random_angle(rng), random_angle(rng), random_angle(rng), random_angle(rng), random_angle(rng),
                    random_angle(rng));
  return rot;
}

std::string hex(double x) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

std::string hex3(const double* v) { return "(" + hex(v[0]) + ", " + hex(v[1]) + ", " + hex(v[2]) + ")"; }

// A model, placed: its triangles as the queries place them.
struct Scene {
  Model model;
  RotationState rot;
  double p[3];
  std::vector<double> placed;  // nine values a whole triangle

  void place() {
    const RotationPlan plan = plan_rotation(rot.G_modelrot);
    const size_t n = model.triangles();
    placed.resize(9 * n);
    for (size_t t = 0; t < n; ++t) place_triangle(&model.values[9 * t], rot.enabled, plan, p, &placed[9 * t]);
  }
  const double* tri(size_t t) const { return &placed[9 * t]; }
  double distance(const ShapeRegion& r, size_t t) const {
    double q1[3], q2[3];
    return segment_triangle_closest(r.a, r.b, tri(t), q1, q2);
  }
};

// Checks the finder's list for one region: ascending without repeats, and every triangle
// missing from it has a computed distance beyond the reach. Returns the list's length.
size_t check_region(const Scene& s, const ShapeRegion& r, const std::string& where) {
  ShapeScratch scratch;
  std::vector<uint32_t> out;
  const bool ok = tree_candidates(s.model, s.rot, s.p, r, scratch, out);
  EXPECT_TRUE(ok) << where;
  if (!ok) return s.model.triangles();
  for (size_t i = 1; i < out.size(); ++i) {
    if (!(out[i - 1] < out[i])) {
      ADD_FAILURE() << where << ": list not ascending at " << i;
      break;
    }
  }
  size_t next = 0;
  int misses = 0;
  for (size_t t = 0; t < s.model.triangles(); ++t) {
    if (next < out.size() && out[next] == t) {
      ++next;
      continue;
    }
    const double d = s.distance(r, t);
    if (d <= r.reach && ++misses <= 3) {
      ADD_FAILURE() << where << ": triangle " << t << " at distance " << hex(d) << " within reach " << hex(r.reach)
                    << " is missing; segment " << hex3(r.a) << " " << hex3(r.b) << ", placed " << hex3(s.tri(t))
                    << " " << hex3(s.tri(t) + 3) << " " << hex3(s.tri(t) + 6);
    }
  }
  EXPECT_EQ(next, out.size()) << where << ": a listed number is not a triangle of the model";
  return out.size();
}

enum class Mesh { SPHERE, TORUS, SOUP, GRID, MIXED };
const char* const MESH_NAMES[] = {"sphere", "torus", "soup", "grid", "mixed"};

Values random_mesh(Rng& rng, Mesh kind) {
  switch (kind) {
    case Mesh::SPHERE:
      return uv_sphere(rng.between(3, 16), rng.between(3, 24), 1.0);
    case Mesh::TORUS:
      return torus(1.0, rng.uniform(0.01, 0.5), rng.between(3, 24), rng.between(3, 16));
    case Mesh::SOUP:
      return soup(rng, rng.between(1, 300));
    case Mesh::GRID: {
      Values v = flat_grid(rng.between(1, 20));
      scale_and_move(v, 0.1, std::vector<double>{0, 0, 0}.data());
      return v;
    }
    case Mesh::MIXED: {
      Values v = uv_sphere(6, 8, 0.5);
      Values s = soup(rng, 60);
      v.insert(v.end(), s.begin(), s.end());
      return v;
    }
  }
  return {};
}

// How a region is drawn about a placed triangle of the scene.
enum class Region { TOUCHING, GRAZING, GRAZE_BELOW, GRAZE_ABOVE, POINT, AT_VERTEX, ON_EDGE, FAR, TINY_REACH, HUGE_REACH };
const char* const REGION_NAMES[] = {"touching", "grazing",  "graze below", "graze above", "point",
                                    "at vertex", "on edge", "far",         "tiny reach",  "huge reach"};
constexpr int REGION_KINDS = 10;

// A point of placed triangle t (barycentric, computed) and the scene's size.
ShapeRegion random_region(Rng& rng, const Scene& s, Region kind, double size) {
  const size_t t = size_t(rng.below(int(s.model.triangles())));
  const double* v = s.tri(t);
  double w0 = rng.unit(), w1 = rng.unit();
  if (w0 + w1 > 1) {
    w0 = 1 - w0;
    w1 = 1 - w1;
  }
  double q[3];
  for (int k = 0; k < 3; ++k) q[k] = v[k] + w0 * (v[3 + k] - v[k]) + w1 * (v[6 + k] - v[k]);
  double dir[3], off[3];
  rng.direction(dir);
  rng.direction(off);
  const double len = rng.chance(0.3) ? 0.0 : size * rng.magnitude(-12, 0);
  const double gap = size * rng.magnitude(-20, -1);
  ShapeRegion r;
  for (int k = 0; k < 3; ++k) {
    r.a[k] = q[k] + gap * off[k];
    r.b[k] = r.a[k] + len * dir[k];
  }
  r.reach = gap * rng.uniform(0.5, 2.0);
  switch (kind) {
    case Region::TOUCHING:
      break;
    case Region::GRAZING:
    case Region::GRAZE_BELOW:
    case Region::GRAZE_ABOVE: {
      // The reach set to the computed distance of the triangle, or one step either side.
      const double d = s.distance(r, t);
      r.reach = kind == Region::GRAZING ? d : std::nextafter(d, kind == Region::GRAZE_BELOW ? 0.0 : INF);
      break;
    }
    case Region::POINT:
      for (int k = 0; k < 3; ++k) r.b[k] = r.a[k];
      r.reach = s.distance(r, t);
      break;
    case Region::AT_VERTEX: {
      const int i = rng.below(3);
      for (int k = 0; k < 3; ++k) {
        r.a[k] = v[3 * i + k];
        r.b[k] = r.a[k] + len * dir[k];
      }
      r.reach = rng.chance(0.5) ? 0.0 : s.distance(r, t);
      break;
    }
    case Region::ON_EDGE: {
      const int i = rng.below(3), j = (i + 1) % 3;
      const double f = rng.unit();
      for (int k = 0; k < 3; ++k) {
        r.a[k] = v[3 * i + k] + f * (v[3 * j + k] - v[3 * i + k]);
        r.b[k] = r.a[k] + len * dir[k];
      }
      r.reach = s.distance(r, t);
      break;
    }
    case Region::FAR:
      for (int k = 0; k < 3; ++k) {
        r.a[k] = q[k] + 4 * size * off[k];
        r.b[k] = r.a[k] + len * dir[k];
      }
      r.reach = size * rng.uniform(0.0, 0.5);
      break;
    case Region::TINY_REACH:
      r.reach = rng.chance(0.5) ? 0.0 : 1e-300;
      if (rng.chance(0.5)) {
        for (int k = 0; k < 3; ++k) r.a[k] = q[k];
      }
      break;
    case Region::HUGE_REACH:
      r.reach = size * rng.magnitude(2, 6);
      break;
  }
  return r;
}

int scene_count() {
  const char* s = std::getenv("COLLIDE3D_SHAPE_FINDER_SCENES");
  if (s) {
    const long n = std::strtol(s, nullptr, 10);
    if (n > 0 && n < 100000000) return static_cast<int>(n);
  }
  return 150;
}

// Random models (scaled 1e-5 to 1e5, their vertices and positions moved up to 1e6, turned
// at random or not at all) against random regions of every kind.
TEST(ShapeTreeFinder, ListsEveryTriangleWithinReach) {
  const int scenes = scene_count();
  size_t listed = 0, total = 0;
  for (int n = 0; n < scenes; ++n) {
    const uint64_t seed = 0x5eed0000u + uint64_t(n);
    Rng rng(seed);
    const Mesh kind = Mesh(rng.below(5));
    Values v = random_mesh(rng, kind);
    const double scale = std::ldexp(1.0 + rng.unit(), rng.between(-17, 16));
    double offset[3];
    for (double& o : offset) o = rng.chance(0.5) ? 0.0 : rng.sign() * rng.magnitude(-5, 19);
    scale_and_move(v, scale, offset);
    Scene s{make_model(v), random_rotation(rng), {0, 0, 0}, {}};
    for (double& c : s.p) c = rng.chance(0.3) ? 0.0 : rng.sign() * rng.magnitude(-10, 19);
    s.place();
    for (int i = 0; i < 24; ++i) {
      const Region rk = Region(i % REGION_KINDS);
      const ShapeRegion r = random_region(rng, s, rk, 2.0 * scale);
      const std::string where = "seed " + hex(double(seed)) + " " + MESH_NAMES[int(kind)] + ", region " +
                                std::to_string(i) + " " + REGION_NAMES[int(rk)];
      listed += check_region(s, r, where);
      total += s.model.triangles();
    }
  }
  std::printf("[          ] %zu of %zu triangles listed\n", listed, total);
}

// Regions placed exactly on a grid's features (dyadic, so every placed value is exact):
// the segment's end on a face, an edge or a vertex with reach 0, and a segment lying on
// the grid. Every triangle the feature belongs to must be listed.
struct ExactCase {
  const char* name;
  double a[3], b[3];
  double reach;
};

std::ostream& operator<<(std::ostream& os, const ExactCase& c) { return os << c.name; }

const ExactCase EXACT_CASES[] = {
    {"end on a face", {2.25, 3.5, 0.0}, {2.25, 3.5, 1.0}, 0.0},
    {"end on an edge", {2.0, 3.5, 0.0}, {2.0, 3.5, -4.0}, 0.0},
    {"end on a vertex", {2.0, 3.0, 0.0}, {1.0, 1.0, 1.0}, 0.0},
    {"point on a vertex", {5.0, 5.0, 0.0}, {5.0, 5.0, 0.0}, 0.0},
    {"point above a face at reach", {2.25, 3.5, 0.5}, {2.25, 3.5, 0.5}, 0.5},
    {"segment along an edge", {1.0, 1.0, 0.0}, {3.0, 1.0, 0.0}, 0.0},
    {"segment parallel at reach", {1.0, 1.0, 0.25}, {7.0, 6.0, 0.25}, 0.25},
    {"corner of the grid at reach", {-0.5, 0.0, 0.0}, {-0.5, -2.0, 0.0}, 0.5},
    {"diagonal beside the grid", {9.0, -0.5, 0.0}, {-0.5, 9.0, 0.0}, 0.125},
};

class ShapeTreeFinderExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ShapeTreeFinderExact, ListsTheFeaturesTriangles) {
  const ExactCase& c = GetParam();
  for (const bool turned : {false, true}) {
    Scene s{make_model(flat_grid(8)), {}, {0, 0, 0}, {}};
    s.rot.enabled = turned;
    s.rot.set_rotations(turned ? 90.0 : 0.0, 0, 0, 0, 0, 0);
    s.place();
    // Turned, the region is turned the same way, so it meets the same features.
    ShapeRegion r{{c.a[0], c.a[1], c.a[2]}, {c.b[0], c.b[1], c.b[2]}, c.reach};
    if (turned) {
      rotate_by_set(s.rot, 0, r.a);
      rotate_by_set(s.rot, 0, r.b);
    }
    const size_t n = check_region(s, r, std::string(c.name) + (turned ? ", turned" : ""));
    // Something is within reach in every case, and the grid's far side is not.
    EXPECT_GT(n, 0u) << c.name;
    EXPECT_LT(n, s.model.triangles()) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Shape, ShapeTreeFinderExact, ::testing::ValuesIn(EXACT_CASES));

// Models whose boxes are one point, slivers of every thinness, and models far from the
// origin, their magnitudes M a half of MODERATE, against regions at their computed
// distances.
TEST(ShapeTreeFinder, DegenerateAndDistantModels) {
  struct Case {
    const char* name;
    Values values;
    double offset, position;
  };
  Values points, slivers;
  for (int i = 0; i < 40; ++i) {
    const double x = 0.25 * i;
    const double p[3] = {x, 0.5, -0.25};
    push_tri(points, p, p, p);
    push_tri(points, p, p, p);  // a leaf of two copies of one point
    const double a[3] = {x, 0, 0}, b[3] = {x + 1, 0, 0}, c[3] = {x + 0.5, std::ldexp(1.0, -10 - i), 0};
    push_tri(slivers, a, b, c);
  }
  const Case cases[] = {
      {"one-point triangles", points, 0.0, 0.0},
      {"slivers", slivers, 0.0, 0.0},
      {"slivers far off", slivers, 1e14, -5e13},
      {"sphere far off", uv_sphere(8, 12, 1.0), 5e13, 5e13},
      {"huge sphere", uv_sphere(8, 12, 1e12), 0.0, 5e13},
  };
  for (const Case& c : cases) {
    Rng rng(7);
    for (int i = 0; i < 100; ++i) {
      Values v = c.values;
      const double off[3] = {c.offset, -c.offset, c.offset};
      scale_and_move(v, 1.0, off);
      Scene s{make_model(v), random_rotation(rng), {c.position, c.position, -c.position}, {}};
      s.place();
      const Region rk = Region(i % REGION_KINDS);
      const double size = std::max(2.0, std::fabs(c.values[2])) * 2.0;
      const ShapeRegion r = random_region(rng, s, rk, size);
      check_region(s, r, std::string(c.name) + " " + REGION_NAMES[int(rk)] + " " + std::to_string(i));
    }
  }
}

// Triangles with coordinates beyond MODERATE or not finite sit in nodes that are never
// passed over: they are listed for any region, however far.
TEST(ShapeTreeFinder, WildTrianglesAreAlwaysListed) {
  Values v = uv_sphere(6, 8, 1.0);
  const size_t first_wild = v.size() / 9;
  const double w[][9] = {
      {0, 0, 0, 1, 0, 0, 1e20, 0, 0},
      {INF, 0, 0, 0, 1, 0, 0, 0, 1},
      {NaN, 2, 2, 2, 3, 2, 2, 2, 3},
  };
  for (const auto& t : w) v.insert(v.end(), t, t + 9);
  Scene s{make_model(v), {}, {0, 0, 0}, {}};
  s.place();
  const ShapeRegion r{{50, 50, 50}, {60, 50, 50}, 1.0};
  ShapeScratch scratch;
  std::vector<uint32_t> out;
  ASSERT_TRUE(tree_candidates(s.model, s.rot, s.p, r, scratch, out));
  const std::vector<uint32_t> wild = {uint32_t(first_wild), uint32_t(first_wild + 1), uint32_t(first_wild + 2)};
  EXPECT_EQ(out, wild);
}

// Where no rounding bound holds the finder declines, and the caller lists all.
struct DeclineCase {
  const char* name;
  double p[3];
  ShapeRegion region;
  double angle;  // set 0's x angle
  bool expected;
};

std::ostream& operator<<(std::ostream& os, const DeclineCase& c) { return os << c.name; }

const DeclineCase DECLINE_CASES[] = {
    {"moderate", {1, 2, 3}, {{0, 0, 0}, {1, 0, 0}, 1}, 30, true},
    {"NaN position", {NaN, 0, 0}, {{0, 0, 0}, {1, 0, 0}, 1}, 0, false},
    {"infinite position", {0, -INF, 0}, {{0, 0, 0}, {1, 0, 0}, 1}, 0, false},
    {"position beyond MODERATE", {0, 0, 1e15}, {{0, 0, 0}, {1, 0, 0}, 1}, 0, false},
    {"NaN segment end", {0, 0, 0}, {{0, 0, 0}, {1, NaN, 0}, 1}, 0, false},
    {"infinite segment end", {0, 0, 0}, {{INF, 0, 0}, {1, 0, 0}, 1}, 0, false},
    {"segment beyond MODERATE", {0, 0, 0}, {{0, 0, 0}, {1e15, 0, 0}, 1}, 0, false},
    {"NaN reach", {0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, NaN}, 0, false},
    {"infinite reach", {0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, INF}, 0, false},
    {"reach beyond MODERATE", {0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, 2e15}, 0, false},
    {"NaN angle", {0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, 1}, NaN, false},
    {"infinite angle", {0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, 1}, INF, false},
};

class ShapeTreeFinderDecline : public ::testing::TestWithParam<DeclineCase> {};

TEST_P(ShapeTreeFinderDecline, OnlyWhereItCanBound) {
  const DeclineCase& c = GetParam();
  const Model m = make_model(uv_sphere(4, 6, 2.0));
  RotationState rot;
  rot.set_rotations(c.angle, 0, 0, 0, 0, 0);
  ShapeScratch scratch;
  std::vector<uint32_t> out = {99};
  EXPECT_EQ(tree_candidates(m, rot, c.p, c.region, scratch, out), c.expected);
  if (!c.expected) {
    EXPECT_TRUE(out.empty());
  }
  // The switch off, the angles play no part.
  rot.enabled = false;
  const bool angles_only = !(std::fabs(c.angle) <= 360);
  if (angles_only) {
    EXPECT_TRUE(tree_candidates(m, rot, c.p, c.region, scratch, out));
  }
}

INSTANTIATE_TEST_SUITE_P(Shape, ShapeTreeFinderDecline, ::testing::ValuesIn(DECLINE_CASES));

// A model without a hierarchy (no whole triangle), and one whose triangles are all wild.
TEST(ShapeTreeFinder, DeclinesWithoutBoundableTriangles) {
  const ShapeRegion r{{0, 0, 0}, {1, 0, 0}, 1};
  const double p[3] = {0, 0, 0};
  RotationState rot;
  ShapeScratch scratch;
  std::vector<uint32_t> out;
  EXPECT_FALSE(tree_candidates(make_model({1, 2, 3, 4}), rot, p, r, scratch, out));
  EXPECT_FALSE(tree_candidates(make_model({0, 0, 0, 1, 0, 0, 2e15, 0, 0}), rot, p, r, scratch, out));
}

// On a large model a small region lists a small share of it: the finder culls. A unit
// sphere sunk 0.1 into a sphere of radius 50 (40,000 triangles about 0.8 across), and a
// capsule of length 2 lying on it as deep.
TEST(ShapeTreeFinder, CullsOnLargeModels) {
  Scene s{make_model(uv_sphere(100, 200, 50.0)), {}, {3, -2, 1}, {}};
  s.rot.set_rotations(20, 30, 40, 0, 0, 0);
  s.place();
  Rng rng(11);
  for (const bool capsule : {false, true}) {
    size_t listed = 0;
    const int regions = 20;
    for (int i = 0; i < regions; ++i) {
      double n[3], t[3], side[3];
      rng.direction(n);
      rng.direction(side);
      cross(t, n, side);
      const double tl = std::sqrt(dot(t, t));
      ShapeRegion r;
      for (int k = 0; k < 3; ++k) {
        r.a[k] = s.p[k] + 50.9 * n[k];
        r.b[k] = r.a[k] + (capsule ? 2.0 * t[k] / tl : 0.0);
      }
      r.reach = 1.0;
      const size_t count = check_region(s, r, (capsule ? "capsule " : "sphere ") + std::to_string(i));
      EXPECT_GT(count, 0u) << i;
      EXPECT_LT(count * 100, s.model.triangles()) << i;
      listed += count;
    }
    std::printf("[          ] %s: %zu triangles listed a region of %zu\n", capsule ? "capsule" : "sphere",
                listed / regions, s.model.triangles());
  }
}

TEST(ShapeCandidates, AllListsEveryWholeTriangle) {
  std::vector<uint32_t> out = {7};
  all_candidates(make_model({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 6, 5, 5, 5, 6, 5, 1, 2}), out);
  EXPECT_EQ(out, (std::vector<uint32_t>{0, 1}));
  all_candidates(make_model({}), out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace collide3d
