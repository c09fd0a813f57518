// Timings of the shape queries' candidate lists on a 100k-triangle sphere (radius 50,
// triangles about 1 across, turned and moved): the hierarchy's list (tree_candidates)
// against the plain list of every triangle (all_candidates), alone and followed by the
// per-triangle distance the queries run on each candidate. Regions: a unit sphere sunk
// 0.1 into the surface, and a capsule of length 2 lying on it as deep.
//
// Before timing, each region's lists are checked: the hierarchy's holds every triangle
// within reach, so the two timings answer the same question.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../tests/support/grid_mesh.h"
#include "queries/queries.h"
#include "queries/shape_candidates.h"
#include "queries/shape_tree_finder.h"
#include "trees/hierarchy.h"
#include "geometry/shape_tri.h"

namespace {

using namespace collide3d;

struct Setup {
  Model model;
  RotationState rot;
  double p[3] = {3, -2, 1};
  ShapeRegion sphere, capsule;
  bool sphere_checked = false, capsule_checked = false;

  Setup() {
    const double pi = std::acos(-1.0), R = 50.0;
    const int n = 224;  // 2 n^2 = 100,352 triangles
    auto at = [&](int i, int j, double* out) {
      const double th = pi * i / n, ph = 2 * pi * j / n;
      out[0] = R * std::sin(th) * std::cos(ph);
      out[1] = R * std::sin(th) * std::sin(ph);
      out[2] = R * std::cos(th);
    };
    std::vector<double>& v = model.values;
    collide3d_test::grid_quads(n, n, at, [&](int, int, const double* a, const double* b, const double* c,
                                             const double* d) {
      for (const double* q : {a, b, c, a, c, d}) v.insert(v.end(), q, q + 3);
    });
    model.hierarchy = build_hierarchy(v.data(), v.size());
    rot.set_rotations(20, 30, 40, 0, 0, 0);
    // A direction away from the poles, and a tangent to it.
    const double dir[3] = {0.48, 0.6, 0.64}, tangent[3] = {0.8, -0.6, 0.0};
    for (int k = 0; k < 3; ++k) {
      sphere.a[k] = sphere.b[k] = p[k] + (R + 0.9) * dir[k];
      capsule.a[k] = sphere.a[k];
      capsule.b[k] = sphere.a[k] + 2.0 * tangent[k];
    }
    sphere.reach = capsule.reach = 1.0;
  }

  // The hierarchy's list holds every triangle whose computed distance is within reach.
  // Checked and reported once a region.
  bool check(bool is_capsule) {
    bool& done = is_capsule ? capsule_checked : sphere_checked;
    if (!done) done = check(is_capsule ? capsule : sphere);
    return done;
  }
  bool check(const ShapeRegion& r) const {
    ShapeScratch scratch;
    std::vector<uint32_t> out;
    if (!tree_candidates(model, rot, p, r, scratch, out)) return false;
    const RotationPlan plan = plan_rotation(rot.G_modelrot);
    size_t next = 0, within = 0;
    for (size_t t = 0; t < model.triangles(); ++t) {
      const bool listed = next < out.size() && out[next] == t;
      if (listed) ++next;
      double tri[9], q1[3], q2[3];
      place_triangle(&model.values[9 * t], rot.enabled, plan, p, tri);
      if (segment_triangle_closest(r.a, r.b, tri, q1, q2) <= r.reach) {
        ++within;
        if (!listed) return false;
      }
    }
    std::printf("%zu of %zu triangles listed, %zu within reach\n", out.size(), model.triangles(), within);
    return true;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

const ShapeRegion& region_of(const Setup& s, bool capsule) { return capsule ? s.capsule : s.sphere; }

void tree_list(benchmark::State& state, bool capsule) {
  Setup& s = setup();
  const ShapeRegion& r = region_of(s, capsule);
  if (!s.check(capsule)) {
    state.SkipWithError("the hierarchy's list misses a triangle within reach");
    return;
  }
  ShapeScratch scratch;
  std::vector<uint32_t> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree_candidates(s.model, s.rot, s.p, r, scratch, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["candidates"] = double(out.size());
}

void plain_list(benchmark::State& state) {
  const Setup& s = setup();
  std::vector<uint32_t> out;
  for (auto _ : state) {
    all_candidates(s.model, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["candidates"] = double(out.size());
}

// The list, then each candidate placed and measured as a query would: the cost a touch
// query pays before its answer.
void list_and_measure(benchmark::State& state, bool capsule, bool tree) {
  const Setup& s = setup();
  const ShapeRegion& r = region_of(s, capsule);
  const RotationPlan plan = plan_rotation(s.rot.G_modelrot);
  ShapeScratch scratch;
  std::vector<uint32_t> out;
  for (auto _ : state) {
    if (!tree || !tree_candidates(s.model, s.rot, s.p, r, scratch, out)) all_candidates(s.model, out);
    size_t touching = 0;
    for (uint32_t t : out) {
      double tri[9], q1[3], q2[3];
      place_triangle(&s.model.values[9 * size_t(t)], s.rot.enabled, plan, s.p, tri);
      if (segment_triangle_closest(r.a, r.b, tri, q1, q2) <= r.reach) ++touching;
    }
    benchmark::DoNotOptimize(touching);
  }
}

BENCHMARK_CAPTURE(tree_list, sphere, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(tree_list, capsule, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(plain_list)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(list_and_measure, sphere/tree, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(list_and_measure, capsule/tree, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(list_and_measure, sphere/plain, false, false)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
