/* The system-call handler: the verifier of the kernel's handler record 0x463C. It returns 0 for
   an interrupt; a system call (a0 = service) is served on the caller's saved context and ends
   the exception: 0 nothing, 1 interrupts off (v0 = 1 when SR bits 0x404 were both set), 2
   interrupts on, 3 the current thread becomes a1 (the caller later sees v0 = 1), 4 and up the
   event (0xF0000010, 0x4000). Any other exception delivers (0xF0000010, 0x1000) and goes on to
   A0 service 0x40. From 0x2000 on every branch target and delay slot is an entry of its own,
   so games that jump into the middle of the handler find the same code at the same words. */
#include "vb_asm.h"

#define AT(address) .org (address) - 0x1F6C
#define PIECE_END(this, next) .org (next) - (this)

FUNC(k_syscall)
    move    $v0, $zero
    lw      $a0, 0x108($zero)       /* a0 keeps the current-thread cell */
    nop
    lw      $v0, 0($a0)
    nop
    lw      $v1, 0x98($v0)
    nop
    andi    $v1, $v1, 0x3C
    beq     $v1, $zero, k_syscall_2074
    nop
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    addiu   $a1, $zero, 0x20
    bne     $v1, $a1, k_syscall_2050
    nop
    lw      $v1, 0x88($v0)          /* resume after the system call */
    nop
    addiu   $v1, $v1, 4
    sw      $v1, 0x88($v0)
    lw      $v1, 0x18($v0)
    lui     $t0, 0xF000
    sltiu   $a1, $v1, 4
    bne     $a1, $zero, 1f
    ori     $a1, $zero, 0x4000
    jal     k_deliver_event         /* 4 and up: the event, then the return below */
    ori     $a0, $t0, 0x10
    AT(0x1FD4)
k_syscall_rfe:                      /* never comes back; ra as a call leaves it, never used */
    j       k_exception_return
    addiu   $ra, $zero, 0x1FDC
1:  addiu   $a1, $zero, 2
    beq     $v1, $a1, k_syscall_2024
    addiu   $a1, $zero, 3
    beq     $v1, $a1, k_syscall_2038
    nop
    beq     $v1, $zero, k_syscall_rfe
    nop
    nop
    lw      $a0, 0x94($v0)          /* 1 */
    PIECE_END(VB_F_k_syscall, VB_F_k_syscall_2000)
END(k_syscall)

FUNC(k_syscall_2000)
    nop
END(k_syscall_2000)
FUNC(k_syscall_2004)
    andi    $v1, $a0, 0x404
END(k_syscall_2004)
FUNC(k_syscall_2008)
    xori    $v1, $v1, 0x404
END(k_syscall_2008)
FUNC(k_syscall_200C)
    sltiu   $v1, $v1, 1
END(k_syscall_200C)
FUNC(k_syscall_2010)
    sw      $v1, 0x10($v0)
END(k_syscall_2010)
FUNC(k_syscall_2014)
    addiu   $v1, $zero, ~0x404
    and     $a0, $a0, $v1
    j       k_syscall_rfe
END(k_syscall_2014)
FUNC(k_syscall_2020)
    sw      $a0, 0x94($v0)          /* the jump's delay slot */
END(k_syscall_2020)
FUNC(k_syscall_2024)
    lw      $v1, 0x94($v0)          /* 2 */
    nop
    ori     $v1, $v1, 0x404
END(k_syscall_2024)
FUNC(k_syscall_2030)
    j       k_syscall_rfe
    sw      $v1, 0x94($v0)
END(k_syscall_2030)
FUNC(k_syscall_2038)
    lw      $v1, 0x1C($v0)          /* 3 */
END(k_syscall_2038)
FUNC(k_syscall_203C)
    nop
END(k_syscall_203C)
FUNC(k_syscall_2040)
    sw      $v1, 0($a0)
END(k_syscall_2040)
FUNC(k_syscall_2044)
    addiu   $v1, $zero, 1
    j       k_syscall_rfe
    sw      $v1, 0x10($v0)
END(k_syscall_2044)
FUNC(k_syscall_2050)
    lui     $a0, 0xF000             /* not a system call */
    ori     $a1, $zero, 0x1000
END(k_syscall_2050)
FUNC(k_syscall_2058)
    jal     k_deliver_event
    addiu   $a0, $a0, 16
END(k_syscall_2058)
FUNC(k_syscall_2060)
    addiu   $t1, $zero, 0x40
    lw      $ra, 20($sp)
    addiu   $t9, $zero, 0xA0
    jr      $t9
END(k_syscall_2060)
FUNC(k_syscall_2070)
    addiu   $sp, $sp, 24            /* the jump's delay slot */
END(k_syscall_2070)
FUNC(k_syscall_2074)
    jr      $ra
    move    $v0, $zero
END(k_syscall_2074)

/* a0 = priority: pushes record 0x463C. */
FUNC(k_syscall_install)
    j       k_chain_push
    addiu   $a1, $zero, 0x463C
END(k_syscall_install)
