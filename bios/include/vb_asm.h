/* vb_asm.h — helpers for the BIOS's assembly sources.
   Every routine is a function symbol in a section of its own (.text.<name>), which the generated
   linker script places at the routine's fixed address. Sources use .set noreorder: delay slots are
   written out, and no instruction reads a register that the load just before it writes (generated
   code has no load delay; the console has one). */
#pragma once
#include "vesbios_layout.h"

#define FUNC(name)                              \
    .section .text.name, "ax", @progbits;       \
    .globl name;                                \
    .type name, @function;                      \
    .set noreorder;                             \
    .set noat;                                  \
    name:

#define END(name) .size name, .- name

/* A byte fill: a0 = destination, a1 = the byte, a2 = count; returns v0 = a0. Leaves a0 as it was
   and a2 = the end (v1 is the store pointer), as the console's memset does. The ROM's memset and
   the shell's byte fill are this loop. */
#define BYTE_FILL_BODY          \
    move    $v1, $a0;           \
    beq     $a2, $zero, 2f;     \
    addu    $a2, $a0, $a2;      \
1:  addiu   $v1, $v1, 1;        \
    bne     $v1, $a2, 1b;       \
    sb      $a1, -1($v1);       \
2:  jr      $ra;                \
    move    $v0, $a0

/* A bounded text comparison: a0, a1 = texts, a2 = most positions. v0 = the difference of the
   first unequal pair of signed bytes, 0 when a2 positions agree or both texts end together.
   Changes only v0, v1 and a3 (the position count, compared with a2 for equality): the
   substring search keeps its cursor, pattern and length in a0 to a2 across it. */
#define BOUNDED_COMPARE_BODY    \
    move    $a3, $zero;         \
1:  beq     $a3, $a2, 2f;       \
    addu    $v0, $a0, $a3;      \
    lb      $v0, 0($v0);        \
    addu    $v1, $a1, $a3;      \
    lb      $v1, 0($v1);        \
    addiu   $a3, $a3, 1;        \
    bne     $v0, $v1, 3f;       \
    nop;                        \
    bne     $v0, $zero, 1b;     \
    nop;                        \
2:  jr      $ra;                \
    move    $v0, $zero;         \
3:  jr      $ra;                \
    subu    $v0, $v0, $v1

/* Walks a0 to the NUL of its text (a0 ends on it), with `reg` as the byte register. */
#define TEXT_END(reg)           \
1:  lb      reg, 0($a0);        \
    nop;                        \
    bne     reg, $zero, 1b;     \
    addiu   $a0, $a0, 1;        \
    addiu   $a0, $a0, -1

/* Copies the text at a1 to a0, NUL included, with `reg` as the byte register; a0 and a1 end past
   the bytes they handled. */
#define TEXT_COPY(reg)          \
1:  lb      reg, 0($a1);        \
    addiu   $a1, $a1, 1;        \
    sb      reg, 0($a0);        \
    bne     reg, $zero, 1b;     \
    addiu   $a0, $a0, 1
