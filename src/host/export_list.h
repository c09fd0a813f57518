// The one list of everything the library exports.
//
// X(name, convention, result, parameters, contract)
//   convention  STDCALL (callee removes the arguments; exported as `name` and `name@N`)
//               or CDECL (caller removes them; exported as `name` only)
//   result      double or int32_t
//   parameters  a parenthesised C parameter list; doubles travel by value, vectors as
//               `double*` (three doubles), the coplanar flag as `int32_t*`; arrays of
//               many values as `const double*` or `const int32_t*` under the names that
//               tools/export_params.h lists with their lengths (values, vertices, indices)
//   contract    one line for the header and the reference
//
// The Windows .def files, the Linux version script, the public header and the host-call
// runner's table are all produced from this list; nothing else repeats the names.
#ifndef COLLIDE3D_EXPORT_LIST_H
#define COLLIDE3D_EXPORT_LIST_H

// Holds the table of exported functions as a macro that applies X, a macro supplied by the user,
// to one row per function. A user defines a five-parameter X, expands the table once and gets one
// piece of text for each row; exports.cpp turns the rows into type checks this way. The rows share
// state between calls: triangles and points go into the model opened by a begin call and filed by
// an end call, rotation sets are given before the query that uses them up, and vector or contact
// results are read back after the query that left them.
#define COLLIDE3D_EXPORTS(X)                                                              \
  X(coplanar_tri_tri, STDCALL, int32_t,                                                     \
    (const double* N, const double* V0, const double* V1, const double* V2, const double* U0, \
     const double* U1, const double* U2),                                                    \
    "1 when triangles V and U, taken to lie in one plane with normal N, overlap; else 0.") \
  X(tri_tri_intersect_with_isectline, STDCALL, int32_t,                                     \
    (const double* V0, const double* V1, const double* V2, const double* U0, const double* U1, \
     const double* U2, int32_t* coplanar, double* isectpt1, double* isectpt2),               \
    "1 when V and U intersect, with the flag and, when they cross, the segment's two ends.") \
  X(SetTriangle1, STDCALL, double,                                                          \
    (double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3,  \
     double z3),                                                                             \
    "Stores triangle 1 of the stored pair: 0.0.") \
  X(SetTriangle2, STDCALL, double,                                                          \
    (double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3,  \
     double z3),                                                                             \
    "Stores triangle 2 of the stored pair: 0.0.") \
  X(GMVarnock, STDCALL, double, (),                                                          \
    "1.0 when the two stored triangles intersect, 0.0 when not.") \
  X(begin_define_model, STDCALL, double, (),                                                 \
    "Discards the model under construction; returns the number the next model will get.") \
  X(begin_replace_model, STDCALL, double, (double n),                                        \
    "Opens the replacement of model n: returns n, or -1.0 when n names no model.") \
  X(model_add_triangle, STDCALL, double,                                                     \
    (double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3,  \
     double z3),                                                                             \
    "Appends one triangle to the model under construction: 1.0, or 0.0 when out of memory.") \
  X(model_add_point, STDCALL, double, (double x, double y, double z),                        \
    "Appends one vertex to the model under construction: 1.0, or 0.0 when out of memory.") \
  X(model_add_triangles, CDECL, double, (const double* values, double count),                \
    "Appends count triangles, the 9 count doubles at values: 1.0; bad count, null or no memory: 0.0, none added.") \
  X(model_add_indexed_triangles, CDECL, double,                                              \
    (const double* vertices, double nv, const int32_t* indices, double nt),                  \
    "Appends nt triangles, vertices[indices[k]] each: 1.0; a bad index, count or null: 0.0, none added.") \
  X(get_library_version, CDECL, double, (),                                                  \
    "The library's version as major * 10000 + minor * 100 + patch (0.1.0: 100).") \
  X(end_define_model, STDCALL, double, (),                                                   \
    "Files the model under construction under the next number: 1.0, 0.0 when out of memory.") \
  X(end_replace_model, STDCALL, double, (),                                                  \
    "Files it over the model of the open replacement: 1.0; 0.0 when none is open.") \
  X(get_model_number, STDCALL, double, (), "The number of models filed.") \
  X(model_get_triangles, STDCALL, double, (double n),                                        \
    "Whole triangles of model n; 0.0 when n names no model.") \
  X(model_get_radius, CDECL, double, (double n),                                             \
    "Largest distance of a vertex of model n from its origin; 0.0 when n names no model.") \
  X(set_rotations, CDECL, double,                                                            \
    (double x0, double y0, double z0, double x1, double y1, double z1),                      \
    "Sets rotation set 0 and set 1 (degrees about x, y, z) for the next model query: 1.0.") \
  X(set_rotations_enable, CDECL, double, (double e),                                         \
    "Switches rotation of models on (e > 0) or off; returns the new switch, 1.0 or 0.0.") \
  X(get_rotations_enable, CDECL, double, (), "The rotation switch, 1.0 or 0.0.") \
  X(apply_rotation2, CDECL, double, (double* v, double k),                                   \
    "Rotates the three doubles at v in place by set trunc(k): 1.0; 0.0 for another k.") \
  X(rotate_my_point, CDECL, double, (double x, double y, double z, double k),                \
    "Leaves (x, y, z) rotated by set trunc(k) in the result buffer: 1.0; 0.0 for another k.") \
  X(apply_p_rotation, CDECL, double, (double x, double y, double z, double w, double s),     \
    "Coordinate s (0, 1, 2) of the point turned by set 0 read as radians; NaN otherwise.") \
  X(model_check_collision, STDCALL, double,                                                 \
    (double a, double xa, double ya, double za, double b, double xb, double yb, double zb),  \
    "1.0 when model a at (xa,ya,za), set 0, touches model b at (xb,yb,zb), set 1; clears sets.") \
  X(model_check_ray_collision, STDCALL, double,                                             \
    (double n, double px, double py, double pz, double ox, double oy, double oz, double dx,  \
     double dy, double dz),                                                                  \
    "t > 0 of the nearest hit of o + t d on model n at p (set 0), normal to the buffer; or 0.0.") \
  X(ray_bounce_triangle, CDECL, double,                                                      \
    (double vx, double vy, double vz, double nx, double ny, double nz),                      \
    "Leaves v reflected about n (used as given), scaled to unit length, in the buffer: 1.0.") \
  X(sphere_sphere_intersect, CDECL, double,                                                  \
    (double x1, double y1, double z1, double r1, double x2, double y2, double z2, double r2), \
    "1.0 when the spheres are apart or just touch, 0.0 when they overlap or on NaN.") \
  X(absolute_value, CDECL, double, (double x),                                               \
    "-x when x < 0, otherwise x unchanged (-0.0 and NaN come back as they are).") \
  X(get_vector_buffer, CDECL, double, (double i),                                            \
    "Component trunc(i) of the result buffer (0 x, 1 y, 2 z); 0.0 for any other index.") \
  X(model_check_sphere_collision, STDCALL, double,                                          \
    (double n, double px, double py, double pz, double cx, double cy, double cz, double r),   \
    "1.0 when the ball of radius r at c meets model n at p (set 0); else 0.0. Clears sets.") \
  X(model_check_capsule_collision, STDCALL, double,                                         \
    (double n, double px, double py, double pz, double ax, double ay, double az, double bx,  \
     double by, double bz, double r),                                                        \
    "1.0 when the capsule a-b of radius r meets model n at p (set 0); else 0.0. Clears sets.") \
  X(model_nearest_point, STDCALL, double,                                                   \
    (double n, double px, double py, double pz, double qx, double qy, double qz, double maxd), \
    "Distance from q to model n at p when at most maxd, the point to the buffer; else -1.0.") \
  X(model_push_sphere, STDCALL, double,                                                     \
    (double n, double px, double py, double pz, double cx, double cy, double cz, double r),   \
    "Length of the push freeing the ball from model n, the push to the buffer; -1.0 refused.") \
  X(model_push_capsule, STDCALL, double,                                                    \
    (double n, double px, double py, double pz, double ax, double ay, double az, double bx,  \
     double by, double bz, double r),                                                        \
    "Length of the push freeing the capsule, the push to the buffer; -1.0 refused.") \
  X(model_cast_sphere, STDCALL, double,                                                     \
    (double n, double px, double py, double pz, double cx, double cy, double cz, double r,   \
     double dx, double dy, double dz),                                                       \
    "First t in [0, 1] the ball moved by t d meets model n, normal to the buffer; else -1.0.") \
  X(model_cast_capsule, STDCALL, double,                                                    \
    (double n, double px, double py, double pz, double ax, double ay, double az, double bx,  \
     double by, double bz, double r, double dx, double dy, double dz),                       \
    "First t in [0, 1] the capsule moved by t d meets model n, normal to the buffer; else -1.0.") \
  X(model_slide_sphere, STDCALL, double,                                                    \
    (double n, double px, double py, double pz, double cx, double cy, double cz, double r,   \
     double dx, double dy, double dz),                                                       \
    "Slides the ball by d along model n: contacts met, the move made to the buffer; -1.0 refused.") \
  X(model_slide_capsule, STDCALL, double,                                                   \
    (double n, double px, double py, double pz, double ax, double ay, double az, double bx,  \
     double by, double bz, double r, double dx, double dy, double dz),                       \
    "Slides the capsule by d along model n: contacts met, the move made to the buffer.") \
  X(get_contact_number, CDECL, double, (),                                                   \
    "How many contacts the last push, cast, slide or nearest point query left.") \
  X(get_contact_value, CDECL, double, (double k, double f),                                  \
    "Field trunc(f) (0 to 11) of contact trunc(k); 0.0 outside the list.")               \
  X(model_collision_contacts, STDCALL, double,                                              \
    (double a, double xa, double ya, double za, double b, double xb, double yb, double zb,   \
     double max),                                                                            \
    "Touching triangle pairs of models a and b placed as for model_check_collision, listed as contacts.") \
  X(model_check_inside, STDCALL, double,                                                    \
    (double a, double xa, double ya, double za, double b, double xb, double yb, double zb),  \
    "1.0 when model b at (xb,yb,zb), set 1, lies wholly inside model a at (xa,ya,za), set 0.") \
  X(get_contact_list, CDECL, double, (double* contacts, double capacity),                   \
    "Copies up to capacity contacts, 12 doubles each, to contacts: the number copied; 0.0 refused.")

#endif
