# The rebuilt game: the program's entry with the game's own code compiled in (generated/game, which
# `vessik_cli.py generate` writes from the player's disc; cmake/GameCode.cmake), published beside
# the program the checkout builds, so that both read the same player's files (settings, keys,
# memory cards, save states, mods) and the same BIOS image, assets and overlay toolchain. The
# setup program (runtime/host/whirlkart) forwards every start to it once it exists.
#
#   vessik_game_product(NAME [LIBRARIES item ...])
#
# NAME links the entry, LIBRARIES and the object library vessik_game_code, and is written as
# runtime/host/whirlkart-native below the build folder (the place the setup program's record names
# as the product's, games/whirlkart/codegen_setup.cpp). The disc's description that generate wrote
# (generated/game.toml) goes beside it as whirlkart-native.game.toml, the configuration the program
# takes first; the setup program beside it finds none, as before the disc was generated. A build of
# the product alone, over the
# libraries another build folder made, passes no LIBRARIES and sets CMAKE_CXX_STANDARD_LIBRARIES to
# their link line (tests/game_native/product).
set(VESSIK_PRODUCT_NAME whirlkart-native)
get_filename_component(_vessik_tree ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(VESSIK_PRODUCT_TREE ${_vessik_tree} CACHE INTERNAL "")

function(vessik_game_product name)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  add_executable(${name} ${VESSIK_PRODUCT_TREE}/runtime/host/entry/main.cpp)
  target_link_libraries(${name} PRIVATE vessik_include ${ARG_LIBRARIES} vessik_game_code)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${VESSIK_PRODUCT_NAME}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/runtime/host)
  get_target_property(_code vessik_game_code SOURCE_DIR)
  get_filename_component(_described ${_code}/../game.toml ABSOLUTE)
  if(EXISTS ${_described})
    configure_file(${_described} ${CMAKE_BINARY_DIR}/runtime/host/${VESSIK_PRODUCT_NAME}.game.toml COPYONLY)
  endif()
endfunction()
