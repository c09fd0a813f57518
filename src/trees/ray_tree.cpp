#include "trees/ray_tree.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/large_arrays.h"

namespace collide3d {
namespace {

// Bins of a surface-area split along the longest axis of the centroids.
constexpr int BINS = 16;

// A box in float, rounded outward from the vertices, so that the union of boxes is exact
// as well and becomes a node's child box unchanged. Lane 3 is 0 and unused.
struct Box {
  __m128 lo = _mm_set_ps(0.0f, HUGE_VALF, HUGE_VALF, HUGE_VALF);
  __m128 hi = _mm_set_ps(0.0f, -HUGE_VALF, -HUGE_VALF, -HUGE_VALF);

  void grow(__m128 other_lo, __m128 other_hi) {
    lo = _mm_min_ps(lo, other_lo);
    hi = _mm_max_ps(hi, other_hi);
  }
  void grow(const Box& b) { grow(b.lo, b.hi); }
  // Half the surface area, x y + y z + z x of the sides in double; 0 for an empty box.
  // The sides x, y side by side and z alone in SSE2 double lanes.
  double area() const {
    if (!_mm_comile_ss(lo, hi)) return 0.0;
    const __m128d xy = _mm_sub_pd(_mm_cvtps_pd(hi), _mm_cvtps_pd(lo));
    const __m128d z = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(hi, hi)), _mm_cvtps_pd(_mm_movehl_ps(lo, lo)));
    const __m128d yz = _mm_shuffle_pd(xy, z, 1);             // y, z
    const __m128d products = _mm_mul_pd(xy, yz);              // x y, y z
    const __m128d zx = _mm_mul_sd(z, xy);                     // z x
    const __m128d sum = _mm_add_sd(products, _mm_unpackhi_pd(products, products));  // x y + y z
    return _mm_cvtsd_f64(_mm_add_sd(sum, zx));
  }
};

// One triangle while the tree is built: its box (lane 3 zero) and its number, moved as a
// whole, so that every pass of the build reads consecutive memory. Not over-aligned, and
// read with unaligned loads: on 32-bit Windows the C runtime's heap gives 8-byte alignment
// while the compiler takes operator new for 16, so an aligned access to heap data would
// fault.
struct BuildTriangle {
  float lo[4];
  float hi[4];
  uint32_t index;
  // Twice the centroid of the box along an axis, computed as the SIMD passes compute it.
  float lo_plus_hi(int axis) const { return lo[axis] + hi[axis]; }
};

// The box of a run of triangles and the box of their doubled centroids (lo + hi).
struct Bounds {
  Box box, centroids;
};

// A run of positions in the build order, with its box, and where it splits (0 when it
// stays a leaf).
struct Range {
  uint32_t begin, end;
  Box box;
  uint32_t mid;
  double area;           // box.area(), taken once
  Bounds first, second;  // of [begin, mid) and [mid, end) when it splits
  bool leaf() const { return mid == 0; }
  uint32_t count() const { return end - begin; }
};

class Builder {
 public:
  Builder(const double* values, uint32_t triangles, RayTree* out) : out_(out) {
    tris_.resize(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
      const double* v = values + size_t(t) * 9;
      BuildTriangle& b = tris_[t];
      for (int k = 0; k < 3; ++k) {
        b.lo[k] = round_down_to_float(std::min(v[k], std::min(v[3 + k], v[6 + k])));
        b.hi[k] = round_up_to_float(std::max(v[k], std::max(v[3 + k], v[6 + k])));
      }
      b.lo[3] = b.hi[3] = 0.0f;
      b.index = t;
    }
  }

  void run() {
    const Range all = make_range(0, static_cast<uint32_t>(tris_.size()), 0, bounds_of(0, static_cast<uint32_t>(tris_.size())));
    // Leaves hold one or two triangles on average and a node four children: about a
    // node for every three triangles. The root always has the four slots, so a model of
    // a few triangles is one node with one leaf.
    reserve_large(out_->nodes, tris_.size() / 3 + 1);
    build_node(all, 0);
    // An exact-size copy where the estimate was far off, so a filed model holds little
    // spare capacity.
    if (out_->nodes.capacity() > out_->nodes.size() + out_->nodes.size() / 8) {
      std::vector<RayNode> exact;
      reserve_large(exact, out_->nodes.size());
      exact.assign(out_->nodes.begin(), out_->nodes.end());
      exact.swap(out_->nodes);
    }
    reserve_large(out_->order, tris_.size());
    for (const BuildTriangle& b : tris_) out_->order.push_back(b.index);
  }

