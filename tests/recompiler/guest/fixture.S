# Guest fixture of the recompiler tests: small routines in the three code regions of a BIOS
# image (ROM code, RAM kernel, RAM payload), written with exact instruction words so that the
# tests know every block and charge. Each routine is a function symbol of its own.
        .set noreorder
        .set noat

        .section .rom_text, "ax"
        .globl rom_alu
        .type rom_alu, @function
# rom_alu: one block of ALU work, then return. a0 = x, a1 = y.
rom_alu:
        addu  $v0, $a0, $a1
        subu  $v1, $a0, $a1
        and   $t0, $a0, $a1
        or    $t1, $a0, $a1
        xor   $t2, $a0, $a1
        nor   $t3, $a0, $a1
        slt   $t4, $a0, $a1
        sltu  $t5, $a0, $a1
        sll   $t6, $a0, 4
        srl   $t7, $a0, 4
        sra   $s0, $a0, 4
        li    $s1, 3
        sllv  $s2, $a0, $s1
        srlv  $s3, $a0, $s1
        srav  $s4, $a0, $s1
        addiu $s5, $a0, -1
        slti  $s6, $a0, -5
        sltiu $s7, $a0, -5
        andi  $t8, $a0, 0xF0F0
        ori   $t9, $a0, 0xF0F0
        xori  $k0, $a0, 0xF0F0
        lui   $k1, 0x1234
        addu  $zero, $a0, $a1
        jr    $ra
        addi  $gp, $a0, 1
        .size rom_alu, .-rom_alu

        .globl rom_muldiv
        .type rom_muldiv, @function
# rom_muldiv: mult, multu, div, divu of a0 by a1; results in s0..s7.
rom_muldiv:
        mult  $a0, $a1
        mflo  $s0
        mfhi  $s1
        multu $a0, $a1
        mflo  $s2
        mfhi  $s3
        div   $zero, $a0, $a1
        mflo  $s4
        mfhi  $s5
        divu  $zero, $a0, $a1
        mflo  $s6
        mfhi  $s7
        jr    $ra
        nop
        .size rom_muldiv, .-rom_muldiv

        .globl rom_loop
        .type rom_loop, @function
# rom_loop: sums the words of [a0, a0 + 4 * a1) into v0 with a one-block loop; a1 > 0.
rom_loop:
        move  $v0, $zero
1:      lw    $t0, 0($a0)
        addiu $a1, $a1, -1
        addu  $v0, $v0, $t0
        bne   $a1, $zero, 1b
        addiu $a0, $a0, 4
        jr    $ra
        nop
        .size rom_loop, .-rom_loop

        .globl rom_calls
        .type rom_calls, @function
# rom_calls: calls rom_alu with a0 = 5, a1 = 7, then stores v0 at 0(a2) and returns.
rom_calls:
        addiu $sp, $sp, -8
        sw    $ra, 4($sp)
        sw    $a2, 0($sp)
        li    $a0, 5
        jal   rom_alu
        li    $a1, 7
        lw    $a2, 0($sp)
        lw    $ra, 4($sp)
        sw    $v0, 0($a2)
        jr    $ra
        addiu $sp, $sp, 8
        .size rom_calls, .-rom_calls

        .globl rom_unaligned
        .type rom_unaligned, @function
# rom_unaligned: v0..v3 and t0..t3 = lwl/lwr pairs at a0 + 0..3; then sb/sh and lb/lh/lbu/lhu.
rom_unaligned:
        lwl   $v0, 3($a0)
        lwr   $v0, 0($a0)
        lwl   $v1, 4($a0)
        lwr   $v1, 1($a0)
        lwl   $t0, 5($a0)
        lwr   $t0, 2($a0)
        lwl   $t1, 6($a0)
        lwr   $t1, 3($a0)
        li    $t2, -1
        lwl   $t2, 0($a0)
        li    $t3, -1
        lwr   $t3, 3($a0)
        lb    $t4, 3($a0)
        lbu   $t5, 3($a0)
        lh    $t6, 2($a0)
        lhu   $t7, 2($a0)
        li    $t8, 0x1234ABCD
        sb    $t8, 8($a0)
        sh    $t8, 10($a0)
        swl   $t8, 13($a0)
        swr   $t8, 17($a0)
        jr    $ra
        nop
        .size rom_unaligned, .-rom_unaligned

        .globl rom_branches
        .type rom_branches, @function
# rom_branches: v0 = a bit per branch that was taken, for a0 (signed) against zero and a1.
rom_branches:
        move  $v0, $zero
        bltz  $a0, 1f
        ori   $v0, $v0, 0x100        # delay slot: always runs
        ori   $v0, $v0, 1
