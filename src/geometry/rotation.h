// The two rotation sets, the switch that lets the model queries use them, and the
// rotation of points by a set.
#ifndef COLLIDE3D_ROTATION_H
#define COLLIDE3D_ROTATION_H

namespace collide3d {

struct RotationState {
  // Set s, axis k (0 x, 1 y, 2 z) is element 3 s + k, in degrees.
  double G_modelrot[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  // Whether the model queries turn the models by the sets: on from the start.
  bool enabled = true;

  // Zeroes all six angles; the switch keeps its value.
  void clear_rotations() {
    for (double& a : G_modelrot) a = 0.0;
  }
  // Stores set 0 = (x0, y0, z0), set 1 = (x1, y1, z1).
  void set_rotations(double x0, double y0, double z0, double x1, double y1, double z1) {
    G_modelrot[0] = x0;
    G_modelrot[1] = y0;
    G_modelrot[2] = z0;
    G_modelrot[3] = x1;
    G_modelrot[4] = y1;
    G_modelrot[5] = z1;
  }
};

// One set's three axis steps with their sines and cosines taken once. Rotating many
// vertices by a plan gives exactly the bits of rotating each by the set's angles, since
// the same sine and cosine values enter the same formulas.
struct RotationPlan {
  bool turn[3];   // false where the angle compares equal to 0.0: that step is skipped
  double c[3];    // cos t, with t = degtorad(-angle)
  double s[3];    // sin t
};

RotationPlan plan_rotation(const double* angles);

// v <- Rz(-c) Ry(-b) Rx(-a) v with angles in degrees (x first, then y, then z). Inline,
// since the queries turn every vertex they place with it.
inline void rotate_point(const RotationPlan& p, double* in_out_v) {
  double x = in_out_v[0], y = in_out_v[1], z = in_out_v[2];
  if (p.turn[0]) {
    double ny = y * p.c[0] - z * p.s[0];
    double nz = y * p.s[0] + z * p.c[0];
    y = ny;
    z = nz;
  }
  if (p.turn[1]) {
    double nx = x * p.c[1] + z * p.s[1];
    double nz = -x * p.s[1] + z * p.c[1];
    x = nx;
    z = nz;
  }
  if (p.turn[2]) {
    double nx = x * p.c[2] - y * p.s[2];
    double ny = x * p.s[2] + y * p.c[2];
    x = nx;
    y = ny;
  }
  in_out_v[0] = x;
  in_out_v[1] = y;
  in_out_v[2] = z;
}

// Rotates v in place by set `set` (0 or 1) of `rot`.
void rotate_by_set(const RotationState& rot, int set, double* in_out_v);

// (x, y, z) turned by set 0 taken as radians, positive sense, every step computed:
// out = Rz(C) Ry(B) Rx(A) (x, y, z).
void rotate_by_radians(const RotationState& rot, double x, double y, double z, double* out);

}  // namespace collide3d

#endif
