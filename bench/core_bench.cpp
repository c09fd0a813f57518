// Timings of the single-pair routines, linked straight from the library's objects: the
// division-free pair test that the model query runs for every pair, the form with
// division, and the ray-triangle test that the ray query runs for every triangle.
#include <benchmark/benchmark.h>

#include "geometry/ray_tri.h"
#include "geometry/tri_tri.h"

namespace {

struct Pair {
  double v[9], u[9];
};

// Crossing; rejected by the first plane test; overlapping in one plane.
const Pair CROSSING = {{0, 0, 0, 2, 0, 0, 0, 2, 0}, {0.5, 0.5, -1, 0.6, 0.5, 1, 0.5, 0.6, 1}};
const Pair PLANES_APART = {{0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 0, 1, 2, 0, 1.5, 0, 2, 1.2}};
const Pair COPLANAR = {{0, 0, 0, 2, 0, 0, 0, 2, 0}, {0.5, 0.5, 0, 2.5, 0.5, 0, 0.5, 2.5, 0}};

using PairTest = bool (*)(const double*, const double*, const double*, const double*, const double*,
                           const double*);

void pair_test(benchmark::State& state, PairTest test, const Pair* p) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(test(p->v, p->v + 3, p->v + 6, p->u, p->u + 3, p->u + 6));
  }
}

BENCHMARK_CAPTURE(pair_test, NoDivTriTriIsect/crossing, collide3d::NoDivTriTriIsect, &CROSSING);
BENCHMARK_CAPTURE(pair_test, NoDivTriTriIsect/planes_apart, collide3d::NoDivTriTriIsect, &PLANES_APART);
BENCHMARK_CAPTURE(pair_test, NoDivTriTriIsect/coplanar_overlap, collide3d::NoDivTriTriIsect, &COPLANAR);
BENCHMARK_CAPTURE(pair_test, tri_tri_intersect/crossing, collide3d::tri_tri_intersect, &CROSSING);
BENCHMARK_CAPTURE(pair_test, tri_tri_intersect/planes_apart, collide3d::tri_tri_intersect, &PLANES_APART);

void ray_triangle(benchmark::State& state, bool hit) {
  const double V0[3] = {0, 0, 0}, V1[3] = {1, 0, 0}, V2[3] = {0, 1, 0};
  const double O[3] = {hit ? 0.25 : 0.75, 0.25, 1}, D[3] = {0, 0, -1};
  double t, u, v;
  for (auto _ : state) {
    benchmark::DoNotOptimize(O);
    benchmark::DoNotOptimize(collide3d::intersect_ray_triangle2(O, D, V0, V1, V2, &t, &u, &v));
  }
}
BENCHMARK_CAPTURE(ray_triangle, intersect_ray_triangle2/hit, true);
BENCHMARK_CAPTURE(ray_triangle, intersect_ray_triangle2/miss, false);

}  // namespace

BENCHMARK_MAIN();
