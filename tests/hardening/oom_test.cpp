// Memory exhaustion through the exported functions. Every export that allocates is run
// with allocation number k failing, and every one after it, for k = 0, 1, 2, ... until
// the call no longer reaches a failing allocation. At each point of failure:
//   - no exception leaves the export;
//   - the four registry operations return 0.0 and change nothing: the same model count,
//     triangle counts and radii, the same query answers, and the model under
//     construction as it was (finishing the definition files exactly what it would have
//     filed without the failed call);
//   - the model and ray queries give the same answer as without memory pressure (they
//     fall back to the plain loops), leave the same state, and the queries after them,
//     with memory again, answer as before.
// The library's sources are linked into this test (with the standard library's bounds
// checks on), with an operator new that fails on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "collide3d.h"
#include "host/library.h"
#include "support/bits.h"
#include "unit/alloc_failure.h"


namespace {

using collide3d_test::bits_of;

void fresh_library() {
  collide3d::library_unload();
  collide3d::library_load();
}

// A flat grid of 2 w h triangles in z = 0 over [0, w] x [0, h], with unit squares.
void add_grid(int w, int h) {
  for (int i = 0; i < w; ++i) {
    for (int j = 0; j < h; ++j) {
      model_add_triangle(i, j, 0, i + 1, j, 0, i, j + 1, 0);
      model_add_triangle(i + 1, j, 0, i + 1, j + 1, 0, i, j + 1, 0);
    }
  }
}

// A fence of 2 n upright triangles along y = 0.5, from x = 0 to n, from z = -1 to 1.
void add_fence(int n) {
  for (int i = 0; i < n; ++i) {
    model_add_triangle(i, 0.5, -1, i + 1, 0.5, -1, i, 0.5, 1);
    model_add_triangle(i + 1, 0.5, -1, i + 1, 0.5, 1, i, 0.5, 1);
  }
}

// Three models: a grid of 48 triangles, a fence of 16, one lone triangle; each of the
// first two has a hierarchy with inner nodes.
void define_models() {
  begin_define_model();
  add_grid(6, 4);
  end_define_model();
  begin_define_model();
  add_fence(8);
  end_define_model();
  begin_define_model();
  model_add_triangle(0, 0, 0, 1, 0, 0, 0, 1, 0);
  end_define_model();
}

// Everything the exports show without changing anything: counts, triangles and radii of
// every model (and of numbers that name none), the result buffer, the rotation switch,
// and both rotation sets through the in-place rotation of a probe vector.
std::vector<uint64_t> observe() {
  std::vector<uint64_t> seen;
  const double count = get_model_number();
  seen.push_back(bits_of(count));
  for (double n = -1.0; n <= count; n += 0.5) {
    seen.push_back(bits_of(model_get_triangles(n)));
    seen.push_back(bits_of(model_get_radius(n)));
  }
  for (double k = 0.0; k < 3.0; k += 1.0) seen.push_back(bits_of(get_vector_buffer(k)));
  seen.push_back(bits_of(get_rotations_enable()));
  for (double set = 0.0; set < 2.0; set += 1.0) {
    double probe[3] = {1.0, 2.0, 3.0};
    apply_rotation2(probe, set);
    for (double x : probe) seen.push_back(bits_of(x));
  }
  return seen;
}

// Answers of model and ray queries over every model, turned and not, each followed by
// the result buffer. They change the state only as any query does.
std::vector<uint64_t> query_answers() {
  std::vector<uint64_t> seen;
  const double count = get_model_number();
  for (double a = 0.0; a < count; a += 1.0) {
    for (double b = 0.0; b < count; b += 1.0) {
      seen.push_back(bits_of(model_check_collision(a, 0, 0, 0, b, 0.25, 0.25, 0.5)));
      seen.push_back(bits_of(model_check_collision(a, 0, 0, 0, b, 0.25, 0.25, 3.0)));
      set_rotations(30, 0, 45, 0, 60, 0);
      seen.push_back(bits_of(model_check_collision(a, 0, 0, 0, b, 1, 0.5, 0.25)));
    }
    seen.push_back(bits_of(model_check_ray_collision(a, 0, 0, 0, 0.75, 0.25, 5, 0, 0, -1)));
    set_rotations(20, 10, 0, 0, 0, 0);
    seen.push_back(bits_of(model_check_ray_collision(a, 0, 0, 0, 0.75, 0.25, 5, 0, 0.25, -1)));
    for (double k = 0.0; k < 3.0; k += 1.0) seen.push_back(bits_of(get_vector_buffer(k)));
  }
  return seen;
}

// Three triangles as 27 values, read also as 9 vertices that 4 triangles index.
const double MESH[] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 1, 1, 0.5, 3, 1, 0.5, 1, 3, 0.5, -1, 0, 1, -1, 2, 1, -1, 0, 3};
const int32_t MESH_INDICES[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 0, 4};

