// get_library_version against the project version written in CMakeLists.txt, read here
// from the file itself, and on Windows against the loaded DLL's own version resource.
#include <fstream>
#include <sstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "library_fixture.h"

namespace boundary {
namespace {

using VersionTest = LibraryTest;

struct Version {
  int major = -1, minor = -1, patch = -1;
  double number() const { return major * 10000.0 + minor * 100.0 + patch; }
};

// The three numbers after "VERSION" on the line that opens project(collide3d ...).
Version project_version() {
  std::ifstream in(COLLIDE3D_PROJECT_FILE);
  std::string line;
  Version v;
  while (std::getline(in, line)) {
    if (line.rfind("project(collide3d", 0) != 0) continue;
    const size_t at = line.find("VERSION ");
    if (at == std::string::npos) break;
    std::istringstream words(line.substr(at + 8));
    char dot1 = 0, dot2 = 0;
    int major = -1, minor = -1, patch = -1;
    if (words >> major >> dot1 >> minor >> dot2 >> patch && dot1 == '.' && dot2 == '.') {
      v.major = major;
      v.minor = minor;
      v.patch = patch;
    }
    break;
  }
  return v;
}

TEST_F(VersionTest, IsTheProjectVersion) {
  const Version v = project_version();
  ASSERT_GE(v.major, 0) << "no project version in " << COLLIDE3D_PROJECT_FILE;
  // Each part stays below 100, so the number reads back unambiguously.
  ASSERT_LT(v.minor, 100);
  ASSERT_LT(v.patch, 100);
  EXPECT_TRUE(same_bits(lib.get_library_version(), v.number()))
      << "get_library_version " << lib.get_library_version() << ", CMakeLists.txt " << v.major << "." << v.minor
      << "." << v.patch;
}

#if defined(_WIN32)
TEST_F(VersionTest, IsTheVersionResourceOfTheLoadedDll) {
  // The file the loader actually mapped, and the fixed part of its version resource.
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(GetModuleHandleA(COLLIDE3D_LIBRARY_NAME), path, MAX_PATH);
  ASSERT_GT(n, 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u) << "no version resource in " << path;
  std::string data(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, &data[0]));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &len));
  ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
  const double from_resource = HIWORD(info->dwFileVersionMS) * 10000.0 + LOWORD(info->dwFileVersionMS) * 100.0 +
                               HIWORD(info->dwFileVersionLS);
  EXPECT_TRUE(same_bits(lib.get_library_version(), from_resource));
}
#endif

}  // namespace
}  // namespace boundary
