#include "ray_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace collide3d {
namespace {

// Bins of a surface-area split along the longest axis of the centroids.
constexpr int BINS = 16;

struct Box {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

  void grow(const Box& b) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], b.lo[k]);
      hi[k] = std::max(hi[k], b.hi[k]);
    }
  }
  // Half the surface area; 0 for an empty box.
  double area() const {
    if (!(lo[0] <= hi[0])) return 0.0;
    const double x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
    return x * y + y * z + z * x;
  }
};

struct TriangleFacts {
  Box box;
  double centroid[3];
};

// A run of positions in the build order, with its box, and where it splits (0 when it
// stays a leaf).
struct Range {
  uint32_t begin, end;
  Box box;
  uint32_t mid;
  bool leaf() const { return mid == 0; }
  uint32_t count() const { return end - begin; }
};

class Builder {
 public:
  Builder(const double* values, uint32_t triangles, RayTree* out) : out_(out), values_(values) {
    facts_.resize(triangles);
    order_.resize(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
      const double* v = values + size_t(t) * 9;
      TriangleFacts& f = facts_[t];
      for (int k = 0; k < 3; ++k) {
        f.box.lo[k] = std::min(v[k], std::min(v[3 + k], v[6 + k]));
        f.box.hi[k] = std::max(v[k], std::max(v[3 + k], v[6 + k]));
        f.centroid[k] = 0.5 * f.box.lo[k] + 0.5 * f.box.hi[k];
      }
      order_[t] = t;
    }
  }

  void run() {
    Range all = make_range(0, static_cast<uint32_t>(order_.size()), 0);
    // The root always has the four slots, so a model of a few triangles is one node with
    // one leaf.
    build_node(all, 0);
    // An exact-size copy, so a filed model holds no spare capacity.
    std::vector<RayNode>(out_->nodes).swap(out_->nodes);
    out_->triangles.resize(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
      RayTriangle& r = out_->triangles[i];
      std::copy(values_ + size_t(order_[i]) * 9, values_ + size_t(order_[i]) * 9 + 9, r.v);
      r.index = order_[i];
    }
  }

 private:
  // The box of positions [begin, end) and, unless it is to stay a leaf, the split.
  Range make_range(uint32_t begin, uint32_t end, int depth) {
    Range r{begin, end, Box(), 0};
    for (uint32_t i = begin; i < end; ++i) r.box.grow(facts_[order_[i]].box);
    if (r.count() > 1) r.mid = split(r, depth);
    return r;
  }

