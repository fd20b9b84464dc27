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
