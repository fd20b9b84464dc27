/* The convex hull of the intro's projected cube corners, by a Graham scan: points are x, y words
   in 1/131072 pixel; every geometric test works on whole pixels (coordinates >> 17). The pivot
   address the comparator sorts around is the word at 0x80044DA0. */
#include "vb_asm.h"

#define PIVOT 0x4DA0

/* p1 = (a0, a1), p2 = (a2, a3), p3 = (sp+16, sp+20): v0 = 0 on a line, else the sign of
   (x3-x2)(y2-y1) - (x2-x1)(y3-y2). A leaf. */
FUNC(sh_orient)
    lw      $t0, 16($sp)
    lw      $t1, 20($sp)
    sra     $a0, $a0, 17
    sra     $a1, $a1, 17
    sra     $a2, $a2, 17
    sra     $a3, $a3, 17
    sra     $t0, $t0, 17
    sra     $t1, $t1, 17
    subu    $t2, $t0, $a2
    subu    $t3, $a3, $a1
    mult    $t2, $t3
    mflo    $t2
    subu    $t3, $a2, $a0
    subu    $t4, $t1, $a3
    mult    $t3, $t4
    mflo    $t3
    beq     $t2, $t3, 1f
    move    $v0, $zero
    subu    $t2, $t2, $t3
    bgtz    $t2, 1f
    addiu   $v0, $zero, 1
    addiu   $v0, $zero, -1
1:  jr      $ra
    nop
END(sh_orient)

/* Squared pixel distance of the point at base from the pivot (t4, t5 shifted) into dst. */
#define DIST2(dst, base)            \
    lw      $t0, 0(base);           \
    lw      $t1, 4(base);           \
    sra     $t0, $t0, 17;           \
    sra     $t1, $t1, 17;           \
    subu    $t0, $t4, $t0;          \
    subu    $t1, $t5, $t1;          \
    mult    $t0, $t0;               \
    mflo    $t0;                    \
    mult    $t1, $t1;               \
    mflo    $t1;                    \
    addu    dst, $t0, $t1

/* a0, a1 = points A, B: their order by angle around the pivot, the nearer first on a line
   through it; 0 for the same address. */
FUNC(sh_hull_cmp)
    beq     $a0, $a1, 9f
    move    $v0, $zero
    addiu   $sp, $sp, -32
    sw      $ra, 24($sp)
    sw      $a0, 32($sp)
    sw      $a1, 36($sp)
    lui     $t9, 0x8004
    lw      $t9, PIVOT($t9)
    lw      $t0, 0($a1)
    lw      $t1, 4($a1)
    sw      $t0, 16($sp)
    sw      $t1, 20($sp)
    lw      $a2, 0($a0)
    lw      $a3, 4($a0)
    lw      $a0, 0($t9)
    jal     sh_orient
    lw      $a1, 4($t9)
    bne     $v0, $zero, 8f
    lui     $t9, 0x8004
    lw      $t9, PIVOT($t9)
    lw      $a0, 32($sp)
    lw      $t4, 0($t9)
    lw      $t5, 4($t9)
    lw      $a1, 36($sp)
    sra     $t4, $t4, 17
    sra     $t5, $t5, 17
    DIST2($t6, $a0)
    DIST2($t7, $a1)
    slt     $t8, $t7, $t6
    bne     $t8, $zero, 8f
    addiu   $v0, $zero, 1
    addiu   $v0, $zero, -1
8:  lw      $ra, 24($sp)
    addiu   $sp, $sp, 32
9:  jr      $ra
    nop
END(sh_hull_cmp)

/* a0 + 8 * index into dst. */
#define ELEMENT(dst, index, base) \
    sll     dst, index, 3;        \
    addu    dst, dst, base

/* a0 = first point, a1 = count: sorts the points with the comparator. Recursion goes into the
   smaller part only, so the guest stack stays shallow. Saves s0..s4 and ra. */
FUNC(sh_hull_sort)
    addiu   $sp, $sp, -48
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $s3, 28($sp)
    sw      $s4, 32($sp)
    sw      $ra, 40($sp)
    move    $s0, $a0
    move    $s1, $a1
1:  sltiu   $t0, $s1, 2
    bne     $t0, $zero, 9f
    addiu   $s3, $s1, -1            /* j */
    srl     $s4, $s3, 1             /* p */
    move    $s2, $zero              /* i */
3:  sll     $a0, $s4, 3
31: addu    $a0, $a0, $s0
    ELEMENT($a1, $s2, $s0)
    jal     sh_hull_cmp
    addiu   $s2, $s2, 1
    bgtz    $v0, 31b                /* 1: element i still before the pivot element */
    sll     $a0, $s4, 3
    addiu   $s2, $s2, -1
4:  addu    $a0, $a0, $s0
    ELEMENT($a1, $s3, $s0)
    jal     sh_hull_cmp
    addiu   $s3, $s3, -1
    bltz    $v0, 4b                 /* -1: element j still after it */
    sll     $a0, $s4, 3
    addiu   $s3, $s3, 1
    sltu    $t0, $s2, $s3
    beq     $t0, $zero, 6f
    sll     $t1, $s2, 3
    addu    $t1, $t1, $s0
    ELEMENT($t2, $s3, $s0)
    lw      $t3, 0($t1)
    lw      $t4, 4($t1)
    lw      $t5, 0($t2)
    lw      $t6, 4($t2)
    sw      $t5, 0($t1)
    sw      $t6, 4($t1)
    sw      $t3, 0($t2)
    sw      $t4, 4($t2)
    beq     $s2, $s4, 51f           /* the pivot element moved: follow it */
    move    $t0, $s3
    bne     $s3, $s4, 52f
    nop
    move    $t0, $s2
