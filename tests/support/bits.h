// The bits of a double, for comparisons that must tell -0.0 from 0.0 and see a wrong order
// of operations in the last place. No test framework here: the call-sequence program, which
// runs without one, uses it too.
#ifndef COLLIDE3D_TESTS_SUPPORT_BITS_H
#define COLLIDE3D_TESTS_SUPPORT_BITS_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace collide3d_test {

inline std::uint64_t bits_of(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// "1.5 [3ff8000000000000]": the value to 17 digits and its raw bits.
inline std::string describe(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g [%016llx]", d, static_cast<unsigned long long>(bits_of(d)));
  return buf;
}

}  // namespace collide3d_test

#endif
