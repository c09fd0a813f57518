// Timings of the collision queries as a host sees them: the built library loaded by
// name, every export called through a pointer of its own type and convention, models
// defined through the exports. Meshes are generated here (UV spheres and tori of chosen
// size) or read from bench/data/bunny.tri (the Stanford bunny; format in
// bench/data/convert_bunny.js).
//
// Before timing, each benchmark runs its query once and checks the answer, so a case
// named "worst" really tests every pair and a "hit" really hits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/support/grid_mesh.h"
#include "../tools/library_exports.h"

namespace {

DynamicLibrary library;
Exports lib;

bool load_library() {
  if (!library.open(COLLIDE3D_LIBRARY_NAME)) {
    std::fprintf(stderr, "cannot load %s: %s\n", COLLIDE3D_LIBRARY_NAME, library.error().c_str());
    return false;
  }
  const std::string missing = resolve_exports(library, &lib);
  if (!missing.empty()) std::fprintf(stderr, "%s is not exported\n", missing.c_str());
  return missing.empty();
}

// Nine values per triangle, as the library stores a model.
struct Mesh {
  std::vector<double> values;
  size_t triangles() const { return values.size() / 9; }
  void add(const double* a, const double* b, const double* c) {
    values.insert(values.end(), a, a + 3);
    values.insert(values.end(), b, b + 3);
    values.insert(values.end(), c, c + 3);
  }
};

// A UV sphere about the origin: `rings` bands of latitude, `segments` of longitude,
// one triangle per segment at each pole and two elsewhere: 2 * segments * (rings - 1).
Mesh uv_sphere(double radius, int rings, int segments) {
  const double pi = std::acos(-1.0);
  auto point = [&](int i, int j, double* out) {
    const double theta = pi * i / rings, phi = 2 * pi * j / segments;
    out[0] = radius * std::sin(theta) * std::cos(phi);
    out[1] = radius * std::sin(theta) * std::sin(phi);
    out[2] = radius * std::cos(theta);
  };
  Mesh m;
  collide3d_test::grid_quads(rings, segments, point,
                             [&](int i, int, const double* a, const double* b, const double* c, const double* d) {
                               if (i != rings - 1) m.add(a, b, c);
                               if (i != 0) m.add(a, c, d);
                             });
  return m;
}

// A torus about the z axis: major radius R, tube radius r; 2 * around * tube triangles.
Mesh torus(double R, double r, int around, int tube) {
  const double pi = std::acos(-1.0);
  auto point = [&](int i, int j, double* out) {
    const double u = 2 * pi * i / around, v = 2 * pi * j / tube;
    out[0] = (R + r * std::cos(v)) * std::cos(u);
    out[1] = (R + r * std::cos(v)) * std::sin(u);
    out[2] = r * std::sin(v);
  };
  Mesh m;
  collide3d_test::grid_quads(around, tube, point,
                             [&](int, int, const double* a, const double* b, const double* c, const double* d) {
                               m.add(a, b, c);
                               m.add(a, c, d);
                             });
  return m;
}

// bench/data/bunny.tri: '#' comment lines, "V T", V lines "x y z", T lines "i j k".
bool read_tri_file(const std::string& path, Mesh* out) {
  std::ifstream in(path);
  std::string line;
  std::stringstream body;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') body << line << '\n';
  }
  size_t nv = 0, nt = 0;
  if (!(body >> nv >> nt) || nv == 0 || nt == 0) return false;
  std::vector<double> v(3 * nv);
  for (double& x : v) {
    if (!(body >> x)) return false;
  }
  for (size_t t = 0; t < nt; ++t) {
    size_t i[3];
    if (!(body >> i[0] >> i[1] >> i[2]) || i[0] >= nv || i[1] >= nv || i[2] >= nv) return false;
    out->add(&v[3 * i[0]], &v[3 * i[1]], &v[3 * i[2]]);
  }
  return true;
}

