// collide3d-replay: the same answers on every platform.
//
//   collide3d-replay generate DIR [SEED]
//       writes DIR/flat.calls and DIR/turned.calls, seeded scripts for collide3d-run:
//       models defined and replaced, model and ray queries at many poses, the result
//       buffer read after every writer, bounces, the stored triangle pair, the
//       address-taking triangle tests, point rotations, radii, sphere and capsule queries
//       with their contacts, contact reports of two models with theirs, and the inside
//       test. In flat.calls every angle
//       is zero; in turned.calls the rotation sets hold angles.
//   collide3d-replay compare flat|turned REFERENCE OTHER
//       compares two outputs of collide3d-run for the same script, value by value.
//
// Each script's coordinates are small dyadic numbers, so every platform reads the same
// doubles, and the arithmetic is IEEE double everywhere: without rotation every value
// must come out bit for bit the same (exit status 1 on any difference). Values that pass
// through sine and cosine may differ in their last bits between C runtimes; for the
// turned script the comparison reports how many values differ and by how much (ulps,
// relative difference) and how many yes-or-no answers and hits differ, and fails only on
// a difference no such rounding explains: a value off by more than 1e-6 of its size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// splitmix64: the same numbers from the same seed on every platform and compiler.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number in [lo, hi].
  long range(long lo, long hi) { return lo + static_cast<long>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  bool chance(int percent) { return range(1, 100) <= percent; }
  // A multiple of 1/16 in [-limit, limit]: exact in every decimal and binary reading.
  double coord(double limit) {
    const long n = static_cast<long>(16 * limit);
    return static_cast<double>(range(-n, n)) / 16.0;
  }
};

