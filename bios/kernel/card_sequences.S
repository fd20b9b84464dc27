/* The memory-card command sequences: one routine per request kind (read a sector, write a
   sector, probe a card), called by the card interrupt action once per acknowledge interrupt
   with the driver's step word (0x4C48) already raised. Each step takes the card's answer to the
   previous byte from the SIO data register, sends the next byte, acknowledges the port and
   interrupt 7, and checks the answer where the protocol fixes it. Result: 0 step done, 1 the
   request is complete, -1 it failed (a sequence that reports a card condition itself sets the
   event-sent word 0x4C50 first). The data bytes between the steps go through the fast path.

   The read and write steps are entered through the step tables in ROM (0xBFC0A324 read,
   0xBFC0A358 write) with a0 = port, v0 = the port's sector, v1 = 0x1F800000, a3 = 0 and the
   port's word offset in a2 (read) or a1 (write). Driver words: 0x4C08 sector[2], 0x4C10
   device[2], 0x4C20 checksum[2], 0x4C28 buffer[2], 0x4C40 fast path, 0x4C44 skip the flag
   checks, 0x4C4C status bytes, 0x4C54 event port, 0x4C58 port, 0x4C5C busy, 0x4C60 port bit;
   0xAE98 the write flag bytes, 0xAE9C the read fill bytes, 0x4BFC the probe's fourth-byte
   skip. Card bytes: 0x81 + device slot, then 0x52 read / 0x57 write; the card answers 0x5A,
   0x5D, (0x5C, 0x5D) and ends with 0x47; flag bit 3 a new card, bit 2 an error. */
#include "vb_asm.h"

#define PIECE_END(this, next) .org (next) - (this)

/* The port and interrupt 7 acknowledged after a byte was sent (v1 = 0x1F800000). */
#define ACK                                     \
    lhu     $t1, 0x104A($v1);                   \
    nop;                                        \
    ori     $t1, $t1, 0x10;                     \
    sh      $t1, 0x104A($v1);                   \
    addiu   $t1, $zero, -0x81;                  \
    sw      $t1, 0x1070($v1)

/* The first step of every request: the port selected with transmit and acknowledge-interrupt
   enable, 0x81 + the device's slot sent (the answer dropped), the driver busy. `off` holds the
   port's word offset. */
#define START(off)                              \
    sltu    $t0, $zero, $a0;                    \
    sll     $t0, $t0, 13;                       \
    sw      $t0, 0x4C60($zero);                 \
    ori     $t1, $t0, 0x1003;                   \
    sh      $t1, 0x104A($v1);                   \
    lw      $t2, 0x4C10(off);                   \
    lbu     $t3, 0x1040($v1);                   \
    andi    $t2, $t2, 0x0F;                     \
    addiu   $t2, $t2, 0x81;                     \
    sb      $t2, 0x1040($v1);                   \
    ACK;                                        \
    addiu   $t1, $zero, 1;                      \
    sw      $t1, 0x4C5C($zero)

/* A card condition the sequence reports itself: the port idle again, the event port named, A0
   service `svc`, the card event (0xF0000011, `spec`), the event-sent word set. Needs ra saved. */
#define REPORT(svc, spec)                       \
    lw      $t0, 0x4C58($zero);                 \
    addiu   $t1, $zero, 1;                      \
    sb      $t1, 0x4C4C($t0);                   \
    sw      $t0, 0x4C54($zero);                 \
    addiu   $t2, $zero, 0xA0;                   \
    jalr    $t2;                                \
    addiu   $t1, $zero, svc;                    \
    lui     $a0, 0xF000;                        \
    ori     $a0, $a0, 0x11;                     \
    jal     k_deliver_event;                    \
    ori     $a1, $zero, spec;                   \
    addiu   $t0, $zero, 1;                      \
    sw      $t0, 0x4C50($zero)

/* REPORT inside a frame of its own, then -1 to the sequence's caller. */
#define REPORT_FAIL(svc, spec)                  \
    addiu   $sp, $sp, -24;                      \
    sw      $ra, 20($sp);                       \
    REPORT(svc, spec);                          \
    lw      $ra, 20($sp);                       \
    addiu   $v0, $zero, -1;                     \
    jr      $ra;                                \
    addiu   $sp, $sp, 24

