// Call sequences against the whole host boundary, checked after every call.
//
// Input bytes are decoded into calls to any export, with doubles drawn mostly from values
// that sit on the library's decision points (the model count and count +- 0.5, -1, -0.5,
// NaN, infinities, 2^32 + 0.5, 1e308, angles of 90 and 180, small dyadic values that make
// triangles meet) and otherwise taken raw from the input. A shadow of what the contract
// says the state must be (the models, the model under construction, the open
// replacement, the rotation sets and switch, the stored triangles, the result buffer)
// follows the calls. After each call its result is checked against the contract and the
// library's state against the shadow: models change only when a definition or an open
// replacement ends, a refused request changes only what it should, the buffer changes
// only through its three writers, both rotation sets are zero after every model query,
// and each cached radius equals what model_get_radius computes. The model and ray
// queries are checked against the plain all-pairs loops run over the shadow's models,
// so any cull of the accelerated queries, and the bounding-sphere rejection, that
// changes an answer is caught.
//
// What this does and does not check: the state (what each call may change and what it must
// leave), the refusals, and the accelerated queries against the plain loops. The value of
// a single computation (a pair test, a rotation, a bounce) is taken from the library's own
// routine over the shadow's inputs, so a fault inside that routine passes here unseen: the
// unit tests, the exact-geometry property tests and the golden tables check the values.
//
// One file, two programs:
//   built with libFuzzer (COLLIDE3D_LIBFUZZER): one fresh load of the library per input;
//   built as a plain program, collide3d_call_sequences:
//     SEED COUNT BYTES  runs COUNT sequences decoded from BYTES seeded random bytes each;
//     PATH...           replays inputs, files or every file of a folder: a NAME.calls
//                       file as a collide3d-run script, any other as the fuzzer's bytes.
// A failed check prints the calls so far as a collide3d-run script, then aborts.
//
// The program is linked with the library's boundary and core, so the checks can also read
// the state that no export shows (library.h): the cached radii and the stored values of
// every model.
#include "collide3d.h"
#include "host/library.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#ifndef COLLIDE3D_LIBFUZZER
#include <filesystem>
#include <fstream>
#include <iterator>
#endif

#include "host_calls.h"
#include "queries/contacts.h"
#include "queries/inside.h"
#include "queries/queries.h"
#include "queries/shape_queries.h"
#include "support/bits.h"
#include "geometry/ray_tri.h"
#include "geometry/tri_distance.h"
#include "geometry/tri_tri.h"
#include "geometry/vector_math.h"

namespace {

const collide3d::StateAccess G;  // the library's state, read as the boundary reads it
using host_calls::Arg;
using host_calls::ExportInfo;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

using collide3d_test::bits_of;

bool same(double a, double b) { return bits_of(a) == bits_of(b); }

bool same3(const double* a, const double* b) { return same(a[0], b[0]) && same(a[1], b[1]) && same(a[2], b[2]); }

// Same length and bits; the model under construction has its own allocator.
template <class A, class B>
bool same_values(const A& a, const B& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Every export's address, in the order of the export list (and so of host_calls::exports).
template <typename F>
void* address_of(F f) {
  static_assert(sizeof f == sizeof(void*), "a function pointer must fit a void*");
  void* p;
  std::memcpy(&p, &f, sizeof p);
  return p;
}
#define HARDENING_ADDRESS(name, conv, result, params, contract) address_of(&::name),
void* const ADDRESSES[] = {COLLIDE3D_EXPORTS(HARDENING_ADDRESS)};
#undef HARDENING_ADDRESS

// The exports whose contract the checks know. An export added to the list later is
// still called with drawn arguments and must not crash; the shadow then takes the state
// as it finds it.
enum Op {
  UNKNOWN, COPLANAR, ISECTLINE, SET_TRIANGLE1, SET_TRIANGLE2, GMVARNOCK, BEGIN_DEFINE, BEGIN_REPLACE,
  ADD_TRIANGLE, ADD_POINT, ADD_TRIANGLES, ADD_INDEXED, VERSION, END_DEFINE, END_REPLACE, GET_MODEL_NUMBER, GET_TRIANGLES, GET_RADIUS,
  SET_ROTATIONS, SET_ENABLE, GET_ENABLE, APPLY_ROTATION2, ROTATE_MY_POINT, APPLY_P_ROTATION, COLLISION,
  RAY_COLLISION, BOUNCE, SPHERES, ABSOLUTE, GET_BUFFER, CHECK_SPHERE, CHECK_CAPSULE, NEAREST_POINT, PUSH_SPHERE,
  PUSH_CAPSULE, CAST_SPHERE, CAST_CAPSULE, SLIDE_SPHERE, SLIDE_CAPSULE, CONTACT_NUMBER, CONTACT_VALUE,
  MODEL_CONTACTS, INSIDE, CONTACT_LIST
};

struct KnownName {
  const char* name;
  Op op;
};
const KnownName KNOWN[] = {
    {"coplanar_tri_tri", COPLANAR}, {"tri_tri_intersect_with_isectline", ISECTLINE},
    {"SetTriangle1", SET_TRIANGLE1}, {"SetTriangle2", SET_TRIANGLE2}, {"GMVarnock", GMVARNOCK},
    {"begin_define_model", BEGIN_DEFINE}, {"begin_replace_model", BEGIN_REPLACE},
    {"model_add_triangle", ADD_TRIANGLE}, {"model_add_point", ADD_POINT},
    {"model_add_triangles", ADD_TRIANGLES}, {"model_add_indexed_triangles", ADD_INDEXED},
    {"get_library_version", VERSION},
    {"end_define_model", END_DEFINE},
    {"end_replace_model", END_REPLACE}, {"get_model_number", GET_MODEL_NUMBER},
    {"model_get_triangles", GET_TRIANGLES}, {"model_get_radius", GET_RADIUS}, {"set_rotations", SET_ROTATIONS},
    {"set_rotations_enable", SET_ENABLE}, {"get_rotations_enable", GET_ENABLE},
    {"apply_rotation2", APPLY_ROTATION2}, {"rotate_my_point", ROTATE_MY_POINT},
    {"apply_p_rotation", APPLY_P_ROTATION}, {"model_check_collision", COLLISION},
    {"model_check_ray_collision", RAY_COLLISION}, {"ray_bounce_triangle", BOUNCE},
    {"sphere_sphere_intersect", SPHERES}, {"absolute_value", ABSOLUTE}, {"get_vector_buffer", GET_BUFFER},
    {"model_check_sphere_collision", CHECK_SPHERE}, {"model_check_capsule_collision", CHECK_CAPSULE},
    {"model_nearest_point", NEAREST_POINT}, {"model_push_sphere", PUSH_SPHERE}, {"model_push_capsule", PUSH_CAPSULE},
    {"model_cast_sphere", CAST_SPHERE}, {"model_cast_capsule", CAST_CAPSULE}, {"model_slide_sphere", SLIDE_SPHERE},
    {"model_slide_capsule", SLIDE_CAPSULE}, {"get_contact_number", CONTACT_NUMBER},
    {"get_contact_value", CONTACT_VALUE}, {"model_collision_contacts", MODEL_CONTACTS},
    {"model_check_inside", INSIDE}, {"get_contact_list", CONTACT_LIST},
};

struct ExportEntry {
  const ExportInfo* info;
  void* fn;
  Op op;
};

const std::vector<ExportEntry>& export_table() {
  static const std::vector<ExportEntry> table = [] {
    size_t n;
    const ExportInfo* info = host_calls::exports(&n);
    std::vector<ExportEntry> t;
    for (size_t k = 0; k < n; ++k) {
      Op op = UNKNOWN;
      for (const KnownName& known : KNOWN) {
        if (std::strcmp(known.name, info[k].name) == 0) op = known.op;
      }
      t.push_back({&info[k], ADDRESSES[k], op});
    }
    return t;
  }();
  return table;
}

size_t index_of(Op op) {
  const std::vector<ExportEntry>& t = export_table();
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].op == op) return k;
  }
  return 0;
}

