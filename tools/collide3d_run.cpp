// collide3d-run: replays a script of host calls against the library, loaded by file name
// at run time as a host loads it, and prints every call with its result.
//
//   collide3d-run LIBRARY_FILE SCRIPT_FILE    SCRIPT_FILE "-" reads standard input
//   collide3d-run --list                      every export, its convention and arguments
//
// A script holds one call per line: the export's name, then its arguments, separated by
// blanks. "#" starts a comment that runs to the end of the line; blank lines are skipped.
// A stdcall export may also be written with its decorated name (model_check_collision@64),
// which is then looked up under that name. Arguments, by the kind the export takes:
//   a double         1   -0.5   1e-3   0x1p-3   nan   inf   -inf
//   a vector         [1 0 0]    the address of three doubles
//   a 32-bit flag    [-7]       the address of an integer, holding this value before the call
//
// The output repeats the script: comment lines and blank lines as they are, and each call as
//   name arguments -> result
// followed, for an export that takes addresses, by what each address holds after the call
// (`v=[x y z]`, `coplanar=[n]`), then by the line's own comment, if any. Numbers are printed
// in the shortest form that reads back as the same double, so a result can be pasted into
// the next script; NaN prints as nan whatever its sign.
//
// A bad line (unknown name, wrong number of arguments, a word that is not a number, a
// malformed vector) stops the run with FILE:LINE: and the problem on stderr, exit status 1;
// the lines before it have been run and printed. Usage errors exit with status 2.
#include <algorithm>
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

namespace {

using host_calls::ExportInfo;

// Parameter names, taken from the export list so that the runner names what it prints.
struct ParamNames {
  const char* name;
  const char* params;  // the parenthesised C parameter list, as written in the list
};

#define COLLIDE3D_RUN_PARAMS(name, conv, result, params, contract) {#name, #params},
const ParamNames PARAM_NAMES[] = {COLLIDE3D_EXPORTS(COLLIDE3D_RUN_PARAMS)};
#undef COLLIDE3D_RUN_PARAMS

bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The parameter names of export `e`, one per letter of its kinds.
std::vector<std::string> param_names(const ExportInfo& e) {
  std::vector<std::string> names;
  for (const ParamNames& p : PARAM_NAMES) {
    if (std::strcmp(p.name, e.name) != 0) continue;
    // Each parameter ends with its name: the identifier before each ',' and the final ')'.
    const std::string s = p.params;
    for (size_t k = 0; k < s.size(); ++k) {
      if (s[k] != ',' && s[k] != ')') continue;
      size_t b = k;
      while (b > 0 && s[b - 1] == ' ') --b;
      size_t end = b;
      while (b > 0 && is_ident_char(s[b - 1])) --b;
      if (end > b) names.push_back(s.substr(b, end - b));
    }
  }
  // A list entry "()" has no names; anything unexpected falls back to numbered names.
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

// One argument as written: a word, or a bracketed group of words.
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

// Runs one script line (comment already removed, not blank); returns it with its result.
std::string run_line(const DynamicLibrary& lib, const std::string& text) {
  std::string word;
  std::vector<Item> items;
  split_line(text, &word, &items);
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

  void* fn = lib.symbol(word.c_str());
  if (!fn) {
    throw ScriptError{"the library exports no '" + word + "'" +
                      (word.find('@') != std::string::npos ? " (decorated names exist in the Windows builds only)" : "")};
  }

  const double result = e.call(fn, args.data());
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
  std::printf("# [name] is a vector written [x y z]; [name:int] a 32-bit integer written [n]\n");
}

const size_t COMMENT_COLUMN = 48;

int usage() {
  std::fprintf(stderr,
               "usage: collide3d-run LIBRARY_FILE SCRIPT_FILE   (SCRIPT_FILE - reads standard input)\n"
               "       collide3d-run --list\n");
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
  if (argc != 3) return usage();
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
      std::string out = run_line(lib, code);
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
  return std::fflush(stdout) == 0 ? 0 : 1;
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