  // Reorders [begin, end) into two non-empty runs and returns where the second starts;
  // 0 when the run is better left a leaf. Surface-area split over BINS bins of the
  // longest centroid axis; the median of that axis below RAY_SAH_DEPTH levels or where
  // the bins cannot separate the centroids.
  uint32_t split(const Range& r, int depth) {
    double clo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, chi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint32_t i = r.begin; i < r.end; ++i) {
      const double* c = facts_[order_[i]].centroid;
      for (int k = 0; k < 3; ++k) {
        clo[k] = std::min(clo[k], c[k]);
        chi[k] = std::max(chi[k], c[k]);
      }
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
      if (chi[k] - clo[k] > chi[axis] - clo[axis]) axis = k;
    }
    const double extent = chi[axis] - clo[axis];
    const double scale = BINS / extent;
    const uint32_t n = r.count();
    if (depth < RAY_SAH_DEPTH && extent > 0.0 && std::isfinite(scale)) {
      Box bin_box[BINS];
      uint32_t bin_count[BINS] = {};
      auto bin_of = [&](uint32_t tri) {
        // In [0, BINS] for a centroid in [clo, chi]; the last bin takes the top edge.
        const double x = (facts_[tri].centroid[axis] - clo[axis]) * scale;
        return static_cast<int>(std::min(std::max(x, 0.0), BINS - 1.0));
      };
      for (uint32_t i = r.begin; i < r.end; ++i) {
        const int b = bin_of(order_[i]);
        bin_box[b].grow(facts_[order_[i]].box);
        ++bin_count[b];
      }
      double right_area[BINS];
      uint32_t right_count[BINS];
      Box acc;
      uint32_t cnt = 0;
      for (int b = BINS - 1; b > 0; --b) {
        acc.grow(bin_box[b]);
        cnt += bin_count[b];
        right_area[b] = acc.area();
        right_count[b] = cnt;
      }
      Box left;
      uint32_t left_count = 0;
      double best_cost = HUGE_VAL;
      int best_bin = 0;
      for (int b = 1; b < BINS; ++b) {
        left.grow(bin_box[b - 1]);
        left_count += bin_count[b - 1];
        if (left_count == 0 || right_count[b] == 0) continue;
        const double cost = left.area() * left_count + right_area[b] * right_count[b];
        if (cost < best_cost) {
          best_cost = cost;
          best_bin = b;
        }
      }
      if (best_bin > 0) {
        // A small run stays a leaf unless splitting saves at least one expected
        // triangle test (areas relative to the run's own box).
        const double whole = r.box.area();
        if (n <= RAY_LEAF_MAX && (n <= 2 || !(best_cost < (n - 1.0) * whole))) return 0;
        uint32_t* o = order_.data();
        uint32_t* m = std::partition(o + r.begin, o + r.end, [&](uint32_t t) { return bin_of(t) < best_bin; });
        return static_cast<uint32_t>(m - o);
      }
    }
    if (n <= RAY_LEAF_MAX) return 0;
    const uint32_t mid = r.begin + n / 2;
    uint32_t* o = order_.data();
    std::nth_element(o + r.begin, o + mid, o + r.end,
                     [&](uint32_t a, uint32_t b) { return facts_[a].centroid[axis] < facts_[b].centroid[axis]; });
    return mid;
  }

  // Makes node `index` from a run that does not stay a leaf: opens runs into up to four
  // slots (the largest box first; the largest count below RAY_SAH_DEPTH, so the counts
  // halve), then builds the inner slots' nodes.
  uint32_t build_node(const Range& r, int depth) {
    const uint32_t index = static_cast<uint32_t>(out_->nodes.size());
    out_->nodes.emplace_back();
    Range slots[RAY_WIDTH];
    int used = 0;
    if (r.leaf()) {
      slots[used++] = r;
    } else {
      slots[used++] = make_range(r.begin, r.mid, depth + 1);
      slots[used++] = make_range(r.mid, r.end, depth + 1);
    }
    while (used < RAY_WIDTH) {
      int pick = -1;
      for (int s = 0; s < used; ++s) {
        if (slots[s].leaf()) continue;
        if (pick < 0) {
          pick = s;
        } else if (depth < RAY_SAH_DEPTH ? slots[s].box.area() > slots[pick].box.area()
                                         : slots[s].count() > slots[pick].count()) {
          pick = s;
        }
      }
      if (pick < 0) break;
      const Range open = slots[pick];
      slots[pick] = make_range(open.begin, open.mid, depth + 1);
      slots[used++] = make_range(open.mid, open.end, depth + 1);
    }
    RayNode node;
    for (int s = 0; s < RAY_WIDTH; ++s) {
      for (int k = 0; k < 3; ++k) {
        const float inf = std::numeric_limits<float>::infinity();
        node.bounds[RAY_LO][k][s] = s < used ? round_down_to_float(slots[s].box.lo[k]) : inf;
        node.bounds[RAY_HI][k][s] = s < used ? round_up_to_float(slots[s].box.hi[k]) : -inf;
      }
      node.child[s] = 0;
      node.count[s] = 0;
    }
    for (int s = 0; s < used; ++s) {
      if (slots[s].leaf()) {
        node.child[s] = slots[s].begin;
        node.count[s] = slots[s].count();
      }
    }
    out_->nodes[index] = node;
    for (int s = 0; s < used; ++s) {
      if (!slots[s].leaf()) {
        const uint32_t c = build_node(slots[s], depth + 1);
        out_->nodes[index].child[s] = c;
      }
    }
    return index;
  }

  RayTree* out_;
  const double* values_;
  std::vector<TriangleFacts> facts_;
  std::vector<uint32_t> order_;
};

}  // namespace

float round_down_to_float(double x) {
  // x is finite and within float's range, so the conversion is defined.
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

float round_up_to_float(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

RayTree build_ray_tree(const double* values, size_t count) {
  RayTree tree;
  const size_t triangles = count / 9;
  if (triangles == 0 || triangles > UINT32_MAX / 2) return tree;
  for (size_t t = 0; t < triangles; ++t) {
    const double* v = values + t * 9;
    for (int k = 0; k < 9; ++k) {
      if (!(std::fabs(v[k]) <= RAY_MODERATE)) {
        // No cull can be bounded: every query on this model goes the plain way.
        tree.wild = true;
        return tree;
      }
      tree.extent = std::max(tree.extent, std::fabs(v[k]));
    }
    for (int a = 0; a < 3; ++a) {
      const double* p = v + 3 * a;
      const double* q = v + 3 * ((a + 1) % 3);
      const double e =
          std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
      tree.max_edge = std::max(tree.max_edge, e);
    }
  }
  Builder b(values, static_cast<uint32_t>(triangles), &tree);
  b.run();
  return tree;
}

}  // namespace collide3d
