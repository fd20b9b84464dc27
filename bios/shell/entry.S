/* The shell's entry: widen the expansion 2 delay, clear the shell's zeroed area, enter the intro
   program. Runs from RAM 0x80030000. */
#include "vb_asm.h"

FUNC(sh_entry)
    lui     $t0, 0x1F80
    lw      $v0, 0x101C($t0)        /* expansion 2 delay/size */
    lui     $v1, 0x0008
1:  slt     $t1, $v0, $v1
    beq     $t1, $zero, 2f
    nop
    lui     $t1, 0x0001
    b       1b
    add     $v0, $v0, $t1
2:  sw      $v0, 0x101C($t0)
    lui     $a0, 0x8004
    ori     $a0, $a0, 0x3D44
    lui     $a1, 0x8004
    ori     $a1, $a1, 0x5088
3:  sw      $zero, 0($a0)
    addiu   $a0, $a0, 4
    bne     $a0, $a1, 3b
    nop
    addiu   $a0, $zero, 1
    lui     $a1, 0x8003
    j       VB_F_sh_intro           /* the intro program */
    ori     $a1, $a1, 0x3B5C
END(sh_entry)

/* a0 = destination, a1 = the byte, a2 = count; returns v0 = a0. */
FUNC(sh_byte_fill)
    BYTE_FILL_BODY
END(sh_byte_fill)

/* The shell's text output: A0 service 0x3F through the vector at 0xA0, returning straight to
   the caller. */
FUNC(sh_puts)
    addiu   $t2, $zero, 0xA0
    jr      $t2
    addiu   $t1, $zero, 0x3F
END(sh_puts)
