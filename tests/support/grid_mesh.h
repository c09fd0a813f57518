// Meshes made from a parametric surface sampled on a grid, for the tests that need curved
// models: the surface maps grid point (i, j) to a vertex, and each grid cell is handed on
// as the quad a, b, c, d ((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)) with its cell.
#ifndef COLLIDE3D_TESTS_SUPPORT_GRID_MESH_H
#define COLLIDE3D_TESTS_SUPPORT_GRID_MESH_H

namespace collide3d_test {

// at(i, j, double* out) gives a vertex; quad(i, j, a, b, c, d) takes each cell.
template <class At, class Quad>
void grid_quads(int nu, int nv, At at, Quad quad) {
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      double a[3], b[3], c[3], d[3];
      at(i, j, a);
      at(i + 1, j, b);
      at(i + 1, j + 1, c);
      at(i, j + 1, d);
      quad(i, j, a, b, c, d);
    }
  }
}

}  // namespace collide3d_test

#endif
