#include "hierarchy.h"

#include <algorithm>
#include <cmath>

#include "vector_math.h"

namespace collide3d {
namespace {

// Triangles a leaf: one, so that a leaf's box is the triangle's own and a node pair that
// survives the culls costs one pair test.
constexpr uint32_t LEAF_SIZE = 2;

// Reach classes: triangles whose reach (1 / |N|, up to the constant EPSILON) exceeds the
// model's typical one by more than CLASS_BASE go to classes of their own, one for each
// factor CLASS_STEP; zero-area and wild triangles come last.
constexpr double CLASS_BASE = 16.0;
constexpr double CLASS_STEP = 64.0;
constexpr int REACH_CLASSES = 8;
constexpr int FLAT_CLASS = REACH_CLASSES;
constexpr int WILD_CLASS = REACH_CLASSES + 1;
constexpr int CLASSES = REACH_CLASSES + 2;

struct TriangleFacts {
  double centroid[3];  // finite stand-in for sorting (0 where a coordinate is not finite)
  double lo[3], hi[3];
  double n;            // |N|
  double max_edge;
  int reach_class;
};

TriangleFacts facts_of(const double* v) {
  TriangleFacts f;
  bool wild = false;
  for (int k = 0; k < 3; ++k) {
    f.lo[k] = std::min(v[k], std::min(v[3 + k], v[6 + k]));
    f.hi[k] = std::max(v[k], std::max(v[3 + k], v[6 + k]));
    double c = (v[k] + v[3 + k] + v[6 + k]) / 3.0;
    f.centroid[k] = std::isfinite(c) ? c : 0.0;
    for (int j = 0; j < 9; j += 3) {
      if (!(std::fabs(v[j + k]) <= MODERATE)) wild = true;
    }
  }
  f.n = 0.0;
  f.max_edge = 0.0;
  f.reach_class = WILD_CLASS;
  if (wild) {
    // An empty box merges to nothing; a wild node is never culled anyway.
    for (int k = 0; k < 3; ++k) {
      f.lo[k] = HUGE_VAL;
      f.hi[k] = -HUGE_VAL;
    }
    return f;
  }
  double e1[3], e2[3], e3[3], N[3];
  sub(e1, v + 3, v);
  sub(e2, v + 6, v);
  sub(e3, v + 6, v + 3);
  cross(N, e1, e2);
  f.n = std::sqrt(dot(N, N));
  f.max_edge = std::sqrt(std::max(dot(e1, e1), std::max(dot(e2, e2), dot(e3, e3))));
  f.reach_class = (N[0] == 0.0 && N[1] == 0.0 && N[2] == 0.0) ? FLAT_CLASS : 0;
  return f;
}

// Classes of the triangles with area: 0 for those within CLASS_BASE of the median reach,
// then one class per factor CLASS_STEP beyond.
void assign_reach_classes(std::vector<TriangleFacts>& facts) {
  std::vector<double> n;
  for (const TriangleFacts& f : facts) {
    if (f.reach_class == 0) n.push_back(f.n);
  }
  if (n.empty()) return;
  std::nth_element(n.begin(), n.begin() + n.size() / 2, n.end());
  const double typical = n[n.size() / 2];
  for (TriangleFacts& f : facts) {
    if (f.reach_class != 0) continue;
    double limit = typical / CLASS_BASE;
    int c = 0;
    while (c + 1 < REACH_CLASSES && f.n < limit) {
      ++c;
      limit /= CLASS_STEP;
    }
    f.reach_class = c;
  }
}

// Nodes of a spatial subtree over n triangles: the splits depend on the count alone.
size_t node_count(size_t n) { return n <= LEAF_SIZE ? 1 : 1 + node_count(n / 2) + node_count(n - n / 2); }

class Builder {
 public:
  Builder(const double* values, size_t triangles, Hierarchy* out) : out_(out) {
    facts_.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) facts_[t] = facts_of(values + 9 * t);
    assign_reach_classes(facts_);
    // Triangles in class order (stable, so storage order within a class).
    size_t per_class[CLASSES] = {};
    for (const TriangleFacts& f : facts_) ++per_class[f.reach_class];
    size_t start[CLASSES + 1] = {};
    for (int c = 0; c < CLASSES; ++c) start[c + 1] = start[c] + per_class[c];
    out_->order.resize(triangles);
    size_t next[CLASSES];
    std::copy(start, start + CLASSES, next);
    for (size_t t = 0; t < triangles; ++t) out_->order[next[facts_[t].reach_class]++] = static_cast<uint32_t>(t);
    // The classes present, each a spatial subtree, joined by a spine: [first | [second | ...]].
    size_t nodes = 0;
    for (int c = 0; c < CLASSES; ++c) {
      if (per_class[c] == 0) continue;
      bounds_.push_back(static_cast<uint32_t>(start[c]));
      nodes += node_count(per_class[c]) + (bounds_.size() > 1 ? 1 : 0);
    }
    bounds_.push_back(static_cast<uint32_t>(triangles));
    out_->nodes.reserve(nodes);
    out_->nodes.emplace_back();
    spine(0, 0);
  }

