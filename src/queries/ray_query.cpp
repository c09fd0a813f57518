#include "queries/ray_query.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "queries/queries.h"
#include "trees/ray_tree.h"
#include "geometry/ray_tri.h"
#include "geometry/tri_tri.h"
#include "geometry/vector_math.h"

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
  int entry[3];  // the side the ray enters by: RAY_HI where the direction runs toward -inf
};

struct Entry {
  uint32_t child;  // node index, or first triangle of a leaf
  uint32_t count;  // 0 for a node
  float tin;       // lower bound of the parameter at which the ray enters the box
};

// Everything the query works from, set up once per query.
struct RaySetup {
  bool turn;
  const RotationPlan* plan;
  double tau;  // a reported hit's t is within tau of the parameter where the exact line meets its triangle
  float tlo;   // below -tau
  float tmax;  // above every parameter a hit can have, plus tau
  Slabs slabs;
};

// The rotation plan of set 0 and its matrix, from the scratch when the angles are the
// ones it holds (compared bit for bit).
const RayScratch& rotation_of(const double* angles, RayScratch& scratch) {
  if (!scratch.valid || std::memcmp(scratch.angles, angles, sizeof scratch.angles) != 0) {
    scratch.valid = false;
    scratch.plan = plan_rotation(angles);
    for (int j = 0; j < 3; ++j) {
      double e[3] = {0.0, 0.0, 0.0};
      e[j] = 1.0;
      rotate_point(scratch.plan, e);
      for (int i = 0; i < 3; ++i) scratch.R[i][j] = e[i];
    }
    scratch.finite = true;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (!(std::fabs(scratch.R[i][j]) <= 2.0)) scratch.finite = false;  // NaN or infinite angle
      }
    }
    std::memcpy(scratch.angles, angles, sizeof scratch.angles);
    scratch.valid = true;
  }
  return scratch;
}

