/* Link layout of the guest test programs: one contiguous image at 0x80010000 in KSEG0 RAM, start-up
   code first, so that the raw binary's first byte is _start. Data starts on a page of its own, as
   in a game's executable, so that stores to it do not invalidate the interpreter's records of the
   code pages. */
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
    . = 0x80010000;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    . = ALIGN(0x1000);
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    . = ALIGN(4);
    __bss_start = .;
    .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
    . = ALIGN(4);
    __bss_end = .;
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note.*) }
}
