/* The kernel heaps 0 and 1 (selector 0 = heap 0, anything else heap 1): one free list each,
   ascending, ended by the sentinel address 0x653C, heads at 0x6548 (heap 0) and 0x6544 (heap 1).
   Every block has an 8-byte header {next, size}, the size a multiple of 8 including the header;
   callers get block + 8. Allocation is best fit (ties keep the earlier block), release merges
   with both neighbours. */
#include "vb_asm.h"

#define SENTINEL 0x653C

/* a3 = the head word of heap a1. */
#define HEAD_OF_SELECTOR                        \
    bne     $a1, $zero, 1f;                     \
    addiu   $a3, $zero, 0x6544;                 \
    addiu   $a3, $zero, 0x6548;                 \
1:

/* a0 = bytes, a1 = selector: v0 = the data address, or 0 when no free block is large enough.
   Changes v0, v1, a0-a3 and t0-t2 only. */
FUNC(k_heap_alloc)
    addiu   $a0, $a0, 15
    addiu   $v0, $zero, -8
    and     $a0, $a0, $v0           /* need */
    HEAD_OF_SELECTOR
    lw      $t0, 0($a3)             /* cur */
    move    $t1, $zero              /* prev */
    move    $v0, $zero              /* best */
    move    $v1, $zero              /* the block before best */
    move    $a2, $zero              /* the size just examined */
2:  beq     $a2, $a0, 5f            /* an exact fit ends the search */
    addiu   $t2, $zero, SENTINEL
    beq     $t0, $t2, 5f
    nop
    lw      $a2, 4($t0)
    nop
    sltu    $t2, $a2, $a0
    bne     $t2, $zero, 4f
    nop
    beq     $v0, $zero, 3f
    nop
    lw      $t2, 4($v0)
    nop
    sltu    $t2, $a2, $t2
    beq     $t2, $zero, 4f
    nop
3:  move    $v0, $t0
    move    $v1, $t1
4:  move    $t1, $t0
    lw      $t0, 0($t0)
    b       2b
    nop
5:  beq     $v0, $zero, 9f
    nop
    lw      $t2, 4($v0)
    lw      $t1, 0($v0)
    beq     $t2, $a0, 7f            /* exact: unlinked */
    addu    $t0, $v0, $a0
    subu    $t2, $t2, $a0           /* split: the remainder takes its place */
    sw      $t1, 0($t0)
    sw      $t2, 4($t0)
    move    $t1, $t0
7:  beq     $v1, $zero, 8f
    nop
    b       6f
    sw      $t1, 0($v1)
8:  sw      $t1, 0($a3)
6:  sw      $a0, 4($v0)             /* its next word stays as it was */
    jr      $ra
    addiu   $v0, $v0, 8
9:  jr      $ra
    nop
END(k_heap_alloc)

/* a0 = data address (0: nothing), a1 = selector: the block back into its list, merged with its
   free neighbours. Trusts its caller (an address this heap handed out, still in use). Changes
   v0, v1, a0-a3 and t0 only. */
FUNC(k_heap_free)
    beq     $a0, $zero, 99f
    addiu   $a0, $a0, -8
    HEAD_OF_SELECTOR
    lw      $v0, 0($a3)             /* head */
    addiu   $a2, $zero, SENTINEL
    lw      $a1, 4($a0)             /* block size */
    bne     $v0, $a2, 2f
    nop
    sw      $a0, 0($a3)             /* an empty heap */
    jr      $ra
    sw      $a2, 0($a0)
2:  beq     $v0, $zero, 99f         /* a heap never initialised */
    sltu    $t0, $a0, $v0
    beq     $t0, $zero, 4f
    addu    $v1, $a0, $a1
    bne     $v1, $v0, 3f            /* below the head: merged with it when adjacent */
    nop
    lw      $t0, 4($v0)
    lw      $v1, 0($v0)
    addu    $a1, $a1, $t0
    sw      $a1, 4($a0)
    b       31f
    sw      $v1, 0($a0)
3:  sw      $v0, 0($a0)
31: jr      $ra
    sw      $a0, 0($a3)
4:  lw      $v1, 0($v0)             /* v0 = prev, v1 = cur */
    nop
    beq     $v1, $a2, 5f
    sltu    $t0, $a0, $v1
    bne     $t0, $zero, 6f
    nop
    b       4b
    move    $v0, $v1
5:  lw      $t0, 4($v0)             /* behind the last block */
    nop
    addu    $a3, $v0, $t0
    bne     $a3, $a0, 51f
    addu    $t0, $t0, $a1
    jr      $ra
    sw      $t0, 4($v0)
