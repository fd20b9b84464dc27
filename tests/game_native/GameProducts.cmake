# Test discs of our own whose boot executable the real generator compiles, and the rebuilt products
# made from what it writes, as a player's rebuild makes them:
#
#   vessik_native_game(NAME SERIAL SOURCES prog.c ...)
#
#   1. the guest program (tests/guest), behind a PS-X EXE header on an ISO that boots it as SERIAL
#      (vessik_test_disc, NAME/disc/);
#   2. a project folder NAME/project/ with a game.toml naming the disc's serial and, as its local
#      executable, the copy that generate keeps (generated/SERIAL);
#   3. `vessik_cli.py generate` on the disc into that project (vessik-game --exe underneath), two
#      files of functions;
#   4. the product whirlkart_NAME: the program's entry, the existing libraries and the generated
#      sources only, beside whirlkart (where bios/vesbios.bin lies).
# Sets NAME_ISO, NAME_PROJECT and NAME_PRODUCT (the target) in the caller's scope.
#
#   vessik_native_game_code(NAME BOOT ISO [TOML text])
#
# is steps 2 and 3 alone for a disc made elsewhere that boots BOOT: the object library
# game_code_NAME of its generated sources, for a program or test that plays the disc in-process
# with its code compiled; sets NAME_PROJECT in the caller's scope. TOML is appended to game.toml.
# The generate step's interpreter, found in every folder that includes this file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/tests/guest/GuestPrograms.cmake)

# Step 1 alone: the guest program on its ISO (CFLAGS for its compiles); sets NAME_ISO in the
# caller's scope.
function(vessik_native_game_disc name serial)
  cmake_parse_arguments(ARG "" "" "SOURCES;CFLAGS" ${ARGN})
  vessik_add_guest_program(guest_${name} SOURCES ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/guest/programs/bios_calls.S
                           CFLAGS ${ARG_CFLAGS})
  set(_bin ${guest_${name}_GUEST_BIN})
  set(_disc ${CMAKE_CURRENT_BINARY_DIR}/${name}/disc)
  set(_iso ${_disc}/${name}.iso)
  add_custom_command(OUTPUT ${_iso}
    COMMAND vessik_test_disc ${_bin} ${_disc} ${name} ${serial}
    DEPENDS vessik_test_disc ${_bin}
    COMMENT "Native game ${name}: its disc" VERBATIM)
  set(${name}_ISO ${_iso} PARENT_SCOPE)
endfunction()

function(vessik_native_game_code name serial iso)
  cmake_parse_arguments(ARG "" "TOML" "" ${ARGN})
  set(_proj ${CMAKE_CURRENT_BINARY_DIR}/${name}/project)
  # Its own root for the paths of game.toml (the loader looks for such a marker upwards).
  file(WRITE ${_proj}/.gitignore "generated/\n")
  file(WRITE ${_proj}/game.toml
    "# ${name}: a test disc whose boot executable is compiled ahead of time.\n"
    "[game]\nname = \"${name}\"\nid = \"${serial}\"\nexe = \"generated/${serial}\"\n"
    "[recompiler]\nseeds = \"seeds.toml\"\n"
    "[runtime]\nfast_boot = true\n${ARG_TOML}")
  set(_gen ${_proj}/generated/game)
  set(_sources ${_gen}/VesGame_funcs_00.cpp ${_gen}/VesGame_funcs_01.cpp ${_gen}/VesGame_stubs.cpp
      ${_gen}/VesGame_tables.cpp)
  set(_outputs ${_sources} ${_gen}/VesGame_generated.h ${_proj}/generated/${serial})
  add_custom_command(OUTPUT ${_outputs}
    COMMAND ${CMAKE_COMMAND} -E env VESSIK_GAME_TOOL=$<TARGET_FILE:vessik-game>
            ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/vessik/vessik_cli.py generate --project-root ${_proj}
            --config ${_proj}/game.toml --disc ${iso} --files 2
    # Files whose text did not change keep their time: the build must see them as made now.
    COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${_outputs}
    DEPENDS vessik-game ${iso} ${CMAKE_SOURCE_DIR}/vessik/vessik_cli.py
    COMMENT "Native game ${name}: generate" VERBATIM)
  vessik_game_code(game_code_${name} ${_gen} SOURCES ${_sources})
  set(${name}_PROJECT ${_proj} PARENT_SCOPE)
endfunction()

function(vessik_native_game name serial)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  vessik_native_game_disc(${name} ${serial} SOURCES ${ARG_SOURCES})
  vessik_native_game_code(${name} ${serial} ${${name}_ISO})
  add_executable(whirlkart_${name} ${CMAKE_SOURCE_DIR}/runtime/host/entry/main.cpp)
  target_link_libraries(whirlkart_${name} PRIVATE vessik_host vessik_netplay_adapter
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,vessik_whirlkart>" game_code_${name})
  set_target_properties(whirlkart_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/runtime/host)
  set(${name}_ISO ${${name}_ISO} PARENT_SCOPE)
  set(${name}_PROJECT ${${name}_PROJECT} PARENT_SCOPE)
  set(${name}_PRODUCT whirlkart_${name} PARENT_SCOPE)
endfunction()
