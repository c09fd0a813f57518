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
