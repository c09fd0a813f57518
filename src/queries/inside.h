// Whether one placed model lies wholly inside another: the model query finds no touching
// pair, and a point of the second model lies inside the first by its winding number.
#ifndef COLLIDE3D_INSIDE_H
#define COLLIDE3D_INSIDE_H

#include <cstddef>

#include "queries/accel.h"
#include "store/model_store.h"
#include "geometry/rotation.h"

namespace collide3d {

// The winding number of model m, each whole triangle turned by set `set` (while the switch
// is on) and moved by p, about the point x: the sum of the triangles' signed solid angles
// seen from x (Van Oosterom and Strackee, 1983), over 4 pi. About +1 or -1 (by the
// winding of the faces) for a point inside a closed model, about 0 outside; a model with
// holes gives the share of directions from x that its surface covers, signed. NaN when an
// input is not finite.
double winding_number(const Model& m, const RotationState& rot, int set, const double* p, const double* x);

// Whether |winding number| > 1/2: a closed model holds x; an open one covers more than half
// of the directions around it.
bool winding_holds(double w);

// True when model b (set 1, pb) lies inside model a (set 0, pa): no pair of their
// triangles touches (model_check_collision, accelerated when `walk` is set), and the first
// vertex of b's first whole triangle, placed, is held by a (winding_holds). False when b
// has no whole triangle, or the bounding spheres are apart. Clears both rotation sets on
// every way out.
bool model_check_inside(const ModelRegistry& reg, RotationState& rot, AccelScratch& scratch, bool walk, size_t a,
                        const double* pa, size_t b, const double* pb);

}  // namespace collide3d

#endif
