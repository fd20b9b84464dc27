/* The memory-card transfer engine: the two status services, the fast data path that the
   exception entry's hook calls, the verifier and the interrupt action of the card interrupt
   record (0xAEB4: handler 0x3834, verifier 0x36D8, chain priority 1), and the successful end of
   a request. One step of the running request's sequence runs per acknowledge interrupt; the
   127 (read) or 128 (write) data bytes in between are moved by the fast path, which returns from
   the exception at once.

   Driver words: 0x4C04 byte delay, 0x4C18 sequence[2], 0x4C30 data count, 0x4C34 checksum
   pointer, 0x4C38 data pointer, 0x4C3C status pointer, 0x4C40 fast path, 0x4C44 skip the flag
   checks, 0x4C48 step, 0x4C4C status bytes (bit 0: idle; 2 read, 4 write, 0 probe; 0x11 timed
   out, 0x21 failed), 0x4C50 event sent, 0x4C54 event port, 0x4C58 port, 0x4C5C busy, 0x4C60 port
   bit. Card events: class 0xF0000011, spec 0x0004 done, 0x8000 failed. */
#include "vb_asm.h"

#define PIECE_END(this, next) .org (next) - (this)

/* Both ends of a request: the card record out of chain 1, interrupt 7 acknowledged and masked
   until the next request starts. */
#define REQUEST_END                             \
    addiu   $a0, $zero, 1;                      \
    jal     k_chain_remove;                     \
    ori     $a1, $zero, 0xAEB4;                 \
    lui     $t0, 0x1F80;                        \
    addiu   $v0, $zero, -0x81;                  \
    sw      $v0, 0x1070($t0);                   \
    lw      $v1, 0x1074($t0);                   \
    nop;                                        \
    and     $v1, $v1, $v0;                      \
    sw      $v1, 0x1074($t0)

/* a0 = port: its status byte. */
FUNC(k_card_status)
    lbu     $v0, 0x4C4C($a0)
    jr      $ra
    nop
END(k_card_status)

/* a0 = port: waits until the port is idle (bit 0), then its status byte. Every pass ends a
   block, so the card interrupts that finish the request are taken while it waits. */
FUNC(k_card_wait)
1:  lbu     $v0, 0x4C4C($a0)
    nop
    andi    $v1, $v0, 1
    beq     $v1, $zero, 1b
    nop
    jr      $ra
    nop
END(k_card_wait)

/* Called by the exception entry's hook (ra = 0x282C) after it saved at, v0, v1 and ra: while
   the fast path is on and interrupt 7 is pending and enabled, one data byte of the running read
   or write moves and the exception returns at once. Changes only at, v0, v1, ra and k0.
   Otherwise it returns to the entry with k0 unchanged: also for a request kind other than read
   or write, which acknowledges nothing, so the handler chains see the interrupt. The words from
   0x357C to 0x358B are exact (games patch them). */
FUNC(k_card_fast_path)
    lw      $v0, 0x4C40($zero)
    lui     $v1, 0x1F80
    beq     $v0, $zero, 8f
    nop
    lw      $v0, 0x1070($v1)
    nop
    andi    $v0, $v0, 0x80
    beq     $v0, $zero, 8f
    nop
    nop
    lw      $v0, 0x1074($v1)        /* 0x357C */
    nop
    andi    $v0, $v0, 0x80
    beq     $v0, $zero, 8f
    nop
    lw      $v0, 0x4C3C($zero)
    nop
    lbu     $v0, 0($v0)
    nop
    addiu   $v0, $v0, -2
    beq     $v0, $zero, 2f          /* 2: read */
    addiu   $v0, $v0, -2
    bne     $v0, $zero, 8f          /* not 4 either: back to the entry, nothing acknowledged */
    nop
    /* write: the next buffer byte out, the card's answer dropped */
    lw      $at, 0x4C38($zero)
    nop
    lbu     $v0, 0($at)
    addiu   $at, $at, 1
    sw      $at, 0x4C38($zero)
    lbu     $at, 0x1040($v1)
    sb      $v0, 0x1040($v1)
    b       3f
    addiu   $k0, $zero, 128
