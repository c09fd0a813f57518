// Every export of a library loaded by name, each as a pointer of the type (calling
// convention included) that the header declares, for the programs that call the exports
// directly: the boundary and hardening tests and the benchmarks.
#ifndef COLLIDE3D_LIBRARY_EXPORTS_H
#define COLLIDE3D_LIBRARY_EXPORTS_H

#include <cstring>
#include <string>

#include "collide3d.h"
#include "dynamic_library.h"
#include "host/export_list.h"

struct Exports {
#define COLLIDE3D_EXPORT_MEMBER(name, conv, result, params, contract) decltype(&::name) name = nullptr;
  COLLIDE3D_EXPORTS(COLLIDE3D_EXPORT_MEMBER)
#undef COLLIDE3D_EXPORT_MEMBER
};

// Looks every export up by its plain name in `library`. Returns the name of the first one
// missing (its pointer and the later ones stay null), or "" when all were found.
inline std::string resolve_exports(const DynamicLibrary& library, Exports* out) {
#define COLLIDE3D_EXPORT_RESOLVE(name, conv, result, params, contract) \
  {                                                                    \
    void* p = library.symbol(#name);                                   \
    if (!p) return #name;                                              \
    std::memcpy(&out->name, &p, sizeof p);                             \
  }
  COLLIDE3D_EXPORTS(COLLIDE3D_EXPORT_RESOLVE)
#undef COLLIDE3D_EXPORT_RESOLVE
  return "";
}

#endif
