// Fixed model queries at the edges of the accelerated model query's node culls, shared
// by the unit test (the plain loop against the accelerated walk, as functions) and the
// boundary test (the two as built libraries, through the exports). Most rows are pairs
// the pair test calls intersecting only through its snap tolerance, or with a zero-area
// or sliver triangle, at the distance where one bound of the culls decides: the rounding
// floor REACH_FLOOR (1 + M), the magnitude M of the query (which must cover both
// positions), the reach of a subtree of zero-area triangles (the largest of its
// children's), and the lower bound of a placed triangle's |N| (which must allow for the
// rounding that placement far from the origin adds). A bound that came out too small
// would cull the node pair holding the one pair that counts, and the accelerated answer
// would be 0 where the plain loop's is 1.
//
// Most rows state no answer: the snap reach decides them, and it is the plain loop's to
// define. Rows whose answer is a plain geometric fact (a triangle pierced through its
// middle, or models far apart) state it, and it must hold unturned in both orders.
#ifndef COLLIDE3D_TEST_CULL_CASES_H
#define COLLIDE3D_TEST_CULL_CASES_H

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace collide3d_test {
namespace cull_cases {

using Values = std::vector<double>;

inline std::string hex(double x) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

inline std::string num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

inline std::string hex3(const double* v) { return "(" + hex(v[0]) + ", " + hex(v[1]) + ", " + hex(v[2]) + ")"; }

inline Values tri(double a0, double a1, double a2, double b0, double b1, double b2, double c0, double c1, double c2) {
  return {a0, a1, a2, b0, b1, b2, c0, c1, c2};
}

inline Values concat(std::initializer_list<Values> parts) {
  Values v;
  for (const Values& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

inline Values scaled(Values v, double s) {
  for (double& x : v) x *= s;
  return v;
}

inline Values moved(Values v, double x, double y, double z) {
  for (size_t i = 0; i + 3 <= v.size(); i += 3) {
    v[i] += x;
    v[i + 1] += y;
    v[i + 2] += z;
  }
  return v;
}

constexpr int NO_FACT = -1;

struct CullCase {
  std::string name;
  Values a;
  double pa[3];
  Values b;
  double pb[3];
  int fact;  // 1 or 0 where the answer is a geometric fact, NO_FACT where the snap reach decides
};

struct Pose {
  const char* name;
  double sw;
  double set[6];
  bool keeps_geometry;  // no turn at all: a row's geometric fact still holds
};

// Unturned, with the switch off (the angles ignored), both models turned alike (which
// keeps the pair's shape only where both sit at one position), turned apart, and a tiny
// turn that leaves faces nearly parallel.
inline const Pose POSES[] = {
    {"unturned", 1.0, {0, 0, 0, 0, 0, 0}, true},
    {"switch off", 0.0, {30, 40, 50, 60, 70, 80}, true},
    {"both turned by (30, 45, 60)", 1.0, {30, 45, 60, 30, 45, 60}, false},
    {"turned apart, (90, 0, 0) and (0, 0, 90)", 1.0, {90, 0, 0, 0, 0, 90}, false},
    {"tiny turns", 1.0, {1e-4, 0, 0, 0, -1e-4, 2e-4}, false},
};

// The unit triangle and one that pierces it through its middle (0.2 deep on either side).
inline const Values UNIT = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
inline const Values PIERCING = tri(0.25, 0.25, -0.2, 0.25, 0.25, 0.2, 0.5, 0.25, 0.2);

inline std::vector<CullCase> cases() {
  // A zero-area segment along x, 9.5e-7 beside the edge (the z axis) of a triangle 2000
  // across in the plane x = 0: its zero normal sends the pair to the coplanar test in x
  // and z, where the two cross; the pair then counts only within the floor 1e-9 (1 + M)
  // of the reach, about 1e-6 here (10 with everything scaled by 1e7). A cull whose floor
  // came out below that would drop it.
  const Values wall = tri(0, 0, -1000, 0, 0, 1000, 0, -1000, 0);
  const Values segment = tri(-1, 9.5e-7, 0, 1, 9.5e-7, 0, 0, 9.5e-7, 0);
  // The same segment stored at z = 2100 and 3.9e-6 beside the edge, the wall placed at
  // z = 3000: the pair's floor is about 4e-6 from the wall's placed coordinates. A
  // magnitude taken from the first position only (0) would make the cull's floor 3.7e-6.
  const Values high_segment = tri(-1, 3.9e-6, 2100, 1, 3.9e-6, 2100, 0, 3.9e-6, 2100);
  // Three zero-area triangles (a subtree with no area) at x = 1/3, where placement gives
  // the diagonal one a normal of about 1e-17, hence a snap distance beyond any other:
  // the subtree's reach must be its largest child's, or the node pair above the
  // diagonal one is culled. Above them a triangle 5 away, and one 3e-6 away (within
  // even a reach no larger than EPSILON times the edge) whose longest edge lies level,
  // so that its box, which follows that edge, keeps the whole gap.
  const Values zero_area = concat({tri(0, 0, 0, 0.2, 0, 0, 0.4, 0, 0), tri(0, 0, 0, 0.1, 0.1, 0, 0.3, 0.3, 0),
                                   tri(0.05, 0, 0, 0.25, 0, 0, 0.35, 0, 0)});
  const double third = 0.3333333333333333;
  // A sliver whose |N|, 5.5e-12 as stored, placement at x = 123456.37 takes to -1.1e-16:
  // bounded from below by the stored |N| less its rounding at L^2 alone, without M L, its
  // snap distance would look 5e4 times smaller than it is.
  const Values sliver = tri(0.3, 0, 0, 1.4, 0.41310577184796266, 0, 2.7, 0.9013216840368866, 0);
  const Values far_wall = tri(123457.5, -1e9, 1e9, 123457.5, 1e9, 1e9, 123457.5, 0, 2e9);
  // A sliver 2^16 long with |N| 3.7e-4 as stored that placement at x = 2^26 takes to
  // exactly 2^-20 (its vertices there lie on a line but for 2^-36 in y), and a small wall
  // 0.5 above it across its middle: the wall's vertices snap into the sliver's plane, the
  // pair counts within a reach of about 1.5 (or 17), and a cull that took |N| for 3.7e-4
  // would allow only 0.3.
  const double P = 0x1p26;
  const Values long_sliver = tri(0, 0, 0, 0x1p16 + 0x1p-28, 0x1p16, 0, 0x1p15 - 0x1p-28, 0x1p15 + 0x1p-36, 0);
  const Values small_wall = tri(40000, 39000, 0.5, 40000, 41000, 0.5, 40000, 40000, 0.8);
  // Thin triangles far from the origin: a sliver 1e-12 wide lying 1e-7 above a large
  // triangle, and one crossing it.
  const Values big = tri(-2, -2, 0, 2, -2, 0, 0, 2, 0);
  const Values thin_above = tri(-1, 0, 1e-7, 1, 0, 1e-7, 0, 1e-12, 1e-7);
  const Values thin_across = tri(-1, 0, -1, 1, 0, 1, 0, 1e-12, 0);

  std::vector<CullCase> c = {
      {"segment 9.5e-7 beside a wall's edge", segment, {0, 0, 0}, wall, {0, 0, 0}, NO_FACT},
      {"segment 9.5e-7 beside a wall's edge, both at (0, 0, 3000)", moved(segment, 0, 0, -3000), {0, 0, 3000},
       moved(wall, 0, 0, -3000), {0, 0, 3000}, NO_FACT},
      {"segment at z = 2100 beside the edge of a wall placed at z = 3000", high_segment, {0, 0, 0}, wall,
       {0, 0, 3000}, NO_FACT},
      {"segment 9.5 beside the edge of a wall 2e10 across", scaled(segment, 1e7), {0, 0, 0}, scaled(wall, 1e7),
       {0, 0, 0}, NO_FACT},
      {"zero-area triangles at x = 1/3, a triangle 5 above", zero_area, {third, 0, 0},
       tri(0.45, -1, 5, 0.45, 1, 5, 0.45, 0, 10), {0, 0, 0}, NO_FACT},
      {"zero-area triangles at x = 1/3, a wide triangle 3e-6 above", zero_area, {third, 0, 0},
       tri(0.45, -10, 3e-6, 0.45, 10, 3e-6, 0.45, 0, 5), {0, 0, 0}, NO_FACT},
      {"sliver at x = 123456.37, a wall 1e9 above", sliver, {123456.37, 0, 0}, far_wall, {0, 0, 0}, NO_FACT},
      {"sliver 2^16 long at x = 2^26, a small wall 0.5 above", long_sliver, {P, 0, 0}, small_wall, {P, 0, 0},
       NO_FACT},
      {"thin sliver 1e-7 above a triangle at (1e6, -1e6, 1e6)", big, {1e6, -1e6, 1e6}, thin_above,
       {1e6, -1e6, 1e6}, NO_FACT},
      {"thin sliver 1e-7 above a triangle, positions 1e8 and 1e8 + (0.5, 0.25, -0.125)", big, {1e8, 1e8, 0},
       moved(thin_above, -0.5, -0.25, 0.125), {1e8 + 0.5, 1e8 + 0.25, -0.125}, NO_FACT},
      {"thin sliver across a triangle at 1e12", big, {1e12, 0, 0}, thin_across, {1e12, 0, 0}, NO_FACT},
  };
  // A pierced triangle at offsets from 1e6 to 1e14, scaled so that placement keeps its
  // shape, the two models at different positions; and the same 3 sizes apart.
  for (double offset : {1e6, 1e10, 1e14}) {
    const double s = offset < 1e9 ? 1.0 : offset * 1e-8;
    const double pa[3] = {offset, -0.5 * offset, 0.25 * offset};
    const double shift[3] = {0.5 * s, 0.25 * s, -0.5 * s};
    CullCase pierced{"triangle pierced through its middle at " + num(offset) + ", models at different positions",
                     scaled(UNIT, s), {pa[0], pa[1], pa[2]},
                     moved(scaled(PIERCING, s), -shift[0], -shift[1], -shift[2]),
                     {pa[0] + shift[0], pa[1] + shift[1], pa[2] + shift[2]}, 1};
    CullCase apart = pierced;
    apart.pb[0] += 3.0 * s;
    apart.fact = 0;
    apart.name = "the same, 3 sizes apart, at " + num(offset);
    c.push_back(pierced);
    c.push_back(apart);
  }
  return c;
}

}  // namespace cull_cases
}  // namespace collide3d_test

#endif