/* ---- Read a sector ---------------------------------------------------------------------- */

FUNC(k_card_read)
    lw      $t0, 0x4C48($zero)
    lw      $a0, 0x4C58($zero)
    addiu   $t1, $t0, -1
    sltiu   $t1, $t1, 13
    beq     $t1, $zero, 9f          /* no such step: nothing touched */
    sll     $a2, $a0, 2
    lw      $v0, 0x4C08($a2)
    lui     $t1, 0xBFC1
    sll     $t0, $t0, 2
    addu    $t1, $t1, $t0
    lw      $t1, -0x5CE0($t1)       /* 0xBFC0A324 + 4 * (step - 1) */
    lui     $v1, 0x1F80
    move    $a3, $zero
    jr      $t1
    nop
9:  jr      $ra
    addiu   $v0, $zero, -1
END(k_card_read)

FUNC(k_card_read_1)
    START($a2)
    jr      $ra
    move    $v0, $zero
END(k_card_read_1)

/* Step 2 sends the command; its tail acknowledges and returns 0 for the steps that check nothing. */
FUNC(k_card_read_2)
    lbu     $t0, 0x1040($v1)
    addiu   $t1, $zero, 0x52
    sb      $t1, 0x1040($v1)
    nop
k_card_read_ack0:
    ACK
    jr      $ra
    move    $v0, $zero
END(k_card_read_2)

/* The flag byte: a new card ends the request with the sequence's own report. */
FUNC(k_card_read_3)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    ACK
    lw      $t1, 0x4C44($zero)
    andi    $t0, $t0, 0x08
    bne     $t1, $zero, 1f
    nop
    beq     $t0, $zero, 1f
    nop
    REPORT_FAIL(0xAA, 0x2000)
1:  jr      $ra
    move    $v0, $zero
END(k_card_read_3)

/* Step 4 expects 0x5A; its tail compares t0 (the answer) with t2: 0 equal, else -1. */
FUNC(k_card_read_4)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    addiu   $t2, $zero, 0x5A
k_card_read_expect:
    ACK
    xor     $v0, $t0, $t2
    sltu    $v0, $zero, $v0
    jr      $ra
    subu    $v0, $zero, $v0
END(k_card_read_4)

FUNC(k_card_read_5)
    lbu     $t0, 0x1040($v1)
    sra     $t1, $v0, 8
    sb      $t1, 0x1040($v1)
    j       k_card_read_expect
    addiu   $t2, $zero, 0x5D
END(k_card_read_5)

FUNC(k_card_read_6)
    lbu     $t0, 0x1040($v1)
    andi    $t1, $v0, 0xFF
    sb      $t1, 0x1040($v1)
    j       k_card_read_ack0
    nop
END(k_card_read_6)

FUNC(k_card_read_7)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    j       k_card_read_ack0
    nop
END(k_card_read_7)

FUNC(k_card_read_8)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    j       k_card_read_expect
    addiu   $t2, $zero, 0x5C
END(k_card_read_8)

FUNC(k_card_read_9)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    j       k_card_read_expect
    addiu   $t2, $zero, 0x5D
END(k_card_read_9)

/* The card confirms the sector's high byte; the checksum starts as high ^ low. */
FUNC(k_card_read_10)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    ACK
    sra     $t1, $v0, 8
    andi    $t1, $t1, 0xFF
    bne     $t0, $t1, k_card_read_fail
    xor     $t1, $v0, $t0
    andi    $t1, $t1, 0xFF
    sw      $t1, 0x4C20($a2)
    ori     $t2, $zero, 0xAE9C
    addu    $t2, $t2, $a0
    sb      $zero, 0($t2)
    jr      $ra
    move    $v0, $zero
END(k_card_read_10)

