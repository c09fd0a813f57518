/* A program that takes collide3d up the way a user does: it includes the installed header,
 * links the installed library (found by find_package or by pkg-config) and checks a few
 * answers that can be worked out by hand. Exit status 0 when every answer is right. */
#include <collide3d.h>
#include <stdio.h>

static int failures = 0;

static void expect(const char* what, double got, double want) {
  if (got != want) {
    printf("FAIL %s: got %.17g, expected %.17g\n", what, got, want);
    ++failures;
  }
}

int main(void) {
  expect("models after load", get_model_number(), 0.0);

  /* Model 0: a 2 x 2 square around its origin in the plane z = 0, as two triangles. */
  expect("number of model 0", begin_define_model(), 0.0);
  expect("first triangle", model_add_triangle(-1, -1, 0, 1, -1, 0, 1, 1, 0), 1.0);
  expect("second triangle", model_add_triangle(-1, -1, 0, 1, 1, 0, -1, 1, 0), 1.0);
  expect("filing model 0", end_define_model(), 1.0);

  /* Model 1: the 3-4-5 right triangle, given vertex by vertex. */
  expect("number of model 1", begin_define_model(), 1.0);
  model_add_point(0, 0, 0);
  model_add_point(3, 0, 0);
  model_add_point(3, 4, 0);
  expect("filing model 1", end_define_model(), 1.0);

  expect("model count", get_model_number(), 2.0);
  expect("triangles of model 0", model_get_triangles(0), 2.0);
  expect("radius of model 1", model_get_radius(1), 5.0);
  expect("no model 2", model_get_triangles(2), 0.0);

  /* The triangle lies across the square when both are at the origin; 1 above it, it misses. */
  expect("touching models", model_check_collision(0, 0, 0, 0, 1, 0, 0, 0), 1.0);
  expect("models apart", model_check_collision(0, 0, 0, 0, 1, 0, 0, 1), 0.0);
  /* Turned by 90 degrees about x, the square stands up in the plane y = 0 and cuts through
   * the triangle placed at (-2, -2, 0.5); unturned, it lies 0.5 below it. The query clears
   * the angles, so the second query is unturned. */
  set_rotations(90, 0, 0, 0, 0, 0);
  expect("turned square", model_check_collision(0, 0, 0, 0, 1, -2, -2, 0.5), 1.0);
  expect("unturned square", model_check_collision(0, 0, 0, 0, 1, -2, -2, 0.5), 0.0);

  /* A ray straight down onto the square, 2 above it: t = 2 and the normal +z. */
  expect("ray parameter", model_check_ray_collision(0, 0, 0, 0, 0.25, 0.25, 2, 0, 0, -1), 2.0);
  expect("normal x", get_vector_buffer(0), 0.0);
  expect("normal y", get_vector_buffer(1), 0.0);
  expect("normal z", get_vector_buffer(2), 1.0);
  expect("ray beside the square", model_check_ray_collision(0, 0, 0, 0, 3, 0, 2, 0, 0, -1), 0.0);

  /* Straight down bounces straight up, at unit length. */
  expect("bounce", ray_bounce_triangle(0, 0, -2, 0, 0, 1), 1.0);
  expect("bounced z", get_vector_buffer(2), 1.0);

  if (failures) return 1;
  printf("collide3d consumer: all answers right\n");
  return 0;
}