 private:
  // Node `node` over the classes from bounds_[k] on.
  void spine(size_t node, size_t k) {
    if (k + 2 == bounds_.size()) {
      build(node, bounds_[k], bounds_[k + 1]);
      return;
    }
    const uint32_t left = static_cast<uint32_t>(out_->nodes.size());
    out_->nodes.emplace_back();
    out_->nodes.emplace_back();
    build(left, bounds_[k], bounds_[k + 1]);
    spine(left + 1, k + 1);
    merge(node, left);
  }

  void build(size_t node, uint32_t begin, uint32_t end) {
    if (end - begin <= LEAF_SIZE) {
      make_leaf(node, begin, end);
      return;
    }
    // Median split on the longest axis of the centroids' extent.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint32_t i = begin; i < end; ++i) {
      const double* c = facts_[out_->order[i]].centroid;
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
      if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    }
    uint32_t mid = begin + (end - begin) / 2;
    uint32_t* o = out_->order.data();
    std::nth_element(o + begin, o + mid, o + end, [&](uint32_t a, uint32_t b) {
      return facts_[a].centroid[axis] < facts_[b].centroid[axis];
    });
    uint32_t left = static_cast<uint32_t>(out_->nodes.size());
    out_->nodes.emplace_back();
    out_->nodes.emplace_back();
    build(left, begin, mid);
    build(left + 1, mid, end);
    merge(node, left);
  }

  void make_leaf(size_t node, uint32_t begin, uint32_t end) {
    HierarchyNode& n = out_->nodes[node];
    n.first = begin;
    n.count = end - begin;
    n.wild = false;
    n.flat = true;
    n.min_n = HUGE_VAL;
    n.max_edge = 0.0;
    for (int k = 0; k < 3; ++k) {
      n.lo[k] = HUGE_VAL;
      n.hi[k] = -HUGE_VAL;
    }
    for (uint32_t i = begin; i < end; ++i) {
      const TriangleFacts& f = facts_[out_->order[i]];
      n.wild = n.wild || f.reach_class == WILD_CLASS;
      n.flat = n.flat && f.reach_class == FLAT_CLASS;
      for (int k = 0; k < 3; ++k) {
        n.lo[k] = std::min(n.lo[k], f.lo[k]);
        n.hi[k] = std::max(n.hi[k], f.hi[k]);
      }
      n.min_n = std::min(n.min_n, f.n);
      n.max_edge = std::max(n.max_edge, f.max_edge);
    }
  }

  // An inner node from its two children.
  void merge(size_t node, size_t left) {
    const HierarchyNode& a = out_->nodes[left];
    const HierarchyNode& b = out_->nodes[left + 1];
    HierarchyNode n;
    n.first = static_cast<uint32_t>(left);
    n.count = 0;
    n.wild = a.wild || b.wild;
    n.flat = a.flat && b.flat;
    for (int k = 0; k < 3; ++k) {
      n.lo[k] = std::min(a.lo[k], b.lo[k]);
      n.hi[k] = std::max(a.hi[k], b.hi[k]);
    }
    n.min_n = std::min(a.min_n, b.min_n);
    n.max_edge = std::max(a.max_edge, b.max_edge);
    out_->nodes[node] = n;
  }

  Hierarchy* out_;
  std::vector<TriangleFacts> facts_;
  std::vector<uint32_t> bounds_;  // first triangle of each class present, then the count
};

}  // namespace

Hierarchy build_hierarchy(const double* values, size_t count) {
  Hierarchy h;
  size_t triangles = count / 9;
  if (triangles == 0 || triangles > UINT32_MAX / 2) return h;
  Builder b(values, triangles, &h);
  return h;
}

}  // namespace collide3d