/* The card confirms the low byte; the fast path takes data bytes 0 to 126. */
FUNC(k_card_read_11)
    ori     $t2, $zero, 0xAE9C
    addu    $t2, $t2, $a0
    lbu     $t0, 0x1040($v1)
    lbu     $t3, 0($t2)
    nop
    sb      $t3, 0x1040($v1)
    ACK
    andi    $t1, $v0, 0xFF
    bne     $t0, $t1, k_card_read_fail
    addiu   $t1, $zero, 1
    sw      $t1, 0x4C40($zero)
    jr      $ra
    move    $v0, $zero
END(k_card_read_11)

/* Data byte 127, the last one, at buffer + 127. */
FUNC(k_card_read_12)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    ACK
    lw      $t1, 0x4C28($a2)
    nop
    sb      $t0, 127($t1)
    lw      $t1, 0x4C20($a2)
    nop
    xor     $t1, $t1, $t0
    sw      $t1, 0x4C20($a2)
    jr      $ra
    move    $v0, $zero
END(k_card_read_12)

/* The card's checksum, then the end byte 0x47, which comes without an acknowledge. */
FUNC(k_card_read_13)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    ACK
    lw      $t1, 0x4C20($a2)
    nop
    bne     $t0, $t1, k_card_read_fail
    nop
1:  lhu     $t1, 0x1044($v1)
    nop
    andi    $t1, $t1, 2
    beq     $t1, $zero, 1b
    nop
    lbu     $t0, 0x1040($v1)
    addiu   $t1, $zero, 0x47
    bne     $t0, $t1, k_card_read_fail
    nop
    jr      $ra
    addiu   $v0, $zero, 1
k_card_read_fail:
    jr      $ra
    addiu   $v0, $zero, -1
END(k_card_read_13)

/* ---- Write a sector ---------------------------------------------------------------------- */

/* Opens the frame every write step leaves through (ra at +20). */
FUNC(k_card_write)
    lw      $t0, 0x4C48($zero)
    lw      $a0, 0x4C58($zero)
    addiu   $t1, $t0, -1
    sltiu   $t1, $t1, 10
    beq     $t1, $zero, 9f          /* no such step: no frame, nothing touched */
    sll     $a1, $a0, 2
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    lw      $v0, 0x4C08($a1)
    lui     $t1, 0xBFC1
    sll     $t0, $t0, 2
    addu    $t1, $t1, $t0
    lw      $t1, -0x5CAC($t1)       /* 0xBFC0A358 + 4 * (step - 1) */
    lui     $v1, 0x1F80
    move    $a3, $zero
    jr      $t1
    nop
9:  jr      $ra
    addiu   $v0, $zero, -1
END(k_card_write)

/* Step 1, then the shared returns: v0 = 0, or v0 as set, through the dispatcher's frame. Each
   instruction of the return is an entry of its own, the frame's pop (the return's delay slot)
   too: the image's fixed entries at 0x3000 to 0x3010. */
FUNC(k_card_write_1)
    START($a1)
    PIECE_END(VB_F_k_card_write_1, VB_F_k_card_write_3000)
END(k_card_write_1)

FUNC(k_card_write_3000)
k_card_write_ret0:
    move    $v0, $zero
END(k_card_write_3000)

FUNC(k_card_write_3004)
k_card_write_ret:
    lw      $ra, 20($sp)
END(k_card_write_3004)

FUNC(k_card_write_3008)
    nop
END(k_card_write_3008)

FUNC(k_card_write_300C)
    jr      $ra
END(k_card_write_300C)

FUNC(k_card_write_3010)
    addiu   $sp, $sp, 24
END(k_card_write_3010)

/* The port and interrupt 7 acknowledged with the control word already in v0 (bit 4 set). */
#define ACK_STORE_V0                            \
    sh      $v0, 0x104A($v1);                   \
    lui     $t1, 0xBF80;                        \
    addiu   $t2, $zero, -0x81;                  \
    sw      $t2, 0x1070($t1)

/* Step 2 sends the command. Its tail (0x3024: the control word with bit 4, then the acknowledges
   and v0 = 0) is shared by the steps that check nothing. The cuts are the image's fixed entries. */
FUNC(k_card_write_2)
    lui     $v0, 0x1F80
    PIECE_END(VB_F_k_card_write_2, VB_F_k_card_write_3018)
