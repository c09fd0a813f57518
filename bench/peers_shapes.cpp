// Spheres and capsules against a placed model, side by side with FCL (its Sphere and
// Capsule against the mesh's BVHModel<OBBRSS>: collide, collide with contacts, distance)
// and Bullet (btSphereShape and btCapsuleShape against the mesh's btBvhTriangleMeshShape:
// contactPairTest, the pair test that contactTest runs for each object the broadphase
// finds, and objectQuerySingle, the per-object sweep of convexSweepTest).
//
// Ours is called through the built library's exports, as a host calls it: the rotation
// set stored by its export before every query (the query clears it), the model placed by
// the query. The peers get the same placement as a ready transform, and each shape's
// transform ready made: what a host of theirs would hold.
//
// The shapes have radius r = 0.05 of the model's bounding radius; a capsule's segment is
// 2r long. Every pose starts from a point q on a sphere of twice the bounding radius about
// the placed model, in a random direction (fixed seed): its nearest point x on the model
// and the outward direction n = (q - x) / |q - x|. Along n the model is at distance
// exactly |c - x| from any centre c between x and q (the ball about q through x holds no
// point of the model), so the sphere poses are exact:
//   touch   centre 0.5 r from the model (sunk halfway)
//   graze   centre r (1 - 1e-3) from the model: a sliver of overlap
//   miss    centre r (1 + 1e-3) from the model: just apart
//   far     q itself (nearest point only)
// A capsule lies across n (its axis along a random tangent) at the same distance of its
// centre; on a curved model its ends may come closer or go farther, so its poses are
// named for the sphere's and their answers counted (the "touching" counter).
// Casts start at 3r from x and move 4r back along n ("toward": they hit near t = 0.5
// unless the model comes closer elsewhere), or start just apart and move 4r along the
// surface ("along": grazing moves, hit or miss by the curvature). Slides start 2r out and
// move 12r into the model and 12r along it; those kept meet four contacts (make_poses),
// so that a slide can be set beside four casts.
//
// Before timing, every pose is answered by every engine and the answers compared (stderr:
// "check shape ..."); where a cast's t differs, the distance from the model of the shape
// at the earlier t says which engine is right (see check_casts).
#include <benchmark/benchmark.h>

#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tools/library_exports.h"
#include "peers_common.h"

namespace {

using namespace peers;

constexpr size_t POSES = 16;
constexpr double RADIUS_SHARE = 0.05;
constexpr double INF = std::numeric_limits<double>::infinity();

enum Kind { SPHERE, CAPSULE };
enum Pose { TOUCH, GRAZE, MISS, FAR, TOWARD, ALONG, INTO, POSE_COUNT };
enum Query { CHECK, NEAREST, PUSH, CAST, SLIDE };
enum Engine { OURS, FCL, BULLET };

const char* const KIND_NAMES[] = {"sphere", "capsule"};
const char* const POSE_NAMES[] = {"touch", "graze", "miss", "far", "toward", "along", "into"};
const char* const QUERY_NAMES[] = {"check", "nearest", "push", "cast", "slide"};
const char* const ENGINE_NAMES[] = {"ours", "fcl", "bullet"};

// One shape in one pose, in our form (a = b for a sphere) and in each peer's.
struct Placed {
  double a[3], b[3];
  double d[3];
  fcl::Transform3d fcl_at;
  btTransform bt_at, bt_to;
};

// Bullet's pair test needs a world for its dispatcher; nothing is added to it.
struct BulletWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};
};

BulletWorld& bullet_world() {
  static BulletWorld w;
  return w;
}

struct ShapeSubject {
  std::string name;
  const Exports* host = nullptr;
  double id = 0, radius = 0, r = 0;
  std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> fcl_model;
  fcl::Transform3d fcl_pose;
  std::shared_ptr<fcl::Sphered> fcl_sphere, fcl_point;
  std::shared_ptr<fcl::Capsuled> fcl_capsule;
  btBvhTriangleMeshShape* bt_mesh = nullptr;
  btTransform bt_pose;
  btCollisionObject bt_mesh_object;
  std::unique_ptr<btSphereShape> bt_sphere;
  std::unique_ptr<btCapsuleShape> bt_capsule;
  btCollisionObject bt_sphere_object, bt_capsule_object;
  std::vector<Placed> poses[POSE_COUNT][2];
};

