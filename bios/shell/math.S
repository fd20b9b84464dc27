/* The shell's fixed-point library: Q24 values (0x01000000 = 1.0), angles of 2048 units to a
   turn, 3x3 matrices of nine row-major words, vectors of three words. The cosine table lives in
   the shell's cleared area at 0x80044598 (512 words, entry 511 = 0). */
#include "vb_asm.h"

/* dst = Q24(x * y): bits 24..55 of the signed 64-bit product. Uses $at. */
#define Q24(dst, x, y)          \
    mult    x, y;               \
    mfhi    dst;                \
    mflo    $at;                \
    sll     dst, dst, 8;        \
    srl     $at, $at, 24;       \
    addu    dst, dst, $at

/* acc += Q24(x * y), with tmp and $at as scratch. */
#define Q24ADD(acc, x, y, tmp)  \
    Q24(tmp, x, y);             \
    addu    acc, acc, tmp

/* Builds the table by cos((n+1)t) = 2cos(t)cos(nt) - cos((n-1)t), with the product kept in
   Q23 (that is, times 2 cos(t)); one multiplication an entry. */
FUNC(sh_cos_table)
    lui     $a0, 0x8004
    ori     $a0, $a0, 0x4598
    lui     $v0, 0x0100
    sw      $v0, 0($a0)
    lui     $v1, 0x00FF
    ori     $v1, $v1, 0xFFB1        /* cos of one unit */
    sw      $v1, 4($a0)
    addiu   $a1, $a0, 0x7F4         /* the entry before the last one computed */
    move    $a2, $v1
1:  mult    $v1, $a2
    addiu   $a0, $a0, 4
    mfhi    $t0
    mflo    $t1
    sll     $t0, $t0, 9
    srl     $t1, $t1, 23
    addu    $t0, $t0, $t1
    subu    $t0, $t0, $v0
    move    $v0, $v1
    move    $v1, $t0
    bne     $a0, $a1, 1b
    sw      $t0, 4($a0)
    jr      $ra
    sw      $zero, 8($a0)
END(sh_cos_table)

/* v0 = cos(a0). The second and fourth quadrants mirror with 1023 - v and 2047 - v, which the
   zero last entry makes meet the axes. */
FUNC(sh_cos)
    andi    $a0, $a0, 0x7FF
    andi    $t0, $a0, 0x600
    beq     $t0, $zero, 9f
    lui     $v1, 0x8004
    sltiu   $t1, $a0, 1024
    beq     $t1, $zero, 2f
    sltiu   $t1, $a0, 1536
    addiu   $t0, $zero, 1023
    b       4f
    subu    $a0, $t0, $a0
2:  beq     $t1, $zero, 3f
    addiu   $a0, $a0, -1024
4:  sll     $a0, $a0, 2
    addu    $a0, $a0, $v1
    lw      $v0, 0x4598($a0)
    jr      $ra
    subu    $v0, $zero, $v0
3:  addiu   $t0, $zero, 1023
    subu    $a0, $t0, $a0
9:  sll     $a0, $a0, 2
    addu    $a0, $a0, $v1
    lw      $v0, 0x4598($a0)
    jr      $ra
    nop
END(sh_cos)

/* a0 = matrix, a1 = angle, a2 = axis 0..2: the rotation about that axis (others write nothing).
   The sine is cos(a + 1536), the lookup masking the angle. */
FUNC(sh_rotation)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    sw      $a0, 24($sp)
    sw      $a1, 28($sp)
    sw      $a2, 32($sp)
    jal     sh_cos
    addiu   $a0, $a1, 1536
    sw      $v0, 16($sp)
    lw      $a0, 28($sp)
    jal     sh_cos
    nop
    lw      $a0, 24($sp)
    lw      $t1, 16($sp)            /* s */
    lw      $a2, 32($sp)
    lui     $t2, 0x0100             /* 1 */
    subu    $t3, $zero, $t1         /* -s */
    beq     $a2, $zero, 5f
    addiu   $t4, $zero, 1
    beq     $a2, $t4, 6f
    addiu   $t4, $zero, 2
    bne     $a2, $t4, 7f
    nop
    sw      $v0, 0($a0)
    sw      $t1, 4($a0)
    sw      $zero, 8($a0)
    sw      $t3, 12($a0)
    sw      $v0, 16($a0)
    sw      $zero, 20($a0)
    sw      $zero, 24($a0)
    sw      $zero, 28($a0)
    b       7f
    sw      $t2, 32($a0)
