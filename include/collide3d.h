/* collide3d: 3-D collision routines for hosts that pass doubles.
 *
 * Generated from src/host/export_list.h by tools/gen_exports; edit the list, not this file.
 *
 * Every function is exported under its plain name. On Windows the STDCALL ones are
 * also exported as name@N (N = bytes of arguments), and a 32-bit caller must use the
 * convention written in the declaration. Vectors are three doubles x, y, z. */
#ifndef COLLIDE3D_H
#define COLLIDE3D_H

#include <stdint.h>

#if defined(_WIN32)
#  define COLLIDE3D_STDCALL __stdcall
#  define COLLIDE3D_CDECL __cdecl
#  define COLLIDE3D_API
#else
#  define COLLIDE3D_STDCALL
#  define COLLIDE3D_CDECL
#  define COLLIDE3D_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when triangles V and U, taken to lie in one plane with normal N, overlap; else 0. */
COLLIDE3D_API int32_t COLLIDE3D_STDCALL coplanar_tri_tri(const double *N, const double *V0, const double *V1, const double *V2, const double *U0, const double *U1, const double *U2);

/* 1 when V and U intersect, with the flag and, when they cross, the segment's two ends. */
COLLIDE3D_API int32_t COLLIDE3D_STDCALL tri_tri_intersect_with_isectline(const double *V0, const double *V1, const double *V2, const double *U0, const double *U1, const double *U2, int32_t *coplanar, double *isectpt1, double *isectpt2);

/* Stores triangle 1 of the stored pair: 0.0. */
COLLIDE3D_API double COLLIDE3D_STDCALL SetTriangle1(double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3, double z3);

/* Stores triangle 2 of the stored pair: 0.0. */
COLLIDE3D_API double COLLIDE3D_STDCALL SetTriangle2(double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3, double z3);

/* 1.0 when the two stored triangles intersect, 0.0 when not. */
COLLIDE3D_API double COLLIDE3D_STDCALL GMVarnock(void);

/* Discards the model under construction; returns the number the next model will get. */
COLLIDE3D_API double COLLIDE3D_STDCALL begin_define_model(void);

/* Opens the replacement of model n: returns n, or -1.0 when n names no model. */
COLLIDE3D_API double COLLIDE3D_STDCALL begin_replace_model(double n);

/* Appends one triangle to the model under construction: 1.0, or 0.0 when out of memory. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_add_triangle(double x1, double y1, double z1, double x2, double y2, double z2, double x3, double y3, double z3);

/* Appends one vertex to the model under construction: 1.0, or 0.0 when out of memory. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_add_point(double x, double y, double z);

/* Appends count triangles, the 9 count doubles at values: 1.0; bad count, null or no memory: 0.0, none added. */
COLLIDE3D_API double COLLIDE3D_CDECL model_add_triangles(const double *values, double count);

/* Appends nt triangles, vertices[indices[k]] each: 1.0; a bad index, count or null: 0.0, none added. */
COLLIDE3D_API double COLLIDE3D_CDECL model_add_indexed_triangles(const double *vertices, double nv, const int32_t *indices, double nt);

/* The library's version as major * 10000 + minor * 100 + patch (0.1.0: 100). */
COLLIDE3D_API double COLLIDE3D_CDECL get_library_version(void);

/* Files the model under construction under the next number: 1.0, 0.0 when out of memory. */
COLLIDE3D_API double COLLIDE3D_STDCALL end_define_model(void);

/* Files it over the model of the open replacement: 1.0; 0.0 when none is open. */
COLLIDE3D_API double COLLIDE3D_STDCALL end_replace_model(void);

/* The number of models filed. */
COLLIDE3D_API double COLLIDE3D_STDCALL get_model_number(void);

/* Whole triangles of model n; 0.0 when n names no model. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_get_triangles(double n);

/* Largest distance of a vertex of model n from its origin; 0.0 when n names no model. */
COLLIDE3D_API double COLLIDE3D_CDECL model_get_radius(double n);

/* Sets rotation set 0 and set 1 (degrees about x, y, z) for the next model query: 1.0. */
COLLIDE3D_API double COLLIDE3D_CDECL set_rotations(double x0, double y0, double z0, double x1, double y1, double z1);

/* Switches rotation of models on (e > 0) or off; returns the new switch, 1.0 or 0.0. */
COLLIDE3D_API double COLLIDE3D_CDECL set_rotations_enable(double e);

/* The rotation switch, 1.0 or 0.0. */
COLLIDE3D_API double COLLIDE3D_CDECL get_rotations_enable(void);

/* Rotates the three doubles at v in place by set trunc(k): 1.0; 0.0 for another k. */
COLLIDE3D_API double COLLIDE3D_CDECL apply_rotation2(double *v, double k);