END(k_card_write_2)

FUNC(k_card_write_3018)
    lbu     $t0, 0x1040($v0)
    addiu   $t1, $zero, 0x57
    sb      $t1, 0x1040($v0)
k_card_write_ack0:
    lhu     $v0, 0x104A($v1)
    nop
    ori     $v0, $v0, 0x10
    PIECE_END(VB_F_k_card_write_3018, VB_F_k_card_write_3030)
END(k_card_write_3018)

FUNC(k_card_write_3030)
    ACK_STORE_V0
    PIECE_END(VB_F_k_card_write_3030, VB_F_k_card_write_3040)
END(k_card_write_3030)

FUNC(k_card_write_3040)
    j       k_card_write_ret
    move    $v0, $zero
END(k_card_write_3040)

/* The flag byte, kept for step 10; a new card ends the request with the sequence's report. */
FUNC(k_card_write_3)
    lui     $v0, 0x1F80
    PIECE_END(VB_F_k_card_write_3, VB_F_k_card_write_304C)
END(k_card_write_3)

FUNC(k_card_write_304C)
    lbu     $a1, 0x1040($v0)
    sb      $zero, 0x1040($v0)
    lhu     $v0, 0x104A($v0)
    PIECE_END(VB_F_k_card_write_304C, VB_F_k_card_write_3058)
END(k_card_write_304C)

FUNC(k_card_write_3058)
    nop
    ori     $v0, $v0, 0x10
    PIECE_END(VB_F_k_card_write_3058, VB_F_k_card_write_3060)
END(k_card_write_3058)

FUNC(k_card_write_3060)
    ACK_STORE_V0
    PIECE_END(VB_F_k_card_write_3060, VB_F_k_card_write_3070)
END(k_card_write_3060)

FUNC(k_card_write_3070)
    lui     $v0, 0x0001
    addiu   $v0, $v0, -0x5168       /* 0xAE98, the write flag bytes */
    PIECE_END(VB_F_k_card_write_3070, VB_F_k_card_write_3078)
END(k_card_write_3070)

FUNC(k_card_write_3078)
    addu    $v0, $v0, $a0
    sb      $a1, 0($v0)
    lw      $t1, 0x4C44($zero)
    andi    $t0, $a1, 0x08
    bne     $t1, $zero, k_card_write_ret0
    nop
    beq     $t0, $zero, k_card_write_ret0
    nop
    REPORT(0xAA, 0x2000)
    .org    0x30E4 - 0x3078         /* the shared failure of the later steps */
k_card_write_fail:
    j       k_card_write_ret
    addiu   $v0, $zero, -1
END(k_card_write_3078)

/* Step 4 expects 0x5A; its tail (0x3118) turns a mismatch test of 1 into -1. */
FUNC(k_card_write_4)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    addiu   $t2, $zero, 0x5A
    ACK
    xor     $v0, $t0, $t2
    sltu    $v0, $zero, $v0
k_card_write_negate:
    j       k_card_write_ret
    subu    $v0, $zero, $v0
END(k_card_write_4)

/* The sector's high byte; after its acknowledge the 0x5D test, and the checksum starts with it. */
FUNC(k_card_write_5)
    lbu     $t0, 0x1040($v1)
    sra     $t3, $v0, 8
    sb      $t3, 0x1040($v1)
    nop
    PIECE_END(VB_F_k_card_write_5, VB_F_k_card_write_3130)
END(k_card_write_5)

FUNC(k_card_write_3130)
    ACK
    addiu   $t1, $zero, 0x5D
    bne     $t0, $t1, k_card_write_fail
    nop
    sw      $t3, 0x4C20($a1)
    j       k_card_write_ret0
    nop
END(k_card_write_3130)

FUNC(k_card_write_6)
    lbu     $t0, 0x1040($v1)
    andi    $t3, $v0, 0xFF
    sb      $t3, 0x1040($v1)
    ACK
    lw      $t1, 0x4C20($a1)
    nop
    xor     $t1, $t1, $t3
    sw      $t1, 0x4C20($a1)
    addiu   $t1, $zero, 1
    sw      $t1, 0x4C40($zero)
    j       k_card_write_ret0
    nop