5:  sw      $t2, 0($a0)
    sw      $zero, 4($a0)
    sw      $zero, 8($a0)
    sw      $zero, 12($a0)
    sw      $v0, 16($a0)
    sw      $t1, 20($a0)
    sw      $zero, 24($a0)
    sw      $t3, 28($a0)
    b       7f
    sw      $v0, 32($a0)
6:  sw      $v0, 0($a0)
    sw      $zero, 4($a0)
    sw      $t3, 8($a0)
    sw      $zero, 12($a0)
    sw      $t2, 16($a0)
    sw      $zero, 20($a0)
    sw      $t1, 24($a0)
    sw      $zero, 28($a0)
    sw      $v0, 32($a0)
7:  lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
END(sh_rotation)

/* a2 = a1 . a0 (B times A). The nine results go to the frame first, so the result may be
   either input. */
FUNC(sh_mat_mul)
    addiu   $sp, $sp, -40
    move    $t9, $sp
    move    $t8, $a1                /* row of B */
    addiu   $a3, $a1, 36
1:  move    $t7, $a0                /* column of A */
    addiu   $t6, $a0, 12
2:  lw      $t0, 0($t8)
    lw      $t1, 0($t7)
    lw      $t2, 4($t8)
    lw      $t3, 12($t7)
    lw      $t4, 8($t8)
    lw      $t5, 24($t7)
    Q24($v0, $t0, $t1)
    Q24ADD($v0, $t2, $t3, $v1)
    Q24ADD($v0, $t4, $t5, $v1)
    sw      $v0, 0($t9)
    addiu   $t9, $t9, 4
    addiu   $t7, $t7, 4
    bne     $t7, $t6, 2b
    nop
    addiu   $t8, $t8, 12
    bne     $t8, $a3, 1b
    nop
    move    $t9, $sp
    addiu   $t6, $sp, 36
3:  lw      $t0, 0($t9)
    addiu   $t9, $t9, 4
    addiu   $a2, $a2, 4
    bne     $t9, $t6, 3b
    sw      $t0, -4($a2)
    jr      $ra
    addiu   $sp, $sp, 40
END(sh_mat_mul)

/* Each word of the matrix at a0 becomes Q24(word * a1). */
FUNC(sh_mat_scale)
    addiu   $t9, $a0, 36
1:  lw      $t0, 0($a0)
    addiu   $a0, $a0, 4
    Q24($t1, $t0, $a1)
    bne     $a0, $t9, 1b
    sw      $t1, -4($a0)
    jr      $ra
    nop
END(sh_mat_scale)

/* Row r of the matrix at a0 times the vector at a1 into dst; the vector is in t0..t2. */
#define ROW_DOT(dst, r)                 \
    lw      $t3, 12 * r($a0);           \
    lw      $t4, 12 * r + 4($a0);       \
    lw      $t5, 12 * r + 8($a0);       \
    Q24(dst, $t0, $t3);                 \
    Q24ADD(dst, $t1, $t4, $t6);         \
    Q24ADD(dst, $t2, $t5, $t6)

/* a2 = a0 . a1 (matrix times vector); the vector is read first, so a2 may be a1. */
FUNC(sh_mat_vec)
    lw      $t0, 0($a1)
    lw      $t1, 4($a1)
    lw      $t2, 8($a1)
    ROW_DOT($v0, 0)
    ROW_DOT($v1, 1)
    ROW_DOT($a3, 2)
    sw      $v1, 4($a2)
    sw      $a3, 8($a2)
    jr      $ra
    sw      $v0, 0($a2)
