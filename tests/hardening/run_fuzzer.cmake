# Runs the call-sequence fuzzer for a bounded time and fails on any finding.
#
#   cmake -DFUZZER=exe -DWORK_DIR=dir -DSEEDS=dir -DREGRESSIONS=dir -DSECONDS=n -P run_fuzzer.cmake
#
# The corpus it grows stays in WORK_DIR/corpus, so coverage carries over from run to run;
# the seeds and the kept regressions are read, never written. A finding is left in
# WORK_DIR as crash-*, leak-*, timeout-* or oom-*; copy it into tests/hardening/regressions/
# so that every build replays it. The seed is fixed, so that a run is repeatable as far as
# a time limit allows.
cmake_minimum_required(VERSION 3.20)

file(MAKE_DIRECTORY "${WORK_DIR}/corpus")
file(GLOB _old "${WORK_DIR}/crash-*" "${WORK_DIR}/leak-*" "${WORK_DIR}/timeout-*" "${WORK_DIR}/oom-*")
if(_old)
  file(REMOVE ${_old})
endif()
set(_dirs "${WORK_DIR}/corpus" "${SEEDS}")
if(IS_DIRECTORY "${REGRESSIONS}")
  list(APPEND _dirs "${REGRESSIONS}")
endif()

set(_log "${WORK_DIR}/fuzz.log")
execute_process(COMMAND "${FUZZER}" -seed=1 -max_total_time=${SECONDS} -timeout=20 -rss_limit_mb=2048 -max_len=4096
                        -print_final_stats=1 -artifact_prefix=${WORK_DIR}/ ${_dirs}
                OUTPUT_FILE "${_log}" ERROR_FILE "${_log}" RESULT_VARIABLE _rc)
file(READ "${_log}" _text)
file(GLOB _found "${WORK_DIR}/crash-*" "${WORK_DIR}/leak-*" "${WORK_DIR}/timeout-*" "${WORK_DIR}/oom-*")
if(NOT _rc EQUAL 0 OR _found)
  string(LENGTH "${_text}" _n)
  if(_n GREATER 20000)
    math(EXPR _from "${_n} - 20000")
    string(SUBSTRING "${_text}" ${_from} -1 _text)
  endif()
  message(FATAL_ERROR "the fuzzer stopped with status ${_rc}; findings: ${_found}\n"
                      "(keep each one in tests/hardening/regressions/)\n--- end of ${_log}\n${_text}")
endif()
string(REGEX MATCHALL "(stat::[a-z_]+: *[0-9]+|INITED[^\n]*|Done[^\n]*)" _stats "${_text}")
string(REPLACE ";" "\n" _stats "${_stats}")
message("${_stats}")