// The bytes of one input, read front to back; past the end every byte reads as 0.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  bool more() const { return pos < size; }
};

// Values on the library's decision points, and small dyadic coordinates that make
// triangles touch, cross and lie in one plane.
const double FIXED[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 3.0, 4.0, 0.25, 1.5, -1.5, 0.75, 1.0, 0.0, 0.5, 2.0,
    NaN, INF, -INF, 1e308, -1e308, 4294967296.5, -1e300, 1e300, 90.0, 180.0, -90.0, 270.0, 360.0,
    45.0, 2147483648.0, -2147483649.0, 1e-6, 5e-324, 1e15, 1e16, 0.1, 2.9, 1.9, -0.9, -1e-300, -0.999,
};
constexpr size_t N_FIXED = sizeof FIXED / sizeof FIXED[0];

double draw(Input& in, double count) {
  const unsigned b = in.byte();
  if (b < N_FIXED) return FIXED[b];
  switch (b - N_FIXED) {
    case 0: return count;
    case 1: return count - 0.5;
    case 2: return count + 0.5;
    case 3: return count - 1.0;
    default: break;
  }
  if (b < 240) return static_cast<int8_t>(in.byte()) / 8.0;  // -16 to 15.875 in eighths
  uint8_t raw[8];
  for (uint8_t& r : raw) r = in.byte();
  double d;
  std::memcpy(&d, raw, sizeof d);
  return d;
}

constexpr size_t MAX_ARGS = 16;

// One call as decoded: the arguments as they were before the call. An array argument
// is passed as the address of its elements, or as null.
struct Call {
  size_t entry = 0;
  Arg args[MAX_ARGS];
  double vectors[MAX_ARGS][3] = {};
  int32_t flags[MAX_ARGS] = {};
  std::vector<double> arrays[MAX_ARGS];
  std::vector<int32_t> index_arrays[MAX_ARGS];
  bool null_address[MAX_ARGS] = {};
};

// Counts for the array exports: small whole ones, which the arrays are made to hold, and
// the ones the contract refuses unread (negative, fractional, NaN, infinite, beyond any
// address space). Never a large whole count that the library would accept and read.
const double ARRAY_COUNTS[] = {0.0, 1.0, 2.0, 3.0, 4.0, 1.0, 2.0, -0.0, -1.0, 0.5, 2.5, NaN, INF, -INF, 1e18, 1e300};
constexpr size_t N_ARRAY_COUNTS = sizeof ARRAY_COUNTS / sizeof ARRAY_COUNTS[0];

// The elements an array argument must hold for its count: per_unit for each unit of a
// whole count from 0 to 4, none otherwise (the call is then refused unread).
size_t array_length(double count, int per_unit) {
  return count >= 0.0 && count <= 4.0 && count == std::floor(count) ? static_cast<size_t>(count) * per_unit : 0;
}

