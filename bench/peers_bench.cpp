// The library's queries side by side with the libraries a user would pick instead, in one
// run, on the same meshes and the same poses:
//   model against model  the plain all-pairs loop, the accelerated query, and FCL
//                        (BVHModel<OBBRSS>, one contact, double)
//   ray against model    the plain loop, the accelerated query (with the model turned, and
//                        unturned with the rays taken into its frame), Embree
//                        (rtcIntersect1, single precision) and Bullet
//                        (btBvhTriangleMeshShape, double)
//   filing a model       defining a model (hierarchy included) against building each peer's
//                        hierarchy
//   spheres, capsules    touch, nearest point, push, cast and slide against FCL and Bullet
//                        (bench/peers_shapes.cpp)
//   contacts             at the graze and deep poses: every touching triangle pair with its
//                        crossing segment (the accelerated report) against FCL's collide with
//                        contacts enabled and no limit (OBBRSS); and the report kept to its
//                        first pair against the yes/no query on the same pose
// Meshes: the four in bench/data/*.mesh (format in bench/data/convert_meshes.js) and tori
// generated here from 100 to 100,000 triangles.
//
// Each model is placed against a copy of itself: model a turned by rotation set 0 and moved
// to PA, model b turned by set 1 and moved along DIR. The offsets of the scenarios are found
// per mesh from the first contact coming in from far away (see find_poses), then
//   far    bounding spheres apart
//   near   GAP short of the first contact: spheres overlap, no triangle touches
//   graze  GAP past the first contact: a sliver of overlap
//   deep   half the first-contact offset
// (the tori run all but far). For far, "sphere" times the test a host can make inline on
// the same radii before calling anything, and "export" the exported model_check_collision
// of the built library loaded by name (dlopen, the pointer dlsym gives), as a host calls
// it; "export_turned" sets the rotation sets through their export first, as "accel" does
// inline.
// where GAP is 1e-3 of the model's bounding radius. The peers get the same rotations as
// matrices built by the library's own rotation of the unit vectors, so the scenes agree to
// rounding. Before timing, every pose and every ray is checked across engines and the
// disagreements are printed (stderr); each model benchmark also reports whether its
// answers matched the scenario ("agrees" counter).
#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <btBulletCollisionCommon.h>

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/collision.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tools/library_exports.h"
#include "peers_common.h"
#include "queries/accel.h"
#include "queries/contacts.h"
#include "host/host_numbers.h"
#include "store/model_store.h"
#include "queries/queries.h"
#include "queries/ray_query.h"
#include "geometry/rotation.h"
#include "geometry/tri_distance.h"
#include "geometry/tri_tri.h"

namespace {

using namespace peers;

using collide3d::AccelScratch;
using collide3d::ModelRegistry;
using collide3d::QueryScratch;
using collide3d::RotationState;

// ---------------------------------------------------------------------------------------
// The engines, each holding every mesh

ModelRegistry registry;
RotationState rotation;
AccelScratch accel_scratch;
collide3d::RayScratch ray_scratch;
QueryScratch plain_scratch;
RTCDevice embree_device = nullptr;

// The built library, loaded by name as a host loads it (found beside this program), for
// the far case through the exported query: it holds its own copy of every model.
DynamicLibrary host_library;
Exports host;

struct Ray {
  double o[3], d[3];
};

struct Subject {
  std::string name;
  Mesh mesh;
  double id = 0;      // our model number
  double radius = 0;  // our bounding radius
  double export_id = 0;  // the model's number in the loaded library
  std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> fcl_model;
  RTCScene embree_scene = nullptr;
  BulletMesh bt;
  std::vector<Ray> hit_rays, miss_rays;
  std::vector<Ray> hit_rays_unturned, miss_rays_unturned;  // the same rays in the unturned model's frame
  double hit_agree[2] = {1, 1}, miss_agree[2] = {1, 1};  // Embree, Bullet: share of rays agreeing
};

double file_ours(ModelRegistry& reg, const std::vector<double>& values) {
  reg.begin_define();
  const double id = static_cast<double>(reg.count());
  for (size_t k = 0; k < values.size(); k += 9) reg.add_values(&values[k], 9);
  reg.end_define();
  return id;
}

// Files the mesh through the loaded library's exports, as a host defines a model.
double file_export(const std::vector<double>& values) {
  const double id = host.begin_define_model();
  for (size_t k = 0; k < values.size(); k += 9) {
    const double* v = &values[k];
    host.model_add_triangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  }
  host.end_define_model();
  return id;
}

// The model a host's number names, read as the exported queries read it, so that the
// timed queries include that step.
inline bool our_model(double id, size_t* k) {
  if (collide3d::model_index(id, registry.count(), k)) return true;
  rotation.clear_rotations();
  return false;
}

RTCScene file_embree(const Mesh& m) {
  RTCScene scene = rtcNewScene(embree_device);
  rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
  RTCGeometry g = rtcNewGeometry(embree_device, RTC_GEOMETRY_TYPE_TRIANGLE);
  rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_HIGH);
  const size_t nv = m.vertices.size() / 3;
  float* v = static_cast<float*>(
      rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), nv));
  for (size_t i = 0; i < 3 * nv; ++i) v[i] = float(m.vertices[i]);
  unsigned* t = static_cast<unsigned*>(
      rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), m.triangles()));
  for (size_t i = 0; i < m.indices.size(); ++i) t[i] = m.indices[i];
  rtcCommitGeometry(g);
  rtcAttachGeometry(scene, g);
  rtcReleaseGeometry(g);
  rtcCommitScene(scene);
  return scene;
}

