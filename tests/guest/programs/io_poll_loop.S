# Device registers read by loops of plain arithmetic while interrupts come, for comparing compiled
# game code with the interpreter. main(rounds) starts counter 1 counting to 3000 on the CPU clock
# with its line left masked, and counter 2 interrupting every 800 cycles (its handler acknowledges
# the line and counts). Then, `rounds` times, it polls I_STAT for counter 1's line while it folds
# counter 2's count into a checksum four instructions after reading it; acknowledges the line,
# makes a read into r0, and reads back through the scratchpad a word it stored there, used three
# instructions later. Then a loop reads I_STAT and, while the read's overlap still runs, stores to
# RAM and crosses a block boundary before it uses the value. The reads' own costs (device,
# scratchpad) differ from RAM's, and the count they return moves with every cycle, so any cycle
# counted wrong changes the checksum. Returns the checksum plus the interrupts counted.
#include "ram_vector.h"
    .set noreorder
    .set noat
    .text
    .globl main
    .ent main
main:
    INSTALL_RAM_VECTOR handler
    lui   $t1, 0x1F80           # I/O and scratchpad base
    li    $t0, 3000
    sw    $t0, 0x1118($t1)      # counter 1 target
    li    $t0, 100
    sw    $t0, 0x1128($t1)      # counter 2 target
    li    $t0, ~0x60
    sw    $t0, 0x1070($t1)      # acknowledge stale counter lines
    li    $t0, 0x40
    sw    $t0, 0x1074($t1)      # I_MASK: counter 2 only
    li    $t0, 0x0058
    sw    $t0, 0x1114($t1)      # counter 1: reset and line at the target, repeat, CPU clock
    li    $t0, 0x0258
    sw    $t0, 0x1124($t1)      # counter 2: the same on an eighth of the clock
    li    $t0, 0x401
    mtc0  $t0, $12              # IEc and IM2
    move  $t2, $zero
    move  $t5, $zero
    move  $t6, $zero
    move  $t9, $a0
1:  lhu   $t4, 0x1120($t1)      # counter 2's count ...
    addiu $t5, $t5, 1
    addiu $t6, $t6, 3
    xor   $t7, $t5, $t6
    sll   $t8, $t7, 1
    addu  $t2, $t2, $t4         # ... used four instructions later
    lw    $t3, 0x1070($t1)      # I_STAT
    nop
    andi  $t3, $t3, 0x20
    beqz  $t3, 1b
    addu  $t2, $t2, $t8
    sw    $t2, 0($t1)           # into the scratchpad
    li    $t0, ~0x20
    sw    $t0, 0x1070($t1)      # acknowledge counter 1
    lw    $zero, 0x1070($t1)    # a read for its timing alone
    lw    $t4, 0($t1)           # back from the scratchpad ...
    addiu $t9, $t9, -1
    sll   $t5, $t5, 1
    xor   $t6, $t6, $t5
    addu  $t2, $t2, $t4         # ... used three instructions later
    bne   $t9, $zero, 1b
    sll   $t2, $t2, 1
    la    $t0, spare
    li    $t9, 16
2:  lw    $t3, 0x1070($t1)      # I_STAT ...
    addiu $t5, $t5, 1
    sw    $t5, 0($t0)           # ... a RAM store while its overlap runs ...
3:  addiu $t6, $t6, 1           # ... a block boundary ...
    addiu $t7, $t7, 1
    addiu $t8, $t8, 1
    addu  $t2, $t2, $t3         # ... and its use
    addiu $t9, $t9, -1
    bne   $t9, $zero, 2b
    sll   $t2, $t2, 1
    bltz  $t9, 3b               # never taken: it only makes 3 a branch target
    nop
    mtc0  $zero, $12            # interrupts off, counters stopped
    sw    $zero, 0x1114($t1)
    sw    $zero, 0x1124($t1)
    la    $t0, irq_count
    lw    $v0, 0($t0)
    jr    $ra
    addu  $v0, $v0, $t2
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
spare:
    .word 0