struct OomCase {
  const char* name;
  std::function<void()> prepare;  // on a freshly loaded library
  std::function<double()> call;   // the export under memory pressure
  bool query;                     // a query: same answer under pressure, not 0.0
};

// What the library shows after prepare(), then optionally call(), then the end of any
// open definition; taken with all the memory it wants.
struct Outcome {
  double result = 0.0;
  std::vector<uint64_t> after_call, finished, answers;
};

Outcome run_unpressured(const OomCase& c, bool with_call) {
  Outcome o;
  fresh_library();
  c.prepare();
  if (with_call) o.result = c.call();
  o.after_call = observe();
  end_define_model();
  o.finished = observe();
  o.answers = query_answers();
  return o;
}

const OomCase CASES[] = {
    {"model_add_triangle, first values", [] { define_models(); begin_define_model(); },
     [] { return model_add_triangle(1, 2, 3, 4, 5, 6, 7, 8, -9); }, false},
    {"model_add_triangle, growing the model under construction",
     [] { define_models(); begin_define_model(); add_grid(2, 1); },  // 36 values, no spare room
     [] { return model_add_triangle(-1, -2, -3, 4, 5, 6, 7, 8, 9); }, false},
    {"model_add_point, first values", [] { define_models(); begin_define_model(); },
     [] { return model_add_point(-2, 0.5, 7); }, false},
    {"model_add_point, growing the model under construction",
     [] { define_models(); begin_define_model(); add_grid(1, 1); },  // 18 values, no spare room
     [] { return model_add_point(3, 0.5, -7); }, false},
    {"model_add_triangles, first values", [] { define_models(); begin_define_model(); },
     [] { return model_add_triangles(MESH, 3); }, false},
    {"model_add_triangles, growing the model under construction",
     [] { define_models(); begin_define_model(); add_grid(2, 1); },
     [] { return model_add_triangles(MESH, 3); }, false},
    {"model_add_indexed_triangles, first values", [] { define_models(); begin_define_model(); },
     [] { return model_add_indexed_triangles(MESH, 9, MESH_INDICES, 4); }, false},
    {"model_add_indexed_triangles, growing the model under construction",
     [] { define_models(); begin_define_model(); add_grid(2, 1); },
     [] { return model_add_indexed_triangles(MESH, 9, MESH_INDICES, 4); }, false},
    {"end_define_model of a model with a hierarchy", [] { define_models(); begin_define_model(); add_fence(5); },
     [] { return end_define_model(); }, false},
    {"end_define_model of the first model", [] { begin_define_model(); add_grid(3, 3); },
     [] { return end_define_model(); }, false},
    {"end_define_model of an empty model, the model list growing",
     [] { define_models(); begin_define_model(); end_define_model(); begin_define_model(); },
     [] { return end_define_model(); }, false},
    {"end_replace_model with a larger model",
     [] { define_models(); begin_replace_model(2); add_grid(3, 2); },
     [] { return end_replace_model(); }, false},
    {"end_replace_model with a smaller model", [] { define_models(); begin_replace_model(0); add_fence(1); },
     [] { return end_replace_model(); }, false},
    {"model_check_collision, touching, turned", [] { define_models(); },
     [] { set_rotations(0, 0, 10, 0, 0, -5); return model_check_collision(0, 0, 0, 0, 1, 0.25, 0.25, 0.5); }, true},
    {"model_check_collision, apart, unturned", [] { define_models(); },
     [] { return model_check_collision(1, 0, 0, 0, 0, 0.25, 0.25, 1.5); }, true},
    {"model_check_collision, a model with itself", [] { define_models(); },
     [] { set_rotations(90, 0, 0, 0, 0, 0); return model_check_collision(0, 0, 0, 0, 0, 0.5, 0.5, 0); }, true},
    // The shape queries need memory only for their contact list; without it they answer
    // the same and keep the contacts they could store (ShapeQueriesKeepAPrefixOfTheirContacts).
    {"model_push_sphere, sunk into the grid", [] { define_models(); },
     [] { return model_push_sphere(0, 0, 0, 0, 2.5, 1.5, 0.5, 1); }, true},
    {"model_slide_capsule, into the fence", [] { define_models(); },
     [] { return model_slide_capsule(1, 0, 0, 0, 2, -2, 0, 2, -2, 0.5, 0.5, 0.5, 3, 0); }, true},
    {"model_cast_sphere, down onto the grid", [] { define_models(); },
     [] { return model_cast_sphere(0, 0, 0, 0, 2.5, 1.5, 3, 1, 0, 0, -4); }, true},
    {"model_nearest_point, above the grid", [] { define_models(); },
     [] { return model_nearest_point(0, 0, 0, 0, 2.5, 1.5, 3, 10); }, true},
    // The inside test needs memory only where the model query does.
    {"model_check_inside, the fence across the grid", [] { define_models(); },
     [] { set_rotations(0, 0, 10, 0, 0, -5); return model_check_inside(0, 0, 0, 0, 1, 0.25, 0.25, 0.5); }, true},
};

