# Run by CTest before the tests (see qd_add_suite_tests in QdTargets.cmake):
# lists the test suites of one GoogleTest program and writes one CTest entry
# per suite into a file that CTest then includes.  Each entry runs the
# suite's tests in one process (--gtest_filter=<Suite>.*) through
# tools/run_test.sh, which runs it once more only when LeakSanitizer's own
# thread crashed at exit; gtest's output names every failed test, and CTest
# shows it with --output-on-failure.
#
# Variables set by the caller:
#   QD_EXE         the test program
#   QD_OUT         the file to write
#   QD_PREFIX      put before each suite's name ("dwg.")
#   QD_WORKDIR     the working directory of the entries
#   QD_PROPERTIES  further test properties, as a list of name;value pairs
#   QD_RUNNER      the script that runs the program (tools/run_test.sh)

execute_process(
  COMMAND "${QD_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${QD_WORKDIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _err
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${QD_EXE} failed (${_rc}):\n${_out}\n${_err}")
endif()

# Suite lines start in the first column and end with "." (a typed or
# parameterized suite adds a comment); test lines are indented.
string(REPLACE ";" "," _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_props "")
foreach(_p IN LISTS QD_PROPERTIES)
  string(APPEND _props " [==[${_p}]==]")
endforeach()
# A suite whose tests were all skipped (none passed or failed) counts as
# skipped: its output ends with the skipped list after "0 tests" passed.
set(_nl "\n")
set(_skipped "\\[  PASSED  \\] 0 tests\\.${_nl}(\\[  SKIPPED \\][^${_nl}]*${_nl})+$")
set(_script "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    set(_name "${QD_PREFIX}${_suite}")
    string(APPEND _script
      "add_test([==[${_name}]==] bash [==[${QD_RUNNER}]==] [==[${QD_EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${QD_WORKDIR}]==]"
      " SKIP_REGULAR_EXPRESSION [==[${_skipped}]==]${_props})\n")
  endif()
endforeach()
file(WRITE "${QD_OUT}" "${_script}")
