#include "ray_query.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "queries.h"
#include "ray_tree.h"
#include "ray_tri.h"
#include "tri_tri.h"
#include "vector_math.h"

namespace collide3d {
namespace {

// Unit roundoff of double.
constexpr double U = 0x1p-53;
// Unit roundoff of float: the precision of the node boxes and of the slab arithmetic.
constexpr double F = 0x1p-24;
// Relative allowance for the rounding of the rotation, the placement of the vertices and
// of the ray taken into model coordinates: thousands of times the few ulps each loses.
constexpr double PLACEMENT_SLACK = 1e-12;
// A direction component below this fraction of the largest is replaced by it for the
// culls (the drift this allows is added to the box allowance), so every slab has a finite
// reciprocal and no 0 * inf appears.
constexpr double NUDGE = 0x1p-24;
// Absolute floor of the float allowance: covers the float arithmetic's absolute error
// (at most 2^-150) where values fall below float's normal range.
constexpr double FLOAT_FLOOR = 0x1p-140;
// Rays whose slab parameters could exceed this go the plain way: far below float's
// overflow, so no slab value is infinite except against an unused slot's empty box.
constexpr double FLOAT_T_LIMIT = 1e30;
// sqrt(3): the largest length of a vector whose components are at most 1.
constexpr double SQRT3 = 1.7320508075688772;
// Room for the deepest tree: each node pops one entry and pushes at most four.
constexpr int STACK_SIZE = 3 * RAY_MAX_DEPTH + RAY_WIDTH + 1;

// The ray as the node test needs it, axis by axis, in model coordinates: the origin
// moved out by the box allowance toward the entry (on) and toward the exit (of), the
// reciprocal of the direction, and which box side the ray meets first.
struct Slabs {
  __m128 on[3], of[3], inv[3];
  bool neg[3];  // the direction runs toward -inf: hi is the entry side
};

struct Entry {
  uint32_t child;  // node index, or first triangle of a leaf
  uint32_t count;  // 0 for a node
  float tin;       // lower bound of the parameter at which the ray enters the box
};

// Everything the query works from, set up once per query.
struct RaySetup {
  bool turn;
  RotationPlan plan;
  double tau;   // a reported hit's t is within tau of the parameter where the exact line meets its triangle
  float tlo;    // below -tau
  float tmax;   // above every parameter a hit can have, plus tau
  Slabs slabs;
};

// The bounds derived in docs/accel.md (Rays). False when the ray or the placement cannot
// be bounded, and the plain loop must answer.
bool set_up(const RayTree& tree, const RotationState& rot, const double* p, const double* o, const double* d,
            RaySetup* out) {
  out->turn = rot.G_rotations_enabled == 1.0;
  // Column j of R is the unit vector e_j as the placement turns it.
  double R[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  if (out->turn) {
    out->plan = plan_rotation(rot.G_modelrot);
    for (int j = 0; j < 3; ++j) {
      double e[3] = {0.0, 0.0, 0.0};
      e[j] = 1.0;
      rotate_point(out->plan, e);
      for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(e[i]) <= 2.0)) return false;  // NaN or infinite angle
        R[i][j] = e[i];
      }
    }
  }
  double om = 0.0, dm = 0.0, pm = 0.0;
  for (int k = 0; k < 3; ++k) {
    om = std::max(om, std::fabs(o[k]));
    dm = std::max(dm, std::fabs(d[k]));
    pm = std::max(pm, std::fabs(p[k]));
  }
  if (!(om <= RAY_MODERATE) || !(dm <= RAY_MODERATE) || !(pm <= RAY_MODERATE) || !(dm > 0.0)) return false;

  // The ray test's own rounding, for any placed triangle of this model: a reported hit
  // means the exact line passes within rho of the triangle, at a parameter within tau of
  // the computed t. Placed edges are at most Lm long; T = O - V0 has components up to Tm.
  const double bm = tree.extent;
  const double Lm = tree.max_edge * (1.0 + PLACEMENT_SLACK) + 64 * U * (bm + pm);
  const double Tm = om + SQRT3 * bm + pm;
  const double Pm = 2.0 * dm * Lm, Qm = 2.0 * Tm * Lm;
  const double err_u = 48 * U * Tm * Pm, err_det = 48 * U * Lm * Pm;
  const double err_v = 48 * U * dm * Qm, err_tn = 48 * U * Lm * Qm;
  if (!(err_det < 0.5 * EPSILON)) return false;
  const double det_lo = EPSILON - err_det;
  const double rho = 4.0 * (err_u + err_v + err_det) / det_lo * Lm;
  const double tmax = (2.0 * Tm + rho) / dm;
  const double slack = PLACEMENT_SLACK * (om + pm + SQRT3 * bm + tmax * dm);
  const double infl = rho + slack;
  out->tau = (err_tn + tmax * err_det) / det_lo + 8 * U * tmax + PLACEMENT_SLACK * tmax;
  const double tspan = tmax + out->tau;

