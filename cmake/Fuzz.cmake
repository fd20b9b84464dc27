# The libFuzzer targets of bench/*_fuzz: built only on request (VESSIK_BUILD_FUZZ), with clang;
# scripts/fuzz_build.sh configures such a build in build-fuzz/ and the folders' run_fuzz.sh scripts
# run them.
#
#   vessik_add_fuzz(NAME [SEED_WRITER] SOURCES a.cpp ... LIBS ...)
#     A libFuzzer target with AddressSanitizer and UndefinedBehaviorSanitizer, or, with SEED_WRITER,
#     a plain program that writes seeds for one. Each belongs to the target vessik_fuzz, which
#     builds them all in one go (one build graph, every core busy to the end).
include_guard(GLOBAL)
option(VESSIK_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VESSIK_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VESSIK_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  add_custom_target(vessik_fuzz)
endif()

function(vessik_add_fuzz name)
  cmake_parse_arguments(ARG "SEED_WRITER" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vessik_include)
  if(NOT ARG_SEED_WRITER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
  add_dependencies(vessik_fuzz ${name})
endfunction()