51: sw      $a2, 0($a0)
    jr      $ra
    sw      $a0, 0($v0)
6:  lw      $t0, 4($v0)             /* between prev and cur */
    nop
    addu    $a3, $v0, $t0
    bne     $a3, $a0, 7f
    addu    $t0, $t0, $a1
    addu    $a3, $v0, $t0           /* into prev, then cur into prev when adjacent */
    bne     $a3, $v1, 61f
    nop
    lw      $a3, 4($v1)
    lw      $a2, 0($v1)
    addu    $t0, $t0, $a3
    sw      $a2, 0($v0)
61: jr      $ra
    sw      $t0, 4($v0)
7:  addu    $a3, $a0, $a1
    bne     $a3, $v1, 71f
    nop
    lw      $a3, 4($v1)             /* cur into the block */
    lw      $a2, 0($v1)
    addu    $a1, $a1, $a3
    sw      $a1, 4($a0)
    b       72f
    sw      $a2, 0($a0)
71: sw      $v1, 0($a0)
72: jr      $ra
    sw      $a0, 0($v0)
99: jr      $ra
    nop
END(k_heap_free)

/* a0 = region start, a1 = size: the heap becomes one free block of the largest multiple of 8
   below the size (the previous list is forgotten); v0 = the sentinel. */
#define HEAP_INIT(head)                         \
    addiu   $v1, $zero, head;                   \
    addiu   $a0, $a0, 7;                        \
    addiu   $v0, $zero, -8;                     \
    and     $a0, $a0, $v0;                      \
    addiu   $a1, $a1, -1;                       \
    and     $a1, $a1, $v0;                      \
    sw      $a0, 0($v1);                        \
    addiu   $v0, $zero, SENTINEL;               \
    sw      $v0, 0($a0);                        \
    jr      $ra;                                \
    sw      $a1, 4($a0)

FUNC(k_heap0_alloc)
    j       k_heap_alloc
    move    $a1, $zero
END(k_heap0_alloc)
FUNC(k_heap0_free)
    j       k_heap_free
    move    $a1, $zero
END(k_heap0_free)
FUNC(k_heap0_init)
    HEAP_INIT(0x6548)
END(k_heap0_init)
FUNC(k_heap1_alloc)
    j       k_heap_alloc
    addiu   $a1, $zero, 1
END(k_heap1_alloc)
FUNC(k_heap1_free)
    j       k_heap_free
    addiu   $a1, $zero, 1
END(k_heap1_free)
FUNC(k_heap1_init)
    HEAP_INIT(0x6544)
END(k_heap1_init)

/* a0 = data address (0: an allocation), a1 = new byte count (0: a release, v0 = 0), a2 =
   selector: v0 = the resized block's data address, or 0 with the old block kept. In place when
   the block shrinks (the tail freed, merged with the free block right behind it) or when the
   free block right behind it can supply the growth; otherwise moved. Uses t0-t4. */
FUNC(k_heap_resize)
    bne     $a0, $zero, 1f
    nop
    move    $a0, $a1
    j       k_heap_alloc
    move    $a1, $a2
1:  bne     $a1, $zero, 2f
    addiu   $t0, $a0, -8            /* block */
    addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    jal     k_heap_free
    move    $a1, $a2
    lw      $ra, 28($sp)
    move    $v0, $zero
    jr      $ra
    addiu   $sp, $sp, 32
2:  addiu   $t1, $a1, 15
    addiu   $v0, $zero, -8
    and     $t1, $t1, $v0           /* need */
    lw      $t2, 4($t0)             /* old */
    move    $v0, $a0
    beq     $t1, $t2, 99f           /* the same size: nothing to do */
    nop
    bne     $a2, $zero, 3f
    addiu   $t3, $zero, 0x6544
    addiu   $t3, $zero, 0x6548
3:  lw      $t4, 0($t3)             /* t4 = cur (the head), t3 = the link word before it */
    addiu   $v1, $zero, SENTINEL
    sltu    $a3, $t1, $t2           /* shrinking */
    bne     $t4, $v1, 4f
    nop
    bne     $a3, $zero, 20f         /* an empty heap: the tail is its only block */
    nop
    jr      $ra
    move    $v0, $zero
4:  sltu    $v0, $t0, $t4
    bne     $v0, $zero, 10f         /* below the head */
    nop
    move    $t3, $t4                /* prev */
