// The model queries and the bounce, run on plain registry, rotation and scratch
// objects: which numbers name a model, the bounding-sphere rejection, rotation sets used
// for one query only, the nearest ray hit with its normal, and the bounce's unit result.
// Every query case runs through both forms of the queries, the plain loops and the
// hierarchy-accelerated ones, which must give the same answers bit for bit.
#include "queries/queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "queries/accel.h"
#include "queries/ray_query.h"
#include "bits.h"
#include "support/bounce_cases.h"
#include "support/refused_numbers.h"
#include "geometry/ray_tri.h"
#include "geometry/tri_distance.h"
#include "geometry/tri_tri.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

using collide3d_test::bits_of;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct Vec {
  double v[3];
};

std::ostream& operator<<(std::ostream& os, const Vec& p) {
  return os << "(" << p.v[0] << ", " << p.v[1] << ", " << p.v[2] << ")";
}

// The two forms of the queries.
enum class Form { plain, accel };

std::ostream& operator<<(std::ostream& os, Form f) { return os << (f == Form::plain ? "plain" : "accel"); }

// One registry with its rotation state and scratch, as the library holds them.
struct World {
  Form form = Form::plain;
  ModelRegistry reg;
  RotationState rot;
  QueryScratch scratch;
  AccelScratch accel;
  RayScratch ray_scratch;

  size_t add(std::initializer_list<double> values) { return add(std::vector<double>(values)); }
  size_t add(const std::vector<double>& values) {
    reg.begin_define();
    EXPECT_TRUE(reg.add_values(values.data(), values.size()));
    EXPECT_TRUE(reg.end_define());
    return reg.count() - 1;
  }
  double collide(size_t a, Vec pa, size_t b, Vec pb) {
    return form == Form::plain ? model_check_collision(reg, rot, scratch, a, pa.v, b, pb.v)
                               : accel_model_check_collision(reg, rot, accel, a, pa.v, b, pb.v);
  }
  double ray(size_t n, Vec p, Vec o, Vec d, double* normal) {
    return form == Form::plain ? model_check_ray_collision(reg, rot, n, p.v, o.v, d.v, normal)
                               : tree_model_check_ray_collision(reg, rot, ray_scratch, n, p.v, o.v, d.v, normal);
  }
};

class QueryTest : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override { w.form = GetParam(); }
  World w;
};
using ModelCheckCollision = QueryTest;
using ModelCheckRayCollision = QueryTest;

::testing::AssertionResult sets_cleared(const RotationState& rot) {
  for (int k = 0; k < 6; ++k) {
    if (bits_of(rot.G_modelrot[k]) != bits_of(0.0)) {
      return ::testing::AssertionFailure() << "angle " << k << " of the rotation sets is " << rot.G_modelrot[k];
    }
  }
  return ::testing::AssertionSuccess();
}

const Vec ORIGIN = {{0, 0, 0}};

// A triangle in z = 0 around the model origin (radius sqrt 2), and a steep one in y = 0
// that crosses it along x in [-0.125, 0.125].
const std::vector<double> FLAT = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
const std::vector<double> PROBE = {-0.25, 0, -1, 0.25, 0, -1, 0, 0, 1};

struct CollisionCase {
  const char* name;
  size_t a;
  Vec pa;
  size_t b;
  Vec pb;
  double expected;
};

std::ostream& operator<<(std::ostream& os, const CollisionCase& c) {
  return os << c.name << ": a " << c.a << " at " << c.pa << ", b " << c.b << " at " << c.pb;
}

TEST_P(ModelCheckCollision, EveryWayOutClearsBothSetsAndKeepsTheSwitch) {
  w.add(FLAT);                           // 0: within sqrt 2 of its origin
  w.add({3, 0, 0, 3.5, 0, 0, 3, 0.5, 0});  // 1: between 3 and 3.54 from its origin
  w.add({});                             // 2: empty
  // Rows chosen so that the answer holds under any rotation: two copies of FLAT both
  // contain their common origin, and model 1 lies in a shell that FLAT never reaches.
  const CollisionCase cases[] = {
      {"sphere rejection", 0, ORIGIN, 0, {{10, 0, 0}}, 0.0},
      {"hit", 0, ORIGIN, 0, ORIGIN, 1.0},
      {"tested, no pair touches", 0, ORIGIN, 1, ORIGIN, 0.0},
      {"empty model", 2, ORIGIN, 0, ORIGIN, 0.0},
  };
  for (bool sw : {true, false}) {
    for (const CollisionCase& c : cases) {
      SCOPED_TRACE(c);
      SCOPED_TRACE(sw);
      w.rot.enabled = sw;
      w.rot.set_rotations(10, -20, 30, 40, 50, -60);
      EXPECT_SAME_BITS(w.collide(c.a, c.pa, c.b, c.pb), c.expected);
      EXPECT_TRUE(sets_cleared(w.rot));
      EXPECT_EQ(w.rot.enabled, sw);
    }
  }
}

TEST_P(ModelCheckCollision, TouchingSpheresAreStillTested) {
  // Each model reaches exactly 1 from its origin, at one tip; placed 2 apart the tips
  // meet at (1, 0, 0), where the two triangles (one in z = 0, one in y = 0) touch.
  const size_t a = w.add({1, 0, 0, 0.5, 0.25, 0, 0.5, -0.25, 0});
  const size_t b = w.add({-1, 0, 0, -0.5, 0, 0.25, -0.5, 0, -0.25});
  ASSERT_EQ(bits_of(w.reg.model(a).radius), bits_of(1.0));
  ASSERT_EQ(bits_of(w.reg.model(b).radius), bits_of(1.0));
  // The exported sphere test calls these spheres apart; the query must not stop there.
  ASSERT_EQ(sphere_sphere_intersect(0, 0, 0, 1, 2, 0, 0, 1), 1.0);

  EXPECT_SAME_BITS(w.collide(a, ORIGIN, b, {{2, 0, 0}}), 1.0);
  EXPECT_SAME_BITS(w.collide(b, {{2, 0, 0}}, a, ORIGIN), 1.0);
  // A hair further and the tips no longer meet.
  EXPECT_SAME_BITS(w.collide(a, ORIGIN, b, {{std::nextafter(2.0, 3.0), 0, 0}}), 0.0);
}

