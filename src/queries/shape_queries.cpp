#include "queries/shape_queries.h"

#include <cmath>
#include <exception>
#include <limits>

#include "queries/queries.h"
#include "geometry/shape_tri.h"
#include "geometry/tri_distance.h"
#include "geometry/tolerances.h"
#include "geometry/vector_math.h"

namespace collide3d {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// std::fmax's answer (a NaN gives way to a number), written out so that it is inlined: it
// runs for every candidate triangle.
inline double larger(double a, double b) { return (b > a || a != a) ? b : a; }

double max_abs(const double* v, int n) {
  double m = 0.0;
  for (int k = 0; k < n; ++k) m = larger(m, std::fabs(v[k]));
  return m;
}

// The candidates of a region: a list from the finder, or every whole triangle (list null).
struct Candidates {
  const uint32_t* list;
  size_t count;
  size_t triangles;  // of the model: a listed number at or above it is passed over
  size_t at(size_t i) const { return list ? list[i] : i; }
};

Candidates candidates(const ShapeTarget& t, const ShapeRegion& region) {
  const size_t all = t.model->triangles();
  if (t.finder && t.scratch && std::isfinite(region.reach)) {
    try {
      std::vector<uint32_t>& out = t.scratch->candidates;
      if (t.finder(*t.model, t.rot, t.p, region, *t.scratch, out)) return {out.data(), out.size(), all};
    } catch (const std::exception&) {
      // No memory for the list: every triangle is looked at instead.
    }
  }
  return {nullptr, all, all};
}

// Places triangle i exactly as the model queries do.
struct Placer {
  const ShapeTarget& t;
  RotationPlan plan;
  explicit Placer(const ShapeTarget& target) : t(target), plan(plan_rotation(target.rot.G_modelrot)) {}
  void place(size_t i, double* out) const { place_triangle(&t.model->values[9 * i], t.rot.enabled, plan, t.p, out); }
};

// The region of the shape where it stands, its reach widened by SHAPE_REGION_SLACK.
ShapeRegion region_of(const Shape& s, double reach) {
  const double m = larger(max_abs(s.a, 3), max_abs(s.b, 3));
  ShapeRegion g;
  copy3(g.a, s.a);
  copy3(g.b, s.b);
  g.reach = reach + SHAPE_REGION_SLACK * (reach + m);
  return g;
}

// The region swept by the shape moving by d: the segment from its midpoint to the
// midpoint moved, reaching r and half the axis beyond.
ShapeRegion swept_region(const Shape& s, const double* d) {
  Shape mid = s;
  for (int k = 0; k < 3; ++k) {
    mid.a[k] = 0.5 * s.a[k] + 0.5 * s.b[k];
    mid.b[k] = mid.a[k] + d[k];
  }
  const double half = 0.5 * vector_length(s.b[0] - s.a[0], s.b[1] - s.a[1], s.b[2] - s.a[2]);
  return region_of(mid, s.r + half);
}

Shape moved(const Shape& s, const double* by) {
  Shape m = s;
  for (int k = 0; k < 3; ++k) {
    m.a[k] = s.a[k] + by[k];
    m.b[k] = s.b[k] + by[k];
  }
  return m;
}

// Distance from the shape's centre or axis to the placed triangle V, with the nearest
// points on both (NaN for non-finite input).
double axis_distance(const Shape& s, const double* V, double* on_axis, double* on_tri) {
  if (s.capsule) return segment_triangle_closest(s.a, s.b, V, on_axis, on_tri);
  copy3(on_axis, s.a);
  return point_triangle_closest(s.a, V, on_tri);
}

// out = v scaled to unit length; false (out untouched) when v is zero or not finite.
bool unit_of(const double* v, double* out) {
  const double m = max_abs(v, 3);
  if (!(m > 0.0) || !std::isfinite(m)) return false;
  int e;
  std::frexp(m, &e);
  double w[3];
  for (int k = 0; k < 3; ++k) w[k] = std::ldexp(v[k], -e);
  const double len = vector_length(w[0], w[1], w[2]);
  for (int k = 0; k < 3; ++k) out[k] = w[k] / len + 0.0;  // + 0.0: no -0 components
  return true;
}

// The unit normal of a contact that stands still: from the triangle's point toward the
// axis point, or where that direction is lost in rounding (CONTACT_DIRECTION_FLOOR) the
// face normal turned toward `side` (kept as the vertices give it when side lies in the
// plane), and for a triangle without area (0, 0, 1), as the per-triangle routines choose.
void still_normal(const double* on_axis, const double* on_tri, const double* V, const double* side, double* out) {
  double v[3];
  sub(v, on_axis, on_tri);
  const double m = larger(larger(max_abs(on_axis, 3), max_abs(V, 9)), max_abs(side, 3));
  if (vector_length(v[0], v[1], v[2]) > CONTACT_DIRECTION_FLOOR * m && unit_of(v, out)) return;
  // Edges scaled by a power of two near 1 / m, so that their cross product neither
  // overflows nor loses a small face.
  int e = 0;
  if (m > 0.0 && std::isfinite(m)) std::frexp(m, &e);
  double a[3], b[3], w[3], n[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = std::ldexp(V[3 + k], -e) - std::ldexp(V[k], -e);
    b[k] = std::ldexp(V[6 + k], -e) - std::ldexp(V[k], -e);
    w[k] = std::ldexp(side[k], -e) - std::ldexp(V[k], -e);
  }
  cross(n, a, b);
  if (!unit_of(n, out)) {
    out[0] = 0.0;
    out[1] = 0.0;
    out[2] = 1.0;
    return;
  }
  if (dot(out, w) < 0.0) {
    for (int k = 0; k < 3; ++k) out[k] = -out[k] + 0.0;
  }
}

void midpoint(const Shape& s, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = 0.5 * s.a[k] + 0.5 * s.b[k];
}

Contact make_contact(const double* point, const double* normal, double value, size_t triangle) {
  Contact c;
  for (int k = 0; k < 3; ++k) {
    c.f[k] = point[k];
    c.f[3 + k] = normal[k];
    c.f[9 + k] = point[k];
  }
  c.f[6] = value;
  c.f[7] = static_cast<double>(triangle);
  c.f[8] = -1.0;
  return c;
}

// Appends a contact; without memory the list keeps the contacts before it.
void append(ContactList& list, const Contact& c) {
  try {
    list.push_back(c);
  } catch (const std::exception&) {
  }
}

bool shape_valid(const ShapeTarget& t, const Shape& s) {
  return finite3(t.p) && finite3(s.a) && finite3(s.b) && std::isfinite(s.r);
}

// One pass over the candidates c for shape s: the deepest triangle holding it (r - distance
// above the slack), ties to the lowest number, its depth and normal; false when none holds
// it. With `met`, also lists every triangle the shape meets (distance at most r) there,
// counting them in *met_count.
bool scan(const Candidates& c, const Placer& placer, const Shape& s, double* out_depth, double* out_normal,
          ContactList* met, size_t* met_count) {
  const double ms = larger(max_abs(s.a, 3), max_abs(s.b, 3));
  double mid[3];
  midpoint(s, mid);
  bool found = false;
  double best = 0.0;
  for (size_t i = 0; i < c.count; ++i) {
    const size_t n = c.at(i);
    if (n >= c.triangles) continue;
    double V[9], on_axis[3], on_tri[3];
    placer.place(n, V);
    const double d = axis_distance(s, V, on_axis, on_tri);
    if (met && d <= s.r) {
      double normal[3];
      still_normal(on_axis, on_tri, V, mid, normal);
      append(*met, make_contact(on_tri, normal, s.r - d, n));
      ++*met_count;
    }
    const double depth = s.r - d;
    const double slack = SHAPE_PENETRATION_SLACK * (s.r + larger(ms, max_abs(V, 9)));
    if (depth > slack && (!found || depth > best)) {
      found = true;
      best = depth;
      still_normal(on_axis, on_tri, V, mid, out_normal);
    }
  }
  *out_depth = best;
  return found;
}

// The deepest triangle holding s where it stands (scan over its own candidates).
bool deepest(const ShapeTarget& t, const Placer& placer, const Shape& s, double* out_depth, double* out_normal) {
  return scan(candidates(t, region_of(s, s.r)), placer, s, out_depth, out_normal, nullptr, nullptr);
}

// A list of candidates kept for a push: those of the shape where it stood, for a region
// reaching `margin` beyond r. A triangle the list leaves out lies farther than that region's
// reach from the shape where it stood (docs/accel.md, Shapes, with its rounding allowance to
// spare), so more than r from the shape moved by no more than `margin`: the list serves the
// moved shape as its own would, and the pass over it picks the same triangles.
struct KeptList {
  const Shape& origin;
  Candidates list;
  double margin;
  bool valid;

