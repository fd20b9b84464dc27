# Guest routines that the BIOS kernel tests register as event handlers and as handler-chain
# verifiers and handlers: each logs its call, so the test sees which ran, in which order and with
# which arguments. The test finds them by their ELF symbols.
#
# Call log at 0x80180000: word 0 = number of calls, then (a0, a1) pairs of the first 64 calls.
    .set noreorder
    .set noat
    .text

#define LOG 0x80180000

#include "call_log.h"

#define ROUTINE(name)               \
    .globl name;                    \
    .type name, @function;          \
name:

# Event handler and chain handler: logs (a0, a1).
ROUTINE(kh_log)
    LOG_CALL
    jr      $ra
    nop

# Chain verifiers: log (0x5600 + n, 0) and return n (0 for the last).
#define VERIFIER(name, n)           \
ROUTINE(name)                       \
    addiu   $a0, $zero, 0x5600 + n; \
    move    $a1, $zero;             \
    LOG_CALL;                       \
    jr      $ra;                    \
    addiu   $v0, $zero, n

VERIFIER(kh_verifier_1, 1)
VERIFIER(kh_verifier_2, 2)
VERIFIER(kh_verifier_3, 3)
VERIFIER(kh_verifier_0, 0)

# Chain verifier that makes the control block at 0x7300 current and ends the exception.
ROUTINE(kh_switch)
    lw      $t0, 0x108($zero)
    addiu   $t1, $zero, 0x7300
    sw      $t1, 0($t0)
    addiu   $t2, $zero, 0x29CC
    jr      $t2
    nop

# The card tests' A0 vector target: logs (0xA0000000 + service, a0); services 0xA7 (done), 0xA8
# (error), 0xA9 (time-out) and 0xAA (new card) set the word the card driver's callbacks set
# (0x4C00, 0xAEA0, 0xAEA4, 0xAEA8) to 1. Keeps a0 and a1.
ROUTINE(kh_a0)
    move    $t5, $t1
    move    $t3, $a0
    move    $t4, $a1
    lui     $a0, 0xA000
    or      $a0, $a0, $t5
    move    $a1, $t3
    LOG_CALL
    move    $a0, $t3
    move    $a1, $t4
    addiu   $t0, $t5, -0xA7
    sltiu   $t2, $t0, 4
    beq     $t2, $zero, 1f
    sll     $t0, $t0, 2
    ori     $t2, $zero, 0xAE9C      # 0xAEA0 + 4 * (service - 0xA8)
    bne     $t0, $zero, 2f
    addu    $t2, $t2, $t0
    ori     $t2, $zero, 0x4C00
2:  addiu   $t0, $zero, 1
    sw      $t0, 0($t2)
1:  jr      $ra
    nop

# The B0 vector target: logs (a0, a1), returns 0.
ROUTINE(kh_b0)
    LOG_CALL
    jr      $ra
    move    $v0, $zero

# a0 = a table of card requests, 36 bytes each, ended by a zero routine word: {routine, a0, a1,
# a2, skip the flag checks first (B0 0x50), then the results: the request's result, the wait's
# code, the interrupts taken, the fast path's data count (0x4C30)}. Each request is made, then
# four VBlanks run the pad and card service (0x3E6C); between them interrupt 7, when pending and
# enabled, enters the exception entry (0x27AC) as the console would, until the request is no
# longer busy or 3000 polls pass without an interrupt. Then the failure-code wait (0xBFC0767C).
ROUTINE(kh_card_session)
    addiu   $sp, $sp, -40
    sw      $ra, 36($sp)
    sw      $s0, 16($sp)
    sw      $s1, 20($sp)
    sw      $s2, 24($sp)
    sw      $s3, 28($sp)
    sw      $s4, 32($sp)
    move    $s4, $a0
6:  lw      $t0, 0($s4)
    nop
    beq     $t0, $zero, 9f
    nop
    lw      $t1, 16($s4)
    nop
    beq     $t1, $zero, 7f
    nop
    lui     $t1, 0xBFC0             # B0 0x50: skip the flag checks
    ori     $t1, $t1, 0x7750
    jalr    $t1
    nop
    lw      $t0, 0($s4)
7:  lw      $a0, 4($s4)
    lw      $a1, 8($s4)
    lw      $a2, 12($s4)
    jalr    $t0
    nop
    sw      $v0, 20($s4)            # the request's result
    move    $s3, $zero
    addiu   $s1, $zero, 4
1:  addiu   $t0, $zero, 0x3E6C
    jalr    $t0
    nop
    addiu   $s2, $zero, 3000
2:  lw      $t0, 0x4C5C($zero)
    nop
    beq     $t0, $zero, 4f
    lui     $t1, 0x1F80
    lw      $t0, 0x1070($t1)
    lw      $t1, 0x1074($t1)
    nop
    and     $t0, $t0, $t1
    andi    $t0, $t0, 0x80
    bne     $t0, $zero, 3f
    addiu   $s2, $s2, -1
    bne     $s2, $zero, 2b
    nop
    b       4f
    nop
3:  addiu   $s3, $s3, 1
    addiu   $s2, $zero, 3000        # the same registers at every interrupt, whatever the timing
    la      $t0, 5f
    mtc0    $t0, $14
    addiu   $t0, $zero, 0x400
    mtc0    $t0, $13
    addiu   $t0, $zero, 0x27AC
    jr      $t0
    nop
5:  b       2b
    nop
4:  addiu   $s1, $s1, -1
    bne     $s1, $zero, 1b
    nop
    sw      $s3, 28($s4)            # interrupts taken
    lw      $t0, 0x4C30($zero)
    nop
    sw      $t0, 32($s4)            # data bytes of the fast path
    lui     $t0, 0xBFC0
    ori     $t0, $t0, 0x767C
    jalr    $t0
    nop
    sw      $v0, 24($s4)            # the wait's code
    b       6b
    addiu   $s4, $s4, 36
9:  lw      $ra, 36($sp)
    lw      $s0, 16($sp)
    lw      $s1, 20($sp)
    lw      $s2, 24($sp)
    lw      $s3, 28($sp)
    lw      $s4, 32($sp)
    jr      $ra
    addiu   $sp, $sp, 40

# The guest start-up code wants a main; the tests never run it.
ROUTINE(main)
    jr      $ra
    move    $v0, $zero