51: move    $s4, $t0
52: addiu   $s2, $s2, 1
    b       3b
    addiu   $s3, $s3, -1
6:  addiu   $t3, $s3, 1             /* left count */
    subu    $s3, $s1, $t3           /* right count */
    sltu    $t1, $t3, $s3
    beq     $t1, $zero, 7f
    sll     $t2, $t3, 3
    addu    $s2, $s0, $t2           /* the right part's base */
    move    $a0, $s0
    jal     sh_hull_sort
    move    $a1, $t3
    move    $s0, $s2
    b       1b
    move    $s1, $s3
7:  addu    $a0, $s0, $t2
    move    $a1, $s3
    jal     sh_hull_sort
    move    $s1, $t3
    b       1b
    nop
9:  lw      $ra, 40($sp)
    lw      $s4, 32($sp)
    lw      $s3, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 48
END(sh_hull_sort)

/* a0 = hull set (eight input points, then up to eight hull points at +64), a1 = input count:
   v0 = the hull's size. The input half is reordered; with fewer than three hull points the
   output half is not written. */
FUNC(sh_hull)
    addiu   $sp, $sp, -48
    sw      $s0, 24($sp)
    sw      $s1, 28($sp)
    sw      $s2, 32($sp)
    sw      $s3, 36($sp)
    sw      $ra, 40($sp)
    move    $s0, $a0
    move    $s1, $a1
    lui     $t0, 0x8004
    sw      $a0, PIVOT($t0)
    lw      $t2, 0($a0)             /* the lowest point so far: x, y, address */
    lw      $t3, 4($a0)
    move    $t1, $a0
    ELEMENT($t9, $a1, $a0)
    addiu   $t0, $a0, 8
1:  sltu    $t4, $t0, $t9
    beq     $t4, $zero, 2f
    nop
    lw      $t5, 0($t0)
    lw      $t6, 4($t0)
    nop
    slt     $t4, $t6, $t3
    bne     $t4, $zero, 11f
    nop
    bne     $t6, $t3, 12f
    slt     $t4, $t5, $t2
    beq     $t4, $zero, 12f
    nop
11: move    $t1, $t0
    move    $t2, $t5
    move    $t3, $t6
12: b       1b
    addiu   $t0, $t0, 8
2:  lw      $t4, 0($a0)
    lw      $t5, 4($a0)
    lw      $t6, 0($t1)
    lw      $t7, 4($t1)
    sw      $t6, 0($a0)
    sw      $t7, 4($a0)
    sw      $t4, 0($t1)
    sw      $t5, 4($t1)
    slti    $t0, $s1, 2
    bne     $t0, $zero, 3f
    addiu   $a0, $s0, 8
    jal     sh_hull_sort
    addiu   $a1, $s1, -1
3:  addiu   $s2, $zero, 1           /* i */
    addiu   $s3, $zero, 1           /* k */
4:  slt     $t0, $s2, $s1
    beq     $t0, $zero, 6f
    addiu   $t0, $s2, 1
    slt     $t1, $t0, $s1
    beq     $t1, $zero, 5f
    nop
    ELEMENT($t2, $s2, $s0)
    lw      $t3, 8($t2)
    lw      $t4, 12($t2)
    sw      $t3, 16($sp)
    sw      $t4, 20($sp)
    lw      $a0, 0($s0)
    lw      $a1, 4($s0)
    lw      $a2, 0($t2)
    jal     sh_orient
    lw      $a3, 4($t2)
    beq     $v0, $zero, 55f         /* on a line through the pivot with the next: drop */
    nop
5:  ELEMENT($t2, $s2, $s0)
    lw      $t3, 0($t2)
    lw      $t4, 4($t2)
    ELEMENT($t5, $s3, $s0)
    sw      $t3, 0($t5)
    sw      $t4, 4($t5)
    addiu   $s3, $s3, 1
55: b       4b
    addiu   $s2, $s2, 1
6:  slti    $t0, $s3, 3
    bne     $t0, $zero, 99f
    move    $v0, $s3
    move    $t0, $s0
    addiu   $t1, $s0, 24
7:  lw      $t2, 0($t0)
    addiu   $t0, $t0, 4
    bne     $t0, $t1, 7b
    sw      $t2, 60($t0)
    move    $s1, $s3                /* compacted count */
    addiu   $s2, $zero, 2           /* top */
    addiu   $s3, $zero, 3           /* q */
8:  slt     $t0, $s3, $s1
    beq     $t0, $zero, 10f
    nop
9:  ELEMENT($t0, $s2, $s0)
    ELEMENT($t1, $s3, $s0)
    lw      $t2, 0($t1)
    lw      $t3, 4($t1)
    sw      $t2, 16($sp)
    sw      $t3, 20($sp)
    lw      $a0, 56($t0)
    lw      $a1, 60($t0)
    lw      $a2, 64($t0)
    jal     sh_orient
    lw      $a3, 68($t0)
    addiu   $t0, $zero, -1
    beq     $v0, $t0, 95f
    nop
    b       9b
    addiu   $s2, $s2, -1
95: addiu   $s2, $s2, 1
    ELEMENT($t0, $s2, $s0)
    ELEMENT($t1, $s3, $s0)
    lw      $t2, 0($t1)
    lw      $t3, 4($t1)
    sw      $t2, 64($t0)
    sw      $t3, 68($t0)
    b       8b
    addiu   $s3, $s3, 1
10: addiu   $v0, $s2, 1
99: lw      $ra, 40($sp)
    lw      $s3, 36($sp)
    lw      $s2, 32($sp)
    lw      $s1, 28($sp)
    lw      $s0, 24($sp)
    jr      $ra
    addiu   $sp, $sp, 48
END(sh_hull)
