# Compiled overlay modules of our guest programs, made at build time the way the runtime makes them
# from a game: the program runs interpreted under capture_guest, which writes the runtime's capture
# of it; vessik-game recompiles the capture; the unit is compiled as the compile driver's gcc tier
# compiles it (warnings are errors).
#
#   include(${CMAKE_SOURCE_DIR}/tests/game_recompiler/GameModules.cmake)
#   vessik_game_guest_module(NAME SOURCE ARG [WS_TOML TEMPLATE WS_MARGIN M] [CFLAGS ...])
#
# gives the target game_module_NAME, and in the caller's scope NAME_GAME_BIN (the program image)
# and NAME_GAME_DIR (capture.json, unit.cpp, unit.ranges, unit.name, report.txt and module.so).
# With WS_TOML the program runs under the widescreen sites of a game.toml made from TEMPLATE
# (ws_sites_toml.cmake; NAME_GAME_DIR/game.toml) at margin M, and vessik-game compiles the sites.
# CFLAGS go to the program's compile.
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/tests/guest/GuestPrograms.cmake)
set(VESSIK_GAME_MODULES_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "game module scaffolding folder")

if(NOT TARGET capture_guest)
  add_executable(capture_guest ${CMAKE_CURRENT_LIST_DIR}/capture_guest.cpp)
  target_link_libraries(capture_guest PRIVATE vessik_native vessik_core vessik_guest_machine vessik_include vessik_config
                        vessik_host)
endif()

function(vessik_game_guest_module name source arg)
  cmake_parse_arguments(ARG "" "WS_TOML;WS_MARGIN" "CFLAGS" ${ARGN})
  vessik_add_guest_program(game_guest_${name} SOURCES ${source} CFLAGS ${ARG_CFLAGS})
  set(_bin ${game_guest_${name}_GUEST_BIN})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/units/${name})
  set(_toml_args)
  set(_toml_deps)
  if(ARG_WS_TOML)
    find_program(VESSIK_GUEST_NM mipsel-linux-gnu-nm REQUIRED)
    set(_elf ${CMAKE_CURRENT_BINARY_DIR}/guest_game_guest_${name}/game_guest_${name}.elf)
    add_custom_command(OUTPUT ${_dir}/game.toml
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${CMAKE_COMMAND} -DNM=${VESSIK_GUEST_NM} -DELF=${_elf} -DBIN=${_bin} -DTEMPLATE=${ARG_WS_TOML}
              -DOUT=${_dir}/game.toml -P ${VESSIK_GAME_MODULES_DIR}/ws_sites_toml.cmake
      DEPENDS game_guest_${name} ${_bin} ${ARG_WS_TOML} ${VESSIK_GAME_MODULES_DIR}/ws_sites_toml.cmake
      COMMENT "Guest ${name}: its game.toml" VERBATIM)
    set(_toml_args ${_dir}/game.toml ${ARG_WS_MARGIN})
    set(_toml_deps ${_dir}/game.toml)
  endif()
  add_custom_command(OUTPUT ${_dir}/capture.json
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND capture_guest ${_bin} ${arg} ${_dir}/capture.json ${_toml_args}
    DEPENDS capture_guest game_guest_${name} ${_bin} ${_toml_deps}
    COMMENT "Guest ${name}: interpreted run and capture" VERBATIM)
  add_custom_command(OUTPUT ${_dir}/unit.cpp ${_dir}/unit.ranges ${_dir}/unit.name
    COMMAND ${CMAKE_COMMAND} -DGAME=$<TARGET_FILE:vessik-game> -DCAPTURE=${_dir}/capture.json -DOUT=${_dir}
            -DTOML=${_toml_deps} -P ${VESSIK_GAME_MODULES_DIR}/compile_unit.cmake
    DEPENDS vessik-game ${_dir}/capture.json ${_toml_deps} ${VESSIK_GAME_MODULES_DIR}/compile_unit.cmake
    COMMENT "Guest ${name}: recompiling its capture" VERBATIM)
  add_library(game_module_${name} MODULE ${_dir}/unit.cpp)
  target_include_directories(game_module_${name} PRIVATE ${CMAKE_SOURCE_DIR}/runtime/include)
  target_compile_options(game_module_${name} PRIVATE -O2 -Wall -Wextra -Werror)
  set_target_properties(game_module_${name} PROPERTIES PREFIX "" OUTPUT_NAME module LIBRARY_OUTPUT_DIRECTORY ${_dir})
  set(${name}_GAME_BIN ${_bin} PARENT_SCOPE)
  set(${name}_GAME_DIR ${_dir} PARENT_SCOPE)
endfunction()
