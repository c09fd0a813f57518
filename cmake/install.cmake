# Installation and everything a user needs to take the library up:
#   cmake --install <build> [--prefix <dir>] puts the library, include/collide3d.h, a CMake
#   package (find_package(collide3d) gives collide3d::collide3d), on Linux collide3d.pc for
#   pkg-config, and LICENSE, CHANGELOG.md, USAGE.txt, the reference documentation and the
#   export manifest exports.json in the documentation directory; with the tools built
#   (COLLIDE3D_BUILD_TOOLS), also the host-call runner bin/collide3d-run and
#   share/collide3d/draw_obj.py, which draws the runner's --obj files.
# On Windows it also gives the DLL its version resource.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Linux: libcollide3d.so.X.Y.Z with the SONAME libcollide3d.so.X, so programs linked against
# one release keep running when a compatible one replaces it. On Windows neither property
# touches the file name (hosts load collide3d.dll by that name); VERSION only fills in the
# image version of the PE header, and the resource below carries the full version.
set_target_properties(collide3d PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# Consumers include <collide3d.h>: the generated copy while building, the installed one after.
target_include_directories(collide3d INTERFACE $<BUILD_INTERFACE:${COLLIDE3D_GEN_DIR}/include>
                                               $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(WIN32)
  enable_language(RC)
  if(COLLIDE3D_WIN32)
    set(COLLIDE3D_RC_ARCH "32-bit x86")
  else()
    set(COLLIDE3D_RC_ARCH "64-bit x86-64")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/src/host/collide3d.rc.in ${COLLIDE3D_GEN_DIR}/collide3d.rc @ONLY)
  target_sources(collide3d PRIVATE ${COLLIDE3D_GEN_DIR}/collide3d.rc)
endif()

set(COLLIDE3D_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/collide3d)

install(TARGETS collide3d EXPORT collide3dTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${COLLIDE3D_GEN_DIR}/include/collide3d.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  # The module-definition file the DLL was linked with, both names of every stdcall export:
  # a toolchain other than mingw-w64 makes its own import library from it.
  install(FILES ${_def} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME collide3d.def)
endif()

install(EXPORT collide3dTargets NAMESPACE collide3d:: DESTINATION ${COLLIDE3D_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/collide3dConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/package/collide3dConfig.cmake
                              INSTALL_DESTINATION ${COLLIDE3D_CMAKE_DIR})
# The version file also turns away a package built for the other pointer size.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/package/collide3dConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/collide3dConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/package/collide3dConfigVersion.cmake
        DESTINATION ${COLLIDE3D_CMAKE_DIR})

if(NOT WIN32)
  # The .pc file finds the prefix from its own place, so an unpacked archive works wherever
  # it lies; only an absolute library directory pins it.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(COLLIDE3D_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(COLLIDE3D_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(COLLIDE3D_PC_PREFIX "\${pcfiledir}")
    string(REPLACE "/" ";" _parts "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
    foreach(_part IN LISTS _parts)
      if(NOT _part STREQUAL "" AND NOT _part STREQUAL ".")
        string(APPEND COLLIDE3D_PC_PREFIX "/..")
      endif()
    endforeach()
    set(COLLIDE3D_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(COLLIDE3D_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(COLLIDE3D_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/collide3d.pc.in ${CMAKE_CURRENT_BINARY_DIR}/package/collide3d.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/collide3d.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The host-call runner, and the script that draws its --obj files (a data file beside the
# project's name rather than a command in bin/, where its generic name could clash).
if(TARGET collide3d-run)
  if(NOT WIN32)
    # Given the library's bare name, the installed runner finds it in the prefix's library
    # directory, as the built one finds it beside itself; relative, so a moved prefix works.
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
      set(_runner_rpath "${CMAKE_INSTALL_LIBDIR}")
    else()
      file(RELATIVE_PATH _runner_rpath /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
      set(_runner_rpath "$ORIGIN/${_runner_rpath}")
    endif()
    set_target_properties(collide3d-run PROPERTIES INSTALL_RPATH "${_runner_rpath}")
  endif()
  install(TARGETS collide3d-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/draw_obj.py DESTINATION ${CMAKE_INSTALL_DATADIR}/collide3d)
endif()

# The documents that travel with the library. The release archives put them at the top
# (scripts/release configures with CMAKE_INSTALL_DOCDIR=.), an install in share/doc/collide3d:
# USAGE.txt names every file from the prefix, and says where the prefix is from itself.
if(IS_ABSOLUTE "${CMAKE_INSTALL_DOCDIR}")
  set(COLLIDE3D_USAGE_PREFIX "the install prefix, ${CMAKE_INSTALL_PREFIX} when it was configured")
  set(COLLIDE3D_USAGE_DOCS "${CMAKE_INSTALL_DOCDIR}/")
else()
  file(RELATIVE_PATH _up /prefix/${CMAKE_INSTALL_DOCDIR} /prefix)
  string(REGEX REPLACE "/$" "" _up "${_up}")
  if(_up STREQUAL "")
    set(COLLIDE3D_USAGE_PREFIX "the directory that holds this file")
    set(COLLIDE3D_USAGE_DOCS "PREFIX/")
  else()
    set(COLLIDE3D_USAGE_PREFIX "the install prefix, ${_up} from the directory of this file")
    set(COLLIDE3D_USAGE_DOCS "PREFIX/${CMAKE_INSTALL_DOCDIR}/")
  endif()
endif()
if(TARGET collide3d-run)
  string(CONCAT COLLIDE3D_USAGE_TOOLS
      "  PREFIX/${CMAKE_INSTALL_BINDIR}/collide3d-run${CMAKE_EXECUTABLE_SUFFIX}\n"
      "      the host-call runner: replays a script of host calls against the library\n"
      "      (collide3d-run --help)\n"
      "  PREFIX/${CMAKE_INSTALL_DATADIR}/collide3d/draw_obj.py\n"
      "      draws the runner's --obj file as a picture (Python with matplotlib)\n")
else()
  set(COLLIDE3D_USAGE_TOOLS "")
endif()
if(WIN32)
  if(COLLIDE3D_WIN32)
    set(COLLIDE3D_USAGE_PLATFORM "32-bit Windows (x86); needs a 32-bit host process")
  else()
    set(COLLIDE3D_USAGE_PLATFORM "64-bit Windows (x86-64); needs a 64-bit host process")
  endif()
  set(COLLIDE3D_USAGE_LIBRARY "${CMAKE_INSTALL_BINDIR}/collide3d.dll")
  set(COLLIDE3D_USAGE_LIBRARY_NOTE ", under the name hosts load (its version is in its version resource)")
  string(CONCAT COLLIDE3D_USAGE_LINK
      "  PREFIX/${CMAKE_INSTALL_LIBDIR}/collide3d.dll.a\n      import library for linking with mingw-w64\n"
      "  PREFIX/${CMAKE_INSTALL_LIBDIR}/collide3d.def\n      the exports, for an import library of another toolchain")
  string(CONCAT COLLIDE3D_USAGE_COMPILE
      "  mingw-w64:   gcc app.c -IPREFIX/${CMAKE_INSTALL_INCLUDEDIR} -LPREFIX/${CMAKE_INSTALL_LIBDIR} -lcollide3d\n"
      "               (app.exe finds collide3d.dll in its own directory or on PATH)")
else()
  set(COLLIDE3D_USAGE_PLATFORM "Linux x86-64")
  set(COLLIDE3D_USAGE_LIBRARY "${CMAKE_INSTALL_LIBDIR}/libcollide3d.so.${PROJECT_VERSION}")
  set(COLLIDE3D_USAGE_LIBRARY_NOTE
      " (SONAME libcollide3d.so.${PROJECT_VERSION_MAJOR}), with the links libcollide3d.so.${PROJECT_VERSION_MAJOR} and\n"
      "      libcollide3d.so")
  string(CONCAT COLLIDE3D_USAGE_LIBRARY_NOTE ${COLLIDE3D_USAGE_LIBRARY_NOTE})
  set(COLLIDE3D_USAGE_LINK "  PREFIX/${CMAKE_INSTALL_LIBDIR}/pkgconfig/collide3d.pc\n      pkg-config package")
  # The .pc file adds no run path: the line gives the program one to the library.
  string(CONCAT COLLIDE3D_USAGE_COMPILE
      "  pkg-config:  export PKG_CONFIG_PATH=PREFIX/${CMAKE_INSTALL_LIBDIR}/pkgconfig\n"
      "               cc app.c $(pkg-config --cflags --libs collide3d) -Wl,-rpath,$(pkg-config --variable=libdir collide3d)\n"
      "               (without -Wl,-rpath, the program finds the library only on the loader's\n"
      "               path: LD_LIBRARY_PATH=PREFIX/${CMAKE_INSTALL_LIBDIR} ./a.out)")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/USAGE.txt.in ${CMAKE_CURRENT_BINARY_DIR}/package/USAGE.txt @ONLY)
configure_file(${COLLIDE3D_GEN_DIR}/manifest.txt ${CMAKE_CURRENT_BINARY_DIR}/package/exports.json COPYONLY)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/docs/reference.md
              ${CMAKE_CURRENT_BINARY_DIR}/package/USAGE.txt ${CMAKE_CURRENT_BINARY_DIR}/package/exports.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
