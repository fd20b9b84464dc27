/* Places the fixture's three code regions as a BIOS image does: ROM code at the reset address,
   the payload run at RAM 0x80030000 from image offset 0xA500, the kernel run at RAM 0x500 from
   image offset 0x1E4D4. */
ENTRY(rom_alu)
SECTIONS
{
  .rom 0xBFC00000 : AT(0xBFC00000) { KEEP(*(.rom_text)) }
  .payload 0x80030000 : AT(0xBFC0A500) { KEEP(*(.payload_text)) }
  .kernel 0x00000500 : AT(0xBFC1E4D4) { KEEP(*(.kernel_text)) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) }
}
