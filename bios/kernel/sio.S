/* The controller port's shared routines: the busy-wait delay between bytes and select pulses,
   the SIO0 set-up (reset, 8 data bits, reload 0x88, a select pulse on each connector), the
   release of a pad port after a failed exchange and the VBlank verifier of the pad service's
   handler record. The pad variables live at 0xAEE0 (receive buffer addresses) and 0xAEF4 (the
   select pulse flag); the card driver's flag-check skip word is 0x4C44. */
#include "vb_asm.h"

#define PIECE_END(this, next) .org (next) - (this)

/* a0 + 1 passes; the counter stays in the caller's first argument slot, so each pass is two
   loads and a store, as slow as the console's own wait. Leaves 0(sp) = v1 = 0xFFFFFFFF, v0 = 0. */
FUNC(k_sio_delay)
    sw      $a0, 0($sp)
1:  lw      $v0, 0($sp)
    lw      $v1, 0($sp)
    nop
    addiu   $v1, $v1, -1
    bne     $v0, $zero, 1b
    sw      $v1, 0($sp)
    jr      $ra
    nop
END(k_sio_delay)

/* Reset SIO0 and pulse both select lines; the pad reader and the card driver then change only
   the control register. Returns v0 = 0. */
FUNC(k_sio_setup)
    addiu   $sp, $sp, -24
    sw      $s0, 16($sp)
    sw      $ra, 20($sp)
    lui     $s0, 0x1F80
    addiu   $v0, $zero, 0x40
    sh      $v0, 0x104A($s0)        /* reset */
    addiu   $v0, $zero, 0x88
    sh      $v0, 0x104E($s0)
    addiu   $v0, $zero, 0x0D
    sh      $v0, 0x1048($s0)
    sh      $zero, 0x104A($s0)
    jal     k_sio_delay
    addiu   $a0, $zero, 10
    addiu   $v0, $zero, 0x0002      /* select port 0 */
    sh      $v0, 0x104A($s0)
    jal     k_sio_delay
    addiu   $a0, $zero, 10
    addiu   $v0, $zero, 0x2002      /* select port 1 */
    sh      $v0, 0x104A($s0)
    nop
    PIECE_END(VB_F_k_sio_setup, VB_F_k_sio_setup_3810)
END(k_sio_setup)

FUNC(k_sio_setup_3810)
    jal     k_sio_delay
    addiu   $a0, $zero, 10
    sh      $zero, 0x104A($s0)      /* deselect */
    move    $v0, $zero
    sw      $zero, 0x4C44($zero)
    lw      $ra, 20($sp)
    lw      $s0, 16($sp)
    jr      $ra
    addiu   $sp, $sp, 24
END(k_sio_setup_3810)

/* a0 = port: its receive buffer reads as failed (status byte 0xFF) and the port is deselected,
   after a select pulse when the pulse flag is set. */
FUNC(k_pad_release)
    sll     $t0, $a0, 2
    ori     $t1, $zero, 0xAEE0
    addu    $t0, $t0, $t1
    lw      $t0, 0($t0)
    addiu   $t2, $zero, 0xFF
    ori     $t1, $zero, 0xAEF4
    sb      $t2, 0($t0)
    lw      $t3, 0($t1)
    lui     $t4, 0x1F80
    bne     $t3, $zero, 2f
    nop
    jr      $ra
    sh      $zero, 0x104A($t4)
2:  addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    beq     $a0, $zero, 3f
    addiu   $v0, $zero, 0x0002
    addiu   $v0, $zero, 0x2002
3:  sh      $v0, 0x104A($t4)
    jal     k_sio_delay
    addiu   $a0, $zero, 10
    lui     $t4, 0x1F80
    sh      $zero, 0x104A($t4)
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
END(k_pad_release)

/* 1 when VBlank is enabled in I_MASK and pending in I_STAT; acknowledges nothing (the service's
   handler does). */
FUNC(k_vblank_verifier)
    lui     $v1, 0xBF80
    lw      $v0, 0x1074($v1)
    nop
    andi    $v0, $v0, 1
    beq     $v0, $zero, 1f
    nop
    lw      $v0, 0x1070($v1)
    nop
    andi    $v0, $v0, 1
1:  jr      $ra
    nop
END(k_vblank_verifier)
