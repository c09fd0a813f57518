#include "model_store.h"

#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include "vector_math.h"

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

double ModelRegistry::begin_define_model() {
  std::vector<double>().swap(temp_vector);
  return get_model_number();
}

double ModelRegistry::begin_replace_model(double n) {
  size_t k;
  if (!model_index(n, G_modellist.size(), &k)) {
    G_replacenum = 0.0;
    replace_open = false;
    return -1.0;
  }
  std::vector<double>().swap(temp_vector);
  G_replacenum = n;
  replace_open = true;
  return n;
}

double ModelRegistry::add_values(const double* values, size_t count) {
  try {
    temp_vector.insert(temp_vector.end(), values, values + count);
  } catch (const std::exception&) {
    return 0.0;  // insert at the end leaves the vector as it was
  }
  return 1.0;
}

namespace {

// A model as it is filed, from the values of the model under construction, with both its
// trees and its radius; throws when memory runs out, leaving nothing behind.
Model model_to_file(const std::vector<double>& values, double* out_radius) {
  // An exact-size copy, so a filed model holds no spare capacity.
  Model m{std::vector<double>(values), {}, {}};
  m.hierarchy = build_hierarchy(m.values.data(), m.values.size());
  m.rays = build_ray_tree(m.values.data(), m.values.size());
  *out_radius = bounding_radius(m.values.data(), m.values.size());
  return m;
}

}  // namespace

double ModelRegistry::end_define_model() {
  try {
    double r;
    Model m = model_to_file(temp_vector, &r);
    // Either both lists grow or neither does.
    G_modellist.push_back(std::move(m));
    try {
      G_modelradius.push_back(r);
    } catch (const std::exception&) {
      G_modellist.pop_back();
      throw;
    }
  } catch (const std::exception&) {
    return 0.0;
  }
  std::vector<double>().swap(temp_vector);
  replace_open = false;
  return 1.0;
}

double ModelRegistry::end_replace_model() {
  if (!replace_open) {
    std::vector<double>().swap(temp_vector);
    return 0.0;
  }
  // Models are never removed, so the number checked when the replacement opened
  // still names a model.
  size_t k = static_cast<size_t>(static_cast<long long>(G_replacenum));
  try {
    double r;
    Model m = model_to_file(temp_vector, &r);
    G_modellist[k] = std::move(m);
    G_modelradius[k] = r;
  } catch (const std::exception&) {
    return 0.0;
  }
  std::vector<double>().swap(temp_vector);
  replace_open = false;
  return 1.0;
}

double ModelRegistry::model_get_triangles(double n) const {
  size_t k;
  if (!model_index(n, G_modellist.size(), &k)) return 0.0;
  return static_cast<double>(G_modellist[k].values.size() / 9);
}

double ModelRegistry::model_get_radius(double n) const {
  size_t k;
  if (!model_index(n, G_modellist.size(), &k)) return 0.0;
  const std::vector<double>& v = G_modellist[k].values;
  return bounding_radius(v.data(), v.size());
}

}  // namespace collide3d