TEST(MemoryExhaustion, EveryAllocationOfEveryExportFailsCleanly) {
  for (const OomCase& c : CASES) {
    SCOPED_TRACE(c.name);
    const Outcome with_call = run_unpressured(c, true);
    const Outcome without_call = run_unpressured(c, false);
    // What a failed call must leave: nothing changed for the registry operations,
    // exactly the state of a successful query for the queries.
    const Outcome& failed = c.query ? with_call : without_call;
    if (!c.query) {
      ASSERT_EQ(bits_of(with_call.result), bits_of(1.0)) << "the case must succeed without pressure";
    }

    long failures = 0;
    for (long k = 0;; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " and after fail");
      fresh_library();
      c.prepare();
      const std::vector<uint64_t> before = observe();
      double result = 0.0;
      bool escaped = false;
      alloc_failure::arm(k);
      try {
        result = c.call();
      } catch (...) {
        escaped = true;
      }
      const long attempts = alloc_failure::attempts();
      alloc_failure::disarm();
      ASSERT_FALSE(escaped) << "an exception left the export";
      if (attempts <= k) {
        // No allocation failed: the call ran as without pressure.
        EXPECT_EQ(bits_of(result), bits_of(with_call.result));
        break;
      }
      ++failures;
      const std::vector<uint64_t> after = observe();
      // A call may also get by without the memory it was refused (a container that
      // only wanted to shrink); then it must have done all it does with memory.
      const bool done = !c.query && bits_of(result) == bits_of(with_call.result);
      const Outcome& want = done ? with_call : failed;
      if (c.query) {
        EXPECT_EQ(bits_of(result), bits_of(with_call.result)) << "a query answered differently without memory";
      } else if (!done) {
        EXPECT_EQ(bits_of(result), bits_of(0.0));
        EXPECT_EQ(after, before) << "a failed call changed what the exports show";
      }
      EXPECT_EQ(after, want.after_call);
      end_define_model();
      EXPECT_EQ(observe(), want.finished) << "the model under construction was changed";
      EXPECT_EQ(query_answers(), want.answers) << "queries answer differently afterwards";
    }
    // Queries find their working memory kept from an earlier query; these first ones
    // need some, and the registry operations all allocate.
    EXPECT_GT(failures, 0) << "no allocation was tried";
  }
}

