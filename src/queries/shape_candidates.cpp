/*
 * Lists a model's whole triangles by ascending number.
 */
#include "queries/shape_candidates.h"

namespace collide3d {

void all_candidates(const Model& m, std::vector<uint32_t>& out) {
  const size_t n = m.triangles();
  // Also drops leftover entries of a longer earlier list.
  out.resize(n);
  for (size_t t = 0; t < n; ++t) out[t] = static_cast<uint32_t>(t);
}

}  // namespace collide3d
