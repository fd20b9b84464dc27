/* The exception path: entry (from the vector stub at 0x80 or the runtime's interrupt delivery),
   the save of the interrupted thread into its control block, the walk of the four priority
   handler chains, the exit through the active exit buffer and the return from exception; the
   chain push and removal services. The current control block is the word that the cell named
   by system table word 0x108 holds; its register area starts at +8 (register n at +8 + 4n),
   then the resume address +0x88, HI +0x8C, LO +0x90, SR +0x94, Cause +0x98. The chains are four
   8-byte slots at the address in word 0x100; a handler record is {next, handler, verifier}. */
#include "vb_asm.h"

#define PIECE_END(this, next) .org (next) - (this)

FUNC(k_exception_cause)
    mfc0    $v0, $13
    mfc0    $v1, $14
    jr      $ra
    nop
END(k_exception_cause)

/* The words from 0x27B4 to 0x27E3 are exact (games patch them). */
FUNC(k_exception_entry)
    nop
    nop
    nop
    nop
    addiu   $k0, $zero, 0x100
    lw      $k0, 8($k0)
    nop
    lw      $k0, 0($k0)
    nop
    addi    $k0, $k0, 8
    sw      $at, 4($k0)
    sw      $v0, 8($k0)
    sw      $v1, 12($k0)
    sw      $ra, 124($k0)
    jal     k_exception_cause
    nop
    andi    $v0, $v0, 0x3C
    bne     $v0, $zero, k_exception_walk + 8
    nop
    /* An interrupt taken on a coprocessor-2 command resumes after it: the command ran. */
    lw      $v0, 0($v1)
    nop
    srl     $v0, $v0, 25            /* top byte 0x4A or 0x4B */
    xori    $v0, $v0, 0x25
    bne     $v0, $zero, k_exception_walk + 8
    nop
END(k_exception_entry)

FUNC(k_exception_walk)
    nop                             /* entered here for a command to skip */
    addiu   $v1, $v1, 4
    sw      $v1, 0x80($k0)
    nop                             /* 0x281C-0x282B: the card fast path's hook */
    nop
    nop
    nop
    .rept 12
    nop
    .endr
    sw      $a0, 16($k0)
    sw      $a1, 20($k0)
    sw      $a2, 24($k0)
    sw      $a3, 28($k0)
    mfc0    $a0, $12
    mfc0    $a1, $13
    sw      $a0, 140($k0)
    sw      $a1, 144($k0)
    sw      $k1, 108($k0)
    sw      $s0, 64($k0)
    sw      $s1, 68($k0)
    sw      $s2, 72($k0)
    sw      $s3, 76($k0)
    sw      $s4, 80($k0)
    sw      $s5, 84($k0)
    sw      $s6, 88($k0)
    sw      $s7, 92($k0)
    sw      $t0, 32($k0)
    sw      $t1, 36($k0)
    sw      $t2, 40($k0)
    sw      $t3, 44($k0)
    sw      $t4, 48($k0)
    sw      $t5, 52($k0)
    sw      $t6, 56($k0)
    sw      $t7, 60($k0)
    sw      $t8, 96($k0)
    sw      $t9, 100($k0)
    sw      $gp, 112($k0)
    sw      $sp, 116($k0)
    sw      $fp, 120($k0)
    mfhi    $a0
    sw      $a0, 132($k0)
    mflo    $a0
    sw      $a0, 136($k0)
    lw      $sp, 0x4B84($zero)
    move    $gp, $zero
    lw      $s3, 0x100($zero)
    move    $fp, $sp
    addiu   $s4, $s3, 32
1:  lw      $s6, 0($s3)
    nop
    beq     $s6, $zero, 4f
    nop
2:  lw      $s1, 8($s6)
    lw      $s0, 4($s6)
    beq     $s1, $zero, 3f
    nop
    jalr    $s1
    nop
    beq     $v0, $zero, 3f
    nop
    beq     $s0, $zero, 3f
    move    $a0, $v0
    jalr    $s0
    nop
3:  lw      $s6, 0($s6)             /* read after the calls: a routine may relink itself */
    nop
    bne     $s6, $zero, 2b
    nop
4:  addiu   $s3, $s3, 8
    bne     $s3, $s4, 1b
    nop
    PIECE_END(VB_F_k_exception_walk, VB_F_k_exception_exit)
