// collide3d-run: replays a script of host calls against the library, loaded by file name
// at run time as a host loads it, and prints every call with its result. HELP below is the
// usage and the script syntax; `collide3d-run --help` prints it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "dynamic_library.h"
#include "host_calls.h"
#include "mesh_file.h"

namespace {

using host_calls::ExportInfo;

// Parameter names, taken from the export list so that the runner names what it prints.
struct ParamList {
  const char* name;
  const char* params;  // the export's C parameter list, parentheses included, e.g. "(double n)"
};

#define COLLIDE3D_RUN_PARAMS(name, conv, result, params, contract) {#name, #params},
const ParamList PARAM_LISTS[] = {COLLIDE3D_EXPORTS(COLLIDE3D_RUN_PARAMS)};
#undef COLLIDE3D_RUN_PARAMS

// The parameter names of export `e`, one per letter of its kinds.
std::vector<std::string> param_names(const ExportInfo& e) {
  std::vector<std::string> names;
  for (const ParamList& p : PARAM_LISTS) {
    if (std::strcmp(p.name, e.name) != 0) continue;
    for (const export_params::Param& q : export_params::parse(p.params)) names.push_back(q.name);
  }
  // Anything unexpected falls back to numbered names.
  const size_t n = std::strlen(e.kinds);
  if (names.size() != n) {
    names.clear();
    for (size_t k = 0; k < n; ++k) names.push_back("arg" + std::to_string(k + 1));
  }
  return names;
}

// The shortest "%.*g" form that reads back as the same double, written without an exponent
// when "%.17g" would do so too (90, not 9e+01); nan, inf and -inf alike on every platform.
std::string number_text(double x) {
  if (x != x) return "nan";
  if (x == std::numeric_limits<double>::infinity()) return "inf";
  if (x == -std::numeric_limits<double>::infinity()) return "-inf";
  char buf[40];
  int p = 1;
  for (; p < 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, x);
    if (std::strtod(buf, nullptr) == x) break;
  }
  // More digits of precision only move the point into place; they never change the value.
  char plain[40];
  for (int q = p; q <= 17; ++q) {
    std::snprintf(plain, sizeof plain, "%.*g", q, x);
    if (!std::strchr(plain, 'e')) return plain;
  }
  std::snprintf(buf, sizeof buf, "%.*g", p, x);
  return buf;
}

// A script word as a double: anything strtod reads whole (decimal, hex, nan, inf, -inf).
bool parse_number(const std::string& word, double* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const double d = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size()) return false;
  *out = d;  // beyond the range of doubles: inf, or 0 and the subnormals, as strtod rounds
  return true;
}

