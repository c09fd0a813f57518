// Rotation sets, the switch, the rotation of a point by a set, and the single-coordinate
// rotation that reads set 0 as radians.
#include "geometry/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "bits.h"
#include "host/host_numbers.h"
#include "support/refused_numbers.h"
#include "support/rotation_reference.h"

namespace collide3d {
namespace {

using collide3d_test::bits_of;

// Checks that turning a point by the angles in a rotation state gives the results of formulas
// written out in the tests or of a separate reference, compared bit for bit. A state is filled
// with two sets of three angles, and a point is then turned about x, y and z in that order, each
// step reading what the step before produced. By set or by plan the angles are degrees in the
// negative sense and a zero angle skips its step; by radians, set 0 turns in the positive sense
// and zero steps are computed too. That difference decides what infinity, NaN and negative zero
// become.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();
const double HALF_PI = std::acos(-1.0) / 2.0;

using collide3d_test::DEGREE;
using collide3d_test::reference_rotate;
using collide3d_test::runtime_cos;
using collide3d_test::runtime_sin;

// Elements 0 to 2 are the x, y and z angles of set 0, and 3 to 5 those of set 1. The switch keeps
// its starting value.
RotationState with_sets(const double* six) {
  RotationState rot;
  rot.set_rotations(six[0], six[1], six[2], six[3], six[4], six[5]);
  return rot;
}

TEST(RotationState, StartsWithZeroSetsAndTheSwitchOn) {
  RotationState rot;
  for (double a : rot.G_modelrot) EXPECT_SAME_BITS(a, 0.0);
  EXPECT_TRUE(rot.enabled);
}

TEST(RotationState, SetRotationsStoresInArgumentOrder) {
  RotationState rot;
  // Distinct values reveal swapped elements. The closing -0.0 equals 0.0 under ==, so only the
  // comparison of bits shows a lost sign.
  rot.set_rotations(1, 2, 3, 4, 5, -0.0);
  const double expected[6] = {1, 2, 3, 4, 5, -0.0};
  for (int i = 0; i < 6; ++i) EXPECT_SAME_BITS(rot.G_modelrot[i], expected[i]) << "element " << i;
}

TEST(RotationState, ClearRotationsZeroesTheSetsAndLeavesTheSwitch) {
  RotationState rot;
  rot.enabled = false;
  // These values tell assignment from arithmetic: multiplying by zero would turn NaN and INF into
  // NaN, and -2 into -0.0.
  rot.set_rotations(1, -2, NaN, INF, -0.0, 6);
  rot.clear_rotations();
  for (double a : rot.G_modelrot) EXPECT_SAME_BITS(a, 0.0);
  EXPECT_FALSE(rot.enabled);

  // Repeated with the switch on, because the first half alone would also pass if clearing turned
  // the switch off.
  rot.enabled = true;
  rot.clear_rotations();
  EXPECT_TRUE(rot.enabled);
}

TEST(RotateBySet, ZeroSetLeavesEveryVectorBitForBit) {
  // Arithmetic would disturb even finite entries here. For (-0.0, 0.0, -0.0), an x step with
  // cosine 1 and sine 0 computes z as 0.0 * 0 + -0.0 * 1 = 0.0 and loses the sign.
  const double vectors[][3] = {
      {1.5, -2.25, 3.0}, {INF, -INF, 1.0}, {NaN, 0.0, -INF}, {-0.0, 0.0, -0.0}, {1e308, -5e-324, 7.0},
  };
  // -0.0 is skipped like 0.0: an applied zero-angle step would turn inf * 0 into NaN.
  const double zero_sets[][6] = {{0, 0, 0, 0, 0, 0}, {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0}};
  for (const auto& six : zero_sets) {
    const RotationState rot = with_sets(six);
    for (const auto& in : vectors) {
      for (int set : {0, 1}) {
        double v[3] = {in[0], in[1], in[2]};
        rotate_by_set(rot, set, v);
        EXPECT_SAME_BITS3(v, in);
      }
    }
  }
}

// Each case holds two expectations: exact bits from the formulas, and round figures that would
// expose a mistake made in the formulas themselves.
struct QuarterTurnCase {
  const char* name;
  double sets[6];
  int set;
  double in[3];
  double expected[3];  // from the written formulas with c, s of -90 * DEGREE
  double rough[3];     // what a reader expects to see, residue of the degree factor included
};

std::ostream& operator<<(std::ostream& os, const QuarterTurnCase& c) {
  os << c.name << ": sets (";
  for (int i = 0; i < 6; ++i) os << (i ? ", " : "") << c.sets[i];
  return os << ") index " << c.set << " on (" << c.in[0] << ", " << c.in[1] << ", " << c.in[2] << ")";
}

TEST(RotateBySet, QuarterTurnsLeaveTheResidueOfTheDegreeFactor) {
  // A stored 90 turns by -90, so s is about -1 and +y goes to -z. The cosine is about -6.7e-7
  // instead of zero, and that residue is part of the expected result.
  const double c = runtime_cos(-90.0 * DEGREE), s = runtime_sin(-90.0 * DEGREE);
  // The x step turns (1, 0, 0) into (1, 0 c - 0 s, 0 s + 0 c); the y step then reads that.
  const double y_after_x = 0.0 * c - 0.0 * s, z_after_x = 0.0 * s + 0.0 * c;
  // The y step turns (0, 0, 1) into (s, 0, c); the z step then reads that.
  const QuarterTurnCase cases[] = {
      {"x by 90 on +y",
       {90, 0, 0, 0, 0, 0},
       0,
       {0, 1, 0},
       {0.0, 1.0 * c - 0.0 * s, 1.0 * s + 0.0 * c},
       {0.0, -6.7e-7, -1.0}},
      {"y by 90 on +z",
       {0, 90, 0, 0, 0, 0},
       0,
       {0, 0, 1},
       {0.0 * c + 1.0 * s, 0.0, -0.0 * s + 1.0 * c},
       {-1.0, 0.0, -6.7e-7}},
      {"z by 90 in set 1 on +x",
       {0, 0, 0, 0, 0, 90},
       1,
       {1, 0, 0},
       {1.0 * c - 0.0 * s, 1.0 * s + 0.0 * c, 0.0},
       {-6.7e-7, -1.0, 0.0}},
      // x first does nothing to +x; a y-first order would give about (-6.7e-7, 1, -6.7e-7).
      {"x then y by 90 on +x",
       {90, 90, 0, 0, 0, 0},
       0,
       {1, 0, 0},
       {1.0 * c + z_after_x * s, y_after_x, -1.0 * s + z_after_x * c},
       {-6.7e-7, 0.0, 1.0}},
      // y first gives about (-1, 0, -6.7e-7), then z; a z-first order would give about (-1, 0, 0).
      {"y then z by 90 on +z",
       {0, 90, 90, 0, 0, 0},
       0,
       {0, 0, 1},
       {s * c - 0.0 * s, s * s + 0.0 * c, c},
       {6.7e-7, 1.0, -6.7e-7}},
  };
  for (const QuarterTurnCase& q : cases) {
    SCOPED_TRACE(q);
    const RotationState rot = with_sets(q.sets);
    double v[3] = {q.in[0], q.in[1], q.in[2]};
    rotate_by_set(rot, q.set, v);
    EXPECT_SAME_BITS3(v, q.expected);
    // The tolerance is finer than the residue: a component of exactly 0 where -6.7e-7 is expected
    // would miss by 67 times 1e-8.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], q.rough[k], 1e-8) << "component " << k;
  }
}

// A step about one axis multiplies the other two coordinates by the sine and cosine, which are NaN
// for a NaN or infinite angle. The third coordinate survives only because the zero steps are
// skipped: after a NaN x angle, an applied y step would mix the NaN in z into x.
TEST(RotateBySet, NonFiniteAngleSpoilsTheTwoCoordinatesItsStepChanges) {
  for (double angle : {NaN, INF, -INF}) {
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(::testing::Message() << "angle " << angle << " about axis " << axis);
      double six[6] = {0, 0, 0, 0, 0, 0};
      six[axis] = angle;
      const RotationState rot = with_sets(six);
      double v[3] = {1.5, -2.0, 3.0};
      rotate_by_set(rot, 0, v);
      for (int k = 0; k < 3; ++k) {
        if (k == axis) {
          EXPECT_SAME_BITS(v[k], (k == 0 ? 1.5 : k == 1 ? -2.0 : 3.0));
        } else {
          EXPECT_TRUE(std::isnan(v[k])) << "component " << k << " is " << v[k];
        }
      }
    }
  }
}

TEST(RotationSetIndex, AcceptsWhatTruncatesToZeroOrOne) {
  struct Case {
    const char* name;
    double k;
    bool accepted;
    int set;
  };
  // The last entry is a refusal: 2^32 cut down to its low 32 bits would read as 0 and pass for set
  // 0.
  const Case accepted[] = {
      {"zero", 0.0, true, 0},
      {"negative zero", -0.0, true, 0},
      {"0.9", 0.9, true, 0},
      {"one", 1.0, true, 1},
      {"1.9", 1.9, true, 1},
      {"-0.5", -0.5, true, 0},
      {"just above -1", std::nextafter(-1.0, 0.0), true, 0},
      {"just below 2", std::nextafter(2.0, 0.0), true, 1},
      {"2^32", 4294967296.0, false, 0},
  };
  std::vector<Case> cases = {std::begin(accepted), std::end(accepted)};
  for (const collide3d_test::RefusedNumber& r : collide3d_test::refused_numbers(2.0)) {
    cases.push_back({r.name, r.n, false, 0});
  }
  // Set 0 about x, set 1 about z, so that the two sets give different results.
  const double six[6] = {90, 0, 0, 0, 0, 30};
  const RotationState rot = with_sets(six);
  const double in[3] = {1.5, -2.0, 3.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 7 is no valid index, so any write on refusal shows.
    int set = 7;
    EXPECT_EQ(rotation_set_index(c.k, &set), c.accepted);
    EXPECT_EQ(set, c.accepted ? c.set : 7);  // untouched when refused

    double v[3] = {in[0], in[1], in[2]};
    double expected[3] = {in[0], in[1], in[2]};
    // The reference takes the expected set's triple, while the call below uses the index the
    // function wrote. For 1.9 the triple starts at element 3 and is (0, 0, 30).
    if (c.accepted) reference_rotate(six + 3 * c.set, expected);
    if (c.accepted) rotate_by_set(rot, set, v);
    EXPECT_SAME_BITS3(v, expected);
  }
}

TEST(PlanRotation, AgreesWithAPlainPerAxisRotationOnRandomAngles) {
  // The engine's bits are fixed by the standard but the distributions' algorithms are not, so the
  // drawn values can differ between libraries. The results are therefore compared with a computed
  // reference and not with recorded numbers.
  std::mt19937_64 rng(0x5eed2024u);
  std::uniform_real_distribution<double> angle(-720.0, 720.0);
  std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
  std::uniform_int_distribution<int> pick(0, 7);
  // About one angle in four is a zero of either sign, so skipped and applied steps mix.
  auto next_angle = [&] {
    switch (pick(rng)) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      default:
        return angle(rng);
    }
  };
  for (int i = 0; i < 400; ++i) {
    double six[6];
    for (double& a : six) a = next_angle();
    const double in[3] = {coordinate(rng), coordinate(rng), coordinate(rng)};
    SCOPED_TRACE(::testing::Message() << "case " << i);
    for (int set = 0; set < 2; ++set) {
      double expected[3] = {in[0], in[1], in[2]};
      reference_rotate(six + 3 * set, expected);

      double planned[3] = {in[0], in[1], in[2]};
      rotate_point(plan_rotation(six + 3 * set), planned);
      EXPECT_SAME_BITS3(planned, expected);

      // One plan serves many points: using it again gives the same bits.
      const RotationPlan plan = plan_rotation(six + 3 * set);
      // The second call starts from the first call's rounded output, so the reference is also
      // applied twice; one turn by doubled angles would round differently.
      double again[3] = {in[0], in[1], in[2]};
      rotate_point(plan, again);
      rotate_point(plan, again);
      double twice[3] = {in[0], in[1], in[2]};
      reference_rotate(six + 3 * set, twice);
      reference_rotate(six + 3 * set, twice);
      EXPECT_SAME_BITS3(again, twice);

      double applied[3] = {in[0], in[1], in[2]};
      // The same angles through the whole state and a set index must match the plan built directly
      // from the triple.
      rotate_by_set(with_sets(six), set, applied);
      EXPECT_SAME_BITS3(applied, expected);
    }
  }
}

