# Writes game_build_id.h: the identity of vessik-game's code generation, the first 16 hex digits of a SHA-256 over the sources
# that decide what it writes (its own and the module contract's), so that modules another build made
# are recognised and compiled again.
set(_text "")
foreach(_f IN LISTS FILES)
  file(READ ${_f} _c HEX)
  string(APPEND _text "${_c}")
endforeach()
string(SHA256 _sum "${_text}")
string(SUBSTRING ${_sum} 0 16 _id)
file(WRITE ${OUT}.tmp "// Generated: the build identity of vessik-game's code generation.\n#pragma once\ninline constexpr char kGameBuildId[] = \"${_id}\";\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