std::string num(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

class Script {
 public:
  Script(uint64_t seed, bool turned) : rng_{seed}, turned_(turned) {}

  std::string text() {
    out_ << "# " << (turned_ ? "turned" : "flat") << " replay script, generated; every value is dyadic\n";
    for (int section = 0; section < 24; ++section) run_section();
    return out_.str();
  }

 private:
  void line(const std::string& s) { out_ << s << "\n"; }

  std::string coords(int n, double limit) {
    std::string s;
    for (int k = 0; k < n; ++k) s += (k ? " " : "") + num(rng_.coord(limit));
    return s;
  }

  std::string vec(double limit) { return "[" + coords(3, limit) + "]"; }

  // A triangle near a random centre, so that models have some extent and some holes.
  std::string triangle(double spread, double centre = 2) {
    const double cx = rng_.coord(centre), cy = rng_.coord(centre), cz = rng_.coord(centre);
    std::string s;
    for (int v = 0; v < 3; ++v) {
      s += (v ? " " : "") + num(cx + rng_.coord(spread)) + " " + num(cy + rng_.coord(spread)) + " " +
           num(cz + rng_.coord(spread));
    }
    return s;
  }

  void add_model_values() {
    const long triangles = rng_.range(1, 24);
    for (long t = 0; t < triangles; ++t) {
      if (rng_.chance(20)) {
        // The same triangle as three points.
        std::istringstream in(triangle(1.5));
        std::string w[9];
        for (std::string& x : w) in >> x;
        for (int v = 0; v < 3; ++v) line("model_add_point " + w[3 * v] + " " + w[3 * v + 1] + " " + w[3 * v + 2]);
      } else {
        line("model_add_triangle " + triangle(1.5));
      }
    }
  }

  void angles() {
    if (turned_) {
      std::string s = "set_rotations";
      // Whole and half degrees, right angles among them.
      for (int k = 0; k < 6; ++k) {
        s += " " + (rng_.chance(25) ? num(90.0 * static_cast<double>(rng_.range(-2, 2)))
                                    : num(static_cast<double>(rng_.range(-360, 360)) / 2.0));
      }
      line(s);
    } else if (rng_.chance(50)) {
      line("set_rotations 0 0 0 0 0 0");
    }
    if (rng_.chance(30)) line("apply_p_rotation " + coords(4, 3) + " " + num(static_cast<double>(rng_.range(0, 2))));
  }

  void read_buffer() {
    for (int k = 0; k < 3; ++k) line("get_vector_buffer " + std::to_string(k));
  }

  void run_section() {
    // Three new models, sometimes a replacement of an older one.
    for (int m = 0; m < 3; ++m) {
      line("begin_define_model");
      add_model_values();
      line("end_define_model");
      ++models_;
    }
    if (rng_.chance(50)) {
      line("begin_replace_model " + std::to_string(rng_.range(0, models_ - 1)));
      add_model_values();
      line("end_replace_model");
    }
    for (long k = 0; k < models_; k += 1 + rng_.range(0, 3)) {
      line("model_get_triangles " + std::to_string(k));
      line("model_get_radius " + std::to_string(k));
    }
    const long first = models_ - 3;
    for (int q = 0; q < 120; ++q) {
      const long a = rng_.chance(80) ? rng_.range(first, models_ - 1) : rng_.range(0, models_ - 1);
      const long b = rng_.chance(80) ? rng_.range(first, models_ - 1) : rng_.range(0, models_ - 1);
      switch (rng_.range(0, 10)) {
        case 0:
        case 1:
        case 2:
          angles();
          line("model_check_collision " + std::to_string(a) + " " + coords(3, 3) + " " + std::to_string(b) + " " +
               coords(3, 3));
          break;
        case 3:
        case 4: {
          angles();
          // From a random origin towards a random point near the model.
          const double o[3] = {rng_.coord(5), rng_.coord(5), rng_.coord(5)};
          const double p[3] = {rng_.coord(1), rng_.coord(1), rng_.coord(1)};
          const double to[3] = {p[0] + rng_.coord(2), p[1] + rng_.coord(2), p[2] + rng_.coord(2)};
          line("model_check_ray_collision " + std::to_string(a) + " " + num(p[0]) + " " + num(p[1]) + " " + num(p[2]) +
               " " + num(o[0]) + " " + num(o[1]) + " " + num(o[2]) + " " + num(to[0] - o[0]) + " " +
               num(to[1] - o[1]) + " " + num(to[2] - o[2]));
          read_buffer();
          if (rng_.chance(50)) {
            line("ray_bounce_triangle " + coords(3, 2) + " " + coords(3, 1));
            read_buffer();
          }
          break;
        }
        case 5:
          line("SetTriangle1 " + triangle(1.5, 0.5));
          line("SetTriangle2 " + triangle(1.5, 0.5));
          line("GMVarnock");
          break;
        case 6:
          line("tri_tri_intersect_with_isectline " + vec(2) + " " + vec(2) + " " + vec(2) + " " + vec(2) + " " +
               vec(2) + " " + vec(2) + " [-7] [0 0 0] [0 0 0]");
          if (rng_.chance(50)) {
            // Two triangles in the plane z = c.
            const std::string z = num(rng_.coord(1));
            std::string s = "coplanar_tri_tri [0 0 1]";
            for (int v = 0; v < 6; ++v) s += " [" + coords(2, 2) + " " + z + "]";
            line(s);
          }
          break;
        case 7:
          angles();
          line("rotate_my_point " + coords(3, 3) + " " + std::to_string(rng_.range(0, 1)));
          read_buffer();
          if (turned_) {
            // rotate_my_point leaves the sets as they are; apply_rotation2 reads them too.
            line("apply_rotation2 " + vec(3) + " " + std::to_string(rng_.range(0, 1)));
          }
          break;
        case 8:
          line("sphere_sphere_intersect " + coords(3, 2) + " " + num(rng_.coord(2)) + " " + coords(3, 2) + " " +
               num(rng_.coord(2)));
          line("absolute_value " + num(rng_.coord(4)));
          break;
        case 9:
          angles();
          if (rng_.chance(30)) {
            model_report(a, b);
          } else {
            shape_query(a);
          }
          break;
        default:
          line(std::string("set_rotations_enable ") + (rng_.chance(70) ? "1" : "0"));
          angles();
          line("model_check_collision " + std::to_string(a) + " " + coords(3, 1) + " " + std::to_string(b) + " " +
               coords(3, 1));
          line("set_rotations_enable 1");
          break;
      }
    }
  }

  // A sphere or capsule query against model a, then the buffer and the contacts it left.
  void shape_query(long a) {
    const std::string model = std::to_string(a) + " " + coords(3, 2);
    const std::string sphere = coords(3, 4) + " " + num(std::fabs(rng_.coord(2)));
    const std::string capsule = coords(3, 4) + " " + coords(3, 4) + " " + num(std::fabs(rng_.coord(1.5)));
    const std::string move = coords(3, 5);
    switch (rng_.range(0, 8)) {
      case 0: line("model_check_sphere_collision " + model + " " + sphere); return;
      case 1: line("model_check_capsule_collision " + model + " " + capsule); return;
      case 2: line("model_nearest_point " + model + " " + coords(3, 4) + " " + num(std::fabs(rng_.coord(4)))); break;
      case 3: line("model_push_sphere " + model + " " + sphere); break;
      case 4: line("model_push_capsule " + model + " " + capsule); break;
      case 5: line("model_cast_sphere " + model + " " + sphere + " " + move); break;
      case 6: line("model_cast_capsule " + model + " " + capsule + " " + move); break;
      case 7: line("model_slide_sphere " + model + " " + sphere + " " + move); break;
      default: line("model_slide_capsule " + model + " " + capsule + " " + move); break;
    }
    read_buffer();
    line("get_contact_number");
    // The first two contacts, where there are so many: every field.
    for (int k = 0; k < 2; ++k) {
      for (int f = 0; f < 12; ++f) line("get_contact_value " + std::to_string(k) + " " + std::to_string(f));
    }
  }

  // The contact report of models a and b (all pairs, or the first few), the buffer and the
  // contacts it left, then whether b lies inside a. The report only where nothing is turned:
  // there every platform places the triangles with the same bits, so the same pairs touch
  // and every field must agree; turned, a sine's last bit may tip a pair at the edge of
  // touching, which the count could not hide.
  void model_report(long a, long b) {
    const std::string pair = std::to_string(a) + " " + coords(3, 1) + " " + std::to_string(b) + " " + coords(3, 1);
    if (!turned_) {
      line("model_collision_contacts " + pair + " " + std::to_string(rng_.chance(70) ? 0 : rng_.range(1, 3)));
      read_buffer();
      line("get_contact_number");
      for (int k = 0; k < 2; ++k) {
        for (int f = 0; f < 12; ++f) line("get_contact_value " + std::to_string(k) + " " + std::to_string(f));
      }
    }
    angles();
    line("model_check_inside " + pair);
  }

  Random rng_;
  bool turned_;
  long models_ = 0;
  std::ostringstream out_;
};

int generate(const std::string& dir, uint64_t seed) {
  for (int turned = 0; turned < 2; ++turned) {
    const std::string file = dir + (turned ? "/turned.calls" : "/flat.calls");
    std::ofstream out(file, std::ios::binary);
    out << Script(seed * 2 + static_cast<uint64_t>(turned), turned != 0).text();
    if (!out) {
      std::fprintf(stderr, "collide3d-replay: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}

// One call of an output: what was called (the echo) and every number it gave back.
struct Result {
  std::string name, echo;
  std::vector<double> values;
};

bool read_output(const std::string& file, std::vector<Result>* out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "collide3d-replay: cannot read %s\n", file.c_str());
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) {
      std::fprintf(stderr, "collide3d-replay: %s: not a call: %s\n", file.c_str(), line.c_str());
      return false;
    }
    Result r;
    r.echo = line.substr(0, arrow);
    r.name = r.echo.substr(0, r.echo.find(' '));
    // The result, then name=[x y z] for each address: every word that reads as a number.
    std::string rest = line.substr(arrow + 4);
    for (char& c : rest) {
      if (c == '[' || c == ']' || c == '=') c = ' ';
    }
    std::istringstream words(rest);
    std::string w;
    while (words >> w) {
      char* end = nullptr;
      const double d = std::strtod(w.c_str(), &end);
      if (end == w.c_str() + w.size()) r.values.push_back(d);
    }
    out->push_back(r);
  }
  return true;
}

int64_t ordered(double x) {
  int64_t i;
  std::memcpy(&i, &x, sizeof i);
  return i < 0 ? INT64_MIN - i : i;
}

bool is_answer(const std::string& name) {
  return name == "GMVarnock" || name == "model_check_collision" || name == "sphere_sphere_intersect" ||
         name == "model_check_sphere_collision" || name == "model_check_capsule_collision" ||
         name == "coplanar_tri_tri" || name == "tri_tri_intersect_with_isectline" || name == "model_check_inside";
}

int compare(const std::string& kind, const std::string& reference, const std::string& other) {
  std::vector<Result> a, b;
  if (!read_output(reference, &a) || !read_output(other, &b)) return 1;
  const bool exact = kind == "flat";
  bool failed = false;
  if (a.size() != b.size()) {
    std::printf("%s: %zu calls in %s, %zu in %s\n", kind.c_str(), a.size(), reference.c_str(), b.size(), other.c_str());
    return 1;
  }
  long values = 0, differ = 0, answers = 0, answers_differ = 0, hits_differ = 0, beyond = 0;
  double max_ulps = 0.0, max_rel = 0.0;
  long shown = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].echo != b[k].echo || a[k].values.size() != b[k].values.size()) {
      std::printf("%s: call %zu reads differently:\n  %s\n  %s\n", kind.c_str(), k + 1, a[k].echo.c_str(),
                  b[k].echo.c_str());
      return 1;
    }
    for (size_t j = 0; j < a[k].values.size(); ++j) {
      const double x = a[k].values[j], y = b[k].values[j];
      ++values;
      const bool answer = j == 0 && is_answer(a[k].name);
      answers += answer;
      if ((x != x && y != y) || ordered(x) == ordered(y)) continue;
      ++differ;
      const int64_t ox = ordered(x), oy = ordered(y);
      const double ulps = static_cast<double>(ox > oy ? static_cast<uint64_t>(ox) - static_cast<uint64_t>(oy)
                                                      : static_cast<uint64_t>(oy) - static_cast<uint64_t>(ox));
      const double rel = std::fabs(x - y) / std::max(std::fabs(x), std::fabs(y));
      max_ulps = std::max(max_ulps, ulps);
      if (rel == rel) max_rel = std::max(max_rel, rel);
      const bool hit = j == 0 && a[k].name == "model_check_ray_collision" && ((x == 0.0) != (y == 0.0));
      answers_differ += answer;
      hits_differ += hit;
      const double size = std::max(1.0, std::max(std::fabs(x), std::fabs(y)));
      const bool far = !answer && !hit && !(std::fabs(x - y) <= 1e-6 * size);
      beyond += far;
      if ((exact || far || shown < 3) && shown++ < 10) {
        std::printf("%s: call %zu, value %zu: %.17g against %.17g (%.0f ulps)%s\n  %s\n", kind.c_str(), k + 1, j + 1,
                    x, y, ulps, exact || far ? "" : ", within rounding", a[k].echo.c_str());
      }
    }
  }
  failed = exact ? differ > 0 : beyond > 0;
  std::printf("%s %s: %zu calls, %ld values, %ld differ (largest %.0f ulps, relative %.3g); "
              "yes-or-no answers differ %ld of %ld, ray hits %ld; beyond rounding %ld -> %s\n",
              kind.c_str(), other.c_str(), a.size(), values, differ, max_ulps, max_rel, answers_differ, answers,
              hits_differ, beyond, failed ? "FAILED" : "ok");
  return failed ? 1 : 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: collide3d-replay generate DIR [SEED]\n"
               "       collide3d-replay compare flat|turned REFERENCE OTHER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "generate") == 0) {
    return generate(argv[2], argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1);
  }
  if (argc == 5 && std::strcmp(argv[1], "compare") == 0 &&
      (std::strcmp(argv[2], "flat") == 0 || std::strcmp(argv[2], "turned") == 0)) {
    return compare(argv[2], argv[3], argv[4]);
  }
  return usage();
}
