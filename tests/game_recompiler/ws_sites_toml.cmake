# Writes the game.toml of a guest program's widescreen sites: the template's @ws_NAME@ becomes the
# address of the program's label ws_NAME and @ws_NAME_word@ the instruction word there (8 hex digits).
#   cmake -DNM=<nm> -DELF=<program.elf> -DBIN=<program.bin> -DTEMPLATE=<game.toml.in> -DOUT=<game.toml>
#         -P ws_sites_toml.cmake
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ELF}")
endif()
string(REPLACE "\n" ";" _lines "${_symbols}")
foreach(_line IN LISTS _lines)
  # (a 32-bit address may come sign-extended to 64 bits)
  if(NOT _line MATCHES "^(ffffffff)?([0-9a-f]+) [tT] (ws_[a-z0-9_]+)$")
    continue()
  endif()
  set(_name ${CMAKE_MATCH_3})
  string(TOUPPER ${CMAKE_MATCH_2} _address)
  set(${_name} ${_address})
  math(EXPR _offset "0x${_address} - 0x80010000")
  file(READ ${BIN} _bytes OFFSET ${_offset} LIMIT 4 HEX)
  string(TOUPPER ${_bytes} _bytes)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" ${_name}_word ${_bytes})
endforeach()
configure_file(${TEMPLATE} ${OUT} @ONLY)
