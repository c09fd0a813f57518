// What the side-by-side benchmarks share: the benchmark meshes, the poses' frames, and
// each peer's structure built from a mesh.
#ifndef COLLIDE3D_BENCH_PEERS_COMMON_H
#define COLLIDE3D_BENCH_PEERS_COMMON_H

#include <btBulletCollisionCommon.h>

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/math/bv/OBBRSS.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "geometry/rotation.h"

struct Exports;

namespace peers {

// ---------------------------------------------------------------------------------------
// Meshes

struct Mesh {
  std::vector<double> vertices;   // x y z per vertex
  std::vector<uint32_t> indices;  // three per triangle
  size_t triangles() const { return indices.size() / 3; }
  const double* vertex(uint32_t i) const { return &vertices[3 * size_t(i)]; }
};

// bench/data/*.mesh: "C3DM", uint32 version 1, uint32 V, uint32 T, float64 x 3V,
// uint32 x 3T, all little-endian (as this machine is).
inline bool read_mesh(const std::string& path, Mesh* out) {
  std::ifstream in(path, std::ios::binary);
  char magic[4];
  uint32_t head[3];
  if (!in.read(magic, 4) || std::memcmp(magic, "C3DM", 4) != 0) return false;
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[0] != 1) return false;
  out->vertices.resize(3 * size_t(head[1]));
  out->indices.resize(3 * size_t(head[2]));
  if (!in.read(reinterpret_cast<char*>(out->vertices.data()), std::streamsize(8 * out->vertices.size()))) return false;
  if (!in.read(reinterpret_cast<char*>(out->indices.data()), std::streamsize(4 * out->indices.size()))) return false;
  for (uint32_t i : out->indices) {
    if (i >= head[1]) return false;
  }
  return head[2] > 0;
}

// A torus about the z axis, major radius 7 and tube radius 3 (so its box's longest side is
// 20, like the converted meshes): 2 * around * tube triangles.
inline Mesh torus(uint32_t around, uint32_t tube) {
  const double pi = std::acos(-1.0);
  Mesh m;
  for (uint32_t i = 0; i < around; ++i) {
    for (uint32_t j = 0; j < tube; ++j) {
      const double u = 2 * pi * i / around, v = 2 * pi * j / tube;
      m.vertices.push_back((7 + 3 * std::cos(v)) * std::cos(u));
      m.vertices.push_back((7 + 3 * std::cos(v)) * std::sin(u));
      m.vertices.push_back(3 * std::sin(v));
    }
  }
  auto at = [&](uint32_t i, uint32_t j) { return (i % around) * tube + (j % tube); };
  for (uint32_t i = 0; i < around; ++i) {
    for (uint32_t j = 0; j < tube; ++j) {
      const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
    }
  }
  return m;
}

// The poses: model a turned by rotation set 0 and moved to PA; model b (the model query's
// second model) turned by set 1 and moved along DIR_RAW.
inline const double ANGLES_A[3] = {20, 35, 50};   // rotation set 0, degrees
inline const double ANGLES_B[3] = {-40, 15, 70};  // rotation set 1
inline const double PA[3] = {3, -2, 1};
inline const double DIR_RAW[3] = {1, 0.5, 0.25};
inline constexpr double GAP = 1e-3;

struct Frame {
  double R[3][3];  // column j = unit vector j as the library turns it
  double p[3];
};

inline Frame frame_of(const double* angles, const double* p) {
  Frame f;
  const collide3d::RotationPlan plan = collide3d::plan_rotation(angles);
  for (int j = 0; j < 3; ++j) {
    double e[3] = {0, 0, 0};
    e[j] = 1;
    collide3d::rotate_point(plan, e);
    for (int i = 0; i < 3; ++i) f.R[i][j] = e[i];
  }
  for (int i = 0; i < 3; ++i) f.p[i] = p[i];
  return f;
}

inline fcl::Transform3d fcl_transform(const Frame& f) {
  fcl::Transform3d t = fcl::Transform3d::Identity();
  fcl::Matrix3d R;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R(i, j) = f.R[i][j];
  }
  t.linear() = R;
  t.translation() = fcl::Vector3d(f.p[0], f.p[1], f.p[2]);
  return t;
}

inline btTransform bullet_transform(const Frame& f) {
  btMatrix3x3 R(f.R[0][0], f.R[0][1], f.R[0][2], f.R[1][0], f.R[1][1], f.R[1][2], f.R[2][0], f.R[2][1], f.R[2][2]);
  return btTransform(R, btVector3(f.p[0], f.p[1], f.p[2]));
}

// Bullet reads the mesh's own arrays (btScalar is double here; the indices, all below
// 2^31, are read as int).
struct BulletMesh {
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  std::unique_ptr<btCollisionObject> object;
};

inline std::vector<double> triangle_values(const Mesh& m) {
  std::vector<double> v;
  v.reserve(9 * m.triangles());
  for (uint32_t i : m.indices) v.insert(v.end(), m.vertex(i), m.vertex(i) + 3);
  return v;
}

inline std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> file_fcl(const Mesh& m) {
  std::vector<fcl::Vector3d> v;
  std::vector<fcl::Triangle> t;
  v.reserve(m.vertices.size() / 3);
  t.reserve(m.triangles());
  for (size_t i = 0; i < m.vertices.size(); i += 3) v.emplace_back(m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]);
  for (size_t i = 0; i < m.indices.size(); i += 3) t.emplace_back(m.indices[i], m.indices[i + 1], m.indices[i + 2]);
  auto model = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
  model->beginModel(int(t.size()), int(v.size()));
  model->addSubModel(v, t);
  model->endModel();
  return model;
}

inline BulletMesh file_bullet(const Mesh& m) {
  static_assert(sizeof(btScalar) == sizeof(double), "Bullet must be the double-precision build");
  BulletMesh b;
  b.array = std::make_unique<btTriangleIndexVertexArray>(
      int(m.triangles()), reinterpret_cast<int*>(const_cast<uint32_t*>(m.indices.data())), int(3 * sizeof(int)),
      int(m.vertices.size() / 3), const_cast<double*>(m.vertices.data()), int(3 * sizeof(double)));
  b.shape = std::make_unique<btBvhTriangleMeshShape>(b.array.get(), true);
  b.object = std::make_unique<btCollisionObject>();
  b.object->setCollisionShape(b.shape.get());
  return b;
}

// Registers the sphere and capsule cases of one mesh, its model already filed in the
// loaded library as export_id and in each peer (bench/peers_shapes.cpp).
void add_shape_cases(const std::string& name, const Exports& host, double export_id,
                     std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> fcl_model, btBvhTriangleMeshShape* bt_mesh);

}  // namespace peers

#endif
