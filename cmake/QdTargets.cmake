# Helpers shared by the folders' CMakeLists.

# Root of the public sample files (../shared/testdata beside the checkout).
get_filename_component(QD_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata" ABSOLUTE)

# qd_add_library(<target> DEPS <targets...> [PKG <pkg-config modules...>])
# One static library from every .cpp in the calling folder.  Headers are
# included as "<folder>/<file>.h" relative to library/ or the source root.
function(qd_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PKG;LIBS" ${ARGN})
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
endfunction()

# qd_test_options(<target>)
# Test code is compiled without optimisation under the sanitizers (it builds
# several times faster and loses nothing the sanitizers check); the library
# it tests keeps its own optimisation.
function(qd_test_options target)
  target_link_libraries(${target} PUBLIC GTest::gtest GTest::gmock)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PUBLIC
    QD_TESTDATA_DIR="${QD_TESTDATA_DIR}"
    QD_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QD_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output")
  if(QD_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# qd_add_tests(<folder> DEPS <targets...> [SUPPORT <folders...>])
# One test program, <folder>_tests, from every tests/<folder>/*_test.cpp.
# CTest lists each test case of it as "<folder>.<Suite>.<Test>" (found when
# the tests run, so the build does not start the program).  The folder's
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
  set(_exe ${folder}_tests)
  add_executable(${_exe} ${_tests})
  target_link_libraries(${_exe} PRIVATE ${_support_libs} ${ARG_DEPS} GTest::gtest_main)
  qd_test_options(${_exe})
  gtest_discover_tests(${_exe}
    TEST_PREFIX "${folder}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 600)
endfunction()