// ---------------------------------------------------------------------------------------
// One query in each engine

struct ModelPose {
  double pb[3];
  Frame fa, fb;
  fcl::Transform3d ta, tb;
};

ModelPose model_pose(double offset) {
  double dir[3], len = std::sqrt(DIR_RAW[0] * DIR_RAW[0] + DIR_RAW[1] * DIR_RAW[1] + DIR_RAW[2] * DIR_RAW[2]);
  for (int k = 0; k < 3; ++k) dir[k] = DIR_RAW[k] / len;
  ModelPose p;
  for (int k = 0; k < 3; ++k) p.pb[k] = PA[k] + offset * dir[k];
  p.fa = frame_of(ANGLES_A, PA);
  p.fb = frame_of(ANGLES_B, p.pb);
  p.ta = fcl_transform(p.fa);
  p.tb = fcl_transform(p.fb);
  return p;
}

enum Engine {
  PLAIN, ACCEL, FCL, EMBREE, BULLET, SPHERE, ACCEL_UNTURNED, EXPORT, EXPORT_TURNED, CONTACTS, FCL_CONTACTS, FIRST_CONTACT
};

// Our queries take the rotation sets afresh each time (they clear them), as a host calls them.
double ours_model(bool accel, const Subject& s, const ModelPose& p) {
  // The number is read before the sets are stored: read after the six stores, its load
  // can wait behind them when its address matches theirs modulo 4 KiB, which made the far
  // case 4.4 or 7.7 ns by where the harness's heap happened to put each subject.
  const double id = s.id;
  rotation.set_rotations(ANGLES_A[0], ANGLES_A[1], ANGLES_A[2], ANGLES_B[0], ANGLES_B[1], ANGLES_B[2]);
  size_t a, b;
  if (!our_model(id, &a) || !our_model(id, &b)) return 0.0;
  const bool hit = accel ? collide3d::accel_model_check_collision(registry, rotation, accel_scratch, a, PA, b, p.pb)
                         : collide3d::model_check_collision(registry, rotation, plain_scratch, a, PA, b, p.pb);
  return hit ? 1.0 : 0.0;
}

// The same query through the loaded library, called through the pointer the loader gave
// for its name, as a host calls it. The query clears the rotation sets, so after the
// first one it runs unturned; far apart, nothing reads them.
double export_model(const Subject& s, const ModelPose& p) {
  const double id = s.export_id;  // read first, as in ours_model
  return host.model_check_collision(id, PA[0], PA[1], PA[2], id, p.pb[0], p.pb[1], p.pb[2]);
}

// Both rotation sets through their export, then the query: what a host pays for each query
// on turned models, the work ours_model does inline.
double export_model_turned(const Subject& s, const ModelPose& p) {
  const double id = s.export_id;
  host.set_rotations(ANGLES_A[0], ANGLES_A[1], ANGLES_A[2], ANGLES_B[0], ANGLES_B[1], ANGLES_B[2]);
  return host.model_check_collision(id, PA[0], PA[1], PA[2], id, p.pb[0], p.pb[1], p.pb[2]);
}

// What a host can do inline before calling anything: compare the squared distance of the
// positions with the squared sum of the bounding radii. 1.0 when the spheres overlap.
double sphere_model(const Subject& s, const ModelPose& p) {
  double d2 = 0.0;
  for (int k = 0; k < 3; ++k) d2 += (p.pb[k] - PA[k]) * (p.pb[k] - PA[k]);
  const double r = s.radius + s.radius;
  return d2 < r * r ? 1.0 : 0.0;
}

double fcl_model(const Subject& s, const ModelPose& p) {
  const fcl::CollisionRequestd request(1, false);
  fcl::CollisionResultd result;
  fcl::collide(s.fcl_model.get(), p.ta, s.fcl_model.get(), p.tb, request, result);
  return result.isCollision() ? 1.0 : 0.0;
}

