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

// Bytes of arguments as a 32-bit caller pushes them: 8 a double, 4 an address. A stdcall
// function removes them on return and is decorated name@bytes.
inline int argument_bytes(const char* text) {
  int n = 0;
  for (const Param& p : parse(text)) n += p.type == "double" ? 8 : 4;
  return n;
}

}  // namespace export_params

#endif
