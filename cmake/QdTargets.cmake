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

# qd_add_tests(<subsystem> DEPS <targets...>)
# One test program per tests/<subsystem>/*_test.cpp, registered with CTest.
function(qd_add_tests subsystem)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*_test.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/support/*.cpp)
  # The shared helpers of a subsystem's tests are compiled once.
  set(_support_lib)
  if(_support)
    set(_support_lib ${subsystem}_test_support)
    add_library(${_support_lib} STATIC ${_support})
    target_link_libraries(${_support_lib} PUBLIC ${ARG_DEPS} GTest::gtest GTest::gmock)
    target_include_directories(${_support_lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${_support_lib} PUBLIC
      QD_TESTDATA_DIR="${QD_TESTDATA_DIR}"
      QD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
  foreach(_t ${_tests})
    get_filename_component(_name ${_t} NAME_WE)
    set(_exe ${subsystem}_${_name})
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE ${_support_lib} ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${_exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${_exe} PRIVATE
      QD_TESTDATA_DIR="${QD_TESTDATA_DIR}"
      QD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${_exe} COMMAND ${_exe})
    set_tests_properties(${_exe} PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()