// The contact report on the pose: every touching pair (max 0) or the first (max 1); the
// number of contacts listed. The list is kept between queries, as the library keeps it.
collide3d::ContactList contact_list;
double ours_contacts(const Subject& s, const ModelPose& p, size_t max) {
  const double id = s.id;
  rotation.set_rotations(ANGLES_A[0], ANGLES_A[1], ANGLES_A[2], ANGLES_B[0], ANGLES_B[1], ANGLES_B[2]);
  size_t a, b;
  if (!our_model(id, &a) || !our_model(id, &b)) return 0.0;
  collide3d::ContactCollector report(contact_list, max);
  collide3d::accel_collision_contacts(registry, rotation, accel_scratch, a, PA, b, p.pb, report);
  return static_cast<double>(contact_list.size());
}

// FCL's contacts with no limit: each intersecting triangle pair adds one or two contact
// points. Returns the number of contacts; `pairs` receives the distinct triangle pairs.
double fcl_contacts(const Subject& s, const ModelPose& p, std::vector<std::pair<int, int>>* pairs = nullptr) {
  const fcl::CollisionRequestd request(std::numeric_limits<size_t>::max(), true);
  fcl::CollisionResultd result;
  fcl::collide(s.fcl_model.get(), p.ta, s.fcl_model.get(), p.tb, request, result);
  if (pairs) {
    pairs->clear();
    for (size_t k = 0; k < result.numContacts(); ++k) {
      const fcl::Contactd& c = result.getContact(k);
      pairs->emplace_back(c.b1, c.b2);
    }
    std::sort(pairs->begin(), pairs->end());
    pairs->erase(std::unique(pairs->begin(), pairs->end()), pairs->end());
  }
  return static_cast<double>(result.numContacts());
}

// t of the nearest hit, 0.0 on a miss.
double ours_ray(bool accel, const Subject& s, const Ray& r, double* normal) {
  rotation.set_rotations(ANGLES_A[0], ANGLES_A[1], ANGLES_A[2], 0, 0, 0);
  size_t k;
  if (!our_model(s.id, &k)) return 0.0;
  return accel ? collide3d::tree_model_check_ray_collision(registry, rotation, ray_scratch, k, PA, r.o, r.d, normal)
               : collide3d::model_check_ray_collision(registry, rotation, k, PA, r.o, r.d, normal);
}

// The accelerated query with rotation set 0 at zero, the ray already in the unturned
// model's frame: what the rotation costs is the difference to ours_ray.
double ours_ray_unturned(const Subject& s, const Ray& r, double* normal) {
  rotation.set_rotations(0, 0, 0, 0, 0, 0);
  size_t k;
  if (!our_model(s.id, &k)) return 0.0;
  return collide3d::tree_model_check_ray_collision(registry, rotation, ray_scratch, k, PA, r.o, r.d, normal);
}

// Embree holds the mesh in its own coordinates: the ray is taken there, as an instance
// transform would take it (t does not change under a rigid motion).
const Frame& frame_a() {
  static const Frame f = frame_of(ANGLES_A, PA);
  return f;
}

double embree_ray(const Subject& s, const Ray& r) {
  const Frame& f = frame_a();
  double t0[3];
  for (int k = 0; k < 3; ++k) t0[k] = r.o[k] - f.p[k];
  RTCRayHit rh;
  rh.ray.org_x = float(f.R[0][0] * t0[0] + f.R[1][0] * t0[1] + f.R[2][0] * t0[2]);
  rh.ray.org_y = float(f.R[0][1] * t0[0] + f.R[1][1] * t0[1] + f.R[2][1] * t0[2]);
  rh.ray.org_z = float(f.R[0][2] * t0[0] + f.R[1][2] * t0[1] + f.R[2][2] * t0[2]);
  rh.ray.dir_x = float(f.R[0][0] * r.d[0] + f.R[1][0] * r.d[1] + f.R[2][0] * r.d[2]);
  rh.ray.dir_y = float(f.R[0][1] * r.d[0] + f.R[1][1] * r.d[1] + f.R[2][1] * r.d[2]);
  rh.ray.dir_z = float(f.R[0][2] * r.d[0] + f.R[1][2] * r.d[1] + f.R[2][2] * r.d[2]);
  rh.ray.tnear = 0.0f;
  rh.ray.tfar = INFINITY;
  rh.ray.mask = 0xFFFFFFFFu;
  rh.ray.flags = 0;
  rh.ray.time = 0.0f;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  rtcIntersect1(s.embree_scene, &context, &rh);
  return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? double(rh.ray.tfar) : 0.0;
}