std::vector<std::unique_ptr<ShapeSubject>> shape_subjects;

void cross(const double* u, const double* v, double* out) {
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

void normalize(double* v) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int k = 0; k < 3; ++k) v[k] /= l;
}

// ---------------------------------------------------------------------------------------
// One query in each engine

double ours(const ShapeSubject& s, Kind kind, Query q, const Placed& p) {
  const Exports& h = *s.host;
  const double id = s.id, r = s.r;
  h.set_rotations(ANGLES_A[0], ANGLES_A[1], ANGLES_A[2], 0, 0, 0);
  const double *a = p.a, *b = p.b, *d = p.d;
  switch (q) {
    case CHECK:
      return kind == SPHERE ? h.model_check_sphere_collision(id, PA[0], PA[1], PA[2], a[0], a[1], a[2], r)
                            : h.model_check_capsule_collision(id, PA[0], PA[1], PA[2], a[0], a[1], a[2], b[0], b[1],
                                                              b[2], r);
    case NEAREST: return h.model_nearest_point(id, PA[0], PA[1], PA[2], a[0], a[1], a[2], INF);
    case PUSH:
      return kind == SPHERE ? h.model_push_sphere(id, PA[0], PA[1], PA[2], a[0], a[1], a[2], r)
                            : h.model_push_capsule(id, PA[0], PA[1], PA[2], a[0], a[1], a[2], b[0], b[1], b[2], r);
    case CAST:
      return kind == SPHERE ? h.model_cast_sphere(id, PA[0], PA[1], PA[2], a[0], a[1], a[2], r, d[0], d[1], d[2])
                            : h.model_cast_capsule(id, PA[0], PA[1], PA[2], a[0], a[1], a[2], b[0], b[1], b[2], r,
                                                   d[0], d[1], d[2]);
    case SLIDE:
      return kind == SPHERE ? h.model_slide_sphere(id, PA[0], PA[1], PA[2], a[0], a[1], a[2], r, d[0], d[1], d[2])
                            : h.model_slide_capsule(id, PA[0], PA[1], PA[2], a[0], a[1], a[2], b[0], b[1], b[2], r,
                                                    d[0], d[1], d[2]);
  }
  return 0.0;
}

const fcl::CollisionGeometryd* fcl_shape(const ShapeSubject& s, Kind kind) {
  return kind == SPHERE ? static_cast<const fcl::CollisionGeometryd*>(s.fcl_sphere.get()) : s.fcl_capsule.get();
}

// check: 1.0 or 0.0; push: the deepest contact's depth (0.0 apart); nearest: the distance
// from the centre (a sphere of radius 0 there).
double fcl_query(const ShapeSubject& s, Kind kind, Query q, const Placed& p) {
  if (q == NEAREST) {
    fcl::DistanceRequestd request(true);
    fcl::DistanceResultd result;
    fcl::distance(s.fcl_point.get(), p.fcl_at, s.fcl_model.get(), s.fcl_pose, request, result);
    return result.min_distance;
  }
  if (q == CHECK) {
    const fcl::CollisionRequestd request(1, false);
    fcl::CollisionResultd result;
    fcl::collide(fcl_shape(s, kind), p.fcl_at, s.fcl_model.get(), s.fcl_pose, request, result);
    return result.isCollision() ? 1.0 : 0.0;
  }
  // Every contact, with its depth: what a push needs.
  const fcl::CollisionRequestd request(100000, true);
  fcl::CollisionResultd result;
  fcl::collide(fcl_shape(s, kind), p.fcl_at, s.fcl_model.get(), s.fcl_pose, request, result);
  double deepest = 0.0;
  for (size_t i = 0; i < result.numContacts(); ++i) deepest = std::max(deepest, result.getContact(i).penetration_depth);
  return deepest;
}

