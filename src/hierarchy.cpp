#include "hierarchy.h"

#include <algorithm>
#include <cmath>

#include "vector_math.h"

namespace collide3d {
namespace {

constexpr uint32_t LEAF_SIZE = 4;

struct TriangleFacts {
  double centroid[3];  // finite stand-in for sorting (0 where a coordinate is not finite)
  double lo[3], hi[3];
  double normal[3];    // unit normal, zero when the triangle has no area
  double n;            // |N|
  double max_edge;
  bool wild;
};

TriangleFacts facts_of(const double* v) {
  TriangleFacts f;
  f.wild = false;
  for (int k = 0; k < 3; ++k) {
    f.lo[k] = std::min(v[k], std::min(v[3 + k], v[6 + k]));
    f.hi[k] = std::max(v[k], std::max(v[3 + k], v[6 + k]));
    double c = (v[k] + v[3 + k] + v[6 + k]) / 3.0;
    f.centroid[k] = std::isfinite(c) ? c : 0.0;
    for (int j = 0; j < 9; j += 3) {
      if (!(std::fabs(v[j + k]) <= MODERATE)) f.wild = true;
    }
  }
  if (f.wild) {
    // Keep the box finite so that it can be merged; a wild node is never culled anyway.
    for (int k = 0; k < 3; ++k) f.lo[k] = f.hi[k] = 0.0;
    f.n = 0.0;
    f.max_edge = 0.0;
    f.normal[0] = f.normal[1] = f.normal[2] = 0.0;
    return f;
  }
  double e1[3], e2[3], e3[3], N[3];
  sub(e1, v + 3, v);
  sub(e2, v + 6, v);
  sub(e3, v + 6, v + 3);
  cross(N, e1, e2);
  f.n = std::sqrt(dot(N, N));
  f.max_edge = std::sqrt(std::max(dot(e1, e1), std::max(dot(e2, e2), dot(e3, e3))));
  for (int k = 0; k < 3; ++k) f.normal[k] = f.n > 0.0 ? N[k] / f.n : 0.0;
  return f;
}

// atan2 of the cross and dot products stays accurate for nearly parallel vectors, where
// acos of the dot product would be off by 1e-8.
double angle_between(const double* a, const double* b) {
  double c[3];
  cross(c, a, b);
  return std::atan2(std::sqrt(dot(c, c)), dot(a, b));
}

// Nodes of the hierarchy over n triangles: the splits depend on the count alone.
size_t node_count(size_t n) { return n <= LEAF_SIZE ? 1 : 1 + node_count(n / 2) + node_count(n - n / 2); }

class Builder {
 public:
  Builder(const double* values, size_t triangles, Hierarchy* out) : out_(out) {
    facts_.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) facts_[t] = facts_of(values + 9 * t);
    out_->order.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) out_->order[t] = static_cast<uint32_t>(t);
    out_->nodes.reserve(node_count(triangles));
    out_->nodes.emplace_back();
    build(0, 0, static_cast<uint32_t>(triangles));
  }

 private:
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
    n.min_n = HUGE_VAL;
    n.max_edge = 0.0;
    n.min_width = HUGE_VAL;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
      n.lo[k] = HUGE_VAL;
      n.hi[k] = -HUGE_VAL;
    }
    for (uint32_t i = begin; i < end; ++i) {
      const TriangleFacts& f = facts_[out_->order[i]];
      n.wild = n.wild || f.wild;
      for (int k = 0; k < 3; ++k) {
        n.lo[k] = std::min(n.lo[k], f.lo[k]);
        n.hi[k] = std::max(n.hi[k], f.hi[k]);
        sum[k] += f.normal[k];
      }
      n.min_n = std::min(n.min_n, f.n);
      n.max_edge = std::max(n.max_edge, f.max_edge);
      n.min_width = std::min(n.min_width, f.max_edge > 0.0 ? f.n / f.max_edge : 0.0);
    }
    n.alpha = -1.0;
    double len = std::sqrt(dot(sum, sum));
    if (!n.wild && n.min_n > 0.0 && len > 0.0) {
      for (int k = 0; k < 3; ++k) n.axis[k] = sum[k] / len;
      double a = 0.0;
      for (uint32_t i = begin; i < end; ++i) a = std::max(a, angle_between(n.axis, facts_[out_->order[i]].normal));
      n.alpha = a;
    } else {
      n.axis[0] = n.axis[1] = n.axis[2] = 0.0;
    }
  }

  // An inner node from its two children: boxes and bounds merge; the cone is widened to
  // hold both children's cones.
  void merge(size_t node, size_t left) {
    const HierarchyNode& a = out_->nodes[left];
    const HierarchyNode& b = out_->nodes[left + 1];
    HierarchyNode n;
    n.first = static_cast<uint32_t>(left);
    n.count = 0;
    n.wild = a.wild || b.wild;
    for (int k = 0; k < 3; ++k) {
      n.lo[k] = std::min(a.lo[k], b.lo[k]);
      n.hi[k] = std::max(a.hi[k], b.hi[k]);
    }
    n.min_n = std::min(a.min_n, b.min_n);
    n.max_edge = std::max(a.max_edge, b.max_edge);
    n.min_width = std::min(a.min_width, b.min_width);
    n.alpha = -1.0;
    n.axis[0] = n.axis[1] = n.axis[2] = 0.0;
    if (a.alpha >= 0.0 && b.alpha >= 0.0) {
      double sum[3];
      for (int k = 0; k < 3; ++k) sum[k] = a.axis[k] + b.axis[k];
      double len = std::sqrt(dot(sum, sum));
      if (len > 1e-3) {
        for (int k = 0; k < 3; ++k) n.axis[k] = sum[k] / len;
        double alpha = std::max(angle_between(n.axis, a.axis) + a.alpha, angle_between(n.axis, b.axis) + b.alpha);
        if (alpha < 1.5) n.alpha = alpha;  // wider cones are of no use to any cull
      }
    }
    out_->nodes[node] = n;
  }

  Hierarchy* out_;
  std::vector<TriangleFacts> facts_;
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
