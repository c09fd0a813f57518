/*
 * Turns each touching pair of triangles into a contact record in the caller's list. Pairs arrive
 * one at a time through add, whose true result ends the report; contact_mean then averages the
 * segment ends stored there.
 */
#include "queries/contacts.h"

#include <algorithm>
#include <exception>

#include "geometry/tri_contact.h"

namespace collide3d {

bool ContactCollector::add(size_t i, size_t j, const double* p, const double* q) {
  TriContact c;
  triangle_contact(p, q, &c);
  Contact k;
  for (int n = 0; n < 3; ++n) {
    k.f[n] = c.s1[n];
    k.f[3 + n] = c.normal[n];
    k.f[9 + n] = c.s2[n];
  }
  k.f[6] = c.length;
  k.f[7] = static_cast<double>(i);
  k.f[8] = static_cast<double>(j);
  // A failed push_back leaves the earlier contacts intact. Catching here also keeps the exception
  // from unwinding the accelerated walk before it clears the rotation sets.
  try {
    list_.push_back(k);
  } catch (const std::exception&) {
    out_of_memory_ = true;
    return true;
  }
  // Tested after the push, so a max of 1 ends at the first pair.
  return max_ != 0 && list_.size() >= max_;
}

void ContactCollector::sort() {
  // Numbers of triangles are whole and exact as doubles; each pair occurs once.
  std::sort(list_.begin(), list_.end(), [](const Contact& x, const Contact& y) {
    return x.f[7] < y.f[7] || (x.f[7] == y.f[7] && x.f[8] < y.f[8]);
  });
}

void plain_collision_contacts(const ModelRegistry& reg, RotationState& rot, QueryScratch& scratch, size_t a,
                              const double* pa, size_t b, const double* pb, ContactCollector& out) {
  for_each_touching_pair(reg, rot, scratch, a, pa, b, pb,
                         [&out](size_t i, size_t j, const double* p, const double* q) { return out.add(i, j, p, q); });
}

bool contact_mean(const ContactList& list, double* out) {
  if (list.empty()) return false;
  double sum[3] = {0.0, 0.0, 0.0};
  // Rounding depends on the order of addition, so equal bits need equally ordered lists.
  for (const Contact& c : list) {
    for (int k = 0; k < 3; ++k) {
      sum[k] += c.f[k];
      sum[k] += c.f[9 + k];
    }
  }
  // Two points per contact: 3 contacts divide by 6.
  const double n = 2.0 * static_cast<double>(list.size());
  for (int k = 0; k < 3; ++k) out[k] = sum[k] / n;
  return true;
}

}  // namespace collide3d
