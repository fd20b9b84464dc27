/* The kernel's byte fill: a0 = first address, a1 = the byte, a2 = count; v0 = a0. Below 32
   bytes a byte loop; otherwise head bytes up to a word boundary (the table at 0x5A8, by a0 & 3,
   names where the head stores start), blocks of 256 bytes as words of the byte repeated (all 32
   bits of a1 go into that pattern), then the tail bytes. The table is part of the routine; its
   words are KSEG0 forms of the head entries, read as code they load into r0 and do nothing. */
#include "vb_asm.h"

#define AT(address) .org (address) - 0x540

FUNC(k_byte_fill)
    move    $v0, $a0
    beq     $a2, $zero, 9f
    sltiu   $t0, $a2, 32
    bne     $t0, $zero, 7f          /* short: all of it is tail */
    move    $t1, $a2
    sll     $t0, $a1, 8
    or      $t0, $t0, $a1
    sll     $a1, $t0, 16
    or      $a1, $a1, $t0
    andi    $v1, $a0, 3
    subu    $t1, $zero, $a0
    andi    $t1, $t1, 3             /* the head bytes the table's entry stores */
    subu    $a2, $a2, $t1
    sll     $t2, $v1, 2
    lw      $t2, 0x5A8($t2)
    andi    $t1, $a2, 0xFF          /* tail bytes */
    srl     $t0, $a2, 8             /* blocks */
    sll     $t2, $t2, 3
    srl     $t2, $t2, 3             /* the table's KSEG0 form to the RAM form */
    jr      $t2
    nop
8:  sb      $a1, 0($a0)             /* the byte loop: up to and including a2 */
    bne     $a0, $a2, 8b
    addiu   $a0, $a0, 1
9:  jr      $ra
    nop
    AT(0x5A8)
    .word   0x800005D0, 0x800005B8, 0x800005C0, 0x800005C8
    sb      $a1, 0($a0)             /* 0x5B8: three head bytes */
    addiu   $a0, $a0, 1
    sb      $a1, 0($a0)             /* 0x5C0: two */
    addiu   $a0, $a0, 1
    sb      $a1, 0($a0)             /* 0x5C8: one */
    addiu   $a0, $a0, 1
    beq     $t0, $zero, 7f          /* 0x5D0: none */
    nop
1:  .irp o, 0,4,8,12,16,20,24,28,32,36,40,44,48,52,56,60,64,68,72,76,80,84,88,92,96,100,104,108,112,116,120,124,128,132,136,140,144,148,152,156,160,164,168,172,176,180,184,188,192,196,200,204,208,212,216,220,224,228,232,236,240,244,248,252
    sw      $a1, \o($a0)           /* 0x5D8: a block of 64 words */
    .endr
    addiu   $t0, $t0, -1
    bne     $t0, $zero, 1b
    addiu   $a0, $a0, 256
7:  beq     $t1, $zero, 9b
    addu    $a2, $a0, $t1
    b       8b
    addiu   $a2, $a2, -1
END(k_byte_fill)
