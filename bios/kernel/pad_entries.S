/* The pad service's set-up entries reached through the service tables: the VBlank acknowledge
   flag, the send buffers and the receive buffer set-up (which also rebuilds the VBlank service
   record at 0xAED0: next 0, handler 0x3E6C, verifier 0x371C). Pad variables from 0xAEC4. */
#include "vb_asm.h"

/* a0 = flag: the VBlank service acknowledges VBlank itself when nonzero; returns the old flag. */
FUNC(k_pad_ack_vblank_set)
    ori     $v1, $zero, 0xAECC
    lw      $v0, 0($v1)
    jr      $ra
    sw      $a0, 0($v1)
END(k_pad_ack_vblank_set)

/* a0 = port 0 send buffer, a2 = port 1 send buffer (a1 unused). */
FUNC(k_pad_send_buffers)
    ori     $v1, $zero, 0xAEC4
    sw      $a0, 0($v1)
    jr      $ra
    sw      $a2, 4($v1)
END(k_pad_send_buffers)

/* a0/a1 = port 0 receive buffer and size, a2/a3 = port 1's. Any size is taken: a null buffer or
   a size below 1 is stored but not cleared. No result pointer, no send buffers afterwards;
   pad polling on. Returns 1. */
FUNC(k_pad_buffers)
    addiu   $sp, $sp, -32
    sw      $s0, 20($sp)
    sw      $s1, 24($sp)
    sw      $ra, 28($sp)
    sw      $a2, 40($sp)
    sw      $a3, 44($sp)
    move    $s0, $a0
    move    $s1, $a1
    lui     $a0, 0xBFC0
    ori     $a0, $a0, 0x9B80
    lui     $a1, 0xBFC0
    jal     k_printf_tail
    ori     $a1, $a1, 0x9C70
    lw      $a2, 40($sp)
    lw      $a3, 44($sp)
    ori     $v1, $zero, 0xAEC4
    sw      $zero, 0x4C64($zero)
    sw      $zero, 0($v1)
    sw      $zero, 4($v1)
    sw      $s0, 0x1C($v1)
    sw      $a2, 0x20($v1)
    beq     $s0, $zero, 2f
    nop
    blez    $s1, 2f
    addu    $t0, $s0, $s1
1:  sb      $zero, 0($s0)
    addiu   $s0, $s0, 1
    bne     $s0, $t0, 1b
    nop
2:  beq     $a2, $zero, 4f
    nop
    blez    $a3, 4f
    addu    $t0, $a2, $a3
3:  sb      $zero, 0($a2)
    addiu   $a2, $a2, 1
    bne     $a2, $t0, 3b
    nop
4:  ori     $v1, $zero, 0xAED0
    sw      $zero, 0($v1)
    addiu   $v0, $zero, 0x3E6C
    sw      $v0, 4($v1)
    addiu   $v0, $zero, 0x371C
    sw      $v0, 8($v1)
    sw      $zero, 12($v1)
    addiu   $v0, $zero, 1
    sw      $v0, 0x1C($v1)          /* pad polling, 0xAEEC */
    lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(k_pad_buffers)

/* The pad and card service set-up: a0 = pad polling flag. Builds the VBlank service record and
   the card interrupt record (0xAEB4: next 0, handler 0x3834, verifier 0x36D8), both card ports
   idle and no request running, and copies the card fast path's hook from ROM 0xBFC076F4 into the
   exception entry at 0x281C (then A0 0x44 over those 16 bytes). Returns the previous started
   word (0xAEB0) and sets it. */
FUNC(k_pad_card_setup)
    addiu   $sp, $sp, -24
    sw      $s0, 16($sp)
    sw      $ra, 20($sp)
    move    $s0, $a0
    ori     $v1, $zero, 0xAED0
    sw      $zero, 0($v1)
    addiu   $v0, $zero, 0x3E6C
    sw      $v0, 4($v1)
    addiu   $v0, $zero, 0x371C
    sw      $v0, 8($v1)
    sw      $zero, 12($v1)
    sw      $zero, 0x4C5C($zero)
    sw      $zero, 0x4C58($zero)
    addiu   $v0, $zero, 0x0101
    sh      $v0, 0x4C4C($zero)
    ori     $v1, $zero, 0xAEB4
    sw      $zero, 0($v1)
    addiu   $v0, $zero, 0x3834
    sw      $v0, 4($v1)
    addiu   $v0, $zero, 0x36D8
    sw      $v0, 8($v1)
    sw      $zero, 12($v1)
    lui     $t0, 0xBFC0
    lw      $v0, 0x76F4($t0)
    lw      $t1, 0x76F8($t0)
    sw      $v0, 0x281C($zero)
    lw      $v0, 0x76FC($t0)
    sw      $t1, 0x2820($zero)
    lw      $t1, 0x7700($t0)
    sw      $v0, 0x2824($zero)
    sw      $t1, 0x2828($zero)
    addiu   $a0, $zero, 0x281C
    addiu   $a1, $zero, 16
    addiu   $t2, $zero, 0xA0
    jalr    $t2
    addiu   $t1, $zero, 0x44
    ori     $v1, $zero, 0xAEB0
    lw      $v0, 0($v1)
    addiu   $t0, $zero, 1
    sw      $t0, 0($v1)
    sw      $s0, 0x3C($v1)          /* pad polling, 0xAEEC */
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(k_pad_card_setup)

#define PIECE_END(this, next) .org (next) - (this)

/* Both starts: SIO0 set up, then (interrupts off) the VBlank service record in chain priority
   2 exactly once. */
