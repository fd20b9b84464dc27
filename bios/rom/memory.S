/* Byte copy and byte fill. */
#include "vb_asm.h"

/* a0 = destination, a1 = source, a2 = count; returns v0 = a0. Ascending, one byte at a time. */
FUNC(rom_memcpy)
    move    $v0, $a0
    beq     $a2, $zero, 2f
    addu    $v1, $a1, $a2
1:  lbu     $a3, 0($a1)
    addiu   $a1, $a1, 1
    addiu   $a0, $a0, 1
    bne     $a1, $v1, 1b
    sb      $a3, -1($a0)
2:  jr      $ra
    nop
END(rom_memcpy)

FUNC(rom_memset)
    BYTE_FILL_BODY
END(rom_memset)
