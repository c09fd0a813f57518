// The node cull's box test in both its forms against the 15 gaps written out one axis at a
// time: each form must say "apart" exactly when the largest gap exceeds the limit, to the
// last bit, since the culls' rounding allowance is derived for these formulas.
#include "trees/obb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace collide3d {
namespace {

struct Box {
  double centre[3];
  double axis[3][3];  // axis[i]: axis i
  double half[3];
};

PlacedNode placed(const Box& b) {
  PlacedNode n{};
  for (int k = 0; k < 3; ++k) {
    n.centre[k] = b.centre[k];
    n.half[k] = b.half[k];
    for (int i = 0; i < 3; ++i) n.axes[k][i] = b.axis[i][k];
  }
  return n;
}

double dot3(const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }

// The largest of the 15 gaps, each formed as the box test's comment writes it; NaN gaps
// are left out (they never separate), -inf when every gap is NaN.
double largest_gap(const Box& a, const Box& b) {
  const double d[3] = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1], b.centre[2] - a.centre[2]};
  double T[3], R[3][3], A[3][3];
  for (int i = 0; i < 3; ++i) {
    T[i] = dot3(a.axis[i], d);
    for (int j = 0; j < 3; ++j) {
      R[i][j] = dot3(a.axis[i], b.axis[j]);
      A[i][j] = std::fabs(R[i][j]);
    }
  }
  const double* ha = a.half;
  const double* hb = b.half;
  std::vector<double> gaps;
  for (int i = 0; i < 3; ++i)
    gaps.push_back(std::fabs(T[i]) - (((ha[i] + hb[0] * A[i][0]) + hb[1] * A[i][1]) + hb[2] * A[i][2]));
  for (int j = 0; j < 3; ++j) {
    const double t = (T[0] * R[0][j] + T[1] * R[1][j]) + T[2] * R[2][j];
    gaps.push_back(std::fabs(t) - (((hb[j] + ha[0] * A[0][j]) + ha[1] * A[1][j]) + ha[2] * A[2][j]));
  }
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const double t = T[i2] * R[i1][j] - T[i1] * R[i2][j];
      const double ra = ha[i1] * A[i2][j] + ha[i2] * A[i1][j];
      const double rb = hb[j1] * A[i][j2] + hb[j2] * A[i][j1];
      gaps.push_back(std::fabs(t) - (ra + rb));
    }
  }
  double g = -HUGE_VAL;
  for (double x : gaps) {
    if (x > g) g = x;
  }
  return g;
}

// A rotation from a random unit quaternion; `snap` rounds its entries to quarters, which
// gives exact zeros, ties and axes that are not quite orthonormal.
void random_axes(std::mt19937_64& gen, double axis[3][3], bool snap) {
  std::normal_distribution<double> g(0.0, 1.0);
  double q[4], len = 0.0;
  for (double& x : q) {
    x = g(gen);
    len += x * x;
  }
  len = std::sqrt(len);
  const double w = q[0] / len, x = q[1] / len, y = q[2] / len, z = q[3] / len;
  const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) axis[i][k] = snap ? std::round(m[i][k] * 4.0) / 4.0 : m[i][k];
  }
}

Box random_box(std::mt19937_64& gen, double scale, double offset, bool snap, bool flat) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Box b;
  random_axes(gen, b.axis, snap);
  for (int k = 0; k < 3; ++k) {
    b.centre[k] = offset + u(gen) * scale;
    b.half[k] = std::fabs(u(gen)) * scale;
  }
  if (flat) b.half[gen() % 3] = 0.0;
  return b;
}

using BoxTest = std::function<bool(const PlacedNode&, const PlacedNode&, double)>;

std::vector<std::pair<std::string, BoxTest>> forms() {
  std::vector<std::pair<std::string, BoxTest>> f = {{"sse2", boxes_apart_sse2}};
#if COLLIDE3D_WIDE_BOXES
  if (wide_boxes_available()) f.push_back({"wide", boxes_apart_wide});
#endif
  return f;
}

