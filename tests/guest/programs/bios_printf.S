# A program that prints through the BIOS: A0 function 0x3F (printf) with a decimal, a text and a
# hexadecimal value, the last on the caller's stack; returns printf's answer.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    la    $a0, format
    li    $a1, 42
    la    $a2, word
    li    $a3, 0x1F
    li    $t0, -7
    sw    $t0, 16($sp)
    li    $t2, 0xA0
    jalr  $t2
    li    $t1, 0x3F
    lw    $ra, 28($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 32
    .end main

    .section .rodata
format: .asciz "guest printf: %d %s %x\t%d\n"
word:   .asciz "word"
