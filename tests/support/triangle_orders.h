// A triangle as nine values, and its six vertex orders, for tests whose answers must not
// depend on the order in which a triangle's vertices are given.
#ifndef COLLIDE3D_TESTS_TRIANGLE_ORDERS_H
#define COLLIDE3D_TESTS_TRIANGLE_ORDERS_H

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

}  // namespace testing_support
}  // namespace collide3d

#endif