2:  /* read: the data byte into the buffer, a fill byte out */
    lbu     $v0, 0x1040($v1)
    lw      $at, 0x4C38($zero)
    nop
    sb      $v0, 0($at)
    addiu   $at, $at, 1
    sw      $at, 0x4C38($zero)
    sb      $zero, 0x1040($v1)
    addiu   $k0, $zero, 127
3:  lhu     $at, 0x104A($v1)
    nop
    ori     $at, $at, 0x10
    sh      $at, 0x104A($v1)
    lw      $at, 0x4C34($zero)
    nop
    lw      $v1, 0($at)
    nop
    xor     $v1, $v1, $v0
    sw      $v1, 0($at)
    lui     $v1, 0x1F80
    addiu   $at, $zero, -0x81
    sw      $at, 0x1070($v1)
    lw      $at, 0x4C30($zero)
    nop
    addiu   $at, $at, 1
    sw      $at, 0x4C30($zero)
    slt     $at, $at, $k0
    bne     $at, $zero, 9f
    nop
    b       9f
    sw      $zero, 0x4C40($zero)
    .org 0x369C - 0x3554
8:  jr      $ra
    nop
9:  lw      $k0, 0x108($zero)       /* return from the exception */
    nop
    lw      $k0, 0($k0)
    nop
    lw      $at, 0x0C($k0)
    lw      $v0, 0x10($k0)
    lw      $v1, 0x14($k0)
    lw      $ra, 0x84($k0)
    lw      $k0, 0x88($k0)
    nop
    jr      $k0
    rfe
    PIECE_END(VB_F_k_card_fast_path, VB_F_k_card_verifier)
END(k_card_fast_path)

/* 1 when interrupt 7 is enabled and pending and the fast path is off. */
FUNC(k_card_verifier)
    lui     $v1, 0xBF80
    lw      $v0, 0x1074($v1)
    nop
    andi    $v0, $v0, 0x80
    beq     $v0, $zero, 9f
    nop
    lw      $v0, 0x1070($v1)
    nop
    andi    $v0, $v0, 0x80
    beq     $v0, $zero, 9f
    nop
    lw      $v0, 0x4C40($zero)
    nop
    sltiu   $v0, $v0, 1
9:  jr      $ra
    nop
END(k_card_verifier)

/* The card interrupt action (a0 ignored; the VBlank service enters it with a0 = 1 for a
   request's first step): the port kept selected and acknowledged, the byte delay, one step of
   the sequence. 0: interrupt 7 acknowledged and enabled for the next byte; 1: the successful
   end; else the request failed (status 0x21 and the event spec 0x8000 unless the sequence
   reported the condition itself). */
FUNC(k_card_action)
    addiu   $sp, $sp, -40
    PIECE_END(VB_F_k_card_action, VB_F_k_card_action_3838)
END(k_card_action)

FUNC(k_card_action_3838)
    sw      $s2, 24($sp)
    sw      $ra, 36($sp)
    sw      $s4, 32($sp)
    sw      $s3, 28($sp)
    sw      $s1, 20($sp)
    sw      $s0, 16($sp)
    lw      $v0, 0x4C58($zero)
    move    $s2, $zero
    sltu    $v1, $zero, $v0
    sll     $v1, $v1, 13
    sw      $v1, 0x4C60($zero)
    lui     $s1, 0x1F80
    lhu     $a0, 0x104A($s1)
    nop
    PIECE_END(VB_F_k_card_action_3838, VB_F_k_card_action_3870)
END(k_card_action_3838)

FUNC(k_card_action_3870)
    lw      $v0, 0x4C60($zero)
    ori     $a0, $a0, 0x12
    or      $a0, $a0, $v0
    sh      $a0, 0x104A($s1)
    lw      $v1, 0x4C04($zero)
    move    $s0, $zero
