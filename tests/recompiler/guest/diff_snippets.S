# Guest snippets that the differential tests run both ways, generated and interpreted, from the same
# state. No instruction reads the destination of the load just before it, so the interpreter's
# load delay slots and the generated code's immediate loads give the same registers.
        .set noreorder
        .set noat
        .text

        .globl d_alu
        .type d_alu, @function
d_alu:
        addu  $v0, $a0, $a1
        subu  $v1, $a0, $a1
        and   $t0, $a0, $a1
        or    $t1, $a0, $a1
        xor   $t2, $a0, $a1
        nor   $t3, $a0, $a1
        slt   $t4, $a0, $a1
        sltu  $t5, $a0, $a1
        sll   $t6, $a0, 4
        srl   $t7, $a0, 31
        sra   $s0, $a0, 9
        andi  $s1, $a1, 31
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
        addi  $gp, $a1, 100
        sltu  $1, $a1, $a1             # a register against itself (emitted as a constant)
        jr    $ra
        add   $fp, $a1, $a1
        .size d_alu, .-d_alu

        .globl d_muldiv
        .type d_muldiv, @function
d_muldiv:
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
        mthi  $a0
        mtlo  $a1
        jr    $ra
        nop
        .size d_muldiv, .-d_muldiv

        .globl d_memory
        .type d_memory, @function
# a0 = a buffer of 32 bytes: lwl/lwr pairs at every alignment, single lwl/lwr, narrow loads,
# then byte, half, swl and swr stores into the buffer.
d_memory:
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
        lhu   $t7, 6($a0)
        lw    $s0, 8($a0)
        li    $t8, 0x1234ABCD
        sb    $t8, 8($a0)
        sh    $t8, 10($a0)
        swl   $t8, 13($a0)
        swr   $t8, 17($a0)
        swl   $t8, 20($a0)
        swr   $t8, 27($a0)
        sw    $t8, 28($a0)
        jr    $ra
        nop
        .size d_memory, .-d_memory

        .globl d_runs
        .type d_runs, @function
# a0 = a buffer of 16 bytes. Back-to-back word stores and loads off one base, as register saves and
# restores are: on the stack, and into the buffer out of order, with a gap and one word twice; a
# load run reads back what the store run wrote and its last load replaces the base.
d_runs:
        addiu $sp, $sp, -32
        sw    $s0, 16($sp)
        sw    $s1, 20($sp)
        sw    $ra, 28($sp)
        sw    $zero, 24($sp)
        li    $s0, 0x1111
        li    $s1, 0x2222
        sw    $s1, 8($a0)
        sw    $s0, 0($a0)
        sw    $s1, 0($a0)
        lw    $t0, 0($a0)
        lw    $t1, 8($a0)
        lw    $t2, 4($a0)
        lw    $a0, 12($a0)
        lw    $s0, 16($sp)
        lw    $s1, 20($sp)
        lw    $ra, 28($sp)
        lw    $t3, 24($sp)
        jr    $ra
        addiu $sp, $sp, 32
        .size d_runs, .-d_runs

        .globl d_branches
        .type d_branches, @function
d_branches:
        move  $t9, $ra                 # bgezal and bltzal below link through ra
        move  $v0, $zero
        bltz  $a0, 1f
        ori   $v0, $v0, 0x100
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
        move  $a1, $a0
        ori   $v0, $v0, 32
6:      bgezal $a0, d_leaf
        nop
        bltzal $a0, d_leaf
        nop
        j     7f
        nop
        ori   $v0, $v0, 64
7:      jr    $t9
        nop
        .size d_branches, .-d_branches

        .globl d_leaf
        .type d_leaf, @function
d_leaf:
        jr    $ra
        addiu $v1, $v1, 1
        .size d_leaf, .-d_leaf

        .globl d_calls
        .type d_calls, @function
# Calls through jal and jalr (their returns resume through stubs), then ends with a call in the
# last delay-slot position: d_alu returns into d_after's entry. a2 and a3 hold what must survive
# (d_alu writes every other register it can).
d_calls:
        move  $a2, $ra
        li    $v1, 0
        jal   d_branches
        nop
        la    $t9, d_leaf
        jalr  $t9
        nop
        move  $a3, $v0
        jal   d_alu
        li    $a1, 3
        .size d_calls, .-d_calls
        .globl d_after
        .type d_after, @function
d_after:
        jr    $a2
        addu  $v0, $v0, $a3
        .size d_after, .-d_after

        .globl d_load_use
        .type d_load_use, @function
# Reads a loaded register in the very next instruction: the interpreter models the load delay
# slot (the old value is read), the generated code does not (the loaded value is read).
d_load_use:
        li    $t0, 0x55
        lw    $t0, 0($a0)
        move  $v0, $t0
        jr    $ra
        nop
        .size d_load_use, .-d_load_use

        .globl d_syscall
        .type d_syscall, @function
