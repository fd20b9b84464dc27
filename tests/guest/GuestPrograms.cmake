# Guest test programs: small MIPS R3000 programs in C and assembly, built with Debian's mipsel cross
# compiler into raw images that a test loads into guest RAM at 0x80010000 (tests/guest/guest.ld).
#
#   include(${CMAKE_SOURCE_DIR}/tests/guest/GuestPrograms.cmake)
#   vessik_add_guest_program(NAME SOURCES prog.c [more.c|more.S ...] [CFLAGS ...] [BARE]
#                            [LINK_FLAGS ...])
#
# gives the target NAME and the image ${CMAKE_CURRENT_BINARY_DIR}/NAME.bin (the path is also left in
# NAME_GUEST_BIN). Start-up code, the linker script and the freestanding runtime routines of
# tests/guest are added to every program. Each source is compiled separately with
# -march=r3000 -mno-abicalls -fno-pic -nostdlib -G0 -msoft-float and linked with the guest layout;
# objcopy then turns the ELF into the raw image. BARE leaves the start-up code and the runtime
# routines out (an overlay that a program loads; its first function is its entry), and LINK_FLAGS
# go to the link (for one, -Wl,--section-start=.text=ADDRESS to link it elsewhere).
include_guard(GLOBAL)

find_program(VESSIK_GUEST_CC mipsel-linux-gnu-gcc REQUIRED)
find_program(VESSIK_GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
# Cached so that the function sees them from every folder that calls it.
set(VESSIK_GUEST_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "guest test scaffolding folder")
set(VESSIK_GUEST_CFLAGS -march=r3000 -mno-abicalls -fno-pic -nostdlib -G0 -msoft-float -O2
    -fno-pie -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns -mno-check-zero-division
    -Wall -Wextra CACHE INTERNAL "guest compiler flags")

function(vessik_add_guest_program name)
  cmake_parse_arguments(ARG "BARE" "" "SOURCES;CFLAGS;LINK_FLAGS" ${ARGN})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/guest_${name})
  set(_sources ${VESSIK_GUEST_DIR}/crt0.S ${VESSIK_GUEST_DIR}/guest_runtime.c)
  if(ARG_BARE)
    set(_sources)
  endif()
  foreach(_src IN LISTS ARG_SOURCES)
    if(NOT IS_ABSOLUTE ${_src})
      set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${_src})
    endif()
    list(APPEND _sources ${_src})
  endforeach()

  set(_objects)
  foreach(_src IN LISTS _sources)
    get_filename_component(_base ${_src} NAME)
    set(_obj ${_dir}/${_base}.o)
    add_custom_command(
      OUTPUT ${_obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${VESSIK_GUEST_CC} ${VESSIK_GUEST_CFLAGS} ${ARG_CFLAGS} -I${VESSIK_GUEST_DIR}
              -MMD -MF ${_obj}.d -c ${_src} -o ${_obj}
      DEPENDS ${_src}
      DEPFILE ${_obj}.d
      COMMENT "Guest ${name}: compiling ${_base}"
      VERBATIM)
    list(APPEND _objects ${_obj})
  endforeach()

  set(_elf ${_dir}/${name}.elf)
  set(_bin ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  add_custom_command(
    OUTPUT ${_elf}
    COMMAND ${VESSIK_GUEST_CC} ${VESSIK_GUEST_CFLAGS} -T ${VESSIK_GUEST_DIR}/guest.ld ${ARG_LINK_FLAGS}
            -static -no-pie -Wl,--build-id=none -o ${_elf} ${_objects}
    DEPENDS ${_objects} ${VESSIK_GUEST_DIR}/guest.ld
    COMMENT "Guest ${name}: linking"
    VERBATIM)
  add_custom_command(
    OUTPUT ${_bin}
    COMMAND ${VESSIK_GUEST_OBJCOPY} -O binary ${_elf} ${_bin}
    DEPENDS ${_elf}
    COMMENT "Guest ${name}: raw image"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${_bin})
  set(${name}_GUEST_BIN ${_bin} PARENT_SCOPE)
endfunction()
