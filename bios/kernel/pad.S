/* The pad port exchange: one controller port read by polling SIO0 and I_STAT. Select the port,
   send 0x01, then 0x42 (the reply is the identification byte, whose low nibble is the number of
   data halfwords, 0 meaning 16), then 0x00 (the reply must be 0x5A), then one byte out for every
   data byte in, from the port's send buffer. A missing acknowledge (82 polls of I_STAT) or a bad
   third byte ends in the port release, which marks the receive buffer failed (status 0xFF).
   Pad variables: receive buffers 0xAEE0, send buffers 0xAEC4, raw send flag 0xAEF0; the card
   driver's port-select word 0x4C60 learns the port's control bits. */
#include "vb_asm.h"

/* Send the byte in t0 with delay d: data, delay, acknowledge the SIO, clear I_STAT bit 7. */
#define SEND(d)                                 \
    sb      $t0, 0x1040($fp);                   \
    jal     k_sio_delay;                        \
    addiu   $a0, $zero, d;                      \
    lhu     $v0, 0x104A($fp);                   \
    nop;                                        \
    ori     $v0, $v0, 0x10;                     \
    sh      $v0, 0x104A($fp);                   \
    addiu   $v0, $zero, -0x81;                  \
    sw      $v0, 0x1070($fp)

/* Wait for the acknowledge: up to 82 reads of I_STAT for bit 7, else the failure exit. The
   count is in v0, which the send after every wait overwrites, so that no poll count stays. */
#define WAIT_ACK                                \
    addiu   $v0, $zero, 82;                     \
99: lw      $v1, 0x1070($fp);                   \
    addiu   $v0, $v0, -1;                       \
    andi    $v1, $v1, 0x80;                     \
    bne     $v1, $zero, 98f;                    \
    nop;                                        \
    bne     $v0, $zero, 99b;                    \
    nop;                                        \
    b       k_pad_exchange_fail;                \
    nop;                                        \
98:

/* Wait until a received byte is waiting (status bit 1), no time-out. */
#define WAIT_RX                                 \
97: lhu     $v1, 0x1044($fp);                   \
    nop;                                        \
    andi    $v1, $v1, 2;                        \
    beq     $v1, $zero, 97b;                    \
    nop

/* The data-phase byte from the send buffer byte at s3 + off into t0: raw, or 1 for nonzero. */
#define SEND_BYTE(off)                          \
    lbu     $t0, off($s3);                      \
    lw      $v1, 0x10($s5);                     \
    and     $t0, $t0, $s1;                      \
    bne     $v1, $zero, 96f;                    \
    nop;                                        \
    sltu    $t0, $zero, $t0;                    \
96:

#define RESTORE                                 \
    lw      $ra, 60($sp);                       \
    lw      $fp, 56($sp);                       \
    lw      $s7, 52($sp);                       \
    lw      $s6, 48($sp);                       \
    lw      $s5, 44($sp);                       \
    lw      $s4, 40($sp);                       \
    lw      $s3, 36($sp);                       \
    lw      $s2, 32($sp);                       \
    lw      $s1, 28($sp);                       \
    lw      $s0, 24($sp);                       \
    addiu   $sp, $sp, 64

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
    SEND(20)
    WAIT_RX
    lbu     $v0, 0x1040($fp)
    jal     k_sio_delay
    addiu   $a0, $zero, 40
    WAIT_ACK
    addiu   $t0, $zero, 0x42
    SEND(25)
    WAIT_RX
    lbu     $v0, 0x1040($fp)
    nop
    sb      $v0, 1($s2)
    andi    $s0, $v0, 0xF
    bne     $s0, $zero, 3f
    nop
    addiu   $s0, $zero, 16
3:  WAIT_ACK
    move    $t0, $zero
    SEND(20)
    WAIT_RX
    lbu     $v1, 0x1040($fp)
    addiu   $v0, $zero, 0x5A
    bne     $v1, $v0, k_pad_exchange_fail
    sll     $s0, $s0, 1
    addu    $s0, $s0, $s2
4:  WAIT_ACK
    SEND_BYTE(1)
    SEND(10)
5:  lhu     $v1, 0x1044($fp)        /* the first byte, unless an acknowledge comes first */
    nop
    andi    $v1, $v1, 2
    bne     $v1, $zero, 6f
    nop
    lw      $v1, 0x1070($fp)
    nop
    andi    $v1, $v1, 0x80
    beq     $v1, $zero, 5b
    nop
    WAIT_RX
    b       k_pad_exchange_fail
    nop
6:  lbu     $v0, 0x1040($fp)
    nop
    sb      $v0, 2($s2)
    WAIT_ACK
    addiu   $s3, $s3, 2
    SEND_BYTE(0)
    SEND(10)
    WAIT_RX
    lbu     $v0, 0x1040($fp)
    nop
    sb      $v0, 3($s2)
    addiu   $s2, $s2, 2
    bne     $s2, $s0, 4b
    nop
    lw      $v0, 0($s4)
    nop
    sb      $zero, 0($v0)
    sh      $zero, 0x104A($fp)
    RESTORE
    jr      $ra
    nop
k_pad_exchange_fail:
    move    $a0, $s6
    RESTORE
    j       k_pad_release
    nop
END(k_pad_exchange)
