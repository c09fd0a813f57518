// Spheres and capsules against a placed model: touch, nearest point, push out, cast and
// slide, the pieces of a character controller. Each query looks at the candidates of a
// region (shape_candidates.h) in ascending triangle order with the per-triangle routines
// of shape_tri.h, so its answers do not depend on which finder supplied the list.
//
// The model is placed as every model query places it: each stored triangle turned by
// set 0 while the switch is on, then moved by the position (place_triangle).
#ifndef COLLIDE3D_SHAPE_QUERIES_H
#define COLLIDE3D_SHAPE_QUERIES_H

#include <cstddef>
#include <vector>

#include "queries/contact_list.h"
#include "queries/shape_candidates.h"
#include "store/model_store.h"
#include "geometry/rotation.h"

namespace collide3d {

// How many moves a push makes at most, deepest contact first: a shape in a corner of a
// few walls is free after as many moves; in a narrow wedge each move frees it less, and
// the push stops where the last move left it.
constexpr int PUSH_MOVES = 32;
// A push lists the candidates of a region reaching this fraction of r beyond the shape, and
// keeps the list for its moves while they stay within it: wider lists cost more to scan,
// and a graze's push, a hair long, needs no second list.
constexpr double PUSH_LIST_MARGIN = 1.0 / 32.0;
// How many straight pieces a slide casts at most before it drops what is left of the move.
constexpr int SLIDE_STEPS = 4;

// A sphere (centre a = b) or a capsule (segment a-b) of radius r.
struct Shape {
  double a[3], b[3];
  double r;
  bool capsule;  // the capsule routines of shape_tri.h, also when a = b
};

// The model a shape query runs against: its number's model, the rotation state it is
// placed by (a copy, taken before the library clears its sets), the position, and the
// finder of candidates (null: every whole triangle).
struct ShapeTarget {
  const Model* model;
  RotationState rot;
  double p[3];
  CandidateFinder finder;
  ShapeScratch* scratch;
  // The nearest point query's walk (null: the region of max_distance, every triangle when
  // it is infinite).
  NearFinder near = nullptr;
};

// True when the closed shape meets a triangle (distance from the centre or axis at most
// r). False for non-finite input, a non-finite position or a negative r.
bool shape_touches(const ShapeTarget& t, const Shape& s);

// Distance from q to the nearest point of the model when at most max_distance (infinity
// allowed), that point in out_point and one contact (field 6 the distance) in `contacts`;
// the least distance wins, ties to the lowest triangle number. Otherwise -1.0 with
// out_point untouched and `contacts` empty (also for non-finite q or position, and for a
// NaN or negative max_distance).
double nearest_point(const ShapeTarget& t, const double* q, double max_distance, double* out_point,
                     ContactList& contacts);

// The push that frees the shape: moves along the normal of the deepest triangle it is
// inside by that depth (ties to the lowest number), at most PUSH_MOVES times, each at
// the shape's new place, until no triangle holds it deeper than SHAPE_PENETRATION_SLACK
// allows. Its length is returned and the push itself written to out_push (zero when
// nothing holds the shape, or r is negative); `contacts` lists every triangle the shape
// meets where it starts, in triangle order, field 6 the depth r - distance (0 for a
// touch). Non-finite input or a push that overflows: -1.0, out_push untouched, no contacts.
double push_shape(const ShapeTarget& t, const Shape& s, double* out_push, ContactList& contacts);

// The first t in [0, 1] at which the shape moved by t d meets the model (0 when it meets
// it where it starts): least t, ties to the lowest triangle number; the contact's unit
// normal to out_normal and the contact to `contacts`. -1.0 when it meets nothing, r is
// negative or an input is not finite, with out_normal untouched and no contacts.
double cast_shape(const ShapeTarget& t, const Shape& s, const double* d, double* out_normal, ContactList& contacts);

// Moves the shape by d as a character controller does: casts along what is left of the
// move, stops at the first contact that the rest of the move would sink into by more than
// SHAPE_PENETRATION_SLACK (so a shape resting on a floor, or grazing the next triangle of
// it, moves on), keeps of the rest only what runs along that contact's surface (and along
// the crease with an earlier one, SLIDE_BLOCK_COSINE), at most
// SLIDE_STEPS times, then pushes the shape out (push_shape). Writes the displacement made
// to out_move and lists the stopping contacts in order (field 6 the t of that piece);
// returns their number. A zero move is a push: its displacement and its contacts. A
// negative r meets nothing: the whole move, no contacts. Non-finite input, or a
// displacement that overflows: -1.0, out_move untouched, no contacts.
double slide_shape(const ShapeTarget& t, const Shape& s, const double* d, double* out_move, ContactList& contacts);

}  // namespace collide3d

#endif
