# Hardening: call sequences checked after every call (seeded here, coverage-guided with
# libFuzzer in the sanitizer build), memory exhaustion at every allocation of the
# exports, a model of a million triangles, and repeated loads of the library. The
# cross-platform replay of call scripts is run by scripts/replay once every build exists.
set(_hard ${CMAKE_CURRENT_LIST_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_hard}/hardening.cmake)

# The library's sources, as the core object library lists them.
get_target_property(_hard_core_sources collide3d_core SOURCES)
set(_hard_core "")
foreach(_s IN LISTS _hard_core_sources)
  if(IS_ABSOLUTE "${_s}")
    list(APPEND _hard_core "${_s}")
  else()
    list(APPEND _hard_core "${PROJECT_SOURCE_DIR}/${_s}")
  endif()
endforeach()
set(_hard_includes ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools ${COLLIDE3D_GEN_DIR}/include
                   ${CMAKE_CURRENT_SOURCE_DIR})

# Seeded call sequences, and the replay of every kept input (the fuzzer's seeds and the
# regressions), on every platform; under the sanitizers in the sanitizer build.
add_executable(collide3d_call_sequences ${_hard}/fuzz_calls.cpp ${PROJECT_SOURCE_DIR}/src/host/exports.cpp
                                        $<TARGET_OBJECTS:collide3d_core>)
target_include_directories(collide3d_call_sequences PRIVATE ${_hard_includes})
target_link_libraries(collide3d_call_sequences PRIVATE collide3d_flags)
if(COLLIDE3D_PLAIN_QUERIES)
  target_compile_definitions(collide3d_call_sequences PRIVATE COLLIDE3D_PLAIN_QUERIES)
endif()
add_test(NAME hardening.call_sequences COMMAND collide3d_call_sequences 1 1500 1500)
# One load kept for thousands of calls: hundreds of models, replaced and queried.
add_test(NAME hardening.long_sequence COMMAND collide3d_call_sequences 7 1 60000)
add_test(NAME hardening.kept_inputs COMMAND collide3d_call_sequences ${_hard}/corpus ${_hard}/regressions)

# Memory exhaustion through the exports. The library's sources are compiled again with
# the standard library's own bounds checks, so that a container left too small after a
# failed allocation is caught in every build, not only under AddressSanitizer.
add_executable(collide3d_oom_tests ${_hard}/oom_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/unit/alloc_failure.cpp
                        ${PROJECT_SOURCE_DIR}/src/host/exports.cpp ${_hard_core})
target_include_directories(collide3d_oom_tests PRIVATE ${_hard_includes})
target_compile_definitions(collide3d_oom_tests PRIVATE _GLIBCXX_ASSERTIONS)
target_link_libraries(collide3d_oom_tests PRIVATE collide3d_flags GTest::gtest_main)
add_test(NAME hardening.oom COMMAND collide3d_oom_tests)

# A million triangles, and thousands of loads and unloads, through the built library.
add_executable(collide3d_large_tests ${_hard}/large_test.cpp)
target_include_directories(collide3d_large_tests PRIVATE ${_hard_includes})
target_compile_definitions(collide3d_large_tests PRIVATE COLLIDE3D_LIBRARY_NAME="${COLLIDE3D_LIBRARY_NAME}")
target_link_libraries(collide3d_large_tests PRIVATE collide3d_flags GTest::gtest_main ${CMAKE_DL_LIBS})
set_target_properties(collide3d_large_tests PROPERTIES BUILD_RPATH "$ORIGIN")
add_dependencies(collide3d_large_tests collide3d)
add_test(NAME hardening.large COMMAND collide3d_large_tests)
set_tests_properties(hardening.large PROPERTIES TIMEOUT 600)

if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  # Generates the replay scripts and compares the runners' outputs (scripts/replay).
  add_executable(collide3d-replay ${_hard}/replay/replay.cpp)
  target_link_libraries(collide3d-replay PRIVATE collide3d_flags)
endif()

# The coverage-guided fuzzer: clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, in the sanitizer build only, for a minute per run. Built
# by clang whatever the project's compiler is, when clang can link a fuzzer here.
if(COLLIDE3D_SANITIZE AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(COLLIDE3D_CLANGXX NAMES clang++ clang++-14)
  set(_fuzz_ok FALSE)
  if(COLLIDE3D_CLANGXX)
    set(_probe ${CMAKE_CURRENT_BINARY_DIR}/fuzzer_probe)
    file(WRITE ${_probe}.cpp
         "#include <cstddef>\n#include <cstdint>\n"
         "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(COMMAND ${COLLIDE3D_CLANGXX} -fsanitize=fuzzer,address,undefined ${_probe}.cpp -o ${_probe}
                    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(_rc EQUAL 0)
      set(_fuzz_ok TRUE)
    endif()
  endif()
  if(_fuzz_ok)
    file(GLOB _fuzz_deps CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/*.h ${PROJECT_SOURCE_DIR}/src/*/*.cpp
         ${PROJECT_SOURCE_DIR}/tools/host_calls.h ${PROJECT_SOURCE_DIR}/tools/export_params.h)
    set(_fuzz_include_flags "")
    foreach(_d IN LISTS _hard_includes)
      list(APPEND _fuzz_include_flags -I${_d})
    endforeach()
    set(_fuzzer ${CMAKE_BINARY_DIR}/bin/collide3d_fuzz_calls)
    set(_fuzz_defs -DCOLLIDE3D_LIBFUZZER)
    if(COLLIDE3D_PLAIN_QUERIES)
      list(APPEND _fuzz_defs -DCOLLIDE3D_PLAIN_QUERIES)
    endif()
    add_custom_command(
      OUTPUT ${_fuzzer}
      COMMAND ${COLLIDE3D_CLANGXX} -std=c++17 -O1 -g -ffp-contract=off -fno-omit-frame-pointer
              -fsanitize=fuzzer,address,undefined -fno-sanitize=float-divide-by-zero -fno-sanitize-recover=all
              ${_fuzz_defs} ${_fuzz_include_flags} ${_hard}/fuzz_calls.cpp ${PROJECT_SOURCE_DIR}/src/host/exports.cpp
              ${_hard_core} -o ${_fuzzer}
      DEPENDS ${_hard}/fuzz_calls.cpp ${PROJECT_SOURCE_DIR}/src/host/exports.cpp ${_hard_core} ${_fuzz_deps}
              ${COLLIDE3D_GEN_DIR}/include/collide3d.h
      COMMENT "Building the call-sequence fuzzer with clang and libFuzzer"
      VERBATIM)
    add_custom_target(collide3d_fuzz_calls ALL DEPENDS ${_fuzzer})
    add_test(NAME hardening.fuzz
             COMMAND ${CMAKE_COMMAND} -DFUZZER=${_fuzzer} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/fuzz
                     -DSEEDS=${_hard}/corpus -DREGRESSIONS=${_hard}/regressions -DSECONDS=60
                     -P ${_hard}/run_fuzzer.cmake)
    set_tests_properties(hardening.fuzz PROPERTIES TIMEOUT 300)
  else()
    message(STATUS "collide3d: no clang with libFuzzer here; the call-sequence fuzzer is not built")
  endif()
endif()