// Bullet casts segments: from o to o + L d with L past the far side of the placed model.
double bullet_ray(const Subject& s, const Ray& r) {
  static const btTransform placed = bullet_transform(frame_a());
  double far2 = 0.0;
  for (int k = 0; k < 3; ++k) far2 += (r.o[k] - PA[k]) * (r.o[k] - PA[k]);
  const double dlen = std::sqrt(r.d[0] * r.d[0] + r.d[1] * r.d[1] + r.d[2] * r.d[2]);
  const double L = (std::sqrt(far2) + 2 * s.radius) / dlen;
  const btVector3 from(r.o[0], r.o[1], r.o[2]);
  const btVector3 to(r.o[0] + L * r.d[0], r.o[1] + L * r.d[1], r.o[2] + L * r.d[2]);
  btTransform tf, tt;
  tf.setIdentity();
  tt.setIdentity();
  tf.setOrigin(from);
  tt.setOrigin(to);
  btCollisionWorld::ClosestRayResultCallback cb(from, to);
  btCollisionWorld::rayTestSingle(tf, tt, s.bt.object.get(), s.bt.shape.get(), placed, cb);
  return cb.hasHit() ? double(cb.m_closestHitFraction) * L : 0.0;
}

// ---------------------------------------------------------------------------------------
// Scenarios

enum Scenario { FAR, NEAR, GRAZE, DEEP };
const char* const SCENARIO_NAMES[] = {"far", "near_miss", "graze", "deep"};
const double SCENARIO_ANSWER[] = {0.0, 0.0, 1.0, 1.0};

struct Poses {
  bool ok = false;
  double offset[4] = {0, 0, 0, 0};
};

// Offsets along DIR: a coarse walk in from touching bounding spheres to the first contact,
// then bisection down to adjacent doubles. The walk and the bisection ask FCL, since an
// accelerated query close to contact can take a second on the larger meshes and the
// search makes a few hundred queries; the offsets stay GAP clear of the contact, far
// beyond where the engines' tolerances differ, and our answer at each chosen pose is
// checked before anything is timed (check lines, and the "agrees" counter).
Poses find_poses(const Subject& s) {
  Poses p;
  auto hits = [&](double off) { return fcl_model(s, model_pose(off)) != 0.0; };
  const double reach = 2 * s.radius;
  double no = reach, yes = -1;
  if (hits(no)) {
    std::fprintf(stderr, "%s: touching bounding spheres already collide\n", s.name.c_str());
    return p;
  }
  for (int k = 1; k <= 256; ++k) {
    const double off = reach * (1.0 - k / 256.0);
    if (hits(off)) {
      yes = off;
      break;
    }
    no = off;
  }
  if (yes < 0) {
    std::fprintf(stderr, "%s: no contact found along the approach\n", s.name.c_str());
    return p;
  }
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (no + yes);
    if (mid <= yes || mid >= no) break;
    (hits(mid) ? yes : no) = mid;
  }
  const double gap = GAP * s.radius;
  p.offset[FAR] = 1.25 * reach + 1.0;
  p.offset[NEAR] = no + gap;
  p.offset[GRAZE] = yes - gap;
  p.offset[DEEP] = 0.5 * yes;
  p.ok = true;
  return p;
}

// Rays from a sphere of twice the bounding radius about the placed model: aimed at the
// centroid of a random triangle (kept if it hits) or at a random point within 0.8 of the
// bounding radius (kept if it misses). Fixed seed, so every run casts the same rays.
constexpr size_t RAYS = 64;

void make_rays(Subject& s) {
  std::mt19937_64 rng(12345);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  auto unit = [&](double* u) {
    double len;
    do {
      for (int k = 0; k < 3; ++k) u[k] = gauss(rng);
      len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    } while (len < 1e-3);
    for (int k = 0; k < 3; ++k) u[k] /= len;
  };
  const collide3d::RotationPlan plan = collide3d::plan_rotation(ANGLES_A);
  double normal[3];
  for (int attempt = 0; attempt < 200000 && (s.hit_rays.size() < RAYS || s.miss_rays.size() < RAYS); ++attempt) {
    const bool want_hit = s.hit_rays.size() < RAYS && (attempt % 2 == 0 || s.miss_rays.size() >= RAYS);
    Ray r;
    double u[3], target[3];
    unit(u);
    for (int k = 0; k < 3; ++k) r.o[k] = PA[k] + 2 * s.radius * u[k];
    if (want_hit) {
      const size_t t = size_t(uniform(rng) * double(s.mesh.triangles())) % s.mesh.triangles();
      for (int k = 0; k < 3; ++k) {
        target[k] = (s.mesh.vertex(s.mesh.indices[3 * t])[k] + s.mesh.vertex(s.mesh.indices[3 * t + 1])[k] +
                     s.mesh.vertex(s.mesh.indices[3 * t + 2])[k]) / 3.0;
      }
      collide3d::rotate_point(plan, target);
      for (int k = 0; k < 3; ++k) target[k] += PA[k];
    } else {
      double w[3];
      unit(w);
      const double rr = 0.8 * s.radius * std::cbrt(uniform(rng));
      for (int k = 0; k < 3; ++k) target[k] = PA[k] + rr * w[k];
    }
    double len = 0;
    for (int k = 0; k < 3; ++k) {
      r.d[k] = target[k] - r.o[k];
      len += r.d[k] * r.d[k];
    }
    len = std::sqrt(len);
    for (int k = 0; k < 3; ++k) r.d[k] /= len;
    const bool hit = ours_ray(true, s, r, normal) > 0.0;
    if (hit && want_hit) s.hit_rays.push_back(r);
    if (!hit && !want_hit) s.miss_rays.push_back(r);
  }
  // o' = R^T (o - PA) + PA and d' = R^T d meet the unturned model at PA where o and d meet
  // the turned one.
  const Frame& f = frame_a();
  for (int set = 0; set < 2; ++set) {
    for (const Ray& r : set == 0 ? s.hit_rays : s.miss_rays) {
      Ray u;
      for (int j = 0; j < 3; ++j) {
        u.o[j] = PA[j];
        u.d[j] = 0;
        for (int i = 0; i < 3; ++i) {
          u.o[j] += f.R[i][j] * (r.o[i] - PA[i]);
          u.d[j] += f.R[i][j] * r.d[i];
        }
      }
      (set == 0 ? s.hit_rays_unturned : s.miss_rays_unturned).push_back(u);
    }
  }
}

