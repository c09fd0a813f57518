#include "trees/hierarchy.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/large_arrays.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

// Triangles a leaf, at most: two, so that a leaf's box, whose axes follow its first
// triangle, stays close to its triangles, and a node pair that survives the culls costs
// at most four pair tests.
constexpr uint32_t LEAF_SIZE = 2;

// Centroids taken for the direction a node is split along, at most (evenly spaced in the
// current order): every one for any mesh of fewer triangles, which splits best; a bound on
// the cost beyond. Below 2^31, so that the rounding up of the step cannot overflow.
constexpr uint32_t SPREAD_SAMPLES = 1u << 20;

// Nodes of at most this many triangles are split along the longest side of their
// centroids' axis box: the principal direction costs a Jacobi solve, and these small
// nodes, most of the tree, gain little from it.
constexpr uint32_t AXIS_SPLIT = 8;

// Reach classes: triangles whose reach (1 / |N|, up to the constant EPSILON) exceeds the
// model's typical one by more than CLASS_BASE go to classes of their own, one for each
// factor CLASS_STEP; zero-area and wild triangles come last.
constexpr double CLASS_BASE = 16.0;
constexpr double CLASS_STEP = 64.0;
constexpr int REACH_CLASSES = 8;
constexpr int FLAT_CLASS = REACH_CLASSES;
constexpr int WILD_CLASS = REACH_CLASSES + 1;
constexpr int CLASSES = REACH_CLASSES + 2;

// A triangle while the tree is split: where it lies and its reach class, moved with it
// as the nodes are partitioned, so that each split reads its triangles in sequence.
struct Item {
  double centroid[3];  // finite stand-in for sorting (0 where a coordinate is not finite)
  double key;          // position along a node's split direction while it is split
  uint32_t tri;        // triangle number
  int reach_class;
};

inline bool moderate(double x) { return std::fabs(x) <= MODERATE; }

// Whether some coordinate of the triangle is non-finite or beyond MODERATE.
inline bool wild_triangle(const double* v) {
  bool ok = true;
  for (int j = 0; j < 9; ++j) ok = ok && moderate(v[j]);
  return !ok;
}

// |N| and the longest edge of a triangle that is not wild.
inline void size_of(const double* v, double* n, double* max_edge, bool* no_area) {
  double e1[3], e2[3], e3[3], N[3];
  sub(e1, v + 3, v);
  sub(e2, v + 6, v);
  sub(e3, v + 6, v + 3);
  cross(N, e1, e2);
  *n = std::sqrt(dot(N, N));
  *max_edge = std::sqrt(std::max(dot(e1, e1), std::max(dot(e2, e2), dot(e3, e3))));
  *no_area = N[0] == 0.0 && N[1] == 0.0 && N[2] == 0.0;
}

// Class of a triangle with area and |N| = n: 0 within CLASS_BASE of the median |N|
// (`typical`), then one class per factor CLASS_STEP beyond.
inline int reach_class_of(double n, double typical) {
  double limit = typical / CLASS_BASE;
  int c = 0;
  while (c + 1 < REACH_CLASSES && n < limit) {
    ++c;
    limit /= CLASS_STEP;
  }
  return c;
}

// Eigenvectors of the symmetric 3 x 3 matrix a (cyclic Jacobi rotations), as the rows of
// v, made orthonormal to rounding: the third is the cross product of the first two.
void principal_axes(double a[3][3], double v[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  }
  for (int sweep = 0; sweep < 6; ++sweep) {
    const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    const double diag = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
    if (!(off > 1e-4 * diag)) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vpk = v[p][k], vqk = v[q][k];
          v[p][k] = c * vpk - s * vqk;
          v[q][k] = s * vpk + c * vqk;
        }
      }
    }
  }
  // Gram-Schmidt on the first two, the third their cross product.
  double len = std::sqrt(dot(v[0], v[0]));
  for (int k = 0; k < 3; ++k) v[0][k] /= len;
  const double d = dot(v[0], v[1]);
  for (int k = 0; k < 3; ++k) v[1][k] -= d * v[0][k];
  len = std::sqrt(dot(v[1], v[1]));
  for (int k = 0; k < 3; ++k) v[1][k] /= len;
  cross(v[2], v[0], v[1]);
}

