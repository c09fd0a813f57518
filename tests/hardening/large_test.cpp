// Large and long, through the built library loaded by name as a host loads it: a model
// of a million triangles defined call by call, what it costs in memory (counted, never
// timed), queries on it that only the hierarchy makes affordable; and thousands of loads
// and unloads of the library, which must leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "library_exports.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#define HARDENING_COUNTS_HEAP 1
#endif

namespace {

// The library file beside this test program, as a host names it.
std::string library_file() {
#if defined(_WIN32)
  return COLLIDE3D_LIBRARY_NAME;
#else
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return COLLIDE3D_LIBRARY_NAME;
  const std::string path(exe, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + COLLIDE3D_LIBRARY_NAME;
#endif
}

bool open_library(DynamicLibrary& library, Exports& lib) {
  return library.open(library_file()) && resolve_exports(library, &lib).empty();
}

// Bytes the C heap has handed out and not taken back, where the C library says so.
long long heap_in_use() {
#ifdef HARDENING_COUNTS_HEAP
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);  // small blocks, and large ones mapped apart
#else
  return -1;
#endif
}

// A grid of 2 w h triangles in z = 0 over [0, w] x [0, h], unit squares; returns how many
// additions did not answer 1.0.
long add_grid(const Exports& lib, int w, int h) {
  long bad = 0;
  for (int i = 0; i < w; ++i) {
    for (int j = 0; j < h; ++j) {
      bad += lib.model_add_triangle(i, j, 0, i + 1, j, 0, i, j + 1, 0) != 1.0;
      bad += lib.model_add_triangle(i + 1, j, 0, i + 1, j + 1, 0, i, j + 1, 0) != 1.0;
    }
  }
  return bad;
}

class LargeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(open_library(library_, lib)) << library_file() << ": " << library_.error(); }
  DynamicLibrary library_;
  Exports lib;
};

TEST_F(LargeTest, AMillionTriangles) {
  // The heap each filed model takes, per triangle: its values (72 bytes), the model
  // query's hierarchy, about one node per triangle (two triangles a leaf), each a 32-byte
  // record and a fitted oriented box (120 bytes), and the leaf order (4 bytes), then the
  // ray tree's float boxes (a 128-byte node for about every 3.6 triangles) and its own
  // triangle order (35 to 40 bytes): about 280 bytes in all, 282 as measured on the
  // larger grid. The model under construction is given back when the model is filed.
  struct Grid {
    int w, h;
    double per_triangle = 0.0;
  } grids[] = {{500, 250}, {1000, 500}};
  for (Grid& g : grids) {
    const double triangles = 2.0 * g.w * g.h;
    const long long before = heap_in_use();
    EXPECT_EQ(lib.begin_define_model(), &g == grids ? 0.0 : 1.0);
    EXPECT_EQ(add_grid(lib, g.w, g.h), 0);
    EXPECT_EQ(lib.end_define_model(), 1.0);
    g.per_triangle = static_cast<double>(heap_in_use() - before) / triangles;
    EXPECT_EQ(lib.model_get_triangles(&g == grids ? 0.0 : 1.0), triangles);
  }
  ASSERT_EQ(lib.get_model_number(), 2.0);
  const double big = 1.0;
  EXPECT_EQ(lib.model_get_radius(big), std::sqrt(1000.0 * 1000.0 + 500.0 * 500.0));
  if (heap_in_use() >= 0) {
    RecordProperty("bytes_per_triangle", std::to_string(grids[1].per_triangle));
    for (const Grid& g : grids) {
      EXPECT_GE(g.per_triangle, 72.0) << g.w << " x " << g.h;
      EXPECT_LE(g.per_triangle, 400.0) << g.w << " x " << g.h;
    }
    // Linear: four times the triangles, four times the memory, within a few percent.
    EXPECT_NEAR(grids[1].per_triangle / grids[0].per_triangle, 1.0, 0.05);
  }

  // A ray straight down onto the big grid, plain and with the grid turned about z (by
  // rotation set 0: x' = y, y' = -x, within the turn's rounding), and one that misses.
  EXPECT_EQ(lib.model_check_ray_collision(big, 0, 0, 0, 123.25, 456.75, 10, 0, 0, -1), 10.0);
  EXPECT_EQ(lib.get_vector_buffer(0), 0.0);
  EXPECT_EQ(lib.get_vector_buffer(1), 0.0);
  EXPECT_EQ(lib.get_vector_buffer(2), 1.0);
  lib.set_rotations(0, 0, 90, 0, 0, 0);
  EXPECT_EQ(lib.model_check_ray_collision(big, 0, 0, 0, 200.5, -100.25, 10, 0, 0, -1), 10.0);
  lib.set_rotations(0, 0, 90, 0, 0, 0);
  EXPECT_EQ(lib.model_check_ray_collision(big, 0, 0, 0, -200.5, -100.25, 10, 0, 0, -1), 0.0);
  EXPECT_EQ(lib.model_check_ray_collision(big, 0, 0, 0, 123.25, 456.75, 10, 1, 0, 0), 0.0);

  // A single triangle standing through the grid, and the same above it.
  const double one = lib.begin_define_model();
  lib.model_add_triangle(0, 0, -1, 1, 0, 1, 0, 1, 1);
  lib.end_define_model();
  EXPECT_EQ(lib.model_check_collision(one, 321.5, 123.5, 0, big, 0, 0, 0), 1.0);
  EXPECT_EQ(lib.model_check_collision(big, 0, 0, 0, one, 321.5, 123.5, 5), 0.0);

  // The big grid against copies of the grids: a million squared pairs, so only culls
  // can answer. Parallel and apart; crossing upright; upright but beyond its edge;
  // turned in its own plane and overlapping.
  EXPECT_EQ(lib.model_check_collision(big, 0, 0, 0, big, 0.5, 0.5, 1), 0.0);
  EXPECT_EQ(lib.model_check_collision(0.0, 0, 0, 0, big, 0.25, 0.25, 1e-3), 0.0);
  lib.set_rotations(0, 0, 0, 90, 0, 0);
  EXPECT_EQ(lib.model_check_collision(big, 0, 0, 0, big, 0, 250.5, 100), 1.0);
  lib.set_rotations(0, 0, 0, 90, 0, 0);
  EXPECT_EQ(lib.model_check_collision(big, 0, 0, 0, big, 0, 600.5, 100), 0.0);
  lib.set_rotations(0, 0, 0, 0, 0, 1);
  EXPECT_EQ(lib.model_check_collision(big, 0, 0, 0, 0.0, 10, 10, 0), 1.0);
}

