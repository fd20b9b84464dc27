/* The pad port exchange: one controller port read by polling SIO0 and I_STAT. Select the port,
   send 0x01, then 0x42 (the reply is the identification byte, whose low nibble is the number of
   data halfwords, 0 meaning 16), then 0x00 (the reply must be 0x5A), then one byte out for every
   data byte in, from the port's send buffer. A missing acknowledge (82 polls of I_STAT) or a bad
   third byte ends in the port release, which marks the receive buffer failed (status 0xFF).
   Pad variables: receive buffers 0xAEE0, send buffers 0xAEC4, raw send flag 0xAEF0; the card
   driver's port-select word 0x4C60 learns the port's control bits.

   The routine is cut into the image's fixed entries from 0x3C00 on: the 0x00 byte's acknowledge
   and answer, the data phase, and the time-out tests and side branches after it. fp is the SIO
   base 0x1F800000 throughout; s7 holds the port's control bits until the data phase, then the
   KSEG1 base 0xBF800000 for I_STAT. */
#include "vb_asm.h"

#define PIECE_END(this, next) .org (next) - (this)
/* A fixed place inside a routine that begins at `entry`. */
#define AT(entry, address) .org (address) - (entry)

/* Send the byte in `reg` with delay d: data, delay, acknowledge the SIO, clear I_STAT bit 7
   through `istat` (the base its 0x1070 is read from). */
#define SEND(reg, d, istat)                     \
    sb      reg, 0x1040($fp);                   \
    jal     k_sio_delay;                        \
    addiu   $a0, $zero, d;                      \
    lhu     $v0, 0x104A($fp);                   \
    nop;                                        \
    ori     $v0, $v0, 0x10;                     \
    sh      $v0, 0x104A($fp);                   \
    addiu   $v0, $zero, -0x81;                  \
    sw      $v0, 0x1070(istat)

/* One poll of an acknowledge wait (v0 = the polls left): I_STAT bit 7 set goes on, clear goes
   to the wait's time-out test, which polls again while v0 is not 0. */
#define POLL_ACK(base, test)                    \
    lw      $v1, 0x1070(base);                  \
    addiu   $v0, $v0, -1;                       \
    andi    $v1, $v1, 0x80;                     \
    beq     $v1, $zero, test;                   \
    nop

/* Wait until a received byte is waiting (status bit 1), no time-out. */
#define WAIT_RX                                 \
97: lhu     $v1, 0x1044($fp);                   \
    nop;                                        \
    andi    $v1, $v1, 2;                        \
    beq     $v1, $zero, 97b;                    \
    nop

#define RESTORE_REGS                            \
    lw      $ra, 60($sp);                       \
    lw      $fp, 56($sp);                       \
    lw      $s7, 52($sp);                       \
    lw      $s6, 48($sp);                       \
    lw      $s5, 44($sp);                       \
    lw      $s4, 40($sp);                       \
    lw      $s3, 36($sp);                       \
    lw      $s2, 32($sp);                       \
    lw      $s1, 28($sp);                       \
    lw      $s0, 24($sp)

/* The port select, 0x01, 0x42 with the identification byte, then the 0x00 byte up to its delay
   call. */
FUNC(k_pad_exchange)
    addiu   $sp, $sp, -64
    sw      $s0, 24($sp)
    sw      $s1, 28($sp)
    sw      $s2, 32($sp)
    sw      $s3, 36($sp)
    sw      $s4, 40($sp)
    sw      $s5, 44($sp)
    sw      $s6, 48($sp)
    sw      $s7, 52($sp)
    sw      $fp, 56($sp)
    sw      $ra, 60($sp)
    move    $s6, $a0
    sll     $s7, $a0, 13
    andi    $s7, $s7, 0xFFFF
    sll     $s4, $a0, 2
    ori     $s5, $zero, 0xAEE0
    addu    $s4, $s4, $s5
    lui     $fp, 0x1F80
    lw      $s2, 0($s4)
    addiu   $v0, $zero, 0xFF
    sb      $v0, 0($s2)
    ori     $v0, $s7, 0x2
    sh      $v0, 0x104A($fp)        /* select the port */
    lw      $s3, -0x1C($s4)         /* send buffer: 0xAEC4 + 4 * port */
    move    $s1, $zero
    beq     $s3, $zero, 1f
    nop
    lbu     $v0, 0($s3)
    nop
    beq     $v0, $zero, 1f
    nop
    addiu   $s1, $zero, -1
1:  lbu     $v0, 0x1040($fp)      /* drop a stale byte */
    jal     k_sio_delay
    addiu   $a0, $zero, 40
    ori     $v0, $s7, 0x1003
    sh      $v0, 0x104A($fp)
