# kindred_add_tests(NAME SOURCES... LIBS libs...): one GoogleTest binary per
# folder, every case registered with CTest. Test binaries live in build/tests so
# that build/bin holds only the programs.
function(kindred_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "KINDRED_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