TEST(SpheresApart, OnlyBeyondTheSumByMoreThanRounding) {
  struct Case {
    const char* name;
    Vec pa;
    double ra;
    Vec pb;
    double rb;
    bool apart;
  };
  const Case cases[] = {
      {"touching", ORIGIN, 1, {{2, 0, 0}}, 1, false},
      {"overlapping", ORIGIN, 1, {{1.5, 0, 0}}, 1, false},
      {"beyond by a relative 1e-12", ORIGIN, 1, {{2 + 2e-12, 0, 0}}, 1, false},
      {"beyond by a relative 1e-6", ORIGIN, 1, {{2 + 2e-6, 0, 0}}, 1, true},
      {"clearly apart on a diagonal", {{1, 1, 1}}, 1, {{4, 5, 1}}, 2, true},
      {"touching on a diagonal", {{1, 1, 1}}, 2, {{4, 5, 1}}, 3, false},
      {"zero radii, same place", {{7, 7, 7}}, 0, {{7, 7, 7}}, 0, false},
      {"NaN radius", ORIGIN, NaN, {{100, 0, 0}}, 1, false},
      {"NaN position", ORIGIN, 1, {{NaN, 0, 0}}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spheres_apart(c.pa.v, c.ra, c.pb.v, c.rb), c.apart);
    EXPECT_EQ(spheres_apart(c.pb.v, c.rb, c.pa.v, c.ra), c.apart);
    EXPECT_EQ(spheres_apart_exact(c.pa.v, c.ra, c.pb.v, c.rb), c.apart);
  }
}

// The fast form compares squares and hands only the cases near the boundary to the exact
// computation; it must give the exact computation's answer everywhere: distances drawn
// around the boundary at every scale (a few ulps to a few percent off), magnitudes from
// subnormal to overflowing, positions far from the origin, and non-finite values.
TEST(SpheresApart, FastFormAgreesWithTheExactComputationEverywhere) {
  std::mt19937_64 gen(0x5fe7e);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-330, 310);
  const double specials[] = {NaN, INF, -INF, 0.0, -0.0, 1e-320, 1e300, 1e154};
  long apart = 0, together = 0, quick = 0;
  for (int i = 0; i < 400000; ++i) {
    const double scale = std::ldexp(1.0, exponent(gen));
    const double ra = std::fabs(unit(gen)) * scale, rb = std::fabs(unit(gen)) * scale;
    double dir[3] = {unit(gen), unit(gen), unit(gen)};
    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // Off the sum of the radii and the slack by a relative 1e-17 to 1e-1, either way.
    const double off = std::ldexp(unit(gen), -(i % 54) - 3);
    const double pa_scale = i % 3 == 0 ? 0.0 : std::ldexp(1.0, exponent(gen));
    Vec pa = {{unit(gen) * pa_scale, unit(gen) * pa_scale, unit(gen) * pa_scale}}, pb;
    const double la = std::sqrt(pa.v[0] * pa.v[0] + pa.v[1] * pa.v[1] + pa.v[2] * pa.v[2]);
    const double target = (ra + rb) * (1.0 + off) + (i % 2 ? SPHERE_SLACK * (ra + rb + 2 * la) : 0.0);
    for (int k = 0; k < 3; ++k) pb.v[k] = pa.v[k] + dir[k] / len * target;
    double r1 = ra, r2 = rb;
    if (i % 97 == 0) {
      const double s = specials[(i / 97) % 8];
      if (i % 2) r1 = s;
      else pb.v[i % 3] = s;
    }
    const bool exact = spheres_apart_exact(pa.v, r1, pb.v, r2);
    ASSERT_EQ(spheres_apart(pa.v, r1, pb.v, r2), exact)
        << "case " << i << ": pa " << pa << " ra " << r1 << ", pb " << pb << " rb " << r2;
    // The quick test alone may only say apart where the exact one does; it leans on one
    // of the two positions, so both orders.
    ASSERT_EQ(spheres_apart(pb.v, r2, pa.v, r1), exact) << "case " << i << ", swapped";
    for (bool swapped : {false, true}) {
      const bool surely = swapped ? spheres_surely_apart(pb.v, r2, pa.v, r1) : spheres_surely_apart(pa.v, r1, pb.v, r2);
      if (surely) {
        ASSERT_TRUE(exact) << "case " << i << (swapped ? ", swapped" : "");
      }
      quick += surely;
    }
    (exact ? apart : together) += 1;
  }
  // Both answers must be common for the comparison to mean anything, and the quick
  // test must answer most of the clearly apart cases itself.
  EXPECT_GT(apart, 50000);
  EXPECT_GT(together, 50000);
  EXPECT_GT(quick, apart);
}

// Where the quick test's bound is tightest: both positions on one ray from the origin, so
// that |pb| = |pa| + d and |pa| is its own coordinate sum; only the rounding margin then
// keeps it from calling apart what the exact computation does not. Each case finds the
// two neighbouring distances at which the exact answer flips and checks both.
TEST(SpheresApart, QuickTestKeepsOffTheExactBoundary) {
  std::mt19937_64 gen(0xb0d);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  long surely_at_hi = 0;
  for (int i = 0; i < 3000; ++i) {
    // Some radii so small that their squares are subnormal.
    const double scale = std::ldexp(1.0, i % 10 == 9 ? -520 - i % 30 : exponent(gen));
    const double ra = unit(gen) * scale, rb = unit(gen) * scale;
    const int axis = i % 3;
    // From the origin itself to far beyond the radii, where the slack is mostly |pa|'s.
    const double from = i % 4 == 0 ? 0.0 : unit(gen) * std::ldexp(scale, i % 52);
    const Vec pa = {{axis == 0 ? from : 0.0, axis == 1 ? from : 0.0, axis == 2 ? from : 0.0}};
    const auto at = [&](double t) {
      Vec pb = pa;
      pb.v[axis] = from + t;
      return pb;
    };
    double lo = 0.0, hi = 2.0 * (ra + rb) + 1e-8 * from + scale;
    ASSERT_FALSE(spheres_apart_exact(pa.v, ra, at(lo).v, rb));
    ASSERT_TRUE(spheres_apart_exact(pa.v, ra, at(hi).v, rb));
    while (std::nextafter(lo, hi) < hi) {
      const double mid = lo + (hi - lo) / 2;
      if (mid <= lo || mid >= hi) break;
      (spheres_apart_exact(pa.v, ra, at(mid).v, rb) ? hi : lo) = mid;
    }
    for (double t : {lo, hi}) {
      const Vec pb = at(t);
      const bool exact = spheres_apart_exact(pa.v, ra, pb.v, rb);
      ASSERT_EQ(spheres_apart(pa.v, ra, pb.v, rb), exact) << "case " << i << " t " << t;
      ASSERT_EQ(spheres_apart(pb.v, rb, pa.v, ra), exact) << "case " << i << " t " << t << ", swapped";
      ASSERT_FALSE(!exact && spheres_surely_apart(pa.v, ra, pb.v, rb)) << "case " << i << " t " << t;
      ASSERT_FALSE(!exact && spheres_surely_apart(pb.v, rb, pa.v, ra)) << "case " << i << " t " << t;
    }
    // A little further out the quick test answers itself.
    surely_at_hi += spheres_surely_apart(pa.v, ra, at(hi * (1 + 1e-8)).v, rb);
  }
  EXPECT_GT(surely_at_hi, 2500);
}

