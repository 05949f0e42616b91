# kindred_add_tests(NAME SOURCES... LIBS libs...): one GoogleTest binary per
# folder, every case registered with CTest. Test binaries live in build/tests so
# that build/bin holds only the programs.
#
# Without BUILD_TESTING the binary is declared but never built, so that each
# folder's settings for it still apply and GoogleTest is not needed.
function(kindred_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_TESTING)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "KINDRED_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
