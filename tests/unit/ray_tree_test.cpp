// The ray tree's structure on models chosen to stress its build: every triangle in exactly
// one leaf; every float box holding the double
// vertices below it (the culls rely on it); leaves no larger than RAY_LEAF_MAX; the depth
// within RAY_MAX_DEPTH, which bounds the query's stack. Whether the query's answers stay
// those of the plain loop is the differential test's part (accel_differential_test.cpp).
#include "trees/ray_tree.h"
#include "support/grid_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace collide3d {
namespace {

using Values = std::vector<double>;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

void push_tri(Values& v, double ax, double ay, double az, double bx, double by, double bz, double cx, double cy,
              double cz) {
  v.insert(v.end(), {ax, ay, az, bx, by, bz, cx, cy, cz});
}

// n triangles along x, each of size `size`, the k-th at offset + k * step.
Values row(int n, double offset, double step, double size) {
  Values v;
  for (int k = 0; k < n; ++k) {
    const double x = offset + k * step;
    push_tri(v, x, 0, 0, x + size, 0, 0, x, size, size);
  }
  return v;
}

// A torus of 2 * nu * nv triangles.
Values torus(int nu, int nv) {
  const double PI = 3.141592653589793;
  auto at = [&](int i, int j, double* out) {
    const double u = 2 * PI * i / nu, w = 2 * PI * j / nv;
    out[0] = (2 + 0.5 * std::cos(w)) * std::cos(u);
    out[1] = (2 + 0.5 * std::cos(w)) * std::sin(u);
    out[2] = 0.5 * std::sin(w);
  };
  Values v;
  collide3d_test::grid_quads(nu, nv, at, [&](int, int, const double* a, const double* b, const double* c, const double* d) {
    push_tri(v, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]);
    push_tri(v, a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]);
  });
  return v;
}

// Triangles halving in size and distance toward the origin: every surface-area split
// peels off the largest one, the deepest tree a split by area can make.
Values geometric(int n) {
  Values v;
  double s = 1.0;
  for (int k = 0; k < n; ++k, s *= 0.5) push_tri(v, s, 0, 0, 2 * s, 0, 0, s, s, 0);
  return v;
}

struct TreeCase {
  const char* name;
  Values values;
  size_t triangles;  // whole triangles; the tree is empty when 0 or when wild
  bool wild;
};

std::vector<TreeCase> tree_cases() {
  std::vector<TreeCase> cases;
  for (int n = 1; n <= 5; ++n) cases.push_back({"row of a few", row(n, 0, 1, 0.5), size_t(n), false});
  cases.push_back({"torus", torus(24, 12), 576, false});
  // All boxes and centroids alike: no split by position separates them.
  cases.push_back({"one triangle 300 times", row(300, 0, 0, 1), 300, false});
  cases.push_back({"geometric", geometric(1000), 1000, false});
  // Far from the origin the float boxes are coarse: 2^-14 near 1e3, about 6e4 near 1e12.
  cases.push_back({"small triangles far out", row(64, 1e12, 1e-3, 1e-4), 64, false});
  cases.push_back({"near the moderate limit", row(8, -1e15, 1e14, 3e13), 8, false});
  // Tiny coordinates: below float's normal range, and below its smallest step.
  cases.push_back({"tiny, float subnormal", row(16, 1e-40, 1e-41, 1e-42), 16, false});
  cases.push_back({"tiny, below float", row(16, -1e-300, 3e-301, 1e-301), 16, false});
  cases.push_back({"empty", Values(), 0, false});
  Values trailing = row(3, 0, 1, 0.5);
  trailing.insert(trailing.end(), {7, 8, 9, 10});
  cases.push_back({"incomplete trailing group", trailing, 3, false});
  for (double bad : {NaN, INF, 1.0000001e15, -2e15}) {
    Values v = row(10, 0, 1, 0.5);
    v[40] = bad;
    cases.push_back({"wild coordinate", v, 10, true});
  }
  return cases;
}

// Walks the tree from the root; checks every slot and records which triangle positions
// the leaves cover and how deep the tree goes.
class Walker {
 public:
  Walker(const RayTree& tree, const Values& values, const std::string& name)
      : tree_(tree), values_(values), name_(name) {
    covered_.assign(tree.order.size(), 0);
    reached_.assign(tree.nodes.size(), 0);
  }