const double IDENTITY[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

// The bounds derived in docs/accel.md (Rays). False when the ray or the placement cannot
// be bounded, and the plain loop must answer.
bool set_up(const RayTree& tree, const RotationState& rot, RayScratch& scratch, const double* p, const double* o,
            const double* d, RaySetup* out) {
  out->turn = rot.enabled;
  out->plan = nullptr;
  const double(*R)[3] = IDENTITY;
  if (out->turn) {
    const RayScratch& r = rotation_of(rot.G_modelrot, scratch);
    if (!r.finite) return false;
    out->plan = &r.plan;
    R = r.R;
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
  // Two reciprocals, taken side by side rather than as a chain of divisions; the margins
  // of every bound are far beyond the rounding of its own computation.
  const double inv_det_lo = 1.0 / det_lo, inv_dm = 1.0 / dm;
  double rho = 4.0 * (err_u + err_v + err_det) * inv_det_lo * Lm;
  // A hit whose |det| is within EPSILON has det^2 > RAY_PARALLEL_SINE2 |e1|^2 |e2|^2 |d|^2:
  // its determinant is small only relative to EPSILON, not to its own legs and the
  // direction, and the same reasoning bounds its crossing relative to the legs. The
  // bound grows with the ratio of the legs, which placement can change by delta.
  double small_t = 0.0;
  if (tree.min_leg < HUGE_VAL) {
    const double delta = 64 * U * (bm + pm);
    const double leg_lo = tree.min_leg * (1.0 - PLACEMENT_SLACK) - delta;
    if (!(leg_lo > 0.0)) return false;
    const double ratio = (tree.leg_ratio * tree.min_leg * (1.0 + PLACEMENT_SLACK) + delta) / leg_lo;
    rho = std::max(rho, RAY_SMALL_DET_ROUNDING * (Tm * (1.0 + ratio) + Lm));
    small_t = RAY_SMALL_DET_ROUNDING;
  }
  const double tmax = (2.0 * Tm + rho) * inv_dm;
  const double slack = PLACEMENT_SLACK * (om + pm + SQRT3 * bm + tmax * dm);
  const double infl = rho + slack;
  out->tau = std::max((err_tn + tmax * err_det) * inv_det_lo, small_t * (Tm * inv_dm + tmax)) + 8 * U * tmax +
             PLACEMENT_SLACK * tmax;
  const double tspan = tmax + out->tau;

  // The ray in model coordinates, for the culls only: R^T (o - p) and R^T d, axes 0 and 1
  // in one register and axis 2 in the low lane of another (its high lane a copy, never
  // used), row i of R giving column entries R[i][0], R[i][1] side by side.
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128d mo01 = _mm_setzero_pd(), mo2 = _mm_setzero_pd(), md01 = _mm_setzero_pd(), md2 = _mm_setzero_pd();
  for (int i = 0; i < 3; ++i) {
    const __m128d r01 = _mm_loadu_pd(R[i]), r2 = _mm_set1_pd(R[i][2]);
    const __m128d rel = _mm_set1_pd(o[i] - p[i]), di = _mm_set1_pd(d[i]);
    mo01 = _mm_add_pd(mo01, _mm_mul_pd(r01, rel));
    mo2 = _mm_add_pd(mo2, _mm_mul_pd(r2, rel));
    md01 = _mm_add_pd(md01, _mm_mul_pd(r01, di));
    md2 = _mm_add_pd(md2, _mm_mul_pd(r2, di));
  }
  const __m128d amo = _mm_max_pd(_mm_andnot_pd(sign, mo01), _mm_andnot_pd(sign, mo2));
  const __m128d amd01 = _mm_andnot_pd(sign, md01), amd2 = _mm_andnot_pd(sign, md2);
  const __m128d amd = _mm_max_pd(amd01, amd2);
  const double mom = std::max(_mm_cvtsd_f64(amo), _mm_cvtsd_f64(_mm_unpackhi_pd(amo, amo)));
  const double mdm = std::max(_mm_cvtsd_f64(amd), _mm_cvtsd_f64(_mm_unpackhi_pd(amd, amd)));
  // The float boxes lie within a few float ulps of the vertices' extent.
  const double B = bm * (1.0 + 4 * F);
  const double floor = mdm * NUDGE;
  // Every reciprocal at most FLOAT_T_LIMIT, far inside float's range (a direction so short
  // that it is not can be hit now that small determinants count: such rays go the plain way).
  if (!(floor * FLOAT_T_LIMIT >= 1.0) || !(tspan <= FLOAT_T_LIMIT)) return false;
  // Direction components below floor are nudged to it (sign kept); the drift this allows
  // is added to every axis's allowance, which keeps one allowance for all three.
  const double reach = infl + floor * tspan;
  const double delta = 8 * F * (B + mom + reach) + FLOAT_FLOOR * (1.0 + mdm);
  const double allowance = reach + delta;
  if (!(B + mom + allowance <= FLOAT_T_LIMIT * floor)) return false;
  const __m128d fl = _mm_set1_pd(floor), al = _mm_set1_pd(allowance), one = _mm_set1_pd(1.0);
  const __m128d s01 = _mm_and_pd(sign, md01), s2 = _mm_and_pd(sign, md2);
  const __m128d dk01 = _mm_or_pd(_mm_max_pd(amd01, fl), s01), dk2 = _mm_or_pd(_mm_max_pd(amd2, fl), s2);
  const __m128d sa01 = _mm_or_pd(al, s01), sa2 = _mm_or_pd(al, s2);
  // Floats: lanes 0, 1 from axes 0, 1 and lanes 2, 3 from axis 2.
  const __m128 on = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(mo01, sa01)), _mm_cvtpd_ps(_mm_add_pd(mo2, sa2)));
  const __m128 of = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(mo01, sa01)), _mm_cvtpd_ps(_mm_sub_pd(mo2, sa2)));
  const __m128 inv = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(one, dk01)), _mm_cvtpd_ps(_mm_div_pd(one, dk2)));
  out->slabs.on[0] = _mm_shuffle_ps(on, on, 0x00);
  out->slabs.on[1] = _mm_shuffle_ps(on, on, 0x55);
  out->slabs.on[2] = _mm_shuffle_ps(on, on, 0xAA);
  out->slabs.of[0] = _mm_shuffle_ps(of, of, 0x00);
  out->slabs.of[1] = _mm_shuffle_ps(of, of, 0x55);
  out->slabs.of[2] = _mm_shuffle_ps(of, of, 0xAA);
  out->slabs.inv[0] = _mm_shuffle_ps(inv, inv, 0x00);
  out->slabs.inv[1] = _mm_shuffle_ps(inv, inv, 0x55);
  out->slabs.inv[2] = _mm_shuffle_ps(inv, inv, 0xAA);
  const int neg = _mm_movemask_pd(s01) | (_mm_movemask_pd(s2) & 1) << 2;
  for (int k = 0; k < 3; ++k) out->slabs.entry[k] = (neg >> k & 1) != 0 ? RAY_HI : RAY_LO;
  out->tlo = round_down_to_float(-out->tau);
  out->tmax = round_up_to_float(tspan);
  return true;
}

