/* Link layout of the differential programs: all code and data in one output section that runs at
   RAM 0x80030000 and sits at image offset 0xA500, where a BIOS image keeps the code it copies to
   RAM and runs from there. */
OUTPUT_ARCH(mips)
SECTIONS
{
  /* The image starts at the ROM base, so the raw binary's offset 0 is image offset 0. */
  .rom 0xBFC00000 : AT(0xBFC00000) { LONG(0) }
  .payload 0x80030000 : AT(0xBFC0A500)
  {
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.* .sdata .sdata.*)
    *(.sbss .sbss.* .bss .bss.* COMMON)
    . = ALIGN(4);
  }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) }
}