// Calls that need no memory keep working when none is left: the lookups, a refused
// replacement, the stored pair, the buffer writers, the ray query (which keeps nothing
// between calls) and a model query once its working memory has been had.
TEST(MemoryExhaustion, CallsThatNeedNoMemoryAllocateNone) {
  fresh_library();
  define_models();
  query_answers();  // the queries' working memory, once
  begin_define_model();
  model_add_triangle(0, 0, 0, 1, 0, 0, 0, 1, 0);
  std::vector<uint64_t> seen;
  seen.reserve(16);
  alloc_failure::arm(0);
  seen.push_back(bits_of(get_model_number()));
  seen.push_back(bits_of(model_get_triangles(0)));
  seen.push_back(bits_of(model_get_radius(1)));
  seen.push_back(bits_of(begin_replace_model(7)));
  seen.push_back(bits_of(model_check_collision(0, 0, 0, 0, 1, 0.25, 0.25, 0.5)));
  seen.push_back(bits_of(model_check_ray_collision(0, 0, 0, 0, 0.75, 0.25, 5, 0, 0, -1)));
  seen.push_back(bits_of(SetTriangle1(0, 0, 0, 1, 0, 0, 0, 1, 0)));
  seen.push_back(bits_of(SetTriangle2(0.25, 0.25, -1, 0.25, 0.25, 1, 1, 1, 0)));
  seen.push_back(bits_of(GMVarnock()));
  seen.push_back(bits_of(rotate_my_point(1, 2, 3, 0)));
  seen.push_back(bits_of(ray_bounce_triangle(1, -1, 0, 0, 1, 0)));
  const long attempts = alloc_failure::attempts();
  alloc_failure::disarm();
  EXPECT_EQ(attempts, 0);
  const std::vector<uint64_t> want = {bits_of(3.0), bits_of(48.0), bits_of(model_get_radius(1)), bits_of(-1.0), bits_of(1.0),
                                      bits_of(5.0), bits_of(0.0), bits_of(0.0), bits_of(1.0), bits_of(1.0), bits_of(1.0)};
  EXPECT_EQ(seen, want);
  // The refused replacement kept the model under construction: it files one triangle.
  end_define_model();
  EXPECT_EQ(bits_of(model_get_triangles(3)), bits_of(1.0));
}

// A shape query that cannot store a contact answers exactly as with memory (result and
// buffer) and keeps the contacts stored before it: the list is a prefix of the full one.
TEST(MemoryExhaustion, ShapeQueriesKeepAPrefixOfTheirContacts) {
  const auto query = [] { return model_push_sphere(0, 0, 0, 0, 2.5, 1.5, 0.5, 1); };
  fresh_library();
  define_models();
  const double want = query();
  std::vector<std::vector<uint64_t>> full;
  for (double k = 0; k < get_contact_number(); ++k) {
    full.emplace_back();
    for (double f = 0; f < 12; ++f) full.back().push_back(bits_of(get_contact_value(k, f)));
  }
  ASSERT_GT(full.size(), 1u);
  const double push_z = get_vector_buffer(2);
  for (long k = 0;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " and after fail");
    fresh_library();
    define_models();
    alloc_failure::arm(k);
    const double got = query();
    const long attempts = alloc_failure::attempts();
    alloc_failure::disarm();
    EXPECT_EQ(bits_of(got), bits_of(want));
    EXPECT_EQ(bits_of(get_vector_buffer(2)), bits_of(push_z));
    const double count = get_contact_number();
    ASSERT_LE(count, static_cast<double>(full.size()));
    for (double c = 0; c < count; ++c) {
      for (double f = 0; f < 12; ++f) {
        EXPECT_EQ(bits_of(get_contact_value(c, f)), full[static_cast<size_t>(c)][static_cast<size_t>(f)]);
      }
    }
    if (attempts <= k) {
      EXPECT_EQ(count, static_cast<double>(full.size()));
      break;
    }
  }
}

