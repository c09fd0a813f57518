// Where two placed models touch: every pair of triangles that the model query counts as
// touching, with the segment along which they cross. The plain loop here is the
// reference; the accelerated walk (accel.h) hands its pairs to the same collector, and
// both leave the same list, bit for bit.
#ifndef COLLIDE3D_CONTACTS_H
#define COLLIDE3D_CONTACTS_H

#include <cstddef>
#include <cstdint>

#include "queries/contact_list.h"
#include "queries/queries.h"
#include "store/model_store.h"
#include "geometry/rotation.h"

namespace collide3d {

// Takes the touching pairs of a query into a contact list (emptied first), at most `max`
// of them (0: all). A contact holds one end of the crossing segment in fields 0-2 and the
// other in 9-11, the second triangle's unit face normal in 3-5, the segment's length in
// 6, and the triangles' numbers, first model then second, in 7 and 8 (triangle_contact in
// tri_contact.h gives the points of coplanar and tolerance-only pairs). When the list
// cannot grow, it keeps what it holds and the report ends.
class ContactCollector {
 public:
  ContactCollector(ContactList& list, size_t max) : list_(list), max_(max) { list_.clear(); }

  // Adds the contact of the touching pair (i, j), placed as p and q; true when the report
  // is to end: the list is full, or memory ran out.
  bool add(size_t i, size_t j, const double* p, const double* q);

  // Puts the list in its documented order: by the first triangle's number, then the
  // second's. The plain loop finds the pairs in that order; the walk does not.
  void sort();

  bool out_of_memory() const { return out_of_memory_; }
  size_t size() const { return list_.size(); }

 private:
  ContactList& list_;
  size_t max_;
  bool out_of_memory_ = false;
};

// The plain loop's report (for_each_touching_pair): every touching pair in order, or the
// first `max` of them. Clears both rotation sets on every way out.
void plain_collision_contacts(const ModelRegistry& reg, RotationState& rot, QueryScratch& scratch, size_t a,
                              const double* pa, size_t b, const double* pb, ContactCollector& out);

// The mean of the contacts' points, both ends of every segment, summed in list order;
// false (out untouched) for an empty list.
bool contact_mean(const ContactList& list, double* out);

}  // namespace collide3d

#endif