// Position of the lowest set bit of a non-zero mask of RAY_WIDTH bits.
inline int lowest_bit(int mask) {
  static const int8_t LOWEST[16] = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};
  return LOWEST[mask & 15];
}

// Bit c set where child c of the node is a leaf: the four counts compared with zero at once.
inline int leaf_mask(const RayNode& node) {
  const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(node.count));
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(counts, _mm_setzero_si128()))) ^ 15;
}

// Places a triangle exactly as place_triangle does: the first two vertices side by side in
// the two lanes of SSE2 registers, the third by rotate_point itself. Each lane runs
// rotate_point's operations on the same operands in the same order (its -x * s is
// (-x) * s, a sign flip then the product), so every placed value has the plain loop's
// bits, with fewer instructions.
inline void place_for_ray(const double* src, bool turn, const RotationPlan& pl, const double* pos, double* out) {
  const __m128d a = _mm_loadu_pd(src), b = _mm_loadu_pd(src + 3);
  __m128d x = _mm_unpacklo_pd(a, b), y = _mm_unpackhi_pd(a, b);
  __m128d z = _mm_loadh_pd(_mm_load_sd(src + 2), src + 5);
  double v2[3] = {src[6], src[7], src[8]};
  if (turn) {
    const __m128d sign = _mm_set1_pd(-0.0);
    if (pl.turn[0]) {
      const __m128d c = _mm_set1_pd(pl.c[0]), s = _mm_set1_pd(pl.s[0]);
      const __m128d ny = _mm_sub_pd(_mm_mul_pd(y, c), _mm_mul_pd(z, s));
      const __m128d nz = _mm_add_pd(_mm_mul_pd(y, s), _mm_mul_pd(z, c));
      y = ny;
      z = nz;
    }
    if (pl.turn[1]) {
      const __m128d c = _mm_set1_pd(pl.c[1]), s = _mm_set1_pd(pl.s[1]);
      const __m128d nx = _mm_add_pd(_mm_mul_pd(x, c), _mm_mul_pd(z, s));
      const __m128d nz = _mm_add_pd(_mm_mul_pd(_mm_xor_pd(x, sign), s), _mm_mul_pd(z, c));
      x = nx;
      z = nz;
    }
    if (pl.turn[2]) {
      const __m128d c = _mm_set1_pd(pl.c[2]), s = _mm_set1_pd(pl.s[2]);
      const __m128d nx = _mm_sub_pd(_mm_mul_pd(x, c), _mm_mul_pd(y, s));
      const __m128d ny = _mm_add_pd(_mm_mul_pd(x, s), _mm_mul_pd(y, c));
      x = nx;
      y = ny;
    }
    rotate_point(pl, v2);
  }
  x = _mm_add_pd(x, _mm_set1_pd(pos[0]));
  y = _mm_add_pd(y, _mm_set1_pd(pos[1]));
  z = _mm_add_pd(z, _mm_set1_pd(pos[2]));
  _mm_storel_pd(out, x);
  _mm_storel_pd(out + 1, y);
  _mm_storel_pd(out + 2, z);
  _mm_storeh_pd(out + 3, x);
  _mm_storeh_pd(out + 4, y);
  _mm_storeh_pd(out + 5, z);
  out[6] = v2[0] + pos[0];
  out[7] = v2[1] + pos[1];
  out[8] = v2[2] + pos[2];
}

// The nearest hit so far, as the plain loop would hold it after the triangles tested.
struct Nearest {
  bool found = false;
  double t = 0.0;
  uint32_t index = 0;
  double V[9];
};

}  // namespace