// Set 0 taken as radians, positive sense, every step computed.
double reference_p_rotation(const double* set0, double x, double y, double z, double selector) {
  const double ca = runtime_cos(set0[0]), sa = runtime_sin(set0[0]);
  const double cb = runtime_cos(set0[1]), sb = runtime_sin(set0[1]);
  const double cc = runtime_cos(set0[2]), sc = runtime_sin(set0[2]);
  // The x step changes y and z, so the y step must read z1 and not z. With pi/2 about x and then
  // y, +y gives z1 = 1 and x2 = 1; reading the original z would leave x2 at about 0.
  const double y1 = y * ca - z * sa;
  const double z1 = y * sa + z * ca;
  const double x2 = x * cb + z1 * sb;
  const double z2 = z1 * cb - x * sb;
  const double x3 = x2 * cc - y1 * sc;
  const double y3 = x2 * sc + y1 * cc;
  // The z step leaves z alone, so the final z is z2 from the y step.
  return selector == 0.0 ? x3 : selector == 1.0 ? y3 : z2;
}

struct PRotationCase {
  const char* name;
  double set0[3];
  double p[3];
  // A NaN here means that no rough value is checked for that component, as in the case that turns
  // about all three axes.
  double rough[3];  // the rotated x, y, z roughly
};