TEST_P(ModelCheckCollision, RadiusBoundsModelsAwayFromThePositiveOctant) {
  // Every coordinate negative: the radius is a distance, so it still bounds the model.
  const size_t neg = w.add({-1, -2, -3, -3, -1, -2, -2, -3, -1});
  const size_t neg_copy = w.add({-1, -2, -3, -3, -1, -2, -2, -3, -1});
  // A far triangle around (-10, -10, -10) and a near one whose largest value is 1.
  const size_t far = w.add({-10, -10, -10, -9, -10, -10, -10, -9, -10, 0, 0, 0, 1, 0, 0, 0, 1, 0});
  // A steep sliver through z = 0 just beside its origin.
  const size_t sliver = w.add({0, 0, -1, 0.1, 0, 1, 0, 0.1, 1});

  const CollisionCase cases[] = {
      {"coinciding negative-octant models", neg, ORIGIN, neg_copy, ORIGIN, 1.0},
      {"one negative-octant model against itself", neg, {{3, 3, 3}}, neg, {{3, 3, 3}}, 1.0},
      {"only the far triangle meets the sliver", far, ORIGIN, sliver, {{-9.75, -9.75, -10}}, 1.0},
      {"the same, other order", sliver, {{-9.75, -9.75, -10}}, far, ORIGIN, 1.0},
      {"the sliver on the other side touches nothing", far, ORIGIN, sliver, {{9.75, 9.75, -10}}, 0.0},
  };
  for (const CollisionCase& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_SAME_BITS(w.collide(c.a, c.pa, c.b, c.pb), c.expected);
  }
  // Turned half a turn about z, the far triangle sits near (10, 10, -10).
  w.rot.set_rotations(0, 0, 180, 0, 0, 0);
  EXPECT_SAME_BITS(w.collide(far, ORIGIN, sliver, {{9.75, 9.75, -10}}), 1.0);
}

struct RotationCase {
  const char* name;
  double switch_value;
  double sets[6];
  Vec pb;
  double expected;
};

std::ostream& operator<<(std::ostream& os, const RotationCase& c) {
  return os << c.name << ": switch " << c.switch_value << ", b at " << c.pb;
}

TEST_P(ModelCheckCollision, SetZeroTurnsTheFirstModelAndSetOneTheSecond) {
  // An arm out at x = 2.5 in z = 0 and a steep sliver that crosses it near (2.5, 0, 0).
  // A quarter turn about z carries +x to -y, so either moves to near (0, -2.5, 0).
  const size_t arm = w.add({2, -0.5, 0, 3, -0.5, 0, 2.5, 0.5, 0});
  const size_t sliver = w.add({2.45, -0.05, -1, 2.55, -0.05, 1, 2.5, 0.05, 1});
  const Vec follow_a = {{-2.5, -2.5, 0}};  // moves the turned sliver back under the turned arm
  const Vec follow_b = {{2.5, 2.5, 0}};
  const RotationCase cases[] = {
      {"unrotated", 1, {0, 0, 0, 0, 0, 0}, ORIGIN, 1.0},
      {"set 0 turns the arm away", 1, {0, 0, 90, 0, 0, 0}, ORIGIN, 0.0},
      {"set 0 turns the arm, b follows", 1, {0, 0, 90, 0, 0, 0}, follow_a, 1.0},
      {"set 1 turns the sliver away", 1, {0, 0, 0, 0, 0, 90}, ORIGIN, 0.0},
      {"set 1 turns the sliver, b's position brings it back", 1, {0, 0, 0, 0, 0, 90}, follow_b, 1.0},
      {"both turned alike", 1, {0, 0, 90, 0, 0, 90}, ORIGIN, 1.0},
      {"switch off: set 0 ignored", 0, {0, 0, 90, 0, 0, 0}, ORIGIN, 1.0},
      {"switch off: set 0 ignored, b moved", 0, {0, 0, 90, 0, 0, 0}, follow_a, 0.0},
      {"switch off: set 1 ignored", 0, {0, 0, 0, 0, 0, 90}, follow_b, 0.0},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c);
    w.rot.enabled = c.switch_value == 1.0;
    const double* s = c.sets;
    w.rot.set_rotations(s[0], s[1], s[2], s[3], s[4], s[5]);
    EXPECT_SAME_BITS(w.collide(arm, ORIGIN, sliver, c.pb), c.expected);
    EXPECT_TRUE(sets_cleared(w.rot));
    EXPECT_EQ(w.rot.enabled, c.switch_value == 1.0);
  }
}

TEST_P(ModelCheckCollision, ARepeatedQueryWithoutNewAnglesIsUnrotated) {
  const size_t arm = w.add({2, -0.5, 0, 3, -0.5, 0, 2.5, 0.5, 0});
  const size_t sliver = w.add({2.45, -0.05, -1, 2.55, -0.05, 1, 2.5, 0.05, 1});
  w.rot.set_rotations(0, 0, 90, 0, 0, 0);
  EXPECT_SAME_BITS(w.collide(arm, ORIGIN, sliver, ORIGIN), 0.0);
  EXPECT_SAME_BITS(w.collide(arm, ORIGIN, sliver, ORIGIN), 1.0);
}

TEST_P(ModelCheckCollision, AModelAgainstACopyOfItself) {
  const size_t arm = w.add({2, -0.5, 0, 3, -0.5, 0, 2.5, 0.5, 0});
  // A quarter turn about x stands the second copy up in y = 0, where it crosses the
  // first along x in [2.25, 2.75].
  const RotationCase cases[] = {
      {"coinciding", 1, {0, 0, 0, 0, 0, 0}, ORIGIN, 1.0},
      {"parallel, one unit apart", 1, {0, 0, 0, 0, 0, 0}, {{0, 0, 1}}, 0.0},
      {"second copy stood up by set 1", 1, {0, 0, 0, 90, 0, 0}, ORIGIN, 1.0},
      {"first copy stood up by set 0, one unit apart", 1, {90, 0, 0, 0, 0, 0}, {{0, 0, 1}}, 0.0},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c);
    const double* s = c.sets;
    w.rot.set_rotations(s[0], s[1], s[2], s[3], s[4], s[5]);
    EXPECT_SAME_BITS(w.collide(arm, ORIGIN, arm, c.pb), c.expected);
  }
}