double file_model(const Mesh& m) {
  const double number = lib.begin_define_model();
  for (size_t k = 0; k < m.values.size(); k += 9) {
    const double* v = &m.values[k];
    lib.model_add_triangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  }
  lib.end_define_model();
  return number;
}

struct Vec {
  double x, y, z;
};

// One model query, its expected answer and the work it stands for.
struct CollisionCase {
  double a;
  Vec pa;
  double b;
  Vec pb;
  double expected;
  double pairs;  // triangle pairs per query, for the rate counter (0: none reported)
};

void run_collision(benchmark::State& state, CollisionCase c) {
  const double got = lib.model_check_collision(c.a, c.pa.x, c.pa.y, c.pa.z, c.b, c.pb.x, c.pb.y, c.pb.z);
  if (got != c.expected) {
    state.SkipWithError("the query does not give the answer this case is named for");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lib.model_check_collision(c.a, c.pa.x, c.pa.y, c.pa.z, c.b, c.pb.x, c.pb.y, c.pb.z));
  }
  if (c.pairs > 0) state.counters["pairs"] = benchmark::Counter(c.pairs, benchmark::Counter::kIsIterationInvariantRate);
}

struct RayCase {
  double model;
  Vec o, d;
  bool hit;
  double triangles;
  bool rotated;  // sets rotation set 0 before every query (the query clears it)
};

void run_ray(benchmark::State& state, RayCase c) {
  if (c.rotated) lib.set_rotations(30, 45, 60, 0, 0, 0);
  const double got = lib.model_check_ray_collision(c.model, 0, 0, 0, c.o.x, c.o.y, c.o.z, c.d.x, c.d.y, c.d.z);
  if ((got > 0.0) != c.hit) {
    state.SkipWithError("the ray does not hit or miss as this case is named");
    return;
  }
  for (auto _ : state) {
    if (c.rotated) lib.set_rotations(30, 45, 60, 0, 0, 0);
    benchmark::DoNotOptimize(
        lib.model_check_ray_collision(c.model, 0, 0, 0, c.o.x, c.o.y, c.o.z, c.d.x, c.d.y, c.d.z));
  }
  state.counters["triangles"] = benchmark::Counter(c.triangles, benchmark::Counter::kIsIterationInvariantRate);
}

// Triangle pairs for the single-pair tests: two that cross, two whose planes keep them
// apart (rejected by the first plane test), two that overlap in one plane.
struct Pair {
  const char* name;
  double v[9], u[9];
  int expected;
};
const Pair PAIRS[] = {
    {"crossing", {0, 0, 0, 2, 0, 0, 0, 2, 0}, {0.5, 0.5, -1, 0.6, 0.5, 1, 0.5, 0.6, 1}, 1},
    {"planes_apart", {0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 0, 1, 2, 0, 1.5, 0, 2, 1.2}, 0},
    {"coplanar_overlap", {0, 0, 0, 2, 0, 0, 0, 2, 0}, {0.5, 0.5, 0, 2.5, 0.5, 0, 0.5, 2.5, 0}, 1},
};

void run_isectline(benchmark::State& state, const Pair& p) {
  int32_t coplanar = 0;
  double s1[3], s2[3];
  if (lib.tri_tri_intersect_with_isectline(p.v, p.v + 3, p.v + 6, p.u, p.u + 3, p.u + 6, &coplanar, s1, s2) !=
      p.expected) {
    state.SkipWithError("unexpected answer");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        lib.tri_tri_intersect_with_isectline(p.v, p.v + 3, p.v + 6, p.u, p.u + 3, p.u + 6, &coplanar, s1, s2));
    benchmark::ClobberMemory();
  }
}

