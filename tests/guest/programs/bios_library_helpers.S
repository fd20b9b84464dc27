# Guest routines that the BIOS library tests hand to the ROM routines: an output routine for the
# formatted output engine that collects what it is given, and compare routines for the sort and the
# searches that log their calls. The test finds them by their ELF symbols.
#
# Call log at 0x80180000: word 0 = number of calls, then (a0, a1) pairs of the first 64 calls.
# Frame log at 0x80180400 (lib_compare_frame): the caller's sp at the last call, and the number of
# calls at which the caller's sp+16 and sp+20 did not hold a0 and a1.
    .set noreorder
    .set noat
    .text

#define LOG 0x80180000
#define FRAME_LOG 0x80180400

#include "call_log.h"

# Leaves junk in every caller-saved register but v0: the ROM routines that call these helpers
# must keep what they need elsewhere.
#define CLOBBER                     \
    addiu   $at, $zero, -0x4111;    \
    move    $v1, $at;               \
    move    $a0, $at;               \
    move    $a1, $at;               \
    move    $a2, $at;               \
    move    $a3, $at;               \
    move    $t0, $at;               \
    move    $t1, $at;               \
    move    $t2, $at;               \
    move    $t3, $at;               \
    move    $t4, $at;               \
    move    $t5, $at;               \
    move    $t6, $at;               \
    move    $t7, $at;               \
    move    $t8, $at;               \
    move    $t9, $at;               \
    mthi    $at;                    \
    mtlo    $at

# Output routine: a0 = text, a1 = length, a2 = record {text cursor, length cursor}; appends the
# bytes at the text cursor and the length at the length cursor.
    .globl lib_collect
    .type lib_collect, @function
lib_collect:
    lw      $t0, 0($a2)
    lw      $t2, 4($a2)
    nop
    sw      $a1, 0($t2)
    addiu   $t2, $t2, 4
    sw      $t2, 4($a2)
    blez    $a1, 2f
    nop
1:  lbu     $t1, 0($a0)
    addiu   $a0, $a0, 1
    sb      $t1, 0($t0)
    addiu   $a1, $a1, -1
    bgtz    $a1, 1b
    addiu   $t0, $t0, 1
2:  sw      $t0, 0($a2)
    CLOBBER
    jr      $ra
    addiu   $v0, $zero, -1
    .size lib_collect, .-lib_collect

# *a0 - *a1 on signed words: ascending order for the sort.
    .globl lib_compare_words
    .type lib_compare_words, @function
lib_compare_words:
    LOG_CALL
    lw      $v0, 0($a0)
    lw      $v1, 0($a1)
    nop
    subu    $v0, $v0, $v1
    CLOBBER
    jr      $ra
    nop
    .size lib_compare_words, .-lib_compare_words

# As lib_compare_words, and checks that the caller keeps the two element addresses at sp+16 and
# sp+20 of its frame across the call.
    .globl lib_compare_frame
    .type lib_compare_frame, @function
lib_compare_frame:
    lui     $t0, %hi(FRAME_LOG)
    sw      $sp, %lo(FRAME_LOG)($t0)
    lw      $t1, 16($sp)
    lw      $t2, 20($sp)
    xor     $t1, $t1, $a0
    xor     $t2, $t2, $a1
    or      $t1, $t1, $t2
    beq     $t1, $zero, 1f
    lw      $t2, %lo(FRAME_LOG + 4)($t0)
    nop
    addiu   $t2, $t2, 1
    sw      $t2, %lo(FRAME_LOG + 4)($t0)
1:  j       lib_compare_words
    nop
    .size lib_compare_frame, .-lib_compare_frame

# *a1 - *a0: the halving search calls (element, key).
    .globl lib_compare_key_first
    .type lib_compare_key_first, @function
lib_compare_key_first:
    LOG_CALL
    lw      $v0, 0($a1)
    lw      $v1, 0($a0)
    nop
    subu    $v0, $v0, $v1
    CLOBBER
    jr      $ra
    nop
    .size lib_compare_key_first, .-lib_compare_key_first

# Always 0 ("equal").
    .globl lib_compare_equal
    .type lib_compare_equal, @function
lib_compare_equal:
    LOG_CALL
    CLOBBER
    jr      $ra
    move    $v0, $zero
    .size lib_compare_equal, .-lib_compare_equal

# Always 1 ("different").
    .globl lib_compare_never
    .type lib_compare_never, @function
lib_compare_never:
    LOG_CALL
    CLOBBER
    jr      $ra
    addiu   $v0, $zero, 1
    .size lib_compare_never, .-lib_compare_never

# A program entry, so that the guest-program scaffolding links: returns at once.
    .globl main
    .type main, @function
main:
    jr      $ra
    move    $v0, $zero
    .size main, .-main