  // The ray in model coordinates, for the culls only: R^T (o - p) and R^T d.
  double mo[3], md[3], rel[3];
  for (int k = 0; k < 3; ++k) rel[k] = o[k] - p[k];
  double mom = 0.0, mdm = 0.0;
  for (int j = 0; j < 3; ++j) {
    mo[j] = R[0][j] * rel[0] + R[1][j] * rel[1] + R[2][j] * rel[2];
    md[j] = R[0][j] * d[0] + R[1][j] * d[1] + R[2][j] * d[2];
    mom = std::max(mom, std::fabs(mo[j]));
    mdm = std::max(mdm, std::fabs(md[j]));
  }
  // The float boxes lie within a few float ulps of the vertices' extent.
  const double B = bm * (1.0 + 4 * F);
  const double floor = mdm * NUDGE;
  if (!(floor > 0.0) || !(tspan <= FLOAT_T_LIMIT)) return false;
  for (int k = 0; k < 3; ++k) {
    double dk = md[k], reach = infl;
    if (!(std::fabs(dk) >= floor)) {
      dk = std::copysign(floor, dk);
      reach += floor * tspan;
    }
    const double delta = 8 * F * (B + mom + reach) + FLOAT_FLOOR * (1.0 + mdm);
    const double allowance = reach + delta;
    if (!((B + mom + allowance) / floor <= FLOAT_T_LIMIT)) return false;
    const bool neg = dk < 0.0;
    const double s = neg ? -1.0 : 1.0;
    out->slabs.neg[k] = neg;
    out->slabs.on[k] = _mm_set1_ps(static_cast<float>(mo[k] + s * allowance));
    out->slabs.of[k] = _mm_set1_ps(static_cast<float>(mo[k] - s * allowance));
    out->slabs.inv[k] = _mm_set1_ps(static_cast<float>(1.0 / dk));
  }
  out->tlo = round_down_to_float(-out->tau);
  out->tmax = round_up_to_float(tspan);
  return true;
}

}  // namespace

double tree_model_check_ray_collision(const ModelRegistry& reg, RotationState& rot, double n, const double* p,
                                      const double* o, const double* d, double* out_normal) {
  double radius;
  const Model* M = reg.find(n, &radius);
  if (!M || M->rays.nodes.empty() || M->rays.wild) return model_check_ray_collision(reg, rot, n, p, o, d, out_normal);
  const RayTree& tree = M->rays;
  RaySetup s;
  if (!set_up(tree, rot, p, o, d, &s)) return model_check_ray_collision(reg, rot, n, p, o, d, out_normal);

  double best = 0.0;
  uint32_t best_index = 0;
  bool found = false;
  double winner[9];
  // Nodes whose entry lies beyond far are skipped: they hold no hit at or before best.
  float far = s.tmax;
  const __m128 tlo = _mm_set1_ps(s.tlo);

  Entry stack[STACK_SIZE];
  int top = 0;
  stack[top++] = Entry{0, 0, s.tlo};
  while (top > 0) {
    const Entry e = stack[--top];
    if (e.tin > far) continue;
    if (e.count != 0) {
      // Each triangle placed exactly as the plain loop places it, so the test sees the
      // same bits; on equal t the one stored first wins, as in stored order.
      for (uint32_t i = e.child; i < e.child + e.count; ++i) {
        const RayTriangle& tri = tree.triangles[i];
        double V[9];
        place_triangle(tri.v, s.turn, s.plan, p, V);
        double t, u, v;
        if (intersect_ray_triangle2(o, d, V, V + 3, V + 6, &t, &u, &v) && t > 0.0 &&
            (!found || t < best || (t == best && tri.index < best_index)) && !zero_area(V)) {
          found = true;
          best = t;
          best_index = tri.index;
          std::copy(V, V + 9, winner);
          far = std::min(far, round_up_to_float(best + s.tau));
        }
      }
      continue;
    }
    const RayNode& node = tree.nodes[e.child];
    __m128 tn = tlo, tf = _mm_set1_ps(far);
    for (int k = 0; k < 3; ++k) {
      const bool neg = s.slabs.neg[k];
      const __m128 entry = _mm_loadu_ps(neg ? node.hi[k] : node.lo[k]);
      const __m128 exit = _mm_loadu_ps(neg ? node.lo[k] : node.hi[k]);
      tn = _mm_max_ps(tn, _mm_mul_ps(_mm_sub_ps(entry, s.slabs.on[k]), s.slabs.inv[k]));
      tf = _mm_min_ps(tf, _mm_mul_ps(_mm_sub_ps(exit, s.slabs.of[k]), s.slabs.inv[k]));
    }
    int mask = _mm_movemask_ps(_mm_cmple_ps(tn, tf));
    if (mask == 0) continue;
    alignas(16) float tin[RAY_WIDTH];
    _mm_store_ps(tin, tn);
    // The children met, farthest first onto the stack, so the nearest is opened next.
    Entry met[RAY_WIDTH];
    int m = 0;
    for (int c = 0; c < RAY_WIDTH; ++c) {
      if (!(mask & (1 << c))) continue;
      Entry x{node.child[c], node.count[c], tin[c]};
      int j = m++;
      for (; j > 0 && met[j - 1].tin < x.tin; --j) met[j] = met[j - 1];
      met[j] = x;
    }
    for (int j = 0; j < m; ++j) stack[top++] = met[j];
  }
  if (found) triangle_get_normal(out_normal, winner, winner + 3, winner + 6);
  rot.clear_rotations();
  return best;
}

}  // namespace collide3d