// Bullet's contacts: the deepest penetration (0.0 when none is reported), and whether any
// contact touches (distance at most 0).
struct BulletContacts : btCollisionWorld::ContactResultCallback {
  double deepest = 0.0;
  bool touching = false;
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                           int, int) override {
    const double dist = cp.getDistance();
    if (dist <= 0) {
      touching = true;
      deepest = std::max(deepest, -dist);
    }
    return 0;
  }
};

// check: 1.0 or 0.0; push: the deepest depth; cast: the hit fraction, -1.0 on a miss.
double bullet_query(ShapeSubject& s, Kind kind, Query q, const Placed& p) {
  if (q == CAST) {
    const btConvexShape* shape = kind == SPHERE ? static_cast<btConvexShape*>(s.bt_sphere.get()) : s.bt_capsule.get();
    btCollisionWorld::ClosestConvexResultCallback cb(p.bt_at.getOrigin(), p.bt_to.getOrigin());
    btCollisionWorld::objectQuerySingle(shape, p.bt_at, p.bt_to, &s.bt_mesh_object, s.bt_mesh, s.bt_pose, cb, 0);
    return cb.hasHit() ? double(cb.m_closestHitFraction) : -1.0;
  }
  btCollisionObject& object = kind == SPHERE ? s.bt_sphere_object : s.bt_capsule_object;
  object.setWorldTransform(p.bt_at);
  BulletContacts cb;
  bullet_world().world.contactPairTest(&object, &s.bt_mesh_object, cb);
  return q == CHECK ? (cb.touching ? 1.0 : 0.0) : cb.deepest;
}

double answer(ShapeSubject& s, Engine e, Kind kind, Query q, const Placed& p) {
  switch (e) {
    case OURS: return ours(s, kind, q, p);
    case FCL: return fcl_query(s, kind, q, p);
    default: return bullet_query(s, kind, q, p);
  }
}

// ---------------------------------------------------------------------------------------
// Poses

// The transform taking a peer's shape, centred at its origin with its axis along `axis_k`
// (FCL's capsule: z, 2; Bullet's: y, 1), to the segment a-b.
void shape_frame(const double* a, const double* b, int axis_k, double R[3][3], double c[3]) {
  double axis[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const bool segment = axis[0] != 0 || axis[1] != 0 || axis[2] != 0;
  if (!segment) axis[axis_k] = 1;
  normalize(axis);
  double helper[3] = {1, 0, 0};
  if (std::fabs(axis[0]) > 0.9) helper[0] = 0, helper[1] = 1;
  double u[3], w[3];
  cross(axis, helper, u);
  normalize(u);
  cross(axis, u, w);
  // Columns: the two others in turn, then the axis in column axis_k; a right-handed frame.
  const double* cols[3];
  cols[axis_k] = axis;
  cols[(axis_k + 1) % 3] = u;
  cols[(axis_k + 2) % 3] = w;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R[i][j] = cols[j][i];
    c[i] = 0.5 * (a[i] + b[i]);
  }
}

Placed place(const double* a, const double* b, const double* d) {
  Placed p;
  for (int k = 0; k < 3; ++k) {
    p.a[k] = a[k];
    p.b[k] = b[k];
    p.d[k] = d ? d[k] : 0.0;
  }
  double R[3][3], c[3];
  shape_frame(a, b, 2, R, c);
  p.fcl_at = fcl::Transform3d::Identity();
  fcl::Matrix3d M;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) M(i, j) = R[i][j];
  }
  p.fcl_at.linear() = M;
  p.fcl_at.translation() = fcl::Vector3d(c[0], c[1], c[2]);
  shape_frame(a, b, 1, R, c);
  const btMatrix3x3 B(R[0][0], R[0][1], R[0][2], R[1][0], R[1][1], R[1][2], R[2][0], R[2][1], R[2][2]);
  p.bt_at = btTransform(B, btVector3(c[0], c[1], c[2]));
  p.bt_to = btTransform(B, btVector3(c[0] + p.d[0], c[1] + p.d[1], c[2] + p.d[2]));
  return p;
}

