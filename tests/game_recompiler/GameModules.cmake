# Compiled overlay modules of our guest programs, made at build time the way the runtime makes them
# from a game: the program runs interpreted under capture_guest, which writes the runtime's capture
# of it; vessik-game recompiles the capture; the unit is compiled as the compile driver's gcc tier
# compiles it (warnings are errors).
#
#   include(${CMAKE_SOURCE_DIR}/tests/game_recompiler/GameModules.cmake)
#   vessik_game_guest_module(NAME SOURCE ARG)
#
# gives the target game_module_NAME, and in the caller's scope NAME_GAME_BIN (the program image)
# and NAME_GAME_DIR (capture.json, unit.cpp, unit.ranges, unit.name and module.so).
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/tests/guest/GuestPrograms.cmake)
set(VESSIK_GAME_MODULES_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "game module scaffolding folder")

if(NOT TARGET capture_guest)
  add_executable(capture_guest ${CMAKE_CURRENT_LIST_DIR}/capture_guest.cpp)
  target_link_libraries(capture_guest PRIVATE vessik_native vessik_core vessik_guest_machine vessik_include)
endif()

function(vessik_game_guest_module name source arg)
  vessik_add_guest_program(game_guest_${name} SOURCES ${source})
  set(_bin ${game_guest_${name}_GUEST_BIN})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/units/${name})
  add_custom_command(OUTPUT ${_dir}/capture.json
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND capture_guest ${_bin} ${arg} ${_dir}/capture.json
    DEPENDS capture_guest game_guest_${name} ${_bin}
    COMMENT "Guest ${name}: interpreted run and capture" VERBATIM)
  add_custom_command(OUTPUT ${_dir}/unit.cpp ${_dir}/unit.ranges ${_dir}/unit.name
    COMMAND ${CMAKE_COMMAND} -DGAME=$<TARGET_FILE:vessik-game> -DCAPTURE=${_dir}/capture.json -DOUT=${_dir}
            -P ${VESSIK_GAME_MODULES_DIR}/compile_unit.cmake
    DEPENDS vessik-game ${_dir}/capture.json ${VESSIK_GAME_MODULES_DIR}/compile_unit.cmake
    COMMENT "Guest ${name}: recompiling its capture" VERBATIM)
  add_library(game_module_${name} MODULE ${_dir}/unit.cpp)
  target_include_directories(game_module_${name} PRIVATE ${CMAKE_SOURCE_DIR}/runtime/include)
  target_compile_options(game_module_${name} PRIVATE -O2 -Wall -Wextra -Werror)
  set_target_properties(game_module_${name} PROPERTIES PREFIX "" OUTPUT_NAME module LIBRARY_OUTPUT_DIRECTORY ${_dir})
  set(${name}_GAME_BIN ${_bin} PARENT_SCOPE)
  set(${name}_GAME_DIR ${_dir} PARENT_SCOPE)
endfunction()
