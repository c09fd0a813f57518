// Which triangles a shape query looks at. Every shape query (touch, nearest point, push,
// cast, slide) is written against a list of candidate triangle numbers for a region of
// world space; it evaluates only those, in ascending order, with exactly the per-triangle
// code of the full loop, so any list that holds every triangle the region can reach gives
// the same answers bit for bit. The plain form looks at every whole triangle; a finder
// that walks the model's hierarchy plugs in through CandidateFinder.
#ifndef COLLIDE3D_SHAPE_CANDIDATES_H
#define COLLIDE3D_SHAPE_CANDIDATES_H

#include <cstdint>
#include <vector>

#include "store/model_store.h"
#include "geometry/rotation.h"

namespace collide3d {

// A region of world space: the points within `reach` of segment a-b.
struct ShapeRegion {
  double a[3], b[3], reach;
};

// Candidates: triangle numbers, ascending, that include every whole triangle of the placed
// model that has a point in the region (others may be included). The plain form lists all.
// Throws std::bad_alloc when the list cannot grow (the query then looks at every triangle).
void all_candidates(const Model& m, std::vector<uint32_t>& out);

// Working memory of the candidate finders, kept between queries.
struct ShapeScratch {
  std::vector<uint32_t> candidates;
  std::vector<uint32_t> stack;  // the tree finder's nodes waiting to be visited
  struct Pending {
    uint32_t node;
    double bound;
  };
  std::vector<Pending> near_stack;  // the nearest-first walk's nodes and their bounds
};

// Fills `out` with the candidates of `region` for model m turned by set 0 of `rot` (while
// rot.enabled) and moved by p, exactly as the queries place it; false when it cannot bound
// the region (non-finite values, no memory), and the query then looks at every triangle.
// The region's reach already holds the query's own allowance; a finder widens it by the
// rounding of its own bounds.
using CandidateFinder = bool (*)(const Model& m, const RotationState& rot, const double* p,
                                 const ShapeRegion& region, ShapeScratch& scratch, std::vector<uint32_t>& out);

// The nearest point query's walk. It calls visit(context, n) for triangles of the model
// placed as for a CandidateFinder, nearer boxes first; visit evaluates triangle n and returns
// the reach of the region still of interest (the query's least distance so far, widened as a
// region handed to a CandidateFinder). The walk passes over exactly what a CandidateFinder
// would pass over for a region of the reach returned last, and as the reach only shrinks,
// every triangle that finder would list for the final reach has been visited.
// False when it cannot bound the point (non-finite or huge values, no hierarchy, no
// memory): the caller then forgets what was visited and looks at the region or all.
using NearVisit = double (*)(void* context, uint32_t n);
using NearFinder = bool (*)(const Model& m, const RotationState& rot, const double* p, const double* q,
                            double reach, ShapeScratch& scratch, NearVisit visit, void* context);

}  // namespace collide3d

#endif
