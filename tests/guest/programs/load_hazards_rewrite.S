# Load-delay hazards and self-rewriting code, for comparing compiled game code with the interpreter.
# main(rounds) runs `rounds` times: a function whose instructions read registers still being loaded
# (in sequence, in a branch, in a delay slot, LWL/LWR merges, a load in the return's delay slot),
# a multiply and divide read back at once, then rewrites the immediate of an instruction in
# `patched` and calls it again. Returns a checksum of everything.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    addiu $sp, $sp, -16
    sw    $ra, 0($sp)
    sw    $s0, 4($sp)
    sw    $s1, 8($sp)
    move  $s0, $a0
    move  $s1, $zero
1:  beq   $s0, $zero, 9f
    nop
    la    $a1, values
    jal   hazards
    move  $a0, $s0
    addu  $s1, $s1, $v0
    jal   patched
    nop
    addu  $s1, $s1, $v0
    # Rewrite patched's immediate: addiu v0, zero, round
    la    $t0, patched
    lui   $t1, 0x2402
    andi  $t2, $s0, 0xFF
    or    $t1, $t1, $t2
    sw    $t1, 4($t0)
    jal   patched
    nop
    addu  $s1, $s1, $v0
    b     1b
    addiu $s0, $s0, -1
9:  move  $v0, $s1
    lw    $ra, 0($sp)
    lw    $s0, 4($sp)
    lw    $s1, 8($sp)
    jr    $ra
    addiu $sp, $sp, 16
    .end main

    .globl hazards
    .ent hazards
hazards:
    lw    $t0, 0($a1)
    addu  $v0, $t0, $a0         # reads t0 while it is still being loaded
    lw    $t1, 4($a1)
    bne   $t1, $zero, 2f        # a branch on a register being loaded
    addu  $v0, $v0, $t1         # ... and its delay slot reads it too
    addiu $v0, $v0, 3
2:  lwl   $t2, 11($a1)
    lwr   $t2, 8($a1)           # merges into the register the LWL is loading
    xor   $v0, $v0, $t2
    lw    $t3, 12($a1)
    lw    $t3, 16($a1)          # two loads into one register
    addu  $v0, $v0, $t3
    mult  $v0, $a0
    mflo  $t4                   # read at once: the multiply's wait
    divu  $t4, $a0
    mfhi  $t5
    addu  $v0, $v0, $t4
    addu  $v0, $v0, $t5
    sw    $v0, 20($a1)
    lb    $t6, 20($a1)
    addu  $v0, $v0, $t6
    lh    $t7, 22($a1)
    subu  $v0, $v0, $t7
    jr    $ra
    lw    $t8, 0($a1)           # a load in the return's delay slot
    .end hazards

    # On a page of its own: the rewrite clears the evidence of the code on its page.
    .align 12
    .globl patched
    .ent patched
patched:
    jr    $ra
    addiu $v0, $zero, 1         # the immediate main rewrites
    .end patched

    .data
    .align 2
values:
    .word 0x11111111, 0, 0x80402010, 0x01020304, 0x0A0B0C0D, 0