END(k_card_write_6)

/* The checksum byte. */
FUNC(k_card_write_7)
    lbu     $t0, 0x1040($v1)
    lbu     $t0, 0x1040($v1)
    lw      $t3, 0x4C20($a1)
    nop
    sb      $t3, 0x1040($v1)
    j       k_card_write_ack0
    nop
END(k_card_write_7)

FUNC(k_card_write_8)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    j       k_card_write_ack0
    nop
END(k_card_write_8)

FUNC(k_card_write_9)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    ACK
    xori    $v0, $t0, 0x5C
    j       k_card_write_negate
    sltu    $v0, $zero, $v0
END(k_card_write_9)

/* 0x5D, then the end byte 0x47 without an acknowledge. A flag byte with the error bit is
   reported here (spec 0x8001) and the write still ends as done when the end byte is right. */
FUNC(k_card_write_10)
    lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    ACK
    addiu   $t1, $zero, 0x5D
    bne     $t0, $t1, k_card_write_fail
    nop
1:  lhu     $t1, 0x1044($v1)
    nop
    andi    $t1, $t1, 2
    beq     $t1, $zero, 1b
    nop
    lw      $t1, 0x4C44($zero)
    ori     $t2, $zero, 0xAE98
    addu    $t2, $t2, $a0
    bne     $t1, $zero, 2f
    nop
    lbu     $t2, 0($t2)
    nop
    andi    $t2, $t2, 0x04
    beq     $t2, $zero, 2f
    nop
    REPORT(0xAA, 0x8001)
    lui     $v1, 0x1F80
2:  lbu     $t0, 0x1040($v1)
    addiu   $t1, $zero, 0x47
    bne     $t0, $t1, k_card_write_fail
    nop
    j       k_card_write_ret
    addiu   $v0, $zero, 1
END(k_card_write_10)

/* ---- Probe a card ------------------------------------------------------------------------ */

/* Four steps: the read command's start, its flag byte and its 0x5A; the card is then left. */
FUNC(k_card_probe)
    lw      $t0, 0x4C48($zero)
    lw      $a0, 0x4C58($zero)
    lui     $v1, 0x1F80
    addiu   $t1, $zero, 3
    beq     $t0, $t1, 3f
    sltiu   $t1, $t0, 4
    beq     $t1, $zero, 4f
    addiu   $t1, $zero, 1
    beq     $t0, $t1, 1f
    sll     $a2, $a0, 2
    addiu   $t1, $zero, 2
    beq     $t0, $t1, 2f
    nop
    b       9f
    nop
4:  addiu   $t1, $zero, 4
    beq     $t0, $t1, 5f
    nop
9:  jr      $ra
    addiu   $v0, $zero, -1
1:  START($a2)
    jr      $ra
    move    $v0, $zero
2:  lbu     $t0, 0x1040($v1)
    addiu   $t1, $zero, 0x52
    sb      $t1, 0x1040($v1)
    ACK
    jr      $ra
    move    $v0, $zero
3:  lbu     $t0, 0x1040($v1)
    sb      $zero, 0x1040($v1)
    ACK
    lw      $t1, 0x4C44($zero)
    andi    $t2, $t0, 0x0C
    bne     $t1, $zero, 8f
    andi    $t0, $t0, 0x04
    beq     $t2, $zero, 8f
    nop
    beq     $t0, $zero, 6f
    nop
    REPORT_FAIL(0xA8, 0x8000)
6:  REPORT_FAIL(0xAA, 0x2000)
8:  jr      $ra
    move    $v0, $zero
5:  lbu     $t0, 0x1040($v1)
    lw      $t1, 0x4BFC($zero)
    nop
    bne     $t1, $zero, 7f
    nop
    sb      $zero, 0x1040($v1)
7:  ACK
    addiu   $t1, $zero, 0x5A
    bne     $t0, $t1, 9b
    nop
    jr      $ra
    addiu   $v0, $zero, 1
END(k_card_probe)
