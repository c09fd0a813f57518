#include "accel.h"

#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "hierarchy.h"
#include "queries.h"
#include "tri_tri.h"
#include "vector_math.h"

namespace collide3d {
namespace {

// Unit roundoff of double.
constexpr double U = 1.1102230246251565e-16;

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

// Per-node world data, computed once per query: centre 3, half extent 3, cone axis 3,
// largest |coordinate| (HUGE_VAL when the node is wild or leaves the moderate range once
// placed), then the node's bounds for the culls (see node_bounds).
constexpr int WORLD = 16;
// Per placed triangle: nine values, then N (3), d and |N|_1.
constexpr int PLACED = 14;
enum { W_M = 9, W_COS = 10, W_SIN = 11, W_NMIN = 12, W_WMIN = 13, W_DELTA = 14, W_SIZE = 15 };

// The tolerances below bound how far the triangles' quantities as the pair test computes
// them (from placed, rounded vertices) can stray from the node's model-space figures,
// with M the largest |coordinate| of any placed vertex in the query. They fill:
//   W_NMIN  |N| of every triangle, at least (<= 0: no bound, no cull needs it then)
//   W_COS, W_SIN  cosine and sine of the cone's half-angle widened by the angle a
//           computed normal may stray from it (W_COS < 0: no usable cone)
//   W_WMIN  smallest altitude of a triangle, at least
//   W_DELTA snap distance EPSILON / |N| plus rounding, at most
void node_bounds(const HierarchyNode& n, double M, double* w) {
  w[W_NMIN] = 0.0;
  w[W_COS] = -1.0;
  w[W_SIN] = 1.0;
  w[W_WMIN] = 0.0;
  w[W_DELTA] = HUGE_VAL;
  if (!(w[W_M] <= MODERATE) || !(n.min_n > 0.0)) return;
  const double L = n.max_edge + 64 * U * M;
  const double n_min = n.min_n - 64 * U * L * L - 256 * U * L * M;
  if (!(n_min > 0.0)) return;
  w[W_NMIN] = n_min;
  w[W_WMIN] = (n.min_width - 64 * U * L - 256 * U * M) * (1.0 - 1e-12);
  w[W_DELTA] = (EPSILON + 32 * U * L * L * L) / n_min + 16 * U * M;
  if (n.alpha < 0.0) return;
  const double a = n.alpha + (128 * U * L * L + 256 * U * L * M) / n_min + 1e-9;
  if (!(a < 1.5)) return;
  w[W_COS] = std::cos(a) * (1.0 - 1e-12) - 1e-15;
  w[W_SIN] = std::sin(a) * (1.0 + 1e-12) + 1e-15;
}

void world_node(const HierarchyNode& n, const Placement& pl, double M, double* w) {
  double c[3], h[3];
  double cmax = 0.0, hmax = 0.0;
  for (int k = 0; k < 3; ++k) {
    c[k] = 0.5 * n.lo[k] + 0.5 * n.hi[k];
    h[k] = 0.5 * n.hi[k] - 0.5 * n.lo[k];
    cmax = std::max(cmax, std::fabs(c[k]));
    hmax = std::max(hmax, h[k]);
  }
  double axis[3] = {n.axis[0], n.axis[1], n.axis[2]};
  if (pl.turn) {
    rotate_point(pl.plan, c);
    rotate_point(pl.plan, axis);
  }
  // The placed vertices, rotated and moved with rounding, stay within this allowance of
  // the exact image of the box; 1e-13 is many times the few ulps a placement can lose.
  const double tol = 1e-13 * (cmax + hmax + pl.pmax) + 1e-300;
  double m = 0.0;
  for (int i = 0; i < 3; ++i) {
    w[i] = c[i] + pl.p[i];
    w[3 + i] = std::fabs(pl.R[i][0]) * h[0] + std::fabs(pl.R[i][1]) * h[1] + std::fabs(pl.R[i][2]) * h[2] + tol;
    w[6 + i] = axis[i];
    m = std::max(m, std::fabs(w[i]) + w[3 + i]);
  }
  w[W_M] = (!n.wild && m <= MODERATE) ? m : HUGE_VAL;
  w[W_SIZE] = w[3] + w[4] + w[5];
  node_bounds(n, M, w);
}

// Plane side, cone form. The pair test rejects a pair when all three vertices of one
// triangle lie beyond EPSILON on one side of the other's plane. If every point of box wV
// lies that far beyond the plane of every triangle of node P, every triangle in wV is
// rejected by every triangle of P: the normals lie in P's widened cone around c, so
// n.w >= cos(a)(c.w) - sin(a)|w| for every offset w from a vertex of P to a point of wV,
// |N| >= n_min, and the computed distance differs from |N| n.w by at most 16 u M |N|.
bool plane_cull(const double* wP, const double* wV, double M) {
  if (!(wP[W_COS] > 0.0)) return false;
  const double* c = wP + 6;
  double dotc = 0.0, spread = 0.0, maxw2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double cw = wV[i] - wP[i];
    const double hw = wV[3 + i] + wP[3 + i];
    dotc += c[i] * cw;
    spread += std::fabs(c[i]) * hw;
    maxw2 += (std::fabs(cw) + hw) * (std::fabs(cw) + hw);
  }
  const double maxw = std::sqrt(maxw2);
  const double slack = 1e-12 * maxw + 16 * U * M;
  const double L = wP[W_COS] * (std::fabs(dotc) - spread) - wP[W_SIN] * maxw - slack;
  return L > 0.0 && wP[W_NMIN] * L >= EPSILON * (1.0 + 1e-12);
}

// Bounded reach. For moderate finite triangles whose planes meet at an angle theta with
// sin(theta) >= s, the pair test can answer "intersect" only through its interval stage
// (each triangle is too wide across the other's plane to have all its distances snapped
// to zero), and then the two triangles hold points X and Y in the tube around the planes'
// common line whose widths are the snap distances d1, d2, with |X[k] - Y[k]| <= 2e along
// the chosen axis k (where the line's direction is at least 1/sqrt(3)). So
// |X - Y| <= 5.6 (d1 + d2) / s + 3.6 e; boxes further apart than that hold no pair the
// test could call intersecting.
bool reach_cull(const double* wa, const double* wb, double M) {
  if (!(wa[W_COS] > 0.0 && wb[W_COS] > 0.0)) return false;
  double d2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double gap = std::fabs(wa[i] - wb[i]) - wa[3 + i] - wb[3 + i];
    if (gap > 0.0) d2 += gap * gap;
  }
  if (d2 == 0.0) return false;
  // Angle between the cone axes, widened by both half-angles: sin(phi -+ total).
  const double* ca = wa + 6;
  const double* cb = wb + 6;
  double x[3];
  cross(x, ca, cb);
  const double sphi = std::sqrt(dot(x, x)), cphi = dot(ca, cb);
  const double ct = wa[W_COS] * wb[W_COS] - wa[W_SIN] * wb[W_SIN];
  const double st = wa[W_SIN] * wb[W_COS] + wa[W_COS] * wb[W_SIN];
  const double s = std::min(sphi * ct - cphi * st, sphi * ct + cphi * st) - 1e-12;
  // Both half-angles are below 1.5, so phi -+ total stays within (-pi, 2pi) and the two
  // sines are positive exactly when both angles lie strictly between 0 and pi.
  if (!(s >= 1e-6)) return false;
  const double da = wa[W_DELTA], db = wb[W_DELTA];
  if (!(wa[W_WMIN] * s > 2.0 * db * (1.0 + 1e-9)) || !(wb[W_WMIN] * s > 2.0 * da * (1.0 + 1e-9))) return false;
  const double reach = (5.6 * (da + db) / s + 3.6 * 64 * U * M) * (1.0 + 1e-9);
  return std::sqrt(d2) * (1.0 - 1e-12) > reach;
}

