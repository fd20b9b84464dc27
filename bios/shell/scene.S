/* The intro's scene changes: seven animation tracks of 24 bytes at 0x80043C74 (start, end,
   target address, Q24 progress, step, kind). A new scene restarts tracks 0..5 from their targets'
   current values and sets their ends, so a change mid-way never jumps. */
#include "vb_asm.h"

#define TRACK_END(k) (0x3C78 + 24 * (k))
#define TRACK_STEP(k) (0x3C84 + 24 * (k))

/* A colour end: R | G << 8 as a halfword, then B; the end word's top byte stays. */
#define COLOUR_END(k, rg, b)                    \
    ori     $t0, $zero, rg;                     \
    sh      $t0, TRACK_END(k)($t9);             \
    ori     $t0, $zero, b;                      \
    sb      $t0, TRACK_END(k) + 2($t9)

#define WORD_END(k, v)                          \
    ori     $t0, $zero, v;                      \
    sw      $t0, TRACK_END(k)($t9)

/* Tracks 3..5: the depth, spin and scale values of scenes 0 and 1. */
#define MOTION_ENDS(d, s, z) WORD_END(3, d); WORD_END(4, s); WORD_END(5, z)

/* a0 = scene 0..4 (anything else is scene 0). */
FUNC(sh_scene)
    lui     $t9, 0x8004
    lw      $t8, 0x4DD4($t9)        /* the intro's step */
    addiu   $t0, $t9, 0x3C74
    addiu   $t1, $t0, 6 * 24
    addiu   $t6, $t0, 2 * 24        /* track 2 keeps its step */
1:  lw      $t2, 8($t0)
    nop
    lwl     $t3, 3($t2)
    lwr     $t3, 0($t2)
    nop
    sw      $t3, 0($t0)
    beq     $t0, $t6, 2f
    sw      $zero, 12($t0)
    sw      $t8, 16($t0)
2:  addiu   $t0, $t0, 24
    bne     $t0, $t1, 1b
    sra     $t7, $t8, 2             /* the quarter step of the fades */
    addiu   $t0, $zero, 1
    beq     $a0, $t0, 11f
    addiu   $t0, $zero, 2
    beq     $a0, $t0, 12f
    addiu   $t0, $zero, 3
    beq     $a0, $t0, 13f
    addiu   $t0, $zero, 4
    beq     $a0, $t0, 14f
    nop
    COLOUR_END(0, 0x4000, 0x5B)
    COLOUR_END(1, 0xDC9C, 0xDA)
    MOTION_ENDS(0x3000, 0x2AAA, 0x2000)
    jr      $ra
    nop
11: COLOUR_END(0, 0x5B24, 0x00)
    COLOUR_END(1, 0xE098, 0x9B)
    MOTION_ENDS(0x3000, 0x2AAA, 0x2000)
    jr      $ra
    nop
12: COLOUR_END(0, 0x123C, 0x00)
    COLOUR_END(1, 0x9CDC, 0x9C)
    MOTION_ENDS(0, 0x0AAA, 0)
    jr      $ra
    nop
13: addiu   $t1, $zero, 0xFF
    ori     $t2, $zero, 0xFFFF
    sh      $t2, TRACK_END(0)($t9)
    sb      $t1, TRACK_END(0) + 2($t9)
    sh      $t2, TRACK_END(1)($t9)
    sb      $t1, TRACK_END(1) + 2($t9)
    sh      $t2, TRACK_END(2)($t9)
    sb      $t1, TRACK_END(2) + 2($t9)
    sw      $t7, TRACK_STEP(6)($t9)
    sw      $zero, TRACK_STEP(3)($t9)
    sw      $zero, TRACK_STEP(4)($t9)
    b       15f
    sw      $zero, TRACK_STEP(5)($t9)
14: sh      $zero, TRACK_END(0)($t9)
    sb      $zero, TRACK_END(0) + 2($t9)
    sh      $zero, TRACK_END(1)($t9)
    sb      $zero, TRACK_END(1) + 2($t9)
    sh      $zero, TRACK_END(2)($t9)
    sb      $zero, TRACK_END(2) + 2($t9)
15: sw      $t7, TRACK_STEP(0)($t9)
    sw      $t7, TRACK_STEP(1)($t9)
    jr      $ra
    sw      $t7, TRACK_STEP(2)($t9)
END(sh_scene)
