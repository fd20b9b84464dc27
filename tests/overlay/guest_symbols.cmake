# Writes a C header that lists the guest program's functions named unit_*: for each one
# X(HEX, address, size, name) with HEX the upper-case hex address (a module's "func_HEX" export).
#   cmake -DNM=<nm> -DELF=<guest elf> -DOUT=<header> -P guest_symbols.cmake
execute_process(COMMAND ${NM} -S --defined-only ${ELF} OUTPUT_VARIABLE _nm RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${ELF}")
endif()
string(REPLACE "\n" ";" _lines "${_nm}")
set(_rows "")
foreach(_line IN LISTS _lines)
  # MIPS nm prints 32-bit addresses sign-extended to 64 bits: the address is the last 8 digits.
  if(_line MATCHES "^[0-9a-fA-F]*([0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]) ([0-9a-fA-F]+) [Tt] (unit_[A-Za-z0-9_]+)$")
    string(TOUPPER "${CMAKE_MATCH_1}" _addr)
    string(APPEND _rows "  X(${_addr}, 0x${_addr}u, 0x${CMAKE_MATCH_2}u, ${CMAKE_MATCH_3}) \\\n")
  endif()
endforeach()
if(_rows STREQUAL "")
  message(FATAL_ERROR "no unit_* functions in ${ELF}")
endif()
file(WRITE ${OUT} "/* Generated from ${ELF} by guest_symbols.cmake. */\n#define OVERLAY_UNITS(X) \\\n${_rows}\n")
