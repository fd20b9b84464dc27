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

/* A byte fill: a0 = destination, a1 = the byte, a2 = count; returns v0 = a0 (v1 = the end).
   The ROM's memset and the shell's byte fill are this loop. */
#define BYTE_FILL_BODY          \
    move    $v0, $a0;           \
    beq     $a2, $zero, 2f;     \
    addu    $v1, $a0, $a2;      \
1:  sb      $a1, 0($a0);        \
    addiu   $a0, $a0, 1;        \
    bne     $a0, $v1, 1b;       \
    nop;                        \
2:  jr      $ra;                \
    nop
