# Helpers for tests and benchmarks.
#
#   vessik_add_test(NAME SOURCES a.cpp b.cpp LIBS vessik_core ...)
#     A GoogleTest executable; every TEST becomes its own CTest case.
#   vessik_add_bench(NAME SOURCES a.cpp LIBS ...)
#     A Google Benchmark executable (not run by CTest).
include(GoogleTest)

function(vessik_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                        vessik_include Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

function(vessik_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main
                        vessik_include Threads::Threads)
endfunction()
