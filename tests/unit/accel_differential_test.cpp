// The accelerated queries (accel.h) against the plain all-pairs loops (queries.h): on
// the same registry and the same rotation sets both must give the same answer, the
// model query's 1.0 or 0.0, the ray query's t and all three normal components bit for
// bit, the normal buffer untouched on a miss, and both rotation sets cleared afterwards.
// Every model query is also asked for its contact report (contacts.h) both ways: the
// same list bit for bit, non-empty exactly when the answer is 1.0, and with a limit of
// one a single contact of that list.
//
// The scenes come from fixed seeds (std::mt19937_64 and exact arithmetic on its bits),
// so every run checks the same cases; meshes that use sin and cos may differ in the
// last bits between C runtimes, which does not matter since both queries see the same
// values. The default counts keep the whole file to a few seconds in a Release build
// and are divided by four under the sanitizers. For a longer hunt:
//   COLLIDE3D_DIFF_ITERATIONS=200000 collide3d_unit_tests --gtest_filter='AccelDifferential*'
// sets the number of random scenes (the near-contact hunt runs twice as many pairs), and
//   COLLIDE3D_DIFF_SEED=<seed> collide3d_unit_tests --gtest_filter='AccelDifferential.RandomScenes'
// replays the one scene a failure names. Every mismatch prints its seed, its case and the
// query's arguments as hex floats, enough to copy into a fixed regression case.
#include "queries/accel.h"
#include "queries/contacts.h"
#include "queries/queries.h"
#include "queries/ray_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/host_numbers.h"
#include "store/model_store.h"
#include "support/grid_mesh.h"
#include "geometry/ray_tri.h"
#include "geometry/rotation.h"
#include "geometry/tri_tri.h"
#include "geometry/vector_math.h"

#if defined(__SANITIZE_ADDRESS__)
#define COLLIDE3D_DIFF_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define COLLIDE3D_DIFF_SANITIZED 1
#endif
#endif

