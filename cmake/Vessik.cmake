# Helpers for subsystem libraries, tests and benchmarks.
#
#   vessik_add_test(NAME SOURCES a.cpp b.cpp LIBS vessik_core ... [SCREEN_TESTS gtest-filter])
#     A GoogleTest executable; every TEST becomes its own CTest case. It links the helpers of
#     tests/support (temporary folders, whole-file reads). The cases SCREEN_TESTS names read shown
#     windows back from the X server's screen, where another test's window on top would be read
#     too: they hold the "x_screen" lock, so no two of them run at once.
#   vessik_add_bench(NAME SOURCES a.cpp LIBS ...)
#     A Google Benchmark executable (not run by CTest); its report's context carries the CPUs it
#     ran on (bench/support) beside the library's load averages.
include(GoogleTest)

# The time-out of a test that sets none: under the thread checker programs run several times
# slower, and the whole-program tests with them.
if(VESSIK_TSAN)
  set(VESSIK_TEST_TIMEOUT 360)
else()
  set(VESSIK_TEST_TIMEOUT 120)
endif()

function(vessik_add_test name)
  cmake_parse_arguments(ARG "" "SCREEN_TESTS" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                        vessik_test_support vessik_include Threads::Threads)
  if(ARG_SCREEN_TESTS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_SCREEN_TESTS}"
                         PROPERTIES TIMEOUT ${VESSIK_TEST_TIMEOUT} RESOURCE_LOCK x_screen ${ARG_PROPERTIES})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_SCREEN_TESTS}" PROPERTIES TIMEOUT ${VESSIK_TEST_TIMEOUT} ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${VESSIK_TEST_TIMEOUT} ${ARG_PROPERTIES})
  endif()
endfunction()

function(vessik_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main
                        vessik_bench_context vessik_include Threads::Threads)
endfunction()

# The libraries that still reach each other in a cycle, each cycle in its declared order from the
# ground. Among its DEPS a member names only the members before it; what it calls of the ones after
# it are the known upward edges the LinkGraph test lists (tests/link_graph), each to go when a hook
# replaces it. A member builds its archive as the target <name>_archive (the file keeps the name
# lib<name>.a), and <name> is an interface that links the whole cycle as one rescanning link group,
# so that a program finds every definition without any archive named twice on its link line. The
# CMake file of a member sets the archive's own properties (sources, include paths, private
# libraries) on <name>_archive.
set(VESSIK_LINK_CYCLES machine)
set(VESSIK_LINK_CYCLE_machine vessik_core vessik_devices vessik_ui vessik_gpu vessik_mods vessik_native
    vessik_netplay vessik_debug vessik_bios)

# vessik_add_archive(TARGET sources ...)
#   The static library TARGET; for a member of a cycle above, its archive <TARGET>_archive and the
#   interface TARGET over the cycle's link group.
function(vessik_add_archive target)
  foreach(_cycle IN LISTS VESSIK_LINK_CYCLES)
    if(target IN_LIST VESSIK_LINK_CYCLE_${_cycle})
      add_library(${target}_archive STATIC ${ARGN})
      set_target_properties(${target}_archive PROPERTIES OUTPUT_NAME ${target})
      list(TRANSFORM VESSIK_LINK_CYCLE_${_cycle} APPEND _archive OUTPUT_VARIABLE _members)
      list(JOIN _members "," _group)
      add_library(${target} INTERFACE)
      target_link_libraries(${target} INTERFACE "$<LINK_GROUP:RESCAN,${_group}>")
      return()
    endif()
  endforeach()
  add_library(${target} STATIC ${ARGN})
endfunction()

# vessik_link_archive(TARGET lib ...)
#   Links the archive of TARGET publicly with the libraries given; a member of TARGET's own cycle
#   is named by its archive (the cycle's group is the interface's business).
function(vessik_link_archive target)
  set(_archive ${target})
  set(_libs ${ARGN})
  foreach(_cycle IN LISTS VESSIK_LINK_CYCLES)
    if(target IN_LIST VESSIK_LINK_CYCLE_${_cycle})
      set(_archive ${target}_archive)
      set(_libs "")
      foreach(_lib IN LISTS ARGN)
        if(_lib IN_LIST VESSIK_LINK_CYCLE_${_cycle})
          list(APPEND _libs ${_lib}_archive)
        else()
          list(APPEND _libs ${_lib})
        endif()
      endforeach()
    endif()
  endforeach()
  target_link_libraries(${_archive} PUBLIC ${_libs})
endfunction()

# vessik_archive_registers(TARGET symbol)
#   Every program that links TARGET by name (itself or through a library that names it) keeps the
#   object of its archive that defines `symbol`, though nothing calls it by name: that object
#   registers TARGET's hooks with the libraries below it at start-up, which reach TARGET only
#   through them. A program that links only the libraries below runs with the hooks empty.
function(vessik_archive_registers target symbol)
  target_link_options(${target} INTERFACE "LINKER:--undefined=${symbol}")
endfunction()

# vessik_add_subsystem(TARGET [SOURCES file ...] [DEPS lib ...] [EXCLUDE folder ...])
#   The static library of one subsystem folder: every .cpp/.c/.S below the calling folder except in
#   folders named "test", "fixtures" or "tools", in the host-system folders "posix" and "win32",
#   which a subsystem picks for itself and passes in SOURCES, and in the EXCLUDE folders (relative
#   to the calling folder), which build libraries of their own. Public include paths come from
#   vessik_include. A folder with no sources yet gives an interface library of the same name, so
#   that others can link it.
function(vessik_add_subsystem target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  list(FILTER _srcs EXCLUDE REGEX "(^|/)(test|fixtures|tools|posix|win32)/")
  foreach(_dir IN LISTS ARG_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "^${_dir}/")
  endforeach()
  list(APPEND _srcs ${ARG_SOURCES})
  if(_srcs)
    vessik_add_archive(${target} ${_srcs})
    vessik_link_archive(${target} vessik_include ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE vessik_include ${ARG_DEPS})
  endif()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/GameCode.cmake)

# vessik_generated_sources([UNINSTRUMENTED] file ...)
#   The compile options of C++ that vessik-bios wrote: warnings are errors. Such code is thousands of
#   long functions, each inlining the runtime's memory helpers, and the sanitizers' builds spend most
#   of their compile time there: in those builds (the libFuzzer build among them) it is compiled at
#   -O1 with line tables only, which keeps every report's frames and lines and takes under half the
#   time of -O2 with full debug information. UNINSTRUMENTED compiles the files without the checkers
#   in those builds: for the built-in BIOS, whose translated code the recompiler's own tests run
#   under the checkers on their fixtures.
function(vessik_generated_sources)
  cmake_parse_arguments(ARG "UNINSTRUMENTED" "" "" ${ARGN})
  set(_options -Werror)
  if(VESSIK_SANITIZE OR VESSIK_TSAN OR VESSIK_BUILD_FUZZ)
    list(APPEND _options -O1 -g1)
    if(ARG_UNINSTRUMENTED)
      list(APPEND _options -fno-sanitize=all)
    endif()
  endif()
  set_source_files_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES COMPILE_OPTIONS "${_options}")
endfunction()
