// Reading a triangle mesh from a Wavefront OBJ or an OFF file, for the host-call runner.
// Faces with more than three corners are fanned into triangles from their first corner.
// Any fault (a missing file, a vertex line with too few numbers, a word that is not a
// finite number, a face that names no vertex or has fewer than three corners) throws a
// MeshError naming the file and line.
#ifndef COLLIDE3D_MESH_FILE_H
#define COLLIDE3D_MESH_FILE_H

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mesh_file {

struct MeshError {
  std::string message;
};

// Triangles as nine doubles each: x, y, z of the three corners.
using Triangles = std::vector<double>;

namespace detail {

inline MeshError error_at(const std::string& file, long line, const std::string& what) {
  return MeshError{file + ":" + std::to_string(line) + ": " + what};
}

inline bool finite_number(const std::string& word, double* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const double d = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size() || !std::isfinite(d)) return false;
  *out = d;
  return true;
}

// A whole word as a long integer within +-2^31.
inline bool whole_number(const std::string& word, long* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  if (end != word.c_str() + word.size() || errno == ERANGE || v > 2147483647LL || v < -2147483647LL) return false;
  *out = static_cast<long>(v);
  return true;
}

inline std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The text of a line without its comment and carriage return.
inline std::string code_of(std::string line) {
  const size_t hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

inline void add_corner(Triangles* out, const std::vector<double>& xyz, size_t v) {
  out->insert(out->end(), xyz.begin() + 3 * v, xyz.begin() + 3 * v + 3);
}

// Fans the polygon of 0-based corner indices into triangles (c0, ck, ck+1).
inline void fan(Triangles* out, const std::vector<double>& xyz, const std::vector<size_t>& corners) {
  for (size_t k = 1; k + 1 < corners.size(); ++k) {
    add_corner(out, xyz, corners[0]);
    add_corner(out, xyz, corners[k]);
    add_corner(out, xyz, corners[k + 1]);
  }
}

// Wavefront OBJ: "v x y z [w]" and "f a b c ...", where a corner is i, i/t, i//n or i/t/n,
// 1-based, or negative to count back from the latest vertex. Faces may name only vertices
// that come before them. Other statements (vt, vn, g, o, s, usemtl, mtllib, l, p) are
// skipped.
inline Triangles read_obj(std::istream& in, const std::string& file) {
  std::vector<double> xyz;
  Triangles out;
  std::string line;
  for (long number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string> w = words_of(code_of(line));
    if (w.empty()) continue;
    if (w[0] == "v") {
      if (w.size() < 4) throw error_at(file, number, "a vertex needs three coordinates, got " + std::to_string(w.size() - 1));
      for (int k = 1; k <= 3; ++k) {
        double d;
        if (!finite_number(w[k], &d)) throw error_at(file, number, "'" + w[k] + "' is not a finite number");
        xyz.push_back(d);
      }
    } else if (w[0] == "f") {
      if (w.size() < 4) {
        throw error_at(file, number, "a face needs at least three corners, got " + std::to_string(w.size() - 1));
      }
      const long count = static_cast<long>(xyz.size() / 3);
      std::vector<size_t> corners;
      for (size_t k = 1; k < w.size(); ++k) {
        const std::string index = w[k].substr(0, w[k].find('/'));
        long i;
        if (!whole_number(index, &i)) throw error_at(file, number, "'" + w[k] + "' is not a vertex index");
        const long v = i > 0 ? i - 1 : count + i;
        if (i == 0 || v < 0 || v >= count) {
          throw error_at(file, number,
                         "corner " + w[k] + " names no vertex (" + std::to_string(count) + " defined so far)");
        }
        corners.push_back(static_cast<size_t>(v));
      }
      fan(&out, xyz, corners);
    }
  }
  return out;
}

// OFF: the word OFF, then the counts "V F E", then V lines "x y z", then F lines
// "n i1 ... in" of 0-based indices, each perhaps followed by a colour, which is skipped.
inline Triangles read_off(std::istream& in, const std::string& file) {
  // The words of the file's lines that hold any, with their line numbers.
  std::string line;
  long number = 0;
  auto next = [&](std::vector<std::string>* w, const char* what) {
    while (std::getline(in, line)) {
      ++number;
      *w = words_of(code_of(line));
      if (!w->empty()) return;
    }
    throw error_at(file, number, std::string("the file ends before ") + what);
  };
  std::vector<std::string> w;
  next(&w, "its OFF header");
  if (w[0] != "OFF") throw error_at(file, number, "an OFF file starts with the word OFF, not '" + w[0] + "'");
  w.erase(w.begin());
  if (w.empty()) next(&w, "its counts");
  long nv, nf, ne;
  if (w.size() < 3 || !whole_number(w[0], &nv) || !whole_number(w[1], &nf) || !whole_number(w[2], &ne) || nv < 0 ||
      nf < 0) {
    throw error_at(file, number, "expected the counts of vertices, faces and edges");
  }
  std::vector<double> xyz;
  for (long k = 0; k < nv; ++k) {
    next(&w, ("vertex " + std::to_string(k + 1) + " of " + std::to_string(nv)).c_str());
    if (w.size() < 3) throw error_at(file, number, "a vertex needs three coordinates, got " + std::to_string(w.size()));
    for (int j = 0; j < 3; ++j) {
      double d;
      if (!finite_number(w[j], &d)) throw error_at(file, number, "'" + w[j] + "' is not a finite number");
      xyz.push_back(d);
    }
  }
  Triangles out;
  for (long k = 0; k < nf; ++k) {
    next(&w, ("face " + std::to_string(k + 1) + " of " + std::to_string(nf)).c_str());
    long n;
    if (!whole_number(w[0], &n) || n < 0) throw error_at(file, number, "'" + w[0] + "' is not a corner count");
    if (n < 3) throw error_at(file, number, "a face needs at least three corners, got " + std::to_string(n));
    if (static_cast<long>(w.size()) - 1 < n) {
      throw error_at(file, number,
                     "the face has " + std::to_string(w.size() - 1) + " indices, not the " + std::to_string(n) + " it announces");
    }
    std::vector<size_t> corners;
    for (long j = 1; j <= n; ++j) {
      long i;
      if (!whole_number(w[j], &i)) throw error_at(file, number, "'" + w[j] + "' is not a vertex index");
      if (i < 0 || i >= nv) {
        throw error_at(file, number, "index " + w[j] + " names no vertex (the file has " + std::to_string(nv) + ")");
      }
      corners.push_back(static_cast<size_t>(i));
    }
    fan(&out, xyz, corners);
  }
  return out;
}

inline bool ends_with(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t k = 0; k < tail.size(); ++k) {
    char c = s[s.size() - tail.size() + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[k]) return false;
  }
  return true;
}

}  // namespace detail

// The triangles of an .obj or .off file (told apart by the name's ending, in any case).
inline Triangles read_mesh(const std::string& file) {
  const bool obj = detail::ends_with(file, ".obj");
  if (!obj && !detail::ends_with(file, ".off")) {
    throw MeshError{file + ": not a mesh file this runner reads (a Wavefront .obj or an .off file)"};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw MeshError{file + ": cannot open the file"};
  Triangles t = obj ? detail::read_obj(in, file) : detail::read_off(in, file);
  if (in.bad()) throw MeshError{file + ": error reading the file"};
  return t;
}

}  // namespace mesh_file

#endif
