# Runs one case of a .cases file through collide3d-run and checks its exit status, its
# output and its error message.
#
#   cmake -DRUNNER=exe -DEMULATOR=wine|"" -DLIBRARY=file -DCASES=file -DCASE=name
#         -DWORK_DIR=dir -P check_case.cmake
#
# A .cases file is a list of named cases; lines before the first case are comments.
#
#   #case NAME [SCRIPT]  starts a case. SCRIPT (relative to the .cases file) is the script to
#                        run; without it, the case's own lines that are not directives are
#                        the script, written to a file of their own (line 1 is the first).
#   #only windows|linux  the case exists on that kind of platform only (see runner.cmake)
#   #library FILE        load FILE instead of this build's library
#   #stdin               hand the script to the runner on standard input, as "-"
#   #obj                 run with --obj WORK_DIR/NAME.obj before the library; the file
#                        (removed first) must exist after the run exactly when it exits 0
#   #args WORD...        run the runner with these arguments alone (no library, no script)
#   #exit N              the exit status expected; 0 when absent, and then stderr must be empty
#   #out LINE            an output line equal to LINE, somewhere after the one found before it
#   #match REGEX         an output line matching REGEX as a whole, in the same order
#   #err REGEX           the error output matches REGEX
#
# Output lines are compared without comment lines, blank lines and trailing comments.
cmake_minimum_required(VERSION 3.20)