// A contact report that cannot store a contact says so (-1.0) and keeps the contacts it
// found before: each one of the full list, in its order, the buffer their mean; with
// memory again the next report is whole. Every way out clears both rotation sets.
TEST(MemoryExhaustion, ContactReportsKeepWhatTheyFoundAndSaySo) {
  const auto query = [] {
    set_rotations(0, 0, 10, 0, 0, -5);
    return model_collision_contacts(0, 0, 0, 0, 1, 0.25, 0.25, 0.5, 0);
  };
  auto read_list = [] {
    std::vector<std::vector<uint64_t>> list;
    for (double k = 0; k < get_contact_number(); ++k) {
      list.emplace_back();
      for (double f = 0; f < 12; ++f) list.back().push_back(bits_of(get_contact_value(k, f)));
    }
    return list;
  };
  fresh_library();
  define_models();
  const double want = query();
  const std::vector<std::vector<uint64_t>> full = read_list();
  ASSERT_GT(want, 1.0);
  ASSERT_EQ(full.size(), static_cast<size_t>(want));
  long cut_short = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " and after fail");
    fresh_library();
    define_models();
    rotate_my_point(7, -8, 9, 0);  // a buffer to keep when nothing is kept
    double got = 0.0;
    bool escaped = false;
    alloc_failure::arm(k);
    try {
      got = query();
    } catch (...) {
      escaped = true;
    }
    const long attempts = alloc_failure::attempts();
    alloc_failure::disarm();
    ASSERT_FALSE(escaped) << "an exception left the export";
    double v[3] = {1.5, -2.5, 3.5};
    apply_rotation2(v, 1);
    EXPECT_TRUE(v[0] == 1.5 && v[1] == -2.5 && v[2] == 3.5) << "a rotation set was left";
    const std::vector<std::vector<uint64_t>> kept = read_list();
    if (attempts <= k) {
      EXPECT_EQ(bits_of(got), bits_of(want));
      EXPECT_EQ(kept, full);
      break;
    }
    if (bits_of(got) == bits_of(want)) {
      EXPECT_EQ(kept, full) << "a whole answer with a list cut short";
      continue;
    }
    ++cut_short;
    EXPECT_EQ(bits_of(got), bits_of(-1.0));
    size_t at = 0;
    double sum[3] = {0, 0, 0};
    for (const std::vector<uint64_t>& c : kept) {
      while (at < full.size() && full[at] != c) ++at;
      EXPECT_LT(at, full.size()) << "a kept contact is not in the full list, in order";
      ++at;
      for (int f = 0; f < 3; ++f) {
        double a, b;
        std::memcpy(&a, &c[static_cast<size_t>(f)], sizeof a);
        std::memcpy(&b, &c[static_cast<size_t>(9 + f)], sizeof b);
        sum[f] += a;
        sum[f] += b;
      }
    }
    const double n = 2.0 * static_cast<double>(kept.size());
    const double keep[3] = {7.0, -8.0, 9.0};
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(bits_of(get_vector_buffer(f)), bits_of(kept.empty() ? keep[f] : sum[f] / n)) << "component " << f;
    }
    // With memory again, the report is whole.
    EXPECT_EQ(bits_of(query()), bits_of(want));
    EXPECT_EQ(read_list(), full);
  }
  EXPECT_GT(cut_short, 0) << "no report was cut short";
}

}  // namespace
