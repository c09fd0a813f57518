#include "queries/accel.h"

#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "trees/hierarchy.h"
#include "trees/obb.h"
#include "queries/contacts.h"
#include "queries/queries.h"
#include "geometry/tri_distance.h"
#include "geometry/tri_tri.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

constexpr double SQRT3 = 1.7320508075688772;

// How one side of a query is placed: the rotation (as the plain loop applies it) and the
// position, plus the rotation as a matrix for bounding boxes.
struct Placement {
  bool turn;
  RotationPlan plan;
  double p[3];
  double R[3][3];  // column j = e_j as rotate_point turns it
  double pmax;
  bool finite;     // position and rotation finite and moderate
};

Placement make_placement(bool turn, const double* angles, const double* p) {
  Placement pl;
  pl.turn = turn;
  pl.plan = plan_rotation(angles);
  pl.finite = true;
  pl.pmax = 0.0;
  for (int k = 0; k < 3; ++k) {
    pl.p[k] = p[k];
    pl.pmax = std::max(pl.pmax, std::fabs(p[k]));
    if (!(std::fabs(p[k]) <= MODERATE)) pl.finite = false;
  }
  for (int j = 0; j < 3; ++j) {
    double e[3] = {0.0, 0.0, 0.0};
    e[j] = 1.0;
    if (turn) rotate_point(pl.plan, e);
    for (int i = 0; i < 3; ++i) {
      pl.R[i][j] = e[i];
      if (!(std::fabs(e[i]) <= 2.0)) pl.finite = false;
    }
  }
  return pl;
}

// Pairs of nodes of two hierarchies, from the pair of roots, best first. The walk knows
// only nodes, their order, a frontier and a stack; the visitor decides the rest:
//   bool apart(a, b)       the pair holds nothing that can count: skip it
//   bool leaves(a, b)      test a pair of leaves; true ends the walk
//   bool open_first(a, b)  of two inner nodes, open a (else b)
//   double rank(a, b)      how promising the pair is: smaller is visited sooner
// Of the two child pairs of an opened pair, the better goes on at once while it ranks at
// most DIVE times the best waiting pair, and the others wait in a frontier (a binary heap
// of at most FRONTIER entries) until they are the best, wherever they lie in the trees:
// the walk dives as a depth-first one does while the dive stays good, and leaves a
// subtree that looked good but holds nothing that touches once a pair elsewhere ranks
// clearly better (docs/accel.md, Order).
// A child pair that finds the frontier full is walked at once, depth first, the better
// child first; that stack grows by at most one entry a step, so it never holds more than
// the two depths together (each below 48: 31 levels of median splits and the class
// spine). Every pair not skipped is visited once either way; the order decides only how
// soon a touching pair is met. Returns true when the visitor ended the walk.
// Waiting pairs at most (4 KiB on the stack): with 64 the armadillo's and the dragon's
// grazes at random placements tested 1.6 and 1.7 times the node pairs they test with 256,
// which comes within 6 % of an unbounded frontier.
constexpr size_t FRONTIER = 256;
// How much worse than the best waiting pair a dive may go on: 1 hops between equally good
// subtrees in deep overlaps (the 100k torus's took 120 node pairs, not 33); 4 to 16 did
// the same as each other.
constexpr double DIVE = 4.0;

struct RankedPair {
  double rank;
  uint64_t pair;
};

template <class Visitor>
class PairWalk {
 public:
  PairWalk(const Hierarchy& ha, const Hierarchy& hb, Visitor& v) : ha_(ha), hb_(hb), v_(v) {}