2:  lhu     $v1, 0x1044($fp)
    nop
    andi    $v1, $v1, 1
    beq     $v1, $zero, 2b
    nop
    sw      $s7, 0x4C60($zero)
    addiu   $t0, $zero, 0x01
    SEND($t0, 20, $fp)
    WAIT_RX
    lbu     $v0, 0x1040($fp)
    jal     k_sio_delay
    addiu   $a0, $zero, 40
    addiu   $v0, $zero, 82
    AT(VB_F_k_pad_exchange, 0x3B60)
k_pad_exchange_ack1:
    POLL_ACK($fp, k_pad_exchange_3D9C)
    addiu   $t0, $zero, 0x42
    SEND($t0, 25, $fp)
    WAIT_RX
    lbu     $v0, 0x1040($fp)
    nop
    sb      $v0, 1($s2)
    andi    $s0, $v0, 0xF
    bne     $s0, $zero, 3f
    nop
    addiu   $s0, $zero, 16
3:  addiu   $v0, $zero, 82
    AT(VB_F_k_pad_exchange, 0x3BD8)
k_pad_exchange_ack2:
    POLL_ACK($fp, k_pad_exchange_3DD8)
    sb      $zero, 0x1040($fp)
    AT(VB_F_k_pad_exchange, 0x3BF8)
    jal     k_sio_delay
    addiu   $a0, $zero, 20
END(k_pad_exchange)

/* The 0x00 byte's acknowledge, one piece an instruction pair. */
FUNC(k_pad_exchange_3C00)
    lhu     $v0, 0x104A($fp)
    nop
    PIECE_END(VB_F_k_pad_exchange_3C00, VB_F_k_pad_exchange_3C08)
END(k_pad_exchange_3C00)

FUNC(k_pad_exchange_3C08)
    ori     $v0, $v0, 0x10
    sh      $v0, 0x104A($fp)
    PIECE_END(VB_F_k_pad_exchange_3C08, VB_F_k_pad_exchange_3C10)
END(k_pad_exchange_3C08)

FUNC(k_pad_exchange_3C10)
    addiu   $v0, $zero, -0x81
    sw      $v0, 0x1070($fp)
    PIECE_END(VB_F_k_pad_exchange_3C10, VB_F_k_pad_exchange_3C18)
END(k_pad_exchange_3C10)

/* The answer to 0x00; the poll's delay slot is the next piece's first word. */
FUNC(k_pad_exchange_3C18)
    lhu     $v1, 0x1044($fp)
    nop
    andi    $v1, $v1, 2
    beq     $v1, $zero, k_pad_exchange_3C18
    PIECE_END(VB_F_k_pad_exchange_3C18, VB_F_k_pad_exchange_3C28)
END(k_pad_exchange_3C18)

FUNC(k_pad_exchange_3C28)
    lui     $v0, 0x1F80
    lbu     $v1, 0x1040($v0)
    PIECE_END(VB_F_k_pad_exchange_3C28, VB_F_k_pad_exchange_3C30)
END(k_pad_exchange_3C28)

/* The third byte must be 0x5A; the end of the data area is s2 + 2n (s0 = n). */
FUNC(k_pad_exchange_3C30)
    addiu   $v0, $zero, 0x5A
    bne     $v1, $v0, k_pad_exchange_fail
    PIECE_END(VB_F_k_pad_exchange_3C30, VB_F_k_pad_exchange_3C38)
END(k_pad_exchange_3C30)

FUNC(k_pad_exchange_3C38)
    sll     $s0, $s0, 1
    addu    $s0, $s0, $s2
    PIECE_END(VB_F_k_pad_exchange_3C38, VB_F_k_pad_exchange_3C40)
END(k_pad_exchange_3C38)

/* The data phase: the acknowledge before each halfword pair. */
FUNC(k_pad_exchange_3C40)
    lui     $s7, 0xBF80
    addiu   $v0, $zero, 82
    PIECE_END(VB_F_k_pad_exchange_3C40, VB_F_k_pad_exchange_3C48)
END(k_pad_exchange_3C40)

FUNC(k_pad_exchange_3C48)
    lw      $v1, 0x1070($s7)
    PIECE_END(VB_F_k_pad_exchange_3C48, VB_F_k_pad_exchange_3C4C)
END(k_pad_exchange_3C48)

FUNC(k_pad_exchange_3C4C)
    addiu   $v0, $v0, -1
    andi    $v1, $v1, 0x80
    nop
    beq     $v1, $zero, k_pad_exchange_3DE8
    nop
    PIECE_END(VB_F_k_pad_exchange_3C4C, VB_F_k_pad_exchange_3C60)
END(k_pad_exchange_3C4C)

