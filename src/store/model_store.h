// The model registry: models defined value by value across calls, filed under numbers
// 0, 1, 2, ... in order of definition, replaced in place, never removed.
#ifndef COLLIDE3D_MODEL_STORE_H
#define COLLIDE3D_MODEL_STORE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trees/hierarchy.h"
#include "support/large_arrays.h"
#include "trees/ray_tree.h"

namespace collide3d {

// A model: x, y, z of each vertex in the model's own coordinates, nine values a
// triangle in the order added. The length need not be a multiple of nine.
struct Model {
  std::vector<double> values;
  double radius = 0.0;  // bounding_radius of the values, taken when the model is filed
  Hierarchy hierarchy;  // over the whole triangles; built when the model is filed
  RayTree rays;         // the ray query's tree over the same triangles, built alongside

  size_t triangles() const { return values.size() / 9; }
};

// Largest distance from the origin to any whole vertex (x, y, z) of the values; 0.0
// when there is none, NaN when a vertex has a NaN coordinate. Unlike a rule on raw
// coordinate values, this bounds the model under any rotation.
double bounding_radius(const double* values, size_t count);

// The models filed so far, numbered 0, 1, 2, ... in order of definition, replaced in
// place and never removed, and the model under construction.
class ModelRegistry {
 public:
  size_t count() const { return G_modellist.size(); }
  // Model k, for k < count().
  const Model& model(size_t k) const { return G_modellist[k]; }

  // Empties the model under construction.
  void begin_define();
  // Opens the replacement of model k (k < count()) and empties the model under
  // construction.
  void begin_replace(size_t k);
  // Closes any open replacement; the model under construction keeps its values.
  void close_replacement() { replace_open = false; }
  // Appends values to the model under construction; false, with nothing appended, when
  // memory runs out.
  bool add_values(const double* values, size_t count);
  // Appends nt triangles, each the three vertices (x, y, z at 3 i of `vertices`) that
  // three consecutive `indices` name, to the model under construction. Every index is
  // checked before anything is appended: one that is negative or not below nv, or memory
  // running out, gives false with nothing appended.
  bool add_indexed_triangles(const double* vertices, size_t nv, const int32_t* indices, size_t nt);
  // Files the model under construction as a new model, closes any open replacement and
  // empties it. False with nothing changed when memory runs out.
  bool end_define();
  // Files it over the model of the open replacement, closes it and empties it. With no
  // open replacement nothing is filed, it is still emptied, and the result is false. Out
  // of memory: false with nothing changed.
  bool end_replace();

  std::vector<Model> G_modellist;
  ScratchVector<double> temp_vector;  // the model under construction
  size_t replace_index = 0;           // the model an open replacement files over
  bool replace_open = false;          // only an accepted begin_replace opens one
};

}  // namespace collide3d

#endif
