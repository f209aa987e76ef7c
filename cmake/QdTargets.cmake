# Helpers shared by the folders' CMakeLists.

# Root of the public sample files (../shared/testdata beside the checkout).
get_filename_component(QD_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata" ABSOLUTE)

# qd_add_library(<target> DEPS <targets...> [PKG <pkg-config modules...>]
#                [BOUND <pkg-config modules...>])
# One static library from every .cpp in the calling folder.  Headers are
# included as "<folder>/<file>.h" relative to library/ or the source root.
# PKG modules are linked; BOUND modules give their headers only: the code
# opens them by name when first used (platform/SharedLibrary.h), so that a
# program does not load them at its start.
function(qd_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PKG;LIBS;BOUND" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    set(_scope PUBLIC)
  else()
    # A folder without sources yet (headers only, or nothing).
    add_library(${target} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_include_directories(${target} ${_scope} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/library)
  if(ARG_DEPS)
    target_link_libraries(${target} ${_scope} ${ARG_DEPS})
  endif()
  if(ARG_LIBS)
    target_link_libraries(${target} ${_scope} ${ARG_LIBS})
  endif()
  foreach(_pkg ${ARG_PKG})
    string(MAKE_C_IDENTIFIER "${_pkg}" _id)
    pkg_check_modules(QDPKG_${_id} REQUIRED IMPORTED_TARGET ${_pkg})
    target_link_libraries(${target} ${_scope} PkgConfig::QDPKG_${_id})
  endforeach()
  foreach(_pkg ${ARG_BOUND})
    string(MAKE_C_IDENTIFIER "${_pkg}" _id)
    pkg_check_modules(QDPKG_${_id} REQUIRED ${_pkg})
    target_include_directories(${target} SYSTEM ${_scope} ${QDPKG_${_id}_INCLUDE_DIRS})
    target_compile_options(${target} ${_scope} ${QDPKG_${_id}_CFLAGS_OTHER})
  endforeach()
  if(ARG_BOUND)
    target_link_libraries(${target} ${_scope} ${CMAKE_DL_LIBS})
  endif()
endfunction()

# Under the sanitizers the test programs load pixman and libjpeg at start
# (see qd_test_options).  They are linked by the file names the platform
# layer opens them by (platform/BoundPixman.h, platform/BoundJpeg.h), as
# found on this system; one that is missing is left out with a message, and
# its tests then run with the library opened at its first call.
set(QD_TEST_PRELOADS)
if(QD_SANITIZE)
  foreach(_file libpixman-1.so.0 libjpeg.so.62)
    string(MAKE_C_IDENTIFIER "QD_PRELOAD_${_file}" _var)
    find_library(${_var} NAMES ${_file})
    if(${_var})
      list(APPEND QD_TEST_PRELOADS ${${_var}})
    else()
      message(STATUS "${_file} not found: sanitized test programs open it at its first call")
    endif()
  endforeach()
endif()

# qd_test_options(<target>)
# Test code is compiled without optimisation under the sanitizers (it builds
# several times faster and loses nothing the sanitizers check); the library
# it tests keeps its own optimisation.  The folders the tests read and write
# (QD_SOURCE_DIR, QD_TESTDATA_DIR, QD_TEST_OUTPUT_DIR) come from one small
# generated object (qd_test_paths), so that no other test object's compile
# command names the checkout and the compiler cache shares them between
# checkouts.  Test programs are linked as fixed-address executables: a
# position-independent one relocates millions of sanitizer records at
# every start, and CTest starts them hundreds of times.
function(qd_test_options target)
  target_link_libraries(${target} PUBLIC GTest::gtest GTest::gmock qd_test_paths)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(QD_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -no-pie)
    if(QD_TEST_PRELOADS)
      # pixman (under Cairo) and libjpeg keep thread-local data; opened by
      # name at their first call, their blocks of it are dynamic, and the
      # sanitizer runtime of this compiler misreads the bounds of such a
      # block when LeakSanitizer scans it at exit ("Tracer caught signal
      # 11"; seen on one suite in three runs out of three).  Loaded with the
      # program, their data sits in the static block, which is read right.
      # The library still opens them by name; dlopen then finds them loaded.
      target_link_options(${target} PRIVATE -Wl,--push-state,--no-as-needed ${QD_TEST_PRELOADS} -Wl,--pop-state)
    endif()
  endif()
endfunction()

# The cache folder of every test (XDG_CACHE_HOME): inside the build tree.
set(QD_TEST_CACHE_HOME ${CMAKE_BINARY_DIR}/test-cache)

# qd_add_suite_tests(<target> PREFIX <prefix> [WORKING_DIRECTORY <dir>]
#                    [PROPERTIES <name> <value>...])
# One CTest entry per test suite of the GoogleTest program <target>, named
# "<prefix><Suite>": the program starts once per suite and runs the suite's
# tests, and its output (shown with --output-on-failure) names each failed
# test.  The suites are listed when CTest runs, from the program as built
# (cmake/QdListSuites.cmake), so the build does not start the program.
function(qd_add_suite_tests target)
  cmake_parse_arguments(ARG "" "PREFIX;WORKING_DIRECTORY" "PROPERTIES" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # The tests keep the font layer's cache files (the font index) in the
  # build tree, not in the user's cache folder.
  list(APPEND ARG_PROPERTIES ENVIRONMENT_MODIFICATION "XDG_CACHE_HOME=set:${QD_TEST_CACHE_HOME}")
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  set(_exe "$<TARGET_FILE:${target}>")
  file(GENERATE OUTPUT ${_include} CONTENT
"if(EXISTS [==[${_exe}]==])
  if(NOT EXISTS [==[${_list}]==] OR [==[${_exe}]==] IS_NEWER_THAN [==[${_list}]==]
     OR [==[${_include}]==] IS_NEWER_THAN [==[${_list}]==]
     OR [==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/QdListSuites.cmake]==] IS_NEWER_THAN [==[${_list}]==])
    set(QD_EXE [==[${_exe}]==])
    set(QD_OUT [==[${_list}]==])
    set(QD_PREFIX [==[${ARG_PREFIX}]==])
    set(QD_WORKDIR [==[${ARG_WORKING_DIRECTORY}]==])
    set(QD_PROPERTIES [==[${ARG_PROPERTIES}]==])
    set(QD_RUNNER [==[${CMAKE_SOURCE_DIR}/tools/run_test.sh]==])
    include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/QdListSuites.cmake]==])
  endif()
  include([==[${_list}]==])
else()
  add_test([==[${ARG_PREFIX}NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# qd_add_tests(<folder> DEPS <targets...> [SUPPORT <folders...>])
# One test program, <folder>_tests, from every tests/<folder>/*_test.cpp.
# CTest lists each test suite of it as "<folder>.<Suite>"
# (qd_add_suite_tests).  The folder's
# shared helpers (tests/<folder>/support/*.cpp) become the library
# <folder>_test_support, which test programs of higher layers may use
# through SUPPORT.
function(qd_add_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS;SUPPORT" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/support/*.cpp)
  set(_support_libs)
  foreach(_s ${ARG_SUPPORT})
    list(APPEND _support_libs ${_s}_test_support)
  endforeach()
  if(_support)
    add_library(${folder}_test_support STATIC ${_support})
    target_link_libraries(${folder}_test_support PUBLIC ${_support_libs} ${ARG_DEPS})
    qd_test_options(${folder}_test_support)
    list(APPEND _support_libs ${folder}_test_support)
  endif()
  # Test files that share a unity group (tests/UnityGroups.cmake, variables
  # QD_UNITY_<folder>_<n>) are compiled as one translation unit: a generated
  # file includes them by their path under tests/, so the headers, gtest's
  # templates and the inline functions they share are compiled once per
  # group instead of once per file.  A file in no group compiles alone.
  if(QD_UNITY_TESTS)
    get_cmake_property(_vars VARIABLES)
    list(FILTER _vars INCLUDE REGEX "^QD_UNITY_${folder}_[0-9]+$")
    foreach(_var ${_vars})
      set(_body "// Generated from tests/UnityGroups.cmake: test files compiled as one unit.\n")
      set(_count 0)
      foreach(_name ${${_var}})
        set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${_name})
        if(_src IN_LIST _tests)
          list(REMOVE_ITEM _tests ${_src})
          string(APPEND _body "#include \"${folder}/${_name}\"\n")
          math(EXPR _count "${_count} + 1")
        endif()
      endforeach()
      if(_count GREATER 0)
        string(TOLOWER "${_var}" _unity)
        set(_unity ${CMAKE_CURRENT_BINARY_DIR}/${_unity}.cpp)
        # Written only when it changes, so a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${_unity} CONTENT "${_body}")
        list(APPEND _tests ${_unity})
      endif()
    endforeach()
  endif()
  set(_exe ${folder}_tests)
  add_executable(${_exe} ${_tests})
  target_link_libraries(${_exe} PRIVATE ${_support_libs} ${ARG_DEPS} GTest::gtest_main)
  qd_test_options(${_exe})
  qd_add_suite_tests(${_exe} PREFIX "${folder}." PROPERTIES TIMEOUT 900)
endfunction()