  bool run() {
    size_t n = 0;
    uint64_t pair = 0;
    for (;;) {
      uint64_t child[2];
      const Outcome out = visit(pair, child);
      if (out == HIT) return true;
      if (out == OPENED) {
        double r0 = v_.rank(uint32_t(child[0] >> 32), uint32_t(child[0]));
        double r1 = v_.rank(uint32_t(child[1] >> 32), uint32_t(child[1]));
        if (r1 < r0) {
          std::swap(r0, r1);
          std::swap(child[0], child[1]);
        }
        // The worse child waits; the better one is taken at once while it is about as good as
        // the best waiting pair.
        if (!wait(n, child[1], r1)) return true;
        if (n == 0 || !(r0 > DIVE * heap_[0].rank)) {
          pair = child[0];
          continue;
        }
        if (!wait(n, child[0], r0)) return true;
      }
      if (n == 0) return false;
      pair = heap_[0].pair;
      heap_[0] = heap_[--n];
      sift_down(n);
    }
  }

 private:
  enum Outcome { HIT, DONE, OPENED };

  // Tests a pair; an inner pair is opened into its two child pairs.
  Outcome visit(uint64_t pair, uint64_t child[2]) {
    const uint32_t ia = uint32_t(pair >> 32), ib = uint32_t(pair);
    if (v_.apart(ia, ib)) return DONE;
    const HierarchyNode& na = ha_.nodes[ia];
    const HierarchyNode& nb = hb_.nodes[ib];
    if (na.count && nb.count) return v_.leaves(ia, ib) ? HIT : DONE;
    if (nb.count != 0 || (na.count == 0 && v_.open_first(ia, ib))) {
      child[0] = (uint64_t(na.first) << 32) | ib;
      child[1] = (uint64_t(na.first + 1) << 32) | ib;
    } else {
      child[0] = (uint64_t(ia) << 32) | nb.first;
      child[1] = (uint64_t(ia) << 32) | (nb.first + 1);
    }
    return OPENED;
  }

  // Puts a pair in the frontier, or walks it at once when the frontier is full; false
  // when that walk met a touching pair.
  bool wait(size_t& n, uint64_t pair, double rank) {
    if (n < FRONTIER) {
      heap_[n] = RankedPair{rank, pair};
      sift_up(n++);
      return true;
    }
    return !depth_first(pair);
  }

  // The whole subtree of pairs under `start`, depth first.
  bool depth_first(uint64_t start) {
    size_t top = 0;
    stack_[top++] = start;
    while (top > 0) {
      uint64_t child[2];
      const Outcome out = visit(stack_[--top], child);
      if (out == HIT) return true;
      if (out == DONE) continue;
      const bool first0 = v_.rank(uint32_t(child[0] >> 32), uint32_t(child[0])) <=
                          v_.rank(uint32_t(child[1] >> 32), uint32_t(child[1]));
      stack_[top++] = child[first0 ? 1 : 0];
      stack_[top++] = child[first0 ? 0 : 1];
    }
    return false;
  }

  void sift_up(size_t i) {
    const RankedPair e = heap_[i];
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!(e.rank < heap_[parent].rank)) break;
      heap_[i] = heap_[parent];
      i = parent;
    }
    heap_[i] = e;
  }

  // Restores the heap of n entries after its top was replaced by its last entry.
  void sift_down(size_t n) {
    if (n == 0) return;
    const RankedPair e = heap_[0];
    size_t i = 0;
    for (;;) {
      size_t c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && heap_[c + 1].rank < heap_[c].rank) ++c;
      if (!(heap_[c].rank < e.rank)) break;
      heap_[i] = heap_[c];
      i = c;
    }
    heap_[i] = e;
  }

  const Hierarchy& ha_;
  const Hierarchy& hb_;
  Visitor& v_;
  std::array<RankedPair, FRONTIER> heap_;
  std::array<uint64_t, 128> stack_;
};

template <class Visitor>
bool walk_node_pairs(const Hierarchy& ha, const Hierarchy& hb, Visitor& v) {
  PairWalk<Visitor> walk(ha, hb, v);
  return walk.run();
}