FUNC(k_pad_exchange_3C60)
    lw      $v0, 0x10($s5)          /* the raw send flag */
    lui     $fp, 0x1F80
    bne     $v0, $zero, k_pad_exchange_raw1
    nop
    PIECE_END(VB_F_k_pad_exchange_3C60, VB_F_k_pad_exchange_3C70)
END(k_pad_exchange_3C60)

/* One halfword pair: the first byte out (raw at 0x3C74, else from 0x3E00), the byte in unless
   an acknowledge comes first, the acknowledge, the second byte out, the byte in; then the next
   pair or the success exit. */
FUNC(k_pad_exchange_3C70)
    j       k_pad_exchange_mode0_1
k_pad_exchange_raw1:
    lbu     $t0, 1($s3)
    nop
    and     $t0, $t0, $s1
k_pad_exchange_send1:
    SEND($t0, 10, $s7)
    AT(VB_F_k_pad_exchange_3C70, 0x3CB4)
k_pad_exchange_rx1:
    lhu     $v1, 0x1044($fp)
    nop
    andi    $v1, $v1, 2
    beq     $v1, $zero, k_pad_exchange_early_ack
    nop
    lbu     $v0, 0x1040($fp)
    nop
    sb      $v0, 2($s2)
    addiu   $v0, $zero, 82
k_pad_exchange_ack4:
    POLL_ACK($s7, k_pad_exchange_mid_test)
    addiu   $s3, $s3, 2
    lw      $v0, 0x10($s5)
    nop
    beq     $v0, $zero, k_pad_exchange_mode0_2
    nop
    lbu     $v0, 0($s3)
    nop
    and     $v0, $v0, $s1
    nop
k_pad_exchange_send2:
    SEND($v0, 10, $s7)
    WAIT_RX
    lbu     $v0, 0x1040($fp)
    addiu   $s2, $s2, 2
    bne     $s2, $s0, k_pad_exchange_next
    sb      $v0, 1($s2)             /* the old s2 + 3 */
    AT(VB_F_k_pad_exchange_3C70, 0x3D58)
    lw      $v0, 0($s4)             /* success */
    nop
    sb      $zero, 0($v0)
    sh      $zero, 0x104A($fp)
    RESTORE_REGS
    jr      $ra
    addiu   $sp, $sp, 64
END(k_pad_exchange_3C70)

/* The first acknowledge's time-out test, then the failure exit shared by every wait. */
FUNC(k_pad_exchange_3D9C)
    bne     $v0, $zero, k_pad_exchange_ack1
    nop
k_pad_exchange_fail:
    move    $a0, $s6
    RESTORE_REGS
    j       k_pad_release
    addiu   $sp, $sp, 64
END(k_pad_exchange_3D9C)

FUNC(k_pad_exchange_3DD8)
    bne     $v0, $zero, k_pad_exchange_ack2
    nop
    j       k_pad_exchange_fail
    nop
END(k_pad_exchange_3DD8)

/* The data phase's side branches. */
FUNC(k_pad_exchange_3DE8)
    bne     $v0, $zero, k_pad_exchange_3C48     /* the pair's acknowledge: poll again */
    nop
    j       k_pad_exchange_fail
    nop
k_pad_exchange_next:
    j       k_pad_exchange_3C48
    addiu   $v0, $zero, 82
k_pad_exchange_mode0_1:                         /* 0x3E00: 1 for a nonzero byte, 0 sending off */
    beq     $s1, $zero, k_pad_exchange_send1
    move    $t0, $zero
    lbu     $t0, 1($s3)
    j       k_pad_exchange_send1
    sltu    $t0, $zero, $t0
k_pad_exchange_early_ack:                       /* 0x3E14: no byte yet; an acknowledge first fails */
    lw      $v1, 0x1070($s7)
    nop
    andi    $v1, $v1, 0x80
    beq     $v1, $zero, k_pad_exchange_rx1
    nop
    WAIT_RX
    j       k_pad_exchange_fail
    nop
    AT(VB_F_k_pad_exchange_3DE8, 0x3E48)
k_pad_exchange_mid_test:
    bne     $v0, $zero, k_pad_exchange_ack4     /* mid-pair acknowledge: poll again */
    PIECE_END(VB_F_k_pad_exchange_3DE8, VB_F_k_pad_exchange_3E4C)
END(k_pad_exchange_3DE8)

/* The mid-pair time-out test's delay slot, its failure, and the mode-0 second byte (0x3E58). */
FUNC(k_pad_exchange_3E4C)
    nop
    j       k_pad_exchange_fail
    nop
k_pad_exchange_mode0_2:
    lbu     $v0, 0($s3)
    lui     $fp, 0x1F80
    and     $v0, $v0, $s1
    j       k_pad_exchange_send2
    sltu    $v0, $zero, $v0
END(k_pad_exchange_3E4C)