bool parse_int32(const std::string& word, int32_t* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  if (end != word.c_str() + word.size() || errno == ERANGE) return false;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// One argument of a script line: a word, or a bracketed group of words.
struct Item {
  bool bracketed = false;
  std::vector<std::string> words;
};

struct ScriptError {
  std::string message;
};

// Splits the text of a line (comment removed) into the name and the argument items.
// '[' and ']' stand for themselves wherever they are, so "[1 0 0]" and "[ 1 0 0 ]" agree.
void split_line(const std::string& text, std::string* name, std::vector<Item>* items) {
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '[' || c == ']') {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
      if (c == '[' || c == ']') tokens.push_back(std::string(1, c));
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tokens.push_back(cur);

  if (tokens[0] == "[" || tokens[0] == "]") throw ScriptError{"a line must start with the name of an export"};
  *name = tokens[0];
  for (size_t k = 1; k < tokens.size(); ++k) {
    Item item;
    if (tokens[k] == "]") throw ScriptError{"']' without a '[' before it"};
    if (tokens[k] == "[") {
      item.bracketed = true;
      for (++k;; ++k) {
        if (k == tokens.size()) throw ScriptError{"'[' without a closing ']'"};
        if (tokens[k] == "[") throw ScriptError{"'[' inside a vector"};
        if (tokens[k] == "]") break;
        item.words.push_back(tokens[k]);
      }
    } else {
      item.words.push_back(tokens[k]);
    }
    items->push_back(item);
  }
}

std::string usage_text(const ExportInfo& e, const std::vector<std::string>& names) {
  std::string s = e.name;
  for (size_t k = 0; k < names.size(); ++k) {
    if (e.kinds[k] == 'd') s += " " + names[k];
    else if (e.kinds[k] == 'v') s += " [" + names[k] + "]";
    else if (e.kinds[k] == 'a') s += " [" + names[k] + "...]";
    else if (e.kinds[k] == 'n') s += " [" + names[k] + ":int...]";
    else s += " [" + names[k] + ":int]";
  }
  return s;
}

// The export that the first word names, checking a decorated name against the list.
const ExportInfo& resolve_name(const std::string& word) {
  const size_t at = word.find('@');
  const std::string plain = word.substr(0, at);
  const ExportInfo* e = host_calls::find_export(plain);
  if (!e) throw ScriptError{"unknown export '" + plain + "' (collide3d-run --list shows them all)"};
  if (at == std::string::npos) return *e;
  if (!e->stdcall) {
    throw ScriptError{"'" + plain + "' is cdecl and exported under its plain name only; write '" + plain + "'"};
  }
  const std::string decorated = plain + "@" + std::to_string(e->arg_bytes);
  if (word != decorated) {
    throw ScriptError{"'" + word + "' does not match the export list: '" + plain + "' takes " +
                      std::to_string(e->arg_bytes) + " bytes of arguments, so its decorated name is '" +
                      decorated + "'"};
  }
  return *e;
}

// What the runner has seen filed, for drawing models: each model as the values the
// script gave it, kept in step with the registry through the exports' answers.
struct ModelMirror {
  std::vector<std::vector<double>> models;
  std::vector<double> building;
  long replacing = -1;  // the model of an open replacement, or -1

  // Follows one export call that returned `result`, with its double arguments `d` and
  // what its array arguments held (`arrays`, `index_arrays`, in order).
  void observe(const std::string& name, const std::vector<double>& d, double result,
               const std::vector<std::vector<double>>& arrays = {},
               const std::vector<std::vector<int32_t>>& index_arrays = {}) {
    if (name == "model_add_triangles" && result == 1.0 && !arrays.empty()) {
      building.insert(building.end(), arrays[0].begin(), arrays[0].begin() + long(9 * d[0]));
    } else if (name == "model_add_indexed_triangles" && result == 1.0 && !arrays.empty() && !index_arrays.empty()) {
      for (size_t k = 0; k < 3 * static_cast<size_t>(d[1]); ++k) {
        const size_t v = 3 * static_cast<size_t>(index_arrays[0][k]);
        building.insert(building.end(), arrays[0].begin() + long(v), arrays[0].begin() + long(v) + 3);
      }
    } else if (name == "begin_define_model") {
      building.clear();
    } else if (name == "begin_replace_model") {
      // A refused replacement closes any open one and keeps what is being built.
      replacing = result > -1.0 && result < 2147483647.0 ? static_cast<long>(result) : -1;
      if (result != -1.0) building.clear();
    } else if ((name == "model_add_triangle" || name == "model_add_point") && result == 1.0) {
      building.insert(building.end(), d.begin(), d.end());
    } else if (name == "end_define_model" && result == 1.0) {
      models.push_back(building);
      building.clear();
      replacing = -1;
    } else if (name == "end_replace_model") {
      if (result == 1.0 && replacing >= 0 && static_cast<size_t>(replacing) < models.size()) {
        models[static_cast<size_t>(replacing)] = building;
      }
      if (result == 1.0 || replacing < 0) building.clear();
      if (result == 1.0) replacing = -1;
    }
  }
};

// Calls export `name` with doubles (and vector addresses where it takes them).
double call_export(const DynamicLibrary& lib, const char* name, std::vector<host_calls::Arg> args) {
  const ExportInfo* e = host_calls::find_export(name);
  void* fn = e ? lib.symbol(name) : nullptr;
  if (!fn) throw ScriptError{std::string("the library exports no '") + name + "'"};
  return e->call(fn, args.data());
}

host_calls::Arg dbl(double d) {
  host_calls::Arg a;
  a.d = d;
  return a;
}

// Files the triangles of a mesh file as a new model; returns the line to print.
std::string define_model_from_file(const DynamicLibrary& lib, ModelMirror* mirror, const std::string& file,
                                   const std::string& shown_file) {
  mesh_file::Triangles t;
  try {
    t = mesh_file::read_mesh(file);
  } catch (const mesh_file::MeshError& e) {
    throw ScriptError{"cannot define a model from '" + shown_file + "': " + e.message};
  }
  const double number = call_export(lib, "begin_define_model", {});
  mirror->observe("begin_define_model", {}, number);
  for (size_t k = 0; k < t.size(); k += 9) {
    std::vector<host_calls::Arg> args;
    for (size_t j = 0; j < 9; ++j) args.push_back(dbl(t[k + j]));
    const double r = call_export(lib, "model_add_triangle", args);
    if (r != 1.0) throw ScriptError{"model_add_triangle answered " + number_text(r) + " (out of memory?)"};
    mirror->observe("model_add_triangle", std::vector<double>(t.begin() + long(k), t.begin() + long(k) + 9), r);
  }
  const double filed = call_export(lib, "end_define_model", {});
  mirror->observe("end_define_model", {}, filed);
  if (filed != 1.0) throw ScriptError{"end_define_model answered " + number_text(filed) + " (out of memory?)"};
  return "define_model_from_file " + shown_file + " -> " + number_text(number) +
         "  triangles=" + std::to_string(t.size() / 9);
}

// One model of a model query, placed as the query places it: each vertex turned by its
// rotation set (through apply_rotation2, while rotation is on) and moved by the position.
struct PlacedModel {
  bool known = false;
  size_t number = 0;
  std::vector<double> values;  // whole triangles only
};

PlacedModel place_for_picture(const DynamicLibrary& lib, const ModelMirror& mirror, double n, const double* pos,
                              double set) {
  PlacedModel m;
  const double count = static_cast<double>(mirror.models.size());
  if (!(n > -1.0) || !(n < count)) return m;
  m.number = static_cast<size_t>(static_cast<long long>(n));
  const std::vector<double>& v = mirror.models[m.number];
  if (call_export(lib, "model_get_triangles", {dbl(n)}) != static_cast<double>(v.size() / 9)) {
    throw ScriptError{"--obj: model " + std::to_string(m.number) +
                      " was not filed as the runner saw it, so it cannot be drawn"};
  }
  const bool turn = call_export(lib, "get_rotations_enable", {}) == 1.0;
  m.values.assign(v.begin(), v.begin() + long(v.size() / 9 * 9));
  for (size_t k = 0; k < m.values.size(); k += 3) {
    double* p = &m.values[k];
    if (turn) {
      host_calls::Arg a;
      a.v = p;
      call_export(lib, "apply_rotation2", {a, dbl(set)});
    }
    for (int j = 0; j < 3; ++j) p[j] = p[j] + pos[j];
  }
  m.known = true;
  return m;
}

// What the contact report of the query left: the pairs' triangles (fields 7 and 8) and
// their crossing segments (fields 0-2 and 9-11), read back through the exports.
struct Reported {
  bool given = false;
  std::vector<std::pair<double, double>> pairs;
  std::vector<std::array<double, 6>> segments;
};

Reported read_report(const DynamicLibrary& lib) {
  Reported r;
  r.given = true;
  const double n = call_export(lib, "get_contact_number", {});
  for (double k = 0; k < n; ++k) {
    auto field = [&](double f) { return call_export(lib, "get_contact_value", {dbl(k), dbl(f)}); };
    r.pairs.emplace_back(field(7), field(8));
    r.segments.push_back({field(0), field(1), field(2), field(9), field(10), field(11)});
  }
  return r;
}

// Writes the placed models of a query, and where they touch, as a Wavefront OBJ file. A
// contact report draws the pairs and segments it reported; a yes/no query, those found by
// testing the pairs with tri_tri_intersect_with_isectline.
void write_picture(const DynamicLibrary& lib, const std::string& path, const std::string& call, double answer,
                   const PlacedModel& a, const PlacedModel& b, const Reported& reported) {
  std::vector<char> touching_a(a.values.size() / 9, 0), touching_b(b.values.size() / 9, 0);
  std::vector<std::array<double, 6>> segments;
  if (reported.given) {
    for (const auto& pr : reported.pairs) {
      if (pr.first >= 0 && pr.first < static_cast<double>(touching_a.size())) touching_a[size_t(pr.first)] = 1;
      if (pr.second >= 0 && pr.second < static_cast<double>(touching_b.size())) touching_b[size_t(pr.second)] = 1;
    }
    segments = reported.segments;
  } else if (answer == 1.0) {
    // Boxes first, widened by far more than the pair test's tolerance, then the test.
    auto box = [](const double* t, double* lo, double* hi) {
      for (int j = 0; j < 3; ++j) {
        lo[j] = std::min(t[j], std::min(t[3 + j], t[6 + j]));
        hi[j] = std::max(t[j], std::max(t[3 + j], t[6 + j]));
        const double pad = 1e-3 * (1.0 + std::max(std::fabs(lo[j]), std::fabs(hi[j])));
        lo[j] -= pad;
        hi[j] += pad;
      }
    };
    for (size_t i = 0; i < touching_a.size(); ++i) {
      double alo[3], ahi[3];
      box(&a.values[9 * i], alo, ahi);
      for (size_t j = 0; j < touching_b.size(); ++j) {
        double blo[3], bhi[3];
        box(&b.values[9 * j], blo, bhi);
        if (alo[0] > bhi[0] || blo[0] > ahi[0] || alo[1] > bhi[1] || blo[1] > ahi[1] || alo[2] > bhi[2] ||
            blo[2] > ahi[2]) {
          continue;
        }
        double P[9], Q[9], s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
        std::copy(&a.values[9 * i], &a.values[9 * i] + 9, P);
        std::copy(&b.values[9 * j], &b.values[9 * j] + 9, Q);
        int32_t coplanar = 0;
        std::vector<host_calls::Arg> args(9);
        for (int k = 0; k < 3; ++k) {
          args[k].v = P + 3 * k;
          args[3 + k].v = Q + 3 * k;
        }
        args[6].i = &coplanar;
        args[7].v = s1;
        args[8].v = s2;
        if (call_export(lib, "tri_tri_intersect_with_isectline", args) != 1.0) continue;
        touching_a[i] = touching_b[j] = 1;
        if (!coplanar) segments.push_back({s1[0], s1[1], s1[2], s2[0], s2[1], s2[2]});
      }
    }
  }

  std::ofstream out(path, std::ios::binary);
  if (!out) throw ScriptError{"--obj: cannot write '" + path + "'"};
  out << "# collide3d-run: " << call << " -> " << number_text(answer) << "\n"
      << "# The two models placed and turned as the query placed them; \"touching\": the triangles\n"
      << "# that cross or touch a triangle of the other model, \"crossing\": where they cross.\n";
  auto vertex = [&](const double* p) {
    out << "v " << number_text(p[0]) << " " << number_text(p[1]) << " " << number_text(p[2]) << "\n";
  };
  for (size_t k = 0; k < a.values.size(); k += 3) vertex(&a.values[k]);
  for (size_t k = 0; k < b.values.size(); k += 3) vertex(&b.values[k]);
  for (const auto& s : segments) {
    vertex(&s[0]);
    vertex(&s[3]);
  }
  const size_t base_b = a.values.size() / 3, base_s = base_b + b.values.size() / 3;
  auto faces = [&](const std::string& group, const std::vector<char>& touching, size_t base, char want) {
    bool any = false;
    for (size_t t = 0; t < touching.size(); ++t) any = any || touching[t] == want;
    if (!any) return;
    if (!group.empty()) out << "g " << group << "\n";
    for (size_t t = 0; t < touching.size(); ++t) {
      if (touching[t] != want) continue;
      const size_t v = base + 3 * t + 1;
      out << "f " << v << " " << v + 1 << " " << v + 2 << "\n";
    }
  };
  faces("first_model_" + std::to_string(a.number), touching_a, 0, 0);
  faces("second_model_" + std::to_string(b.number), touching_b, base_b, 0);
  out << "g touching\n";
  faces("", touching_a, 0, 1);
  faces("", touching_b, base_b, 1);
  if (!segments.empty()) {
    out << "g crossing\n";
    for (size_t k = 0; k < segments.size(); ++k) {
      out << "l " << base_s + 2 * k + 1 << " " << base_s + 2 * k + 2 << "\n";
    }
  }
  if (!out.flush()) throw ScriptError{"--obj: cannot write '" + path + "'"};
}

// The sphere and capsule queries (and the nearest point), which --obj draws with the one model
// they place.
bool is_shape_query(const char* name) {
  static const char* const names[] = {"model_check_sphere_collision", "model_check_capsule_collision",
                                      "model_nearest_point",          "model_push_sphere",
                                      "model_push_capsule",           "model_cast_sphere",
                                      "model_cast_capsule",           "model_slide_sphere",
                                      "model_slide_capsule"};
  for (const char* n : names) {
    if (std::strcmp(n, name) == 0) return true;
  }
  return false;
}

// Writes a shape query as a Wavefront OBJ file: the model placed as the query placed it (the
// triangles the query lists as contacts in the group "touching"), and as lines in the group
// "path": the shape's axis where it starts and where the query leaves it (a sphere's is a
// point), the path of its centre between the two, and each contact's normal drawn r long
// from its point (for a sphere, to where its centre stood at that contact). The nearest
// point query draws the line from its point to the nearest point found.
void write_shape_picture(const DynamicLibrary& lib, const std::string& path, const std::string& call,
                         const char* name, const std::vector<double>& d, double answer, const PlacedModel& m) {
  const bool nearest = std::strcmp(name, "model_nearest_point") == 0;
  const bool capsule = std::strstr(name, "capsule") != nullptr;
  double a[3], b[3], r = 0.0, move[3] = {0, 0, 0};
  const size_t at = 4, radius = capsule ? 10 : 7;
  for (int k = 0; k < 3; ++k) {
    a[k] = d[at + k];
    b[k] = capsule ? d[at + 3 + k] : a[k];
  }
  if (!nearest) r = d[radius];
  double buffer[3];
  for (int k = 0; k < 3; ++k) buffer[k] = call_export(lib, "get_vector_buffer", {dbl(k)});
  // Where the query leaves the shape: pushed by the buffer, cast to t of its move (the whole
  // move when it meets nothing), slid by the buffer; checks and refusals leave it in place.
  const bool moves = d.size() > radius + 1;
  if (std::strstr(name, "_push_") && answer > 0.0) std::copy(buffer, buffer + 3, move);
  if (std::strstr(name, "_slide_") && answer >= 0.0) std::copy(buffer, buffer + 3, move);
  if (std::strstr(name, "_cast_") && moves) {
    const double t = answer >= 0.0 ? answer : 1.0;
    for (int k = 0; k < 3; ++k) move[k] = t * d[radius + 1 + k];
  }
  // Bad input draws the shape where it was given, if anywhere.
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(move[k])) std::fill(move, move + 3, 0.0);
  }
  std::vector<std::array<double, 6>> lines;
  auto line = [&](const double* p, const double* q) { lines.push_back({p[0], p[1], p[2], q[0], q[1], q[2]}); };
  double a2[3], b2[3], mid[3], mid2[3];
  for (int k = 0; k < 3; ++k) {
    a2[k] = a[k] + move[k];
    b2[k] = b[k] + move[k];
    mid[k] = 0.5 * (a[k] + b[k]);
    mid2[k] = mid[k] + move[k];
  }
  if (nearest) {
    if (answer >= 0.0) line(a, buffer);
  } else {
    line(a, b);
    if (move[0] != 0.0 || move[1] != 0.0 || move[2] != 0.0) {
      line(mid, mid2);
      line(a2, b2);
    }
  }
  std::vector<char> touching(m.values.size() / 9, 0);
  const double count = call_export(lib, "get_contact_number", {});
  for (double k = 0; k < count; ++k) {
    double f[8];
    for (int j = 0; j < 8; ++j) f[j] = call_export(lib, "get_contact_value", {dbl(k), dbl(j)});
    if (f[7] >= 0.0 && f[7] < static_cast<double>(touching.size())) touching[static_cast<size_t>(f[7])] = 1;
    if (!nearest && r > 0.0) {
      const double tip[3] = {f[0] + r * f[3], f[1] + r * f[4], f[2] + r * f[5]};
      line(f, tip);
    }
  }

  std::ofstream out(path, std::ios::binary);
  if (!out) throw ScriptError{"--obj: cannot write '" + path + "'"};
  out << "# collide3d-run: " << call << " -> " << number_text(answer) << "\n"
      << "# The model placed and turned as the query placed it; \"touching\": the triangles of its\n"
      << "# contacts; \"path\": the shape's axis at its start and where the query leaves it, its\n"
      << "# centre's path, and each contact's normal drawn r long from the contact.\n"
      << "# legend: blue: the model, red: the triangles of the contacts, black: the shape's axis at its start and "
         "end, its centre's path and the contacts' normals\n";
  auto vertex = [&](const double* p) {
    out << "v " << number_text(p[0]) << " " << number_text(p[1]) << " " << number_text(p[2]) << "\n";
  };
  for (size_t k = 0; k < m.values.size(); k += 3) vertex(&m.values[k]);
  for (const auto& l : lines) {
    vertex(&l[0]);
    vertex(&l[3]);
  }
  for (const char want : {char{0}, char{1}}) {
    bool any = false;
    for (char t : touching) any = any || t == want;
    if (!any) continue;
    out << "g " << (want ? std::string("touching") : "first_model_" + std::to_string(m.number)) << "\n";
    for (size_t t = 0; t < touching.size(); ++t) {
      if (touching[t] != want) continue;
      out << "f " << 3 * t + 1 << " " << 3 * t + 2 << " " << 3 * t + 3 << "\n";
    }
  }
  if (!lines.empty()) {
    out << "g path\n";
    const size_t base = m.values.size() / 3;
    for (size_t k = 0; k < lines.size(); ++k) out << "l " << base + 2 * k + 1 << " " << base + 2 * k + 2 << "\n";
  }
  if (!out.flush()) throw ScriptError{"--obj: cannot write '" + path + "'"};
}

