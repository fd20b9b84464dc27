# A status poll: main(step) reads I_STAT until the VBlank bit is set. Each turn adds step to t2, so
# with step 0 the turn changes no register and with step -1 it counts down; returns t2.
    .set noreorder
    .text
    .globl main
    .ent main
main:
    lui   $t1, 0x1F80
    move  $t2, $zero
1:  lw    $t3, 0x1070($t1)      # I_STAT: a read without side effects
    nop
    andi  $t3, $t3, 1
    beqz  $t3, 1b
    addu  $t2, $t2, $a0
    jr    $ra
    move  $v0, $t2
    .end main