TEST_P(ModelCheckCollision, IncompleteTrailingGroupsAreSkipped) {
  const size_t tri = w.add(FLAT);
  // Trailing points that would make a triangle standing on the origin up to z = 3 if
  // they were completed with zeros, and that also widen the radius to 3.
  std::vector<double> plus_one(FLAT);
  plus_one.insert(plus_one.end(), {0, 0, 3});
  std::vector<double> plus_two(plus_one);
  plus_two.insert(plus_two.end(), {0, 0.5, 3});
  const size_t one = w.add(plus_one);
  const size_t two = w.add(plus_two);
  const size_t probe = w.add(FLAT);
  ASSERT_EQ(w.reg.model(one).triangles(), 1u);
  ASSERT_EQ(w.reg.model(two).triangles(), 1u);

  struct Case {
    const char* name;
    Vec at;
    double expected;
  };
  const Case cases[] = {
      {"coinciding with the triangle", ORIGIN, 1.0},
      {"shifted within its plane", {{0.5, 0.25, 0}}, 1.0},
      {"across the phantom triangle at z = 2", {{0, 0, 2}}, 0.0},
      {"beyond the triangle's sphere but within the wider one", {{0, 0, 3.5}}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t m : {tri, one, two}) {
      SCOPED_TRACE(m);
      EXPECT_SAME_BITS(w.collide(m, ORIGIN, probe, c.at), c.expected);
      EXPECT_SAME_BITS(w.collide(probe, c.at, m, ORIGIN), c.expected);
    }
  }
}

TEST_P(ModelCheckCollision, NonFiniteCoordinatesGiveAnAnswerAndClearTheSets) {
  const std::vector<std::vector<double>> models = {
      {NaN, 0, 0, 1, 0, 0, 0, 1, 0},
      {INF, 0, 0, 1, 0, 0, 0, 1, 0},
      {-INF, INF, 0, 1, -INF, 0, 0, 1, NaN},
      {1e308, 1e308, 1e308, -1e308, 1e308, 0, 0, -1e308, 1e308},
      {-1, -1, 0, 1, -1, 0, 0, 1, 0},
  };
  for (const auto& m : models) w.add(m);
  const Vec positions[] = {ORIGIN, {{NaN, 0, 0}}, {{INF, -INF, 0}}, {{1e308, 0, 0}}};
  for (size_t a = 0; a < models.size(); ++a) {
    for (size_t b = 0; b < models.size(); ++b) {
      for (const Vec& pa : positions) {
        for (const Vec& pb : positions) {
          SCOPED_TRACE(::testing::Message() << a << " at " << pa << " and " << b << " at " << pb);
          w.rot.set_rotations(30, 0, NaN, 0, INF, 45);
          const double r = w.collide(a, pa, b, pb);
          EXPECT_TRUE(r == 0.0 || r == 1.0) << r;
          EXPECT_TRUE(sets_cleared(w.rot));
          double normal[3] = {7, 8, 9};
          w.rot.set_rotations(NaN, 45, 0, 0, 0, 0);
          const double t = w.ray(a, pa, pb, {{0.25, -1, 0.5}}, normal);
          EXPECT_FALSE(std::isnan(t));
          EXPECT_TRUE(t == 0.0 || t > 0.0) << t;
          EXPECT_TRUE(sets_cleared(w.rot));
          if (t == 0.0) {
            // A miss leaves the normal as it was.
            EXPECT_TRUE(normal[0] == 7 && normal[1] == 8 && normal[2] == 9);
          } else {
            // A hit writes a unit normal; no zero-area triangle gives it NaN.
            EXPECT_FALSE(std::isnan(normal[0]) || std::isnan(normal[1]) || std::isnan(normal[2]));
          }
        }
      }
    }
  }
}

// Seeded values the same on every platform: 53 random bits scaled into [lo, hi).
struct Random {
  std::mt19937_64 engine;
  explicit Random(uint64_t seed) : engine(seed) {}
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(engine() >> 11) * 0x1p-53);
  }
  Vec point(double lo, double hi) { return {{uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}}; }
};

// Random small triangles around random centres within a box of the given half size.
std::vector<double> random_triangles(Random& rng, int count, double half_size, double edge) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) {
    const Vec c = rng.point(-half_size, half_size);
    for (int k = 0; k < 3; ++k) {
      for (int axis = 0; axis < 3; ++axis) values.push_back(c.v[axis] + rng.uniform(-edge, edge));
    }
  }
  return values;
}

// A triangle of a model placed as the queries describe it: each vertex turned by the
// set through apply_rotation2 while the switch is 1.0, then moved by the position.
void place_by_the_book(const RotationState& rot, const double* stored, int set, const double* pos,
                       double* out) {
  for (int k = 0; k < 9; k += 3) {
    out[k] = stored[k];
    out[k + 1] = stored[k + 1];
    out[k + 2] = stored[k + 2];
    if (rot.enabled) rotate_by_set(rot, set, out + k);
    for (int axis = 0; axis < 3; ++axis) out[k + axis] = out[k + axis] + pos[axis];
  }
}

// The reach of a pair worked out from its definition: R = 16 (s1 + s2) + 1e-9 (1 + M),
// s = 1e-6 / |N| (0 for N exactly zero), M the largest |coordinate| of the six vertices.
double reach_by_the_book(const double* p, const double* q) {
  double s = 0.0, m = 0.0;
  for (const double* t : {p, q}) {
    const double e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]}, e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double e3[3] = {t[6] - t[3], t[7] - t[4], t[8] - t[5]};
    const double longest = std::sqrt(std::max({dot(e1, e1), dot(e2, e2), dot(e3, e3)}));
    // The snap distance, but never beyond a millionth of the triangle's longest edge.
    if (n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0)
      s += std::min(1e-6 / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-6 * longest);
    for (int k = 0; k < 9; ++k) m = std::max(m, std::fabs(t[k]));
  }
  return 16.0 * s + 1e-9 * (1.0 + m);
}

// Every triangle of a against every triangle of b, each pair placed afresh; a pair the
// pair test calls intersecting counts unless it lies beyond its reach (the distance is
// checked against exact geometry in the property tests).
double brute_force_collision(const RotationState& rot, const std::vector<double>& a, const Vec& pa,
                             const std::vector<double>& b, const Vec& pb) {
  double P[9], Q[9];
  for (size_t i = 0; i + 9 <= a.size(); i += 9) {
    place_by_the_book(rot, &a[i], 0, pa.v, P);
    for (size_t j = 0; j + 9 <= b.size(); j += 9) {
      place_by_the_book(rot, &b[j], 1, pb.v, Q);
      if (NoDivTriTriIsect(P, P + 3, P + 6, Q, Q + 3, Q + 6) &&
          !(triangle_distance(P, Q) > reach_by_the_book(P, Q))) {
        return 1.0;
      }
    }
  }
  return 0.0;
}

