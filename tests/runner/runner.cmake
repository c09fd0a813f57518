# Tests of the host-call runner: every case of the .cases files beside this file runs
# collide3d-run against this build's library (through the emulator on Windows builds) and
# checks what it prints; check_case.cmake describes the format.
if(WIN32)
  set(_runner_platform windows)
else()
  set(_runner_platform linux)
endif()
foreach(_cases demo calls character)
  set(_file ${CMAKE_CURRENT_LIST_DIR}/${_cases}.cases)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
  file(STRINGS ${_file} _lines REGEX "^#(case|only) ")
  # Cases about what one kind of platform exports (decorated names on Windows) exist there only.
  set(_cases_here "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^#case +([^ ]+)")
      set(_case ${CMAKE_MATCH_1})
      list(APPEND _cases_here ${_case})
    elseif(_line MATCHES "^#only +([a-z]+)" AND NOT CMAKE_MATCH_1 STREQUAL _runner_platform)
      list(REMOVE_ITEM _cases_here ${_case})
    endif()
  endforeach()
  foreach(_case IN LISTS _cases_here)
    add_test(NAME runner.${_cases}.${_case}
             COMMAND ${CMAKE_COMMAND} -DRUNNER=$<TARGET_FILE:collide3d-run>
                     "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DLIBRARY=$<TARGET_FILE:collide3d>
                     -DCASES=${_file} -DCASE=${_case} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/runner
                     -P ${CMAKE_CURRENT_LIST_DIR}/check_case.cmake)
  endforeach()
endforeach()

# --obj draws a model query as a Wavefront OBJ file.
add_test(NAME runner.obj_picture
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_obj.sh "${CMAKE_CROSSCOMPILING_EMULATOR}" $<TARGET_FILE:collide3d-run>
                 $<TARGET_FILE:collide3d> ${CMAKE_CURRENT_LIST_DIR}/meshes)

# tools/draw_obj.py turns that file into a picture in which the crossing segments are seen.
# Linux only (the picture is the same wherever the file comes from); skipped where the
# interpreter has no matplotlib.
if(NOT WIN32)
  if(EXISTS /usr/bin/python3)
    set(_python_default /usr/bin/python3)
  else()
    set(_python_default python3)
  endif()
  set(COLLIDE3D_PYTHON ${_python_default} CACHE STRING "The Python interpreter of the tests of python/ and tools/")
  add_test(NAME runner.obj_drawn
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_draw.sh ${COLLIDE3D_PYTHON} $<TARGET_FILE:collide3d-run>
                   $<TARGET_FILE:collide3d> ${CMAKE_CURRENT_LIST_DIR}/meshes ${PROJECT_SOURCE_DIR}/tools/draw_obj.py)
  set_tests_properties(runner.obj_drawn PROPERTIES SKIP_RETURN_CODE 77)
endif()

# Windows builds: the probe that decides whether this host runs 32-bit programs agrees with
# what really happens when the runner is started.
if(WIN32)
  if(COLLIDE3D_WIN32)
    set(_bits 32)
  else()
    set(_bits 64)
  endif()
  add_test(NAME runner.wine_probe
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_probe.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                   $<TARGET_FILE:collide3d-run> ${_bits})
endif()
