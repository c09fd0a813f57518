// A whole mesh in one call: model_add_triangles and model_add_indexed_triangles against
// the same triangles added one by one, and the refusals, which add nothing at all.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace boundary {
namespace {

using MeshTest = LibraryTest;

// A closed, bumpy surface (a sphere of radius about 2 with ripples) as vertices and
// triangles of vertex indices, so that the queries below meet many triangles.
struct Mesh {
  std::vector<double> vertices;  // x, y, z of each vertex
  std::vector<int32_t> indices;  // three a triangle
  std::vector<double> soup() const {
    std::vector<double> out;
    for (int32_t i : indices) out.insert(out.end(), &vertices[3 * i], &vertices[3 * i] + 3);
    return out;
  }
};

Mesh bumpy_sphere(int rings, int sectors) {
  Mesh m;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i <= rings; ++i) {
    for (int j = 0; j < sectors; ++j) {
      const double theta = pi * i / rings, phi = 2 * pi * j / sectors;
      const double r = 2.0 + 0.1 * std::sin(5 * phi) * std::sin(3 * theta);
      m.vertices.insert(m.vertices.end(), {r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                                           r * std::cos(theta)});
    }
  }
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < sectors; ++j) {
      const int32_t a = i * sectors + j, b = i * sectors + (j + 1) % sectors;
      const int32_t c = a + sectors, d = b + sectors;
      m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
    }
  }
  return m;
}

// What the exports show of model n: its triangles, its radius, model queries against a
// small probe (model `probe`) at places that touch and miss, turned and not, and rays from
// outside with the normal each leaves in the buffer.
std::vector<uint64_t> answers(const Exports& lib, double n, double probe) {
  std::vector<uint64_t> seen = {bits_of(lib.model_get_triangles(n)), bits_of(lib.model_get_radius(n))};
  for (double x = -2.5; x <= 2.5; x += 0.25) {
    seen.push_back(bits_of(lib.model_check_collision(n, 0, 0, 0, probe, x, 0.3, 0.1)));
    lib.set_rotations(10, 20, 30, 0, 45, 0);
    seen.push_back(bits_of(lib.model_check_collision(n, 0, 0, 0, probe, x, -0.2, 1.9)));
    lib.set_rotations(0, 0, 25, 0, 0, 0);
    const double t = lib.model_check_ray_collision(n, 0.5, 0, 0, x, 0.4, 5, 0.1, 0, -1);
    seen.push_back(bits_of(t));
    // A miss leaves the buffer as it was; a hit leaves its normal there.
    for (int k = 0; k < 3 && t > 0.0; ++k) seen.push_back(bits_of(lib.get_vector_buffer(k)));
  }
  return seen;
}

TEST_F(MeshTest, OneCallFilesWhatTheTrianglesOneByOneFile) {
  const Mesh mesh = bumpy_sphere(12, 16);
  const std::vector<double> soup = mesh.soup();
  const double triangles = static_cast<double>(mesh.indices.size() / 3);
  ASSERT_EQ(soup.size(), 9 * mesh.indices.size() / 3);

  // The probe: one small upright triangle.
  const double probe = define_model(lib, {{-0.5, 0, -0.5, 0.5, 0, -0.5, 0, 0, 0.5}});

  const double one_by_one = lib.begin_define_model();
  for (size_t k = 0; k < soup.size(); k += 9) {
    ASSERT_EQ(lib.model_add_triangle(soup[k], soup[k + 1], soup[k + 2], soup[k + 3], soup[k + 4], soup[k + 5],
                                     soup[k + 6], soup[k + 7], soup[k + 8]),
              1.0);
  }
  ASSERT_EQ(lib.end_define_model(), 1.0);

  const double whole = lib.begin_define_model();
  EXPECT_TRUE(same_bits(lib.model_add_triangles(soup.data(), triangles), 1.0));
  ASSERT_EQ(lib.end_define_model(), 1.0);

  const double indexed = lib.begin_define_model();
  EXPECT_TRUE(same_bits(lib.model_add_indexed_triangles(mesh.vertices.data(),
                                                        static_cast<double>(mesh.vertices.size() / 3),
                                                        mesh.indices.data(), triangles),
                        1.0));
  ASSERT_EQ(lib.end_define_model(), 1.0);

  // In pieces: calls of both kinds append to what is already under construction, in order.
  const double pieces = lib.begin_define_model();
  const size_t half = mesh.indices.size() / 3 / 2;
  EXPECT_EQ(lib.model_add_triangles(soup.data(), static_cast<double>(half)), 1.0);
  EXPECT_EQ(lib.model_add_triangles(soup.data(), 0.0), 1.0);
  EXPECT_EQ(lib.model_add_indexed_triangles(mesh.vertices.data(), static_cast<double>(mesh.vertices.size() / 3),
                                            mesh.indices.data() + 3 * half, triangles - static_cast<double>(half)),
            1.0);
  ASSERT_EQ(lib.end_define_model(), 1.0);

  const std::vector<uint64_t> want = answers(lib, one_by_one, probe);
  ASSERT_EQ(want[0], bits_of(triangles));
  // The scene must exercise both answers of each query, or the comparison says little.
  size_t hits = 0, misses = 0;
  for (size_t k = 2; k < want.size(); ++k) (want[k] == bits_of(0.0) ? misses : hits) += 1;
  EXPECT_GT(hits, 20u);
  EXPECT_GT(misses, 20u);
  EXPECT_EQ(answers(lib, whole, probe), want) << "model_add_triangles";
  EXPECT_EQ(answers(lib, indexed, probe), want) << "model_add_indexed_triangles";
  EXPECT_EQ(answers(lib, pieces, probe), want) << "both, in pieces";
}

