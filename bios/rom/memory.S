/* Byte-block copy, move, compare and fill: the ROM's memcpy, memmove, memcmp and memset. One
   byte at a time, lengths unchecked (a length with the top bit set is a very large count). */
#include "vb_asm.h"

/* a0 = destination, a1 = source, a2 = count; returns v0 = a0. Ascending with an index in v1;
   overlap is not handled. Leaves a1 as it was, a0 = source + count and a3 = the last byte: the
   copy with the source first relies on a1 surviving. */
FUNC(rom_memcpy)
    move    $v0, $a0
    beq     $a2, $zero, 2f
    move    $v1, $zero
1:  addu    $a0, $a1, $v1
    lbu     $a3, 0($a0)
    addu    $a0, $v0, $v1
    addiu   $v1, $v1, 1
    bne     $v1, $a2, 1b
    sb      $a3, 0($a0)
2:  jr      $ra
    addu    $a0, $a1, $v1
END(rom_memcpy)

/* a0 = destination, a1 = source, a2 = count; returns v0 = a0. Upward when the destination lies
   below the source, downward from the last byte when above (a1 is left at source + count),
   nothing when they are equal. */
FUNC(rom_memmove)
    move    $v0, $a0
    beq     $a0, $a1, 3f
    sltu    $v1, $a0, $a1
    beq     $v1, $zero, 2f
    move    $v1, $zero
    beq     $a2, $zero, 3f
    nop
1:  addu    $a0, $a1, $v1
    lbu     $a3, 0($a0)
    addu    $a0, $v0, $v1
    addiu   $v1, $v1, 1
    bne     $v1, $a2, 1b
    sb      $a3, 0($a0)
    b       3f
    nop
    /* Downward: a1 stays at the source's end, v1 steps back from it, a0 back to the start. */
2:  beq     $a2, $zero, 3f
    addu    $a1, $a1, $a2
    addu    $a0, $a0, $a2
    move    $v1, $a1
4:  addiu   $v1, $v1, -1
    lbu     $a3, 0($v1)
    addiu   $a0, $a0, -1
    bne     $a0, $v0, 4b
    sb      $a3, 0($a0)
3:  jr      $ra
    nop
END(rom_memmove)

/* a0, a1 = the blocks, a2 = count: -1, 0 or 1 by the first differing byte, unsigned. */
FUNC(rom_memcmp)
    beq     $a2, $zero, 3f
    move    $t0, $zero
1:  addu    $v1, $a0, $t0
    lbu     $v1, 0($v1)
    addu    $a3, $a1, $t0
    lbu     $a3, 0($a3)
    addiu   $t0, $t0, 1
    bne     $v1, $a3, 2f
    nop
    bne     $t0, $a2, 1b
    nop
3:  jr      $ra
    move    $v0, $zero
2:  sltu    $v0, $v1, $a3
    bne     $v0, $zero, 4f
    nop
    jr      $ra
    addiu   $v0, $zero, 1
4:  jr      $ra
    addiu   $v0, $zero, -1
END(rom_memcmp)

FUNC(rom_memset)
    BYTE_FILL_BODY
END(rom_memset)
