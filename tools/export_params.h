// Reading an export list entry's C parameter list, "(double x, const double* v)": the
// types and names of its parameters, and the bytes a 32-bit caller pushes for them. The
// header generator and the host-call code (runner, tests) read the list through this
// alone, so the names and the byte counts they print cannot disagree. Standard library
// only: the generator runs on the build machine.
#ifndef COLLIDE3D_EXPORT_PARAMS_H
#define COLLIDE3D_EXPORT_PARAMS_H

#include <string>
#include <vector>

namespace export_params {

struct Param {
  std::string type;  // "double", "double*", "const double*" or "int32_t*", white space folded
  std::string name;
};

inline std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\n");
  const size_t e = s.find_last_not_of(" \t\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The parameters of `text`, parentheses included; "()" has none.
inline std::vector<Param> parse(const char* text) {
  std::string s = trim(text);
  if (s.size() < 2) return {};
  s = trim(s.substr(1, s.size() - 2));
  std::vector<Param> out;
  size_t start = 0;
  while (!s.empty()) {
    const size_t comma = s.find(',', start);
    const std::string one = trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    const size_t split = one.find_last_of(" *");
    Param p;
    p.name = one.substr(split + 1);
    // The type with its white space folded: "const double *" becomes "const double*".
    const std::string type = trim(one.substr(0, split + 1));
    for (size_t i = 0; i < type.size(); ++i) {
      if (type[i] == ' ' && (i + 1 == type.size() || type[i + 1] == ' ' || type[i + 1] == '*')) continue;
      p.type += type[i];
    }
    out.push_back(p);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// An address parameter that carries many values rather than one vector: the array's
// name in the export list, the elements it holds per unit of its count, and the name of
// that count (a double parameter of the same export). Other address parameters are a
// vector of three doubles, or a single 32-bit flag.
struct ArrayParam {
  const char* name;
  int per_unit;
  const char* count;
};

inline const ArrayParam* array_param(const std::string& name) {
  static const ArrayParam ARRAYS[] = {{"values", 9, "count"}, {"vertices", 3, "nv"}, {"indices", 3, "nt"}, {"contacts", 12, "capacity"}};
  for (const ArrayParam& a : ARRAYS) {
    if (name == a.name) return &a;
  }
  return nullptr;
}

// One letter per parameter: 'd' a double, 'v' the address of three doubles, 'i' the
// address of a 32-bit integer, 'a' an array of doubles, 'n' an array of 32-bit integers.
inline std::string kinds(const char* text) {
  std::string k;
  for (const Param& p : parse(text)) {
    const bool array = p.type != "double" && array_param(p.name) != nullptr;
    const bool doubles = p.type.find("double") != std::string::npos;
    k += p.type == "double" ? 'd' : doubles ? (array ? 'a' : 'v') : (array ? 'n' : 'i');
  }
  return k;
}

// Bytes of arguments as a 32-bit caller pushes them: 8 a double, 4 an address. A stdcall
// function removes them on return and is decorated name@bytes.
inline int argument_bytes(const char* text) {
  int n = 0;
  for (const Param& p : parse(text)) n += p.type == "double" ? 8 : 4;
  return n;
}

}  // namespace export_params

#endif