// The state of one run: the library, what it has filed, and where pictures go.
struct Session {
  const DynamicLibrary& lib;
  ModelMirror mirror;
  std::string obj_path;     // empty: no pictures
  std::string script_dir;   // where relative mesh files are found; empty: the current directory
  long model_queries = 0;   // model_check_collision and shape queries run
  long pictures = 0;        // of them, drawn into obj_path
};

// Runs one script line (comment already removed, not blank); returns it with its result.
std::string run_line(Session& session, const std::string& text) {
  const DynamicLibrary& lib = session.lib;
  std::string word;
  std::vector<Item> items;
  split_line(text, &word, &items);
  if (word == "define_model_from_file") {
    if (items.size() != 1 || items[0].bracketed) {
      throw ScriptError{"usage: define_model_from_file FILE   (a Wavefront .obj or an .off file)"};
    }
    const std::string& file = items[0].words[0];
    const bool relative = !file.empty() && file[0] != '/' && file[0] != '\\' && file.find(':') == std::string::npos;
    const std::string path = relative && !session.script_dir.empty() ? session.script_dir + "/" + file : file;
    return define_model_from_file(lib, &session.mirror, path, file);
  }
  const ExportInfo& e = resolve_name(word);
  const std::vector<std::string> names = param_names(e);
  const size_t arity = names.size();

  if (items.size() != arity) {
    throw ScriptError{"'" + word + "' takes " + std::to_string(arity) + " argument" + (arity == 1 ? "" : "s") +
                      ", got " + std::to_string(items.size()) + " (usage: " + usage_text(e, names) + ")"};
  }

  // Storage for what the address arguments point at; sized before any address is taken.
  std::vector<host_calls::Arg> args(arity);
  std::vector<double> vectors(3 * arity);
  std::vector<int32_t> flags(arity);
  std::vector<std::vector<double>> arrays(arity);
  std::vector<std::vector<int32_t>> index_arrays(arity);
  std::vector<bool> null_address(arity, false);
  std::string echo = word;
  for (size_t k = 0; k < arity; ++k) {
    const Item& item = items[k];
    const char kind = e.kinds[k];
    const std::string which = "argument " + std::to_string(k + 1) + " (" + names[k] + ")";
    if (kind == 'd') {
      if (item.bracketed) throw ScriptError{which + " is a number, not a bracketed group"};
      if (!parse_number(item.words[0], &args[k].d)) {
        throw ScriptError{which + ": '" + item.words[0] + "' is not a number"};
      }
      echo += " " + number_text(args[k].d);
    } else if (kind == 'v') {
      if (!item.bracketed) throw ScriptError{which + " is a vector: write it as [x y z]"};
      if (item.words.size() != 3) {
        throw ScriptError{which + " is a vector of 3 numbers, got " + std::to_string(item.words.size())};
      }
      double* v = &vectors[3 * k];
      echo += " [";
      for (size_t j = 0; j < 3; ++j) {
        if (!parse_number(item.words[j], &v[j])) {
          throw ScriptError{which + ": '" + item.words[j] + "' is not a number"};
        }
        echo += (j ? " " : "") + number_text(v[j]);
      }
      echo += "]";
      args[k].v = v;
    } else if (kind == 'a' || kind == 'n') {
      if (!item.bracketed && item.words[0] == "null") {
        null_address[k] = true;
        echo += " null";
        continue;
      }
      if (!item.bracketed) throw ScriptError{which + " is an array: write it as [a b c ...], or null"};
      echo += " [";
      for (size_t j = 0; j < item.words.size(); ++j) {
        std::string shown;
        if (kind == 'a') {
          double x;
          if (!parse_number(item.words[j], &x)) throw ScriptError{which + ": '" + item.words[j] + "' is not a number"};
          arrays[k].push_back(x);
          shown = number_text(x);
        } else {
          int32_t x;
          if (!parse_int32(item.words[j], &x)) {
            throw ScriptError{which + ": '" + item.words[j] + "' is not a 32-bit integer"};
          }
          index_arrays[k].push_back(x);
          shown = std::to_string(x);
        }
        echo += (j ? " " : "") + shown;
      }
      echo += "]";
    } else {
      if (!item.bracketed || item.words.size() != 1) {
        throw ScriptError{which + " is the address of a 32-bit integer: write its value before the call as [n]"};
      }
      if (!parse_int32(item.words[0], &flags[k])) {
        throw ScriptError{which + ": '" + item.words[0] + "' is not a 32-bit integer"};
      }
      echo += " [" + std::to_string(flags[k]) + "]";
      args[k].i = &flags[k];
    }
  }

  // Addresses of the arrays, once they are complete; an empty one still gets an address
  // that is not null. Then each array against what its count asks of it.
  for (size_t k = 0; k < arity; ++k) {
    if (null_address[k]) continue;
    static double no_double;
    static int32_t no_int;
    if (e.kinds[k] == 'a') args[k].v = arrays[k].empty() ? &no_double : arrays[k].data();
    if (e.kinds[k] == 'n') args[k].i = index_arrays[k].empty() ? &no_int : index_arrays[k].data();
    const export_params::ArrayParam* a =
        e.kinds[k] == 'a' || e.kinds[k] == 'n' ? export_params::array_param(names[k]) : nullptr;
    if (!a) continue;
    for (size_t c = 0; c < arity; ++c) {
      if (names[c] != a->count || e.kinds[c] != 'd') continue;
      const double count = args[c].d;
      const size_t held = e.kinds[k] == 'a' ? arrays[k].size() : index_arrays[k].size();
      // A count that is not a whole number from 0 up is refused by the library unread.
      if (!(count >= 0.0) || count != std::floor(count) || count > 1e18) continue;
      if (count * a->per_unit > static_cast<double>(held)) {
        throw ScriptError{"argument " + std::to_string(k + 1) + " (" + names[k] + ") holds " + std::to_string(held) +
                          " numbers; " + names[c] + " " + number_text(count) + " asks for " +
                          number_text(count * a->per_unit)};
      }
    }
  }

  void* fn = lib.symbol(word.c_str());
  if (!fn) {
    throw ScriptError{"the library exports no '" + word + "'" +
                      (word.find('@') != std::string::npos ? " (decorated names exist in the Windows builds only)" : "")};
  }

  const bool report = std::strcmp(e.name, "model_collision_contacts") == 0;
  const bool picture = !session.obj_path.empty() && (std::strcmp(e.name, "model_check_collision") == 0 || report);
  const bool shape_picture = !session.obj_path.empty() && is_shape_query(e.name);
  PlacedModel first, second;
  if (picture) {
    const double pa[3] = {args[1].d, args[2].d, args[3].d}, pb[3] = {args[5].d, args[6].d, args[7].d};
    first = place_for_picture(lib, session.mirror, args[0].d, pa, 0.0);
    second = place_for_picture(lib, session.mirror, args[4].d, pb, 1.0);
  }
  if (shape_picture) {
    const double p[3] = {args[1].d, args[2].d, args[3].d};
    first = place_for_picture(lib, session.mirror, args[0].d, p, 0.0);
  }
  const double result = e.call(fn, args.data());
  std::vector<double> doubles;
  std::vector<std::vector<double>> given_arrays;
  std::vector<std::vector<int32_t>> given_indices;
  for (size_t k = 0; k < arity; ++k) {
    if (e.kinds[k] == 'd') doubles.push_back(args[k].d);
    if (e.kinds[k] == 'a') given_arrays.push_back(arrays[k]);
    if (e.kinds[k] == 'n') given_indices.push_back(index_arrays[k]);
  }
  session.mirror.observe(e.name, doubles, result, given_arrays, given_indices);
  if (picture || shape_picture) ++session.model_queries;
  if (picture && first.known && second.known) {
    write_picture(lib, session.obj_path, echo, result, first, second, report ? read_report(lib) : Reported());
    ++session.pictures;
  }
  if (shape_picture && first.known) {
    write_shape_picture(lib, session.obj_path, echo, e.name, doubles, result, first);
    ++session.pictures;
  }
  std::string line = echo + " -> " + number_text(result);
  for (size_t k = 0; k < arity; ++k) {
    if (e.kinds[k] == 'v') {
      const double* v = &vectors[3 * k];
      line += "  " + names[k] + "=[" + number_text(v[0]) + " " + number_text(v[1]) + " " + number_text(v[2]) + "]";
    } else if (e.kinds[k] == 'i') {
      line += "  " + names[k] + "=[" + std::to_string(flags[k]) + "]";
    }
  }
  return line;
}