 private:
  // The box of positions [begin, end) and, unless it is to stay a leaf, its split: the
  // run is reordered into two non-empty runs and mid is where the second starts.
  // Surface-area split over BINS bins of the longest centroid axis; the median of that
  // axis from RAY_SAH_DEPTH levels down, or where the bins cannot separate the centroids.
  // `in` holds the run's box and centroid box (from bounds_of, or from the bins of the
  // parent's split, which give the same unions).
  Range make_range(uint32_t begin, uint32_t end, int depth, const Bounds& in) {
    Range r{begin, end, in.box, 0, in.box.area(), Bounds(), Bounds()};
    const Box& centroids = in.centroids;
    BuildTriangle* t = tris_.data();
    const uint32_t n = r.count();
    // One or two triangles stay a leaf whatever the split would be.
    if (n <= 1 || (n <= 2 && n <= RAY_LEAF_MAX)) return r;
    alignas(16) float clo[4], chi[4];
    _mm_store_ps(clo, centroids.lo);
    _mm_store_ps(chi, centroids.hi);
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
      if (double(chi[k]) - clo[k] > double(chi[axis]) - clo[axis]) axis = k;
    }
    const float base = clo[axis];
    const double extent = double(chi[axis]) - base;
    const float scale = static_cast<float>(BINS / extent) * 0.99999f;
    if (depth < RAY_SAH_DEPTH && extent > 0.0 && std::isfinite(scale)) {
      // In [0, BINS - 1]: the float product is below BINS, and never negative.
      auto bin_of = [&](const BuildTriangle& b) {
        const int x = static_cast<int>((b.lo_plus_hi(axis) - base) * scale);
        return std::min(std::max(x, 0), BINS - 1);
      };
      Box bin_box[BINS], bin_centroids[BINS];
      uint32_t bin_count[BINS] = {};
      for (uint32_t i = begin; i < end; ++i) {
        const int b = bin_of(t[i]);
        const __m128 lo = _mm_loadu_ps(t[i].lo), hi = _mm_loadu_ps(t[i].hi);
        const __m128 c = _mm_add_ps(lo, hi);
        bin_box[b].grow(lo, hi);
        bin_centroids[b].grow(c, c);
        ++bin_count[b];
      }
      double right_area[BINS];
      uint32_t right_count[BINS];
      Box acc;
      uint32_t cnt = 0;
      double acc_area = 0.0;
      for (int b = BINS - 1; b > 0; --b) {
        // An empty bin leaves the box, and so its area, as they were.
        if (bin_count[b] != 0) {
          acc.grow(bin_box[b]);
          cnt += bin_count[b];
          acc_area = acc.area();
        }
        right_area[b] = acc_area;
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
        if (n <= RAY_LEAF_MAX && (n <= 2 || !(best_cost < (n - 1.0) * r.area))) return r;
        BuildTriangle* m =
            std::partition(t + begin, t + end, [&](const BuildTriangle& b) { return bin_of(b) < best_bin; });
        r.mid = static_cast<uint32_t>(m - t);
        for (int b = 0; b < BINS; ++b) {
          Bounds& side = b < best_bin ? r.first : r.second;
          side.box.grow(bin_box[b]);
          side.centroids.grow(bin_centroids[b]);
        }
        return r;
      }
    }
    if (n <= RAY_LEAF_MAX) return r;
    r.mid = begin + n / 2;
    std::nth_element(t + begin, t + r.mid, t + end, [&](const BuildTriangle& a, const BuildTriangle& b) {
      return a.lo_plus_hi(axis) < b.lo_plus_hi(axis);
    });
    r.first = bounds_of(begin, r.mid);
    r.second = bounds_of(r.mid, end);
    return r;
  }

  Bounds bounds_of(uint32_t begin, uint32_t end) const {
    Bounds b;
    const BuildTriangle* t = tris_.data();
    for (uint32_t i = begin; i < end; ++i) {
      const __m128 lo = _mm_loadu_ps(t[i].lo), hi = _mm_loadu_ps(t[i].hi);
      b.box.grow(lo, hi);
      const __m128 c = _mm_add_ps(lo, hi);
      b.centroids.grow(c, c);
    }
    return b;
  }

  // Makes a node from a run: opens runs into up to four slots (the largest box first; the
  // largest count from RAY_SAH_DEPTH levels down, so that the counts halve), then builds
  // the inner slots' nodes. Returns the node's index.
  uint32_t build_node(const Range& r, int depth) {
    const uint32_t index = static_cast<uint32_t>(out_->nodes.size());
    out_->nodes.emplace_back();
    Range slots[RAY_WIDTH];
    int used = 0;
    if (r.leaf()) {
      slots[used++] = r;
    } else {
      slots[used++] = make_range(r.begin, r.mid, depth + 1, r.first);
      slots[used++] = make_range(r.mid, r.end, depth + 1, r.second);
    }
    while (used < RAY_WIDTH) {
      int pick = -1;
      for (int s = 0; s < used; ++s) {
        if (slots[s].leaf()) continue;
        if (pick < 0) {
          pick = s;
        } else if (depth < RAY_SAH_DEPTH ? slots[s].area > slots[pick].area
                                         : slots[s].count() > slots[pick].count()) {
          pick = s;
        }
      }
      if (pick < 0) break;
      const Range open = slots[pick];
      slots[pick] = make_range(open.begin, open.mid, depth + 1, open.first);
      slots[used++] = make_range(open.mid, open.end, depth + 1, open.second);
    }
    RayNode node;
    for (int s = 0; s < RAY_WIDTH; ++s) {
      alignas(16) float lo[4], hi[4];
      const Box empty;
      const Box& b = s < used ? slots[s].box : empty;
      _mm_store_ps(lo, b.lo);
      _mm_store_ps(hi, b.hi);
      for (int k = 0; k < 3; ++k) {
        node.bounds[RAY_LO][k][s] = lo[k];
        node.bounds[RAY_HI][k][s] = hi[k];
      }
      node.child[s] = s < used && slots[s].leaf() ? slots[s].begin : 0;
      node.count[s] = s < used && slots[s].leaf() ? slots[s].count() : 0;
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
  ScratchVector<BuildTriangle> tris_;
};

}  // namespace