std::ostream& operator<<(std::ostream& os, const PRotationCase& c) {
  return os << c.name << ": set 0 (" << c.set0[0] << ", " << c.set0[1] << ", " << c.set0[2] << ") on (" << c.p[0]
            << ", " << c.p[1] << ", " << c.p[2] << ")";
}

TEST(RotateByRadians, TurnsBySetZeroAsRadians) {
  const PRotationCase cases[] = {
      {"zero set", {0, 0, 0}, {1.5, -2.25, 3.0}, {1.5, -2.25, 3.0}},
      {"x by pi/2 on +y", {HALF_PI, 0, 0}, {0, 1, 0}, {0.0, 0.0, 1.0}},
      {"y by pi/2 on +x", {0, HALF_PI, 0}, {1, 0, 0}, {0.0, 0.0, -1.0}},
      {"z by pi/2 on +x", {0, 0, HALF_PI}, {1, 0, 0}, {0.0, 1.0, 0.0}},
      // x then y: +y goes to +z, then +z goes to +x.
      {"x then y by pi/2 on +y", {HALF_PI, HALF_PI, 0}, {0, 1, 0}, {1.0, 0.0, 0.0}},
      {"all three axes", {0.3, -1.1, 2.5}, {1.5, -2.25, 3.0}, {NaN, NaN, NaN}},
  };
  for (const PRotationCase& c : cases) {
    SCOPED_TRACE(c);
    RotationState rot;
    // Set 1 plays no part.
    rot.set_rotations(c.set0[0], c.set0[1], c.set0[2], 0.7, 0.8, 0.9);
    const RotationState before = rot;
    for (int sel = 0; sel < 3; ++sel) {
      double out[3];
      rotate_by_radians(rot, c.p[0], c.p[1], c.p[2], out);
      const double got = out[sel];
      EXPECT_SAME_BITS(got, reference_p_rotation(c.set0, c.p[0], c.p[1], c.p[2], sel)) << "selector " << sel;
      if (!std::isnan(c.rough[sel])) {
        // The cosine of the double nearest pi/2 is about 6e-17 and not zero, which this tolerance
        // absorbs.
        EXPECT_NEAR(got, c.rough[sel], 1e-15) << "selector " << sel;
      }
    }
    // It reads and writes nothing else.
    EXPECT_EQ(std::memcmp(&rot, &before, sizeof rot), 0);
  }
}

// With all angles zero, z becomes 0 * 1 - INF * 0 and y becomes INF * 0 + 0 * 1, both NaN, while x
// stays INF * 1 - 0 * 0 = INF. Skipping zero steps, as rotate_by_set does, would return the point
// unchanged.
TEST(RotateByRadians, ZeroStepsAreComputedSoInfinityMeetsZero) {
  RotationState rot;
  double out[3];
  rotate_by_radians(rot, INF, 0, 0, out);
  EXPECT_SAME_BITS(out[0], INF);
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_TRUE(std::isnan(out[2]));
}

}  // namespace
}  // namespace collide3d