  // Whether `here`, the origin moved, is within the margin: each end by at most sqrt 3 times
  // its largest coordinate change, taken a hair larger for the rounding of that bound.
  bool serves(const Shape& here) const {
    if (!valid) return false;
    double most = 0.0;
    for (int k = 0; k < 3; ++k) {
      most = larger(most, std::fabs(here.a[k] - origin.a[k]));
      most = larger(most, std::fabs(here.b[k] - origin.b[k]));
    }
    return 1.7320508075688774 * most * (1.0 + 0x1p-40) <= margin;
  }
};

// Pushes s out from where in_out_total has moved it, deepest contact first, adding each move
// to in_out_total; `moves` counts the moves already made. Passes over `kept` while it serves.
void push_moves(const ShapeTarget& t, const Placer& placer, const Shape& s, double* in_out_total, int moves = 0,
                KeptList* kept = nullptr) {
  for (int move = moves; move < PUSH_MOVES; ++move) {
    const Shape here = moved(s, in_out_total);
    double depth, n[3];
    bool holds;
    if (kept && kept->serves(here)) {
      holds = scan(kept->list, placer, here, &depth, n, nullptr, nullptr);
    } else {
      // A new list replaces the kept one in the scratch memory.
      if (kept) kept->valid = false;
      holds = deepest(t, placer, here, &depth, n);
    }
    if (!holds) return;
    for (int k = 0; k < 3; ++k) in_out_total[k] = in_out_total[k] + depth * n[k];
  }
}

// A push from where s stands (in_out_total zero): lists every triangle the shape meets there
// into `contacts` and pushes it out, adding the moves to in_out_total; returns how many it
// met. The contacts and the first move come from one pass over one list, for a region
// reaching a little beyond r, which also serves the moves that follow while they stay
// within that margin (a graze pushed out by a hair is confirmed free without a new list).
size_t meet_and_push(const ShapeTarget& t, const Placer& placer, const Shape& s, ContactList& contacts,
                     double* in_out_total) {
  const double margin = s.r * PUSH_LIST_MARGIN;
  KeptList kept{s, candidates(t, region_of(s, s.r + margin)), margin, true};
  size_t met = 0;
  double depth, n[3];
  if (!scan(kept.list, placer, s, &depth, n, &contacts, &met)) return met;
  for (int k = 0; k < 3; ++k) in_out_total[k] = in_out_total[k] + depth * n[k];
  push_moves(t, placer, s, in_out_total, 1, &kept);
  return met;
}

struct Hit {
  double t, point[3], normal[3];
  size_t triangle;
};

// Whether the shape, going on from its contact at time `from` to the end of the move by d,
// would sink into the placed triangle V deeper than SHAPE_PENETRATION_SLACK: the least
// distance from V to what the centre or the axis sweeps over the rest of the move (a
// segment, or a parallelogram taken as two triangles). The distance is convex along a
// straight move, so a contact it does not block (a ball resting on a floor, or grazing
// the edge of the next floor triangle) is never entered.
bool blocks(const Shape& s, const double* d, double from, const double* V) {
  double a0[3], b0[3], a1[3], b1[3];
  for (int k = 0; k < 3; ++k) {
    a0[k] = s.a[k] + from * d[k];
    b0[k] = s.b[k] + from * d[k];
    a1[k] = s.a[k] + d[k];
    b1[k] = s.b[k] + d[k];
  }
  double least;
  if (!s.capsule) {
    double on_path[3], on_tri[3];
    least = segment_triangle_closest(a0, a1, V, on_path, on_tri);
  } else {
    const double first[9] = {a0[0], a0[1], a0[2], b0[0], b0[1], b0[2], b1[0], b1[1], b1[2]};
    const double second[9] = {a0[0], a0[1], a0[2], b1[0], b1[1], b1[2], a1[0], a1[1], a1[2]};
    least = std::fmin(triangle_distance(first, V), triangle_distance(second, V));
  }
  const double m = larger(larger(larger(max_abs(a0, 3), max_abs(b0, 3)), larger(max_abs(a1, 3), max_abs(b1, 3))),
                             max_abs(V, 9));
  return s.r - least > SHAPE_PENETRATION_SLACK * (s.r + m);
}

// The first contact of the shape moving by d: least t, ties to the lowest number. With
// `blocking`, only contacts that the rest of the move would sink into count (blocks).
bool first_hit(const ShapeTarget& t, const Placer& placer, const Shape& s, const double* d, bool blocking, Hit* out) {
  const Candidates c = candidates(t, swept_region(s, d));
  bool found = false;
  for (size_t i = 0; i < c.count; ++i) {
    const size_t n = c.at(i);
    if (n >= c.triangles) continue;
    double V[9];
    placer.place(n, V);
    Hit h;
    const bool hit = s.capsule ? capsule_cast_triangle(s.a, s.b, s.r, d, V, &h.t, h.point, h.normal)
                               : sphere_cast_triangle(s.a, s.r, d, V, &h.t, h.point, h.normal);
    if (!hit) continue;
    if (found && !(h.t < out->t)) continue;
    if (blocking && !blocks(s, d, h.t, V)) continue;
    found = true;
    h.triangle = n;
    *out = h;
  }
  return found;
}

bool opposes(const double* move, const double* n) {
  return dot(move, n) < -SLIDE_BLOCK_COSINE * vector_length(move[0], move[1], move[2]);
}

// What is left of `rest` after a stop on normal n, with the normals of earlier stops:
// the part along the plane of n; where that runs into an earlier plane, the part along
// their crease; where it still runs into a third, nothing.
void clip_move(const double* rest, const double* n, const double (*earlier)[3], int count, double* out) {
  const double into = dot(rest, n);
  for (int k = 0; k < 3; ++k) out[k] = into < 0.0 ? rest[k] - into * n[k] : rest[k];
  for (int j = 0; j < count; ++j) {
    if (!opposes(out, earlier[j])) continue;
    double crease[3], dir[3];
    cross(crease, earlier[j], n);
    if (!unit_of(crease, dir)) {
      out[0] = out[1] = out[2] = 0.0;
      return;
    }
    const double along_crease = dot(dir, rest);
    for (int k = 0; k < 3; ++k) out[k] = dir[k] * along_crease;
    for (int i = 0; i < count; ++i) {
      if (i != j && opposes(out, earlier[i])) {
        out[0] = out[1] = out[2] = 0.0;
        return;
      }
    }
    return;
  }
}

}  // namespace