// Axes of a leaf from its first triangle, which its neighbours in the leaf mostly share a
// plane with: the longest edge, the normal, and their cross product. False (v untouched)
// when the triangle has no usable normal.
bool triangle_axes(const double* t, double v[3][3]) {
  double e[3][3], n[3];
  sub(e[0], t + 3, t);
  sub(e[1], t + 6, t + 3);
  sub(e[2], t, t + 6);
  cross(n, e[0], e[2]);
  int longest = 0;
  for (int k = 1; k < 3; ++k) {
    if (dot(e[k], e[k]) > dot(e[longest], e[longest])) longest = k;
  }
  const double ln = std::sqrt(dot(n, n)), le = std::sqrt(dot(e[longest], e[longest]));
  if (!(ln > 0.0 && ln < HUGE_VAL && le > 0.0 && le < HUGE_VAL)) return false;
  for (int k = 0; k < 3; ++k) {
    v[0][k] = e[longest][k] / le;
    v[2][k] = n[k] / ln;
  }
  // The edge lies in the plane, so the two are orthogonal to rounding; make it exact to
  // rounding before the third.
  const double d = dot(v[0], v[2]);
  for (int k = 0; k < 3; ++k) v[0][k] -= d * v[2][k];
  const double l0 = std::sqrt(dot(v[0], v[0]));
  for (int k = 0; k < 3; ++k) v[0][k] /= l0;
  cross(v[1], v[2], v[0]);
  return true;
}

// The least and greatest projections of `count` vertices (x, y, z each) on three axes:
// the hot loop of filing. With SSE2, two vertices at a time; each projection is formed
// with the same products and sums in the same order as the scalar loop, and min and max
// are exact, so the extents are the same values either way.
void project_extents(const double* v, size_t count, const double axis[3][3], double lo[3], double hi[3]) {
  const double a0 = axis[0][0], a1 = axis[0][1], a2 = axis[0][2];
  const double b0 = axis[1][0], b1 = axis[1][1], b2 = axis[1][2];
  const double c0 = axis[2][0], c1 = axis[2][1], c2 = axis[2][2];
  double l0 = HUGE_VAL, l1 = HUGE_VAL, l2 = HUGE_VAL, h0 = -HUGE_VAL, h1 = -HUGE_VAL, h2 = -HUGE_VAL;
  size_t i = 0;
#if defined(__SSE2__)
  if (count >= 2) {
    const __m128d A0 = _mm_set1_pd(a0), A1 = _mm_set1_pd(a1), A2 = _mm_set1_pd(a2);
    const __m128d B0 = _mm_set1_pd(b0), B1 = _mm_set1_pd(b1), B2 = _mm_set1_pd(b2);
    const __m128d C0 = _mm_set1_pd(c0), C1 = _mm_set1_pd(c1), C2 = _mm_set1_pd(c2);
    __m128d L0 = _mm_set1_pd(HUGE_VAL), L1 = L0, L2 = L0;
    __m128d H0 = _mm_set1_pd(-HUGE_VAL), H1 = H0, H2 = H0;
    for (; i + 2 <= count; i += 2) {
      const double* p = v + 3 * i;
      // (x0, y0), (z0, x1), (y1, z1) -> (x0, x1), (y0, y1), (z0, z1)
      const __m128d m0 = _mm_loadu_pd(p), m1 = _mm_loadu_pd(p + 2), m2 = _mm_loadu_pd(p + 4);
      const __m128d X = _mm_shuffle_pd(m0, m1, 2), Y = _mm_shuffle_pd(m0, m2, 1), Z = _mm_shuffle_pd(m1, m2, 2);
      const __m128d T0 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(A0, X), _mm_mul_pd(A1, Y)), _mm_mul_pd(A2, Z));
      const __m128d T1 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(B0, X), _mm_mul_pd(B1, Y)), _mm_mul_pd(B2, Z));
      const __m128d T2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(C0, X), _mm_mul_pd(C1, Y)), _mm_mul_pd(C2, Z));
      L0 = _mm_min_pd(T0, L0);
      H0 = _mm_max_pd(T0, H0);
      L1 = _mm_min_pd(T1, L1);
      H1 = _mm_max_pd(T1, H1);
      L2 = _mm_min_pd(T2, L2);
      H2 = _mm_max_pd(T2, H2);
    }
    double l[2], h[2];
    _mm_storeu_pd(l, L0);
    _mm_storeu_pd(h, H0);
    l0 = std::min(l[0], l[1]);
    h0 = std::max(h[0], h[1]);
    _mm_storeu_pd(l, L1);
    _mm_storeu_pd(h, H1);
    l1 = std::min(l[0], l[1]);
    h1 = std::max(h[0], h[1]);
    _mm_storeu_pd(l, L2);
    _mm_storeu_pd(h, H2);
    l2 = std::min(l[0], l[1]);
    h2 = std::max(h[0], h[1]);
  }
