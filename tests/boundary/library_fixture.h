// The boundary tests' view of the library: the built file loaded by name, as a host
// loads it, with every export resolved by its plain name and typed as the public header
// declares it (calling convention included). Each test loads the library afresh and
// unloads it at the end, so it starts from the real load state rather than a reset.
#ifndef COLLIDE3D_BOUNDARY_LIBRARY_FIXTURE_H
#define COLLIDE3D_BOUNDARY_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "../../tools/library_exports.h"
#include "support/refused_numbers.h"
#include "unit/bits.h"

namespace boundary {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();


using collide3d_test::bits_of;
using collide3d_test::same_bits;

// The file the fixture loads: the bare file name, found as a host finds it (beside the
// program on Windows, through the program's RUNPATH $ORIGIN on Linux). AddressSanitizer
// intercepts dlopen, so the loader takes the sanitizer's runtime for the caller and
// ignores the program's RUNPATH; a sanitized build names the file beside the program.
inline std::string library_file(const char* name = COLLIDE3D_LIBRARY_NAME) {
#if !defined(_WIN32) && defined(__SANITIZE_ADDRESS__)
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string dir(exe, static_cast<size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1) + name;
  }
#endif
  return name;
}

// Whether the library is mapped in this process right now. Opening it with
// RTLD_NOLOAD (or asking for the module handle) never loads it.
inline bool library_is_resident() {
#if defined(_WIN32)
  return GetModuleHandleA(COLLIDE3D_LIBRARY_NAME) != nullptr;
#else
  void* h = dlopen(library_file().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);  // drop the reference that the query itself took
  return h != nullptr;
#endif
}

// How a host adds values: nine at a time as a triangle, three at a time as a point.
inline void add_values(const Exports& lib, const std::vector<std::vector<double>>& adds) {
  for (const auto& a : adds) {
    const double* v = a.data();
    if (a.size() == 9) {
      EXPECT_EQ(lib.model_add_triangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]), 1.0);
    } else if (a.size() == 3) {
      EXPECT_EQ(lib.model_add_point(v[0], v[1], v[2]), 1.0);
    } else {
      ADD_FAILURE() << "a triangle has 9 values and a point 3, not " << a.size();
    }
  }
}

// Files a model made of the given triangles and points; returns its number.
inline double define_model(const Exports& lib, const std::vector<std::vector<double>>& adds) {
  double number = lib.begin_define_model();
  add_values(lib, adds);
  EXPECT_EQ(lib.end_define_model(), 1.0);
  return number;
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(load()); }
  void TearDown() override { unload(); }

  void load() {
    ASSERT_FALSE(library_is_resident()) << COLLIDE3D_LIBRARY_NAME << " is loaded before the test loads it";
    ASSERT_TRUE(library_.open(library_file())) << library_.error();
    ASSERT_TRUE(library_is_resident());
    const std::string missing = resolve_exports(library_, &lib);
    ASSERT_EQ(missing, "") << missing << " is not exported";
  }

  // Frees the library and checks that it is really gone, so the next load starts
  // from the load state and not from whatever this test left behind.
  void unload() {
    if (!library_.is_open()) return;
    library_.close();
    lib = Exports{};
    EXPECT_FALSE(library_is_resident()) << COLLIDE3D_LIBRARY_NAME << " stays mapped after it was freed";
  }

  void reload() {
    unload();
    ASSERT_NO_FATAL_FAILURE(load());
  }

  void* address(const char* name) const { return library_.symbol(name); }

  // Every name under which a host finds the function: the plain name everywhere, and
  // on Windows also name@N.
  template <typename F>
  std::vector<std::pair<const char*, F>> named(const char* plain, const char* decorated) {
    std::vector<const char*> names = {plain};
#if defined(_WIN32)
    names.push_back(decorated);
#else
    (void)decorated;
#endif
    std::vector<std::pair<const char*, F>> out;
    for (const char* name : names) {
      void* p = address(name);
      EXPECT_NE(p, nullptr) << name << " is not exported";
      if (!p) continue;
      F f;
      std::memcpy(&f, &p, sizeof p);
      out.emplace_back(name, f);
    }
    return out;
  }

  // The result buffer, read as a host reads it.
  void expect_buffer(const double (&expected)[3]) const {
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(same_bits(lib.get_vector_buffer(k), expected[k])) << "component " << k;
    }
  }

  Exports lib;

 private:
  DynamicLibrary library_;
};

}  // namespace boundary

#endif
