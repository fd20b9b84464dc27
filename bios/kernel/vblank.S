/* The VBlank pad and card service (handler of the record at 0xAED0): reads both pad ports,
   fills the caller's result word, acknowledges VBlank when asked, and on the card side takes
   back the card events, times out a card transfer still running, or starts the operation
   pending on the next card port (one port per VBlank). Pad variables from 0xAEE0: pad polling
   +0xC, card polling +8, no VBlank acknowledge +0x18, VBlank acknowledge -0x14; the result word
   pointer 0x4C64; the card driver at 0x4C04-0x4C63; the card interrupt record 0xAEB4. */
#include "vb_asm.h"

#define PIECE_END(this, next) .org (next) - (this)

#define CARD_CLASS_A0 lui $a0, 0xF000; ori $a0, $a0, 0x11

FUNC(k_vblank_service)
    addiu   $sp, $sp, -32
    sw      $s0, 20($sp)
    sw      $s1, 24($sp)
    sw      $ra, 28($sp)
    ori     $s0, $zero, 0xAEE0
    lw      $v0, 0xC($s0)
    nop
    beq     $v0, $zero, 1f
    nop
    jal     k_pad_exchange
    move    $a0, $zero
    jal     k_pad_exchange
    addiu   $a0, $zero, 1
    lw      $v0, 0x4C64($zero)
    nop
    beq     $v0, $zero, 1f
    nop
    jal     k_pad_result
    nop
1:  lw      $v0, 0x18($s0)
    nop
    bne     $v0, $zero, 2f
    nop
    lw      $v0, -0x14($s0)
    nop
    beq     $v0, $zero, 2f
    lui     $v1, 0xBF80
    addiu   $v0, $zero, -2
    sw      $v0, 0x1070($v1)        /* acknowledge VBlank */
2:  lw      $v0, 8($s0)
    nop
    beq     $v0, $zero, 9f
    nop
    .irp spec, 0x0004, 0x8000, 0x0100, 0x0200, 0x2000
    CARD_CLASS_A0
    jal     k_undeliver_event
    ori     $a1, $zero, \spec
    .endr
    lw      $v0, 0x4C5C($zero)
    nop
    beq     $v0, $zero, 5f
    nop
    /* still busy: the transfer timed out */
    lui     $s1, 0xBF80
    sw      $zero, 0x4C5C($zero)
    sw      $zero, 0x4C48($zero)
    addiu   $v1, $zero, -0x81
    sw      $v1, 0x1070($s1)
    lw      $v0, 0x1074($s1)
    nop
    and     $v0, $v0, $v1
    sw      $v0, 0x1074($s1)
    sh      $zero, 0x104A($s1)
    sw      $zero, 0x4C44($zero)
    lw      $v0, 0x4C58($zero)
    addiu   $v1, $zero, 0x11
    sb      $v1, 0x4C4C($v0)
    sw      $v0, 0x4C54($zero)
    addiu   $a0, $zero, 0x11
    addiu   $t2, $zero, 0xA0
    jalr    $t2
    addiu   $t1, $zero, 0xA9
    CARD_CLASS_A0
    jal     k_deliver_event
    ori     $a1, $zero, 0x0100
    addiu   $a0, $zero, 1
    jal     k_chain_remove
    ori     $a1, $zero, 0xAEB4
    lui     $s1, 0xBF80
    addiu   $v0, $zero, 0x40
    sh      $v0, 0x104A($s1)
    addiu   $v0, $zero, 0x88
    sh      $v0, 0x104E($s1)
    addiu   $v0, $zero, 0x0D
    sh      $v0, 0x1048($s1)
    sh      $zero, 0x104A($s1)
k_vblank_service_ret:
9:  lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    jr      $ra
    addiu   $sp, $sp, 32
    /* Not busy: turn to the other port. The start of its pending operation continues in the
       chain of pieces from 0x4000, the image's fixed entries. */
    .org    0x3FF0 - VB_F_k_vblank_service
5:  lw      $v0, 0x4C58($zero)
    addiu   $v1, $zero, 1
    subu    $v0, $v1, $v0
    sw      $v0, 0x4C58($zero)
    PIECE_END(VB_F_k_vblank_service, VB_F_k_vblank_service_4000)
END(k_vblank_service)

/* Nothing pending on the new port (bit 0 of its status byte set): the service returns. */
FUNC(k_vblank_service_4000)
    lbu     $v1, 0x4C4C($v0)
    nop
    andi    $v1, $v1, 1
    bne     $v1, $zero, k_vblank_service_ret
    sll     $t0, $v0, 2
    PIECE_END(VB_F_k_vblank_service_4000, VB_F_k_vblank_service_4014)
