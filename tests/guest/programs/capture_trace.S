# A program whose executed words are known: it reports them in a table whose address it returns.
# The table holds the number of ranges, then each range [from, to) of words that ran: all of the
# start-up code, and the words of `main` except those its branches jump over.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    la    $v0, trace_table
    li    $t0, 3
    li    $t1, 0
1:  addiu $t1, $t1, 1
    bne   $t1, $t0, 1b
    nop
    beq   $t1, $t0, after_skip     # always taken
    nop
skip_begin:
    addiu $t1, $t1, 100
    addiu $t1, $t1, 100
after_skip:
    j     tail
    nop
    .word 0x24090001, 0x24090002   # jumped over
tail:
    jr    $ra
    nop
main_end:
    .end main

    .data
    .align 2
trace_table:
    .word 4
    .word _start, _start_end
    .word main, skip_begin
    .word after_skip, after_skip + 8
    .word tail, main_end
