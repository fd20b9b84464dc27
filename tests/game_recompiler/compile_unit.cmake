# Recompiles one guest program's capture with vessik-game and leaves the unit of the program's image
# (at 0x80010000) under fixed names for the build to compile: <OUT>/unit.cpp, unit.ranges and
# unit.name (the module's file name). A unit of the first page (an exception vector the program
# wrote there) stays interpreted.
#   cmake -DGAME=<vessik-game> -DCAPTURE=<capture.json> -DOUT=<folder> [-DTOML=<game.toml>] -P compile_unit.cmake
file(REMOVE_RECURSE ${OUT}/units)
set(_toml)
if(TOML)
  set(_toml --game-toml ${TOML})
endif()
execute_process(COMMAND ${GAME} --capture ${CAPTURE} --out ${OUT}/units ${_toml}
                OUTPUT_VARIABLE _report ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "vessik-game failed on ${CAPTURE}: ${_err}")
endif()
file(GLOB _units ${OUT}/units/00010000_*.cpp)
list(LENGTH _units _n)
if(NOT _n EQUAL 1)
  message(FATAL_ERROR "${CAPTURE}: expected one unit at 0x80010000, vessik-game said:\n${_report}")
endif()
get_filename_component(_name ${_units} NAME_WE)
file(COPY_FILE ${OUT}/units/${_name}.cpp ${OUT}/unit.cpp ONLY_IF_DIFFERENT)
file(COPY_FILE ${OUT}/units/${_name}.ranges ${OUT}/unit.ranges ONLY_IF_DIFFERENT)
file(WRITE ${OUT}/unit.name.tmp "${_name}.so")
file(COPY_FILE ${OUT}/unit.name.tmp ${OUT}/unit.name ONLY_IF_DIFFERENT)
file(WRITE ${OUT}/report.txt "${_report}")
