// The model registry: numbering, definition and replacement flows, bounding radii, the
// memory a filed model keeps, and what running out of memory leaves behind.
#include "store/model_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <new>
#include <ostream>
#include <vector>

#include "alloc_failure.h"
#include "bits.h"
#include "host/host_numbers.h"
#include "support/refused_numbers.h"

namespace collide3d {
namespace {

using collide3d_test::describe;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

using Values = std::vector<double>;

// Same length and bits; the model under construction has its own allocator.
template <class A, class B>
bool same_values(const A& a, const B& b) {
  // The empty check comes first because data() of an empty vector may be null, and memcmp must not
  // be given a null pointer even for zero bytes. Comparing bytes makes a NaN equal to the same NaN
  // and tells -0.0 from 0.0. Both containers must hold doubles, since the length is counted in
  // sizeof(double).
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Nine values 9 t + 0.25, 9 t + 0.5, ...: one triangle, different for every t.
Values triangle(int t) {
  Values v;
  // Multiples of 0.25 of this size are exact in a double, so expected values carry no rounding. t
  // = 0 gives 0.25 to 2.25 and t = 1 gives 9.25 to 11.25: the ranges of different t do not
  // overlap, so a value in the wrong model shows.
  for (int i = 0; i < 9; ++i) v.push_back(9 * t + 0.25 * (i + 1));
  return v;
}

// Concatenates in argument order. A part need not be a whole triangle: {1, 2, 3} adds one trailing
// vertex.
Values join(std::initializer_list<Values> parts) {
  Values out;
  for (const Values& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Adds the values the way the host does: nine at a time, then any three left over.
void add(ModelRegistry& r, const Values& v) {
  size_t i = 0;
  // Written as i + 9 <= size because size - 9 would wrap around for a vector of fewer than nine
  // values. 39 values go in as four calls of nine and one of three.
  for (; i + 9 <= v.size(); i += 9) ASSERT_TRUE(r.add_values(v.data() + i, 9));
  for (; i + 3 <= v.size(); i += 3) ASSERT_TRUE(r.add_values(v.data() + i, 3));
  // Fails when the length is not a multiple of three. A failed ASSERT returns from this helper
  // only, so the calling test carries on with whatever was added up to then.
  ASSERT_EQ(i, v.size());
}

void define(ModelRegistry& r, const Values& v) {
  // Empties the model under construction first, so the filed model holds exactly v whatever was
  // added before.
  r.begin_define();
  add(r, v);
  ASSERT_TRUE(r.end_define());
}

// Three models of 1, 2 and 3 triangles.
ModelRegistry three_models() {
  // Each model has its own length and its own values (9, 18 and 27 doubles), so a test that
  // touches the wrong index sees a difference in both.
  ModelRegistry r;
  define(r, triangle(0));
  define(r, join({triangle(1), triangle(2)}));
  define(r, join({triangle(3), triangle(4), triangle(5)}));
  return r;
}

::testing::AssertionResult same_registry(const ModelRegistry& a, const ModelRegistry& b) {
  // The sizes must agree before the loops below, which index both lists with the same k.
  if (a.G_modellist.size() != b.G_modellist.size())
    return ::testing::AssertionFailure() << a.G_modellist.size() << " models, not " << b.G_modellist.size();
  for (size_t k = 0; k < a.G_modellist.size(); ++k)
    if (!same_values(a.G_modellist[k].values, b.G_modellist[k].values))
      return ::testing::AssertionFailure() << "model " << k << " differs";
  // Radii are compared apart from the values: a registry can hold the right values beside a radius
  // left over from an earlier model. Comparing bits also lets two equal NaN radii match.
  for (size_t k = 0; k < a.G_modellist.size(); ++k)
    if (collide3d_test::bits_of(a.model(k).radius) != collide3d_test::bits_of(b.model(k).radius))
      return ::testing::AssertionFailure() << "the radius of model " << k << " differs";
  // Contents only. Capacity is not compared, so a registry whose scratch space has been
  // reallocated still counts as the same.
  if (!same_values(a.temp_vector, b.temp_vector))
    return ::testing::AssertionFailure() << "the model under construction differs";
  if (a.replace_open != b.replace_open) return ::testing::AssertionFailure() << "replace_open differs";
  // The index is compared only while a replacement is open. With both closed, a leftover index
  // makes no difference to the result.
  if (a.replace_open && a.replace_index != b.replace_index)
    return ::testing::AssertionFailure() << "replacing model " << a.replace_index << " not " << b.replace_index;
  return ::testing::AssertionSuccess();
}

// Every filed model's radius is what its values give now.
void expect_cached_radii_current(const ModelRegistry& r) {
  for (size_t k = 0; k < r.count(); ++k) {
    const Values& v = r.model(k).values;
    // Recomputes from the stored values and compares bits, which works because the same function
    // on the same input gives the same result. A replacement that changed the values but kept the
    // old radius would fail here.
    EXPECT_SAME_BITS(r.model(k).radius, bounding_radius(v.data(), v.size())) << "model " << k;
  }
}

// Opens the replacement of the model that the host's number n names, as the boundary
// does: false, with any open replacement closed, when n names none.
bool begin_replace(ModelRegistry& r, double n) {
  // Left unset on purpose: model_index writes it only when it accepts n, so it may be read only
  // after a true answer.
  size_t k;
  if (!model_index(n, r.count(), &k)) {
    // Closing matters as much as refusing. If the earlier replacement stayed open, the next
    // end_replace would file the values over a model that the host's last number did not name.
    r.close_replacement();
    return false;
  }
  r.begin_replace(k);
  return true;
}

struct IndexCase {
  const char* name;
  double n;
  size_t count;
  bool accepted;
  // Expected only when accepted is true; for a refused number the test checks that the output was
  // left alone instead.
  size_t index;
};

// Lets SCOPED_TRACE print a whole case, so a failure shows the number and the count as well as the
// name.
std::ostream& operator<<(std::ostream& os, const IndexCase& c) {
  return os << c.name << ": " << describe(c.n) << " among " << c.count << " models";
}

TEST(ModelIndex, TruncatesNumbersThatNameAModelAndRefusesTheRest) {
  const IndexCase cases[] = {
      {"zero", 0.0, 3, true, 0},
      {"negative zero", -0.0, 3, true, 0},
      {"1.7 selects model 1", 1.7, 3, true, 1},
      {"count - 0.5 selects the last", 2.5, 3, true, 2},
      {"-0.5 selects model 0", -0.5, 3, true, 0},
      {"just above -1", std::nextafter(-1.0, 0.0), 3, true, 0},
      {"the count", 3.0, 3, false, 0},
      {"-1", -1.0, 3, false, 0},
      {"NaN", NaN, 3, false, 0},
      {"infinity", INF, 3, false, 0},
      {"negative infinity", -INF, 3, false, 0},
      {"1e300", 1e300, 3, false, 0},
      {"-1e300", -1e300, 3, false, 0},
      {"2^32", 4294967296.0, 3, false, 0},
      {"2^32 + 1", 4294967297.0, 3, false, 0},
      // However large the count, numbers from 2^53 on are refused before any conversion
      // (no registry can hold that many models; 2^63 would not convert), and a number
      // beyond a 32-bit build's largest count is not cut down to one below it.
      {"2^32 + 1 with the largest count", 4294967297.0, SIZE_MAX, SIZE_MAX > 4294967297ull,
       SIZE_MAX > 4294967297ull ? static_cast<size_t>(4294967297ull) : 0},
      {"2^53 - 1 with the largest count", 9007199254740991.0, SIZE_MAX, SIZE_MAX > 9007199254740991ull,
       SIZE_MAX > 9007199254740991ull ? static_cast<size_t>(9007199254740991ull) : 0},
      {"2^53", 9007199254740992.0, SIZE_MAX, false, 0},
      {"2^63", 9223372036854775808.0, SIZE_MAX, false, 0},
      {"2^64", 18446744073709551616.0, SIZE_MAX, false, 0},
      {"zero with no models", 0.0, 0, false, 0},
      {"-0.5 with no models", -0.5, 0, false, 0},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c);
    // 99 is not an expected index of any case, so it tells "not written" from "written as 0".
    size_t out = 99;
    // The number is cut toward zero and then held against the count: 2.5 among 3 gives 2, while
    // 3.0 is refused. -0.5 becomes 0, so the accepted range begins just above -1, not at 0.
    EXPECT_EQ(model_index(c.n, c.count, &out), c.accepted);
    EXPECT_EQ(out, c.accepted ? c.index : 99u);  // untouched when refused
  }
}

struct RadiusCase {
  const char* name;
  // A flat list of x, y, z groups; the length need not be a multiple of nine, since trailing
  // vertices count towards the radius too.
  Values values;
  double expected;
};

TEST(BoundingRadius, LargestDistanceOfAVertexFromTheOrigin) {
  // Distances that are whole numbers come out exact whichever way they are computed.
  const RadiusCase cases[] = {
      {"no values", {}, 0.0},
      {"the origin", {0, 0, 0}, 0.0},
      {"one vertex in the negative octant", {-2, -4, -4}, 6.0},
      {"a triangle wholly at negative coordinates", {-1, -2, -2, -3, -4, 0, 0, 0, -7}, 7.0},
      {"2 then 2.9: the far vertex, not 1.5 times anything", {2, 0, 0, 2.9, 0, 0}, 2.9},
      {"2.9 then 2", {2.9, 0, 0, 2, 0, 0}, 2.9},
      {"the far vertex in the middle", {1, 0, 0, 0, 12, -5, 0, 0, 1}, 13.0},
      {"a trailing point beyond the triangle", join({{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, -3, -4}}), 5.0},
      {"two trailing points", join({{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, -3, -4}, {-2, 3, 6}}), 7.0},
  };
  for (const RadiusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The size passed is the number of doubles, not of vertices. Worked case: (-2, -4, -4) gives 4
    // + 16 + 16 = 36, hence 6. The trailing point (-2, 3, 6) gives 49, hence 7, and beats the 5 of
    // the point before it.
    EXPECT_SAME_BITS(bounding_radius(c.values.data(), c.values.size()), c.expected);
  }
}

TEST(BoundingRadius, InexactDistanceIsWithinOneUlp) {
  // (-10, -10, -10) lies sqrt(300) from the origin; the raw-coordinate rule would give 0.
  const double v[3] = {-10, -10, -10};
  const double r = bounding_radius(v, 3);
  const double exact = std::sqrt(300.0);
  // Accepts sqrt(300) or either neighbouring double, so the test does not tie the function to one
  // way of computing the length; a scaled form may round differently from a plain square root of a
  // sum.
  EXPECT_TRUE(r == exact || r == std::nextafter(exact, 0.0) || r == std::nextafter(exact, 100.0))
      << describe(r) << " against " << describe(exact);
}

TEST(BoundingRadius, NeitherOverflowsNorUnderflowsOnTheWay) {
  // Squaring 1e200 would give 1e400, beyond the largest double (about 1.8e308), so a plain sum of
  // squares would return infinity instead of about 1.73e200.
  const double huge[3] = {1e200, -1e200, 1e200};
  EXPECT_NEAR(bounding_radius(huge, 3) / 1e200, std::sqrt(3.0), 1e-15);
  // Here the squares, around 1e-399, would vanish to zero and so would the radius. The 3-4-5 shape
  // makes the expected answer 5e-200, and dividing by the scale turns the tolerance into a
  // relative one.
  const double tiny[3] = {3e-200, 0.0, -4e-200};
  EXPECT_NEAR(bounding_radius(tiny, 3) / 1e-200, 5.0, 1e-14);
}

TEST(BoundingRadius, NaNCoordinateGivesNaN) {
  const RadiusCase cases[] = {
      {"x of the first vertex", {NaN, 0, 0, 5, 0, 0}, NaN},
      {"y of the only vertex", {0, NaN, 0}, NaN},
      {"z of the only vertex", {0, 0, NaN}, NaN},
      {"y beside a large x", {1e10, NaN, 0}, NaN},
      {"after the farthest vertex", {100, 0, 0, 0, NaN, 0}, NaN},
      {"z of a trailing point", join({triangle(0), {0, 0, NaN}}), NaN},
  };
  for (const RadiusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Tested with isnan because NaN has many bit patterns. The cases guard against a running
    // maximum that loses the NaN: a comparison with NaN is false, so (0, NaN, 0) after (100, 0, 0)
    // could otherwise be passed over and leave 100.
    EXPECT_TRUE(std::isnan(bounding_radius(c.values.data(), c.values.size())));
  }
}

// An infinite coordinate puts a vertex infinitely far away, whatever else the vertex holds.
TEST(BoundingRadius, InfiniteCoordinateGivesInfinity) {
  const RadiusCase cases[] = {
      {"x", {INF, 0, 0}, INF},
      {"negative z", {1, 2, -INF}, INF},
      {"after a finite vertex", {1, 0, 0, 0, -INF, 5}, INF},
      {"beside a NaN", {INF, NaN, 0}, INF},
  };
  for (const RadiusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // {INF, NaN, 0} fixes which rule wins within one vertex. A plain sum of squares would give NaN
    // there, so infinity has to be looked for before NaN, or a function such as hypot used that
    // has this rule itself.
    EXPECT_SAME_BITS(bounding_radius(c.values.data(), c.values.size()), c.expected);
  }
}

TEST(ModelRegistry, NumbersModelsInOrderOfDefinition) {
  ModelRegistry r;
  EXPECT_EQ(r.count(), 0u);
  r.begin_define();
  add(r, triangle(0));
  EXPECT_TRUE(r.end_define());
  EXPECT_EQ(r.count(), 1u);
  r.begin_define();
  add(r, triangle(1));
  EXPECT_TRUE(r.end_define());
  EXPECT_EQ(r.count(), 2u);

  // An ASSERT, because the lines below index the list and would read past its end if a model were
  // missing.
  ASSERT_EQ(r.G_modellist.size(), 2u);
  EXPECT_TRUE(same_values(r.G_modellist[0].values, triangle(0)));
  EXPECT_TRUE(same_values(r.G_modellist[1].values, triangle(1)));
  expect_cached_radii_current(r);
}

TEST(ModelRegistry, FourTrianglesAndAPointMakeFourWholeTriangles) {
  ModelRegistry r;
  // The point is the farthest vertex, so the radius shows that it was visited.
  const Values v = join({triangle(0), triangle(1), triangle(2), triangle(3), {0, -60, -80}});
  define(r, v);
  // 4 x 9 + 3 = 39: the loose point is stored with the model although triangles() counts only 39 /
  // 9 = 4.
  ASSERT_EQ(r.G_modellist[0].values.size(), 39u);
  EXPECT_EQ(r.model(0).triangles(), 4u);
  // (0, -60, -80) lies at exactly 100, while the farthest vertex of triangle(3) lies at about 50.
  EXPECT_SAME_BITS(r.model(0).radius, 100.0);
  expect_cached_radii_current(r);
}

TEST(ModelRegistry, ThreePointsMakeATriangle) {
  ModelRegistry r;
  const Values t = triangle(4);
  r.begin_define();
  // Three calls of three values must equal one call of nine: triangles follow from the position in
  // the whole list, not from how the calls were split.
  for (size_t i = 0; i < 9; i += 3) ASSERT_TRUE(r.add_values(t.data() + i, 3));
  EXPECT_TRUE(r.end_define());
  EXPECT_TRUE(same_values(r.G_modellist[0].values, t));
  EXPECT_EQ(r.model(0).triangles(), 1u);
}

TEST(ModelRegistry, TrailingGroupsAreNotWholeTriangles) {
  ModelRegistry r;
  define(r, join({triangle(0), {1, 2, 3}}));             // 12 values
  define(r, join({triangle(0), {1, 2, 3}, {4, 5, 6}}));  // 15 values
  define(r, join({triangle(0), triangle(1)}));           // 18 values
  // Whole division by nine: 12 / 9 and 15 / 9 both give 1, and 18 / 9 gives 2. Two trailing points
  // do not round up to a triangle.
  EXPECT_EQ(r.model(0).triangles(), 1u);
  EXPECT_EQ(r.model(1).triangles(), 1u);
  EXPECT_EQ(r.model(2).triangles(), 2u);
}

TEST(ModelRegistry, EmptyDefinitionFilesAnEmptyModel) {
  ModelRegistry r = three_models();
  r.begin_define();
  EXPECT_TRUE(r.end_define());
  EXPECT_EQ(r.count(), 4u);
  EXPECT_EQ(r.model(3).triangles(), 0u);
  EXPECT_SAME_BITS(r.model(3).radius, 0.0);
  // An empty model must hold no heap block, so the capacity is checked as well as the size.
  EXPECT_EQ(r.G_modellist[3].values.capacity(), 0u);
  expect_cached_radii_current(r);
}

TEST(ModelRegistry, EmptyRegistryHasNoModelZero) {
  // Checked first: a number taken as model 0 here would be read out of bounds below.
  size_t k;
  ASSERT_FALSE(model_index(-0.5, 0, &k));
  ModelRegistry r;
  for (double n : {-0.5, 0.0, -0.0}) {
    SCOPED_TRACE(describe(n));
    EXPECT_FALSE(model_index(n, r.count(), &k));
    // -0.5 and both zeros all truncate to 0, which is not below a count of 0. The refusal leaves
    // no replacement open, so the end_replace that follows must answer false and file nothing.
    EXPECT_FALSE(begin_replace(r, n));
    EXPECT_FALSE(r.end_replace());
    EXPECT_TRUE(r.G_modellist.empty());
  }
}

TEST(ModelRegistry, RefusedNumbersNameNoModel) {
  const ModelRegistry r = three_models();
  // The 3.0 equals the number of models in three_models(); change the two together.
  for (const collide3d_test::RefusedNumber& c : collide3d_test::refused_numbers(3.0)) {
    SCOPED_TRACE(c.name);
    size_t k = 42;
    EXPECT_FALSE(model_index(c.n, r.count(), &k));
    EXPECT_EQ(k, 42u);
  }
  // The counterpart to the refusals: 2.5 still selects model 2 in the same registry, so a
  // model_index that refused everything would not pass.
  size_t k = 42;
  ASSERT_TRUE(model_index(2.5, r.count(), &k));
  EXPECT_EQ(k, 2u);
}

TEST(ModelRegistry, ValuesAddedWithoutABeginJoinTheNextModel) {
  ModelRegistry r;
  add(r, triangle(0));
  EXPECT_TRUE(r.end_define());
  // Works without a begin because end_define leaves the model under construction empty; otherwise
  // triangle(0) would turn up again at the front of model 1.
  add(r, triangle(1));
  add(r, {1, 2, 3});
  EXPECT_TRUE(r.end_define());
  EXPECT_TRUE(same_values(r.G_modellist[0].values, triangle(0)));
  EXPECT_TRUE(same_values(r.G_modellist[1].values, join({triangle(1), {1, 2, 3}})));

  // A begin, by contrast, discards them.
  add(r, triangle(2));
  // triangle(2) is dropped at this point, so only triangle(3) may reach the list.
  r.begin_define();
  add(r, triangle(3));
  r.end_define();
  EXPECT_TRUE(same_values(r.G_modellist[2].values, triangle(3)));
}

TEST(ModelRegistry, FiledModelsKeepNoSpareCapacity) {
  ModelRegistry r;
  Values v;
  for (int t = 0; t < 11; ++t) v = join({v, triangle(t)});
  r.begin_define();
  add(r, v);
  // Grown nine values at a time, the scratch space has room to spare.
  ASSERT_GT(r.temp_vector.capacity(), r.temp_vector.size());
  r.end_define();
  EXPECT_EQ(r.G_modellist[0].values.capacity(), r.G_modellist[0].values.size());
  EXPECT_TRUE(r.temp_vector.empty());
  EXPECT_EQ(r.temp_vector.capacity(), 0u);

  r.begin_replace(0);
  add(r, join({v, {1, 2, 3}}));
  ASSERT_GT(r.temp_vector.capacity(), r.temp_vector.size());
  ASSERT_TRUE(r.end_replace());
  EXPECT_EQ(r.G_modellist[0].values.size(), v.size() + 3);
  EXPECT_EQ(r.G_modellist[0].values.capacity(), r.G_modellist[0].values.size());
  EXPECT_TRUE(r.temp_vector.empty());
  EXPECT_EQ(r.temp_vector.capacity(), 0u);

  // A smaller replacement gives the larger model's memory back too.
  r.begin_replace(0);
  add(r, triangle(0));
  ASSERT_TRUE(r.end_replace());
  // The model held 102 values before. Assigning nine values into its old block would keep a
  // capacity of at least 102, so 9 shows that the old block was let go.
  EXPECT_EQ(r.G_modellist[0].values.capacity(), 9u);
}

struct ReplaceCase {
  const char* name;
  double n;
  size_t replaced;
};

TEST(BeginReplaceModel, AcceptedNumberOpensTheReplacementOfItsModel) {
  const ReplaceCase cases[] = {
      {"1.7", 1.7, 1}, {"count - 0.5", 2.5, 2}, {"-0.5", -0.5, 0}, {"zero", 0.0, 0}, {"negative zero", -0.0, 0},
  };
  // Four triangles, all nearer than 60, and a point at distance 100.
  const Values replacement = join({triangle(0), triangle(1), triangle(2), triangle(3), {-100, 0, 0}});
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelRegistry r = three_models();
    // Copied before the stray triangle is added, so it holds the filed models with nothing under
    // construction.
    const ModelRegistry before = r;
    add(r, triangle(6));  // dropped by the begin
    EXPECT_TRUE(begin_replace(r, c.n));
    EXPECT_EQ(r.replace_index, c.replaced);
    EXPECT_TRUE(r.temp_vector.empty());
    add(r, replacement);
    EXPECT_TRUE(r.end_replace());

    EXPECT_EQ(r.count(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      const Values& expected = k == c.replaced ? replacement : before.G_modellist[k].values;
      EXPECT_TRUE(same_values(r.G_modellist[k].values, expected)) << "model " << k;
    }
    EXPECT_EQ(r.model(c.replaced).triangles(), 4u);
    // The old radii, at most about 81, all differ from 100, so a radius not renewed by the
    // replacement is caught.
    EXPECT_SAME_BITS(r.model(c.replaced).radius, 100.0);
    expect_cached_radii_current(r);
    EXPECT_TRUE(r.temp_vector.empty());
    EXPECT_FALSE(r.replace_open);
  }
}

TEST(BeginReplaceModel, RefusedNumberKeepsTheValuesAndClosesTheReplacement) {
  for (const collide3d_test::RefusedNumber& c : collide3d_test::refused_numbers(3.0)) {
    SCOPED_TRACE(c.name);
    const double n = c.n;
    ModelRegistry r = three_models();
    const ModelRegistry before = r;
    EXPECT_TRUE(begin_replace(r, 1.0));
    add(r, triangle(6));
    EXPECT_FALSE(begin_replace(r, n));
    EXPECT_FALSE(r.replace_open);
    // A refused begin differs from an accepted one here: the values already added survive it, and
    // it is the end_replace below that drops them.
    EXPECT_TRUE(same_values(r.temp_vector, triangle(6)));

    // Neither model 1 (the earlier replacement) nor any other is touched.
    EXPECT_FALSE(r.end_replace());
    EXPECT_TRUE(r.temp_vector.empty());
    EXPECT_TRUE(same_registry(r, before));
  }
}

TEST(EndReplaceModel, WithoutAnOpenReplacementFilesNothing) {
  struct Case {
    const char* name;
    std::function<ModelRegistry()> prelude;
  };
  const Case cases[] = {
      {"no models", [] { return ModelRegistry(); }},
      {"models but never a replacement", [] { return three_models(); }},
      {"after a refused begin on no models",
       [] {
         ModelRegistry r;
         // The answer is ignored; only the state the refusal leaves behind matters to the case.
         begin_replace(r, 0.0);
         return r;
       }},
      {"second end after an accepted replacement",
       [] {
         ModelRegistry r = three_models();
         r.begin_replace(1);
         add(r, triangle(6));
         r.end_replace();
         return r;
       }},
      {"after an end_define_model that closed the replacement",
       [] {
         ModelRegistry r = three_models();
         r.begin_replace(0);
         add(r, triangle(6));
         // Files a fourth model and closes the replacement of model 0, so the registry to be kept
         // unchanged has four models here.
         r.end_define();
         return r;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelRegistry r = c.prelude();
    // Taken after the prelude, which must leave nothing under construction: the final comparison
    // expects the twelve values added below to be gone.
    const ModelRegistry before = r;
    add(r, triangle(11));
    add(r, {1, 2, 3});
    EXPECT_FALSE(r.end_replace());
    EXPECT_TRUE(r.temp_vector.empty());
    EXPECT_TRUE(same_registry(r, before));
  }
}

TEST(EndReplaceModel, ReplacementStaysOpenAcrossBeginDefine) {
  ModelRegistry r = three_models();
  const ModelRegistry before = r;
  r.begin_replace(1);
  // begin_define empties the scratch values but does not touch the open replacement. The end call
  // decides where the values go: end_replace writes model 1 and the count stays 3.
  r.begin_define();
  add(r, triangle(6));
  EXPECT_TRUE(r.end_replace());
  EXPECT_EQ(r.count(), 3u);
  EXPECT_TRUE(same_values(r.G_modellist[1].values, triangle(6)));
  EXPECT_TRUE(same_values(r.G_modellist[0].values, before.G_modellist[0].values));
  EXPECT_TRUE(same_values(r.G_modellist[2].values, before.G_modellist[2].values));
  expect_cached_radii_current(r);
}

TEST(EndDefineModel, FilesANewModelAndClosesAnOpenReplacement) {
  ModelRegistry r = three_models();
  const ModelRegistry before = r;
  r.begin_replace(1);
  add(r, triangle(6));
  // The mirror case: with a replacement of model 1 open, end_define still appends a new model and
  // leaves model 1 as it was.
  EXPECT_TRUE(r.end_define());
  EXPECT_EQ(r.count(), 4u);
  EXPECT_TRUE(same_values(r.G_modellist[3].values, triangle(6)));
  EXPECT_FALSE(r.replace_open);
  for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(same_values(r.G_modellist[k].values, before.G_modellist[k].values));
  expect_cached_radii_current(r);
}

TEST(AllocationFailureSwitch, FailsEveryAllocationAfterTheAllowedOnes) {
  void* first = nullptr;
  // Starts as a non-null address so that the null expected later can only have come from the
  // failed call.
  void* nothrow_result = &first;
  bool second_threw = false;
  alloc_failure::arm(1);
  try {
    // The operator is called directly because a compiler may leave out the allocation of a
    // new-expression, which would upset the count. With arm(1) this call uses up the one
    // allowance, the next throws and the nothrow form gives null: three attempts.
    first = ::operator new(16);
    ::operator delete(::operator new(16));
  } catch (const std::bad_alloc&) {
    second_threw = true;
  }
  nothrow_result = ::operator new(16, std::nothrow);
  const long attempts = alloc_failure::attempts();
  // Disarmed before the assertions, since GoogleTest allocates too, for instance to build a
  // failure message.
  alloc_failure::disarm();
  EXPECT_NE(first, nullptr);
  EXPECT_TRUE(second_threw);
  EXPECT_EQ(nothrow_result, nullptr);
  EXPECT_EQ(attempts, 3);
  ::operator delete(first);
}

// Runs `call` with allocation number k failing, and every one after it, for k = 0, 1,
// 2, ... until the call succeeds. Every failed try must answer false, let no exception
// out and leave the registry exactly as it was. Returns the number of failed tries.
int fail_each_allocation_until_success(ModelRegistry& r, const std::function<bool(ModelRegistry&)>& call) {
  // The copy allocates, so it is made before the switch is armed, as is the std::function holding
  // the call.
  const ModelRegistry before = r;
  // The limit only stops a call that keeps failing. A call needing two allocations fails at k = 0
  // and k = 1, succeeds at k = 2 and returns 2.
  for (long k = 0; k < 64; ++k) {
    bool result = false;
    bool escaped = false;
    alloc_failure::arm(k);
    try {
      result = call(r);
    } catch (...) {
      escaped = true;
    }
    const long attempts = alloc_failure::attempts();
    alloc_failure::disarm();
    if (escaped) {
      ADD_FAILURE() << "an exception escaped with " << k << " allocations allowed";
      return -1;
    }
    if (result) return static_cast<int>(k);
    // The failing allocation was reached, so each k tries a different point of failure.
    EXPECT_GT(attempts, k) << k << " allocations allowed";
    EXPECT_TRUE(same_registry(r, before)) << k << " allocations allowed";
    // Stops at the first failure, because the tries share one registry and a damaged one would
    // spoil those after it. The -1 also fails the callers' check for at least one failed try.
    if (::testing::Test::HasFailure()) return -1;
  }
  ADD_FAILURE() << "never succeeded";
  return -1;
}

ModelRegistry filed_and_under_construction() {
  ModelRegistry r = three_models();
  r.begin_define();
  add(r, join({triangle(6), triangle(7)}));
  return r;
}

TEST(OutOfMemory, AddValuesAppendsAllOrNothing) {
  // With no room at all the first value already needs memory; with room for four of the
  // nine, a value-by-value append would stop halfway.
  for (size_t room : {0u, 4u}) {
    SCOPED_TRACE(::testing::Message() << "room for " << room << " values");
    ModelRegistry r = filed_and_under_construction();
    const ModelRegistry before = r;
    // reserve does not shrink, so the spare room left by growth goes first. Neither call promises
    // an exact capacity, hence the ASSERT: with 18 values and room for 4, adding 9 needs 27 and
    // must allocate.
    r.temp_vector.shrink_to_fit();
    r.temp_vector.reserve(r.temp_vector.size() + room);
    ASSERT_EQ(r.temp_vector.capacity(), r.temp_vector.size() + room);
    const Values t = triangle(8);
    const int failures =
        fail_each_allocation_until_success(r, [&](ModelRegistry& m) { return m.add_values(t.data(), 9); });
    EXPECT_GE(failures, 1);
    // Exactly 27 values after all the tries: anything a failed try had left behind would appear
    // here as extra values.
    EXPECT_TRUE(same_values(r.temp_vector, join({triangle(6), triangle(7), triangle(8)})));
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(same_values(r.G_modellist[k].values, before.G_modellist[k].values));
  }
}

TEST(OutOfMemory, EndDefineModelFilesAllOrNothing) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty model" : "two triangles");
    ModelRegistry r = filed_and_under_construction();
    // Drops the 18 values under construction, so the next end_define files a model of length zero.
    if (empty) r.begin_define();
    // No spare room in the list, so filing even an empty model must allocate.
    r.G_modellist.shrink_to_fit();
    // Also the source of the expected values: its temp_vector is what the fourth model must hold
    // once filing succeeds.
    const ModelRegistry before = r;
    const int failures = fail_each_allocation_until_success(r, [](ModelRegistry& m) { return m.end_define(); });
    EXPECT_GE(failures, 1);
    ASSERT_EQ(r.G_modellist.size(), 4u);
    EXPECT_TRUE(same_values(r.G_modellist[3].values, before.temp_vector));
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(same_values(r.G_modellist[k].values, before.G_modellist[k].values));
    EXPECT_TRUE(r.temp_vector.empty());
    expect_cached_radii_current(r);
  }
}

TEST(OutOfMemory, EndReplaceModelReplacesAllOrNothing) {
  ModelRegistry r = three_models();
  const ModelRegistry before = r;
  r.begin_replace(1);
  add(r, join({triangle(6), triangle(7), triangle(8)}));
  // Each failed try must keep both the open replacement and the 27 new values, or the next try
  // would have nothing to file and could not succeed.
  const int failures = fail_each_allocation_until_success(r, [](ModelRegistry& m) { return m.end_replace(); });
  EXPECT_GE(failures, 1);
  ASSERT_EQ(r.G_modellist.size(), 3u);
  EXPECT_TRUE(same_values(r.G_modellist[1].values, join({triangle(6), triangle(7), triangle(8)})));
  EXPECT_TRUE(same_values(r.G_modellist[0].values, before.G_modellist[0].values));
  EXPECT_TRUE(same_values(r.G_modellist[2].values, before.G_modellist[2].values));
  EXPECT_TRUE(r.temp_vector.empty());
  // Closed by the successful end only; the comparison inside the loop checks that it was still
  // open after each failure.
  EXPECT_FALSE(r.replace_open);
  expect_cached_radii_current(r);
}

}  // namespace
}  // namespace collide3d