// Plane side, exact form for one placed triangle whose plane (N, d) the pair test itself
// would compute: every point of box w lies beyond EPSILON on one side. The computed
// distances differ from the exact N.x + d by at most 32 u |N|_1 M.
bool triangle_rejects_box(const double* plane, const double* w, double M) {
  const double mid = plane[0] * w[0] + plane[1] * w[1] + plane[2] * w[2] + plane[3];
  const double spread = std::fabs(plane[0]) * w[3] + std::fabs(plane[1]) * w[4] + std::fabs(plane[2]) * w[5];
  const double slack = 32 * U * plane[4] * M;
  const double limit = EPSILON * (1.0 + 1e-12);
  return mid - spread - slack >= limit || mid + spread + slack <= -limit;
}

// One side of a model query: the model, its placement and its per-query caches.
struct QuerySide {
  const Model* model;
  const Hierarchy* h;
  Placement pl;
  AccelScratch::Side* cache;
  uint32_t stamp;
  double M;

  const double* world(uint32_t node) {
    double* w = &cache->node_world[size_t(node) * WORLD];
    if (cache->node_stamp[node] != stamp) {
      world_node(h->nodes[node], pl, M, w);
      cache->node_stamp[node] = stamp;
    }
    return w;
  }

  // Placed exactly as the plain loop places it, followed by its plane as the pair test
  // computes it: N (3), d, |N|_1.
  const double* placed(uint32_t tri) {
    double* out = &cache->placed[size_t(tri) * PLACED];
    if (cache->tri_stamp[tri] != stamp) {
      place_triangle(&model->values[size_t(tri) * 9], pl.turn, pl.plan, pl.p, out);
      double e1[3], e2[3];
      sub(e1, out + 3, out);
      sub(e2, out + 6, out);
      cross(out + 9, e1, e2);
      out[12] = -dot(out + 9, out);
      out[13] = std::fabs(out[9]) + std::fabs(out[10]) + std::fabs(out[11]);
      cache->tri_stamp[tri] = stamp;
    }
    return out;
  }