// The second model's coordinates taken into the first's: x_a = rot x_b + shift, with
// rot = Ra^T Rb and shift = Ra^T (pb - pa).
RelativeFrame relative_frame(const Placement& a, const Placement& b) {
  RelativeFrame f;
  double t[3];
  for (int k = 0; k < 3; ++k) t[k] = b.p[k] - a.p[k];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      f.rot[i][j] = a.R[0][i] * b.R[0][j] + a.R[1][i] * b.R[1][j] + a.R[2][i] * b.R[2][j];
      f.columns[j][i] = f.rot[i][j];
    }
    f.shift[i] = a.R[0][i] * t[0] + a.R[1][i] * t[1] + a.R[2][i] * t[2];
  }
  f.shift[3] = f.columns[0][3] = f.columns[1][3] = f.columns[2][3] = 0.0;
  return f;
}

// One side of a model query: the model, its placement and its per-query caches.
struct QuerySide {
  const Model* model;
  const Hierarchy* h;
  Placement pl;
  AccelScratch::Side* cache;
  uint32_t stamp;

  // Placed exactly as the plain loop places it.
  const double* placed(uint32_t tri) {
    PlacedTriangle& out = cache->placed[tri];
    if (cache->tri_stamp[tri] != stamp) {
      place_triangle(&model->values[size_t(tri) * 9], pl.turn, pl.plan, pl.p, out.v);
      cache->tri_stamp[tri] = stamp;
    }
    return out.v;
  }
};

// Where the triangle culls' bounds come from (docs/accel.md, "Node pairs"): M bounds
// every coordinate of the query (placed, in either model's coordinates, or in the first
// model's frame), and every triangle's snap distance is bounded from its node's smallest
// |N| less what placement can take from it. Each touching pair of a leaf pair goes to
// touch(i, j, P, Q) with the triangles' numbers and placed values; true ends the walk.
template <class Touch>
class CollisionVisitor {
 public:
  CollisionVisitor(QuerySide& a, QuerySide& b, double M, Touch& touch)
      : a_(a), b_(b), M_(M), touch_(touch), frame_(relative_frame(a.pl, b.pl)),
        floor_(REACH_FLOOR * (1.0 + M) * (1.0 + RELATIVE_SLACK) + CULL_ROUNDING * M) {}

  bool apart(uint32_t ia, uint32_t ib) {
    const PlacedNode& a = node(a_, ia, false);
    const PlacedNode& b = node(b_, ib, true);
    // A NaN or infinite reach gives no limit, and nothing is culled.
    const double limit = REACH_FACTOR * (a.reach + b.reach) * (1.0 + RELATIVE_SLACK) + floor_;
    return limit < HUGE_VAL && boxes_apart(a, b, limit, wide_);
  }

  bool leaves(uint32_t ia, uint32_t ib) {
    const HierarchyNode& na = a_.h->nodes[ia];
    const HierarchyNode& nb = b_.h->nodes[ib];
    for (uint32_t i = na.first; i < na.first + na.count; ++i) {
      const uint32_t ta = a_.h->order[i];
      const double* P = a_.placed(ta);
      for (uint32_t j = nb.first; j < nb.first + nb.count; ++j) {
        const uint32_t tb = b_.h->order[j];
        const double* Q = b_.placed(tb);
        if (pair_counts(P, Q) && touch_(ta, tb, P, Q)) return true;
      }
    }
    return false;
  }

  // The box with the longer diagonal first, so that the two sides of a pair shrink
  // together (docs/accel.md, Order).
  bool open_first(uint32_t ia, uint32_t ib) {
    const PlacedNode& a = node(a_, ia, false);
    const PlacedNode& b = node(b_, ib, true);
    return a.diagonal2 >= b.diagonal2;
  }

  // Pairs whose centres are near for their size first: the squared distance of the
  // centres over the sum of the boxes' squared half diagonals, which does not change
  // with the level in the trees, so that pairs from any level compete on equal terms.
  double rank(uint32_t ia, uint32_t ib) {
    const PlacedNode& a = node(a_, ia, false);
    const PlacedNode& b = node(b_, ib, true);
    return distance2(a.centre, b.centre) / (a.diagonal2 + b.diagonal2);
  }