  void walk(uint32_t node, int depth) {
    ASSERT_LT(node, tree_.nodes.size()) << name_;
    ASSERT_EQ(reached_[node]++, 0) << name_ << ": node " << node << " reached twice";
    max_depth_ = std::max(max_depth_, depth);
    const RayNode& n = tree_.nodes[node];
    for (int s = 0; s < RAY_WIDTH; ++s) {
      const bool unused = n.bounds[RAY_LO][0][s] == INF;
      if (unused) {
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(n.bounds[RAY_LO][k][s], INF) << name_;
          EXPECT_EQ(n.bounds[RAY_HI][k][s], -INF) << name_;
        }
        EXPECT_EQ(n.count[s], 0u) << name_;
        continue;
      }
      if (n.count[s] != 0) {
        EXPECT_LE(n.count[s], RAY_LEAF_MAX) << name_;
        ASSERT_LE(size_t(n.child[s]) + n.count[s], tree_.order.size()) << name_;
        for (uint32_t i = n.child[s]; i < n.child[s] + n.count[s]; ++i) {
          ++covered_[i];
          expect_holds(n, s, &values_[size_t(tree_.order[i]) * 9], 3);
        }
      } else {
        ASSERT_GT(n.child[s], node) << name_ << ": children come after their parent";
        ASSERT_LT(n.child[s], tree_.nodes.size()) << name_;
        // The child's boxes lie within this slot's box.
        const RayNode& c = tree_.nodes[n.child[s]];
        for (int cs = 0; cs < RAY_WIDTH; ++cs) {
          if (c.bounds[RAY_LO][0][cs] == INF) continue;
          double corners[6];
          for (int k = 0; k < 3; ++k) {
            corners[k] = c.bounds[RAY_LO][k][cs];
            corners[3 + k] = c.bounds[RAY_HI][k][cs];
          }
          expect_holds(n, s, corners, 2);
        }
        walk(n.child[s], depth + 1);
      }
    }
  }

  void expect_all_covered_once() const {
    for (size_t i = 0; i < covered_.size(); ++i) EXPECT_EQ(covered_[i], 1) << name_ << ": triangle position " << i;
    for (size_t i = 0; i < reached_.size(); ++i) EXPECT_EQ(reached_[i], 1) << name_ << ": node " << i;
  }
  int depth() const { return max_depth_; }

 private:
  // Points (x, y, z each) compared as doubles with the float box of slot s.
  void expect_holds(const RayNode& n, int s, const double* points, int count) const {
    for (int p = 0; p < count; ++p) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_LE(double(n.bounds[RAY_LO][k][s]), points[3 * p + k]) << name_ << ": axis " << k;
        EXPECT_GE(double(n.bounds[RAY_HI][k][s]), points[3 * p + k]) << name_ << ": axis " << k;
      }
    }
  }

  const RayTree& tree_;
  const Values& values_;
  std::string name_;
  std::vector<int> covered_, reached_;
  int max_depth_ = 0;
};

TEST(RayTree, EveryTriangleOnceInABoxThatHoldsIt) {
  for (const TreeCase& c : tree_cases()) {
    const RayTree tree = build_ray_tree(c.values.data(), c.values.size());
    EXPECT_EQ(tree.wild, c.wild) << c.name;
    if (c.wild || c.triangles == 0) {
      EXPECT_TRUE(tree.nodes.empty()) << c.name;
      EXPECT_TRUE(tree.order.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(tree.nodes.empty()) << c.name;
    ASSERT_EQ(tree.order.size(), c.triangles) << c.name;
    // Each triangle number appears once.
    std::vector<int> seen(c.triangles, 0);
    for (uint32_t t : tree.order) {
      ASSERT_LT(t, c.triangles) << c.name;
      ++seen[t];
    }
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << c.name << ": triangle " << i;
    // The extent and the longest edge bound every coordinate and every edge.
    for (size_t i = 0; i < c.triangles * 9; ++i) EXPECT_LE(std::fabs(c.values[i]), tree.extent) << c.name;
    for (size_t t = 0; t < c.triangles; ++t) {
      const double* v = &c.values[t * 9];
      for (int a = 0; a < 3; ++a) {
        const double* p = v + 3 * a;
        const double* q = v + 3 * ((a + 1) % 3);
        const double e2 = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
        EXPECT_LE(std::sqrt(e2), tree.max_edge) << c.name;
      }
    }
    Walker w(tree, c.values, c.name);
    w.walk(0, 0);
    if (::testing::Test::HasFatalFailure()) return;
    w.expect_all_covered_once();
    EXPECT_LE(w.depth(), RAY_MAX_DEPTH) << c.name;
  }
}

TEST(RayTree, DepthStaysBoundedWhereAreaSplitsPeelOneTriangleAtATime) {
  // Without the halving below RAY_SAH_DEPTH this model would make a chain of hundreds of
  // levels.
  const Values v = geometric(1000);
  const RayTree tree = build_ray_tree(v.data(), v.size());
  Walker w(tree, v, "geometric");
  w.walk(0, 0);
  EXPECT_GT(w.depth(), 10);
  EXPECT_LE(w.depth(), RAY_SAH_DEPTH + 10);
}

struct RoundCase {
  const char* name;
  double x;
  float down, up;
};

TEST(RoundToFloat, GivesTheFloatsOnEitherSide) {
  const float MIN_SUB = std::numeric_limits<float>::denorm_min();
  const RoundCase cases[] = {
      {"exact float", 0.375, 0.375f, 0.375f},
      {"zero", 0.0, 0.0f, 0.0f},
      {"one tenth", 0.1, 0.099999994f, 0.1f},
      {"minus one tenth", -0.1, -0.1f, -0.099999994f},
      {"one above one", 1.0 + 0x1p-40, 1.0f, 1.0f + 0x1p-23f},
      {"below float's smallest step", 1e-300, 0.0f, MIN_SUB},
      {"minus below float's smallest step", -1e-300, -MIN_SUB, -0.0f},
      {"float subnormal range", 3e-42, 2140 * MIN_SUB, 2141 * MIN_SUB},
      {"large", 1e15, 999999986991104.0f, 1000000054099968.0f},
  };
  for (const RoundCase& c : cases) {
    const float d = round_down_to_float(c.x), u = round_up_to_float(c.x);
    EXPECT_EQ(d, c.down) << c.name;
    EXPECT_EQ(u, c.up) << c.name;
    EXPECT_LE(double(d), c.x) << c.name;
    EXPECT_GE(double(u), c.x) << c.name;
  }
}

}  // namespace
}  // namespace collide3d
