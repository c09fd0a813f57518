# Property tests of the triangle pair tests against exact geometry from CGAL (header-only
# since 5.5; Debian's libcgal-dev, installed by scripts/setup). Linux only. A missing
# CGAL stops the configuration rather than dropping the tests quietly; pass
# -DCOLLIDE3D_PROPERTY_TESTS=OFF to build without them.
if(NOT WIN32)
  option(COLLIDE3D_PROPERTY_TESTS "Build the property tests against CGAL's exact geometry" ON)
  if(COLLIDE3D_PROPERTY_TESTS)
    find_package(CGAL QUIET)
    if(NOT CGAL_FOUND)
      message(FATAL_ERROR "CGAL was not found: install libcgal-dev (scripts/setup does), "
                          "or configure with -DCOLLIDE3D_PROPERTY_TESTS=OFF")
    endif()
    file(GLOB property_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
    add_executable(collide3d_property_tests ${property_sources} $<TARGET_OBJECTS:collide3d_core>)
    target_include_directories(collide3d_property_tests PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    # CGAL and Boost are included as system headers, so the project's warnings (and
    # -Werror) apply to our code only.
    target_link_libraries(collide3d_property_tests PRIVATE collide3d_flags CGAL::CGAL GTest::gtest_main)
    add_test(NAME property COMMAND collide3d_property_tests)
  endif()
endif()
