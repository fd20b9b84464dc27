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

# The guest start-up code wants a main; the tests never run it.
ROUTINE(main)
    jr      $ra
    move    $v0, $zero
