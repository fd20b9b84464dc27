# A register countdown: main(n) spins n turns of a one-block loop that only counts t0 down by 1, then
# returns t0 (0). The loop is the idle-skip detector's register-countdown case.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    move  $t0, $a0
1:  addiu $t0, $t0, -1
    bnez  $t0, 1b
    nop
    jr    $ra
    move  $v0, $t0
    .end main