bool shape_touches(const ShapeTarget& t, const Shape& s) {
  if (!shape_valid(t, s) || !(s.r >= 0.0)) return false;
  const Placer placer(t);
  const Candidates c = candidates(t, region_of(s, s.r));
  for (size_t i = 0; i < c.count; ++i) {
    const size_t n = c.at(i);
    if (n >= c.triangles) continue;
    double V[9], on_axis[3], on_tri[3];
    placer.place(n, V);
    if (axis_distance(s, V, on_axis, on_tri) <= s.r) return true;
  }
  return false;
}

namespace {

// The nearest triangle so far: least distance, ties to the lowest number, which is what
// the loop over ascending numbers keeps, in whatever order the triangles come.
struct Nearest {
  const Placer& placer;
  const double* q;
  size_t triangles;
  Shape at;
  double max_distance;
  double best = INF;
  size_t best_n = 0;
  double best_point[3] = {0.0, 0.0, 0.0}, best_V[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

  void take(size_t n) {
    if (n >= triangles) return;
    double V[9], point[3];
    placer.place(n, V);
    const double d = point_triangle_closest(q, V, point);
    if (d < best || (d == best && n < best_n)) {
      best = d;
      best_n = n;
      copy3(best_point, point);
      for (int k = 0; k < 9; ++k) best_V[k] = V[k];
    }
  }
  // The region still of interest, as the plain path would hand it to the finder.
  double reach() const { return region_of(at, std::fmin(best, max_distance)).reach; }

  static double visit(void* self, uint32_t n) {
    Nearest& s = *static_cast<Nearest*>(self);
    s.take(n);
    return s.reach();
  }
  void forget() {
    best = INF;
    best_n = 0;
  }
};

}  // namespace

double nearest_point(const ShapeTarget& t, const double* q, double max_distance, double* out_point,
                     ContactList& contacts) {
  contacts.clear();
  if (!finite3(t.p) || !finite3(q) || !(max_distance >= 0.0)) return -1.0;
  const Placer placer(t);
  Shape at;
  copy3(at.a, q);
  copy3(at.b, q);
  at.r = 0.0;
  at.capsule = false;
  Nearest near{placer, q, t.model->triangles(), at, max_distance};
  // Nearest boxes first, passing over what lies beyond the least distance found so far; the
  // walk visits every triangle the region of the final distance holds, so it keeps the one
  // the full loop keeps. Without the walk: the region of max_distance, or every triangle
  // when it is infinite (an infinite reach bounds nothing).
  bool walked = false;
  if (t.near && t.scratch) walked = t.near(*t.model, t.rot, t.p, q, near.reach(), *t.scratch, Nearest::visit, &near);
  if (!walked) {
    near.forget();
    ShapeTarget all = t;
    if (max_distance == INF) all.finder = nullptr;
    const Candidates c = candidates(all, region_of(at, max_distance));
    for (size_t i = 0; i < c.count; ++i) near.take(c.at(i));
  }
  if (!(near.best <= max_distance)) return -1.0;
  double normal[3];
  still_normal(q, near.best_point, near.best_V, q, normal);
  copy3(out_point, near.best_point);
  append(contacts, make_contact(near.best_point, normal, near.best, near.best_n));
  return near.best;
}

double push_shape(const ShapeTarget& t, const Shape& s, double* out_push, ContactList& contacts) {
  contacts.clear();
  if (!shape_valid(t, s)) return -1.0;
  double total[3] = {0.0, 0.0, 0.0};
  if (s.r >= 0.0) {
    const Placer placer(t);
    meet_and_push(t, placer, s, contacts, total);
  }
  const double len = vector_length(total[0], total[1], total[2]);
  if (!finite3(total) || !std::isfinite(len)) {
    contacts.clear();
    return -1.0;
  }
  copy3(out_push, total);
  return len;
}

double cast_shape(const ShapeTarget& t, const Shape& s, const double* d, double* out_normal, ContactList& contacts) {
  contacts.clear();
  if (!shape_valid(t, s) || !finite3(d) || !(s.r >= 0.0)) return -1.0;
  const Placer placer(t);
  Hit h;
  if (!first_hit(t, placer, s, d, false, &h)) return -1.0;
  copy3(out_normal, h.normal);
  append(contacts, make_contact(h.point, h.normal, h.t, h.triangle));
  return h.t;
}

double slide_shape(const ShapeTarget& t, const Shape& s, const double* d, double* out_move, ContactList& contacts) {
  contacts.clear();
  if (!shape_valid(t, s) || !finite3(d)) return -1.0;
  double total[3] = {0.0, 0.0, 0.0};
  size_t met = 0;
  if (!(s.r >= 0.0)) {
    copy3(total, d);
  } else if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) {
    const Placer placer(t);
    met = meet_and_push(t, placer, s, contacts, total);
  } else {
    const Placer placer(t);
    double left[3], normals[SLIDE_STEPS][3];
    copy3(left, d);
    for (int step = 0; step < SLIDE_STEPS; ++step) {
      if (left[0] == 0.0 && left[1] == 0.0 && left[2] == 0.0) break;
      Hit h;
      if (!first_hit(t, placer, moved(s, total), left, true, &h)) {
        for (int k = 0; k < 3; ++k) total[k] = total[k] + left[k];
        break;
      }
      double rest[3];
      for (int k = 0; k < 3; ++k) {
        total[k] = total[k] + h.t * left[k];
        rest[k] = (1.0 - h.t) * left[k];
      }
      append(contacts, make_contact(h.point, h.normal, h.t, h.triangle));
      ++met;
      clip_move(rest, h.normal, normals, step, left);
      copy3(normals[step], h.normal);
    }
    push_moves(t, placer, s, total);
  }
  if (!finite3(total)) {
    contacts.clear();
    return -1.0;
  }
  copy3(out_move, total);
  return static_cast<double>(met);
}

}  // namespace collide3d