1:      bgez  $a0, 2f
        nop
        ori   $v0, $v0, 2
2:      blez  $a0, 3f
        nop
        ori   $v0, $v0, 4
3:      bgtz  $a0, 4f
        nop
        ori   $v0, $v0, 8
4:      beq   $a0, $a1, 5f
        nop
        ori   $v0, $v0, 16
5:      bne   $a0, $a1, 6f
        move  $a1, $a0               # delay slot changes the register the branch compared
        ori   $v0, $v0, 32
6:      j     7f
        nop
        ori   $v0, $v0, 64
7:      jr    $ra
        nop
        .size rom_branches, .-rom_branches

        .globl rom_syscall
        .type rom_syscall, @function
# rom_syscall: enters and leaves a critical section inline; v0 = 0x77 in between.
rom_syscall:
        li    $a0, 1
        syscall
        li    $v1, 0x77
        li    $a0, 2
        syscall
        jr    $ra
        move  $v0, $v1
        .size rom_syscall, .-rom_syscall

        .globl rom_traps
        .type rom_traps, @function
# rom_traps: a0 selects a trap: 0 overflow, 1 misaligned load, 2 misaligned store, else break 7.
rom_traps:
        beq   $a0, $zero, 1f
        addiu $a0, $a0, -1
        beq   $a0, $zero, 2f
        addiu $a0, $a0, -1
        beq   $a0, $zero, 3f
        nop
        break 7
1:      lui   $t0, 0x7FFF
        ori   $t0, $t0, 0xFFFF
        add   $v0, $t0, $t0
        jr    $ra
        nop
2:      lw    $v0, 2($a1)
        jr    $ra
        nop
3:      sh    $v0, 1($a1)
        jr    $ra
        nop
        .size rom_traps, .-rom_traps

        .globl rom_tail
        .type rom_tail, @function
# rom_tail: a call in the last delay-slot position: returns into rom_next's entry.
rom_tail:
        li    $v0, 1
        jal   rom_alu
        li    $v1, 2
        .size rom_tail, .-rom_tail
        .globl rom_next
        .type rom_next, @function
rom_next:
        jr    $ra
        li    $v0, 9
        .size rom_next, .-rom_next

        .section .kernel_text, "ax"
        .globl k_entry
        .type k_entry, @function
# k_entry: RAM kernel code with a guarded patch range over its fourth and fifth words.
k_entry:
        li    $v0, 1
        li    $v1, 2
        lw    $t0, 0($a0)
kpatch: addiu $v0, $v0, 10           # patch range [kpatch, kpatch + 8)
        addiu $v1, $v1, 20
        addu  $v0, $v0, $v1
        jr    $ra
        nop
        .size k_entry, .-k_entry

        .globl k_fill
        .type k_fill, @function
# k_fill: stores the byte a1 to [a0, a0 + a2), then returns v0 = a0.
k_fill:
        move  $v0, $a0
        beq   $a2, $zero, 2f
        addu  $a2, $a0, $a2
1:      sb    $a1, 0($a0)
        addiu $a0, $a0, 1
        bne   $a0, $a2, 1b
        nop
2:      jr    $ra
        nop
        .size k_fill, .-k_fill

        .globl k_rfe
        .type k_rfe, @function
# k_rfe: reads the status register, returns from the exception through k0.
k_rfe:
        mfc0  $t0, $12
        mtc0  $t0, $14
        jr    $k0
        rfe
        .size k_rfe, .-k_rfe

        .globl k_switch
        .type k_switch, @function
# k_switch: a table jump on a0 (0 or 1) whose targets the layout names (jrtable): v0 = 10 or 20.
k_switch:
        sll   $t0, $a0, 2
        la    $t1, k_switch_table
        addu  $t0, $t0, $t1
        lw    $t0, 0($t0)
        nop
        jr    $t0
        nop
k_case0:
        jr    $ra
        li    $v0, 10
k_case1:
        jr    $ra
        li    $v0, 20
        .size k_switch, .-k_switch
k_switch_table:
        .word k_case0, k_case1

        .section .payload_text, "ax"
        .globl p_entry
        .type p_entry, @function
# p_entry: RAM payload code that calls its neighbour through a register and returns.
p_entry:
        addiu $sp, $sp, -8
        sw    $ra, 4($sp)
        la    $t9, p_double
        jalr  $t9
        li    $a0, 21
        lw    $ra, 4($sp)
        addiu $sp, $sp, 8
        jr    $ra
        addiu $v0, $v0, 1
        .size p_entry, .-p_entry

        .globl p_double
        .type p_double, @function
p_double:
        jr    $ra
        sll   $v0, $a0, 1
        .size p_double, .-p_double