 private:
  // The node as placed for this query: from the cache, placed on first use.
  const PlacedNode& node(QuerySide& s, uint32_t i, bool second) {
    PlacedNode& out = s.cache->nodes[i];
    if (s.cache->node_stamp[i] == s.stamp) return out;
    return place_node(s, i, second, out);
  }

  // Out of line, so that the lookup above, made several times a node pair, inlines into
  // the walk.
  __attribute__((noinline)) const PlacedNode& place_node(QuerySide& s, uint32_t i, bool second, PlacedNode& out) {
    const HierarchyNode& n = s.h->nodes[i];
    const NodeBox& box = s.h->boxes[i];
    for (int k = 0; k < 3; ++k) out.half[k] = box.half[k];
    out.diagonal2 = dot(out.half, out.half);
    if (second) {
      place_box(frame_, box, out, wide_);
    } else {
      // The first model's boxes as filed, the axes by component.
      for (int k = 0; k < 3; ++k) {
        out.centre[k] = box.centre[k];
        for (int j = 0; j < 3; ++j) out.axes[k][j] = box.axis[j][k];
        out.axes[k][3] = 0.0;
      }
      out.centre[3] = 0.0;
    }
    out.half[3] = 0.0;
    out.reach = n.wild ? NAN : reach_of(s, i);
    s.cache->node_stamp[i] = s.stamp;
    return out;
  }

  // Largest snap distance (snap_reach) of the node's placed triangles, at most: a
  // millionth of the longest placed edge in any case; below it, from the node's smallest
  // model |N| less what placement can take from it, or where that leaves nothing, from
  // the placed triangles themselves (a leaf, or a subtree of triangles without area).
  double reach_of(QuerySide& s, uint32_t i) {
    const HierarchyNode& n = s.h->nodes[i];
    const double L = n.max_edge * (1.0 + RELATIVE_SLACK) + EDGE_ROUNDING * M_;
    const double by_size = SNAP_SIZE_FRACTION * L * (1.0 + RELATIVE_SLACK);
    const double n_lo = n.min_n * (1.0 - RELATIVE_SLACK) - NORMAL_ROUNDING * (M_ * L + L * L);
    double r = HUGE_VAL;
    if (n_lo > 0.0) {
      r = EPSILON / n_lo * (1.0 + RELATIVE_SLACK);
    } else if (n.count) {
      r = 0.0;
      for (uint32_t t = n.first; t < n.first + n.count; ++t) r = std::max(r, snap_reach(s.placed(s.h->order[t])));
      r *= 1.0 + RELATIVE_SLACK;
    } else if (n.flat) {
      const bool second = &s == &b_;
      r = std::max(node(s, n.first, second).reach, node(s, n.first + 1, second).reach);
    }
    return std::min(r, by_size);
  }

  QuerySide& a_;
  QuerySide& b_;
  double M_;
  Touch& touch_;
  RelativeFrame frame_;
  double floor_;  // the reach floor at M, widened, plus the rounding of the cull itself
  bool wide_ = wide_boxes_available();
};

// Room in the caches for one model; throws when memory runs out, leaving what is there
// valid.
void prepare(AccelScratch::Side& side, const Hierarchy& h) {
  const size_t nodes = h.nodes.size(), tris = h.order.size();
  // The data first, the stamps after: a stamp array is only ever as long as the data it
  // guards, also when memory runs out between the two.
  if (side.node_stamp.size() < nodes) {
    if (side.nodes.size() < nodes) side.nodes.resize(nodes);
    side.node_stamp.resize(nodes, 0);
  }
  if (side.tri_stamp.size() < tris) {
    if (side.placed.size() < tris) side.placed.resize(tris);
    side.tri_stamp.resize(tris, 0);
  }
}