void list_exports() {
  size_t n;
  const ExportInfo* t = host_calls::exports(&n);
  std::printf("# convention, bytes of arguments, result, call; a stdcall export is also name@bytes\n");
  for (size_t k = 0; k < n; ++k) {
    const ExportInfo& e = t[k];
    std::printf("%-7s %3d  %-6s  %s\n", e.stdcall ? "stdcall" : "cdecl", e.arg_bytes,
                e.returns_int ? "int32" : "double", usage_text(e, param_names(e)).c_str());
  }
  std::printf("# [name] is a vector written [x y z]; [name:int] a 32-bit integer written [n];\n"
              "# [name...] an array of numbers and [name:int...] of 32-bit integers, or null\n");
}

const size_t COMMENT_COLUMN = 48;

const char USAGE[] =
    "usage: collide3d-run [--obj OBJ_FILE] LIBRARY_FILE SCRIPT_FILE   (SCRIPT_FILE - reads standard input)\n"
    "       collide3d-run --list     every export, its convention and arguments\n"
    "       collide3d-run --help     this text: the usage and the script syntax\n";

// The whole description of the runner, printed by --help.
const char HELP[] = R"(
Replays a script of host calls against LIBRARY_FILE, loaded by file name at run time as a
host loads it, and prints every call with its result.