RayTree build_ray_tree(const double* values, size_t count) {
  RayTree tree;
  const size_t triangles = count / 9;
  if (triangles == 0 || triangles > UINT32_MAX / 2) return tree;
  double max_edge_sq = 0.0, min_leg_sq = HUGE_VAL, ratio_sq = 0.0;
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
      max_edge_sq = std::max(
          max_edge_sq, (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]));
    }
    double legs[2];
    bool zero_leg = false;
    for (int a = 0; a < 2; ++a) {
      const double* q = v + 3 * (a + 1);
      const double x = q[0] - v[0], y = q[1] - v[1], z = q[2] - v[2];
      zero_leg = zero_leg || (x == 0.0 && y == 0.0 && z == 0.0);
      legs[a] = x * x + y * y + z * z;
    }
    if (!zero_leg) {
      // A nonzero leg whose square underflows makes the shortest leg 0: no bound, and rays
      // at this model go the plain way.
      const double lo = std::min(legs[0], legs[1]), hi = std::max(legs[0], legs[1]);
      min_leg_sq = std::min(min_leg_sq, lo);
      if (lo > 0.0) ratio_sq = std::max(ratio_sq, hi / lo);
    }
  }
  // The square root is monotonic and correctly rounded: the root of the largest square is
  // the largest root.
  tree.max_edge = std::sqrt(max_edge_sq);
  tree.min_leg = std::sqrt(min_leg_sq);
  tree.leg_ratio = std::sqrt(ratio_sq);
  Builder b(values, static_cast<uint32_t>(triangles), &tree);
  b.run();
  return tree;
}

}  // namespace collide3d
