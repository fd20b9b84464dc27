# Root-counter interrupts taken through the exception vector while a loop of plain arithmetic runs,
# for comparing compiled game code with the interpreter. main(rounds) puts a jump to its handler at
# the RAM vector, starts counter 2 interrupting every 800 cycles, enables its line, and `rounds`
# times spins 64 times round a loop that reads no device, so the interrupts arrive in the middle of
# it. The handler acknowledges the line and counts into `irq_count`; every round folds the count
# it sees into a checksum, and after each 64 the count is recorded in `irq_seen`. main returns the count and a checksum of what the loop saw.
#include "ram_vector.h"
    .set noreorder
    .set noat
    .text
    .globl main
    .ent main
main:
    INSTALL_RAM_VECTOR handler
    lui   $t0, 0x1F80
    li    $t1, 100
    sw    $t1, 0x1128($t0)      # counter 2 target
    li    $t1, ~0x40
    sw    $t1, 0x1070($t0)      # acknowledge a stale counter 2 line
    li    $t1, 0x40
    sw    $t1, 0x1074($t0)      # I_MASK: counter 2 only
    li    $t1, 0x0258
    sw    $t1, 0x1124($t0)      # reset and interrupt at the target, repeat, clock / 8
    li    $t1, 0x401
    mtc0  $t1, $12              # IEc and IM2
    move  $t9, $a0
    move  $v1, $zero
    la    $t8, irq_count
    la    $t7, irq_seen
1:  li    $t6, 64
2:  lw    $t4, 0($t8)           # 64 rounds of plain arithmetic over the count, a loop to its
    addiu $t6, $t6, -1          # own start: the sum tells in which round each interrupt came
    sll   $t5, $v1, 1
    addu  $v1, $t5, $t4
    bne   $t6, $zero, 2b
    xor   $v1, $v1, $t6
    lw    $t4, 0($t8)           # then what the handler has counted so far
    addiu $t9, $t9, -1
    addiu $t7, $t7, 4
    bne   $t9, $zero, 1b
    sw    $t4, -4($t7)
    mtc0  $zero, $12            # interrupts off, counter stopped
    lui   $t0, 0x1F80
    sw    $zero, 0x1124($t0)
    lw    $v0, 0($t8)
    sll   $v1, $v1, 8
    jr    $ra
    addu  $v0, $v0, $v1
    .end main

    .ent handler
handler:
    lui   $k1, 0x1F80
    li    $k0, ~0x40
    sw    $k0, 0x1070($k1)      # acknowledge counter 2
    la    $k1, irq_count
    lw    $k0, 0($k1)
    nop
    addiu $k0, $k0, 1
    sw    $k0, 0($k1)
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
    .end handler

    .data
    .align 2
irq_count:
    .word 0
irq_seen:
    .space 4096