// Cross-checks of the rays: plain against accelerated bit for bit (t and normal), the
// peers on hit or miss and on t.
void check_rays(Subject& s) {
  for (int set = 0; set < 2; ++set) {
    const std::vector<Ray>& rays = set == 0 ? s.hit_rays : s.miss_rays;
    const std::vector<Ray>& unturned = set == 0 ? s.hit_rays_unturned : s.miss_rays_unturned;
    int plain_diff = 0, embree_diff = 0, bullet_diff = 0, unturned_diff = 0;
    double embree_dt = 0, bullet_dt = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
      const Ray& r = rays[i];
      double n1[3] = {0, 0, 0}, n2[3] = {0, 0, 0}, n3[3];
      const double tp = ours_ray(false, s, r, n1);
      const double ta = ours_ray(true, s, r, n2);
      if ((ours_ray_unturned(s, unturned[i], n3) > 0) != (ta > 0)) ++unturned_diff;
      if (std::memcmp(&tp, &ta, sizeof tp) != 0 || std::memcmp(n1, n2, sizeof n1) != 0) ++plain_diff;
      const double te = embree_ray(s, r), tb = bullet_ray(s, r);
      if ((te > 0) != (ta > 0)) ++embree_diff;
      if ((tb > 0) != (ta > 0)) ++bullet_diff;
      if (te > 0 && ta > 0) embree_dt = std::max(embree_dt, std::fabs(te - ta) / ta);
      if (tb > 0 && ta > 0) bullet_dt = std::max(bullet_dt, std::fabs(tb - ta) / ta);
    }
    const double n = double(rays.size());
    (set == 0 ? s.hit_agree : s.miss_agree)[0] = n > 0 ? 1.0 - embree_diff / n : 0.0;
    (set == 0 ? s.hit_agree : s.miss_agree)[1] = n > 0 ? 1.0 - bullet_diff / n : 0.0;
    std::fprintf(stderr,
                 "check %s rays %-4s %2zu rays: plain != accelerated %d; hit/miss differs: unturned %d, Embree %d, "
                 "Bullet %d; largest relative t difference: Embree %.1e, Bullet %.1e\n",
                 s.name.c_str(), set == 0 ? "hit" : "miss", rays.size(), plain_diff, unturned_diff, embree_diff,
                 bullet_diff, embree_dt, bullet_dt);
  }
}

// ---------------------------------------------------------------------------------------
// Benchmarks

std::vector<std::unique_ptr<Subject>> subjects;

// Above this many pair tests a plain model query (about 8 ns a pair) runs once per case;
// above PLAIN_SKIP it is left out.
constexpr double PLAIN_ONCE = 2e7;
constexpr double PLAIN_SKIP = 4e9;
// Repetitions of each far case (the others take the command line's, five in scripts/bench).
constexpr int FAR_REPETITIONS = 15;