void run_gmvarnock(benchmark::State& state, const Pair& p) {
  const double* v = p.v;
  const double* u = p.u;
  lib.SetTriangle1(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  lib.SetTriangle2(u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8]);
  if (lib.GMVarnock() != p.expected) {
    state.SkipWithError("unexpected answer");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(lib.GMVarnock());
}

// Adding a mesh to the model under construction: one call a triangle, one call for the
// whole mesh, and one call with shared vertices and indices. Each iteration starts a new
// definition (which gives back the last one's memory), so the filing, whose trees cost far
// more than the adding, is left out; it is the same for all three.
enum class AddWay { one_by_one, whole, indexed };

struct IndexedMesh {
  std::vector<double> vertices;
  std::vector<int32_t> indices;
};

// The mesh's vertices, each stored once (equal coordinates share one), and its indices.
IndexedMesh shared_vertices(const Mesh& m) {
  IndexedMesh out;
  std::map<std::vector<double>, int32_t> index_of;
  for (size_t k = 0; k < m.values.size(); k += 3) {
    std::vector<double> v(&m.values[k], &m.values[k] + 3);
    auto it = index_of.find(v);
    if (it == index_of.end()) {
      it = index_of.emplace(v, static_cast<int32_t>(out.vertices.size() / 3)).first;
      out.vertices.insert(out.vertices.end(), v.begin(), v.end());
    }
    out.indices.push_back(it->second);
  }
  return out;
}

double add_mesh(const Mesh& m, const IndexedMesh& im, AddWay way) {
  if (way == AddWay::whole) return lib.model_add_triangles(m.values.data(), static_cast<double>(m.triangles()));
  if (way == AddWay::indexed) {
    return lib.model_add_indexed_triangles(im.vertices.data(), static_cast<double>(im.vertices.size() / 3),
                                           im.indices.data(), static_cast<double>(im.indices.size() / 3));
  }
  double ok = 1.0;
  for (size_t k = 0; k < m.values.size(); k += 9) {
    const double* v = &m.values[k];
    if (lib.model_add_triangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]) != 1.0) ok = 0.0;
  }
  return ok;
}

void run_add(benchmark::State& state, const Mesh& m, AddWay way) {
  const IndexedMesh im = shared_vertices(m);
  // Once with a check: every way files the same model.
  const double number = lib.begin_define_model();
  if (add_mesh(m, im, way) != 1.0 || lib.end_define_model() != 1.0 ||
      lib.model_get_triangles(number) != static_cast<double>(m.triangles()) ||
      lib.model_check_ray_collision(number, 0, 0, 0, 0.1, 0.2, 5, 0, 0, -1) <= 0.0) {
    state.SkipWithError("the mesh was not added as it should be");
    return;
  }
  for (auto _ : state) {
    lib.begin_define_model();
    benchmark::DoNotOptimize(add_mesh(m, im, way));
  }
  lib.begin_define_model();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.triangles()));
}

