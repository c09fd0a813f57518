// The model registry: models defined value by value across calls, filed under numbers
// 0, 1, 2, ... in order of definition, replaced in place, never removed.
#ifndef COLLIDE3D_MODEL_STORE_H
#define COLLIDE3D_MODEL_STORE_H

#include <cstddef>
#include <vector>

#include "hierarchy.h"
#include "ray_tree.h"

namespace collide3d {

// A model: x, y, z of each vertex in the model's own coordinates, nine values a
// triangle in the order added. The length need not be a multiple of nine.
struct Model {
  std::vector<double> values;
  Hierarchy hierarchy;  // over the whole triangles; built when the model is filed
  RayTree rays;         // the ray query's tree over the same triangles, built alongside
};

// Truncates a model number toward zero when it names one of `count` models: it must be
// below the count and above -1 (so (-1, 0) selects model 0). NaN, infinities and
// anything out of range give false and leave `out` untouched.
inline bool model_index(double n, size_t count, size_t* out) {
  if (!(static_cast<double>(count) > n) || !(n > -1.0)) return false;
  // n lies in (-1, count) here, so the conversion is defined; on an empty registry
  // (-1, 0) still names nothing.
  const size_t k = static_cast<size_t>(static_cast<long long>(n));
  if (k >= count) return false;
  *out = k;
  return true;
}

// Largest distance from the origin to any whole vertex (x, y, z) of the values; 0.0
// when there is none, NaN when a vertex has a NaN coordinate. Unlike a rule on raw
// coordinate values, this bounds the model under any rotation.
double bounding_radius(const double* values, size_t count);

class ModelRegistry {
 public:
  // Empties the model under construction; returns the model count.
  double begin_define_model();
  // Opens the replacement of model n and empties the model under construction: returns
  // n as passed. When n names no model: closes any open replacement, sets
  // G_replacenum to 0.0, keeps the model under construction, returns -1.0.
  double begin_replace_model(double n);
  // Appends values to the model under construction: 1.0, or 0.0 with nothing appended
  // when memory runs out.
  double add_values(const double* values, size_t count);
  // Files the model under construction as a new model and empties it: 1.0, or 0.0
  // with nothing changed when memory runs out.
  double end_define_model();
  // Files it over the model of the open replacement and empties it: 1.0. With no open
  // replacement nothing is filed, it is still emptied, and the result is 0.0. Out of
  // memory: 0.0 with nothing changed.
  double end_replace_model();

  double get_model_number() const { return static_cast<double>(G_modellist.size()); }
  // Whole triangles of model n; 0.0 when n names no model.
  double model_get_triangles(double n) const;
  // Bounding radius of model n computed afresh from its values; 0.0 when n names none.
  double model_get_radius(double n) const;

  // Model n with its cached radius, or null when n names no model.
  const Model* find(double n, double* out_radius) const {
    size_t k;
    if (!model_index(n, G_modellist.size(), &k)) return nullptr;
    *out_radius = G_modelradius[k];
    return &G_modellist[k];
  }

  std::vector<Model> G_modellist;
  std::vector<double> G_modelradius;  // parallel to G_modellist
  std::vector<double> temp_vector;    // the model under construction
  double G_replacenum = 0.0;          // as the host passed it to begin_replace_model
  bool replace_open = false;          // only an accepted begin_replace_model opens one
};

}  // namespace collide3d

#endif
