# System calls the runtime does not serve itself, taken through the exception vector, for comparing
# compiled game code with the interpreter. main(rounds) puts a jump to its handler at the RAM vector
# and makes `rounds` system calls with function codes 0x10, 0x11, ...; the handler adds the code and
# the cause it sees to `sys_sum` and returns past the call. main returns the sum and the status it
# ends with.
#include "ram_vector.h"
    .set noreorder
    .set noat
    .text
    .globl main
    .ent main
main:
    INSTALL_RAM_VECTOR handler
    move  $t9, $a0
    li    $t8, 0x10
1:  beq   $t9, $zero, 9f
    nop
    move  $a0, $t8
    syscall
    addiu $t8, $t8, 1
    addiu $t9, $t9, -1
    b     1b
    nop
9:  mfc0  $t0, $12
    la    $t1, sys_sum
    lw    $v0, 0($t1)
    sll   $t0, $t0, 16
    jr    $ra
    xor   $v0, $v0, $t0
    .end main

    .ent handler
handler:
    la    $k1, sys_sum
    lw    $k0, 0($k1)
    nop
    addu  $k0, $k0, $a0
    sll   $k0, $k0, 1
    mfc0  $at, $13
    nop
    addu  $k0, $k0, $at         # the cause: code 8, system call
    sw    $k0, 0($k1)
    mfc0  $k0, $14
    nop
    addiu $k0, $k0, 4
    jr    $k0
    rfe
    .end handler

    .data
    .align 2
sys_sum:
    .word 0