std::string number_text(double x) {
  if (x != x) return "nan";
  if (x == INF) return "inf";
  if (x == -INF) return "-inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// The call as a line of a collide3d-run script.
std::string script_line(const Call& c) {
  const ExportInfo& e = *export_table()[c.entry].info;
  std::string s = e.name;
  for (size_t k = 0; e.kinds[k]; ++k) {
    if ((e.kinds[k] == 'a' || e.kinds[k] == 'n') && c.null_address[k]) {
      s += " null";
    } else if (e.kinds[k] == 'a') {
      s += " [";
      for (size_t j = 0; j < c.arrays[k].size(); ++j) s += (j ? " " : "") + number_text(c.arrays[k][j]);
      s += "]";
    } else if (e.kinds[k] == 'n') {
      s += " [";
      for (size_t j = 0; j < c.index_arrays[k].size(); ++j) s += (j ? " " : "") + std::to_string(c.index_arrays[k][j]);
      s += "]";
    } else if (e.kinds[k] == 'd') {
      s += " " + number_text(c.args[k].d);
    } else if (e.kinds[k] == 'v') {
      s += " [" + number_text(c.vectors[k][0]) + " " + number_text(c.vectors[k][1]) + " " +
           number_text(c.vectors[k][2]) + "]";
    } else {
      s += " [" + std::to_string(c.flags[k]) + "]";
    }
  }
  return s;
}

// What the contract says the state is.
struct Shadow {
  std::vector<std::vector<double>> models;
  std::vector<double> temp;
  bool replace_open = false;
  double replacenum = 0.0;
  double rot[6] = {0, 0, 0, 0, 0, 0};
  double enabled = 1.0;
  double buffer[3] = {0, 0, 0};
  double tri1[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  double tri2[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  collide3d::ContactList contacts;
};

// The number test: below the count and above -1, truncated toward zero; (-1, 0) names
// model 0 only when there is one.
bool model_number(double n, size_t count, size_t* k) {
  if (!(n < static_cast<double>(count)) || !(n > -1.0) || count == 0) return false;
  *k = n < 1.0 ? 0 : static_cast<size_t>(n);
  return true;
}

// Distance from the origin to (x, y, z), scaled by a power of two so that it neither
// overflows nor underflows; within a few ulps.
double distance(const double* v) {
  const double a = std::fabs(v[0]), b = std::fabs(v[1]), c = std::fabs(v[2]);
  if (std::isinf(a) || std::isinf(b) || std::isinf(c)) return INF;
  if (a != a || b != b || c != c) return NaN;
  const double m = std::max(a, std::max(b, c));
  if (m == 0.0) return 0.0;
  int e;
  std::frexp(m, &e);
  const double x = std::ldexp(a, -e), y = std::ldexp(b, -e), z = std::ldexp(c, -e);
  return std::ldexp(std::sqrt(x * x + y * y + z * z), e);
}

// Whether r is the radius of the values: the largest distance of a whole vertex from the
// origin, NaN when some vertex has a NaN coordinate and no infinite one.
bool radius_matches(double r, const std::vector<double>& v) {
  double want = 0.0;
  for (size_t i = 0; i + 3 <= v.size(); i += 3) {
    const double d = distance(&v[i]);
    if (d != d) return r != r;
    want = std::max(want, d);
  }
  if (want == 0.0 || want == INF) return same(r, want);
  return std::fabs(r - want) <= 1e-15 * want + 1e-323;
}

struct Stats {
  long sequences = 0, calls = 0, collisions = 0, collisions_yes = 0, rays = 0, rays_hit = 0, gm_yes = 0;
  long shapes = 0, shapes_met = 0, reports = 0, report_contacts = 0;
} stats;

class Sequence {
 public:
  // Decodes and runs calls until the input ends.
  void run(Input& in) {
    const std::vector<ExportEntry>& table = export_table();
    const size_t add_triangle = index_of(ADD_TRIANGLE), add_point = index_of(ADD_POINT);
    ++stats.sequences;
    while (in.more()) {
      // Triangles come often, so that models grow big enough to cull; some queries are
      // aimed at a point of a triangle, where answers are decided at an edge or vertex.
      const unsigned sel = in.byte();
      Call c;
      if (sel >= 60 && sel < 76 && aim(in, sel < 68, &c)) {
        step(c);
        continue;
      }
      if (sel >= 76 && sel < 84 && copy_triangle(in, sel >= 80, &c)) {
        step(c);
        continue;
      }
      c.entry = sel < 48 ? add_triangle : sel < 60 ? add_point : sel % table.size();
      const ExportEntry& e = table[c.entry];
      const double count = static_cast<double>(s_.models.size());
      if (e.op == ADD_TRIANGLES || e.op == ADD_INDEXED || e.op == CONTACT_LIST) {
        draw_arrays(in, e, count, &c);
        step(c);
        continue;
      }
      for (size_t k = 0; e.info->kinds[k]; ++k) {
        if (e.info->kinds[k] == 'd') {
          c.args[k].d = draw(in, count);
        } else if (e.info->kinds[k] == 'v') {
          for (double& x : c.vectors[k]) x = draw(in, count);
        } else {
          c.flags[k] = static_cast<int8_t>(in.byte());
        }
      }
      step(c);
    }
  }

  // The arguments of an array export: each count from ARRAY_COUNTS, each array as long as
  // its count asks, at times null; indices mostly name a vertex, at times one past the
  // last or -1.
  void draw_arrays(Input& in, const ExportEntry& e, double count, Call* c) {
    const bool indexed = e.op == ADD_INDEXED;
    const size_t array_arg = 0, count_arg = 1, index_arg = 2, nt_arg = 3;
    c->args[count_arg].d = ARRAY_COUNTS[in.byte() % N_ARRAY_COUNTS];
    if (indexed) c->args[nt_arg].d = ARRAY_COUNTS[in.byte() % N_ARRAY_COUNTS];
    // The contact list's array is written, not read: as long as its capacity asks.
    const size_t values = array_length(c->args[count_arg].d, indexed ? 3 : e.op == CONTACT_LIST ? 12 : 9);
    for (size_t j = 0; j < values; ++j) c->arrays[array_arg].push_back(draw(in, count));
    c->null_address[array_arg] = in.byte() < 8;
    if (indexed) {
      const size_t nv = values / 3;
      const size_t n = array_length(c->args[nt_arg].d, 3);
      for (size_t j = 0; j < n; ++j) {
        const unsigned b = in.byte();
        c->index_arrays[index_arg].push_back(b < 8 ? static_cast<int32_t>(nv) : b < 16 ? -1 : static_cast<int32_t>(b % (nv + 1)) - (nv == 0));
      }
      c->null_address[index_arg] = in.byte() < 8;
    }
  }

  // Fills c with a ray query aimed at a point of a placed triangle (a vertex, an edge's
  // middle, the centroid...), or a model query that puts a vertex of the second model on
  // such a point of the first. False when there is no whole triangle to aim at.
  bool aim(Input& in, bool ray, Call* c) {
    static const double BARY[][2] = {{1.0 / 3, 1.0 / 3}, {0, 0}, {1, 0}, {0, 1}, {0.5, 0},
                                     {0, 0.5}, {0.5, 0.5}, {0.25, 0.25}, {0.125, 0.75}};
    std::vector<size_t> usable;
    for (size_t k = 0; k < s_.models.size(); ++k) {
      if (s_.models[k].size() >= 9) usable.push_back(k);
    }
    if (usable.empty()) return false;
    const size_t ka = usable[in.byte() % usable.size()];
    const std::vector<double>& A = s_.models[ka];
    const size_t ta = in.byte() % (A.size() / 9);
    const double* bary = BARY[in.byte() % 9];
    const double count = static_cast<double>(s_.models.size());
    double pa[3], P[9], X[3];
    for (double& x : pa) x = draw(in, count);
    const bool turn = s_.enabled == 1.0;
    collide3d::place_triangle(&A[9 * ta], turn, collide3d::plan_rotation(s_.rot), pa, P);
    for (int k = 0; k < 3; ++k) X[k] = P[k] + bary[0] * (P[3 + k] - P[k]) + bary[1] * (P[6 + k] - P[k]);
    const double n = static_cast<double>(ka);
    if (ray) {
      double d[3];
      for (double& x : d) x = draw(in, count);
      if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) d[2] = -1.0;
      static const double BACK[] = {1.0, 0.5, 2.0, 3.0};
      const double back = BACK[in.byte() % 4];
      c->entry = index_of(RAY_COLLISION);
      const double args[10] = {n, pa[0], pa[1], pa[2], X[0] - back * d[0], X[1] - back * d[1], X[2] - back * d[2],
                               d[0], d[1], d[2]};
      for (size_t k = 0; k < 10; ++k) c->args[k].d = args[k];
    } else {
      const size_t kb = usable[in.byte() % usable.size()];
      const std::vector<double>& B = s_.models[kb];
      double w[3];
      std::memcpy(w, &B[9 * (in.byte() % (B.size() / 9)) + 3 * (in.byte() % 3)], sizeof w);
      if (turn) collide3d::rotate_point(collide3d::plan_rotation(s_.rot + 3), w);
      c->entry = index_of(COLLISION);
      const double args[8] = {n, pa[0], pa[1], pa[2], static_cast<double>(kb), X[0] - w[0], X[1] - w[1], X[2] - w[2]};
      for (size_t k = 0; k < 8; ++k) c->args[k].d = args[k];
    }
    return true;
  }

  // Fills c with the addition of a triangle that repeats one already stored or under
  // construction, with its vertices in another order (or reversed): models then have
  // duplicate triangles and shared edges, where the ray query meets ties.
  bool copy_triangle(Input& in, bool reversed, Call* c) {
    std::vector<const double*> from;
    for (const std::vector<double>& m : s_.models) {
      for (size_t i = 0; i + 9 <= m.size(); i += 9) from.push_back(&m[i]);
    }
    for (size_t i = 0; i + 9 <= s_.temp.size(); i += 9) from.push_back(&s_.temp[i]);
    if (from.empty()) return false;
    const double* t = from[in.byte() % from.size()];
    const unsigned first = in.byte() % 3;
    c->entry = index_of(ADD_TRIANGLE);
    for (unsigned v = 0; v < 3; ++v) {
      const unsigned src = reversed ? (first + 3 - v) % 3 : (first + v) % 3;
      for (unsigned k = 0; k < 3; ++k) c->args[3 * v + k].d = t[3 * src + k];
    }
    return true;
  }

  // Runs the calls of a collide3d-run script (names, numbers, [x y z] vectors, [n] flags).
  void run_script(const std::string& text, const std::string& shown) {
    const std::vector<ExportEntry>& table = export_table();
    ++stats.sequences;
    size_t line_start = 0;
    for (long number = 1; line_start < text.size(); ++number) {
      size_t line_end = text.find('\n', line_start);
      if (line_end == std::string::npos) line_end = text.size();
      std::string line = text.substr(line_start, line_end - line_start);
      line_start = line_end + 1;
      line = line.substr(0, line.find('#'));
      std::string spaced;
      for (char ch : line) {
        if (ch == '[' || ch == ']') spaced += std::string(" ") + ch + " ";
        else spaced += ch == '\r' || ch == '\t' ? ' ' : ch;
      }
      // Brackets are words of their own: an array runs to its ']'.
      std::vector<std::string> words;
      for (size_t k = 0; k < spaced.size();) {
        const size_t b = spaced.find_first_not_of(' ', k);
        if (b == std::string::npos) break;
        const size_t e = spaced.find(' ', b);
        words.push_back(spaced.substr(b, e == std::string::npos ? std::string::npos : e - b));
        k = e == std::string::npos ? spaced.size() : e;
      }
      if (words.empty()) continue;
      Call c;
      c.entry = table.size();
      for (size_t k = 0; k < table.size(); ++k) {
        if (words[0] == table[k].info->name) c.entry = k;
      }
      size_t w = 1;
      bool ok = c.entry < table.size();
      for (size_t k = 0; ok && table[c.entry].info->kinds[k]; ++k) {
        const char kind = table[c.entry].info->kinds[k];
        if (kind == 'a' || kind == 'n') {
          if (w < words.size() && words[w] == "null") {
            c.null_address[k] = true;
            ++w;
            continue;
          }
          ok = w < words.size() && words[w] == "[";
          for (++w; ok && w < words.size() && words[w] != "]"; ++w) {
            if (kind == 'a') c.arrays[k].push_back(std::strtod(words[w].c_str(), nullptr));
            else c.index_arrays[k].push_back(static_cast<int32_t>(std::strtol(words[w].c_str(), nullptr, 10)));
          }
          ok = ok && w < words.size();
          ++w;
          continue;
        }
        // A bracketed group holds exactly what its kind does.
        const bool bracketed = kind == 'v' || kind == 'i';
        const size_t need = kind == 'v' ? 3 : 1;
        if (w + need + (bracketed ? 2 : 0) > words.size() ||
            (bracketed && (words[w] != "[" || words[w + need + 1] != "]"))) {
          ok = false;
          break;
        }
        if (bracketed) ++w;
        if (kind == 'i') {
          c.flags[k] = static_cast<int32_t>(std::strtol(words[w].c_str(), nullptr, 10));
        } else {
          double* out = kind == 'v' ? c.vectors[k] : &c.args[k].d;
          for (size_t j = 0; j < need; ++j) out[j] = std::strtod(words[w + j].c_str(), nullptr);
        }
        w += need + (bracketed ? 1 : 0);
      }
      // A script may name a count its array does not hold; such a line is not run, so
      // that nothing reads past an array. (The fuzzer's own lines always hold enough.)
      auto holds = [](double count, int per, size_t size) {
        if (!(count >= 0.0) || count != std::floor(count) || count >= 1e18) return true;  // refused unread
        return count * per <= static_cast<double>(size);
      };
      const char* kinds = ok ? table[c.entry].info->kinds : "";
      const int per_value = !ok ? 9 : table[c.entry].op == ADD_INDEXED ? 3 : table[c.entry].op == CONTACT_LIST ? 12 : 9;
      for (size_t k = 0; ok && kinds[k]; ++k) {
        if (kinds[k] == 'a' && !c.null_address[k]) ok = holds(c.args[k + 1].d, per_value, c.arrays[k].size());
        if (kinds[k] == 'n' && !c.null_address[k]) ok = holds(c.args[k + 1].d, 3, c.index_arrays[k].size());
      }
      if (!ok || w != words.size()) {
        std::fprintf(stderr, "%s:%ld: not a call this program knows\n", shown.c_str(), number);
        std::exit(2);
      }
      step(c);
    }
  }

 private:
  void step(Call& c) {
    trace_.push_back(c);
    perform(c);
    check_state();
    ++stats.calls;
  }

  [[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "hardening check failed after %zu calls: %s\n", trace_.size(), what.c_str());
    std::fprintf(stderr, "--- the calls, as a collide3d-run script:\n");
    for (const Call& c : trace_) std::fprintf(stderr, "%s\n", script_line(c).c_str());
    std::fprintf(stderr, "---\n");
    std::abort();
  }

  void expect(bool ok, const std::string& what) {
    if (!ok) fail(what);
  }

  void expect_bits(double got, double want, const std::string& what) {
    if (!same(got, want)) fail(what + ": got " + number_text(got) + ", expected " + number_text(want));
  }

  void expect_yes_no(double r, const char* name) {
    expect(same(r, 1.0) || same(r, 0.0), std::string(name) + " answered " + number_text(r) + ", not 1.0 or 0.0");
  }

  double read_buffer(int k) { return get_vector_buffer(static_cast<double>(k)); }

  // Places the whole triangles of model k as the queries do (set 0 or 1, then p), and
  // fails the run when a finite placed vertex lies outside the model's bounding sphere
  // around p, beyond what rounding of the placement explains: the radius must bound the
  // model under any rotation, or the sphere test would turn away models that touch.
  std::vector<double> placed(size_t k, int set, const double* p) {
    const std::vector<double>& M = s_.models[k];
    const collide3d::RotationPlan plan = collide3d::plan_rotation(s_.rot + 3 * set);
    const double r = model_get_radius(static_cast<double>(k));
    const double reach = r + 1e-9 * (r + distance(p));
    std::vector<double> out(M.size() / 9 * 9);
    for (size_t i = 0; i < out.size(); i += 9) {
      collide3d::place_triangle(&M[i], s_.enabled == 1.0, plan, p, &out[i]);
      for (size_t v = i; v < i + 9; v += 3) {
        const double offset[3] = {out[v] - p[0], out[v + 1] - p[1], out[v + 2] - p[2]};
        const double d = distance(offset);
        if (std::isfinite(d) && std::isfinite(reach) && d > reach) {
          fail("a placed vertex of model " + std::to_string(k) + " lies " + number_text(d) +
               " from its position, outside the radius " + number_text(r));
        }
      }
    }
    return out;
  }

  // The model query as the contract states it: refused numbers, the bounding spheres
  // with the cached radii, then every pair of whole triangles, each counted when the pair
  // test says so and the two lie within its reach.
  double plain_collision(double a, const double* pa, double b, const double* pb) {
    size_t ka, kb;
    if (!model_number(a, s_.models.size(), &ka) || !model_number(b, s_.models.size(), &kb)) return 0.0;
    const std::vector<double> A = placed(ka, 0, pa), B = placed(kb, 1, pb);
    if (collide3d::spheres_apart(pa, model_get_radius(a), pb, model_get_radius(b))) return 0.0;
    for (size_t i = 0; i < A.size(); i += 9) {
      for (size_t j = 0; j < B.size(); j += 9) {
        const double* P = &A[i];
        const double* Q = &B[j];
        if (collide3d::pair_counts(P, Q)) return 1.0;
      }
    }
    return 0.0;
  }

  // The contact report as the contract states it: every pair the model query counts, in
  // order of the first model's triangle, then the second's (an empty list for refused
  // numbers and spheres apart).
  collide3d::ContactList plain_contacts(double a, const double* pa, double b, const double* pb) {
    collide3d::ContactList list;
    size_t ka, kb;
    if (!model_number(a, s_.models.size(), &ka) || !model_number(b, s_.models.size(), &kb)) return list;
    const std::vector<double> A = placed(ka, 0, pa), B = placed(kb, 1, pb);
    if (collide3d::spheres_apart(pa, model_get_radius(a), pb, model_get_radius(b))) return list;
    collide3d::ContactCollector all(list, 0);
    for (size_t i = 0; i < A.size(); i += 9) {
      for (size_t j = 0; j < B.size(); j += 9) {
        if (collide3d::pair_counts(&A[i], &B[j])) all.add(i / 9, j / 9, &A[i], &B[j]);
      }
    }
    return list;
  }

  // The inside test as the contract states it: no pair touches, and the first placed vertex
  // of the second model is held by the first's winding number.
  double plain_inside(double a, const double* pa, double b, const double* pb) {
    size_t ka, kb;
    if (!model_number(a, s_.models.size(), &ka) || !model_number(b, s_.models.size(), &kb)) return 0.0;
    if (collide3d::spheres_apart(pa, model_get_radius(a), pb, model_get_radius(b))) return 0.0;
    if (plain_collision(a, pa, b, pb) == 1.0) return 0.0;
    const std::vector<double> B = placed(kb, 1, pb);
    if (B.empty()) return 0.0;
    collide3d::Model m;
    m.values = s_.models[ka];
    collide3d::RotationState rs;
    std::memcpy(rs.G_modelrot, s_.rot, sizeof s_.rot);
    rs.enabled = s_.enabled == 1.0;
    return collide3d::winding_holds(collide3d::winding_number(m, rs, 0, pa, B.data())) ? 1.0 : 0.0;
  }

  // The plain ray query over the shadow's model: nearest t > 0, first stored on a tie,
  // triangles with a zero edge cross product never hit.
  double plain_ray(double n, const double* p, const double* o, const double* d, double* normal, bool* hit) const {
    *hit = false;
    size_t k;
    if (!model_number(n, s_.models.size(), &k)) return 0.0;
    const std::vector<double>& M = s_.models[k];
    const collide3d::RotationPlan plan = collide3d::plan_rotation(s_.rot);
    double best = 0.0, winner[9];
    for (size_t r = 0; r + 9 <= M.size(); r += 9) {
      double V[9];
      collide3d::place_triangle(&M[r], s_.enabled == 1.0, plan, p, V);
      if (collide3d::zero_area(V)) continue;
      double t, u, v;
      if (collide3d::ray_hits_triangle(o, d, V, V + 3, V + 6, &t, &u, &v) && t > 0.0 &&
          (best == 0.0 || t < best)) {
        best = t;
        std::memcpy(winner, V, sizeof V);
      }
    }
    if (best != 0.0) {
      *hit = true;
      collide3d::triangle_get_normal(normal, winner, winner + 3, winner + 6);
    }
    return best;
  }

  // The shape queries as the plain loops answer them over the shadow's models: the same
  // routines with no candidate finder (every whole triangle), the same refusals, writing
  // the shadow's buffer and contact list.
  double plain_shape(Op op, const Call& c) {
    auto D = [&](size_t k) { return c.args[k].d; };
    const bool check = op == CHECK_SPHERE || op == CHECK_CAPSULE;
    size_t k;
    if (!model_number(D(0), s_.models.size(), &k)) {
      s_.contacts.clear();
      return check ? 0.0 : -1.0;
    }
    collide3d::Model model;
    model.values = s_.models[k];
    collide3d::ShapeTarget t;
    t.model = &model;
    std::memcpy(t.rot.G_modelrot, s_.rot, sizeof s_.rot);
    t.rot.enabled = s_.enabled == 1.0;
    t.p[0] = D(1), t.p[1] = D(2), t.p[2] = D(3);
    t.finder = nullptr;
    t.scratch = nullptr;
    const bool capsule = op == CHECK_CAPSULE || op == PUSH_CAPSULE || op == CAST_CAPSULE || op == SLIDE_CAPSULE;
    collide3d::Shape sh;
    if (capsule) {
      sh = collide3d::Shape{{D(4), D(5), D(6)}, {D(7), D(8), D(9)}, D(10), true};
    } else {
      sh = collide3d::Shape{{D(4), D(5), D(6)}, {D(4), D(5), D(6)}, D(7), false};
    }
    const size_t m = capsule ? 11 : 8;  // where the move starts
    const double d[3] = {D(m), D(m + 1), D(m + 2)};
    switch (op) {
      case CHECK_SPHERE:
      case CHECK_CAPSULE: {
        bool valid = std::isfinite(sh.r);
        for (int j = 0; j < 3; ++j) valid = valid && std::isfinite(t.p[j]) && std::isfinite(sh.a[j]) && std::isfinite(sh.b[j]);
        if (!valid) s_.contacts.clear();
        return collide3d::shape_touches(t, sh) ? 1.0 : 0.0;
      }
      case NEAREST_POINT: {
        const double q[3] = {D(4), D(5), D(6)};
        return collide3d::nearest_point(t, q, D(7), s_.buffer, s_.contacts);
      }
      case PUSH_SPHERE:
      case PUSH_CAPSULE:
        return collide3d::push_shape(t, sh, s_.buffer, s_.contacts);
      case CAST_SPHERE:
      case CAST_CAPSULE:
        return collide3d::cast_shape(t, sh, d, s_.buffer, s_.contacts);
      default:
        return collide3d::slide_shape(t, sh, d, s_.buffer, s_.contacts);
    }
  }

  void perform(Call& c) {
    const ExportEntry& e = export_table()[c.entry];
    const char* name = e.info->name;
    // The arguments as passed; c keeps what the addresses held before the call.
    Arg args[MAX_ARGS];
    double vectors[MAX_ARGS][3];
    int32_t flags[MAX_ARGS];
    std::memcpy(vectors, c.vectors, sizeof vectors);
    std::memcpy(flags, c.flags, sizeof flags);
    // Arrays are passed from copies sized exactly, so a read past one is caught by the
    // sanitizers; an empty one still has an address that is not null.
    std::vector<double> arrays[MAX_ARGS];
    std::vector<int32_t> index_arrays[MAX_ARGS];
    double no_double = 0.0;
    int32_t no_int = 0;
    for (size_t k = 0; e.info->kinds[k]; ++k) {
      args[k].d = c.args[k].d;
      args[k].v = vectors[k];
      args[k].i = &flags[k];
      if (e.info->kinds[k] == 'a') {
        arrays[k] = c.arrays[k];
        args[k].v = c.null_address[k] ? nullptr : arrays[k].empty() ? &no_double : arrays[k].data();
      } else if (e.info->kinds[k] == 'n') {
        index_arrays[k] = c.index_arrays[k];
        args[k].i = c.null_address[k] ? nullptr : index_arrays[k].empty() ? &no_int : index_arrays[k].data();
      }
    }
    double r = 0.0;
    try {
      r = e.info->call(e.fn, args);
    } catch (...) {
      fail(std::string("an exception escaped from ") + name);
    }
    auto D = [&](size_t k) { return c.args[k].d; };
    const size_t count = s_.models.size();
    switch (e.op) {
      case COPLANAR: {
        const double(*v)[3] = c.vectors;
        const int32_t want = collide3d::coplanar_tri_tri(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        expect_bits(r, want, "coplanar_tri_tri");
        for (size_t k = 0; k < 7; ++k) expect(same3(vectors[k], c.vectors[k]), "coplanar_tri_tri wrote its input");
        break;
      }
      case ISECTLINE: {
        double v[9][3];
        std::memcpy(v, c.vectors, sizeof v);
        int32_t flag = c.flags[6];
        const int32_t want = collide3d::tri_tri_intersect_with_isectline(v[0], v[1], v[2], v[3], v[4], v[5], &flag,
                                                                         v[7], v[8]);
        expect(r == 1.0 || r == 0.0, "tri_tri_intersect_with_isectline answered neither 1 nor 0");
        expect_bits(r, want, "tri_tri_intersect_with_isectline");
        expect(flags[6] == flag, "tri_tri_intersect_with_isectline: coplanar flag differs");
        expect(flag == c.flags[6] || flag == 0 || flag == 1, "coplanar flag is neither untouched, 0 nor 1");
        for (size_t k = 0; k < 9; ++k) {
          if (k != 6) expect(same3(vectors[k], v[k]), "tri_tri_intersect_with_isectline: a vector differs");
        }
        for (size_t k = 0; k < 6; ++k) expect(same3(vectors[k], c.vectors[k]), "isectline wrote its input");
        break;
      }
      case SET_TRIANGLE1:
      case SET_TRIANGLE2: {
        expect_bits(r, 0.0, name);
        double* t = e.op == SET_TRIANGLE1 ? s_.tri1 : s_.tri2;
        for (size_t k = 0; k < 9; ++k) t[k] = D(k);
        break;
      }
      case GMVARNOCK: {
        expect_yes_no(r, name);
        const double* a = s_.tri1;
        const double* b = s_.tri2;
        expect_bits(r, collide3d::tri_tri_intersect(a, a + 3, a + 6, b, b + 3, b + 6), "GMVarnock on the stored pair");
        stats.gm_yes += r == 1.0;
        break;
      }
      case BEGIN_DEFINE:
        expect_bits(r, static_cast<double>(count), name);
        s_.temp.clear();
        break;
      case BEGIN_REPLACE: {
        size_t k;
        if (model_number(D(0), count, &k)) {
          expect_bits(r, D(0), "accepted begin_replace_model returns n as passed");
          s_.temp.clear();
          s_.replacenum = D(0);
          s_.replace_open = true;
        } else {
          expect_bits(r, -1.0, "refused begin_replace_model");
          s_.replacenum = 0.0;
          s_.replace_open = false;
        }
        break;
      }
      case ADD_TRIANGLE:
      case ADD_POINT: {
        expect_bits(r, 1.0, name);
        for (size_t k = 0; k < (e.op == ADD_TRIANGLE ? 9u : 3u); ++k) s_.temp.push_back(D(k));
        break;
      }
      case ADD_TRIANGLES:
      case ADD_INDEXED: {
        // All or nothing: whole counts in range, then a zero count adds nothing and is
        // accepted; otherwise every address must be there and every index name a vertex.
        const bool indexed = e.op == ADD_INDEXED;
        const double n_values = D(1), n_triangles = indexed ? D(3) : D(1);
        auto whole = [](double x) { return x >= 0.0 && x == std::floor(x) && x < 1e17; };
        bool ok = whole(n_values) && whole(n_triangles);
        std::vector<double> added;
        if (ok && n_triangles != 0.0) {
          ok = !c.null_address[0] && (!indexed || !c.null_address[2]);
          const size_t nt = static_cast<size_t>(n_triangles);
          for (size_t t = 0; ok && t < 3 * nt; ++t) {
            if (!indexed) {
              added.insert(added.end(), &c.arrays[0][3 * t], &c.arrays[0][3 * t] + 3);
              continue;
            }
            const int32_t i = c.index_arrays[2][t];
            ok = i >= 0 && static_cast<double>(i) < n_values;
            if (ok) added.insert(added.end(), &c.arrays[0][3 * i], &c.arrays[0][3 * i] + 3);
          }
        }
        expect_bits(r, ok ? 1.0 : 0.0, name);
        if (ok) s_.temp.insert(s_.temp.end(), added.begin(), added.end());
        expect(same_values(arrays[0], c.arrays[0]) && index_arrays[2] == c.index_arrays[2],
               std::string(name) + " wrote its input");
        break;
      }
      case VERSION:
        // A whole number, the same every time; it changes nothing (check_state).
        expect(r >= 0.0 && r == std::floor(r), "get_library_version answered " + number_text(r));
        expect_bits(r, get_library_version(), name);
        break;
      case END_DEFINE:
        expect_bits(r, 1.0, name);
        s_.models.push_back(s_.temp);
        s_.temp.clear();
        s_.replace_open = false;
        break;
      case END_REPLACE:
        if (s_.replace_open) {
          expect_bits(r, 1.0, "end_replace_model with an open replacement");
          size_t k;
          expect(model_number(s_.replacenum, count, &k), "the open replacement names no model");
          s_.models[k] = s_.temp;
        } else {
          expect_bits(r, 0.0, "end_replace_model with no open replacement");
        }
        s_.temp.clear();
        s_.replace_open = false;
        break;
      case GET_MODEL_NUMBER:
        expect_bits(r, static_cast<double>(count), name);
        break;
      case GET_TRIANGLES: {
        size_t k;
        const double want = model_number(D(0), count, &k) ? static_cast<double>(s_.models[k].size() / 9) : 0.0;
        expect_bits(r, want, name);
        break;
      }
      case GET_RADIUS: {
        size_t k;
        if (model_number(D(0), count, &k)) {
          expect(radius_matches(r, s_.models[k]), "model_get_radius " + number_text(r) + " is not the radius");
        } else {
          expect_bits(r, 0.0, "model_get_radius of a refused number");
        }
        break;
      }
      case SET_ROTATIONS:
        expect_bits(r, 1.0, name);
        for (size_t k = 0; k < 6; ++k) s_.rot[k] = D(k);
        break;
      case SET_ENABLE:
        s_.enabled = D(0) > 0.0 ? 1.0 : 0.0;
        expect_bits(r, s_.enabled, name);
        break;
      case GET_ENABLE:
        expect_bits(r, s_.enabled, name);
        break;
      case APPLY_ROTATION2:
      case ROTATE_MY_POINT: {
        const bool in_place = e.op == APPLY_ROTATION2;
        const double k = in_place ? D(1) : D(3);
        double want[3];
        if (in_place) {
          std::memcpy(want, c.vectors[0], sizeof want);
        } else {
          want[0] = D(0), want[1] = D(1), want[2] = D(2);
        }
        const bool valid = k > -1.0 && k < 2.0;
        if (valid) collide3d::rotate_point(collide3d::plan_rotation(s_.rot + (k >= 1.0 ? 3 : 0)), want);
        expect_bits(r, valid ? 1.0 : 0.0, name);
        if (in_place) {
          expect(same3(vectors[0], want), "apply_rotation2: the vector is not as rotated by the set");
        } else {
          std::memcpy(s_.buffer, want, sizeof want);
        }
        break;
      }
      case APPLY_P_ROTATION: {
        collide3d::RotationState rs;
        std::memcpy(rs.G_modelrot, s_.rot, sizeof s_.rot);
        double out[3];
        collide3d::rotate_by_radians(rs, D(0), D(1), D(2), out);
        const double sel = D(4);
        if (sel == 0.0 || sel == 1.0 || sel == 2.0) {
          expect_bits(r, sel == 0.0 ? out[0] : sel == 1.0 ? out[1] : out[2], name);
        } else {
          expect(r != r, "apply_p_rotation: NaN for another selector");
        }
        break;
      }
      case COLLISION: {
        expect_yes_no(r, name);
        const double pa[3] = {D(1), D(2), D(3)}, pb[3] = {D(5), D(6), D(7)};
        const double want = plain_collision(D(0), pa, D(4), pb);
        if (!same(r, want)) {
          fail("model_check_collision answered " + number_text(r) + " where the plain loop answers " +
               number_text(want));
        }
        for (double& a : s_.rot) a = 0.0;
        ++stats.collisions;
        stats.collisions_yes += r == 1.0;
        break;
      }
      case RAY_COLLISION: {
        const double p[3] = {D(1), D(2), D(3)}, o[3] = {D(4), D(5), D(6)}, dir[3] = {D(7), D(8), D(9)};
        double normal[3];
        bool hit;
        const double want = plain_ray(D(0), p, o, dir, normal, &hit);
        expect(r == 0.0 || r > 0.0, "model_check_ray_collision returned " + number_text(r));
        expect_bits(r, want, "model_check_ray_collision against the plain loop");
        if (hit) std::memcpy(s_.buffer, normal, sizeof normal);
        for (double& a : s_.rot) a = 0.0;
        ++stats.rays;
        stats.rays_hit += hit;
        break;
      }
      case BOUNCE: {
        expect_bits(r, 1.0, name);
        const double v[3] = {D(0), D(1), D(2)}, n[3] = {D(3), D(4), D(5)};
        collide3d::vector_bounce(v, n, s_.buffer);
        collide3d::normalize_vector(s_.buffer);
        break;
      }
      case SPHERES:
        expect_yes_no(r, name);
        expect_bits(r, collide3d::sphere_sphere_intersect(D(0), D(1), D(2), D(3), D(4), D(5), D(6), D(7)), name);
        break;
      case ABSOLUTE:
        expect_bits(r, D(0) < 0.0 ? -D(0) : D(0), name);
        break;
      case GET_BUFFER: {
        const double i = D(0);
        expect_bits(r, i > -1.0 && i < 3.0 ? s_.buffer[i < 1.0 ? 0 : static_cast<int>(i)] : 0.0, name);
        break;
      }
      case CHECK_SPHERE:
      case CHECK_CAPSULE:
      case NEAREST_POINT:
      case PUSH_SPHERE:
      case PUSH_CAPSULE:
      case CAST_SPHERE:
      case CAST_CAPSULE:
      case SLIDE_SPHERE:
      case SLIDE_CAPSULE: {
        const double want = plain_shape(e.op, c);
        expect_bits(r, want, std::string(name) + " against the plain loop");
        const bool check = e.op == CHECK_SPHERE || e.op == CHECK_CAPSULE;
        if (check) expect_yes_no(r, name);
        else expect(r == -1.0 || r >= 0.0, std::string(name) + " answered " + number_text(r));
        for (double& a : s_.rot) a = 0.0;
        ++stats.shapes;
        stats.shapes_met += r > 0.0;
        break;
      }
      case CONTACT_NUMBER:
        expect_bits(r, static_cast<double>(s_.contacts.size()), name);
        break;
      case CONTACT_VALUE: {
        size_t k, f;
        const bool in = model_number(D(0), s_.contacts.size(), &k) && model_number(D(1), collide3d::CONTACT_FIELDS, &f);
        expect_bits(r, in ? s_.contacts[k].f[f] : 0.0, name);
        break;
      }
      case MODEL_CONTACTS: {
        const double pa[3] = {D(1), D(2), D(3)}, pb[3] = {D(5), D(6), D(7)};
        const collide3d::ContactList all = plain_contacts(D(0), pa, D(4), pb);
        const double max = D(8);
        const bool limited = max >= 1.0 && max < 4294967296.0 && std::floor(max) < static_cast<double>(all.size());
        // Which pairs a limit keeps is the search's choice: as many as asked, each one of the
        // full list, in its order; without a limit, the full list. A field that is NaN (from
        // coordinates that are not finite) may carry another NaN's bits: the placement here
        // and in the library are compiled apart, and x86 passes on whichever NaN operand
        // comes first.
        expect_bits(r, limited ? std::floor(max) : static_cast<double>(all.size()), name);
        const collide3d::ContactList& got = G->contacts;
        auto alike = [](const collide3d::Contact& x, const collide3d::Contact& y) {
          for (size_t f = 0; f < collide3d::CONTACT_FIELDS; ++f) {
            if (!same(x.f[f], y.f[f]) && !(x.f[f] != x.f[f] && y.f[f] != y.f[f])) return false;
          }
          return true;
        };
        size_t at = 0;
        for (const collide3d::Contact& k : got) {
          while (at < all.size() && !(limited ? alike(all[at], k) : at == static_cast<size_t>(&k - got.data()))) ++at;
          expect(at < all.size() && alike(all[at], k),
                 "model_collision_contacts listed a contact that is not the plain loop's, in order");
          ++at;
        }
        s_.contacts = got;
        collide3d::contact_mean(s_.contacts, s_.buffer);
        for (double& a : s_.rot) a = 0.0;
        ++stats.reports;
        stats.report_contacts += static_cast<long>(s_.contacts.size());
        break;
      }
      case INSIDE: {
        expect_yes_no(r, name);
        const double pa[3] = {D(1), D(2), D(3)}, pb[3] = {D(5), D(6), D(7)};
        expect_bits(r, plain_inside(D(0), pa, D(4), pb), name);
        for (double& a : s_.rot) a = 0.0;
        break;
      }
      case CONTACT_LIST: {
        size_t n = 0;
        const double cap = D(1);
        const bool whole = cap >= 0.0 && cap == std::floor(cap) && cap < 1e17;
        if (whole && !c.null_address[0]) n = std::min(static_cast<size_t>(cap), s_.contacts.size());
        expect_bits(r, static_cast<double>(n), name);
        for (size_t k = 0; k < n; ++k) {
          for (size_t f = 0; f < collide3d::CONTACT_FIELDS; ++f) {
            expect_bits(arrays[0][k * collide3d::CONTACT_FIELDS + f], s_.contacts[k].f[f], "a copied contact field");
          }
        }
        // Nothing beyond the contacts copied is written.
        for (size_t k = n * collide3d::CONTACT_FIELDS; k < arrays[0].size(); ++k) {
          expect_bits(arrays[0][k], c.arrays[0][k], std::string(name) + " wrote beyond the contacts it copied");
        }
        break;
      }
      case UNKNOWN:
        resync();
        break;
    }
  }

  // Takes the library's state as the shadow, after a call whose contract is unknown here.
  void resync() {
    const collide3d::ModelRegistry& reg = G->registry;
    s_.models.clear();
    for (const collide3d::Model& m : reg.G_modellist) s_.models.push_back(m.values);
    s_.temp.assign(reg.temp_vector.begin(), reg.temp_vector.end());
    s_.replace_open = reg.replace_open;
    s_.replacenum = static_cast<double>(reg.replace_index);
    std::memcpy(s_.rot, G->rotation.G_modelrot, sizeof s_.rot);
    s_.enabled = G->rotation.enabled ? 1.0 : 0.0;
    std::memcpy(s_.buffer, G->G_buffervector, sizeof s_.buffer);
    s_.contacts = G->contacts;
  }

  void check_state() {
    const collide3d::ModelRegistry& reg = G->registry;
    const size_t count = s_.models.size();
    expect_bits(get_model_number(), static_cast<double>(count), "model count");
    expect(reg.G_modellist.size() == count, "model list");
    for (size_t k = 0; k < count; ++k) {
      const double n = static_cast<double>(k);
      expect(same_values(reg.G_modellist[k].values, s_.models[k]), "the values of model " + std::to_string(k));
      expect_bits(model_get_triangles(n), static_cast<double>(s_.models[k].size() / 9),
                  "triangles of model " + std::to_string(k));
      const double r = model_get_radius(n);
      expect_bits(reg.G_modellist[k].radius, r, "cached radius of model " + std::to_string(k) + " against model_get_radius");
      expect(radius_matches(r, s_.models[k]), "radius of model " + std::to_string(k));
    }
    expect(same_values(reg.temp_vector, s_.temp), "the model under construction");
    for (size_t k = 0; k < 6; ++k) expect_bits(G->rotation.G_modelrot[k], s_.rot[k], "rotation set angle");
    expect_bits(get_rotations_enable(), s_.enabled, "rotation switch");
    for (int k = 0; k < 3; ++k) expect_bits(read_buffer(k), s_.buffer[k], "result buffer component");
    // The contact list, field by field. A shape query's contact (field 8 is -1) never holds
    // NaN or an infinity; a contact between models carries its triangles' numbers, while
    // non-finite coordinates of its models pass through to its points and normal.
    expect(G->contacts.size() == s_.contacts.size(), "contact count");
    for (size_t k = 0; k < s_.contacts.size() && k < G->contacts.size(); ++k) {
      const bool shape = G->contacts[k].f[8] == -1.0;
      for (size_t f = 0; f < collide3d::CONTACT_FIELDS; ++f) {
        expect_bits(G->contacts[k].f[f], s_.contacts[k].f[f], "contact field");
        if (shape || f == 7 || f == 8) expect(std::isfinite(G->contacts[k].f[f]), "a contact field is not finite");
      }
      if (!shape) {
        const double i = G->contacts[k].f[7], j = G->contacts[k].f[8];
        expect(i >= 0.0 && i == std::floor(i) && j >= 0.0 && j == std::floor(j), "a contact's triangle numbers");
      }
    }
    const double* stored[6] = {G->TRI1P1, G->TRI1P2, G->TRI1P3, G->TRI2P1, G->TRI2P2, G->TRI2P3};
    for (int k = 0; k < 6; ++k) {
      const double* want = k < 3 ? s_.tri1 + 3 * k : s_.tri2 + 3 * (k - 3);
      expect(same3(stored[k], want), "stored triangle vertex");
    }
  }

  Shadow s_;
  std::vector<Call> trace_;
};

// Runs one input on a freshly loaded library.
void run_input(const uint8_t* data, size_t size) {
  collide3d::library_unload();
  collide3d::library_load();
  Input in{data, size};
  Sequence seq;
  seq.run(in);
}

// Runs a collide3d-run script on a freshly loaded library.
void run_script(const std::string& text, const std::string& shown) {
  collide3d::library_unload();
  collide3d::library_load();
  Sequence seq;
  seq.run_script(text, shown);
}

}  // namespace

#ifdef COLLIDE3D_LIBFUZZER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run_input(data, size);
  return 0;
}

#else

namespace {

// splitmix64: the same bytes from the same seed on every platform.
uint64_t next_random(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool run_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.extension() == ".calls") {
    run_script(bytes, file.string());
  } else {
    run_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: collide3d_call_sequences SEED COUNT BYTES   seeded random sequences\n"
               "       collide3d_call_sequences PATH...            replay inputs (files or folders)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  char* end = nullptr;
  const unsigned long long seed = std::strtoull(argv[1], &end, 10);
  if (argc == 4 && *end == '\0') {
    const long count = std::atol(argv[2]), size = std::atol(argv[3]);
    if (count <= 0 || size <= 0) return usage();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (long k = 0; k < count; ++k) {
      uint64_t state = seed * 1000003ull + static_cast<uint64_t>(k);
      // Half the bytes uniform, half picking the small fixed values (0, -0, +-1, +-0.5, 2,
      // 3, 4, 0.25, +-1.5, 0.75), so that triangles touch, cross and share planes often.
      for (uint8_t& b : bytes) {
        const uint64_t r = next_random(&state);
        b = (r & 1) ? static_cast<uint8_t>(r >> 8) : static_cast<uint8_t>((r >> 8) % 14);
      }
      run_input(bytes.data(), bytes.size());
    }
  } else {
    for (int a = 1; a < argc; ++a) {
      const std::filesystem::path path(argv[a]);
      if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
          if (entry.is_regular_file() && entry.path().filename().string()[0] != '.' && !run_file(entry.path())) {
            return 1;
          }
        }
      } else if (!run_file(path)) {
        return 1;
      }
    }
  }
  std::printf("%ld sequences, %ld calls; model queries %ld (%ld yes), ray queries %ld (%ld hits), GMVarnock yes %ld, "
              "shape queries %ld (%ld above 0), contact reports %ld (%ld contacts)\n",
              stats.sequences, stats.calls, stats.collisions, stats.collisions_yes, stats.rays, stats.rays_hit,
              stats.gm_yes, stats.shapes, stats.shapes_met, stats.reports, stats.report_contacts);
  return 0;
}

#endif