TEST_P(ModelCheckCollision, AgreesWithThePairByPairLoop) {
  Random rng(20240611);
  std::vector<std::vector<double>> models;
  for (int m = 0; m < 6; ++m) {
    models.push_back(random_triangles(rng, 20 + 5 * m, 1.5, 0.4));
    w.add(models.back());
  }
  int hits = 0, misses = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const size_t a = static_cast<size_t>(rng.uniform(0, 6)), b = static_cast<size_t>(rng.uniform(0, 6));
    const Vec pa = rng.point(-1, 1), pb = rng.point(-4, 4);
    w.rot.enabled = trial % 5 != 4;
    w.rot.set_rotations(rng.uniform(-180, 180), rng.uniform(-180, 180), trial % 3 ? rng.uniform(-180, 180) : 0.0,
                        rng.uniform(-180, 180), trial % 4 ? rng.uniform(-180, 180) : 0.0, rng.uniform(-180, 180));
    const double expected = brute_force_collision(w.rot, models[a], pa, models[b], pb);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": " << a << " at " << pa << ", " << b << " at " << pb);
    EXPECT_SAME_BITS(w.collide(a, pa, b, pb), expected);
    (expected == 1.0 ? hits : misses) += 1;
  }
  // The trials must exercise both answers for the comparison to mean anything.
  EXPECT_GT(hits, 30);
  EXPECT_GT(misses, 30);
}

// Triangles a few hundredths long, where EPSILON is no longer small: the pair test snaps
// distances up to about their own size to zero, and answers "intersect" for some pairs
// that are visibly apart. Nearly flat models in nearly parallel placements make the
// most of that; whatever a cull skips must still be what the pair test would reject.
TEST_P(ModelCheckCollision, SmallTrianglesAgreeWithThePairByPairLoop) {
  Random rng(424242);
  std::vector<std::vector<double>> models;
  for (int m = 0; m < 4; ++m) {
    std::vector<double> v = random_triangles(rng, 60, 0.15, 0.02);
    if (m % 2) {
      for (size_t k = 2; k < v.size(); k += 3) v[k] *= 0.02;  // nearly flat
    }
    models.push_back(v);
    w.add(v);
  }
  int hits = 0, misses = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const size_t a = static_cast<size_t>(rng.uniform(0, 4)), b = static_cast<size_t>(rng.uniform(0, 4));
    const double spread = trial % 2 ? 0.1 : 0.4;
    const Vec pa = ORIGIN, pb = {{rng.uniform(-spread, spread), rng.uniform(-spread, spread),
                                  rng.uniform(-0.02, 0.02)}};
    const double tilt = trial % 3 ? 2.0 : 60.0;
    w.rot.set_rotations(rng.uniform(-tilt, tilt), rng.uniform(-tilt, tilt), rng.uniform(-180, 180),
                        rng.uniform(-tilt, tilt), rng.uniform(-tilt, tilt), rng.uniform(-180, 180));
    const double expected = brute_force_collision(w.rot, models[a], pa, models[b], pb);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": " << a << " and " << b << " at " << pb);
    EXPECT_SAME_BITS(w.collide(a, pa, b, pb), expected);
    (expected == 1.0 ? hits : misses) += 1;
  }
  EXPECT_GT(hits, 30);
  EXPECT_GT(misses, 30);
}

// A flat square grid in z = 0 centred on the model origin: n by n cells of side h, two
// triangles a cell, counter-clockwise seen from +z. With dyadic h every coordinate is
// exact, so neighbouring triangles share vertices and edges bit for bit.
std::vector<double> grid(int n, double h) {
  std::vector<double> v;
  const double o = -0.5 * n * h;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x0 = o + i * h, x1 = x0 + h, y0 = o + j * h, y1 = y0 + h;
      v.insert(v.end(), {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y0, 0, x1, y1, 0, x0, y1, 0});
    }
  }
  return v;
}

// Contact at the limits of the pair test: coinciding and parallel planes a hair apart
// (with |N| = 0.25 the test snaps distances below 4e-6 to zero), grids meeting edge to
// edge, a spike whose tip rests on a vertex, an edge or a face, and planes tilted by
// thousandths of a degree. The answer must be the pair-by-pair loop's in every case.
TEST_P(ModelCheckCollision, NearContactAgreesWithThePairByPairLoop) {
  const std::vector<double> g = grid(8, 0.5);
  const std::vector<double> spike = {0, 0, 0, 0.25, 0, 1, 0, 0.25, 1};
  const std::vector<double> models[] = {g, spike};
  const size_t gid = w.add(g), sid = w.add(spike);
  ASSERT_EQ(gid, 0u);
  ASSERT_EQ(sid, 1u);
  struct Case {
    const char* name;
    size_t b;
    Vec pb;
    double sets[6];
  };
  const Case cases[] = {
      {"coinciding grids", gid, ORIGIN, {}},
      {"parallel, 1e-6 above", gid, {{0, 0, 1e-6}}, {}},
      {"parallel, 3.9e-6 above", gid, {{0, 0, 3.9e-6}}, {}},
      {"parallel, 4.1e-6 above", gid, {{0, 0, 4.1e-6}}, {}},
      {"parallel, 1e-5 below", gid, {{0, 0, -1e-5}}, {}},
      {"parallel, shifted half a cell, 2e-6 above", gid, {{0.25, 0.25, 2e-6}}, {}},
      {"edge to edge", gid, {{4, 0, 0}}, {}},
      {"edge to edge with a 1e-9 gap", gid, {{4 + 1e-9, 0, 0}}, {}},
      {"edge to edge, 3e-6 above", gid, {{4, 0, 3e-6}}, {}},
      {"corner to corner", gid, {{4, 4, 0}}, {}},
      {"tilted by 0.001 degree about x", gid, ORIGIN, {0, 0, 0, 0.001, 0, 0}},
      {"tilted by 0.001 degree, raised above its reach", gid, {{0, 0, 1e-4}}, {0, 0, 0, 0.001, 0, 0}},
      {"tilted about y, meeting at the far edge", gid, {{0, 0, 3.5e-5}}, {0, 0, 0, 0, 0.001, 0}},
      {"spike on a vertex", sid, {{0.5, 0.5, 0}}, {}},
      {"spike on an edge", sid, {{0.25, 0.5, 0}}, {}},
      {"spike on a cell diagonal", sid, {{0.25, 0.25, 0}}, {}},
      {"spike inside a face", sid, {{0.3, 0.1, 0}}, {}},
      {"spike 1e-7 above a vertex", sid, {{0.5, 0.5, 1e-7}}, {}},
      {"spike 1e-3 above a face", sid, {{0.3, 0.1, 1e-3}}, {}},
      {"spike at the outer corner", sid, {{2, 2, 0}}, {}},
      {"spike just beyond the outer corner", sid, {{2 + 1e-12, 2, 0}}, {}},
  };
  int hits = 0, misses = 0;
  auto check = [&](const char* name, size_t b, const Vec& pb, const double* s) {
    SCOPED_TRACE(::testing::Message() << name << ": b " << b << " at " << pb);
    w.rot.set_rotations(s[0], s[1], s[2], s[3], s[4], s[5]);
    const double expected = brute_force_collision(w.rot, g, ORIGIN, models[b], pb);
    EXPECT_SAME_BITS(w.collide(gid, ORIGIN, b, pb), expected);
    (expected == 1.0 ? hits : misses) += 1;
  };
  for (const Case& c : cases) check(c.name, c.b, c.pb, c.sets);
  // Random placements around the same contacts.
  Random rng(99);
  for (int k = 0; k < 120; ++k) {
    const size_t b = k % 3 == 0 ? sid : gid;
    const double step = b == sid ? 0.125 : 0.5;
    const double jitter = k % 4 == 0 ? 0.0 : 1e-6;
    const Vec pb = {{std::floor(rng.uniform(-2, 2) / step) * step + rng.uniform(-jitter, jitter),
                     std::floor(rng.uniform(-2, 2) / step) * step + rng.uniform(-jitter, jitter),
                     k % 5 == 0 ? 0.0 : rng.uniform(-1e-5, 1e-5)}};
    const double tilt = k % 2 ? 0.002 : 0.0;
    const double s[6] = {rng.uniform(-tilt, tilt), rng.uniform(-tilt, tilt), k % 7 == 0 ? 90.0 : 0.0,
                         rng.uniform(-tilt, tilt), rng.uniform(-tilt, tilt), k % 6 == 0 ? 180.0 : 0.0};
    check("random", b, pb, s);
  }
  EXPECT_GT(hits, 20);
  EXPECT_GT(misses, 20);
}