TEST(BoxTest, ApartExactlyWhenTheLargestGapExceedsTheLimit) {
  struct Family {
    const char* name;
    double scale, offset;
    bool snap, flat;
  };
  // Centres within about a box of each other, so that about half the pairs are apart,
  // at scales from tiny to large, near and far from the origin, with snapped axes and
  // boxes without thickness.
  const Family families[] = {
      {"unit", 1.0, 0.0, false, false},     {"snapped", 1.0, 0.0, true, false},
      {"flat", 1.0, 0.0, false, true},      {"snapped and flat", 1.0, 0.0, true, true},
      {"tiny", 1e-12, 0.0, false, false},   {"far from the origin", 1e3, 1e6, false, false},
  };
  for (const auto& form : forms()) {
    std::mt19937_64 gen(2024);
    for (const Family& f : families) {
      int apart = 0, together = 0;
      for (int n = 0; n < 20000; ++n) {
        const Box a = random_box(gen, f.scale, f.offset, f.snap, f.flat);
        const Box b = random_box(gen, f.scale, f.offset, f.snap, f.flat);
        const PlacedNode pa = placed(a), pb = placed(b);
        const double g = largest_gap(a, b);
        ASSERT_FALSE(form.second(pa, pb, g)) << form.first << ", " << f.name << ", pair " << n;
        const double below = std::nextafter(g, -HUGE_VAL);
        ASSERT_TRUE(form.second(pa, pb, below)) << form.first << ", " << f.name << ", pair " << n;
        (g > 0.0 ? apart : together) += 1;
      }
      // Both answers occur in every family, so each path through the test is taken.
      EXPECT_GT(apart, 1000) << form.first << ", " << f.name;
      EXPECT_GT(together, 1000) << form.first << ", " << f.name;
    }
  }
}

TEST(BoxTest, NonFiniteValuesNeverSeparate) {
  std::mt19937_64 gen(7);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& form : forms()) {
    Box a = random_box(gen, 1.0, 0.0, false, false);
    Box b = a;
    b.centre[0] += 100.0;  // apart along x
    ASSERT_TRUE(form.second(placed(a), placed(b), 1.0)) << form.first;
    b.centre[1] = nan;  // every gap NaN
    EXPECT_FALSE(form.second(placed(a), placed(b), 1.0)) << form.first;
    b.centre[1] = a.centre[1];
    for (double& h : b.half) h = HUGE_VAL;  // b fills space: every gap -inf or NaN
    EXPECT_FALSE(form.second(placed(a), placed(b), 1.0)) << form.first;
  }
}

// Placing a box of the second model in the first's frame: every coordinate as the frame's
// formula gives it, in both forms, and the padding zero.
TEST(BoxTest, PlacedBoxesFollowTheFrameBitForBit) {
  std::mt19937_64 gen(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 0; n < 2000; ++n) {
    RelativeFrame f;
    double rot[3][3];
    random_axes(gen, rot, n % 5 == 0);
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) {
        f.rot[k][j] = rot[k][j];
        f.columns[j][k] = rot[k][j];
      }
      f.shift[k] = u(gen) * 100.0;
    }
    f.shift[3] = f.columns[0][3] = f.columns[1][3] = f.columns[2][3] = 0.0;
    NodeBox box;
    double axes[3][3];
    random_axes(gen, axes, false);
    for (int j = 0; j < 3; ++j) {
      box.centre[j] = u(gen) * 1e3;
      box.half[j] = std::fabs(u(gen));
      for (int k = 0; k < 3; ++k) box.axis[j][k] = axes[j][k];
    }
    PlacedNode want;
    std::memset(&want, 0, sizeof want);
    for (int k = 0; k < 3; ++k) {
      const double* r = f.rot[k];
      want.centre[k] = (r[0] * box.centre[0] + r[1] * box.centre[1] + r[2] * box.centre[2]) + f.shift[k];
      for (int j = 0; j < 3; ++j) want.axes[k][j] = r[0] * box.axis[j][0] + r[1] * box.axis[j][1] + r[2] * box.axis[j][2];
    }
    std::vector<std::pair<std::string, std::function<void(PlacedNode&)>>> placers = {
        {"plain", [&](PlacedNode& out) { place_box_plain(f, box, out); }}};
#if COLLIDE3D_WIDE_BOXES
    if (wide_boxes_available()) placers.push_back({"wide", [&](PlacedNode& out) { place_box_wide(f, box, out); }});
#endif
    for (const auto& placer : placers) {
      PlacedNode got;
      std::memset(&got, 0xff, sizeof got);  // NaN everywhere, so that a missed entry shows
      placer.second(got);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(0, std::memcmp(&got.centre[k], &want.centre[k], sizeof(double))) << placer.first << ", box " << n;
        EXPECT_EQ(0, std::memcmp(got.axes[k], want.axes[k], 3 * sizeof(double))) << placer.first << ", box " << n;
        EXPECT_EQ(got.axes[k][3], 0.0) << placer.first << ", box " << n;
      }
      EXPECT_EQ(got.centre[3], 0.0) << placer.first << ", box " << n;
    }
  }
}

}  // namespace
}  // namespace collide3d