TEST_F(MeshTest, IndicesMayRepeatAndComeInAnyOrder) {
  // Two triangles sharing the edge 1-2 of a unit square, given in reverse index order,
  // against the same two added one by one.
  const double v[] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 0};
  const int32_t idx[] = {3, 2, 1, 0, 1, 2};
  const double a = lib.begin_define_model();
  ASSERT_EQ(lib.model_add_indexed_triangles(v, 4, idx, 2), 1.0);
  ASSERT_EQ(lib.end_define_model(), 1.0);
  const double b = define_model(lib, {{4, 4, 0, 0, 4, 0, 4, 0, 0}, {0, 0, 0, 4, 0, 0, 0, 4, 0}});
  EXPECT_EQ(lib.model_get_triangles(a), 2.0);
  for (double x = 0.5; x < 4; x += 1.0) {
    const double ta = lib.model_check_ray_collision(a, 0, 0, 0, x, 3.5, 1, 0, 0, -1);
    const double na[3] = {lib.get_vector_buffer(0), lib.get_vector_buffer(1), lib.get_vector_buffer(2)};
    EXPECT_TRUE(same_bits(ta, 1.0));
    EXPECT_TRUE(same_bits(lib.model_check_ray_collision(b, 0, 0, 0, x, 3.5, 1, 0, 0, -1), ta));
    expect_buffer(na);
  }
}

// Each row is one call that must be refused: 0.0, and nothing added. The model under
// construction already holds one triangle; the refused call offers triangles far from
// it, so anything it added would change the triangle count or the radius.
struct Refusal {
  const char* name;
  std::function<double(const Exports&)> call;
};

const double DISTANT[] = {50, 0, 0, 0, 50, 0, 0, 0, 50, 60, 0, 0, 0, 60, 0, 0, 0, 60};  // two triangles
const double DISTANT_VERTICES[] = {50, 0, 0, 0, 50, 0, 0, 0, 50, 60, 0, 0};            // four vertices
const int32_t GOOD[] = {0, 1, 2, 1, 2, 3};

