# The build identity: the source revision the program is built from, found at every build (not
# when the tree is configured), so a report never names a revision older than its program.
#
# Included by the root CMakeLists.txt, this file defines the library vessik_build_identity, whose
# one source is written into the build tree by a step that runs on every build. Run as a script
# (cmake -P) by that step, it asks git for the revision and rewrites the source only when its text
# changes, so an unchanged revision compiles and links nothing.
#
# The source defines (runtime/include/vessik_build_identity.h):
#   vessik_build_revision()  the short revision ("unknown" outside a git checkout)
#   vessik_build_identity()  64 lower-case hexadecimal digits: SHA-256 of "whirlkart:" and the full
#                            revision ("unversioned" outside a checkout), shared by two builds of one
#                            revision
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE _rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT _rev)
    set(_rev "unversioned")
    set(_short "unknown")
  else()
    execute_process(COMMAND git rev-parse --short HEAD WORKING_DIRECTORY ${SOURCE_DIR}
      OUTPUT_VARIABLE _short OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  string(SHA256 _identity "whirlkart:${_rev}")
  set(_text "// Written by cmake/BuildIdentity.cmake at build time; do not edit.
#include \"vessik_build_identity.h\"

const char* vessik_build_revision(void) { return \"${_short}\"; }
const char* vessik_build_identity(void) { return \"${_identity}\"; }
")
  set(_old "")
  if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE "${OUTPUT}" "${_text}")
  endif()
  return()
endif()

set(_vessik_identity_src ${CMAKE_BINARY_DIR}/generated/vessik_build_identity.cpp)
add_custom_target(vessik_build_identity_source
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${_vessik_identity_src}
          -P ${CMAKE_CURRENT_LIST_FILE}
  BYPRODUCTS ${_vessik_identity_src}
  COMMENT "Build identity"
  VERBATIM)
add_library(vessik_build_identity STATIC ${_vessik_identity_src})
add_dependencies(vessik_build_identity vessik_build_identity_source)
target_link_libraries(vessik_build_identity PUBLIC vessik_include)