// Written into the result buffer before each query, so a buffer left alone shows.
const double SENTINEL[3] = {7.0, 8.0, 9.0};
const Vec KEEP = {{7.0, 8.0, 9.0}};

struct RayCase {
  const char* name;
  size_t model;
  Vec p, o, d;
  double t;
  Vec normal;
};

std::ostream& operator<<(std::ostream& os, const RayCase& c) {
  return os << c.name << ": model " << c.model << " at " << c.p << ", ray " << c.o << " + t " << c.d;
}

TEST_P(ModelCheckRayCollision, EdgeCases) {
  // The unit triangle (normal +z) and its copy with the last two vertices exchanged
  // (normal -z), raised to z = 0.5 or left at z = 0, stored in both orders.
  const std::vector<double> up = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<double> down_high = {0, 0, 0.5, 0, 1, 0.5, 1, 0, 0.5};
  const std::vector<double> down_low = {0, 0, 0, 0, 1, 0, 1, 0, 0};
  auto join = [](std::vector<double> x, const std::vector<double>& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  w.add(up);                                  // 0
  w.add(join(up, down_high));                 // 1
  w.add(join(down_high, up));                 // 2
  w.add(join(up, down_low));                  // 3
  w.add(join(down_low, up));                  // 4
  w.add({});                                  // 5
  const Vec above = {{0.25, 0.25, 1}}, down = {{0, 0, -1}};
  const RayCase cases[] = {
      {"straight down", 0, ORIGIN, above, down, 1.0, {{0, 0, 1}}},
      {"t counts lengths of the direction", 0, ORIGIN, above, {{0, 0, -0.5}}, 2.0, {{0, 0, 1}}},
      {"crossing behind the origin", 0, ORIGIN, above, {{0, 0, 1}}, 0.0, KEEP},
      {"model moved down by 3", 0, {{0, 0, -3}}, above, down, 4.0, {{0, 0, 1}}},
      {"origin on the triangle: t = 0 is not accepted", 0, ORIGIN, {{0.25, 0.25, 0}}, down, 0.0, KEEP},
      {"from below: the normal still follows the vertex order", 0, ORIGIN, {{0.25, 0.25, -1}}, {{0, 0, 1}}, 1.0,
       {{0, 0, 1}}},
      {"beside the triangle", 0, ORIGIN, {{0.75, 0.75, 1}}, down, 0.0, KEEP},
      {"zero direction", 0, ORIGIN, above, ORIGIN, 0.0, KEEP},
      {"nearer triangle stored second", 1, ORIGIN, above, down, 0.5, {{0, 0, -1}}},
      {"nearer triangle stored first", 2, ORIGIN, above, down, 0.5, {{0, 0, -1}}},
      {"equal t: the first stored keeps the buffer (+z)", 3, ORIGIN, above, down, 1.0, {{0, 0, 1}}},
      {"equal t: the first stored keeps the buffer (-z)", 4, ORIGIN, above, down, 1.0, {{0, 0, -1}}},
      {"empty model", 5, ORIGIN, above, down, 0.0, KEEP},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c);
    double buffer[3] = {SENTINEL[0], SENTINEL[1], SENTINEL[2]};
    // Set 1 never turns the ray query's model; both sets are cleared all the same.
    w.rot.set_rotations(0, 0, 0, 40, 50, 60);
    EXPECT_SAME_BITS(w.ray(c.model, c.p, c.o, c.d, buffer), c.t);
    EXPECT_SAME_BITS3(buffer, c.normal.v);
    EXPECT_TRUE(sets_cleared(w.rot));
  }
}