END(k_exception_walk)

/* No routine ended the exception: leave through the active exit buffer with v0 = 1. */
FUNC(k_exception_exit)
    nop
    lw      $k0, 0x108($zero)
    nop
    lw      $k0, 0($k0)
    lw      $a0, 0x4BF8($zero)
    addiu   $k0, $k0, 8
    addiu   $a1, $zero, 1
    lw      $ra, 0($a0)
    lw      $gp, 44($a0)
    lw      $sp, 4($a0)
    lw      $fp, 8($a0)
    lw      $s0, 12($a0)
    lw      $s1, 16($a0)
    lw      $s2, 20($a0)
    lw      $s3, 24($a0)
    lw      $s4, 28($a0)
    lw      $s5, 32($a0)
    lw      $s6, 36($a0)
    lw      $s7, 40($a0)
    addiu   $v0, $zero, 1
    jr      $ra
    nop
END(k_exception_exit)

/* Resumes the thread that is current now (a routine that changed the cell switches threads). */
FUNC(k_exception_return)
    lw      $k1, 0x108($zero)
    nop
    lw      $k1, 0($k1)
    nop
    lw      $k0, 0x90($k1)
    lw      $at, 0x8C($k1)
    mtlo    $k0
    mthi    $at
    addiu   $k1, $k1, 8
    lw      $k0, 0x80($k1)
    lw      $at, 0x8C($k1)
    nop
    mtc0    $at, $12
    lw      $at, 4($k1)
    lw      $v0, 8($k1)
    lw      $v1, 12($k1)
    lw      $a0, 16($k1)
    lw      $a1, 20($k1)
    lw      $a2, 24($k1)
    lw      $a3, 28($k1)
    lw      $t0, 32($k1)
    lw      $t1, 36($k1)
    lw      $t2, 40($k1)
    lw      $t3, 44($k1)
    lw      $t4, 48($k1)
    lw      $t5, 52($k1)
    lw      $t6, 56($k1)
    lw      $t7, 60($k1)
    lw      $s0, 64($k1)
    lw      $s1, 68($k1)
    lw      $s2, 72($k1)
    lw      $s3, 76($k1)
    lw      $s4, 80($k1)
    lw      $s5, 84($k1)
    lw      $s6, 88($k1)
    lw      $s7, 92($k1)
    lw      $t8, 96($k1)
    lw      $t9, 100($k1)
    lw      $gp, 112($k1)
    lw      $sp, 116($k1)
    lw      $fp, 120($k1)
    lw      $ra, 124($k1)
    lw      $k1, 108($k1)
    jr      $k0
    rfe
END(k_exception_return)

/* a0 = priority, a1 = record: pushed at the head of the chain; v0 = 0. A record already in that
   chain (or a null one) leaves the chain as it is: pushing it again would make it cyclic. */
FUNC(k_chain_push)
    lw      $v1, 0x100($zero)
    sll     $a0, $a0, 3
    j       k_chain_push_body
    addu    $a0, $a0, $v1
END(k_chain_push)

/* a0 = priority, a1 = record: unlinked; v0 = a1, or 0 when it is not in the chain (a null
   record is never found). The removed record's next word is left as it was. */
FUNC(k_chain_remove)
    beq     $a1, $zero, 9f
    move    $v0, $zero
    lw      $v1, 0x100($zero)
    sll     $a0, $a0, 3
    addu    $a0, $a0, $v1           /* the link word that names the current record */
1:  lw      $v1, 0($a0)
    nop
    beq     $v1, $a1, 2f
    nop
    bne     $v1, $zero, 1b
    move    $a0, $v1                /* a record's next word is its first */
9:  jr      $ra
    nop
2:  lw      $v1, 0($a1)
    move    $v0, $a1
    jr      $ra
    sw      $v1, 0($a0)
k_chain_push_body:                  /* a0 = the chain's slot */
    move    $t0, $a0
1:  lw      $v1, 0($t0)
    nop
    beq     $v1, $a1, 8f
    nop
    bne     $v1, $zero, 1b
    move    $t0, $v1
    lw      $v1, 0($a0)
    sw      $a1, 0($a0)
    sw      $v1, 0($a1)
8:  jr      $ra
    move    $v0, $zero
END(k_chain_remove)
