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
  # find_package and with pkg-config. A sanitizer build is not installed: its library
  # needs the sanitizer runtime loaded first, which an ordinary consumer does not do.
  if(CMAKE_OBJDUMP)
    set(_objdump ${CMAKE_OBJDUMP})
  else()
    set(_objdump objdump)
  endif()
  add_test(NAME package_install_and_consume
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_package.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/package-test ${CMAKE_CURRENT_LIST_DIR}/consumer ${CMAKE_C_COMPILER}
                   ${_objdump} ${CMAKE_INSTALL_LIBDIR} ${PROJECT_VERSION})
endif()

if(TARGET collide3d-run)
  add_test(NAME reference_examples
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_reference.sh ${PROJECT_SOURCE_DIR}/docs/reference.md
                   $<TARGET_FILE:collide3d-run> $<TARGET_FILE:collide3d> "${CMAKE_CROSSCOMPILING_EMULATOR}")
endif()

# The C host program of examples/: it loads this build's library by file name and prints
# what the README shows.
add_executable(collide3d_example_host ${PROJECT_SOURCE_DIR}/examples/host.c)
target_link_libraries(collide3d_example_host PRIVATE collide3d_flags ${CMAKE_DL_LIBS})
add_dependencies(collide3d_example_host collide3d)
add_test(NAME example_host
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_example.sh "${CMAKE_CROSSCOMPILING_EMULATOR}"
                 $<TARGET_FILE:collide3d_example_host> $<TARGET_FILE:collide3d> ${PROJECT_SOURCE_DIR}/README.md)
