# Builds a BIOS-shaped image from guest sources whose code runs from RAM at 0x80030000 (the
# payload's place, guest/diff.ld), and translates it with vessik-bios at build time.
#
#   include(${CMAKE_SOURCE_DIR}/tests/recompiler/RecompilerGuest.cmake)
#   vessik_recompiled_guest(NAME SOURCES a.S b.c ... [CFLAGS ...])
#
# Sets NAME_SOURCES (the generated C++ files, to compile into a target), NAME_GEN_DIR (their
# folder, an include path), NAME_IMAGE and NAME_ELF. Each source's `main` is renamed to
# <source file stem>_main, so that several programs share one image. CFLAGS go to every compile.
include_guard(GLOBAL)

# The guest compiler and its flags are the guest test programs' own.
include(${CMAKE_SOURCE_DIR}/tests/guest/GuestPrograms.cmake)
find_program(MIPSEL_LD mipsel-linux-gnu-ld REQUIRED)
find_program(MIPSEL_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
set(VESSIK_RECOMPILED_GUEST_DIR ${CMAKE_CURRENT_LIST_DIR}/guest CACHE INTERNAL "")

function(vessik_recompiled_guest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;CFLAGS" ${ARGN})
  set(_guest ${VESSIK_RECOMPILED_GUEST_DIR})
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(_gen ${_out}/gen)
  set(_objects)
  foreach(_src IN LISTS ARG_SOURCES)
    get_filename_component(_base ${_src} NAME_WE)
    set(_obj ${_out}/${_base}.o)
    add_custom_command(
      OUTPUT ${_obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
      COMMAND ${VESSIK_GUEST_CC} ${VESSIK_GUEST_CFLAGS} ${ARG_CFLAGS} -MMD -MF ${_obj}.d -c ${_src} -o ${_obj}
      COMMAND ${MIPSEL_OBJCOPY} --redefine-sym main=${_base}_main ${_obj}
      DEPENDS ${_src}
      DEPFILE ${_obj}.d
      COMMENT "Recompiled guest ${name}: compiling ${_base}"
      VERBATIM)
    list(APPEND _objects ${_obj})
  endforeach()
  set(_sources ${_gen}/VesBIOS_generated.h ${_gen}/VesBIOS_funcs_00.cpp ${_gen}/VesBIOS_funcs_01.cpp
      ${_gen}/VesBIOS_stubs.cpp ${_gen}/VesBIOS_tables.cpp)
  add_custom_command(
    OUTPUT ${_out}/${name}.elf ${_out}/${name}.raw
    COMMAND ${MIPSEL_LD} -T ${_guest}/diff.ld -o ${_out}/${name}.elf ${_objects}
    # Pad to the 512 KiB image (addresses are sign-extended in the 64-bit view of objcopy).
    COMMAND ${MIPSEL_OBJCOPY} -O binary --pad-to 0xFFFFFFFFBFC80000 ${_out}/${name}.elf ${_out}/${name}.raw
    DEPENDS ${_objects} ${_guest}/diff.ld
    COMMENT "Recompiled guest ${name}: linking the image")
  add_custom_command(
    OUTPUT ${_sources}
    COMMAND vessik-bios --image ${_out}/${name}.raw --layout ${_guest}/diff.layout
            --elf ${_out}/${name}.elf --out ${_gen} --files 2
    DEPENDS vessik-bios ${_out}/${name}.elf ${_out}/${name}.raw ${_guest}/diff.layout
    COMMENT "Recompiled guest ${name}: translating")
  vessik_generated_sources(${_sources})
  set(${name}_SOURCES ${_sources} PARENT_SCOPE)
  set(${name}_GEN_DIR ${_gen} PARENT_SCOPE)
  set(${name}_IMAGE ${_out}/${name}.raw PARENT_SCOPE)
  set(${name}_ELF ${_out}/${name}.elf PARENT_SCOPE)
endfunction()