/* Leaves (x, y, z) rotated by set trunc(k) in the result buffer: 1.0; 0.0 for another k. */
COLLIDE3D_API double COLLIDE3D_CDECL rotate_my_point(double x, double y, double z, double k);

/* Coordinate s (0, 1, 2) of the point turned by set 0 read as radians; NaN otherwise. */
COLLIDE3D_API double COLLIDE3D_CDECL apply_p_rotation(double x, double y, double z, double w, double s);

/* 1.0 when model a at (xa,ya,za), set 0, touches model b at (xb,yb,zb), set 1; clears sets. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_check_collision(double a, double xa, double ya, double za, double b, double xb, double yb, double zb);

/* t > 0 of the nearest hit of o + t d on model n at p (set 0), normal to the buffer; or 0.0. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_check_ray_collision(double n, double px, double py, double pz, double ox, double oy, double oz, double dx, double dy, double dz);

/* Leaves v reflected about n (used as given), scaled to unit length, in the buffer: 1.0. */
COLLIDE3D_API double COLLIDE3D_CDECL ray_bounce_triangle(double vx, double vy, double vz, double nx, double ny, double nz);

/* 1.0 when the spheres are apart or just touch, 0.0 when they overlap or on NaN. */
COLLIDE3D_API double COLLIDE3D_CDECL sphere_sphere_intersect(double x1, double y1, double z1, double r1, double x2, double y2, double z2, double r2);

/* -x when x < 0, otherwise x unchanged (-0.0 and NaN come back as they are). */
COLLIDE3D_API double COLLIDE3D_CDECL absolute_value(double x);

/* Component trunc(i) of the result buffer (0 x, 1 y, 2 z); 0.0 for any other index. */
COLLIDE3D_API double COLLIDE3D_CDECL get_vector_buffer(double i);

/* 1.0 when the ball of radius r at c meets model n at p (set 0); else 0.0. Clears sets. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_check_sphere_collision(double n, double px, double py, double pz, double cx, double cy, double cz, double r);

/* 1.0 when the capsule a-b of radius r meets model n at p (set 0); else 0.0. Clears sets. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_check_capsule_collision(double n, double px, double py, double pz, double ax, double ay, double az, double bx, double by, double bz, double r);

/* Distance from q to model n at p when at most maxd, the point to the buffer; else -1.0. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_nearest_point(double n, double px, double py, double pz, double qx, double qy, double qz, double maxd);

/* Length of the push freeing the ball from model n, the push to the buffer; -1.0 refused. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_push_sphere(double n, double px, double py, double pz, double cx, double cy, double cz, double r);

/* Length of the push freeing the capsule, the push to the buffer; -1.0 refused. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_push_capsule(double n, double px, double py, double pz, double ax, double ay, double az, double bx, double by, double bz, double r);

/* First t in [0, 1] the ball moved by t d meets model n, normal to the buffer; else -1.0. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_cast_sphere(double n, double px, double py, double pz, double cx, double cy, double cz, double r, double dx, double dy, double dz);

/* First t in [0, 1] the capsule moved by t d meets model n, normal to the buffer; else -1.0. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_cast_capsule(double n, double px, double py, double pz, double ax, double ay, double az, double bx, double by, double bz, double r, double dx, double dy, double dz);

/* Slides the ball by d along model n: contacts met, the move made to the buffer; -1.0 refused. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_slide_sphere(double n, double px, double py, double pz, double cx, double cy, double cz, double r, double dx, double dy, double dz);

/* Slides the capsule by d along model n: contacts met, the move made to the buffer. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_slide_capsule(double n, double px, double py, double pz, double ax, double ay, double az, double bx, double by, double bz, double r, double dx, double dy, double dz);

/* How many contacts the last push, cast, slide or nearest point query left. */
COLLIDE3D_API double COLLIDE3D_CDECL get_contact_number(void);

/* Field trunc(f) (0 to 11) of contact trunc(k); 0.0 outside the list. */
COLLIDE3D_API double COLLIDE3D_CDECL get_contact_value(double k, double f);

/* Touching triangle pairs of models a and b placed as for model_check_collision, listed as contacts. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_collision_contacts(double a, double xa, double ya, double za, double b, double xb, double yb, double zb, double max);

/* 1.0 when model b at (xb,yb,zb), set 1, lies wholly inside model a at (xa,ya,za), set 0. */
COLLIDE3D_API double COLLIDE3D_STDCALL model_check_inside(double a, double xa, double ya, double za, double b, double xb, double yb, double zb);

/* Copies up to capacity contacts, 12 doubles each, to contacts: the number copied; 0.0 refused. */
COLLIDE3D_API double COLLIDE3D_CDECL get_contact_list(double *contacts, double capacity);

#ifdef __cplusplus
}
#endif

#endif /* COLLIDE3D_H */