# Enters and leaves a critical section; both system calls are served inline.
d_syscall:
        li    $a0, 1
        syscall
        move  $v1, $v0
        li    $a0, 2
        syscall
        jr    $ra
        addiu $v1, $v1, 0x70
        .size d_syscall, .-d_syscall

        .globl d_links
        .type d_links, @function
# Delay slots that read the link register of their call: they see the return address, as on the
# R3000 (the link is written before the delay slot runs).
d_links:
        move  $a2, $ra
        jal   d_leaf
        move  $t0, $ra
        la    $t9, d_leaf
        jalr  $t9
        move  $t1, $ra
        bgezal $zero, d_leaf
        move  $t2, $ra
        jr    $a2
        nop
        .size d_links, .-d_links

        .globl d_overflow
        .type d_overflow, @function
# A signed overflow in add: the two sides differ on purpose (see the test).
d_overflow:
        lui   $t0, 0x7FFF
        ori   $t0, $t0, 0xFFFF
        add   $v0, $t0, $t0
        jr    $ra
        nop
        .size d_overflow, .-d_overflow

        .globl d_misaligned
        .type d_misaligned, @function
# A misaligned word load from a0 + 2: the two sides differ on purpose (see the test).
d_misaligned:
        lw    $v0, 2($a0)
        jr    $ra
        nop
        .size d_misaligned, .-d_misaligned

        .globl d_call_targets
        .type d_call_targets, @function
# Calls whose destinations are no symbol's start: `bal 1f` over an inline data word (ra then
# points at the data), then jal and a taken bltzal into the middle of d_mid_callee, and a bgezal
# there that is not taken (it links all the same).
d_call_targets:
        move  $a2, $ra
        bal   1f
        nop
        .word 0x24001234               # data; it must decode, as addiu zero, zero, 0x1234 does
1:      lw    $t0, 0($ra)
        li    $v0, 0x1000
        jal   .Lmid_body
        li    $a0, 3
        move  $s0, $v0
        li    $t1, -1
        bltzal $t1, .Lmid_body
        li    $a0, 5
        addu  $v0, $v0, $s0
        bgezal $t1, .Lmid_body
        li    $a0, 7
        jr    $a2
        addu  $v0, $v0, $t0
        .size d_call_targets, .-d_call_targets

        .globl d_mid_callee
        .type d_mid_callee, @function
# From its entry v0 starts at 0x100; the calls above enter past that and keep their own v0.
d_mid_callee:
        li    $v0, 0x100
.Lmid_body:
        sll   $v1, $a0, 4
        jr    $ra
        addu  $v0, $v0, $v1
        .size d_mid_callee, .-d_mid_callee

        .globl d_zero_operands
        .type d_zero_operands, @function
# r0 in every operand place: moves, negation, compares, shifts, divides by it, r0-based addresses
# (a load, a store and a store run), stored zeros (a run of them), branches on it, a bltzal on it
# that is never taken yet links, and hi/lo set from it. a0 and a1 are the inputs, a2 a buffer.
d_zero_operands:
        or    $t0, $a0, $zero
        addu  $t1, $zero, $a1
        subu  $t2, $zero, $a0
        sltu  $t3, $a0, $zero
        sltu  $t4, $zero, $a0
        slt   $t5, $a0, $zero
        sllv  $t6, $a0, $zero
        srav  $t7, $zero, $a1
        nor   $t8, $zero, $zero
        divu  $zero, $a0, $zero
        mflo  $s0
        mfhi  $s1
        div   $zero, $a1, $zero
        mflo  $s2
        mfhi  $s3
        sw    $zero, 0($a2)
        sw    $zero, 4($a2)
        sw    $a0, 0x7F00($zero)
        sw    $a1, 0x7F04($zero)
        sw    $a0, 0x7F10($zero)
        lw    $t9, 0x7F04($zero)
        li    $v0, 0
        beq   $a0, $zero, 1f
        nop
        ori   $v0, $v0, 1
1:      bne   $zero, $a1, 2f
        nop
        ori   $v0, $v0, 2
2:      bgez  $zero, 3f
        nop
        ori   $v0, $v0, 4
3:      blez  $a1, 4f
        nop
        ori   $v0, $v0, 8
4:      move  $s4, $ra
        bltzal $zero, 5f
        nop
        move  $s5, $ra
5:      move  $ra, $s4
        mtlo  $zero
        mflo  $s6
        nop
        multu $a1, $zero
        mfhi  $s7
        jr    $ra
        move  $v1, $zero
        .size d_zero_operands, .-d_zero_operands
