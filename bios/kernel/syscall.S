/* The system-call handler: the verifier of the kernel's handler record 0x463C. It returns 0 for
   an interrupt; a system call (a0 = service) is served on the caller's saved context and ends
   the exception: 0 nothing, 1 interrupts off (v0 = 1 when SR bits 0x404 were both set), 2
   interrupts on, 3 the current thread becomes a1 (the caller later sees v0 = 1), 4 and up the
   event (0xF0000010, 0x4000). Any other exception delivers (0xF0000010, 0x1000) and goes on to
   A0 service 0x40. */
#include "vb_asm.h"

FUNC(k_syscall)
    lw      $a0, 0x108($zero)
    move    $v0, $zero
    lw      $v0, 0($a0)
    nop
    lw      $v1, 0x98($v0)
    nop
    andi    $v1, $v1, 0x3C
    bne     $v1, $zero, 1f
    nop
    jr      $ra
    move    $v0, $zero
1:  addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    addiu   $a1, $zero, 0x20
    bne     $v1, $a1, 7f
    nop
    lw      $v1, 0x88($v0)
    nop
    addiu   $v1, $v1, 4
    sw      $v1, 0x88($v0)
    lw      $v1, 0x18($v0)
    addiu   $a1, $zero, 2
    beq     $v1, $a1, 2f
    addiu   $a1, $zero, 1
    beq     $v1, $a1, 3f
    addiu   $a1, $zero, 3
    beq     $v1, $a1, 4f
    nop
    beq     $v1, $zero, 6f
    lui     $a0, 0xF000
    ori     $a0, $a0, 0x10
    jal     k_deliver_event
    ori     $a1, $zero, 0x4000
    b       6f
    nop
2:  lw      $v1, 0x94($v0)
    nop
    ori     $v1, $v1, 0x404
    b       6f
    sw      $v1, 0x94($v0)
3:  lw      $a0, 0x94($v0)
    nop
    andi    $v1, $a0, 0x404
    xori    $v1, $v1, 0x404
    sltiu   $v1, $v1, 1
    sw      $v1, 0x10($v0)
    addiu   $v1, $zero, ~0x404
    and     $a0, $a0, $v1
    b       6f
    sw      $a0, 0x94($v0)
4:  lw      $v1, 0x1C($v0)
    addiu   $a1, $zero, 1
    sw      $v1, 0($a0)             /* a0 still names the current-thread cell */
    sw      $a1, 0x10($v0)
6:  j       k_exception_return     /* ra as a call would leave it; never used */
    addiu   $ra, $zero, %lo(7f)
7:  lui     $a0, 0xF000
    ori     $a0, $a0, 0x10
    jal     k_deliver_event
    ori     $a1, $zero, 0x1000
    lw      $ra, 20($sp)
    addiu   $t1, $zero, 0x40
    addiu   $t9, $zero, 0xA0
    jr      $t9
    addiu   $sp, $sp, 24
END(k_syscall)

/* a0 = priority: pushes record 0x463C. */
FUNC(k_syscall_install)
    j       k_chain_push
    addiu   $a1, $zero, 0x463C
END(k_syscall_install)