double tree_model_check_ray_collision(const ModelRegistry& reg, RotationState& rot, RayScratch& scratch, size_t n,
                                      const double* p, const double* o, const double* d, double* out_normal) {
  const Model* M = &reg.model(n);
  if (M->rays.nodes.empty() || M->rays.wild) return model_check_ray_collision(reg, rot, n, p, o, d, out_normal);
  const RayTree& tree = M->rays;
  RaySetup s;
  if (!set_up(tree, rot, scratch, p, o, d, &s)) return model_check_ray_collision(reg, rot, n, p, o, d, out_normal);
  const RotationPlan none{};
  const RotationPlan& plan = s.plan ? *s.plan : none;

  const double* values = M->values.data();
  Nearest best;
  // Nodes whose entry lies beyond far are skipped: they hold no hit at or before best.
  float far = s.tmax;
  // Each triangle placed exactly as the plain loop places it, so the test sees the same
  // bits; on equal t the one stored first wins, as in stored order.
  auto test_leaf = [&](uint32_t first, uint32_t count) {
    for (uint32_t i = first; i < first + count; ++i) {
      const uint32_t index = tree.order[i];
      double V[9];
      place_for_ray(values + size_t(index) * 9, s.turn, plan, p, V);
      double t, u, v;
      if (ray_hits_triangle(o, d, V, V + 3, V + 6, &t, &u, &v) && t > 0.0 &&
          (!best.found || t < best.t || (t == best.t && index < best.index)) && !zero_area(V)) {
        best.found = true;
        best.t = t;
        best.index = index;
        std::copy(V, V + 9, best.V);
        far = std::min(far, round_up_to_float(t + s.tau));
      }
    }
  };

  const __m128 tlo = _mm_set1_ps(s.tlo);
  Entry stack[STACK_SIZE];
  int top = 0;
  uint32_t node_index = 0;
  bool open = true;
  while (open) {
    const RayNode& node = tree.nodes[node_index];
    __m128 tn = tlo, tf = _mm_set1_ps(far);
    for (int k = 0; k < 3; ++k) {
      const int side = s.slabs.entry[k];
      const __m128 entry = _mm_loadu_ps(node.bounds[side][k]);
      const __m128 exit = _mm_loadu_ps(node.bounds[1 - side][k]);
      tn = _mm_max_ps(tn, _mm_mul_ps(_mm_sub_ps(entry, s.slabs.on[k]), s.slabs.inv[k]));
      tf = _mm_min_ps(tf, _mm_mul_ps(_mm_sub_ps(exit, s.slabs.of[k]), s.slabs.inv[k]));
    }
    int mask = _mm_movemask_ps(_mm_cmple_ps(tn, tf));
    alignas(16) float tin[RAY_WIDTH];
    _mm_store_ps(tin, tn);
    // The stored triangles of the leaves met are read from the model's values, in no
    // particular order: ask for them now, so that the memory works while nearer children
    // are opened.
    for (int leaves = mask & leaf_mask(node); leaves != 0; leaves &= leaves - 1) {
      const int c = lowest_bit(leaves);
      for (uint32_t i = node.child[c]; i < node.child[c] + node.count[c]; ++i) {
        const char* v = reinterpret_cast<const char*>(values + size_t(tree.order[i]) * 9);
        _mm_prefetch(v, _MM_HINT_T0);
        _mm_prefetch(v + 64, _MM_HINT_T0);
      }
    }
    // The nearest child met goes on at once; the others go onto the stack farthest first,
    // so that they come off it nearest first. One or two children met are the common
    // cases, ordered without a loop.
    Entry next{0, 0, 0.0f};
    bool have = mask != 0;
    if (have) {
      const int c0 = lowest_bit(mask);
      mask &= mask - 1;
      next = Entry{node.child[c0], node.count[c0], tin[c0]};
      if (mask != 0) {
        const int c1 = lowest_bit(mask);
        mask &= mask - 1;
        Entry other{node.child[c1], node.count[c1], tin[c1]};
        if (other.tin < next.tin) std::swap(other, next);
        if (mask == 0) {
          stack[top++] = other;
        } else {
          Entry met[RAY_WIDTH];
          int m = 0;
          met[m++] = next;
          met[m++] = other;
          for (; mask != 0; mask &= mask - 1) {
            const int c = lowest_bit(mask);
            const Entry x{node.child[c], node.count[c], tin[c]};
            int j = m++;
            for (; j > 0 && met[j - 1].tin > x.tin; --j) met[j] = met[j - 1];
            met[j] = x;
          }
          for (int j = m - 1; j > 0; --j) stack[top++] = met[j];
          next = met[0];
        }
      }
    }
    // The next node to open: the nearest child met, else the nearest entry on the stack
    // that may still hold a hit; leaves on the way are tested.
    open = false;
    for (;;) {
      if (!have) {
        if (top == 0) break;
        next = stack[--top];
      }
      have = false;
      if (next.tin > far) continue;
      if (next.count != 0) {
        test_leaf(next.child, next.count);
        continue;
      }
      node_index = next.child;
      open = true;
      break;
    }
  }
  if (best.found) triangle_get_normal(out_normal, best.V, best.V + 3, best.V + 6);
  rot.clear_rotations();
  return best.t;
}

}  // namespace collide3d
