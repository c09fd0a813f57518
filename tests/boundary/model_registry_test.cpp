// Defining, replacing and inspecting models through the exports, and the model numbers
// that name no model.
#include <cctype>
#include <cmath>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace boundary {
namespace {

using RegistryTest = LibraryTest;
using collide3d_test::RefusedNumber;
using collide3d_test::refused_numbers;

using Adds = std::vector<std::vector<double>>;

// The radius is the largest distance of a vertex from the model's origin, rounded once
// where the sum of squares is exact. Where it is not, the rounding is not fixed and the
// radius is compared within a few units in the last place.
struct ModelCase {
  const char* name;
  Adds adds;
  double triangles;
  double radius;
  bool radius_exact;
};

const ModelCase MODEL_CASES[] = {
    {"one triangle on the axes", {{4, 0, 0, 0, 2, 0, 0, 0, 1}}, 1.0, 4.0, true},
    {"far vertex in the negative octant", {{0, 0, 0, -10, -10, -10, 1, 0, 0}}, 1.0, std::sqrt(300.0), true},
    {"infinite vertex", {{0, 0, 0, -INF, 0, 0, 1, 0, 0}}, 1.0, INF, true},
    // The squares overflow, the distance does not.
    {"huge coordinates", {{1e308, -1e308, 0}, {1, 0, 0}, {0, 1, 0}}, 1.0, 1e308 * std::sqrt(2.0), false},
    {"all coordinates negative", {{-1, -1, -1, -2, 0, 0, 0, -3, 0}}, 1.0, 3.0, true},
    {"three points make a triangle", {{0, 0, -8}, {1, 0, 0}, {0, 1, 0}}, 1.0, 8.0, true},
    {"triangles and points mixed",
     {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, -6, 0}, {0.5, 0, 0}, {0, 0, 0.5}, {0, 0, 0, 2, 0, 0, 0, 2, 0}},
     3.0,
     6.0,
     true},
    // 39 values: the trailing point is no triangle but its vertex still counts.
    {"four triangles and a point",
     {{1, 0, 0, 0, 1, 0, 0, 0, 1},
      {0, 0, 0, 1, 0, 0, 0, 1, 0},
      {0, 0, 0, 0, 0, 1, 1, 0, 0},
      {0, 0, 0, 0, 1, 0, 0, 0, 1},
      {0, -4, -3}},
     4.0,
     5.0,
     true},
    {"two points left over", {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, {-7, 0, 0}}, 1.0, 7.0, true},
    {"empty", {}, 0.0, 0.0, true},
};

void expect_radius(double actual, double expected, bool exact) {
  if (exact) {
    EXPECT_TRUE(same_bits(actual, expected));
  } else {
    EXPECT_DOUBLE_EQ(actual, expected);
  }
}

TEST_F(RegistryTest, ModelsAreNumberedInOrderWithTheirCountsAndRadii) {
  double number = 0.0;
  for (const ModelCase& c : MODEL_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_bits(lib.begin_define_model(), number));
    add_values(lib, c.adds);
    EXPECT_TRUE(same_bits(lib.end_define_model(), 1.0));
    number += 1.0;
    EXPECT_TRUE(same_bits(lib.get_model_number(), number));
  }
  // Filing later models changed none of the earlier ones.
  for (size_t k = 0; k < std::size(MODEL_CASES); ++k) {
    const ModelCase& c = MODEL_CASES[k];
    SCOPED_TRACE(c.name);
    const double n = static_cast<double>(k);
    EXPECT_TRUE(same_bits(lib.model_get_triangles(n), c.triangles));
    expect_radius(lib.model_get_radius(n), c.radius, c.radius_exact);
    // A fraction truncates toward zero.
    EXPECT_TRUE(same_bits(lib.model_get_triangles(n + 0.75), c.triangles));
    expect_radius(lib.model_get_radius(n + 0.75), c.radius, c.radius_exact);
  }
}

TEST_F(RegistryTest, BeginDefineModelDiscardsValuesAddedBefore) {
  add_values(lib, {{0, 0, 9}, {1, 0, 0, 0, 1, 0, 0, 0, 1}});
  EXPECT_EQ(lib.begin_define_model(), 0.0);
  add_values(lib, {{0, 0, 2, 1, 0, 0, 0, 1, 0}});
  EXPECT_EQ(lib.end_define_model(), 1.0);
  EXPECT_EQ(lib.model_get_triangles(0.0), 1.0);
  EXPECT_TRUE(same_bits(lib.model_get_radius(0.0), 2.0));
}

// Three models to replace within: 1, 2 and 1 triangles with radii 1, 2 and 3.
void define_three(const Exports& lib) {
  define_model(lib, {{1, 0, 0, 0, 1, 0, 0, 0, 1}});
  define_model(lib, {{2, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}});
  define_model(lib, {{0, 3, 0, 1, 0, 0, 0, 0, 1}});
}

struct Original {
  double triangles, radius;
};
constexpr Original ORIGINAL[3] = {{1.0, 1.0}, {2.0, 2.0}, {1.0, 3.0}};

struct ReplaceCase {
  const char* name;
  double number;  // as passed to begin_replace_model
  int replaced;   // the model it names
};

const ReplaceCase REPLACE_CASES[] = {
    {"whole number", 1.0, 1},
    {"fraction truncates", 1.7, 1},
    {"just below the count", 2.5, 2},
    {"negative fraction names model 0", -0.5, 0},
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name << " (" << c.number << ")"; }