void bench_model(benchmark::State& state, const Subject* s, Scenario sc, double offset, Engine e) {
  const ModelPose pose = model_pose(offset);
  double answer = 0;
  for (auto _ : state) {
    // A compiler barrier: the pose counts as changed, so no engine's work (the inline
    // sphere test least of all) is hoisted out of the loop.
    benchmark::ClobberMemory();
    switch (e) {
      case FCL: answer = fcl_model(*s, pose); break;
      case SPHERE: answer = sphere_model(*s, pose); break;
      case EXPORT: answer = export_model(*s, pose); break;
      case EXPORT_TURNED: answer = export_model_turned(*s, pose); break;
      case CONTACTS: answer = ours_contacts(*s, pose, 0); break;
      case FIRST_CONTACT: answer = ours_contacts(*s, pose, 1); break;
      case FCL_CONTACTS: answer = fcl_contacts(*s, pose); break;
      default: answer = ours_model(e == ACCEL, *s, pose); break;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.counters["triangles"] = double(s->mesh.triangles());
  if (e == CONTACTS || e == FIRST_CONTACT || e == FCL_CONTACTS) {
    state.counters["contacts"] = answer;
    state.counters["agrees"] = (answer > 0.0) == (SCENARIO_ANSWER[sc] == 1.0) ? 1.0 : 0.0;
  } else {
    state.counters["agrees"] = answer == SCENARIO_ANSWER[sc] ? 1.0 : 0.0;
  }
}

void bench_ray(benchmark::State& state, const Subject* s, bool hit, Engine e) {
  const std::vector<Ray>& rays = e == ACCEL_UNTURNED ? (hit ? s->hit_rays_unturned : s->miss_rays_unturned)
                                                    : (hit ? s->hit_rays : s->miss_rays);
  size_t i = 0;
  double normal[3];
  for (auto _ : state) {
    const Ray& r = rays[i];
    i = i + 1 == rays.size() ? 0 : i + 1;
    double t;
    switch (e) {
      case EMBREE: t = embree_ray(*s, r); break;
      case BULLET: t = bullet_ray(*s, r); break;
      case ACCEL_UNTURNED: t = ours_ray_unturned(*s, r, normal); break;
      default: t = ours_ray(e == ACCEL, *s, r, normal); break;
    }
    benchmark::DoNotOptimize(t);
  }
  state.counters["triangles"] = double(s->mesh.triangles());
  if (e == EMBREE || e == BULLET) state.counters["agrees"] = (hit ? s->hit_agree : s->miss_agree)[e == BULLET];
}

// Building each engine's structure from the mesh; the teardown is not timed.
void bench_file(benchmark::State& state, const Subject* s, Engine e) {
  const std::vector<double> values = triangle_values(s->mesh);
  for (auto _ : state) {
    // Each structure is torn down at the end of its block, with the clock stopped.
    if (e == ACCEL) {
      ModelRegistry reg;
      benchmark::DoNotOptimize(file_ours(reg, values));
      state.PauseTiming();
    } else if (e == FCL) {
      auto model = file_fcl(s->mesh);
      benchmark::DoNotOptimize(model.get());
      state.PauseTiming();
    } else if (e == EMBREE) {
      RTCScene scene = file_embree(s->mesh);
      state.PauseTiming();
      rtcReleaseScene(scene);
    } else {
      BulletMesh b = file_bullet(s->mesh);
      benchmark::DoNotOptimize(b.shape.get());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  const double n = double(s->mesh.triangles());
  state.counters["triangles"] = n;
  state.counters["per_triangle"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What each of our queries pays that the peers, holding ready matrices, do not: storing the
// angles and taking the sines and cosines of one rotation set.
void bench_rotation_setup(benchmark::State& state) {
  for (auto _ : state) {
    rotation.set_rotations(ANGLES_A[0], ANGLES_A[1], ANGLES_A[2], 0, 0, 0);
    benchmark::DoNotOptimize(collide3d::plan_rotation(rotation.G_modelrot));
  }
  rotation.clear_rotations();
}

const char* engine_name(Engine e) {
  static const char* const names[] = {"plain",  "accel",          "fcl",    "embree",        "bullet",
                                      "sphere", "accel_unturned", "export", "export_turned", "contacts",
                                      "fcl_contacts", "first_contact"};
  return names[e];
}

// The pairs each engine reports on a pose, side by side (stderr): our touching pairs, FCL's
// contacts and the distinct triangle pairs they come from, and the pairs only one of them
// lists, with the nearest approach of the first few such pairs in our pair test's terms.
void compare_contacts(const Subject& s, const char* scenario, const ModelPose& pose) {
  std::vector<std::pair<int, int>> theirs;
  const double fcl_n = fcl_contacts(s, pose, &theirs);
  const auto q0 = std::chrono::steady_clock::now();
  ours_contacts(s, pose, 0);
  const auto q1 = std::chrono::steady_clock::now();
  std::vector<std::pair<int, int>> ours;
  for (const collide3d::Contact& c : contact_list) ours.emplace_back(int(c.f[7]), int(c.f[8]));
  std::vector<std::pair<int, int>> only_ours, only_fcl;
  std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(only_ours));
  std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(only_fcl));
  size_t zero_length = 0;
  for (const collide3d::Contact& c : contact_list) zero_length += c.f[6] == 0.0;
  std::fprintf(stderr,
               "contacts %s %-6s: ours %zu pairs (%zu of length 0; %.3g s), FCL %g contacts from %zu pairs; "
               "only ours %zu, only FCL %zu; list %zu bytes\n",
               s.name.c_str(), scenario, ours.size(), zero_length, std::chrono::duration<double>(q1 - q0).count(),
               fcl_n, theirs.size(), only_ours.size(), only_fcl.size(),
               contact_list.capacity() * sizeof(collide3d::Contact));
  // The placed triangles of a pair, as the query places them, and how far apart they are.
  auto describe = [&](const char* who, const std::pair<int, int>& pr) {
    const collide3d::Model& m = registry.model(size_t(s.id));
    double P[9], Q[9];
    collide3d::place_triangle(&m.values[size_t(pr.first) * 9], true, collide3d::plan_rotation(ANGLES_A), PA, P);
    collide3d::place_triangle(&m.values[size_t(pr.second) * 9], true, collide3d::plan_rotation(ANGLES_B), pose.pb, Q);
    std::fprintf(stderr, "  only %s (%d, %d): distance %.3g, reach %.3g, pair test %d\n", who, pr.first, pr.second,
                 collide3d::triangle_distance(P, Q), collide3d::pair_reach(P, Q),
                 int(collide3d::NoDivTriTriIsect(P, P + 3, P + 6, Q, Q + 3, Q + 6)));
  };
  for (size_t k = 0; k < only_ours.size() && k < 3; ++k) describe("ours", only_ours[k]);
  for (size_t k = 0; k < only_fcl.size() && k < 3; ++k) describe("FCL", only_fcl[k]);
}

void add_subject(const std::string& name, Mesh mesh, bool all_scenarios) {
  auto s = std::make_unique<Subject>();
  s->name = name;
  s->mesh = std::move(mesh);
  s->id = file_ours(registry, triangle_values(s->mesh));
  s->radius = registry.model(registry.count() - 1).radius;
  s->export_id = file_export(triangle_values(s->mesh));
  s->fcl_model = file_fcl(s->mesh);
  s->embree_scene = file_embree(s->mesh);
  s->bt = file_bullet(s->mesh);
  const double n = double(s->mesh.triangles());

  const auto t0 = std::chrono::steady_clock::now();
  const Poses poses = find_poses(*s);
  const auto t1 = std::chrono::steady_clock::now();
  if (poses.ok) {
    for (int sc = FAR; sc <= DEEP; ++sc) {
      if (!all_scenarios && sc == FAR) continue;
      const ModelPose pose = model_pose(poses.offset[sc]);
      const auto q0 = std::chrono::steady_clock::now();
      const double accel = ours_model(true, *s, pose);
      const auto q1 = std::chrono::steady_clock::now();
      const double fcl = fcl_model(*s, pose);
      const double exported = export_model_turned(*s, pose);
      std::fprintf(stderr, "check %s %-9s offset %.9g: accelerated %g (%.3g s), FCL %g, exported %g%s\n",
                   name.c_str(), SCENARIO_NAMES[sc], poses.offset[sc], accel,
                   std::chrono::duration<double>(q1 - q0).count(), fcl, exported,
                   accel == SCENARIO_ANSWER[sc] && fcl == SCENARIO_ANSWER[sc] && exported == SCENARIO_ANSWER[sc]
                       ? ""
                       : "  DISAGREE");
      if (sc == GRAZE || sc == DEEP) compare_contacts(*s, SCENARIO_NAMES[sc], pose);
      for (Engine e : {PLAIN, ACCEL, FCL, SPHERE, EXPORT, EXPORT_TURNED, CONTACTS, FCL_CONTACTS, FIRST_CONTACT}) {
        const bool contacts = e == CONTACTS || e == FCL_CONTACTS || e == FIRST_CONTACT;
        if (contacts && sc != GRAZE && sc != DEEP) continue;
        // The inline test and the exported query are timed far apart only: elsewhere the
        // export adds the same few nanoseconds to microseconds of work.
        if ((e == SPHERE || e == EXPORT || e == EXPORT_TURNED) && sc != FAR) continue;
        const std::string bname = "model/" + name + "/" + SCENARIO_NAMES[sc] + "/" + engine_name(e);
        // The plain loop answers "far" at once; otherwise it may test every pair.
        const bool costly = e == PLAIN && sc != FAR && n * n > PLAIN_ONCE;
        if (costly && n * n > PLAIN_SKIP) {
          std::fprintf(stderr, "%s: left out (%.2g pair tests, about %.0f s a query)\n", bname.c_str(), n * n,
                       n * n * 8e-9);
          continue;
        }
        auto* b = benchmark::RegisterBenchmark(bname.c_str(), bench_model, s.get(), Scenario(sc),
                                               poses.offset[sc], e);
        b->Unit(benchmark::kMicrosecond);
        if (costly) b->Iterations(1)->Repetitions(1);
        // A few nanoseconds a query: the ratio of two such figures moves by half when the
        // shared machine's slower phases meet one and miss the other. Three times the
        // repetitions, spread at random over the run like every case's, let the two
        // medians see the same mix of phases.
        if (sc == FAR) b->Repetitions(FAR_REPETITIONS);
      }
    }
  }

  const auto t2 = std::chrono::steady_clock::now();
  make_rays(*s);
  check_rays(*s);
  const auto t3 = std::chrono::steady_clock::now();
  std::fprintf(stderr, "%s: poses found in %.2f s, checked in %.2f s; rays made and checked in %.2f s\n", name.c_str(),
               std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
               std::chrono::duration<double>(t3 - t2).count());
  for (int hit = 1; hit >= 0; --hit) {
    if ((hit ? s->hit_rays : s->miss_rays).empty()) continue;
    for (Engine e : {PLAIN, ACCEL, ACCEL_UNTURNED, EMBREE, BULLET}) {
      const std::string bname = "ray/" + name + "/" + (hit ? "hit" : "miss") + "/" + engine_name(e);
      benchmark::RegisterBenchmark(bname.c_str(), bench_ray, s.get(), hit != 0, e)->Unit(benchmark::kMicrosecond);
    }
  }
  for (Engine e : {ACCEL, FCL, EMBREE, BULLET}) {
    const std::string bname = "file/" + name + "/" + (e == ACCEL ? "ours" : engine_name(e));
    benchmark::RegisterBenchmark(bname.c_str(), bench_file, s.get(), e)->Unit(benchmark::kMicrosecond);
  }
  // Spheres and capsules on the benchmark meshes (the tori add nothing their sizes tell).
  if (all_scenarios) add_shape_cases(name, host, s->export_id, s->fcl_model, s->bt.shape.get());
  subjects.push_back(std::move(s));
}

}  // namespace

// COLLIDE3D_PEERS_LONGEST_SIDE=1 scales every mesh about its box's centre so that the
// box's longest side is 1 (the meshes are made with 20); unset or not positive: as made.
void rescale(Mesh& m) {
  const char* text = std::getenv("COLLIDE3D_PEERS_LONGEST_SIDE");
  const double want = text ? std::strtod(text, nullptr) : 0.0;
  if (!(want > 0.0) || m.vertices.empty()) return;
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) lo[k] = hi[k] = m.vertices[size_t(k)];
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], m.vertices[i]);
    hi[i % 3] = std::max(hi[i % 3], m.vertices[i]);
  }
  const double side = std::max(hi[0] - lo[0], std::max(hi[1] - lo[1], hi[2] - lo[2]));
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    const double c = 0.5 * (lo[i % 3] + hi[i % 3]);
    m.vertices[i] = c + (m.vertices[i] - c) * (want / side);
  }
}

