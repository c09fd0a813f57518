// The large arrays' storage: contents kept through growth and copies on either side of the
// size that takes a mapping of its own, every mapping given back, and (on 64-bit Linux)
// large pages asked for: a work array's whole mapping, a kept array's whole 2 MiB blocks.
#include "support/large_arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace collide3d {
namespace {

// Under AddressSanitizer its own allocator maps memory as the test allocates and keeps
// what is freed for a while, so the process's mappings say nothing about ours there.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define COUNTS_MAPPINGS 1
#endif

#if defined(__linux__)
// The address ranges the process has mapped without a name, and the flags of the one
// that holds `p` (empty when none does).
struct Mappings {
  long long anonymous_bytes = 0;
  std::string flags_of_p;
};

Mappings read_mappings(const void* p) {
  Mappings m;
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  bool in_p = false;
  std::string line;
  while (std::getline(smaps, line)) {
    const size_t dash = line.find('-');
    const size_t space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      std::istringstream in(line);
      std::string range, perms, offset, device, inode, name;
      in >> range >> perms >> offset >> device >> inode >> name;
      const uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
      const uintptr_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
      if (name.empty()) m.anonymous_bytes += static_cast<long long>(hi - lo);
      in_p = p != nullptr && lo <= at && at < hi;
    } else if (in_p && line.rfind("VmFlags:", 0) == 0) {
      m.flags_of_p = line;
    }
  }
  return m;
}
#endif

template <class V>
void check_contents(const V& v, size_t n) {
  ASSERT_EQ(v.size(), n);
  for (size_t i = 0; i < n; i += 997) ASSERT_EQ(v[i], static_cast<typename V::value_type>(i));
}

TEST(LargeArrays, KeepTheirContentsAndGiveEveryMappingBack) {
#ifdef COUNTS_MAPPINGS
  const long long before = read_mappings(nullptr).anonymous_bytes;
#endif
  // Grown element by element from empty, so that a work array moves from the heap to
  // mappings of its own and between them, and a kept array is grown by reserve_large;
  // sizes just off the 2 MiB pages as well.
  for (size_t n : {size_t(1000), size_t(1) << 17, (size_t(1) << 18) + 3, size_t(3) << 18}) {
    SCOPED_TRACE(n);
    ScratchVector<double> work;
    std::vector<uint32_t> kept;
    for (size_t i = 0; i < n; ++i) {
      work.push_back(static_cast<double>(i));
      if (kept.size() == kept.capacity()) reserve_large(kept, 2 * kept.size() + 1);
      kept.push_back(static_cast<uint32_t>(i));
    }
    ScratchVector<double> copy(work), moved;
    moved.swap(work);
    check_contents(copy, n);
    check_contents(moved, n);
    check_contents(kept, n);
  }
#ifdef COUNTS_MAPPINGS
  EXPECT_EQ(read_mappings(nullptr).anonymous_bytes, before);
#endif
}

#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
TEST(LargeArrays, LargeOnesAskForLargePages) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "this kernel has no transparent large pages to ask for";
  }
  const size_t n = (size_t(5) << 20) / sizeof(double);
  const uintptr_t block = uintptr_t(2) << 20;
  // A work array: a mapping of its own, starting on a 2 MiB page.
  ScratchVector<double> work(n);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(work.data()) % block, 0u);
  std::string flags = read_mappings(work.data()).flags_of_p;
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  // A kept array: the first whole 2 MiB block inside it.
  std::vector<double> kept;
  reserve_large(kept, n);
  const uintptr_t first_block = (reinterpret_cast<uintptr_t>(kept.data()) + block - 1) & ~(block - 1);
  flags = read_mappings(reinterpret_cast<const void*>(first_block)).flags_of_p;
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}
#endif

}  // namespace
}  // namespace collide3d
