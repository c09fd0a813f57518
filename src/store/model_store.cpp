#include "store/model_store.h"

#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include "support/large_arrays.h"
#include "geometry/vector_math.h"

namespace collide3d {

double bounding_radius(const double* v, size_t count) {
  double r = 0.0;
  for (size_t i = 0; i + 3 <= count; i += 3) {
    // Scaled, so the radius is never smaller than the vertex's true distance by more
    // than rounding, even for huge or tiny coordinates.
    double d = vector_length(v[i], v[i + 1], v[i + 2]);
    if (d > r) {
      r = d;
    } else if (d != d) {
      return d;
    }
  }
  return r;
}

void ModelRegistry::begin_define() { ScratchVector<double>().swap(temp_vector); }

void ModelRegistry::begin_replace(size_t k) {
  ScratchVector<double>().swap(temp_vector);
  replace_index = k;
  replace_open = true;
}

bool ModelRegistry::add_values(const double* values, size_t count) {
  try {
    temp_vector.insert(temp_vector.end(), values, values + count);
  } catch (const std::exception&) {
    return false;  // insert at the end leaves the vector as it was
  }
  return true;
}

bool ModelRegistry::add_indexed_triangles(const double* vertices, size_t nv, const int32_t* indices, size_t nt) {
  for (size_t i = 0; i < 3 * nt; ++i) {
    if (indices[i] < 0 || static_cast<size_t>(indices[i]) >= nv) return false;
  }
  // Room for all of it first, so that the appending below cannot fail half-way. The room
  // grows by at least half, so that many small calls do not copy the model every time.
  const size_t need = temp_vector.size() + 9 * nt;
  if (need > temp_vector.capacity()) {
    try {
      try {
        temp_vector.reserve(need > temp_vector.size() / 2 * 3 ? need : temp_vector.size() / 2 * 3);
      } catch (const std::exception&) {
        temp_vector.reserve(need);  // the exact room may still be there
      }
    } catch (const std::exception&) {
      return false;  // reserve leaves the vector as it was
    }
  }
  const size_t start = temp_vector.size();
  temp_vector.resize(need);  // within the room: no allocation
  double* out = temp_vector.data() + start;
  for (size_t i = 0; i < 3 * nt; ++i, out += 3) {
    const double* v = vertices + 3 * static_cast<size_t>(indices[i]);
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
  }
  return true;
}

namespace {

// A model as it is filed, from the values of the model under construction, with its
// radius and both its trees; throws when memory runs out, leaving nothing behind.
Model model_to_file(const ScratchVector<double>& values) {
  // An exact-size copy, so a filed model holds no spare capacity.
  Model m;
  reserve_large(m.values, values.size());
  m.values.assign(values.begin(), values.end());
  m.radius = bounding_radius(m.values.data(), m.values.size());
  m.hierarchy = build_hierarchy(m.values.data(), m.values.size());
  m.rays = build_ray_tree(m.values.data(), m.values.size());
  return m;
}

}  // namespace

bool ModelRegistry::end_define() {
  try {
    G_modellist.push_back(model_to_file(temp_vector));
  } catch (const std::exception&) {
    return false;
  }
  ScratchVector<double>().swap(temp_vector);
  replace_open = false;
  return true;
}

bool ModelRegistry::end_replace() {
  if (!replace_open) {
    ScratchVector<double>().swap(temp_vector);
    return false;
  }
  // Models are never removed, so the model checked when the replacement opened is
  // still there.
  try {
    G_modellist[replace_index] = model_to_file(temp_vector);
  } catch (const std::exception&) {
    return false;
  }
  ScratchVector<double>().swap(temp_vector);
  replace_open = false;
  return true;
}

}  // namespace collide3d