END(k_vblank_service_4000)

/* The transfer's counters and pointers: data count, fast path, data, status and checksum. */
FUNC(k_vblank_service_4014)
    sw      $zero, 0x4C30($zero)
    sw      $zero, 0x4C40($zero)
    lw      $t1, 0x4C28($t0)
    nop
    sw      $t1, 0x4C38($zero)
    PIECE_END(VB_F_k_vblank_service_4014, VB_F_k_vblank_service_4028)
END(k_vblank_service_4014)

FUNC(k_vblank_service_4028)
    addiu   $t1, $v0, 0x4C4C
    sw      $t1, 0x4C3C($zero)
    addiu   $t1, $t0, 0x4C20
    sw      $t1, 0x4C34($zero)
    PIECE_END(VB_F_k_vblank_service_4028, VB_F_k_vblank_service_4038)
END(k_vblank_service_4028)

/* The card interrupt record, in the chain once. */
FUNC(k_vblank_service_4038)
    addiu   $a0, $zero, 1
    jal     k_chain_remove
    ori     $a1, $zero, 0xAEB4
END(k_vblank_service_4038)

FUNC(k_vblank_service_4044)
    addiu   $a0, $zero, 1
    jal     k_chain_push
    ori     $a1, $zero, 0xAEB4
END(k_vblank_service_4044)

FUNC(k_vblank_service_4050)
    lw      $ra, 28($sp)
    lw      $s1, 24($sp)
    lw      $s0, 20($sp)
    addiu   $sp, $sp, 32
    PIECE_END(VB_F_k_vblank_service_4050, VB_F_k_vblank_service_4060)
END(k_vblank_service_4050)

/* The first step, as if the card interrupt had come; the action returns to the service's caller. */
FUNC(k_vblank_service_4060)
    sw      $zero, 0x4C48($zero)
    sw      $zero, 0x4C50($zero)
    move    $v0, $zero
    j       VB_F_k_card_action
    addiu   $a0, $zero, 1
END(k_vblank_service_4060)

/* a0 = 16-bit output, a1 = a receive buffer: a fresh digital (0x41) or analog-stick (0x23)
   reply as its button halfword, byte 3 low and byte 2 high; the stick kind's two analog
   bytes above 16 clear bits 6 and 7 (a cleared bit is a pressed button). Others: unchanged. */
FUNC(k_pad_convert)
    lbu     $v0, 0($a1)
    nop
    bne     $v0, $zero, k_pad_convert_end
    nop
    PIECE_END(VB_F_k_pad_convert, VB_F_k_pad_convert_4438)
END(k_pad_convert)

FUNC(k_pad_convert_4438)
    lbu     $a2, 1($a1)
    addiu   $v1, $zero, 0x41
    PIECE_END(VB_F_k_pad_convert_4438, VB_F_k_pad_convert_4440)
END(k_pad_convert_4438)

FUNC(k_pad_convert_4440)
    lbu     $t0, 2($a1)
    lbu     $t1, 3($a1)
    sll     $t0, $t0, 8
    or      $t0, $t0, $t1
    beq     $a2, $v1, 1f
    addiu   $v1, $zero, 0x23
    bne     $a2, $v1, k_pad_convert_end
    nop
    ori     $t0, $t0, 0x07C7
    sh      $t0, 0($a0)
    lbu     $v0, 5($a1)
    nop
    sltiu   $v0, $v0, 17
    bne     $v0, $zero, 2f
    nop
    andi    $t0, $t0, 0xFFBF
    ori     $t0, $t0, 0x0787
    sh      $t0, 0($a0)
2:  lbu     $v0, 6($a1)
    nop
    sltiu   $v0, $v0, 17
    bne     $v0, $zero, k_pad_convert_end
    nop
    lhu     $t0, 0($a0)
    nop
    andi    $t0, $t0, 0xFF7F
1:  sh      $t0, 0($a0)
k_pad_convert_end:
    jr      $ra
    nop
END(k_pad_convert_4440)

/* The result word at 0x4C64's address: 0xFFFF per port unless its internal buffer (port 0
   0xAF20, port 1 0xAEFC) holds a convertible reply. Returns the whole word. */
FUNC(k_pad_result)
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    lw      $a3, 0x4C64($zero)
    addiu   $v0, $zero, -1
    sw      $v0, 0($a3)
    move    $a0, $a3
    jal     k_pad_convert
    ori     $a1, $zero, 0xAF20
    addiu   $a0, $a3, 2
    jal     k_pad_convert
    ori     $a1, $zero, 0xAEFC
    lw      $v0, 0($a3)
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
END(k_pad_result)
