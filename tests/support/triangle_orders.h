// A triangle as nine values, its six vertex orders (for tests whose answers must not
// depend on the order in which a triangle's vertices are given) and a pair's description.
#ifndef COLLIDE3D_TESTS_TRIANGLE_ORDERS_H
#define COLLIDE3D_TESTS_TRIANGLE_ORDERS_H

#include <cstdio>
#include <string>

namespace collide3d {
namespace testing_support {

struct Tri {
  double v[3][3];
};

// The six vertex orders: the three rotations of the given winding, then the three of
// the reversed winding.
inline Tri reorder(const Tri& t, int k) {
  static const int order[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  Tri r;
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) r.v[i][c] = t.v[order[k][i]][c];
  }
  return r;
}

// A pair of triangles in hex floats, exact to the bit, for the message of a failed check.
inline std::string describe_pair(const Tri& a, const Tri& b) {
  std::string s;
  char buf[80];
  for (const Tri* t : {&a, &b}) {
    s += t == &a ? "first " : "  second ";
    for (const auto& p : t->v) {
      std::snprintf(buf, sizeof buf, "(%a, %a, %a) ", p[0], p[1], p[2]);
      s += buf;
    }
  }
  return s;
}

}  // namespace testing_support
}  // namespace collide3d

#endif