5:  lw      $t4, 0($t3)
    nop
    beq     $t4, $zero, 10f
    sltu    $v0, $t0, $t4
    bne     $v0, $zero, 10f
    nop
    beq     $t4, $v1, 10f
    nop
    b       5b
    move    $t3, $t4
10: bne     $a3, $zero, 20f         /* t3 = the link below the block, t4 = the block behind it */
    addu    $v0, $t0, $t2           /* the block's end */
    beq     $t4, $v1, 30f           /* growing: only into the free block right behind */
    nop
    beq     $t4, $zero, 30f
    subu    $a3, $t1, $t2           /* extra */
    bne     $v0, $t4, 30f
    nop
    lw      $v1, 4($t4)
    nop
    sltu    $v0, $v1, $a3
    bne     $v0, $zero, 30f
    lw      $v0, 0($t4)
    beq     $v1, $a3, 11f           /* taken whole */
    addu    $a3, $t0, $t1
    sw      $v0, 0($a3)             /* the remainder in its place */
    addu    $v1, $v1, $t2
    subu    $v1, $v1, $t1
    sw      $v1, 4($a3)
    move    $v0, $a3
11: sw      $v0, 0($t3)
    sw      $t1, 4($t0)
    jr      $ra
    move    $v0, $a0
20: addu    $a3, $t0, $t1           /* shrinking: the tail freed, absorbing the block behind */
    subu    $a1, $t2, $t1
    beq     $t4, $v1, 21f
    nop
    beq     $t4, $zero, 21f
    nop
    bne     $v0, $t4, 21f
    nop
    lw      $v0, 4($t4)
    lw      $t4, 0($t4)
    addu    $a1, $a1, $v0
21: sw      $t4, 0($a3)
    sw      $a1, 4($a3)
    sw      $a3, 0($t3)
    sw      $t1, 4($t0)
    jr      $ra
    move    $v0, $a0
30: addiu   $sp, $sp, -32
    sw      $ra, 28($sp)
    sw      $a2, 16($sp)
    move    $t3, $a0                /* moved: a new block, the data copied word by word, the old released */
    addiu   $t4, $t2, -8
    move    $a0, $a1
    jal     k_heap_alloc
    move    $a1, $a2
    bne     $v0, $zero, k_heap_resize_move
    move    $t1, $v0
    lw      $ra, 28($sp)            /* no fit: the old block stays */
    nop
    jr      $ra
    addiu   $sp, $sp, 32
99: jr      $ra
    nop
END(k_heap_resize)

/* The resize's move, continued from it with its frame in place: v0 = t1 = the new block, t3 = the
   old data address, t4 = the bytes to copy. Copies them word by word in ascending order, releases
   the old block (t1 survives the release) and returns the new one. */
FUNC(k_heap_resize_move)
    move    $a1, $v0
    move    $a0, $t3
1:  beq     $t4, $zero, 2f
    addiu   $t4, $t4, -4
    lw      $a2, 0($a0)
    addiu   $a0, $a0, 4
    sw      $a2, 0($a1)
    b       1b
    addiu   $a1, $a1, 4
2:  move    $a0, $t3
    jal     k_heap_free
    lw      $a1, 16($sp)
    lw      $ra, 28($sp)
    move    $v0, $t1
    jr      $ra
    addiu   $sp, $sp, 32
END(k_heap_resize_move)

FUNC(k_heap0_resize)
    j       k_heap_resize
    move    $a2, $zero
END(k_heap0_resize)
FUNC(k_heap1_resize)
    j       k_heap_resize
    addiu   $a2, $zero, 1
END(k_heap1_resize)

/* a0 = element count, a1 = element size: a zero-filled block of count x size bytes from heap 0,
   by a tail call of A0 service 0x2B (block, 0, total), whose result is the routine's. No fit, or a
   product that does not fit in 32 bits, passes (0, 0, 0): nothing is filled and 0 comes back. */
FUNC(k_heap0_calloc)
    multu   $a0, $a1
    move    $t4, $ra
    move    $a1, $zero              /* the allocation's selector and the fill's byte */
    move    $v0, $zero
    mfhi    $t0
    bne     $t0, $zero, 1f
    mflo    $t3                     /* total */
    jal     k_heap_alloc            /* leaves a1 and t3 alone */
    move    $a0, $t3
1:  bne     $v0, $zero, 2f
    move    $ra, $t4
    move    $t3, $zero
2:  move    $a0, $v0
    move    $a2, $t3
    j       0xA0
    addiu   $t1, $zero, 0x2B
END(k_heap0_calloc)
