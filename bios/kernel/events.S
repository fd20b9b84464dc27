/* Kernel events: delivery to the open event blocks and the take-back of a delivery. The event
   block array and its size in bytes are the system table words 0x120 and 0x124; a block is 28
   bytes: class, status (0x2000 waiting, 0x4000 delivered), spec, mode (0x1000 call the handler,
   0x2000 mark delivered), handler. */
#include "vb_asm.h"

/* a0 = class, a1 = spec: every waiting block of that class and spec has its handler called
   (mode 0x1000; with a0, a1 as given) or is marked delivered (mode 0x2000). Keeps s0-s2, ra,
   a0 and a1 (the last two in the caller's argument area around a handler); v0 = 0. */
FUNC(k_deliver_event)
    addiu   $sp, $sp, -32
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $ra, 28($sp)
    lw      $s0, 0x120($zero)
    lw      $s1, 0x124($zero)
    addiu   $s2, $zero, 0x2000
    addu    $s1, $s0, $s1           /* the end is fixed for this delivery */
1:  sltu    $v0, $s0, $s1
    beq     $v0, $zero, 9f
    nop
    lw      $v0, 4($s0)
    nop
    bne     $v0, $s2, 8f
    nop
    lw      $v0, 0($s0)
    nop
    bne     $v0, $a0, 8f
    nop
    lw      $v0, 8($s0)
    nop
    bne     $v0, $a1, 8f
    nop
    lw      $v0, 12($s0)
    nop
    bne     $v0, $s2, 2f
    addiu   $v1, $zero, 0x1000
    addiu   $v0, $zero, 0x4000
    b       8f
    sw      $v0, 4($s0)
2:  bne     $v0, $v1, 8f
    nop
    lw      $v0, 16($s0)
    nop
    beq     $v0, $zero, 8f
    nop
    sw      $a1, 36($sp)
    jalr    $v0
    sw      $a0, 32($sp)
    lw      $a0, 32($sp)
    lw      $a1, 36($sp)
8:  b       1b
    addiu   $s0, $s0, 28
9:  lw      $ra, 28($sp)
    lw      $s2, 24($sp)
    lw      $s1, 20($sp)
    lw      $s0, 16($sp)
    addiu   $sp, $sp, 32
    jr      $ra
    move    $v0, $zero
END(k_deliver_event)

/* a0 = class, a1 = spec: delivered mode-0x2000 blocks of that class and spec wait again. */
FUNC(k_undeliver_event)
    lw      $v0, 0x120($zero)
    lw      $v1, 0x124($zero)
    addiu   $a3, $zero, 0x4000
    addu    $v1, $v0, $v1
1:  sltu    $a2, $v0, $v1
    beq     $a2, $zero, 9f
    nop
    lw      $a2, 4($v0)
    nop
    bne     $a2, $a3, 8f
    nop
    lw      $a2, 0($v0)
    nop
    bne     $a2, $a0, 8f
    nop
    lw      $a2, 8($v0)
    nop
    bne     $a2, $a1, 8f
    addiu   $t0, $zero, 0x2000
    lw      $a2, 12($v0)
    nop
    bne     $a2, $t0, 8f
    nop
    sw      $a2, 4($v0)
8:  b       1b
    addiu   $v0, $v0, 28
9:  jr      $ra
    nop
END(k_undeliver_event)