# CMake lists split on ';' and treat brackets as grouping, so the text is read with both
# spelled out, and each line is put back just before it is used.
function(encode text out)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE ";" "<sc>" text "${text}")
  string(REPLACE "[" "<lb>" text "${text}")
  string(REPLACE "]" "<rb>" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(decode text out)
  string(REPLACE "<sc>" ";" text "${text}")
  string(REPLACE "<lb>" "[" text "${text}")
  string(REPLACE "<rb>" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

get_filename_component(cases_dir "${CASES}" DIRECTORY)
file(READ "${CASES}" cases_text)
encode("${cases_text}" cases_lines)

set(in_case OFF)
set(found OFF)
set(script_file "")
set(script_text "")
set(library "${LIBRARY}")
set(use_stdin OFF)
set(use_obj OFF)
set(only_args "")
set(has_args OFF)
set(expect_exit 0)
set(expects "")
set(err_regexes "")
foreach(raw IN LISTS cases_lines)
  decode("${raw}" line)
  if(line MATCHES "^#case +([^ ]+) *([^ ]*)$")
    if(in_case)
      break()
    endif()
    if(CMAKE_MATCH_1 STREQUAL CASE)
      set(in_case ON)
      set(found ON)
      if(NOT "${CMAKE_MATCH_2}" STREQUAL "")
        set(script_file "${cases_dir}/${CMAKE_MATCH_2}")
      endif()
    endif()
  elseif(NOT in_case)
  elseif(line MATCHES "^#only ")
  elseif(line MATCHES "^#library +(.*)$")
    set(library "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^#stdin *$")
    set(use_stdin ON)
  elseif(line MATCHES "^#obj *$")
    set(use_obj ON)
  elseif(line MATCHES "^#args +(.*)$")
    separate_arguments(only_args UNIX_COMMAND "${CMAKE_MATCH_1}")
    set(has_args ON)
  elseif(line MATCHES "^#exit +([0-9]+) *$")
    set(expect_exit "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^#(out|match) (.*)$")
    # Kept encoded until used: an element of a CMake list cannot hold brackets safely.
    encode("${CMAKE_MATCH_1} ${CMAKE_MATCH_2}" one)
    list(APPEND expects "${one}")
  elseif(line MATCHES "^#err (.*)$")
    encode("${CMAKE_MATCH_1}" one)
    list(APPEND err_regexes "${one}")
  else()
    string(APPEND script_text "${line}\n")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no case '${CASE}' in ${CASES}")
endif()

file(MAKE_DIRECTORY "${WORK_DIR}")
if(script_file STREQUAL "")
  set(script_file "${WORK_DIR}/${CASE}.calls")
  file(WRITE "${script_file}" "${script_text}")
endif()
set(out_file "${WORK_DIR}/${CASE}.out")
set(err_file "${WORK_DIR}/${CASE}.err")
set(obj_args "")
if(use_obj)
  file(REMOVE "${WORK_DIR}/${CASE}.obj")
  set(obj_args --obj "${WORK_DIR}/${CASE}.obj")
endif()
# Output to files rather than pipes: a wine server started by the run keeps pipes open.
if(has_args)
  execute_process(COMMAND ${EMULATOR} "${RUNNER}" ${only_args}
                  OUTPUT_FILE "${out_file}" ERROR_FILE "${err_file}" RESULT_VARIABLE rc)
elseif(use_stdin)
  execute_process(COMMAND ${EMULATOR} "${RUNNER}" ${obj_args} "${library}" -
                  INPUT_FILE "${script_file}" OUTPUT_FILE "${out_file}" ERROR_FILE "${err_file}"
                  RESULT_VARIABLE rc)
else()
  execute_process(COMMAND ${EMULATOR} "${RUNNER}" ${obj_args} "${library}" "${script_file}"
                  OUTPUT_FILE "${out_file}" ERROR_FILE "${err_file}" RESULT_VARIABLE rc)
endif()
file(READ "${out_file}" out)
file(READ "${err_file}" err)
string(REPLACE "\r" "" err "${err}")
# The emulator declines to start a program this host cannot run: pass its word on for
# CTest to report the test as skipped.
if("${rc}" STREQUAL "77" AND err MATCHES "^collide3d: skipped:")
  message("${err}")
  return()
endif()

set(failures "")
if(NOT "${rc}" STREQUAL "${expect_exit}")
  string(APPEND failures "exit status '${rc}', expected ${expect_exit}\n")
endif()
if(expect_exit EQUAL 0 AND NOT err STREQUAL "")
  string(APPEND failures "unexpected error output\n")
endif()
foreach(one IN LISTS err_regexes)
  decode("${one}" regex)
  if(NOT err MATCHES "${regex}")
    string(APPEND failures "error output does not match: ${regex}\n")
  endif()
endforeach()

if(use_obj)
  if(EXISTS "${WORK_DIR}/${CASE}.obj" AND NOT "${rc}" STREQUAL "0")
    string(APPEND failures "--obj: a run that failed left a picture file behind (it must leave none)\n")
  elseif(NOT EXISTS "${WORK_DIR}/${CASE}.obj" AND "${rc}" STREQUAL "0")
    string(APPEND failures "--obj: no file written by a run that succeeded\n")
  endif()
endif()

# The calls of the output, each without its trailing comment.
encode("${out}" out_raw)
set(calls "")
foreach(raw IN LISTS out_raw)
  if(raw MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  string(REGEX REPLACE " *#.*$" "" raw "${raw}")
  list(APPEND calls "${raw}")
endforeach()
list(LENGTH calls n_calls)

set(next 0)
foreach(one IN LISTS expects)
  decode("${one}" want)
  string(REGEX MATCH "^(out|match) (.*)$" _ "${want}")
  set(how "${CMAKE_MATCH_1}")
  set(want "${CMAKE_MATCH_2}")
  set(hit OFF)
  while(next LESS n_calls)
    list(GET calls ${next} raw)
    decode("${raw}" got)
    math(EXPR next "${next} + 1")
    if((how STREQUAL "out" AND got STREQUAL want) OR (how STREQUAL "match" AND got MATCHES "^(${want})$"))
      set(hit ON)
      break()
    endif()
  endwhile()
  if(NOT hit)
    string(APPEND failures "no output line (after the previous one found) for #${how} ${want}\n")
    break()
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "case ${CASE} of ${CASES}:\n${failures}--- stdout\n${out}--- stderr\n${err}")
endif()
