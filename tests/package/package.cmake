# Taking the library up: the installed package serves a consumer program (Linux), the
# Windows DLLs carry their version resource, and the examples of the reference
# documentation answer as the page shows.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR)
  include(GNUInstallDirs)
endif()

if(WIN32)
  add_test(NAME version_resource
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_resource.sh ${COLLIDE3D_OBJDUMP} $<TARGET_FILE:collide3d>
                   ${PROJECT_VERSION})
elseif(NOT COLLIDE3D_SANITIZE)
  # Installs this build into a prefix of its own and builds the consumer against it with
  # find_package and with pkg-config, and runs the installed runner. A sanitizer build is not installed: its library
  # needs the sanitizer runtime loaded first, which an ordinary consumer does not do.
  if(CMAKE_OBJDUMP)
    set(_objdump ${CMAKE_OBJDUMP})
  else()
    set(_objdump objdump)
  endif()
  # With the tools built, the install holds the runner and draw_obj.py too.
  if(TARGET collide3d-run)
    set(_tools_source ${PROJECT_SOURCE_DIR}/tools)
  else()
    set(_tools_source -)
  endif()
  add_test(NAME package_install_and_consume
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_package.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/package-test ${CMAKE_CURRENT_LIST_DIR}/consumer ${CMAKE_C_COMPILER}
                   ${_objdump} ${CMAKE_INSTALL_LIBDIR} ${PROJECT_VERSION} ${_tools_source})
endif()

if(TARGET collide3d-run)
  add_test(NAME reference_examples
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_reference.sh ${PROJECT_SOURCE_DIR}/docs/reference.md
                   $<TARGET_FILE:collide3d-run> $<TARGET_FILE:collide3d> "${CMAKE_CROSSCOMPILING_EMULATOR}")
endif()

# The contents lists of the README, the reference and the performance pages name every
# section they have.
add_test(NAME documents_contents
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_contents.sh ${PROJECT_SOURCE_DIR}/README.md
                 ${PROJECT_SOURCE_DIR}/docs/reference.md ${PROJECT_SOURCE_DIR}/docs/performance.md
                 ${PROJECT_SOURCE_DIR}/docs/performance-log.md)

# The C host program of examples/: it loads this build's library by file name and prints
# what the README shows.
add_executable(collide3d_example_host ${PROJECT_SOURCE_DIR}/examples/host.c)
target_link_libraries(collide3d_example_host PRIVATE collide3d_flags ${CMAKE_DL_LIBS})
add_dependencies(collide3d_example_host collide3d)
add_test(NAME example_host
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_example.sh "${CMAKE_CROSSCOMPILING_EMULATOR}"
                 $<TARGET_FILE:collide3d_example_host> $<TARGET_FILE:collide3d> ${PROJECT_SOURCE_DIR}/README.md)

# The Python package (python/): its copy of the export manifest is the generator's, its
# tests run against this build's library, and it installs offline with pip into a fresh
# virtual environment, where the README's example prints what the README shows. Linux
# only (a sanitizer build's library cannot be loaded by an ordinary interpreter). The
# interpreter is Debian's, which scripts/setup equips with pytest, NumPy and pip.
add_test(NAME python_manifest_matches_export_list
         COMMAND ${CMAKE_COMMAND} -E compare_files ${PROJECT_SOURCE_DIR}/python/collide3d/exports.json
                 ${COLLIDE3D_GEN_DIR}/manifest.txt)
if(NOT WIN32 AND NOT COLLIDE3D_SANITIZE)
  if(EXISTS /usr/bin/python3)
    set(_python_default /usr/bin/python3)
  else()
    set(_python_default python3)
  endif()
  set(COLLIDE3D_PYTHON ${_python_default} CACHE STRING "The Python interpreter of the package's tests")
  foreach(_mode tests install)
    add_test(NAME python_${_mode}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_python.sh ${_mode} ${COLLIDE3D_PYTHON}
                     $<TARGET_FILE:collide3d> ${PROJECT_SOURCE_DIR})
    set_tests_properties(python_${_mode} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()