#define START_HEAD                              \
    addiu   $sp, $sp, -24;                      \
    sw      $s0, 16($sp);                       \
    sw      $ra, 20($sp);                       \
    jal     k_sio_setup;                        \
    nop;                                        \
    addiu   $a0, $zero, 1;                      \
    syscall;                                    \
    addiu   $a0, $zero, 2;                      \
    jal     k_chain_remove;                     \
    ori     $a1, $zero, 0xAED0;                 \
    addiu   $a0, $zero, 2;                      \
    jal     k_chain_push;                       \
    ori     $a1, $zero, 0xAED0

/* Both stops: (interrupts off) the VBlank counter acknowledges again, the record leaves. */
#define STOP_HEAD                               \
    addiu   $sp, $sp, -24;                      \
    sw      $ra, 20($sp);                       \
    addiu   $a0, $zero, 1;                      \
    syscall;                                    \
    addiu   $a0, $zero, 3;                      \
    jal     k_rcnt_autoack_set;                 \
    addiu   $a1, $zero, 1;                      \
    addiu   $a0, $zero, 2;                      \
    jal     k_chain_remove;                     \
    ori     $a1, $zero, 0xAED0

/* Pad start: SIO0 set up, the VBlank service record in chain priority 2 exactly once, a pending
   VBlank acknowledged and VBlank enabled; the service acknowledges VBlank from now on, so the
   VBlank counter's own auto-acknowledge goes off. Chain changes between system calls 1 and 2. */
FUNC(k_pad_start)
    START_HEAD
    lui     $s0, 0xBF80
    addiu   $v0, $zero, -2
    sw      $v0, 0x1070($s0)
    lw      $v0, 0x1074($s0)
    ori     $v1, $zero, 0xAECC
    ori     $v0, $v0, 1
    sw      $v0, 0x1074($s0)
    addiu   $v0, $zero, 1
    sw      $v0, 0($v1)
    addiu   $a0, $zero, 3
    jal     k_rcnt_autoack_set
    move    $a1, $zero
    addiu   $a0, $zero, 2
    syscall
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(k_pad_start)

/* Pad stop: the VBlank counter acknowledges again and the service record leaves the chain. */
FUNC(k_pad_stop)
    STOP_HEAD
    addiu   $a0, $zero, 2
    syscall
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
END(k_pad_stop)

/* Pad and card start: the pad start without the VBlank acknowledge, and card polling on.
   Returns 1. */
FUNC(k_pad_card_start)
    START_HEAD
    lui     $s0, 0xBF80
    lw      $v0, 0x1074($s0)
    ori     $v1, $zero, 0xAECC
    ori     $v0, $v0, 1
    sw      $v0, 0x1074($s0)
    addiu   $v0, $zero, 1
    sw      $v0, 0($v1)
    sw      $v0, 0x1C($v1)          /* card polling, 0xAEE8 */
    addiu   $a0, $zero, 3
    jal     k_rcnt_autoack_set
    move    $a1, $zero
    addiu   $a0, $zero, 2
    syscall
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    addiu   $v0, $zero, 1
    jr      $ra
    addiu   $sp, $sp, 24
END(k_pad_card_start)

/* Pad and card stop: the pad stop, and card polling off. Returns 1. */
FUNC(k_pad_card_stop)
    STOP_HEAD
    ori     $v0, $zero, 0xAEE8
    sw      $zero, 0($v0)
    j       k_pad_card_stop_4414
    addiu   $a0, $zero, 2
    PIECE_END(VB_F_k_pad_card_stop, VB_F_k_pad_card_stop_4414)
END(k_pad_card_stop)

FUNC(k_pad_card_stop_4414)
    syscall
    lw      $ra, 20($sp)
    addiu   $v0, $zero, 1
    jr      $ra
    addiu   $sp, $sp, 24
END(k_pad_card_stop_4414)

/* Typed start: a0 = type, a1 = the caller's result word. Types 0x20000000 and 0x20000001 read
   both ports into the internal buffers (port 0 0xAF20, port 1 0xAEFC), fill the result word at
   every VBlank and start the pad service: returns 2. Other types only print their message and
   return 0. */
FUNC(k_pad_typed_start)
    addiu   $sp, $sp, -32
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $ra, 28($sp)
    sw      $a1, 4($sp)
    sw      $a2, 8($sp)
    sw      $a3, 12($sp)
    lui     $v0, 0x1000
    ori     $v0, $v0, 1
    bne     $a0, $v0, 1f
    lui     $v1, 0xE000
    lui     $a0, 0xBFC0
    ori     $a0, $a0, 0x9CB0
    b       8f
    nop
1:  addu    $v1, $a0, $v1
    sltiu   $v1, $v1, 2
    bne     $v1, $zero, 2f
    move    $s0, $a1
    lui     $a0, 0xBFC0
    ori     $a0, $a0, 0x9CDC
8:  addiu   $t2, $zero, 0xA0
    jalr    $t2
    addiu   $t1, $zero, 0x3F
    b       9f
    move    $v0, $zero
2:  lui     $a0, 0xBFC0
    ori     $a0, $a0, 0x9C88
    addiu   $t2, $zero, 0xA0
    jalr    $t2
    addiu   $t1, $zero, 0x3F
    ori     $a0, $zero, 0xAF20
    addiu   $a1, $zero, 0xFF
    jal     k_byte_fill
    addiu   $a2, $zero, 34
    ori     $a0, $zero, 0xAEFC
    addiu   $a1, $zero, 0xFF
    jal     k_byte_fill
    addiu   $a2, $zero, 34
    ori     $a0, $zero, 0xAF20
    addiu   $a1, $zero, 34
    ori     $a2, $zero, 0xAEFC
    jal     k_pad_buffers
    addiu   $a3, $zero, 34
    sw      $s0, 0x4C64($zero)
    jal     k_pad_start
    nop
    addiu   $v0, $zero, 2
9:  lw      $ra, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 32
END(k_pad_typed_start)
