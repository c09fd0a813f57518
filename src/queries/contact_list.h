// The list of contacts a query leaves for the host, shared by the shape queries and the
// contact report of two models.
#ifndef COLLIDE3D_CONTACT_LIST_H
#define COLLIDE3D_CONTACT_LIST_H

#include <cstddef>
#include <vector>

namespace collide3d {

// Fields of a contact:
//   0-2   a point (world coordinates): the point on the triangle for the shape queries, one
//         end of the crossing segment for the contact report of two models
//   3-5   a unit normal: from that point toward the shape's centre or axis; for two models
//         the second triangle's face normal
//   6     the depth (push), t (cast, slide), distance (nearest point), or the crossing
//         segment's length (two models)
//   7     the triangle's number in its model (the first model's, for two models)
//   8     the second model's triangle (-1 for the shape queries)
//   9-11  a second point: the segment's other end (two models), the first point again
//         (shape queries)
constexpr size_t CONTACT_FIELDS = 12;
struct Contact {
  double f[CONTACT_FIELDS];
};
using ContactList = std::vector<Contact>;

}  // namespace collide3d

#endif