#endif
  for (; i < count; ++i) {
    const double* p = v + 3 * i;
    const double t0 = a0 * p[0] + a1 * p[1] + a2 * p[2];
    const double t1 = b0 * p[0] + b1 * p[1] + b2 * p[2];
    const double t2 = c0 * p[0] + c1 * p[1] + c2 * p[2];
    l0 = std::min(l0, t0);
    h0 = std::max(h0, t0);
    l1 = std::min(l1, t1);
    h1 = std::max(h1, t1);
    l2 = std::min(l2, t2);
    h2 = std::max(h2, t2);
  }
  lo[0] = l0;
  lo[1] = l1;
  lo[2] = l2;
  hi[0] = h0;
  hi[1] = h1;
  hi[2] = h2;
}

// Nodes of a spatial subtree over n triangles: the splits depend on the count alone.
size_t node_count(size_t n) { return n <= LEAF_SIZE ? 1 : 1 + node_count(n / 2) + node_count(n - n / 2); }

class Builder {
 public:
  Builder(const double* values, size_t triangles, Hierarchy* out) : out_(out) {
    // Reach classes first: each triangle's |N| (0 for a wild one) and whether it is
    // wild or has no area; the median |N| of the others sets the classes.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    std::vector<int> cls(triangles);
    std::vector<double> n(triangles), typical_n;
    for (size_t t = 0; t < triangles; ++t) {
      const double* v = values + 9 * t;
      n[t] = 0.0;
      if (wild_triangle(v)) {
        cls[t] = WILD_CLASS;
        continue;
      }
      double edge;
      bool no_area;
      size_of(v, &n[t], &edge, &no_area);
      cls[t] = no_area ? FLAT_CLASS : 0;
      for (int j = 0; j < 9; j += 3) {
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], v[j + k]);
          hi[k] = std::max(hi[k], v[j + k]);
        }
      }
    }
    for (size_t t = 0; t < triangles; ++t) {
      if (cls[t] == 0) typical_n.push_back(n[t]);
    }
    if (!typical_n.empty()) {
      std::nth_element(typical_n.begin(), typical_n.begin() + typical_n.size() / 2, typical_n.end());
      const double typical = typical_n[typical_n.size() / 2];
      for (size_t t = 0; t < triangles; ++t) {
        if (cls[t] == 0) cls[t] = reach_class_of(n[t], typical);
      }
    }
    std::vector<double>().swap(typical_n);
    std::vector<double>().swap(n);
    // The root's box (of the vertices that are not wild): its magnitude for the queries
    // and its centre, about which moments are summed.
    double m = 0.0;
    for (int k = 0; k < 3; ++k) {
      m = std::max(m, std::max(std::fabs(lo[k]), std::fabs(hi[k])));
      ref_[k] = lo[k] <= hi[k] ? 0.5 * lo[k] + 0.5 * hi[k] : 0.0;
    }
    out_->magnitude = lo[0] <= hi[0] ? m : HUGE_VAL;
    // Triangles in class order (stable, so storage order within a class).
    size_t per_class[CLASSES] = {};
    for (int c : cls) ++per_class[c];
    size_t start[CLASSES + 1] = {};
    for (int c = 0; c < CLASSES; ++c) start[c + 1] = start[c] + per_class[c];
    items_.resize(triangles);
    size_t next[CLASSES];
    std::copy(start, start + CLASSES, next);
    for (size_t t = 0; t < triangles; ++t) {
      Item& it = items_[next[cls[t]]++];
      const double* v = values + 9 * t;
      for (int k = 0; k < 3; ++k) {
        const double c = (v[k] + v[3 + k] + v[6 + k]) / 3.0;
        it.centroid[k] = std::isfinite(c) ? c : 0.0;
      }
      it.key = 0.0;
      it.tri = static_cast<uint32_t>(t);
      it.reach_class = cls[t];
    }
    std::vector<int>().swap(cls);
    // The classes present, each a spatial subtree, joined by a spine: [first | [second | ...]].
    size_t nodes = 0;
    for (int c = 0; c < CLASSES; ++c) {
      if (per_class[c] == 0) continue;
      bounds_.push_back(static_cast<uint32_t>(start[c]));
      nodes += node_count(per_class[c]) + (bounds_.size() > 1 ? 1 : 0);
    }
    bounds_.push_back(static_cast<uint32_t>(triangles));
    reserve_large(out_->nodes, nodes);
    out_->nodes.emplace_back();
    spine(0, 0);
    reserve_large(out_->order, triangles);
    out_->order.resize(triangles);
    for (size_t i = 0; i < triangles; ++i) out_->order[i] = items_[i].tri;
    ScratchVector<Item>().swap(items_);
    // The vertices in leaf order, so that fitting reads them in sequence.
    ordered_.resize(9 * triangles);
    for (size_t i = 0; i < triangles; ++i) std::copy_n(values + 9 * size_t(out_->order[i]), 9, &ordered_[9 * i]);
    reserve_large(out_->boxes, out_->nodes.size());
    out_->boxes.resize(out_->nodes.size());
    fit_boxes(0, 0, static_cast<uint32_t>(triangles));
    ScratchVector<double>().swap(ordered_);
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
    Item* const items = items_.data();
    // Median split along the principal direction of the centroids' spread, which is
    // about the long axis of the node's oriented box to come; the children's boxes then
    // stay short across it. Small nodes (AXIS_SPLIT) and wild triangles (all in subtrees
    // of their own, with centroids that may be huge) are split along the longest side of
    // their centroids' axis box instead.
    double axes[3][3];
    int major = 0;
    if (items[begin].reach_class == WILD_CLASS || end - begin <= AXIS_SPLIT) {
      double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      for (uint32_t i = begin; i < end; ++i) {
        const double* c = items[i].centroid;
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], c[k]);
          hi[k] = std::max(hi[k], c[k]);
        }
      }
      for (int k = 1; k < 3; ++k) {
        if (hi[k] - lo[k] > hi[major] - lo[major]) major = k;
      }
      for (uint32_t i = begin; i < end; ++i) items[i].key = items[i].centroid[major];
    } else {
      // The spread of the centroids (at most SPREAD_SAMPLES of them).
      const uint32_t step = (end - begin + SPREAD_SAMPLES - 1) / SPREAD_SAMPLES;
      double mean[3] = {0.0, 0.0, 0.0}, cov[3][3] = {}, count = 0.0;
      for (uint32_t i = begin; i < end; i += step) {
        const double* c = items[i].centroid;
        for (int k = 0; k < 3; ++k) mean[k] += c[k];
        count += 1.0;
      }
      for (int k = 0; k < 3; ++k) mean[k] /= count;
      for (uint32_t i = begin; i < end; i += step) {
        const double* c = items[i].centroid;
        const double d[3] = {c[0] - mean[0], c[1] - mean[1], c[2] - mean[2]};
        for (int p = 0; p < 3; ++p) {
          for (int q = p; q < 3; ++q) cov[p][q] += d[p] * d[q];
        }
      }
      for (int p = 0; p < 3; ++p) {
        for (int q = 0; q < p; ++q) cov[p][q] = cov[q][p];
      }
      principal_axes(cov, axes);
      for (int k = 1; k < 3; ++k) {
        if (cov[k][k] > cov[major][major]) major = k;
      }
      const double* u = axes[major];
      // Moderate coordinates (below MODERATE), so every key is finite.
      for (uint32_t i = begin; i < end; ++i) items[i].key = dot(u, items[i].centroid);
    }
    uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(items + begin, items + mid, items + end, [](const Item& a, const Item& b) { return a.key < b.key; });
    uint32_t left = static_cast<uint32_t>(out_->nodes.size());
    out_->nodes.emplace_back();
    out_->nodes.emplace_back();
    build(left, begin, mid);
    build(left + 1, mid, end);
    merge(node, left);
  }

  // A leaf's place and kinds; its sizes come with its box (fit_boxes).
  void make_leaf(size_t node, uint32_t begin, uint32_t end) {
    HierarchyNode& n = out_->nodes[node];
    n.first = begin;
    n.count = end - begin;
    n.wild = false;
    n.flat = true;
    for (uint32_t i = begin; i < end; ++i) {
      n.wild = n.wild || items_[i].reach_class == WILD_CLASS;
      n.flat = n.flat && items_[i].reach_class == FLAT_CLASS;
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
    n.min_n = HUGE_VAL;
    n.max_edge = 0.0;
    out_->nodes[node] = n;
  }

  // Sums of the vertices of a node, taken about the root's box centre ref_: count, sums
  // and sums of products, which merge from children to parent.
  struct Moments {
    double n = 0.0, s[3] = {0.0, 0.0, 0.0}, ss[3][3] = {};
    void add(const Moments& o) {
      n += o.n;
      for (int p = 0; p < 3; ++p) {
        s[p] += o.s[p];
        for (int q = 0; q < 3; ++q) ss[p][q] += o.ss[p][q];
      }
    }
  };

  // The oriented box, smallest |N| and longest edge of every node under `node`, whose
  // triangles are order[begin, end); returns the node's moments. A leaf's axes follow its
  // first triangle (its longest edge and normal), an inner node's the principal
  // directions of its vertices' spread, from moments merged from its children; the
  // extents come from the vertices' projections. A wild node takes no part in any cull
  // and gets the axis box of its triangles that are not wild.
  Moments fit_boxes(size_t node, uint32_t begin, uint32_t end) {
    HierarchyNode& n = out_->nodes[node];
    Moments m;
    if (n.count == 0) {
      const uint32_t split = first_triangle(n.first + 1);
      m = fit_boxes(n.first, begin, split);
      m.add(fit_boxes(n.first + 1, split, end));
      const HierarchyNode& a = out_->nodes[n.first];
      const HierarchyNode& b = out_->nodes[n.first + 1];
      n.min_n = std::min(a.min_n, b.min_n);
      n.max_edge = std::max(a.max_edge, b.max_edge);
    } else {
      n.min_n = HUGE_VAL;
      n.max_edge = 0.0;
      for (uint32_t i = begin; i < end; ++i) {
        const double* v = &ordered_[9 * size_t(i)];
        double tn = 0.0, edge = 0.0;
        bool no_area;
        if (!wild_triangle(v)) size_of(v, &tn, &edge, &no_area);
        n.min_n = std::min(n.min_n, tn);
        n.max_edge = std::max(n.max_edge, edge);
        for (int j = 0; j < 9; j += 3) {
          const double d[3] = {v[j] - ref_[0], v[j + 1] - ref_[1], v[j + 2] - ref_[2]};
          m.n += 1.0;
          for (int p = 0; p < 3; ++p) {
            m.s[p] += d[p];
            for (int q = 0; q < 3; ++q) m.ss[p][q] += d[p] * d[q];
          }
        }
      }
    }
    NodeBox& box = out_->boxes[node];
    if (n.wild) {
      double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      for (uint32_t i = begin; i < end; ++i) {
        const double* v = &ordered_[9 * size_t(i)];
        if (wild_triangle(v)) continue;
        for (int j = 0; j < 9; j += 3) {
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[j + k]);
            hi[k] = std::max(hi[k], v[j + k]);
          }
        }
      }
      for (int i = 0; i < 3; ++i) {
        box.centre[i] = 0.5 * lo[i] + 0.5 * hi[i];
        box.half[i] = 0.5 * hi[i] - 0.5 * lo[i];
        for (int j = 0; j < 3; ++j) box.axis[i][j] = i == j ? 1.0 : 0.0;
      }
      return m;
    }
    if (!(n.count && triangle_axes(&ordered_[9 * size_t(begin)], box.axis))) {
      double cov[3][3];
      for (int p = 0; p < 3; ++p) {
        for (int q = 0; q < 3; ++q) cov[p][q] = m.ss[p][q] / m.n - (m.s[p] / m.n) * (m.s[q] / m.n);
      }
      principal_axes(cov, box.axis);
    }
    double lo[3], hi[3];
    project_extents(&ordered_[9 * size_t(begin)], 3 * size_t(end - begin), box.axis, lo, hi);
    for (int i = 0; i < 3; ++i) box.centre[i] = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double mid = 0.5 * lo[k] + 0.5 * hi[k];
      box.half[k] = 0.5 * hi[k] - 0.5 * lo[k];
      for (int i = 0; i < 3; ++i) box.centre[i] += mid * box.axis[k][i];
    }
    return m;
  }

  // The first position in `order` under `node`.
  uint32_t first_triangle(size_t node) const {
    while (out_->nodes[node].count == 0) node = out_->nodes[node].first;
    return out_->nodes[node].first;
  }

  ScratchVector<Item> items_;      // the triangles while the tree is split, in leaf order at the end
  ScratchVector<double> ordered_;  // the vertices in leaf order while the boxes are fitted
  double ref_[3];                  // the root's box centre, about which moments are summed
  Hierarchy* out_;
  std::vector<uint32_t> bounds_;   // first triangle of each class present, then the count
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
