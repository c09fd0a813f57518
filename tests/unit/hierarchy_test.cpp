// The hierarchy a model is filed with: every triangle in exactly one leaf, every node's
// boxes holding its triangles, and triangles of large reach, without area or with wild
// coordinates kept in subtrees of their own.
#include "trees/hierarchy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geometry/vector_math.h"

namespace collide3d {
namespace {

using Values = std::vector<double>;

void push(Values& v, std::initializer_list<double> t) { v.insert(v.end(), t); }

// An n x n grid of unit squares in z = 0, two triangles each.
Values grid(int n) {
  Values v;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = i, y = j;
      push(v, {x, y, 0, x + 1, y, 0, x + 1, y + 1, 0});
      push(v, {x, y, 0, x + 1, y + 1, 0, x, y + 1, 0});
    }
  }
  return v;
}

// Triangles of every size and orientation, some far from the origin.
Values soup(int count, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Values v;
  for (int t = 0; t < count; ++t) {
    const double size = std::pow(10.0, 3.0 * u(gen)), far = t % 5 == 0 ? 1e3 : 1.0;
    const double c[3] = {far * 10 * u(gen), 10 * u(gen), 10 * u(gen)};
    for (int k = 0; k < 9; ++k) v.push_back(c[k % 3] + size * u(gen));
  }
  return v;
}

// Triangle numbers under node i.
void collect(const Hierarchy& h, uint32_t i, std::vector<uint32_t>* out) {
  const HierarchyNode& n = h.nodes[i];
  if (n.count) {
    out->insert(out->end(), h.order.begin() + n.first, h.order.begin() + n.first + n.count);
    return;
  }
  collect(h, n.first, out);
  collect(h, n.first + 1, out);
}

TEST(Hierarchy, EveryTriangleInOneLeafAndEveryBoxHoldsItsTriangles) {
  struct Case {
    const char* name;
    Values v;
  } cases[] = {{"grid", grid(24)}, {"soup", soup(700, 7)}, {"one triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t tris = c.v.size() / 9;
    const Hierarchy h = build_hierarchy(c.v.data(), c.v.size());
    ASSERT_EQ(h.boxes.size(), h.nodes.size());
    std::vector<uint32_t> all;
    collect(h, 0, &all);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), tris);
    for (size_t t = 0; t < tris; ++t) ASSERT_EQ(all[t], t);
    double M = 0.0;
    for (double x : c.v) M = std::max(M, std::fabs(x));
    // Every case is moderate, so the hierarchy's magnitude is the largest coordinate.
    EXPECT_EQ(h.magnitude, M);
    for (uint32_t i = 0; i < h.nodes.size(); ++i) {
      const HierarchyNode& n = h.nodes[i];
      const NodeBox& b = h.boxes[i];
      if (n.count) {
        EXPECT_LE(n.count, 2u) << "leaf " << i;
      }
      for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) EXPECT_NEAR(dot(b.axis[k], b.axis[l]), k == l ? 1.0 : 0.0, 1e-14) << "node " << i;
      }
      std::vector<uint32_t> under;
      collect(h, i, &under);
      double min_n = HUGE_VAL;
      for (uint32_t t : under) {
        const double* v = &c.v[9 * size_t(t)];
        double e1[3], e2[3], N[3];
        sub(e1, v + 3, v);
        sub(e2, v + 6, v);
        cross(N, e1, e2);
        min_n = std::min(min_n, std::sqrt(dot(N, N)));
        for (int j = 0; j < 9; j += 3) {
          for (int k = 0; k < 3; ++k) {
            double d[3];
            sub(d, v + j, b.centre);
            // In the oriented box to rounding (docs/accel.md: below 40 u M).
            EXPECT_LE(std::fabs(dot(b.axis[k], d)), b.half[k] + 64 * 0x1p-53 * M) << "node " << i << ", triangle " << t;
          }
        }
      }
      EXPECT_LE(n.min_n, min_n * (1 + 1e-15)) << "node " << i;
    }
  }
}

TEST(Hierarchy, SliversZeroAreaAndWildTrianglesKeepToSubtreesOfTheirOwn) {
  // A grid with slivers, zero-area triangles and one wild triangle scattered over it.
  Values v = grid(16);
  const size_t well = v.size() / 9;
  for (int k = 0; k < 8; ++k) {
    const double x = 2 * k + 0.5;
    push(v, {x, x, 0, x + 1, x, 0, x + 0.5, x + 1e-9, 0});  // sliver: |N| = 1e-9
    push(v, {x, 1, 0, x + 1, 2, 0, x + 2, 3, 0});            // collinear: no area
  }
  push(v, {5, 5, 0, 6, 5, 1e300, 5, 6, 0});  // wild
  const Hierarchy h = build_hierarchy(v.data(), v.size());
  // Nodes holding a well-shaped triangle and one of another kind: only the root, where
  // the well-shaped subtree meets the spine joining the other kinds' subtrees.
  int mixed = 0;
  for (uint32_t i = 0; i < h.nodes.size(); ++i) {
    std::vector<uint32_t> under;
    collect(h, i, &under);
    const bool has_well = std::any_of(under.begin(), under.end(), [&](uint32_t t) { return t < well; });
    const bool has_other = std::any_of(under.begin(), under.end(), [&](uint32_t t) { return t >= well; });
    mixed += has_well && has_other;
    const HierarchyNode& n = h.nodes[i];
    const bool has_wild = std::find(under.begin(), under.end(), uint32_t(v.size() / 9 - 1)) != under.end();
    EXPECT_EQ(n.wild, has_wild) << "node " << i;
    // Well-shaped triangles alone: |N| = 1 everywhere, so the node's reach is small.
    if (!has_other) {
      EXPECT_EQ(n.min_n, 1.0) << "node " << i;
    }
    // The collinear triangles are the odd ones after the grid; the wild one is last.
    const uint32_t last = uint32_t(v.size() / 9 - 1);
    const bool all_flat = std::all_of(under.begin(), under.end(),
                                      [&](uint32_t t) { return t >= well && (t - well) % 2 == 1 && t != last; });
    EXPECT_EQ(n.flat, all_flat) << "node " << i;
  }
  EXPECT_EQ(mixed, 1);
  // The magnitude leaves the wild triangle out, and is unbounded when nothing else is left.
  double M = 0.0;
  for (size_t k = 0; k + 9 < v.size(); ++k) M = std::max(M, std::fabs(v[k]));
  EXPECT_EQ(h.magnitude, M);
  const Values wild_only(v.end() - 9, v.end());
  EXPECT_EQ(build_hierarchy(wild_only.data(), wild_only.size()).magnitude, HUGE_VAL);
}

}  // namespace
}  // namespace collide3d