A script holds one call per line: the export's name, then its arguments, separated by
blanks. "#" starts a comment that runs to the end of the line; blank lines are skipped.
A stdcall export may also be written with its decorated name (model_check_collision@64),
which is then looked up under that name. Arguments, by the kind the export takes:
  a double         1   -0.5   1e-3   0x1p-3   nan   inf   -inf
  a vector         [1 0 0]    the address of three doubles
  a 32-bit flag    [-7]       the address of an integer, holding this value before the call
  an array         [1 0 0 0 1 0 0 0 1]   the address of as many numbers as are written
                   (32-bit integers for `indices`), or the word null for a null address.
                   When the array's count argument is a whole number, the array must
                   hold what the count asks for (9 a triangle for `values`, 3 a vertex
                   for `vertices`, 3 a triangle for `indices`): the runner never lets
                   the library read past what the line wrote.

The output repeats the script: comment lines and blank lines as they are, and each call as
  name arguments -> result
followed, for an export that takes addresses, by what each address holds after the call
(`v=[x y z]`, `coplanar=[n]`), then by the line's own comment, if any. Numbers are printed
in the shortest form that reads back as the same double, so a result can be pasted into
the next script; NaN prints as nan whatever its sign.

Besides the exports, a script may use one command of the runner's own:
  define_model_from_file FILE     files the triangles of a Wavefront OBJ or OFF file as a
                                  new model, through begin_define_model, model_add_triangle
                                  and end_define_model as a host would call them, and prints
                                  "-> number  triangles=count". A relative FILE is taken
                                  from the script's directory (the current one for "-").