END(sh_mat_vec)

/* v0 = component 2 of a0 . a1: how far a face normal points towards the viewer. */
FUNC(sh_depth)
    lw      $t0, 0($a1)
    lw      $t1, 4($a1)
    lw      $t2, 8($a1)
    ROW_DOT($v0, 2)
    jr      $ra
    nop
END(sh_depth)

/* v0 = a0 * 2^24 / a1, truncated towards zero. A zero divisor stops at the break. The 56-bit
   dividend is first reduced by a hardware divide when its high word is not below the divisor,
   then divided bit by bit. */
FUNC(sh_div)
    bgez    $a0, 1f
    addiu   $t9, $zero, 1           /* sign */
    subu    $a0, $zero, $a0
    addiu   $t9, $zero, -1
1:  bgez    $a1, 2f
    nop
    subu    $a1, $zero, $a1
    subu    $t9, $zero, $t9
2:  srl     $t0, $a0, 8             /* remainder, high */
    sll     $t1, $a0, 24            /* remainder, low */
    sltu    $t2, $t0, $a1
    bne     $t2, $zero, 3f
    divu    $zero, $t0, $a1
    bne     $a1, $zero, 4f
    nop
    break   7
4:  mfhi    $t0
3:  move    $t2, $zero              /* divisor */
    move    $t3, $a1
    move    $t4, $zero              /* mask */
    addiu   $t5, $zero, 1
    move    $v0, $zero
5:  bltz    $t2, 7f                 /* widen while below the remainder */
    sltu    $t6, $t2, $t0
    bne     $t6, $zero, 6f
    nop
    bne     $t2, $t0, 7f
    sltu    $t6, $t3, $t1
    beq     $t6, $zero, 7f
    nop
6:  srl     $t7, $t3, 31
    sll     $t2, $t2, 1
    or      $t2, $t2, $t7
    sll     $t3, $t3, 1
    srl     $t7, $t5, 31
    sll     $t4, $t4, 1
    or      $t4, $t4, $t7
    b       5b
    sll     $t5, $t5, 1
7:  or      $t6, $t4, $t5           /* subtract back down */
    beq     $t6, $zero, 9f
    sltu    $t6, $t0, $t2
    bne     $t6, $zero, 8f
    nop
    bne     $t0, $t2, 10f
    sltu    $t6, $t1, $t3
    bne     $t6, $zero, 8f
    nop
10: sltu    $t6, $t1, $t3
    subu    $t1, $t1, $t3
    subu    $t0, $t0, $t2
    subu    $t0, $t0, $t6
    addu    $v0, $v0, $t5
8:  sll     $t7, $t2, 31
    srl     $t3, $t3, 1
    or      $t3, $t3, $t7
    srl     $t2, $t2, 1
    sll     $t7, $t4, 31
    srl     $t5, $t5, 1
    or      $t5, $t5, $t7
    b       7b
    srl     $t4, $t4, 1
9:  bgez    $t9, 11f
    nop
    subu    $v0, $zero, $v0
11: jr      $ra
    nop
END(sh_div)

/* One channel of the blend: start word s, end byte at off(sp), weights t8 = t, t9 = 256 - t. */
#define BLEND_CHANNEL(s, off, i)        \
    lbu     $t0, off($sp);              \
    multu   s, $t9;                     \
    mflo    $t1;                        \
    multu   $t0, $t8;                   \
    mflo    $t2;                        \
    addu    $t1, $t1, $t2;              \
    srl     $t1, $t1, 8;                \
    sb      $t1, i($a0)

/* a0 = output colour; a1..a3 = start R, G, B; sp+16..24 = end R, G, B bytes; sp+28 = t. */
FUNC(sh_blend)
    lw      $t8, 28($sp)
    addiu   $t9, $zero, 256
    subu    $t9, $t9, $t8
    BLEND_CHANNEL($a1, 16, 0)
    BLEND_CHANNEL($a2, 20, 1)
    BLEND_CHANNEL($a3, 24, 2)
    jr      $ra
    nop
END(sh_blend)