namespace collide3d {
namespace {

using Values = std::vector<double>;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

#ifdef COLLIDE3D_DIFF_SANITIZED
constexpr int SCALE_DOWN = 4;
#else
constexpr int SCALE_DOWN = 1;
#endif

// Random scenes run by default; the near-contact hunt runs twice as many pairs.
constexpr int DEFAULT_SCENES = 240 / SCALE_DOWN;

int scene_count() {
  const char* s = std::getenv("COLLIDE3D_DIFF_ITERATIONS");
  if (s) {
    const long n = std::strtol(s, nullptr, 10);
    if (n > 0 && n < 100000000) return static_cast<int>(n);
  }
  return DEFAULT_SCENES;
}

std::optional<uint64_t> replay_seed() {
  const char* s = std::getenv("COLLIDE3D_DIFF_SEED");
  if (!s || !*s) return std::nullopt;
  return static_cast<uint64_t>(std::strtoull(s, nullptr, 0));
}

uint64_t bits_of(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

std::string hex(double x) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

std::string hex3(const double* v) { return "(" + hex(v[0]) + ", " + hex(v[1]) + ", " + hex(v[2]) + ")"; }

std::string hex9(const double* v) { return hex3(v) + " " + hex3(v + 3) + " " + hex3(v + 6); }

// Seeded draws, the same on every platform: the C++ standard fixes the engine's
// sequence, and every value is made from its bits with exact operations.
class Rng {
 public:
  explicit Rng(uint64_t seed) : engine_(seed) {}
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(double p) { return unit() < p; }
  // A power of two 2^e, e in [lo, hi], times a mantissa in [1, 2) unless dyadic.
  double magnitude(int lo, int hi, bool dyadic = false) {
    return std::ldexp(dyadic ? 1.0 : 1.0 + unit(), between(lo, hi));
  }
  double sign() { return chance(0.5) ? 1.0 : -1.0; }
  // A unit vector, by rejection from the cube.
  void direction(double* out) {
    for (;;) {
      const double x = uniform(-1, 1), y = uniform(-1, 1), z = uniform(-1, 1);
      const double r2 = x * x + y * y + z * z;
      if (r2 > 1e-4 && r2 <= 1.0) {
        const double r = std::sqrt(r2);
        out[0] = x / r;
        out[1] = y / r;
        out[2] = z / r;
        return;
      }
    }
  }
  uint64_t seed_for_child() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// The rotation switch as passed to set_rotations_enable, and both sets (set 0 first).
struct Pose {
  double sw = 1.0;
  double set[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

std::string describe(const Pose& p) {
  return "switch " + hex(p.sw) + ", set 0 " + hex3(p.set) + ", set 1 " + hex3(p.set + 3);
}

// Angles as hosts pass them: exactly zero (either sign), right angles (which the degree
// factor 0.0174533 turns with residues near 6.7e-7), tiny turns that leave faces nearly
// parallel, arbitrary and large ones.
double random_angle(Rng& rng) {
  const double r = rng.unit();
  if (r < 0.2) return rng.chance(0.5) ? 0.0 : -0.0;
  if (r < 0.45) return 90.0 * static_cast<double>(rng.between(-4, 4));
  if (r < 0.52) return rng.uniform(-1e-4, 1e-4);
  if (r < 0.96) return rng.uniform(-360.0, 360.0);
  return rng.uniform(-1e6, 1e6);
}

Pose random_pose(Rng& rng) {
  Pose p;
  const double r = rng.unit();
  p.sw = r < 0.8 ? 1.0 : (r < 0.95 ? 0.0 : 0.5);  // 0.5 switches rotation on as well
  for (double& a : p.set) a = random_angle(rng);
  return p;
}

// One pose turning both models alike, so that their relative placement is kept.
Pose common_pose(Rng& rng) {
  Pose p = random_pose(rng);
  for (int k = 0; k < 3; ++k) p.set[3 + k] = p.set[k];
  return p;
}

// Registry, rotation state and both scratches, as the library keeps them, with the
// bookkeeping of the comparison.
class Harness {
 public:
  ModelRegistry reg;
  RotationState rot;
  QueryScratch plain;
  AccelScratch accel;
  RayScratch ray_scratch;
  std::string where;  // the seed and case being run

  long pairs = 0, pair_hits = 0, rays = 0, ray_hits = 0, mismatches = 0, contacts = 0;

  void fresh_registry() { reg = ModelRegistry(); }

  double define(const Values& v) {
    reg.begin_define();
    const double n = static_cast<double>(reg.count());
    EXPECT_TRUE(reg.add_values(v.data(), v.size())) << where;
    EXPECT_TRUE(reg.end_define()) << where;
    return n;
  }

  void replace(double n, const Values& v) {
    size_t k;
    ASSERT_TRUE(model_index(n, reg.count(), &k)) << where;
    reg.begin_replace(k);
    EXPECT_TRUE(reg.add_values(v.data(), v.size())) << where;
    EXPECT_TRUE(reg.end_replace()) << where;
  }

  // The model that number n names, as a host's number is read, or null.
  const Model* find(double n) const {
    size_t k;
    return model_index(n, reg.count(), &k) ? &reg.model(k) : nullptr;
  }

  // Both model queries on the same state; returns the plain loop's answer. A number that
  // names no model is turned away before either query runs, so such a pair has nothing to
  // compare.
  double pair(double a, const double* pa, double b, const double* pb, const Pose& pose) {
    size_t ka, kb;
    if (!model_index(a, reg.count(), &ka) || !model_index(b, reg.count(), &kb)) return 0.0;
    const bool sw = set_pose(pose);
    const double slow = model_check_collision(reg, rot, plain, ka, pa, kb, pb);
    const bool slow_clean = cleared(sw);
    set_pose(pose);
    const double fast = accel_model_check_collision(reg, rot, accel, ka, pa, kb, pb);
    const bool fast_clean = cleared(sw);
    ++pairs;
    if (slow == 1.0) ++pair_hits;
    if (bits_of(slow) != bits_of(fast) || !slow_clean || !fast_clean) {
      std::string m = "model query a " + hex(a) + " at " + hex3(pa) + ", b " + hex(b) + " at " + hex3(pb) + ", " +
                      describe(pose) + ": plain " + hex(slow) + ", accelerated " + hex(fast);
      if (!slow_clean) m += "; the plain query left rotation sets or the switch changed";
      if (!fast_clean) m += "; the accelerated query left rotation sets or the switch changed";
      m += first_intersecting_pair(a, pa, b, pb, pose);
      mismatch(m);
    }
    compare_reports(ka, pa, kb, pb, pose, slow);
    return slow;
  }

  // Both ray queries on the same state, each with the sentinel in its normal buffer;
  // returns the plain loop's t and its normal in out_normal.
  double ray(double n, const double* p, const double* o, const double* d, const Pose& pose,
             double* out_normal = nullptr) {
    size_t k;
    if (!model_index(n, reg.count(), &k)) return 0.0;
    double slow_n[3], fast_n[3];
    std::memcpy(slow_n, SENTINEL, sizeof slow_n);
    std::memcpy(fast_n, SENTINEL, sizeof fast_n);
    const bool sw = set_pose(pose);
    const double slow = model_check_ray_collision(reg, rot, k, p, o, d, slow_n);
    const bool slow_clean = cleared(sw);
    set_pose(pose);
    const double fast = tree_model_check_ray_collision(reg, rot, ray_scratch, k, p, o, d, fast_n);
    const bool fast_clean = cleared(sw);
    ++rays;
    if (slow != 0.0) ++ray_hits;
    const bool same = bits_of(slow) == bits_of(fast) && std::memcmp(slow_n, fast_n, sizeof slow_n) == 0;
    const bool kept = slow != 0.0 || (std::memcmp(slow_n, SENTINEL, sizeof slow_n) == 0 &&
                                      std::memcmp(fast_n, SENTINEL, sizeof fast_n) == 0);
    if (!same || !kept || !slow_clean || !fast_clean) {
      std::string m = "ray query model " + hex(n) + " at " + hex3(p) + ", origin " + hex3(o) + ", direction " +
                      hex3(d) + ", " + describe(pose) + ": plain t " + hex(slow) + " normal " + hex3(slow_n) +
                      ", accelerated t " + hex(fast) + " normal " + hex3(fast_n);
      if (!kept) m += "; a miss wrote the normal buffer";
      if (!slow_clean) m += "; the plain query left rotation sets or the switch changed";
      if (!fast_clean) m += "; the accelerated query left rotation sets or the switch changed";
      m += triangles_hit_at(n, p, o, d, pose, slow, fast);
      mismatch(m);
    }
    if (out_normal) std::memcpy(out_normal, slow_n, sizeof slow_n);
    return slow;
  }

  // Both contact reports of one model query: the plain loop's list and the walk's must be
  // the same bits; the plain list is empty exactly when the plain answer is 0.0; the walk
  // with a limit of one keeps one contact of that list.
  void compare_reports(size_t ka, const double* pa, size_t kb, const double* pb, const Pose& pose, double answer) {
    const bool sw = set_pose(pose);
    ContactCollector slow(slow_list_, 0);
    plain_collision_contacts(reg, rot, plain, ka, pa, kb, pb, slow);
    const bool slow_clean = cleared(sw);
    set_pose(pose);
    ContactCollector fast(fast_list_, 0);
    accel_collision_contacts(reg, rot, accel, ka, pa, kb, pb, fast);
    const bool fast_clean = cleared(sw);
    set_pose(pose);
    ContactCollector first(first_list_, 1);
    accel_collision_contacts(reg, rot, accel, ka, pa, kb, pb, first);
    const bool first_clean = cleared(sw);
    contacts += static_cast<long>(slow_list_.size());
    const bool same = slow_list_.size() == fast_list_.size() &&
                      (slow_list_.empty() ||
                       std::memcmp(slow_list_.data(), fast_list_.data(), slow_list_.size() * sizeof(Contact)) == 0);
    bool first_found = first_list_.size() == std::min<size_t>(1, slow_list_.size());
    if (!first_list_.empty()) {
      first_found = false;
      for (const Contact& c : slow_list_) first_found = first_found || std::memcmp(&c, &first_list_[0], sizeof c) == 0;
    }
    if (!same || !first_found || slow_list_.empty() != (answer == 0.0) || !slow_clean || !fast_clean ||
        !first_clean) {
      std::string m = "contact report a " + std::to_string(ka) + " at " + hex3(pa) + ", b " + std::to_string(kb) +
                      " at " + hex3(pb) + ", " + describe(pose) + ": plain " + std::to_string(slow_list_.size()) +
                      " contacts, accelerated " + std::to_string(fast_list_.size()) + ", model query " + hex(answer);
      for (size_t k = 0; k < slow_list_.size() && k < fast_list_.size(); ++k) {
        if (std::memcmp(&slow_list_[k], &fast_list_[k], sizeof(Contact)) != 0) {
          m += "\n  first difference at contact " + std::to_string(k) + ": plain pair (" + hex(slow_list_[k].f[7]) +
               ", " + hex(slow_list_[k].f[8]) + "), accelerated (" + hex(fast_list_[k].f[7]) + ", " +
               hex(fast_list_[k].f[8]) + ")";
          break;
        }
      }
      if (!first_found) m += "; the limit of one kept a contact not in the plain list";
      if (!slow_clean || !fast_clean || !first_clean) m += "; a report left rotation sets or the switch changed";
      mismatch(m);
    }
  }

  // A failure of the case itself (an expected answer of the plain loop not met).
  void fail(const std::string& what) { ADD_FAILURE() << where << ": " << what; }

  static constexpr double SENTINEL[3] = {7.0, -8.5, 9.25};

 private:
  ContactList slow_list_, fast_list_, first_list_;

  // The switch as a host's value turns it on or off.
  bool set_pose(const Pose& pose) {
    rot.enabled = pose.sw > 0.0;
    rot.set_rotations(pose.set[0], pose.set[1], pose.set[2], pose.set[3], pose.set[4], pose.set[5]);
    return rot.enabled;
  }

  bool cleared(bool sw) const {
    for (double a : rot.G_modelrot) {
      if (bits_of(a) != bits_of(0.0)) return false;
    }
    return rot.enabled == sw;
  }

  void mismatch(const std::string& m) {
    ++mismatches;
    // The first few in full; the count says how many more there were.
    if (mismatches <= 20) ADD_FAILURE() << "MISMATCH in " << where << ":\n  " << m;
  }

  // The placed triangles as the plain loop makes them, for the reports.
  void placed(const Model& m, size_t tri, const Pose& pose, int set, const double* pos, double* out) const {
    place_triangle(&m.values[tri * 9], pose.sw > 0.0, plan_rotation(pose.set + 3 * set), pos, out);
  }

  std::string first_intersecting_pair(double a, const double* pa, double b, const double* pb, const Pose& pose) {
    const Model* A = find(a);
    const Model* B = find(b);
    if (!A || !B) return "";
    std::string s = "\n  model a: " + std::to_string(A->values.size()) + " values, model b: " +
                    std::to_string(B->values.size()) + " values";
    double P[9], Q[9];
    for (size_t i = 0; i < A->values.size() / 9; ++i) {
      placed(*A, i, pose, 0, pa, P);
      for (size_t j = 0; j < B->values.size() / 9; ++j) {
        placed(*B, j, pose, 1, pb, Q);
        if (NoDivTriTriIsect(P, P + 3, P + 6, Q, Q + 3, Q + 6)) {
          return s + "\n  first intersecting pair: a[" + std::to_string(i) + "] stored " + hex9(&A->values[i * 9]) +
                 "\n                           b[" + std::to_string(j) + "] stored " + hex9(&B->values[j * 9]);
        }
      }
    }
    return s + "\n  no pair intersects";
  }

  std::string triangles_hit_at(double n, const double* p, const double* o, const double* d, const Pose& pose,
                               double t1, double t2) {
    const Model* M = find(n);
    if (!M) return "";
    std::string s = "\n  model: " + std::to_string(M->values.size()) + " values";
    int shown = 0;
    double V[9];
    for (size_t i = 0; i < M->values.size() / 9 && shown < 8; ++i) {
      placed(*M, i, pose, 0, p, V);
      double t, u, v;
      if (ray_hits_triangle(o, d, V, V + 3, V + 6, &t, &u, &v) && (t == t1 || t == t2)) {
        s += "\n  triangle " + std::to_string(i) + " stored " + hex9(&M->values[i * 9]) + " t " + hex(t);
        ++shown;
      }
    }
    return s;
  }
};

constexpr double Harness::SENTINEL[3];

const double ZERO3[3] = {0.0, 0.0, 0.0};

void push_tri(Values& v, const double* a, const double* b, const double* c) {
  v.insert(v.end(), a, a + 3);
  v.insert(v.end(), b, b + 3);
  v.insert(v.end(), c, c + 3);
}

void push_quad(Values& v, const double* a, const double* b, const double* c, const double* d, bool other_diagonal) {
  if (other_diagonal) {
    push_tri(v, a, b, d);
    push_tri(v, b, c, d);
  } else {
    push_tri(v, a, b, c);
    push_tri(v, a, c, d);
  }
}

// Quads between rings of latitude, the pole quads included as they fall: at the north
// pole two vertices coincide exactly (zero-area triangles), at the south pole sin(pi)
// leaves them 1e-16 apart (slivers).
Values uv_sphere(int rings, int segments, double r) {
  const double PI = 3.141592653589793;
  auto at = [&](int i, int j, double* out) {
    const double th = PI * i / rings, ph = 2 * PI * j / segments;
    out[0] = r * std::sin(th) * std::cos(ph);
    out[1] = r * std::sin(th) * std::sin(ph);
    out[2] = r * std::cos(th);
  };
  Values v;
  collide3d_test::grid_quads(rings, segments, at, [&](int, int, const double* a, const double* b, const double* c, const double* d) {
    push_quad(v, a, b, c, d, false);
  });
  return v;
}

Values torus(double R, double r, int nu, int nv) {
  const double PI = 3.141592653589793;
  auto at = [&](int i, int j, double* out) {
    const double u = 2 * PI * i / nu, w = 2 * PI * j / nv;
    out[0] = (R + r * std::cos(w)) * std::cos(u);
    out[1] = (R + r * std::cos(w)) * std::sin(u);
    out[2] = r * std::sin(w);
  };
  Values v;
  collide3d_test::grid_quads(nu, nv, at, [&](int i, int j, const double* a, const double* b, const double* c, const double* d) {
    push_quad(v, a, b, c, d, (i + j) % 2 == 1);
  });
  return v;
}

// The six faces of the box [-h, h], n x n quads each, outward winding. With n a power
// of two and dyadic half sizes every vertex is exact and shared edges meet exactly.
Values box_grid(int n, double hx, double hy, double hz) {
  const double h[3] = {hx, hy, hz};
  Values v;
  for (int axis = 0; axis < 3; ++axis) {
    const int s = (axis + 1) % 3, t = (axis + 2) % 3;
    for (int side = -1; side <= 1; side += 2) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          double q[4][3];
          const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
          for (int k = 0; k < 4; ++k) {
            q[k][axis] = side * h[axis];
            q[k][s] = -h[s] + 2 * h[s] * (i + di[k]) / n;
            q[k][t] = -h[t] + 2 * h[t] * (j + dj[k]) / n;
          }
          if (side > 0) {
            push_quad(v, q[0], q[1], q[2], q[3], (i + j) % 2 == 1);
          } else {
            push_quad(v, q[0], q[3], q[2], q[1], (i + j) % 2 == 1);
          }
        }
      }
    }
  }
  return v;
}

// A flat n x n grid of squares of the given side in the plane z, from (x0, y0); each
// square split along a random diagonal, each triangle wound at random.
Values flat_grid(Rng& rng, int n, double side, double x0, double y0, double z) {
  Values v;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double a[3] = {x0 + side * i, y0 + side * j, z}, b[3] = {x0 + side * (i + 1), y0 + side * j, z},
                   c[3] = {x0 + side * (i + 1), y0 + side * (j + 1), z}, d[3] = {x0 + side * i, y0 + side * (j + 1), z};
      const bool diag = rng.chance(0.5);
      const double* t1[3] = {a, b, diag ? d : c};
      const double* t2[3] = {diag ? b : a, c, d};
      for (const double** t : {t1, t2}) {
        if (rng.chance(0.5)) {
          push_tri(v, t[0], t[1], t[2]);
        } else {
          push_tri(v, t[0], t[2], t[1]);
        }
      }
    }
  }
  return v;
}

// Loose triangles around the origin within `spread`: well shaped ones of various sizes
// and, unless only well shaped ones are asked for, slivers, tiny ones and zero-area ones
// (a repeated vertex, or three collinear points).
Values soup(Rng& rng, int count, double spread, double size, bool well_shaped = false) {
  Values v;
  for (int k = 0; k < count; ++k) {
    double c[3], p[3][3];
    for (double& x : c) x = rng.uniform(-spread, spread);
    const double s = size * rng.magnitude(-3, 1);
    for (auto& q : p) {
      for (int i = 0; i < 3; ++i) q[i] = c[i] + rng.uniform(-s, s);
    }
    const double r = well_shaped ? 1.0 : rng.unit();
    if (r < 0.08) {  // sliver: the third vertex almost on the line of the other two
      const double f = rng.unit(), w = s * rng.magnitude(-45, -10);
      for (int i = 0; i < 3; ++i) p[2][i] = p[0][i] + f * (p[1][i] - p[0][i]) + (i == 1 ? w : 0.0);
    } else if (r < 0.12) {  // tiny
      const double t = s * rng.magnitude(-16, -10);
      for (auto& q : p) {
        for (int i = 0; i < 3; ++i) q[i] = c[i] + rng.uniform(-t, t);
      }
    } else if (r < 0.15) {  // a repeated vertex, in any position
      const int a = rng.below(3), b = (a + 1 + rng.below(2)) % 3;
      std::memcpy(p[b], p[a], sizeof p[a]);
    } else if (r < 0.17) {  // collinear: the third vertex on the line, maybe beyond
      const double f = 2.0 * rng.unit() - 0.5;
      for (int i = 0; i < 3; ++i) p[2][i] = p[0][i] + f * (p[1][i] - p[0][i]);
    }
    push_tri(v, p[0], p[1], p[2]);
  }
  return v;
}

void translate(Values& v, double x, double y, double z) {
  for (size_t i = 0; i + 3 <= v.size(); i += 3) {
    v[i] += x;
    v[i + 1] += y;
    v[i + 2] += z;
  }
}

void scale(Values& v, double s) {
  for (double& x : v) x *= s;
}

// Shuffles the triangles' storage order and reverses the winding of some.
void shuffle_and_flip(Values& v, Rng& rng, double flip) {
  const size_t n = v.size() / 9;
  for (size_t i = n; i > 1; --i) {
    const size_t j = static_cast<size_t>(rng.below(static_cast<int>(i)));
    for (int k = 0; k < 9; ++k) std::swap(v[(i - 1) * 9 + k], v[j * 9 + k]);
  }
  for (size_t i = 0; i < n; ++i) {
    if (rng.chance(flip)) {
      for (int k = 0; k < 3; ++k) std::swap(v[i * 9 + 3 + k], v[i * 9 + 6 + k]);
    }
  }
}

Values concat(std::initializer_list<Values> parts) {
  Values v;
  for (const Values& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Box (lo, hi) of the finite coordinates among whole vertices; false when there are none.
bool finite_box(const Values& v, double* lo, double* hi) {
  bool any = false;
  for (int k = 0; k < 3; ++k) lo[k] = INF, hi[k] = -INF;
  for (size_t i = 0; i + 3 <= v.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      if (std::isfinite(v[i + k])) {
        lo[k] = std::min(lo[k], v[i + k]);
        hi[k] = std::max(hi[k], v[i + k]);
        any = true;
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (!(lo[k] <= hi[k])) lo[k] = hi[k] = 0.0;
  }
  return any;
}

// A random mesh of one of the kinds, scaled, moved off its origin at times, shuffled,
// sometimes with an incomplete trailing group.
Values random_mesh(Rng& rng, std::string* kind) {
  Values v;
  switch (rng.below(5)) {
    case 0:
      v = uv_sphere(rng.between(2, 9), rng.between(3, 12), 1.0);
      *kind = "sphere";
      break;
    case 1:
      v = torus(1.0, rng.uniform(0.1, 0.6), rng.between(3, 12), rng.between(3, 8));
      *kind = "torus";
      break;
    case 2: {
      const int n = 1 << rng.between(0, 2);
      v = box_grid(n, rng.magnitude(-2, 1, true), rng.magnitude(-2, 1, true), rng.magnitude(-2, 1, true));
      *kind = "box";
      break;
    }
    case 3:
      v = soup(rng, rng.between(1, 120), 1.0, 0.3);
      *kind = "soup";
      break;
    default:
      v = soup(rng, rng.between(1, 12), 0.5, 0.5);
      *kind = "small soup";
      break;
  }
  // Scales from 1/64 to 64, dyadic (exact) half of the time; a few tiny or large.
  const double r = rng.unit();
  const double s = r < 0.9 ? rng.magnitude(-6, 6, rng.chance(0.5)) : rng.magnitude(-14, 14);
  scale(v, s);
  if (rng.chance(0.4)) translate(v, rng.uniform(-s, s), rng.uniform(-s, s), rng.uniform(-s, s));
  shuffle_and_flip(v, rng, 0.2);
  if (rng.chance(0.15)) {
    const int extra = rng.chance(0.5) ? 3 : 6;
    for (int k = 0; k < extra; ++k) v.push_back(rng.uniform(-s, s));
    *kind += " with a trailing group";
  }
  return v;
}

// A position somewhere near the origin: zero, dyadic, arbitrary, or large.
void random_position(Rng& rng, double reach, double* out) {
  const double r = rng.unit();
  for (int k = 0; k < 3; ++k) {
    if (r < 0.25) {
      out[k] = 0.0;
    } else if (r < 0.5) {
      out[k] = std::ldexp(static_cast<double>(rng.between(-64, 64)), -3);
    } else if (r < 0.95) {
      out[k] = rng.uniform(-reach, reach);
    } else {
      out[k] = rng.sign() * rng.magnitude(10, 40);
    }
  }
}

// A model number as a host may pass it: mostly exact, at times fractional, rarely refused.
double random_number(Rng& rng, size_t count) {
  const double n = static_cast<double>(rng.below(static_cast<int>(count)));
  const double r = rng.unit();
  if (r < 0.9) return n;
  if (r < 0.96) return n + 0.75;
  const double refused[] = {static_cast<double>(count), -1.0, NaN, INF};
  return refused[rng.below(4)];
}

void random_pair_query(Harness& h, Rng& rng) {
  const size_t count = h.reg.G_modellist.size();
  const double a = random_number(rng, count);
  const double b = rng.chance(0.2) ? a : random_number(rng, count);
  const Model* A = h.find(a);
  const Model* B = h.find(b);
  double ra = A ? A->radius : 0.0, rb = B ? B->radius : 0.0;
  if (!std::isfinite(ra)) ra = 1.0;
  if (!std::isfinite(rb)) rb = 1.0;
  double pa[3], pb[3], dir[3];
  random_position(rng, 2.0 * (ra + rb), pa);
  rng.direction(dir);
  const double r = rng.unit();
  const double f = r < 0.45 ? rng.uniform(0.0, 0.6) : r < 0.85 ? rng.uniform(0.6, 1.02) : r < 0.93 ? 0.0 : 1.5;
  for (int k = 0; k < 3; ++k) pb[k] = pa[k] + dir[k] * (ra + rb) * f;
  h.pair(a, pa, b, pb, random_pose(rng));
}

// A vertex, edge midpoint or centroid of a random placed triangle of the model.
bool random_target(Rng& rng, const Model& m, const Pose& pose, const double* p, double* out) {
  const size_t n = m.values.size() / 9;
  if (n == 0) return false;
  const size_t tri = static_cast<size_t>(rng.below(static_cast<int>(n)));
  double V[9];
  place_triangle(&m.values[tri * 9], pose.sw > 0.0, plan_rotation(pose.set), p, V);
  const int i = rng.below(3), j = (i + 1) % 3;
  const double r = rng.unit();
  for (int k = 0; k < 3; ++k) {
    if (r < 0.4) {
      out[k] = V[3 * i + k];
    } else if (r < 0.7) {
      out[k] = 0.5 * V[3 * i + k] + 0.5 * V[3 * j + k];
    } else {
      out[k] = (V[k] + V[3 + k] + V[6 + k]) / 3.0;
    }
  }
  return true;
}

void random_ray_query(Harness& h, Rng& rng) {
  const size_t count = h.reg.G_modellist.size();
  const double n = random_number(rng, count);
  const Model* m = h.find(n);
  double radius = m ? m->radius : 1.0;
  if (!std::isfinite(radius) || radius == 0.0) radius = 1.0;
  const Pose pose = random_pose(rng);
  double p[3], o[3], d[3], target[3];
  random_position(rng, 2.0 * radius, p);
  double r = rng.unit();
  const bool on_surface = r >= 0.45 && r < 0.55 && m && random_target(rng, *m, pose, p, o);
  if (r < 0.3) {  // near or inside the model
    for (int k = 0; k < 3; ++k) o[k] = p[k] + rng.uniform(-1.5, 1.5) * radius;
  } else if (r < 0.45) {  // at the model's origin
    std::memcpy(o, p, sizeof o);
  } else if (!on_surface) {
    double dir[3];
    rng.direction(dir);
    const double far = rng.uniform(2.0, 10.0) * radius;
    for (int k = 0; k < 3; ++k) o[k] = p[k] + dir[k] * far;
  }
  r = rng.unit();
  if (r < 0.4 && m && random_target(rng, *m, pose, p, target)) {  // aimed at a vertex, an edge, a centroid
    const double s = rng.chance(0.5) ? 1.0 : rng.magnitude(-4, 4, true);
    for (int k = 0; k < 3; ++k) d[k] = (target[k] - o[k]) * s;
  } else if (r < 0.7) {
    rng.direction(d);
    const double s = rng.magnitude(-6, 6);
    for (double& x : d) x *= s;
  } else if (r < 0.85) {
    d[0] = d[1] = d[2] = 0.0;
    d[rng.below(3)] = rng.sign() * rng.magnitude(-3, 3, true);
  } else if (r < 0.97) {
    for (int k = 0; k < 3; ++k) d[k] = p[k] - o[k];
  } else {
    d[0] = d[1] = d[2] = 0.0;
  }
  h.ray(n, p, o, d, pose);
}

// Runs families of queries around a case: the case as given, embedded among far-off
// triangles (stored before and after it), in both argument orders, with the rotation
// switch off, and moved and turned as a whole.
class CaseRunner {
 public:
  CaseRunner(Harness& h, uint64_t seed, int motions)
      : h_(h), rng_(seed), motions_(motions), seed_(" (runner seed " + std::to_string(seed) + ")") {}

  std::string group;            // the named case being run, before each family's own name
  bool one_embedding = false;  // embed each model query case once (stored first or last), not twice

  Harness& harness() { return h_; }
  Rng& rng() { return rng_; }

  // Model a against model b, each in its own model coordinates, both placed at the
  // origin. expect and expect_reversed are the plain loop's answers for (a, b) and
  // (b, a) unturned, worked out by hand from the pair test's steps; they must hold in
  // every form, since the embedding stays far from the case.
  void pairs(const std::string& name, const Values& a, const Values& b, std::optional<double> expect = {},
             std::optional<double> expect_reversed = {}) {
    double lo[3], hi[3];
    const Values both = concat({a, b});
    finite_box(both, lo, hi);
    const int skipped = one_embedding ? 1 + rng_.below(2) : -1;
    for (int form = 0; form < 3; ++form) {
      if (form == skipped) continue;
      h_.where = group + ": " + name + form_name(form) + seed_;
      h_.fresh_registry();
      const double na = h_.define(embed(a, lo, hi, 1.0, form));
      Values vb = embed(b, lo, hi, -1.0, form);
      const double nb = h_.define(vb);
      // b again, stored moved by -delta: placed at t + (delta as its set turns it), it
      // lies where b lies at t, to rounding, while the two positions differ, so that the
      // query's magnitude and the relative frame come from two placements.
      double delta[3] = {0.0, 0.0, 0.0};
      while (delta[0] == 0.0 && delta[1] == 0.0 && delta[2] == 0.0) random_position(rng_, 4.0, delta);
      translate(vb, -delta[0], -delta[1], -delta[2]);
      const double nb_moved = h_.define(vb);
      check(h_.pair(na, ZERO3, nb, ZERO3, Pose()), expect, "(a, b) unturned");
      check(h_.pair(nb, ZERO3, na, ZERO3, Pose()), expect_reversed, "(b, a) unturned");
      Pose off = random_pose(rng_);
      off.sw = 0.0;
      check(h_.pair(na, ZERO3, nb, ZERO3, off), expect, "(a, b) with the switch off");
      h_.pair(na, ZERO3, na, ZERO3, random_pose(rng_));
      // As often at two positions as at one.
      for (int m = 0; m < motions_; ++m) {
        double t[3];
        random_position(rng_, 4.0, t);
        const Pose pose = common_pose(rng_);
        if (rng_.chance(0.5)) {
          h_.pair(na, t, nb, t, pose);
          h_.pair(nb, t, na, t, pose);
        } else {
          double u[3] = {delta[0], delta[1], delta[2]};
          if (pose.sw > 0.0) rotate_point(plan_rotation(pose.set + 3), u);
          for (int k = 0; k < 3; ++k) u[k] += t[k];
          h_.pair(na, t, nb_moved, u, pose);
          h_.pair(nb_moved, u, na, t, pose);
        }
      }
    }
  }

  // A ray against one model at the origin; expect_t and expect_normal are the plain
  // loop's answers worked out by hand (the normal compared by value, so that the sign
  // of a zero component is not prescribed). The embedding puts its triangles behind
  // the origin and beside the line, where the ray cannot hit them.
  void ray(const std::string& name, const Values& model, const double* o, const double* d,
           std::optional<double> expect_t = {}, const double* expect_normal = nullptr) {
    double lo[3], hi[3];
    finite_box(model, lo, hi);
    const double len = std::sqrt(dot(d, d));
    const bool embeddable = std::isfinite(o[0] + o[1] + o[2]) && len > 1e-100 && len < 1e100;
    for (int form = 0; form < (embeddable ? 3 : 1); ++form) {
      h_.where = group + ": " + name + form_name(form) + seed_;
      h_.fresh_registry();
      const double n = h_.define(form == 0 ? model : embed_for_ray(model, lo, hi, o, d, form));
      double normal[3];
      const double t = h_.ray(n, ZERO3, o, d, Pose(), normal);
      check_ray(t, normal, expect_t, expect_normal, "unturned");
      Pose off = random_pose(rng_);
      off.sw = 0.0;
      check_ray(h_.ray(n, ZERO3, o, d, off, normal), normal, expect_t, expect_normal, "with the switch off");
      // Moved by whole numbers: where every coordinate moves exactly, the ray test sees
      // the same differences and the expectations still hold.
      double p[3], o2[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = static_cast<double>(rng_.between(-512, 512));
        o2[k] = o[k] + p[k];
      }
      bool exact = true;
      for (size_t i = 0; i < model.size(); ++i) exact = exact && (model[i] + p[i % 3]) - p[i % 3] == model[i];
      for (int k = 0; k < 3; ++k) exact = exact && o2[k] - p[k] == o[k];
      const double t_moved = h_.ray(n, p, o2, d, Pose(), normal);
      if (exact) check_ray(t_moved, normal, expect_t, expect_normal, "moved");
      for (int m = 0; m < motions_; ++m) {
        random_position(rng_, 4.0, p);
        for (int k = 0; k < 3; ++k) o2[k] = o[k] + p[k];
        h_.ray(n, p, o2, d, random_pose(rng_));
      }
    }
  }

 private:
  static std::string form_name(int form) {
    return form == 0 ? "" : form == 1 ? " (embedded, stored first)" : " (embedded, stored last)";
  }

  void check(double got, std::optional<double> want, const char* what) {
    if (want && bits_of(got) != bits_of(*want)) {
      h_.fail(std::string("plain answer for ") + what + " is " + hex(got) + ", expected " + hex(*want));
    }
  }

  void check_ray(double t, const double* normal, std::optional<double> want_t, const double* want_normal,
                 const char* what) {
    if (want_t && bits_of(t) != bits_of(*want_t)) {
      h_.fail(std::string("plain t ") + what + " is " + hex(t) + ", expected " + hex(*want_t));
    }
    if (want_normal &&
        !(normal[0] == want_normal[0] && normal[1] == want_normal[1] && normal[2] == want_normal[2])) {
      h_.fail(std::string("plain normal ") + what + " is " + hex3(normal) + ", expected " + hex3(want_normal));
    }
  }

  // Far-off well-shaped triangles (a box, a soup and a torus) on side +1 or -1 of the
  // case's box, at least five extents away from it and from the other side's, so that
  // they decide nothing; the case's own triangles first (form 1) or last (form 2).
  Values embed(const Values& tris, const double* lo, const double* hi, double side, int form) {
    if (form == 0) return tris;
    double c[3], e = 0.0;
    for (int k = 0; k < 3; ++k) {
      c[k] = 0.5 * lo[k] + 0.5 * hi[k];
      e = std::max(e, 0.5 * hi[k] - 0.5 * lo[k]);
    }
    e = std::max(e, 1e-3);
    const double off = side * (6.0 * e + 6.0);
    Values box = box_grid(1, e, e, e), loose = soup(rng_, 16, e, 0.25 * e, true), ball = torus(0.7 * e, 0.2 * e, 6, 3);
    translate(box, c[0] + off, c[1], c[2]);
    translate(loose, c[0], c[1] + off, c[2]);
    translate(ball, c[0], c[1], c[2] + off);
    const Values filler = concat({box, loose, ball});
    return form == 1 ? concat({tris, filler}) : concat({filler, tris});
  }

  Values embed_for_ray(const Values& tris, const double* lo, const double* hi, const double* o, const double* d,
                       int form) {
    double c[3], e = 0.0, oc = 0.0, len = 0.0;
    for (int k = 0; k < 3; ++k) {
      c[k] = 0.5 * lo[k] + 0.5 * hi[k];
      e = std::max(e, 0.5 * hi[k] - 0.5 * lo[k]);
      oc += (o[k] - c[k]) * (o[k] - c[k]);
      len += d[k] * d[k];
    }
    oc = std::sqrt(oc);
    len = std::sqrt(len);
    const double L = 4.0 * (e + oc) + 8.0, f = e + 1.0;
    double u[3] = {d[0] / len, d[1] / len, d[2] / len}, side[3];
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
      if (std::fabs(u[k]) < std::fabs(u[axis])) axis = k;
    }
    double ek[3] = {0.0, 0.0, 0.0};
    ek[axis] = 1.0;
    cross(side, u, ek);
    const double sl = std::sqrt(dot(side, side));
    Values behind = box_grid(1, f, f, f), beside = soup(rng_, 16, f, 0.25 * f, true);
    translate(behind, o[0] - L * u[0], o[1] - L * u[1], o[2] - L * u[2]);
    translate(beside, c[0] + L * side[0] / sl, c[1] + L * side[1] / sl, c[2] + L * side[2] / sl);
    const Values filler = concat({behind, beside});
    return form == 1 ? concat({tris, filler}) : concat({filler, tris});
  }

  Harness& h_;
  Rng rng_;
  int motions_;
  std::string seed_;
};

Values tri(double a0, double a1, double a2, double b0, double b1, double b2, double c0, double c1, double c2) {
  return {a0, a1, a2, b0, b1, b2, c0, c1, c2};
}

Values moved(Values v, double x, double y, double z) {
  translate(v, x, y, z);
  return v;
}

Values scaled(Values v, double s) {
  scale(v, s);
  return v;
}

// The floor of the resting-face cases: (-1, -1, 0), (1, -1, 0), (0, apex, 0).
Values floor_with_apex(double apex) { return tri(-1, -1, 0, 1, -1, 0, 0, apex, 0); }

void resting_faces(CaseRunner& r) {
  // The face rests 1e-7 above the floor and rises to 1e-6 at its far vertex; the floor's
  // apex (0, 1.95, 0) stops 0.05 short of it. Floor first: |N1| = 5.9, so the face's two
  // near vertices (5.9e-7) snap into the floor's plane and its far one (5.9e-6) does not;
  // the face's plane passes 4e-7 under the apex, which snaps too, while the floor's other
  // vertices lie 2.6e-6 below. The planes meet along x, so the floor's interval is the
  // apex alone (x = 0) and the face's is its near edge, x in [-0.5, 0.5]: they overlap,
  // and face first the same distances decide with the roles exchanged. The pair test
  // calls both orders intersecting, but the two are 0.05 apart, far beyond their reach
  // 16 (1e-6 / 5.9 + 1e-6 / 1) + 4e-9 = 1.9e-5: 0.0.
  r.pairs("resting face with a gap along the plane", floor_with_apex(1.95),
          tri(-0.5, 2, 1e-7, 0.5, 2, 1e-7, 0, 3, 1e-6), 0.0, 0.0);
  // Tilted by sigma, so that the planes meet at a clear angle: the apex is placed half
  // way to where it would stop snapping into the face's plane (1.1e-6 / sigma), and
  // the floor's other vertices stay beyond the snap. The pair test still answers 1, but
  // every gap (5.5e-4 and more) is beyond the pair's reach of 1.9e-5: 0.0.
  for (double sigma : {2e-6, 1e-5, 1e-4, 1e-3}) {
    const double gap = 0.55e-6 / sigma;
    r.pairs("resting face tilted by " + hex(sigma) + ", gap " + hex(gap), floor_with_apex(2 - gap),
            tri(-0.5, 2, 1e-7, 0.5, 2, 1e-7, 0, 3, 1e-7 + sigma), 0.0);
  }
  // Exactly parallel (every distance snaps: the coplanar test sees the gap) and the
  // face at the snap limit.
  r.pairs("parallel face 1e-7 above with a gap", floor_with_apex(1.95), tri(-0.5, 2, 1e-7, 0.5, 2, 1e-7, 0, 3, 1e-7));
  r.pairs("resting face just beyond the snap", floor_with_apex(1.95),
          tri(-0.5, 2, 1.7e-7, 0.5, 2, 1.7e-7, 0, 3, 1e-6));
  // Vertices on both sides of the threshold, the face overlapping the floor.
  r.pairs("straddling face over the floor", floor_with_apex(1.95),
          tri(-0.5, 0, 4e-7, 0.5, 0, -4e-7, 0, 1, 3e-6));
}

// Pairs the pair test calls intersecting, placed a thousandth inside and outside their
// reach R = 16 (s1 + s2) + 1e-9 (1 + M), with the distance known from the geometry.
void reach_limits(CaseRunner& r) {
  for (double f : {0.999, 1.001}) {
    const double expect = f < 1.0 ? 1.0 : 0.0;
    const std::string side = f < 1.0 ? "inside" : "outside";
    // The resting face: the apex (0, 2 - g, 0) of the floor is nearest to the face's near
    // edge at y = 2, z = 1e-7, so d = sqrt(g^2 + 1e-14). |N| = 2 (3 - g) for the floor,
    // sqrt(1 + 8.1e-13) for the face; M = 3.
    const double s_face = 1e-6 / std::sqrt(1.0 + 8.1e-13);
    double g = 1.9e-5;
    for (int k = 0; k < 4; ++k) {
      const double reach = 16.0 * (1e-6 / (2.0 * (3.0 - g)) + s_face) + 1e-9 * 4.0;
      g = std::sqrt(f * f * reach * reach - 1e-14);
    }
    r.pairs("resting face a thousandth " + side + " its reach", floor_with_apex(2 - g),
            tri(-0.5, 2, 1e-7, 0.5, 2, 1e-7, 0, 3, 1e-6), expect, expect);
    // A segment (zero area, s = 0) standing at (0.2, 0.8 + delta) beside the unit
    // triangle's long edge: first, its zero normal sends the pair to the coplanar test in
    // x and z, which ignores y and sees it cross; d = delta / sqrt 2, R = 16e-6 +
    // 1e-9 (1.8 + delta). The unit triangle first sees a point outside itself: 0.0.
    double delta = 2.3e-5;
    for (int k = 0; k < 4; ++k) delta = f * std::sqrt(2.0) * (16e-6 + 1e-9 * (1.8 + delta));
    const double y = 0.8 + delta;
    r.pairs("segment a thousandth " + side + " its reach", tri(0.2, y, -1, 0.2, y, 1, 0.2, y, 1),
            tri(0, 0, 0, 1, 0, 0, 0, 1, 0), expect, 0.0);
  }
}

void parallel_copies(CaseRunner& r) {
  // |N| = 2: a copy raised by k 5e-7 has distances exactly k 1e-6 (dyadic factor), which
  // snap only below EPSILON; snapped copies are coplanar and overlap (1.0), the others
  // lie on one side (0.0).
  const Values t = tri(0, 0, 0, 2, 0, 0, 0, 1, 0);
  const struct {
    double k, expect;
  } steps[] = {{0.5, 1.0}, {0.999999, 1.0}, {1.0, 0.0}, {1.000001, 0.0}, {2.0, 0.0}};
  for (const auto& s : steps) {
    r.pairs("parallel copy at " + hex(s.k) + " EPSILON / |N|", t, moved(t, 0, 0, s.k * 5e-7), s.expect, s.expect);
    // Shifted along the plane: still overlapping in the plane, or apart by 1.
    r.pairs("parallel copy at " + hex(s.k) + " EPSILON / |N|, shifted", t, moved(t, 0.5, 0.25, s.k * 5e-7), s.expect,
            s.expect);
    r.pairs("parallel copy at " + hex(s.k) + " EPSILON / |N|, apart in the plane", t, moved(t, 3, 0, s.k * 5e-7), 0.0,
            0.0);
  }
  // The threshold is absolute, so its reach depends on the triangles' size.
  const Values unit = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
  r.pairs("unit copy 5e-7 above", unit, moved(unit, 0, 0, 5e-7), 1.0, 1.0);
  r.pairs("unit copy 2e-6 above", unit, moved(unit, 0, 0, 2e-6), 0.0, 0.0);
  r.pairs("size 1000 copy 1e-9 above", scaled(unit, 1000), moved(scaled(unit, 1000), 0, 0, 1e-9), 0.0, 0.0);
  r.pairs("size 1000 copy 1e-13 above", scaled(unit, 1000), moved(scaled(unit, 1000), 0, 0, 1e-13), 1.0, 1.0);
  // The pair test snaps a copy 0.9 above a triangle of size 1e-3 into its plane, but no
  // triangle reaches further than a millionth of its own size, so the copies touch only
  // as triangles of size 1 touch, scaled down.
  r.pairs("size 1e-3 copy 0.9 above", scaled(unit, 1e-3), moved(scaled(unit, 1e-3), 0, 0, 0.9), 0.0, 0.0);
  r.pairs("size 1e-3 copy 1.1 above", scaled(unit, 1e-3), moved(scaled(unit, 1e-3), 0, 0, 1.1), 0.0, 0.0);
  r.pairs("size 1e-3 copy 5e-10 above", scaled(unit, 1e-3), moved(scaled(unit, 1e-3), 0, 0, 5e-10), 1.0, 1.0);
  r.pairs("size 1e-3 copy 1e-7 above", scaled(unit, 1e-3), moved(scaled(unit, 1e-3), 0, 0, 1e-7), 0.0, 0.0);
}

void degenerate_first_triangles(CaseRunner& r) {
  const Values unit = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
  // A point-like first triangle has no normal; the coplanar test then drops y and sees
  // the unit triangle as a segment on the x axis that misses (0.2, 0.2) projected to
  // (0.2, 0); the unit triangle first drops z and holds the point.
  r.pairs("point against the unit triangle", tri(0.2, 0.2, 0, 0.2, 0.2, 0, 0.2, 0.2, 0), unit, 0.0, 1.0);
  // A segment (last two vertices equal) through (0.2, 0.2, 0) on the edge of the second.
  r.pairs("segment touching an edge", tri(0.2, 0.2, -1, 0.2, 0.2, 1, 0.2, 0.2, 1), tri(0, 0, 0, 1, 0, 0, 1, 1, 0), 1.0,
          0.0);
  // The same far away along y, which the zero normal's projection ignores: the pair test
  // calls it crossing, but it is 49 away, beyond any reach (16e-6 + 5.1e-8): 0.0.
  r.pairs("segment 50 away along y", tri(0.2, 50, -1, 0.2, 50, 1, 0.2, 50, 1), unit, 0.0, 0.0);
  r.pairs("segment with the repeated vertex first", tri(0.2, 50, 1, 0.2, 50, 1, 0.2, 50, -1), unit);
  r.pairs("collinear triangle crossing", tri(0.25, 0.25, -1, 0.25, 0.25, 0.5, 0.25, 0.25, 1), unit);
  r.pairs("collinear triangle in the plane, apart", tri(3, 3, 0, 4, 4, 0, 5, 5, 0), unit);
  r.pairs("collinear non-dyadic", tri(0.1, 0.2, 0.3, 0.3, 0.6, 0.9, 0.7, 1.4, 2.1), unit);
  r.pairs("zero-area against zero-area", tri(0.2, 0.2, -1, 0.2, 0.2, 1, 0.2, 0.2, 1),
          tri(-1, 0.2, 0, 1, 0.2, 0, 1, 0.2, 0));
}

void slivers(CaseRunner& r) {
  const Values big = tri(-2, -2, 0, 2, -2, 0, 0, 2, 0);
  for (double w : {1e-9, 1e-12, 1e-15}) {
    const std::string ws = hex(w);
    r.pairs("flat sliver " + ws + " in the plane", big, tri(-1, 0, 0, 1, 0, 0, 0, w, 0));
    r.pairs("flat sliver " + ws + " 1e-7 above", big, tri(-1, 0, 1e-7, 1, 0, 1e-7, 0, w, 1e-7));
    r.pairs("flat sliver " + ws + " 3 above", big, tri(-1, 0, 3, 1, 0, 3, 0, w, 3));
    r.pairs("flat sliver " + ws + " 8 beside", big, tri(10, 0, 0, 12, 0, 0, 11, w, 0));
    r.pairs("tilted sliver " + ws + " 8 beside", big, tri(10, 0, 5, 12, 0, 5, 11, w, 5.5));
    r.pairs("sliver " + ws + " crossing", big, tri(-1, 0, -1, 1, 0, 1, 0, w, 0));
    r.pairs("sliver " + ws + " standing beside", big, tri(2.5, 0, -1, 2.5, 0, 1, 2.5, w, 0));
    r.pairs("sliver " + ws + " against sliver", tri(-1, 0, 0, 1, 0, 0, 0, w, 0),
            tri(0, -1, 1e-7, 0, 1, 1e-7, w, 0, 1e-7));
  }
}

void tiny_near_big(CaseRunner& r) {
  const Values big = tri(-10, -10, 0, 10, -10, 0, 0, 10, 0);
  const Values tiny = tri(0, 0, 0, 1e-4, 0, 0, 0, 1e-4, 0);         // |N| = 1e-8: snaps within 100
  const Values tiny_tilted = tri(0, 0, 0, 1e-4, 0, 1e-4, 0, 1e-4, 0);  // 45 degrees
  const double spots[][3] = {{0.5, 0.5, 1e-3}, {0.5, 0.5, 1}, {30, 0, 0}, {30, 0, 5}, {0, 0, 50}, {0, 40, 150}};
  for (const auto& s : spots) {
    const std::string where = hex3(s);
    r.pairs("tiny flat at " + where, big, moved(tiny, s[0], s[1], s[2]));
    r.pairs("tiny tilted at " + where, big, moved(tiny_tilted, s[0], s[1], s[2]));
  }
}

void huge_coordinates(CaseRunner& r) {
  // A crossing pair (the second pierces the first) blown up: from about 2e23 the
  // interval products overflow.
  const Values a = tri(0, 0, 0, 1, 0, 0, 0, 1, 0), b = tri(0.2, 0.2, -1, 0.2, 0.2, 1, 0.3, 0.3, 1);
  // Each plane cuts the other triangle, but along the common line (y = 0.25) they are
  // 2.2 s apart. The pair test sees that while its products stay finite; from about
  // 6e23 they overflow and it answers 1, which the reach rule turns down (R is about
  // 4e-9 s). At 1e200 the distance and the snap distances are still told (each formed
  // from values scaled by a power of two where its products would overflow).
  const Values cut = tri(3, 0.25, -1, 4, 0.25, -1, 3.5, 0.25, 1);
  for (double s : {1e15, 1.0000001e15, 2e23, 6e23, 2e24, 1e26, 1e30, 1e60, 1e100, 1e200}) {
    r.pairs("crossing pair scaled by " + hex(s), scaled(a, s), scaled(b, s));
    const double apart = 0.0;
    r.pairs("planes crossing apart along their line, scaled by " + hex(s), scaled(a, s), scaled(cut, s), apart,
            apart);
    r.pairs("crossing pair moved to " + hex(s), moved(a, s, s, -s), moved(b, s, s, -s));
    r.pairs("pair apart moved to " + hex(s), moved(a, s, 0, 0), moved(b, s + 3, 0, 0));
  }
  // Small models placed there by their positions.
  Harness& h = r.harness();
  h.where = "huge coordinates: positions";
  h.fresh_registry();
  const double na = h.define(a), nb = h.define(b), nbox = h.define(box_grid(2, 1, 1, 1));
  for (double s : {1e15, 1.0000001e15, 1e23, 1e30, 1e200}) {
    const double p[3] = {s, -s, s}, q[3] = {s, -s, s + 0.5}, far[3] = {s, 0, 0};
    for (const Pose& pose : {Pose(), random_pose(r.rng())}) {
      h.pair(na, p, nb, p, pose);
      h.pair(nb, p, na, p, pose);
      h.pair(nbox, p, nbox, q, pose);
      h.pair(nbox, p, na, q, pose);
      h.pair(na, far, nbox, ZERO3, pose);
      const double o[3] = {s + 0.25, -s + 0.25, s + 3}, d[3] = {0, 0, -1};
      h.ray(na, p, o, d, pose);
      h.ray(nbox, p, o, d, pose);
      const double o2[3] = {0.25, 0.25, 3};
      h.ray(nbox, ZERO3, o2, p, pose);
    }
  }
}

void non_finite(CaseRunner& r) {
  const Values a = tri(0, 0, 0, 1, 0, 0, 0, 1, 0), b = tri(0.2, 0.2, -1, 0.2, 0.2, 1, 0.3, 0.3, 1);
  const Values far_b = moved(b, 5, 0, 0);
  for (double bad : {NaN, INF, -INF}) {
    const std::string s = hex(bad);
    r.pairs("vertex " + s + " in the first", tri(0, 0, 0, 1, bad, 0, 0, 1, 0), b);
    r.pairs("vertex " + s + " in the second, far", a, tri(5.2, 0.2, -1, 5.2, 0.2, 1, 5.3, 0.3, bad));
    r.pairs("vertex " + s + " beside a crossing pair", concat({a, tri(bad, 0, 0, 1, 1, 1, 2, 2, 0)}), b);
    r.pairs("vertex " + s + " beside a pair apart", concat({a, tri(bad, 0, 0, 1, 1, 1, 2, 2, 0)}), far_b);
  }
  // Non-finite positions and angles on meshes.
  Harness& h = r.harness();
  h.where = "non-finite positions and angles";
  h.fresh_registry();
  const double m0 = h.define(box_grid(2, 1, 1, 1)), m1 = h.define(uv_sphere(4, 6, 1.0));
  const double values[] = {NaN, INF, -INF, 1e300};
  for (double bad : values) {
    for (int k = 0; k < 3; ++k) {
      double pa[3] = {0, 0, 0}, pb[3] = {0.5, 0, 0};
      pa[k] = bad;
      h.pair(m0, pa, m1, pb, Pose());
      h.pair(m1, pb, m0, pa, Pose());
      double o[3] = {0, 0, 5}, d[3] = {0, 0, -1};
      h.ray(m0, pa, o, d, Pose());
      o[k] = bad;
      h.ray(m0, ZERO3, o, d, Pose());
      o[k] = 0.25;
      d[k] = bad;
      h.ray(m1, ZERO3, o, d, Pose());
    }
    for (int s = 0; s < 6; ++s) {
      for (double sw : {1.0, 0.0}) {
        Pose pose;
        pose.sw = sw;
        pose.set[s] = bad;
        const double pb[3] = {0.5, 0.25, 0};
        h.pair(m0, ZERO3, m1, pb, pose);
        const double o[3] = {0.25, 0.125, 5}, d[3] = {0, 0, -1};
        h.ray(m1, ZERO3, o, d, pose);
      }
    }
  }
}

// Boxes face to face, the second turned by right angles: the degree factor leaves the
// turned faces tilted by about 6.7e-7 and their vertices off by as much, right at the
// threshold of faces of this size.
void right_angle_turns(CaseRunner& r) {
  Harness& h = r.harness();
  h.where = "boxes face to face turned by right angles";
  h.fresh_registry();
  const double box = h.define(box_grid(2, 1, 1, 1)), flat = h.define(box_grid(1, 1, 1, 0.5));
  const double wall = h.define(tri(0, -1, -1, 0, 1, -1, 0, 0, 1));
  const double turns[][3] = {{90, 0, 0}, {0, 90, 0}, {0, 0, 90}, {180, 0, 0}, {0, 270, 0},
                             {90, 90, 0}, {90, 180, 270}, {-90, 0, 0}, {0, 0, -270}, {270, 90, 180}};
  const double gaps[] = {0.0, 1e-7, 5e-7, 1e-6, 2e-6, -1e-7};
  const double sides[] = {0.0, 0.05, 2.05, 1.0};
  for (const auto& turn : turns) {
    for (double gap : gaps) {
      for (double side : sides) {
        Pose pose;
        for (int k = 0; k < 3; ++k) pose.set[3 + k] = turn[k];
        if (side == 1.0) {
          for (int k = 0; k < 3; ++k) pose.set[k] = turn[2 - k];
        }
        const double pb[3] = {2 + gap, side, side * 0.5};
        h.pair(box, ZERO3, box, pb, pose);
        const double pf[3] = {side, 0.5 * side, 1.5 + gap};
        h.pair(flat, ZERO3, flat, pf, pose);
        h.pair(box, ZERO3, flat, pf, pose);
        // The wall laid flat by a quarter turn, resting on the flat box's top.
        const double pw[3] = {side, 0.25, 0.5 + gap};
        h.pair(flat, ZERO3, wall, pw, pose);
        h.pair(wall, pw, flat, ZERO3, pose);
      }
    }
  }
}

// Models replaced after queries: the hierarchy must follow the new values, whether the
// model grows, shrinks, empties or keeps only an incomplete group.
void replaced_models(CaseRunner& r) {
  Harness& h = r.harness();
  Rng& rng = r.rng();
  h.where = "replaced models";
  h.fresh_registry();
  const double m0 = h.define(uv_sphere(6, 8, 1.0)), m1 = h.define(box_grid(2, 1, 1, 1));
  const Values replacements[] = {box_grid(4, 0.5, 0.5, 0.5), tri(0, 0, 0, 1, 0, 0, 0, 1, 0), Values(),
                                 Values{1, 2, 3, 4}, torus(1, 0.25, 10, 6), moved(uv_sphere(3, 4, 0.5), 3, 0, 0),
                                 soup(rng, 200, 2.0, 0.3)};
  for (const Values& v : replacements) {
    h.replace(m0, v);
    for (int q = 0; q < 20; ++q) {
      double pa[3], pb[3];
      random_position(rng, 1.0, pa);
      random_position(rng, 1.5, pb);
      h.pair(m0, pa, m1, pb, random_pose(rng));
      h.pair(m1, pb, m0, pa, random_pose(rng));
      h.pair(m0, pa, m0, pb, random_pose(rng));
      double o[3], d[3];
      random_position(rng, 2.0, o);
      rng.direction(d);
      h.ray(m0, pa, o, d, random_pose(rng));
    }
  }
  // A refused replacement files nothing: the model and its hierarchy stay.
  size_t k;
  EXPECT_FALSE(model_index(7.0, h.reg.count(), &k));
  h.reg.close_replacement();
  const Values stray = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
  h.reg.add_values(stray.data(), stray.size());
  EXPECT_FALSE(h.reg.end_replace());
  const double pb[3] = {0.5, 0, 0};
  h.pair(m0, ZERO3, m1, pb, Pose());
}

// Whether (px, py) lies in the closed triangle (2-D, exact for dyadic values).
bool holds(const double* t, double px, double py) {
  double s[3];
  for (int k = 0; k < 3; ++k) {
    const double* a = t + 3 * k;
    const double* b = t + 3 * ((k + 1) % 3);
    s[k] = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
  }
  return (s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0);
}

void ray_grid_ties(CaseRunner& r) {
  // Rays aimed exactly at the vertices and edge midpoints of a dyadic grid in z = 0:
  // every value is exact, so every triangle holding the point reports the same t, and
  // the triangle stored first among them decides the normal, up (0, 0, 1) when it runs
  // counter-clockwise seen from above.
  Values grid = flat_grid(r.rng(), 8, 0.25, -1, -1, 0);
  shuffle_and_flip(grid, r.rng(), 0.0);
  const double dirs[][3] = {{0, 0, -1}, {0, 0, -0.5}, {0.25, -0.5, -1}, {-1, 0.75, -0.5}};
  for (int i = 0; i <= 16; i += 1) {
    for (int j = 0; j <= 16; j += 3) {
      const double x = -1 + 0.125 * i, y = -1 + 0.125 * j;
      const double* first = nullptr;
      for (size_t k = 0; k < grid.size() / 9 && !first; ++k) {
        if (holds(&grid[k * 9], x, y)) first = &grid[k * 9];
      }
      double up[3] = {0, 0, 1};
      if (first) {
        const double n = (first[3] - first[0]) * (first[7] - first[1]) - (first[4] - first[1]) * (first[6] - first[0]);
        if (n < 0) up[2] = -1;
      }
      for (const auto& d : dirs) {
        const double o[3] = {x - d[0], y - d[1], 0 - d[2]};  // t = 1 at the target
        r.ray("grid tie at " + hex(x) + ", " + hex(y) + " along " + hex3(d), grid, o, d, first ? 1.0 : 0.0,
              first ? up : nullptr);
      }
    }
  }
}

void ray_box_edges(CaseRunner& r) {
  // A dyadic box hit exactly at corners, edge midpoints and face points from outside:
  // the ray first meets the box at the aimed point, at t = 2. The direction's component
  // across each face hit is a power of two, and so is the face triangles' |N|, so the
  // determinant and its reciprocal are exact and so is t.
  const Values box = box_grid(2, 1, 1, 1);
  const double targets[][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {-1, 1, 0.5}, {1, -1, -1}, {0, 0, 1}, {0.5, 1, 0}};
  for (const auto& p : targets) {
    for (double sx : {0.25, 0.5, 1.0}) {
      // Into the box: against the outward directions of the faces through the point.
      double d[3];
      for (int k = 0; k < 3; ++k) d[k] = -(p[k] == 1 ? 1.0 : p[k] == -1 ? -1.0 : 0.0) * (k == 0 ? sx : 0.5);
      for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0) d[k] = 0.125;  // oblique along the face
      }
      const double o[3] = {p[0] - 2 * d[0], p[1] - 2 * d[1], p[2] - 2 * d[2]};
      r.ray("box point " + hex3(p) + " along " + hex3(d), box, o, d, 2.0);
    }
  }
  // From the centre outwards, and from a face point straight across (t = 2).
  for (int k = 0; k < 3; ++k) {
    double d[3] = {0, 0, 0}, o[3] = {0.25, 0.25, 0.25};
    d[k] = 0.5;
    r.ray("box from inside along axis " + std::to_string(k), box, o, d, (1 - 0.25) / 0.5);
    double f[3] = {0.5, 0.5, 0.5};
    f[k] = -1;
    r.ray("box from a face point across, axis " + std::to_string(k), box, f, d, 4.0);
  }
}

void ray_duplicates(CaseRunner& r) {
  const Values t = tri(0, 0, 0, 1, 0, 0, 0, 1, 0), t_swapped = tri(0, 0, 0, 0, 1, 0, 1, 0, 0);
  const double o[3] = {0.25, 0.25, 1}, d[3] = {0, 0, -1};
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  // Equal t: the copy stored first keeps the buffer.
  r.ray("duplicates, upward copy first", concat({t, t_swapped}), o, d, 1.0, up);
  r.ray("duplicates, downward copy first", concat({t_swapped, t}), o, d, 1.0, down);
  // The nearer one wins whatever the order.
  r.ray("stacked, nearer second", concat({t, moved(t_swapped, 0, 0, 0.5)}), o, d, 0.5, down);
  r.ray("stacked, nearer first", concat({moved(t_swapped, 0, 0, 0.5), t}), o, d, 0.5, down);
  // Far apart in storage, with many triangles between them.
  Values between = box_grid(4, 0.5, 0.5, 0.5);
  translate(between, 0, 0, -10);
  r.ray("duplicates far apart in storage", concat({t_swapped, between, t}), o, d, 1.0, down);
  // Through the shared vertex of a fan of triangles.
  Values fan;
  for (int k = 0; k < 8; ++k) {
    const double a[3] = {0, 0, 0};
    const double dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    const double b[3] = {dx[k], dy[k], 0}, c[3] = {dx[(k + 1) % 8], dy[(k + 1) % 8], 0};
    if (k % 3 == 0) {
      push_tri(fan, b, a, c);
    } else {
      push_tri(fan, a, b, c);
    }
  }
  const double o2[3] = {0.25, -0.5, 1}, d2[3] = {-0.25, 0.5, -1};
  r.ray("fan through its shared vertex", fan, o2, d2, 1.0, down);  // triangle 0 is stored clockwise
}

void ray_unusual(CaseRunner& r) {
  const Values grid = flat_grid(r.rng(), 4, 0.5, -1, -1, 0);
  const double along[3] = {1, 0, 0};
  const double in_plane[3] = {-2, 0.375, 0}, above[3] = {-2, 0.375, 1e-9};
  r.ray("parallel in the plane", grid, in_plane, along, 0.0);
  r.ray("parallel just above", grid, above, along, 0.0);
  const double zero[3] = {0, 0, 0}, o[3] = {0.25, 0.25, 1};
  r.ray("zero direction", grid, o, zero, 0.0);
  const double on[3] = {0, 0, 0}, down[3] = {0, 0, -1};
  r.ray("origin on the surface", grid, on, down, 0.0);

  // The determinant threshold: the same line misses or hits by the length of D alone.
  const Values small = tri(0, 0, 0, 0.0005, 0, 0, 0, 0.0005, 0);
  const double os[3] = {0.0001, 0.0001, 1}, d1[3] = {0, 0, -1}, d8[3] = {0, 0, -8}, up[3] = {0, 0, 1};
  // The parallel test is relative as well: a determinant within EPSILON still counts when
  // it is not small for the edges and the direction, so the same line hits whatever the
  // length of D.
  r.ray("small triangle, det 2.5e-7", small, os, d1, 1.0, up);
  r.ray("small triangle, det 2e-6", small, os, d8, 0.125, up);
  // det = |D| 2^-20 exactly EPSILON, and one step above it: t = 1 / |D| either way.
  const Values s20 = tri(0, 0, 0, 0x1p-10, 0, 0, 0, 0x1p-10, 0);
  const double len = 1e-6 * 0x1p20, len_up = std::nextafter(len, INF);
  const double o20[3] = {0x1p-12, 0x1p-12, 1}, dk[3] = {0, 0, -len}, dk_up[3] = {0, 0, -len_up};
  r.ray("det exactly EPSILON", s20, o20, dk, 1.0 / len, up);
  r.ray("det one step above EPSILON", s20, o20, dk_up, 1.0 / len_up, up);
  // Grazing: the direction at a sine below 1e-6 to the plane stays parallel at any scale.
  const double graze[3] = {1, 0, -0x1p-21}, o_graze[3] = {-0.4999, 0.0001, 0x1p-22};
  r.ray("small triangle, grazing at a sine of 2^-21", small, o_graze, graze, 0.0);

  // Zero-area triangles are never hit; a rounded collinear one may be, by both alike.
  r.ray("last two vertices equal", tri(0, 0, 0, 1, 1, 0, 1, 1, 0), o, down, 0.0);
  r.ray("first two vertices equal", tri(1, 1, 0, 1, 1, 0, 0, 0, 0), o, down, 0.0);
  // Long edges and a long direction: rounding lifts the determinant of this triangle
  // (its last two vertices equal) past EPSILON and the ray test reports a hit at
  // t = 0.75, which the query must not take, since the triangle has no normal.
  const double za[3] = {0x1.99ffc93e70ap+10, -0x1.1f8c380677018p+8, 0x1.41a5c27490fc4p+9},
               zb[3] = {-0x1.96b99b7c37ec6p+10, -0x1.beb8fdc8441ecp+10, 0x1.d6374b0a5ca8p+6},
               oz[3] = {0x1.5783625423f9cp+11, -0x1.25953fbe4e4bdp+10, 0x1.02f2205dc54e5p+12},
               dz[3] = {-0x1.6d0042abfce38p+11, 0x1.b9b41f3f3a68p+5, -0x1.d9eda552b52f6p+11};
  double tz, uz, vz;
  EXPECT_EQ(intersect_ray_triangle2(oz, dz, za, zb, zb, &tz, &uz, &vz), 1) << "the case no longer tests the skip";
  r.ray("last two vertices equal, hit by rounding", tri(za[0], za[1], za[2], zb[0], zb[1], zb[2], zb[0], zb[1], zb[2]),
        oz, dz, 0.0);
  const double o3[3] = {0.2, 0.4, 5}, d3[3] = {0, 0, -1e3};
  r.ray("collinear, rounded", tri(0.1, 0.2, 0.3, 0.3, 0.6, 0.9, 0.7, 1.4, 2.1), o3, d3);
  const double d4[3] = {0.1, -0.3, -1e6};
  r.ray("collinear, long direction", scaled(tri(0.1, 0.2, 0.3, 0.3, 0.6, 0.9, 0.7, 1.4, 2.1), 100), o3, d4);

  // From inside closed meshes, along axes, diagonals and at random.
  const Values closed[] = {uv_sphere(8, 12, 1.0), torus(1, 0.4, 12, 8), box_grid(4, 1, 1, 1)};
  const char* names[] = {"sphere", "torus", "box"};
  for (int m = 0; m < 3; ++m) {
    for (int k = 0; k < 12; ++k) {
      double dir[3];
      if (k < 6) {
        dir[0] = dir[1] = dir[2] = 0;
        dir[k % 3] = k < 3 ? 1.0 : -1.0;
      } else {
        r.rng().direction(dir);
      }
      const double c[3] = {m == 1 ? 1.0 : 0.0, 0, 0};
      r.ray(std::string("inside a ") + names[m] + " along " + hex3(dir), closed[m], c, dir);
    }
  }

  // Huge and non-finite rays and models.
  const Values unit = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
  for (double s : {1e15, 1.0000001e15, 1e23, 1e30, 1e200}) {
    const double oh[3] = {0.25 * s, 0.25 * s, s}, dh[3] = {0, 0, -s};
    r.ray("scaled model and ray " + hex(s), scaled(unit, s), oh, dh);
    const double om[3] = {s + 0.25, s + 0.25, 1};
    r.ray("model and ray moved to " + hex(s), moved(unit, s, s, 0), om, down);
    const double of[3] = {0.25, 0.25, s};
    r.ray("origin far away " + hex(s), unit, of, down);
  }
  for (double bad : {NaN, INF, -INF}) {
    const double ob[3] = {bad, 0.25, 1}, db[3] = {0, bad, -1};
    r.ray("origin " + hex(bad), unit, ob, down);
    r.ray("direction " + hex(bad), unit, o, db);
    r.ray("vertex " + hex(bad), concat({tri(0, 0, 0, 1, bad, 0, 0, 1, 0), moved(unit, 0, 0, -1)}), o, down);
  }
  const double tiny_d[3] = {0, 0, -1e-310}, huge_d[3] = {0, 0, -1e300};
  r.ray("denormal direction", unit, o, tiny_d, 0.0);
  r.ray("huge direction", unit, o, huge_d);
}

// Rays at vertices, edge midpoints and centroids of the model's triangles (in its own
// coordinates, as the runner places it first), from random points `reach` away, with
// directions of random length: the lines that meet several triangles at once.
void aimed_rays(CaseRunner& r, const std::string& name, const Values& model, int count, double reach) {
  const size_t n = model.size() / 9;
  for (int k = 0; k < count; ++k) {
    const size_t tri = static_cast<size_t>(r.rng().below(static_cast<int>(n)));
    const double* V = &model[tri * 9];
    const int i = r.rng().below(3), j = (i + 1) % 3, kind = r.rng().below(3);
    double target[3], dir[3], o[3], d[3];
    for (int a = 0; a < 3; ++a) {
      target[a] = kind == 0 ? V[3 * i + a]
                  : kind == 1 ? 0.5 * V[3 * i + a] + 0.5 * V[3 * j + a]
                              : (V[a] + V[3 + a] + V[6 + a]) / 3.0;
    }
    r.rng().direction(dir);
    const double s = r.rng().magnitude(-4, 4);
    for (int a = 0; a < 3; ++a) {
      o[a] = target[a] + reach * dir[a];
      d[a] = (target[a] - o[a]) * s;
    }
    r.ray(name + ", ray " + std::to_string(k), model, o, d);
  }
}

// Where the float boxes are coarse or leave float's normal range: small triangles far
// out (a float step there is wider than the triangles), near the largest coordinates the
// tree takes, and tiny ones, float-subnormal or below float's smallest step.
void ray_float_boxes(CaseRunner& r) {
  struct Spot {
    const char* name;
    double size, offset;
  };
  const Spot spots[] = {{"size 1e-4 at 1e12", 1e-4, 1e12},   {"size 1 at 3e14", 1.0, 3e14},
                        {"size 1e13 at -9e14", 1e13, -9e14}, {"size 1e-41 at 1e-40", 1e-41, 1e-40},
                        {"size 1e-300 at 0", 1e-300, 0.0},   {"size 1e-30 at 1e-25", 1e-30, 1e-25}};
  for (const Spot& sp : spots) {
    Values v = soup(r.rng(), 24, 2.0 * sp.size, sp.size, true);
    translate(v, sp.offset, -sp.offset, 0.5 * sp.offset);
    aimed_rays(r, sp.name, v, 6, 3.0 * sp.size);
  }
  // A grid of exact squares far out: rays through shared edges and vertices.
  Values grid = flat_grid(r.rng(), 4, 0x1p-10, 0x1p40, 0x1p40, 0x1p39);
  aimed_rays(r, "exact grid at 2^40", grid, 8, 0x1p-8);
}

// Leaves that cannot be split by position: many copies of one triangle, wound either way
// (every ray through it ties in t; the copy stored first must win), and a stack of
// parallel triangles crossed along their normal.
void ray_crowded_leaves(CaseRunner& r) {
  const Values t = tri(0, 0, 0, 1, 0, 0, 0, 1, 0), t_swapped = tri(0, 0, 0, 0, 1, 0, 1, 0, 0);
  Values copies;
  for (int k = 0; k < 40; ++k) copies = concat({copies, (k * 7 + 3) % 5 < 2 ? t_swapped : t});
  const double o[3] = {0.25, 0.25, 1}, d[3] = {0, 0, -1};
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  r.ray("40 copies, the first wound upward", copies, o, d, 1.0, up);
  r.ray("40 copies, the first wound downward", concat({t_swapped, copies}), o, d, 1.0, down);
  aimed_rays(r, "40 copies", copies, 6, 2.0);
  Values stack;
  for (int k = 0; k < 33; ++k) stack = concat({stack, moved(k % 2 ? t : t_swapped, 0, 0, 0.125 * (k % 7))});
  // The highest, 0.75, first comes with k = 6, wound downward.
  r.ray("stack of 33 with repeated heights", stack, o, d, 0.25, down);
  aimed_rays(r, "stack of 33", stack, 6, 2.0);
}

// The deepest trees a split by area makes: triangles halving in size and distance toward
// the origin, and a long row of equal ones.
void ray_deep_trees(CaseRunner& r) {
  Values geometric;
  double s = 1.0;
  for (int k = 0; k < 300; ++k, s *= 0.5) {
    const double a[3] = {s, 0, 0}, b[3] = {2 * s, 0, 0}, c[3] = {s, s, k % 2 ? s : 0.0};
    push_tri(geometric, a, b, c);
  }
  aimed_rays(r, "geometric", geometric, 10, 1.0);
  Values row;
  for (int k = 0; k < 500; ++k) {
    const double a[3] = {double(k), 0, 0}, b[3] = {k + 1.0, 0, 0}, c[3] = {double(k), 1, 0.5};
    push_tri(row, a, b, c);
  }
  aimed_rays(r, "row of 500", row, 10, 3.0);
}

// Models of one to five triangles: the root is a single leaf or has a few slots only.
void ray_small_models(CaseRunner& r) {
  for (int n = 1; n <= 5; ++n) {
    const Values v = soup(r.rng(), n, 1.0, 0.5, n % 2 == 0);
    aimed_rays(r, std::to_string(n) + " triangles", v, 4, 2.0);
    const double o[3] = {3, 2, 1}, d[3] = {-3, -2, -1};
    r.ray(std::to_string(n) + " triangles, through the origin", v, o, d);
  }
}

// One triangle each, built so that each lies within the snap distance of the other's
// plane along the edges that face one another, at small or clear angles, side by side
// with gaps from zero to a few sizes (or overlapping a little), then turned and moved as
// a whole: the pairs that the pair test calls intersecting although they are apart, and
// where a cull that is not exact would answer differently.
std::pair<Values, Values> near_contact_pair(Rng& rng) {
  const double size = rng.magnitude(-12, 4);
  // A in z = 0 with its edge a0-a1 on the x axis, possibly a sliver.
  double a[3][3] = {{0, 0, 0}, {size * rng.uniform(0.5, 2), 0, 0}, {0, 0, 0}};
  a[2][0] = size * rng.uniform(-0.5, 1.5);
  a[2][1] = rng.chance(0.15) ? size * rng.magnitude(-40, -8) : size * rng.uniform(0.3, 2);
  double e1[3], e2[3], N[3];
  sub(e1, a[1], a[0]);
  sub(e2, a[2], a[0]);
  cross(N, e1, e2);
  const double snap = EPSILON / std::sqrt(dot(N, N));
  // B below the x axis, its near edge at y = -gap and within about one snap distance
  // of A's plane; its plane passes within about one snap distance of A's edge at
  // y = 0, or (at times) leans at a random slope.
  const double gap = rng.chance(0.15) ? 0.0 : size * rng.magnitude(-30, 1) * (rng.chance(0.1) ? -1.0 : 1.0);
  const double len = size * rng.uniform(0.3, 2), depth = size * rng.uniform(0.3, 2);
  const double x0 = size * rng.uniform(-0.5, 1.5);
  const double z0 = snap * rng.uniform(-1.5, 1.5), z1 = snap * rng.uniform(-1.5, 1.5);
  double slope;
  if (gap > 0.0 && rng.chance(0.7)) {
    slope = (snap * rng.uniform(-2, 2) - 0.5 * (z0 + z1)) / gap;
  } else {
    slope = rng.chance(0.2) ? 0.0 : rng.sign() * rng.magnitude(-34, 2);
  }
  double b[3][3] = {{x0, -gap, z0}, {x0 + len, -gap, z1}, {x0 + rng.uniform(-1, 1) * len, -gap - depth, 0}};
  b[2][2] = 0.5 * (z0 + z1) - depth * slope;
  if (rng.chance(0.15)) b[2][2] = -b[2][2];  // B leans the other way and pierces A's plane beside A
  if (gap > 0.0 && rng.chance(0.3)) {
    // The widest such pair: B's near edge just inside A's snap distance on one side,
    // B's plane just inside its own snap distance of A's edge on the other, so that the
    // gap is as wide as the two snap distances over the angle allow.
    const double margin = 1.0 - rng.magnitude(-30, -5);
    const double nb = len * depth;  // |N| of B for small slopes
    const double lift = margin * EPSILON / nb, sink = margin * snap;
    b[0][2] = b[1][2] = -sink;
    b[2][2] = -sink - depth * (sink + lift) / gap;
  }
  Values va, vb;
  push_tri(va, a[0], a[1], a[2]);
  push_tri(vb, b[0], b[1], b[2]);
  if (rng.chance(0.5)) std::swap(va, vb);
  // Turned and moved as a whole.
  if (rng.chance(0.7)) {
    double angles[3];
    for (double& x : angles) x = random_angle(rng);
    const RotationPlan plan = plan_rotation(angles);
    for (Values* v : {&va, &vb}) {
      for (size_t i = 0; i < 9; i += 3) rotate_point(plan, &(*v)[i]);
    }
  }
  if (rng.chance(0.5)) {
    double t[3];
    random_position(rng, 4.0 * size, t);
    translate(va, t[0], t[1], t[2]);
    translate(vb, t[0], t[1], t[2]);
  }
  shuffle_and_flip(va, rng, 0.5);
  shuffle_and_flip(vb, rng, 0.5);
  return {va, vb};
}

bool boxes_apart(const Values& a, const Values& b) {
  double la[3], ha[3], lb[3], hb[3];
  finite_box(a, la, ha);
  finite_box(b, lb, hb);
  for (int k = 0; k < 3; ++k) {
    if (ha[k] < lb[k] || hb[k] < la[k]) return true;
  }
  return false;
}

void summarize(const char* test, const Harness& h) {
  std::printf("[ %s ] %ld model queries (%ld hits, %ld contacts), %ld ray queries (%ld hits), %ld mismatches\n", test,
              h.pairs, h.pair_hits, h.contacts, h.rays, h.ray_hits, h.mismatches);
}

TEST(AccelDifferential, RandomScenes) {
  Harness h;
  const std::optional<uint64_t> only = replay_seed();
  const int scenes = only ? 1 : scene_count();
  for (int s = 0; s < scenes; ++s) {
    const uint64_t seed = only ? *only : 0x5eed0000u + static_cast<uint64_t>(s);
    Rng rng(seed);
    h.fresh_registry();
    const int models = rng.between(1, 4);
    std::string kinds;
    for (int m = 0; m < models; ++m) {
      std::string kind;
      h.define(random_mesh(rng, &kind));
      kinds += (m ? ", " : "") + kind;
    }
    h.where = "random scene, seed " + std::to_string(seed) + ": " + kinds;
    const uint64_t query_seed = rng.seed_for_child();
    for (int round = 0; round < 2; ++round) {
      // The same queries again after a replacement, which must rebuild the hierarchy.
      Rng q(query_seed);
      for (int k = 0; k < 10; ++k) random_pair_query(h, q);
      for (int k = 0; k < 20; ++k) random_ray_query(h, q);
      if (round == 0) {
        const double n = static_cast<double>(rng.below(models));
        std::string kind;
        const Values v = rng.chance(0.1) ? Values() : random_mesh(rng, &kind);
        h.replace(n, v);
        h.where += "; model " + std::to_string(static_cast<int>(n)) + " replaced by " +
                   (v.empty() ? std::string("nothing") : kind);
      }
    }
  }
  summarize("random scenes", h);
  EXPECT_EQ(h.mismatches, 0);
  if (!only) {
    // Both answers must be common for the comparison to mean anything.
    EXPECT_GT(h.pair_hits, h.pairs / 5);
    EXPECT_GT(h.pairs - h.pair_hits, h.pairs / 5);
    EXPECT_GT(h.ray_hits, h.rays / 5);
    EXPECT_GT(h.rays - h.ray_hits, h.rays / 10);
  }
}

// An n x n grid of squares over the unit square, at height(x, y) above the plane z = 0.
template <class Height>
Values lifted_grid(int n, Height height) {
  auto at = [&](int i, int j, double* out) {
    out[0] = static_cast<double>(i) / n;
    out[1] = static_cast<double>(j) / n;
    out[2] = height(out[0], out[1]);
  };
  Values v;
  collide3d_test::grid_quads(n, n, at, [&](int i, int j, const double* a, const double* b, const double* c, const double* d) {
    push_quad(v, a, b, c, d, (i + j) % 2 == 1);
  });
  return v;
}

void wide_frontiers(CaseRunner& r) {
  // Grids of 8 x 8 unit squares over a square of side 8, one above the other: |N| = 1,
  // so a vertex snaps into the other's plane within 1e-6 while the reach is about
  // 3.2e-5. A grid between the two is not snapped, so no pair touches, but its node pairs
  // lie within reach all along the grids, far more of them than the walk keeps waiting,
  // so part of every walk here goes depth first. (Triangles of size 1 and more, so that
  // the snap, not a millionth of their size, sets their reach.)
  auto grid = [](auto height) { return scaled(lifted_grid(8, height), 8.0); };
  const Values floor = grid([](double, double) { return 0.0; });
  r.pairs("parallel grid 2^-16 above", floor, grid([](double, double) { return 0x1p-19; }), 0.0, 0.0);
  r.pairs("parallel grid 2^-21 above, snapped", floor, grid([](double, double) { return 0x1p-24; }), 1.0, 1.0);
  // From 2^-16 above at (0, 0) to 2^-16 below at (8, 8): it passes through the floor
  // only where x y > 32, near one corner.
  r.pairs("grid dipping through a corner", floor,
          grid([](double x, double y) { return 0x1p-19 * (1.0 - 2.0 * x * y); }), 1.0, 1.0);
  // The parallel grid with one small triangle through the floor, at each of a few places:
  // the one touching pair is met wherever the walk is when it gets there.
  const Values above = grid([](double, double) { return 0x1p-19; });
  const struct {
    double x, y;
  } spots[] = {{2.5, 5.5}, {6.5, 0.5}, {4, 4}, {7.5, 7.5}};
  for (const auto& at : spots) {
    const Values spike = tri(at.x, at.y, -0x1p-15, at.x + 0x1p-3, at.y, 0x1p-15, at.x, at.y + 0x1p-3, 0x1p-15);
    r.pairs("parallel grid 2^-16 above with a spike through the floor at " + hex(at.x) + ", " + hex(at.y), floor,
            concat({above, spike}), 1.0, 1.0);
  }
}

// Scenes at the scales of small parts in metres: triangles of 1e-5 to 1e-2, where the
// pair test snaps across distances far beyond their size and a millionth of their own
// size is what they reach. Parallel stacks straddle that reach, and slivers and soups
// are placed and turned at small offsets.
void small_scales(CaseRunner& r) {
  const Values unit = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
  for (double size : {1e-5, 1e-4, 1e-3, 1e-2}) {
    const std::string ss = hex(size);
    const Values t = scaled(unit, size);
    // The reach of two such copies: 16 (2e-6 sqrt(2) size) + 1e-9 (1 + M).
    const double reach = 32e-6 * std::sqrt(2.0) * size + 1e-9 * (1.0 + size);
    for (double f : {0.5, 0.98, 1.02, 2.0, 1e3}) {
      const double gap = f * reach;
      const double expect = f < 1.0 ? 1.0 : 0.0;
      r.pairs("size " + ss + " copy " + hex(f) + " reach above", t, moved(t, 0, 0, gap), expect, expect);
    }
    Values stack;
    for (int k = 0; k < 12; ++k) stack = concat({stack, moved(t, 0.25 * size * (k % 3), 0, 3.0 * k * reach)});
    r.pairs("size " + ss + " stack 3 reaches apart", stack, moved(t, 0.1 * size, 0.1 * size, 1.5 * reach), 0.0, 0.0);
    r.pairs("size " + ss + " stack with a copy inside reach", stack, moved(t, 0.1 * size, 0.1 * size, 0.5 * reach),
            1.0, 1.0);
    Values soup_a = soup(r.rng(), 30, 4.0 * size, size), soup_b = soup(r.rng(), 30, 4.0 * size, size);
    r.pairs("size " + ss + " soups", soup_a, soup_b);
    r.pairs("size " + ss + " sliver over a copy", t,
            tri(0.1 * size, 0.1 * size, 0.5 * reach, 0.9 * size, 0.1 * size, 0.5 * reach, 0.5 * size,
                0.1 * size + 1e-9 * size, 0.5 * reach));
  }
}

// Rays at small triangles with short directions (a per-frame velocity), where every
// determinant lies within EPSILON: hits on slivers with unequal legs, grazing lines and
// directions from 1e-6 to 1.
void ray_small_scales(CaseRunner& r) {
  for (double size : {1e-5, 1e-3, 1e-2}) {
    const std::string ss = hex(size);
    const Values v = soup(r.rng(), 40, 3.0 * size, size);
    aimed_rays(r, "soup of size " + ss, v, 8, 2.0 * size);
    // Legs a thousand and a million times unequal.
    Values needles;
    for (int k = 0; k < 6; ++k) {
      const double short_leg = size * (k % 2 ? 1e-3 : 1e-6), x = 2.0 * size * k;
      needles = concat({needles, tri(x, 0, 0, x + size, 0, 0, x, short_leg, 0.25 * size * (k % 3))});
    }
    aimed_rays(r, "needles of size " + ss, needles, 10, 2.0 * size);
    const double o[3] = {0.25 * size, 0.25 * size, size}, d[3] = {0, 0, -1e-6};
    r.ray("size " + ss + " straight down, direction 1e-6", scaled(tri(0, 0, 0, 1, 0, 0, 0, 1, 0), size), o, d);
  }
}

struct NamedCase {
  const char* name;
  void (*run)(CaseRunner&);
};

const NamedCase PAIR_CASES[] = {
    {"resting faces", resting_faces},
    {"reach limits", reach_limits},
    {"parallel copies", parallel_copies},
    {"degenerate first triangles", degenerate_first_triangles},
    {"slivers", slivers},
    {"tiny near big", tiny_near_big},
    {"huge coordinates", huge_coordinates},
    {"non-finite values", non_finite},
    {"right-angle turns", right_angle_turns},
    {"replaced models", replaced_models},
    {"wide frontiers", wide_frontiers},
    {"small scales", small_scales},
};

const NamedCase RAY_CASES[] = {
    {"grid ties", ray_grid_ties},
    {"box edges and corners", ray_box_edges},
    {"duplicates and fans", ray_duplicates},
    {"unusual rays", ray_unusual},
    {"float boxes at large and tiny coordinates", ray_float_boxes},
    {"crowded leaves", ray_crowded_leaves},
    {"deep trees", ray_deep_trees},
    {"models of one to five triangles", ray_small_models},
    {"small scales", ray_small_scales},
};

TEST(AccelDifferential, AdversarialModelQueries) {
  Harness h;
  uint64_t seed = 0xad5e0000u;
  for (const NamedCase& c : PAIR_CASES) {
    CaseRunner r(h, seed++, 4 / SCALE_DOWN);
    r.group = c.name;
    c.run(r);
  }
  summarize("adversarial model queries", h);
  EXPECT_EQ(h.mismatches, 0);
}

TEST(AccelDifferential, AdversarialRayQueries) {
  Harness h;
  uint64_t seed = 0x5a100000u;
  for (const NamedCase& c : RAY_CASES) {
    CaseRunner r(h, seed++, 2 / SCALE_DOWN + 1);
    r.group = c.name;
    c.run(r);
  }
  summarize("adversarial ray queries", h);
  EXPECT_EQ(h.mismatches, 0);
}

TEST(AccelDifferential, NearContactPairs) {
  Harness h;
  const int count = 2 * scene_count();
  long apart_but_intersecting = 0;
  for (int i = 0; i < count; ++i) {
    const uint64_t seed = 0xc0de0000u + static_cast<uint64_t>(i);
    Rng rng(seed);
    const auto [a, b] = near_contact_pair(rng);
    CaseRunner r(h, rng.seed_for_child(), 1);
    r.group = "near contact";
    r.one_embedding = true;
    const std::string name = "near-contact pair, seed " + std::to_string(seed) + ": a " + hex9(a.data()) + ", b " +
                             hex9(b.data());
    r.pairs(name, a, b);
    const double* p = a.data();
    const double* q = b.data();
    if (boxes_apart(a, b) && NoDivTriTriIsect(p, p + 3, p + 6, q, q + 3, q + 6) != 0.0) ++apart_but_intersecting;
  }
  summarize("near-contact pairs", h);
  std::printf("[ near-contact pairs ] %ld of %d pairs intersect by the pair test while their boxes are apart\n",
              apart_but_intersecting, count);
  EXPECT_EQ(h.mismatches, 0);
  // The generator must reach the pairs that matter: those the pair test calls
  // intersecting although they are apart.
  EXPECT_GT(apart_but_intersecting, count / 50);
}

}  // namespace
}  // namespace collide3d
