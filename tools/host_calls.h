// Calling any export through its address with the convention and the types that the
// export list gives it. Each export gets a thunk made from its own list entry, so a
// stdcall function is called as stdcall and a cdecl one as cdecl.
#ifndef COLLIDE3D_HOST_CALLS_H
#define COLLIDE3D_HOST_CALLS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "collide3d.h"
#include "host/export_list.h"
#include "export_params.h"

namespace host_calls {

// One argument as a host passes it: a double, or the address of a vector or of the flag
// (or of an array of doubles or of 32-bit integers).
struct Arg {
  double d = 0.0;
  double* v = nullptr;
  int32_t* i = nullptr;

  template <typename T>
  T get() const {
    if constexpr (std::is_same<T, double>::value) return d;
    else if constexpr (std::is_pointer<T>::value && std::is_same<std::remove_cv_t<std::remove_pointer_t<T>>, double>::value) return v;
    else return i;
  }
};

template <typename Sig>
struct Traits;

template <typename R, typename... A>
struct Traits<R(A...)> {
  static constexpr size_t arity = sizeof...(A);
  static constexpr bool returns_int = std::is_integral<R>::value;
  template <typename F, size_t... I>
  static double call(F f, const Arg* args, std::index_sequence<I...>) {
    (void)args;
    return static_cast<double>(f(args[I].template get<A>()...));
  }
};

using Thunk = double (*)(void* fn, const Arg* args);

struct ExportInfo {
  const char* name;
  bool stdcall;
  int arg_bytes;        // as a 32-bit caller pushes them: 8 per double, 4 per address
  const char* kinds;    // one letter per argument, see export_params::kinds
  bool returns_int;     // the two triangle tests that take addresses return a 32-bit integer
  Thunk call;           // calls the function at `fn` with `args`; the result as a double
};

template <typename F>
F as_function(void* fn) {
  F f;
  std::memcpy(&f, &fn, sizeof f);
  return f;
}

#define COLLIDE3D_HOST_THUNK(name, conv, result, params, contract)                           \
  inline double call_##name(void* fn, const Arg* args) {                                     \
    using Sig = result params;                                                               \
    using F = result(COLLIDE3D_##conv*) params;                                              \
    return Traits<Sig>::call(as_function<F>(fn), args, std::make_index_sequence<Traits<Sig>::arity>{}); \
  }
COLLIDE3D_EXPORTS(COLLIDE3D_HOST_THUNK)
#undef COLLIDE3D_HOST_THUNK

// The kinds of each export's parameters (export_params::kinds), kept for the table.
#define COLLIDE3D_HOST_KINDS(name, conv, result, params, contract)           \
  inline const char* kinds_##name() {                                        \
    static const std::string k = export_params::kinds(#params);              \
    return k.c_str();                                                        \
  }
COLLIDE3D_EXPORTS(COLLIDE3D_HOST_KINDS)
#undef COLLIDE3D_HOST_KINDS

inline const ExportInfo* exports(size_t* count) {
#define COLLIDE3D_HOST_INFO(name, conv, result, params, contract)                                  \
  ExportInfo{#name, std::strcmp(#conv, "STDCALL") == 0, export_params::argument_bytes(#params),  \
             kinds_##name(), Traits<result params>::returns_int, &call_##name},
  static const ExportInfo table[] = {COLLIDE3D_EXPORTS(COLLIDE3D_HOST_INFO)};
#undef COLLIDE3D_HOST_INFO
  *count = sizeof table / sizeof table[0];
  return table;
}

inline const ExportInfo* find_export(const std::string& name) {
  size_t n;
  const ExportInfo* t = exports(&n);
  for (size_t k = 0; k < n; ++k) {
    if (name == t[k].name) return &t[k];
  }
  return nullptr;
}

}  // namespace host_calls

#endif