--obj OBJ_FILE: after each model_check_collision or model_collision_contacts, OBJ_FILE is
written anew (so it shows the script's last query it can draw) as a Wavefront OBJ file of
the two models placed and turned exactly as the query placed them, in the groups
first_model_N and second_model_N; the triangles that cross or touch a triangle of the
other model are in the group "touching" instead, and the segments along which they cross
are lines in the group "crossing": for model_collision_contacts the pairs and segments it
reported, for model_check_collision answering 1 those that tri_tri_intersect_with_isectline
finds. Any 3-D viewer then shows why two models touch; tools/draw_obj.py draws it as a
picture. A sphere or capsule query (and model_nearest_point) is drawn too: its model placed
as the query placed it, the triangles of its contacts in the group "touching", and as lines
in the group "path" the shape's axis where it starts and where the query leaves it
(pushed, cast to its contact, slid), its centre's path, and each contact's normal drawn r
long from the contact. Only models defined through the script can be drawn: a script that
asks no model or shape query of such models leaves OBJ_FILE alone and ends with exit
status 1, saying so.

A bad line (unknown name, wrong number of arguments, a word that is not a number, a
malformed vector, a mesh file that cannot be read) stops the run with FILE:LINE: and the
problem on stderr, exit status 1; the lines before it have been run and printed. Usage
errors exit with status 2.
)";

