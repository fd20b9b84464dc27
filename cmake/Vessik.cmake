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

# A test that runs the checkout's program runs that program: when a player has generated the game
# in the checkout, its start would otherwise be forwarded to the rebuilt game (the tests of that road
# clear the switch for what they run).
set(VESSIK_TEST_ENVIRONMENT ENVIRONMENT_MODIFICATION "VESSIK_NO_FORWARD=set:1")

# The time-out of a test that sets none: under the thread checker programs run several times
# slower, and the whole-program tests with them; under the address checker about twice as slow (the
# longest whole-machine runs take 100 s of the plain 120 alone, and more on a loaded machine).
if(VESSIK_TSAN)
  set(VESSIK_TEST_TIMEOUT 360)
elseif(VESSIK_SANITIZE)
  set(VESSIK_TEST_TIMEOUT 240)
else()
  set(VESSIK_TEST_TIMEOUT 120)
endif()

# The short checked suite: the programs that test the readers of untrusted bytes (game.toml and its
# values, program headers, disc images and CUE sheets, mod manifests and archives), the state,
# replay and machine-image files, the netplay library and the debug server, each over fixtures of
# its own, none starting a whole program. Their cases carry the ctest label "sanitized_short", and
# the target of that name builds just these programs, so that CI runs them in an AddressSanitizer
# build without building the rest.
set(VESSIK_SANITIZED_SHORT_TESTS
  config_loader_test config_values_test ps1_exe_test disc_image_test mod_package_test mod_store_test
  hash_test machine_image_test savestate_test replay_test
  netplay_test netplay_rollback_test
  debug_server_test)

function(vessik_add_test name)
  cmake_parse_arguments(ARG "" "SCREEN_TESTS" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(name IN_LIST VESSIK_SANITIZED_SHORT_TESTS)
    list(APPEND ARG_PROPERTIES LABELS sanitized_short)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                        vessik_test_support vessik_include Threads::Threads)
  if(ARG_SCREEN_TESTS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_SCREEN_TESTS}"
                         PROPERTIES TIMEOUT ${VESSIK_TEST_TIMEOUT} RESOURCE_LOCK x_screen ${VESSIK_TEST_ENVIRONMENT}
                         ${ARG_PROPERTIES})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_SCREEN_TESTS}" PROPERTIES TIMEOUT ${VESSIK_TEST_TIMEOUT}
                         ${VESSIK_TEST_ENVIRONMENT} ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${VESSIK_TEST_TIMEOUT} ${VESSIK_TEST_ENVIRONMENT}
                         ${ARG_PROPERTIES})
  endif()
endfunction()

function(vessik_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main
                        vessik_bench_context vessik_include Threads::Threads)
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
    add_library(${target} STATIC ${_srcs})
    target_link_libraries(${target} PUBLIC vessik_include ${ARG_DEPS})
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