1:  beq     $s0, $v1, 2f
    nop
    b       1b
    addiu   $s0, $s0, 1
2:  lw      $v0, 0x4C48($zero)
    lw      $v1, 0x4C58($zero)
    addiu   $v0, $v0, 1
    sw      $v0, 0x4C48($zero)
    sll     $v1, $v1, 2
    lw      $v0, 0x4C18($v1)
    nop
    nop
    jalr    $v0
    nop
    beq     $v0, $zero, k_card_action_3938      /* 0x38C0: step done */
    addiu   $v1, $zero, 1
    beq     $v0, $v1, k_card_done
    addiu   $s3, $zero, 1
    sw      $zero, 0x4C5C($zero)    /* failed */
    sh      $zero, 0x104A($s1)
    lw      $v0, 0x4C50($zero)
    nop
    bne     $v0, $zero, k_card_action_fail_tail
    nop
    sw      $zero, 0x4C44($zero)
    lw      $v0, 0x4C58($zero)
    addiu   $v1, $zero, 0x21
    sb      $v1, 0x4C4C($v0)
    sw      $v0, 0x4C54($zero)
    addiu   $t2, $zero, 0xA0
    jalr    $t2
    addiu   $t1, $zero, 0xA8
    lui     $a0, 0xF000
    ori     $a0, $a0, 0x11
    jal     k_deliver_event
    ori     $a1, $zero, 0x8000
    b       k_card_action_fail_tail
    nop
    PIECE_END(VB_F_k_card_action_3870, VB_F_k_card_action_3938)
END(k_card_action_3870)

/* The step's acknowledge, the failure's end (record out of chain 1, interrupt 7 acknowledged
   and masked) and the action's common exit. */
FUNC(k_card_action_3938)
    addiu   $v0, $zero, -0x81
    sw      $v0, 0x1070($s1)
    lw      $v0, 0x1074($s1)
    nop
    ori     $v0, $v0, 0x80
    b       k_card_action_exit
    sw      $v0, 0x1074($s1)
k_card_action_fail_tail:
    sw      $zero, 0x4C48($zero)
    sw      $zero, 0x4C50($zero)
    REQUEST_END
    nop
    nop
k_card_action_exit:                 /* 0x398C */
    lw      $ra, 36($sp)
    lw      $s4, 32($sp)
    lw      $s3, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 40
END(k_card_action_3938)

/* The sequence reported completion (s3 = 1): the port deselected, the record out of chain 1,
   interrupt 7 acknowledged and masked; unless the sequence sent its own event, the port idle,
   A0 service 0xA7 and the event (0xF0000011, 0x0004), which returns to the action's caller. */
FUNC(k_card_done)
    sw      $zero, 0x4C5C($zero)
    lui     $v0, 0x1F80
    sh      $zero, 0x104A($v0)
    sw      $zero, 0x4C48($zero)
    REQUEST_END
    lw      $v0, 0x4C50($zero)
    nop
    bne     $v0, $zero, k_card_action_exit
    nop
    sw      $zero, 0x4C44($zero)
    lw      $v0, 0x4C58($zero)
    nop
    sb      $s3, 0x4C4C($v0)
    sw      $v0, 0x4C54($zero)
    addiu   $t2, $zero, 0xA0
    jalr    $t2
    addiu   $t1, $zero, 0xA7
    lw      $ra, 36($sp)
    lw      $s4, 32($sp)
    lw      $s3, 28($sp)
    lw      $s2, 24($sp)
    lui     $a0, 0xF000
    ori     $a0, $a0, 0x11
    ori     $a1, $zero, 0x0004
    PIECE_END(VB_F_k_card_done, VB_F_k_card_done_3A30)
END(k_card_done)

FUNC(k_card_done_3A30)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    j       k_deliver_event
    addiu   $sp, $sp, 40
END(k_card_done_3A30)