// A point q on the sphere of twice the bounding radius about the placed model, in a random
// direction; its nearest point x on the model, the outward direction n = (q - x) / |q - x|
// and two random unit tangents t1, t2 across n.
void surface_frame(const ShapeSubject& s, std::mt19937_64& rng, std::normal_distribution<double>& gauss, double* q,
                   double* x, double* n, double* t1, double* t2) {
  const Exports& h = *s.host;
  double u[3] = {gauss(rng), gauss(rng), gauss(rng)};
  normalize(u);
  for (int k = 0; k < 3; ++k) q[k] = PA[k] + 2 * s.radius * u[k];
  h.set_rotations(ANGLES_A[0], ANGLES_A[1], ANGLES_A[2], 0, 0, 0);
  const double dist = h.model_nearest_point(s.id, PA[0], PA[1], PA[2], q[0], q[1], q[2], INF);
  for (int k = 0; k < 3; ++k) {
    x[k] = h.get_vector_buffer(k);
    n[k] = (q[k] - x[k]) / dist;
  }
  double v[3] = {gauss(rng), gauss(rng), gauss(rng)};
  cross(n, v, t1);
  normalize(t1);
  cross(n, t1, t2);
}

void make_poses(ShapeSubject& s) {
  std::mt19937_64 rng(2718);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double r = s.r;
  for (size_t i = 0; i < POSES; ++i) {
    double q[3], x[3], n[3], t1[3], t2[3];
    surface_frame(s, rng, gauss, q, x, n, t1, t2);
    auto at = [&](double out, double* c) {
      for (int k = 0; k < 3; ++k) c[k] = x[k] + out * n[k];
    };
    auto add = [&](Pose pose, const double* c, const double* d) {
      double a[3], b[3];
      s.poses[pose][SPHERE].push_back(place(c, c, d));
      for (int k = 0; k < 3; ++k) {
        a[k] = c[k] - r * t1[k];
        b[k] = c[k] + r * t1[k];
      }
      s.poses[pose][CAPSULE].push_back(place(a, b, d));
    };
    double c[3], d[3];
    at(0.5 * r, c);
    add(TOUCH, c, nullptr);
    at(r * (1 - GAP), c);
    add(GRAZE, c, nullptr);
    at(r * (1 + GAP), c);
    add(MISS, c, nullptr);
    add(FAR, q, nullptr);
    at(3 * r, c);
    for (int k = 0; k < 3; ++k) d[k] = -4 * r * n[k];
    add(TOWARD, c, d);
    at(r * (1 + GAP), c);
    for (int k = 0; k < 3; ++k) d[k] = 4 * r * t2[k];
    add(ALONG, c, d);
  }
  // Slides that meet four contacts (the most a slide casts for): from 2r out, 12r into the
  // model and 12r along it, kept when our slide counts four. Those are the slides into a
  // hollow of the model; on its convex parts the rest of the move runs off the surface.
  for (Kind kind : {SPHERE, CAPSULE}) {
    for (int tries = 0; tries < 4000 && s.poses[INTO][kind].size() < POSES; ++tries) {
      double q[3], x[3], n[3], t1[3], t2[3], c[3], d[3], a[3], b[3];
      surface_frame(s, rng, gauss, q, x, n, t1, t2);
      for (int k = 0; k < 3; ++k) {
        c[k] = x[k] + 2 * r * n[k];
        d[k] = -12 * r * n[k] + 12 * r * t2[k];
        a[k] = kind == SPHERE ? c[k] : c[k] - r * t1[k];
        b[k] = kind == SPHERE ? c[k] : c[k] + r * t1[k];
      }
      const Placed p = place(a, b, d);
      if (ours(s, kind, SLIDE, p) == 4.0) s.poses[INTO][kind].push_back(p);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The answers compared before timing

double share(size_t n, size_t of) { return of ? double(n) / double(of) : 0.0; }

// Where ours and Bullet's casts differ, the earlier of the two t's is right when the shape
// moved to it touches the model and ours is right when, in addition, the shape a hair
// before ours is free; the check says which by our exact distance (spheres: how far the
// moved centre is from the model, minus r) or our exact check (capsules).
void check_casts(ShapeSubject& s, Kind kind, Pose pose) {
  const std::vector<Placed>& ps = s.poses[pose][kind];
  size_t both_hit = 0, ours_only = 0, bullet_only = 0;
  double worst = 0.0;
  std::string note;
  for (size_t i = 0; i < ps.size(); ++i) {
    const Placed& p = ps[i];
    const double to = ours(s, kind, CAST, p), tb = bullet_query(s, kind, CAST, p);
    if (to >= 0 && tb >= 0) ++both_hit;
    if (to >= 0 && tb < 0) ++ours_only;
    if (to < 0 && tb >= 0) ++bullet_only;
    if ((to >= 0) != (tb >= 0) || std::fabs(to - tb) > worst) {
      worst = std::max(worst, (to >= 0) == (tb >= 0) ? std::fabs(to - tb) : 1.0);
      // The shape at each engine's t: its distance from the model minus r (spheres), or
      // whether it touches (capsules).
      auto at_t = [&](double t) {
        Placed m = p;
        for (int k = 0; k < 3; ++k) {
          m.a[k] += t * p.d[k];
          m.b[k] += t * p.d[k];
        }
        char buf[64];
        if (kind == SPHERE) {
          std::snprintf(buf, sizeof buf, "distance - r %.3g", ours(s, SPHERE, NEAREST, m) - s.r);
        } else {
          std::snprintf(buf, sizeof buf, "%s", ours(s, CAPSULE, CHECK, m) != 0 ? "touching" : "free");
        }
        return std::string(buf);
      };
      char buf[256];
      std::snprintf(buf, sizeof buf, "; pose %zu: ours t %.17g (%s), Bullet t %.17g (%s)", i, to,
                    to >= 0 ? at_t(to).c_str() : "miss", tb, tb >= 0 ? at_t(tb).c_str() : "miss");
      note = buf;
    }
  }
  std::fprintf(stderr,
               "check shape %s %s cast/%s: both hit %zu, only ours %zu, only Bullet %zu of %zu; "
               "largest |t difference| %.3g%s\n",
               s.name.c_str(), KIND_NAMES[kind], POSE_NAMES[pose], both_hit, ours_only, bullet_only, ps.size(), worst,
               note.c_str());
}

void check_subject(ShapeSubject& s) {
  for (Kind kind : {SPHERE, CAPSULE}) {
    for (Pose pose : {TOUCH, GRAZE, MISS}) {
      const std::vector<Placed>& ps = s.poses[pose][kind];
      size_t touch[3] = {0, 0, 0}, pushes = 0;
      double worst_near = 0.0;
      for (const Placed& p : ps) {
        for (Engine e : {OURS, FCL, BULLET}) touch[e] += answer(s, e, kind, CHECK, p) != 0.0;
        pushes += ours(s, kind, PUSH, p) > 0.0;
        if (kind == SPHERE) worst_near = std::max(worst_near, std::fabs(ours(s, kind, NEAREST, p) - fcl_query(s, kind, NEAREST, p)));
      }
      std::fprintf(stderr,
                   "check shape %s %s %s: touching by ours %zu, FCL %zu, Bullet %zu of %zu; ours pushes %zu%s",
                   s.name.c_str(), KIND_NAMES[kind], POSE_NAMES[pose], touch[OURS], touch[FCL], touch[BULLET],
                   ps.size(), pushes, touch[OURS] == touch[FCL] && touch[OURS] == touch[BULLET] ? "" : "  DIFFER");
      if (kind == SPHERE) std::fprintf(stderr, "; nearest: largest |ours - FCL| %.3g", worst_near);
      std::fprintf(stderr, "\n");
    }
    for (Pose pose : {TOWARD, ALONG}) check_casts(s, kind, pose);
  }
}

// ---------------------------------------------------------------------------------------
// The timed cases

void bench_shape(benchmark::State& state, ShapeSubject* s, Kind kind, Query q, Pose pose, Engine e) {
  const std::vector<Placed>& ps = s->poses[pose][kind];
  size_t i = 0;
  double result = 0.0, contacts = 0.0;
  for (auto _ : state) {
    const Placed& p = ps[i];
    i = i + 1 == ps.size() ? 0 : i + 1;
    result = answer(*s, e, kind, q, p);
    benchmark::DoNotOptimize(result);
  }
  // Outside the timing: how many poses touch (ours), and for slides the contacts met.
  size_t touching = 0;
  for (const Placed& p : ps) {
    const double v = answer(*s, e, kind, q, p);
    touching += q == NEAREST ? 0 : (q == CAST ? v >= 0 : v > 0);
    contacts += q == SLIDE ? v : 0.0;
  }
  state.counters["touching"] = share(touching, ps.size());
  if (q == SLIDE) state.counters["contacts"] = contacts / double(ps.size());
}

}  // namespace

namespace peers {

void add_shape_cases(const std::string& name, const Exports& host, double export_id,
                     std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> fcl_model, btBvhTriangleMeshShape* bt_mesh) {
  auto s = std::make_unique<ShapeSubject>();
  ShapeSubject& S = *s;
  S.name = name;
  S.host = &host;
  S.id = export_id;
  S.radius = host.model_get_radius(export_id);
  S.r = RADIUS_SHARE * S.radius;
  S.fcl_model = std::move(fcl_model);
  const Frame f = frame_of(ANGLES_A, PA);
  S.fcl_pose = fcl_transform(f);
  S.fcl_sphere = std::make_shared<fcl::Sphered>(S.r);
  S.fcl_point = std::make_shared<fcl::Sphered>(0.0);
  S.fcl_capsule = std::make_shared<fcl::Capsuled>(S.r, 2 * S.r);
  S.bt_mesh = bt_mesh;
  S.bt_pose = bullet_transform(f);
  S.bt_mesh_object.setCollisionShape(bt_mesh);
  S.bt_mesh_object.setWorldTransform(S.bt_pose);
  S.bt_sphere = std::make_unique<btSphereShape>(S.r);
  S.bt_capsule = std::make_unique<btCapsuleShape>(S.r, 2 * S.r);
  S.bt_sphere_object.setCollisionShape(S.bt_sphere.get());
  S.bt_capsule_object.setCollisionShape(S.bt_capsule.get());
  make_poses(S);
  check_subject(S);

  auto reg = [&](Kind kind, Query q, Pose pose, Engine e) {
    const std::string bname = std::string("shape/") + name + "/" + KIND_NAMES[kind] + "_" + QUERY_NAMES[q] + "/" +
                              POSE_NAMES[pose] + "/" + ENGINE_NAMES[e];
    benchmark::RegisterBenchmark(bname.c_str(), bench_shape, &S, kind, q, pose, e)->Unit(benchmark::kMicrosecond);
  };
  for (Kind kind : {SPHERE, CAPSULE}) {
    for (Pose pose : {TOUCH, GRAZE, MISS}) {
      for (Engine e : {OURS, FCL, BULLET}) reg(kind, CHECK, pose, e);
      for (Engine e : {OURS, FCL, BULLET}) reg(kind, PUSH, pose, e);
    }
    for (Pose pose : {TOWARD, ALONG}) {
      for (Engine e : {OURS, BULLET}) reg(kind, CAST, pose, e);
    }
    if (!S.poses[INTO][kind].empty()) reg(kind, SLIDE, INTO, OURS);
    std::fprintf(stderr, "check shape %s %s slide/into: %zu slides of four contacts found\n", name.c_str(),
                 KIND_NAMES[kind], S.poses[INTO][kind].size());
  }
  for (Pose pose : {TOUCH, MISS, FAR}) {
    for (Engine e : {OURS, FCL}) reg(SPHERE, NEAREST, pose, e);
  }
  shape_subjects.push_back(std::move(s));
}

}  // namespace peers
