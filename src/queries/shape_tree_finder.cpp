#include "queries/shape_tree_finder.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "trees/hierarchy.h"
#include "geometry/tolerances.h"
#include "geometry/vector_math.h"

namespace collide3d {
namespace {

// The region as the walk tests it: the segment's ends in the model's coordinates, its
// direction (unit to rounding) where it has one, and the distance beyond which a node's
// bound lets it be passed over.
struct ModelRegion {
  double a[3], b[3];
  double dir[3];
  bool has_dir;
  double limit;
  double magnitude;  // M: bounds every magnitude the box bound meets
};

// The distance beyond which a node's bound lets it be passed over, for a region of `reach`
// (the query's allowance included) and magnitudes bounded by M.
double region_limit(double reach, double M) {
  // A negative reach holds no point; zero bounds it from below.
  return (std::max(reach, 0.0) + (SHAPE_CULL_ROUNDING * M + SHAPE_CULL_FLOOR)) * (1.0 + RELATIVE_SLACK);
}

// The nodes of one hierarchy, the root first, depth first. The walk knows only nodes,
// their order and a stack; the visitor decides the rest:
//   bool skip(i)   nothing under node i can count: pass it over
//   void leaf(i)   take leaf i
// False, with the walk left unfinished, when a node names a child or a triangle outside
// the hierarchy. Throws std::bad_alloc when the stack cannot grow.
template <class Visitor>
bool walk_nodes(const Hierarchy& h, std::vector<uint32_t>& stack, Visitor& v) {
  stack.clear();
  stack.push_back(0);
  while (!stack.empty()) {
    const uint32_t i = stack.back();
    stack.pop_back();
    if (v.skip(i)) continue;
    const HierarchyNode& n = h.nodes[i];
    if (n.count) {
      if (size_t(n.first) + n.count > h.order.size()) return false;
      v.leaf(i);
      continue;
    }
    if (size_t(n.first) + 1 >= h.nodes.size()) return false;
    // The left child on top, so that leaves come out in order position order.
    stack.push_back(n.first + 1);
    stack.push_back(n.first);
  }
  return true;
}

// A lower bound of the distance between the region's segment and a box, exact but for
// the rounding of its own arithmetic (docs/accel.md, "Shapes"). Along each box axis the
// gap G_k between the segment's projection and the box's slab holds for every pair of
// points at once, so the distance is at least sqrt(G_0^2 + G_1^2 + G_2^2); along the cross
// product L of the segment's direction with a box axis the gap over |L| bounds it too, and
// the larger of the two is returned.
double segment_box_bound(const NodeBox& box, const ModelRegion& r) {
  double sa[3], sb[3];
  sub(sa, r.a, box.centre);
  sub(sb, r.b, box.centre);
  double g[3];
  double gmax = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double pa = dot(sa, box.axis[k]), pb = dot(sb, box.axis[k]);
    const double lo = std::min(pa, pb), hi = std::max(pa, pb);
    g[k] = std::max(0.0, std::max(lo - box.half[k], -box.half[k] - hi));
    gmax = std::max(gmax, g[k]);
  }
  double bound = 0.0;
  if (gmax > 0x1p-500 && gmax < 0x1p500) {
    // No square overflows; one that underflows only lowers the bound.
    bound = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  } else if (gmax > 0.0) {
    // Scaled by the largest gap, so that no square leaves the double range.
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double q = g[k] / gmax;
      sum += q * q;
    }
    bound = gmax * std::sqrt(sum);
  }
  if (!r.has_dir) return bound;
  for (int k = 0; k < 3; ++k) {
    double L[3];
    cross(L, r.dir, box.axis[k]);
    const double l2 = dot(L, L);
    // A segment nearly along this axis: the box's own axes bound it.
    if (!(l2 >= SHAPE_CROSS_AXIS_MIN2)) continue;
    const double pa = dot(sa, L), pb = dot(sb, L);
    const double rad = box.half[0] * std::fabs(dot(box.axis[0], L)) + box.half[1] * std::fabs(dot(box.axis[1], L)) +
                       box.half[2] * std::fabs(dot(box.axis[2], L));
    const double gap = std::max(std::min(pa, pb) - rad, -rad - std::max(pa, pb));
    if (gap > 0.0) bound = std::max(bound, gap / std::sqrt(l2));
  }
  return bound;
}

// A node's lower bound of distance to the region; 0 for a wild node, never passed over.
double node_bound(const Hierarchy& h, uint32_t i, const ModelRegion& r) {
  return h.nodes[i].wild ? 0.0 : segment_box_bound(h.boxes[i], r);
}

bool passed_over(double bound, double limit) { return bound * (1.0 - RELATIVE_SLACK) > limit; }

// Passes over nodes whose bound exceeds the limit (never a wild one) and lists the
// triangles of the leaves it takes.
class RegionVisitor {
 public:
  RegionVisitor(const Hierarchy& h, const ModelRegion& r, std::vector<uint32_t>& out) : h_(h), r_(r), out_(out) {}

  bool skip(uint32_t i) const { return passed_over(node_bound(h_, i, r_), r_.limit); }

  void leaf(uint32_t i) {
    const HierarchyNode& n = h_.nodes[i];
    out_.insert(out_.end(), h_.order.begin() + n.first, h_.order.begin() + (n.first + n.count));
  }

