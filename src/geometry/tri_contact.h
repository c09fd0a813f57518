// Where two placed triangles that the model query counts as touching meet: the segment
// along which they cross, a point of their overlap when they lie in one plane, and the
// normal of the contact.
#ifndef COLLIDE3D_TRI_CONTACT_H
#define COLLIDE3D_TRI_CONTACT_H

namespace collide3d {

// The contact of one pair of triangles p and q (nine values each).
struct TriContact {
  double s1[3], s2[3];  // the ends of the crossing segment (equal for a single point)
  double normal[3];     // unit; see triangle_contact
  double length;        // |s2 - s1|
  bool coplanar;        // decided as lying in one plane
};

// The contact of p and q, which the caller has found touching (pair_counts):
// - triangles that cross: the segment where they meet, from the interval form of the pair
//   test (tri_tri_intersect_with_isectline), its ends on edges of the two triangles;
// - triangles taken to lie in one plane: the mean of the corners of the part of p that
//   lies over q (p clipped by q's edges in the coordinate plane that drops the largest
//   axis of p's normal, or of q's when p has none), as both ends;
// - pairs that count only by the test's tolerance (no crossing and no overlap to take):
//   the point midway between their nearest points, as both ends.
// The normal is q's unit face normal, in q's winding; p's when q has no area; zero when
// neither has a normal that can be formed (no area, or edges whose cross product
// overflows). Non-finite input passes through to the fields.
void triangle_contact(const double* p, const double* q, TriContact* out);

// Nearest points of two triangles (either may have no area): out_p on p, out_q on q, the
// best of every vertex against the other triangle and every edge against every edge. For
// triangles that meet, a pair of points at most rounding apart when a vertex or an edge
// lies on the other triangle; triangles that pierce one another are left to the caller.
void triangle_nearest_points(const double* p, const double* q, double* out_p, double* out_q);

}  // namespace collide3d

#endif