  // Whether every triangle of leaf `n` rejects box w by its plane. Both the leaf and w
  // must be moderate (their M finite).
  bool leaf_rejects(const HierarchyNode& n, const double* w, double Mq) {
    for (uint32_t i = n.first; i < n.first + n.count; ++i) {
      if (!triangle_rejects_box(placed(h->order[i]) + 9, w, Mq)) return false;
    }
    return true;
  }
};

// Room in the caches for one model; throws when memory runs out, leaving what is there
// valid.
void prepare(AccelScratch::Side& side, const Hierarchy& h) {
  const size_t nodes = h.nodes.size(), tris = h.order.size();
  // The data first, the stamps after: a stamp array is only ever as long as the data it
  // guards, also when memory runs out between the two.
  if (side.node_stamp.size() < nodes) {
    if (side.node_world.size() < nodes * WORLD) side.node_world.resize(nodes * WORLD);
    side.node_stamp.resize(nodes, 0);
  }
  if (side.tri_stamp.size() < tris) {
    if (side.placed.size() < tris * PLACED) side.placed.resize(tris * PLACED);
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

double center_distance2(const double* a, const double* b) {
  double d = 0.0;
  for (int i = 0; i < 3; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
  return d;
}

}  // namespace

double accel_model_check_collision(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch,
                                   double a, const double* pa, double b, const double* pb) {
  double ra = 0.0, rb = 0.0;
  const Model* A = reg.find(a, &ra);
  const Model* B = reg.find(b, &rb);
  if (!A || !B || spheres_apart(pa, ra, pb, rb)) {
    rot.clear_rotations();
    return 0.0;
  }
  // A model without a hierarchy (no whole triangle, or too many to index) goes the
  // plain way.
  if (A->hierarchy.nodes.empty() || B->hierarchy.nodes.empty())
    return model_check_collision(reg, rot, scratch.plain, a, pa, b, pb);

  const bool turn = rot.G_rotations_enabled == 1.0;
  QuerySide sa{A, &A->hierarchy, make_placement(turn, rot.G_modelrot, pa), &scratch.a, 0, 0.0};
  QuerySide sb{B, &B->hierarchy, make_placement(turn, rot.G_modelrot + 3, pb), &scratch.b, 0, 0.0};
  if (!sa.pl.finite || !sb.pl.finite) return model_check_collision(reg, rot, scratch.plain, a, pa, b, pb);
  try {
    prepare(scratch.a, A->hierarchy);
    prepare(scratch.b, B->hierarchy);
  } catch (const std::exception&) {
    return model_check_collision(reg, rot, scratch.plain, a, pa, b, pb);
  }
  sa.stamp = sb.stamp = next_stamp(scratch);
  // The largest |coordinate| of any placed vertex: the roots' boxes hold all others.
  {
    double ra_w[WORLD], rb_w[WORLD];
    world_node(A->hierarchy.nodes[0], sa.pl, 0.0, ra_w);
    world_node(B->hierarchy.nodes[0], sb.pl, 0.0, rb_w);
    const double M = std::max(ra_w[W_M], rb_w[W_M]) * (1.0 + 1e-9);
    sa.M = sb.M = M;
  }
  const double M = sa.M;

  // Depth-first over pairs of nodes, nearer children first so that a touching pair is
  // met early; the depth of either hierarchy is below 32, so the stack stays small.
  std::array<uint64_t, 256> stack;
  size_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const uint64_t pair = stack[--top];
    const uint32_t ia = uint32_t(pair >> 32), ib = uint32_t(pair);
    const HierarchyNode& na = A->hierarchy.nodes[ia];
    const HierarchyNode& nb = B->hierarchy.nodes[ib];
    const double* wa = sa.world(ia);
    const double* wb = sb.world(ib);
    if (wa[W_M] <= MODERATE && wb[W_M] <= MODERATE) {
      // Second model's vertices beyond the first's planes, then the other way round.
      if (plane_cull(wa, wb, M) || plane_cull(wb, wa, M) || reach_cull(wa, wb, M)) continue;
      if (na.count && sa.leaf_rejects(na, wb, M)) continue;
      if (nb.count && sb.leaf_rejects(nb, wa, M)) continue;
    }
    if (na.count && nb.count) {
      for (uint32_t i = na.first; i < na.first + na.count; ++i) {
        const double* P = sa.placed(A->hierarchy.order[i]);
        for (uint32_t j = nb.first; j < nb.first + nb.count; ++j) {
          const double* Q = sb.placed(B->hierarchy.order[j]);
          if (NoDivTriTriIsect(P, P + 3, P + 6, Q, Q + 3, Q + 6) != 0.0) {
            rot.clear_rotations();
            return 1.0;
          }
        }
      }
      continue;
    }
    // Split the node that hinders the culls most: one without a usable cone first, else
    // the larger, its size weighted by how wide its cone is.
    const double score_a = wa[W_SIZE] * (wa[W_COS] > 0.0 ? 1.0 + 8.0 * wa[W_SIN] : 100.0);
    const double score_b = wb[W_SIZE] * (wb[W_COS] > 0.0 ? 1.0 + 8.0 * wb[W_SIN] : 100.0);
    const bool split_a = nb.count != 0 || (na.count == 0 && score_a >= score_b);
    if (split_a) {
      const uint32_t c0 = na.first, c1 = na.first + 1;
      const bool near0 = center_distance2(sa.world(c0), wb) <= center_distance2(sa.world(c1), wb);
      stack[top++] = (uint64_t(near0 ? c1 : c0) << 32) | ib;
      stack[top++] = (uint64_t(near0 ? c0 : c1) << 32) | ib;
    } else {
      const uint32_t c0 = nb.first, c1 = nb.first + 1;
      const bool near0 = center_distance2(sb.world(c0), wa) <= center_distance2(sb.world(c1), wa);
      stack[top++] = (uint64_t(ia) << 32) | (near0 ? c1 : c0);
      stack[top++] = (uint64_t(ia) << 32) | (near0 ? c0 : c1);
    }
  }
  rot.clear_rotations();
  return 0.0;
}

}  // namespace collide3d
