/* The Shell sort, the console's qsort: a0 = base, a1 = count, a2 = element size, a3 = compare
   function, called with (the element nearer the base, the other one); a result above 0 swaps
   them, byte by byte. The gaps are 1, 4, 13, 40, ... below (count - 1) / 3, so two or three
   elements get no gap at all and stay as they are; the sort is not stable.

   Frame (64 bytes): the two element addresses at sp+16 and sp+20 across each comparison, s0 to
   s7 at sp+28 to sp+56, ra at sp+60. s0 base, s1 count, s2 size, s3 compare function, s4 gap,
   s5 total bytes, s6 offset i, s7 element j. */
#include "vb_asm.h"

FUNC(rom_qsort)
    sltiu   $v0, $a1, 2
    bne     $v0, $zero, 9f
    nop
    addiu   $sp, $sp, -64
    sw      $s0, 28($sp)
    sw      $s1, 32($sp)
    sw      $s2, 36($sp)
    sw      $s3, 40($sp)
    sw      $s4, 44($sp)
    sw      $s5, 48($sp)
    sw      $s6, 52($sp)
    sw      $s7, 56($sp)
    sw      $ra, 60($sp)
    move    $s0, $a0
    move    $s1, $a1
    move    $s2, $a2
    beq     $a2, $zero, 8f
    move    $s3, $a3
    /* h = 3h + 1 while h < (count - 1) / 3. */
    addiu   $t0, $s1, -1
    addiu   $t1, $zero, 3
    divu    $zero, $t0, $t1
    mflo    $t0
    move    $t1, $zero
1:  sltu    $v0, $t1, $t0
    beq     $v0, $zero, 2f
    sll     $v0, $t1, 1
    addu    $t1, $v0, $t1
    b       1b
    addiu   $t1, $t1, 1
2:  multu   $t1, $s2
    mflo    $s4
    nop
    nop
    multu   $s1, $s2
    mflo    $s5
3:  beq     $s4, $zero, 8f
    move    $s6, $s4
4:  sltu    $v0, $s6, $s5
    beq     $v0, $zero, 7f
    addu    $s7, $s0, $s6
5:  subu    $v0, $s7, $s0
    sltu    $v0, $v0, $s4
    bne     $v0, $zero, 6f
    subu    $a0, $s7, $s4
    move    $a1, $s7
    sw      $a0, 16($sp)
    jalr    $s3
    sw      $a1, 20($sp)
    blez    $v0, 6f
    lw      $a0, 16($sp)
    lw      $a1, 20($sp)
    move    $t0, $zero
51: addu    $t1, $a0, $t0
    lbu     $t2, 0($t1)
    addu    $t3, $a1, $t0
    lbu     $t4, 0($t3)
    addiu   $t0, $t0, 1
    sb      $t4, 0($t1)
    bne     $t0, $s2, 51b
    sb      $t2, 0($t3)
    b       5b
    move    $s7, $a0
6:  b       4b
    addu    $s6, $s6, $s2
    /* gap = (gap - size) / 3 steps down the same sequence. */
7:  subu    $v0, $s4, $s2
    addiu   $t0, $zero, 3
    divu    $zero, $v0, $t0
    mflo    $s4
    b       3b
    nop
8:  lw      $ra, 60($sp)
    lw      $s7, 56($sp)
    lw      $s6, 52($sp)
    lw      $s5, 48($sp)
    lw      $s4, 44($sp)
    lw      $s3, 40($sp)
    lw      $s2, 36($sp)
    lw      $s1, 32($sp)
    lw      $s0, 28($sp)
    addiu   $sp, $sp, 64
9:  jr      $ra
    nop
END(rom_qsort)
