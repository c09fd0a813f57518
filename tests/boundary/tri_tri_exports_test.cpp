// The triangle exports as a host reaches them: the coplanar test and the segment form
// under every name they are exported by, with their outputs watched for what each way
// out writes and leaves alone; the stored pair behind SetTriangle1, SetTriangle2 and
// GMVarnock; and a golden table of segment end points that every build must reproduce
// bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "library_fixture.h"

namespace boundary {
namespace {

using CoplanarFn = decltype(&::coplanar_tri_tri);
using SegmentFn = decltype(&::tri_tri_intersect_with_isectline);
using SetTriangleFn = decltype(&::SetTriangle1);
using VarnockFn = decltype(&::GMVarnock);

// A triangle is three rows of x, y, z, so v[i] decays to the pointer to one vertex that the
// pointer-taking exports expect. It holds nothing but nine doubles, 72 bytes without padding, and
// this is what lets same_tri compare whole triangles as raw memory. A field of another type could
// add padding and break that comparison.
struct Tri {
  double v[3][3];
};

// The reference triangle covers x >= 0, y >= 0, x + y <= 1 in the plane z = 0. Its normal is (0,
// 0, 1) with length exactly 1, so a plane value computed from it is simply a height, and the
// expected results in the tables can be worked out by hand. Changing it invalidates nearly all of
// those rows.
const Tri T = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};

// Compares bit patterns, not numbers: 0.0 and -0.0 count as different, and a NaN equals itself
// when its bits are the same. An input that was rewritten with a numerically equal value of the
// other sign is therefore still noticed.
bool same_tri(const Tri& a, const Tri& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using TriTriExportsTest = LibraryTest;

// The outputs of the segment form inside guard values: anything written next to them,
// or a wider write (a 64-bit flag, a fourth coordinate), shows in the guards.
constexpr int32_t FLAG_PRESET = -7;
// Must stay equal to the 99s that NO_SEGMENT puts in the golden table. Rows without a segment are
// compared with those numbers, so the match is what proves that the call left S1 and S2 alone.
constexpr double SEGMENT_PRESET = 99.0;
// Differs from SEGMENT_PRESET and from zero, so neither a cleared neighbour nor a preset copied
// one place too far can pass for an intact guard.
constexpr double GUARD = -12345.0;
// Every byte is non-zero. If a flag of 1 were stored as 64 bits on a little-endian machine, its
// upper half would put 0 into flag[2], which differs from this pattern.
constexpr int32_t FLAG_GUARD = 0x5a5a5a5a;

// The middle of each array is what the call may write: flag[1], s1[1..3] and s2[1..3]. The first
// and last elements are guards. The presets in the middle are values the tests never expect as a
// written result, since a written flag is 0 or 1, so "left alone" can be told from "written".
struct Outputs {
  int32_t flag[3] = {FLAG_GUARD, FLAG_PRESET, FLAG_GUARD};
  double s1[5] = {GUARD, SEGMENT_PRESET, SEGMENT_PRESET, SEGMENT_PRESET, GUARD};
  double s2[5] = {GUARD, SEGMENT_PRESET, SEGMENT_PRESET, SEGMENT_PRESET, GUARD};
  int32_t result = 0;
};

// Runs one call and checks what must hold on every way out: inputs unchanged and guards intact.
// The flag, the points and the result go back to the caller, whose table knows which of them
// should have been written. The checks are EXPECT and not ASSERT because a fatal gtest assertion
// needs a function returning void.
Outputs call_segment(SegmentFn fn, const Tri& a, const Tri& b) {
  Outputs o;
  // The copies have to be taken before the call. Afterwards there would be nothing left to compare
  // the triangles with.
  const Tri a_before = a, b_before = b;
  // The addresses point one element into each array, so there is a guard directly before and
  // directly after every output. Passing o.flag or o.s1 itself would let the call overwrite the
  // front guard.
  o.result = fn(a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2], &o.flag[1], &o.s1[1], &o.s2[1]);
  EXPECT_TRUE(same_tri(a, a_before) && same_tri(b, b_before)) << "the call changed an input triangle, which it only reads";
  EXPECT_EQ(o.flag[0], FLAG_GUARD);
  EXPECT_EQ(o.flag[2], FLAG_GUARD);
  // Elements 1 to 3 are skipped here, since whether they change depends on the way out. Only
  // positions 0 and 4 are fixed.
  for (const double* s : {o.s1, o.s2}) {
    EXPECT_TRUE(same_bits(s[0], GUARD));
    EXPECT_TRUE(same_bits(s[4], GUARD));
  }
  return o;
}

// The comparison has no tolerance, so a difference in the last bit of one coordinate fails. All
// three components are checked even after a mismatch, which shows whether one axis or the whole
// point is off.
void expect_point(const double* actual, const double* expected, const char* which) {
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(same_bits(actual[c], expected[c])) << which << " component " << c;
}

// Each row is asked twice with the roles of T and u exchanged and the same N, and one expected
// value serves both, so the answer must not depend on the order of the triangles. The rows that
// differ only in N show that the caller's normal is used as given, not derived from the vertices.
TEST_F(TriTriExportsTest, CoplanarTestUnderEveryName) {
  const struct {
    const char* name;
    double N[3];
    Tri u;
    // The two hypotenuse rows pin the boundary. At (0.5, 0.5) the sum x + y is exactly 1, which
    // touches T and counts as overlap. At (0.5 + 1e-7, 0.5) the sum is 1 + 1e-7 and the rest of u
    // lies further out, so the answer is 0: a gap of 1e-7 is not rounded away here.
    int32_t expected;
  } cases[] = {
      {"identical", {0, 0, 1}, T, 1},
      {"one shared vertex", {0, 0, 1}, {{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}}, 1},
      {"vertex on the hypotenuse", {0, 0, 1}, {{{0.5, 0.5, 0}, {2, 0.5, 0}, {0.5, 2, 0}}}, 1},
      {"that vertex 1e-7 outside", {0, 0, 1}, {{{0.5 + 1e-7, 0.5, 0}, {2, 0.5, 0}, {0.5, 2, 0}}}, 0},
      {"small one inside", {0, 0, 1}, {{{0.25, 0.25, 0}, {0.5, 0.25, 0}, {0.25, 0.5, 0}}}, 1},
      // The normal only picks the projection: x-z and y-z squash both to segments.
      {"identical, zero normal", {0, 0, 0}, T, 0},
      {"identical, normal along x", {1, 0, 0}, T, 0},
  };
  // The number after @ in a decorated 32-bit Windows name is the size of the arguments in bytes:
  // seven pointers of 4 bytes give 28. Adding or removing a parameter would change that name as
  // well as the function type.
  for (const auto& [name, fn] : named<CoplanarFn>("coplanar_tri_tri", "coplanar_tri_tri@28")) {
    SCOPED_TRACE(name);
    for (const auto& c : cases) {
      // N and u are copied before the first of the two calls and compared after the second, so a
      // write by either call is caught.
      const double n_before[3] = {c.N[0], c.N[1], c.N[2]};
      const Tri u_before = c.u;
      EXPECT_EQ(fn(c.N, T.v[0], T.v[1], T.v[2], c.u.v[0], c.u.v[1], c.u.v[2]), c.expected) << c.name;
      EXPECT_EQ(fn(c.N, c.u.v[0], c.u.v[1], c.u.v[2], T.v[0], T.v[1], T.v[2]), c.expected) << c.name << ", swapped";
      EXPECT_EQ(std::memcmp(n_before, c.N, sizeof n_before), 0) << c.name;
      EXPECT_TRUE(same_tri(u_before, c.u)) << c.name;
    }
  }
}

// The call has four ways out, told apart by what it writes. Separated by a plane: result 0, flag
// and points untouched. Planes cross but the intervals are apart: result 0, flag 0, no points.
// Taken as coplanar: flag 1, no points, and the result is that of the overlap test. A true
// crossing: result 1, flag 0 and both points. A host may read S1 and S2 only after the last one.
TEST_F(TriTriExportsTest, SegmentFormUnderEveryNameWritesOnlyWhatEachWayOutWrites) {
  // With legs of 1e-4 the unnormalised normal has length 1e-4 * 1e-4 = 1e-8. Vertices about 1 away
  // from this plane then give plane values of only about 1e-8, and the rows using it expect the
  // pair to be handled as coplanar although the triangles stand at right angles.
  const Tri tiny = {{{0, 0, 0}, {1e-4, 0, 0}, {0, 1e-4, 0}}};
  // Lies in the plane x = 3e-5 and passes through the tiny triangle. Both orders expect an
  // overlap: seen along z it is a segment crossing the tiny one, and seen along x it is a full
  // triangle around the tiny one's projection.
  const Tri through_tiny = {{{3e-5, -1, -1}, {3e-5, -1, 1}, {3e-5, 2, 0}}};
  const struct {
    const char* name;
    Tri a, b;
    int32_t result, flag;
    // When false, s1 and s2 of the row are ignored and the preset is expected in their place. When
    // true they are exact ends: a triangle in the plane y = 0.25 meets T for x from 0 to 1 - 0.25
    // = 0.75, which gives (0, 0.25, 0) and (0.75, 0.25, 0). In these rows S1 is never the end with
    // the larger x, however the vertices are listed.
    bool written;
    double s1[3], s2[3];
  } cases[] = {
      {"pierced from the face to a vertex on it", T, {{{0.2, 0.2, -1}, {0.2, 0.2, 1}, {0.6, 0.2, 0}}}, 1, 0, true,
       {0.2, 0.2, 0}, {0.6, 0.2, 0}},
      {"the same with the vertices listed in other orders",
       {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
       {{{0.6, 0.2, 0}, {0.2, 0.2, -1}, {0.2, 0.2, 1}}},
       1,
       0,
       true,
       {0.2, 0.2, 0},
       {0.6, 0.2, 0}},
      {"cut right across: the chord", T, {{{-1, 0.25, -1}, {-1, 0.25, 1}, {2, 0.25, 0}}}, 1, 0, true, {0, 0.25, 0},
       {0.75, 0.25, 0}},
      {"touched by one vertex", T, {{{0.25, 0.25, 0}, {0.25, 0.25, 1}, {0.5, 0.25, 1}}}, 1, 0, true,
       {0.25, 0.25, 0}, {0.25, 0.25, 0}},
      {"parallel plane: nothing written", T, {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}, 0, FLAG_PRESET, false, {}, {}},
      {"intervals [0, 0.8] and [2, 3] apart: only the flag", T, {{{2, 0.2, -1}, {2, 0.2, 1}, {3, 0.2, 0}}}, 0, 0,
       false, {}, {}},
      {"coplanar, inside", T, {{{0.1, 0.1, 0}, {0.2, 0.1, 0}, {0.1, 0.2, 0}}}, 1, 1, false, {}, {}},
      {"coplanar, apart", T, {{{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}}, 0, 1, false, {}, {}},
      {"copy 4e-7 above: coplanar", T, {{{0, 0, 4e-7}, {1, 0, 4e-7}, {0, 1, 4e-7}}}, 1, 1, false, {}, {}},
      {"tiny triangle, a large one through it", tiny, through_tiny, 1, 1, false, {}, {}},
      {"a large triangle through a tiny one", through_tiny, tiny, 1, 1, false, {}, {}},
      {"zero-area first triangle", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, {{{0.5, -1, -1}, {0.5, -1, 1}, {0.5, 1, 0}}},
       1, 1, false, {}, {}},
  };
  // Nine pointers of 4 bytes, six vertices and three outputs, make the 36 in the decorated name.
  for (const auto& [name, fn] : named<SegmentFn>("tri_tri_intersect_with_isectline",
                                                 "tri_tri_intersect_with_isectline@36")) {
    SCOPED_TRACE(name);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const Outputs o = call_segment(fn, c.a, c.b);
      EXPECT_EQ(o.result, c.result);
      EXPECT_EQ(o.flag[1], c.flag);
      // Unwritten points go through the same bit comparison as written ones, so a call that stored
      // even one coordinate before leaving early fails the row.
      const double preset[3] = {SEGMENT_PRESET, SEGMENT_PRESET, SEGMENT_PRESET};
      expect_point(&o.s1[1], c.written ? c.s1 : preset, "S1");
      expect_point(&o.s2[1], c.written ? c.s2 : preset, "S2");
    }
  }
}

// Loads one of the library's two stored triangles through the given export. The nine coordinates
// go by value, 9 * 8 = 72 bytes as in the decorated names, and the stored triangle keeps them
// until the next store. The setter's return value is checked on every use, so each test that
// stores a triangle covers it too.
void store(SetTriangleFn set, const Tri& t, const char* name) {
  EXPECT_TRUE(same_bits(set(t.v[0][0], t.v[0][1], t.v[0][2], t.v[1][0], t.v[1][1], t.v[1][2], t.v[2][0], t.v[2][1],
                            t.v[2][2]),
                        0.0))
      << name << " returns 0.0";
}

// This test depends on a library in which neither SetTriangle1 nor SetTriangle2 has been called,
// so the first GMVarnock calls must come before any store. The second half reloads because there
// is otherwise no way to return to that state except by storing zeros, which would not test the
// initial values.
TEST_F(TriTriExportsTest, StoredTrianglesStartAsTheOrigin) {
  // Both stored triangles are the point (0, 0, 0): the coplanar test, with a zero
  // normal, finds no overlap. Asking does not change the answer.
  EXPECT_TRUE(same_bits(lib.GMVarnock(), 0.0));
  EXPECT_TRUE(same_bits(lib.GMVarnock(), 0.0));

  // Triangle 1 alone holds the origin, where triangle 2 still is: 1.0, twice.
  const Tri around_origin = {{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}};
  // The normal of this triangle is (0, 0, 4), so as triangle 1 it selects the x-y projection.
  // There the origin is strictly inside and the answer is 1.0.
  store(lib.SetTriangle1, around_origin, "SetTriangle1");
  EXPECT_TRUE(same_bits(lib.GMVarnock(), 1.0));
  EXPECT_TRUE(same_bits(lib.GMVarnock(), 1.0));

  // The same triangle as triangle 2 after a fresh load: triangle 1 is the point, whose
  // zero normal picks the x-z projection, where the other is a segment.
  ASSERT_NO_FATAL_FAILURE(reload());
  store(lib.SetTriangle2, around_origin, "SetTriangle2");
  EXPECT_TRUE(same_bits(lib.GMVarnock(), 0.0));
  EXPECT_TRUE(same_bits(lib.GMVarnock(), 0.0));
}

// Stores a pair, asks, then stores it the other way round and asks again. The two expected values
// are equal in every row but the last, where the point-like triangle makes the order matter. The
// row raised to 1e-3 shows the limit of touching: plane values of 1e-3, 1 and 1 all lie on one
// side of T, so the answer is 0.0.
TEST_F(TriTriExportsTest, GMVarnockTestsTriangleOneAgainstTriangleTwo) {
  // A triangle with three equal vertices has a zero normal. The point lies well inside T, since
  // 0.2 + 0.2 = 0.4 is less than 1, so a 0.0 comes from the chosen projection and not from the
  // position.
  const Tri point = {{{0.2, 0.2, 0}, {0.2, 0.2, 0}, {0.2, 0.2, 0}}};
  const struct {
    const char* name;
    Tri first, second;
    double expected, expected_swapped;
  } cases[] = {
      {"identical", T, T, 1.0, 1.0},
      {"pierced", T, {{{0.2, 0.2, -1}, {0.2, 0.2, 1}, {0.3, 0.3, 1}}}, 1.0, 1.0},
      {"parallel plane z = 1", T, {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}, 0.0, 0.0},
      {"touched at one point", T, {{{0.2, 0.2, 0}, {0.2, 0.2, 1}, {0.3, 0.3, 1}}}, 1.0, 1.0},
      {"one vertex on the face, the rest above", T, {{{0.25, 0.25, 0}, {0.5, 0.25, 1}, {0.25, 0.5, 1}}}, 1.0, 1.0},
      {"that vertex raised to 1e-3", T, {{{0.25, 0.25, 1e-3}, {0.5, 0.25, 1}, {0.25, 0.5, 1}}}, 0.0, 0.0},
      // The first triangle's normal picks the coplanar projection: the point-like
      // triangle's is zero (x-z, no overlap), T's is z (x-y, the point is inside).
      {"point-like triangle 1", point, T, 0.0, 1.0},
  };
  // The names are combined freely, so a plain SetTriangle1 is also followed by a decorated
  // SetTriangle2 and either GMVarnock. This works only if all the names lead to the same stored
  // pair, which testing each name set separately would not show.
  for (const auto& [set1_name, set1] : named<SetTriangleFn>("SetTriangle1", "SetTriangle1@72")) {
    for (const auto& [set2_name, set2] : named<SetTriangleFn>("SetTriangle2", "SetTriangle2@72")) {
      for (const auto& [varnock_name, varnock] : named<VarnockFn>("GMVarnock", "GMVarnock@0")) {
        SCOPED_TRACE(std::string(set1_name) + ", " + set2_name + ", " + varnock_name);
        for (const auto& c : cases) {
          // Both triangles are stored before every question because the library still holds the
          // pair of the previous case. Leaving out one store would test a mixture of two rows.
          store(set1, c.first, set1_name);
          store(set2, c.second, set2_name);
          EXPECT_TRUE(same_bits(varnock(), c.expected)) << c.name;
          // Each store overwrites all nine values of its triangle.
          store(set1, c.second, set1_name);
          store(set2, c.first, set2_name);
          EXPECT_TRUE(same_bits(varnock(), c.expected_swapped)) << c.name << ", swapped";
        }
      }
    }
  }
}

// The pair is chosen so that rounding alone decides the answer. It fixes which form stands behind
// GMVarnock: replacing it with the division-free one would turn both answers into 1.0.
TEST_F(TriTriExportsTest, GMVarnockAnswersWithTheFormThatDivides) {
  // Two triangles that touch in one point, where their common line is at y = -1/3
  // (y is the axis of the line's largest component). The form with division takes the
  // interval ends there as -12 / -18 + -1 for triangle 1 and -4 / 12 + 0 for triangle 2;
  // they round to two doubles one apart, so the intervals do not meet and the answer is
  // 0.0, either way round. The division-free form computes this pair exactly (all its
  // products are small integers) and finds the touch.
  ASSERT_LT(-12.0 / -18.0 + -1.0, -4.0 / 12.0 + 0.0);
  // Against the second plane these vertices give 8, -6 and 12; the second triangle's give -8, 4
  // and -12 against this one. In both the middle vertex is alone on its side, so the intervals in
  // y start from it: from -1 towards 1 for -1 to -1/3, and from 0 both ways for -1/3 to 1/4. They
  // share exactly the end -1/3.
  const Tri first = {{{1, -1, -2}, {-1, -1, -1}, {1, 1, -2}}};
  const Tri second = {{{1, -1, 0}, {-1, 0, -2}, {1, 1, 1}}};
  store(lib.SetTriangle1, first, "SetTriangle1");
  store(lib.SetTriangle2, second, "SetTriangle2");
  EXPECT_TRUE(same_bits(lib.GMVarnock(), 0.0));
  // The order is exchanged because a comparison of interval ends could be written to treat them
  // unequally. Here the gap of one double must be seen from both sides.
  store(lib.SetTriangle1, second, "SetTriangle1");
  store(lib.SetTriangle2, first, "SetTriangle2");
  EXPECT_TRUE(same_bits(lib.GMVarnock(), 0.0));
}

// Cross-platform determinism: pairs with full-precision coordinates at scales from 0.1
// to 10000, whose segment ends take every rounding step of the computation. The
// expected bits were taken once from the Linux build; the 32-bit and 64-bit DLLs must
// reproduce them exactly. Each row is also checked against the geometry below, so the
// bits are not merely whatever one build happened to produce.
#define NO_SEGMENT {99, 99, 99}, {99, 99, 99}
// In the table this marks rows rejected by a plane test before the flag is written. Misses with
// flag 0 got further, to the comparison of the intervals.
constexpr int32_t UNTOUCHED_FLAG = FLAG_PRESET;

// One pair with everything the segment form must leave behind. For a miss, s1 and s2 hold the
// presets, so the test needs no separate case for unwritten points.
struct GoldenRow {
  Tri a, b;
  int32_t result, flag;
  double s1[3], s2[3];
};

// Eight misses come first, four rejected by a plane and four by their intervals, followed by 24
// crossings; no row is coplanar. The inputs carry enough decimal digits to name one double each,
// and the expected ends are hexadecimal literals, which state the bits directly. Rounding or
// reformatting any number here changes the test.
const GoldenRow golden[] = {
    {{{{2359.6962520071847, 1818.7547683322721, -3541.3309025107555},
       {1777.140582703069, 3135.1069642839166, -3173.972724411241},
       {1775.4946264232972, 3123.7844648722098, -2129.351636399369}}},
     {{{1822.7874454269243, 2033.0566541386415, -2107.8667781876684},
       {2925.7198073120517, 1768.1732958368975, -3585.3638960079711},
       {1594.3582157275837, 2013.5213439214606, -3031.5455347888442}}},
     0, 0, NO_SEGMENT},
    {{{{-49.390598311991752, -146.12621953779728, -184.27427385315656},
       {-77.467008051842228, -89.765182690878106, -184.673506280238},
       {-40.606214667516213, -231.71538533180734, -207.48678951356837}}},
     {{{5.1370810353559406, -210.367670593458, -227.48609688811311},
       {65.790411707097675, -88.804868066562108, -217.08968733829283},
       {-34.392814342331157, -155.71043593921272, -180.66794078106392}}},
     0, UNTOUCHED_FLAG, NO_SEGMENT},
    {{{{0.091498921801206862, 0.091877599057811676, 0.21387625217137707},
       {0.090168751917132015, -0.027133610355999871, 0.24267480317783163},
       {0.10217398296452671, 0.12698989692765356, 0.18050519783550234}}},
     {{{0.097856026948742472, -0.00020529150509106253, 0.27414039426053993},
       {0.15494476983894434, 0.1232337636943191, 0.21603842879469815},
       {0.15933612505390904, 0.096769599418597058, 0.27404651117413825}}},
     0, UNTOUCHED_FLAG, NO_SEGMENT},
    {{{{-483.67621500698522, 1402.2374234193235, 2911.1915109701949},
       {-428.07676644406934, 1182.6698736819646, 2187.6663036715295},
       {-1649.9656772606145, 1029.7795297195664, 1710.0253580624001}}},
     {{{241.87075181417345, 674.14713296859804, 3133.3836852695567},
       {-1086.0076059267822, 1115.5817901204662, 1548.9009027238794},
       {-320.51415465288869, 778.15618740729451, 1546.9028228875395}}},
     0, 0, NO_SEGMENT},
    {{{{-0.028220140326966639, 0.17400538091552428, -0.14274131097387605},
       {-0.040341120058939382, 0.1764509746313575, -0.10476628751588796},
       {-0.10640488279449309, 0.26337889469373343, -0.1417596899749346}}},
     {{{-0.022031539665612929, 0.20216461825804072, -0.14934762250153594},
       {-0.031551933664822271, 0.16971187612498453, -0.16131382255474705},
       {-0.052193131072084183, 0.15753316539045015, -0.1865498358504635}}},
     0, UNTOUCHED_FLAG, NO_SEGMENT},
    {{{{171.28271955413203, 293.25595895936584, 154.4211391710416},
       {219.23849671556255, 345.69026708885241, 117.67960822580663},
       {246.69129769706547, 238.22797943267923, 239.1599069583356}}},
     {{{66.95384668346567, 351.87312059805981, 72.612085011323416},
       {237.37355199392644, 324.19850098465258, 86.521354347945419},
       {208.256686835875, 199.6804512350472, 123.21410857789553}}},
     0, UNTOUCHED_FLAG, NO_SEGMENT},
    {{{{209.20431381652611, 64.020430783493168, 145.8828162146622},
       {47.377684845270039, 147.65246249192205, 153.50787105209034},
       {80.671206858528876, 117.19012171847589, 169.95907912609439}}},
     {{{185.03024159346356, 73.751581047320755, 151.5475060238544},
       {40.221613915467273, -1.4285432415915835, 112.22031788990483},
       {205.00091454561436, 61.30969669555509, 117.28795650212656}}},
     0, 0, NO_SEGMENT},
    {{{{341.00532397477497, 66.851637451025937, 271.74591368021231},
       {333.72340098718041, 125.0653594288929, 113.31199924481925},
       {153.95255239487295, 178.60524686464595, 93.43184165746834}}},
     {{{252.33617911012854, 49.017321152285383, 260.90879364449074},
       {290.78997774759966, 197.82018995771756, 181.87522800641352},
       {283.63722304968815, 167.90367506855307, 172.97719149714405}}},
     0, 0, NO_SEGMENT},
    {{{{-8.5413974468473448, -25.681117381199009, 31.699483267387453},
       {-5.8113105813065591, -9.792440909105478, 21.85834218461007},
       {-19.503197455405918, -20.748818548109014, 37.650252013255454}}},
     {{{-21.452288510458324, -14.631524637707139, 32.541651317000813},
       {-15.338803071583797, -15.424308781051586, 37.27557037132906},
       {-9.7992881528204681, -19.540746615258236, 31.902492296432285}}},
     1, 0,
     {-0x1.e23063e1cfc64p+3, -0x1.13336f2d1be66p+4, 0x1.0448397fc1937p+5},
     {-0x1.c88356bff4316p+3, -0x1.1a8b2d74bca99p+4, 0x1.012e0f4fdd50dp+5}},
    {{{{-17.266914678792691, -16.060681325136208, 34.52717609859679},
       {-12.898631500368147, -2.9564354143974922, 22.622362926055576},
       {-6.4177392098462933, -13.938739353062006, 21.521984260505572}}},
     {{{-7.7739586391251168, -11.211195976377754, 35.505353411020018},
       {-15.744290109242597, -16.193565994081876, 27.270094572748246},
       {-12.205129230750686, -14.538330805414917, 26.309302718411381}}},
     1, 0,
     {-0x1.75eaf233eaaacp+3, -0x1.c4ba49dd4813ep+3, 0x1.b638d75f79c83p+4},
     {-0x1.ae4830f00cbb8p+3, -0x1.d839e40482737p+3, 0x1.da4fb042797f8p+4}},
    {{{{-0.19975332789575234, 0.047858141642918045, 0.32442632024677964},
       {-0.25862722957339673, -0.06852931232928651, 0.14736002422337968},
       {-0.28430379121856703, 0.061748812000678506, 0.1700144687290942}}},
     {{{-0.23199994594409074, 0.06946646304403134, 0.20784105185901861},
       {-0.25326764816491859, 0.078134573999257328, 0.33209747598898526},
       {-0.31196192990158339, 0.0097052237809509938, 0.31830246254568917}}},
     1, 0,
     {-0x1.fff1fd2d95b24p-3, 0x1.cb073c602cb5ap-5, 0x1.dc8201b569529p-3},
     {-0x1.ffdea5a66444ep-3, 0x1.cb97c461e42a5p-5, 0x1.dcbb048451438p-3}},
    {{{{-2.5048257255631832, 1.5187794001481829, -2.6330884310813865},
       {-1.063475669511678, 1.4240087240633348, -2.3439842807194009},
       {-1.8204288141648859, 1.069021601324484, -3.0819891461554612}}},
     {{{-1.4759902014217554, 1.9294607925735596, -2.8196254548816686},
       {-1.1025908403155233, 1.1828625771401036, -2.3357678219321896},
       {-2.0078332070309499, 1.5596016669418948, -3.4340642006600435}}},
     1, 0,
     {-0x1.488aeca77d92fp+0, 0x1.52258a2f75936p+0, -0x1.4778cc60e4637p+1},
     {-0x1.32834e57c41e5p+0, 0x1.5f4c92e3636c9p+0, -0x1.3ab09a48b80f8p+1}},
    {{{{-1654.9682148558463, 2271.3006869005972, 247.06309419661744},
       {-1966.6488835869368, 2665.4472882404712, 915.59710906308692},
       {-3229.8596842255661, 1710.8430049735712, 1206.9246371375525}}},
     {{{-2819.6740782728816, 3033.63572297479, 121.73180712736183},
       {-1618.410288343096, 2297.2755948907711, 1528.1449594995174},
       {-2896.0568982795512, 1790.2942002094524, 550.85073043738612}}},
     1, 0,
     {-0x1.3fe82da5fbbe8p+11, 0x1.e75f721ac695ap+10, 0x1.8f1a667a2cfd4p+9},
     {-0x1.0ac73cf3a81ecp+11, 0x1.3d59e8c4372a2p+11, 0x1.dd1f4ddff177ap+9}},
    {{{{0.99496064053069122, -0.56588820161475495, -1.1731270613625506},
       {0.93397525845065554, 1.375148662459549, -0.12057958607718777},
       {-0.41588990859076858, 0.10735429212898395, 0.053905673133091914}}},
     {{{0.11179491652731499, 0.084665830534616293, -0.69810155161834209},
       {1.0378979386489613, 0.3746458503892568, 0.43839243625759805},
       {-0.11240690419066451, -0.44053543219430857, -0.28024552627858973}}},
     1, 0,
     {0x1.848f029bc4eb8p-4, -0x1.1749e379ef812p-3, -0x1.8fab4bf4375dep-2},
     {0x1.6d8fa072f16fap-2, 0x1.4aa214f05485ap-3, -0x1.96bb715399de7p-2}},
    {{{{-0.14679605723273742, 0.14024856650936229, 0.26927693490212462},
       {-0.045775174987843927, 0.27631250965977017, 0.26375434463602815},
       {-0.017966571548249738, 0.29798943406035672, 0.089570255583650671}}},
     {{{-0.06460344176266658, 0.24722278063535763, 0.17019961895143243},
       {-0.13508214220787751, 0.12709702177231078, 0.17648378644567209},
       {-0.02665958790549279, 0.14552573696385154, 0.108183851381848}}},
     1, 0,
     {-0x1.38b22b10a50b2p-4, 0x1.cfe683be1ed8p-3, 0x1.5e34b24ac6a79p-3},
     {-0x1.036ecba31c484p-4, 0x1.f35ddce52d8cdp-3, 0x1.585555092557ap-3}},
    {{{{0.086556665321410473, -0.26845578088022132, 0.18339245450592417},
       {0.080588555940183576, -0.20730041416547335, 0.00086689980639240161},
       {0.046533229227286317, -0.3125028832667392, 0.17839337629629248}}},
     {{{0.14283117573810383, -0.21322272535021036, 0.16960615471143692},
       {-0.035956971629367562, -0.38658576223808194, -0.0013337083596122179},
       {0.025750899101922048, -0.28045921854458328, 0.07289357942649842}}},
     1, 0,
     {0x1.f7d983f2135dfp-5, -0x1.10a4760a15e6cp-2, 0x1.9b0543790550dp-4},
     {0x1.5a331b7142bcdp-4, -0x1.fb15e0e676d51p-3, 0x1.f037a903097dbp-4}},
    {{{{3.1660798460729578, -0.43309592393300256, -0.50468857696771607},
       {2.4867280583709457, 0.71935731386352919, -0.36153116773101268},
       {1.8428441135181424, -0.062824702557851664, -0.76984261206484239}}},
     {{{2.7413619307426531, -0.6123264402815326, -0.56139516421429836},
       {2.8560132657081949, 0.618093398634605, 0.26081345647348747},
       {2.9971787054910068, -0.060241113110396372, -1.2795953058631127}}},
     1, 0,
     {0x1.671cf62fffbedp+1, -0x1.5430d38ce56c7p-2, -0x1.27632800f9283p-1},
     {0x1.6f2d1af434d2p+1, 0x1.2550df5b98ca8p-4, -0x1.c49a1ab939058p-2}},
    {{{{3.519707024678604, 2.6166160557628855, -3.3986844131669445},
       {2.4408804318978952, 1.2113277649444512, -2.6629640111076385},
       {2.0230549042347268, 1.5603985156640918, -2.7130325988578425}}},
     {{{3.2583255427141666, 1.8134796524508494, -2.0484295338675906},
       {2.5510469727455556, 0.98655734578985321, -3.3623201919214138},
       {1.6917136112071265, 1.6634194326167286, -3.5528081680084291}}},
     1, 0,
     {0x1.35a248986f97p+1, 0x1.bbab766f6614dp+0, -0x1.6d5cef6990bdcp+1},
     {0x1.55ce7327da449p+1, 0x1.829ff7f4ea18fp+0, -0x1.68e426f631d96p+1}},
    {{{{129.25053349065325, 56.707942090550432, 155.49289346439903},
       {13.270596960854675, 49.015876232642341, 136.32271803630263},
       {86.491503174687764, 49.616341020959837, 326.21657304662193}}},
     {{{58.718671417598827, -3.034865358056436, 117.5670681775005},
       {5.0693118850084602, -6.6071135796783622, 331.6770316674922},
       {41.061657048944888, 110.40674446031181, 297.93925769390842}}},
     1, 0,
     {0x1.93a3b48968983p+5, 0x1.9075a4c104946p+5, 0x1.93f7bb8a8a712p+7},
     {0x1.6db68ebfcc372p+5, 0x1.8a416825496d4p+5, 0x1.b8ed114f2387ap+7}},
    {{{{0.19429903587610675, 0.35247833275141705, -0.040869635919873942},
       {0.29686338919974264, 0.30131423211946518, -0.09069757928689634},
       {0.26215702013374087, 0.25546321432782187, -0.11671887524457424}}},
     {{{0.20659277125757083, 0.21087767027822321, -0.094289381115962273},
       {0.34472117065951113, 0.32718178879630794, -0.14063819349778378},
       {0.30198503612530586, 0.21904286537472401, -0.19079338015272299}}},
     1, 0,
     {0x1.0f489591d14dcp-2, 0x1.0956df6cf2361p-2, -0x1.d5943ccf6691dp-4},
     {0x1.0f89521f3562p-2, 0x1.0a724ac887d44p-2, -0x1.d2b8af5938ef8p-4}},
    {{{{-0.42970075795219742, -1.084774105033766, 1.8618634356898194},
       {-0.055745057412721399, -1.0654348442830384, 0.81681892109226295},
       {-1.316233640144318, 0.34462302996366501, 0.92675234664759865}}},
     {{{-0.49456110120205132, -0.26945151416445512, 1.4108468872673516},
       {-0.63318043040182348, -1.1256058856082696, 1.4485178511910437},
       {-1.1330133824159403, -0.43206987867785235, 1.4709520386699864}}},
     1, 0,
     {-0x1.23e9fcb74b12cp-1, -0x1.78f95d3f40795p-1, 0x1.6e6f665102985p+0},
     {-0x1.a6769639da9d8p-1, -0x1.c9f304fe7ff6cp-2, 0x1.71dca87649a98p+0}},
    {{{{-11.333994187522874, 7.3432019495501999, 9.2546679543526604},
       {-22.586722362501128, 13.772451788583302, 11.185920148435304},
       {-21.897373323732147, 10.68480709997122, 1.3830177571855975}}},
     {{{-16.372057770226039, 3.6537686546649066, 6.5015192842252203},
       {-19.150305755028405, 5.6143632929475533, 6.5786010385574141},
       {-11.256965279151256, 16.88113280975114, 7.4846574536001107}}},
     1, 0,
     {-0x1.0812fb3489bbep+4, 0x1.2c80e2bb7229p+3, 0x1.b877746920e94p+2},
     {-0x1.d1e3c4006b1e2p+3, 0x1.0ba113fc959fcp+3, 0x1.b67d7b1e3deb9p+2}},
    {{{{0.076045363443054029, -0.13636278815236993, 0.21681713249166304},
       {0.049091222019131631, -0.053849024769621383, 0.11031003885124548},
       {0.11475964418885164, 0.030789570366528525, 0.27293649683479704}}},
     {{{0.18729626281144054, -0.046444982667341421, 0.26131377114618309},
       {0.16008777705681226, 0.053337685480401735, 0.20849460114511667},
       {0.045884068562703273, -0.083650043811881486, 0.18183280701298113}}},
     1, 0,
     {0x1.3c107971847e8p-4, -0x1.34ebfb6554345p-4, 0x1.98664716fe0bp-3},
     {0x1.3b705411ab51bp-4, -0x1.7b64bac47f366p-5, 0x1.8346b9eaa5107p-3}},
    {{{{-3.5170973233855958, -1.6720642006716924, 0.91670371995528144},
       {-2.803034719991059, -1.645494477732484, 1.5246715285589678},
       {-2.2000549836316745, -1.6484496838283891, 1.7736592459637939}}},
     {{{-2.0325825148702092, -1.8327773859571252, 1.9540846770524833},
       {-1.4160447390803421, -0.89086874429106633, 1.2097624656599599},
       {-3.5499992771659903, -2.4160416217251131, 2.1173929604799975}}},
     1, 0,
     {-0x1.3cb345e9b89fp+1, -0x1.a5ac9a053e78cp+0, 0x1.a8eae816b2442p+0},
     {-0x1.2674d373a22d4p+1, -0x1.a676c1c8f75c9p+0, 0x1.b555e51e79082p+0}},
    {{{{-2471.3120394159732, -750.3816703243175, 940.78617920296392},
       {-1636.6703404273153, -2112.0480762290754, 913.24448288758481},
       {-2715.1656339428537, -1317.3925437268849, -109.13412307897022}}},
     {{{-2024.7435386555442, -1220.7760264027015, 320.50927445311635},
       {-2076.3024305596491, -2015.4372256284582, 1493.113570934187},
       {-1696.9036706492907, -2101.698270483801, -136.39286302239509}}},
     1, 0,
     {-0x1.dfd780fd2642cp+10, -0x1.dbf01bd9f7cd7p+10, 0x1.42a0e46e436dp+9},
     {-0x1.ff8d501865b9ap+10, -0x1.83e67bfc70cbep+10, 0x1.945687422794dp+9}},
    {{{{-203.80527771698294, -175.80111741990771, -236.93813322352943},
       {-284.44300553298513, -167.13765063035913, -205.36228119078777},
       {-236.1441306585082, -7.5258299378868116, -95.008226829527644}}},
     {{{-239.98530288412729, -32.232837612250769, -224.59563440860717},
       {-322.75554584769918, -185.41695949123701, -198.5933050843897},
       {-120.1139109447665, -133.65136839949437, -165.05112221447575}}},
     1, 0,
     {-0x1.18f742c3cd9cap+8, -0x1.374b2ede918c5p+7, -0x1.8ad5d5fe98f46p+7},
     {-0x1.ac5c2364e49cp+7, -0x1.e7440b66ee6c4p+6, -0x1.7ecf8ca669fbp+7}},
    {{{{-3.6942371771969249, 2.3373262887385393, 0.45774070870233774},
       {-2.5030316532208343, 2.0836543643189138, -0.18418146873436148},
       {-3.7589365579905429, 2.2515186652323136, -0.82998201913026659}}},
     {{{-2.1286840339685287, 1.6112814966551789, -0.18658338847870914},
       {-2.0443524157340507, 2.4084954540662316, -1.6231759520822462},
       {-3.9331607906446884, 3.1042969536964402, -0.31897772545062641}}},
     1, 0,
     {-0x1.5f77f537b7724p+1, 0x1.0f9b157a5706cp+1, -0x1.dadbdff5de8d8p-3},
     {-0x1.58801cff09ed3p+1, 0x1.0dee3d3a93b64p+1, -0x1.1fcaf13afa5e4p-2}},
    {{{{-19.751203676208039, 12.565692253031497, -7.0834263991459991},
       {-17.145532403587406, -0.29778940403422105, -11.29356211958649},
       {-7.1851324372663861, 7.607250074735779, -5.0621197653658001}}},
     {{{-19.024033357527131, 15.859021585367003, -1.2659997300013934},
       {-3.0987503582164493, 17.664815106681512, -3.8749525067360668},
       {-9.9457100792550825, 4.33159312418928, -7.0163965227008882}}},
     1, 0,
     {-0x1.362df3ae247ep+3, 0x1.6779b0160914p+2, -0x1.a864ffff089adp+2},
     {-0x1.40156d5877e8bp+3, 0x1.17020c1100ab6p+3, -0x1.60fb11c32d3cfp+2}},
    {{{{9.6101721814524446, 23.254748788433176, -29.685932615815666},
       {7.1938180774587668, 14.883222870063154, -14.490094395268926},
       {14.334307275280098, 11.066124143639932, -22.697801030108721}}},
     {{{15.731623405022104, 17.157655147752681, -14.396156718899041},
       {13.529537791770906, 16.803261907026158, -25.865776937595008},
       {3.4219160869571912, 18.765527568797303, -18.225170295814731}}},
     1, 0,
     {0x1.47f076e1e8b33p+3, 0x1.170b82f934d2cp+4, -0x1.762a042d57048p+4},
     {0x1.029fcc6650c67p+3, 0x1.1f5db419dfdcep+4, -0x1.413603a519959p+4}},
    {{{{164.43252957084383, -744.1151977433874, 1662.3171603595713},
       {-1443.0995344567559, -659.53867229119919, 982.45358066800384},
       {-976.43264421150604, -1481.8706506557101, 774.94910076269878}}},
     {{{-267.01962193416688, -1393.6708375042144, 1964.6778304494858},
       {-287.24918940135512, -313.09620304062332, 1269.3468945009963},
       {-467.16537295898996, -1987.900917776512, 1089.7002460218143}}},
     1, 0,
     {-0x1.6649f663339bap+8, -0x1.0e88f3ebb46b4p+10, 0x1.39ef8d1a357ep+10},
     {-0x1.21e70a0b5e066p+8, -0x1.681b100a2037dp+9, 0x1.6f8ac184db2ep+10}},
    {{{{17.059136363455753, -32.98351905972487, -16.008885571095419},
       {21.598210597875063, -23.04977323668221, -14.043443347932433},
       {21.215343259711592, -20.425132856362193, -16.181738191137214}}},
     {{{28.658398723612827, -33.988144125303613, -15.725253563008458},
       {17.008396568566919, -22.865840784400781, -11.480567492556563},
       {17.743292392210062, -34.705141167253913, -31.314120055760803}}},
     1, 0,
     {0x1.30987a0b23ce1p+4, -0x1.b01abd4f4922ep+4, -0x1.01755c3662734p+4},
     {0x1.3d94575009f2ap+4, -0x1.ae0e7ab689412p+4, -0x1.d9a1a7e024971p+3}},
    {{{{-0.17908301694520801, 0.19272894502594817, 0.19228979676271191},
       {-0.061559955998504112, 0.11001371505306327, 0.34424252356377333},
       {-0.22972855641755402, 0.15258763530026881, 0.24999926191555874}}},
     {{{-0.19169429284726464, 0.022148063345692359, 0.3326409419041671},
       {-0.23479174021739091, 0.15737127959610378, 0.30496583987293752},
       {-0.062046709237366854, 0.11057278718529764, 0.19786194980526106}}},
     1, 0,
     {-0x1.75513a201b442p-3, 0x1.2529e60b9247ep-3, 0x1.16f2bc697f759p-2},
     {-0x1.7a912e42f80c7p-3, 0x1.213ac5d6dee13p-3, 0x1.19c13b484edd9p-2}},
};
#undef NO_SEGMENT

// Whether p lies on triangle t to within tol: near its plane and not beyond any edge.
bool on_triangle(const double* p, const Tri& t, double tol) {
  auto sub = [](const double* a, const double* b, double* out) {
    for (int c = 0; c < 3; ++c) out[c] = a[c] - b[c];
  };
  auto cross = [](const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  // n is left unnormalised, with length twice the area of the triangle. The tolerances are
  // multiplied by that length instead of dividing by it. The triangle needs a non-zero area, since
  // n supplies both the plane and the meaning of "inside".
  double e1[3], e2[3], n[3], d[3];
  sub(t.v[1], t.v[0], e1);
  sub(t.v[2], t.v[0], e2);
  cross(e1, e2, n);
  const double n_len = std::sqrt(dot(n, n));
  sub(p, t.v[0], d);
  // dot(n, d) is the distance from the plane times n_len, so both sides carry the same factor and
  // tol remains a plain length. For a triangle with n = (0, 0, 2) and p at height 0.1 the left
  // side is 0.2, compared with 2 * tol.
  if (std::fabs(dot(n, d)) > tol * n_len) return false;
  // The % 3 closes the loop, giving the edges 0-1, 1-2 and 2-0. They run in the same direction as
  // the order from which n was computed, so the inside is on the positive side for clockwise and
  // anticlockwise triangles alike.
  for (int k = 0; k < 3; ++k) {
    double edge[3], to_p[3], c[3];
    sub(t.v[(k + 1) % 3], t.v[k], edge);
    sub(p, t.v[k], to_p);
    // The length of c is the edge length times the distance of p from the edge's line, and its
    // direction against n tells the side. For T, its first edge (1, 0, 0) and p = (0.2, 0.3, 0), c
    // is (0, 0, 0.3): p is 0.3 inside. With y = -0.1 it is -0.1, beyond the edge.
    cross(edge, to_p, c);
    // Signed distance from the edge's line, positive towards the inside.
    if (dot(c, n) < -tol * n_len * std::sqrt(dot(edge, edge))) return false;
  }
  return true;
}

// Each row is checked in three ways: the segment form must reproduce the stored bits, GMVarnock
// must give the same yes or no for the pair, and the stored ends must lie on both triangles. The
// last check uses geometry alone, so wrong numbers pasted into the table fail even if a build
// reproduces them.
TEST_F(TriTriExportsTest, GoldenSegmentsAreTheSameBitsOnEveryPlatform) {
  // Counts rows over all names tried, not distinct rows: with both names available the 24
  // crossings are counted twice.
  int crossing = 0;
  for (const auto& [name, fn] : named<SegmentFn>("tri_tri_intersect_with_isectline",
                                                 "tri_tri_intersect_with_isectline@36")) {
    SCOPED_TRACE(name);
    for (size_t k = 0; k < sizeof golden / sizeof golden[0]; ++k) {
      SCOPED_TRACE("golden row " + std::to_string(k));
      const GoldenRow& g = golden[k];
      const Outputs o = call_segment(fn, g.a, g.b);
      EXPECT_EQ(o.result, g.result);
      EXPECT_EQ(o.flag[1], g.flag);
      // For misses the expected values are the 99s of NO_SEGMENT, so these two lines also verify
      // that nothing was written.
      expect_point(&o.s1[1], g.s1, "S1");
      expect_point(&o.s2[1], g.s2, "S2");
      // The stored pair answers the same question with the other form.
      store(lib.SetTriangle1, g.a, "SetTriangle1");
      // Both stores are needed in every round, since GMVarnock reads whatever pair was stored
      // last.
      store(lib.SetTriangle2, g.b, "SetTriangle2");
      EXPECT_TRUE(same_bits(lib.GMVarnock(), g.result == 1 ? 1.0 : 0.0));
      // A miss has only presets in s1 and s2, which lie on neither triangle, so it must not reach
      // the geometric check.
      if (g.result != 1) continue;
      ++crossing;
      // The largest absolute coordinate of the two triangles. Rounding errors grow with the size
      // of the coordinates, so a fixed tolerance would be too strict for rows in the thousands and
      // too loose for rows around 0.1. In golden row 8 the scale is about 37.65, which allows
      // about 3.8e-11.
      double scale = 0.0;
      for (const Tri* t : {&g.a, &g.b}) {
        for (const auto& p : t->v) {
          for (double x : p) scale = std::max(scale, std::fabs(x));
        }
      }
      // Takes the table's points, not the ones just computed. Any difference between the two has
      // already been reported above, and what is in question here is the table itself. Each end
      // has to lie on both triangles, because the segment is their intersection.
      for (const double* s : {g.s1, g.s2}) {
        EXPECT_TRUE(on_triangle(s, g.a, 1e-12 * scale) && on_triangle(s, g.b, 1e-12 * scale))
            << "a golden end point is off the triangles";
      }
    }
  }
  // The geometric check runs only for rows marked as crossing, so a table edited down to misses
  // would skip it without a failure. One pass over the table under a single name reaches exactly
  // 24.
  EXPECT_GE(crossing, 24);
}

}  // namespace
}  // namespace boundary