// The lowest thread-local storage index free in this process. A process has 1088; a
// library that takes one on every load and never gives it back stops loading (the
// runtime aborts) after about a thousand loads.
long long free_tls_index() {
#if defined(_WIN32)
  const DWORD i = TlsAlloc();
  if (i != TLS_OUT_OF_INDEXES) TlsFree(i);
  return static_cast<long long>(i);
#else
  return 0;
#endif
}

TEST(LoadUnload, ThousandsOfCyclesLeaveNothingBehind) {
#if defined(_WIN32)
  const int cycles = 2000;  // each load maps the file again; under wine that is slow
#else
  const int cycles = 10000;
#endif
  long long settled = -1, tls = -1;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    DynamicLibrary library;
    Exports lib;
    ASSERT_TRUE(open_library(library, lib)) << "cycle " << cycle << ": " << library.error();
    // A fresh load starts empty, whatever the cycle before it filed.
    ASSERT_EQ(lib.get_model_number(), 0.0) << "cycle " << cycle;
    lib.begin_define_model();
    for (int t = 0; t < 8; ++t) lib.model_add_triangle(t, 0, 0, t + 1, 0, 0, t, 1, 0);
    lib.end_define_model();
    lib.model_add_point(1, 2, 3);  // left under construction at unload
    lib.set_rotations(10, 20, 30, 0, 0, 0);
    ASSERT_EQ(lib.model_check_collision(0, 0, 0, 0, 0, 0.5, 0.25, 0), 1.0) << "cycle " << cycle;
    ASSERT_EQ(lib.model_check_ray_collision(0, 0, 0, 0, 0.25, 0.25, 1, 0, 0, -1), 1.0) << "cycle " << cycle;
    library.close();
    if (cycle == 9) tls = free_tls_index();
    if (cycle == 99) settled = heap_in_use();
    // Checked well before the indexes run out, which would abort this program.
    if (cycle == 199) {
      ASSERT_EQ(free_tls_index(), tls) << "190 loads and unloads took " << free_tls_index() - tls
                                       << " thread-local storage indexes and gave none back";
    }
  }
  if (settled >= 0) {
    // A model left behind by each unload would add 8 * 72 bytes a cycle.
    EXPECT_LT(heap_in_use() - settled, 64 * 1024) << "the heap grew over " << cycles - 100 << " loads";
  }
}

}  // namespace