 private:
  const Hierarchy& h_;
  const ModelRegion& r_;
  std::vector<uint32_t>& out_;
};

// The largest |coordinate| of v; +inf when one is NaN or infinite (std::max alone would
// drop a NaN).
double largest_magnitude(const double* v) {
  double m = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(v[k])) return HUGE_VAL;
    m = std::max(m, std::fabs(v[k]));
  }
  return m;
}

// The region in the model's coordinates: x_model = R^T (x - p), R the placement's rotation as
// a matrix (column j = e_j as rotate_point turns it), and its limit. False when some value
// is not finite or the magnitudes pass MODERATE, where no rounding bound holds.
bool model_region(const Hierarchy& h, const RotationState& rot, const double* p, const ShapeRegion& region,
                  ModelRegion& out) {
  const double pmax = largest_magnitude(p);
  const double gmax = std::max(largest_magnitude(region.a), largest_magnitude(region.b));
  // A bound on every magnitude the bound meets (docs/accel.md, "Shapes"): model
  // coordinates and box centres, placed vertices, the region in either frame.
  const double M = (MAGNITUDE_MODEL * (h.magnitude + gmax) + MAGNITUDE_POSITION * pmax) * (1.0 + RELATIVE_SLACK);
  if (!(M <= MODERATE) || !(std::fabs(region.reach) <= MODERATE)) return false;
  const RotationPlan plan = plan_rotation(rot.G_modelrot);
  double R[3][3];
  for (int j = 0; j < 3; ++j) {
    double e[3] = {0.0, 0.0, 0.0};
    e[j] = 1.0;
    if (rot.enabled) rotate_point(plan, e);
    for (int i = 0; i < 3; ++i) {
      if (!(std::fabs(e[i]) <= 2.0)) return false;
      R[i][j] = e[i];
    }
  }
  double za[3], zb[3];
  sub(za, region.a, p);
  sub(zb, region.b, p);
  for (int j = 0; j < 3; ++j) {
    out.a[j] = R[0][j] * za[0] + R[1][j] * za[1] + R[2][j] * za[2];
    out.b[j] = R[0][j] * zb[0] + R[1][j] * zb[1] + R[2][j] * zb[2];
  }
  double d[3];
  sub(d, out.b, out.a);
  const double len = std::sqrt(dot(d, d));
  out.has_dir = len > 0.0;
  for (int k = 0; k < 3; ++k) out.dir[k] = out.has_dir ? d[k] / len : 0.0;
  out.magnitude = M;
  out.limit = region_limit(region.reach, M);
  return true;
}

}  // namespace

bool tree_nearest(const Model& m, const RotationState& rot, const double* p, const double* q, double reach,
                  ShapeScratch& scratch, NearVisit visit, void* context) {
  const Hierarchy& h = m.hierarchy;
  if (h.nodes.empty() || h.boxes.size() != h.nodes.size()) return false;
  ShapeRegion region;
  for (int k = 0; k < 3; ++k) region.a[k] = region.b[k] = q[k];
  region.reach = 0.0;
  ModelRegion r;
  if (!model_region(h, rot, p, region, r)) return false;
  // An infinite reach passes nothing over until a triangle is found.
  r.limit = region_limit(reach, r.magnitude);
  try {
    std::vector<ShapeScratch::Pending>& stack = scratch.near_stack;
    stack.clear();
    stack.push_back({0, node_bound(h, 0, r)});
    while (!stack.empty()) {
      const ShapeScratch::Pending e = stack.back();
      stack.pop_back();
      // The limit may have shrunk since the node was put on the stack.
      if (passed_over(e.bound, r.limit)) continue;
      const HierarchyNode& n = h.nodes[e.node];
      if (n.count) {
        if (size_t(n.first) + n.count > h.order.size()) return false;
        for (uint32_t k = n.first; k < n.first + n.count; ++k) {
          // Reaches only shrink: a limit taken from a larger one would list more, never less.
          r.limit = std::min(r.limit, region_limit(visit(context, h.order[k]), r.magnitude));
        }
        continue;
      }
      if (size_t(n.first) + 1 >= h.nodes.size()) return false;
      const ShapeScratch::Pending left{n.first, node_bound(h, n.first, r)};
      const ShapeScratch::Pending right{n.first + 1, node_bound(h, n.first + 1, r)};
      // The nearer child on top, so that it is opened first.
      if (right.bound < left.bound) {
        stack.push_back(left);
        stack.push_back(right);
      } else {
        stack.push_back(right);
        stack.push_back(left);
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool tree_candidates(const Model& m, const RotationState& rot, const double* p, const ShapeRegion& region,
                     ShapeScratch& scratch, std::vector<uint32_t>& out) {
  out.clear();
  const Hierarchy& h = m.hierarchy;
  if (h.nodes.empty() || h.boxes.size() != h.nodes.size()) return false;
  ModelRegion r;
  if (!model_region(h, rot, p, region, r)) return false;
  try {
    RegionVisitor visitor(h, r, out);
    if (!walk_nodes(h, scratch.stack, visitor)) {
      out.clear();
      return false;
    }
  } catch (const std::exception&) {
    out.clear();
    return false;
  }
  // Each triangle sits in one leaf, so sorting leaves no duplicate.
  std::sort(out.begin(), out.end());
  return true;
}

}  // namespace collide3d