std::vector<Refusal> refusals() {
  std::vector<Refusal> rows;
  // Counts that are no whole number of triangles, or more than any memory could hold.
  for (double count : {-1.0, -0.5, 0.5, 1.5, NaN, -NaN, INF, -INF, 1e300, 1152921504606846976.0 /* 2^60 */,
                       9007199254740992.0 /* 2^53 */}) {
    rows.push_back({"model_add_triangles count", [count](const Exports& lib) { return lib.model_add_triangles(DISTANT, count); }});
    rows.push_back({"indexed nt", [count](const Exports& lib) {
                      return lib.model_add_indexed_triangles(DISTANT_VERTICES, 4, GOOD, count);
                    }});
    rows.push_back({"indexed nv", [count](const Exports& lib) {
                      return lib.model_add_indexed_triangles(DISTANT_VERTICES, count, GOOD, 2);
                    }});
  }
  rows.push_back({"model_add_triangles null", [](const Exports& lib) { return lib.model_add_triangles(nullptr, 1); }});
  rows.push_back({"indexed null vertices", [](const Exports& lib) {
                    return lib.model_add_indexed_triangles(nullptr, 4, GOOD, 2);
                  }});
  rows.push_back({"indexed null indices", [](const Exports& lib) {
                    return lib.model_add_indexed_triangles(DISTANT_VERTICES, 4, nullptr, 2);
                  }});
  rows.push_back({"indexed, no vertices", [](const Exports& lib) {
                    static const int32_t zero[] = {0, 0, 0};
                    return lib.model_add_indexed_triangles(DISTANT_VERTICES, 0, zero, 1);
                  }});
  // A bad index anywhere, the last one included, refuses the whole call.
  const int32_t bad_values[] = {-1, 4, 5, INT32_MAX, INT32_MIN};
  for (int32_t bad : bad_values) {
    for (size_t at : {size_t{0}, size_t{4}, size_t{5}}) {
      rows.push_back({"indexed, a bad index", [bad, at](const Exports& lib) {
                        int32_t idx[6] = {0, 1, 2, 1, 2, 3};
                        idx[at] = bad;
                        return lib.model_add_indexed_triangles(DISTANT_VERTICES, 4, idx, 2);
                      }});
    }
  }
  // nv counts the vertices the indices may name, whatever the array holds beyond them.
  rows.push_back({"indexed, an index past nv", [](const Exports& lib) {
                    return lib.model_add_indexed_triangles(DISTANT_VERTICES, 3, GOOD, 2);
                  }});
  return rows;
}

TEST_F(MeshTest, EveryRefusalAddsNothing) {
  const double close_by[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const Refusal& row : refusals()) {
    SCOPED_TRACE(row.name);
    const double n = lib.begin_define_model();
    ASSERT_EQ(lib.model_add_triangles(close_by, 1), 1.0);
    EXPECT_TRUE(same_bits(row.call(lib), 0.0));
    ASSERT_EQ(lib.end_define_model(), 1.0);
    EXPECT_TRUE(same_bits(lib.model_get_triangles(n), 1.0));
    EXPECT_TRUE(same_bits(lib.model_get_radius(n), 1.0));
  }
}

TEST_F(MeshTest, ZeroTrianglesAddNothingAndAreAccepted) {
  // A count of 0 is a whole mesh of nothing: accepted whatever the addresses, null included.
  const std::function<double(const Exports&)> calls[] = {
      [](const Exports& l) { return l.model_add_triangles(nullptr, 0); },
      [](const Exports& l) { return l.model_add_triangles(nullptr, -0.0); },
      [](const Exports& l) { return l.model_add_triangles(DISTANT, 0); },
      [](const Exports& l) { return l.model_add_indexed_triangles(nullptr, 0, nullptr, 0); },
      [](const Exports& l) { return l.model_add_indexed_triangles(nullptr, 4, nullptr, 0); },
      [](const Exports& l) { return l.model_add_indexed_triangles(DISTANT_VERTICES, 4, GOOD, 0); },
  };
  for (size_t k = 0; k < std::size(calls); ++k) {
    SCOPED_TRACE(k);
    const double n = lib.begin_define_model();
    ASSERT_EQ(lib.model_add_point(0, 0, 2), 1.0);
    EXPECT_TRUE(same_bits(calls[k](lib), 1.0));
    ASSERT_EQ(lib.model_add_point(0, 3, 0), 1.0);
    ASSERT_EQ(lib.model_add_point(1, 0, 0), 1.0);
    ASSERT_EQ(lib.end_define_model(), 1.0);
    EXPECT_TRUE(same_bits(lib.model_get_triangles(n), 1.0));
    EXPECT_TRUE(same_bits(lib.model_get_radius(n), 3.0));
  }
}

TEST_F(MeshTest, AReplacementTakesAWholeMesh) {
  const double n = define_model(lib, {{0, 0, 0, 1, 0, 0, 0, 1, 0}});
  ASSERT_EQ(lib.begin_replace_model(n), n);
  ASSERT_EQ(lib.model_add_triangles(DISTANT, 2), 1.0);
  ASSERT_EQ(lib.end_replace_model(), 1.0);
  EXPECT_EQ(lib.model_get_triangles(n), 2.0);
  EXPECT_TRUE(same_bits(lib.model_get_radius(n), 60.0));
}

}  // namespace
}  // namespace boundary