class ReplaceTest : public LibraryTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, ReplacesOnlyTheNamedModel) {
  const ReplaceCase& c = GetParam();
  define_three(lib);
  // Accepted: the number comes back as passed, not truncated.
  EXPECT_TRUE(same_bits(lib.begin_replace_model(c.number), c.number));
  add_values(lib, {{0, 0, -8, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 0}});
  EXPECT_TRUE(same_bits(lib.end_replace_model(), 1.0));

  auto expect_models = [&] {
    EXPECT_EQ(lib.get_model_number(), 3.0);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const Original expected = k == c.replaced ? Original{3.0, 8.0} : ORIGINAL[k];
      EXPECT_TRUE(same_bits(lib.model_get_triangles(k), expected.triangles));
      EXPECT_TRUE(same_bits(lib.model_get_radius(k), expected.radius));
    }
  };
  expect_models();
  // The replacement is closed: a second end files nothing and keeps the new model.
  EXPECT_TRUE(same_bits(lib.end_replace_model(), 0.0));
  expect_models();
}

INSTANTIATE_TEST_SUITE_P(Numbers, ReplaceTest, ::testing::ValuesIn(REPLACE_CASES),
                         [](const ::testing::TestParamInfo<ReplaceCase>& p) {
                           std::string s = p.param.name;
                           for (char& ch : s) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return s;
                         });

TEST_F(RegistryTest, EndDefineModelAfterBeginReplaceFilesANewModel) {
  define_three(lib);
  ASSERT_EQ(lib.begin_replace_model(1.0), 1.0);
  add_values(lib, {{0, 0, 5, 1, 0, 0, 0, 1, 0}});
  EXPECT_EQ(lib.end_define_model(), 1.0);
  EXPECT_EQ(lib.get_model_number(), 4.0);
  EXPECT_EQ(lib.model_get_triangles(3.0), 1.0);
  EXPECT_TRUE(same_bits(lib.model_get_radius(3.0), 5.0));
  // ... and closes the replacement, so model 1 stays as it was.
  add_values(lib, {{0, 0, 7, 1, 0, 0, 0, 1, 0}});
  EXPECT_TRUE(same_bits(lib.end_replace_model(), 0.0));
  EXPECT_EQ(lib.model_get_triangles(1.0), ORIGINAL[1].triangles);
  EXPECT_TRUE(same_bits(lib.model_get_radius(1.0), ORIGINAL[1].radius));
}

TEST_F(RegistryTest, RefusedNumbersNameNoModelAndChangeNothing) {
  for (const RefusedNumber& c : refused_numbers(3.0)) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(reload());
    define_three(lib);
    EXPECT_TRUE(same_bits(lib.model_get_triangles(c.n), 0.0));
    EXPECT_TRUE(same_bits(lib.model_get_radius(c.n), 0.0));

    // A refused begin closes an open replacement: the end that follows files nothing
    // (model 0 in particular stays as it was) and empties the model under construction.
    ASSERT_EQ(lib.begin_replace_model(1.0), 1.0);
    add_values(lib, {{0, 0, 9, 1, 0, 0, 0, 1, 0}});
    EXPECT_TRUE(same_bits(lib.begin_replace_model(c.n), -1.0));
    EXPECT_TRUE(same_bits(lib.end_replace_model(), 0.0));
    EXPECT_EQ(lib.get_model_number(), 3.0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(lib.model_get_triangles(k), ORIGINAL[k].triangles) << "model " << k;
      EXPECT_TRUE(same_bits(lib.model_get_radius(k), ORIGINAL[k].radius)) << "model " << k;
    }

    // A refused begin keeps the values added so far: they go into the next model,
    // which holds them alone.
    add_values(lib, {{0, 0, 0, 1, 0, 0, 0, 0, 6}});
    EXPECT_TRUE(same_bits(lib.begin_replace_model(c.n), -1.0));
    EXPECT_EQ(lib.end_define_model(), 1.0);
    EXPECT_EQ(lib.get_model_number(), 4.0);
    EXPECT_EQ(lib.model_get_triangles(3.0), 1.0);
    EXPECT_TRUE(same_bits(lib.model_get_radius(3.0), 6.0));
  }
}

TEST_F(RegistryTest, EmptyRegistryRefusesEveryNumber) {
  // With no model, the numbers of model 0 are refused too.
  std::vector<RefusedNumber> cases = refused_numbers(0.0);
  cases.insert(cases.end(), {{"-0.5", -0.5}, {"-0.0", -0.0}});
  for (const RefusedNumber& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_bits(lib.model_get_triangles(c.n), 0.0));
    EXPECT_TRUE(same_bits(lib.model_get_radius(c.n), 0.0));
    add_values(lib, {{0, 0, 0, 1, 0, 0, 0, 1, 0}});
    EXPECT_TRUE(same_bits(lib.begin_replace_model(c.n), -1.0));
    // Nothing to replace: nothing is filed, and the values are dropped.
    EXPECT_TRUE(same_bits(lib.end_replace_model(), 0.0));
    EXPECT_EQ(lib.get_model_number(), 0.0);
  }
  EXPECT_EQ(lib.end_define_model(), 1.0);
  EXPECT_EQ(lib.model_get_triangles(0.0), 0.0);
}

}  // namespace
}  // namespace boundary
