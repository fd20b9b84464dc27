# The game's boot executable compiled ahead of time. `vessik-game --exe` (run by the generator's
# `generate`) writes its sources into generated/game/ with a CMakeLists.txt that calls
# vessik_game_code; the root finds that folder like every generated one, and the rebuilt game
# (cmake/GameProduct.cmake) links the library when it exists. Without the folder the build has no
# game code and is the same as ever.
#
#   vessik_game_code(NAME DIR [SOURCES file ...])
#
# gives the object library NAME of DIR's VesGame_*.cpp (or of SOURCES, files a build step makes).
# The generated tables register the code from a static initialiser, so linking the objects is all
# it takes. Generated code carries no debug information: it would only name guest addresses, and
# it is the larger part of the code's compile time. The objects only ever go into the program, an
# executable, so they are built as such (-fPIE): the runtime's variables, which generated code reads
# and writes at every block and access, are then reached directly rather than through the GOT.
# -O1: -O2 runs the game about 10% faster but nearly doubles the rebuild a player waits for.
function(vessik_game_code name dir)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(_srcs ${ARG_SOURCES})
  if(NOT _srcs)
    file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/VesGame_*.cpp)
  endif()
  add_library(${name} OBJECT ${_srcs})
  target_include_directories(${name} PRIVATE ${dir})
  target_link_libraries(${name} PRIVATE vessik_include)
  target_compile_options(${name} PRIVATE -g0 -O1 -fPIE)
endfunction()
