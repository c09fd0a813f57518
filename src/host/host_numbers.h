// Which double names which position. A host passes model numbers, rotation sets and
// buffer components as doubles, truncated toward zero where they are used; these decide
// it in one place, for the boundary (exports.cpp), which hands the core indices. Each
// comparison also turns NaN away, and an integer conversion happens only once the value
// is known to be in range.
#ifndef COLLIDE3D_HOST_NUMBERS_H
#define COLLIDE3D_HOST_NUMBERS_H

#include <cstddef>

namespace collide3d {

// Model n among `count` models: n must be below the count and above -1 (so (-1, 0)
// selects model 0). NaN, infinities and anything out of range give false and leave `out`
// untouched.
inline bool model_index(double n, size_t count, size_t* out) {
  // In (-1, 2^53) the conversion is defined, and since the count is a whole number the
  // truncation k is below it exactly when n is (on an empty registry, (-1, 0) gives k = 0
  // and still names nothing). Both bounds are constants, so nothing waits for the count.
  if (!(n > -1.0 && n < 9007199254740992.0)) return false;
  // Compared at 64 bits: a 32-bit size_t would cut 2^32 + 1 down to 1.
  const unsigned long long k = static_cast<unsigned long long>(static_cast<long long>(n));
  if (k >= count) return false;
  *out = static_cast<size_t>(k);
  return true;
}

// Rotation set 0 or 1: only (-1, 2) truncates to one of them.
inline bool rotation_set_index(double k, int* out_set) {
  if (!(k > -1.0 && k < 2.0)) return false;
  *out_set = k >= 1.0 ? 1 : 0;
  return true;
}

// Component 0, 1 or 2 of the result buffer: only (-1, 3) truncates to one of them.
inline bool buffer_component(double i, int* out) {
  if (!(i > -1.0 && i < 3.0)) return false;
  *out = static_cast<int>(i);
  return true;
}

// A yes or no as the host reads it.
inline double host_answer(bool yes) { return yes ? 1.0 : 0.0; }

}  // namespace collide3d

#endif