void register_all() {
  {
    static const Mesh sphere = uv_sphere(1.0, 51, 100);  // 10k triangles
    benchmark::RegisterBenchmark("model_add/one_by_one/10k", run_add, std::cref(sphere), AddWay::one_by_one)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("model_add/triangles/10k", run_add, std::cref(sphere), AddWay::whole)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("model_add/indexed/10k", run_add, std::cref(sphere), AddWay::indexed)
        ->Unit(benchmark::kMicrosecond);
  }
  for (const Pair& p : PAIRS) {
    benchmark::RegisterBenchmark((std::string("pair/isectline/") + p.name).c_str(), run_isectline, std::cref(p));
    benchmark::RegisterBenchmark((std::string("pair/GMVarnock/") + p.name).c_str(), run_gmvarnock, std::cref(p));
  }

  // Spheres of radius 1 and 0.5 (concentric: the inner never touches the outer), and a
  // torus whose hole (inner radius 1.5) holds the unit sphere without touching it.
  struct Size {
    const char* label;
    int rings, segments, around, tube;
  };
  const Size sizes[] = {{"1k", 21, 25, 50, 10}, {"10k", 51, 100, 200, 25}};
  for (const Size& s : sizes) {
    const Mesh sphere = uv_sphere(1.0, s.rings, s.segments);
    const Mesh inner = uv_sphere(0.5, s.rings, s.segments);
    const Mesh ring = torus(2.0, 0.5, s.around, s.tube);
    const double n = static_cast<double>(sphere.triangles());
    const double sphere_id = file_model(sphere), inner_id = file_model(inner), ring_id = file_model(ring);
    const std::string tag = std::string(s.label) + "x" + s.label;
    const Vec o = {0, 0, 0};

    benchmark::RegisterBenchmark(("model_check_collision/far/" + tag).c_str(), run_collision,
                                 CollisionCase{sphere_id, o, sphere_id, {10, 0, 0}, 0.0, 0});
    auto* worst = benchmark::RegisterBenchmark(("model_check_collision/worst_concentric/" + tag).c_str(),
                                               run_collision, CollisionCase{inner_id, o, sphere_id, o, 0.0, n * n});
    auto* hole = benchmark::RegisterBenchmark(
        ("model_check_collision/worst_torus_hole/" + tag).c_str(), run_collision,
        CollisionCase{sphere_id, o, ring_id, o, 0.0, n * static_cast<double>(ring.triangles())});
    auto* hit = benchmark::RegisterBenchmark(("model_check_collision/hit/" + tag).c_str(), run_collision,
                                             CollisionCase{sphere_id, o, sphere_id, {1, 0, 0}, 1.0, 0});
    // With the plain all-pairs loops, 1e8 pair tests take seconds: the benchmark then
    // stops after the first iteration that passes the minimum time.
    for (auto* b : {worst, hole}) b->Unit(benchmark::kMillisecond);
    hit->Unit(benchmark::kMicrosecond);

    benchmark::RegisterBenchmark(("model_check_ray_collision/hit/" + std::string(s.label)).c_str(), run_ray,
                                 RayCase{sphere_id, {0.1, 0.2, 5}, {0, 0, -1}, true, n, false})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("model_check_ray_collision/miss/" + std::string(s.label)).c_str(), run_ray,
                                 RayCase{sphere_id, {2, 0, 5}, {0, 0, -1}, false, n, false})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("model_check_ray_collision/hit_rotated/" + std::string(s.label)).c_str(),
                                 run_ray, RayCase{sphere_id, {0.1, 0.2, 5}, {0, 0, -1}, true, n, true})
        ->Unit(benchmark::kMicrosecond);
  }

  Mesh bunny;
  const std::string path = COLLIDE3D_BENCH_DATA_DIR "/bunny.tri";
  if (!read_tri_file(path, &bunny)) {
    std::fprintf(stderr, "cannot read %s: the bunny benchmarks are left out\n", path.c_str());
    return;
  }
  const double bunny_id = file_model(bunny);
  const double n = static_cast<double>(bunny.triangles());
  // A small sphere inside the bunny's body, clear of its surface.
  const Mesh pebble = uv_sphere(0.5, 21, 25);
  const double pebble_id = file_model(pebble);
  const Vec o = {0, 0, 0}, body = {-0.5, 3.5, 0.5};
  benchmark::RegisterBenchmark("model_check_collision/bunny/far", run_collision,
                               CollisionCase{bunny_id, o, bunny_id, {40, 0, 0}, 0.0, 0});
  benchmark::RegisterBenchmark("model_check_collision/bunny/hit_shifted_copy", run_collision,
                               CollisionCase{bunny_id, o, bunny_id, {1, 0, 0}, 1.0, 0})
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("model_check_collision/bunny/worst_pebble_inside", run_collision,
                               CollisionCase{bunny_id, o, pebble_id, body, 0.0,
                                             n * static_cast<double>(pebble.triangles())})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("model_check_ray_collision/bunny/hit", run_ray,
                               RayCase{bunny_id, {-0.5, 3.5, 20}, {0, 0, -1}, true, n, false})
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("model_check_ray_collision/bunny/miss", run_ray,
                               RayCase{bunny_id, {-0.5, 30, 20}, {0, 0, -1}, false, n, false})
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!load_library()) return 1;
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
