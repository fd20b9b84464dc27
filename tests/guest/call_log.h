/* call_log.h — a call log for guest test routines (assembly): LOG_CALL counts the call in the
   word at LOG and keeps (a0, a1) of the first 64 calls in the pairs after it; changes t0 to t2.
   Define LOG before including. */
#pragma once

#define LOG_CALL                    \
    lui     $t0, %hi(LOG);          \
    lw      $t1, %lo(LOG)($t0);     \
    nop;                            \
    sltiu   $t2, $t1, 64;           \
    beq     $t2, $zero, 9f;         \
    sll     $t2, $t1, 3;            \
    addu    $t2, $t2, $t0;          \
    sw      $a0, 4($t2);            \
    sw      $a1, 8($t2);            \
9:  addiu   $t1, $t1, 1;            \
    sw      $t1, %lo(LOG)($t0)
