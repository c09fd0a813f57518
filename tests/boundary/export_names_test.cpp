// The names a host looks up: every export by its plain name, and on Windows the
// stdcall ones also as name@N leading to the very same function.
#include <string>

#include "../../tools/host_calls.h"
#include "library_fixture.h"

namespace boundary {
namespace {

using NamesTest = LibraryTest;

std::string decorated(const host_calls::ExportInfo& e) { return std::string(e.name) + "@" + std::to_string(e.arg_bytes); }

TEST_F(NamesTest, EveryExportResolvesUnderItsNames) {
  size_t count = 0;
  const host_calls::ExportInfo* table = host_calls::exports(&count);
  ASSERT_GT(count, 0u);
  for (size_t k = 0; k < count; ++k) {
    const host_calls::ExportInfo& e = table[k];
    SCOPED_TRACE(e.name);
    void* plain = address(e.name);
    EXPECT_NE(plain, nullptr);
    void* alias = address(decorated(e).c_str());
#if defined(_WIN32)
    if (e.stdcall) {
      // Both names must reach one function, hence one state.
      EXPECT_NE(alias, nullptr) << decorated(e) << " is missing";
      EXPECT_EQ(alias, plain) << decorated(e) << " leads elsewhere";
    } else {
      EXPECT_EQ(alias, nullptr) << "a cdecl export has a decorated name " << decorated(e);
    }
#else
    // One convention on Linux: plain names only.
    EXPECT_EQ(alias, nullptr) << decorated(e) << " is exported";
#endif
  }
}

TEST_F(NamesTest, ArgumentBytesFollowTheParameterTypes) {
  // The N of name@N is what a 32-bit host pushes: 8 per double, 4 per address. A wrong
  // N would make the alias lookup above pass against a wrongly generated list.
  size_t count = 0;
  const host_calls::ExportInfo* table = host_calls::exports(&count);
  for (size_t k = 0; k < count; ++k) {
    const host_calls::ExportInfo& e = table[k];
    int expected = 0;
    for (const char* p = e.kinds; *p; ++p) expected += *p == 'd' ? 8 : 4;
    EXPECT_EQ(e.arg_bytes, expected) << e.name;
  }
  const struct {
    const char* name;
    int arg_bytes;
  } known[] = {{"begin_replace_model", 8}, {"model_add_triangle", 72}, {"model_add_point", 24},
               {"end_define_model", 0},    {"model_get_triangles", 8}, {"apply_rotation2", 12}};
  for (const auto& c : known) {
    const host_calls::ExportInfo* e = host_calls::find_export(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->arg_bytes, c.arg_bytes) << c.name;
  }
}

}  // namespace
}  // namespace boundary