// The stamp of a new query, taken only once the caches have room. When it wraps, every
// cached entry is marked stale, so no entry of a query 2^32 queries ago counts as current.
uint32_t next_stamp(AccelScratch& s) {
  if (++s.stamp == 0) {
    s.stamp = 1;
    for (AccelScratch::Side* side : {&s.a, &s.b}) {
      std::fill(side->node_stamp.begin(), side->node_stamp.end(), 0);
      std::fill(side->tri_stamp.begin(), side->tri_stamp.end(), 0);
    }
  }
  return s.stamp;
}

// The walk over both hierarchies once the sphere test has let the pair through, each
// touching pair to touch (as CollisionVisitor takes it); where the culls cannot bound the
// query (no hierarchy, magnitudes beyond MODERATE, no memory for the caches), plain()
// answers instead. Clears both rotation sets on every way out.
template <class Touch, class Plain>
bool walk_touching_pairs(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch, size_t a,
                         const double* pa, size_t b, const double* pb, Touch& touch, Plain plain) {
  const Model* A = &reg.model(a);
  const Model* B = &reg.model(b);
  // A model without a hierarchy (no whole triangle, or too many to index) goes the
  // plain way.
  if (A->hierarchy.nodes.empty() || B->hierarchy.nodes.empty()) return plain();

  const bool turn = rot.enabled;
  QuerySide sa{A, &A->hierarchy, make_placement(turn, rot.G_modelrot, pa), &scratch.a, 0};
  QuerySide sb{B, &B->hierarchy, make_placement(turn, rot.G_modelrot + 3, pb), &scratch.b, 0};
  // A bound on every magnitude the culls meet: model coordinates (|R v| <= sqrt 3 times
  // the largest), positions, placed coordinates and the second model's centres in the
  // first's frame. Beyond MODERATE, or not finite, the plain loop answers.
  const double mv = std::max(A->hierarchy.magnitude, B->hierarchy.magnitude);
  const double M = (MAGNITUDE_MODEL * mv + MAGNITUDE_POSITION * std::max(sa.pl.pmax, sb.pl.pmax)) *
                   (1.0 + RELATIVE_SLACK);
  if (!sa.pl.finite || !sb.pl.finite || !(M <= MODERATE)) return plain();
  try {
    prepare(scratch.a, A->hierarchy);
    prepare(scratch.b, B->hierarchy);
  } catch (const std::exception&) {
    return plain();
  }
  sa.stamp = sb.stamp = next_stamp(scratch);
  CollisionVisitor<Touch> visitor(sa, sb, M, touch);
  const bool ended = walk_node_pairs(A->hierarchy, B->hierarchy, visitor);
  rot.clear_rotations();
  return ended;
}

}  // namespace

bool accel_collide_near(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch, size_t a,
                        const double* pa, size_t b, const double* pb) {
  if (!spheres_to_test(reg, rot, a, pa, b, pb)) return false;
  // The first pair that counts ends the query.
  auto first = [](uint32_t, uint32_t, const double*, const double*) { return true; };
  return walk_touching_pairs(reg, rot, scratch, a, pa, b, pb, first,
                             [&] { return model_check_collision(reg, rot, scratch.plain, a, pa, b, pb); });
}

void accel_collision_contacts(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch, size_t a,
                              const double* pa, size_t b, const double* pb, ContactCollector& out) {
  if (!spheres_to_test(reg, rot, a, pa, b, pb)) return;
  auto collect = [&out](uint32_t i, uint32_t j, const double* p, const double* q) { return out.add(i, j, p, q); };
  walk_touching_pairs(reg, rot, scratch, a, pa, b, pb, collect, [&] {
    plain_collision_contacts(reg, rot, scratch.plain, a, pa, b, pb, out);
    return false;
  });
  out.sort();
}

}  // namespace collide3d