int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

// The name handed to the loader. A bare name of a file in the current directory is made a
// path, since dlopen would otherwise look in the library search path only; on
// Windows, separators become backslashes, as LoadLibrary documents.
std::string loader_name(std::string file) {
#if defined(_WIN32)
  for (char& c : file) {
    if (c == '/') c = '\\';
  }
#else
  if (file.find('/') == std::string::npos) {
    std::ifstream probe(file);
    if (probe) file = "./" + file;
  }
#endif
  return file;
}

int run(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    list_exports();
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(USAGE, stdout);
    std::fputs(HELP, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::string obj_path;
  if (argc == 5 && std::strcmp(argv[1], "--obj") == 0) {
    obj_path = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 3 || (obj_path.empty() && std::strcmp(argv[1], "--obj") == 0)) return usage();
  const std::string library_file = argv[1];
  const std::string script_file = argv[2];

  std::ifstream file;
  std::istream* in = &std::cin;
  const std::string shown = script_file == "-" ? "<stdin>" : script_file;
  if (script_file != "-") {
    file.open(script_file, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "collide3d-run: cannot open script file '%s'\n", script_file.c_str());
      return 1;
    }
    in = &file;
  }

#if defined(_WIN32)
  // No dialog box from the loader when the library or one of its imports is missing.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
#endif
  DynamicLibrary lib;
  if (!lib.open(loader_name(library_file))) {
    std::ifstream probe(library_file, std::ios::binary);
    std::fprintf(stderr, "collide3d-run: cannot load library '%s': %s\n", library_file.c_str(),
                 probe ? lib.error().c_str() : "no such file");
    return 1;
  }

  Session session{lib, {}, obj_path, ""};
  if (script_file != "-") {
    const size_t slash = script_file.find_last_of("/\\");
    session.script_dir = slash == std::string::npos ? "." : script_file.substr(0, slash == 0 ? 1 : slash);
  }
  std::string line;
  for (long number = 1; std::getline(*in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // an editor's UTF-8 mark
    const size_t hash = line.find('#');
    const std::string code = line.substr(0, hash);
    if (code.find_first_not_of(" \t") == std::string::npos) {
      // Comment lines and blank lines pass through, so the output reads like the script.
      std::fputs((line + "\n").c_str(), stdout);
      continue;
    }
    try {
      std::string out = run_line(session, code);
      if (hash != std::string::npos) {
        // A comment after a call follows its result, lined up where the line is short.
        out.resize(std::max(out.size() + 2, COMMENT_COLUMN), ' ');
        out += line.substr(hash);
      }
      std::fputs((out + "\n").c_str(), stdout);
    } catch (const ScriptError& err) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s:%ld: %s\n", shown.c_str(), number, err.message.c_str());
      return 1;
    }
  }
  if (in->bad()) {
    std::fprintf(stderr, "collide3d-run: error reading '%s'\n", shown.c_str());
    return 1;
  }
  if (std::fflush(stdout) != 0) return 1;
  // An --obj run that drew nothing fails, so that an old file is not taken for this run's.
  if (!obj_path.empty() && session.pictures == 0) {
    std::fprintf(stderr, "collide3d-run: --obj: '%s' not written: %s\n", obj_path.c_str(),
                 session.model_queries == 0
                     ? "the script asks no model query (model_check_collision, model_collision_contacts) and no sphere or capsule query"
                     : "no query of the script names models it defined (define_model_from_file, "
                       "begin_define_model)");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The same bytes on every platform: no carriage returns added to the output.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  try {
    return run(argc, argv);
  } catch (const std::exception& ex) {
    std::fflush(stdout);
    std::fprintf(stderr, "collide3d-run: %s\n", ex.what());
    return 1;
  }
}
