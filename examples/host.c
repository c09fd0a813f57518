/* host.c: a host program that loads collide3d by file name at run time, files a model,
 * asks whether two placed and turned copies of it touch, casts a ray at it, and prints the
 * answers. It is what a game or a scripting host does, in C.
 *
 *   cc examples/host.c -ldl -o host && ./host build/linux/bin/libcollide3d.so
 *   i686-w64-mingw32-gcc examples/host.c -o host.exe && wine host.exe collide3d.dll
 *
 * Every export takes doubles and returns a double; counts, model numbers and yes/no answers
 * travel as doubles too. A vector result (the normal of the triangle a ray hits) is left in
 * a buffer that get_vector_buffer(0), (1) and (2) read back. On 32-bit Windows each export
 * must be called with its own calling convention (include/collide3d.h lists them all); a
 * host that loads the library by name needs no header and no import library. */
#include <stdio.h>

#if defined(_WIN32)
#include <windows.h>
#define HOST_STDCALL __stdcall
#define HOST_CDECL __cdecl
static void* open_library(const char* file) { return (void*)LoadLibraryA(file); }
static void* find(void* lib, const char* name) { return (void*)GetProcAddress((HMODULE)lib, name); }
#else
#include <dlfcn.h>
#define HOST_STDCALL
#define HOST_CDECL
static void* open_library(const char* file) { return dlopen(file, RTLD_NOW); }
static void* find(void* lib, const char* name) { return dlsym(lib, name); }
#endif

/* The shapes of the exports used below, each with its calling convention. */
typedef double(HOST_STDCALL* call0)(void);
typedef double(HOST_STDCALL* call1)(double);
typedef double(HOST_STDCALL* call8)(double, double, double, double, double, double, double, double);
typedef double(HOST_STDCALL* call9)(double, double, double, double, double, double, double, double,
                                         double);
typedef double(HOST_STDCALL* call10)(double, double, double, double, double, double, double, double,
                                          double, double);
typedef double(HOST_CDECL* cdecl1)(double);
typedef double(HOST_CDECL* cdecl6)(double, double, double, double, double, double);

static void* lib;
static int missing = 0;

/* Rounding of sine and cosine differs between C runtimes in the last bits; six decimals
 * read the same everywhere, and a residue such as -1e-17 prints as 0. */
static double shown(double x) { return x < 5e-7 && x > -5e-7 ? 0.0 : x; }

/* The address of an export, or a note and a count when the library lacks it. */
static void* need(const char* name) {
  void* f = find(lib, name);
  if (!f) {
    fprintf(stderr, "host: the library exports no %s\n", name);
    ++missing;
  }
  return f;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: host LIBRARY_FILE\n");
    return 2;
  }
  lib = open_library(argv[1]);
  if (!lib) {
    fprintf(stderr, "host: cannot load %s\n", argv[1]);
    return 1;
  }
  call0 begin_define_model = (call0)need("begin_define_model");
  call9 model_add_triangle = (call9)need("model_add_triangle");
  call0 end_define_model = (call0)need("end_define_model");
  call1 model_get_triangles = (call1)need("model_get_triangles");
  cdecl6 set_rotations = (cdecl6)need("set_rotations");
  call8 model_check_collision = (call8)need("model_check_collision");
  call10 model_check_ray_collision = (call10)need("model_check_ray_collision");
  cdecl1 get_vector_buffer = (cdecl1)need("get_vector_buffer");
  if (missing) return 1;

  /* A 2 x 2 square around its origin in the plane z = 0, as two triangles. */
  double square = begin_define_model();
  model_add_triangle(-1, -1, 0, 1, -1, 0, 1, 1, 0);
  model_add_triangle(-1, -1, 0, 1, 1, 0, -1, 1, 0);
  end_define_model();
  printf("model %g: %g triangles\n", square, model_get_triangles(square));

  /* Two copies 0.5 apart in height: flat, they lie in parallel planes and miss. */
  printf("flat squares 0.5 apart touch: %g\n", model_check_collision(square, 0, 0, 0, square, 0, 0, 0.5));

  /* Turn the first copy 90 degrees about x: it stands up through the second. The angles
   * (degrees; set 0 for the first model, set 1 for the second) last for one query. */
  set_rotations(90, 0, 0, 0, 0, 0);
  printf("one turned upright touches:   %g\n", model_check_collision(square, 0, 0, 0, square, 0, 0, 0.5));

  /* A ray from 3 above, straight down, at the square placed at (0, 0, 1) and turned 30
   * degrees about x: the answer is the ray parameter t of the hit, and the buffer holds
   * the unit normal of the triangle hit. */
  set_rotations(30, 0, 0, 0, 0, 0);
  double t = model_check_ray_collision(square, 0, 0, 1, 0.25, 0.25, 3, 0, 0, -1);
  printf("ray hits at t = %.6f, normal (%.6f, %.6f, %.6f)\n", t, shown(get_vector_buffer(0)),
         shown(get_vector_buffer(1)), shown(get_vector_buffer(2)));

  /* A ray beside the square misses: 0, and the buffer keeps what it held. */
  printf("ray beside the square: %g\n", model_check_ray_collision(square, 0, 0, 1, 5, 0, 3, 0, 0, -1));
  return 0;
}