TEST_P(ModelCheckRayCollision, SetZeroTurnsTheModelForOneQuery) {
  const size_t tri = w.add({0, 0, 0, 1, 0, 0, 0, 1, 0});
  // A quarter turn about z carries the triangle from x, y >= 0 to x >= 0, y <= 0.
  const Vec turned_side = {{0.25, -0.25, 1}}, down = {{0, 0, -1}};
  double buffer[3] = {SENTINEL[0], SENTINEL[1], SENTINEL[2]};

  w.rot.set_rotations(0, 0, 90, 0, 0, 0);
  // Expected from the triangle placed vertex by vertex through apply_rotation2.
  double placed[9], t, u, v, normal[3];
  const double stored[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  place_by_the_book(w.rot, stored, 0, ORIGIN.v, placed);
  ASSERT_TRUE(intersect_ray_triangle2(turned_side.v, down.v, placed, placed + 3, placed + 6, &t, &u, &v));
  triangle_get_normal(normal, placed, placed + 3, placed + 6);

  EXPECT_SAME_BITS(w.ray(tri, ORIGIN, turned_side, down, buffer), t);
  EXPECT_SAME_BITS3(buffer, normal);
  EXPECT_NEAR(t, 1.0, 1e-12);
  EXPECT_EQ(buffer[2], 1.0);  // a turn about z keeps the plane and the facing
  EXPECT_TRUE(sets_cleared(w.rot));

  // The angles were used up: the same query now sees the unturned triangle.
  EXPECT_SAME_BITS(w.ray(tri, ORIGIN, turned_side, down, buffer), 0.0);
  // Set 1 plays no part.
  w.rot.set_rotations(0, 0, 0, 0, 0, 90);
  EXPECT_SAME_BITS(w.ray(tri, ORIGIN, turned_side, down, buffer), 0.0);
  // With the switch off set 0 is ignored too, and still cleared.
  w.rot.enabled = false;
  w.rot.set_rotations(0, 0, 90, 0, 0, 0);
  EXPECT_SAME_BITS(w.ray(tri, ORIGIN, turned_side, down, buffer), 0.0);
  EXPECT_TRUE(sets_cleared(w.rot));
  EXPECT_SAME_BITS(w.ray(tri, ORIGIN, {{0.25, 0.25, 1}}, down, buffer), 1.0);
}

// A triangle whose last two vertices are the same point, 6e4 away from the first, and
// a ray that passes close to the resulting segment: rounding makes the determinant of
// this zero-area triangle exceed EPSILON, and the ray test reports a crossing at t
// about 356 with u and v in range. Found by a seeded search over such configurations.
const double DEG_V0[3] = {-0x1.c996b0308f9p-7, -0x1.41d52d59ec522p-2, 0x1.3be2e88f7c8bp-1};
const double DEG_V1[3] = {0x1.c07d990c2108ap+15, 0x1.940fab675e042p+15, 0x1.6a4ee8a7bb278p+14};
const double DEG_O[3] = {0x1.691402b189f0cp+14, 0x1.454c71bc94c97p+14, 0x1.23ebfc2e18edep+13};
const double DEG_D[3] = {-0x1.eff4b17265088p+2, -0x1.a891c3e75de44p+2, -0x1.1640a7dd61365p+3};

TEST_P(ModelCheckRayCollision, ZeroAreaTriangleIsNeverHit) {
  double t, u, v;
  ASSERT_EQ(intersect_ray_triangle2(DEG_O, DEG_D, DEG_V0, DEG_V1, DEG_V1, &t, &u, &v), 1);
  ASSERT_GT(t, 0.0);
  double nan_normal[3];
  triangle_get_normal(nan_normal, DEG_V0, DEG_V1, DEG_V1);
  ASSERT_TRUE(std::isnan(nan_normal[0]));

  // A real triangle across the same ray further on, at t = 500, centred on the crossing.
  double X[3], real[9];
  for (int k = 0; k < 3; ++k) X[k] = DEG_O[k] + 500.0 * DEG_D[k];
  const double offsets[9] = {100, 0, 0, 0, 100, 0, -100, -100, 0};
  for (int k = 0; k < 9; ++k) real[k] = X[k % 3] + offsets[k];
  double real_t, real_normal[3];
  ASSERT_EQ(intersect_ray_triangle2(DEG_O, DEG_D, real, real + 3, real + 6, &real_t, &u, &v), 1);
  ASSERT_GT(real_t, t);
  triangle_get_normal(real_normal, real, real + 3, real + 6);

  std::vector<double> degenerate(DEG_V0, DEG_V0 + 3);
  degenerate.insert(degenerate.end(), DEG_V1, DEG_V1 + 3);
  degenerate.insert(degenerate.end(), DEG_V1, DEG_V1 + 3);
  std::vector<double> both(degenerate);
  both.insert(both.end(), real, real + 9);
  const size_t alone = w.add(degenerate);
  const size_t with_real = w.add(both);
  const Vec o = {{DEG_O[0], DEG_O[1], DEG_O[2]}}, d = {{DEG_D[0], DEG_D[1], DEG_D[2]}};

  double buffer[3] = {SENTINEL[0], SENTINEL[1], SENTINEL[2]};
  EXPECT_SAME_BITS(w.ray(alone, ORIGIN, o, d, buffer), 0.0);
  EXPECT_SAME_BITS3(buffer, KEEP.v);
  EXPECT_SAME_BITS(w.ray(with_real, ORIGIN, o, d, buffer), real_t);
  EXPECT_SAME_BITS3(buffer, real_normal);
}

// The nearest hit as the query describes it, from a loop of its own: t > 0 and
// strictly nearer than the best so far, zero-area triangles skipped, the normal taken
// from the winner's placed vertices.
double brute_force_ray(const RotationState& rot, const std::vector<double>& model, const Vec& p, const Vec& o,
                       const Vec& d, double* normal) {
  double best = 0.0, V[9];
  for (size_t r = 0; r + 9 <= model.size(); r += 9) {
    place_by_the_book(rot, &model[r], 0, p.v, V);
    const double e1[3] = {V[3] - V[0], V[4] - V[1], V[5] - V[2]};
    const double e2[3] = {V[6] - V[0], V[7] - V[1], V[8] - V[2]};
    if (e1[1] * e2[2] - e1[2] * e2[1] == 0.0 && e1[2] * e2[0] - e1[0] * e2[2] == 0.0 &&
        e1[0] * e2[1] - e1[1] * e2[0] == 0.0) {
      continue;
    }
    double t, u, v;
    if (ray_hits_triangle(o.v, d.v, V, V + 3, V + 6, &t, &u, &v) == 1 && t > 0.0 && (best == 0.0 || t < best)) {
      best = t;
      triangle_get_normal(normal, V, V + 3, V + 6);
    }
  }
  return best;
}

TEST_P(ModelCheckRayCollision, AgreesWithABruteForceNearestHit) {
  Random rng(7);
  std::vector<double> model = random_triangles(rng, 300, 2.0, 0.6);
  // Exact duplicates (equal t, equal normal), a copy with two vertices exchanged (a
  // near tie with the opposite normal) and zero-area triangles.
  model.insert(model.end(), model.begin(), model.begin() + 90);
  for (int i = 0; i < 10; ++i) {
    const double* s = &model[9 * (20 + i)];
    model.insert(model.end(), {s[0], s[1], s[2], s[6], s[7], s[8], s[3], s[4], s[5]});
  }
  for (int i = 0; i < 5; ++i) {
    const Vec a = rng.point(-2, 2), b = rng.point(-2, 2);
    model.insert(model.end(), {a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2], b.v[0], b.v[1], b.v[2]});
    model.insert(model.end(), {a.v[0], a.v[1], a.v[2], a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2]});
  }
  model.insert(model.end(), {1.0, 2.0});  // an incomplete trailing group
  const size_t n = w.add(model);

  int hits = 0, misses = 0;
  for (int ray = 0; ray < 400; ++ray) {
    const Vec p = rng.point(-0.5, 0.5);
    const Vec o = rng.point(-6, 6), target = rng.point(-3, 3);
    const double scale = rng.uniform(0.1, 3.0);
    const Vec d = {{(target.v[0] - o.v[0]) * scale, (target.v[1] - o.v[1]) * scale, (target.v[2] - o.v[2]) * scale}};
    w.rot.enabled = ray % 7 != 6;
    w.rot.set_rotations(rng.uniform(-180, 180), ray % 3 ? rng.uniform(-180, 180) : 0.0, rng.uniform(-180, 180),
                        rng.uniform(-180, 180), rng.uniform(-180, 180), rng.uniform(-180, 180));
    double expected_normal[3] = {SENTINEL[0], SENTINEL[1], SENTINEL[2]};
    const double expected = brute_force_ray(w.rot, model, p, o, d, expected_normal);
    double buffer[3] = {SENTINEL[0], SENTINEL[1], SENTINEL[2]};
    SCOPED_TRACE(::testing::Message() << "ray " << ray << ": " << o << " + t " << d << ", model at " << p);
    EXPECT_SAME_BITS(w.ray(n, p, o, d, buffer), expected);
    EXPECT_SAME_BITS3(buffer, expected_normal);
    (expected > 0.0 ? hits : misses) += 1;
  }
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 50);
}

