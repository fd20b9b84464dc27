# Instructions the automatic widescreen detections find by scanning the code around them (the
# labels ws_* name them, for the compiled-code comparison): with automatic screen-X detection, the
# compares with a screen-width immediate in code that also compares with a screen-height one, and a
# BLTZ that a width compare follows; with automatic backdrop detection, the two offset adds after a
# camera X from the scratchpad divided through the multiply by 0x66666667. main(out) leaves, the
# game's own value first, then what the detections give at a margin of 53:
#   out[0]  SLTI 330 < 320                      0   a cull compare: 1
#   out[1]  SLTIU -10 < 321                     0   a cull compare: 1
#   out[2]  SLTIU 200 < 224 (a height compare)  1   unchanged
#   out[3]  1 when the BLTZ on -20 falls through    0 (taken)   a cull branch: 1
#   out[4]  the first offset add (1000 / 80 + 10)  22   a backdrop value site, the lower bound
#   out[5]  the second offset add (1000 / 80 + 30) 42   the upper bound
#   out[6]  SLTI 330 < 400 (no width immediate)  1   unchanged
# and, for the backdrop step's event and bounds, s4 on a table at out + 64 whose second word is 0x100,
# s7 = 1 and s0 = out while the adds run (all three saved and restored). It returns 7.
#include "backdrop_scroll.inc"
    .set noreorder
    .text
    .globl main
    .ent main
    # Words no code runs: every scan window around the sites lies inside the program's page.
    .space 0x220
main:
    addiu $sp, $sp, -16
    sw    $s0, 0($sp)
    sw    $s4, 4($sp)
    sw    $s7, 8($sp)

    addiu $t0, $zero, 330
ws_auto_slti:
    slti  $t1, $t0, 320
    sw    $t1, 0($a0)
    addiu $t0, $zero, -10
ws_auto_sltiu:
    sltiu $t1, $t0, 321
    sw    $t1, 4($a0)
    addiu $t0, $zero, 200
    sltiu $t1, $t0, 224
    sw    $t1, 8($a0)
    addiu $t0, $zero, -20
    addu  $t1, $zero, $zero
ws_auto_bltz:
    bltz  $t0, 1f
    slti  $t2, $t0, 320
    addiu $t1, $zero, 1
1:  sw    $t1, 12($a0)
    addiu $t0, $zero, 330
    slti  $t1, $t0, 400
    sw    $t1, 24($a0)

    addiu $s4, $a0, 64
    addiu $t0, $zero, 0x100
    sw    $t0, 4($s4)
    addiu $s7, $zero, 1
    move  $s0, $a0
    lui   $t1, 0x1F80
    addiu $t2, $zero, 1000
    sh    $t2, 0x0176($t1)
    backdrop_scroll
    sw    $t5, 16($a0)
    sw    $t6, 20($a0)

    lw    $s0, 0($sp)
    lw    $s4, 4($sp)
    lw    $s7, 8($sp)
    addiu $sp, $sp, 16
    jr    $ra
    addiu $v0, $zero, 7
    .end main
    .space 0x220