// COLLIDE3D_PEERS_MESHES="bunny,torus1000" limits the run to those meshes (all when unset).
bool wanted(const std::string& name) {
  const char* list = std::getenv("COLLIDE3D_PEERS_MESHES");
  if (!list || !*list) return true;
  const std::string l = std::string(",") + list + ",";
  return l.find("," + name + ",") != std::string::npos;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!host_library.open(COLLIDE3D_LIBRARY_NAME)) {
    std::fprintf(stderr, "cannot load %s: %s\n", COLLIDE3D_LIBRARY_NAME, host_library.error().c_str());
    return 1;
  }
  const std::string missing = resolve_exports(host_library, &host);
  if (!missing.empty()) {
    std::fprintf(stderr, "%s is not exported by %s\n", missing.c_str(), COLLIDE3D_LIBRARY_NAME);
    return 1;
  }
  // One build thread, like the other engines' builds.
  embree_device = rtcNewDevice("threads=1");
  if (!embree_device) {
    std::fprintf(stderr, "cannot create an Embree device\n");
    return 1;
  }
  for (const char* name : {"bunny", "teapot", "dragon", "armadillo"}) {
    if (!wanted(name)) continue;
    Mesh m;
    const std::string path = std::string(COLLIDE3D_BENCH_DATA_DIR) + "/" + name + ".mesh";
    if (!read_mesh(path, &m)) {
      std::fprintf(stderr, "cannot read %s (made by bench/data/convert_meshes.js)\n", path.c_str());
      return 1;
    }
    rescale(m);
    add_subject(name, std::move(m), true);
  }
  // Tori from 100 to 100,000 triangles: around x tube cells, two triangles each.
  const uint32_t sizes[][2] = {{10, 5}, {15, 10}, {25, 20}, {50, 30}, {100, 50}, {150, 100}, {250, 200}};
  for (const auto& sz : sizes) {
    const std::string name = "torus" + std::to_string(2 * sz[0] * sz[1]);
    if (!wanted(name)) continue;
    Mesh m = torus(sz[0], sz[1]);
    rescale(m);
    add_subject(name, std::move(m), false);
  }
  benchmark::RegisterBenchmark("setup/rotation_plan_one_set", bench_rotation_setup);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& s : subjects) rtcReleaseScene(s->embree_scene);
  rtcReleaseDevice(embree_device);
  return 0;
}
