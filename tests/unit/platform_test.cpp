// What the library assumes of the platform it is built for.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct alignas(16) Wide {
  float lanes[4];
};

TEST(Platform, HeapKeepsTheAlignmentOfOverAlignedTypes) {
  // On 32-bit Windows the C runtime's malloc aligns to 8 bytes only; the build makes
  // operator new honour a type's own alignment, so SSE code may take such data as aligned.
  std::vector<std::unique_ptr<std::vector<Wide>>> blocks;
  for (size_t n = 1; n <= 64; ++n) {
    blocks.push_back(std::make_unique<std::vector<Wide>>(n));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks.back()->data()) % alignof(Wide), 0u) << n << " elements";
    auto single = std::make_unique<Wide>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(single.get()) % alignof(Wide), 0u);
  }
}

}  // namespace
