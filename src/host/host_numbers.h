// Which double names which position. A host passes model numbers, rotation sets and
// buffer components as doubles, truncated toward zero where they are used; these decide
// it in one place, for the boundary (exports.cpp), which hands the core indices. Each
// comparison also turns NaN away, and an integer conversion happens only once the value
// is known to be in range.
#ifndef COLLIDE3D_HOST_NUMBERS_H
#define COLLIDE3D_HOST_NUMBERS_H

#include <cstddef>
#include <cstdint>

// On x86-64 a number converts to a 64-bit integer in one instruction whose result is
// defined for every double (model_index). The 32-bit builds have no such conversion and
// take the portable path.
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define COLLIDE3D_CVTT_64 1
#else
#define COLLIDE3D_CVTT_64 0
#endif

namespace collide3d {

// Model n among `count` models: n must be below the count and above -1 (so (-1, 0)
// selects model 0), and below 2^53 whatever the count (no registry holds that many).
// NaN, infinities and anything out of range give false and leave `out` untouched.
inline bool model_index(double n, size_t count, size_t* out) {
#if COLLIDE3D_CVTT_64
  // Every query checks two numbers, so this path is kept short: the processor's
  // truncating conversion is defined for every double (NaN, the infinities and anything
  // beyond 64 bits give the most negative integer), so it needs no range check first.
  // Read unsigned, whatever n <= -1 or out of range gives is at least 2^63, above the
  // limit, and one unsigned comparison refuses it along with the numbers past the count;
  // (-1, 0) truncates to 0. Taking the count down to 2^53 keeps the answer the portable
  // path gives for counts no registry reaches.
  const unsigned long long k = static_cast<unsigned long long>(_mm_cvttsd_si64(_mm_set_sd(n)));
  const unsigned long long limit = count < 9007199254740992ull ? count : 9007199254740992ull;
  if (k >= limit) return false;
#else
  // In (-1, 2^53) the conversion is defined, and since the count is a whole number the
  // truncation k is below it exactly when n is (on an empty registry, (-1, 0) gives k = 0
  // and still names nothing). Both bounds are constants, so nothing waits for the count.
  if (!(n > -1.0 && n < 9007199254740992.0)) return false;
  // Compared at 64 bits: a 32-bit size_t would cut 2^32 + 1 down to 1.
  const unsigned long long k = static_cast<unsigned long long>(static_cast<long long>(n));
  if (k >= count) return false;
#endif
  *out = static_cast<size_t>(k);
  return true;
}

// Entry x of a list of `count` (a contact, a contact's field): the same test and
// truncation as a model number.
inline bool list_index(double x, size_t count, size_t* out) { return model_index(x, count, out); }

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

// A count of items passed as a double, each item `item_bytes` long: a whole number from 0
// up to the most items whose bytes an address space can hold, and below 2^53 (where
// doubles still count one by one). NaN,
// infinities, negative or fractional counts and anything larger give false and leave
// `out` untouched; the conversion happens only once the value is known to be in range,
// and `items * item_bytes` cannot overflow.
inline bool item_count(double c, size_t item_bytes, size_t* out) {
  const unsigned long long by_memory = static_cast<unsigned long long>(PTRDIFF_MAX) / item_bytes;
  const unsigned long long limit = by_memory < 9007199254740991ull ? by_memory : 9007199254740991ull;
  // The limit as a double rounds up at most to the next double; the integer check below
  // takes back anything it let through.
  if (!(c >= 0.0 && c <= static_cast<double>(limit))) return false;
  const unsigned long long k = static_cast<unsigned long long>(c);
  if (static_cast<double>(k) != c || k > limit) return false;
  *out = static_cast<size_t>(k);
  return true;
}

// A yes or no as the host reads it.
inline double host_answer(bool yes) { return yes ? 1.0 : 0.0; }

}  // namespace collide3d

#endif
