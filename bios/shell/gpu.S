/* The intro's GPU display: set-up for 640x480 interlaced, buffer clear and flip, the frame wait
   and single vertex words. The display index (0x80044D9C) and the field parity the status wait
   expects next (0x80044D98) live in the shell's cleared area. */
#include "vb_asm.h"

/* Waits until the GPU takes a command word. Changes only v0, v1 and a0: callers keep their
   pending words in a1..a3, t0..t9 across it. */
FUNC(sh_gpu_wait)
    lui     $v1, 0x0400
    lui     $a0, 0x1F80
1:  lw      $v0, 0x1814($a0)
    nop
    and     $v0, $v0, $v1
    beq     $v0, $zero, 1b
    nop
    jr      $ra
    nop
END(sh_gpu_wait)

/* a0 = nonzero for PAL: reset, 640x480 interlaced 15-bit, the display ranges and start, then the
   drawing area and offset. The display stays off. */
FUNC(sh_gpu_setup)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    lui     $t0, 0x1F80
    sw      $zero, 0x1814($t0)
    lui     $t1, 0x0800
    beq     $a0, $zero, 1f
    ori     $t1, $t1, 0x27
    ori     $t1, $t1, 0x2F
1:  sw      $t1, 0x1814($t0)
    lui     $t1, 0x06C6
    ori     $t1, $t1, 0x0260
    sw      $t1, 0x1814($t0)
    lui     $t1, 0x0703
    ori     $t1, $t1, 0xFC10
    sw      $t1, 0x1814($t0)
    lui     $t1, 0x0500
    ori     $t1, $t1, 0x0800
    sw      $t1, 0x1814($t0)
    jal     sh_gpu_wait
    lui     $t1, 0xE300
    sw      $t1, 0x1810($t0)
    jal     sh_gpu_wait
    lui     $t1, 0xE407
    ori     $t1, $t1, 0x7E7F
    sw      $t1, 0x1810($t0)
    jal     sh_gpu_wait
    lui     $t1, 0xE500
    sw      $t1, 0x1810($t0)
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
END(sh_gpu_setup)

/* a0 = flip flag, a1 = colour 0x00BBGGRR. A flip shows the buffer just drawn and moves the
   drawing area to the other one; then the drawing buffer is filled with the colour. */
FUNC(sh_gpu_clear)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $a1, 28($sp)
    lbu     $t2, 28($sp)
    lbu     $t3, 29($sp)
    lbu     $t4, 30($sp)
    sll     $t3, $t3, 8
    sll     $t4, $t4, 16
    or      $t2, $t2, $t3
    or      $t2, $t2, $t4
    lui     $t5, 0x0200
    or      $t2, $t2, $t5           /* fill rectangle with the colour */
    lui     $t0, 0x1F80
    bne     $a0, $zero, 1f
    move    $t8, $zero              /* x of the drawing buffer */
    jal     sh_gpu_wait
    nop
    b       2f
    nop
1:  lui     $t6, 0x8004
    lw      $t1, 0x4D9C($t6)
    nop
    xori    $t1, $t1, 1
    sw      $t1, 0x4D9C($t6)
    addiu   $t7, $zero, 640
    mult    $t1, $t7
    mflo    $t7                     /* x shown */
    lui     $t5, 0x0500
    or      $t5, $t5, $t7
    sw      $t5, 0x1814($t0)
    addiu   $t8, $zero, 640
    subu    $t8, $t8, $t7
    jal     sh_gpu_wait
    lui     $t5, 0xE300
    or      $t5, $t5, $t8
    sw      $t5, 0x1810($t0)
    jal     sh_gpu_wait
    addiu   $t5, $t8, 639
    andi    $t5, $t5, 0xFFFF
    lui     $t6, 0xE407
    ori     $t6, $t6, 0x7C00
    or      $t5, $t5, $t6           /* the x field overflows for 1279, as the OR gives it */
    sw      $t5, 0x1810($t0)
    jal     sh_gpu_wait
    lui     $t5, 0xE500
    or      $t5, $t5, $t8
    sw      $t5, 0x1810($t0)
    jal     sh_gpu_wait
    nop
2:  sw      $t2, 0x1810($t0)
    sw      $t8, 0x1810($t0)
    lui     $t1, 0x01E0
    ori     $t1, $t1, 0x0280
    sw      $t1, 0x1810($t0)
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
END(sh_gpu_clear)

/* a0 = method, a1 = idle routine: returns after the next vertical blank, calling the idle
   routine after every poll that does not end the wait. a0 != 0 polls the GPU status interlace
   bits unless the expansion 2 identification word reads 0x4B535356; otherwise the vertical-blank
   interrupt status is polled (and acknowledged), I_MASK left as found. */
FUNC(sh_frame_wait)
    addiu   $sp, $sp, -32
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $ra, 28($sp)
    move    $s0, $a1
    beq     $a0, $zero, 5f
    lui     $s1, 0x1F80
    lw      $t9, 0x2080($s1)
    lui     $t8, 0x4B53
    ori     $t8, $t8, 0x5356
    beq     $t9, $t8, 5f
    lui     $s2, 0x8004
    b       1f
    nop
2:  jalr    $s0
    nop
1:  lw      $v0, 0x1814($s1)
    lw      $t0, 0x4D98($s2)
    srl     $t1, $v0, 31            /* line parity */
    bne     $t0, $zero, 3f
    andi    $t2, $v0, 0x2000        /* field */
    beq     $t1, $zero, 2b
    nop
    bne     $t2, $zero, 2b
    addiu   $t3, $zero, 1
    b       4f
    nop
3:  bne     $t1, $zero, 2b
    nop
    beq     $t2, $zero, 2b
    move    $t3, $zero
4:  b       9f
    sw      $t3, 0x4D98($s2)
6:  jalr    $s0
    nop
7:  lw      $t0, 0x1070($s2)
    nop
    andi    $t0, $t0, 1
    beq     $t0, $zero, 6b
    nop
    lw      $t0, 0x1070($s2)
    addiu   $t1, $zero, -2
    and     $t0, $t0, $t1
    sw      $t0, 0x1070($s2)
    b       9f
    sw      $s1, 0x1074($s2)
5:  lui     $s2, 0xBF80
    lw      $s1, 0x1074($s2)        /* the mask as found */
    nop
    ori     $t0, $s1, 1
    b       7b
    sw      $t0, 0x1074($s2)
9:  lw      $ra, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(sh_frame_wait)

/* a0 = a point (x, y in 1/131072 pixel about the centre): its vertex word to GP0, no wait. */
FUNC(sh_vertex)
    lw      $v0, 0($a0)
    lw      $v1, 4($a0)
    sra     $v0, $v0, 17
    addiu   $v0, $v0, 320
    andi    $v0, $v0, 0xFFFF
    sra     $v1, $v1, 17
    addiu   $v1, $v1, 240
    sll     $v1, $v1, 16
    or      $v0, $v0, $v1
    lui     $a0, 0x1F80
    jr      $ra
    sw      $v0, 0x1810($a0)
END(sh_vertex)

/* The frame wait's idle routine: the CD-ROM driver polled (a0 = 0), then the music clock, which
   returns to the frame wait. */
FUNC(sh_idle)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     sh_cd_step
    move    $a0, $zero
    lw      $ra, 20($sp)
    j       sh_music_poll
    addiu   $sp, $sp, 24
END(sh_idle)
