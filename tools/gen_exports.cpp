// Writes the files that come from the export list: the Windows .def files, the Linux
// version script, the public header, the plain lists of exported names and the export
// manifest (JSON, shipped in the release archives for hosts and their tools).
//
//   gen_exports def-win32 | def-win64 | version-script | header | names-linux | names-windows | manifest
//
// It runs on the build machine (also when the library is cross-compiled), so it uses
// nothing but the standard library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/export_list.h"
#include "export_params.h"

namespace {

struct Export {
  const char* name;
  bool stdcall;
  const char* result;
  const char* params;  // the C parameter list, parentheses included, e.g. "(double n)"
  const char* contract;
};

#define COLLIDE3D_ENTRY(name, conv, result, params, contract) \
  {#name, std::strcmp(#conv, "STDCALL") == 0, #result, #params, contract},
const Export EXPORTS[] = {COLLIDE3D_EXPORTS(COLLIDE3D_ENTRY)};
#undef COLLIDE3D_ENTRY

using export_params::Param;

int argument_bytes(const Export& e) { return export_params::argument_bytes(e.params); }

std::string decorated(const Export& e) { return std::string(e.name) + "@" + std::to_string(argument_bytes(e)); }

std::string c_params(const Export& e) {
  std::vector<Param> ps = export_params::parse(e.params);
  if (ps.empty()) return "(void)";
  std::string s = "(";
  for (size_t i = 0; i < ps.size(); ++i) {
    if (i) s += ", ";
    std::string t = ps[i].type;
    if (t.back() == '*') t = t.substr(0, t.size() - 1) + " *";
    else t += " ";
    s += t + ps[i].name;
  }
  return s + ")";
}

void def_file(bool win32) {
  std::printf("LIBRARY collide3d.dll\nEXPORTS\n");
  for (const Export& e : EXPORTS) {
    if (!e.stdcall) {
      std::printf("  %s\n", e.name);
    } else if (win32) {
      // The compiler decorates a 32-bit stdcall function as name@N; the plain name is an alias.
      std::printf("  %s\n  %s = %s\n", decorated(e).c_str(), e.name, decorated(e).c_str());
    } else {
      // No decoration on x86-64; the decorated name is offered as an alias so that
      // hosts written for the 32-bit library find the same names.
      std::printf("  %s\n  %s = %s\n", e.name, decorated(e).c_str(), e.name);
    }
  }
}

void version_script() {
  std::printf("{\n  global:\n");
  for (const Export& e : EXPORTS) std::printf("    %s;\n", e.name);
  std::printf("  local:\n    *;\n};\n");
}

void names(bool windows) {
  for (const Export& e : EXPORTS) {
    std::printf("%s\n", e.name);
    if (windows && e.stdcall) std::printf("%s\n", decorated(e).c_str());
  }
}

void header() {
  std::printf(
      "/* collide3d: 3-D collision routines for hosts that pass doubles.\n"
      " *\n"
      " * Generated from src/host/export_list.h by tools/gen_exports; edit the list, not this file.\n"
      " *\n"
      " * Every function is exported under its plain name. On Windows the STDCALL ones are\n"
      " * also exported as name@N (N = bytes of arguments), and a 32-bit caller must use the\n"
      " * convention written in the declaration. Vectors are three doubles x, y, z. */\n"
      "#ifndef COLLIDE3D_H\n"
      "#define COLLIDE3D_H\n"
      "\n"
      "#include <stdint.h>\n"
      "\n"
      "#if defined(_WIN32)\n"
      "#  define COLLIDE3D_STDCALL __stdcall\n"
      "#  define COLLIDE3D_CDECL __cdecl\n"
      "#  define COLLIDE3D_API\n"
      "#else\n"
      "#  define COLLIDE3D_STDCALL\n"
      "#  define COLLIDE3D_CDECL\n"
      "#  define COLLIDE3D_API __attribute__((visibility(\"default\")))\n"
      "#endif\n"
      "\n"
      "#ifdef __cplusplus\n"
      "extern \"C\" {\n"
      "#endif\n");
  for (const Export& e : EXPORTS) {
    std::printf("\n/* %s */\nCOLLIDE3D_API %s COLLIDE3D_%s %s%s;\n", e.contract, e.result,
                e.stdcall ? "STDCALL" : "CDECL", e.name, c_params(e).c_str());
  }
  std::printf(
      "\n#ifdef __cplusplus\n"
      "}\n"
      "#endif\n"
      "\n"
      "#endif /* COLLIDE3D_H */\n");
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Every export with what a host or a binding generator needs: the names under which each
// platform exports it, the convention, the arguments in order and the one-line contract.
// A stdcall export's decorated name exists in the Windows builds only; the plain name
// exists everywhere.
void manifest() {
  std::printf(
      "{\n"
      "  \"library\": \"collide3d\",\n"
      "  \"files\": {\"windows\": \"collide3d.dll\", \"linux\": \"libcollide3d.so\"},\n"
      "  \"exports\": [\n");
  const size_t n = sizeof EXPORTS / sizeof EXPORTS[0];
  for (size_t k = 0; k < n; ++k) {
    const Export& e = EXPORTS[k];
    std::string windows = "[" + json_string(e.name);
    if (e.stdcall) windows += ", " + json_string(decorated(e));
    windows += "]";
    std::printf("    {\n");
    std::printf("      \"name\": %s,\n", json_string(e.name).c_str());
    std::printf("      \"convention\": \"%s\",\n", e.stdcall ? "stdcall" : "cdecl");
    std::printf("      \"names\": {\"windows\": %s, \"linux\": [%s]},\n", windows.c_str(),
                json_string(e.name).c_str());
    std::printf("      \"argument_bytes_32\": %d,\n", argument_bytes(e));
    std::printf("      \"arguments\": [");
    std::vector<Param> ps = export_params::parse(e.params);
    for (size_t i = 0; i < ps.size(); ++i) {
      std::printf("%s{\"name\": %s, \"type\": %s}", i ? ", " : "", json_string(ps[i].name).c_str(),
                  json_string(ps[i].type).c_str());
    }
    std::printf("],\n");
    std::printf("      \"result\": %s,\n", json_string(e.result).c_str());
    std::printf("      \"contract\": %s\n", json_string(e.contract).c_str());
    std::printf("    }%s\n", k + 1 < n ? "," : "");
  }
  std::printf("  ]\n}\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc == 2 ? argv[1] : "";
  if (what == "def-win32") def_file(true);
  else if (what == "def-win64") def_file(false);
  else if (what == "version-script") version_script();
  else if (what == "header") header();
  else if (what == "names-linux") names(false);
  else if (what == "names-windows") names(true);
  else if (what == "manifest") manifest();
  else {
    std::fprintf(stderr,
                 "usage: gen_exports def-win32|def-win64|version-script|header|names-linux|names-windows|manifest\n");
    return 2;
  }
  return 0;
}