// Rays onto a grid whose triangles share edges and vertices exactly: rays through a
// vertex or along a shared edge cross several triangles at the same t, and the first
// stored must keep the buffer; rays grazing the plane sit at the parallel threshold.
TEST_P(ModelCheckRayCollision, SharedEdgesAndGrazingRaysAgreeWithABruteForceNearestHit) {
  const std::vector<double> g = grid(8, 0.5);
  // Below the grid, a second copy turned over (vertex order reversed), so a ray from
  // below meets the +z and -z normals at nearly the same t.
  std::vector<double> model = g;
  for (size_t k = 0; k < g.size(); k += 9) {
    model.insert(model.end(), {g[k], g[k + 1], g[k + 2] - 1e-9, g[k + 6], g[k + 7], g[k + 8] - 1e-9, g[k + 3],
                               g[k + 4], g[k + 5] - 1e-9});
  }
  const size_t n = w.add(model);
  Random rng(5);
  int hits = 0, misses = 0;
  for (int k = 0; k < 600; ++k) {
    // Targets on the lattice of vertices and edge midpoints, a third of them on the
    // grid's border, some nudged by a hair or by a few units in the last place.
    const double nudge = k % 5 == 0 ? 1e-9 : k % 5 == 1 ? 1e-15 : 0.0;
    const double tx = k % 3 == 0 ? (k % 2 ? 2.0 : -2.0) : std::floor(rng.uniform(-2.5, 2.5) * 4) / 4;
    const Vec target = {{tx + rng.uniform(-nudge, nudge), std::floor(rng.uniform(-2.5, 2.5) * 4) / 4, 0}};
    Vec o, d;
    if (k % 4 == 3) {
      // Grazing: nearly in the plane, from outside the grid.
      o = {{-3, target.v[1], rng.uniform(-1e-6, 1e-6)}};
      d = {{1, rng.uniform(-0.1, 0.1), rng.uniform(-1e-6, 1e-6)}};
    } else {
      o = {{target.v[0] + rng.uniform(-1, 1), target.v[1] + rng.uniform(-1, 1), k % 2 ? 2.0 : -2.0}};
      d = {{target.v[0] - o.v[0], target.v[1] - o.v[1], target.v[2] - o.v[2]}};
    }
    const Vec p = k % 3 ? ORIGIN : Vec{{0.5, -0.25, 0.125}};
    if (k % 6 == 5) {
      w.rot.set_rotations(0, 0, 90, 0, 0, 0);
    } else if (k % 6 == 4) {
      w.rot.set_rotations(rng.uniform(-0.01, 0.01), rng.uniform(-0.01, 0.01), 0, 0, 0, 0);
    }
    double expected_normal[3] = {SENTINEL[0], SENTINEL[1], SENTINEL[2]};
    const double expected = brute_force_ray(w.rot, model, p, o, d, expected_normal);
    double buffer[3] = {SENTINEL[0], SENTINEL[1], SENTINEL[2]};
    SCOPED_TRACE(::testing::Message() << "ray " << k << ": " << o << " + t " << d << ", model at " << p);
    EXPECT_SAME_BITS(w.ray(n, p, o, d, buffer), expected);
    EXPECT_SAME_BITS3(buffer, expected_normal);
    (expected > 0.0 ? hits : misses) += 1;
  }
  EXPECT_GT(hits, 200);
  EXPECT_GT(misses, 20);
}

TEST(RayBounceTriangle, ReflectsAndScalesToUnitLength) {
  int count = 0;
  const collide3d_test::BounceCase* cases = collide3d_test::bounce_cases(&count);
  for (int k = 0; k < count; ++k) {
    const collide3d_test::BounceCase& c = cases[k];
    SCOPED_TRACE(c.name);
    double out[3] = {SENTINEL[0], SENTINEL[1], SENTINEL[2]};
    ray_bounce_triangle(c.v, c.n, out);
    EXPECT_SAME_BITS3(out, c.expected);
  }
}

TEST(RayBounceTriangle, ZeroVectorGivesNaN) {
  const double zero[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  double out[3] = {SENTINEL[0], SENTINEL[1], SENTINEL[2]};
  ray_bounce_triangle(zero, up, out);
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]) && std::isnan(out[2]));
  // A zero normal leaves v as it is, so only v's own length matters there.
  const double v[3] = {0, 3, 4};
  ray_bounce_triangle(v, zero, out);
  const double expected[3] = {0, 0.6, 0.8};
  EXPECT_SAME_BITS3(out, expected);
}

std::string form_name(const ::testing::TestParamInfo<Form>& param) {
  return param.param == Form::plain ? "plain" : "accel";
}
INSTANTIATE_TEST_SUITE_P(BothForms, ModelCheckCollision, ::testing::Values(Form::plain, Form::accel), form_name);
INSTANTIATE_TEST_SUITE_P(BothForms, ModelCheckRayCollision, ::testing::Values(Form::plain, Form::accel), form_name);

}  // namespace
}  // namespace collide3d
